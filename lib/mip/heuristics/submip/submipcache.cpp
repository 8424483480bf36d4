// The worker's cache of parked sub-solves: resuming the parked sub-MIP and the parked LP at the
// start of a scheduler call, and freeing both slots (worker clean-up, restarts).
#include <algorithm>
#include <optional>

#include "env/params/params.h"
#include "mip/cuts/nodepending.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "model/model.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Moves a parked job's work limit on by the work done elsewhere since it was parked, never past
// the search's own limit.
void shiftlimit(ZLVenv *job, const ZLVenv *parent, double since) {
  double &v = job->par[P_ZELV_PAR_VTIMELIMIT].d;
  const double cap = parent->par[P_ZELV_PAR_VTIMELIMIT].d;
  if (v < MIP_INF || cap < MIP_INF) v = std::min(v + since, cap);
}

// Runs the job under the stopwatch of its identifier.
struct idwatch {
  idwatch(mipsearch *s, int32_t id, const workctr *work) {
    if (id >= 0 && id < MIPSW_HEURSLOTS) phase.emplace(mipctrs(s).watch, MIPSW_HEURSLOT + id, work);
  }
  std::optional<mipswphase> phase;
};

// A resumed run that found a point counts a success for its identifier.
void countfound(mipsearch *s, int32_t id, double obj) {
  if (obj < MIP_INF && id >= 0 && id < HEUR_NUMIDS) mipheurstats(s).found[id] += 1.0;
}

}  // namespace

void submipcachefree(ZLVenv *env, mipworker *worker) {
  if (worker == nullptr) return;
  submipcache &c = worker->cache;
  mdlfree(&c.model);
  envfree(env, c.map);
  envfree(env, c.fixed);
  c.map = nullptr;
  c.fixed = nullptr;
  c.ncols = 0;
  c.id = 0;
  c.objstart = MIP_INF;
  c.resume = 0;
}

void submiplpfree(ZLVenv *env, mipworker *worker) {
  if (worker == nullptr) return;
  submipcache &c = worker->cache;
  nodelpctxfree(env, &c.lpctx);
  if (c.lpnode != nullptr) noderelease(env, c.lpnode, nullptr, NODE_GONE);
  c.lpnode = nullptr;
  c.lpid = 0;
  c.lpobjstart = MIP_INF;
  c.lpresume = 0;
}

int submipcollect(ZLVenv *env, mipnode *node, mipworker *worker, workctr *work) {
  if (worker == nullptr) return 0;
  submipcache &c = worker->cache;
  if (c.model == nullptr || c.resume != 1 || node->data->isroot != 0) return 0;
  mipsearch *s = node->data->search;
  if (solpendingbestobj(s, node) < c.objstart - 1e-6) {
    // The search found better meanwhile: the job's cutoff is stale.
    submipcachefree(env, worker);
    return 0;
  }
  shiftlimit(c.model->env, mipenv(s), work->work - c.workstart);
  double obj = MIP_INF, nodes = 0.0, bound = -MIP_INF;
  int status = 0, park = 0;
  int rc = 0;
  {
    idwatch watch(s, c.id, work);
    rc = submipresults(c.id, s, worker, c.restricted, c.model, c.map, c.fixed, node, &obj, &status,
                       &nodes, &bound, &park, work);
  }
  if (rc == 0) countfound(s, c.id, obj);
  // The adaptive neighbourhoods learn from the resumed run as from one they ran themselves (a
  // run parked again, status 1, teaches nothing).
  if (rc == 0 && (c.id == HEUR_RINS || c.id == HEUR_RINS2)) {
    int32_t adjust = 0;
    double z = obj;
    heurfbrins(&adjust, status, nodes, &z);
    mipheurfeedback(s, adjust);
  } else if (rc == 0 && c.id == HEUR_IMPROVE) {
    int32_t count = 0;
    double logsum = 0.0;
    heurfbimprove(&count, &logsum, status, nodes, obj);
    mipheurfeedback(s, 0, count, logsum);
  }
  if (rc == 0 && park != 0) {
    c.resume = 0;
    c.workstart = work->work;
    return 0;
  }
  submipcachefree(env, worker);
  return rc;
}

int submipjob(ZLVenv *env, mipnode *node, mipworker *worker, workctr *work) {
  if (worker == nullptr) return 0;
  submipcache &c = worker->cache;
  if (c.lpctx == nullptr || c.lpnode == nullptr || c.lpresume != 1) return 0;
  mipsearch *s = node->data->search;
  if (solpendingbestobj(s, node) < c.lpobjstart - 1e-6) {
    submiplpfree(env, worker);
    return 0;
  }
  shiftlimit(c.lpctx->lp->env, mipenv(s), work->work - c.lpworkstart);
  double obj = MIP_INF;
  int status = 0, park = 0;
  int rc = 0;
  {
    idwatch watch(s, c.lpid, work);
    rc = submipstatus(c.lpid, node, worker, c.lpnode, c.lpctx, &obj, &status, &park, work);
  }
  if (rc == 0) countfound(s, c.lpid, obj);
  if (rc == 0 && park != 0) {
    c.lpresume = 0;
    c.lpworkstart = work->work;
    return 0;
  }
  submiplpfree(env, worker);
  return rc;
}

}  // namespace zelvon
