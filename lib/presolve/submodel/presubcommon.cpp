// Budget, environment links and checked solve of the presolve sub-models.
#include "presolve/submodel/presubcommon.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "lp/factor/scaling.h"
#include "model/optimize/optimize.h"
#include "model/stats/statviolation.h"
#include "presolve/core/prewmodel.h"
#include "zelvon_c.h"

namespace zelvon {

// Every level gets 100000 per nonzero, and only submiplevel 0 adds the rest. With 1000 nonzeros a
// nested call gets 1e8; at the top level a stopwatch limit of 5e8 gives 1e8 + toplevel + 1e8, and
// no limit gives 3e8 + toplevel. A null watch counts as no limit.
double presubbudget(const ZLVmodel *sub, const ZLVenv *env, const stopwatch *watch,
                    double toplevel) {
  const double nz = static_cast<double>(sub->data->numnzs);
  double b = 100000.0 * nz;
  if (env->submiplevel == 0) {
    b += toplevel;
    const double limit = watch != nullptr ? swlimit(watch) : 0.0;
    // A stopwatch limit of 0 stands for none as well.
    b += limit <= 0.0 || limit >= 1e100 ? 200000.0 * nz : 0.2 * limit;
  }
  return b;
}

// The callbacks are dropped before the relay is set up, so the relay is added to an environment
// already cleared of them. Without w->model there is nothing to relay to and the result is 0.
int presublinkenv(ZLVmodel *sub, prewmodel *w, ZLVenv *env) {
  ZLVenv *se = sub->env;
  envdropcallbacks(se);
  envfollowstop(se, env);
  return w->model != nullptr ? envrelaycallback(w->model, sub) : 0;
}

int presubsolvecheck(ZLVmodel *sub, ZLVenv *env, workctr *work, int round, double *x, int *status) {
  *status = 1;
  workctr local{};
  if (work == nullptr) {
    workctrinit(&local, 0);
    work = &local;
  }
  int rc = optsolve(sub, work);
  if (rc != 0) return rc;
  rc = ZLVgetintattr(sub, "Status", status);
  // A solve that ends other than optimal also returns 0 here, with x untouched, so callers must
  // test *status before they read x.
  if (rc != 0 || *status != ZLV_OPTIMAL) return rc;
  const mdldata *d = sub->data;
  const int32_t n = d->numvars;
  if (n > 0) rc = ZLVgetdblattrarray(sub, "X", 0, n, x);
  if (rc != 0) return rc;
  sclunscalemodel(sub, 0);
  auto integral = [&](int32_t j) {
    return d->vtype != nullptr && d->vtype[j] != 'C' && d->vtype[j] != 'S';
  };
  double vio = 0.0;
  double intvio = 0.0;
  if (round != 0) {
    for (int32_t j = 0; j < n; ++j) {
      // Halves go up: 2.5 becomes 3 and -2.5 becomes -2. The point may become infeasible by this;
      // the final check then sets status 12.
      if (integral(j)) x[j] = std::floor(x[j] + 0.5);
    }
  } else if (d->vtype != nullptr) {
    // Integral values are rounded when the rounded point is feasible and no worse.
    try {
      std::vector<double> y(x, x + n);
      double before = 0.0;
      double after = 0.0;
      bool any = false;
      for (int32_t j = 0; j < n; ++j) {
        if (integral(j)) y[j] = std::floor(x[j] + 0.5);
        any = any || y[j] != x[j];
        before += d->obj[j] * x[j];
        after += d->obj[j] * y[j];
      }
      if (any && after <= before) {
        rc = statsolvio(sub, y.data(), 1, &vio, &intvio, 0);
        if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
        if (rc == 0 && vio <= env->par[P_FeasibilityTol].d) std::copy(y.begin(), y.end(), x);
      }
    } catch (const std::bad_alloc &) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  // Measured again on the x handed back, because vio and intvio may still describe a rounded point
  // that was rejected.
  rc = statsolvio(sub, x, 1, &vio, &intvio, 0);
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
  // The negated comparisons also turn a NaN violation into status 12.
  if (rc != 0 || !(vio < env->par[P_FeasibilityTol].d) || !(intvio < env->par[P_IntFeasTol].d)) {
    *status = 12;
  }
  return 0;
}

}  // namespace zelvon
