#include "mip/cuts/mipimplicvbpair.h"

#include <new>

#include "mip/cuts/mipimplic.h"
#include "runtime/errors.h"

namespace zelvon {

int mipimplicvbpair(const mipsearch *search, const double *x, int32_t *lower, int32_t *upper,
                    int all, workctr *work) {
  try {
    mipimplicvbds(search, x, lower, upper, all, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace zelvon
