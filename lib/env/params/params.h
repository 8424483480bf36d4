// Parameter ids and value slots. The rows come from parrows.inc in table order; every row owns
// one slot in the environment record, indexed by its id.
#pragma once

#include <cstdint>

#include "env/params/parflags.h"

namespace zelvon {

enum parid : int32_t {
#define PAR(id, type, lo, hi, dflt, dflttext, flags) P_##id,
#define PAR_MARK(id) P_MARK_##id,
#include "env/params/parrows.inc"
#undef PAR
#undef PAR_MARK
  P_NUMROWS  // rows before the final "End" marker
};

// One parameter value: int32 for integer, double for double, owned text for string parameters.
union parslot {
  int32_t i;
  double d;
  char *s;
};

}  // namespace zelvon
