// The smallest objective value over bounds, summed with outward (downward) rounding.
#include "presolve/core/preobjmin.h"

#include <cmath>

#include "presolve/core/preactivity.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {
namespace {

// A cutoff at or above this counts as none.
constexpr double kNoCutoff = 5e99;

}  // namespace

double preobjminact(const prewmodel *w, int dualreductions, const double *lb, const double *ub,
                    const double *obj, int *usable) {
  *usable = 0;
  if (w->qdiag != nullptr || w->npwl > 0 || w->cutoff >= kNoCutoff || dualreductions == 0) {
    return w->objcon;
  }
  double sum = w->objcon;
  bool anycost = false;
  for (int32_t j = 0; j < w->ncols; ++j) {
    const double c = obj[j];
    if (c == 0.0) continue;
    anycost = true;
    const double bound = c > 0.0 ? lb[j] : ub[j];
    if (bound <= -PRE_INF || bound >= PRE_INF) return -PRE_NOVALUE;
    sum = preaddmin(sum, c * bound);
  }
  if (anycost && sum > -PRE_NOVALUE) *usable = dualreductions;
  return sum;
}

}  // namespace zelvon
