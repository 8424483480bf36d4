// Start crashes of the primal simplex on the slack basis: the choice between them, the penalty
// crash (coordinate descent on the squared row violations plus a weighted objective, leaving the
// moved columns as superbasic candidates) and the triangular crash (bounded columns to their
// better bound, column singletons into equality rows, short columns in a triangular pattern),
// and the presolve-based start that may follow the triangular crash.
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
// The presolve-based start after the triangular crash: where presolve promises a better start,
// a zero-cost copy of the LP is presolved and solved until feasible, and its basis and values
// (off-bound values as superbasic candidates) replace the crash basis. 0 (a status that presolve
// or the sub-solve proved, or a limit, stays in status) or an error code.
template <typename T>
int spxprimalpresolvestart(ZLVmodel *model, workctr *wc);

}  // namespace zelvon
