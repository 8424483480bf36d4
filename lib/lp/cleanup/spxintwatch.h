// The integral basis watch of the primal simplex (ZELV_PAR_INTBASIS 2 to 4): the fractional
// integer basic variables of the current basis are counted (in full, or incrementally around a
// pivot), every integral basic solution seen is recorded, the basis with the fewest fractional
// values is kept (modes 3 and 4), and mode 4 asks the simplex to stop at an integral basis or
// when the count stops improving (status -1001).
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"

namespace zelvon {

// Most integral points a work area keeps; further ones replace nothing.
inline constexpr int32_t INTWATCH_MAXPOINTS = 100;

// Full count of the fractional integer basic variables, with recording: 0 or an error code.
int spxintwatchcount(spxwork *work);
// The part of the count the coming pivot can change, taken before it.
int32_t spxintwatchbefore(spxwork *work);
// The same part after the pivot, updating the count: 0 or an error code.
int spxintwatchafter(spxwork *work, int32_t before);
// The recorded integral points, newest first: point k (0 newest) of n values, or NULL.
const double *spxintwatchpoint(const spxwork *work, int32_t k);
// Releases the recorded points (with the work area).
void spxintwatchfree(spxwork *work);
// The basis the watch kept at the fewest fractional integer columns (modes 3 and 4), in the
// VBasis and CBasis codes, and that count; each output may be NULL. 0, or 1 when the model has
// no work area or the work area kept no basis.
int spxcopywatchbasis(const ZLVmodel *model, int32_t *count, int *vbasis, int *cbasis);

}  // namespace zelvon
