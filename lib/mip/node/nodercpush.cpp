// Pushed reduced costs of a node LP (see nodercpush.h).
#include "mip/node/nodercpush.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/bndadapt.h"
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


// The step limits of row r's multiplier that keep the reduced cost d of every column of the
// row that is not fixed on the side of its bound: t in [*S, *R], with the blocking columns that
// set them (*O for R, *Q for S; -1 none). A '<' row's multiplier y stays non-negative.
void steplimits(const lprow &r, const double *x, const double *d, const double *lb, const double *ub,
                double y, double *R, double *S, int32_t *O, int32_t *Q) {
  *R = 1e100;
  *S = -1e100;
  *O = -1;
  *Q = -1;
  for (int32_t e = 0; e < r.len; ++e) {
    const int32_t j = r.ind[e];
    const double a = r.val[e];
    if (a == 0.0) continue;
    const char at = colplace(x[j], d[j], lb[j], ub[j]);
    if (at == AT_FIXED) continue;
    const double v = at == AT_LOWER ? -std::max(d[j], 0.0) / a : std::max(-d[j], 0.0) / a;
    const bool lower = at == AT_LOWER ? a > 0 : a < 0;
    if (lower) {
      if (v > *S) {
        *S = v;
        *Q = j;
      }
    } else if (v < *R) {
      *R = v;
      *O = j;
    }
  }
  if (r.sense == '<' && -y > *S) {
    *S = -y;
    *Q = -1;
  }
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
  ZLVenv *env = mipenv(s);
  // Row multipliers in the sign where a '<' row's is non-negative: d = c + A'y. Shifts of the
  // duals between rounds work on copies.
  evec<double> d(info->rc, info->rc + n, envallocator<double>(env));
  evec<double> y(static_cast<size_t>(std::max(rows, 1)), 0.0, envallocator<double>(env));
  for (int32_t k = 0; k < rows; ++k) y[k] = -info->pi[k];
  for (int32_t j = 0; j < n; ++j) p[j] = d[j];
  for (int32_t k = 0; k < rows; ++k) p[n + k] = y[k];
  if (g != nullptr) std::fill(g, g + n, 0);
  double units = 2.0 * (n + rows);
  const propdomain *dom = w->dom;
  evec<double> lb(dom->lb, dom->lb + n, envallocator<double>(env));
  evec<double> ub(dom->ub, dom->ub + n, envallocator<double>(env));
  auto rowof = [&](int32_t k) {
    lprow r = searchlprow(s, k);
    if (k < pr.m && dom->ub[n + k] <= 1e-10) r.sense = '=';
    return r;
  };
  // A row of the adaptive-constraint map that the LP holds in another form than the row as
  // written: its dual belongs to that form, so no push reads it.
  auto changed = [&](int32_t k) {
    return k < pr.m && s->adaptmap != nullptr && w->ctx != nullptr &&
           bndadaptflagchg(s->adaptmap, w->ctx, k) != 0;
  };
  const double gapmin = std::max(mipcutoffval(s) - z, 1e-6);
  // More than one round (ZELV_PAR_PIPUSH above 1): the rounds before the last track, per column,
  // the rows it blocks (count and first listing) and the row of its best push with a zero
  // residual (+(k + 1) for an upward step of row k, -(k + 1) for a downward one); the duals of
  // those rows are then shifted for real and the pushes made again.
  const int32_t setting = env->par[P_ZELV_PAR_PIPUSH].i;
  const int32_t rounds = setting < 0 ? 1 : std::max(setting, 1);
  evec<int32_t> blocks{envallocator<int32_t>(env)};
  evec<int32_t> blocking{envallocator<int32_t>(env)};
  evec<int32_t> best{envallocator<int32_t>(env)};
  if (rounds > 1) {
    blocks.assign(static_cast<size_t>(n), 0);
    best.assign(static_cast<size_t>(n), 0);
  }
  for (int32_t round = 0; round < rounds; ++round) {
    const bool tracking = round + 1 < rounds;
    if (tracking) {
      std::fill(blocks.begin(), blocks.end(), 0);
      std::fill(best.begin(), best.end(), 0);
      blocking.clear();
    }
    // The bound of the duals: c0 - sum_k y_k rhs_k + sum_j d_j (bound of j). A column strictly
    // inside its bounds with a reduced cost leaves no certificate to push.
    double M = pr.objcon;
    for (int32_t k = 0; k < rows; ++k) M -= y[k] * rowof(k).rhs;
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
    // The pushes start from the smaller of the duals' bound and z, so that a cost measured
    // from z never claims more than the duals prove.
    M = std::min(M, z);
    *bound = M;
    auto block = [&](int32_t j) {
      if (j < 0) return;
      if (blocks[j]++ == 0) blocking.push_back(j);
    };

    for (int32_t k = 0; k < rows; ++k) {
      const lprow r = rowof(k);
      units += 8.0;
      if (r.sense != '<' && r.sense != '=') continue;
      if (changed(k)) continue;
      // A '<' row whose multiplier has the wrong sign gives no valid shifted certificate.
      if (r.sense == '<' && y[k] < -1e-9) continue;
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
      double R = 1e100, S = -1e100;
      int32_t O = -1, Q = -1;
      steplimits(r, x, d.data(), lb.data(), ub.data(), y[k], &R, &S, &O, &Q);
      if (tracking) {
        block(O);
        block(Q);
      }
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
          if (tracking && !nz) best[j] = t > 0 ? k + 1 : -(k + 1);
          // An integer column whose move costs more than the gap stays at its bound: later
          // rows treat it as fixed.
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
        p[n + k] = std::max(p[n + k], up * (U + 1) + (M - z) + y[k]);
      }
    }
    if (!tracking) break;
    // The shift pass: the rows of the blocking columns' best pushes, the columns blocking the
    // most rows first, get their duals shifted by the full step their limits allow (the
    // residual of such a row is zero, so the duals' bound stays).
    bool pushedblocker = false;
    for (const int32_t j : blocking) pushedblocker = pushedblocker || best[j] != 0;
    if (!pushedblocker) break;
    std::stable_sort(blocking.begin(), blocking.end(),
                     [&](int32_t a, int32_t b) { return blocks[a] > blocks[b]; });
    bool progress = false;
    for (const int32_t j : blocking) {
      units += 3.0;
      if (best[j] == 0) continue;
      if (!(ub[j] > lb[j])) {
        progress = true;
        continue;
      }
      const int32_t k = std::abs(best[j]) - 1;
      const lprow r = rowof(k);
      double R = 1e100, S = -1e100;
      int32_t O = -1, Q = -1;
      steplimits(r, x, d.data(), lb.data(), ub.data(), y[k], &R, &S, &O, &Q);
      units += 4.0 * r.len;
      double t = 0.0;
      if (best[j] < 0) {
        t = std::min(S, 0.0);
        if (!(t > -1e6 && t < -1e-4)) continue;
      } else {
        t = std::max(R, 0.0);
        if (!(t > 1e-4 && t < 1e6)) continue;
      }
      for (int32_t e = 0; e < r.len; ++e) d[r.ind[e]] += r.val[e] * t;
      y[k] += t;
      units += 3.0 * r.len;
      progress = true;
    }
    if (!progress) break;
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

bool colislinked(const int32_t *first, const int32_t *second, const int32_t *links, int32_t j) {
  if (links != nullptr && links[j] >= 1) return true;
  if (first != nullptr && first[j] < first[j + 1]) return true;
  return second != nullptr && second[j] < second[j + 1];
}

}  // namespace zelvon
