// Root reduced-cost bounds.
#include "mip/node/rootrc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/params/params.h"
#include "lp/dual/spxwork.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/nodepending.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodercpush.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

// Copies of the root LP's cut rows "sum val x <= rhs" that had a multiplier above 1e-4 there:
// their activity bounds hold for every later cutoff, whatever becomes of the cuts in the pool.
struct rootcutrows {
  int32_t count;
  int64_t *beg;  // count + 1
  int32_t *ind;
  double *val;
  double *rhs;
  double *dual;
  char *integral;  // integer coefficients on integer columns: the activity is integral
};

namespace {

void rootcutsfree(ZLVenv *env, rootcutrows **cutsP) {
  rootcutrows *r = *cutsP;
  if (r == nullptr) return;
  envfree(env, r->beg);
  envfree(env, r->ind);
  envfree(env, r->val);
  envfree(env, r->rhs);
  envfree(env, r->dual);
  envfree(env, r->integral);
  envfree(env, r);
  *cutsP = nullptr;
}

// Keeps the root LP's '<' cut rows (LP rows m .. m + count - 1, the pool's active list) whose
// multiplier -pi exceeds 1e-4. 0 or 10001.
int rootcutskeep(mipsearch *main, const double *pi, int32_t m, workctr *work) {
  ZLVenv *env = mipenv(main);
  rootcutsfree(env, &main->rootcuts);
  const cutpool *pool = main->pool;
  if (pi == nullptr || pool == nullptr) return 0;
  int32_t count = 0;
  int64_t nnz = 0;
  for (int32_t k = 0; k < pool->active.count; ++k) {
    const mipcut *cut = pool->active.cuts[k];
    if (cut->sense == '=' || !(-pi[m + k] > 1e-4)) continue;
    ++count;
    nnz += cut->nnz;
  }
  if (work != nullptr) workadd(work, 2.0 * pool->active.count * work->rate);
  if (count == 0) return 0;
  auto *r = static_cast<rootcutrows *>(envcalloc(env, 1, sizeof(rootcutrows)));
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  main->rootcuts = r;
  const auto rows = static_cast<size_t>(count);
  const auto entries = static_cast<size_t>(std::max<int64_t>(nnz, 1));
  r->beg = static_cast<int64_t *>(envmalloc(env, sizeof(int64_t) * (rows + 1)));
  r->ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * entries));
  r->val = static_cast<double *>(envmalloc(env, sizeof(double) * entries));
  r->rhs = static_cast<double *>(envmalloc(env, sizeof(double) * rows));
  r->dual = static_cast<double *>(envmalloc(env, sizeof(double) * rows));
  r->integral = static_cast<char *>(envmalloc(env, rows));
  if (r->beg == nullptr || r->ind == nullptr || r->val == nullptr || r->rhs == nullptr ||
      r->dual == nullptr || r->integral == nullptr) {
    rootcutsfree(env, &main->rootcuts);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  r->beg[0] = 0;
  for (int32_t k = 0; k < pool->active.count; ++k) {
    const mipcut *cut = pool->active.cuts[k];
    const double y = -pi[m + k];
    if (cut->sense == '=' || !(y > 1e-4)) continue;
    const int32_t q = r->count++;
    bool integral = true;
    int64_t at = r->beg[q];
    for (int32_t e = 0; e < cut->nnz; ++e) {
      r->ind[at] = cut->ind[e];
      r->val[at] = cut->val[e];
      integral = integral && main->prob.vtype[cut->ind[e]] != 'C' &&
                 cut->val[e] == std::floor(cut->val[e]);
      ++at;
    }
    r->beg[q + 1] = at;
    r->rhs[q] = cut->rhs;
    r->dual[q] = y;
    r->integral[q] = integral ? 1 : 0;
  }
  if (work != nullptr) workadd(work, 3.0 * static_cast<double>(nnz) * work->rate);
  return 0;
}

}  // namespace

namespace {
int miprootranging(mipsearch *main, const mipnode *root, const mipworker *w, workctr *work);

// Whether the LP still holds the solution of the root's LP record (its column values and
// reduced costs within 1e-9): steps after the last root solve may have used the LP.
bool rootlpholdsrecord(ZLVmodel *lp, const nodelpinfo *info, int32_t n, ZLVenv *env) {
  std::vector<double, envallocator<double>> cur(static_cast<size_t>(std::max(n, 1)), 0.0,
                                                envallocator<double>(env));
  const char *attrs[] = {"X", "RC"};
  const double *want[] = {info->x, info->rc};
  for (int a = 0; a < 2; ++a) {
    if (ZLVgetdblattrarray(lp, attrs[a], 0, n, cur.data()) != 0) return false;
    for (int32_t j = 0; j < n; ++j) {
      if (!(std::fabs(cur[j] - want[a][j]) <= 1e-9 * std::max(1.0, std::fabs(want[a][j])))) {
        return false;
      }
    }
  }
  return true;
}

// Conditional bounds from the simplex's one-unit objective values of the root's LP: a column at
// its bound whose move off it by one unit the simplex priced above the root's value plus its
// reduced cost keeps that bound in every point whose objective lies below that price (less by
// what the LP's value exceeds the proven one).
int rootthresholdbounds(mipsearch *main, const mipnode *root, const mipworker *w, workctr *work) {
  const nodelpinfo *info = root->data->lp;
  const nodelpctx *ctx = w->ctx;
  const int32_t n = main->prob.n;
  const spxwork *thr = nodelpthresholds(ctx, n);
  if (thr == nullptr || main->domain == nullptr || main->rootrcz <= -MIP_INF) return 0;
  ZLVenv *env = mipenv(main);
  if (!rootlpholdsrecord(ctx->lp, info, n, env)) return 0;
  const double z = main->rootrcz;
  const double excess = std::max(0.0, root->data->lpval - z);
  const double *lb = mipcurlb(main);
  const double *ub = mipcurub(main);
  const double *x = info->x;
  const double *d = info->rc;
  int rc = 0;
  for (int32_t j = 0; j < n && rc == 0; ++j) {
    if (main->prob.vtype[j] == 'C' || thr->vtype[j] == 'C' || !(ub[j] - lb[j] >= 1e-10)) continue;
    double tup = z, tdn = z;
    if (x[j] - lb[j] <= 1e-10 && lb[j] == std::floor(lb[j])) {
      if (d[j] >= 0) tup = z + d[j];
    } else if (x[j] - ub[j] >= -1e-10 && lb[j] == std::floor(lb[j]) && d[j] <= 0) {
      tdn = z - d[j];
    }
    const double a = thr->rcfixa[j] - excess;
    const double b = thr->rcfixb[j] - excess;
    if (std::fabs(nodelpunscaled(thr, j, thr->lb[j]) - lb[j]) <= 1e-10 && a > tup + 1e-6 &&
        z < a - 1e-6) {
      rc = mipaddlurkbd(main, j, '<', nullptr, a - 1e-6, lb[j]);
    }
    if (rc == 0 && std::fabs(nodelpunscaled(thr, j, thr->ub[j]) - ub[j]) <= 1e-10 &&
        b > tdn + 1e-6 && z < b - 1e-6) {
      rc = mipaddlurkbd(main, j, '>', nullptr, b - 1e-6, ub[j]);
    }
  }
  if (work != nullptr) workadd(work, 5.0 * n * work->rate);
  return rc;
}
}  // namespace

namespace {
// Whether the root's costs and multipliers are pushed (and the rows' activity bounds drawn from
// the multipliers): only over a linear objective, with ZELV_PAR_PIPUSH on, and not once the
// search has raised the node LPs' pivot tolerance above 5 times MarkowitzTol, since the duals of
// so ill-conditioned a root basis are too inexact to push.
bool rootpushok(const mipsearch *main) {
  const ZLVenv *env = mipenv(main);
  return main->prob.nq == 0 && env->par[P_ZELV_PAR_PIPUSH].i != 0 &&
         !(main->nodemarkowitz > 5.0 * env->par[P_MarkowitzTol].d);
}
}  // namespace

double miprcclqtransfer(double e, const mipcliquetab *tab, const double *x, const double *lb,
                         const double *ub, double *r, int32_t *mark, int32_t j, bool atlower) {
  if (tab == nullptr || j < 0 || j >= tab->n) return 0.0;
  double visited = 0.0;
  // Every clique of the literal, those indexed at the last clean and those added since (the
  // cliques found while the root ran are not indexed yet).
  mipcliqueeach(tab, atlower ? ~j : j, [&](int32_t c) {
    visited += 3.0;
    for (int64_t t = tab->beg[c]; t < tab->beg[c + 1]; ++t) {
      const int32_t u = tab->members[t];
      const int32_t k = litcol(u);
      visited += 6.0;
      if (k == j || k < 0 || k >= tab->n || mark[k] == j || !(ub[k] > lb[k])) continue;
      if (u < 0 && ub[k] - x[k] <= 1e-10) {
        r[k] -= e;
        mark[k] = j;
      } else if (u >= 0 && x[k] - lb[k] <= 1e-10) {
        r[k] += e;
        mark[k] = j;
      }
    }
    return true;
  });
  return visited;
}

int miprootrcsave(mipsearch *s, const mipnode *root, const mipworker *w, workctr *work) {
  mipsearch *main = s->main;
  const mipnodedata *d = root->data;
  const nodelpinfo *info = d->lp;
  if (info == nullptr || info->rc == nullptr || info->x == nullptr) return 0;
  ZLVenv *env = mipenv(main);
  const int32_t n = main->prob.n;
  const size_t len = static_cast<size_t>(std::max(n, 1));
  if (main->rootrc == nullptr) {
    main->rootrc = static_cast<double *>(envmalloc(env, sizeof(double) * 4 * len));
    if (main->rootrc == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // The per-unit costs, then per column what its cost and the gap are measured beyond the
  // root's value: 0 but for a continuous column priced from the lower bound M of the pushed
  // duals, whose cost grows from M (root value less M beyond it).
  if (main->rootrccost == nullptr) {
    main->rootrccost = static_cast<double *>(envmalloc(env, sizeof(double) * 2 * len));
    if (main->rootrccost == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  double *rc = main->rootrc;
  double *x = rc + len;
  double *l = x + len;
  double *u = l + len;
  double *cost = main->rootrccost;
  if (n > 0) {
    std::memcpy(rc, info->rc, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(x, info->x, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(l, lb, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(u, ub, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(cost, info->rc, sizeof(double) * static_cast<size_t>(n));
    std::fill(cost + len, cost + len + n, 0.0);
  }
  // The row multipliers, for the activity bounds of the rows.
  const int32_t m = main->prob.m;
  if (info->pi != nullptr && info->rows >= m && m > 0) {
    if (main->rootrowdual == nullptr) {
      main->rootrowdual =
          static_cast<double *>(envmalloc(env, sizeof(double) * 2 * static_cast<size_t>(m)));
      if (main->rootrowdual == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t i = 0; i < m; ++i) {
      main->rootrowdual[i] = -info->pi[i];
      main->rootrowdual[m + i] = 0.0;
    }
  } else {
    envfree(env, main->rootrowdual);
    main->rootrowdual = nullptr;
  }
  // The root's value as far as its duals prove it: the bounds cut later by the reduced costs
  // hold only below a proven value. Without one (-1e100) nothing is cut.
  main->rootrcz =
      nodelpprovenval(root, lb, ub, work, w != nullptr && w->ctx != nullptr ? w->ctx->lp : nullptr);
  main->rootrccutoff = MIP_INF;
  if (work != nullptr) workadd(work, 5.0 * n * work->rate);
  // Pushed reduced costs raise the per-unit cost of the columns they reach: a binary's push
  // prices its one move, a general integer's only where the cost grows linearly with the move,
  // and so does a continuous column's, measured from the bound M of the shifted duals: every move
  // t of it costs at least (p + z - M) t beyond M, while p itself holds only from one unit on.
  if (main->rootrcz > -MIP_INF && rootpushok(main) && info->pi != nullptr) {
    const size_t total = static_cast<size_t>(n) + static_cast<size_t>(std::max(info->rows, 0));
    auto *push = static_cast<double *>(envmalloc(env, sizeof(double) * std::max<size_t>(total, 1)));
    auto *flag = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * len));
    double bound = -MIP_INF;
    int rc0 = push == nullptr || flag == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
    if (rc0 == 0) rc0 = nodercpush(root, w, main->rootrcz, push, flag, &bound, work);
    const double lost = std::max(0.0, main->rootrcz - bound);
    const double *glb = mipcurlb(main);
    const double *gub = mipcurub(main);
    for (int32_t j = 0; rc0 == 0 && bound > -MIP_INF && j < n; ++j) {
      const char t = main->prob.vtype[j];
      const double v = push[j];
      if (!(std::fabs(v) > std::fabs(cost[j]) + 1e-6) || !(ub[j] > lb[j])) continue;
      if (t == 'C') {
        if (flag[j] != 0) continue;
        cost[j] = v > 0 ? v + lost : v - lost;
        cost[len + j] = lost;
      } else if (t == 'B' || flag[j] == 0) {
        cost[j] = v;
      } else if (v > 0 && std::fabs(x[j] - lb[j]) <= 1e-10 && lb[j] == glb[j]) {
        // A general integer whose push came from a row with a residual: the push prices its
        // first unit off the bound only, so below the root's value plus that price it keeps
        // the bound.
        rc0 = mipaddlurkbd(main, j, '<', nullptr, main->rootrcz + v - 1e-6, lb[j]);
      } else if (v < 0 && std::fabs(x[j] - ub[j]) <= 1e-10 && ub[j] == gub[j]) {
        rc0 = mipaddlurkbd(main, j, '>', nullptr, main->rootrcz - v - 1e-6, ub[j]);
      }
    }
    // What moving the slack of a row one unit off zero costs, where the push beats its
    // multiplier.
    for (int32_t i = 0; rc0 == 0 && bound > -MIP_INF && main->rootrowdual != nullptr && i < m; ++i) {
      const double v = push[static_cast<size_t>(n) + static_cast<size_t>(i)];
      if (v > std::max(main->rootrowdual[i], 1e-6)) main->rootrowdual[m + i] = v;
    }
    envfree(env, push);
    envfree(env, flag);
    if (rc0 != 0) return rc0;
  }
  if (info->pi != nullptr && info->rows == m + (main->pool != nullptr ? main->pool->active.count : 0)) {
    const int rc = rootcutskeep(main, info->pi, m, work);
    if (rc != 0) return rc;
  } else {
    rootcutsfree(env, &main->rootcuts);
  }
  // Integral cut rows of the root LP: the slack of a cut with integer coefficients on integer
  // columns and an integer right-hand side (kind 'I', as first given) is 0 or at least 1 in the
  // units of that row, and each such unit costs the cut's multiplier over its scale, so every
  // point below the root's value plus that amount satisfies the cut with equality.
  const cutpool *pool = main->pool;
  if (main->rootrcz > -MIP_INF && info->pi != nullptr && pool != nullptr && pool->active.count > 0 &&
      info->rows == m + pool->active.count) {
    double units = 0.0;
    for (int32_t k = 0; k < pool->active.count; ++k) {
      mipcut *cut = pool->active.cuts[k];
      const double y = -info->pi[m + k];
      units += 2.0;
      if (cut->sense == '=' || !(y > 1e-6) || cut->kind != 'I') continue;
      units += cut->nnz;
      cut->objthresh = std::max(cut->objthresh, main->rootrcz + y / cut->scale - 1e-6);
    }
    if (work != nullptr) workadd(work, units * work->rate);
  }
  // Clique transfers: a binary k whose move to its other value makes a literal true that
  // shares a clique with the literal binary j holds at its bound forces j off its bound too, so
  // the move costs k's reduced cost plus |d_j| (each j counted once per k; the reduced costs of
  // simultaneous moves add up).
  // Implication transfers likewise: a binary whose move fires an implication that pushes a
  // column at its bound to v costs that column's reduced cost times the distance to v too.
  const mipcliquetab *clq = main->cliques;
  const mipimpliclist *impl = main->impl;
  const bool hasclq = clq != nullptr && clq->count > 0 && clq->n == n;
  const bool hasimpl = impl != nullptr && impl->count > 0;
  if (main->rootrcz > -MIP_INF && (hasclq || hasimpl) && n > 0) {
    std::vector<double, envallocator<double>> r(info->rc, info->rc + n, envallocator<double>(env));
    std::vector<int32_t, envallocator<int32_t>> mark(len, -1, envallocator<int32_t>(env));
    const double *glb = mipcurlb(main);
    const double *gub = mipcurub(main);
    const double *xs = info->x;
    double visited = 0.0;
    // The implication chain of a column side: its indexed entries, sorted, and those added
    // since the last clean (the implications found while the root ran are in no index yet),
    // chained here per implied column.
    const bool indexed = hasimpl && impl->colbeg != nullptr && impl->colmid != nullptr;
    const int32_t tail = indexed ? std::min(impl->indexed, impl->count) : 0;
    std::vector<int32_t, envallocator<int32_t>> tailhead{envallocator<int32_t>(env)};
    std::vector<int32_t, envallocator<int32_t>> tailnext{envallocator<int32_t>(env)};
    if (hasimpl && tail < impl->count) {
      tailhead.assign(len, -1);
      tailnext.assign(static_cast<size_t>(impl->count - tail), -1);
      for (int32_t q = impl->count - 1; q >= tail; --q) {
        const int32_t c = impl->list[q].col;
        if (c < 0 || c >= n) continue;
        tailnext[q - tail] = tailhead[c];
        tailhead[c] = q;
      }
      visited += 2.0 * (impl->count - tail);
    }
    for (int32_t j = 0; hasimpl && j < n; ++j) {
      const double dj = info->rc[j];
      if (main->prob.vtype[j] == 'B' || !(std::fabs(dj) > 1e-5) || lb[j] != glb[j] ||
          ub[j] != gub[j] || !(ub[j] > lb[j])) {
        continue;
      }
      const double tol = 1e-10 + 1e-10 * std::fabs(xs[j]);
      const bool lower = xs[j] - lb[j] < ub[j] - xs[j];
      if (lower ? !(xs[j] - lb[j] <= tol && dj >= 0) : !(ub[j] - xs[j] <= tol && dj <= 0)) continue;
      const int32_t from = indexed ? (lower ? impl->colmid[j] : impl->colbeg[j]) : 0;
      const int32_t to = indexed ? (lower ? impl->colbeg[j + 1] : impl->colmid[j]) : 0;
      const double start = lower ? std::max(lb[j], xs[j]) : std::min(ub[j], xs[j]);
      auto transfer = [&](const mipimplic &im) {
        visited += 7.0;
        if (lower ? !(im.bound > lb[j] + 1e-6) : !(im.bound < ub[j] - 1e-6)) return;
        const int32_t k = im.binary;
        if (k < 0 || k >= n || k == j || mark[k] == j || !(ub[k] > lb[k])) return;
        const double c = std::max(0.0, (im.bound - start) * dj);
        if (im.value == 0 && ub[k] - xs[k] < 1e-10) {
          r[k] -= c;
          mark[k] = j;
        } else if (im.value != 0 && xs[k] - lb[k] < 1e-10) {
          r[k] += c;
          mark[k] = j;
        }
      };
      for (int32_t q = from; q < to; ++q) transfer(impl->list[q]);
      for (int32_t q = tailhead.empty() ? -1 : tailhead[j]; q >= 0; q = tailnext[q - tail]) {
        if (impl->list[q].sense == (lower ? '>' : '<')) transfer(impl->list[q]);
      }
    }
    for (int32_t j = 0; hasclq && j < n; ++j) {
      const double dj = info->rc[j];
      if (main->prob.vtype[j] != 'B' || !(std::fabs(dj) > 1e-5) || lb[j] != glb[j] ||
          ub[j] != gub[j] || !(ub[j] > lb[j])) {
        continue;
      }
      const bool atlo = std::fabs(xs[j] - lb[j]) <= 1e-10 && dj >= 0;
      const bool atup = std::fabs(xs[j] - ub[j]) <= 1e-10 && dj <= 0;
      if (!atlo && !atup) continue;
      visited += miprcclqtransfer(std::fabs(dj), clq, xs, lb, ub, r.data(), mark.data(), j, atlo);
    }
    // Rows: over the global bounds the activity of a '<' row with multiplier y_i reaches its
    // right-hand side by at most s_i (its largest activity less the right-hand side). A column
    // whose unit move off its bound lowers that reach by |a| > s_i leaves the row a slack of at
    // least |a| - s_i in every point, and each unit of slack costs y_i on top of the column's
    // reduced cost.
    const double *y = main->rootrowdual;
    const propdomain *gd = main->domain != nullptr ? main->domain->dom : nullptr;
    const mipprob &p = main->prob;
    for (int32_t i = 0; y != nullptr && gd != nullptr && i < p.m; ++i) {
      if (p.sense[i] != '<' || gd->maxinf[i] != 0 || bndadaptisrow(main->adaptmap, i) != 0) continue;
      const double si = gd->maxact[i];
      if (!(si > 1e-4) || !(y[i] > 1e-5)) continue;
      for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
        const int32_t k = p.rind[q];
        const double a = p.rval[q];
        visited += 6.0;
        if (!(std::fabs(a) >= si + 1e-4) || !(gub[k] > glb[k])) continue;
        if (xs[k] - glb[k] <= 1e-10 && si + a < -1e-4) {
          r[k] -= (si + a) * y[i];
        } else if (gub[k] - xs[k] <= 1e-10 && si - a < -1e-4) {
          r[k] += (si - a) * y[i];
        }
      }
    }
    int rc0 = 0;
    for (int32_t k = 0; k < n && rc0 == 0; ++k) {
      const char t = main->prob.vtype[k];
      if (t == 'C' || !(std::fabs(r[k]) > std::fabs(info->rc[k]))) continue;
      const bool lo = r[k] > 1e-6 && xs[k] - lb[k] <= 1e-10;
      const bool up = r[k] < -1e-6 && ub[k] - xs[k] <= 1e-10;
      if (t == 'B') {
        if ((lo || up) && std::fabs(r[k]) > std::fabs(cost[k])) cost[k] = r[k];
        continue;
      }
      // A general integer moves at least one unit off its bound, which costs at least r_k when
      // its reduced cost has the sign of its bound: below r_k + z it keeps that bound.
      if (lo && info->rc[k] >= 0 && lb[k] == glb[k]) {
        rc0 = mipaddlurkbd(main, k, '<', nullptr, main->rootrcz + r[k] - 1e-6, lb[k]);
      } else if (up && info->rc[k] <= 0 && ub[k] == gub[k]) {
        rc0 = mipaddlurkbd(main, k, '>', nullptr, main->rootrcz - r[k] - 1e-6, ub[k]);
      }
    }
    if (rc0 != 0) return rc0;
    if (work != nullptr) workadd(work, (visited + 4.0 * n) * work->rate);
  }
  int rcr = rootthresholdbounds(main, root, w, work);
  if (rcr == 0) rcr = miprcclique(main, root, work);
  if (rcr == 0) rcr = miprootranging(main, root, w, work);
  // The conditional bounds that the current cutoff already makes valid.
  if (rcr == 0) rcr = mipapplylurkbds(main, work);
  if (rcr != 0) return rcr;
  return miprootrcfix(main, work);
}

namespace {

// Activity bounds of the rows from the root's multipliers: every point of the root's region has
// an objective of at least the root's proven value plus y_i times the slack of a '<' row i, so a
// point below the cutoff leaves that slack below gap / y_i, and the row's activity above
// rhs_i - gap / (y_i - 1e-6) (rounded up when the activity is integral). Each such bound
// propagates on the global bounds.
int miprootrowbounds(mipsearch *main, double gap, workctr *work) {
  const double *y = main->rootrowdual;
  if (y == nullptr) return 0;
  const mipprob &p = main->prob;
  const double *pushed = y + p.m;
  for (int32_t i = 0; i < p.m && !mipdominfeas(main); ++i) {
    if (p.sense[i] != '<' || !(y[i] > 1e-4 || pushed[i] > gap + 1e-6)) continue;
    const int64_t b = p.rbeg[i];
    const int32_t len = static_cast<int32_t>(p.rbeg[i + 1] - b);
    bool integral = true;
    for (int64_t k = b; k < p.rbeg[i + 1] && integral; ++k) {
      integral = p.vtype[p.rind[k]] != 'C' && p.rval[k] == std::floor(p.rval[k]);
    }
    double v = -MIP_INF;
    if (y[i] > 1e-4) {
      v = p.rhs[i] - gap / (y[i] - 1e-6);
      if (integral) v = std::ceil(v - 1e-5);
    }
    // An integral slack whose first unit costs more than the gap stays at zero.
    if (integral && p.rhs[i] == std::floor(p.rhs[i]) && pushed[i] > gap + 1e-6) v = p.rhs[i];
    if (!(v > -MIP_INF)) continue;
    if (work != nullptr) workadd(work, (4.0 + 2.0 * len) * work->rate);
    const int rc =
        cutrowpropagate(main, nullptr, len, p.rind + b, p.rval + b, nullptr, v, -1.0, work);
    if (rc != 0) return rc;
  }
  // The cut rows of the root LP likewise, from the copies kept with their multipliers.
  const rootcutrows *cuts = main->rootcuts;
  for (int32_t q = 0; cuts != nullptr && q < cuts->count && !mipdominfeas(main); ++q) {
    double v = cuts->rhs[q] - gap / (cuts->dual[q] - 1e-6);
    if (cuts->integral[q] != 0) v = std::ceil(v - 1e-5);
    const int64_t b = cuts->beg[q];
    const auto len = static_cast<int32_t>(cuts->beg[q + 1] - b);
    if (work != nullptr) workadd(work, (4.0 + 2.0 * len) * work->rate);
    const int rc = cutrowpropagate(main, nullptr, len, cuts->ind + b, cuts->val + b, nullptr, v,
                                   -1.0, work);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

namespace {

// Ranging of the root's basic columns, continuous ones too. For column j basic at x_j strictly
// inside its bounds, its tableau row x_j + sum abar_v x_v = beta (v nonbasic) shows what moving
// x_j takes: lowering it needs a nonbasic v that can move with abar_v dv > 0, and the duals then
// stay feasible for the extra bound x_j <= t up to the step min |d_v / abar_v| over those v, so
// every point of the root's region with x_j = t < x_j has an objective of at least
// z + (x_j - t) min |d_v / abar_v| (likewise upwards). Without any such v no point of the region
// moves x_j that way: its bound is set globally at once (just below the LP value, rounded for an
// integer column). The rows hold only within FeasibilityTol, which lets a slack in the tableau
// row go below zero by that much, so each such bound also leaves FeasibilityTol times the
// slacks' |abar_v| of room. The slopes are kept for later cutoffs, with that room.
int miprootranging(mipsearch *main, const mipnode *root, const mipworker *w, workctr *work) {
  const nodelpinfo *info = root->data->lp;
  nodelpctx *ctx = w->ctx;
  ZLVmodel *lp = ctx != nullptr ? ctx->lp : nullptr;
  const mipprob &p = main->prob;
  const int32_t n = p.n;
  if (lp == nullptr || lp->data == nullptr || lp->lpwork == nullptr ||
      lp->status != ZLV_OPTIMAL || info == nullptr || info->rc == nullptr ||
      info->pi == nullptr || main->domain == nullptr || main->rootrcz <= -MIP_INF) {
    return 0;
  }
  const int32_t mlp = lp->data->numconstrs;
  if (lp->data->numvars != n || mlp == 0 || info->rows != mlp ||
      mlp != p.m + (main->pool != nullptr ? main->pool->active.count : 0)) {
    return 0;
  }
  ZLVenv *env = mipenv(main);
  const size_t nv = static_cast<size_t>(n) + static_cast<size_t>(mlp);
  std::vector<int32_t, envallocator<int32_t>> bhead(static_cast<size_t>(mlp), 0,
                                                    envallocator<int32_t>(env));
  if (ZLVgetBasisHead(lp, bhead.data()) != 0) return 0;
  std::vector<int32_t, envallocator<int32_t>> pos(nv, -1, envallocator<int32_t>(env));
  for (int32_t i = 0; i < mlp; ++i) {
    if (bhead[i] >= 0 && static_cast<size_t>(bhead[i]) < nv) pos[bhead[i]] = i;
  }
  double units = 4.0 * static_cast<double>(nv) + mlp;
  const double *x = info->x;
  // The basis read above must be the one of the root's LP record: the LP still holds that
  // solution (steps after the last root solve may have used the LP). Its bounds may be looser
  // than the root's current ones (propagation after the solve): the ranging then works over the
  // LP's bounds, whose region holds the current one, and is valid all the same.
  std::vector<double, envallocator<double>> lpb(2 * static_cast<size_t>(n), 0.0,
                                                envallocator<double>(env));
  double *lb = lpb.data();
  double *ub = lb + n;
  {
    if (!rootlpholdsrecord(lp, info, n, env)) return 0;
    if (ZLVgetdblattrarray(lp, "LB", 0, n, lb) != 0 || ZLVgetdblattrarray(lp, "UB", 0, n, ub) != 0) {
      return 0;
    }
    const double *dlb = w->dom->lb;
    const double *dub = w->dom->ub;
    for (int32_t j = 0; j < n; ++j) {
      if (!(lb[j] <= dlb[j] + 1e-9 * std::max(1.0, std::fabs(dlb[j]))) ||
          !(ub[j] >= dub[j] - 1e-9 * std::max(1.0, std::fabs(dub[j])))) {
        return 0;
      }
    }
    units += 8.0 * n;
  }
  // How each nonbasic variable can move (bit 0 up, bit 1 down) and its reduced cost. A slack
  // of an inequality row sits at zero and can only grow; its reduced cost is the row's
  // multiplier in the sign where that is non-negative.
  std::vector<char, envallocator<char>> move(nv, 0, envallocator<char>(env));
  std::vector<double, envallocator<double>> dv(nv, 0.0, envallocator<double>(env));
  for (int32_t v = 0; v < n; ++v) {
    if (pos[v] >= 0 || !(ub[v] - lb[v] > 1e-10)) continue;
    dv[v] = info->rc[v];
    const bool atlo = std::fabs(x[v] - lb[v]) <= 1e-9 * std::max(1.0, std::fabs(lb[v]));
    const bool atup = std::fabs(x[v] - ub[v]) <= 1e-9 * std::max(1.0, std::fabs(ub[v]));
    // A nonbasic column at neither bound could move both ways.
    move[v] = static_cast<char>(atlo ? 1 : atup ? 2 : 3);
    if (atlo && atup) move[v] = 3;
  }
  for (int32_t k = 0; k < mlp; ++k) {
    const size_t v = static_cast<size_t>(n) + static_cast<size_t>(k);
    if (pos[v] >= 0) continue;
    const char sense = k < p.m ? p.sense[k] : main->pool->active.cuts[k - p.m]->sense;
    if (sense == '=') continue;
    move[v] = 1;
    dv[v] = sense == '>' ? info->pi[k] : -info->pi[k];
  }
  std::vector<int32_t, envallocator<int32_t>> ind(nv, 0, envallocator<int32_t>(env));
  std::vector<double, envallocator<double>> val(nv, 0.0, envallocator<double>(env));
  const size_t len = static_cast<size_t>(std::max(n, 1));
  propdomain *dom = main->domain->dom;
  // Slopes of an earlier root LP do not hold at this one's point.
  if (main->rootrange != nullptr) std::fill(main->rootrange, main->rootrange + 3 * len, 0.0);
  int32_t changed = 0;
  int rc = 0;
  for (int32_t j = 0; j < n && rc == 0 && dom->infeasible == 0; ++j) {
    const bool integral = p.vtype[j] != 'C';
    if (pos[j] < 0 || (integral && !(ub[j] - lb[j] > 1.0)) || !(x[j] > lb[j] + 1e-4) ||
        !(x[j] < ub[j] - 1e-4)) {
      continue;
    }
    ZLVsparsevec row{0, ind.data(), val.data()};
    if (ZLVBinvRowi(lp, pos[j], &row) != 0) break;
    units += 6.0 * row.len;
    // Slopes of lowering and of raising x_j; 1e100 when no nonbasic variable can do it.
    double down = 1e100;
    double up = 1e100;
    // How far x_j may stray from the tableau row's value in a point whose rows hold within
    // FeasibilityTol.
    double room = 0.0;
    bool usable = true;
    for (int32_t q = 0; q < row.len && usable; ++q) {
      const int32_t v = row.ind[q];
      const double a = row.val[q];
      if (v < 0 || static_cast<size_t>(v) >= nv || v == j || !(std::fabs(a) > 1e-11)) continue;
      if (pos[v] >= 0) {
        // Another basic variable in the row: not the column's tableau row.
        usable = !(std::fabs(a) > 1e-9);
        continue;
      }
      if (v >= n) room += std::fabs(a) * main->feastol;
      const char mv = move[v];
      if (mv == 0) continue;
      const double ratio = std::fabs(a) > 1e-9 ? std::max(std::fabs(dv[v]), 0.0) / std::fabs(a) : 0.0;
      // x_j = beta - sum abar_v x_v: v rising lowers x_j when abar_v > 0.
      if (((mv & 1) != 0 && a > 0) || ((mv & 2) != 0 && a < 0)) {
        down = std::min(down, (mv == 3 || (a > 0 ? dv[v] < 0 : dv[v] > 0)) ? 0.0 : ratio);
      }
      if (((mv & 1) != 0 && a < 0) || ((mv & 2) != 0 && a > 0)) {
        up = std::min(up, (mv == 3 || (a < 0 ? dv[v] < 0 : dv[v] > 0)) ? 0.0 : ratio);
      }
    }
    if (!usable || !std::isfinite(room)) continue;
    // A continuous column's bound counts only when it cuts its range by more than 1e-6 (relative
    // beyond magnitude 1).
    auto cuts = [&](double v, double cur) {
      return integral ? v > cur : v > cur + 1e-6 * std::max(1.0, std::fabs(cur));
    };
    if (down >= 1e100) {
      double v = x[j] - 1e-5 - room;
      if (integral) v = std::ceil(v - main->inttol);
      if (cuts(v, dom->lb[j])) {
        propchgbound(dom, j, '>', v, work);
        ++changed;
      }
      down = 0.0;
    }
    if (up >= 1e100 && dom->infeasible == 0) {
      double v = x[j] + 1e-5 + room;
      if (integral) v = std::floor(v + main->inttol);
      if (cuts(-v, -dom->ub[j])) {
        propchgbound(dom, j, '<', v, work);
        ++changed;
      }
      up = 0.0;
    }
    if (down > 1e-6 || up > 1e-6) {
      if (main->rootrange == nullptr) {
        main->rootrange = static_cast<double *>(envcalloc(env, 3 * len, sizeof(double)));
        if (main->rootrange == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      }
      main->rootrange[j] = down > 1e-6 ? down : 0.0;
      main->rootrange[len + j] = up > 1e-6 ? up : 0.0;
      main->rootrange[2 * len + j] = room;
    }
  }
  if (work != nullptr) workadd(work, units * work->rate);
  if (changed > 0 && rc == 0) rc = mippropagate(main, work);
  return rc;
}

}  // namespace

int miprcclique(mipsearch *s, const mipnode *root, workctr *work) {
  mipsearch *main = s->main;
  const nodelpinfo *info = root->data->lp;
  ZLVenv *env = mipenv(main);
  if (info == nullptr || info->x == nullptr || info->rc == nullptr ||
      env->par[P_ZELV_PAR_RCFIX].i == 0 || main->poolsearchmode >= 2 ||
      main->rootrc == nullptr || main->rootrcz <= -MIP_INF) {
    return 0;
  }
  const double cutoff = mipcutoffval(main);
  if (!(cutoff <= 5e99)) return 0;
  const double gap = cutoff - main->rootrcz;
  const int32_t n = main->prob.n;
  const double *lb = mipcurlb(main);
  const double *ub = mipcurub(main);
  const double *x = info->x;
  const double *d = info->rc;
  std::vector<int32_t, envallocator<int32_t>> lits{envallocator<int32_t>(env)};
  for (int32_t j = 0; j < n; ++j) {
    if (main->prob.vtype[j] != 'B' || lb[j] != 0.0 || ub[j] != 1.0) continue;
    if (x[j] < 1e-6 && d[j] > 1e-6) {
      lits.push_back(j);
    } else if (x[j] > 0.999999 && d[j] < -1e-6) {
      lits.push_back(~j);
    }
  }
  auto cost = [&](int32_t lit) { return std::fabs(d[litcol(lit)]); };
  std::stable_sort(lits.begin(), lits.end(),
                   [&](int32_t a, int32_t b) { return cost(a) > cost(b); });
  // Moving any two of the first k costs more than the gap: at most one of them moves.
  size_t k = 1;
  while (k < lits.size() && cost(lits[k - 1]) + cost(lits[k]) > gap) ++k;
  if (work != nullptr) workadd(work, (3.0 * n + 2.0 * static_cast<double>(lits.size())) * work->rate);
  if (lits.size() < 2 || k < 2) return 0;
  return cutcliquerecord(main, nullptr, static_cast<int32_t>(k), lits.data(), work);
}

int miprootrcfix(mipsearch *s, workctr *work) {
  mipsearch *main = s->main;
  // Pool search keeps solutions that are not better than the incumbent.
  if (main->rootrc == nullptr || main->poolsearchmode >= 2 || main->domain == nullptr ||
      mipenv(main)->par[P_ZELV_PAR_RCFIX].i == 0) {
    return 0;
  }
  const double cutoff = mipcutoffval(main);
  if (!(cutoff < MIP_INF) || !(cutoff < main->rootrccutoff)) return 0;
  main->rootrccutoff = cutoff;
  if (main->rootrcz <= -MIP_INF) return 0;
  const double gap = cutoff - main->rootrcz;
  // At or below the root's LP value the queue pruning ends the tree.
  if (!(gap > 0) || mipdominfeas(main)) return 0;
  const int32_t n = main->prob.n;
  const size_t len = static_cast<size_t>(std::max(n, 1));
  const double *rc = main->rootrc;
  const double *x = rc + len;
  const double *l = x + len;
  const double *u = l + len;
  const double *cost = main->rootrccost != nullptr ? main->rootrccost : rc;
  const double *shift = main->rootrccost != nullptr ? main->rootrccost + len : nullptr;
  const mipprob &p = main->prob;
  propdomain *dom = main->domain->dom;
  int32_t changed = 0;
  for (int32_t j = 0; j < n && dom->infeasible == 0; ++j) {
    if (dom->lb[j] == dom->ub[j]) continue;
    // The LP value of any point with this column moved by t from the root's bound is at least
    // the root's proven value plus |cost| t (for a continuous column priced from a lower bound
    // of the duals: that bound plus |cost| t). A continuous column's bound is not rounded, and
    // one whose cost is below 1e-5 is left alone.
    const bool integral = p.vtype[j] != 'C';
    if (!integral && !(std::fabs(cost[j]) >= 1e-5)) continue;
    const double beyond = !integral && shift != nullptr ? shift[j] : 0.0;
    char sense = 0;
    double value = 0.0;
    if (rcreach(x[j], l[j], u[j], dom->lb[j], dom->ub[j], cost[j], gap + beyond, main->feastol,
                main->inttol, &sense, &value, integral)) {
      propchgbound(dom, j, sense, value, work);
      ++changed;
    }
  }
  // Basic columns of the root LP: the objective rises at least by the kept slope per unit of
  // moving off the root's value (measured, for a continuous column, from 1e-5 beyond it), with
  // the room the rows' tolerance leaves. A continuous column's bound is not rounded and counts
  // only when it cuts the range by more than 1e-6 (relative beyond magnitude 1).
  const double *range = main->rootrange;
  for (int32_t j = 0; range != nullptr && j < n && dom->infeasible == 0; ++j) {
    if (dom->lb[j] == dom->ub[j]) continue;
    const bool integral = p.vtype[j] != 'C';
    const double room = range[2 * len + j] + (integral ? 0.0 : 1e-5);
    if (range[j] > 1e-6) {
      double v = x[j] - room - gap / (range[j] - 1e-7);
      if (integral) v = std::ceil(v - main->inttol);
      const double cur = dom->lb[j];
      if ((integral ? v > cur : v > cur + 1e-6 * std::max(1.0, std::fabs(cur))) && v > -1e6) {
        propchgbound(dom, j, '>', v, work);
        ++changed;
      }
    }
    if (range[len + j] > 1e-6 && dom->infeasible == 0) {
      double v = x[j] + room + gap / (range[len + j] - 1e-7);
      if (integral) v = std::floor(v + main->inttol);
      const double cur = dom->ub[j];
      if ((integral ? v < cur : v < cur - 1e-6 * std::max(1.0, std::fabs(cur))) && v < 1e6) {
        propchgbound(dom, j, '<', v, work);
        ++changed;
      }
    }
  }
  if (work != nullptr) workadd(work, (range != nullptr ? 10.0 : 6.0) * n * work->rate);
  if (changed > 0) {
    const int rc = mippropagate(main, work);
    if (rc != 0) return rc;
  }
  // The rows' activity bounds belong to the pushed step and its gate.
  if (!rootpushok(main)) return 0;
  return miprootrowbounds(main, gap, work);
}

void miprootrcfree(ZLVenv *env, mipsearch *s) {
  rootcutsfree(env, &s->rootcuts);
  envfree(env, s->rootrc);
  envfree(env, s->rootrccost);
  envfree(env, s->rootrowdual);
  envfree(env, s->rootrange);
  s->rootrowdual = nullptr;
  s->rootrange = nullptr;
  s->rootrc = nullptr;
  s->rootrccost = nullptr;
}

}  // namespace zelvon
