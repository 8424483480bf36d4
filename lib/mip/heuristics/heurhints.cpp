// The hint heuristics: periodic hint rounding and the hint dive.
#include "mip/heuristics/heurhints.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/cuts/nodepending.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurnodedom.h"
#include "mip/heuristics/heursetvalue.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The heuristic's identifier sits above the low eight bits of the tag, so one integer tells the
// store both the kind of source and which heuristic it was.
constexpr int32_t SOURCE = SOL_HEURISTIC | (HEUR_HINTS << 8);

// Submits x (the search's columns) under the hints' identifier; *objout (may be NULL) is lowered
// to its objective when the point was taken or waits to be.
int submithint(mipsearch *s, mipnode *node, mipworker *worker, const double *x, double *objout,
               workctr *work) {
  const double obj = mipprobobj(s->prob, x);
  // Read before the submission: a cutoff that is lower afterwards counts as success even when
  // improved stays 0.
  const double before = nodeworkercutoff(worker, s);
  int improved = 0;
  const int rc = solsubmitnode(s, node, x, SOURCE, &improved, work);
  if (rc != 0) return rc;
  if (objout != nullptr && (improved != 0 || nodeworkercutoff(worker, s) < before)) {
    *objout = std::min(*objout, obj);
  }
  return 0;
}

// Runs a rounding heuristic of the table (when one is registered) at node; *objout lowered to
// what it found.
int rounding(int32_t id, mipnode *node, mipworker *worker, double *objout, workctr *work) {
  const heurrow *row = heurlookup(id);
  if (row == nullptr) return 0;
  // The entry writes to a local value, so that a result worse than an earlier one cannot replace
  // it; the minimum below merges the two.
  double obj = MIP_INF;
  heurargs a;
  a.node = node;
  a.worker = worker;
  a.id = id;
  a.objout = &obj;
  a.work = work;
  if (id == HEUR_NLROUND) {
    a.flag = 1;
  } else {
    a.mode = 1;
    a.budget = MIP_INF;
  }
  const int rc = row->entry(a);
  if (objout != nullptr) *objout = std::min(*objout, obj);
  return rc;
}

}  // namespace

void heurhintorder(const mipsearch *s, const double *x, const double *rc, uint64_t *rng,
                   const double *lb, const double *ub, int32_t *count, int32_t *order,
                   double *target, workctr *work) {
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const double *h = s->hintval;
  const int32_t *pri = s->hintpri;
  auto hinted = [&](int32_t j) { return h != nullptr && h[j] != MIP_UNDEF; };
  auto prio = [&](int32_t j) { return pri != nullptr ? pri[j] : 0; };
  // P becomes the lowest priority among the hinted columns. Without hints it keeps its start
  // value, which is then never used, since the loop that reads it skips every column.
  int32_t P = MIP_NOLIMIT;
  for (int32_t j = 0; j < n; ++j) {
    if (hinted(j)) P = std::min(P, prio(j));
  }
  std::vector<double> key(static_cast<size_t>(std::max(n, 1)));
  int32_t k = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!hinted(j) || !(ub[j] > lb[j] + 1e-6)) continue;
    const double range = ub[j] - lb[j];
    // Each priority level is worth 1e6 and the keys are sorted ascending: with P = 0, priority 2
    // starts at -3e6 and priority 0 at -1e6. While point and hint lie within the bounds, the
    // distance term is at most 100 and cannot outweigh a level. The arithmetic is in double, so
    // widely spread priorities cannot overflow.
    double v = -(static_cast<double>(prio(j)) - P + 1.0) * 1e6;
    // Wide and infinite ranges get the flat worst distance of 100; dividing by them would give
    // nearly 0 and rank the column as if it matched its hint.
    v += range < 1e6 ? std::fabs(x[j] - h[j]) * 100.0 / range : 100.0;
    if (rc != nullptr && std::fabs(rc[j]) > 1e-6) v -= 1.0;
    v += 1e-4 * rngdbl(rng);
    key[k] = v;
    order[k++] = j;
  }
  workadd(work, 3.0 * n * work->rate);
  for (int32_t j = 0; j < n; ++j) {
    if (hinted(j) || !(ub[j] > lb[j] + 1e-6) || !mipisint(p, j)) continue;
    const double f = x[j] - std::floor(x[j]);
    double v = 100.0 * std::min(f, 1.0 - f);
    // The offset keeps every unhinted key positive and so behind the hinted ones, which start at
    // -1e6 or lower. A value of 2.3 gives 30 + 1e6; with a nonzero reduced cost it gives one less,
    // the same as a fraction of 0.29 without one.
    v += rc != nullptr && std::fabs(rc[j]) > 1e-6 ? 999999.0 : 1e6;
    // The draw is too small to matter except between nearly equal keys, where it decides the
    // order.
    v += 1e-4 * rngdbl(rng);
    key[k] = v;
    order[k++] = j;
  }
  workadd(work, 4.0 * n * work->rate);
  sortdblasci(k, key.data(), order);
  for (int32_t q = 0; q < k; ++q) {
    const int32_t j = order[q];
    double t;
    if (hinted(j)) {
      t = mipisint(p, j) ? std::floor(h[j] + 0.5) : h[j];
    } else {
      t = std::floor(x[j] + 0.5);
    }
    // Targets are stored by list position q, not by column, so order and target must be read
    // together. A hint of 2.6 on an integer column with bounds 0 and 2 rounds to 3 and is clamped
    // to 2.
    target[q] = std::max(lb[j], std::min(ub[j], t));
  }
  workadd(work, 16.0 * k * work->rate);
  *count = k;
}

void heurhintfix(propdomain *dom, int32_t wanted, int32_t count, const int32_t *order,
                 const double *target, int *result, workctr *work) {
  const mipprob &p = *dom->prob;
  *result = 0;
  for (int32_t q = 0; q < count; ++q) {
    // Both tests are repeated before every move, because the number of fixed columns and the state
    // of the domain are taken from the domain itself and not counted here.
    if (propdomnfixed(dom) >= wanted || propdomstopped(dom) != 0) return;
    const int32_t j = order[q];
    if (!mipisint(p, j) || dom->lb[j] == dom->ub[j]) continue;
    // The targets were clamped to the bounds at the time of ordering; the domain may have become
    // tighter through earlier moves, so they are clamped again.
    const double v = std::max(dom->lb[j], std::min(dom->ub[j], target[q]));
    *result = heursetvalue(dom, j, work, v);
    if (*result != 0) return;
  }
}

int heurperiodround(mipnode *node, mipworker *worker, uint64_t *rng, int final, double *objout,
                    workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  const nodelpinfo *lp = node->data->lp;
  if (lp == nullptr || lp->x == nullptr) return 0;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  // The allowance is 10000 per row and column on top of the summed work: 200 rows and 300 columns
  // add 5e6.
  const double budget = (static_cast<double>(p.m) + n) * 10000.0 + mipsumtimer(s, -1, work);
  std::vector<double> lb(static_cast<size_t>(std::max(n, 1))), ub(lb.size()), target(lb.size());
  std::vector<int32_t> order(lb.size());
  heurnodecolbounds(s, node, worker, n, lb.data(), ub.data());
  int32_t count = 0;
  heurhintorder(s, lp->x, lp->rc, rng, lb.data(), ub.data(), &count, order.data(), target.data(),
                work);
  return heurfixprop(HEUR_HINTS, node, worker, count, order.data(), nullptr, final != 0 ? 0.8 : 0.9,
                     budget, target.data(), 0, 0, final != 0 ? 0 : 1, objout, nullptr, nullptr,
                     work);
}

int heurhints(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n, m = p.m;
  // The limit is taken before any work of the dive is charged, and serves the LP context, the
  // domain and the closing sub-MIP alike.
  const double B = (static_cast<double>(m) + n) * 10000.0 + mipsumtimer(s, -1, work);
  heurdiverecs own{env};
  int rc = nodelpctxnew(s, &own.ctx);
  if (rc != 0) return rc;
  nodelpctx *ctx = own.ctx;
  miplowercutoff(ctx, nodeworkercutoff(worker, s));
  miplowercutoff(ctx, mipgapfortarget(s));
  vtimelimitclamp(ctx->lp->env, work, B);
  ctx->lp->env->par[P_IterationLimit].d = static_cast<double>(n) + m;
  // The dive runs on a node of its own. The current node supplies bounds, basis and root flag, and
  // the fixings below are written only to the dive node.
  rc = nodecreate(nullptr, s, &own.dive);
  if (rc != 0) return rc;
  mipnode *D = own.dive;
  mipnodedata *dd = D->data;
  dd->isroot = node->data->isroot;
  {
    std::vector<double> lb, ub;
    heurnodebounds(node, worker, lb, ub);
    // The bound arrays hold the n columns followed by the m rows; the node and the domain start
    // from the same values.
    rc = nodesetlocalbds(env, D, n + m, lb.data(), ub.data());
    if (rc != 0) return rc;
    own.dom = heurdomnew(env, s, lb.data(), ub.data(), B, work);
    if (own.dom == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::vector<int32_t> order(static_cast<size_t>(std::max(n, 1)));
  std::vector<double> target(order.size());
  workadd(work, 4.0 * (static_cast<double>(n) + m) * work->rate);
  propdomain *dom = own.dom;

  // The points waiting with the dive node go to the search at the current node, in their
  // order, on every path out.
  auto finish = [&](int r) {
    if (nodepending *pend = dd->pend; pend != nullptr) {
      for (int32_t k = 0; k < pend->nsols; ++k) {
        pendsol &e = pend->sols[k];
        // After a failure the remaining points are only freed, and the first error is the one
        // returned. Entries of mode 2 are freed without being submitted.
        if (r == 0 && e.x != nullptr && e.mode != 2)
          r = submithint(s, node, worker, e.x, objout, work);
        envfree(env, e.x);
        e.x = nullptr;
        e.obj = MIP_INF;
      }
      pend->nsols = 0;
    }
    return r;
  };
  if (propdominfeas(dom) != 0 || propdomstopped(dom) != 0) return finish(0);
  auto solve = [&]() {
    // The bounds are read from the dive node at each call, so whatever the domain has fixed must
    // be copied there before the next solve.
    return mipsolvenodelp(D, ctx, dd->localbds, dd->localub, 0, work, dd->localub + n);
  };
  rc = nodecopybasis(env, node, D, n);
  if (rc == 0) rc = solve();
  if (rc != 0) return finish(rc);
  if (dd->status != NODE_BRANCH) return finish(0);
  const int32_t G = propdomnfixed(dom), R = n - G;
  const double step = 0.2 * R;
  // The first four rounds aim at 20, 40, 60 and 80 percent of the columns free at the start, the
  // fifth at 95 percent or at all but 10 per row, whichever fixes more. With n = 1000, G = 200 and
  // m = 50 the goals are 360, 520, 680, 840 and 960; with m = 2 the last one is 980.
  const double W = std::max(0.95 * R + G, static_cast<double>(n) - 10.0 * m);
  for (int32_t k = 1; k <= 5; ++k) {
    envpollcallback(env, work);
    const int32_t wanted = static_cast<int32_t>(k < 5 ? G + k * step : W);
    const nodelpinfo *lp = dd->lp;
    if (lp == nullptr || lp->x == nullptr) break;
    int32_t count = 0;
    // The order is rebuilt in each round from the latest LP point and the domain's present bounds,
    // so columns fixed meanwhile drop out and unhinted ones get new rounded targets.
    heurhintorder(s, lp->x, lp->rc, rng, dom->lb, dom->ub, &count, order.data(), target.data(),
                  work);
    int result = 0;
    heurhintfix(dom, wanted, count, order.data(), target.data(), &result, work);
    if (propdomstopped(dom) != 0) return finish(0);
    std::copy(dom->lb, dom->lb + n + m, dd->localbds);
    std::copy(dom->ub, dom->ub + n + m, dd->localub);
    workadd(work, 4.0 * (static_cast<double>(n) + m) * work->rate);
    rc = solve();
    if (rc != 0) return finish(rc);
    if (dd->status != NODE_BRANCH) break;
    // Once fewer than 50 columns are free, a dive that began with more than 100 leaves the rest to
    // the sub-MIP instead of solving further LPs.
    if (R > 100 && n - propdomnfixed(dom) < 50) break;
    rc = rounding(HEUR_NLROUND, D, worker, objout, work);
    if (rc == 0) rc = rounding(HEUR_NLROUND2, D, worker, objout, work);
    if (rc != 0) return finish(rc);
    if (limitcheck(env, work) != 0) return finish(0);
  }
  // At least one column beyond the starting G must be fixed; otherwise the sub-MIP would face as
  // many free columns as the dive began with.
  if (dd->status == NODE_BRANCH && propdominfeas(dom) == 0 && propdomnfixed(dom) > G) {
    std::vector<double> sublb(dom->lb, dom->lb + n), subub(dom->ub, dom->ub + n);
    double found = MIP_INF;
    rc = submipsolve(HEUR_HINTS, D, worker, sublb.data(), subub.data(), -1, B, 1, nullptr, &found,
                     nullptr, nullptr, nullptr, work);
    if (objout != nullptr) *objout = std::min(*objout, found);
    return finish(rc);
  }
  if (dd->status == NODE_LEAF && dd->lp != nullptr && dd->lp->x != nullptr) {
    // The dive's LP point counts as a solution.
    return finish(submithint(s, node, worker, dd->lp->x, objout, work));
  }
  return finish(0);
}

int heurhintsentry(heurargs &args) {
  // Without a caller's state the draws start from 0 at every call, which makes repeated calls draw
  // the same sequence.
  uint64_t own = 0;
  uint64_t *rng = args.rng != nullptr ? args.rng : &own;
  if (args.mode == HEURMODE_PERIODROUND) {
    return heurperiodround(args.node, args.worker, rng, args.flag, args.objout, args.work);
  }
  return heurhints(args.node, args.worker, rng, args.objout, args.work);
}

}  // namespace zelvon
