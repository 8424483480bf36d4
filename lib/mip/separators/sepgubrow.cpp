/*
 * Answers each call with an empty cut, zeroing the entry count and right-hand side and leaving
 * outidx, outval and scratch untouched.
 */
#include "mip/separators/sepgubrow.h"

namespace zelvon {

int sepgubrow(const mipsearch *, const char *, const double *, const double *, const double *,
              const gubtable *, double, double, double, const int32_t *, const int32_t *, int32_t,
              const int32_t *, const double *, sepgubrowscratch &, int32_t *outcount,
              double *outrhs, int32_t *, double *, workctr *) {
  *outcount = 0;
  *outrhs = 0.0;
  return 0;
}

}  // namespace zelvon
