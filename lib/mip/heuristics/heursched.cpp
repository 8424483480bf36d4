// The heuristic scheduler: which heuristics run at a processed node, and with how much work.
//
// Of the scheduler's sequence this search has the rounding trials and the neighbourhood block:
// in the rotation the fractional rounding (the other rotation heuristics are not part of this
// search, so the rotation holds that one), on the root's call after its cut loop the integral
// rounding, and with an incumbent the two relaxation-induced neighbourhood runs;
// the candidate rounding needs the branching candidates' two estimates, which the node code
// does not fill, so it finds nothing and is not called. Sub-MIPs run without heuristics of their
// own (each trial's sub-MIP is one level deep), and searches with lazy constraints run none,
// since a sub-MIP copy does not see the search's lazy constraints.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/heuristics/heur.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The root's share of the total work for heuristics, by the model's size: the nearest of six
// (rows, columns) centres gives the multiplier.
double rootmultiplier(int32_t rows, int32_t cols) {
  static const double centres[6][2] = {{796, 783},       {1810, 3910},     {10700, 22500},
                                       {35800, 68900},   {103000, 245000}, {192000, 230000}};
  static const double mult[6] = {1, 1, 2, 3, 3, 3};
  double best = 1e101;
  int32_t k = 0;
  for (int32_t q = 0; q < 6; ++q) {
    const double dr = rows - centres[q][0], dc = cols - centres[q][1];
    const double d = std::min(dr * dr + dc * dc, 1e101);
    if (d <= best) {
      best = d;
      k = q;
    }
  }
  return mult[k];
}

}  // namespace

int heursched(mipnode *node, mipworker *worker, int finalroot, double nodecount, workctr *work) {
  mipsearch *s = node->data->search;
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(s);
  const double H = env->par[P_Heuristics].d;
  if (H == 0.0) return 0;
  if (mipcheckstop(s, work) != MIP_RUNNING) return 0;
  if (env->submiplevel != 0 || s->prob.nint == 0) return 0;
  if (main->pool->lazy.count > 0 || env->par[P_LazyConstraints].i != 0) return 0;
  heurstats &hs = mipheurstats(main);
  // The search stopwatches are the node's search's (a worker's copy in a round); the slot
  // stopwatches go with the statistics of the main search.
  stopwatch *watches = mipctrs(s).watch;
  stopwatch *slots = mipctrs(main).watch + MIPSW_HEURSLOT;
  const bool root = node->data->isroot != 0;
  // The search's total work: the sum of its work-phase stopwatches, a running one read up to
  // the work counter. The counter itself is no measure of it: after a restart it carries the
  // work of the searches before, and the parallel tree advances it a round by the slowest
  // worker's work, not by the sum over the workers.
  const double T = mipswphasesum(watches, work);
  // The scheduler's work so far: its own stopwatch and that of the neighbourhood runs, which
  // stops it while they run. With the neighbourhood runs counted, the rounding trials of the
  // rotation end once those runs have taken the general budget; left out, the trials go on at
  // every eleventh node, and with one thread 10teams then goes past 8000 nodes without the
  // optimum that it otherwise finds within 1000.
  const double W4 = swwork(&watches[MIPSW_HEUR], &work->work) + watches[MIPSW_RINS].work;
  // In a round of the parallel tree: the cutoff the worker sees (its own points of the node
  // included), the best bound of the round's start (mipheurbound) and its node count.
  const double cutoff = mipinparallel(s) != 0 ? nodeworkercutoff(worker, s) : mipcutoffval(s);
  const solstore *store = main->store;
  const double incnode = mipbestsolnode(main);
  double fB, fN;
  if (root) {
    fB = fN = rootmultiplier(s->prob.m, s->prob.n) * env->par[P_ZELV_PAR_ROOTHEURMULT].d * H;
    hs.rootmark = T;
  } else if (H >= 0.25) {
    fB = H / 2.0;
    fN = std::max(H - W4 / T, H / 2.0);
  } else {
    const double g = (mipheurbound(s) - s->rootbound) / (cutoff - s->rootbound);
    if (g < 0.01) {
      fB = H;
      fN = 4.0 * H;
    } else if (g < 0.05) {
      fB = H;
      fN = 2.0 * H;
    } else if (g < 0.1) {
      fB = fN = H;
    } else {  // also when g is not a number
      fB = H / 2.0;
      const double since = store->count > 0 ? nodecount - incnode : MIP_INF;
      fN = since <= 10000.0 ? H / 2.0 + 0.05 * std::min(1.0, 10000.0 / nodecount) : H / 2.0;
    }
  }
  double B = fB > 0.0 ? fB * T + 1e7 : 0.0;
  double N = fN > 0.0 ? fN * T + 1e7 : 0.0;
  // A quick dive at the default effort spends nothing on heuristics.
  if (H == 0.05 && s->quickdive != 0) B = N = 0.0;
  // Few integer columns: no neighbourhood runs.
  if (s->prob.nint < 0.01 * s->prob.n) N = 0.0;
  const uint64_t n = nodecount > 0.0 ? static_cast<uint64_t>(nodecount) : 0;
  const bool small = nodecount <= 1000.0;
  // The whole call runs under the heuristics stopwatch, but for the runs timed by a search
  // stopwatch of their own, which takes its place meanwhile.
  mipswphase phase(watches, MIPSW_HEUR, work);
  int result = 0;
  bool stop = false;
  // Runs one heuristic under its slot stopwatch (and the search stopwatch watch, -1 none):
  // work, calls and finds are booked.
  auto run = [&](int32_t id, int32_t watch, auto &&fn) {
    stopwatch *slot = &slots[id];
    double obj = MIP_INF;
    int rc;
    {
      mipswphase own(watches, watch >= 0 ? watch : MIPSW_HEUR, work);
      swresume(slot, &work->work);
      rc = fn(&obj);
      swstopat(slot, &work->work);
    }
    hs.calls[id] += 1.0;
    if (obj < MIP_INF) hs.found[id] += 1.0;
    if (rc != 0) {
      if (rc == ZLV_ERROR_OUT_OF_MEMORY || rc == ZLV_ERROR_CALLBACK) result = rc;
      stop = true;
    }
    if (!stop && mipcheckstop(s, work) != MIP_RUNNING) stop = true;
  };
  // The rotation (its one member here).
  {
    const int32_t id = HEUR_FRACROUND;
    bool go = true;
    if (W4 >= B) go = false;  // past the budget only the LP dives go on, which this search lacks
    const double S = slots[id].work;
    const double b = B - S + 1e10;
    if (go && hs.calls[id] > 0.0 && 2.0 * S / hs.calls[id] > b) go = false;
    const bool gate = root || (small && n % 11 == 4) || (!small && n % 97 == 4);
    if (go && gate) {
      run(id, -1, [&](double *obj) { return heurfracround(node, worker, obj, work, root ? 0.9 : 0.95, b); });
    }
  }
  // The root's call after its cut loop, while no finite cutoff exists.
  if (!stop && root && finalroot != 0 && env->par[P_DualReductions].i != 0 && cutoff > 5e99) {
    run(HEUR_INTROUND, -1, [&](double *obj) { return heurintround(node, worker, obj, work, 0.8); });
  }
  // Neighbourhoods of the incumbent, or of the guide point while there is none.
  if (!stop && miphaspoint(s) != 0 && env->par[P_RINS].i != 0) {
    const double R = hs.rootmark;
    const double iters = mipitercount(s);
    // The adaptive run: every second cut round at the root, every 54 nodes (or 540
    // iterations) in the tree.
    const bool adaptive = root ? s->rootpasses % 2 == 0
                               : nodecount - hs.rinsnode[1] >= 54 ||
                                     (nodecount <= 5000 && iters - hs.rinsiter[1] >= 540);
    // In a round of the parallel tree each run takes place at most once per worker.
    int32_t *flags = mipheurflags(s);
    double W5 = watches[MIPSW_RINS].work;
    if (W5 < 2.0 * N / 3.0 && adaptive && (flags == nullptr || flags[HEUR_NBMODE1] != 0)) {
      int adjust = 0;
      run(HEUR_RINS, MIPSW_RINS, [&](double *obj) {
        return heurrins(node, worker, &hs.rng, 1, &adjust, obj, 0.0, std::max(R, W5), work);
      });
      mipheurfeedback(s, adjust);
      if (flags != nullptr) flags[HEUR_NBMODE1] = 0;
      hs.rinsnode[1] = nodecount;
      hs.rinsiter[1] = iters;
    }
    // The run that fixes every agreeing column.
    W5 = watches[MIPSW_RINS].work;
    if (!stop && W5 < 0.7333333333333335 * N && (flags == nullptr || flags[HEUR_NBMODE0] != 0)) {
      const double dn = nodecount - hs.rinsnode[0];
      const double di = iters - hs.rinsiter[0];
      double fraction = -1.0;
      if (root) {
        if (finalroot != 0 || s->prob.n <= 100) fraction = 0.75;
      } else if (H >= 0.5 && (dn >= 202 || (nodecount <= 5000 && di >= 2020))) {
        fraction = 0.01;
      } else if (nodecount <= 10000 && (dn >= 1968 || (nodecount <= 5000 && di >= 19680))) {
        fraction = 0.75;
      } else if (dn >= 10142 || (nodecount <= 5000 && di >= 101420)) {
        fraction = 0.01;
      }
      if (fraction >= 0.0) {
        run(HEUR_RINS, MIPSW_RINS, [&](double *obj) {
          return heurrins(node, worker, &hs.rng, 0, nullptr, obj, fraction, std::max(R, W5), work);
        });
        if (flags != nullptr) flags[HEUR_NBMODE0] = 0;
        hs.rinsnode[0] = nodecount;
        hs.rinsiter[0] = iters;
      }
    }
  }
  return result;
}

}  // namespace zelvon
