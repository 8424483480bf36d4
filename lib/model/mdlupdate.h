// The model update. Least version: queued changes cannot be applied yet; an update with nothing
// queued succeeds.
#pragma once

#include "model/mdlrec.h"

namespace zelvon {

// Applies the pending changes of a checked model: 0 when no change is queued (no pending record,
// or one that is not active), 10024 otherwise.
int mdlupdate(ZLVmodel *model);

// 1 when the model has a warm-start record with a basis array, a positive size and basis state
// 2 or 3.
int mdlhaswarmbasis(const ZLVmodel *model);

}  // namespace zelvon
