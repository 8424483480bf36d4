// The way into the IIS computation: the exported call and the routing between the LP
// certificate driver and the general algorithm.
#include <atomic>

#include "env/params/params.h"
#include "features/iis/iis.h"
#include "features/record/record.h"
#include "model/update/mdlupdate.h"
#include "model/optimize/optimize.h"
#include "remote/rmtoptimize.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/interrupt.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

// Both overrides made here, the FORCEMIP parameter and solveasmip, are undone on the single path
// to the end, whatever rc is. An early return added between them would leave the caller's settings
// changed and skip runend.
int iiscompute(ZLVmodel *model) {
  ZLVenv *env = model->env;
  workctr limits;
  workctrinit(&limits, 1);
  runbegin(model, &limits);
  mdldata *d = model->data;
  const int32_t forcemip = env->par[P_ZELV_PAR_FORCEMIP].i;
  const int32_t savedmark = d->solveasmip;
  // The parameter reads 0 until it is restored below; for a continuous model the request is
  // carried by solveasmip instead.
  env->par[P_ZELV_PAR_FORCEMIP].i = 0;
  if (modelismip(model) == 0 && forcemip != 0) {
    d->solveasmip = 1;
    logmsg(env, "Computing IIS for continuous model based on MIP IIS algorithm\n");
  }
  int rc;
  // The LP driver works from linear rows and column bounds alone, so any SOS, quadratic or general
  // constraint needs iismain. IISMethod 1 sends a plain LP there too.
  if (d->solveasmip != 0 || modelismip(model) != 0 || modelisqcp(model) != 0 ||
      env->par[P_IISMethod].i == 1 || d->numsos > 0 || d->numgenconstrs > 0 ||
      d->numqconstrs > 0) {
    rc = iismain(model, &limits);
  } else {
    rc = iislpdriver(model, &limits);
  }
  d->solveasmip = savedmark;
  env->par[P_ZELV_PAR_FORCEMIP].i = forcemip;
  runend(model, &limits);
  return rc;
}

}  // namespace zelvon

using namespace zelvon;

ZLV_EXPORT int ZLVcomputeIIS(ZLVmodel *model) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  model->runtime = 0.0;
  model->work = 0.0;
  model->runvtime = 0.0;
  savedlocale locale;
  rc = clocalepushenv(env, &locale);
  // Remembers whether the locale was switched, so that the ending undoes only what was set up.
  const bool switched = rc == 0;
  if (switched) {
    env->clocale = 1;
    std::atomic_ref<int32_t>(model->busy).store(1, std::memory_order_release);
    if (env->apitype == 0 || env->apitype == 6) sigintinstall(model);
    env->log.usercb = env->callback;
    env->log.usercbdata = env->callbackdata;
    // The first nonzero rc skips the remaining steps, yet control still reaches the common ending
    // below.
    rc = recmodelupdate(model);
    if (rc == 0) rc = reccomputeiis(model);
    if (rc == 0) rc = mdlupdate(model);
    if (rc == 0) {
      // The stop flags are cleared before the computation starts, so a request left from an
      // earlier run does not end this one.
      std::atomic_ref<int32_t>(env->terminate).store(0, std::memory_order_release);
      env->terminatep = &env->terminate;
      std::atomic_ref<int32_t>(env->concstop).store(0, std::memory_order_release);
      optbanner(env);
      rc = model->remotenum > 0 ? rmtcomputeiis(model) : iiscompute(model);
    }
  }
  modelerrdefault(model, rc);
  errorlock(model);
  sigintrestore(model);
  logmsg(env, "IIS runtime: %.2f seconds (%.2f work units)\n", model->runtime, model->work);
  errorunlock(model);
  env->log.usercb = nullptr;
  env->log.usercbdata = nullptr;
  if (switched) {
    clocalepop(&locale);
    env->clocale = 0;
    std::atomic_ref<int32_t>(model->busy).store(0, std::memory_order_release);
  }
  return rc;
}
