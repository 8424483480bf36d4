// The LP dive: a staged dive on a fresh node built from the current node's bounds. Each stage
// opens with reduced-cost fixing, runs the slot's fixing steps up to the stage's target of fixed
// columns, fixes or halves the columns of nonlinear structure, and solves the dive node's LP
// again; the dive goes on from the new LP point while it stays fractional. A fractional last LP
// with more columns fixed than at the start leaves a box that is solved as a sub-MIP. Everything
// found is submitted under the slot's identifier.
#include "mip/heuristics/heurlpdive.h"
#include "mip/heuristics/heurnlround.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurnodedom.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// The step sequences of the three slots.
constexpr int32_t seq19[] = {LPDIVE_IMPL, LPDIVE_FRAC, LPDIVE_ROWS, LPDIVE_SOS,    LPDIVE_TIGHT,
                             LPDIVE_DJ,   LPDIVE_LEN,  LPDIVE_INT,  LPDIVE_FRACALL};
constexpr int32_t seq20[] = {LPDIVE_DJ,  LPDIVE_FRAC,  LPDIVE_ROWS, LPDIVE_LEN,
                             LPDIVE_SOS, LPDIVE_TIGHT, LPDIVE_INT,  LPDIVE_FRACALL};
constexpr int32_t seq21[] = {LPDIVE_INT, LPDIVE_FRAC, LPDIVE_ROWS,  LPDIVE_DJ,
                             LPDIVE_LEN, LPDIVE_SOS,  LPDIVE_TIGHT, LPDIVE_FRACALL};

// Whether the model has product terms or function rows that the nonlinear steps work on.
bool hasnonlinear(const ZLVmodel *model) {
  const auto *d = model != nullptr ? model->data : nullptr;
  return d != nullptr && (d->numqconstrs > 0 || d->numbilinear > 0 || d->numnlrows > 0);
}

// Submits the solutions waiting in the dive node's pending record through the current node and
// clears them.
int flushpending(mipsearch *s, mipnode *node, mipnode *dive, int32_t slot, double *objout,
                 workctr *work) {
  nodepending *pend = dive->data != nullptr ? dive->data->pend : nullptr;
  if (pend == nullptr) return 0;
  ZLVenv *env = mipenv(s);
  int rc = 0;
  for (int32_t k = 0; k < pend->nsols; ++k) {
    pendsol &e = pend->sols[k];
    if (rc == 0 && e.x != nullptr && e.obj < MIP_INF) {
      int improved = 0;
      rc = solsubmitnode(s, node, e.x, slot, &improved, work);
      if (objout != nullptr) *objout = std::min(*objout, e.obj);
    }
    envfree(env, e.x);
    e.x = nullptr;
    e.obj = MIP_INF;
  }
  pend->nsols = 0;
  return rc;
}

// Gives the dive node the domain's whole bound block.
int loadbounds(ZLVenv *env, mipnode *dive, const propdomain *dom) {
  const int32_t len = dom->n + dom->m;
  return nodesetlocalbds(env, dive, len, dom->lb, dom->ub);
}

// Solves the dive node's LP over its bounds (no degenerate moves, no cuts separated).
int solvedive(mipnode *dive, nodelpctx *ctx, workctr *work) {
  const mipnodedata *d = dive->data;
  const int32_t n = ctx->search->prob.n;
  ctx->degencount = NODELP_NODEGEN;
  return mipsolvenodelp(dive, ctx, d->localbds, d->localub, 0, work,
                        d->nlocal > n ? d->localub + n : nullptr);
}

}  // namespace

void heurlpdivetargets(int32_t n, int32_t m, int32_t f0, int32_t W, int32_t *target) {
  for (int32_t i = 1; i < W; ++i) {
    target[i - 1] = static_cast<int32_t>(std::trunc(f0 + static_cast<double>(i) * (n - f0) / W));
  }
  const double last =
      std::max(f0 + 0.9500000000000001 * (n - f0), static_cast<double>(n) - 10.0 * m);
  target[W - 1] = static_cast<int32_t>(std::trunc(last));
}

const int32_t *heurlpdivesequence(int32_t slot, int32_t *count) {
  if (slot == HEUR_LPDIVE19) {
    *count = static_cast<int32_t>(std::size(seq19));
    return seq19;
  }
  if (slot == HEUR_LPDIVE20) {
    *count = static_cast<int32_t>(std::size(seq20));
    return seq20;
  }
  *count = static_cast<int32_t>(std::size(seq21));
  return seq21;
}

int heurlpdivehalvecol(propdomain *dom, int32_t j, double x, workctr *work) {
  const double l = dom->lb[j], u = dom->ub[j];
  // An infinite side leaves a midpoint near 5e99: moving a bound there fixes nothing and
  // narrows nothing, so it is no halving.
  if (mipinflb(l) || mipinfub(u)) return 0;
  const double mid = (l + u) / 2.0;
  double lo = mid, hi = mid;
  if (dom->prob->vtype[j] != 'C') {
    lo = std::floor(mid + 0.25);
    hi = std::ceil(mid - 0.25);
  }
  const bool down = x <= mid;
  const int bad = heurlpdivebound(dom, j, down ? '<' : '>', work, down ? lo : hi, down ? hi : lo);
  return bad != 0 ? -1 : 1;
}

int heurlpdivehalve(mipnode *dive, propdomain *dom, uint64_t *rng, int32_t target, int32_t *done,
                    workctr *work) {
  *done = 0;
  mipsearch *s = dive->data->search;
  if (propdominfeas(dom) != 0 || !hasnonlinear(s->model)) return 0;
  const nodelpinfo *info = dive->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  const int32_t n = dom->n;
  std::vector<int32_t> list(static_cast<size_t>(n));
  int32_t count = 0;
  int rc = heurnlcols(s->model, dom, rng, &count, list.data(), work);
  if (rc != 0) return rc;
  const std::vector<double> lb0(dom->lb, dom->lb + n), ub0(dom->ub, dom->ub + n);
  auto unchanged = [&](int32_t j) {
    return std::fabs(dom->lb[j] - lb0[j]) <= 1e-10 && std::fabs(dom->ub[j] - ub0[j]) <= 1e-10;
  };
  const ZLVmodel *model = s->model;
  const auto *md = model->data;
  const int32_t f0 = propdomnfixed(dom);
  for (int32_t q = 0; q < count && f0 + *done < target; ++q) {
    const int32_t j = list[q];
    if (!unchanged(j)) continue;
    // Only the argument of a function row, or a column that shares a quadratic-constraint term
    // with another unchanged column.
    bool shares = s->prob.nfr > 0 && s->prob.frargbeg[j + 1] > s->prob.frargbeg[j];
    if (!shares && md->qadjbeg != nullptr) {
      for (int32_t e = md->qadjbeg[j]; e < md->qadjbeg[j + 1] && !shares; ++e) {
        const int32_t other = md->qadjpartner[e];
        shares = other >= 0 && other < n && unchanged(other);
      }
    }
    if (!shares) continue;
    propdomcommit(dom);
    const int r = heurlpdivehalvecol(dom, j, info->x[j], work);
    if (r < 0) break;
    if (r > 0) ++*done;
  }
  return 0;
}

int heurlpdivenl(mipnode *dive, propdomain *dom, uint64_t *rng, int32_t target, int32_t *done,
                 workctr *work) {
  *done = 0;
  mipsearch *s = dive->data->search;
  if (propdomnfixed(dom) >= target || propdominfeas(dom) != 0 || !hasnonlinear(s->model)) return 0;
  const nodelpinfo *info = dive->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  const int32_t before = propdomnfixed(dom);
  std::vector<int32_t> list(static_cast<size_t>(dom->n));
  int32_t count = 0;
  const int rc = heurnlcols(s->model, dom, rng, &count, list.data(), work);
  if (rc != 0) return rc;
  if (count > 0)
    heurfixtolp(s->model, s->prob.vtype, info->x, dom, count, list.data(), target, work);
  *done = propdomnfixed(dom) - before;
  return 0;
}

int heurlpdive(mipnode *node, mipworker *worker, nodelpctx *callerctx, heurstats *stats,
               int32_t slot, double *objout, double budget, uint64_t *rng, workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  const nodelpinfo *cur = node->data->lp;
  if (cur == nullptr || cur->x == nullptr ||
      (node->data->status != NODE_BRANCH && node->data->status != NODE_LEAF)) {
    return 0;
  }
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n, m = p.m;
  uint64_t ownrng = static_cast<uint64_t>(env->par[P_Seed].i) * 1000003u + 977u * slot +
                    static_cast<uint64_t>(node->number);
  if (rng == nullptr) rng = &ownrng;
  // The dive's budget: at most the search's work so far plus a share by the model's size.
  double cap = mipsumtimer(s, -1, work) + static_cast<double>(n + m) * 1e4;
  if (hasnonlinear(s->model) && s->model->data->numbilinear + s->model->data->numnlrows > 0) {
    cap += 5e8;
  }
  budget = std::min(budget, cap);

  heurdiverecs own{env};
  int rc = nodelpctxnew(s, &own.ctx);
  if (rc != 0) return rc;
  nodelpctx *ctx = own.ctx;
  ZLVenv *le = ctx->lp->env;
  // The relaxation of a worker thread reaches no user callback (callbacks run on the calling
  // thread only).
  if (worker != nullptr && worker->index > 0) envunlinkcallback(le);
  miplowercutoff(ctx, nodeworkercutoff(worker, s));
  miplowercutoff(ctx, mipgapfortarget(s));
  vtimelimitclamp(le, work, budget);
  le->par[P_IterationLimit].d = static_cast<double>(n) + m;

  rc = nodecreate(nullptr, s, &own.dive);
  if (rc == 0) rc = noderelease(env, own.dive, nullptr, NODE_ACTIVE);
  if (rc != 0) return rc;
  mipnode *dive = own.dive;
  // The bound block: the columns from the current node, the row slacks from the search domain.
  std::vector<double> lb(static_cast<size_t>(n + m)), ub(static_cast<size_t>(n + m));
  heurnodecolbounds(s, node, worker, n, lb.data(), ub.data());
  std::copy(mipcurlb(s) + n, mipcurlb(s) + n + m, lb.begin() + n);
  std::copy(mipcurub(s) + n, mipcurub(s) + n + m, ub.begin() + n);
  own.dom = propdomalloc(env, &p, nullptr, lb.data(), ub.data(), budget / WORK_TICKSPERUNIT, 1, 2,
                         nullptr, 0, work);
  if (own.dom == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  propdomain *dom = own.dom;
  double *best = objout;
  double bestlocal = MIP_INF;
  if (best == nullptr) best = &bestlocal;
  // Ends the dive: the solutions waiting at the dive node are submitted; the owner frees the
  // rest.
  auto finish = [&]() { return flushpending(s, node, dive, slot, best, work); };
  for (int32_t i = 0; i < m; ++i) {
    if (lb[n + i] > dom->lb[n + i]) propchgboundk(dom, n + i, '>', lb[n + i], work);
    if (ub[n + i] < dom->ub[n + i]) propchgboundk(dom, n + i, '<', ub[n + i], work);
  }
  propqueueall(dom);
  proppropagatek(dom, work);
  if (propdominfeas(dom) != 0 || propdomstopped(dom) != 0) return finish();
  propdomcommit(dom);
  rc = loadbounds(env, dive, dom);
  if (rc == 0) rc = nodecopybasis(env, node, dive, n);
  if (rc != 0) return rc;

  // First LP. A quadratically constrained relaxation or PDHG node LPs dive in three stages.
  int32_t W = 5;
  if (modelisqcp(ctx->lp) != 0 || env->par[P_NodeMethod].i == 6) {
    W = 3;
    // These dives start from the caller's LP, which must have been solved to optimality.
    int status = 0;
    if (callerctx == nullptr || ZLVgetintattr(callerctx->lp, "Status", &status) != 0 ||
        status != ZLV_OPTIMAL) {
      return finish();
    }
  }
  rc = solvedive(dive, ctx, work);
  if (rc != 0) return rc;
  const auto lpstatus = [&]() { return dive->data->status; };
  auto submitlp = [&]() -> int {
    const nodelpinfo *info = dive->data->lp;
    if (info == nullptr || info->x == nullptr) return 0;
    int improved = 0;
    const double before = mipbestsolobj(s);
    // In a round of the parallel tree the point waits at the node: below the worker's cutoff it
    // may become the incumbent.
    const bool waits = mipinparallel(s) != 0 && info->objval < nodeworkercutoff(worker, s);
    const int r = solsubmitnode(s, node, info->x, slot, &improved, work);
    const double after = mipbestsolobj(s);
    if (after < before) *best = std::min(*best, after);
    if (waits) *best = std::min(*best, info->objval);
    return r;
  };
  if (lpstatus() == NODE_LEAF) {
    rc = submitlp();
    if (rc != 0) return rc;
    return finish();
  }
  if (lpstatus() != NODE_BRANCH) return finish();

  const int32_t f0 = propdomnfixed(dom);
  std::vector<int32_t> target(static_cast<size_t>(W));
  heurlpdivetargets(n, m, f0, W, target.data());
  const double S = stats != nullptr
                       ? 0.5 * (stats->calls[HEUR_LPDIVE19] + stats->calls[HEUR_LPDIVE20] +
                                stats->calls[HEUR_LPDIVE21])
                       : 0.0;
  double *limitcount = stats != nullptr ? &stats->lpdivelimits : nullptr;
  int32_t nseq = 0;
  const int32_t *seq = heurlpdivesequence(slot, &nseq);
  auto dead = [&]() { return propdominfeas(dom) != 0 || propdomstopped(dom) != 0; };
  for (int32_t stage = 1; stage <= W; ++stage) {
    const int32_t T = target[stage - 1];
    rc = heurlpdiverc(dive, worker, dom, work);
    if (rc != 0) return rc;
    if (dead()) return finish();
    const nodelpinfo *info = dive->data->lp;
    const double *x = info->x;
    const double *d = info->rc;
    // The node-LP record keeps the row slacks (rhs - activity).
    const double *slack = info->rowval;
    for (int32_t q = 0; q < nseq; ++q) {
      switch (seq[q]) {
        case LPDIVE_IMPL:
          rc = heurlpdiveimpl(s, x, slack, dom, rng, T, work);
          break;
        case LPDIVE_FRAC:
          rc = heurlpdivefrac(s, x, dom, rng, T, work, 0.05);
          break;
        case LPDIVE_ROWS:
          rc = heurlpdiverows(dive, dom, rng, T, work);
          break;
        case LPDIVE_SOS:
          rc = heurlpdivesos(s, x, dom, T, work);
          break;
        case LPDIVE_TIGHT:
          rc = heurlpdivetight(dive, dom, rng, T, work);
          break;
        case LPDIVE_DJ:
          rc = heurlpdivedj(s, x, d, dom, rng, T, work);
          break;
        case LPDIVE_LEN:
          rc = heurlpdivelen(s, x, d, dom, rng, T, work);
          break;
        case LPDIVE_INT:
          rc = heurlpdiveint(s, x, d, dom, rng, T, work);
          break;
        default:
          rc = heurlpdivefrac(s, x, dom, rng, T, work, MIP_INF);
          break;
      }
      if (rc != 0) return rc;
      if (dead()) return finish();
    }
    int32_t done = 0;
    if (heurlpdiveusehalve(stage, W, S, limitcount != nullptr ? *limitcount : 0.0)) {
      rc = heurlpdivehalve(dive, dom, rng, T, &done, work);
    } else {
      rc = heurlpdivenl(dive, dom, rng, T, &done, work);
    }
    if (rc != 0) return rc;
    if (dead()) return finish();
    rc = loadbounds(env, dive, dom);
    if (rc == 0) rc = solvedive(dive, ctx, work);
    if (rc != 0) return rc;
    if (stage == 1 && limitcount != nullptr && lpstatus() == NODE_INTERRUPTED) {
      *limitcount += 1.0;
    }
    if (lpstatus() != NODE_BRANCH) break;
    if (n - f0 >= 101 && n - propdomnfixed(dom) < 50) break;
    // The rounding heuristics for nonlinear constraints at the dive node's LP point.
    {
      double o1 = MIP_INF, o2 = MIP_INF;
      rc = heurnlround(dive, worker, &o1, 1, work);
      if (rc == 0) rc = heurnlround2(dive, worker, 1, &o2, work, MIP_INF);
      *best = std::min({*best, o1, o2});
    }
    if (rc != 0) return rc;
    if (envpollcallback(env, work) != 0 || limitcheck(env, work) != 0) return finish();
  }

  bool runsub = false;
  if (lpstatus() == NODE_BRANCH) {
    runsub = propdomnfixed(dom) > f0 && propdominfeas(dom) == 0;
  } else if (lpstatus() == NODE_LEAF) {
    rc = submitlp();
    if (rc != 0) return rc;
    const auto *md = s->model->data;
    if (*best < MIP_INF || mipinparallel(s) != 0 || md->numqconstrs == 0 ||
        s->qmethod <= 0) {
      return finish();
    }
    if (propdomnfixed(dom) < f0 + 10) {
      int32_t done = 0;
      rc = heurlpdivenl(dive, dom, rng, f0 + 10, &done, work);
      if (rc != 0) return rc;
      if (dead()) return finish();
    }
    runsub = true;
  }
  if (runsub && propdominfeas(dom) == 0) {
    double subobj = MIP_INF;
    rc = submipsolve(slot, dive, worker, dom->lb, dom->ub, -1, budget, 1, nullptr, &subobj, nullptr,
                     nullptr, nullptr, work);
    if (rc != 0) return rc;
    *best = std::min(*best, subobj);
  }
  return finish();
}

int heurlpdiveentry(heurargs &args) {
  return heurlpdive(args.node, args.worker, args.ctx, args.stats, args.id, args.objout, args.budget,
                    args.rng, args.work);
}

}  // namespace zelvon
