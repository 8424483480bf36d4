// Copying a stored MIP solution out (least version: solution 0 only).
#include "mip/solcopy.h"

#include "env/envrec.h"
#include "env/params.h"
#include "zelvon_c.h"

namespace zelvon {

int solcopyout(ZLVmodel *model, int start, int length, const int *list, double *values) {
  const mdlmipinfo *mip = model->mipinfo;
  if (model->data == nullptr || mip == nullptr || mip->x == nullptr || mip->solcount < 1 ||
      model->env->par[P_SolutionNumber].i != 0) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  const int count = length < 0 ? model->data->numvars : length;
  for (int k = 0; k < count; ++k) {
    // A negative length ignores both list and start, and a non-null list ignores start: start 2
    // with length 3 reads columns 2, 3 and 4 only when list is null. values fills from index 0
    // either way.
    const int j = length < 0 ? k : (list != nullptr ? list[k] : start + k);
    values[k] = mip->x[j];
  }
  return 0;
}

}  // namespace zelvon
