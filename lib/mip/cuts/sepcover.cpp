// Lifted cover cuts of knapsack rows.
//
// A row "a x <= b" over binaries (other columns move to the right-hand side with their bound of
// least activity, or, for a continuous column with a variable bound over a binary y, with that
// bound: a x >= a u y for a < 0 and x <= u y, a x >= a l y for a > 0 and x >= l y, which moves
// weight onto y) is written over literals with positive weights by complementing the binaries
// with negative coefficients. A cover C is a set of literals whose weights exceed the capacity;
// every point then has at most |C| - 1 of them at 1. The cover and its sequence lifting come from
// cutliftcover: literals at 1 fixed, a minimal cover among the others by LP value, then every
// other literal lifted with exact coefficients.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/cutlift.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double VIOLTOL = 1e-4;
constexpr int64_t MAXROWLEN = 2000;

// The variable bounds of the two-term rows a x + b y <= 0 over a continuous x and a binary y:
// x <= u y when a > 0 > b, x >= l y when a < 0 < b (the tightest one of each side per column).
struct varbounds {
  std::vector<int32_t> ubin, lbin;
  std::vector<double> uval, lval;
};

void findvarbounds(const mipprob &p, const double *lb, const double *ub, varbounds *v) {
  v->ubin.assign(static_cast<size_t>(p.n), -1);
  v->lbin.assign(static_cast<size_t>(p.n), -1);
  v->uval.assign(static_cast<size_t>(p.n), 0.0);
  v->lval.assign(static_cast<size_t>(p.n), 0.0);
  for (int32_t i = 0; i < p.m; ++i) {
    if (p.rbeg[i + 1] - p.rbeg[i] != 2 || p.sense[i] != '<' || p.rhs[i] != 0.0) continue;
    for (int side = 0; side < 2; ++side) {
      const int64_t kx = p.rbeg[i] + side;
      const int64_t ky = p.rbeg[i] + 1 - side;
      const int32_t jx = p.rind[kx];
      const int32_t jy = p.rind[ky];
      if (p.vtype[jx] != 'C' || p.vtype[jy] == 'C' || lb[jy] != 0.0 || ub[jy] != 1.0) continue;
      const double a = p.rval[kx];
      const double b = p.rval[ky];
      const double f = -b / a;
      if (!(std::fabs(f) < 1e9)) continue;
      if (a > 0 && b < 0) {
        if (v->ubin[jx] < 0 || f < v->uval[jx]) {
          v->ubin[jx] = jy;
          v->uval[jx] = f;
        }
      } else if (a < 0 && b > 0) {
        if (v->lbin[jx] < 0 || f > v->lval[jx]) {
          v->lbin[jx] = jy;
          v->lval[jx] = f;
        }
      }
    }
  }
}

}  // namespace

int sepcover(mipsearch *s, const double *x, int32_t *count, workctr *work) {
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  int64_t maxlen = 0;
  for (int32_t i = 0; i < p.m; ++i) maxlen = std::max(maxlen, p.rbeg[i + 1] - p.rbeg[i]);
  if (maxlen == 0) return 0;
  const size_t cap = static_cast<size_t>(maxlen);
  auto *col = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * cap));
  auto *weight = static_cast<double *>(envmalloc(env, sizeof(double) * cap));
  auto *value = static_cast<double *>(envmalloc(env, sizeof(double) * cap));
  auto *comp = static_cast<char *>(envmalloc(env, cap));
  auto *pos = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * cap));
  auto *alpha = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * cap));
  auto *ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * cap));
  auto *val = static_cast<double *>(envmalloc(env, sizeof(double) * cap));
  auto release = [&]() {
    for (void *v : {static_cast<void *>(col), static_cast<void *>(weight), static_cast<void *>(value),
                    static_cast<void *>(comp), static_cast<void *>(pos), static_cast<void *>(alpha),
                    static_cast<void *>(ind), static_cast<void *>(val)}) {
      envfree(env, v);
    }
  };
  if (col == nullptr || weight == nullptr || value == nullptr || comp == nullptr || pos == nullptr ||
      alpha == nullptr || ind == nullptr || val == nullptr) {
    release();
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  varbounds vb;
  findvarbounds(p, lb, ub, &vb);
  std::vector<int32_t> posof(static_cast<size_t>(p.n), -1);
  std::vector<std::pair<int32_t, double>> coefs;
  int rc = 0;
  for (int32_t i = 0; i < p.m && rc == 0; ++i) {
    const int64_t beg = p.rbeg[i];
    const int64_t end = p.rbeg[i + 1];
    if (end - beg < 2 || end - beg > MAXROWLEN) continue;
    // An equality row gives a knapsack in each direction.
    for (int side = 0; side < (p.sense[i] == '=' ? 2 : 1) && rc == 0; ++side) {
      const double sign = side == 0 ? 1.0 : -1.0;
      double cap0 = sign * p.rhs[i];
      int32_t k = 0;
      bool usable = true;
      // Signed coefficients per binary first (a variable bound may add to a binary of the row).
      coefs.clear();
      for (int64_t q = beg; q < end; ++q) {
        const int32_t j = p.rind[q];
        const double a = sign * p.rval[q];
        const bool binary = p.vtype[j] != 'C' && lb[j] >= 0 && ub[j] <= 1;
        if (!binary || lb[j] == ub[j]) {
          // A continuous column with a variable bound over an unfixed binary gives that bound.
          if (p.vtype[j] == 'C' && a < 0 && vb.ubin[j] >= 0 && vb.uval[j] <= ub[j] &&
              lb[vb.ubin[j]] != ub[vb.ubin[j]]) {
            coefs.emplace_back(vb.ubin[j], a * vb.uval[j]);
            continue;
          }
          if (p.vtype[j] == 'C' && a > 0 && vb.lbin[j] >= 0 && lb[j] == 0.0 && vb.lval[j] > 0.0 &&
              lb[vb.lbin[j]] != ub[vb.lbin[j]]) {
            coefs.emplace_back(vb.lbin[j], a * vb.lval[j]);
            continue;
          }
          // Other columns take their bound of least activity.
          const double b = a > 0 ? lb[j] : ub[j];
          if (std::fabs(b) >= MIP_BNDINFTEST) {
            usable = false;
            break;
          }
          cap0 -= a * b;
          continue;
        }
        coefs.emplace_back(j, a);
      }
      if (!usable) continue;
      for (const auto &c : coefs) {
        if (posof[c.first] < 0) {
          posof[c.first] = k;
          col[k] = c.first;
          weight[k] = 0.0;
          ++k;
        }
        weight[posof[c.first]] += c.second;
      }
      int32_t kept = 0;
      for (int32_t t = 0; t < k; ++t) {
        const int32_t j = col[t];
        const double a = weight[t];
        posof[j] = -1;
        if (a == 0.0) continue;
        col[kept] = j;
        comp[kept] = a > 0 ? 0 : 1;
        weight[kept] = std::fabs(a);
        value[kept] = a > 0 ? x[j] : 1.0 - x[j];
        if (a < 0) cap0 -= a;
        ++kept;
      }
      k = kept;
      if (!usable || k < 2 || cap0 < 0) continue;
      // Only a knapsack the point satisfies, whose fractional items are heavier than the
      // capacity, with unequal weights (equal ones give clique-like rows) and items adding to
      // more than 1 at the point.
      double act0 = 0.0;
      double frac = 0.0;
      double heaviest = 1.0;
      double sum = 0.0;
      bool equal = true;
      for (int32_t t = 0; t < k; ++t) {
        act0 += weight[t] * value[t];
        if (value[t] > s->inttol) frac += weight[t];
        heaviest = std::max(heaviest, weight[t]);
        sum += value[t];
        equal = equal && std::fabs(weight[t] - weight[0]) <= 1e-10;
      }
      const double capacity = cap0 + 1e-6 * std::max(std::fabs(cap0), heaviest);
      if (act0 > cap0 + 1e-6 || equal || frac <= capacity + s->feastol + 1e-10 || sum <= 1.000001) {
        continue;
      }
      int32_t len = 0;
      double rhs = 0.0;
      rc = cutliftcover(env, k, weight, comp, capacity, s->feastol, s->inttol, value, &len, &rhs,
                        pos, alpha, work);
      if (rc != 0 || len == 0) continue;
      double act = 0.0;
      for (int32_t t = 0; t < len; ++t) {
        ind[t] = col[pos[t]];
        val[t] = alpha[pos[t]];
        act += val[t] * x[ind[t]];
      }
      if (act <= rhs + VIOLTOL) continue;
      int added = 0;
      rc = cutaddpool(s, len, ind, val, '<', CUT_COVER, rhs, 0, &added, work);
      if (added != 0) ++*count;
    }
    if (work != nullptr) workadd(work, 8.0 * static_cast<double>(end - beg) * work->rate);
  }
  release();
  return rc;
}

}  // namespace zelvon
