// What the presolve area offers the others.
//
// Presolving a model: prepresolve (optimize dispatch, MIP root and restarts) and prepresolvec
// (continuous paths) run the main driver premain on a linked-list working model; prelp presolves
// continuous models for the LP solvers. Each leaves, on success with status 0, the presolved
// model in model->presolved and its transform in model->pretrans (or only the transform when
// presolve removed everything: a complete transform that keeps no column). With a status (3,
// 4, 5, 9, 11, 16, 17) or an error neither is left, so an old or partial result never reads as
// an answer. A MIP search that presolves passes a presearch record (core/presearch.h) with
// what presolve reads of it; other callers pass NULL.
//
// Through a published transform (read-only, every index built) any number of threads may
// crush and uncrush at once, each with its own vectors:
// - uncrush: preuncrushx (points), preuncrushbasis and preuncrushsol (LP solutions with duals
//   and bases), preuncrushlp (the model's solution record from the presolved model's),
//   preuncrushbnd (bounds);
// - crush: precrushsol (points), precrushpstart and precrushdstart (LP starts), precrushrow
//   (cuts and lazy rows), precolprestat and precolprefixval (VarPreStat, PreFixVal);
// - pretransfree releases a transform.
//
// The working model, its primitives, the change queue and the reduction records that the
// reductions use are declared in the unit headers under core/.
#pragma once

#include "presolve/core/preconst.h"
#include "presolve/core/presearch.h"
#include "presolve/driver/predriver.h"
#include "presolve/lp/prelp.h"
#include "presolve/precbinfo.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"

namespace zelvon {

// The names other parts of the system use for the same routines.
inline int pregetvarprestat(ZLVmodel *model, int first, int count, const int *list, int *out) {
  return precolprestat(model, first, count, list, out);
}
inline int pregetprefixval(ZLVmodel *model, int first, int count, const int *list, double *out) {
  return precolprefixval(model, first, count, list, out);
}
inline int preuncrushbds(ZLVenv *env, const pretrans *trans, const double *plb,
                         const double *pub, double *lb, double *ub, int32_t nout) {
  return preuncrushbnd(env, trans, plb, pub, lb, ub, nout);
}
inline int pretranscolmap(ZLVenv *env, pretrans *trans) { return preinvcolmap(env, trans); }

}  // namespace zelvon
