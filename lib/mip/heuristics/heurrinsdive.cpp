// The RINS dive.
#include "mip/heuristics/heurrinsdive.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/cuts/nodepending.h"
#include "mip/heuristics/heurnlround.h"
#include "mip/heuristics/heurnodedom.h"
#include "mip/heuristics/heursetvalue.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int32_t RINSDIVEID = 18;

}  // namespace

int heurrinsdive(mipnode *node, mipworker *worker, double *objout, workctr *work, double budget) {
  if (objout != nullptr) *objout = 1e100;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  if (env->par[P_NodeMethod].i == 6) return 0;
  const mipprob &p = s->prob;
  const int32_t n = p.n, m = p.m;
  if (n == 0) return 0;
  // The reference point: the incumbent, else the guide point.
  auto reference = [&]() -> const double * {
    const double *r = mipincumbentx(s);
    if (r == nullptr) mipguideget(s, worker, &r, nullptr, nullptr);
    return r;
  };
  if (reference() == nullptr) return 0;
  heurdiverecs own{env};
  int rc = nodelpctxnew(s, &own.ctx);
  if (rc != 0) return rc;
  nodelpctx *ctx = own.ctx;
  const double start = work->work;
  auto reached = [&]() { return work->work - start >= budget; };
  miplowercutoff(ctx, nodeworkercutoff(worker, s));
  miplowercutoff(ctx, mipgapfortarget(s));
  ctx->lp->env->par[P_IterationLimit].d = static_cast<double>(n) + m;
  rc = nodecreate(nullptr, s, &own.dive);
  if (rc != 0) return rc;
  mipnode *dive = own.dive;
  {
    std::vector<double> lb, ub;
    heurnodebounds(node, worker, lb, ub);
    rc = nodesetlocalbds(env, dive, n + m, lb.data(), ub.data());
    if (rc != 0) return rc;
    own.dom = heurdomnew(env, s, lb.data(), ub.data(), budget, work);
    if (own.dom == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  propdomain *dom = own.dom;
  mipnodedata *dd = dive->data;
  // The dive node's LP point when the last solve gave one, and the integral points it met.
  auto lpx = [&]() -> const double * {
    if (dd->lp == nullptr || dd->lp->x == nullptr) return nullptr;
    return dd->status == NODE_LEAF || dd->status == NODE_BRANCH ? dd->lp->x : nullptr;
  };
  // Solves the dive node's LP; after a fixing the domain's column bounds (not the row slacks)
  // become the dive node's first.
  auto solve = [&](bool takebounds) {
    if (takebounds) {
      std::copy(dom->lb, dom->lb + n, dd->localbds);
      std::copy(dom->ub, dom->ub + n, dd->localub);
    }
    int r = mipsolvenodelp(dive, ctx, dd->localbds, dd->localub, 0, work, dd->localub + n);
    if (r == 0 && dd->status == NODE_LEAF && lpx() != nullptr) {
      // An integral LP point is a solution; it waits with the dive node's other finds.
      r = nodependingsol(env, &dd->pend, n, lpx(), SOL_HEURISTIC, 0, mipprobobj(p, lpx()));
    }
    return r;
  };
  // Whether the dive ended where its remaining box is worth a sub-MIP (the loop's stop flag
  // clear, the domain consistent, at least one agreement fixing).
  bool submip = false;
  if (propdominfeas(dom) == 0 && propdomstopped(dom) == 0) {
    rc = nodecopybasis(env, node, dive, n);
    if (rc == 0) rc = solve(false);
    if (rc != 0) return rc;
    bool stop = false;
    bool tosubmip = false;  // the loop ended on an integral LP or a pass without fixings
    int32_t total = 0;      // agreement fixings of all passes
    for (;;) {
      if (stop) break;
      envpollcallback(env, work);
      const double *x = lpx();
      const double *r = reference();
      if (reached() || x == nullptr || r == nullptr) break;
      int32_t agreed = 0;
      bool failed = false, halted = false;
      for (int32_t j = 0; j < n && !failed; ++j) {
        if (!mipisint(p, j) || dom->lb[j] == dom->ub[j]) continue;
        if (!(std::fabs(x[j] - r[j]) < 1e-6)) continue;
        const double v = std::max(dom->lb[j], std::min(dom->ub[j], std::floor(x[j] + 0.5)));
        if (heursetvalue(dom, j, work, v) != 0) {
          failed = true;
          stop = true;
        } else if (dom->lb[j] == dom->ub[j]) {
          ++agreed;
        }
        if (propdomstopped(dom) != 0) halted = true;
        if (halted) break;
      }
      if (halted) break;
      int32_t pass = agreed;
      if (!failed) {
        rc = solve(true);
        if (rc != 0) return rc;
        stop = dd->status != NODE_LEAF && dd->status != NODE_BRANCH;
      }
      if (dd->status == NODE_LEAF) {
        total += agreed;
        tosubmip = true;
        break;
      }
      const nodelpinfo *info = dd->lp;
      const int32_t nfrac = info != nullptr ? info->ncand[0] : 0;
      if (nfrac <= 0) {
        stop = true;
      } else if (!stop && (x = lpx()) != nullptr) {
        // The listed fractional column nearest to an integer (the first on ties) is rounded.
        int32_t best = -1;
        double bestdist = 1e100;
        for (int32_t q = 0; q < nfrac; ++q) {
          const int32_t j = info->cand[q];
          if (j < 0 || j >= n) continue;
          const double f = x[j] - std::floor(x[j]);
          const double dist = std::min(f, 1.0 - f);
          if (dist < bestdist) {
            bestdist = dist;
            best = j;
          }
        }
        if (best >= 0) {
          const double v =
              std::max(dom->lb[best], std::min(dom->ub[best], std::floor(x[best] + 0.5)));
          const int bad = heursetvalue(dom, best, work, v);
          if (bad == 0 && dom->lb[best] == dom->ub[best]) ++pass;
          if (propdomstopped(dom) != 0) break;
          if (bad != 0) {
            stop = true;
          } else {
            rc = solve(true);
            if (rc != 0) return rc;
            if (dd->status == NODE_BRANCH) {
              // The rounding heuristics for nonlinear constraints at the dive node's LP point.
              double o1 = 1e100, o2 = 1e100;
              rc = heurnlround(dive, worker, &o1, 1, work);
              if (rc == 0) rc = heurnlround2(dive, worker, 1, &o2, work, 1e100);
              if (rc != 0) return rc;
              if (objout != nullptr) *objout = std::min({*objout, o1, o2});
            }
            stop = dd->status != NODE_LEAF && dd->status != NODE_BRANCH;
          }
        }
      }
      total += agreed;
      if (pass == 0) {
        tosubmip = true;
        break;
      }
    }
    submip = tosubmip && !stop && propdominfeas(dom) == 0 && total >= 1;
  }
  if (submip && modelhasqcornl(s->model) != 0 && propdomnfixed(dom) < 0.8 * n) submip = false;
  if (submip) {
    std::vector<double> sublb(dom->lb, dom->lb + n), subub(dom->ub, dom->ub + n);
    rc = submipsolve(RINSDIVEID, dive, worker, sublb.data(), subub.data(), -1, 1e100, 1, nullptr,
                     objout, nullptr, nullptr, nullptr, work);
    if (rc != 0) return rc;
  }
  // The points waiting with the dive node go to the search at the current node, in their order.
  if (nodepending *pend = dd->pend; pend != nullptr) {
    for (int32_t k = 0; k < pend->nsols; ++k) {
      pendsol &e = pend->sols[k];
      if (e.x != nullptr && e.mode != 2) {
        rc = heursubmitpoint(s, node, worker, e.x, e.obj, objout, work);
        if (rc != 0) return rc;
      }
      envfree(env, e.x);
      e.x = nullptr;
      e.obj = 1e100;
    }
    pend->nsols = 0;
  }
  return 0;
}

int heurrinsdiveentry(heurargs &args) {
  return heurrinsdive(args.node, args.worker, args.objout, args.work, args.budget);
}

}  // namespace zelvon
