// Breakpoint steps inside a pass of the primal simplex on piecewise-linear terms. The passes run
// the ordinary primal on the columns' current segments; these hooks let a column leave its
// segment within the pass instead of waiting for the pass to end:
//  - an entering column goes on over its own breakpoints, and carries basic columns over theirs,
//    for as long as the objective keeps falling along the edge (a long step); a column that
//    enters or stays basic goes onto the segment of its new value;
//  - the optimality test first moves nonbasic columns resting on a breakpoint to the neighbouring
//    segment when that one prices better.
// The hooks act only while the work area's `pwlpass` points at the segment state (set by the
// piecewise-linear primal around its passes); every other solve leaves it null.
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"

namespace zelvon {

struct workctr;

// Flip distance of entering column q (LOWER increases, UPPER decreases) over its breakpoints,
// starting from the distance e to its segment's other end; raw is its reduced cost c_q - a_q^T y
// (with the phase's objective). Returns e or the longer distance; work->pwlstep holds the longer
// one (0 when the column stays on its segment).
template <typename T>
T pwlpassreach(spxwork *work, int32_t q, T raw, T e);
// The bound flip of entering column q over its breakpoints: puts it on its target segment
// (bounds, cost, intercepts) before the caller sets its status; the weighted reduced cost
// follows the cost change.
template <typename T>
void pwlpassflip(spxwork *work, int32_t q);
// Ratio test of phase 2 on a pass with segments: the entering column (alpha oriented so that it
// increases by theta, basic position i changing by -theta * alpha_i; dq its reduced cost in that
// direction) may carry basic columns across their breakpoints, and itself across its own, for as
// long as the objective's rate along the edge, raised at each breakpoint passed, stays negative;
// plain bounds and the columns' outer ends block as in the two-pass test. Returns the storage
// position of the leaving entry (theta, pivot set) or -1: *e then is the entering column's
// distance to the breakpoint it stops at (or its flip distance, or infinite).
template <typename T>
int32_t pwlpassratio(spxwork *work, int32_t m, const int32_t *basishead, const luvec<T> *alpha,
                     T dq, T delta, T tau, T inf, T *e, T *xb, double *brange,
                     const char *rowflag, int32_t *candidx, T *candval, T *theta, T *pivot,
                     workctr *wc);
// Before the pivot at basis position r is booked: a leaving column that stops on a breakpoint
// outside its current segment goes onto the segment that ends there.
template <typename T>
void pwlpassleave(spxwork *work, int32_t r);
// After a pivot or flip of step theta along the held column: basic columns whose value passes
// a breakpoint go onto the segment of their new value (their values, measured from the lower
// bound, and ranges follow); the duals are then recomputed.
template <typename T>
void pwlpassafter(spxwork *work, T theta, workctr *wc);
// At a full recomputation of the basic solution (xabs: absolute values by basis position, before
// they are measured from the lower bounds): every basic column with segments that has none yet
// (basic in the start basis) goes onto the segment of its value, and so does a basic column whose
// value left its segment by more than a tenth of the feasibility tolerance. Bounds, costs, ranges
// and position codes follow; the duals are then recomputed. The state becomes fully loaded once no
// column is left without a segment.
template <typename T>
void pwlpassplace(spxwork *work, const T *xabs);
// Moves nonbasic columns on a breakpoint to the neighbouring segment where it prices better
// (duals y by row, of the phase's objective). Returns the number of columns moved.
template <typename T>
int32_t pwlpassmoves(spxwork *work, const T *y, workctr *wc);
// Perturbation of the basic values on a pass (the model's generator seeded with the iteration
// count, its state kept; each shift recorded in the objective and right-hand-side corrections;
// the perturbation level rises by 2):
//  - pwlperturbshift: infeasible basic variables ('A', 'B') move into their range, to a random
//    point within min(size, range / 2) of the bound they violated;
//  - pwlperturbspread: degenerate basic variables move away from their bounds by random amounts
//    of (m + k) size / m (size at least the feasibility tolerance): those at a bound into the
//    range, those inside it towards their farther bound while they stay size away from either;
//    the perturbation size then triples while below 0.01.
template <typename T>
void pwlperturbshift(spxwork *work);
template <typename T>
void pwlperturbspread(spxwork *work);
// Sum of the intercepts of the current segments (added to the pass's objective figure).
double pwlpassoffset(const spxwork *work);

}  // namespace zelvon
