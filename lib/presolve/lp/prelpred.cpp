// The main presolve's bound, singleton and aggregation reductions until they are built.
#include "presolve/lp/prelpred.h"

#include <cmath>

#include "env/params.h"
#include "env/partable.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

// Reductions here leave the model as it is and return 0, and those with an output parameter zero
// it, so a caller may read the count or flag after the call. prerowinact, in contrast, judges one
// row from the activities kept in the model.
int prebndtighten(prewmodel *, ZLVenv *) { return 0; }
int preemptyrows(prewmodel *, ZLVenv *) { return 0; }
int prefirstpassred(prewmodel *, ZLVenv *) { return 0; }
int prebndrows(prewmodel *, ZLVenv *) { return 0; }
int prexorred(prewmodel *, ZLVenv *) { return 0; }
int preaggregator(prewmodel *, ZLVenv *, presearch *) { return 0; }
int preeqaggr(prewmodel *, ZLVenv *, int32_t *doubtful) {
  *doubtful = 0;
  return 0;
}
int prerowredund(prewmodel *, ZLVenv *) { return 0; }
int prerowsingleton(prewmodel *, ZLVenv *, int32_t, void *, int64_t *deleted) {
  *deleted = 0;
  return 0;
}
int presinglecol(prewmodel *, ZLVenv *, int32_t *removed) {
  *removed = 0;
  return 0;
}
int presolreduction(ZLVenv *, prewmodel *, double, double) { return 0; }
int pretinyenum(presearch *, prewmodel *, workctr *) { return 0; }

bool prerowinact(ZLVenv *env, const prewmodel *w, int32_t row) {
  // With a tolerance of 1e-6, a minimum activity of 5e-7 passes and one of 2e-6 fails.
  return w->rowmininf[row] == 0 && std::fabs(w->rowminact[row]) <= env->par[P_FeasibilityTol].d;
}

}  // namespace zelvon
