// The outer-approximation round of the node LP loop and of the unbounded root: which
// separators run with which tolerances, and how their cuts reach the LP.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepoa.h"
#include "model/model.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// The accounting slot of the outer-approximation round in the sweep's blocks (its cut-type
// code; no sweep separator uses it).
constexpr int32_t OASLOT = CUT_OA;
static_assert(OASLOT < SEPSLOTS, "the slot lies inside the accounting blocks");

// Outside a round of the parallel tree the cuts just filed become LP rows now: the new ones
// and the held cuts a forced duplicate marked. *moved the rows added.
int activate(mipsearch *s, int32_t *moved, workctr *work) {
  *moved = 0;
  if (mipinparallel(s) != 0) return 0;
  int rc = cutpoolactivatenew(s, moved, work);
  if (rc != 0) return rc;
  cutpool *pool = s->pool;
  const int32_t before = pool->active.count;
  rc = cutpoolactivate(pool->env, pool, 0);
  *moved += pool->active.count - before;
  return rc;
}

}  // namespace

int cutoadriver(mipnode *node, nodelpctx *ctx, const double *x, int32_t leaf, int32_t *count,
                workctr *work) {
  mipsearch *s = ctx->search;
  if (sepoaswitch(s) <= 0 || x == nullptr) return 0;
  const bool root = node->data->isroot != 0;
  const double feastol = mipenv(s)->par[P_FeasibilityTol].d;
  sepstats *block = cutsepblock(s, !root);
  stopwatch *slot = mipctrs(s).watch + MIPSW_SEPSLOT + OASLOT;
  return sepslotrun(block, slot, OASLOT, count, work, [&]() {
    int rc = 0;
    if (s->prob.nqc > 0) {
      if (leaf != 0) {
        // Nothing else separates the point: every violation the solution check would refuse
        // is cut off, and each cut must reach the LP.
        rc = sepoa(node, s, x, SEPOA_LP, 2, count, 0.05 * feastol, 0.0, 0.0, 0, work);
      } else {
        rc = sepoa(node, s, x, SEPOA_LP, root ? 0 : 1, count, 1e-4,
                   std::max(feastol, root ? 1e-6 : 1e-4), root ? 0.0 : 1e-4, 0, work);
      }
    }
    if (rc == 0 && s->prob.nbil > 0) rc = sepoa2(node, s, x, count, 0, work);
    return rc;
  });
}

int cutoanode(mipnode *node, nodelpctx *ctx, oanodestate *st, int32_t *moved, workctr *work) {
  *moved = 0;
  mipnodedata *d = node->data;
  mipsearch *s = ctx->search;
  if (sepoaswitch(s) <= 0 || d->lp == nullptr || d->lp->x == nullptr) return 0;
  if (d->status != NODE_BRANCH && d->status != NODE_LEAF) return 0;
  const double *x = d->lp->x;
  const bool leaf = d->status == NODE_LEAF;
  if (leaf && s->prob.nqc > 0) {
    if (sepoamaxviol(s, x) <= 0.1 * mipenv(s)->par[P_FeasibilityTol].d) return 0;
    // A point no cut moves is not a leaf: its node is split instead, so that its box is
    // neither dropped nor searched again unchanged.
    auto giveup = [&]() {
      d->status = NODE_BRANCH;
      return 0;
    };
    if (st->rounds >= OA_NODEROUNDS) return giveup();
    const size_t n = static_cast<size_t>(s->prob.n);
    const bool same =
        st->lastx.size() == n && std::equal(x, x + n, st->lastx.begin(), [](double a, double b) {
          return std::fabs(a - b) <= 1e-9 * (1.0 + std::fabs(b));
        });
    if (same) {
      // The LP kept its point: the last cut is violated there by less than the LP's tolerance.
      ZLVenv *le = ctx->lp->env;
      const double least = 1e-9;
      if (st->lptol >= 0.0 || le->par[P_FeasibilityTol].d <= least) return giveup();
      st->lptol = le->par[P_FeasibilityTol].d;
      le->par[P_FeasibilityTol].d = least;
      *moved = 1;
      return 0;
    }
    try {
      st->lastx.assign(x, x + n);
    } catch (const std::bad_alloc &) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    st->rounds += 1;
  }
  int32_t count = 0;
  int rc = cutoadriver(node, ctx, x, leaf ? 1 : 0, &count, work);
  if (rc == 0 && count > 0) rc = activate(s, moved, work);
  if (rc != 0) return rc;
  // A violating leaf that got no row (in a round of the parallel tree its cuts wait for the
  // flush, and the tree sends the node back) is split as well.
  if (leaf && s->prob.nqc > 0 && *moved == 0 && (count == 0 || mipinparallel(s) == 0)) {
    d->status = NODE_BRANCH;
  }
  return 0;
}

void cutoanodeend(nodelpctx *ctx, oanodestate *st) {
  if (st->lptol < 0.0) return;
  ctx->lp->env->par[P_FeasibilityTol].d = st->lptol;
  st->lptol = -1.0;
}

int cutoaray(mipnode *root, const double *ray, int32_t *count, workctr *work) {
  mipsearch *s = root->data->search;
  if (sepoaswitch(s) != 1 || s->prob.nqc <= 0 || ray == nullptr) return 0;
  const double feastol = mipenv(s)->par[P_FeasibilityTol].d;
  return sepoa(root, s, ray, SEPOA_RAY, 2, count, 1e-4, feastol, 0.0, 0, work);
}

int cutoarootray(mipnode *root, int32_t *moved, workctr *work) {
  *moved = 0;
  mipnodedata *d = root->data;
  mipsearch *s = d->search;
  if (sepoaswitch(s) != 1 || s->prob.nqc <= 0 || d->status != NODE_UNBOUNDED) return 0;
  const int32_t n = s->prob.n;
  ZLVenv *env = mipenv(s);
  std::vector<double, envallocator<double>> ray(static_cast<size_t>(std::max(n, 1)), 0.0,
                                                envallocator<double>(env));
  nodelpinfo *info = d->lp;
  bool have = false;
  if (info != nullptr && info->hasray != 0 && info->ray != nullptr) {
    std::copy(info->ray, info->ray + n, ray.begin());
    have = true;
  } else {
    // The ray of the relaxation as the root holds it, from a primal solve of a quiet copy.
    ZLVmodel *copy = nullptr;
    int rc = mipquietrelax(s, mipcurlb(s), mipcurub(s), &copy);
    if (rc != 0) return rc;
    copy->env->par[P_InfUnbdInfo].i = 1;
    rc = miprelaxsolve(copy, 0, nullptr, nullptr, work);
    if (rc == 0 && copy->status == ZLV_UNBOUNDED && copy->data->numvars == n && n > 0) {
      have = ZLVgetdblattrarray(copy, "UnbdRay", 0, n, ray.data()) == 0;
    }
    mdlfree(&copy);
    if (rc != 0) return rc;
  }
  if (!have) return 0;
  int32_t count = 0;
  int rc = cutoaray(root, ray.data(), &count, work);
  if (rc != 0 || count == 0) return rc;
  return activate(s, moved, work);
}

}  // namespace zelvon
