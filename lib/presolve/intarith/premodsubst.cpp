// Residue-class substitution of an integer column, recorded as a shift and a scale (kind 9),
// and the pass that applies it to the integer equality rows.
#include "presolve/intarith/premodsubst.h"

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/driver/predrvsteps.h"
#include "runtime/numeric.h"

namespace zelvon {

void premodnewbounds(prewmodel *w, int32_t col, double l, double u, double shift, double scale,
                     double tol, double inf, double *nl, double *nu) {
  *nl = l;
  *nu = u;
  if (l > -inf) {
    *nl = std::ceil((l - shift) / scale - tol);
    preactbndupd(w, col, l, u, scale * *nl, u, inf);
  }
  const double l2 = l > -inf ? scale * *nl : l;
  if (u < inf) {
    *nu = std::floor((u - shift) / scale + tol);
    preactbndupd(w, col, l2, u, l2, scale * *nu, inf);
  }
}

int premodsubstcol(prewmodel *w, ZLVenv *env, int32_t col, int32_t a, int32_t b, int32_t c,
                   int *done) {
  *done = 0;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  // The residue needs the inverse of |a| modulo b, which exists only for coprime a and b. A
  // caller passing a shared factor has a congruence that fixes fewer residues than one: the
  // substitution would cut off integer points, so it is refused.
  const int64_t common = std::gcd(std::llabs(static_cast<int64_t>(a)), static_cast<int64_t>(b));
  if (b <= 1 || common != 1) return 0;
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
    const double k = std::ceil((l - shift) / b - 1e-10);
    if (k * b < limit) shift += k * b;
  }
  int rc = prerec09a(env, w, col, shift, static_cast<double>(b));
  if (rc != 0) return rc;
  premarkcolrows(w->chgq, w, col);
  premarkcol(w->chgq, col);
  double nl = l;
  double nu = u;
  premodnewbounds(w, col, l, u, shift, static_cast<double>(b), 1e-10, inf, &nl, &nu);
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
  if (nl > nu + env->par[P_FeasibilityTol].d) {
    w->infcol = col;
    return 3;
  }
  *done = 1;
  if (nl == nu) return prefixcol(env, w, col, 1, nl, inf);
  return 0;
}

int premodsubst(prewmodel *w, ZLVenv *env) {
  if (w->coltype == nullptr || precsrmatrix(w)) return 0;
  std::vector<int32_t> cols;
  std::vector<double> vals;
  std::vector<double> ints;
  std::vector<double> others;
  for (int32_t r = 0; r < w->nrows; ++r) {
    if (w->rowcnt[r] <= 2 || w->sense[r] != '=') continue;
    cols.clear();
    vals.clear();
    bool integer = true;
    bool equal = true;
    for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      const char t = w->coltype[e->col];
      if (t != 'I' && t != 'B') {
        integer = false;
        break;
      }
      if (!vals.empty() && std::fabs(std::fabs(e->coef) - std::fabs(vals[0])) > 1e-10) {
        equal = false;
      }
      cols.push_back(e->col);
      vals.push_back(e->coef);
    }
    prework(w, 8.0 * static_cast<double>(cols.size()));
    if (!integer || equal) continue;
    const int32_t n = static_cast<int32_t>(cols.size());
    const double d = realgcdarray(n, vals.data());
    if (!(d >= 0.001 && d <= 10000) || !(std::fabs(w->rhs[r] / d) <= 1e6)) continue;
    // The row in integer units; the row itself keeps its scale.
    ints.resize(static_cast<size_t>(n));
    bool fits = true;
    for (int32_t k = 0; k < n; ++k) {
      ints[k] = std::floor(vals[k] / d + 0.5);
      fits = fits && std::fabs(ints[k]) < 2e9;
    }
    if (!fits) continue;
    const int32_t rint = static_cast<int32_t>(std::floor(w->rhs[r] / d + 0.5));
    others.resize(static_cast<size_t>(n));
    int rc = gcdtree(env, n, ints.data(), others.data(), w->work);
    if (rc != 0) return rc;
    // A substitution multiplies its coefficient by the modulus, which every later modulus of
    // the row divides: the later congruences of the integer copy stay valid.
    for (int32_t k = 0; k < n; ++k) {
      const double g = others[k];
      const int32_t j = cols[k];
      if (g == 0 || g == 1 || !(g < 1e8) || w->colflags[j] != 0 || w->colcnt[j] < 0) continue;
      int done = 0;
      rc = premodsubstcol(w, env, j, static_cast<int32_t>(ints[k]), static_cast<int32_t>(g), rint,
                          &done);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

}  // namespace zelvon
