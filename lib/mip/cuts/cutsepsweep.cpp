// The separation sweep.
#include <algorithm>
#include <cmath>
#include <optional>
#include <atomic>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/cutsubst.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplgraph.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/mippwlrc.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/search/mipturns.h"
#include "model/store/mdlrec.h"
#include "mip/separators/sepnetwork.h"
#include "mip/separators/sepnlrow.h"
#include "mip/separators/sepoa.h"
#include "mip/separators/sepnetwork2.h"
#include "mip/separators/sepnetwork3.h"
#include "mip/separators/sepbqp.h"
#include "mip/separators/sepdualimpl.h"
#include "mip/separators/seprelaxlift.h"
#include "mip/separators/sepweaksymm.h"
#include "mip/separators/seplpsep.h"
#include "mip/separators/seprlt.h"
#include "mip/separators/sepflowpath.h"
#include "mip/separators/sepaggr.h"
#include "mip/separators/sepgeneral.h"
#include "mip/separators/sepgomory.h"
#include "mip/separators/sepdisagglp.h"
#include "mip/separators/sepmip.h"
#include "mip/separators/sepsubmip.h"
#include "mip/separators/sepprobeconf.h"
#include "mip/separators/sepcandrec.h"
#include "mip/separators/sepknapsack.h"
#include "mip/separators/sepwidesplit.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Tree sweeps: at most this many cuts chosen per node, and the LP takes no more tree cuts once
// the active list grew by TREEGROW + rows / TREEGROWDIV beyond its size when the tree started.
constexpr int32_t TREETAKE = 20;
constexpr int32_t TREEGROW = 50;
constexpr int32_t TREEGROWDIV = 10;
// After TREETRIAL sweeps in the tree, sweeping stops when fewer than TREEHITRATE of them gave the
// LP a cut.
constexpr double TREETRIAL = 100.0;
constexpr double TREEHITRATE = 0.05;

// Cut type of the lift-and-project cuts.

// The level of a cut family: its parameter when set, else the family's automatic level with
// Cuts automatic, else Cuts up to 2.
int32_t familylevel(const mipsearch *s, parid id, int32_t autolevel) {
  const parslot *par = mipenv(s)->par;
  if (par[id].i >= 0) return par[id].i;
  const int32_t c = par[P_Cuts].i;
  return c < 0 ? autolevel : std::min<int32_t>(c, 2);
}

// on(L) of the gate table: a family runs from level 2 on, and at level 1 in root passes.
bool levelon(int32_t level, bool rootpass) { return level >= 2 || (level == 1 && rootpass); }

}  // namespace

bool sepproductrowson(const mipsearch *s) {
  return familylevel(s, P_RLTCuts, 1) != 0 || familylevel(s, P_BQPCuts, 1) != 0;
}

sepreading sepreadingtake(const mipsearch *s, const workctr *work) {
  sepreading at;
  at.total = mipsumtimer(s, -1, work);
  const mipsearch *main = s->main != nullptr ? s->main : s;
  at.nodes =
      std::atomic_ref<double>(const_cast<double &>(main->nodes)).load(std::memory_order_relaxed);
  return at;
}

sepworker *cutsepworker(const mipsearch *s) {
  if (s->pool == nullptr || mipinparallel(s) == 0) return nullptr;
  const mipsearch *main = s->main != nullptr ? s->main : s;
  if (main->turns == nullptr || main->workers == nullptr) return nullptr;
  const mipturnbinding *b = mipturnbound(main);
  if (b == nullptr || b->index < 0 || b->index >= main->workerrecs) return nullptr;
  sepworker &w = main->workers[b->index]->sep;
  return w.of == s->pool ? &w : nullptr;
}

sepcounts *cutsepworkercounts(const mipsearch *s) {
  sepworker *w = cutsepworker(s);
  return w != nullptr ? &w->own : nullptr;
}

sepstats *cutsepblock(mipsearch *s, bool tree) {
  if (sepcounts *c = cutsepworkercounts(s); c != nullptr) return tree ? &c->tree : &c->root;
  return tree ? &s->pool->treestats : &s->pool->rootstats;
}

int cutpoolroundstart(mipsearch *s, workctr *work) {
  cutpool *pool = s->pool;
  if (pool == nullptr) return 0;
  // The tree's cut count starts from the LP rows the tree began with, whichever worker sweeps
  // first.
  if (pool->treestarted == 0) {
    pool->treestarted = 1;
    pool->treebase = pool->active.count;
  }
  mippwlrcroundstart(s);
  return cutpoolpurge(s, work);
}

namespace {

void freeselections(ZLVenv *env, sepworker *w) {
  envfree(env, w->selhits);
  envfree(env, w->selpick);
  envfree(env, w->selunforced);
  w->selhits = nullptr;
  w->selpick = nullptr;
  w->selunforced = nullptr;
  w->selcount = 0;
}

// The worker's selections of the round go into the stored cuts, as its selections would have
// written them: the hits added, the state of the last selection that looked at a cut, the
// forced marks taken. The chosen count follows the cuts chosen before the stored mark.
void takeselections(cutpool *pool, const sepworker *w) {
  const int32_t count = std::min(w->selcount, pool->stored.count);
  for (int32_t k = 0; k < count; ++k) {
    mipcut *cut = pool->stored.cuts[k];
    cut->hits += w->selhits[k];
    if (w->selunforced[k] != 0) cut->force = 0;
    if (w->selpick[k] == 0) continue;
    if (w->selpick[k] == PICK_CHOSEN && cut->pick != PICK_CHOSEN && k < pool->stored.mark &&
        cut->listpos < 0) {
      ++pool->nchosen;
    }
    cut->pick = w->selpick[k];
  }
}

}  // namespace

void cutseproundstart(mipsearch *s, sepworker *w) {
  cutpool *pool = s->pool;
  if (w->of != nullptr && w->of->env != nullptr) freeselections(w->of->env, w);
  w->of = pool;
  if (pool == nullptr) return;
  w->start.root = pool->rootstats;
  w->start.tree = pool->treestats;
  w->start.treesweeps = pool->treesweeps;
  w->start.treehits = pool->treehits;
  w->start.sepcalls = pool->sepcalls;
  w->own = w->start;
  // The selection record over the stored list; without it the worker's selections choose
  // nothing in the round.
  const int32_t n = pool->stored.count;
  w->selcount = 0;
  if (n > 0) {
    const size_t len = static_cast<size_t>(n);
    w->selhits = static_cast<int32_t *>(envcalloc(pool->env, len, sizeof(int32_t)));
    w->selpick = static_cast<char *>(envcalloc(pool->env, len, 1));
    w->selunforced = static_cast<char *>(envcalloc(pool->env, len, 1));
    if (w->selhits == nullptr || w->selpick == nullptr || w->selunforced == nullptr) {
      freeselections(pool->env, w);
      w->selcount = -1;
    } else {
      w->selcount = n;
    }
  }
}

void cutseproundend(mipsearch *s, sepworker *w) {
  cutpool *pool = s->pool;
  if (pool == nullptr || w->of != pool) {
    if (w->of != nullptr && w->of->env != nullptr) freeselections(w->of->env, w);
    w->of = nullptr;
    return;
  }
  if (w->selcount > 0) takeselections(pool, w);
  freeselections(pool->env, w);
  auto add = [](sepstats *into, const sepstats &start, const sepstats &own) {
    for (int32_t k = 0; k < SEPSLOTS; ++k) {
      into->work[k] += own.work[k] - start.work[k];
      into->calls[k] += own.calls[k] - start.calls[k];
      into->hits[k] += own.hits[k] - start.hits[k];
    }
  };
  add(&pool->rootstats, w->start.root, w->own.root);
  add(&pool->treestats, w->start.tree, w->own.tree);
  pool->treesweeps += w->own.treesweeps - w->start.treesweeps;
  pool->treehits += w->own.treehits - w->start.treehits;
  pool->sepcalls += w->own.sepcalls - w->start.sepcalls;
  w->of = nullptr;
}

int cutpoolroundend(mipsearch *s, workctr *work) {
  if (s->pool == nullptr) return 0;
  int32_t moved = 0;
  return cutpoolactivatenew(s, &moved, work);
}

bool septhrottle(const mipsearch *s, const sepstats *block, int32_t k, const sepreading &at) {
  const double c = block->calls[k];
  if (!(c > 0.0)) return true;
  const double r = block->hits[k] / c;
  const double w = block->work[k];
  // The slot's work over the searches of the solve (no slot runs while the sweep decides).
  const double sum = mipsumcounter(s, k, nullptr);
  const double f = std::max(0.01, 1e6 / (at.nodes * at.nodes + 1e6));
  if (r < 0.01) return !(w > 1e7 && sum > 0.1 * f * at.total + 1e7);
  return !(w > 1e9 && sum > 0.2 * f * at.total + 1e9);
}

sepgates sepgatesfor(const mipsearch *s, const mipnode *node, int32_t round,
                     const sepstats *block, const sepreading &at) {
  const parslot *par = mipenv(s)->par;
  const mipprob &p = s->prob;
  const bool rootpass = round < 100;
  const bool wide = 10.0 * p.m < static_cast<double>(p.n);
  auto param = [&](parid id) { return par[id].i; };
  sepgates g;
  // The search's switches (zero when its cuts are off) hold back the families they stand for.
  g.cover = s->covercuts != 0 && levelon(familylevel(s, P_CoverCuts, 2), rootpass);
  g.implied = s->impliedcuts != 0 && levelon(familylevel(s, P_ImpliedCuts, 2), rootpass);
  g.clique = s->cliquecuts != 0 && levelon(familylevel(s, P_CliqueCuts, 1), rootpass);
  const int32_t pi = param(P_ProjImpliedCuts);
  g.projimplied = levelon(pi >= 0 ? pi : (param(P_Cuts) >= 2 ? 1 : 0), rootpass);
  g.gubcover = levelon(familylevel(s, P_GUBCoverCuts, 1), rootpass);
  g.flowpath = levelon(familylevel(s, P_FlowPathCuts, 1), rootpass);
  // The aggregation family's values: the level from 2 on, 1 at level 1 in root passes, else 0.
  auto value = [&](int32_t level) { return level >= 2 ? level : (level == 1 && rootpass ? 1 : 0); };
  g.mir = value(familylevel(s, P_MIRCuts, 1));
  g.flowcover = value(familylevel(s, P_FlowCoverCuts, 1));
  const int32_t mixing = familylevel(s, P_MixingCuts, 1);
  // The automatic mixing level asks for the search's working CutAggPasses of 3 or more.
  g.mixing =
      levelon(mixing, rootpass) && (param(P_MixingCuts) != -1 || s->cutaggpasses >= 3) ? mixing : 0;
  g.strongcg = value(familylevel(s, P_StrongCGCuts, 1));
  g.network = rootpass && s->networklevel > 0;
  // The effective Gomory setting: GomoryPasses, else from Cuts (-3 with Cuts 3).
  const int32_t gsetting = infproofcutsetting(s);
  g.gmax = gomorypassbound(s, node, round);
  const int32_t zh = familylevel(s, P_ZeroHalfCuts, 1);
  g.zerohalf = (zh >= 2 && (rootpass || gsetting == -3 || param(P_Cuts) >= 2)) ||
               (zh == 1 && rootpass);
  if (zh == 1 && param(P_ZeroHalfCuts) == -1 && wide && round >= 3) g.zerohalf = false;
  const int32_t mk = familylevel(s, P_ModKCuts, 1);
  g.modk = mk > 0 && rootpass && s->objstep >= 0;
  if (mk == 1 && param(P_ModKCuts) == -1 && wide && round >= 3) g.modk = false;
  g.lplevel = familylevel(s, P_LiftProjectCuts, -1);
  g.liftproject =
      g.lplevel != 0 && rootpass && (g.lplevel > 0 || (g.lplevel == -1 && round < g.gmax));
  g.implgraph =
      s->implgraph != nullptr && levelon(familylevel(s, P_ZELV_PAR_PAIRVARCUT, 1), rootpass);
  g.rlt = levelon(familylevel(s, P_RLTCuts, 1), rootpass);
  g.bqplevel = familylevel(s, P_BQPCuts, 1);
  g.psdlevel = familylevel(s, P_PSDCuts, 1);
  g.bqp = levelon(g.bqplevel, rootpass);
  g.psd = levelon(g.psdlevel, rootpass);
  if (block == nullptr) return g;
  // The throttle: a family on at its automatic setting is left out of this sweep when its slot
  // costs too much.
  auto affordable = [&](bool on, parid id, int32_t slot) {
    return !on || param(id) != -1 || septhrottle(s, block, slot, at);
  };
  g.cover = g.cover && affordable(true, P_CoverCuts, SEPSLOT_COVER);
  g.modk = g.modk && affordable(true, P_ModKCuts, SEPSLOT_MODK);
  g.zerohalf = g.zerohalf && affordable(true, P_ZeroHalfCuts, SEPSLOT_ZEROHALF);
  g.liftproject = g.liftproject && affordable(true, P_LiftProjectCuts, SEPSLOT_LIFTPROJECT);
  if (gsetting < 0 && round < g.gmax && !affordable(true, P_GomoryPasses, SEPSLOT_GOMORY)) {
    g.gmax = 0;
  }
  g.gubcover = g.gubcover && affordable(true, P_GUBCoverCuts, SEPSLOT_GUBCOVER);
  g.network = g.network && affordable(true, P_NetworkCuts, SEPSLOT_NETWORK);
  g.implgraph = g.implgraph && affordable(true, P_ZELV_PAR_PAIRVARCUT, SEPSLOT_IMPLGRAPH);
  g.rlt = g.rlt && affordable(true, P_RLTCuts, SEPSLOT_RLT);
  if ((g.bqp || g.psd) && !septhrottle(s, block, SEPSLOT_BQP, at)) {
    if (param(P_BQPCuts) == -1) g.bqp = false;
    if (param(P_PSDCuts) == -1) g.psd = false;
  }
  g.flowpath = g.flowpath && affordable(true, P_FlowPathCuts, SEPSLOT_FLOWPATH);
  // The aggregation slot carries rounding, flow cover and mixing cuts: a refusal leaves out
  // those of them at their automatic setting.
  if ((g.mir != 0 || g.flowcover != 0 || g.mixing != 0 || g.strongcg != 0) &&
      !septhrottle(s, block, SEPSLOT_AGGR, at)) {
    if (param(P_MIRCuts) == -1) g.mir = 0;
    if (param(P_FlowCoverCuts) == -1) g.flowcover = 0;
    if (param(P_MixingCuts) == -1) g.mixing = 0;
    if (param(P_StrongCGCuts) == -1) g.strongcg = 0;
  }
  return g;
}

void cutclosepoint(const mipsearch *s, const double *x, double *out) {
  const mipprob &p = s->prob;
  const double *inc = mipincumbentx(s);
  const double w = 1.0 - 0.8;
  for (int32_t j = 0; j < p.n; ++j) out[j] = 0.8 * x[j] + w * inc[j];
  for (int32_t i = 0; i < p.m; ++i) {
    double act = 0.0;
    for (int64_t e = p.rbeg[i]; e < p.rbeg[i + 1]; ++e) act += p.rval[e] * out[p.rind[e]];
    out[p.n + i] = p.rhs[i] - act;
  }
  const cutpool *pool = s->pool;
  for (int32_t k = 0; k < pool->active.count; ++k) {
    const mipcut *c = pool->active.cuts[k];
    out[static_cast<size_t>(p.n) + p.m + k] = c->rhs - cutactivity(c, out);
  }
}

namespace {

// Models with more nonzeros than this (in the search's model or the node LP) get no cuts.
constexpr int64_t SWEEPMAXNNZ = 1333333333;

int sweepseparators(mipnode *node, nodelpctx *ctx, int32_t round, int32_t *count,
                    workctr *work) {
  *count = 0;
  mipsearch *s = ctx->search;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  // The sweep is a work phase of the search of its own; each separator slot has a stopwatch.
  stopwatch *slots = mipctrs(s).watch + MIPSW_SEPSLOT;
  std::optional<mipswphase> phase;
  if (work != nullptr) phase.emplace(mipctrs(s).watch, MIPSW_CUTSWEEP, work);
  const double *x = info->x;
  if (s->prob.nnz > SWEEPMAXNNZ ||
      (ctx->lp != nullptr && ctx->lp->data != nullptr && ctx->lp->data->numnzs > SWEEPMAXNNZ)) {
    return 0;
  }
  // The stored list is kept within twice the pool's limits, and the LP stops growing once its
  // cuts reach the limits (about four times the model's rows or three times its nonzeros).
  cutpool *pool = s->pool;
  // The workers of a round leave the stored list to the purge before the round.
  int rc = mipinparallel(s) == 0 ? cutpoolpurge(s, work) : 0;
  if (rc != 0) return rc;
  int64_t cutnz = 0;
  for (int32_t k = 0; k < pool->active.count; ++k) cutnz += pool->active.cuts[k]->nnz;
  if (pool->active.count >= pool->maxcuts || cutnz >= pool->maxnnz) return 0;
  if (cutpoolfull(pool) != 0) return 0;
  const bool tree = round >= 100;
  if (tree && s->cutlevel == 0) return 0;
  const parslot *par = mipenv(s)->par;
  sepstats *block = cutsepblock(s, tree);
  const sepreading at = sepreadingtake(s, work);
  const sepgates g = sepgatesfor(s, node, round, block, at);
  // The stop test between separators: once the search stops, the sweep ends without an error
  // and hands nothing to the LP.
  bool stopped = false;
  auto going = [&]() {
    if (!stopped && mipcheckstop(s, work) != MIP_RUNNING) stopped = true;
    return !stopped;
  };
  // Work data shared by the separators: the implications that bound each column most tightly
  // at x, and in root passes the variable bounds the rows give over binaries.
  const int32_t n = s->prob.n;
  std::vector<int32_t> vblo;
  std::vector<int32_t> vbup;
  cutsubstrec subst;
  const bool wantpair = g.cover || g.gubcover || g.network || g.zerohalf || g.modk ||
                        g.mir != 0 || g.flowcover != 0 || g.mixing != 0 || g.strongcg != 0;
  if (wantpair && n > 0) {
    vblo.assign(static_cast<size_t>(n), -1);
    vbup.assign(static_cast<size_t>(n), -1);
    const double w0 = work != nullptr ? work->work : 0.0;
    if (work != nullptr) swresume(&slots[SEPSLOT_PREPARE], &work->work);
    if (s->impl != nullptr) mipimplicbest(s, x, vblo.data(), vbup.data(), work);
    const bool wantsubst = !tree && (g.cover || g.gubcover || g.network);
    if (wantsubst) {
      double units = 0.0;
      rc = cutsubstbuild(s, x, true, vblo.data(), vbup.data(), &subst, &units);
      if (work != nullptr) workadd(work, units * work->rate);
    }
    if (work != nullptr) swstopat(&slots[SEPSLOT_PREPARE], &work->work);
    if (rc != 0) return rc;
    if (block != nullptr) block->work[SEPSLOT_PREPARE] += work != nullptr ? work->work - w0 : 0.0;
    if (!going()) return 0;
  }
  // The GUB rows of the model for the GUB cover separator.
  gubtable gub;
  if (g.gubcover) {
    const double w0 = work != nullptr ? work->work : 0.0;
    if (work != nullptr) swresume(&slots[SEPSLOT_PREPARE], &work->work);
    rc = gubtablebuild(s, mipcurlb(s), mipcurub(s), &gub);
    if (work != nullptr) swstopat(&slots[SEPSLOT_PREPARE], &work->work);
    if (rc != 0) return rc;
    if (block != nullptr) block->work[SEPSLOT_PREPARE] += work != nullptr ? work->work - w0 : 0.0;
    if (!going()) return 0;
  }
  sepprep prep;
  prep.vblo = vblo.empty() ? nullptr : vblo.data();
  prep.vbup = vbup.empty() ? nullptr : vbup.data();
  prep.subst = subst.empty() ? nullptr : &subst;
  // One separator call in slot k, then the stop test; false when the sweep ends here.
  auto run = [&](int32_t slot, bool test, auto &&call) {
    rc = sepslotrun(block, &slots[slot], slot, count, work, call);
    return rc == 0 && (!test || going());
  };
  // The separation loop at point pt (the LP point x or the close-cut point), in a fixed order:
  // cover, implied bound, projected implied bound, clique, GUB cover, flow path, rounding,
  // network, zero-half, then mod-k when zero-half found nothing. The dual-reduction network
  // separator reads x itself.
  auto loop = [&](const double *pt) -> bool {
    if (g.cover && !run(SEPSLOT_COVER, true, [&] {
          return sepcover(s, pt, count, work, node->data->depth == 0, !tree, info->rc, &prep);
        })) {
      return false;
    }
    if (g.implied &&
        !run(SEPSLOT_IMPLIED, true, [&] { return sepimplbound(s, pt, count, work); })) {
      return false;
    }
    if (g.projimplied &&
        !run(SEPSLOT_PROJIMPLIED, true, [&] {
          return sepprojimplbound(s, pt, count, work, info->ncand[0], info->cand);
        })) {
      return false;
    }
    // Dual implied bound cuts, always at the LP point.
    if (const int32_t dl = familylevel(s, P_DualImpliedCuts, 1);
        dl > 0 && par[P_DualReductions].i != 0 &&
        (block == nullptr || par[P_DualImpliedCuts].i != -1 ||
         septhrottle(s, block, SEPSLOT_DUALIMPL, at)) &&
        !run(SEPSLOT_DUALIMPL, true, [&] { return sepdualimpl(node, s, x, work); })) {
      return false;
    }
    if (g.clique &&
        !run(SEPSLOT_CLIQUE, true, [&] { return sepclique(s, pt, count, work, info->rc, &node->data->pend); })) {
      return false;
    }
    if (g.gubcover &&
        !run(SEPSLOT_GUBCOVER, true, [&] { return sepgubcover(s, pt, count, work, &gub); })) {
      return false;
    }
    if (g.flowpath &&
        !run(SEPSLOT_FLOWPATH, false, [&] { return sepflowpath(s, pt, count, work); })) {
      return false;
    }
    // Master knapsack cuts, at their level, under the throttle at the automatic setting; the
    // variable bounds at the point are the sweep's when it made them.
    if (levelon(familylevel(s, P_MasterKnapsackCuts, 1), !tree) &&
        (par[P_MasterKnapsackCuts].i != -1 || block == nullptr ||
         septhrottle(s, block, SEPSLOT_KNAPSACK, at)) &&
        !run(SEPSLOT_KNAPSACK, true, [&] {
          std::vector<int32_t> lo, up;
          const int32_t *vl = prep.vblo, *vu = prep.vbup;
          if (vl == nullptr && s->impl != nullptr && n > 0) {
            lo.assign(static_cast<size_t>(n), -1);
            up.assign(static_cast<size_t>(n), -1);
            mipimplicbest(s, pt, lo.data(), up.data(), work);
            vl = lo.data();
            vu = up.data();
          }
          return sepknapsack(s, vl, vu, pt, count, work);
        })) {
      return false;
    }
    // The aggregation separator at its levels: a level 1 becomes 2 at the root once the main
    // search restarted; cover and knapsack covers of aggregated rows run only at the root, GUB
    // covers only at the root after a restart with the sweep's GUB table.
    if (g.mir != 0 || g.flowcover != 0 || g.mixing != 0 || g.strongcg != 0) {
      const bool atroot = node->data->depth == 0;
      const bool restarted = atroot && s->main != nullptr && s->main->restartsdone > 0;
      auto lift = [&](int32_t v) { return restarted && v == 1 ? 2 : v; };
      const bool coveron = s->covercuts != 0 && familylevel(s, P_CoverCuts, 2) != 0;
      const int32_t cover = !atroot || !coveron ? 0 : (restarted ? 2 : 1);
      const int32_t knap =
          !atroot || familylevel(s, P_MasterKnapsackCuts, 1) == 0 ? 0 : (restarted ? 2 : 1);
      const int32_t gubflag =
          restarted && familylevel(s, P_GUBCoverCuts, 1) != 0 && gub.built ? 1 : 0;
      const int32_t *vbpair[2] = {prep.vblo, prep.vbup};
      const int32_t rows = s->prob.m + pool->active.count;
      std::vector<int32_t> rowmarks(static_cast<size_t>(std::max(rows, 1)), 0);
      if (!run(SEPSLOT_AGGR, true, [&] {
            return sepaggr(node, nullptr, pt, info->rc, lift(g.mir), lift(g.flowcover), cover,
                           gubflag, lift(g.strongcg), knap, lift(g.mixing),
                           gub.built ? &gub : nullptr, vbpair, rowmarks.data(), count,
                           s->cglpstats, work);
          })) {
        return false;
      }
    }
    // The three network separators share one slot; each runs only while the search goes on.
    if (g.network) {
      if (!going()) return false;
      if (!run(SEPSLOT_NETWORK, true, [&] { return sepnetwork(s, pt, count, work); })) {
        return false;
      }
      if (!run(SEPSLOT_NETWORK, true, [&] {
            return sepnetwork2(s, pt, prep.vblo, prep.vbup, count, work);
          })) {
        return false;
      }
      if (par[P_DualReductions].i != 0 &&
          !run(SEPSLOT_NETWORK, true,
               [&] { return sepnetwork3(s, x, count, work, prep.vblo, prep.vbup); })) {
        return false;
      }
    }
    const int32_t before = *count;
    if (g.zerohalf && !run(SEPSLOT_ZEROHALF, true, [&] {
          return sepzerohalf(node, s, pt, prep.vblo, prep.vbup, familylevel(s, P_ZeroHalfCuts, 1),
                             count, work);
        })) {
      return false;
    }
    if (g.modk) {
      if (*count == before && !run(SEPSLOT_MODK, false, [&] {
            return sepmodk(node, s, pt, prep.vblo, prep.vbup, 1, 3, count, work);
          })) {
        return false;
      }
      if (*count == before && !run(SEPSLOT_MODK, false, [&] {
            return sepmodk(node, s, pt, prep.vblo, prep.vbup, 1, 5, count, work);
          })) {
        return false;
      }
      if (!going()) return false;
    }
    return true;
  };
  // Close cuts: with an incumbent the loop runs first at a point between the LP point and the
  // incumbent, and at the LP point only when that gave no cut.
  const int32_t closesetting = par[P_ZELV_PAR_CLOSECUTS].i;
  const bool close = (closesetting == 2 || (closesetting == 1 && node->data->depth == 0)) &&
                     miphassol(s) != 0 && mipincumbentx(s) != nullptr;
  bool going_on = true;
  if (close) {
    std::vector<double> point(static_cast<size_t>(n) + s->prob.m + pool->active.count);
    cutclosepoint(s, x, point.data());
    const int32_t before = *count;
    going_on = loop(point.data());
    if (going_on && *count == before) going_on = loop(x);
  } else {
    going_on = loop(x);
  }
  if (!going_on) return rc;
  // After the loop, at the LP point: Gomory cuts, lift-and-project, the implication graph and
  // the product rows. Below the aggressive level, when Gomory cuts run in this sweep, the
  // lift-and-project separator takes the columns of their rows that combine cuts when there are
  // at least six (fewer: no call); otherwise it chooses among the node LP's fractional columns.
  const bool wantlist = g.liftproject && g.lplevel <= 1 && info->ncand[0] > 0;
  std::vector<int32_t> gomorylist;
  const bool gomoryon = round < g.gmax;
  if (gomoryon && !run(SEPSLOT_GOMORY, true, [&] {
        return sepgomorydisp(node, ctx, x, info->ncand[0], info->cand, gomoryranklimit(s),
                             par[P_DualReductions].i, wantlist ? &gomorylist : nullptr, count,
                             work);
      })) {
    return rc;
  }
  // Probing conflict cuts: ZELV_PAR_ZLVCUT1, else 2 from Cuts 2 on (0 below); 1 runs them in
  // root passes.
  {
    const int32_t pc =
        par[P_ZELV_PAR_ZLVCUT1].i >= 0 ? par[P_ZELV_PAR_ZLVCUT1].i : (par[P_Cuts].i >= 2 ? 2 : 0);
    if ((pc >= 2 || (pc == 1 && !tree)) && !run(SEPSLOT_PROBECONF, true, [&] {
          return sepprobeconf(s, ctx->lp, x, info->rc, !tree, count, work);
        })) {
      return rc;
    }
  }
  // Wide split cuts, at their level (from 2 on in every sweep, else in root passes), under the
  // throttle at the automatic setting.
  if (const int32_t wl = familylevel(s, P_ZELV_PAR_WIDESPLITCUTS, 1);
      wl != 0 && (wl >= 2 || !tree) &&
      (par[P_ZELV_PAR_WIDESPLITCUTS].i != -1 || block == nullptr ||
       septhrottle(s, block, SEPSLOT_WIDESPLIT, at)) &&
      !run(SEPSLOT_WIDESPLIT, true, [&] { return sepwidesplit(s, x, nullptr, count, work); })) {
    return rc;
  }
  if (g.liftproject) {
    const bool given = wantlist && gomoryon;
    const int32_t nlist = static_cast<int32_t>(gomorylist.size());
    if ((!given || nlist >= 6) && !run(SEPSLOT_LIFTPROJECT, true, [&] {
          return seplpsep(node, ctx, x, g.lplevel, count, work,
                          given ? gomorylist.data() : nullptr, nlist);
        })) {
      return rc;
    }
  }
  if (g.implgraph &&
      !run(SEPSLOT_IMPLGRAPH, true, [&] { return cutimplgraphsep(s, x, count, work); })) {
    return rc;
  }
  if (g.rlt && !run(SEPSLOT_RLT, true, [&] { return sepcandidates(s, x, count, work); })) {
    return rc;
  }
  // Relax-and-lift cuts.
  if (levelon(familylevel(s, P_RelaxLiftCuts, 1), !tree) &&
      (block == nullptr || par[P_RelaxLiftCuts].i != -1 ||
       septhrottle(s, block, SEPSLOT_RELAXLIFT, at)) &&
      !run(SEPSLOT_RELAXLIFT, true, [&] { return seprelaxlift(s, x, count, work); })) {
    return rc;
  }
  if ((g.bqp || g.psd) && !run(SEPSLOT_BQP, true, [&] {
        return sepbqp(s, x, g.bqp ? 1 : 0, g.psd ? 1 : 0, g.bqplevel, g.psdlevel, count, work);
      })) {
    return rc;
  }
  // The separators that solve a MIP or an LP of their own: the separation MIP for covers on
  // aggregated rows, the inner MIPs whose cuts are harvested and the disaggregation LP.
  {
    const int32_t cuts = par[P_Cuts].i;
    const bool sublevel0 = mipenv(s)->submiplevel == 0;
    auto throttled = [&](parid id, int32_t slot) {
      return block != nullptr && par[id].i == -1 && !septhrottle(s, block, slot, at);
    };
    const int32_t ms = familylevel(s, P_MIPSepCuts, 0);
    const bool sepmipon = !tree && s->covercuts != 0 && familylevel(s, P_CoverCuts, 2) > 0 &&
                          (ms >= 2 || (ms == 1 && s->main->restartsdone > 0));
    if (sepmipon && !run(SEPSLOT_SEPMIP, true, [&] { return sepmip(node, x, count, 2.0, work); })) {
      return rc;
    }
    const int32_t sc = par[P_SubMIPCuts].i >= 0 ? par[P_SubMIPCuts].i : (cuts >= 2 ? 1 : 0);
    const bool candon = (sc >= 2 || (sc == 1 && round >= 2 && round <= 99)) && sublevel0 &&
                        !throttled(P_SubMIPCuts, SEPSLOT_SUBMIPCAND);
    if (candon &&
        !run(SEPSLOT_SUBMIPCAND, true, [&] { return sepsubmipcand(node, count, work); })) {
      return rc;
    }
    const int32_t rs = familylevel(s, P_ZELV_PAR_RELSUBMIPCUTS, 1);
    const bool relaxon = rs != 0 && round >= 2 && round <= 99 && node->data->isroot != 0 &&
                         sublevel0 &&
                         (par[P_ZELV_PAR_RELSUBMIPCUTS].i != -1 ||
                          (g.gmax <= round && round < g.gmax + 2)) &&
                         !throttled(P_ZELV_PAR_RELSUBMIPCUTS, SEPSLOT_SUBMIP2);
    if (relaxon &&
        !run(SEPSLOT_SUBMIP2, true, [&] { return sepsubmip2(node, ctx, count, work); })) {
      return rc;
    }
    if (round == 4 &&
        !run(SEPSLOT_DISAGGLP, true, [&] { return sepdisagglp(node, ctx, count, work); })) {
      return rc;
    }
  }
  // Weak-symmetry cuts, in the first root pass of a search that is no sub-MIP.
  if (familylevel(s, P_ZELV_PAR_WEAKSYMMCUTS, 1) != 0 && round == 0 && node->data->isroot != 0 &&
      mipenv(s)->submiplevel == 0 &&
      !run(SEPSLOT_WEAKSYMM, true, [&] { return sepweaksymm(s, count, work); })) {
    return rc;
  }
  // Symmetric images of the LP's cuts.
  if (!run(SEPSLOT_SYMIMAGE, true, [&] { return sepcandrec(node, s, x, count, work); })) {
    return rc;
  }
  // Linearisation cuts of the function rows at x, with the outer approximation (the node LP
  // loop separates the quadratic constraints and bilinear rows at every solve).
  if (s->prob.nfr > 0 && sepoaswitch(s) > 0 && !run(CUT_OA, true, [&] {
        return sepnlrows(node, s, x, 0, count, 1e-4, work);
      })) {
    return rc;
  }
  // Only the best of what was found (and of the pool's held cuts) goes into the LP.
  return cutpoolsepnode(node, count, work, tree ? TREETAKE : -1);
}

}  // namespace

int cutsepsweep(mipnode *node, nodelpctx *ctx, int32_t round, int32_t *count, workctr *work) {
  *count = 0;
  mipsearch *s = ctx->search;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  // Lazy constraints the LP point violates join the keep list first (level 3 ones, level 2 ones
  // held, else the single most violated one); the next activation makes them rows. The workers
  // of the parallel tree leave the lazy list alone.
  int32_t lazies = 0;
  if (s->main->pool->lazy.count > 0 && mipinparallel(s) == 0) {
    const int rc = cutlazyscan(s, info->x, 1, &lazies, 0);
    if (rc != 0) return rc;
  }
  const int rc = sweepseparators(node, ctx, round, count, work);
  *count += lazies;
  return rc;
}

int cuttreesep(mipnode *node, nodelpctx *ctx, int32_t *moved, workctr *work) {
  *moved = 0;
  mipsearch *s = ctx->search;
  cutpool *pool = s->pool;
  if (pool == nullptr || s->cutlevel == 0 || node->data->isroot != 0 || node->data->depth <= 0) return 0;
  if (pool->treestarted == 0) {
    pool->treestarted = 1;
    pool->treebase = pool->active.count;
  }
  if (pool->active.count >= pool->treebase + TREEGROW + s->prob.m / TREEGROWDIV) return 0;
  // The sweep counts are the worker's own in a round of the parallel tree.
  sepcounts *own = cutsepworkercounts(s);
  double &sweeps = own != nullptr ? own->treesweeps : pool->treesweeps;
  double &hits = own != nullptr ? own->treehits : pool->treehits;
  if (sweeps >= TREETRIAL && hits < TREEHITRATE * sweeps) return 0;
  int32_t count = 0;
  int rc = cutsepsweep(node, ctx, 100, &count, work);
  sweeps += 1.0;
  if (rc != 0 || count == 0) return rc;
  // In a round the cuts chosen become LP rows after the round, when the driver activates them:
  // the sweep gave the LP cuts, the node's LP takes none now.
  if (own != nullptr) {
    hits += 1.0;
    return 0;
  }
  rc = cutpoolactivatenew(s, moved, work);
  if (rc == 0 && *moved > 0) hits += 1.0;
  return rc;
}

}  // namespace zelvon
