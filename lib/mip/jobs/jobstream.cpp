// The record of a background root job and the writers and readers of its streams.
#include <atomic>
#include <cmath>
#include <cstring>

#include "env/envlife/subenv.h"
#include "features/multiobj/scenjobs.h"
#include "mip/jobs/mipjobs.h"
#include "mip/search/mipsearch.h"
#include "runtime/errors.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// std::atomic_ref needs a non-const object, hence the cast; nothing is written through it. The
// acquire pairs with the release in storecount, so whoever sees a count of k also sees entries 0
// to k-1 complete.
int32_t loadcount(const int32_t &count) {
  return std::atomic_ref<int32_t>(const_cast<int32_t &>(count)).load(std::memory_order_acquire);
}
void storecount(int32_t &count, int32_t value) {
  std::atomic_ref<int32_t>(count).store(value, std::memory_order_release);
}

// A stamp is never below a reading the job already published, so that everything written
// after the main thread saw a reading carries a larger stamp.
double stampof(miprootjob *job, double w) {
  // Relaxed order is enough because only the number itself is compared and no other data is read
  // on the strength of it. With a published reading of 50, an item found at w = 47 is stamped 50,
  // and one found at 53 keeps 53.
  const double p = std::atomic_ref<double>(job->published).load(std::memory_order_relaxed);
  return w > p ? w : p;
}

}  // namespace

miprootjob *mipjobof(const ZLVmodel *model) {
  return model == nullptr ? nullptr : static_cast<miprootjob *>(model->jobs);
}

int32_t mipjobkind(const miprootjob *job) { return job == nullptr ? 0 : job->kind; }

miprootjob *mipjobnew(ZLVenv *env, int32_t kind, int32_t ncols, int32_t nrows, const workctr *work) {
  auto *job = static_cast<miprootjob *>(envcalloc(env, 1, sizeof(miprootjob)));
  if (job == nullptr) return nullptr;
  job->env = env;
  job->kind = kind;
  job->ncols = ncols;
  job->nrows = nrows;
  // Fields whose neutral value is not zero must be set here: a zero objon would switch the
  // objective-bound writer off, and a zero bestqueued would refuse every solution with a
  // nonnegative objective.
  job->objon = 1;
  job->scentag = -1;
  job->bestqueued = 1e100;
  job->deadline = 1e100;
  job->status = 0;
  if (work != nullptr) {
    workctrcopy(&job->work, work);
    job->startwork = work->work;
    // The reading starts at the caller's work rather than at zero, so the job's stamps lie on the
    // same scale as the main search's readings: with 120 units already spent, no stamp is below
    // 120.
    job->published = work->work;
  }
  job->boundcap = ncols + JOB_BOUNDEXTRA;
  job->bounds = static_cast<jobbound *>(envcalloc(env, static_cast<size_t>(job->boundcap), sizeof(jobbound)));
  job->objs = static_cast<jobobjbd *>(envcalloc(env, JOB_MAXOBJS, sizeof(jobobjbd)));
  job->cutcap = 3 * nrows + 1000;
  job->cuts = static_cast<jobcut *>(envcalloc(env, static_cast<size_t>(job->cutcap), sizeof(jobcut)));
  // The record is zeroed and its counts are still 0, so the ordinary release also handles one
  // whose streams were only partly allocated.
  if (job->bounds == nullptr || job->objs == nullptr || job->cuts == nullptr) {
    mipjobrelease(env, job);
    return nullptr;
  }
  return job;
}

void mipjobdetachenv(ZLVenv *ce, miprootjob *job) {
  envunlinkrun(ce);
  ce->callback = nullptr;
  ce->callbackdata = nullptr;
  ce->log.usercb = nullptr;
  ce->log.usercbdata = nullptr;
  // The environment keeps pointers into the record from here on, so the record must outlive any
  // work done under ce.
  ce->workdeadline = &job->deadline;
  ce->workpublish = &job->published;
}

// The counts are read without atomics and the arrays go away, so the job thread must no longer be
// writing when this runs.
void mipjobrelease(ZLVenv *env, miprootjob *job) {
  if (job == nullptr) return;
  for (int32_t k = 0; k < job->solcount; ++k) envfree(env, job->sols[k].x);
  envfree(env, job->bounds);
  envfree(env, job->objs);
  if (job->cuts != nullptr) {
    for (int32_t k = 0; k < job->cutcount; ++k) {
      envfree(env, job->cuts[k].ind);
      envfree(env, job->cuts[k].val);
    }
    envfree(env, job->cuts);
  }
  envfree(env, job->keptmap);
  envfree(env, job->lastlb);
  envfree(env, job->lastub);
  envfree(env, job->rootbasis);
  envfree(env, job);
}

double mipjobreading(const miprootjob *job) {
  return std::atomic_ref<double>(const_cast<double &>(job->published)).load(std::memory_order_acquire);
}

void mipjobpublish(miprootjob *job, double w) {
  std::atomic_ref<double> p(job->published);
  double cur = p.load(std::memory_order_relaxed);
  // A failed exchange reloads cur, so the loop ends once w is stored or the slot already holds at
  // least w. The reading therefore never falls: from 10, a call with 12 raises it and a call with
  // 8 changes nothing.
  while (w > cur && !p.compare_exchange_weak(cur, w, std::memory_order_release)) {
  }
}

void jobaddbdchg(miprootjob *job, int32_t col, char sense, double w, double value) {
  if (job == nullptr || col < 0 || col >= job->ncols || job->unshared != 0) return;
  if (sense != '<' && sense != '>') return;
  if (!std::isfinite(value)) return;
  const int32_t k = job->boundcount;  // only the job thread writes the count
  // Once the stream is full, further changes are dropped; entries already published are never
  // overwritten, since the main thread may be reading them.
  if (k >= job->boundcap) return;
  jobbound &e = job->bounds[k];
  // The sign alone tells the two senses apart, even for column 0: a lower bound on column 5 gives
  // 5, an upper bound gives -6, and an upper bound on column 0 gives -1.
  e.lit = sense == '>' ? col : ~col;
  e.value = value;
  e.stamp = stampof(job, w);
  storecount(job->boundcount, k + 1);
}

namespace {

// Kind 10: the map from the job's presolved columns to the copy's columns that presolve kept
// unchanged (-1 for the others), built once. 1 when it exists.
int keptmapready(miprootjob *job) {
  ZLVmodel *copy = job->copy;
  pretrans *t = copy != nullptr ? copy->pretrans : nullptr;
  if (t == nullptr) return 0;
  if (job->keptmap == nullptr) {
    const int32_t nw = t->workcols;
    auto *stat = static_cast<int32_t *>(envmalloc(job->env, sizeof(int32_t) * static_cast<size_t>(nw > 0 ? nw : 1)));
    // Any failure leaves keptmap NULL, so the caller drops its item and the next call tries to
    // build the map again.
    if (stat == nullptr) return 0;
    if (precolstatstrict(job->env, t, stat) != 0) {
      envfree(job->env, stat);
      return 0;
    }
    // np becomes one past the largest presolved index in stat. For stat = {1, -1, 0} it is 2 and
    // the inverse map is {2, 0}: presolved column 0 is the copy's column 2, and presolved column 1
    // is column 0.
    int32_t np = 0;
    for (int32_t j = 0; j < nw; ++j) {
      if (stat[j] >= np) np = stat[j] + 1;
    }
    job->keptmap = static_cast<int32_t *>(envmalloc(job->env, sizeof(int32_t) * static_cast<size_t>(np > 0 ? np : 1)));
    if (job->keptmap == nullptr) {
      envfree(job->env, stat);
      return 0;
    }
    for (int32_t c = 0; c < np; ++c) job->keptmap[c] = -1;
    // Working columns at or beyond ncols have no counterpart in the copy, so presolved columns
    // that come from them stay at -1.
    for (int32_t j = 0; j < nw && j < job->ncols; ++j) {
      if (stat[j] >= 0) job->keptmap[stat[j]] = j;
    }
    job->keptcount = np;
    envfree(job->env, stat);
  }
  return 1;
}

}  // namespace

void miprootjobnotebound(miprootjob *job, ZLVmodel *searched, int32_t col, char sense, double w,
                         double value) {
  // A copy with a scenario held in force or hinted columns fixed is restricted: its bounds are
  // not the model's. The hinted-columns kind streams none even when nothing was fixed.
  if (job == nullptr || col < 0 || job->kind == SCENJOB_KIND || job->kind == JOB_HINTFIX) return;
  ZLVmodel *copy = job->copy;
  // When the job searches the copy itself, the column indices already fit and pass through
  // unmapped.
  if (job->kind == JOB_REPRESOLVE && copy != nullptr && searched != copy) {
    // The job's search works on the presolved copy: only columns presolve kept unchanged carry
    // a bound that means the same in the copy.
    if (keptmapready(job) == 0) return;
    if (col >= job->keptcount) return;
    col = job->keptmap[col];
    if (col < 0) return;
  }
  jobaddbdchg(job, col, sense, w, value);
}

int miprootjobnotecut(mipsearch *s, int32_t len, const int32_t *ind, const double *val, char sense,
                      int32_t type, double rhs, double w) {
  miprootjob *job = s->job;
  if (job == nullptr || job->cuts == nullptr || len <= 0 || job->unshared != 0) return 0;
  if (job->kind == 3 || job->kind == JOB_FEASHELPER || job->kind == JOB_PRESOLVEJOB ||
      job->kind == SCENJOB_KIND || job->kind == JOB_HINTFIX) {
    return 0;
  }
  if (type == 16 || type == 17 || type == 18) return 0;  // lazy and outer-approximation cuts
  const int32_t k = job->cutcount;
  if (k >= job->cutcap) return 0;
  ZLVmodel *copy = job->copy;
  const bool mapped = job->kind == JOB_REPRESOLVE && copy != nullptr && s->model != copy;
  if (mapped && keptmapready(job) == 0) return 0;
  // Every column is checked before anything is allocated. One that cannot be mapped drops the
  // whole cut, because leaving out a single term would change the inequality.
  for (int32_t q = 0; q < len; ++q) {
    const int32_t j = ind[q];
    if (j < 0) return 0;
    if (mapped ? (j >= job->keptcount || job->keptmap[j] < 0) : j >= job->ncols) return 0;
  }
  auto *ci = static_cast<int32_t *>(envmalloc(job->env, sizeof(int32_t) * static_cast<size_t>(len)));
  auto *cv = static_cast<double *>(envmalloc(job->env, sizeof(double) * static_cast<size_t>(len)));
  // One of the two allocations may have succeeded, so both pointers are released; the count is not
  // raised, and the stream stays as it was.
  if (ci == nullptr || cv == nullptr) {
    envfree(job->env, ci);
    envfree(job->env, cv);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t q = 0; q < len; ++q) {
    ci[q] = mapped ? job->keptmap[ind[q]] : ind[q];
    cv[q] = val[q];
  }
  jobcut &e = job->cuts[k];
  e.len = len;
  e.ind = ci;
  e.val = cv;
  e.sense = sense;
  e.type = type;
  e.rhs = rhs;
  e.stamp = stampof(job, w);
  // Raising the count comes last: it publishes the entry and hands the two arrays to the record,
  // which frees them in mipjobrelease.
  storecount(job->cutcount, k + 1);
  return 0;
}

int32_t mipjobcutcount(const miprootjob *job) {
  return std::atomic_ref<int32_t>(const_cast<int32_t &>(job->cutcount)).load(std::memory_order_acquire);
}

int solhelperqueue(miprootjob *job, const double *x, double obj, int32_t source, double w) {
  if (job == nullptr || x == nullptr) return 0;
  const int32_t k = job->solcount;
  // The negated test refuses ties and NaN as well. It runs before the room check, so a full queue
  // marks the job unshared only for a solution that really improves.
  if (!(obj < job->bestqueued)) return 0;
  if (k >= JOB_MAXSOLS) {
    job->unshared = 1;
    return 0;
  }
  // At least one element is requested, so a model without columns does not ask for an empty block,
  // whose NULL result would look like a lack of memory.
  const size_t n = static_cast<size_t>(job->ncols > 0 ? job->ncols : 1);
  auto *v = static_cast<double *>(envmalloc(job->env, sizeof(double) * n));
  if (v == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::memcpy(v, x, sizeof(double) * static_cast<size_t>(job->ncols));
  jobsol &e = job->sols[k];
  e.x = v;
  e.obj = obj;
  e.source = source;
  e.stamp = stampof(job, w);
  // This value also caps the objective bounds written later by miprootjobnoteobjbd.
  job->bestqueued = obj;
  storecount(job->solcount, k + 1);
  return 0;
}

void miprootjobnoteobjbd(miprootjob *job, double w, double value) {
  // The negated comparison also filters out NaN, along with minus infinity and anything at or
  // below -1e100.
  if (job == nullptr || job->objon == 0 || !(value > -1e100)) return;
  const int32_t k = job->objcount;
  if (k >= JOB_MAXOBJS) return;
  // The bound of a job never exceeds its own best solution.
  if (value > job->bestqueued) value = job->bestqueued;
  if (k > 0) {
    const jobobjbd &last = job->objs[k - 1];
    // The comparison uses the capped value. With a best queued objective of 42, a bound of 45 is
    // stored as 42, and a later 43 is capped to 42 and skipped. An entry under a different tag is
    // appended even when its value is lower.
    if (last.tag == job->scentag && value <= last.value + 1e-10) return;
  }
  jobobjbd &e = job->objs[k];
  e.value = value;
  e.stamp = stampof(job, w);
  e.tag = job->scentag;
  storecount(job->objcount, k + 1);
}

int32_t mipjobboundcount(const miprootjob *job) { return loadcount(job->boundcount); }
int32_t mipjobsolcount(const miprootjob *job) { return loadcount(job->solcount); }
int32_t mipjobobjcount(const miprootjob *job) { return loadcount(job->objcount); }

}  // namespace zelvon
