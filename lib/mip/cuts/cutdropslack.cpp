// Taking slack cuts out of the root LP.
//
// A cut row that is basic in the root's optimal LP with a clear slack carries no dual and bounds
// nothing at the LP point: it only makes every later LP solve pay for it. Such rows leave the LP
// and the active list; the cut stays in the stored list, and pool separation may bring it back
// when a later LP point violates it. Cuts the pool must keep as rows (keep, exact and forced
// cuts, lazy rows) stay whatever their status.
#include <cstring>

#include "mip/cuts/cutpool.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "lp/services/lpsolget.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Slack beyond which a basic cut row counts as slack.
constexpr double DROPSLACK = 1e-5;

}  // namespace

int cutpooldropslack(mipnode *node, nodelpctx *ctx, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  cutpool *pool = s->pool;
  nodelpinfo *info = d->lp;
  const int32_t n = s->prob.n;
  const int32_t m0 = s->prob.m;
  const int32_t ncut = pool != nullptr ? pool->active.count : 0;
  const int32_t rows = m0 + ncut;
  // The record must describe an optimal LP over the rows the LP holds now.
  if (ncut == 0 || info == nullptr || info->status != ZLV_OPTIMAL || info->rowval == nullptr ||
      info->rows != rows) {
    return 0;
  }
  ZLVenv *env = mipenv(s);
  auto *vbasis = static_cast<int32_t *>(
      envmalloc(env, sizeof(int32_t) * (static_cast<size_t>(n) + static_cast<size_t>(rows) + 1)));
  auto *keep = static_cast<char *>(envmalloc(env, static_cast<size_t>(ncut)));
  auto *gone = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(ncut)));
  auto release = [&]() {
    envfree(env, vbasis);
    envfree(env, keep);
    envfree(env, gone);
  };
  if (vbasis == nullptr || keep == nullptr || gone == nullptr) {
    release();
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t *cbasis = vbasis + n;
  // Row statuses of the LP the record came from: the LP model's when the context still holds
  // this node's basis, else the basis saved in the node by that solve.
  bool have = false;
  if (ctx != nullptr && ctx->lp != nullptr && ctx->stamp == node->number &&
      ctx->lp->data->numconstrs == rows) {
    have = lpgetbasis(ctx->lp, vbasis, cbasis) == 0;
  }
  if (!have && d->basisrows == rows) have = nodeunpackbasis(node, n, rows, vbasis, cbasis) == 0;
  if (!have) {
    release();
    return 0;
  }
  int32_t del = 0;
  for (int32_t k = 0; k < ncut; ++k) {
    const mipcut *cut = pool->active.cuts[k];
    const bool slack = cbasis[m0 + k] == 0 && info->rowval[m0 + k] > DROPSLACK;
    const bool held = cut->type == CUT_LAZYROW || cut->keep != 0 || cut->exact != 0 ||
                      cut->force != 0;
    keep[k] = slack && !held ? 0 : 1;
    if (keep[k] == 0) gone[del++] = m0 + k;
  }
  if (work != nullptr) workadd(work, 2.0 * ncut * work->rate);
  int rc = 0;
  if (del > 0) {
    // The record's row values and duals follow the rows that stay.
    int32_t q = m0;
    for (int32_t k = 0; k < ncut; ++k) {
      if (keep[k] == 0) continue;
      info->rowval[q] = info->rowval[m0 + k];
      if (info->pi != nullptr) info->pi[q] = info->pi[m0 + k];
      ++q;
    }
    info->rows = q;
    rc = nodekeeprows(env, node, n, m0, ncut, keep);
    if (rc == 0) {
      cutpoolkeepactive(pool, keep);
      if (ctx != nullptr && ctx->lp != nullptr) rc = miplpdelcuts(s, ctx->lp, del, gone);
    }
    // The LP's next solve starts from the node's basis without the removed rows.
    if (ctx != nullptr) ctx->stamp = -1.0;
  }
  release();
  return rc;
}

}  // namespace zelvon
