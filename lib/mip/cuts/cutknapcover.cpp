/*
 * Gives every call the empty result, count 0 and rhs 0, whatever the knapsack or point.
 */
#include "mip/cuts/cutknapcover.h"

namespace zelvon {

// outcol and outval are never written, so their contents mean nothing after the call.
int cutknapcover(ZLVenv *, int32_t, int32_t, const int32_t *, const double *, const char *, double,
                 double, double, const double *, const double *, int32_t *outcount, double *outrhs,
                 int32_t *, double *, cutknapcoverscratch &, workctr *) {
  *outcount = 0;
  *outrhs = 0.0;
  return 0;
}

}  // namespace zelvon
