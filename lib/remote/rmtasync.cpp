// The job record of an asynchronous optimization and the reads it answers while the run lasts.
#include "remote/rmtasync.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "env/attrs/attrtable.h"
#include "model/callbacks/callback.h"
#include "remote/rmtcb.h"
#include "remote/rmtmodel.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

// The counts of the model data a reader may ask for during the run.
struct asynccounts {
  int32_t numconstrs;
  int32_t numvars;
  int32_t numsos;
  int32_t numqconstrs;
  int32_t numgenconstrs;
  int64_t numnzs;
  int32_t numqnzs;
  int32_t numqcnzs;
  int32_t numintvars;
  int32_t numbinvars;
  int32_t numpwlobjvars;
};

// The progress values of the run, in the user's objective sense.
struct asyncprogressrec {
  double objval;
  double objbound;
  double objboundc;
  double runvtime;
  double nodecount;
  double opennodecount;
  double topen;
  double itercount;
  double itercount0;
  int32_t baritercount;
  int32_t nlbaritercount;
  double pdhgitercount;
};

struct asyncjob {
  zmutex *mutex;
  int32_t active;
  asynccounts counts;
  asyncprogressrec progress;
};

asyncjob *jobof(const ZLVmodel *model) {
  void *record = std::atomic_ref<void *>(const_cast<ZLVmodel *>(model)->asyncprog)
                     .load(std::memory_order_acquire);
  return static_cast<asyncjob *>(record);
}

void takecounts(const ZLVmodel *model, asynccounts *out) {
  *out = asynccounts{};
  const mdldata *d = model->data;
  if (d == nullptr) return;
  out->numconstrs = d->numconstrs;
  out->numvars = d->numvars;
  out->numsos = d->numsos;
  out->numqconstrs = d->numqconstrs;
  out->numgenconstrs = d->numgenconstrs;
  out->numnzs = d->numnzs;
  out->numqnzs = d->numqnzs;
  out->numqcnzs = d->numqcnzs;
  out->numintvars = d->numintvars;
  out->numbinvars = d->numbinvars;
  out->numpwlobjvars = d->numpwlobjvars;
}

// No incumbent and no bound yet, in the model's sense.
asyncprogressrec startprogress(const ZLVmodel *model) {
  const bool maximize = model->data != nullptr && model->data->objsense < 0;
  asyncprogressrec p{};
  p.objval = maximize ? -1e100 : 1e100;
  p.objbound = maximize ? 1e100 : -1e100;
  p.objboundc = p.objbound;
  return p;
}

// The values a where point reports, read through a query of what codes into a local record;
// a value the query does not give stays as it was.
template <class Query>
void readprogress(Query query, int where, asyncprogressrec *p) {
  auto dblwhat = [&](int what, double *slot) {
    double value = 0.0;
    if (query(what, &value) == 0) *slot = value;
  };
  auto intwhat = [&](int what, int32_t *slot) {
    int value = 0;
    if (query(what, &value) == 0) *slot = value;
  };
  switch (where) {
    case CB_WHERE_SIMPLEX:
      dblwhat(ZLV_CB_SPX_ITRCNT, &p->itercount);
      dblwhat(ZLV_CB_SPX_OBJVAL, &p->objval);
      break;
    case CB_WHERE_MIP:
      dblwhat(ZLV_CB_MIP_OBJBST, &p->objval);
      dblwhat(ZLV_CB_MIP_OBJBND, &p->objbound);
      dblwhat(ZLV_CB_MIP_OBJBNDC, &p->objboundc);
      dblwhat(ZLV_CB_MIP_NODCNT, &p->nodecount);
      dblwhat(ZLV_CB_MIP_NODLFT, &p->opennodecount);
      dblwhat(ZLV_CB_MIP_TOPEN, &p->topen);
      dblwhat(ZLV_CB_MIP_ITRCNT, &p->itercount);
      dblwhat(ZLV_CB_MIP_ITRCNT0, &p->itercount0);
      break;
    case CB_WHERE_MIPSOL:
      dblwhat(ZLV_CB_MIPSOL_OBJBST, &p->objval);
      dblwhat(ZLV_CB_MIPSOL_OBJBND, &p->objbound);
      dblwhat(ZLV_CB_MIPSOL_OBJBNDC, &p->objboundc);
      dblwhat(ZLV_CB_MIPSOL_NODCNT, &p->nodecount);
      break;
    case CB_WHERE_BARRIER:
      intwhat(ZLV_CB_BARRIER_ITRCNT, &p->baritercount);
      dblwhat(ZLV_CB_BARRIER_PRIMOBJ, &p->objval);
      break;
    case CB_WHERE_PDHG:
      dblwhat(ZLV_CB_PDHG_ITRCNT, &p->pdhgitercount);
      dblwhat(ZLV_CB_PDHG_PRIMOBJ, &p->objval);
      break;
    case CB_WHERE_NLBAR:
      intwhat(ZLV_CB_NLBAR_ITRCNT, &p->nlbaritercount);
      dblwhat(ZLV_CB_NLBAR_OBJ, &p->objval);
      break;
    default:
      break;
  }
}

int putint(void *out, int64_t value) {
  if (value > INT_MAX) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  *static_cast<int *>(out) = static_cast<int>(value);
  return 0;
}

int putdbl(void *out, double value) {
  *static_cast<double *>(out) = value;
  return 0;
}

// The answer of one row from the record; -1 when the row is none of the answered ones.
int answer(const asyncjob &job, int32_t row, void *out) {
  const asynccounts &c = job.counts;
  const asyncprogressrec &p = job.progress;
  switch (row) {
    case ATTRID_NumConstrs:
      return putint(out, c.numconstrs);
    case ATTRID_NumVars:
      return putint(out, c.numvars);
    case ATTRID_NumSOS:
      return putint(out, c.numsos);
    case ATTRID_NumQConstrs:
      return putint(out, c.numqconstrs);
    case ATTRID_NumGenConstrs:
      return putint(out, c.numgenconstrs);
    case ATTRID_NumNZs:
      return putint(out, c.numnzs);
    case ATTRID_DNumNZs:
      return putdbl(out, static_cast<double>(c.numnzs));
    case ATTRID_NumQNZs:
      return putint(out, c.numqnzs);
    case ATTRID_NumQCNZs:
      return putint(out, c.numqcnzs);
    case ATTRID_NumIntVars:
      return putint(out, c.numintvars);
    case ATTRID_NumBinVars:
      return putint(out, c.numbinvars);
    case ATTRID_NumPWLObjVars:
      return putint(out, c.numpwlobjvars);
    case ATTRID_Status:
      return putint(out, ZLV_INPROGRESS);
    case ATTRID_ObjVal:
      return putdbl(out, p.objval);
    case ATTRID_ObjBound:
      return putdbl(out, p.objbound);
    case ATTRID_ObjBoundC:
      return putdbl(out, p.objboundc);
    case ATTRID_RunVTime:
      return putdbl(out, p.runvtime);
    case ATTRID_NodeCount:
      return putdbl(out, p.nodecount);
    case ATTRID_OpenNodeCount:
      return putdbl(out, p.opennodecount);
    case ATTRID_TOpen:
      return putdbl(out, p.topen);
    case ATTRID_IterCount:
      return putdbl(out, p.itercount);
    case ATTRID_IterCount0:
      return putdbl(out, p.itercount0);
    case ATTRID_BarIterCount:
      return putint(out, p.baritercount);
    case ATTRID_NLBarIterCount:
      return putint(out, p.nlbaritercount);
    case ATTRID_PDHGIterCount:
      return putdbl(out, p.pdhgitercount);
    default:
      return -1;
  }
}

}  // namespace

int asyncjobbegin(ZLVmodel *model) {
  ZLVenv *env = model->env;
  asyncjob *job = jobof(model);
  if (job == nullptr) {
    job = static_cast<asyncjob *>(envcalloc(env, 1, sizeof(asyncjob)));
    if (job == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    int rc = mutexcreate(env, &job->mutex);
    if (rc != 0) {
      envfree(env, job);
      return rc;
    }
    std::atomic_ref<void *>(model->asyncprog).store(job, std::memory_order_release);
  }
  asynccounts counts{};
  takecounts(model, &counts);
  const asyncprogressrec start = startprogress(model);
  mutexlock(job->mutex);
  job->counts = counts;
  job->progress = start;
  job->active = 1;
  mutexunlock(job->mutex);
  return 0;
}

void asyncjobcounts(ZLVmodel *model) {
  asyncjob *job = jobof(model);
  if (job == nullptr) return;
  asynccounts counts{};
  takecounts(model, &counts);
  mutexlock(job->mutex);
  job->counts = counts;
  mutexunlock(job->mutex);
}

void asyncjobend(ZLVmodel *model) {
  asyncjob *job = jobof(model);
  if (job == nullptr) return;
  mutexlock(job->mutex);
  job->active = 0;
  mutexunlock(job->mutex);
}

void asyncjobfree(ZLVmodel *model) {
  asyncjob *job = jobof(model);
  if (job == nullptr) return;
  std::atomic_ref<void *>(model->asyncprog).store(nullptr, std::memory_order_release);
  mutexfree(model->env, job->mutex);
  envfree(model->env, job);
}

int asyncjobmodel(ZLVmodel *model) {
  asyncjob *job = jobof(model);
  if (job == nullptr) return 0;
  mutexlock(job->mutex);
  const int active = job->active;
  mutexunlock(job->mutex);
  return active;
}

int asyncgetattr(ZLVmodel *model, const char *name, int type, void *out) {
  const int32_t row = attrstaticrow(model->env, name);
  if (row < 0) {
    setmodelerror(model, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1, "Unknown attribute '%s'", name);
    return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  }
  if (type != attrinit[row].type) {
    setmodelerror(model, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1, "Incorrect type for attribute '%s'",
                  name);
    return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  }
  asyncjob *job = jobof(model);
  int rc = -1;
  if (job != nullptr) {
    mutexlock(job->mutex);
    rc = answer(*job, row, out);
    mutexunlock(job->mutex);
  }
  if (rc < 0) {
    rc = ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
    setmodelerror(model, rc, 1, "Attempted to access a model while optimization is in progress");
  } else if (rc != 0) {
    setmodelerror(model, rc, 1, "Unable to retrieve attribute '%s'", name);
  }
  return rc;
}

int asyncprogress(ZLVmodel *model, cbdata *cb, int where) {
  asyncjob *job = jobof(model);
  if (job == nullptr) return 0;
  mutexlock(job->mutex);
  asyncprogressrec p = job->progress;
  mutexunlock(job->mutex);
  {
    double work = 0.0;
    if (cbgetwhat(cb, ZLV_CB_WORK, &work) == 0) p.runvtime = work;
  }
  readprogress([cb](int what, void *out) { return cbgetwhat(cb, what, out); }, where, &p);
  mutexlock(job->mutex);
  job->progress = p;
  mutexunlock(job->mutex);
  return 0;
}

int asyncprogressremote(ZLVmodel *model, int where) {
  asyncjob *job = jobof(model);
  if (job == nullptr) return 0;
  mutexlock(job->mutex);
  asyncprogressrec p = job->progress;
  mutexunlock(job->mutex);
  auto query = [model, where](int what, void *out) { return rmtcbget(model, where, what, out); };
  readprogress(query, where, &p);
  // The server's run time of the search (its work value) at the MIP and MIP-solution points.
  if (where == CB_WHERE_MIP || where == CB_WHERE_MIPSOL) {
    double work = 0.0;
    if (query(where == CB_WHERE_MIP ? 3500 : 4501, &work) == 0) p.runvtime = work;
  }
  mutexlock(job->mutex);
  job->progress = p;
  mutexunlock(job->mutex);
  return 0;
}

}  // namespace zelvon
