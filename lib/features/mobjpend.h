// Multi-objective and multi-scenario data staged in the pending-change record. Least version:
// the staging setters come with multi-objective and multi-scenario optimization, so no store is
// ever staged; the pending record only holds and frees the slots.
#pragma once

#include <cstdint>

#include "env/envrec.h"

namespace zelvon {

struct mobjstore {
  int32_t numobj;  // staged objective count
};

struct scenstore {
  int32_t numscenarios;  // staged scenario count
};

// Free the staged store and clear the slot; an empty slot is ignored.
void mobjstorefree(ZLVenv *env, mobjstore **storeP);
void scenstoreclear(ZLVenv *env, scenstore **storeP);

}  // namespace zelvon
