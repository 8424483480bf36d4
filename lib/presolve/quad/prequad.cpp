// The quadratic reductions on the working model, until they are built: they change nothing and
// the per-constraint test reports no match.
#include "presolve/quad/prequad.h"

namespace zelvon {

int preqcreduce(ZLVenv *, prewmodel *, workctr *) { return 0; }
int preqobjsplit(ZLVmodel *, pretrans *, workctr *) { return 0; }

bool preqctest(ZLVenv *, int32_t, const int32_t *, const int32_t *, const double *, const char *,
               const double *, const double *, char) {
  return false;
}

}  // namespace zelvon
