// Clique cuts.
#include "mip/cuts/cutsep.h"

namespace zelvon {

int sepclique(mipsearch *, const double *, int32_t *, workctr *) { return 0; }

}  // namespace zelvon
