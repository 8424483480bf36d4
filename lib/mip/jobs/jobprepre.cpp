// The re-presolve job of the root: a copy of the search's model under the bounds the root has
// tightened is presolved again in a pooled thread; when that presolve shrinks the model enough,
// the search asks for a restart, which rebuilds and presolves the model at the end of the root.
// The job's result is taken only once the main search's work reading stands beyond the job's
// (by a margin), and the main search waits for that before it decides, so the decision does not
// depend on thread timing.
#include <algorithm>
#include <atomic>
#include <vector>

#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/copy/copy.h"
#include "mip/cuts/mipdomain.h"
#include "mip/jobs/mipjobs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/miprestart.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/stats/statviolation.h"
#include "presolve/core/preconst.h"
#include "presolve/driver/predriver.h"
#include "presolve/transform/precrush.h"
#include "runtime/modelclass.h"
#include "runtime/errors.h"
#include "runtime/checks.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The margin of work ticks by which the main reading must pass the job's before its result
// counts.
constexpr double MARGIN = 100000.0;

int32_t loadflag(const int32_t &flag) {
  return std::atomic_ref<int32_t>(const_cast<int32_t &>(flag)).load(std::memory_order_acquire);
}
void storeflag(int32_t &flag, int32_t value) {
  std::atomic_ref<int32_t>(flag).store(value, std::memory_order_release);
}

void setdeadline(miprootjob *job, double d) {
  std::atomic_ref<double>(job->deadline).store(d, std::memory_order_relaxed);
}

void prejobentry(void *arg) {
  auto *job = static_cast<miprootjob *>(arg);
  storeflag(job->started, 1);
  int rc = 0;
  int status = 0;
  if (loadflag(job->stop) == 0) rc = prepresolve(job->copy, job->copy->env->par[P_ZELV_PAR_PREPROBE].i, nullptr, &job->work, &status);
  job->copystatus = status;
  job->status = rc;
  job->finishwork = job->work.work;
  mipjobpublish(job, job->work.work);
  storeflag(job->done, 1);
}

// Is the presolved copy a model worth a restart? The copy is kept only when presolve shrank it
// by 2% in rows or columns without adding nonzeros; it asks for a restart when it is down to
// 80% of the rows or columns, when the search has no incumbent, or when the incumbent does not
// carry over to the presolved copy.
int restartwanted(mipsearch *s, miprootjob *job, workctr *work, int *wanted) {
  *wanted = 0;
  ZLVmodel *copy = job->copy;
  if (copy == nullptr || copy->presolved == nullptr || copy->pretrans == nullptr) return 0;
  const mdldata &p = *copy->presolved->data;
  const mdldata &src = *s->model->data;
  const double rows = src.numconstrs, cols = src.numvars;
  const bool kept = (p.numconstrs < 0.98 * rows || p.numvars < 0.98 * cols) && p.numnzs <= src.numnzs;
  if (!kept) return 0;
  if (p.numconstrs <= 0.8 * rows || p.numvars <= 0.8 * cols) {
    *wanted = 1;
    return 0;
  }
  const double *inc = mipincumbentx(s);
  if (inc == nullptr) {
    *wanted = 1;
    return 0;
  }
  // The incumbent is crushed with every presolved column taken as continuous, so that it is
  // measured as it maps, not rounded on the way.
  mdldata &pd = *copy->presolved->data;
  std::vector<char> types;
  if (pd.vtype != nullptr && pd.numvars > 0) {
    types.assign(pd.vtype, pd.vtype + pd.numvars);
    std::fill(pd.vtype, pd.vtype + pd.numvars, 'C');
  }
  std::vector<double> y(static_cast<size_t>(std::max(p.numvars, 1)));
  int incomplete = 0;
  int rc = precrushsol(copy->env, copy->pretrans, nullptr, copy->presolved, inc, y.data(), &incomplete, -4, work);
  if (rc == PRE_NOMAP || (rc == 0 && incomplete != 0)) {
    *wanted = 1;
    rc = 0;
  } else if (rc == 0) {
    // The incumbent maps, but a presolve that moved far from it (beyond 10 x FeasibilityTol)
    // makes the search on the presolved copy a different one.
    const double tol = 10.0 * mipenv(s)->par[P_FeasibilityTol].d;
    double vio = 0.0;
    const int vrc = statsolviotol(copy->presolved, y.data(), 1, &vio, 0, tol);
    if (vrc == ZLV_ERROR_OUT_OF_MEMORY) rc = vrc;
    if (vrc == 0 && vio > tol) *wanted = 1;
  }
  if (!types.empty()) std::copy(types.begin(), types.end(), pd.vtype);
  return rc;
}

}  // namespace

int mipprejobstart(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  if (env->par[P_ZELV_PAR_PARPRE].i < 1 || env->submiplevel != 0 || s->main != s || s->job != nullptr) return 0;
  if (s->restartreq != 0 || s->restartlevel != 0 || s->threads < 2 || s->prejob != nullptr) return 0;
  if (env->par[P_Presolve].i != -1 && env->par[P_AggFill].i != -1) return 0;
  if (miprootjobsfree(s) < 1) return 0;
  miprootjob *job = mipjobnew(env, JOB_PRESOLVEJOB, s->prob.n, s->prob.m, work);
  if (job == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  job->search = s;
  ZLVmodel *copy = nullptr;
  int rc = dercopynonames(s->model, nullptr, &copy);
  if (rc != 0) {
    mipjobrelease(env, job);
    return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
  }
  job->copy = copy;
  if (modeliscontinuous(copy)) copy->data->solveasmip = 1;
  const int32_t n = s->prob.n, m = s->prob.m;
  const double *clb = mipcurlb(s);
  rc = mipcopyglobalbounds(s, copy);
  // A '<' row whose slack cannot fall below a positive value gets its right-hand side lowered
  // by it (the search's rows are those of its model in the same order).
  const mdldata &d = *s->model->data;
  for (int32_t i = 0; i < m && rc == 0; ++i) {
    const double slo = clb[n + i];
    if (d.sense[i] == '<' && slo > 1e-6 && !mipinfub(slo)) {
      rc = ZLVsetdblattrelement(copy, "RHS", i, d.rhs[i] - slo);
    }
  }
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc != 0) {
    mdlfree(&job->copy);
    mipjobrelease(env, job);
    return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
  }
  ZLVenv *ce = copy->env;
  mipjobdetachenv(ce, job);
  ce->par[P_Presolve].i = 2;
  ce->par[P_AggFill].i = 10;
  ce->par[P_OutputFlag].i = 0;
  ce->par[P_ZELV_PAR_DUMP].i = 0;
  ce->par[P_Threads].i = 1;
  job->task = taskrun(env, prejobentry, job);
  if (job->task == nullptr) {
    mdlfree(&job->copy);
    mipjobrelease(env, job);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  while (loadflag(job->started) == 0 && loadflag(job->done) == 0) spinpause(1);
  s->prejob = job;
  return 0;
}

void mipprejobfree(mipsearch *s) {
  miprootjob *job = s->prejob;
  if (job == nullptr) return;
  s->prejob = nullptr;
  ZLVenv *env = mipenv(s);
  storeflag(job->stop, 1);
  setdeadline(job, -1.0);
  if (job->task != nullptr) {
    while (loadflag(job->done) == 0) sleepusec(200);
    taskwait(env, job->task);
    job->task = nullptr;
  }
  if (job->copy != nullptr) mdlfree(&job->copy);
  mipjobrelease(env, job);
}

int mipprejobcollect(mipsearch *s, int mode, workctr *work) {
  miprootjob *job = s->prejob;
  if (job == nullptr) return 0;
  double d = work->work - MARGIN;
  if (loadflag(job->done) == 0) {
    if (mode == 2) d = 1e100;
    // The job stops with a work limit once its reading passes d.
    if (mode == 1) setdeadline(job, d);
    if (mipjobwait(s, work, [&] { return d > mipjobreading(job) && loadflag(job->done) == 0; }) != 0) {
      mipprejobfree(s);
      return 0;
    }
    if (mode >= 1 && loadflag(job->done) == 0) {
      storeflag(job->stop, 1);
      setdeadline(job, -1.0);
      while (loadflag(job->done) == 0) sleepusec(200);
    }
  }
  const bool done = loadflag(job->done) != 0;
  if (mode == 0 && !(done && d > mipjobreading(job))) return 0;
  int rc = 0;
  if (done && job->status == 0 && job->copystatus == 0 && d > job->finishwork) {
    int wanted = 0;
    rc = restartwanted(s, job, work, &wanted);
    if (rc == 0 && wanted != 0) mipflagrestart(s, 1);
  }
  mipprejobfree(s);
  return rc;
}

}  // namespace zelvon
