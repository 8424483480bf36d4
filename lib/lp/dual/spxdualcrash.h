// Starting-basis crashes of the dual simplex. They start from the slack basis with every column
// at the bound its cost makes dually feasible and improve it in place: the LP crash pivots short
// columns with an infinite lower bound and equality rows into a sparse triangular basis; the dual
// crash makes equality rows basic in structural columns while the reduced costs (kept in dj) stay
// dually feasible; the inequality-row crash does the same for violated inequality rows. Very wide
// models may instead start from the optimal basis of an auxiliary phase-1 problem.
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// The crash setting of ZELV_PAR_SIMPLEXCRASH, taken as 0 while recoveries is nonzero.
int32_t spxcrashsetting(const spxwork *work);
// LP crash from the slack basis: infinitelower and neq are the slack basis's counts of columns
// with an infinite lower bound and of equality rows. *pivots receives the crash pivots made (the
// factor's basis-invalid flag is cleared after any). 0, 10001, or an error of lpindepbasis.
template <typename T>
int spxlpcrash(spxwork *work, int32_t infinitelower, int32_t neq, int32_t *pivots, workctr *wc);
// Dual crash of the equality rows (d in dj starts as the costs): *pivots receives the rows made
// basic in a structural column. 0 or 10001.
template <typename T>
int spxdualcrasheq(spxwork *work, int32_t *pivots);
// Inequality-row crash on the reduced costs in dj: *pivots receives the rows made basic in a
// structural column. 0.
template <typename T>
int spxineqcrash(spxwork *work, int32_t *pivots);
// Decision on the auxiliary phase-1 problem from the bounds, costs and the reduced costs in dj:
// 0 skip, 1 form 1 (finite bounds at 0), 2 form 2 (columns with a finite bound fixed at 0).
template <typename T>
int spxauxphase1form(const spxwork *work, int32_t infinitelower);
// Solves the auxiliary phase-1 problem of the form chosen (the LP with its finite bounds moved to
// 0, or its columns with a finite bound fixed at 0, and zero right-hand sides) by presolve and a
// nested dual simplex solve, and installs its optimal basis (*installed). A limit, or the dual
// infeasibility of the LP, is left in status. 0 or an error code.
template <typename T>
int spxdualaux(ZLVmodel *model, int form, bool *installed, workctr *wc);

}  // namespace zelvon
