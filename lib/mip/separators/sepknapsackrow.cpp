/*
 * Reports no cut for any row: the count and right-hand side become zero, and the entry arrays and
 * scratch stay untouched.
 */
#include "mip/separators/sepknapsackrow.h"

namespace zelvon {

void sepknapsackrow(const mipsearch *, const double *, const int32_t *, const int32_t *, int32_t,
                    const int32_t *, const double *, double, const char *, const double *,
                    const double *, knapscratch &, int32_t *outcount, double *outrhs, int32_t *,
                    double *, workctr *) {
  *outcount = 0;
  *outrhs = 0.0;
}

}  // namespace zelvon
