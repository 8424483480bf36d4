// The primal simplex method: the main routine (start, phase loop, objective at optimality, the
// bookkeeping of a hand-over to the dual), the start of a primal solve (pricing record set-up,
// given or slack basis with its crash, model start vectors as superbasic candidates, the bulk
// pivot pass on large LPs), the list of superbasic candidates and the width selector.
//
// Vectors of the work area: svec1 = colout (the entering column result, read by the factor
// update; input colin), svec2 = col2out, svec3 = colin, svec4 = col2in, as in the dual code.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// The primal simplex on the model's work area of width T: 0 with the outcome in the work area's
// status, or an error code (10001, the factorization's, the user callback's or a sub-solve's).
template <typename T>
int spxprimal(ZLVmodel *model, workctr *wc);
// The start of a primal solve. basis is the work area's own vstat when its basis is to be used,
// else NULL. 0 (status may already hold a final status) or an error code.
template <typename T>
int spxprimalwarm(ZLVmodel *model, int32_t *basis, workctr *wc);
// The slack basis of the primal start: every slack basic in its own row with code 'N', every
// structural column nonbasic by its bounds (-6 free, empty and costless; -3 free; -4 fixed; -2
// upper bound only; else -1). Sets the slack-start flag and clears pivotflag.
template <typename T>
void spxprimalslackbasis(spxwork *work);
// Builds the superbasic candidate list from the point x (n + m values in the work area's space):
// every nonbasic variable farther than tol from its bound (free ones farther than tol from 0 or
// with a finite lower bound) is listed with its value and gets status -3. 0, or 10001 (then
// nsuperbasic is 0 and both lists are gone).
int spxsuperbasiclist(ZLVenv *env, spxwork *work, const double *x, double tol);

// The instances of the work area's width.
int spxprimalsel(ZLVmodel *model, workctr *wc);
int spxprimalwarmsel(ZLVmodel *model, int32_t *basis, workctr *wc);

}  // namespace zelvon
