// The root node loop.
#include "mip/search/miproot.h"

#include <algorithm>
#include <cmath>

#include "env/params.h"
#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/miplog.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A cut pass pays when it moves the bound by this share of the bound's size.
constexpr double PROGRESS = 1e-4;
// Passes in a row without progress that end the cut loop.
constexpr int32_t STALLPASSES = 3;

int stopcheck(mipsearch *s, workctr *work) {
  int st = mipcheckstop(s, work);
  if (st == MIP_RUNNING) st = mipimprovestart(s, work);
  s->main->status.store(st, std::memory_order_relaxed);
  return st;
}

// Takes the cuts that are slack at the root's LP point out of the LP relaxation; they stay in
// the pool's stored list. The root keeps its basis without the removed rows, and the next solve
// starts from it with a fresh factorization.
int prunecuts(mipsearch *s, mipnode *root, nodelpctx *ctx) {
  cutpool *pool = s->pool;
  const nodelpinfo *info = root->data->lp;
  if (pool->nactive == 0 || info == nullptr || info->x == nullptr) return 0;
  ZLVenv *env = mipenv(s);
  const int32_t m0 = s->prob.m;
  auto *keep = static_cast<char *>(envmalloc(env, static_cast<size_t>(pool->nactive)));
  auto *rows = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(pool->nactive)));
  if (keep == nullptr || rows == nullptr) {
    envfree(env, keep);
    envfree(env, rows);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t del = 0;
  for (int32_t k = 0; k < pool->nactive; ++k) {
    const mipcut *cut = pool->active[k];
    const double slack = cut->rhs - cutactivity(cut, info->x);
    const bool tight = slack <= 1e-6 * std::max(1.0, std::fabs(cut->rhs));
    keep[k] = tight ? 1 : 0;
    if (!tight) rows[del++] = m0 + k;
  }
  int rc = 0;
  if (del > 0) {
    rc = nodekeeprows(env, root, s->prob.n, m0, pool->nactive, keep);
    if (rc == 0) {
      cutpoolkeepactive(pool, keep);
      rc = miplpdelcuts(s, ctx->lp, del, rows);
    }
    ctx->stamp = -1.0;
  }
  envfree(env, keep);
  envfree(env, rows);
  return rc;
}

}  // namespace

int miproot(mipsearch *s, workctr *work) {
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(s);
  mipworker *w = main->workers[0];
  nodequeueprune(main, -MIP_INF);
  if (s->root != nullptr) nodefreelevel(env, s->root, NODE_GONE);
  s->root = nullptr;
  mipnode *root = nullptr;
  int rc = nodecreate(nullptr, s, &root);
  if (rc != 0) return rc;
  root->data->isroot = 1;
  s->root = root;
  if (stopcheck(s, work) != MIP_RUNNING) return 0;
  rc = nodeprocess(root, w, work);
  if (rc != 0) return rc;
  mipnodedata *d = root->data;
  s->rootlpbound = d->bound;
  if (d->status == NODE_LEAF) {
    int improved = 0;
    rc = solsubmit(s, root, d->lp->x, SOL_NODELP, &improved, work);
    if (rc != 0) return rc;
  }
  mipnodelogline(root, work);
  if (stopcheck(s, work) != MIP_RUNNING && d->status != NODE_LEAF) {
    return 0;
  }
  // Cut passes while the bound moves.
  if (d->status == NODE_BRANCH && s->cutlevel != 0 && s->cutpasses > 0) {
    double previous = d->lpval;
    int32_t stall = 0;
    bool added = false;
    for (int32_t pass = 0; pass < s->cutpasses; ++pass) {
      int32_t count = 0;
      rc = cutsepsweep(root, w->ctx, pass, &count, work);
      if (rc != 0) return rc;
      if (count == 0) break;
      int32_t moved = 0;
      rc = cutpoolactivatenew(s, &moved, work);
      if (rc != 0) return rc;
      if (moved == 0) break;
      added = true;
      rc = nodeprocess(root, w, work);
      if (rc != 0) return rc;
      s->rootpasses = pass + 1;
      if (d->status == NODE_LEAF) {
        int improved = 0;
        rc = solsubmit(s, root, d->lp->x, SOL_NODELP, &improved, work);
        if (rc != 0) return rc;
      }
      if (d->status != NODE_BRANCH) break;
      if (stopcheck(s, work) != MIP_RUNNING) return 0;
      const double gain = d->lpval - previous;
      previous = d->lpval;
      if (gain <= PROGRESS * std::max(1.0, std::fabs(d->lpval))) {
        if (++stall >= STALLPASSES) break;
      } else {
        stall = 0;
      }
    }
    if (added && d->status == NODE_BRANCH) {
      rc = prunecuts(s, root, w->ctx);
      if (rc == 0) rc = nodeprocess(root, w, work);
      if (rc != 0) return rc;
      if (d->status == NODE_LEAF) {
        int improved = 0;
        rc = solsubmit(s, root, d->lp->x, SOL_NODELP, &improved, work);
        if (rc != 0) return rc;
      }
      mipnodelogline(root, work);
    }
  }
  s->rootcutbound = d->lpval;
  s->rootfrac = d->lp != nullptr ? std::max(0, d->lp->ncand[0]) : 0;
  s->rootbound = d->bound;
  s->itersatroot = main->iters;
  s->rootvalue = 0.0;
  if (stopcheck(s, work) != MIP_RUNNING && d->status == NODE_BRANCH) return 0;
  s->rootdone = 1;
  // The root is finished: branched into the tree, or a leaf.
  if (d->status == NODE_BRANCH) {
    rc = brbranch(root, w, work);
    if (rc != 0) return rc;
    if (d->status == NODE_OPEN) {
      // Strong branching fixed columns at the root: solve it again before branching.
      rc = nodeprocess(root, w, work);
      if (rc == 0 && d->status == NODE_BRANCH) rc = brbranch(root, w, work);
      if (rc != 0) return rc;
    }
  }
  main->nodes += 1.0;
  s->root = nullptr;
  if (d->status == NODE_BRANCH && root->parent == nullptr && d->livechildren > 0) {
    noderelease(env, root, main->queue, NODE_HEADERONLY);
  } else {
    if (d->status == NODE_BRANCH || d->status == NODE_OPEN) {
      // No child could be made (every candidate proved infeasible by strong branching).
      d->status = NODE_INFEASIBLE;
    }
    noderelease(env, root, main->queue, NODE_GONE);
  }
  return 0;
}

}  // namespace zelvon
