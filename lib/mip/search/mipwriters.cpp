// Raise-only updates of the search state and small services beside the queries: scenario
// bounds, the incumbent-objective mirror, the scenario cutoff, the idle-worker charge, snapping a
// point, the disjointness check of column lists and the writer of the search's model over its
// domain.
#include <algorithm>
#include <cstring>
#include <vector>

#include "features/multiobj/scensearch.h"
#include "io/core/filewrite.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/nodequeue.h"
#include "mip/node/rootrc.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipquery.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

inline mipsearch *mainof(mipsearch *s) { return s->main != nullptr ? s->main : s; }

// Whether scenario k is in force under the bounds: its column at its in-force value.
bool scenforced(const scensearch *r, int32_t k, const double *lb, const double *ub) {
  // The column test below does not apply to such a scenario, so it comes first.
  if (r->val[k] == SCEN_ALWAYS) return true;
  const int32_t c = r->col[k];
  if (c < 0) return false;
  // A bound past 0.5 settles a 0/1 column: lb 1 means it is 1, ub 0 means it is 0. With bounds 0
  // and 1 the scenario is not in force.
  return r->val[k] == SCEN_COLUMN ? lb[c] > 0.5 : ub[c] < 0.5;
}

}  // namespace

// Without a scenario record or slot bounds, or with k out of range, the call does nothing.
void mipraisescenbd(mipsearch *s, int32_t k, double v) {
  scensearch *r = scenrecof(s);
  if (r == nullptr || r->slotbound == nullptr || k < 0 || k >= r->count) return;
  r->slotbound[k] = std::max(r->slotbound[k], v);
}

void miplowercutval(mipsearch *s, double v) {
  solstore *st = mainof(s)->store;
  if (st != nullptr) st->bestobj = std::min(st->bestobj, v);
}

// Takes the pool's cutoff and raises it to the worst best objective among the scenarios in force,
// so a node that can still improve one of them is kept. With a cutoff of 10 and scenario values 12
// and 15 the result is 15.
int mipscencutoff(mipsearch *s, workctr *work) {
  mipsearch *main = mainof(s);
  mipsearch *active = s->active != nullptr ? s->active : s;
  solstore *st = main->store;
  if (st == nullptr) return 0;
  double a = mippoolcutoff(active);
  const scensearch *r = scenrecof(main);
  if (a < MIP_INF && st->scencount > 0 && r != nullptr) {
    const double *lb = mipcurlb(active);
    const double *ub = mipcurub(active);
    for (int32_t k = 0; k < r->count && a < MIP_INF; ++k) {
      if (scenforced(r, k, lb, ub)) a = std::max(a, mipscenbestobj(active, k));
    }
  }
  // Only a strict decrease goes on; the stored cutoff never rises here, and an unchanged value
  // costs no pruning or propagation.
  if (!(a < st->cutoff.load(std::memory_order_relaxed))) return 0;
  st->cutoff.store(a, std::memory_order_relaxed);
  // The new cutoff is stored before the queue is pruned and the bounds are tightened. Each later
  // step runs only when the one before returned 0.
  if (main->queue != nullptr) nodequeueprune(main, a);
  int rc = mipapplylurkbds(main, work);
  if (rc == 0) rc = miprootrcfix(main, work);
  if (rc == 0) rc = mipobjprop(main, work);
  return rc;
}

// Charges the time and work of worker records not yet counted. With 8 records, 5 counted and 10
// seconds on the run watch, 30 seconds are added.
void mipchargeidle(mipsearch *s, const workctr *work) {
  mipsearch *main = mainof(s);
  mipsearch *active = s->active != nullptr ? s->active : s;
  if (active->model == nullptr || active->model->data == nullptr ||
      active->model->data->numnzs > 19999) {
    return;
  }
  const int32_t idle = main->workerrecs - main->workercount;
  if (idle <= 0) return;
  const stopwatch &run = main->runwatch;
  const double secs = run.seconds + (run.running != 0 && run.timed != 0 ? walltime() : 0.0);
  const double total = mipsumtimer(s, -1, work);
  swaddtime(&s->ctr.watch[MIPSW_IDLECHARGE], idle * secs, idle * total);
  // Counting the workers as present makes a second call find idle 0, so nothing is charged twice.
  main->workercount = main->workerrecs;
  active->threads += idle;
}

void mipsnappoint(const mipsearch *s, double *x, const double *lb, const double *ub,
                  int32_t *nchanged) {
  *nchanged = solstartproject(s->prob, lb, ub, x);
}

// Sets bit 1 of *flag when all listed columns and pair members differ; otherwise the flag stays as
// it was. marks must be 0 for these columns on entry and is 0 again on return. With columns 3 and
// 5 and the pair (5, 7), the mark on 5 ends the check.
void mipdisjointcheck(int32_t n, const int32_t *cols, int32_t m, const int32_t *first,
                      const int32_t *second, char *marks, int32_t *flag, workctr *work) {
  double units = 2.0 * n;
  int32_t marked = 0;
  bool distinct = true;
  for (int32_t k = 0; k < n && distinct; ++k) {
    if (marks[cols[k]] != 0) distinct = false;
    marks[cols[k]] = 1;
    // Counts the entry even when it is a duplicate, so the cleanup covers each mark set here.
    marked = k + 1;
  }
  int32_t pairs = 0;
  for (int32_t k = 0; k < m && distinct; ++k) {
    units += 3.0;
    const int32_t a = first[k];
    const int32_t b = second[k];
    if (marks[a] != 0 || marks[b] != 0 || a == b) {
      distinct = false;
      break;
    }
    marks[a] = marks[b] = 1;
    // A conflicting pair leaves the loop before this line, because it has set no marks of its own.
    pairs = k + 1;
  }
  if (distinct) *flag |= 1;
  for (int32_t k = 0; k < marked; ++k) marks[cols[k]] = 0;
  for (int32_t k = 0; k < pairs; ++k) marks[first[k]] = marks[second[k]] = 0;
  units += n + 3.0 * m;
  if (work != nullptr) workadd(work, units * work->rate);
}

int mipwritedomainmodel(mipsearch *s, const char *path, int allcontinuous) {
  ZLVmodel *model = s->model;
  mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  // The domain's bounds are indexed by the search's columns and rows, so they fit the model only
  // when both sizes agree.
  if (n != s->prob.n || m != s->prob.m) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  try {
    // The model's own arrays are swapped for the domain's for the write and back after it.
    std::vector<double> clb(lb, lb + n), cub(ub, ub + n);
    std::vector<char> sense(d->sense, d->sense + m);
    for (int32_t i = 0; i < m; ++i) {
      // Slack i sits at column n + i. An upper bound of about 0 leaves the row no room, so it is
      // written as an equation.
      if (ub[n + i] < 1e-10) sense[static_cast<size_t>(i)] = '=';
    }
    std::vector<char> types;
    if (allcontinuous != 0) types.assign(static_cast<size_t>(std::max(n, 1)), 'C');
    double *oldlb = d->lb;
    double *oldub = d->ub;
    char *oldsense = d->sense;
    char *oldtypes = d->vtype;
    d->lb = clb.data();
    d->ub = cub.data();
    d->sense = sense.data();
    if (allcontinuous != 0) d->vtype = types.data();
    const int rc = filewrite(model, path);
    d->lb = oldlb;
    d->ub = oldub;
    d->sense = oldsense;
    d->vtype = oldtypes;
    return rc;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
