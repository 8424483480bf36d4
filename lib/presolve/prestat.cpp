// Presolve status of the variables (least version).
#include "presolve/prestat.h"

#include "zelvon_c.h"

namespace zelvon {

int pregetvarprestat(ZLVmodel *, int, int, const int *, int *) {
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}
int pregetprefixval(ZLVmodel *, int, int, const int *, double *) {
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}

}  // namespace zelvon
