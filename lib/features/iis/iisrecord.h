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

// The elements an IIS computation may use under the model's forces, over the element space
// (both arrays zeroed, of iiselementcount entries): every constraint and every bound that can
// take part (a finite bound of lb or ub; of a binary only a bound that cuts into [0, 1]) is a
// candidate unless its force is 0; a force of 1 also confirms it. *forcedout and *forcedin tell
// whether any force of 0 or 1 applied.
void iisforcedcandidates(const ZLVmodel *model, const double *lb, const double *ub, double feastol,
                         int32_t *candidates, int32_t *confirmed, bool *forcedout, bool *forcedin);

}  // namespace zelvon
