// The forced heuristic: one chosen heuristic, or a fixed series of them, run at the root outside
// the scheduler's budgets and gates (ZELV_PAR_FORCEHEUR), so that a single heuristic can be
// exercised in isolation. A run that finds a point is followed by one neighbourhood run around
// the incumbent.
#include <cstdint>

#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// The series of selector -1, in its order.
constexpr int32_t SERIES[14] = {HEUR_FRACROUND, HEUR_SLOT55,    HEUR_CONTFIX, HEUR_PROPROUND,
                                HEUR_INTROUND,  HEUR_CANDROUND, HEUR_SLOT15,  HEUR_GREEDY,
                                HEUR_RINSDIVE,  HEUR_LPDIVE0,   HEUR_LPDIVE1, HEUR_LPDIVE2,
                                HEUR_HAILMARY,  HEUR_RANGEFIX};

}  // namespace

// Each run goes through one lambda that fills a fresh argument record, times the call and updates
// the statistics, while best collects the lowest objective over all runs. The first nonzero return
// code ends the call, with *objout still holding the best value reached so far. objout must not be
// null, since it is written without a test.
int heurforce(mipnode *node, mipworker *worker, nodelpctx *ctx, int32_t v, stopwatch *slots,
              heurstats *stats, double *objout, workctr *work) {
  mipsearch *s = node->data->search;
  mipsearch *main = s->main != nullptr ? s->main : s;
  const nodelpinfo *lp = node->data->lp;
  double best = MIP_INF;
  *objout = MIP_INF;
  // Runs identifier id through the table under its slot stopwatch; a missing row runs nothing.
  auto run = [&](int32_t id, auto &&fill) -> int {
    const heurrow *row = heurlookup(id);
    if (row == nullptr) return 0;
    double obj = MIP_INF;
    heurargs a;
    a.node = node;
    a.worker = worker;
    a.ctx = ctx;
    // All runs draw on the one random state in stats, so what ran earlier can influence a later
    // run.
    a.rng = &stats->rng;
    a.id = id;
    a.stats = stats;
    a.objout = &obj;
    a.work = work;
    fill(a);
    swresume(&slots[id], &work->work);
    const int rc = row->entry(a);
    swstopat(&slots[id], &work->work);
    // A call is counted even when its entry returned an error; a find is counted only when the
    // entry lowered obj from MIP_INF.
    stats->calls[id] += 1.0;
    if (obj < MIP_INF) stats->found[id] += 1.0;
    if (obj < best) best = obj;
    *objout = best;
    return rc;
  };
  auto one = [&](int32_t id) -> int {
    switch (id) {
      case HEUR_FRACROUND:
        return run(id, [](heurargs &a) {
          a.fraction = 0.9;
          a.budget = 1e100;
        });
      case HEUR_SLOT55:
        return run(id, [](heurargs &a) {
          a.flag = 1;
          a.fraction = 0.9;
          a.budget = 1e100;
        });
      case HEUR_CONTFIX:
        return run(id, [](heurargs &a) { a.fraction = 1.0; });
      case HEUR_INTROUND:
        return run(id, [](heurargs &a) { a.fraction = 0.8; });
      case HEUR_CANDROUND:
        return run(id, [](heurargs &a) { a.fraction = 0.9; });
      case HEUR_SLOT15:
        return run(id, [&](heurargs &a) {
          // Without LP information the entry receives a null point.
          a.point = lp != nullptr ? lp->x : nullptr;
          a.count = 100;
          a.budget = 1e100;
        });
      case HEUR_GREEDY:
        return run(id, [](heurargs &a) {
          a.mode = 0;
          a.budget = 1e100;
        });
      case HEUR_RINSDIVE:
        // Leaving before run means that a skipped dive is neither timed nor counted.
        if (miphaspoint(s) == 0) return 0;
        return run(id,
                   [&](heurargs &a) { a.budget = 0.5 * mipswphasesum(mipctrs(s).watch, work); });
      case HEUR_LPDIVE0:
      case HEUR_LPDIVE1:
      case HEUR_LPDIVE2:
        return run(id, [](heurargs &a) { a.budget = 1e100; });
      case HEUR_PROPROUND:
      case HEUR_HAILMARY:
      case HEUR_RANGEFIX:
        return run(id, [](heurargs &) {});
      default:
        return 0;
    }
  };
  int rc = 0;
  // Selector -1 runs the whole series, stopping at the first error; later heuristics can profit
  // from points that earlier ones stored in the search.
  if (v == -1) {
    for (const int32_t id : SERIES) {
      rc = one(id);
      if (rc != 0) return rc;
    }
  } else {
    // A selector outside the series matches nothing here, so an unknown value falls through
    // without running anything and the call ends with MIP_INF and 0.
    for (const int32_t id : SERIES) {
      if (id == v) {
        rc = one(id);
        if (rc != 0) return rc;
      }
    }
  }
  // This identifier is not part of SERIES and has its own conditions: a root node and a main
  // search that is not in its parallel phase. For selector -1 it comes after the series.
  if (node->data->isroot != 0 && mipinparallel(main) == 0 && (v == -1 || v == HEUR_LURKBD)) {
    rc = run(HEUR_LURKBD, [](heurargs &) {});
    if (rc != 0) return rc;
  }
  // best covers the runs of this call alone, so an incumbent that existed beforehand does not
  // trigger the neighbourhood run. Its budget is the rootmark value, and its result also passes
  // through run, so *objout can only improve.
  if (best < MIP_INF) {
    const double mark = stats->rootmark;
    rc = run(HEUR_RINS, [&](heurargs &a) {
      a.mode = 0;
      a.fraction = 0.9;
      a.budget = mark;
    });
    return rc;
  }
  *objout = MIP_INF;
  return 0;
}

}  // namespace zelvon
