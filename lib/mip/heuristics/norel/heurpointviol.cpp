// The violation measure of a point.
#include "mip/heuristics/norel/heurpointviol.h"

namespace zelvon {

int heurpointviol(ZLVmodel *, const cutlist *, const double *, double *total) {
  *total = 0.0;
  return 0;
}

}  // namespace zelvon
