// Root reduced-cost bounds.
#include "mip/node/rootrc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodercpush.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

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
  if (main->rootrccost == nullptr) {
    main->rootrccost = static_cast<double *>(envmalloc(env, sizeof(double) * len));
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
  }
  // The row multipliers, for the activity bounds of the rows.
  const int32_t m = main->prob.m;
  if (info->pi != nullptr && info->rows >= m && m > 0) {
    if (main->rootrowdual == nullptr) {
      main->rootrowdual =
          static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(m)));
      if (main->rootrowdual == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t i = 0; i < m; ++i) main->rootrowdual[i] = -info->pi[i];
  } else {
    envfree(env, main->rootrowdual);
    main->rootrowdual = nullptr;
  }
  // The root's value as far as its duals prove it: the bounds cut later by the reduced costs
  // hold only below a proven value. Without one (-1e100) nothing is cut.
  main->rootrcz = nodelpprovenval(root, lb, ub, work);
  main->rootrccutoff = MIP_INF;
  if (work != nullptr) workadd(work, 5.0 * n * work->rate);
  // Pushed reduced costs raise the per-unit cost of the columns they reach: a binary's push
  // prices its one move, a general integer's only where the cost grows linearly with the move.
  if (main->rootrcz > -MIP_INF && env->par[P_ZELV_PAR_PIPUSH].i != 0 && info->pi != nullptr) {
    const size_t total = static_cast<size_t>(n) + static_cast<size_t>(std::max(info->rows, 0));
    auto *push = static_cast<double *>(envmalloc(env, sizeof(double) * std::max<size_t>(total, 1)));
    auto *flag = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * len));
    double bound = -MIP_INF;
    int rc0 = push == nullptr || flag == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
    if (rc0 == 0) rc0 = nodercpush(root, w, main->rootrcz, push, flag, &bound, work);
    for (int32_t j = 0; rc0 == 0 && bound > -MIP_INF && j < n; ++j) {
      const char t = main->prob.vtype[j];
      if (t == 'C' || (t != 'B' && flag[j] != 0)) continue;
      if (std::fabs(push[j]) > std::fabs(cost[j]) + 1e-6) cost[j] = push[j];
    }
    envfree(env, push);
    envfree(env, flag);
    if (rc0 != 0) return rc0;
  }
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
  for (int32_t i = 0; i < p.m && !mipdominfeas(main); ++i) {
    if (p.sense[i] != '<' || !(y[i] > 1e-4)) continue;
    const int64_t b = p.rbeg[i];
    const int32_t len = static_cast<int32_t>(p.rbeg[i + 1] - b);
    bool integral = true;
    for (int64_t k = b; k < p.rbeg[i + 1] && integral; ++k) {
      integral = p.vtype[p.rind[k]] != 'C' && p.rval[k] == std::floor(p.rval[k]);
    }
    double v = p.rhs[i] - gap / (y[i] - 1e-6);
    if (integral) v = std::ceil(v - 1e-5);
    if (work != nullptr) workadd(work, (4.0 + 2.0 * len) * work->rate);
    const int rc =
        cutrowpropagate(main, nullptr, len, p.rind + b, p.rval + b, nullptr, v, -1.0, work);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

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
  const mipprob &p = main->prob;
  propdomain *dom = main->domain->dom;
  int32_t changed = 0;
  for (int32_t j = 0; j < n && dom->infeasible == 0; ++j) {
    if (p.vtype[j] == 'C' || dom->lb[j] == dom->ub[j]) continue;
    // The LP value of any point with this column moved by t from the root's bound is at least
    // the root's proven value plus |cost| t.
    char sense = 0;
    double value = 0.0;
    if (rcreach(x[j], l[j], u[j], dom->lb[j], dom->ub[j], cost[j], gap, main->feastol, main->inttol,
                &sense, &value)) {
      propchgbound(dom, j, sense, value, work);
      ++changed;
    }
  }
  if (work != nullptr) workadd(work, 6.0 * n * work->rate);
  if (changed > 0) {
    const int rc = mippropagate(main, work);
    if (rc != 0) return rc;
  }
  if (mipenv(main)->par[P_ZELV_PAR_PIPUSH].i == 0) return 0;
  return miprootrowbounds(main, gap, work);
}

void miprootrcfree(ZLVenv *env, mipsearch *s) {
  envfree(env, s->rootrc);
  envfree(env, s->rootrccost);
  envfree(env, s->rootrowdual);
  s->rootrowdual = nullptr;
  s->rootrc = nullptr;
  s->rootrccost = nullptr;
}

}  // namespace zelvon
