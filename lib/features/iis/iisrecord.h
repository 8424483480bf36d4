// The IIS record of a model: creation with copies of the force settings, and the test whether a
// stored record still answers the current forces.
#pragma once

#include "features/iis/iis.h"

namespace zelvon {

// Replaces the model's record by a zeroed one over the whole element space with copies of the
// model's force arrays. 0 or 10001.
int iisnewrecord(ZLVmodel *model, iisresult **recP);
// The record exists, is minimal and was computed under the model's current forces.
bool iisreusable(const ZLVmodel *model);
// The model's force array of slot k (the order of iisresult::forces) and its length.
const int32_t *iisforcearray(const ZLVmodel *model, int k, int32_t *length);

}  // namespace zelvon
