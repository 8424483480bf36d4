// The change records of an update that carry bilinear rows, general constraints, nonlinear
// rows and objectives, multiple objectives and scenarios, applied on the server's model.
#pragma once

#include <cstdint>
#include <vector>

#include "worker.h"

namespace zelvonserver {

// Applies one such record (routines 109, 131 to 134, 138, 142, 143, 150 to 158) through the
// library's building interface; 10003 for a record of the wrong shape, 10024 for a routine
// that is not one of them.
int applymodelchange(ZLVmodel *model, int32_t routine, const std::vector<workerarg> &args);

// Drops the changes a failed update queued on the server's model, so that a later update
// does not apply what the client discarded.
void dropmodelchanges(ZLVmodel *model);

}  // namespace zelvonserver
