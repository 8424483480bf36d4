// Release of the piecewise-linear objective block.
#include "lp/pwl/pwlobj.h"

#include <initializer_list>

#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

void pwlfreedata(ZLVenv *env, mdldata *data) {
  if (data == nullptr) return;
  for (int32_t **p : {&data->pwlcnt, &data->pwlbeg, &data->pwlsegcnt, &data->pwlsegbeg}) {
    envfree(env, *p);
    *p = nullptr;
  }
  for (double **p : {&data->pwlx, &data->pwly, &data->pwlsegx, &data->pwlslope,
                     &data->pwlintercept}) {
    envfree(env, *p);
    *p = nullptr;
  }
  data->numpwlpoints = 0;
  data->objcon -= data->pwlconst;
  data->pwlconst = 0.0;
  data->numpwlobjvars = 0;
  data->pwlactive = 0;
}

int pwlbuildarrays(ZLVmodel *model) {
  return model->data->numpwlpoints > 0 ? ZLV_ERROR_NOT_SUPPORTED : 0;
}

int pwlchecks(ZLVmodel *model) {
  return model->data->numpwlpoints > 0 ? ZLV_ERROR_NOT_SUPPORTED : 0;
}

}  // namespace zelvon
