// The runners of the no-relaxation heuristic (before the tree by stage, and in the tree with a
// share of the total work that adapts to its results) and of the nonlinear restriction
// heuristic. Both heuristics are run through the heuristic table under their identifiers with
// the statistics of the scheduler; an identifier without a row runs nothing.
#include <algorithm>
#include <cstdint>

#include "env/params/params.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// One run of the no-relaxation heuristic through the table under slot stopwatch id. *obj its
// objective, *units the result units it produced, *ran whether a row exists.
int norelonce(mipsearch *s, ZLVmodel *model, stopwatch *slots, heurstats *stats, int32_t id,
              int32_t stage, int32_t option, double limit, double *obj, double *units, bool *ran,
              workctr *work) {
  *obj = MIP_INF;
  *units = 0.0;
  *ran = false;
  const heurrow *row = heurlookup(id);
  if (row == nullptr) return 0;
  *ran = true;
  heurargs a;
  a.node = s->root;  // names the search
  a.rng = &stats->rng;
  a.id = id;
  a.mode = stage;
  a.flag = option;
  a.budget = limit;
  a.stats = stats;
  a.objout = obj;
  a.work = work;
  a.model = model;
  swresume(&slots[id], &work->work);
  const int rc = row->entry(a);
  swstopat(&slots[id], &work->work);
  stats->calls[id] += 1.0;
  if (*obj < MIP_INF) stats->found[id] += 1.0;
  *units = a.count;
  return rc;
}

}  // namespace

int heurnorelrun(mipsearch *s, ZLVmodel *model, stopwatch *slots, heurstats *stats, int32_t stage,
                 int32_t option, double limit, double *objout, workctr *work) {
  double obj, units;
  bool ran;
  const int32_t id = stage <= 2 ? HEUR_NOREL : HEUR_NORELTREE;
  const int rc =
      norelonce(s, model, slots, stats, id, stage, option, limit, &obj, &units, &ran, work);
  if (objout != nullptr) *objout = obj;
  return rc;
}

int miprootnorel(mipsearch *s, mipnode *node, ZLVmodel *lp, workctr *work) {
  ZLVenv *env = mipenv(s);
  const parslot *par = env->par;
  if (par[P_ZELV_PAR_NORELHEURSTAGE].i != 1) return 0;
  if (par[P_NoRelHeurTime].d <= 0.0 && par[P_NoRelHeurWork].d <= 0.0 &&
      par[P_NoRelHeurSolutions].i <= 0) {
    return 0;
  }
  if (s->job != nullptr || par[P_ZELV_PAR_FEASHELPER].i < -1 || env->submiplevel != 0) return 0;
  mipsearch *main = s->main != nullptr ? s->main : s;
  if (main != s || node == nullptr || node->data->isroot == 0) return 0;
  if (main->heur.norelran != 0 || mipnodecount(main) != 0.0) return 0;
  main->heur.norelran = 1;
  mipswphase phase(mipctrs(s).watch, MIPSW_HEUR, work);
  return heurnorelrun(s, lp, mipctrs(s).watch + MIPSW_HEURSLOT, &mipheurstats(s), 1, 0, 1e100,
                      nullptr, work);
}

int heurnorelstart(mipsearch *s, int root, workctr *work) {
  ZLVenv *env = mipenv(s);
  mipsearch *main = s->main != nullptr ? s->main : s;
  const int32_t tree = env->par[P_NoRelTreeHeur].i;
  if (tree < 1 || tree > 3) return 0;
  static const double shares[3][3] = {{0.5, 0.05, 0.1}, {0.9, 0.1, 0.2}, {0.9, 0.1, 0.5}};
  const double hi = shares[tree - 1][0], lo = shares[tree - 1][1], a = shares[tree - 1][2];
  heurstats &hs = mipheurstats(s);
  const double b = mipsumtimer(s, -1, work);
  const double c = mipsumtimer(s, MIPSW_NOREL, work);
  double recorded;
  if (hs.norelshare == 0.0) {
    hs.norelshare = a;
    recorded = MIP_INF;
  } else {
    recorded = hs.norelrecobj;
  }
  const double g = mipbestsolobj(main);
  const double h = hs.norelshare * (c + b) - c;
  bool found = false;
  if (h > 0.0) {
    stopwatch *watches = mipctrs(s).watch;
    stopwatch *slots = watches + MIPSW_HEURSLOT;
    const double limit = root != 0 ? 0.0 : std::min((c + b) * a - c, h);
    const double before = work->work;
    double obj, units;
    bool ran;
    int rc;
    {
      mipswphase own(watches, MIPSW_NOREL, work);
      rc = norelonce(s, nullptr, slots, &hs, HEUR_NORELTREE, 3, 1, limit, &obj, &units, &ran, work);
    }
    if (rc != 0) return rc;
    const double spent = work->work - before;
    // The other workers stand idle meanwhile: their share of the run is charged too.
    if (main->workercount > 1) watches[MIPSW_NOREL].work += (main->workercount - 1) * spent;
    if (units > 0.0) {
      const double perunit = spent / units;
      hs.norelperunit = hs.norelperunit == 0.0 ? perunit : 0.9 * hs.norelperunit + 0.1 * perunit;
    }
    found = obj < MIP_INF;
    if (found && recorded <= g) {
      hs.norelshare = hi;
      hs.norelsharework = b;
      hs.norelrecobj = g;
      return 0;
    }
  }
  if (!found && recorded > g) {
    // The incumbent improved by other means since the last decision.
    hs.norelshare = lo;
    hs.norelsharework = b;
  } else if ((h > 0.0 && a < hs.norelshare) ||
             (hs.norelperunit < b - hs.norelsharework && a > hs.norelshare)) {
    hs.norelshare = 0.05 * a + 0.95 * hs.norelshare;
    hs.norelsharework = b;
  }
  hs.norelrecobj = g;
  return 0;
}

int heurnlrestrictrun(mipnode *node, mipworker *worker, ZLVmodel *model, stopwatch *slots,
                      heurstats *stats, double *objout, double limit, workctr *work) {
  double obj = MIP_INF;
  const heurrow *row = heurlookup(HEUR_NLRESTRICT);
  if (row == nullptr) {
    if (objout != nullptr) *objout = obj;
    return 0;
  }
  heurargs a;
  a.node = node;
  a.worker = worker;
  a.rng = &stats->rng;
  a.id = HEUR_NLRESTRICT;
  a.budget = limit;
  a.stats = stats;
  a.objout = &obj;
  a.work = work;
  a.model = model;
  swresume(&slots[HEUR_NLRESTRICT], &work->work);
  const int rc = row->entry(a);
  swstopat(&slots[HEUR_NLRESTRICT], &work->work);
  stats->calls[HEUR_NLRESTRICT] += 1.0;
  if (obj < MIP_INF) stats->found[HEUR_NLRESTRICT] += 1.0;
  if (objout != nullptr) *objout = obj;
  return rc;
}

}  // namespace zelvon
