// Start crashes of the primal simplex on the slack basis: the choice between them, the penalty
// crash (coordinate descent on the squared row violations plus a weighted objective, leaving the
// moved columns as superbasic candidates) and the triangular crash (bounded columns to their
// better bound, column singletons into equality rows, short columns in a triangular pattern).
//
// Vectors of the work area: the triangular crash keeps the row residuals in xb; the penalty crash
// writes its point into sbval.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Runs the crash that ZELV_PAR_SIMPLEXCRASH chooses on the slack basis of the primal start.
// 0 (a limit met on the way stays in status) or an error code (10001).
template <typename T>
int spxprimalcrash(ZLVmodel *model, workctr *wc);
// The penalty crash: x (the work area's sbval) receives the crash point of the n columns, vstat
// the statuses of the columns, objval the objective of the point. Returns the final sum of the
// squared row violations, also stored through *sum; a limit met sets status.
template <typename T>
T spxpenaltycrash(ZLVenv *env, spxwork *work, T *x, T *sum, workctr *wc);
// The triangular crash on the slack basis: 0 or 10001.
template <typename T>
int spxtricrash(spxwork *work, workctr *wc);

}  // namespace zelvon
