// Sifting: solves a wide LP (many more columns than rows) through a sequence of sub-models that
// hold all rows and a working set of columns, and prices the columns left outside against the
// duals of the last sub-model. It runs inside the simplex driver before any other simplex pass,
// starting from a dual feasible basis of the dual simplex, and never declares the LP optimal
// itself: it leaves statuses, reduced costs and cost shifts in the work area with the status back
// at 1, and tells the driver which method its final run should use.
//
// Each sub-model is a real model "siftsub" loaded through the model store on the LP's own
// environment and solved by the simplex driver. The working set of a column lives in the work
// area's sblist marks (zero again on every exit); while a sub-model is built and solved, the
// outside columns with a status above -3 carry their status minus 10. The duals of the
// sub-model's basis are solved with its own factor, using its width's colin (svec3 in the naming
// of the simplex code) as the dense right-hand side and col2in (svec4) as the result.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Internal status of a concurrent job that quits early and leaves the result to the others.
inline constexpr int32_t SPX_CONCURRENTQUIT = -1006;
// Internal status of the dual simplex when its basis is a good start for sifting.
inline constexpr int32_t SPX_SIFTSTART = -1003;

// Sifting on the model's work area of width T. *algo is set to 1 at entry and to 0 when the
// driver's final run should be the primal simplex. Returns 0 (the work area's status is 1 to go
// on with the simplex, or a final status 3, 6, 7, 9, 11, 16 or 17) or an error code (then also
// in the status). The dual simplex's own result is returned when it never reaches the start.
template <typename T>
int siftsolve(ZLVmodel *model, int *algo, workctr *wc);

// The sifting log: before pass 0 the heading, then one line of the pass with its pivots, the
// primal objective (1e98 and beyond written as infinity) and the dual objective.
void siftlogheader(ZLVenv *env, int32_t submethod, int32_t pass, const workctr *wc, double pivots,
                   double primalobj, double dualobj);

// Removes the outside offset from the structural statuses (below -10 get 10 added) and, when
// artstate is 0, makes the slack of every row with a nonzero mark basic.
void siftrestorevstat(int32_t m, int32_t n, int32_t *vstat, int32_t artstate,
                      const int32_t *rowmark);

// (siftsolvesel, the selector of the work area's width, is declared in lp/spxsolve.h.)

}  // namespace zelvon
