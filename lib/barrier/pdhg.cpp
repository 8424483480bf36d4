/*
 * Computes the PDHG work factor and answers the solve and warm-start entries with
 * ZLV_ERROR_NOT_SUPPORTED plus a message on the model. pdhgsolvebuilt returns 0 to match, so a
 * caller that asks first can leave the method out.
 */
#include "barrier/pdhg.h"

#include <algorithm>
#include <cmath>

#include "runtime/errors.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

// Coefficients of the fitted work factor; the set is chosen by the nonzero count.
struct pdhgworkfit {
  double a, e1, c, e2, g1, g2;
};
constexpr int64_t PDHG_LARGENONZEROS = 150000;
constexpr pdhgworkfit PDHG_SMALLFIT = {0.1359, 0.4677, 3840, -0.3055, 0.184, 0};
constexpr pdhgworkfit PDHG_LARGEFIT = {0.2904, 1.202, 397600, 1.403, 0.4876, 0.2943};

}  // namespace

void pdhgworkfactor(ZLVenv *env, int64_t nonzeros, double *out) {
  double own = env->par[P_ZELV_PAR_PDHGWORKSCALE].d;
  if (own > 0) {
    out[0] = own;
    return;
  }
  const pdhgworkfit &fit = nonzeros < PDHG_LARGENONZEROS ? PDHG_SMALLFIT : PDHG_LARGEFIT;
  double s = std::max(threadcount(env), 8) / 8.0;
  // Counting an empty matrix as one nonzero keeps the division below defined.
  double n = static_cast<double>(std::max<int64_t>(nonzeros, 1));
  double base = fit.c * std::pow(s, fit.e2);
  // At most one of the two maxima exceeds 1, so g1 acts below base and g2 above it. With 8 threads
  // and 3840 nonzeros both are 1 and the factor is 0.1359.
  out[0] = fit.a * std::pow(s, fit.e1) * std::pow(std::max(base / n, 1.0), fit.g1) *
           std::pow(std::max(n / base, 1.0), fit.g2);
}

int pdhgsolvebuilt() { return 0; }

int pdhgsolve(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "PDHG solver not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int pdhgrunprepared(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "PDHG solver not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int pdhginstallstart(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "PDHG warm start not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
