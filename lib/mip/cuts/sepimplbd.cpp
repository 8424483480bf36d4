// Implied bound cuts.
#include "mip/cuts/cutsep.h"

namespace zelvon {

int sepimplbd(mipsearch *, const double *, int32_t *, workctr *) { return 0; }

}  // namespace zelvon
