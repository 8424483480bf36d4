// Quadratic presolve until it is built.
#include "presolve/quad/prequad.h"

#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

int preqcreduce(ZLVenv *, prewmodel *, workctr *) { return 0; }
int preqobjsplit(ZLVmodel *, pretrans *, workctr *) { return 0; }

// Moving quadratic objective terms into constraints and the convexity of quadratic constraints
// decide whether the presolved model may be solved as convex: without them a quadratically
// constrained presolved model is refused.
int preqobjtoconstr(ZLVmodel *model, int32_t, int32_t, int, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                "Presolve of quadratically constrained models not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

bool preqctest(ZLVenv *, int32_t, const int32_t *, const int32_t *, const double *, const char *,
               const double *, const double *, char) {
  return false;
}

}  // namespace zelvon
