// The pure-LP path of the sub-MIP framework: a box that fixes every integer column is solved as
// the search's LP relaxation on a fresh parentless node through the node-LP machinery, within
// a work budget; its point is submitted when it counts as a solution. In a worker of the
// parallel tree the LP may stop at a soft share of the work and wait in the worker's cache.
#include <algorithm>
#include <vector>

#include "env/params/params.h"
#include "mip/branch/branch.h"
#include "mip/cuts/nodepending.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double FIXEDTOL = 1e-10;

// Frees a parentless LP node and its context.
void dropjob(ZLVenv *env, mipnode **node, nodelpctx **ctx) {
  if (*node != nullptr) noderelease(env, *node, nullptr, NODE_GONE);
  *node = nullptr;
  nodelpctxfree(env, ctx);
}

}  // namespace

int submipstatus(int32_t id, mipnode *node, mipworker *worker, mipnode *lpnode, nodelpctx *ctx,
                 double *objout, int *statusout, int *park, workctr *work) {
  mipsearch *s = node->data->search;
  ZLVenv *le = ctx->lp->env;
  const int32_t n = s->prob.n;
  *objout = MIP_INF;
  double soft = MIP_INF;
  if (park != nullptr) {
    *park = 0;
    soft = submipsoftlimit(s, worker, node, -1, le->par[P_ZELV_PAR_VTIMELIMIT].d, work);
    le->par[P_ZELV_PAR_VTIMESOFTLIMIT].d = soft;
  }
  mipnodedata *d = lpnode->data;
  ctx->degencount = NODELP_NODEGEN;
  const bool slacks = d->nlocal >= n + s->prob.m;
  int rc = mipsolvenodelp(lpnode, ctx, d->localbds, d->localub, 0, work,
                          slacks ? d->localub + n : nullptr);
  le->par[P_ZELV_PAR_VTIMESOFTLIMIT].d = MIP_INF;
  if (rc != 0) return rc;
  const int lpstatus = ctx->lp->status;
  int status = -1;
  switch (d->status) {
    case NODE_LEAF: {
      status = 2;
      int improved = 0;
      if (d->lp != nullptr && d->lp->x != nullptr) {
        rc = solsubmitnode(s, node, d->lp->x, SOL_HEURISTIC, &improved, work);
        if (rc != 0) return rc;
        *objout = d->lpval;
      }
      break;
    }
    case NODE_BRANCH:
      status = 2;
      break;
    case NODE_INFORUNBD:
      status = lpstatus == ZLV_NUMERIC || lpstatus == ZLV_SUBOPTIMAL ? 12 : 3;
      break;
    case NODE_INTERRUPTED:
      if (lpstatus == ZLV_ITERATION_LIMIT) {
        status = 12;
      } else {
        status = 9;
        if (park != nullptr && soft < MIP_INF && lpstatus == ZLV_TIME_LIMIT && work->work >= soft &&
            work->work < le->par[P_ZELV_PAR_VTIMELIMIT].d) {
          *park = 1;
          status = 1;
        }
      }
      break;
    default:
      status = 3;
      break;
  }
  (void)id;
  if (statusout != nullptr) *statusout = status;
  return 0;
}

int submiplpsolve(int32_t id, mipnode *node, mipworker *worker, const double *lb, const double *ub,
                  int restricted, double budget, double *objout, int *statusout, int barrier,
                  workctr *work) {
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  int32_t fixed = 0;
  for (int32_t j = 0; j < n; ++j) fixed += ub[j] - lb[j] <= FIXEDTOL ? 1 : 0;
  workadd(work, static_cast<double>(n) * work->rate);
  const bool occupied = worker != nullptr && worker->cache.lpctx != nullptr;
  if (occupied && n - fixed > 0.2 * n + 100) return 0;
  const bool cancache = worker != nullptr && !occupied;

  mipnode *lpnode = nullptr;
  nodelpctx *ctx = nullptr;
  int rc = nodecreate(nullptr, s, &lpnode);
  if (rc == 0) rc = nodelpctxnew(s, &ctx);
  if (rc != 0) {
    dropjob(env, &lpnode, &ctx);
    return rc;
  }
  // The node's bounds: the box, then the row slacks' bounds of the node it comes from when
  // that node holds them.
  const mipnodedata *nd = node->data;
  const int32_t m = p.m;
  if (nd->localbds != nullptr && nd->nlocal >= n + m) {
    std::vector<double> blb(nd->localbds, nd->localbds + n + m);
    std::vector<double> bub(nd->localub, nd->localub + n + m);
    std::copy(lb, lb + n, blb.begin());
    std::copy(ub, ub + n, bub.begin());
    rc = nodesetlocalbds(env, lpnode, n + m, blb.data(), bub.data());
  } else {
    rc = nodesetlocalbds(env, lpnode, n, lb, ub);
  }
  if (rc != 0) {
    dropjob(env, &lpnode, &ctx);
    return rc;
  }
  if (ctx->firstmethod == 6) ctx->firstmethod = 1;
  if (ctx->latermethod == 6) ctx->latermethod = 1;
  if (barrier != 0) ctx->firstmethod = ctx->latermethod = 2;
  ZLVenv *le = ctx->lp->env;
  le->par[P_IterationLimit].d = static_cast<double>(m + n);
  le->submiplevel = restricted != 0 ? 2 : 1;
  le->par[P_ZELV_PAR_EXACTNORM].i = -1;
  vtimelimitclamp(le, work, budget);
  if (nd->isroot != 0 && mipinparallel(s) == 0) {
    const int32_t t = threadcount(env) - mipthreadsused(s);
    le->par[P_Threads].i = t > 0 ? t : 1;
  }
  const double target = mipgapfortarget(s);
  if (target < MIP_INF) miplowercutoff(ctx, target);
  // A basis of the node the box comes from helps while the box leaves most columns free.
  if ((nd->packedbasis != nullptr) && fixed < 0.75 * n) {
    rc = nodecopybasis(env, node, lpnode, n);
    if (rc != 0) {
      dropjob(env, &lpnode, &ctx);
      return rc;
    }
  }
  int park = 0;
  int status = 0;
  double found = MIP_INF;
  rc = submipstatus(id, node, worker, lpnode, ctx, &found, &status, cancache ? &park : nullptr,
                    work);
  if (objout != nullptr) *objout = std::min(*objout, found);
  if (statusout != nullptr) *statusout = status;
  if (rc == 0 && park != 0 && cancache) {
    submipcache &c = worker->cache;
    c.lpctx = ctx;
    c.lpnode = lpnode;
    c.lpid = id;
    c.lpobjstart = solpendingbestobj(s, node);
    c.lpworkstart = work->work;
    c.lpresume = 0;
    return 0;
  }
  dropjob(env, &lpnode, &ctx);
  return rc;
}

}  // namespace zelvon
