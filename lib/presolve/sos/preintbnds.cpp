// Semi-continuous and semi-integer columns are kept as ordinary columns with lower bound 0 and
// a listed threshold t (x = 0 or t <= x <= ub). Once the bounds exclude zero, or the threshold
// is zero, or no value t or above is left, the condition is ordinary bounds or a fixing.
#include <algorithm>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prewmodel.h"
#include "presolve/sos/presos.h"

namespace zelvon {

namespace {

// Bounds closer than this count as one value.
constexpr double SEMI_FIXEDRANGE = 1e-10;

}  // namespace

int preintbnds(ZLVenv *env, prewmodel *w, double inf) {
  const double tol = env->par[P_IntFeasTol].d;
  int32_t kept = 0;
  int rc = 0;
  int32_t i = 0;
  for (; i < w->nsemi; ++i) {
    const int32_t j = w->semilist[i];
    const double l = w->lb[j], u = w->ub[j], t = w->semival[j];
    const double m = 0.5 * (l + u);
    if (u - l <= SEMI_FIXEDRANGE && m > tol && m - t >= -tol) {
      w->colflags[j] &= ~PRE_FSEMI;
    } else if (l > tol) {
      const double nl = std::max(t, l);
      if (nl != l) {
        preactbndupd(w, j, l, u, nl, u, inf);
        w->lb[j] = nl;
      }
      w->colflags[j] &= ~PRE_FSEMI;
      premarkcol(w->chgq, j);
      ++w->nsemired;
    } else if (t <= tol) {
      w->colflags[j] &= ~PRE_FSEMI;
      premarkcol(w->chgq, j);
      ++w->nsemired;
    } else if (t > u + tol) {
      w->colflags[j] &= ~PRE_FSEMI;
      if (u > tol) {
        rc = prefixcol(env, w, j, 1, 0.0, inf);
        if (rc != 0) {
          w->colflags[j] |= PRE_FSEMI;
          break;
        }
      }
    } else {
      w->semilist[kept++] = j;
    }
  }
  // On an early end the column that failed and those not yet looked at stay listed.
  for (; i < w->nsemi; ++i) w->semilist[kept++] = w->semilist[i];
  prework(w, 6.0 * w->nsemi);
  w->nsemi = kept;
  return rc;
}

}  // namespace zelvon
