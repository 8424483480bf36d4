// The separation sweep.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipimplgraph.h"
#include "mip/cuts/mipimplic.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/sep/sepnetwork.h"
#include "mip/sep/sepnetwork2.h"
#include "mip/sep/sepnetwork3.h"
#include "mip/sep/sepbqp.h"
#include "mip/sep/seplpsep.h"
#include "mip/sep/seprlt.h"
#include "mip/separators/sepflowpath.h"
#include "mip/sepgeneral/sepgeneral.h"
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

// A family runs at tree nodes from level 2 on.
bool treeon(int32_t level) { return level >= 2; }

// The contraction cuts of the network family, with the implications that bound each column
// most tightly at x.
int sepcontraction(mipsearch *s, const double *x, int32_t *count, workctr *work) {
  const int32_t n = s->prob.n;
  std::vector<int32_t> vblo(static_cast<size_t>(n), -1);
  std::vector<int32_t> vbup(static_cast<size_t>(n), -1);
  if (s->impl != nullptr) mipimplicbest(s, x, vblo.data(), vbup.data(), work);
  return sepnetwork2(s, x, vblo.data(), vbup.data(), count, work);
}

}  // namespace

bool sepproductrowson(const mipsearch *s) {
  return familylevel(s, P_RLTCuts, 1) != 0 || familylevel(s, P_BQPCuts, 1) != 0;
}

sepreading sepreadingtake(const mipsearch *s, const workctr *work) {
  sepreading at;
  at.total = work != nullptr ? work->work : 0.0;
  const mipsearch *main = s->main != nullptr ? s->main : s;
  at.nodes =
      std::atomic_ref<double>(const_cast<double &>(main->nodes)).load(std::memory_order_relaxed);
  return at;
}

bool septhrottle(const mipsearch *s, const sepstats *block, int32_t k, const sepreading &at) {
  const double c = block->calls[k];
  if (!(c > 0.0)) return true;
  const double r = block->hits[k] / c;
  const double w = block->work[k];
  const cutpool *pool = s->pool;
  const double sum = pool->rootstats.work[k] + pool->treestats.work[k];
  const double f = std::max(0.01, 1e6 / (at.nodes * at.nodes + 1e6));
  if (r < 0.01) return !(w > 1e7 && sum > 0.1 * f * at.total + 1e7);
  return !(w > 1e9 && sum > 0.2 * f * at.total + 1e9);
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

int sweepseparators(mipnode *node, nodelpctx *ctx, int32_t round, int32_t *count,
                    workctr *work) {
  *count = 0;
  mipsearch *s = ctx->search;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  const double *x = info->x;
  // The stored list is kept within twice the pool's limits, and the LP stops growing once its
  // cuts reach the limits (about four times the model's rows or three times its nonzeros).
  cutpool *pool = s->pool;
  int rc = cutpoolpurge(s, work);
  if (rc != 0) return rc;
  int64_t cutnz = 0;
  for (int32_t k = 0; k < pool->active.count; ++k) cutnz += pool->active.cuts[k]->nnz;
  if (pool->active.count >= pool->maxcuts || cutnz >= pool->maxnnz) return 0;
  const bool tree = round >= 100;
  if (tree && s->cutlevel == 0) return 0;
  const parslot *par = mipenv(s)->par;
  sepstats *block = tree ? &pool->treestats : &pool->rootstats;
  const sepreading at = sepreadingtake(s, work);
  // A family at its automatic setting is left out of this sweep when it costs too much.
  auto affordable = [&](parid id, int32_t slot) {
    return par[id].i != -1 || septhrottle(s, block, slot, at);
  };
  // In the root passes a family runs whenever it is on; at tree nodes from level 2 on (cover
  // and implied-bound cuts are at level 2 by default, the others at 1).
  const bool clique = tree ? treeon(familylevel(s, P_CliqueCuts, 1)) && s->cliquecuts != 0
                           : s->cliquecuts != 0;
  const bool implied = tree ? treeon(familylevel(s, P_ImpliedCuts, 2)) && s->impliedcuts != 0
                            : s->impliedcuts != 0;
  const bool cover = (tree ? treeon(familylevel(s, P_CoverCuts, 2)) && s->covercuts != 0
                           : s->covercuts != 0) &&
                     affordable(P_CoverCuts, SEPSLOT_COVER);
  // The separation loop of the row and clique families at point pt (the dual-reduction network
  // separator reads the LP point itself).
  auto loop = [&](const double *pt) -> int {
    int r = 0;
    if (clique) {
      r = sepslotrun(block, SEPSLOT_CLIQUE, count, work,
                     [&] { return sepclique(s, pt, count, work, info->rc); });
    }
    if (r == 0 && implied) {
      r = sepslotrun(block, SEPSLOT_IMPLIED, count, work,
                     [&] { return sepimplbound(s, pt, count, work); });
    }
    // Projected implied-bound cuts: off unless asked for (ProjImpliedCuts, or Cuts 2 or 3 at the
    // root).
    const int32_t pi = par[P_ProjImpliedCuts].i;
    const int32_t pilevel = pi >= 0 ? pi : (par[P_Cuts].i >= 2 ? 1 : 0);
    if (r == 0 && (pilevel >= 2 || (pilevel == 1 && round < 100))) {
      r = sepslotrun(block, SEPSLOT_PROJIMPLIED, count, work,
                     [&] { return sepprojimplbound(s, pt, count, work); });
    }
    if (r == 0 && cover) {
      r = sepslotrun(block, SEPSLOT_COVER, count, work,
                     [&] { return sepcover(s, pt, count, work, node->data->depth == 0, !tree); });
    }
    const int32_t gub = par[P_GUBCoverCuts].i;
    const int32_t gublevel = gub < 0 ? s->cutlevel : gub;
    if (r == 0 && (tree ? treeon(familylevel(s, P_GUBCoverCuts, 1)) : gublevel > 0) &&
        affordable(P_GUBCoverCuts, SEPSLOT_GUBCOVER)) {
      r = sepslotrun(block, SEPSLOT_GUBCOVER, count, work,
                     [&] { return sepgubcover(s, pt, count, work); });
    }
    // Flow path cuts: level 1 (automatic) runs them in the root passes, 2 also at nodes.
    const int32_t fp = par[P_FlowPathCuts].i;
    const int32_t fplevel = fp >= 0 ? fp : (s->cutlevel > 0 ? std::min<int32_t>(s->cutlevel, 2) : 0);
    if (r == 0 && (fplevel >= 2 || (fplevel == 1 && round < 100)) &&
        affordable(P_FlowPathCuts, SEPSLOT_FLOWPATH)) {
      r = sepslotrun(block, SEPSLOT_FLOWPATH, count, work,
                     [&] { return sepflowpath(s, pt, count, work); });
    }
    // Network cuts: root passes only; the switch covers rest on dual reductions. All three are
    // booked in one slot.
    if (r == 0 && !tree && s->networklevel > 0 && affordable(P_NetworkCuts, SEPSLOT_NETWORK) &&
        mipcheckstop(s, work) == MIP_RUNNING) {
      r = sepslotrun(block, SEPSLOT_NETWORK, count, work, [&] {
        // The family's gate holds for the whole sweep, also when the first separator finds the
        // network too small for later sweeps.
        int q = sepnetwork(s, pt, count, work);
        if (q == 0) q = sepcontraction(s, pt, count, work);
        if (q == 0 && s->networklevel > 0 && par[P_DualReductions].i != 0) {
          q = sepnetwork3(s, x, count, work);
        }
        return q;
      });
    }
    return r;
  };
  // The separators over the implication graph and the product rows, at the LP point.
  auto products = [&]() -> int {
    int r = 0;
    // Cuts from the implication graph, when the search has one.
    const int32_t iglevel = familylevel(s, P_ZELV_PAR_PAIRVARCUT, 1);
    if (r == 0 && s->implgraph != nullptr && (tree ? treeon(iglevel) : iglevel > 0) &&
        affordable(P_ZELV_PAR_PAIRVARCUT, SEPSLOT_IMPLGRAPH)) {
      r = sepslotrun(block, SEPSLOT_IMPLGRAPH, count, work,
                     [&] { return cutimplgraphsep(s, x, count, work); });
    }
    // RLT cuts: bound factors times rows, products replaced by their linear bounds.
    const int32_t rltlevel = familylevel(s, P_RLTCuts, 1);
    if (r == 0 && (tree ? treeon(rltlevel) : rltlevel > 0) && affordable(P_RLTCuts, SEPSLOT_RLT) &&
        mipcheckstop(s, work) == MIP_RUNNING) {
      r = sepslotrun(block, SEPSLOT_RLT, count, work, [&] { return sepcandidates(s, x, count, work); });
    }
    // BQP and PSD cuts over the product rows; a family at its automatic setting is dropped from
    // the sweep when the slot costs too much.
    if (r == 0) {
      const int32_t bqplevel = familylevel(s, P_BQPCuts, 1);
      const int32_t psdlevel = familylevel(s, P_PSDCuts, 1);
      bool bqp = tree ? treeon(bqplevel) : bqplevel > 0;
      bool psd = tree ? treeon(psdlevel) : psdlevel > 0;
      if ((bqp || psd) && !septhrottle(s, block, SEPSLOT_BQP, at)) {
        if (par[P_BQPCuts].i == -1) bqp = false;
        if (par[P_PSDCuts].i == -1) psd = false;
      }
      if ((bqp || psd) && mipcheckstop(s, work) == MIP_RUNNING) {
        r = sepslotrun(block, SEPSLOT_BQP, count, work, [&] {
          return sepbqp(s, x, bqp ? 1 : 0, psd ? 1 : 0, bqplevel, psdlevel, count, work);
        });
      }
    }
    return r;
  };
  // Close cuts: with an incumbent the loop runs first at a point between the LP point and the
  // incumbent (the rounding, zero-half and mod-k cuts there too), and at the LP point only when
  // that gave no cut; the separators over the tableau, the implication graph and the product
  // rows then run at the LP point.
  const int32_t closesetting = par[P_ZELV_PAR_CLOSECUTS].i;
  const bool close = (closesetting == 2 || (closesetting == 1 && node->data->depth == 0)) &&
                     miphassol(s) != 0 && mipincumbentx(s) != nullptr;
  // Lift-and-project cuts: root passes only; at the automatic level in the passes that run
  // Gomory cuts by the automatic rule. Below the aggressive level, when the Gomory separator
  // runs in this sweep, it hands over the columns of its rows that combine cuts, and the
  // separator takes those when there are at least six (fewer: no call); otherwise it chooses
  // among the node LP's fractional columns.
  const int32_t lplevel = familylevel(s, P_LiftProjectCuts, -1);
  const bool lpon =
      !tree && (lplevel > 0 || (lplevel == -1 && round < gomorypassbound(s, node, round)));
  const bool wantlist = lpon && lplevel <= 1 && info->ncand[0] > 0;
  std::vector<int32_t> gomorylist;
  bool gomoryran = false;
  auto gomory = [&]() {
    return sepgeneralgomory(s, node, ctx, round, count, block, at, work,
                            wantlist ? &gomorylist : nullptr, &gomoryran);
  };
  if (close) {
    std::vector<double> point(static_cast<size_t>(s->prob.n) + s->prob.m + pool->active.count);
    cutclosepoint(s, x, point.data());
    const int32_t before = *count;
    auto rows = [&](const double *pt) {
      int r = loop(pt);
      if (r == 0) r = sepgeneralmir(s, node, round, pt, count, block, at, work);
      if (r == 0) r = sepgeneralmodular(s, node, round, pt, count, block, at, work);
      return r;
    };
    rc = rows(point.data());
    if (rc == 0 && *count == before) rc = rows(x);
    if (rc == 0) rc = products();
    if (rc == 0) rc = gomory();
  } else {
    // The LP point alone: rounding cuts come before the tableau's, zero-half and mod-k after.
    rc = loop(x);
    if (rc == 0) rc = products();
    if (rc == 0) rc = sepgeneralmir(s, node, round, nullptr, count, block, at, work);
    if (rc == 0) rc = gomory();
    if (rc == 0) rc = sepgeneralmodular(s, node, round, nullptr, count, block, at, work);
  }
  if (rc == 0 && lpon && affordable(P_LiftProjectCuts, SEPSLOT_LIFTPROJECT) &&
      mipcheckstop(s, work) == MIP_RUNNING) {
    const bool given = wantlist && gomoryran;
    const int32_t nlist = static_cast<int32_t>(gomorylist.size());
    if (!given || nlist >= 6) {
      rc = sepslotrun(block, SEPSLOT_LIFTPROJECT, count, work, [&] {
        return seplpsep(node, ctx, x, lplevel, count, work, given ? gomorylist.data() : nullptr,
                        nlist);
      });
    }
  }
  // Only the best of what was found (and of the pool's held cuts) goes into the LP.
  if (rc == 0) rc = cutpoolsepnode(node, count, work, tree ? TREETAKE : -1);
  return rc;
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
  if (pool->treesweeps >= TREETRIAL && pool->treehits < TREEHITRATE * pool->treesweeps) return 0;
  int32_t count = 0;
  int rc = cutsepsweep(node, ctx, 100, &count, work);
  pool->treesweeps += 1.0;
  if (rc != 0 || count == 0) return rc;
  rc = cutpoolactivatenew(s, moved, work);
  if (rc == 0 && *moved > 0) pool->treehits += 1.0;
  return rc;
}

}  // namespace zelvon
