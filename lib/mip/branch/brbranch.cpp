// Candidate selection with pseudocosts and strong branching, and the dichotomy children.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/services/lpsolget.h"
#include "mip/branch/branch.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/deactview.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double SCOREEPS = 1e-6;
// Strong branching gives up after this many candidates without a better score.
constexpr int32_t SBLOOKAHEAD = 4;
// Strong branching may spend this share of the node LP iterations, plus a fixed allowance.
constexpr double SBSHARE = 0.5;
constexpr double SBALLOWANCE = 20000.0;

double score(double down, double up) { return std::max(down, SCOREEPS) * std::max(up, SCOREEPS); }

struct sbresult {
  double down;  // objective gain of the down child, 1e100 infeasible
  double up;
  bool valid;
};

// One strong-branching trial: the LP with the column's bound moved, warm from the node's basis,
// under an iteration limit. The gain is 1e100 when the child is infeasible or cut off, -1 when
// the trial was stopped before a verdict.
int sbtrial(mipworker *w, int32_t j, bool up, double value, const int32_t *vb, const int32_t *cb,
            double lpval, double itlimit, double *gain, workctr *work) {
  mipsearch *s = w->search;
  nodelpctx *ctx = w->ctx;
  ZLVmodel *lp = ctx->lp;
  propdomain *dom = w->dom;
  double *lb = dom->lb;
  double *ub = dom->ub;
  const double old = up ? lb[j] : ub[j];
  if (up) {
    lb[j] = std::ceil(value);
  } else {
    ub[j] = std::floor(value);
  }
  mdlsetbndsdirect(lp, lb, ub);
  if (up) {
    lb[j] = old;
  } else {
    ub[j] = old;
  }
  ZLVenv *le = lp->env;
  const double savedlimit = le->par[P_IterationLimit].d;
  le->par[P_IterationLimit].d = itlimit;
  le->par[P_Cutoff].d = mipcutoffval(s);
  miplpleave(s);
  int rc = spxsolve(lp, 1, vb, cb, nullptr, nullptr, nullptr, nullptr, work);
  miplpenter(s);
  le->par[P_IterationLimit].d = savedlimit;
  if (rc == 100001) {
    *gain = -1.0;
    return 0;
  }
  if (rc != 0) return rc;
  const double iters = lp->lpinfo != nullptr ? std::max(0.0, lp->lpinfo->itercount) : 0.0;
  s->iters += iters;
  s->sbiters += iters;
  const int st = lp->status;
  if (st == ZLV_INFEASIBLE || st == ZLV_CUTOFF) {
    *gain = MIP_INF;
  } else if (st == ZLV_OPTIMAL) {
    const double v = lp->lpinfo->objval;
    *gain = v >= mipcutoffval(s) ? MIP_INF : std::max(0.0, v - lpval);
  } else {
    *gain = -1.0;
  }
  return 0;
}

}  // namespace

int brselect(mipnode *node, mipworker *w, int32_t *col, workctr *work) {
  *col = -1;
  mipnodedata *d = node->data;
  nodelpinfo *info = d->lp;
  mipsearch *s = d->search;
  brpctable *pc = s->main->pc;
  ZLVenv *env = mipenv(s);
  const int32_t ncand = info->ncand[0];
  if (ncand <= 0) return 0;
  const double *x = info->x;
  // Pseudocost scores.
  double bestscore = -1.0;
  int32_t best = -1;
  int32_t unreliable = 0;
  for (int32_t k = 0; k < ncand; ++k) {
    const int32_t j = info->cand[k];
    const double f = x[j] - std::floor(x[j]);
    const double sc = score(f * brpcunitgain(pc, j, 0), (1.0 - f) * brpcunitgain(pc, j, 1));
    if (std::min(pc->cnt[0][j], pc->cnt[1][j]) < pc->reliab) ++unreliable;
    if (sc > bestscore || (sc == bestscore && j < best)) {
      bestscore = sc;
      best = j;
    }
  }
  const bool sbbudget = s->sbiters < SBSHARE * s->lpiters + SBALLOWANCE;
  if (s->varbranch == 3 || s->sbcands == 0 || unreliable == 0 || !sbbudget) {
    if (s->varbranch == 3 || bestscore <= SCOREEPS * SCOREEPS) {
      // Most fractional when nothing better is known.
      double bestfrac = -1.0;
      for (int32_t k = 0; k < ncand; ++k) {
        const int32_t j = info->cand[k];
        const double f = x[j] - std::floor(x[j]);
        const double dist = std::min(f, 1.0 - f);
        if (dist > bestfrac) {
          bestfrac = dist;
          best = j;
        }
      }
    }
    *col = best;
    return 0;
  }
  // Strong branching on the unreliable candidates, best pseudocost score first.
  auto *order = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(ncand)));
  auto *keys = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(ncand)));
  nodelpctx *ctx = w->ctx;
  if (order == nullptr || keys == nullptr) {
    envfree(env, order);
    envfree(env, keys);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Every trial starts from the node's optimal basis.
  const int32_t n = s->prob.n;
  const int32_t m = ctx->lp->data->numconstrs;
  auto *vb = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(n + m + 1)));
  if (vb == nullptr) {
    envfree(env, order);
    envfree(env, keys);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t *cb = vb + n;
  const bool havebasis = lpgetbasis(ctx->lp, vb, cb) == 0;
  int rc = 0;
  int32_t q = 0;
  for (int32_t k = 0; k < ncand; ++k) {
    const int32_t j = info->cand[k];
    if (std::min(pc->cnt[0][j], pc->cnt[1][j]) >= pc->reliab) continue;
    const double f = x[j] - std::floor(x[j]);
    order[q] = j;
    keys[q] = score(f * brpcunitgain(pc, j, 0), (1.0 - f) * brpcunitgain(pc, j, 1));
    ++q;
  }
  // Insertion sort by key, descending; ties by column.
  for (int32_t a = 1; a < q; ++a) {
    const int32_t j = order[a];
    const double kv = keys[a];
    int32_t b = a - 1;
    while (b >= 0 && (keys[b] < kv || (keys[b] == kv && order[b] > j))) {
      order[b + 1] = order[b];
      keys[b + 1] = keys[b];
      --b;
    }
    order[b + 1] = j;
    keys[b + 1] = kv;
  }
  const double lpval = d->lpval;
  // Each trial may take twice the iterations of an average node LP solve (the root's excepted).
  const double avgiters = s->lpsolves > 1 ? (s->lpiters - s->main->rootiters) / (s->lpsolves - 1) : 20.0;
  const int32_t given = mipenv(s)->par[P_ZELV_PAR_SBMAXITERS].i;
  const double itlimit = given > 0 ? given : std::min(500.0, std::max(20.0, 2.0 * avgiters));
  const int32_t limit = std::min(q, s->sbcands);
  double sbbest = -1.0;
  int32_t sbcol = -1;
  int32_t since = 0;
  bool changed = false;
  bool infeasible = false;
  for (int32_t k = 0; k < limit && since < SBLOOKAHEAD; ++k) {
    const int32_t j = order[k];
    const double v = x[j];
    double gd = 0.0;
    double gu = 0.0;
    rc = sbtrial(w, j, false, v, havebasis ? vb : nullptr, havebasis ? cb : nullptr, lpval, itlimit,
                 &gd, work);
    if (rc == 0) {
      rc = sbtrial(w, j, true, v, havebasis ? vb : nullptr, havebasis ? cb : nullptr, lpval,
                   itlimit, &gu, work);
    }
    if (rc != 0) break;
    const double f = v - std::floor(v);
    if (gd >= 0 && gd < MIP_INF) brpcupdate(pc, j, -f, gd);
    if (gu >= 0 && gu < MIP_INF) brpcupdate(pc, j, 1.0 - f, gu);
    if (gd >= MIP_INF && gu >= MIP_INF) {
      infeasible = true;
      break;
    }
    if (gd >= MIP_INF || gu >= MIP_INF) {
      // One child is empty: the node moves to the other side and is solved again.
      const char sense = gd >= MIP_INF ? '>' : '<';
      const double bound = gd >= MIP_INF ? std::ceil(v) : std::floor(v);
      rc = nodeaddbdchg(env, node, sense, j, bound);
      if (rc != 0) break;
      changed = true;
      continue;
    }
    const double dn = gd >= 0 ? gd : f * brpcunitgain(pc, j, 0);
    const double up = gu >= 0 ? gu : (1.0 - f) * brpcunitgain(pc, j, 1);
    const double sc = score(dn, up);
    if (sc > sbbest) {
      sbbest = sc;
      sbcol = j;
      since = 0;
    } else {
      ++since;
    }
  }
  envfree(env, order);
  envfree(env, keys);
  envfree(env, vb);
  // The LP no longer holds the node's basis; children start from the stored one.
  ctx->stamp = -1.0;
  if (rc != 0) return rc;
  if (infeasible) {
    d->status = NODE_INFEASIBLE;
    return 0;
  }
  if (changed) {
    d->status = NODE_OPEN;
    return 0;
  }
  *col = sbcol >= 0 && sbbest >= bestscore ? sbcol : best;
  return 0;
}

int brbranch(mipnode *node, mipworker *w, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  // A violated SOS constraint is branched first: the first one in the list.
  if (d->status == NODE_BRANCH && d->lp != nullptr && d->lp->nsosviol > 0) {
    return brsos(node, w, d->lp->sosviol[0], work);
  }
  int32_t j = -1;
  int rc = brselect(node, w, &j, work);
  if (rc != 0 || j < 0 || d->status != NODE_BRANCH) return rc;
  const double v = d->lp->x[j];
  const double f = v - std::floor(v);
  brpctable *pc = s->main->pc;
  const double gdown = f * brpcunitgain(pc, j, 0);
  const double gup = (1.0 - f) * brpcunitgain(pc, j, 1);
  // The estimate of a child: the LP value plus the cheaper rounding of every other candidate.
  double est = d->lpval;
  for (int32_t k = 0; k < d->lp->ncand[0]; ++k) {
    const int32_t c = d->lp->cand[k];
    if (c == j) continue;
    const double fc = d->lp->x[c] - std::floor(d->lp->x[c]);
    est += std::min(fc * brpcunitgain(pc, c, 0), (1.0 - fc) * brpcunitgain(pc, c, 1));
  }
  mipnode *child[2] = {nullptr, nullptr};
  for (int dir = 0; dir < 2; ++dir) {
    rc = nodecreate(node, s, &child[dir]);
    if (rc == 0) {
      rc = nodeaddbdchg(env, child[dir], dir == 0 ? '<' : '>', j,
                        dir == 0 ? std::floor(v) : std::ceil(v));
    }
    if (rc != 0) {
      for (mipnode *c : child) {
        if (c != nullptr) noderelease(env, c, nullptr, NODE_GONE);
      }
      return rc;
    }
    mipnodedata *cd = child[dir]->data;
    cd->brcol = j;
    cd->brval = v;
    cd->brdir = dir == 0 ? '<' : '>';
    cd->estimate = est + (dir == 0 ? gdown : gup);
  }
  const int32_t branchdir = env->par[P_BranchDir].i;
  int first;
  if (branchdir != 0) {
    first = branchdir < 0 ? 0 : 1;
  } else if (s->main->rootx != nullptr) {
    // The dive follows the column away from its root LP value: up when it rose since the root.
    first = v >= s->main->rootx[j] ? 1 : 0;
  } else {
    first = gup <= gdown ? 1 : 0;
  }
  w->dive = child[first];
  rc = nodequeuepush(s, child[1 - first]);
  if (rc != 0) {
    noderelease(env, child[1 - first], nullptr, NODE_GONE);
    return rc;
  }
  return 0;
}

}  // namespace zelvon

namespace zelvon {

int brbranchpool(mipnode *node, mipworker *w, workctr *) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const propdomain *dom = w->dom;
  int32_t j = -1;
  for (int32_t k = 0; k < p.n && j < 0; ++k) {
    if (p.vtype[k] != 'C' && dom->lb[k] < dom->ub[k]) j = k;
  }
  if (j < 0 || d->lp == nullptr || d->lp->x == nullptr) return 0;
  const double v = std::floor(d->lp->x[j] + 0.5);
  // Children x <= v and x >= v + 1, or x <= v - 1 and x >= v at the upper bound.
  const double split = v < dom->ub[j] ? v : v - 1;
  mipnode *child[2] = {nullptr, nullptr};
  for (int dir = 0; dir < 2; ++dir) {
    int rc = nodecreate(node, s, &child[dir]);
    if (rc == 0) rc = nodeaddbdchg(env, child[dir], dir == 0 ? '<' : '>', j, dir == 0 ? split : split + 1);
    if (rc != 0) {
      for (mipnode *c : child) {
        if (c != nullptr) noderelease(env, c, nullptr, NODE_GONE);
      }
      return rc;
    }
    child[dir]->data->brcol = j;
    child[dir]->data->brval = d->lp->x[j];
    child[dir]->data->brdir = dir == 0 ? '<' : '>';
  }
  d->status = NODE_BRANCH;
  // The child that holds the node's own solution is the dive.
  const int first = v <= split ? 0 : 1;
  w->dive = child[first];
  int rc = nodequeuepush(s, child[1 - first]);
  if (rc != 0) noderelease(env, child[1 - first], nullptr, NODE_GONE);
  return rc;
}

}  // namespace zelvon
