// The dual of an LP as model data, and the parallel presolve of an LP and its dual that keeps
// the better of the two presolved models.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// The LP dual of the primal model data (internal form, unscaled): one row per primal column,
// one column per primal row, then one per primal column with an upper bound below threshold.
// inf is the infinity of the dual's bounds; a bound counts as finite when it lies within
// threshold. NULL when an allocation fails.
mdldata *lpdualdata(ZLVenv *env, const mdldata *primal, double inf, double threshold);
// The dual of a convex QP: first n free copies of the primal columns carrying -Q, the primal's
// quadratic terms over them; and the dual of a model with second-order cones: first one
// cone-dual column per cone member (the cones over them in the same order and sizes). Both take
// inf as the threshold of finite bounds and give every upper-bound column the bounds 0 and inf.
mdldata *lpqpdualdata(ZLVenv *env, const mdldata *primal, double inf);
mdldata *lpsocpdualdata(ZLVenv *env, const mdldata *primal, double inf);

// The LP dual of the model as its dual data (model->altdata): 0 or 10001.
int lpdualbuilddata(ZLVmodel *model, double inf, double threshold);

// True once the dual of an LP can be built (jobs that solve dual models run only then).
bool lpdualbuilt();

// Presolves the model and its dual at once (the dual on a pooled worker) and keeps the better:
// *outcome 0 goes on with model->presolved (and model->altdata when the dual was kept), a
// positive outcome is the status presolve decided. 0 or an error code.
int lppresolveboth(ZLVmodel *model, int *outcome, workctr *work);

// The presolve step of the LP driver with the dualization PreDual asks for (no dualization when
// nodualize is set, e.g. for a warm start carried through presolve): the model's dual data
// (model->altdata) is presolved instead of the model when the dual is chosen. *status as for
// lppresolve. 0 or an error code.
int lpdualpresolve(ZLVmodel *model, int method, bool nodualize, int *status, workctr *work);
// The simplex method to use on the presolved dual (the effective method m, 0 or 1), chosen from
// the bound structure of the data the solve works on.
int lpdualsimplexside(const ZLVmodel *model, int method);
// Carries the optimal solve of the presolved dual to the model: the basis of the given LP from
// the dual's basis, and a simplex solve of the given LP from it (method m). 0 or an error code.
int lpdualtogiven(ZLVmodel *model, int method, double cutoff, workctr *work);

// The basis of the given LP (columns, then rows) from the statuses of its dual's optimal
// basis (dual columns first, then the dual's slacks; >= 0 basic).
void lpdualtobasisstat(const int32_t *dualstat, int32_t dualcols, int32_t *basis,
                       const mdldata *data, double threshold);

}  // namespace zelvon
