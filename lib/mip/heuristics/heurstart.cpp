// Start and partition heuristics (least version: nothing is found).
#include "mip/heuristics/heurstart.h"

namespace zelvon {

int heurmipstart(ZLVmodel *, workctr *) { return 0; }

}  // namespace zelvon
