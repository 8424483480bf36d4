// Incumbent improvement by local search: each new incumbent of the search is offered once to a
// pass of objective-driven single-column shifts of its integer columns (one-opt) and, unless
// local search or a heuristic that already polishes its points found it, to a pass of unit
// shifts each followed by a repair of the constraints it breaks. A better point is submitted as
// a new solution under the heuristic's identifier with the local-search flag.
#pragma once

#include <cstdint>

#include "mip/heuristics/localsearch/lspoint.h"

namespace zelvon {

struct heurargs;
struct mipnode;
struct mipsearch;
struct mipworker;
struct stopwatch;
struct workctr;

// The heuristic's identifier (its slot stopwatch and the source tag of its points) and the flag
// on the source tag of every point that local search improved.
inline constexpr int32_t LS_IMPROVEID = 42;
inline constexpr int32_t LS_SOLFLAG = 0x400;

// Improves the incumbent of the node's search. slotwatches (may be NULL: the calling thread's
// stopwatches of the search) are the heuristics' slot stopwatches by identifier; the run is
// skipped once this heuristic's slot has taken more than 0.2 x the search's total work + 1e9.
// lastobj (may be NULL) keeps the objective of the last incumbent processed: an incumbent with
// that objective is not processed again. *objout (may be NULL) receives the objective of a
// submitted improved point, 1e100 otherwise. 0 or an error code.
int heurimprovesol(mipnode *node, mipworker *worker, const stopwatch *slotwatches, double *lastobj,
                   double *objout, workctr *work);

// Improves the point x (the search's columns, objective z) found under source tag; deep 1 also
// runs the shift-and-repair pass. Nothing happens when z is within 1e-10 of the search's bound or
// when x violates the problem by more than 10 x the tolerances. A better point is submitted with
// tag | LS_SOLFLAG when it satisfies bounds, rows and SOS constraints within FeasibilityTol and
// integrality within IntFeasTol; *objout (may be NULL) then receives its objective, or 1e100
// when the search (outside a parallel round) did not take it. 0 or an error code.
int heurimprovecore(mipsearch *s, mipnode *node, mipworker *worker, const double *x, int32_t tag,
                    int deep, double z, double *objout, workctr *work);

// One pass over the integer columns in index order: a column in no equation and within its
// bounds moves towards the minimum of the objective along it (to its bound for a linear
// objective), as far as its rows allow, by a whole step. *v accumulates the objective changes.
void heurlsoneopt(const lsmodel &model, heurlspoint &pt, double *v, workctr *work);

// One pass over the integer columns in index order within nonzeros x 1000 + 1e6 ticks: a unit
// shift that lowers the objective is kept when heurlsrepair finds a chain that repairs what it
// broke and the whole chain lowers the objective by more than LS_OBJTOL; otherwise it is undone.
// *v accumulates the kept chains' changes. A reached limit (limitcheck) ends the pass quietly.
// 0 or 10001.
int heurlsshiftrepair(ZLVenv *env, const lsmodel &model, heurlspoint &pt, double *v, workctr *work);

// The heuristic's entry in the table of heuristics.
int heurimprovesolentry(heurargs &args);

}  // namespace zelvon
