// The per-scenario result record.
#include "features/multiobj/scenresult.h"

#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

int scenresultsnew(ZLVenv *env, int32_t count, int32_t numvars, scenresults **resP) {
  *resP = nullptr;
  auto *res = static_cast<scenresults *>(envcalloc(env, 1, sizeof(scenresults)));
  if (res == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // A count of 0 still allocates one element per array, so a null pointer below can only mean that
  // memory ran out, never an empty request. count itself stays 0.
  const size_t n = static_cast<size_t>(count > 0 ? count : 1);
  res->count = count;
  res->numvars = numvars;
  // Zeroed, unlike the other two arrays: a null x[k] stands for a scenario without a solution, and
  // scenresultsfree may walk the array at any time.
  res->x = static_cast<double **>(envcalloc(env, n, sizeof(double *)));
  res->objval = static_cast<double *>(envmalloc(env, n * sizeof(double)));
  res->objbound = static_cast<double *>(envmalloc(env, n * sizeof(double)));
  if (res->x == nullptr || res->objval == nullptr || res->objbound == nullptr) {
    scenresultsfree(env, &res);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t k = 0; k < count; ++k) {
    res->objval[k] = ZLV_INFINITY;
    res->objbound[k] = -ZLV_INFINITY;
  }
  *resP = res;
  return 0;
}

void scenresultsfree(ZLVenv *env, scenresults **resP) {
  if (resP == nullptr || *resP == nullptr) return;
  scenresults *res = *resP;
  // x is null when scenresultsnew gives up halfway. Otherwise the record owns each solution, and
  // these must go before the array that holds their pointers.
  if (res->x != nullptr) {
    for (int32_t k = 0; k < res->count; ++k) envfree(env, res->x[k]);
  }
  envfree(env, res->x);
  envfree(env, res->objval);
  envfree(env, res->objbound);
  envfree(env, res);
  *resP = nullptr;
}

const scenresults *scenresultsof(const ZLVmodel *model) {
  return model->mipinfo != nullptr ? model->mipinfo->scenres : nullptr;
}

}  // namespace zelvon
