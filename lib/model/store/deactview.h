// The deactivated-rows view of the model data: linear constraints that the MIP code switches off
// without deleting them, the hidden form of the matrix that the LP code swaps in while it works
// (deactivated rows' entries moved behind the active ones and left out of the column lengths,
// their right-hand sides 0), the requests that queue deactivation and reactivation, and the
// direct bound writes that bypass the pending-change record.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// Change bits of the pending record's constrflags besides the ordinary ones.
inline constexpr int32_t CCHG_DEACT = 0x1000;
inline constexpr int32_t CCHG_REACT = 0x2000;

// Queues deactivation of count existing linear constraints. 0, 10001 or 10006.
int mdldeactrows(ZLVmodel *model, int count, const int32_t *rows);
// Applies pending changes, then queues reactivation of every deactivated constraint; the
// reactivation takes effect at the next update. 0 or an error code.
int mdlreactrows(ZLVmodel *model);
// Common core of the two: sets setbit and clears clearbit in the flags of every given row, each
// of which must lie in [0, NumConstrs) (10006; rows before it stay marked). 0, 10001 or 10006.
int mdldeactmark(ZLVmodel *model, int count, const int32_t *rows, int32_t clearbit, int32_t setbit);
// Update step: applies the queued bits to the view, creating it on first use. When the view
// cannot be created the requests of this update are dropped.
void mdlupddeact(ZLVmodel *model);

// Enter and leave the hidden form; nested calls count and only the outermost pair acts.
void mdlhidedeactrows(mdldata *data);
void mdlunhidedeactrows(mdldata *data);
// While the view is hidden, exchanges the column lengths and NumNZs of the model data with the
// view's (the right-hand sides stay), so that the scaling code sees the whole matrix; a second
// call restores the hidden form.
void mdldeactswap(mdldata *data);
// When the view is valid, multiplies by f every entry v with -a < v < a among the first
// NumConstrs entries of the view's right-hand-side array.
void mdldeactscale(mdldata *data, double a, double f);
// Marks the hidden form out of date (the matrix, the rows or the right-hand sides changed).
void mdldeactstale(mdldata *data);
// Resizes the view's per-row arrays to r entries (r > 0; new positions -1) and its per-column
// array to c entries (c > 0), and marks it stale; nothing without a view. 0 or 10001.
int mdldeactviewresize(ZLVenv *env, mdldata *data, int32_t r, int32_t c);

// 1 when the view exists and the row is in its list.
int mdlrowisdeact(const ZLVmodel *model, int row);
// The list of deactivated rows (its count in *countP when given), or NULL and 0 without a view.
const int32_t *mdldeactlist(const ZLVmodel *model, int *countP);
// Frees the view of the model data with its arrays and clears the pointer; NULL-safe.
void mdldeactfree(ZLVenv *env, mdldata *data);

// Writes the column bounds (one entry per variable, caller's form) straight into the model data,
// keeping the scaling and the negated-column form; when anything changed, the solution state of
// the last optimization is dropped and the bound copies of the LP code are brought along.
void mdlsetbndsdirect(ZLVmodel *model, const double *lb, const double *ub);

}  // namespace zelvon
