// Mixed-integer rounding: the rounding step shared by the general-purpose separators, and the
// filing of their cuts.
//
// For a base inequality sum a_t v_t <= beta, every variable is first written as the distance to
// one of its bounds (v = l + v' or v = u - v', v' >= 0), giving sum a'_t v'_t <= beta'. With
// f0 = beta' - floor(beta') > 0 the inequality
//   sum_{t integer} (floor(a'_t) + max(0, f_t - f0) / (1 - f0)) v'_t
//     + sum_{t continuous, a'_t < 0} a'_t / (1 - f0) v'_t <= floor(beta')
// holds for every point with integral integer v' (f_t the fractional part of a'_t); it is then
// written back in the original variables.
#include <algorithm>
#include <cmath>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepgeneral.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double BIGVALUE = 1e9;    // right-hand sides and bounds beyond it are not rounded
constexpr double TINYCOEF = 1e-11;  // coefficients below it leave the base row with a bound
constexpr double MAXDYN = 1e6;      // largest ratio of cut coefficients filed
constexpr double MINEFFICACY = 1e-5;

}  // namespace

int mirround(int32_t len, const double *a, double beta, const char *isint, const double *lb,
             const double *ub, const double *xv, double minfrac, double *g, double *rhs,
             signed char *side, const signed char *choice) {
  double b = beta;
  for (int32_t t = 0; t < len; ++t) {
    side[t] = 0;
    g[t] = 0.0;
    if (a[t] == 0.0) continue;
    double l = lb[t];
    double u = ub[t];
    if (isint[t] != 0) {
      if (l > -MIP_BNDINFTEST) l = std::ceil(l - 1e-9);
      if (u < MIP_BNDINFTEST) u = std::floor(u + 1e-9);
    }
    const bool hasl = l > -MIP_BNDINFTEST && std::fabs(l) < BIGVALUE;
    const bool hasu = u < MIP_BNDINFTEST && std::fabs(u) < BIGVALUE;
    if (std::fabs(a[t]) < TINYCOEF) {
      // Drop the term with the bound of least activity when it has one.
      if (a[t] > 0 && hasl) {
        b -= a[t] * l;
        side[t] = 2;
        continue;
      }
      if (a[t] < 0 && hasu) {
        b -= a[t] * u;
        side[t] = 2;
        continue;
      }
    }
    if (!hasl && !hasu) return 0;
    const signed char want = choice != nullptr ? choice[t] : 0;
    if ((want == -1 && !hasl) || (want == -2 && !hasu)) return 0;
    const bool uselower =
        want == -1 || (want != -2 && hasl && (!hasu || xv[t] - l <= u - xv[t]));
    if (uselower) {
      side[t] = 1;
      b -= a[t] * l;
    } else {
      side[t] = -1;
      b -= a[t] * u;
    }
  }
  if (!std::isfinite(b) || std::fabs(b) > BIGVALUE) return 0;
  const double fb = std::floor(b);
  const double f0 = b - fb;
  if (f0 < minfrac || f0 > 1.0 - minfrac) return 0;
  double r = fb;
  for (int32_t t = 0; t < len; ++t) {
    if (side[t] == 0 || side[t] == 2) continue;
    const double ap = side[t] == 1 ? a[t] : -a[t];
    double gt;
    if (isint[t] != 0) {
      const double fl = std::floor(ap);
      const double ft = ap - fl;
      gt = fl + std::max(0.0, ft - f0) / (1.0 - f0);
    } else {
      gt = ap < 0 ? ap / (1.0 - f0) : 0.0;
    }
    if (gt == 0.0) continue;
    double l = lb[t];
    double u = ub[t];
    if (isint[t] != 0) {
      l = std::ceil(l - 1e-9);
      u = std::floor(u + 1e-9);
    }
    if (side[t] == 1) {
      g[t] = gt;
      r += gt * l;
    } else {
      g[t] = -gt;
      r -= gt * u;
    }
  }
  // A hair of slack against the rounding of the aggregation.
  *rhs = r + 1e-9 * std::max(1.0, std::fabs(r));
  return 1;
}

bool sepstop::expired(double ops) {
  if (stopped) return true;
  const double rate = work != nullptr ? work->rate : 0.0;
  const double progress = ops + (rate > 0.0 ? work->work / rate : 0.0);
  if (last >= 0.0 && progress - last < step) return false;
  last = progress;
  finish(ops);
  // A search that has not started yet (status 0) and the request for the improve phase are no
  // reasons to stop separating.
  const int r = mipcheckstop(search, work);
  stopped = r != MIP_RUNNING && r != MIP_IMPROVE && r != 0;
  return stopped;
}

void sepstop::finish(double ops) {
  if (work != nullptr && ops > flushed) workadd(work, (ops - flushed) * work->rate);
  flushed = std::max(flushed, ops);
}

int sepgenfile(mipsearch *s, int32_t len, const int32_t *ind, const double *val, double rhs,
               const double *x, int32_t type, int32_t *count, workctr *work, int32_t primal,
               int32_t rank) {
  double act = 0.0;
  double norm = 0.0;
  double big = 0.0;
  double small = MIP_INF;
  int32_t nz = 0;
  for (int32_t t = 0; t < len; ++t) {
    const double v = std::fabs(val[t]);
    if (v == 0.0) continue;
    ++nz;
    act += val[t] * x[ind[t]];
    norm += val[t] * val[t];
    big = std::max(big, v);
    small = std::min(small, v);
  }
  if (nz == 0 || !std::isfinite(act) || !std::isfinite(rhs)) return 0;
  if (big > MAXDYN * small) return 0;
  const double viol = act - rhs;
  if (viol <= s->feastol * std::max(1.0, std::fabs(rhs))) return 0;
  if (viol / std::sqrt(norm) < MINEFFICACY) return 0;
  int added = 0;
  const int rc =
      cutaddpool(s, len, ind, val, '<', type, rhs, 0, &added, work, 0, 0, 0, 0, rank, primal);
  if (added != 0) ++*count;
  return rc;
}

}  // namespace zelvon
