// A column in no row, without a square term, whose objective is linear for fixed partners takes
// an optimal value at one of its bounds: it becomes a binary choosing between them. Solutions
// with the column inside its range are cut off, so this is a dual reduction. An SOS member keeps
// the value 0 at y = 0, so it needs a bound at zero.
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preconst.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/qobj/preqobj.h"

namespace zelvon {

namespace {

// Range of a column worth a choice, the widest one expanded, and a bound that counts as zero.
constexpr double QBND_MINRANGE = 1e-10;
constexpr double QBND_MAXRANGE = 1e6;
constexpr double QBND_ZERO = 1e-13;

}  // namespace

int preqobjbnd(ZLVenv *env, prewmodel *w, workctr *work) {
  if (env->par[P_DualReductions].i == 0 || w->qdiag == nullptr) return 0;
  constexpr int32_t allowed = PRE_FSOS1 | PRE_FSOS2 | PRE_FQOBJ;
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (w->colcnt[j] != 0 || w->qdiag[j] != 0.0) continue;
    if (w->coltype != nullptr && w->coltype[j] == 'B') continue;
    if ((w->colflags[j] & ~allowed) != 0) continue;
    const double l = w->lb[j], u = w->ub[j];
    if (!(u - l > QBND_MINRANGE && u - l <= QBND_MAXRANGE)) continue;
    int reversed = 0;
    if ((w->colflags[j] & (PRE_FSOS1 | PRE_FSOS2)) != 0) {
      if (std::fabs(l) <= QBND_ZERO) {
        reversed = 0;
      } else if (std::fabs(u) <= QBND_ZERO) {
        reversed = 1;
      } else {
        continue;
      }
    }
    const int rc = precoltobin(env, w, j, reversed, work);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace zelvon
