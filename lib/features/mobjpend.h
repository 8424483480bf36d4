// Multi-objective and multi-scenario data staged in the pending-change record. Least version:
// the staging setters come with multi-objective and multi-scenario optimization, so no store is
// ever staged; the pending record only holds and frees the slots.
#pragma once

#include <cstdint>

#include "env/envrec.h"
#include "model/mdlrec.h"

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

// Apply the staged multi-objective (multi-scenario) store to the model data: 0 when nothing is
// staged, else 10024 until the staging exists.
int mobjpendapply(ZLVmodel *model);
int scenstoreresize(ZLVmodel *model);

// The number of distinct objective priorities of the model's objectives (0 without any).
int mobjnumlevels(const ZLVmodel *model);

}  // namespace zelvon
