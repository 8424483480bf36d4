// Piecewise-linear costs of working-model columns kept consistent with the columns' bounds: the
// linear cost folds into the pieces, the pieces outside the bounds go (a bound less than
// FeasibilityTol from a breakpoint moves onto it when the cost there is lower by more than the
// gain threshold), a single piece left becomes a linear cost, and a column whose cost is lowest
// at one end of its range goes to the dual fixing of one column as if its cost pointed there.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mainred/premainred.h"
#include "presolve/qobj/preqobj.h"

namespace zelvon {

namespace {

// Window around a breakpoint inside which a bound counts as on it, the slack added to the
// lowest cost and to the gain threshold, the magnitude beyond which a bound counts as too far
// out for dual fixing, and the distance at which a fixed value counts as the old bound.
constexpr double PWL_WINDOW = 1e-10;
constexpr double PWL_SLACK = 1e-10;
constexpr double PWL_GAINSLACK = 1e-9;
constexpr double PWL_FARBOUND = 1e6;
constexpr double PWL_ATBOUND = 1e-13;

struct pieces {
  double *slope, *icpt, *brk;
  int32_t n;
  double at(int32_t k, double x) const { return slope[k] * x + icpt[k]; }
};

}  // namespace

int precoldualfixall(prewmodel *w, ZLVenv *env) {
  const double f = env->par[P_FeasibilityTol].d;
  const double o = env->par[P_OptimalityTol].d;
  const bool dual = env->par[P_DualReductions].i != 0;
  auto gain = [&](double d) { return (d * 10.0 + PWL_GAINSLACK) * o / f; };
  for (int32_t j = 0; j < w->ncols; ++j) {
    prework(w, 11.0);
    if (w->pwlcnt == nullptr || w->pwlcnt[j] <= 0 || w->colcnt[j] < 0) continue;
    if (w->lb[j] - w->ub[j] > f) continue;
    const int32_t beg = w->pwlbeg[j];
    pieces p{w->pwlslope + beg, w->pwlicpt + beg, w->pwlend + beg, w->pwlcnt[j]};
    const int32_t n = p.n;
    if (w->obj[j] != 0.0) {
      for (int32_t k = 0; k < n; ++k) p.slope[k] += w->obj[j];
      w->obj[j] = 0.0;
      prework(w, 3.0 * n);
    }
    double l = w->lb[j], u = w->ub[j];
    // First piece.
    int32_t a = 0;
    while (a < n && !(l < p.brk[a])) ++a;
    prework(w, a + 1);
    a = std::min(a, n - 1);
    if (a > 0 && p.brk[a - 1] > l - f) {
      if (p.at(a, l) - p.at(a - 1, p.brk[a - 1]) > gain(l - p.brk[a - 1])) {
        l = w->lb[j] = p.brk[a - 1];
        premarkcol(w->chgq, j);
        ++w->nbndtight;
        --a;
      }
    } else if (a < n - 1 && p.brk[a] - l < PWL_WINDOW) {
      if (p.at(a, l) - p.at(a + 1, l) > gain(p.brk[a] - l)) ++a;
    }
    // Last piece.
    int32_t b = n - 1;
    while (b >= 0 && !(u > p.brk[b])) --b;
    prework(w, n - b);
    int32_t g = std::min(b + 1, n - 1);
    if (g < n - 1 && p.brk[g] - u < f) {
      if (p.at(g, u) - p.at(g + 1, p.brk[g]) > gain(p.brk[g] - u)) {
        u = w->ub[j] = p.brk[g];
        premarkcol(w->chgq, j);
        ++w->nbndtight;
        ++g;
      } else {
        p.brk[g] = u;
      }
    } else if (b >= 0 && u - p.brk[b] < PWL_WINDOW) {
      if (p.at(g, u) - p.at(b, u) > gain(u - p.brk[b])) g = b;
    }
    prework(w, 6.0);
    if (g <= a) {
      w->obj[j] = p.slope[a];
      w->objcon += p.icpt[a];
      w->colflags[j] &= ~PRE_FPWL;
      w->pwlcnt[j] = 0;
      --w->npwl;
      premarkcol(w->chgq, j);
      continue;
    }
    if (a > 0 || g < n - 1) {
      for (int32_t k = a; k <= g; ++k) {
        p.slope[k - a] = p.slope[k];
        p.icpt[k - a] = p.icpt[k];
        p.brk[k - a] = p.brk[k];
      }
      prework(w, 3.0 * (g - a + 1));
      p.n = w->pwlcnt[j] = g - a + 1;
    }
    if (p.brk[p.n - 1] > u) p.brk[p.n - 1] = u;
    if (!dual || !(l > -PWL_FARBOUND || u < PWL_FARBOUND)) continue;
    // Dual fixing towards the cheaper end.
    const int32_t last = p.n - 1;
    const double lo = p.at(0, l), hi = p.at(last, u);
    double least = std::min({lo, hi, p.at(0, p.brk[0])});
    for (int32_t k = 1; k < p.n; ++k) {
      least = std::min(least, p.at(k, p.slope[k] >= 0 ? p.brk[k - 1] : p.brk[k]));
    }
    prework(w, 3.0 * p.n);
    least += PWL_SLACK;
    int direction = 0;  // the linear cost that stands for the pieces: 1 up, -1 down, 2 either
    if (lo < least && l > -PWL_FARBOUND) {
      direction = hi < least && u < PWL_FARBOUND ? 2 : 1;
    } else if (hi < least && u < PWL_FARBOUND) {
      direction = -1;
    }
    if (direction == 0) continue;
    // Cheapest at both ends: the zero cost would let the dual fixing put a column without rows
    // at 0, inside the range where the pieces may cost more; the lower end is as cheap.
    if (direction == 2 && w->colcnt[j] == 0) direction = 1;
    w->obj[j] = direction == 2 ? 0.0 : direction;
    if (direction == 2) premarkcol(w->chgq, j);
    w->colflags[j] &= ~PRE_FPWL;
    const int rc = precoldualfix(env, w, j, w->infbound, o);
    w->obj[j] = 0.0;
    if (rc != 0 || w->colcnt[j] >= 0) {
      w->colflags[j] |= PRE_FPWL;
      if (rc != 0) return rc;
      continue;
    }
    // The dual fixing removed the column and added its stand-in cost at the fixed value.
    if (direction == 2) {
      w->objcon += std::fabs(w->lb[j] - l) <= PWL_ATBOUND ? lo : hi;
    } else if (direction == 1) {
      w->objcon += lo - l;
    } else {
      w->objcon += hi + u;
    }
    w->pwlcnt[j] = 0;
    --w->npwl;
  }
  return 0;
}

}  // namespace zelvon
