// The parallel single-element deletion strategy: batches of candidates tested at the same time,
// one model copy and one worker per task. The results of a batch are applied in list order by
// the calling thread after every task has ended, so the outcome does not depend on timing.
#include <algorithm>
#include <new>
#include <vector>

#include "features/copy/copy.h"
#include "features/iis/iisdelete.h"
#include "model/model.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

struct iisbatch {
  const iiscontext *c = nullptr;
  const std::vector<int64_t> *list = nullptr;
  std::vector<int32_t> *status = nullptr;
  std::vector<double> *nodes = nullptr;
  zmutex *mutex = nullptr;
  int64_t next = 0;  // next position to take, under the mutex
  int64_t end = 0;   // end of the current batch
  double nodelimit = 1e100;
};

struct iistask {
  iisbatch *batch = nullptr;
  ZLVmodel *copy = nullptr;
  ZLVmodel *relayto = nullptr;  // the user's model, for the task on the calling thread only
  workctr limits{};
  std::vector<int32_t> trial;
  int rc = 0;
};

}  // namespace

// Body of one task: takes positions of the batch until none are left and tests the exclusion
// of each element on the task's own copy.
void iisdeletetask(void *arg) {
  auto *t = static_cast<iistask *>(arg);
  iisbatch &b = *t->batch;
  const iiscontext &c = *b.c;
  for (;;) {
    mutexlock(b.mutex);
    const int64_t at = b.next < b.end ? b.next++ : -1;
    mutexunlock(b.mutex);
    if (at < 0) break;
    const int64_t e = (*b.list)[static_cast<size_t>(at)];
    if (!iisismember(c, c.members, e) || iisismember(c, c.confirmed, e)) continue;
    (*b.status)[static_cast<size_t>(at)] = 1;
    std::copy(c.members, c.members + c.total, t->trial.begin());
    iisclear(c, t->trial.data(), e);
    iissubsetopts opts;
    opts.relayto = t->relayto;
    opts.threadcap = 1;
    opts.rows = c.rows;
    opts.nodecount = &(*b.nodes)[static_cast<size_t>(at)];
    int32_t outcome = 0;
    const int rc = iissubsetsolve(t->copy, t->trial.data(), b.nodelimit, 0, &outcome, &t->limits,
                                  &opts);
    if (rc != 0) {
      t->rc = rc;
      break;
    }
    (*b.status)[static_cast<size_t>(at)] = outcome;
  }
}

int iisparalleldelete(iiscontext &c, double nodelimit, int pass, int64_t grouplimit,
                      int64_t *listlength, int64_t *tested, int64_t *inconclusive) {
  *listlength = *tested = *inconclusive = 0;
  ZLVenv *env = c.model->env;
  const int threads = std::max(1, c.threads);
  int rc = 0;
  if (pass == 0 && (rc = iiscompsplit(c, nodelimit)) != 0) return rc;
  std::vector<int64_t> list;
  if ((rc = iisorder(c, pass, list)) != 0) return rc;
  *listlength = static_cast<int64_t>(list.size());
  if (static_cast<int64_t>(list.size()) > grouplimit) list.resize(static_cast<size_t>(grouplimit));
  const int64_t count = static_cast<int64_t>(list.size());
  if (count < 4 * threads) return 0;

  std::vector<int32_t> status;
  std::vector<double> nodes;
  std::vector<iistask> tasks;
  iisbatch batch;
  try {
    status.assign(static_cast<size_t>(count), 0);
    nodes.assign(static_cast<size_t>(count), 0.0);
    tasks.resize(static_cast<size_t>(threads));
    for (iistask &t : tasks) t.trial.assign(static_cast<size_t>(c.total), 0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  batch.c = &c;
  batch.list = &list;
  batch.status = &status;
  batch.nodes = &nodes;
  batch.nodelimit = nodelimit;
  if ((rc = mutexcreate(env, &batch.mutex)) != 0) return rc;
  for (int k = 0; k < threads && rc == 0; ++k) {
    tasks[k].batch = &batch;
    tasks[k].relayto = k == 0 ? c.model : nullptr;
    rc = dercopy(c.model, nullptr, &tasks[k].copy);
  }
  int k4[4];
  iiscontextcounts(c, k4);
  int64_t splitcount = k4[2];
  int64_t series = 0, feasibles = 0;
  const int64_t reference = pass == 0 ? k4[2] : k4[3];
  std::vector<iistestrec> recs;
  while (rc == 0 && batch.end < count) {
    const int64_t start = batch.end;
    batch.end = std::min(count, batch.end + 4 * threads);
    batch.next = start;
    if (pass == 0) {
      iiscontextcounts(c, k4);
      if (k4[2] < splitcount) {
        if ((rc = iiscompsplit(c, nodelimit)) != 0) break;
        iiscontextcounts(c, k4);
        splitcount = k4[2];
      }
    }
    iiscontextcounts(c, k4);
    const int64_t cand = pass == 0 ? k4[2] : k4[3], conf = pass == 0 ? k4[0] : k4[1];
    const double workstart = c.limits->work;
    for (iistask &t : tasks) workctrcopy(&t.limits, c.limits);
    std::vector<taskrec *> running(static_cast<size_t>(threads), nullptr);
    for (int k = 1; k < threads; ++k) running[k] = taskrun(env, iisdeletetask, &tasks[k]);
    iisdeletetask(&tasks[0]);
    for (int k = 1; k < threads; ++k) {
      if (running[k] != nullptr) {
        taskwait(env, running[k]);
      } else {
        iisdeletetask(&tasks[k]);  // no worker could be started: run it here
      }
    }
    for (const iistask &t : tasks) {
      if (t.rc != 0 && rc == 0) rc = t.rc;
    }
    if (rc != 0) break;
    // Work: the batch costs what its longest task spent.
    double most = 0;
    for (const iistask &t : tasks) most = std::max(most, t.limits.work - workstart);
    c.limits->work = workstart + most;
    int64_t done = 0, limited = 0;
    for (int64_t p = start; p < batch.end; ++p) {
      if (status[p] == 0) continue;
      ++done;
      if (status[p] == IIS_NODELIMIT) ++limited;
    }
    // Apply in list order; after the first removal the later removals of the batch were
    // computed against another set and are dropped.
    recs.clear();
    bool removed = false;
    for (int64_t p = start; p < batch.end; ++p) {
      const int32_t outcome = status[p];
      if (outcome == 0) continue;
      const int64_t e = list[p];
      if (outcome == IIS_NUMERIC) continue;
      ++*tested;
      if (outcome == IIS_FEASIBLE || outcome == IIS_INFEASIBLE) {
        if (outcome == IIS_INFEASIBLE && removed) continue;
        recs.push_back({static_cast<int32_t>(cand), 1, static_cast<int32_t>(cand - conf), outcome});
        ++series;
        if (outcome == IIS_FEASIBLE) ++feasibles;
      }
      if (outcome == IIS_FEASIBLE) {
        iissetin(c, c.confirmed, e);
        if (pass == 0 && (rc = iiscompkeep(c, e)) != 0) break;
      } else if (outcome == IIS_INFEASIBLE) {
        removed = true;
        iisclear(c, c.members, e);
        iissavesnapshot(c);
        if (pass == 0) {
          c.sharednodes = nodes[p];
          iisprunebounds(c);
        }
      } else {
        ++c.scratch[e >= 0 ? e : ~e];
        ++*inconclusive;
      }
    }
    if (rc != 0) break;
    if (done > 0) {
      const double perelement =
          most / static_cast<double>(done) * (1.0 + static_cast<double>(limited) / static_cast<double>(done));
      iiscontextcounts(c, k4);
      iiswindowavg(c.ringsmall, &perelement, &k4[2], &k4[3], 1, c.parmeasure);
    }
    iisguessupdate(c, pass, recs.data(), static_cast<int32_t>(recs.size()), reference, series,
                   feasibles, 1);
    iiscontextprogress(c, 0);
    if (limitcheck(env, c.limits) != 0) break;
  }
  for (iistask &t : tasks) mdlfree(&t.copy);
  mutexfree(env, batch.mutex);
  return rc;
}

}  // namespace zelvon
