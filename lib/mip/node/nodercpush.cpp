// Pushed reduced costs of a node LP (see nodercpush.h).
#include "mip/node/nodercpush.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

// Where a column sits relative to its working bounds at the LP point.
enum : char { AT_NONE = 0, AT_FIXED = 1, AT_LOWER = 2, AT_UPPER = 3 };

char colplace(double x, double d, double lb, double ub) {
  if (ub - lb <= 1e-10) return AT_FIXED;
  if (std::fabs(x - lb) < 1e-6 && d > -1e-6) return AT_LOWER;
  if (std::fabs(x - ub) < 1e-6 && d < 1e-6) return AT_UPPER;
  return AT_NONE;
}


int pushrows(const mipnode *node, const mipworker *w, double z, double *p, int32_t *g,
             double *bound, workctr *work) {
  const mipnodedata *nd = node->data;
  const mipsearch *s = nd->search;
  const nodelpinfo *info = nd->lp;
  const mipprob &pr = s->prob;
  const int32_t n = pr.n;
  const int32_t rows = info != nullptr ? info->rows : 0;
  const int32_t ncuts = rows - pr.m;
  if (info == nullptr || info->rc == nullptr || info->pi == nullptr || ncuts < 0 ||
      (ncuts > 0 && (s->pool == nullptr || ncuts > s->pool->active.count))) {
    return 0;
  }
  const double *x = info->x;
  const double *d = info->rc;
  // Row multipliers in the sign where a '<' row's is non-negative: d = c + A'y.
  for (int32_t j = 0; j < n; ++j) p[j] = d[j];
  for (int32_t k = 0; k < rows; ++k) p[n + k] = -info->pi[k];
  if (g != nullptr) std::fill(g, g + n, 0);
  double units = 2.0 * (n + rows);
  const propdomain *dom = w->dom;
  ZLVenv *env = mipenv(s);
  evec<double> lb(dom->lb, dom->lb + n, envallocator<double>(env));
  evec<double> ub(dom->ub, dom->ub + n, envallocator<double>(env));

  // The bound of the duals: c0 + sum_k pi_k rhs_k + sum_j d_j (bound of j). A column strictly
  // inside its bounds with a reduced cost leaves no certificate to push.
  auto rowof = [&](int32_t k) {
    lprow r = searchlprow(s, k);
    if (k < pr.m && dom->ub[n + k] <= 1e-10) r.sense = '=';
    return r;
  };
  double M = pr.objcon;
  for (int32_t k = 0; k < rows; ++k) M += info->pi[k] * rowof(k).rhs;
  units += 2.0 * rows + 4.0 * n;
  for (int32_t j = 0; j < n; ++j) {
    const char at = colplace(x[j], d[j], lb[j], ub[j]);
    if (at == AT_NONE) {
      if (std::fabs(d[j]) >= 1e-6) {
        if (work != nullptr) workadd(work, units * work->rate);
        return 0;
      }
      continue;
    }
    M += d[j] * (at == AT_UPPER ? ub[j] : lb[j]);
  }
  if (!std::isfinite(M) || std::fabs(M - z) > 1e-6 * std::fabs(z) + 1e-6) {
    if (work != nullptr) workadd(work, units * work->rate);
    return 0;
  }
  // The pushes start from the smaller of the duals' bound and z, so that a cost measured from
  // z never claims more than the duals prove.
  M = std::min(M, z);
  *bound = M;
  const double gapmin = std::max(mipcutoffval(s) - z, 1e-6);

  for (int32_t k = 0; k < rows; ++k) {
    const lprow r = rowof(k);
    units += 8.0;
    if (r.sense != '<' && r.sense != '=') continue;
    const double y = -info->pi[k];
    // A '<' row whose multiplier has the wrong sign gives no valid shifted certificate.
    if (r.sense == '<' && y < -1e-9) continue;
    // Residual of the row with every column at the bound it sits at.
    double U = -r.rhs;
    bool usable = true;
    for (int32_t e = 0; e < r.len && usable; ++e) {
      const int32_t j = r.ind[e];
      const char at = colplace(x[j], d[j], lb[j], ub[j]);
      if (at == AT_NONE) usable = false;
      U += r.val[e] * (at == AT_UPPER ? ub[j] : lb[j]);
    }
    units += 6.0 * r.len;
    if (!usable || !std::isfinite(U)) continue;
    // Steps t of the row's multiplier that keep the reduced cost of every column of the row that
    // is not fixed on the side of its bound: t in [S, R].
    double R = 1e100;
    double S = -1e100;
    for (int32_t e = 0; e < r.len; ++e) {
      const int32_t j = r.ind[e];
      const double a = r.val[e];
      if (a == 0.0) continue;
      const char at = colplace(x[j], d[j], lb[j], ub[j]);
      if (at == AT_FIXED) continue;
      if (at == AT_LOWER) {
        const double v = -std::max(d[j], 0.0) / a;
        if (a > 0) {
          S = std::max(S, v);
        } else {
          R = std::min(R, v);
        }
      } else {
        const double v = std::max(-d[j], 0.0) / a;
        if (a < 0) {
          S = std::max(S, v);
        } else {
          R = std::min(R, v);
        }
      }
    }
    if (r.sense == '<') S = std::max(S, -y);
    units += 4.0 * r.len;
    const double up = std::max(R, 0.0);
    const double down = std::min(S, 0.0);
    if (!(up - down > 1e-4)) continue;
    const bool nz = std::fabs(U) > 1e-10;
    for (const double t : {down, up}) {
      if (!(std::fabs(t) >= 1e-4 && std::fabs(t) <= 1e6)) continue;
      for (int32_t e = 0; e < r.len; ++e) {
        const int32_t j = r.ind[e];
        const double a = r.val[e];
        const bool integral = pr.vtype[j] != 'C';
        if ((!integral && nz) || !(ub[j] > lb[j])) continue;
        const char at = colplace(x[j], d[j], lb[j], ub[j]);
        double v = 0.0;
        if (at == AT_LOWER && std::fabs(a + U) > 1e-4) {
          v = d[j] + (M - z) + (a + U) * t;
          if (!(v > p[j])) continue;
        } else if (at == AT_UPPER && std::fabs(U - a) > 1e-4) {
          v = d[j] + z - ((U - a) * t + M);
          if (!(v < p[j])) continue;
        } else {
          continue;
        }
        p[j] = v;
        if (g != nullptr) g[j] = nz ? 1 : 0;
        // An integer column whose move costs more than the gap stays at its bound: later rows
        // treat it as fixed.
        if (integral && std::fabs(v) > gapmin) {
          if (v > 0 && x[j] - lb[j] <= 1e-10) {
            ub[j] = lb[j];
          } else if (v < 0 && x[j] - ub[j] >= -1e-10) {
            lb[j] = ub[j];
          }
        }
      }
      units += 6.0 * r.len;
    }
    // Moving the slack of a '<' row one unit off zero.
    if (r.sense == '<' && U + 1 > 1e-4 && up > 1e-6) {
      p[n + k] = std::max(p[n + k], up * (U + 1) + (M - z) + y);
    }
  }
  if (work != nullptr) workadd(work, units * work->rate);
  return 0;
}

}  // namespace

int nodercpush(const mipnode *node, const mipworker *w, double z, double *p, int32_t *g,
               double *bound, workctr *work) {
  *bound = -MIP_INF;
  try {
    return pushrows(node, w, z, p, g, bound, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
