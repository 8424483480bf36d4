/*
 * Answers every call with an empty cut: the entry count and right-hand side become zero, 0 is
 * returned and the other arguments stay untouched.
 */
#include "mip/separators/sepstrongcg.h"

namespace zelvon {

int sepstrongcg(double, double, double, const mipsearch *, const uint32_t *, int32_t,
                const int32_t *, const double *, const double *, const double *, const double *,
                const int32_t *, int32_t, sepstrongcgscratch &, int32_t *outcount, double *outrhs,
                int32_t *, double *, workctr *) {
  *outcount = 0;
  *outrhs = 0.0;
  return 0;
}

}  // namespace zelvon
