// Setting a whole objective in one call: the primary objective with its sense, constant, linear
// and quadratic terms, or one objective of a multi-objective model with its settings. Both work
// through the attributes and the pending-change queue, so the change takes effect at the next
// update; every failure discards the model's whole queue.
#include <algorithm>
#include <cstring>

#include "env/params/params.h"
#include "features/multiobj/multiobj.h"
#include "model/store/cleanpairs.h"
#include "model/store/mdlchecks.h"
#include "model/update/pending.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Variables the linear terms may address: the model's, or more when variables are queued.
int32_t columncount(const ZLVmodel *model) {
  int32_t n = model->data->numvars;
  const mdlpending *pend = model->pending;
  // Queued variables are numbered after the existing ones: with 10 in the model and 3 queued,
  // indices 0 to 12 are accepted.
  if (pend != nullptr && pend->cols != nullptr) n += pend->cols->count;
  return n;
}

// Stops at the first bad index and records the message on the model, but leaves the queue alone;
// callers pass the code to failed() for that. With a count of 0 the list is not read and may be
// null.
int checkindices(ZLVmodel *model, int count, const int *ind) {
  const int32_t n = columncount(model);
  for (int k = 0; k < count; ++k) {
    if (ind[k] < 0 || ind[k] >= n) {
      setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 0, "Problem setting objective");
      return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    }
  }
  return 0;
}

// Drops everything queued on the model, including changes the caller queued before this call, so a
// partly built objective cannot reach the next update.
int failed(ZLVmodel *model, int rc) {
  mdlpenddiscard(model->env, model->pending);
  return rc;
}

// Replaces the whole objective. The indices and linear values are checked before anything is
// queued, and the index check also protects the writes into the dense array below.
int setprimary(ZLVmodel *model, int sense, double constant, int lnz, const int *lind,
               const double *lval, int qnz, const int *qrow, const int *qcol,
               const double *qval) {
  ZLVenv *env = model->env;
  int rc = checkindices(model, lnz, lind);
  if (rc != 0) return failed(model, rc);
  rc = mdlchknaninf(env, lnz, lval);
  if (rc == 0 && sense != 0 && sense != 1 && sense != -1) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "Invalid objective sense");
    rc = ZLV_ERROR_INVALID_ARGUMENT;
  }
  // A sense of 0 is accepted and leaves ModelSense as it is.
  if (rc == 0 && sense != 0) rc = ZLVsetintattr(model, "ModelSense", sense);
  if (rc != 0) return failed(model, rc);
  const int32_t n = columncount(model);
  auto *obj = static_cast<double *>(envcalloc(env, static_cast<size_t>(std::max(n, 1)), 8));
  if (obj == nullptr) return failed(model, ZLV_ERROR_OUT_OF_MEMORY);
  // Repeated indices add up: entries (3, 2.0) and (3, 1.5) give variable 3 the coefficient 3.5.
  // Variables not listed keep the 0 from envcalloc, which clears their former coefficients when
  // the full array is set.
  for (int k = 0; k < lnz; ++k) obj[lind[k]] += lval[k];
  rc = n > 0 ? ZLVsetdblattrarray(model, "Obj", 0, n, obj) : 0;
  envfree(env, obj);
  if (rc == 0) rc = ZLVsetdblattr(model, "ObjCon", constant);
  // The old quadratic terms must go before the new ones are added, since a later call would take
  // the new ones along. With qnz 0 the objective becomes purely linear.
  if (rc == 0) rc = ZLVdelq(model);
  if (rc == 0 && qnz > 0) rc = ZLVaddqpterms(model, qnz, qrow, qcol, qval);
  return rc != 0 ? failed(model, rc) : 0;
}

}  // namespace

}  // namespace zelvon

using namespace zelvon;

extern "C" {

ZLV_EXPORT int ZLVsetobjective(ZLVmodel *model, int sense, double constant, int lnz,
                               const int *lind, const double *lval, int qnz, const int *qrow,
                               const int *qcol, const double *qval) {
  // These two checks return directly instead of through failed(), so a busy model keeps its queue.
  int rc = ZLVcheckmodel(model);
  if (rc == 0) rc = mdlcheckbusy(model);
  if (rc != 0) return rc;
  return setprimary(model, sense, constant, lnz, lind, lval, qnz, qrow, qcol, qval);
}

ZLV_EXPORT int ZLVsetobjectiven(ZLVmodel *model, int index, int priority, double weight,
                                double abstol, double reltol, const char *name,
                                double constant, int lnz, const int *lind, const double *lval) {
  int rc = ZLVcheckmodel(model);
  if (rc == 0) rc = mdlcheckbusy(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  const mdlpending *pend = model->pending;
  int32_t numobj = model->data->numobj;
  // A NumObj raised earlier but not yet applied counts as well, so a later call with a smaller
  // index does not lower it again. From one objective, index 2 queues NumObj 3; index 1 afterwards
  // queues no change.
  if (pend != nullptr && pend->multiobj != nullptr) {
    numobj = std::max(numobj, pend->multiobj->numobj);
  }
  rc = checkindices(model, lnz, lind);
  if (rc == 0) rc = mdlchknaninf(env, lnz, lval);
  if (rc == 0 && index < 0) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "Objective index must be non-negative");
    rc = ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (rc == 0 && index >= numobj) rc = ZLVsetintattr(model, "NumObj", index + 1);
  if (rc != 0) return failed(model, rc);

  int32_t count = lnz;
  int32_t *ind = nullptr;
  double *val = nullptr;
  if (count > 0) {
    // The cleaning works in place and may shorten the list, while the caller's arrays are const,
    // so it runs on copies.
    ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(count)));
    val = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(count)));
    if (ind == nullptr || val == nullptr) {
      envfree(env, ind);
      envfree(env, val);
      return failed(model, ZLV_ERROR_OUT_OF_MEMORY);
    }
    std::memcpy(ind, lind, sizeof(int32_t) * static_cast<size_t>(count));
    std::memcpy(val, lval, sizeof(double) * static_cast<size_t>(count));
    statcleanpairs(&count, ind, val, nullptr, 0, 0.0);
  }
  const int32_t previous = env->par[P_ObjNumber].i;
  // ObjNumber selects the objective that the ObjN attributes below refer to. From here to the
  // restore nothing returns early; errors travel in rc, so the restore and both frees are reached
  // after a failure too.
  env->par[P_ObjNumber].i = index;
  // Objective 0 is also the primary one, so it is emptied first: zero coefficients, constant 0 and
  // no quadratic terms. The sense is kept, with a queued ModelSense taking precedence over the
  // applied one.
  if (index == 0) {
    const int32_t sense = pend != nullptr && pend->modelsense != 0 ? pend->modelsense
                                                                   : model->data->objsense;
    rc = setprimary(model, sense, 0.0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  }
  if (rc == 0) rc = ZLVsetdblattrlist(model, "ObjN", count, ind, val);
  if (rc == 0) rc = ZLVsetdblattr(model, "ObjNCon", constant);
  if (rc == 0) rc = ZLVsetintattr(model, "ObjNPriority", priority);
  if (rc == 0) rc = ZLVsetdblattr(model, "ObjNWeight", weight);
  if (rc == 0) rc = ZLVsetdblattr(model, "ObjNAbsTol", abstol);
  if (rc == 0) rc = ZLVsetdblattr(model, "ObjNRelTol", reltol);
  // A null name leaves ObjNName untouched.
  if (rc == 0 && name != nullptr) rc = ZLVsetstrattr(model, "ObjNName", name);
  if (previous >= 0) env->par[P_ObjNumber].i = previous;
  envfree(env, ind);
  envfree(env, val);
  return rc != 0 ? failed(model, rc) : 0;
}

}  // extern "C"
