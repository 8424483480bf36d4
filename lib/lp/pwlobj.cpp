// Release of the piecewise-linear objective block.
#include "lp/pwlobj.h"

#include <initializer_list>

#include "runtime/memory.h"

namespace zelvon {

void pwlfreedata(ZLVenv *env, mdldata *data) {
  if (data == nullptr) return;
  for (int32_t **p : {&data->pwlcnt, &data->pwlbeg, &data->pwlsegcnt, &data->pwlsegbeg}) {
    envfree(env, *p);
    *p = nullptr;
  }
  for (double **p : {&data->pwlx, &data->pwly, &data->pwlsegx, &data->pwlslope}) {
    envfree(env, *p);
    *p = nullptr;
  }
  data->numpwlpoints = 0;
  // The constant is taken out of objcon before it is zeroed: with objcon 7 and pwlconst 2, 5
  // remains. As both it and the pointers are cleared, a repeated call changes nothing.
  data->objcon -= data->pwlconst;
  data->pwlconst = 0.0;
  data->numpwlobjvars = 0;
  data->pwlactive = 0;
}

}  // namespace zelvon
