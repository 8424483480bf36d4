// Root jobs that solve single scenarios of a combined scenario model.
#include "features/multiobj/scenjobs.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include "features/multiobj/scensearch.h"
#include "features/multiobj/scenslots.h"
#include "mip/jobs/mipjobs.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double NOOBJ = 1e100;

// A scenario a copy can switch on: told by a column of its own (or its complement).
inline bool switchable(const scensearch *r, int32_t k) {
  return r->col[k] >= 0 && r->val[k] != SCEN_ALWAYS;
}

// The scenario's binary allows it to be in force within the bounds.
inline bool allowed(const scensearch *r, int32_t k, const double *lb, const double *ub) {
  const int32_t c = r->col[k];
  return r->val[k] == SCEN_COLUMN ? ub[c] > 0.5 : lb[c] < 0.5;
}

// The stream tag of scenario k: its column, or the column's complement for a scenario in force
// at 0.
inline int32_t tagof(const scensearch *r, int32_t k) {
  return r->val[k] == SCEN_COLUMN ? r->col[k] : ~r->col[k];
}

// The scenarios of job d of a batch of M: walking down from S - 1 - d - M R in steps of M
// (cyclic), R the main search's restarts so that a batch after a restart starts elsewhere, at
// most ceil(S / M) of them, each once, those the bounds rule out left out.
std::vector<int32_t> shareof(const scensearch *r, const double *lb, const double *ub, int32_t d,
                             int32_t M, int32_t R) {
  const int32_t S = r->count;
  std::vector<int32_t> out;
  if (S <= 0 || M <= 0) return out;
  std::vector<char> taken(static_cast<size_t>(S), 0);
  const int32_t L = (S + M - 1) / M;
  for (int32_t k = 0; k < L; ++k) {
    const int64_t steps = static_cast<int64_t>(std::max(R, 0)) + k;
    int64_t idx = (static_cast<int64_t>(S) - 1 - d - static_cast<int64_t>(M) * steps) % S;
    if (idx < 0) idx += S;
    if (taken[idx] != 0) continue;
    taken[idx] = 1;
    const int32_t i = static_cast<int32_t>(idx);
    if (switchable(r, i) && allowed(r, i, lb, ub)) out.push_back(i);
  }
  return out;
}

// The copy's bounds (the search's bounds when the copy was made).
int copybounds(ZLVmodel *copy, int32_t n, std::vector<double> *lb, std::vector<double> *ub) {
  lb->assign(static_cast<size_t>(n), 0.0);
  ub->assign(static_cast<size_t>(n), 0.0);
  if (n <= 0) return 0;
  int rc = ZLVgetdblattrarray(copy, "LB", 0, n, lb->data());
  if (rc == 0) rc = ZLVgetdblattrarray(copy, "UB", 0, n, ub->data());
  return rc;
}

// Holds scenario k in force in the copy (on = 1) or frees its binary again (on = 0).
int holdscen(ZLVmodel *copy, const scensearch *r, int32_t k, int on) {
  const int32_t c = r->col[k];
  int rc = r->val[k] == SCEN_COLUMN ? ZLVsetdblattrelement(copy, "LB", c, on != 0 ? 1.0 : 0.0)
                                    : ZLVsetdblattrelement(copy, "UB", c, on != 0 ? 0.0 : 1.0);
  if (rc == 0) rc = ZLVupdatemodel(copy);
  return rc;
}

// The restarts of the main search behind the job's batch.
int32_t restartsof(const miprootjob *job) {
  const mipsearch *main = job->search->main;
  return main->restartsdone + main->restartsbehind;
}

inline bool stopped(miprootjob *job) {
  return std::atomic_ref<int32_t>(job->stop).load(std::memory_order_acquire) != 0;
}

}  // namespace

int32_t scenjobkind(const mipsearch *s, int32_t d) {
  const int32_t open = scenopencount(s);
  return open >= 2 && d < open ? SCENJOB_KIND : 0;
}

int32_t scenjobcount(const mipsearch *s, int32_t n, int32_t freethreads) {
  return scenopencount(s) >= 2 ? freethreads : n;
}

int scenjobprepare(mipsearch *s, miprootjob *job) {
  const scensearch *r = scenrecof(s);
  ZLVmodel *copy = job->copy;
  if (r == nullptr || copy == nullptr) return 0;
  copy->data->numscenarios2 = 0;
  const int32_t n = s->prob.n;
  std::vector<double> lb, ub;
  int rc = copybounds(copy, n, &lb, &ub);
  if (rc != 0) return rc;
  const std::vector<int32_t> share =
      shareof(r, lb.data(), ub.data(), job->index - job->first, job->end - job->first,
              restartsof(job));
  // One start per scenario of the share, in the order the job solves them.
  // The start slot the copy's settings chose is given back once the starts are written.
  int slot = 0;
  if (ZLVgetintparam(copy->env, "StartNumber", &slot) != 0) slot = 0;
  rc = ZLVsetintattr(copy, "NumStart", static_cast<int>(share.size()));
  std::vector<double> best;
  mipsearch *main = s->main != nullptr ? s->main : s;
  if (main->store != nullptr && main->store->count > 0 && n > 0) {
    best.assign(static_cast<size_t>(n), 0.0);
    int found = 0;
    solstoreget(main->store, 0, best.data(), &found);
    if (found == 0) best.clear();
  }
  std::vector<double> x(static_cast<size_t>(std::max(n, 1)), ZLV_UNDEFINED);
  for (size_t t = 0; t < share.size() && rc == 0; ++t) {
    const int32_t k = share[t];
    if (scenbestx(r, k) != nullptr) {
      std::copy(scenbestx(r, k), scenbestx(r, k) + n, x.data());
    } else if (!best.empty()) {
      std::copy(best.begin(), best.end(), x.data());
      scenstartfix(s, r, k, x.data());
    } else {
      std::fill(x.begin(), x.end(), ZLV_UNDEFINED);
    }
    rc = ZLVsetintparam(copy->env, "StartNumber", static_cast<int>(t));
    if (rc == 0 && n > 0) rc = ZLVsetdblattrarray(copy, "Start", 0, n, x.data());
  }
  if (rc == 0) rc = ZLVsetintparam(copy->env, "StartNumber", 0);
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc == 0) rc = ZLVsetintparam(copy->env, "StartNumber", slot);
  return rc;
}

int scenjobrun(miprootjob *job) {
  const scensearch *r = scenrecof(job->search);
  ZLVmodel *copy = job->copy;
  if (r == nullptr || copy == nullptr) return 0;
  const int32_t n = job->ncols;
  std::vector<double> lb, ub;
  int rc = copybounds(copy, n, &lb, &ub);
  if (rc != 0) return rc;
  // The same share the main thread gave starts to (the copy's bounds have not changed since).
  const std::vector<int32_t> share =
      shareof(r, lb.data(), ub.data(), job->index - job->first, job->end - job->first,
              restartsof(job));
  int count = 0;
  if (ZLVgetintattr(copy, "NumStart", &count) != 0) count = 0;
  std::vector<std::vector<double>> starts(share.size());
  for (size_t t = 0; t < share.size() && static_cast<int>(t) < count && n > 0; ++t) {
    starts[t].assign(static_cast<size_t>(n), ZLV_UNDEFINED);
    rc = ZLVsetintparam(copy->env, "StartNumber", static_cast<int>(t));
    if (rc == 0) rc = ZLVgetdblattrarray(copy, "Start", 0, n, starts[t].data());
    if (rc != 0) return rc;
  }
  rc = ZLVsetintparam(copy->env, "StartNumber", 0);
  for (size_t t = 0; t < share.size() && rc == 0; ++t) {
    if (stopped(job)) break;
    const int32_t k = share[t];
    rc = ZLVsetintattr(copy, "NumStart", starts[t].empty() ? 0 : 1);
    if (rc == 0 && !starts[t].empty()) rc = ZLVsetdblattrarray(copy, "Start", 0, n, starts[t].data());
    if (rc == 0) rc = holdscen(copy, r, k, 1);
    if (rc != 0) break;
    // The stream's entries of this solve belong to scenario k; its solutions are queued against
    // its own best only.
    job->scentag = tagof(r, k);
    job->bestqueued = NOOBJ;
    rc = optsolve(copy, &job->work);
    if (rc != 0) break;
    const int st = copy->status;
    if (st == ZLV_INTERRUPTED) break;
    // What the finished solve proved for the scenario.
    if (st == ZLV_OPTIMAL || st == ZLV_INFEASIBLE) {
      double b = NOOBJ;
      if (st == ZLV_OPTIMAL && ZLVgetdblattr(copy, "ObjBound", &b) == 0) {
        b *= copy->data->objsense < 0 ? -1.0 : 1.0;
      } else if (st == ZLV_OPTIMAL) {
        b = -NOOBJ;
      }
      miprootjobnoteobjbd(job, job->work.work, b);
    }
    job->scentag = -1;
    rc = holdscen(copy, r, k, 0);
  }
  job->scentag = -1;
  return rc;
}

int scenjobbound(mipsearch *s, int32_t tag, double value, workctr *work) {
  scensearch *r = scenrecof(s);
  if (r == nullptr || r->slotbound == nullptr) return 0;
  for (int32_t k = 0; k < r->count; ++k) {
    if (!switchable(r, k) || tagof(r, k) != tag) continue;
    if (!(value > r->slotbound[k])) return 0;
    r->slotbound[k] = value;
    return scenprogress(s, nullptr, 1, work);
  }
  return 0;
}

}  // namespace zelvon
