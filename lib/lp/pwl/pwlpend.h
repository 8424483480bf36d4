// Piecewise-linear objectives staged in the pending-change record. Least version: staging of
// piecewise-linear objectives comes with their simplex, so no record is ever staged; the
// pending record only grows and frees one.
#pragma once

#include <cstdint>

#include "env/envrec.h"
#include "model/mdlrec.h"

namespace zelvon {

struct pwlqueued {
  int32_t varcap;   // entries of the two per-variable arrays
  int32_t *varcnt;  // per variable: staged points
  int32_t *varpos;  // per variable: position of its first staged point
};

// Frees the staged record with its arrays and clears the slot; an empty slot is ignored.
void pwlpendfree(ZLVenv *env, pwlqueued **pwlP);

// Applies staged piecewise-linear objectives and the effect of Obj and bound changes (of
// boundchanges columns with points) on the model data's piecewise-linear block: 10024 while
// piecewise-linear objectives are not built, 0 when the model has none staged or stored.
int pwlapply(ZLVmodel *model, int boundchanges);

}  // namespace zelvon
