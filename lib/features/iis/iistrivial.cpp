// Conflicts that one bound, one row or two singleton rows already show, found without a solve.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "features/copy/copy.h"
#include "features/iis/iis.h"
#include "features/iis/iisutil.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double INF = 1e30;

// Whether the equality row with entries b..e and right-hand side r has only integer-typed
// columns with integral coefficients whose greatest common divisor leaves r / gcd fractional.
template <typename Rows, typename Type>
bool nointegerpoint(const Rows &rows, int64_t b, int64_t e, double r, Type vtype, double feastol,
                    double inttol) {
  int64_t g = 0;
  for (int64_t p = b; p < e; ++p) {
    const char t = vtype(rows.ind[p]);
    if (t != 'B' && t != 'I' && t != 'N') return false;
    const double a = std::fabs(rows.val[p]);
    const double ra = std::round(a);
    if (std::fabs(a - ra) > feastol || ra < 1 || ra > 1e9) return false;
    int64_t x = static_cast<int64_t>(ra);
    while (x != 0) {
      const int64_t rest = g % x;
      g = x;
      x = rest;
    }
  }
  if (g <= 0 || std::fabs(r) > 1e15) return false;
  const double q = r / static_cast<double>(g);
  return q - std::floor(q + inttol) > inttol;
}

}  // namespace

int iistrivial(ZLVmodel *model, int intmode, int32_t *members, const int32_t *candidates,
               int *nbounds, int *nconstrs) {
  *nbounds = 0;
  *nconstrs = 0;
  const mdldata &d = *model->data;
  ZLVenv *env = model->env;
  const int32_t n = d.numvars;
  const int32_t m = d.numconstrs;
  const double feastol = env->par[P_FeasibilityTol].d;
  const double inttol = env->par[P_IntFeasTol].d;
  iisrows rows(env);
  int rc = rows.build(model);
  if (rc != 0) return rc;
  auto vtype = [&](int32_t j) { return d.vtype != nullptr ? d.vtype[j] : 'C'; };
  auto cand = [&](int64_t e, int32_t bit) {
    return candidates == nullptr || (candidates[e] & bit) != 0;
  };
  auto found = [&](int nb, int nc) {
    *nbounds = nb;
    *nconstrs = nc;
    model->status = ZLV_INFEASIBLE;
    return 0;
  };
  const double *lb = rows.form.lb;
  const double *ub = rows.form.ub;

  // Crossing bounds.
  for (int32_t j = 0; j < n; ++j) {
    const char t = vtype(j);
    if (intmode != 0 && (t == 'S' || t == 'N')) continue;
    if (lb[j] - feastol > ub[j] && cand(j, 1) && cand(j, 2)) {
      members[j] = 3;
      return found(2, 0);
    }
  }
  if (intmode != 0) {
    for (int32_t j = 0; j < n; ++j) {
      const char t = vtype(j);
      if (t == 'I' && lb[j] > std::floor(lb[j]) + inttol && ub[j] < std::ceil(lb[j]) - inttol &&
          cand(j, 1) && cand(j, 2)) {
        members[j] = 3;
        return found(2, 0);
      }
      if (t != 'B') continue;
      if (lb[j] > 1 + inttol && cand(j, 1)) {
        members[j] = 1;
        return found(1, 0);
      }
      if (ub[j] < -inttol && cand(j, 2)) {
        members[j] = 2;
        return found(1, 0);
      }
      if (lb[j] > inttol && ub[j] < 1 - inttol && cand(j, 1) && cand(j, 2)) {
        members[j] = 3;
        return found(2, 0);
      }
    }
  }
  // Right-hand sides no point can meet.
  for (int32_t i = 0; i < m; ++i) {
    if (!cand(n + i, 1)) continue;
    const double r = rows.rhs[i];
    if (r <= -1e100 || (rows.sense[i] == '=' && r >= 1e100)) {
      members[n + i] = 1;
      return found(0, 1);
    }
  }

  // Working bounds, each remembering the singleton row that set it (-1: the variable's own).
  std::vector<double> wl(n), wu(n);
  std::vector<int32_t> srcl(n, -1), srcu(n, -1);
  for (int32_t j = 0; j < n; ++j) {
    wl[j] = cand(j, 1) ? lb[j] : -INF;
    wu[j] = cand(j, 2) ? ub[j] : INF;
    if (intmode != 0 && vtype(j) == 'B') {
      if (!cand(j, 1)) wl[j] = 0.0;
      if (!cand(j, 2)) wu[j] = 1.0;
    }
    if (intmode != 0 && (vtype(j) == 'S' || vtype(j) == 'N')) {
      wl[j] = std::min(wl[j], 0.0);
      wu[j] = std::max(wu[j], 0.0);
    }
  }
  // In integer mode a binary's bounds 0 and 1 are its type, not elements of the subsystem: the
  // conflict may use them but never names them.
  auto element = [&](int32_t j, bool lower) {
    if (!cand(j, lower ? 1 : 2)) return false;
    if (intmode == 0 || vtype(j) != 'B') return true;
    return lower ? lb[j] > feastol : ub[j] < 1 - feastol;
  };
  // Marks the bound of column j that the violated side used, or the singleton row behind it.
  int nb = 0, nc = 0;
  auto markbound = [&](int32_t j, bool lower) {
    const int32_t src = lower ? srcl[j] : srcu[j];
    if (src >= 0) {
      if (members[n + src] == 0) ++nc;
      members[n + src] = 1;
    } else if (element(j, lower)) {
      const int32_t bit = lower ? 1 : 2;
      if ((members[j] & bit) == 0) ++nb;
      members[j] |= bit;
    }
  };
  // The bound a binary column would have without its own fixing bound (0 below, 1 above), or
  // NAN when the bound the row uses is no fixing bound of the column's own.
  auto natural = [&](int32_t j, bool lower) -> double {
    if (intmode == 0 || vtype(j) != 'B' || (lower ? srcl[j] : srcu[j]) >= 0) return NAN;
    if (!element(j, lower)) return NAN;
    return lower ? 0.0 : 1.0;
  };
  for (int32_t i = 0; i < m; ++i) {
    if (!cand(n + i, 1)) continue;
    const int64_t b = rows.beg[i], e = rows.beg[i + 1];
    const double r = rows.rhs[i];
    const char s = rows.sense[i];
    if (b == e) {
      if (r < -feastol || (s == '=' && r > feastol)) {
        members[n + i] = 1;
        return found(0, 1);
      }
      continue;
    }
    // In integer mode an equality over integer-typed columns with integral coefficients has no
    // integer point when the coefficients' greatest common divisor does not divide its
    // right-hand side (2 x = -5, 4 x + 6 y = 3): the row alone is the conflict, whatever the
    // bounds, and no bound or other row belongs to it.
    if (intmode != 0 && s == '=' && nointegerpoint(rows, b, e, r, vtype, feastol, inttol)) {
      members[n + i] = 1;
      return found(0, 1);
    }
    double minact = 0.0, maxact = 0.0;
    bool mininf = false, maxinf = false;
    for (int64_t p = b; p < e; ++p) {
      const int32_t j = rows.ind[p];
      const double a = rows.val[p];
      const double lo = a > 0 ? wl[j] : wu[j];
      const double hi = a > 0 ? wu[j] : wl[j];
      if (std::fabs(lo) >= INF) mininf = true; else minact += a * lo;
      if (std::fabs(hi) >= INF) maxinf = true; else maxact += a * hi;
    }
    const bool toolarge = !mininf && minact > r + feastol;
    const bool toosmall = s == '=' && !maxinf && maxact < r - feastol;
    if (toolarge || toosmall) {
      members[n + i] = 1;
      nc = 1;
      // A binary fixed by its own bound joins only when the row would hold without the fixing;
      // otherwise the activity takes the binary's other value and the bound stays out. Each
      // bound kept is needed: dropping it later still frees the row, as the activity only moves
      // towards the right-hand side.
      double act = toolarge ? minact : maxact;
      for (int64_t p = b; p < e; ++p) {
        const int32_t j = rows.ind[p];
        const double a = rows.val[p];
        const bool lower = toolarge ? a > 0 : a < 0;
        const double other = natural(j, lower);
        if (!std::isnan(other)) {
          const double moved = act + a * (other - (lower ? wl[j] : wu[j]));
          if (toolarge ? moved > r + feastol : moved < r - feastol) {
            act = moved;
            continue;
          }
        }
        markbound(j, lower);
      }
      return found(nb, nc);
    }
    if (e - b != 1 || std::fabs(rows.val[b]) <= 1e-10) continue;
    // A singleton row acts as a bound on its column.
    const int32_t j = rows.ind[b];
    const double a = rows.val[b];
    const double bound = r / a;
    if ((a < 0 || s == '=') && bound > wl[j]) {
      wl[j] = bound;
      srcl[j] = i;
    }
    if ((a > 0 || s == '=') && bound < wu[j]) {
      wu[j] = bound;
      srcu[j] = i;
    }
    const char t = vtype(j);
    if (wl[j] - wu[j] > feastol && !(intmode != 0 && (t == 'S' || t == 'N'))) {
      markbound(j, true);
      markbound(j, false);
      return found(nb, nc);
    }
  }
  return 0;
}

}  // namespace zelvon
