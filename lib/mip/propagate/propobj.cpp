// Objective activity over variable bounds.
#include "mip/propagate/propobj.h"

namespace zelvon {

// Takes each column at the bound that makes its cost term least, without looking at rows;
// zero-cost columns are skipped, so their infinite bounds never matter.
double propobjactivity(ZLVmodel *model, const double *lb, const double *ub, const char *,
                       double inf) {
  const mdldata &d = *model->data;
  const double infinite = 1e30 * inf;
  double sum = d.objcon;
  for (int32_t j = 0; j < d.numvars; ++j) {
    double c = d.obj[j];
    if (c > 0) {
      if (lb[j] <= -infinite) return -1e100;
      sum += c * lb[j];
    } else if (c < 0) {
      if (ub[j] >= infinite) return -1e100;
      // Cost -3 on bounds [0, 5] adds -15, the least that term can be.
      sum += c * ub[j];
    }
  }
  return sum;
}

}  // namespace zelvon
