/*
 * Turns down each request for a tuning range and releases result records. A request has only its
 * parameter name checked, so even a known name ends in ZLV_ERROR_NOT_SUPPORTED with nothing
 * stored. Releasing frees what the record points to before the record itself.
 */
#include "features/tune.h"

#include "env/params/partable.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

int tunerangeadd(ZLVenv *env, const char *name, int, const double *, const double *, double, double,
                 double) {
  int row = parindex(env, name);
  if (row < 0 || env->pars->info[row].slot == 0) {
    seterror(env, ZLV_ERROR_UNKNOWN_PARAMETER, 1, "Unknown parameter: '%s'",
             name != nullptr ? name : "");
    return ZLV_ERROR_UNKNOWN_PARAMETER;
  }
  return ZLV_ERROR_NOT_SUPPORTED;
}

void tunefreeresult(ZLVenv *env, tuneresult **resultP) {
  if (resultP == nullptr || *resultP == nullptr) return;
  tuneresult *result = *resultP;
  if (result->logs != nullptr) {
    for (int32_t k = 0; k < result->count; ++k) envfree(env, result->logs[k]);
  }
  envfree(env, result->logs);
  envfree(env, result->index);
  envfree(env, result->paramids);
  envfree(env, result->paramvalues);
  envfree(env, result);
  *resultP = nullptr;
}

}  // namespace zelvon
