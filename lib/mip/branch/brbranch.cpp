// Candidate selection with pseudocosts and strong branching, and the dichotomy children.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/copy/copy.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxsnap.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/services/lpsolget.h"
#include "lp/services/lptabbound.h"
#include "lp/services/spxsolget.h"
#include "mip/branch/branch.h"
#include "mip/branch/brgmi.h"
#include "mip/branch/brscalemark.h"
#include "mip/branch/brtrialenv.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodebdchg.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndaux.h"
#include "mip/propagate/lpdualbnd.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "mip/symmetry/symmetry.h"
#include "model/model.h"
#include "model/store/deactview.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/checks.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// The observer of every strong-branching trial's verdict (tests only).
brtrialobserver trialobserver = nullptr;
void *trialobserverdata = nullptr;

// The observer of every one-pivot estimate (tests only).
brpivotobserver pivotobserver = nullptr;
void *pivotobserverdata = nullptr;

// Whether strong-branching rounds reuse their trials' points and skip candidates by their
// score bound (off in tests only, to compare with a round without).
std::atomic<int> sbreuse{1};
// Sides settled by an earlier trial's point and candidates skipped by their score bound (tests).
std::atomic<int64_t> sbsettledcount{0};
std::atomic<int64_t> sbskippedcount{0};
// The observer of the steps of rounds that reuse their trials' points (tests only).
brsbreuseobserver reuseobserver = nullptr;
void *reuseobserverdata = nullptr;

void notifyreuse(ZLVmodel *lp, int32_t col, int side, int event, double result, double lpobj) {
  if (reuseobserver != nullptr) {
    reuseobserver(lp, col, side, event, result, lpobj, reuseobserverdata);
  }
}

template <typename T>
using evec = std::vector<T, envallocator<T>>;

constexpr double INF = 1e100;
constexpr int32_t NOSTALL = 2000000000;
// The selection of a search that has not restarted: scores below this count as unknown, strong
// branching gives up after this many candidates without a better score, and its work stays
// within this share of the node-LP work plus an allowance of this many iterations.
constexpr double SCOREEPS = 1e-6;
constexpr int32_t SBLOOKAHEAD = 4;
constexpr double SBSHARE = 0.5;
constexpr double SBALLOWANCE = 20000.0;
// Times a node whose selection finds no column is solved again before it is given up.
constexpr int32_t BRNOCOLRETRIES = 10;

// Whether the strong branching of the lean selection may go on. Its cost is measured in work,
// not in iterations: each trial installs the node's basis, and the refactorization often costs
// more than the few iterations that follow.
bool sbbudgetleft(const mipsearch *s, const workctr *work) {
  // The node LP work is that of the node LP stopwatch: the node LP calls without the phases
  // that run inside them (moves to other optimal bases, heuristics). The allowance is priced at
  // the root relaxation's work per iteration: later node LPs that start by refactorizing cost
  // more per iteration, and would make the allowance grow with the very cost it is meant to
  // bound.
  const mipsearch *main = s->main;
  const mipnodectrs &c = mipctrs(s);
  const double lpwork = mipswread(s, MIPSW_NODELP, work);
  double periter = 0.0;
  if (main != nullptr && main->rootiters > 0) {
    periter = main->rootwork / main->rootiters;
  } else if (c.lpiters > 0) {
    periter = lpwork / c.lpiters;
  }
  return c.watch[MIPSW_STRONG].work < SBSHARE * lpwork + SBALLOWANCE * periter;
}

double score(double down, double up) { return std::max(down, SCOREEPS) * std::max(up, SCOREEPS); }

// The score of a pair of gains.
double pairscore(double p, double q) {
  return std::sqrt((std::max(p, 1e-10) + 1e-5) * (std::max(q, 1e-10) + 1e-5)) - 1e-5;
}

// What a trial's optimal point of objective lpobj says of the candidates after it: xs[k] is the
// point's value of the candidate at position pos = first + k * stride, whose node LP value has
// the floor floorof(pos). The side the point lies in gets max(lpobj, z) as a bound of its LP
// optimum (bestdn, bestup per position) and is settled at the node's value z (bit 1 down, bit 2
// up) when that did not rise above z.
template <class Floor>
void sbnotepoint(int32_t cnt, int32_t first, int32_t stride, const double *xs, double lpobj,
                 double z, Floor floorof, double *bestdn, double *bestup, char *settled) {
  const double val = std::max(lpobj, z);
  const bool atnode = val - z < std::fabs(z) * 1e-15 + 1e-15;
  for (int32_t k = 0, pos = first; k < cnt; ++k, pos += stride) {
    const double f = floorof(pos);
    if (xs[k] <= f + 1e-10) {
      if (atnode) settled[pos] |= 1;
      bestdn[pos] = std::min(bestdn[pos], val);
    }
    if (xs[k] >= f + 1.0 - 1e-10) {
      if (atnode) settled[pos] |= 2;
      bestup[pos] = std::min(bestup[pos], val);
    }
  }
}

// Where the trials of one strong-branching round start: the node's basis in a fresh work area,
// solved once and saved, then put back before every later trial, so that each trial starts
// from the node's optimal basis and factor, never from what the previous trial left. The work
// area the node LP's own solve left is not used: on degenerate blending models trials warm
// from it ended "optimal" above the child's optimum. When the state cannot be saved or put
// back (no basis, a quadratic objective, a trial that changed the number width) a trial
// installs the node's basis (vb, cb; NULL none) in a fresh work area.
struct trialstart {
  const int32_t *vb = nullptr;
  const int32_t *cb = nullptr;
  int saved = 0;  // the context's snapshot holds the node's state
  int dirty = 0;  // a trial ran since the state was saved or put back
  // What the base solve found: 0 the node's optimum (trials go on), -1 the node's LP is
  // infeasible or cut off after all (the node is done), 3 no answer (numerical trouble, a
  // limit): the round's trials are skipped.
  int outcome = 0;
  // Every optimal trial value is checked against the bound of the trial's duals, not only one
  // that reaches the cutoff: the values become conditional bounds of the search.
  int exact = 0;
  // The base solve needed iterations: the node's LP record may not hold the LP's optimum.
  int resolved = 0;
  brscalemark scale;  // the LP's scaling when the state was saved
  // The context's stamp when the round began (the node whose optimum the LP held), -1 none.
  double stamp = -1.0;
};

// Whether the LP's work area holds the optimum of the LP as it stands (no bound or row changed
// since that solve) with a factor of its basis that carries no update: the trials then start
// from that state as it is, and solving the node's basis again would only factor the same
// basis once more.
bool freshoptimum(const ZLVmodel *lp) {
  const spxwork *wa = lp->lpwork;
  return lp->status == ZLV_OPTIMAL && wa != nullptr && wa->status == ZLV_OPTIMAL &&
         wa->dualrec != nullptr && wa->n == lp->data->numvars && wa->m == lp->data->numconstrs &&
         wa->factorfresh != 0 && luupdatecount(wa) == 0;
}

// Prepares the trials of a round at the node whose LP the worker's context holds, with the
// node's basis as the start. 0 or an error code.
int trialbegin(mipworker *w, const int32_t *vb, const int32_t *cb, trialstart *ts, workctr *work) {
  mipsearch *s = w->search;
  nodelpctx *ctx = w->ctx;
  ZLVmodel *lp = ctx->lp;
  ts->vb = vb;
  ts->cb = cb;
  ts->stamp = ctx->stamp;
  ts->saved = 0;
  ts->dirty = 0;
  ts->outcome = 0;
  ts->resolved = 0;
  // The trials run the simplex from the node's basis: neither a quadratic objective nor a
  // relaxation holding quadratic constraints (solved by the barrier) gives one.
  if (vb == nullptr || lp->data->numqnzs > 0 || lp->data->numqconstrs > 0) return 0;
  mdlsetbndsdirect(lp, w->dom->lb, w->dom->ub);
  ZLVenv *le = lp->env;
  le->par[P_Cutoff].d = brlpcutoff(mipcutoffval(s));
  mipswphase sb(mipctrs(s).watch, MIPSW_STRONG, work);
  int rc = 0;
  if (!freshoptimum(lp)) {
    mdlfreelpwork(&lp->lpwork);
    rc = spxsolve(lp, 1, vb, cb, nullptr, nullptr, nullptr, nullptr, work);
  } else if (lp->lpinfo != nullptr) {
    lp->lpinfo->itercount = 0;
  }
  sb.end();
  if (rc == 100001) {
    ts->outcome = 3;
    return 0;
  }
  if (rc != 0) return rc;
  const double it = lp->lpinfo != nullptr ? std::max(0.0, lp->lpinfo->itercount) : 0.0;
  mipctrs(s).iters += it;
  mipctrs(s).sbiters += it;
  // The node's basis solved again from scratch: an infeasible or cut-off answer (a proof of
  // the dual simplex, as a trial's) ends the node; any other answer but an optimum leaves no
  // state worth branching from.
  if (lp->status == ZLV_INFEASIBLE || lp->status == ZLV_CUTOFF) {
    ts->outcome = -1;
    return 0;
  }
  if (lp->status != ZLV_OPTIMAL) {
    ts->outcome = 3;
    return 0;
  }
  ts->resolved = it > 0 ? 1 : 0;
  const spxwork *wa = lp->lpwork;
  if (lp->status != ZLV_OPTIMAL || wa == nullptr || wa->n != lp->data->numvars ||
      wa->m != lp->data->numconstrs) {
    return 0;
  }
  rc = ctx->snap == nullptr ? spxsnapnew(lp, &ctx->snap) : 0;
  if (rc == 0) rc = spxsnapsave(lp, ctx->snap);
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
  ts->saved = rc == 0 ? 1 : 0;
  ts->scale = brscaleof(lp);
  return 0;
}

// Puts the node's state back for the next trial. 0 or 10001 (on any other failure the trials
// go on from the node's basis).
int trialreset(ZLVmodel *lp, spxsnap *snap, trialstart *ts) {
  if (ts->saved == 0 || ts->dirty == 0) return 0;
  if (!brsamescale(ts->scale, lp)) {
    ts->saved = 0;
    return 0;
  }
  const int rc = spxsnaprestore(lp, snap);
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
  if (rc != 0) ts->saved = 0;
  ts->dirty = 0;
  return 0;
}

// Ends a round of trials at the node the round began at: the node's bounds and the state saved
// at the start go back into the LP, and one more solve from there, which needs no iteration,
// makes the LP's answer the node's optimum again. The context's stamp then names the node once
// more, so that its children start warm from that state in this work area. When the state
// cannot be put back, or that solve moves or ends otherwise, the stamp is cleared and the
// children install the node's stored basis. 0 or an error code.
int trialend(mipworker *w, trialstart *ts, workctr *work) {
  mipsearch *s = w->search;
  nodelpctx *ctx = w->ctx;
  ZLVmodel *lp = ctx->lp;
  const double stamp = ts->stamp;
  ctx->stamp = -1.0;
  if (stamp < 0 || ts->saved == 0 || ts->outcome != 0) return 0;
  mdlsetbndsdirect(lp, w->dom->lb, w->dom->ub);
  int rc = trialreset(lp, ctx->snap, ts);
  if (rc != 0 || ts->saved == 0) return rc;
  // The LP's answer is the last trial's: the solve below must not take it as current.
  lp->status = ZLV_LOADED;
  lp->env->par[P_Cutoff].d = brlpcutoff(mipcutoffval(s));
  mipswphase sb(mipctrs(s).watch, MIPSW_STRONG, work);
  rc = spxsolve(lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, work);
  sb.end();
  if (rc == 100001) return 0;
  if (rc != 0) return rc;
  const double it = lp->lpinfo != nullptr ? std::max(0.0, lp->lpinfo->itercount) : 0.0;
  mipctrs(s).iters += it;
  mipctrs(s).sbiters += it;
  if (lp->status == ZLV_OPTIMAL && it == 0) ctx->stamp = stamp;
  return 0;
}

// After a base solve that needed iterations the node's LP record is read again from the LP
// (the trials branch from the LP's optimum, not from the point the record held). *again is set
// when selection is to run again over the candidates read; otherwise the node is infeasible
// (status 4) or is solved again (status 0): when the point read leaves no candidate the node
// ends as a leaf there, with its point submitted. 0 or an error code.
int rereadnode(mipnode *node, mipworker *w, bool *again, workctr *work) {
  *again = false;
  mipnodedata *d = node->data;
  int code = 3;
  const int rc = mipnodelpreread(node, w->ctx, w->dom->lb, w->dom->ub, &code, work);
  if (rc != 0) return rc;
  if (code < 0) {
    d->status = NODE_INFEASIBLE;
  } else if (code != 0 || d->lp->ncand[0] == 0 || d->lp->nsosviol > 0) {
    d->status = NODE_OPEN;
  } else {
    *again = true;
  }
  return 0;
}

// The one-pivot estimates of the two children of column j at value v of the node's optimal
// basis at LP value z (*dn for x_j <= floor(v), *up for x_j >= floor(v) + 1), under cutoff c.
// One dual ratio step measures a child; it proves nothing (its steps rest on reduced costs that
// hold only within the LP's tolerances, and it skips tiny row entries): a side it finds
// infeasible or at the cutoff stays just below the cutoff (without a cutoff an infeasible side
// keeps z), so that only the child's own LP can cut it off.
int pivotvalues(ZLVmodel *lp, int32_t j, double v, double z, double c, double *dn, double *up,
                workctr *work) {
  double gd = 0.0, gu = 0.0;
  const double f = std::floor(v);
  const int rc = spxtabrowsel(lp, j, &gd, &gu, work, v, f, f + 1.0);
  if (rc != 0) return rc;
  if (pivotobserver != nullptr) pivotobserver(j, &gd, &gu, c, pivotobserverdata);
  const double below = c < MIP_INF ? c - 1e-9 * (1.0 + std::fabs(c)) : INF;
  for (auto [g, out] : {std::pair{gd, dn}, std::pair{gu, up}}) {
    const double val = g >= INF ? INF : z + std::max(g, 0.0);
    *out = val < below ? val : below < INF ? std::max(z, below) : z;
  }
  return 0;
}

// What the trials of a round run on: an LP with the snapshot of the node's state, the node's
// bounds (each trial moves one and puts it back) and the cutoff. The worker's own LP (shared)
// counts its iterations and work in the worker's part of the search's counters
// and shows each trial to the observer; a parallel job's copy does none of that: its caller
// adds up the jobs' iterations once they are done.
struct trialarea {
  mipsearch *s;
  ZLVmodel *lp;
  spxsnap *snap;
  double *lb;
  double *ub;
  double cutoff;
  bool shared;
  // The companion of the LP's adaptive rows (NULL: the rows stay as the node has them).
  bndadaptlp **adapt = nullptr;
};

// One strong-branching trial: the LP with the column's bound moved, from the node's state
// (ts), under an iteration limit (< 0 none). The child's objective, 1e100 when the child is
// infeasible or cut off, -1e100 when the trial stopped before a verdict. *childbd (when given)
// gets the lower bound of the child the trial proves: its optimal LP value capped by the bound
// of its duals, 1e100 for an empty child, -1e100 when nothing is proven (an iteration limit,
// no duals). *lpobj (when given) gets the LP objective of the trial's optimal point, which the
// LP still holds on return, -1e100 when the trial ended without one.
int sbtrialrun(trialarea &a, int32_t j, bool up, double value, trialstart *ts, double z,
               double itlimit, double *obj, int *proven, double *iters, workctr *work,
               double *childbd, double *lpobj, bool *rewrote) {
  mipsearch *s = a.s;
  if (childbd != nullptr) *childbd = -INF;
  if (lpobj != nullptr) *lpobj = -INF;
  ZLVmodel *lp = a.lp;
  double *lb = a.lb;
  double *ub = a.ub;
  int rc = trialreset(lp, a.snap, ts);
  if (rc != 0) return rc;
  // The branch and what it implies at the node hold on the working bounds for the whole trial
  // (its LP and the bound of its duals); they are put back on every return.
  sbchglist chg(mipenv(s));
  rc = sbchglistinit(s->prob.n, &chg);
  if (rc != 0) return rc;
  struct undo {
    double *lb, *ub;
    sbchglist &chg;
    workctr *work;
    ~undo() { sbunbranchlp(lb, ub, &chg, work); }
  } restore{lb, ub, chg, work};
  int empty = 0;
  rc = sbbranchlp(s, lb, ub, j, up ? '>' : '<', value, &chg, &empty, work);
  if (rc != 0) return rc;
  if (empty != 0) {
    // No point of the node lies in the child.
    *obj = INF;
    *proven = 1;
    if (childbd != nullptr) *childbd = INF;
    return 0;
  }
  mdlsetbndsdirect(lp, lb, ub);
  // The adaptive rows follow the child's bounds.
  rc = brtrialenvfollow(s, a.adapt, lp, lb, ub, rewrote, work);
  if (rc != 0) return rc;
  ZLVenv *le = lp->env;
  const double savedlimit = le->par[P_IterationLimit].d;
  if (itlimit >= 0) le->par[P_IterationLimit].d = itlimit;
  le->par[P_Cutoff].d = brlpcutoff(a.cutoff);
  // A trial's answer needs no refactorization of its final basis: the node's state is put back
  // from the snapshot before the next trial, and the values it proves are checked against the
  // bound of its duals. The setting comes back on every return.
  struct endfacscope {
    parslot *par;
    int32_t saved;
    explicit endfacscope(parslot *p) : par(p), saved(p[P_ZELV_PAR_SIMPLEXENDFAC].i) {
      if (saved <= 1) par[P_ZELV_PAR_SIMPLEXENDFAC].i = 0;
    }
    ~endfacscope() { par[P_ZELV_PAR_SIMPLEXENDFAC].i = saved; }
  } endfac(le->par);
  // The whole solve of a shared trial is strong-branching work, the refactorization of the
  // installed basis included: a trial of a few iterations may cost as much as hundreds of them.
  std::optional<mipswphase> sb;
  if (a.shared) sb.emplace(mipctrs(s).watch, MIPSW_STRONG, work);
  if (ts->saved != 0 && !*rewrote) {
    rc = spxsolve(lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, work);
  } else {
    // The work area holds the previous trial's solve (or the node LP's): the node's basis
    // installed over it could end "optimal" above the child's optimum or cut off a child below
    // the cutoff, which fixes a column or prunes the node wrongly. The basis goes into a fresh
    // work area. A quadratic objective is solved by the quadratic simplex: the LP simplex
    // would read the KKT system a previous solve left on the model as if it were the LP.
    if (ts->vb != nullptr || *rewrote) mdlfreelpwork(&lp->lpwork);
    rc = miprelaxsolve(lp, 1, ts->vb, ts->cb, work);
  }
  ts->dirty = 1;
  sb.reset();
  le->par[P_IterationLimit].d = savedlimit;
  *obj = -INF;
  *proven = 0;
  if (rc == 100001) return 0;
  if (rc != 0) return rc;
  const double it = lp->lpinfo != nullptr ? std::max(0.0, lp->lpinfo->itercount) : 0.0;
  *iters += it;
  if (a.shared) {
    mipctrs(s).iters += it;
    mipctrs(s).sbiters += it;
  }
  int st = lp->status;
  // The bound of the trial's duals over the child's bounds, once computed for the LP's answer.
  double dualbound = -INF;
  bool havebound = false;
  if (st == ZLV_OPTIMAL && lp->lpinfo != nullptr) {
    // An optimum whose duals are feasible only within the optimality tolerance can lie above
    // the child's optimum by that tolerance times the scaled slack a wrong-sign multiplier
    // could release (on badly scaled rows far more than the value's own accuracy). When the
    // bound of the duals shows such a gap, the LP goes on once from its basis under a
    // tolerance a thousand times smaller, which pivots those few wrong-sign duals out.
    rc = brlpdualbound(s, lp, lb, ub, &dualbound, work);
    if (rc != 0) return rc;
    havebound = true;
    const double v = lp->lpinfo->objval;
    if (dualbound > -INF && v - dualbound > 1e-6 * (1.0 + std::fabs(v))) {
      havebound = false;
      const double savedtol = le->par[P_OptimalityTol].d;
      le->par[P_OptimalityTol].d = std::max(1e-9, 1e-3 * savedtol);
      if (itlimit >= 0) le->par[P_IterationLimit].d = itlimit;
      if (a.shared) sb.emplace(mipctrs(s).watch, MIPSW_STRONG, work);
      rc = spxsolve(lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, work);
      sb.reset();
      le->par[P_OptimalityTol].d = savedtol;
      le->par[P_IterationLimit].d = savedlimit;
      if (rc == 100001) return 0;
      if (rc != 0) return rc;
      const double more = lp->lpinfo != nullptr ? std::max(0.0, lp->lpinfo->itercount) : 0.0;
      *iters += more;
      if (a.shared) {
        mipctrs(s).iters += more;
        mipctrs(s).sbiters += more;
      }
      st = lp->status;
    }
  }
  if (a.shared && trialobserver != nullptr) {
    trialobserver(lp, j, up ? 1 : 0, st, lp->lpinfo != nullptr ? lp->lpinfo->objval : 0.0,
                  a.cutoff, trialobserverdata);
  }
  if (st == ZLV_INFEASIBLE || st == ZLV_CUTOFF) {
    *obj = INF;
    if (childbd != nullptr) *childbd = INF;
  } else if (st == ZLV_OPTIMAL) {
    if (lpobj != nullptr) *lpobj = lp->lpinfo->objval;
    // What the trial proves of the child: its LP value, never above the bound of its duals
    // (none without duals). The LP's value alone may lie above the child's optimum.
    if (childbd != nullptr) {
      if (!havebound) {
        rc = brlpdualbound(s, lp, lb, ub, &dualbound, work);
        if (rc != 0) return rc;
        havebound = true;
      }
      if (dualbound > -INF) *childbd = std::min(lp->lpinfo->objval, dualbound);
    }
    // The LP's value may lie above the child's optimum by what the duals' tolerances allow: a
    // child is cut off, and a value becomes a bound, only on the bound of the trial's duals.
    double v = lp->lpinfo->objval;
    const double cut = a.cutoff;
    if (v >= cut || ts->exact != 0) {
      double bound = dualbound;
      if (!havebound) {
        rc = brlpdualbound(s, lp, lb, ub, &bound, work);
        if (rc != 0) return rc;
      }
      v = std::min(v, bound);
      if (v <= -INF) {
        // No duals to check the value with: it measures the child but proves nothing.
        *obj = cut < MIP_INF ? std::max(z, std::min(lp->lpinfo->objval,
                                                    cut - 1e-9 * (1.0 + std::fabs(cut))))
                             : std::max(z, lp->lpinfo->objval);
        return 0;
      }
    }
    *obj = v >= cut ? INF : std::max(v, z);
  } else if (st == ZLV_ITERATION_LIMIT && lp->lpwork != nullptr) {
    // The objective where the dual simplex stopped measures the child for the pseudocosts but
    // proves nothing (it bounds the child only from a dual feasible basis): it stays below the
    // cutoff, so that it fixes nothing, and *proven stays 0.
    const double cut = a.cutoff;
    double v = std::max(z, lp->lpwork->objval);
    if (cut < MIP_INF) v = std::min(v, std::max(z, cut - 1e-9 * (1.0 + std::fabs(cut))));
    *obj = v;
    return 0;
  }
  if (*obj > -INF) *proven = 1;
  return 0;
}

// A trial whose adaptive rows, when they followed the child's bounds, are written for the
// node's bounds again on return. The node's saved state then no longer matches the LP's rows
// (they follow the node's bounds as they are now): later trials start from the node's basis.
int sbtrialin(trialarea &a, int32_t j, bool up, double value, trialstart *ts, double z,
              double itlimit, double *obj, int *proven, double *iters, workctr *work,
              double *childbd = nullptr, double *lpobj = nullptr) {
  bool rewrote = false;
  int rc = sbtrialrun(a, j, up, value, ts, z, itlimit, obj, proven, iters, work, childbd, lpobj,
                      &rewrote);
  if (!rewrote) return rc;
  ts->saved = 0;
  bool again = false;
  const int rc2 = brtrialenvfollow(a.s, a.adapt, a.lp, a.lb, a.ub, &again, work);
  return rc != 0 ? rc : rc2;
}

// A trial on the worker's own LP and bounds.
int sbtrial(mipworker *w, int32_t j, bool up, double value, trialstart *ts, double z,
            double itlimit, double *obj, int *proven, double *iters, workctr *work,
            double *childbd = nullptr, double *lpobj = nullptr) {
  trialarea a{w->search, w->ctx->lp, w->ctx->snap, w->dom->lb, w->dom->ub, mipcutoffval(w->search), true,
              &w->ctx->adaptlp};
  return sbtrialin(a, j, up, value, ts, z, itlimit, obj, proven, iters, work, childbd, lpobj);
}

// Strong branching split over parallel jobs: the candidates of a round go round-robin to the
// jobs, each of which evaluates its share on its own full copy of the node's LP, from its own
// snapshot of the node's optimum and its own copy of the node's bounds, with its own work
// counter (the calling thread's job works on the caller's). A copy is used only when the
// node's basis installed in it is optimal without a pivot, so that every job branches from
// the state the sequential round would; otherwise (or on any failure of a job) the round is
// evaluated sequentially. Like the sequential round over its list, a job reuses its own
// trials' optimal points over its own later candidates: a side whose LP such a point lies in
// at the node's value is settled without a trial, and a candidate whose score bound from such
// points cannot beat the job's best score so far is not evaluated. A job sees no other job's
// points or scores, so each candidate's result depends only on the candidates of its own job
// before it, and the results are the same whatever the timing of the jobs.
// The round's work limit holds in every job as it holds in the sequential round: a job stops
// before a candidate once the work its trials spent on its own counter reaches the limit (the
// round's first candidate is always evaluated) and hands back what it has; its candidates not
// reached are marked as not evaluated. Each job measures only its own work, so where a job
// stops does not depend on the timing of the others either.
constexpr int JOBFAILED = -99999;
// Fewer distinct candidates than this are not worth the copies.
constexpr int32_t JOBMINCANDS = 6;

struct sbjob {
  mipsearch *s = nullptr;
  ZLVmodel *copy = nullptr;
  const int32_t *basis = nullptr;  // the node's statuses: n columns, then the rows
  const int32_t *cols = nullptr;   // the round's candidates in evaluation order
  const double *vals = nullptr;    // their values in the node's LP
  int32_t count = 0;               // candidates of the round
  int32_t first = 0;               // this job's first position
  int32_t stride = 1;
  double z = 0.0;
  double itlimit = -1.0;
  double worklimit = INF;  // work the job's trials may spend (1e100 none)
  double cutoff = INF;
  int exact = 0;
  double *lb = nullptr;  // the job's copy of the node's bounds
  double *ub = nullptr;
  double *up = nullptr;  // per position (this job's positions only)
  double *dn = nullptr;
  int *proven = nullptr;
  char *hasdn = nullptr;
  // Per position: the children's bounds the trials proved by their duals (-1e100 nothing).
  double *prup = nullptr;
  double *prdn = nullptr;
  // Per position: set when the candidate was not evaluated (skipped by its score bound, or not
  // reached within the work limit).
  char *skipped = nullptr;
  // Reuse of the job's trials' points: per position the smallest objective of a point in its
  // down and up side (1e100 none) and the sides settled at the node's value (bit 1 down, bit
  // 2 up); buffers for the columns and values of the job's later candidates.
  bool reuse = false;
  double *bestdn = nullptr;
  double *bestup = nullptr;
  char *settled = nullptr;
  std::vector<int> later;
  std::vector<double> laterx;
  double iters = 0.0;
  workctr own{};
  workctr *wc = nullptr;
  taskrec *task = nullptr;
  int result = 0;
  int32_t done = 0;  // release store, set last
};

// The observer of every parallel round (tests only).
brjobobserver jobobserver = nullptr;
void *jobobserverdata = nullptr;

int sbjobbody(sbjob *jb) {
  ZLVmodel *cp = jb->copy;
  const int32_t n = cp->data->numvars;
  cp->env->par[P_Threads].i = 1;
  cp->env->par[P_Cutoff].d = brlpcutoff(jb->cutoff);
  mdlfreelpwork(&cp->lpwork);
  int rc = spxsolve(cp, 1, jb->basis, jb->basis + n, nullptr, nullptr, nullptr, nullptr, jb->wc);
  if (rc == 100001) return JOBFAILED;
  if (rc != 0) return rc;
  // The copy must hold the node's optimum as the node's LP held it.
  if (cp->status != ZLV_OPTIMAL || cp->lpinfo == nullptr || cp->lpinfo->itercount > 0) return JOBFAILED;
  spxsnap *snap = nullptr;
  rc = spxsnapnew(cp, &snap);
  if (rc == 0) rc = spxsnapsave(cp, snap);
  if (rc != 0) {
    spxsnapfree(cp->env, &snap);
    return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : JOBFAILED;
  }
  trialstart ts;
  ts.vb = jb->basis;
  ts.cb = jb->basis + n;
  ts.saved = 1;
  ts.exact = jb->exact;
  ts.scale = brscaleof(cp);
  trialarea a{jb->s, cp, snap, jb->lb, jb->ub, jb->cutoff, false};
  // The copy's adaptive rows follow each trial's bounds through a companion of the job's own,
  // which reads the copy's rows as written for the node's bounds (they are written for bounds
  // at least as wide, so every row rewritten or left stays valid for the trial's child).
  struct jobadapt {
    ZLVenv *env;
    bndadaptlp *lpc = nullptr;
    ~jobadapt() { bndadaptlpfree(env, &lpc); }
  } adapt{mipenv(jb->s)};
  if (bndadaptcount(jb->s->adaptmap) > 0) {
    rc = bndadaptlpnew(adapt.env, &adapt.lpc, jb->s->adaptmap, jb->lb, jb->ub);
    if (rc != 0) {
      spxsnapfree(cp->env, &snap);
      return rc;
    }
    a.adapt = &adapt.lpc;
  }
  const double z = jb->z;
  // A trial's optimal point (the copy still holds it) over the job's later candidates, as the
  // sequential round reads its points over its list. They prove nothing: a settled side has no
  // proven bit and no child bound.
  auto reusepoint = [&](int32_t t, double lpobj) -> int {
    if (!jb->reuse || lpobj <= -INF) return 0;
    int cnt = 0;
    for (int32_t h = t + jb->stride; h < jb->count; h += jb->stride) {
      jb->later[static_cast<size_t>(cnt++)] = jb->cols[h];
    }
    if (cnt == 0) return 0;
    const int r = spxgetxsel(cp, 0, cnt, jb->later.data(), jb->laterx.data());
    if (r == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
    if (r != 0) return r;
    workadd(jb->wc, 2.0 * static_cast<double>(cnt) * jb->wc->rate);
    sbnotepoint(
        cnt, t + jb->stride, jb->stride, jb->laterx.data(), lpobj, z,
        [&](int32_t pos) { return std::floor(jb->vals[pos]); }, jb->bestdn, jb->bestup,
        jb->settled);
    return 0;
  };
  // The best score of the job's evaluated candidates (its share of the round's list only).
  double best = 0.0;
  // The work limit counts the work of the job's trials, from the copy's optimum on.
  const double start = jb->wc->work;
  for (int32_t t = jb->first; t < jb->count && rc == 0; t += jb->stride) {
    if (t > 0 && jb->wc->work - start >= jb->worklimit) {
      // The limit is reached: the job's remaining candidates take no part.
      for (int32_t h = t; h < jb->count; h += jb->stride) {
        jb->skipped[h] = 1;
        jb->proven[h] = 0;
        jb->prdn[h] = jb->prup[h] = -INF;
      }
      break;
    }
    const int32_t j = jb->cols[t];
    const double f = std::floor(jb->vals[t]);
    double obj = 0.0;
    int proven = 0;
    double lpobj = -INF;
    bool skip = false;
    if (jb->reuse && (jb->settled[t] & 2) != 0) {
      jb->up[t] = z;
      jb->proven[t] = 0;
      sbsettledcount.fetch_add(1, std::memory_order_relaxed);
      notifyreuse(cp, j, 1, BRSB_SETTLED, z, -INF);
    } else if (jb->reuse && jb->bestdn[t] < INF && jb->bestup[t] < INF &&
               pairscore(jb->bestdn[t] - z, jb->bestup[t] - z) <= best) {
      skip = true;
    } else {
      rc = sbtrialin(a, j, true, f + 1.0, &ts, z, jb->itlimit, &obj, &proven, &jb->iters, jb->wc,
                     &jb->prup[t], &lpobj);
      if (rc != 0) break;
      jb->up[t] = obj <= -INF ? z : obj;
      jb->proven[t] = proven != 0 ? 2 : 0;
      if (jb->reuse) {
        notifyreuse(cp, j, 1, lpobj > -INF ? BRSB_TRIAL : BRSB_NOPOINT, jb->up[t], lpobj);
      }
      rc = reusepoint(t, lpobj);
      if (rc != 0) break;
    }
    if (!skip && jb->up[t] < INF) {
      if (jb->reuse && (jb->settled[t] & 1) != 0) {
        jb->dn[t] = z;
        jb->hasdn[t] = 1;
        sbsettledcount.fetch_add(1, std::memory_order_relaxed);
        notifyreuse(cp, j, 0, BRSB_SETTLED, z, -INF);
      } else if (jb->reuse && jb->bestdn[t] < INF &&
                 pairscore(jb->bestdn[t] - z, jb->up[t] - z) <= best) {
        skip = true;
      } else {
        rc = sbtrialin(a, j, false, f, &ts, z, jb->itlimit, &obj, &proven, &jb->iters, jb->wc,
                       &jb->prdn[t], &lpobj);
        if (rc != 0) break;
        jb->dn[t] = obj <= -INF ? z : obj;
        jb->hasdn[t] = 1;
        if (proven != 0) jb->proven[t] |= 1;
        if (jb->reuse) {
          notifyreuse(cp, j, 0, lpobj > -INF ? BRSB_TRIAL : BRSB_NOPOINT, jb->dn[t], lpobj);
        }
        rc = reusepoint(t, lpobj);
        if (rc != 0) break;
      }
    }
    if (skip) {
      // Not evaluated: its results take no part (a side trial already run included).
      jb->skipped[t] = 1;
      jb->proven[t] = 0;
      jb->prdn[t] = jb->prup[t] = -INF;
      sbskippedcount.fetch_add(1, std::memory_order_relaxed);
      notifyreuse(cp, j, -1, BRSB_SKIPPED, -INF, -INF);
      continue;
    }
    if (jb->up[t] < INF && jb->dn[t] < INF) {
      best = std::max(best, pairscore(jb->dn[t] - z, jb->up[t] - z));
    }
  }
  spxsnapfree(cp->env, &snap);
  return rc;
}

void sbjobrun(void *arg) {
  auto *jb = static_cast<sbjob *>(arg);
  jb->result = sbjobbody(jb);
  std::atomic_ref<int32_t>(jb->done).store(1, std::memory_order_release);
}

// Evaluates the round's candidates (cols, vals; count of them) on jobs copies of the worker's
// LP, which holds the node's optimum with basis (n columns, then the rows). *ok when every job
// succeeded: up, dn (written only where hasdn is set), proven, the proven child bounds prup and
// prdn (as a sequential trial's; -1e100 where nothing is proven or no trial ran), skipped (set
// where a job did not evaluate the candidate: its results take no part) and *iters (the jobs'
// iterations added) then hold the round's results. With reuse each job settles and skips its
// own candidates by its own trials' points. Each job stops before a candidate other than the
// round's first once its trials' work reaches worklimit (1e100 none). 0 or an error code
// (10001).
int sbparallel(mipworker *w, const int32_t *basis, int32_t jobs, const int32_t *cols,
               const double *vals, int32_t count, double z, double itlimit, double worklimit,
               int exact, bool reuse, double *up, double *dn, int *proven, char *hasdn,
               double *prup, double *prdn, char *skipped, double *iters, bool *ok,
               workctr *work) {
  *ok = false;
  mipsearch *s = w->search;
  ZLVenv *env = mipenv(s);
  ZLVmodel *lp = w->ctx->lp;
  const int32_t n = s->prob.n;
  jobs = std::min(jobs, count);
  std::vector<sbjob> jb;
  std::vector<double> bounds;
  // Per position, written by the position's job only: the points' objectives per side and the
  // settled sides.
  std::vector<double> bestsides;
  std::vector<char> settled;
  try {
    jb.resize(static_cast<size_t>(jobs));
    bounds.resize(2 * static_cast<size_t>(n) * static_cast<size_t>(jobs));
    if (reuse) {
      bestsides.assign(2 * static_cast<size_t>(count), INF);
      settled.assign(static_cast<size_t>(count), 0);
      for (sbjob &j : jb) {
        j.later.resize(static_cast<size_t>(count / jobs + 1));
        j.laterx.resize(static_cast<size_t>(count / jobs + 1));
      }
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const double cutoff = mipcutoffval(s);
  int rc = 0;
  for (int32_t k = 0; k < jobs && rc == 0; ++k) {
    sbjob &j = jb[static_cast<size_t>(k)];
    rc = dercopynonames(lp, nullptr, &j.copy);
    if (rc != 0) break;
    j.copy->env->par[P_OutputFlag].i = 0;
    envfollowstop(j.copy->env, lp->env);
    j.s = s;
    j.basis = basis;
    j.cols = cols;
    j.vals = vals;
    j.count = count;
    j.first = k;
    j.stride = jobs;
    j.z = z;
    j.itlimit = itlimit;
    j.worklimit = worklimit;
    j.cutoff = cutoff;
    j.exact = exact;
    j.lb = bounds.data() + 2 * static_cast<size_t>(n) * static_cast<size_t>(k);
    j.ub = j.lb + n;
    std::copy(w->dom->lb, w->dom->lb + n, j.lb);
    std::copy(w->dom->ub, w->dom->ub + n, j.ub);
    j.up = up;
    j.dn = dn;
    j.proven = proven;
    j.hasdn = hasdn;
    j.prup = prup;
    j.prdn = prdn;
    j.skipped = skipped;
    j.reuse = reuse;
    if (reuse) {
      j.bestdn = bestsides.data();
      j.bestup = bestsides.data() + count;
      j.settled = settled.data();
    }
    if (k == 0) {
      j.wc = work;
      // The job in the calling thread serves the user's callback from its solves, as the
      // search would between its own; the other jobs run on pooled threads and leave it alone.
      rc = envrelaycallback(s->model, j.copy);
      if (rc != 0) break;
    } else {
      workctrcopy(&j.own, work);
      j.wc = &j.own;
    }
  }
  if (rc == 0) {
    for (int32_t k = 1; k < jobs; ++k) {
      sbjob &j = jb[static_cast<size_t>(k)];
      j.task = taskrun(env, sbjobrun, &j);
      if (j.task == nullptr) {
        j.result = JOBFAILED;
        j.done = 1;
      }
    }
    sbjobrun(&jb[0]);
    for (int32_t k = 1; k < jobs; ++k) {
      sbjob &j = jb[static_cast<size_t>(k)];
      if (j.task == nullptr) continue;
      // The user callback is polled while the other jobs run.
      for (int64_t spins = 0; std::atomic_ref<int32_t>(j.done).load(std::memory_order_acquire) == 0; ++spins) {
        if (spins < 200000) {
          spinpause(spins >= 9999 ? 1 : 0);
          if (spins % 10000 == 9999) (void)envpollcallback(env, work);
        } else {
          sleepusec(1000);
          (void)envpollcallback(env, work);
        }
      }
      taskwait(env, j.task);
      j.task = nullptr;
    }
    bool all = true;
    double total = 0.0;
    for (int32_t k = 0; k < jobs; ++k) {
      const sbjob &j = jb[static_cast<size_t>(k)];
      if (j.result == ZLV_ERROR_OUT_OF_MEMORY && rc == 0) rc = j.result;
      all = all && j.result == 0;
      total += j.iters;
      if (k > 0) workctrmax(work, j.own.work);
    }
    if (rc == 0 && all) {
      *iters += total;
      mipctrs(s).iters += total;
      mipctrs(s).sbiters += total;
      *ok = true;
    }
    if (jobobserver != nullptr) {
      int32_t relays = 0;
      for (int32_t k = 0; k < jobs; ++k) {
        const ZLVenv *ce = jb[static_cast<size_t>(k)].copy->env;
        if (ce->log.usercb != nullptr || ce->internalcb.fn != nullptr) relays |= k == 0 ? 1 : 2;
      }
      jobobserver(jobs, count, *ok ? 1 : 0, relays, jobobserverdata);
    }
  }
  for (sbjob &j : jb) mdlfree(&j.copy);
  // A copy that cannot be made leaves the round to the sequential evaluation.
  return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
}

struct candrow;

// Full strong branching over rows[0 .. n): one-pivot estimates of every candidate rank them;
// both children of the best ranked are then solved in chunks of 20 while a chunk improves the
// best score. A candidate with a child at or above the cutoff c is chosen at once (that child
// is pruned when it is solved), else the best score. *chosen is the position, -1 for none.
int fullstrong(mipworker *w, const double *x, candrow *rows, int32_t n, double z, double c,
               int reread, int32_t *chosen, workctr *work);

// The bound-only flag of the column scores: the objective plays no part in the choice.
int boundonly(const mipsearch *s) {
  if (s->objstep == -MIP_INF) return 1;
  if (s->objstep > 0 && miphassol(s) != 0 &&
      std::fabs(mipbestsolobj(s) - s->objoffset - s->objstep) <= 1e-6) {
    return 1;
  }
  return 0;
}

// Per-candidate data of one selection call, kept in the candidates' order.
struct candrow {
  int32_t col;
  int32_t pos;      // position in the node's candidate list
  double dn, up;    // child bounds
  double dnest, upest;  // estimated gains
  double key;       // ranking or filter score
  double colsc;     // column score, < 0 not yet computed
  double colsd, colsu;
  int proven;  // bit 0: the down bound is proven, bit 1: the up bound
  double gmi;  // tableau-row score
  // What this call's trials proved of the children by their duals (-INF: nothing).
  double prdn = -INF, prup = -INF;
};

int fullstrong(mipworker *w, const double *x, candrow *rows, int32_t n, double z, double c,
               int reread, int32_t *chosen, workctr *work) {
  *chosen = -1;
  mipsearch *s = w->search;
  nodelpctx *ctx = w->ctx;
  ZLVmodel *lp = ctx->lp;
  ZLVenv *env = mipenv(s);
  // One-pivot estimates of both children, then the ranking.
  for (int32_t k = 0; k < n; ++k) {
    candrow &r = rows[k];
    int rc = pivotvalues(lp, r.col, x[r.col], z, c, &r.dn, &r.up, work);
    if (rc != 0) return rc;
    r.key = pairscore(r.up - z, r.dn - z);
    if (k % 10 == 9) (void)envpollcallback(env, work);
  }
  std::stable_sort(rows, rows + n, [](const candrow &a, const candrow &b) { return a.key > b.key; });
  const int32_t nn = s->prob.n;
  const int32_t mm = lp->data->numconstrs;
  evec<int32_t> basis(static_cast<size_t>(nn + mm + 1), 0, envallocator<int32_t>(env));
  const bool have = lpgetbasis(lp, basis.data(), basis.data() + nn) == 0;
  trialstart ts;
  int rc = trialbegin(w, have ? basis.data() : nullptr, have ? basis.data() + nn : nullptr, &ts, work);
  if (rc != 0) return rc;
  if (ts.outcome != 0) {
    ctx->stamp = -1.0;
    *chosen = ts.outcome < 0 ? -2 : -1;
    return 0;
  }
  if (ts.resolved != 0 && reread == 0) {
    *chosen = -3;
    return 0;
  }
  double best = -1.0;
  int32_t bestk = -1, cutk = -1;
  int32_t evaluated = 0;
  double iters = 0.0;
  for (int32_t start = 0; start < n && cutk < 0 && rc == 0; start += 20) {
    bool improved = false;
    const int32_t end = std::min(n, start + 20);
    for (int32_t k = start; k < end; ++k) {
      candrow &r = rows[k];
      const double v = x[r.col];
      const double f = std::floor(v);
      double obj = 0.0;
      int proven = 0;
      if (r.up < c) {
        rc = sbtrial(w, r.col, true, f + 1.0, &ts, z, -1.0, &obj, &proven, &iters, work, &r.prup);
        if (rc != 0) break;
        if (proven != 0) r.up = std::max(r.up, obj);
      }
      if (r.up < c && r.dn < c) {
        rc = sbtrial(w, r.col, false, f, &ts, z, -1.0, &obj, &proven, &iters, work, &r.prdn);
        if (rc != 0) break;
        if (proven != 0) r.dn = std::max(r.dn, obj);
      }
      ++evaluated;
      if (r.dn >= c || r.up >= c) {
        cutk = k;
        break;
      }
      const double sc = pairscore(r.dn - z, r.up - z);
      if (sc > best + 1e-10) {
        best = sc;
        bestk = k;
        improved = true;
      }
    }
    if (!improved) break;
  }
  // The node's state back in the LP for the children.
  if (rc == 0) {
    rc = trialend(w, &ts, work);
  } else {
    ctx->stamp = -1.0;
  }
  if (rc != 0) return rc;
  for (int32_t k = 0; k < n; ++k) {
    candrow &r = rows[k];
    if (k < evaluated) {
      r.dnest = std::max(0.0, r.dn - z);
      r.upest = std::max(0.0, r.up - z);
    } else {
      r.dnest = r.upest = 0.0;
    }
  }
  *chosen = cutk >= 0 ? cutk : bestk;
  return 0;
}

// Strong branching at the root on column j at LP value v of the root LP z, with the proven
// gains gd and gu of its children (negative when not proven): a child whose bound lies above z
// and below the cutoff holds every point better than the bound, which leaves the column in the
// other child for such points (a conditional bound of the search domain). 0 or 10001.
int sbrootrecords(mipsearch *s, int32_t j, double v, double z, double gd, double gu) {
  const double c = mipcutoffval(s);
  const double f = std::floor(v);
  int rc = 0;
  if (gd > 1e-10 && z + gd < c && z + gd < MIP_INF) rc = mipaddlurkbd(s, j, '>', nullptr, z + gd, f + 1.0);
  if (rc == 0 && gu > 1e-10 && z + gu < c && z + gu < MIP_INF) rc = mipaddlurkbd(s, j, '<', nullptr, z + gu, f);
  return rc;
}

// Applies the fixings strong branching found at the node (a side of a candidate cut off) in one
// go: they tighten the worker's bounds and enter the node's header (at the search's root they
// hold for the whole search). A fixing beyond 1e8 is left out unless the bound it moves is that
// large already. *changed tells whether any was recorded: the node is then solved again over
// them. 0 or an error code.
int sbapplyfixings(mipnode *node, mipworker *w, int32_t n, const int32_t *cols, const double *vals,
                   const char *senses, bool *changed, workctr *work) {
  *changed = false;
  if (n <= 0) return 0;
  nodebdchgbuf buf(mipenv(node->data->search));
  int rc = nodebufbdchgs(node, w->dom, &buf.list, n, cols, vals, senses, 0, work);
  if (rc != 0) return rc;
  *changed = buf.list != nullptr && buf.list->count > 0;
  return nodeflushbdchgs(node, w->ctx, w->dom, buf.list, work);
}

// The child bounds the chosen column's trials proved by their duals (dn, up; -INF nothing) go
// to proved (when given), those below the current cutoff: a side at or above it is settled where
// the trials are read (a fixing, or a child solved and pruned).
void keepproved(const mipsearch *s, double dn, double up, double *proved) {
  if (proved == nullptr) return;
  const double cutoff = mipcutoffval(s);
  proved[0] = dn < cutoff ? dn : -INF;
  proved[1] = up < cutoff ? up : -INF;
}

// The selection of a search that has not restarted, under the automatic strong-branching
// settings: the pseudocost product score (a column without observations in a direction takes
// the mean over all columns, 1 without any), strong branching on at most the search's
// candidate count of unreliable candidates in score order until four in a row bring no better
// score, most fractional when no score is known. Measured on MIPLIB this leaves fewer nodes
// and less time than the reliability rule with one-pivot estimates that such a search would
// otherwise use.
int leanselect(mipnode *node, mipworker *w, int32_t *col, int reread, double worklimit,
               workctr *work, double *proved) {
  *col = -1;
  mipnodedata *d = node->data;
  nodelpinfo *info = d->lp;
  mipsearch *s = d->search;
  brpctable *pc = brpcof(s, BRPC_OBJ);
  // Means over all columns for the columns without observations.
  double gmean[2] = {1.0, 1.0};
  for (int dir = 0; dir < 2; ++dir) {
    double sum = 0.0;
    double cnt = 0.0;
    for (int32_t j = 0; j < pc->ncols; ++j) {
      sum += pc->sum[dir][j];
      cnt += pc->cnt[dir][j];
    }
    if (cnt > 0) gmean[dir] = sum / cnt;
  }
  workadd(work, 2.0 * pc->ncols * work->rate);
  auto unitgain = [&](int32_t j, int dir) {
    return pc->cnt[dir][j] > 0 ? pc->sum[dir][j] / pc->cnt[dir][j] : gmean[dir];
  };
  ZLVenv *env = mipenv(s);
  if (info->ncand[0] <= 0) return 0;
  const double *x = info->x;
  // The candidates the pre-filters keep.
  evec<int32_t> cands(info->cand, info->cand + info->ncand[0], envallocator<int32_t>(env));
  int32_t ncand = info->ncand[0];
  if (int rc = brprefilter(s, w->dom->lb, w->dom->ub, x, cands.data(), &ncand, work); rc != 0) return rc;
  // Pseudocost scores.
  double bestscore = -1.0;
  int32_t best = -1;
  int32_t unreliable = 0;
  for (int32_t k = 0; k < ncand; ++k) {
    const int32_t j = cands[k];
    const double f = x[j] - std::floor(x[j]);
    const double sc = score(f * unitgain(j, 0), (1.0 - f) * unitgain(j, 1));
    if (std::min(pc->cnt[0][j], pc->cnt[1][j]) < pc->reliab) ++unreliable;
    if (sc > bestscore || (sc == bestscore && j < best)) {
      bestscore = sc;
      best = j;
    }
  }
  if (s->varbranch == 3 || s->sbcands == 0 || unreliable == 0 || !sbbudgetleft(s, work)) {
    if (s->varbranch == 3 || bestscore <= SCOREEPS * SCOREEPS) {
      // Most fractional when nothing better is known.
      double bestfrac = -1.0;
      for (int32_t k = 0; k < ncand; ++k) {
        const int32_t j = cands[k];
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
  trialstart ts;
  int rc = trialbegin(w, havebasis ? vb : nullptr, havebasis ? cb : nullptr, &ts, work);
  ts.exact = d->isroot != 0 && mipinparallel(s) == 0 ? 1 : 0;
  if (rc == 0 && ts.outcome == 0 && ts.resolved != 0 && reread == 0) {
    envfree(env, order);
    envfree(env, keys);
    envfree(env, vb);
    bool again = false;
    rc = rereadnode(node, w, &again, work);
    if (rc != 0 || !again) return rc;
    return leanselect(node, w, col, 1, worklimit, work, proved);
  }
  bool infeasible = rc == 0 && ts.outcome < 0;
  int32_t q = 0;
  for (int32_t k = 0; k < ncand; ++k) {
    const int32_t j = cands[k];
    if (std::min(pc->cnt[0][j], pc->cnt[1][j]) >= pc->reliab) continue;
    const double f = x[j] - std::floor(x[j]);
    order[q] = j;
    keys[q] = score(f * unitgain(j, 0), (1.0 - f) * unitgain(j, 1));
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
  const mipnodectrs &c = mipctrs(s);
  const double avgiters = c.lpsolves > 1 ? (c.lpiters - s->main->rootiters) / (c.lpsolves - 1) : 20.0;
  const int32_t given = mipenv(s)->par[P_ZELV_PAR_SBMAXITERS].i;
  const double itlimit = given > 0 ? given : std::min(500.0, std::max(20.0, 2.0 * avgiters));
  const int32_t limit = ts.outcome == 0 ? std::min(q, s->sbcands) : 0;
  double sbbest = -1.0;
  int32_t sbcol = -1;
  // What the trials proved of each tried column's children by their duals (-INF: nothing).
  struct triedcol {
    int32_t col;
    double dn, up;
  };
  evec<triedcol> tried{envallocator<triedcol>(env)};
  int32_t since = 0;
  // The fixings found: applied to the node together once the trials are over (the trials run
  // on the worker's bounds).
  evec<int32_t> fixcols{envallocator<int32_t>(env)};
  evec<double> fixvals{envallocator<double>(env)};
  evec<char> fixsenses{envallocator<char>(env)};
  const double sbstart = work->work;
  for (int32_t k = 0; k < limit && since < SBLOOKAHEAD && rc == 0; ++k) {
    // The budget holds within the call too: a node whose trials keep fixing columns would
    // otherwise try every candidate.
    if (k > 0 && (!sbbudgetleft(s, work) || work->work - sbstart >= worklimit)) break;
    const int32_t j = order[k];
    const double v = x[j];
    double gd = 0.0;
    double gu = 0.0;
    double obj = 0.0;
    int proven = 0;
    double trialiters = 0.0;
    double bd = -INF, bu = -INF;
    rc = sbtrial(w, j, false, std::floor(v), &ts, lpval, itlimit, &obj, &proven, &trialiters, work,
                 &bd);
    gd = proven == 0 ? -1.0 : obj >= INF ? MIP_INF : obj - lpval;
    if (rc == 0) {
      rc = sbtrial(w, j, true, std::ceil(v), &ts, lpval, itlimit, &obj, &proven, &trialiters, work,
                   &bu);
      gu = proven == 0 ? -1.0 : obj >= INF ? MIP_INF : obj - lpval;
    }
    pc->sbiters += trialiters;
    if (rc != 0) break;
    tried.push_back(triedcol{j, bd, bu});
    const double f = v - std::floor(v);
    if (gd >= 0 && gd < MIP_INF) brpcupdate(pc, j, -f, gd);
    if (gu >= 0 && gu < MIP_INF) brpcupdate(pc, j, 1.0 - f, gu);
    if (d->isroot != 0 && mipinparallel(s) == 0) {
      rc = sbrootrecords(s, j, v, lpval, gd, gu);
      if (rc != 0) break;
    }
    if (gd >= MIP_INF && gu >= MIP_INF) {
      infeasible = true;
      break;
    }
    if ((gd >= MIP_INF || gu >= MIP_INF) && env->par[P_ZELV_PAR_SBFIX].i != 0) {
      // One child is empty: the node moves to the other side and is solved again.
      fixcols.push_back(j);
      fixvals.push_back(gd >= MIP_INF ? std::ceil(v) : std::floor(v));
      fixsenses.push_back(gd >= MIP_INF ? '>' : '<');
      continue;
    }
    const double dn = gd >= 0 ? gd : f * unitgain(j, 0);
    const double up = gu >= 0 ? gu : (1.0 - f) * unitgain(j, 1);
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
  // The node's state back in the LP for the children.
  if (rc == 0) {
    rc = trialend(w, &ts, work);
  } else {
    ctx->stamp = -1.0;
  }
  if (rc != 0) return rc;
  if (infeasible) {
    d->status = NODE_INFEASIBLE;
    return 0;
  }
  bool changed = false;
  rc = sbapplyfixings(node, w, static_cast<int32_t>(fixcols.size()), fixcols.data(), fixvals.data(),
                      fixsenses.data(), &changed, work);
  if (rc != 0) return rc;
  if (changed) {
    d->status = NODE_OPEN;
    return 0;
  }
  *col = sbcol >= 0 && sbbest >= bestscore ? sbcol : best;
  for (const triedcol &t : tried) {
    if (t.col == *col) keepproved(s, t.dn, t.up, proved);
  }
  return 0;
}

// The widest product column a split can shrink among the violated bilinear rows of the record
// (-1 none): the branching of a node that still has such a row when the scores chose nothing.
int32_t brbilwidest(const mipsearch *s, const nodelpinfo *info, const double *lb, const double *ub) {
  const mipprob &p = s->prob;
  int32_t best = -1;
  double width = -1.0;
  for (int32_t q = 0; q < info->nbilviol; ++q) {
    const int32_t t = info->bilviol[q];
    for (const int32_t j : {p.billeft[t], p.bilright[t]}) {
      if (!mipbilcansplit(s, t, j, lb, ub)) continue;
      const double wj = ub[j] - lb[j];
      if (wj > width) {
        width = wj;
        best = j;
      }
    }
  }
  return best;
}

// The column to split a node whose LP point violates function rows (-1 none): the argument of
// the most violated row that a split can narrow. When that row's argument is fixed, *fixedrow
// is the row (its result is then bounded by the function's values, one child) and -1 returned;
// with its result already within those values, the result is the column when a split can
// still narrow it.
int32_t brnlsplitcol(const mipsearch *s, const nodelpinfo *info, const double *lb,
                     const double *ub, int32_t *fixedrow) {
  const mipprob &p = s->prob;
  int32_t best = -1;
  *fixedrow = -1;
  double worst = -1.0;
  for (int32_t q = 0; q < info->nnlviol; ++q) {
    const int32_t t = info->nlviol[q];
    const nlrow *row = p.frrows[t];
    const int32_t x = nlrowargvar(row), y = nlrowresvar(row);
    int32_t j = -1, r = -1;
    if (mipbilsplittable(lb[x], ub[x], s->feastol)) {
      j = x;
    } else if (!(ub[x] - lb[x] > 1e-10)) {
      // A result already within the function's values there may still be split narrower.
      if (brnlfixedtightens(row, lb[x], ub[x], lb[y], ub[y]) != 0) {
        r = t;
      } else if (mipbilsplittable(lb[y], ub[y], s->feastol)) {
        j = y;
      }
    }
    if (j < 0 && r < 0) continue;
    const double v = std::min(nlrowviol(row, info->x), 1e100);
    if (v > worst) {
      worst = v;
      best = j;
      *fixedrow = r;
    }
  }
  return best;
}

// The column to split a node whose point x violates a convex quadratic constraint by more than
// a tenth of the feasibility tolerance (-1 none): among the columns of the quadratic terms of
// the most violated constraint, the continuous one with the widest finite range that a split
// can shrink.
int32_t brqcsplitcol(const mipsearch *s, const double *x, const double *lb, const double *ub) {
  const mipprob &p = s->prob;
  int32_t worst = -1;
  double viol = 0.1 * s->feastol;
  for (int32_t i = 0; i < p.nqc; ++i) {
    const double v = mipqcviol(p, i, x);
    if (v > viol) {
      viol = v;
      worst = i;
    }
  }
  if (worst < 0) return -1;
  int32_t best = -1;
  double width = -1.0;
  for (int32_t k = p.qcqbeg[worst]; k < p.qcqbeg[worst + 1]; ++k) {
    for (const int32_t j : {p.qcqrow[k], p.qcqcol[k]}) {
      if (p.vtype[j] != 'C' || mipinflb(lb[j]) || mipinfub(ub[j])) continue;
      if (!mipbilsplittable(lb[j], ub[j], s->feastol)) continue;
      if (ub[j] - lb[j] > width) {
        width = ub[j] - lb[j];
        best = j;
      }
    }
  }
  return best;
}

}  // namespace

// A round of LP trials at a node: the node's optimal basis saved once, each trial from it.
struct brtrialround {
  explicit brtrialround(ZLVenv *e) : basis(envallocator<int32_t>(e)) {}
  evec<int32_t> basis;
  trialstart ts;
};

int brtrialopen(mipnode *node, mipworker *w, brtrialround **roundP, int *outcome, workctr *work) {
  *roundP = nullptr;
  *outcome = 3;
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  nodelpctx *ctx = w->ctx;
  ZLVmodel *lp = ctx->lp;
  // Only from the node's own optimum.
  if (ctx->stamp != node->number || lp->status != ZLV_OPTIMAL) return 0;
  auto *r = new (std::nothrow) brtrialround(env);
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int32_t n = s->prob.n;
  const int32_t m = lp->data->numconstrs;
  r->basis.resize(static_cast<size_t>(n + m + 1));
  int32_t *vb = r->basis.data();
  const bool havebasis = lpgetbasis(lp, vb, vb + n) == 0;
  const int rc = trialbegin(w, havebasis ? vb : nullptr, havebasis ? vb + n : nullptr, &r->ts, work);
  r->ts.exact = d->isroot != 0 && mipinparallel(s) == 0 ? 1 : 0;
  if (rc != 0) {
    delete r;
    ctx->stamp = -1.0;
    return rc;
  }
  *outcome = r->ts.outcome;
  *roundP = r;
  return 0;
}

int brtrialside(mipworker *w, brtrialround *r, int32_t j, int up, double value, double z,
                double itlimit, double *obj, double *iters, workctr *work) {
  int proven = 0;
  return sbtrial(w, j, up != 0, value, &r->ts, z, itlimit, obj, &proven, iters, work);
}

void brtrialclose(mipworker *w, brtrialround **roundP) {
  delete *roundP;
  *roundP = nullptr;
  // The LP no longer holds the node's basis; children start from the stored one.
  w->ctx->stamp = -1.0;
}

int brtrialfix(mipnode *node, mipworker *w, int32_t n, const int32_t *cols, const double *vals,
               const char *senses, bool *changed, workctr *work) {
  return sbapplyfixings(node, w, n, cols, vals, senses, changed, work);
}

int32_t mipthreadsused(const mipsearch *s) {
  int32_t used = s->prejob != nullptr ? 1 : 0;
  for (int32_t k = 0; k < s->nrootjobs; ++k) used += s->rootjobs[k] != nullptr ? 1 : 0;
  return used;
}

void brsetjobobserver(brjobobserver fn, void *data) {
  jobobserver = fn;
  jobobserverdata = data;
}

void brsettrialobserver(brtrialobserver fn, void *data) {
  trialobserver = fn;
  trialobserverdata = data;
}

void brsetsbreuse(int on) { sbreuse.store(on != 0 ? 1 : 0, std::memory_order_relaxed); }

void brsbreusecounts(int64_t *settled, int64_t *skipped) {
  *settled = sbsettledcount.exchange(0, std::memory_order_relaxed);
  *skipped = sbskippedcount.exchange(0, std::memory_order_relaxed);
}

void brsetsbreuseobserver(brsbreuseobserver fn, void *data) {
  reuseobserver = fn;
  reuseobserverdata = data;
}

void brnotifytrial(ZLVmodel *lp, int32_t col, int up, double cutoff) {
  if (trialobserver == nullptr) return;
  trialobserver(lp, col, up, lp->status, lp->lpinfo != nullptr ? lp->lpinfo->objval : 0.0, cutoff,
                trialobserverdata);
}

void brsetpivotobserver(brpivotobserver fn, void *data) {
  pivotobserver = fn;
  pivotobserverdata = data;
}

double brlpcutoff(double cutoff) {
  return cutoff < MIP_INF ? cutoff + 1e-4 * std::max(1.0, std::fabs(cutoff)) : cutoff;
}

int brlpdualbound(mipsearch *s, ZLVmodel *lp, const double *lb, const double *ub, double *bound,
                  workctr *work) {
  *bound = -INF;
  const int32_t n = s->prob.n;
  const int32_t m = lp->data->numconstrs;
  if (lp->status != ZLV_OPTIMAL || lp->data->numvars != n) return 0;
  ZLVenv *env = mipenv(s);
  evec<double> x(static_cast<size_t>(n) + 1, 0.0, envallocator<double>(env));
  evec<double> pi(static_cast<size_t>(m) + 1, 0.0, envallocator<double>(env));
  int rc = n > 0 ? spxgetxsel(lp, 0, n, nullptr, x.data()) : 0;
  if (rc == 0 && m > 0) rc = spxgetpisel(lp, 0, m, nullptr, pi.data());
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc != 0) return rc;
  *bound = mipnodelpdualbound(s, m, lb, ub, x.data(), pi.data(), work);
  return 0;
}

int32_t brcolscorerows(const mipnode *node, const mipworker *w) {
  const mipnodedata *d = node->data;
  const int32_t m = d->search->prob.m;
  const nodelpinfo *info = d->lp;
  const ZLVmodel *lp = w != nullptr && w->ctx != nullptr ? w->ctx->lp : nullptr;
  // The cut rows count while the LP still holds the rows its node-LP record describes.
  if (info == nullptr || lp == nullptr || lp->data == nullptr || info->rows <= m ||
      lp->data->numconstrs != info->rows || lp->data->numvars != d->search->prob.n) {
    return m;
  }
  return info->rows;
}

int brcolscore(mipnode *node, mipworker *w, int bonly, int32_t j, double *cache, double *down,
               double wdown, double wup, double *up, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const mipprob &p = s->prob;
  const nodelpinfo *info = d->lp;
  const bool duals = bonly == 0 && info != nullptr && info->pi != nullptr;
  const int32_t rows = brcolscorerows(node, w);
  double U = 1e-6, D = 1e-6;
  if (duals) {
    const double c = p.obj[j];
    if (c > 0) {
      U = c + 1e-6;
    } else {
      D = 1e-6 - c;
    }
  }
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  // One entry (row r in its '<' or '=' form, coefficient a, dual y of that form, equality flag).
  auto price = [&](int32_t r, double a, double y, bool eq) {
    // A row is priced while it is tight at the node's LP point.
    if (bonly == 0 && info != nullptr && info->rowval != nullptr && std::fabs(info->rowval[r]) > 0.001) return;
    double pr, qr;
    if (duals) {
      pr = std::max(y, 1e-5);
      qr = eq ? std::max(-y, 1e-5) : 0.0;
    } else {
      pr = -1.0 / cache[r];
      qr = eq && cache[rows + r] != 0.0 ? 1.0 / cache[rows + r] : 0.0;
    }
    if (a > 0) {
      U += pr * a;
      D += qr * a;
    } else {
      U += qr * -a;
      D += pr * -a;
    }
  };
  const ZLVmodel *ctxlp = w->ctx != nullptr ? w->ctx->lp : nullptr;
  const int32_t lprows = ctxlp != nullptr && ctxlp->data != nullptr ? ctxlp->data->numconstrs : 0;
  for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
    const int32_t r = p.cind[q];
    if (r >= p.m) continue;
    if (r < lprows && mdlrowisdeact(ctxlp, r) != 0) continue;
    const bool eq = p.sense[r] == '=';
    if (!duals && cache[r] == 0.0) {
      const int64_t b = p.rbeg[r];
      const int32_t len = static_cast<int32_t>(p.rbeg[r + 1] - b);
      const double mn = minactivity(len, p.rind + b, p.rval + b, lb, ub, nullptr, 1.0);
      cache[r] = std::min(mn - p.rhs[r], -0.001);
      if (eq) {
        const double mx = -minactivity(len, p.rind + b, p.rval + b, lb, ub, nullptr, -1.0);
        cache[rows + r] = std::max(mx - p.rhs[r], 0.001);
      }
    }
    // Prices of consuming the row's room: the dual of a binding '<' row is at most 0.
    price(r, p.cval[q], duals ? -info->pi[r] : 0.0, eq);
  }
  double visited = static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]);
  if (rows > p.m) {
    // The cut rows of the node's LP, read from the LP model in their stored '<' form (a '>' row
    // is stored negated, its dual keeps the caller's sign).
    const ZLVmodel *lp = w->ctx->lp;
    const mdldata *ld = lp->data;
    auto coef = [&](int32_t col, int32_t r, double stored) {
      double a = stored;
      if (ld->rowscale != nullptr && ld->colscale != nullptr) a /= ld->rowscale[r] * ld->colscale[col];
      return mdlcolnegated(ld, col) ? -a : a;
    };
    if (!duals && cache[p.m] == 0.0) {
      // The rooms of all cut rows at once, over the columns of the LP.
      evec<double> mn(static_cast<size_t>(rows - p.m), 0.0, envallocator<double>(mipenv(s)));
      evec<double> mx(static_cast<size_t>(rows - p.m), 0.0, envallocator<double>(mipenv(s)));
      for (int32_t k = 0; k < p.n; ++k) {
        for (int64_t q = ld->vbeg[k]; q < ld->vbeg[k] + ld->vlen[k]; ++q) {
          const int32_t r = ld->vind[q];
          if (r < p.m || r >= rows) continue;
          const double a = coef(k, r, ld->vval[q]);
          mn[r - p.m] += a > 0 ? a * lb[k] : a * ub[k];
          mx[r - p.m] += a > 0 ? a * ub[k] : a * lb[k];
        }
        visited += ld->vlen[k];
      }
      for (int32_t r = p.m; r < rows; ++r) {
        const double rhs = ld->rowscale != nullptr ? ld->rhs[r] / ld->rowscale[r] : ld->rhs[r];
        cache[r] = std::min(mn[r - p.m] - rhs, -0.001);
        if (ld->sense[r] == '=') cache[rows + r] = std::max(mx[r - p.m] - rhs, 0.001);
      }
    }
    for (int64_t q = ld->vbeg[j]; q < ld->vbeg[j] + ld->vlen[j]; ++q) {
      const int32_t r = ld->vind[q];
      if (r < p.m || r >= rows || mdlrowisdeact(lp, r) != 0) continue;
      const double y = duals ? (ld->sense[r] == '>' ? info->pi[r] : -info->pi[r]) : 0.0;
      price(r, coef(j, r, ld->vval[q]), y, ld->sense[r] == '=');
    }
    visited += ld->vlen[j];
  }
  workadd(work, 5.0 * visited * work->rate);
  *down = D * wdown;
  *up = U * wup;
  return 0;
}

namespace {

// The selection; reread 1 when the node's LP record was read again after strong branching's
// base solve (which is then not read again). Strong branching stops before a candidate once its
// work reaches worklimit (the first candidate is always evaluated).
int selectcol(mipnode *node, mipworker *w, int32_t *col, int reread, double worklimit,
              workctr *work, double *proved = nullptr) {
  *col = -1;
  if (proved != nullptr) proved[0] = proved[1] = -INF;
  mipnodedata *d = node->data;
  nodelpinfo *info = d->lp;
  mipsearch *s = d->search;
  brpctable *pc = brpcof(s, BRPC_OBJ);
  brpctable *rct = brpcof(s, BRPC_RC);
  brpctable *inf = brpcof(s, BRPC_INF);
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  int32_t ncand = info->ncand[0];
  if (ncand <= 0) return 0;
  const double *x = info->x;
  const double cutoff = mipcutoffval(s);
  const double c = cutoff < 5e99 ? cutoff : INF;
  const double z = d->lpval;
  int32_t vb = s->varbranch;
  if (vb == -1) vb = s->quickdive != 0 ? 1 : 0;
  nodelpctx *ctx = w->ctx;
  ZLVmodel *lp = ctx->lp;
  const bool hasbasis = lp->lpwork != nullptr && lp->status == ZLV_OPTIMAL;
  // The strong-branching iteration limit is set once, at the root. The table keeps it: in a round
  // of the parallel tree that is the copy of the worker that branches the root, whose limit the
  // driver's merge after the round gives to the search's table and the other copies.
  if (pc->sbiterset == 0 && d->isroot != 0) {
    brpcsetsbiters(s, pc, static_cast<int32_t>(std::min(mipctrs(s).iters, 2e9)), p.m, ncand);
  }
  if (vb == 0 && pc->sbiterlimit <= 1 && env->par[P_ZELV_PAR_SBMAXITERS].i == -1 &&
      s->main->restartsdone == 0) {
    return leanselect(node, w, col, reread, worklimit, work, proved);
  }
  evec<candrow> rows(static_cast<size_t>(ncand), candrow{}, envallocator<candrow>(env));
  for (int32_t k = 0; k < ncand; ++k) {
    rows[k] = candrow{info->cand[k], k, z, z, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0, 0.0};
  }
  evec<double> slackcache(static_cast<size_t>(2 * std::max(brcolscorerows(node, w), 1)), 0.0,
                          envallocator<double>(env));
  const int bonly = boundonly(s);
  auto colscore = [&](candrow &r) {
    if (r.colsc >= 0) return 0;
    const double f = x[r.col] - std::floor(x[r.col]);
    int rc = brcolscore(node, w, bonly, r.col, slackcache.data(), &r.colsd, f, 1.0 - f, &r.colsu, work);
    r.colsc = pairscore(r.colsu, r.colsd);
    return rc;
  };
  bool valid = false;
  bool hadunrel = false;  // strong branching met unreliable candidates
  int32_t pick = -1;  // a candidate fixed by strong branching
  int rc = 0;
  const int32_t savedreliab = pc->reliab;
  const int32_t savedlimit = pc->sbiterlimit;
  if (vb == 0 && hasbasis && s->sbcands != 0) {
    // Reliability threshold: automatic when negative.
    if (pc->reliab < 0) {
      const int32_t m = -pc->reliab;
      if (mipctrs(s).watch[MIPSW_STRONG].work < 0.01 * work->work) {
        pc->reliab = NOSTALL;
        pc->sbiterlimit = -1;
      } else if (pc->sbiters != 0) {
        const double r = std::trunc(mipitercount(s) / pc->sbiters);
        pc->reliab = r > 0 ? static_cast<int32_t>(std::min<double>(r, m)) : 1;
      } else {
        pc->reliab = m;
      }
    }
    // The unreliable candidates.
    evec<int32_t> unrel{envallocator<int32_t>(env)};
    for (int32_t k = 0; k < ncand; ++k) {
      if (brpcunreliable(w, node, pc, rows[k].col) != 0) unrel.push_back(k);
    }

    const int32_t given = env->par[P_ZELV_PAR_SBMAXCANDS].i;
    int32_t maxcands = 100, stalllimit = 2;
    if (given > 0) {
      maxcands = given;
      stalllimit = NOSTALL;
    }
    const int32_t u2 = static_cast<int32_t>(unrel.size());
    hadunrel = u2 > 0;
    if (u2 > 0) {
      const int32_t e = std::min(u2, maxcands);
      if (stalllimit < u2 || maxcands < u2) {
        // Ranking: pseudocost scores at threshold 1; candidates without observations above all
        // others by their column scores.
        const int32_t kept = pc->reliab;
        pc->reliab = 1;
        double best = 0.0;
        for (int32_t k : unrel) {
          double dn = 0, up = 0;
          brpcscore(w, pc, nullptr, rows[k].col, &dn, &up, x[rows[k].col]);
          rows[k].key = pairscore(dn, up);
          best = std::max(best, rows[k].key);
        }
        for (int32_t k : unrel) {
          if (brpcunreliable(w, node, pc, rows[k].col) == 0) continue;
          rc = colscore(rows[k]);
          if (rc != 0) break;
          double id = 0, iu = 0;
          brpcscore(w, inf, nullptr, rows[k].col, &id, &iu, 0.5);
          const double q = pairscore(id, iu);
          rows[k].key = (rows[k].colsc + 2.0 * best) * (1.0 + (q * 0.001 - 1e-8) / std::max(p.n, 1));
        }
        pc->reliab = kept;
        std::stable_sort(unrel.begin(), unrel.end(),
                         [&](int32_t a, int32_t b) { return rows[a].key > rows[b].key; });
      }
      const double scale = std::pow(1.0 / (d->depth + 1.0), c < INF ? 0.1 : 0.2);
      double best = 0.0;
      int32_t stall = 0;
      // The positions of the ranked list whose results were found.
      evec<char> done(static_cast<size_t>(e), 0, envallocator<char>(env));
      bool infeasible = false;
      // All work of the evaluation is strong-branching work (the trials' solves included).
      const double w0 = work->work;
      std::optional<mipswphase> sb(std::in_place, mipctrs(s).watch, MIPSW_STRONG, work);
      if (pc->sbiterlimit == 1) {
        // With more than 10 candidates the node's basis is solved once first, as for strong
        // branching: a node whose LP record is not the LP's optimum (its bounds moved since the
        // solve) has its record read again and is selected over the candidates read, one whose
        // basis is infeasible now is done, and one without an answer gets no estimates.
        bool skip = false;
        if (u2 > 10) {
          const int32_t nn = p.n;
          const int32_t mm = lp->data->numconstrs;
          evec<int32_t> basis(static_cast<size_t>(nn + mm + 1), 0, envallocator<int32_t>(env));
          const bool have = lpgetbasis(lp, basis.data(), basis.data() + nn) == 0;
          trialstart ts;
          rc = trialbegin(w, have ? basis.data() : nullptr, have ? basis.data() + nn : nullptr, &ts, work);
          if (rc == 0 && ts.outcome == 0 && ts.resolved != 0 && reread == 0) {
            pc->reliab = savedreliab;
            pc->sbiterlimit = savedlimit;
            sb.reset();
            bool again = false;
            rc = rereadnode(node, w, &again, work);
            if (rc != 0 || !again) return rc;
            return selectcol(node, w, col, 1, worklimit, work, proved);
          }
          if (rc == 0 && ts.outcome < 0) infeasible = true;
          if (rc == 0 && ts.outcome == 3) skip = true;
        }
        // One-pivot estimates of both children.
        for (int32_t t = 0; t < e && rc == 0 && !infeasible && !skip; ++t) {
          candrow &r = rows[unrel[t]];
          // One dual step from the optimal basis measures both children; it proves neither.
          rc = pivotvalues(lp, r.col, x[r.col], z, c, &r.dn, &r.up, work);
          if (rc != 0) break;
          r.proven = 0;
          done[t] = 1;
          if (r.dn >= c && r.up >= c) {
            infeasible = true;
            break;
          }
          if (r.dn >= c || r.up >= c) {
            stall = 0;
            continue;
          }
          const double sc = pairscore(r.up - z, r.dn - z);
          if (sc <= best) {
            if (++stall >= stalllimit) break;
          } else {
            best = sc;
            stall = 0;
          }
        }
      } else {
        // Strong branching: both children solved from the node's basis.
        const int32_t nn = p.n;
        const int32_t mm = lp->data->numconstrs;
        evec<int32_t> basis(static_cast<size_t>(nn + mm + 1), 0, envallocator<int32_t>(env));
        const bool have = lpgetbasis(lp, basis.data(), basis.data() + nn) == 0;
        trialstart ts;
        rc = trialbegin(w, have ? basis.data() : nullptr, have ? basis.data() + nn : nullptr, &ts, work);
        ts.exact = d->isroot != 0 && mipinparallel(s) == 0 ? 1 : 0;
        if (rc == 0 && ts.outcome == 0 && ts.resolved != 0 && reread == 0) {
          pc->reliab = savedreliab;
          pc->sbiterlimit = savedlimit;
          sb.reset();
          bool again = false;
          rc = rereadnode(node, w, &again, work);
          if (rc != 0 || !again) return rc;
          return selectcol(node, w, col, 1, worklimit, work, proved);
        }
        if (rc == 0 && ts.outcome < 0) infeasible = true;
        const double itlimit = pc->sbiterlimit >= 2 ? pc->sbiterlimit : -1.0;
        double iters = 0.0;
        // At the root, binary candidates of one orbit of the search's symmetry share one
        // evaluation: a child of one is the image of the same child of the other under a
        // permutation that maps the problem, its bounds and its objective onto themselves, so
        // both children bound the same values. rep[t] is the position evaluated for position t
        // (t itself for the first binary of its orbit and for every other candidate); reduced
        // lists the positions evaluated, in ranked order.
        evec<int32_t> rep(static_cast<size_t>(e), 0, envallocator<int32_t>(env));
        evec<int32_t> reduced{envallocator<int32_t>(env)};
        reduced.reserve(static_cast<size_t>(e));
        const symrec *sym = d->isroot != 0 ? s->sym : nullptr;
        if (sym != nullptr && sym->ngens > 0 && sym->n == nn && sym->orbit != nullptr) {
          evec<int32_t> first(static_cast<size_t>(nn), -1, envallocator<int32_t>(env));
          for (int32_t t = 0; t < e; ++t) {
            const int32_t j = rows[unrel[t]].col;
            rep[t] = t;
            if (p.vtype[j] == 'B') {
              const int32_t o = sym->orbit[j];
              if (o >= 0 && o < nn) {
                if (first[o] >= 0) {
                  rep[t] = first[o];
                } else {
                  first[o] = t;
                }
              }
            }
            if (rep[t] == t) reduced.push_back(t);
          }
          workadd(work, 2.0 * static_cast<double>(e) * work->rate);
        } else {
          for (int32_t t = 0; t < e; ++t) {
            rep[t] = t;
            reduced.push_back(t);
          }
        }
        const int32_t ne = static_cast<int32_t>(reduced.size());
        // A given number of candidates may be split over jobs, outside the parallel phase, on
        // the threads the search does not keep busy with its own jobs.
        const int32_t jobs = given > 0 && mipinparallel(s) == 0
                                 ? std::max(1, s->main->threads - mipthreadsused(s->main))
                                 : 1;
        bool parallel = false;
        if (rc == 0 && ts.outcome == 0 && ts.saved != 0 && have && jobs >= 2 && ne >= JOBMINCANDS &&
            lp->data->numqnzs == 0) {
          evec<int32_t> cols(static_cast<size_t>(ne), 0, envallocator<int32_t>(env));
          evec<double> vals(static_cast<size_t>(ne), 0.0, envallocator<double>(env));
          evec<double> ups(static_cast<size_t>(ne), 0.0, envallocator<double>(env));
          evec<double> dns(static_cast<size_t>(ne), 0.0, envallocator<double>(env));
          evec<int> prv(static_cast<size_t>(ne), 0, envallocator<int>(env));
          evec<char> hasdn(static_cast<size_t>(ne), 0, envallocator<char>(env));
          evec<double> pups(static_cast<size_t>(ne), -INF, envallocator<double>(env));
          evec<double> pdns(static_cast<size_t>(ne), -INF, envallocator<double>(env));
          evec<char> skp(static_cast<size_t>(ne), 0, envallocator<char>(env));
          for (int32_t q = 0; q < ne; ++q) {
            cols[q] = rows[unrel[reduced[q]]].col;
            vals[q] = x[cols[q]];
          }
          // The jobs get what the round's limit leaves after the base solve: each stops before a
          // candidate once its own trials spent that much, as the sequential round stops once
          // the round's work reaches the limit.
          const double jobslimit = worklimit < INF ? worklimit - (work->work - w0) : INF;
          rc = sbparallel(w, basis.data(), jobs, cols.data(), vals.data(), ne, z, itlimit,
                          jobslimit, ts.exact, sbreuse.load(std::memory_order_relaxed) != 0,
                          ups.data(), dns.data(), prv.data(), hasdn.data(), pups.data(),
                          pdns.data(), skp.data(), &iters, &parallel, work);
          if (rc == 0 && parallel) {
            // The results as the sequential round reads them: it stops at the first candidate
            // with both children infeasible; a candidate its job skipped takes no part.
            for (int32_t q = 0; q < ne; ++q) {
              candrow &r = rows[unrel[reduced[q]]];
              if (skp[q] != 0) {
                r.proven = 0;
                r.prdn = r.prup = -INF;
                continue;
              }
              r.up = ups[q];
              r.proven = prv[q];
              r.prup = pups[q];
              if (hasdn[q] != 0) r.dn = dns[q];
              r.prdn = pdns[q];
              done[reduced[q]] = 1;
              if (r.dn >= INF && r.up >= INF) {
                infeasible = true;
                break;
              }
            }
          }
        }
        // A trial's optimal point that lies in a side of a later candidate (its column at or
        // below the floor of its node value, or at or above the ceiling) is a point of that
        // side's LP: its objective bounds that LP's optimum from above. When it did not rise
        // above the node's value the side is settled at the node's value without a trial of its
        // own; in any case the smallest such objective per side bounds the candidate's score,
        // and a candidate whose bound cannot beat the best score so far is not evaluated. Both
        // serve the scores only: a side settled so proves nothing (no proven bit, no child
        // bound), so it fixes no column, prunes no child and raises no bound.
        const bool reuse = sbreuse.load(std::memory_order_relaxed) != 0 && !parallel;
        evec<double> bestdn(reuse ? static_cast<size_t>(ne) : 0, INF, envallocator<double>(env));
        evec<double> bestup(reuse ? static_cast<size_t>(ne) : 0, INF, envallocator<double>(env));
        evec<char> settled(reuse ? static_cast<size_t>(ne) : 0, 0, envallocator<char>(env));
        evec<int> later(reuse ? static_cast<size_t>(ne) : 0, 0, envallocator<int>(env));
        evec<double> laterx(reuse ? static_cast<size_t>(ne) : 0, 0.0, envallocator<double>(env));
        auto reusepoint = [&](int32_t q, double lpobj) -> int {
          if (!reuse || lpobj <= -INF || q + 1 >= ne) return 0;
          const int32_t cnt = ne - q - 1;
          for (int32_t h = 0; h < cnt; ++h) later[h] = rows[unrel[reduced[q + 1 + h]]].col;
          const int r = spxgetxsel(lp, 0, cnt, later.data(), laterx.data());
          if (r == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
          if (r != 0) return r;
          workadd(work, 2.0 * static_cast<double>(cnt) * work->rate);
          sbnotepoint(
              cnt, q + 1, 1, laterx.data(), lpobj, z,
              [&](int32_t pos) { return std::floor(x[later[pos - q - 1]]); }, bestdn.data(),
              bestup.data(), settled.data());
          return 0;
        };
        for (int32_t q = 0; q < ne && rc == 0 && ts.outcome == 0 && !parallel; ++q) {
          if (q > 0 && work->work - w0 >= worklimit) break;
          const int32_t t = reduced[q];
          candrow &r = rows[unrel[t]];
          const double v = x[r.col];
          const double f = std::floor(v);
          double obj = 0;
          int proven = 0;
          double lpobj = -INF;
          bool skipped = false;
          if (reuse && (settled[q] & 2) != 0) {
            r.up = z;
            r.proven = 0;
            sbsettledcount.fetch_add(1, std::memory_order_relaxed);
            notifyreuse(lp, r.col, 1, BRSB_SETTLED, z, -INF);
          } else if (reuse && bestdn[q] < INF && bestup[q] < INF &&
                     pairscore(bestdn[q] - z, bestup[q] - z) <= best) {
            skipped = true;
          } else {
            rc = sbtrial(w, r.col, true, f + 1.0, &ts, z, itlimit, &obj, &proven, &iters, work,
                         &r.prup, &lpobj);
            if (rc != 0) break;
            r.up = obj <= -INF ? z : obj;
            r.proven = proven != 0 ? 2 : 0;
            if (reuse) {
              notifyreuse(lp, r.col, 1, lpobj > -INF ? BRSB_TRIAL : BRSB_NOPOINT, r.up, lpobj);
            }
            rc = reusepoint(q, lpobj);
            if (rc != 0) break;
          }
          if (!skipped && r.up < INF) {
            if (reuse && (settled[q] & 1) != 0) {
              r.dn = z;
              sbsettledcount.fetch_add(1, std::memory_order_relaxed);
              notifyreuse(lp, r.col, 0, BRSB_SETTLED, z, -INF);
            } else if (reuse && bestdn[q] < INF && pairscore(bestdn[q] - z, r.up - z) <= best) {
              skipped = true;
            } else {
              rc = sbtrial(w, r.col, false, f, &ts, z, itlimit, &obj, &proven, &iters, work,
                           &r.prdn, &lpobj);
              if (rc != 0) break;
              r.dn = obj <= -INF ? z : obj;
              if (proven != 0) r.proven |= 1;
              if (reuse) {
                notifyreuse(lp, r.col, 0, lpobj > -INF ? BRSB_TRIAL : BRSB_NOPOINT, r.dn, lpobj);
              }
              rc = reusepoint(q, lpobj);
              if (rc != 0) break;
            }
          }
          if (skipped) {
            // Not evaluated: its results take no part (a side trial already run included).
            sbskippedcount.fetch_add(1, std::memory_order_relaxed);
            notifyreuse(lp, r.col, -1, BRSB_SKIPPED, -INF, -INF);
            r.proven = 0;
            r.prdn = r.prup = -INF;
            if (++stall >= stalllimit) break;
            continue;
          }
          done[t] = 1;
          if (r.dn >= INF && r.up >= INF) {
            infeasible = true;
            break;
          }
          if (r.dn >= INF || r.up >= INF) {
            stall = 0;
            continue;
          }
          const double sc = pairscore(r.dn - z, r.up - z);
          if (sc > best) {
            best = sc;
            stall = 0;
          } else if (++stall >= stalllimit) {
            break;
          }
        }
        // The merged candidates take their representatives' results.
        for (int32_t t = e - 1; t >= 0 && rc == 0 && !infeasible; --t) {
          if (rep[t] == t || done[rep[t]] == 0) continue;
          const candrow &from = rows[unrel[rep[t]]];
          candrow &r = rows[unrel[t]];
          r.up = from.up;
          r.dn = from.dn;
          r.proven = from.proven;
          r.prdn = from.prdn;
          r.prup = from.prup;
          done[t] = 1;
        }
        pc->sbiters += iters;
        // The node's state back in the LP for the children.
        if (rc == 0) {
          rc = trialend(w, &ts, work);
        } else {
          ctx->stamp = -1.0;
        }
      }
      sb.reset();
      // Results: observations, the cache, fixings (applied to the node together).
      const bool fix = env->par[P_ZELV_PAR_SBFIX].i != 0;
      evec<int32_t> fixcols{envallocator<int32_t>(env)};
      evec<double> fixvals{envallocator<double>(env)};
      evec<char> fixsenses{envallocator<char>(env)};
      auto addfix = [&](int32_t j, char sense, double value) {
        fixcols.push_back(j);
        fixvals.push_back(value);
        fixsenses.push_back(sense);
      };
      for (int32_t t = 0; t < e && rc == 0 && !infeasible; ++t) {
        if (done[t] == 0) continue;
        candrow &r = rows[unrel[t]];
        const int32_t j = r.col;
        const bool cont = p.vtype[j] == 'C';
        const double v = x[j];
        const double f = v - std::floor(v);
        const double ddist = cont ? -std::fabs(v) : -f;
        const double udist = cont ? 1.0 : 1.0 - f;
        r.dn = std::max(r.dn, z);
        r.up = std::max(r.up, z);
        if (r.dn < c && r.up < c) {
          rc = brpcsbstore(env, w, pc, j, v, ddist, (r.dn - z) * scale, udist, (r.up - z) * scale);
          if (rc != 0) break;
        }
        if (r.dn >= c && r.up >= c) {
          infeasible = true;
          break;
        }
        if (r.dn >= c) {
          if (c < INF) brpcupdate(pc, j, ddist, (c - z) * scale);
          if (fix && !cont) {
            addfix(j, '>', std::ceil(v));
            pick = t;
          }
        } else {
          brpcupdate(pc, j, ddist, (r.dn - z) * scale);
        }
        if (rc != 0) break;
        if (r.up >= c) {
          if (c < INF) brpcupdate(pc, j, udist, (c - z) * scale);
          if (fix && !cont) {
            addfix(j, '<', std::floor(v));
            pick = t;
          }
        } else {
          brpcupdate(pc, j, udist, (r.up - z) * scale);
        }
      }
      // At the root the children's smaller bound over the evaluated integer candidates bounds
      // every solution (outside the parallel phase).
      if (rc == 0 && !infeasible && d->isroot != 0 && mipinparallel(s) == 0) {
        double raise = -INF;
        for (int32_t t = 0; t < e && rc == 0; ++t) {
          if (done[t] == 0) continue;
          const candrow &r = rows[unrel[t]];
          if (p.vtype[r.col] == 'C') continue;
          if (r.proven == 3) raise = std::max(raise, std::min(r.dn, r.up));
          rc = sbrootrecords(s, r.col, x[r.col], z, (r.proven & 1) != 0 ? r.dn - z : -1.0,
                             (r.proven & 2) != 0 ? r.up - z : -1.0);
        }
        if (raise > -INF && raise < INF) mipraisebestbd(s, raise);
      }
      pc->reliab = savedreliab;
      pc->sbiterlimit = savedlimit;
      if (rc != 0) return rc;
      if (infeasible) {
        d->status = NODE_INFEASIBLE;
        return 0;
      }
      bool changed = false;
      rc = sbapplyfixings(node, w, static_cast<int32_t>(fixcols.size()), fixcols.data(),
                          fixvals.data(), fixsenses.data(), &changed, work);
      if (rc != 0) return rc;
      if (changed) {
        // The node is solved again over the fixings.
        (void)pick;
        d->status = NODE_OPEN;
        return 0;
      }
    }
  }
  pc->reliab = savedreliab;
  pc->sbiterlimit = savedlimit;
  // Estimates of every candidate (a fresh strong-branch result wins exact ties).
  for (int32_t k = 0; k < ncand; ++k) {
    candrow &r = rows[k];
    brpcscore(w, pc, rct, r.col, &r.dnest, &r.upest, x[r.col]);
    if (brpcsbcached(w, pc, r.col, x[r.col]) != 0) {
      if (r.dnest > 1e-6) r.dnest *= 1.0001;
      if (r.upest > 1e-6) r.upest *= 1.0001;
    }
  }
  // What fixing a binary candidate forces raises its estimates.
  if (hadunrel || s->main->restartsdone == 0) {
    evec<int32_t> cols(static_cast<size_t>(ncand), 0, envallocator<int32_t>(env));
    evec<double> dn(static_cast<size_t>(ncand), 0.0, envallocator<double>(env));
    evec<double> up(static_cast<size_t>(ncand), 0.0, envallocator<double>(env));
    for (int32_t k = 0; k < ncand; ++k) {
      cols[k] = rows[k].col;
      dn[k] = rows[k].dnest;
      up[k] = rows[k].upest;
    }
    rc = brimplest(node, w, x, ncand, cols.data(), dn.data(), up.data(), work);
    if (rc != 0) return rc;
    for (int32_t k = 0; k < ncand; ++k) {
      rows[k].dnest = dn[k];
      rows[k].upest = up[k];
    }
  }
  valid = true;
  int32_t n = ncand;
  auto keep = [&](auto &&pred) {
    int32_t m = 0;
    for (int32_t k = 0; k < n; ++k) {
      if (pred(rows[k])) std::swap(rows[m++], rows[k]);
    }
    if (m > 0) n = m;
  };
  // Pre-filters: priorities, moderate values, implied integers, tight partitioning rows.
  if (n >= 2) {
    evec<int32_t> cols(static_cast<size_t>(n), 0, envallocator<int32_t>(env));
    for (int32_t k = 0; k < n; ++k) cols[k] = rows[k].col;
    int32_t kept = n;
    rc = brprefilter(s, w->dom->lb, w->dom->ub, x, cols.data(), &kept, work);
    if (rc != 0) return rc;
    if (kept < n) {
      evec<char> mark(static_cast<size_t>(p.n), 0, envallocator<char>(env));
      for (int32_t k = 0; k < kept; ++k) mark[cols[k]] = 1;
      keep([&](const candrow &r) { return mark[r.col] != 0; });
    }
  }
  if (vb == 3) {
    if (hasbasis && n >= 2) {
      int32_t chosen = -1;
      rc = fullstrong(w, x, rows.data(), n, z, c, reread, &chosen, work);
      if (rc != 0) return rc;
      if (chosen == -3) {
        bool again = false;
        rc = rereadnode(node, w, &again, work);
        if (rc != 0 || !again) return rc;
        return selectcol(node, w, col, 1, worklimit, work, proved);
      }
      if (chosen == -2) {
        d->status = NODE_INFEASIBLE;
        *col = -1;
        return 0;
      }
      if (chosen >= 0) {
        *col = rows[chosen].col;
        keepproved(s, rows[chosen].prdn, rows[chosen].prup, proved);
        return 0;
      }
    }
  }
  // Filter cascade in three stages of rising strictness.
  auto filter = [&](double frac) {
    double b = -INF;
    for (int32_t k = 0; k < n; ++k) b = std::max(b, rows[k].key);
    keep([&](const candrow &r) { return r.key >= b * frac - 2e-8; });
  };
  const double reference = s->main->restartsdone == 0
                               ? (c < INF ? (c - z) * 0.01 : std::fabs(z) * 0.0001 + 0.0001)
                               : 0.0;
  const double fracs[3] = {0.7, 0.98, 0.9999999999};
  const double inffracs[3] = {0.7, 0.9, 0.9999999999};
  const double spanfracs[3] = {0.5, 0.8, 0.9999999999};
  const double gmifracs[3] = {0.5, 0.95, 0.9999999999};
  const bool nodepre = env->par[P_ZELV_PAR_NODEPRE].i != 0;
  // Tableau-row filter (off with ZELV_PAR_GMICUTBRANCH 0): keeps the candidates whose own
  // tableau row gives the deepest mixed-integer cut, scored once per selection. Its work stays
  // within 1% of the worker's work plus a fixed allowance at the top level (ten times that for
  // the final call); beyond a keep limit only the best-ranked candidates are scored, and the
  // loosest stage leaves a long list alone.
  bool gmiscored = false;
  auto gmifilter = [&](bool final, int stage) -> int {
    if (env->par[P_ZELV_PAR_GMICUTBRANCH].i == 0 || n < 2) return 0;
    double budget = 0.01 * work->work + (env->submiplevel == 0 ? 1e7 * work->rate : 0.0);
    if (final) budget *= 10.0;
    const double spent = w->gmiwork;
    if (spent > budget) return 0;
    int32_t keepmax = final ? 50 : 200;
    if (spent > 0.1 * budget) {
      keepmax = std::max<int32_t>(25, static_cast<int32_t>(std::floor(keepmax * (1.0 - spent / budget))));
    }
    if (n > keepmax) {
      if (!final && stage == 0) return 0;
      for (int32_t k = 0; k < n; ++k) {
        const double f = x[rows[k].col] - std::floor(x[rows[k].col]);
        rows[k].key = 10000.0 * pairscore(rows[k].upest, rows[k].dnest) + std::min(f, 1.0 - f);
      }
      std::stable_sort(rows.begin(), rows.begin() + n,
                       [](const candrow &a, const candrow &b) { return a.key > b.key; });
      n = keepmax;
    }
    if (!gmiscored) {
      evec<int32_t> cols(static_cast<size_t>(n), 0, envallocator<int32_t>(env));
      evec<double> scores(static_cast<size_t>(n), 0.0, envallocator<double>(env));
      for (int32_t k = 0; k < n; ++k) cols[k] = rows[k].col;
      int done = 0;
      const double before = work->work;
      const int r = sepgomorydisp2(s, ctx, w->dom->lb, w->dom->ub, x, n, cols.data(),
                                   scores.data(), &done, work);
      w->gmiwork += work->work - before;
      if (r != 0 || done == 0) return r;
      for (int32_t k = 0; k < n; ++k) rows[k].gmi = scores[k];
      gmiscored = true;
    }
    for (int32_t k = 0; k < n; ++k) rows[k].key = rows[k].gmi;
    filter(final ? 0.9999999999 : gmifracs[stage]);
    return 0;
  };
  for (int stage = 0; stage < 3 && n >= 2 && rc == 0 && vb <= 1; ++stage) {
    bool colpart = true;
    if (vb == 0 && hasbasis) {
      double A = 0, B = 0;
      for (int32_t k = 0; k < n; ++k) {
        A = std::max(A, rows[k].dnest);
        B = std::max(B, rows[k].upest);
      }
      if (A > reference && B > reference) {
        for (int32_t k = 0; k < n; ++k) rows[k].key = pairscore(rows[k].upest, rows[k].dnest);
        filter(fracs[stage]);
      } else if (A > reference || B > reference) {
        for (int32_t k = 0; k < n && rc == 0; ++k) {
          rc = colscore(rows[k]);
          rows[k].key = pairscore(pairscore(rows[k].dnest, rows[k].colsd), pairscore(rows[k].upest, rows[k].colsu));
        }
        filter(fracs[stage]);
        colpart = false;
      }
    }
    // Column scores (skipped in the middle stage when the objective plays no part).
    if (colpart && n >= 2 && !(bonly != 0 && stage == 1)) {
      for (int32_t k = 0; k < n && rc == 0; ++k) {
        rc = colscore(rows[k]);
        rows[k].key = rows[k].colsc;
      }
      filter(fracs[stage]);
    }
    // Inference filter: binaries without observations (or outside their bounds) first.
    if (nodepre && n >= 2) {
      for (int32_t k = 0; k < n; ++k) {
        const int32_t j = rows[k].col;
        if (p.vtype[j] != 'B') {
          rows[k].key = 0.0;
        } else if (x[j] < w->dom->lb[j] - 1e-6 || x[j] > w->dom->ub[j] + 1e-6 || brpchasboth(inf, j) == 0) {
          rows[k].key = INF;
        } else {
          double id = 0, iu = 0;
          brpcscore(w, inf, nullptr, j, &id, &iu, 0.5);
          rows[k].key = pairscore(id, iu);
        }
      }
      filter(inffracs[stage]);
    }
    // Group filter: the candidates of the node's largest sub-orbits.
    if (d->orbits != nullptr && n >= 2) {
      evec<int32_t> cols(static_cast<size_t>(n), 0, envallocator<int32_t>(env));
      for (int32_t k = 0; k < n; ++k) cols[k] = rows[k].col;
      int32_t kept = n;
      rc = brgroupfilter(env, d->orbits, cols.data(), &kept, work);
      if (rc != 0) break;
      if (kept < n) {
        std::sort(cols.begin(), cols.begin() + kept);
        keep([&](const candrow &r) { return std::binary_search(cols.begin(), cols.begin() + kept, r.col); });
      }
    }
    if (n >= 2) {
      rc = gmifilter(false, stage);
      if (rc != 0) break;
    }
    // LP-span filter: columns whose LP value travelled furthest over the worker's node LPs,
    // measured against their room at the node.
    if (n >= 2) {
      for (int32_t k = 0; k < n; ++k) {
        const int32_t j = rows[k].col;
        const double span = std::min(std::max(w->seenhi[j] - w->seenlo[j], 0.0), 1000.0);
        const double room = std::max(std::min(w->dom->ub[j] - w->dom->lb[j], 1000.0), 1.0);
        rows[k].key = span / room + 1.0;
      }
      workadd(work, 3.0 * n * work->rate);
      filter(spanfracs[stage]);
    }
  }
  if (rc != 0) return rc;
  (void)valid;
  // The tableau-row filter at its tightest before the final choice.
  if (vb != 2 && n >= 2) {
    rc = gmifilter(true, 2);
    if (rc != 0) return rc;
  }
  // Most fractional among what is left, the first one on ties.
  int32_t best = 0;
  double bestfrac = -1.0;
  for (int32_t k = 0; k < n; ++k) {
    const double f = x[rows[k].col] - std::floor(x[rows[k].col]);
    const double dist = std::min(f, 1.0 - f);
    if (dist > bestfrac) {
      bestfrac = dist;
      best = k;
    }
  }
  *col = rows[best].col;
  keepproved(s, rows[best].prdn, rows[best].prup, proved);
  return 0;
}

// Creates the child of a two-way column branching on col in direction dir (0: col <= bound,
// 1: col >= bound) with its branching record at the value at; on an error it releases both
// children made so far. The bound is the branching itself: it is recorded whatever its size
// (a child without it would repeat its parent); apply 0 makes the child without it (the node's
// bounds hold it already). 0 or an error code.
int brcolchild(mipnode *node, mipsearch *s, mipnode *child[2], int dir, int32_t col, double at,
               double bound, workctr *work, int apply = 1) {
  ZLVenv *env = mipenv(s);
  const char sense = dir == 0 ? '<' : '>';
  int rc = nodecreate(node, s, &child[dir]);
  if (rc == 0 && apply != 0) {
    rc = nodeapplybdchgs(child[dir], nullptr, nullptr, 1, &col, &bound, &sense, 1, work);
  }
  if (rc != 0) {
    for (int k = 0; k < 2; ++k) {
      if (child[k] != nullptr) noderelease(env, child[k], nullptr, NODE_GONE);
    }
    return rc;
  }
  mipnodedata *cd = child[dir]->data;
  child[dir]->brcol = col;
  child[dir]->brdir = sense;
  cd->brcol = col;
  cd->brval = at;
  cd->brdir = sense;
  return 0;
}

}  // namespace

int brselect(mipnode *node, mipworker *w, int32_t *col, workctr *work) {
  return selectcol(node, w, col, 0, INF, work);
}

int brselect(mipnode *node, mipworker *w, int32_t *col, double worklimit, int nochildren,
             workctr *work) {
  if (nochildren == 0) return selectcol(node, w, col, 0, worklimit, work);
  *col = -1;
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  int32_t vb = s->varbranch;
  if (vb == -1) vb = s->quickdive != 0 ? 1 : 0;
  if (vb != 0 || d->status != NODE_BRANCH || d->lp == nullptr || d->lp->ncand[0] <= 0) return 0;
  int32_t unused = -1;
  int rc = selectcol(node, w, &unused, 0, worklimit, work);
  if (rc != 0 || d->status != NODE_BRANCH) return rc;
  // Nothing was fixed: the node stays as it was solved, and its LP takes the node's bounds and
  // optimal basis back from the trials, for the steps that read the LP next (the tableau rows
  // of the cut separators among them).
  nodelpctx *ctx = w->ctx;
  ZLVmodel *lp = ctx->lp;
  if (ctx->stamp == node->number && lp->status == ZLV_OPTIMAL) return 0;
  const int32_t n = s->prob.n;
  const int32_t m = lp->data->numconstrs;
  mdlsetbndsdirect(lp, w->dom->lb, w->dom->ub);
  if (d->packedbasis == nullptr) return 0;
  if (nodelpctxrows(env, ctx, m) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  if (nodeunpackbasis(node, n, m, ctx->vbasis, ctx->cbasis) != 0) return 0;
  lp->env->par[P_Cutoff].d = brlpcutoff(mipcutoffval(s));
  mdlfreelpwork(&lp->lpwork);
  mipswphase sb(mipctrs(s).watch, MIPSW_STRONG, work);
  rc = miprelaxsolve(lp, 1, ctx->vbasis, ctx->cbasis, work);
  sb.end();
  if (rc == 100001) return 0;
  if (rc != 0) return rc;
  if (lp->status == ZLV_OPTIMAL) ctx->stamp = node->number;
  return 0;
}

int brpivotfix(mipnode *node, mipworker *w, int32_t j, double *pair, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  nodelpctx *ctx = w->ctx;
  ZLVmodel *lp = ctx->lp;
  // Only from the node's own optimal basis: strong-branching trials leave another state behind.
  if (ctx->stamp != node->number || lp->status != ZLV_OPTIMAL || lp->lpwork == nullptr) return 0;
  double dn = 0.0, up = 0.0;
  const int rc = pivotvalues(lp, j, d->lp->x[j], d->lpval, mipcutoffval(s), &dn, &up, work);
  if (rc != 0) return rc;
  pair[0] = std::max(pair[0], dn);
  pair[1] = std::max(pair[1], up);
  return 0;
}

void brvarprio(mipsearch *s, const mipworker *w, int32_t j, mipnode **child) {
  const brpctable *t = brpcof(s->main, BRPC_INF);
  if (t == nullptr || j < 0 || j >= t->n) return;
  double down = 0.0;
  double up = 0.0;
  brpcscore(w, t, nullptr, j, &down, &up, 0.5);
  const double grow[2] = {2.0 * down, 2.0 * up};
  for (int dir = 0; dir < 2; ++dir) {
    if (child[dir] == nullptr) continue;
    mipnodedata *cd = child[dir]->data;
    const double v = cd->prio + grow[dir];
    cd->prio = static_cast<int32_t>(std::min(v, 2e9));
  }
}

double brchildkey(const mipsearch *s, double b, int32_t nfrac, int32_t parentdepth, int deep) {
  const mipsearch *main = s->main != nullptr ? s->main : s;
  const double n = std::max(nfrac, 0);
  if (main->objstep == -MIP_INF) return n;
  const double d = main->rootfrac < 2 ? 1.0 : static_cast<double>(main->rootfrac);
  double key = b + std::max(std::fabs(b), 1.0) * 0x1p-48 * std::min(n / d, 1.0);
  if (deep != 0 && parentdepth > 100.0 * s->prob.n) key += std::max(std::fabs(key), 1.0) * 0x1p-45;
  return key;
}

int brboundsplit(mipnode *node, mipworker *w, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  int32_t pick = -1;
  double pickwidth = 2e9;
  double bestbin = 0.0;
  double split = 0.0;
  // The split of a general integer column: the middle of a finite range, else beyond -1e4 or
  // 9999 towards the infinite side (twice the finite bound once that lies further out).
  auto rangesplit = [](double lo, double up) {
    const bool loinf = mipinflb(lo);
    const bool upinf = mipinfub(up);
    if (!loinf && !upinf) return std::floor((lo + up) / 2);
    if (loinf && upinf) return 0.0;
    if (loinf) return up > -1e4 ? -1e4 : 2 * up;
    return lo < 1e4 ? 9999.0 : 2 * lo;
  };
  // Along a ray of the unbounded relaxation: the integer column that the ray drives furthest
  // towards a distant bound, split at zero (within its range).
  const nodelpinfo *info = d->lp;
  // The product columns of the bilinear rows: a continuous one among them is split spatially.
  // So is a column of a function row, argument or result.
  evec<char> product{envallocator<char>(env)};
  if (p.nbil > 0 || p.nfr > 0) {
    product.assign(static_cast<size_t>(p.n), 0);
    for (int32_t t = 0; t < p.nbil; ++t) {
      for (const int32_t j : {p.billeft[t], p.bilright[t]}) {
        if (mipbilcansplit(s, t, j, lb, ub)) product[j] = 1;
      }
    }
    for (int32_t t = 0; t < p.nfr; ++t) {
      for (const int32_t j : {nlrowargvar(p.frrows[t]), nlrowresvar(p.frrows[t])}) {
        if (mipbilsplittable(lb[j], ub[j], s->feastol)) product[j] = 1;
      }
    }
  }
  bool spatial = false;
  if (info != nullptr && info->hasray != 0 && info->ray != nullptr && info->raycap >= p.n) {
    double best = 0.0;
    for (int32_t j = 0; j < p.n; ++j) {
      if (!(ub[j] - lb[j] >= 1e-10)) continue;
      const bool cont = p.vtype[j] == 'C';
      if (cont && (product.empty() || product[j] == 0)) continue;
      const double r = info->ray[j];
      double reach = 0.0;
      if (r > 1e-10 && ub[j] >= 1e4) {
        reach = r * ub[j];
      } else if (r < -1e-10 && lb[j] <= -1e4) {
        reach = r * lb[j];
      }
      if (reach > best) {
        best = reach;
        pick = j;
        spatial = cont;
      }
    }
    if (spatial) return brspatial(node, w, pick, work);
    // Split at zero; a range without room at zero is split as the other general integers are,
    // so that a chain of unbounded children does not move one unit at a time.
    if (pick >= 0) split = lb[pick] <= 0.0 && ub[pick] >= 1.0 ? 0.0 : rangesplit(lb[pick], ub[pick]);
    if (work != nullptr) workadd(work, 2.0 * p.n * work->rate);
  }
  // The bilinear rows that the bounds do not decide: the narrowest of their product columns
  // that a split can shrink (far-out columns last, integer ones before continuous ones). A row
  // with a fixed product column is decided only while the other one has finite bounds: over an
  // infinite bound its envelopes are missing rows.
  if (pick < 0 && p.nbil > 0) {
    int32_t bil = -1;
    bool bilhuge = true, bilcont = true;
    double bilwidth = 1e100;
    for (int32_t t = 0; t < p.nbil; ++t) {
      const int32_t i = p.billeft[t], l = p.bilright[t];
      const bool finite = !mipinflb(lb[i]) && !mipinfub(ub[i]) && !mipinflb(lb[l]) && !mipinfub(ub[l]);
      if ((bndbilinfixed(p, t, lb, ub) != 0 && finite) ||
          bndbilinsat(p, t, lb, ub, s->feastol, work) != 0) {
        continue;
      }
      for (const int32_t v : {i, l}) {
        const double wv = ub[v] - lb[v];
        if (!(wv > s->inttol) || !mipbilcansplit(s, t, v, lb, ub)) continue;
        const bool huge = ub[v] <= -1e6 || lb[v] >= 1e6;
        const bool cont = p.vtype[v] == 'C';
        bool take = bil < 0 || (bilhuge && !huge);
        if (!take && huge == bilhuge) {
          take = (!cont && bilcont) || (cont == bilcont && wv < bilwidth);
        }
        if (take) {
          bil = v;
          bilhuge = huge;
          bilcont = cont;
          bilwidth = wv;
        }
      }
    }
    if (work != nullptr) workadd(work, 4.0 * p.nbil * work->rate);
    if (bil >= 0) return brspatial(node, w, bil, work);
  }
  // Function rows come next: the argument of a row that its box does not decide is split like
  // a product column, and a row whose argument is fixed gets one child with its result bounded
  // by the function's values there (only when that narrows the result: else the child would be
  // the node again).
  if (pick < 0 && p.nfr > 0) {
    int32_t arg = -1, fixedrow = -1;
    bool arghuge = true, argcont = true;
    double argwidth = 1e100;
    for (int32_t t = 0; t < p.nfr; ++t) {
      const nlrow *row = p.frrows[t];
      if (nlrowimplied(env, row, lb, ub, work) != 0) continue;
      const int32_t v = nlrowargvar(row);
      const double wv = ub[v] - lb[v];
      if (!(wv > 1e-10)) {
        const int32_t y = nlrowresvar(row);
        if (arg < 0 && fixedrow < 0 && brnlfixedtightens(row, lb[v], ub[v], lb[y], ub[y]) != 0) {
          fixedrow = t;
        }
        continue;
      }
      if (!(wv > s->inttol) || !mipbilsplittable(lb[v], ub[v], s->feastol)) continue;
      const bool huge = ub[v] <= -1e6 || lb[v] >= 1e6;
      const bool cont = p.vtype[v] == 'C';
      bool take = arg < 0 || (arghuge && !huge);
      if (!take && huge == arghuge) {
        take = (!cont && argcont) || (cont == argcont && wv < argwidth);
      }
      if (take) {
        arg = v;
        arghuge = huge;
        argcont = cont;
        argwidth = wv;
      }
    }
    if (arg >= 0) return brspatial(node, w, arg, work);
    if (fixedrow >= 0) return brnlfixedchild(node, w, fixedrow, work);
  }
  // Else a binary by its inference scores, else the narrowest general integer.
  int32_t unfixedcont = 0;
  const bool rayed = pick >= 0;
  for (int32_t j = 0; j < p.n && !rayed; ++j) {
    if (!(ub[j] - lb[j] >= 1e-10)) continue;
    if (p.vtype[j] == 'C') {
      ++unfixedcont;
      continue;
    }
    if (p.vtype[j] == 'B') {
      double score = 1e-10;
      const brpctable *t = brpcof(s->main, BRPC_INF);
      if (t != nullptr && j < t->n && brpchasboth(t, j) != 0) {
        double dn = 0.0, up = 0.0;
        brpcscore(w, t, nullptr, j, &dn, &up, 0.5);
        score = pairscore(dn, up);
      }
      if (pickwidth > 1.0 || score > bestbin) {
        pick = j;
        pickwidth = 1.0;
        bestbin = std::max(bestbin, score);
        split = lb[j];
      }
      continue;
    }
    const double width = mipinflb(lb[j]) || mipinfub(ub[j]) ? 2e9 : std::min(ub[j] - lb[j], 2e9);
    if (pick >= 0 && !(width < pickwidth)) continue;
    pick = j;
    pickwidth = width;
    split = rangesplit(lb[j], ub[j]);
  }
  if (work != nullptr) workadd(work, 3.0 * p.n * work->rate);
  if (pick < 0 && unfixedcont == 0) {
    // Every column is fixed: the node holds one point, its bounds. Submitted, it is decided.
    int improved = 0;
    const evec<double> point(lb, lb + p.n, envallocator<double>(env));
    const int rc = solsubmitnode(s, node, point.data(), SOL_NODELP, &improved, work);
    if (rc != 0) return rc;
    d->status = NODE_CUTOFF;
    return 0;
  }
  if (pick < 0) {
    // Every integer column is fixed: a leaf is closed by its point already; any other node is
    // decided by its LP alone and comes back (a bounded number of times).
    d->status = d->status == NODE_LEAF ? NODE_CUTOFF : NODE_INFORUNBD;
    return 0;
  }
  // The split stays within the column's range: both children hold points.
  split = std::max(std::min(split, ub[pick] - 1.0), lb[pick]);
  mipnode *child[2] = {nullptr, nullptr};
  for (int dir = 0; dir < 2; ++dir) {
    const double value = dir == 0 ? split : split + 1.0;
    const int rc = brcolchild(node, s, child, dir, pick, split, value, work);
    if (rc != 0) return rc;
    mipnodedata *cd = child[dir]->data;
    cd->estimate = d->estimate;
    cd->bound = std::max({cd->bound, d->bound, miplurkbdget(s, pick, cd->brdir, value)});
    cd->key = s->main->objstep == -MIP_INF ? 0.0 : cd->bound;
  }
  mipnode *order[2] = {child[0], child[1]};
  return nodehandover(env, w, order, 2);
}

int brbranch(mipnode *node, mipworker *w, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  const brpctable *pc = brpcof(s, BRPC_OBJ);
  const brpctable *pcrc = brpcof(s, BRPC_RC);
  // The set-partitioning mark holds from the root's branching on.
  if (d->isroot != 0) brsetparttake(s, w);
  // The node LP stops at the search's current cutoff (with the slack its solves keep).
  miplowercutoff(w->ctx, brlpcutoff(mipcutoffval(s)));
  // An unbounded LP without a proof, every SOS constraint closed: split on a column's bounds.
  if (d->status == NODE_BRANCH && d->lp != nullptr && d->lp->unbdsplit != 0 &&
      d->lp->nsosviol == 0) {
    return brboundsplit(node, w, work);
  }
  // A violated SOS constraint competes with the fractional columns: its pseudocost score,
  // weighted by ZELV_PAR_SOSBRRAT, against the best column score. Without pseudocost selection
  // (VarBranch above 0) or without an LP point the first violated set is branched first.
  if (d->status == NODE_BRANCH && d->lp != nullptr && d->lp->nsosviol > 0) {
    const nodelpinfo *info = d->lp;
    if (s->varbranch > 0 || info->x == nullptr || info->status != ZLV_OPTIMAL) {
      return brsos(node, w, info->sosviol[0], work);
    }
    const double ratio = env->par[P_ZELV_PAR_SOSBRRAT].d;
    double best = -1.0;
    // The largest down and up estimates, over the columns and the sides of the sets.
    double A = 0.0, B = 0.0;
    for (int32_t k = 0; k < info->ncand[0]; ++k) {
      const int32_t j = info->cand[k];
      double dn = 0.0, up = 0.0;
      brpcscore(w, pc, pcrc, j, &dn, &up, info->x[j]);
      best = std::max(best, pairscore(up, dn));
      A = std::max(A, dn);
      B = std::max(B, up);
    }
    int32_t set = -1;
    // The sets' sides by pseudocosts, kept for the combined scores below.
    evec<double> pcside(static_cast<size_t>(2 * info->nsosviol), 0.0, envallocator<double>(env));
    for (int32_t k = 0; k < info->nsosviol; ++k) {
      double left = 0.0, right = 0.0;
      brsospcsplit(w, s->prob, info->sosviol[k], info->x, pc, pcrc, s->inttol, &left,
                   &right);
      pcside[2 * k] = left;
      pcside[2 * k + 1] = right;
      A = std::max(A, left);
      B = std::max(B, right);
      const double score = pairscore(left, right) * ratio;
      if (score > best) {
        best = score;
        set = info->sosviol[k];
      }
    }
    workadd(work, 2.0 * (info->ncand[0] + info->nsosviol) * work->rate);
    // Estimates that say nothing yet (none beyond the reference gain) give way to the column
    // scores of the columns and of the sets' sides.
    const double cutoff = mipcutoffval(s);
    const double z = d->lpval;
    const double reference = s->main->restartsdone == 0
                                 ? (cutoff < 5e99 ? (cutoff - z) * 0.01 : std::fabs(z) * 0.0001 + 0.0001)
                                 : 0.0;
    // When only one side's estimates say something (one of the largest down and up estimates
    // beyond the reference gain), each side's estimate is combined with its column score.
    const bool onlyone = (A > reference) != (B > reference);
    if ((onlyone || !(A > reference)) && info->ncand[0] + info->nsosviol >= 2) {
      evec<double> cache(static_cast<size_t>(2 * std::max(brcolscorerows(node, w), 1)), 0.0,
                         envallocator<double>(env));
      best = -1.0;
      set = -1;
      for (int32_t k = 0; k < info->ncand[0]; ++k) {
        const int32_t j = info->cand[k];
        const double f = info->x[j] - std::floor(info->x[j]);
        double dn = 0.0, up = 0.0;
        const int rc = brcolscore(node, w, 0, j, cache.data(), &dn, f, 1.0 - f, &up, work);
        if (rc != 0) return rc;
        if (onlyone) {
          double pdn = 0.0, pup = 0.0;
          brpcscore(w, pc, pcrc, j, &pdn, &pup, info->x[j]);
          dn = pairscore(pdn, dn);
          up = pairscore(pup, up);
        }
        best = std::max(best, pairscore(up, dn));
      }
      for (int32_t k = 0; k < info->nsosviol; ++k) {
        double left = 0.0, right = 0.0;
        const int rc = brsoscolsplit(node, w, 0, info->sosviol[k], cache.data(), &left, &right, work);
        if (rc != 0) return rc;
        if (onlyone) {
          left = pairscore(pcside[2 * k], left);
          right = pairscore(pcside[2 * k + 1], right);
        }
        const double score = pairscore(left, right) * ratio;
        if (score > best) {
          best = score;
          set = info->sosviol[k];
        }
      }
    }
    if (set >= 0) return brsos(node, w, set, work);
  }
  int32_t j = -1;
  // What strong branching proved of the chosen column's children (-INF: nothing).
  double proved[2] = {-INF, -INF};
  int rc = selectcol(node, w, &j, 0, INF, work, proved);
  if (rc != 0 || d->status != NODE_BRANCH) return rc;
  if (j < 0 && d->lp != nullptr && d->lp->nsosviol > 0) return brsos(node, w, d->lp->sosviol[0], work);
  // Violated bilinear rows: a spatial branching on one of their product columns, unless the
  // integer column chosen takes precedence.
  const bool bilwork = d->lp != nullptr && d->lp->nbilviol > 0 && d->lp->bilsplit != 0;
  const bool nlwork = d->lp != nullptr && d->lp->nnlviol > 0 && d->lp->nlsplit != 0;
  if (bilwork || nlwork) {
    int32_t nint = j >= 0 ? 1 : 0;
    double intest[2] = {0.0, 0.0};
    const double *est = nullptr;
    if (j >= 0 && pc != nullptr && brpchasboth(pc, j) != 0) {
      brpcscore(w, pc, pcrc, j, &intest[0], &intest[1], d->lp->x[j]);
      est = intest;
    }
    int32_t c = -1;
    rc = brnlcands(node, w, &nint, est, &c, work);
    if (rc != 0 || nint < 0 || d->status != NODE_BRANCH) return rc;
    if (c < 0 && j < 0 && bilwork) c = brbilwidest(s, d->lp, w->dom->lb, w->dom->ub);
    if (c >= 0 && (j < 0 || std::fabs(d->lp->x[c]) <= 1e6)) {
      // The argument of a function that explodes over the column's range: splitting the result
      // where it feeds other nonlinear rows narrows more.
      if (s->prob.nfr > 0) {
        brnlindex nl;
        rc = brnlindexbuild(s, &nl);
        if (rc != 0) return rc;
        c = brnlredirect(s, &nl, c, w->dom->lb, w->dom->ub, work);
      }
      return brspatial(node, w, c, work);
    }
  }
  // Violated function rows that the scores left: a spatial branching on the argument of the
  // most violated one, or, with its argument fixed, its result bounded by the function there.
  if (j < 0 && nlwork) {
    int32_t fixedrow = -1;
    const int32_t c = brnlsplitcol(s, d->lp, w->dom->lb, w->dom->ub, &fixedrow);
    if (c >= 0) return brspatial(node, w, c, work);
    if (fixedrow >= 0) return brnlfixedchild(node, w, fixedrow, work);
  }
  // A point that still violates a convex quadratic constraint after its outer-approximation
  // cuts: the node is split on a column of the most violated constraint, and the children's
  // points get cuts of their own.
  if (j < 0 && d->lp != nullptr && d->lp->x != nullptr && s->prob.nqc > 0) {
    const int32_t c = brqcsplitcol(s, d->lp->x, w->dom->lb, w->dom->ub);
    if (c >= 0) return brspatial(node, w, c, work);
  }
  if (j < 0) {
    // Nothing to branch on although the node asks for branching: released so, the node would
    // take its subtree with it. It is solved again instead (an integral point then ends it as a
    // leaf with its point submitted); a node that keeps coming back so is given up as
    // interrupted, which never counts as a proof.
    d->status = d->isroot != 0 || ++d->requeues <= BRNOCOLRETRIES ? NODE_OPEN : NODE_INTERRUPTED;
    return 0;
  }
  const double v = d->lp->x[j];
  double gdown = 0.0, gup = 0.0;
  brpcscore(w, pc, pcrc, j, &gdown, &gup, v);
  // The candidates' estimates (those of binary candidates include what their fixing forces).
  // The estimate of a child: the LP value plus the cheaper side of every other candidate, and
  // the child's own side of the branching column.
  const int32_t nc = d->lp->ncand[0];
  const int32_t *cand = d->lp->cand;
  evec<double> dn(static_cast<size_t>(std::max(nc, 1)), 0.0, envallocator<double>(env));
  evec<double> up(static_cast<size_t>(std::max(nc, 1)), 0.0, envallocator<double>(env));
  double est = d->lpval;
  {
    bool unrel = false;
    for (int32_t k = 0; k < nc; ++k) {
      brpcscore(w, pc, pcrc, cand[k], &dn[k], &up[k], d->lp->x[cand[k]]);
      if (!unrel && brpcunreliable(w, node, pc, cand[k]) != 0) unrel = true;
    }
    if (nc > 0 && (unrel || s->main->restartsdone == 0)) {
      rc = brimplest(node, w, d->lp->x, nc, cand, dn.data(), up.data(), work);
      if (rc != 0) return rc;
    }
    for (int32_t k = 0; k < nc; ++k) {
      if (cand[k] == j) {
        gdown = dn[k];
        gup = up[k];
      } else {
        est += std::min(dn[k], up[k]);
      }
    }
    workadd(work, 2.0 * nc * work->rate);
  }
  // A binary column whose pseudocosts are lopsided may give way to a pair of partitioning rows;
  // their children start from the node estimate.
  {
    int32_t r1 = -1, r2 = -1;
    rc = brpairtest(node, w, j, &r1, &r2, work);
    if (rc != 0) return rc;
    if (r1 >= 0 && r2 >= 0) {
      brnodeestimate(node, nc, dn.data(), up.data());
      return brpairrows(node, w, r1, r2, dn.data(), up.data(), work);
    }
  }
  // One dual step from the node's basis measures both children. It proves neither value (its
  // steps rest on reduced costs that hold only within the LP's tolerances): a child bound raised
  // by it would prune the child once the cutoff falls below it. It raises the children's
  // estimates only.
  brnodeestimate(node, nc, dn.data(), up.data());
  double pair[2] = {d->lpval, d->lpval};
  rc = brpivotfix(node, w, j, pair, work);
  if (rc != 0) return rc;
  // The node's bounds may have moved since its LP was solved: a side they exclude makes no
  // child, and a side they hold already makes its child without the change.
  const double down = std::floor(v);
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  const bool make[2] = {!(down < lb[j] - 1e-6), !(down + 1.0 > ub[j] + 1e-6)};
  const int apply[2] = {down <= ub[j] - 1e-6 ? 1 : 0, lb[j] + 1e-6 <= down + 1.0 ? 1 : 0};
  if (!make[0] && !make[1]) {
    // No integral value of the column lies within its bounds.
    d->status = NODE_INFEASIBLE;
    return 0;
  }
  mipnode *child[2] = {nullptr, nullptr};
  for (int dir = 0; dir < 2; ++dir) {
    if (!make[dir]) continue;
    rc = brcolchild(node, s, child, dir, j, v, dir == 0 ? down : down + 1.0, work, apply[dir]);
    if (rc != 0) return rc;
    mipnodedata *cd = child[dir]->data;
    // A child on the far side of the column's conditional bound holds no point below its
    // threshold.
    cd->bound = std::max(cd->bound, miplurkbdget(s, j, cd->brdir, dir == 0 ? down : down + 1.0));
    // A bound the child's strong-branching trial proved by its duals (the one-pivot value
    // below proves nothing and never raises it).
    if (proved[dir] > -INF) cd->bound = std::max(cd->bound, proved[dir]);
    // Its estimate: the other candidates' cheaper sides, and its own side's estimate or what
    // its bound (or the one-pivot value, which proves nothing) says it costs at least.
    const double rise = std::max(cd->bound, pair[dir]) - d->lpval;
    cd->estimate = est + std::max(dir == 0 ? gdown : gup, rise);
  }
  brvarprio(s, w, j, child);
  rc = brdominance(node, w, j, child, work);
  if (rc != 0) {
    for (mipnode *c : child) {
      if (c != nullptr) noderelease(env, c, nullptr, NODE_GONE);
    }
    return rc;
  }
  for (mipnode *c : child) {
    if (c != nullptr) c->data->key = brchildkey(s, c->data->bound, d->lp->ncand[0], d->depth, 1);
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
  // The preferred child goes first: among equal scores the dive takes it.
  mipnode *order[2] = {child[first], child[1 - first]};
  return nodehandover(env, w, order, 2);
}

}  // namespace zelvon

namespace zelvon {

int brbranchpool(mipnode *node, mipworker *w, workctr *work) {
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
    const char sense = dir == 0 ? '<' : '>';
    const double bound = dir == 0 ? split : split + 1;
    int rc = nodecreate(node, s, &child[dir]);
    if (rc == 0) rc = nodeapplybdchgs(child[dir], nullptr, nullptr, 1, &j, &bound, &sense, 1, work);
    if (rc != 0) {
      for (mipnode *c : child) {
        if (c != nullptr) noderelease(env, c, nullptr, NODE_GONE);
      }
      return rc;
    }
    child[dir]->data->brcol = j;
    child[dir]->data->brval = d->lp->x[j];
    child[dir]->data->brdir = dir == 0 ? '<' : '>';
    child[dir]->data->key = brchildkey(s, child[dir]->data->bound, 0, d->depth, 1);
  }
  d->status = NODE_BRANCH;
  // The child that holds the node's own solution goes first.
  const int first = v <= split ? 0 : 1;
  mipnode *order[2] = {child[first], child[1 - first]};
  return nodehandover(env, w, order, 2);
}

}  // namespace zelvon
