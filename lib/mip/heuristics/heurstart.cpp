// Partition heuristic (least version: nothing is found); the start heuristic: heurmipstart.cpp.
#include "mip/heuristics/heurstart.h"

namespace zelvon {

int heurpartition(mipsearch *, int, int, workctr *) { return 0; }

}  // namespace zelvon
