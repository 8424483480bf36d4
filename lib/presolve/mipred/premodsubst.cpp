// Residue-class substitution of an integer column, recorded as a shift and a scale (kind 9).
#include "presolve/mipred/premodsubst.h"

#include <cmath>
#include <cstdlib>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/driver/predrvsteps.h"

namespace zelvon {

// Narrows integer x to one residue class by writing x = shift + b x' in the same column. The
// residue is computed first and moved towards the lower bound, then the record is pushed while the
// model is still unchanged. After that, bounds, coefficients, right-hand sides and objective are
// carried over to x'. The order matters: the activity updates receive b * nl and b * nu because
// the coefficients are still unscaled, and objcon needs the old objective coefficient.
int premodsubstcol(prewmodel *w, ZLVenv *env, int32_t col, int32_t a, int32_t b, int32_t c,
                   int *done) {
  *done = 0;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  // x = e (mod b): e = c a^-1 for a > 0, negated for a < 0.
  int64_t e = 0;
  const int64_t h = static_cast<int64_t>(c) % b;
  if (h != 0) {
    const int64_t inv = premodinverse(std::llabs(static_cast<int64_t>(a)), b);
    const int64_t r = h < 0 ? h + b : h;
    e = (r * inv) % b;
    if (a < 0) e = -e;
  }
  double shift = static_cast<double>(e);
  const double l = w->lb[col];
  const double u = w->ub[col];
  if (l > -inf && u < inf) {
    static const double limits[4] = {1e6, 1e4, 100, 0};
    const int focus = env->par[P_NumericFocus].i;
    const double limit = limits[focus < 0 ? 0 : focus > 3 ? 3 : focus];
    // With b = 5, e = 3 and bounds 7..20, k = ceil(0.8) = 1 raises shift to 8, so x' in 0..2
    // stands for 8, 13 and 18.
    const double k = std::ceil((l - shift) / b - 1e-10);
    if (k * b < limit) shift += k * b;
  }
  int rc = prerec09a(env, w, col, shift, static_cast<double>(b));
  if (rc != 0) return rc;
  premarkcolrows(w->chgq, w, col);
  premarkcol(w->chgq, col);
  double nl = l;
  double nu = u;
  if (l > -inf) {
    nl = std::ceil((l - shift) / b - 1e-10);
    preactbndupd(w, col, l, u, b * nl, u, inf);
  }
  if (u < inf) {
    nu = std::floor((u - shift) / b + 1e-10);
    preactbndupd(w, col, l > -inf ? b * nl : l, u, l > -inf ? b * nl : l, b * nu, inf);
  }
  w->lb[col] = nl;
  w->ub[col] = nu;
  int64_t len = 0;
  for (prenode *n = w->colhead[col]; n != nullptr; n = n->nextincol) {
    if (n->col < 0) continue;
    ++len;
    const double old = n->coef;
    n->coef = old * b;
    if (shift != 0) {
      w->rowmaxact[n->row] += old * shift;
      w->rowminact[n->row] += old * shift;
      w->rhs[n->row] -= old * shift;
    }
  }
  if (shift != 0) w->objcon += w->obj[col] * shift;
  prework(w, (shift != 0 ? 6.0 : 2.0) * static_cast<double>(len));
  w->obj[col] *= b;
  // No class member fits between the bounds: for 4..7 with b = 5 and shift 8, nl = 0 but nu = -1.
  if (nl > nu + env->par[P_FeasibilityTol].d) {
    w->infcol = col;
    return 3;
  }
  *done = 1;
  if (nl == nu) return prefixcol(env, w, col, 1, nl, inf);
  return 0;
}

}  // namespace zelvon
