// Rounding heuristics for the node LP point of models with quadratic constraints, bilinear rows
// or function rows. Both keep a running point state (the point, the slack of every linear,
// quadratic and bilinear constraint, the residual f(x) - y of every function row, and the
// objective), updated with every column move:
//
//   heurnlround (6)   rounds the fractional integer columns one at a time, each to the side that
//                     keeps every tracked constraint satisfied, zeroes members of violated SOS
//                     constraints and, with its repair flag, mends the remaining violated
//                     constraints by moving columns in the order of the search's repair levels;
//   heurnlround2 (7)  rounds every fractional integer column to the nearest integer, tests all
//                     constraints and, in mode 1, hands an infeasible point to the
//                     constraint-repair local search first.
//
// Both need an optimal node LP record with a solution and do nothing on models without
// quadratic constraints, bilinear rows or function rows (the linear rounding heuristics cover
// those). Each writes 1e100 to objout first and returns 0, 10001 or a submission error; objout is
// lowered to the objective of a point it submitted.
#pragma once

#include <cstdint>

#include "mip/heuristics/localsearch/lspoint.h"

namespace zelvon {

struct heurargs;
struct idxheap;
struct mipnode;
struct mipworker;
struct workctr;

int heurnlround(mipnode *node, mipworker *worker, double *objout, int repair, workctr *work);
int heurnlround2(mipnode *node, mipworker *worker, int mode, double *objout, workctr *work,
                 double limit);

// Moves column j of the point state to its up value u or its down value l when that keeps every
// tracked constraint of the column satisfied: u (l) must lie within the model's bounds widened
// by FeasibilityTol, every linear row keep its slack at -1e-6 or above, every quadratic and
// bilinear constraint its slack within 1e-6 by its sense, every function row its residual within
// FeasibilityTol by its sense. With a filter (one level per item: rows, quadratic and bilinear
// constraints, function rows) the items below MIP_NOLIMIT are not checked (the repair mends
// them), except function rows of which j is the argument. A column in an equality row fails at
// once. When both sides pass the column goes down for a positive objective coefficient, else
// up. *success 1 when the column moved (a move onto its current value counts as failure).
void heurnlroundcol(const lsmodel &model, const int32_t *filter, heurlspoint &pt, double u,
                    double l, double *obj, int32_t j, int *success, workctr *work);

// Shifts column j by d in the point state (slacks, residuals and *obj updated) and, with a heap,
// pushes every linear, quadratic or bilinear constraint of the column that the shift leaves
// violated and that is not in the heap yet, with its level in filter as key.
void heurnlroundmove(const lsmodel &model, const int32_t *filter, idxheap *heap, heurlspoint &pt,
                     double d, double *obj, int32_t j, workctr *work);

// Entries of the heuristic table: heurnlround takes args.flag as its repair flag; heurnlround2
// args.mode and args.budget as its repair work limit.
int heurnlroundentry(heurargs &args);
int heurnlround2entry(heurargs &args);

}  // namespace zelvon
