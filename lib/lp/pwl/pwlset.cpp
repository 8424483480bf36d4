// Setting the piecewise-linear objective of one variable: the points are checked and queued in
// the pending-change record; the model update moves them into the model data (pwlapply). Like
// every failing change, a failure discards the model's queued changes.
#include <algorithm>
#include <cmath>

#include "lp/pwl/pwlpend.h"
#include "model/store/mdladd.h"
#include "model/store/mdlrec.h"
#include "model/update/pending.h"
#include "runtime/checks.h"
#include "runtime/errors.h"

using namespace zelvon;

namespace {

// Values at or beyond this are infinite; stored y values are clamped to it.
constexpr double kInfinite = 1e30;

// Position of the first NaN among the n values, or -1.
int firstnan(int n, const double *values) {
  for (int k = 0; k < n; ++k) {
    if (std::isnan(values[k])) return k;
  }
  return -1;
}

int queue(ZLVmodel *model, int var, int npts, const double *x, const double *y) {
  if (x == nullptr || y == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  const int nanx = firstnan(npts, x);
  const int nan = nanx >= 0 ? nanx : firstnan(npts, y);
  if (nan >= 0) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "Element %d of a double array is Nan.",
                  nan);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  int rc = mdlpendget(model);
  if (rc != 0) return rc;
  mdlpending *pend = model->pending;
  if (var < 0 || var >= pend->numvars) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  ZLVenv *env = model->env;
  if ((rc = mdlpendusevarflags(env, pend)) != 0) return rc;
  if (pend->pwlobj == nullptr) {
    const int32_t cap = static_cast<int32_t>(std::min<int64_t>(npts + 1000LL, 2147483647LL));
    pend->pwlobj = pwlpending(env, cap, pend->varcap);
    if (pend->pwlobj == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  } else if ((rc = pwlpendroom(env, pend->pwlobj, npts, pend->varcap)) != 0) {
    return rc;
  }
  pwlpend *p = pend->pwlobj;
  p->start[var] = p->used;
  p->count[var] = npts;
  for (int k = 0; k < npts; ++k) {
    p->x[p->used + k] = x[k];
    p->y[p->used + k] = std::clamp(y[k], -kInfinite, kInfinite);
  }
  p->used += npts;
  pend->varflags[var] = (pend->varflags[var] & ~(VCHG_OBJ | VCHG_PWLOBJ)) | VCHG_PWLOBJ;
  return 0;
}

}  // namespace

extern "C" ZLV_EXPORT int ZLVsetpwlobj(ZLVmodel *model, int var, int npoints, const double *x,
                                       const double *y) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  // A busy model keeps its queue: the running optimization owns it.
  if ((rc = mdlcheckbusy(model)) != 0) {
    setmodelerror(model, rc, 0, "Setting piecewise objective");
    return modelerrfail(model, rc);
  }
  if (npoints <= 0) return 0;
  rc = queue(model, var, npoints, x, y);
  if (rc == 0) {
    errorclear(model->env);
    return 0;
  }
  setmodelerror(model, rc, 0, "Setting piecewise objective");
  modelerrdefault(model, rc);
  mdldiscardqueue(model, rc);
  return rc;
}
