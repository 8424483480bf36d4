// Mixed-integer rounding: the rounding step shared by the general-purpose separators and the
// separator over single model rows.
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
#include "mip/sepgeneral/sepgeneral.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double BIGVALUE = 1e9;    // right-hand sides and bounds beyond it are not rounded
constexpr double TINYCOEF = 1e-11;  // coefficients below it leave the base row with a bound
constexpr double MAXDYN = 1e6;      // largest ratio of cut coefficients filed
constexpr double MINEFFICACY = 1e-5;
constexpr int64_t MAXROWLEN = 500;
constexpr int32_t MAXSCALES = 8;

}  // namespace

int mirround(int32_t len, const double *a, double beta, const char *isint, const double *lb,
             const double *ub, const double *xv, double minfrac, double *g, double *rhs,
             signed char *side) {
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
    const bool uselower = hasl && (!hasu || xv[t] - l <= u - xv[t]);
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

int sepgenfile(mipsearch *s, int32_t len, const int32_t *ind, const double *val, double rhs,
               const double *x, int32_t type, int32_t *count, workctr *work) {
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
  const int rc = cutaddpool(s, len, ind, val, '<', type, rhs, 0, &added, work);
  if (added != 0) ++*count;
  return rc;
}

int sepmirrows(mipsearch *s, const double *x, int32_t *count, workctr *work) {
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  int64_t maxlen = 0;
  for (int32_t i = 0; i < p.m; ++i) maxlen = std::max(maxlen, p.rbeg[i + 1] - p.rbeg[i]);
  if (maxlen == 0 || p.nint == 0) return 0;
  // One extra term for the slack of an inequality row.
  const size_t cap = static_cast<size_t>(std::min(maxlen, MAXROWLEN)) + 1;
  auto *a = static_cast<double *>(envmalloc(env, sizeof(double) * cap));
  auto *sa = static_cast<double *>(envmalloc(env, sizeof(double) * cap));
  auto *tl = static_cast<double *>(envmalloc(env, sizeof(double) * cap));
  auto *tu = static_cast<double *>(envmalloc(env, sizeof(double) * cap));
  auto *tx = static_cast<double *>(envmalloc(env, sizeof(double) * cap));
  auto *g = static_cast<double *>(envmalloc(env, sizeof(double) * cap));
  auto *best = static_cast<double *>(envmalloc(env, sizeof(double) * cap));
  auto *cval = static_cast<double *>(envmalloc(env, sizeof(double) * cap));
  auto *cind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * cap));
  auto *ti = static_cast<char *>(envmalloc(env, cap));
  auto *side = static_cast<signed char *>(envmalloc(env, cap));
  double scales[MAXSCALES];
  int rc = 0;
  if (a == nullptr || sa == nullptr || tl == nullptr || tu == nullptr || tx == nullptr ||
      g == nullptr || best == nullptr || cval == nullptr || cind == nullptr || ti == nullptr ||
      side == nullptr) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < p.m && rc == 0; ++i) {
    const int64_t beg = p.rbeg[i];
    const int64_t end = p.rbeg[i + 1];
    const int32_t rl = static_cast<int32_t>(end - beg);
    if (rl < 2 || rl > MAXROWLEN) continue;
    if (work != nullptr) workadd(work, 4.0 * static_cast<double>(rl) * work->rate);
    int32_t nscales = 0;
    double activity = 0.0;
    for (int32_t t = 0; t < rl; ++t) {
      const int32_t j = p.rind[beg + t];
      a[t] = p.rval[beg + t];
      tl[t] = lb[j];
      tu[t] = ub[j];
      tx[t] = x[j];
      ti[t] = mipisint(p, j) ? 1 : 0;
      activity += a[t] * x[j];
      if (ti[t] != 0 && x[j] > lb[j] + s->inttol && x[j] < ub[j] - s->inttol &&
          std::fabs(x[j] - std::floor(x[j] + 0.5)) > s->inttol && nscales < MAXSCALES) {
        const double d = std::fabs(a[t]);
        bool seen = false;
        for (int32_t q = 0; q < nscales; ++q) seen = seen || scales[q] == d;
        if (!seen && d > 1e-6) scales[nscales++] = d;
      }
    }
    if (nscales == 0) continue;
    int32_t len = rl;
    if (p.sense[i] == '<') {
      a[len] = 1.0;
      tl[len] = 0.0;
      tu[len] = MIP_INF;
      tx[len] = std::max(0.0, p.rhs[i] - activity);
      ti[len] = 0;
      ++len;
    }
    double besteff = 0.0;
    double bestrhs = 0.0;
    bool found = false;
    for (int32_t q = 0; q < nscales; ++q) {
      for (int sign = -1; sign <= 1; sign += 2) {
        const double f = sign / scales[q];
        for (int32_t t = 0; t < len; ++t) sa[t] = a[t] * f;
        double r = 0.0;
        if (mirround(len, sa, p.rhs[i] * f, ti, tl, tu, tx, 0.01, g, &r, side) == 0) continue;
        // The slack written back: s = rhs - row x.
        if (len > rl && g[rl] != 0.0) {
          const double h = g[rl];
          r -= h * p.rhs[i];
          for (int32_t t = 0; t < rl; ++t) g[t] -= h * a[t];
        }
        double act = 0.0;
        double norm = 0.0;
        for (int32_t t = 0; t < rl; ++t) {
          act += g[t] * tx[t];
          norm += g[t] * g[t];
        }
        if (norm == 0.0) continue;
        const double eff = (act - r) / std::sqrt(norm);
        if (eff > besteff) {
          besteff = eff;
          bestrhs = r;
          std::copy(g, g + rl, best);
          found = true;
        }
      }
    }
    if (!found || besteff < MINEFFICACY) continue;
    int32_t nz = 0;
    for (int32_t t = 0; t < rl; ++t) {
      if (best[t] == 0.0) continue;
      cind[nz] = p.rind[beg + t];
      cval[nz] = best[t];
      ++nz;
    }
    rc = sepgenfile(s, nz, cind, cval, bestrhs, x, CUT_MIR, count, work);
  }
  envfree(env, a);
  envfree(env, sa);
  envfree(env, tl);
  envfree(env, tu);
  envfree(env, tx);
  envfree(env, g);
  envfree(env, best);
  envfree(env, cval);
  envfree(env, cind);
  envfree(env, ti);
  envfree(env, side);
  return rc;
}

}  // namespace zelvon
