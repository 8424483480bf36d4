/*
 * Hands the whole tightest-bound selection to mipimplicvbds, which receives the caller's arrays
 * and work counter directly.
 */
#include "mip/cuts/mipimplicvbpair.h"

#include "mip/cuts/mipimplic.h"

namespace zelvon {

int mipimplicvbpair(const mipsearch *search, const double *x, int32_t *lower, int32_t *upper,
                    int all, workctr *work) {
  mipimplicvbds(search, x, lower, upper, all, work);
  return 0;
}

}  // namespace zelvon
