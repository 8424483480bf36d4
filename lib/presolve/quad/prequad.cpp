// Small tests of quadratic terms used by the linearization and the presolve driver: whether an
// equality constraint can be linearized, the orientation of a product over the bounds, the range
// of a two-column form, and the hyperbolic constraint test. The reductions on the working model
// are not built yet and change nothing.
#include <cmath>
#include <utility>

#include "env/params/partable.h"
#include "presolve/quad/prequad.h"

namespace zelvon {

bool preqeqnonlin(ZLVenv *env, int32_t nterms, const int32_t *rows, const int32_t *cols,
                  const double *, const char *coltype, const double *lb, const double *ub,
                  char sense) {
  if (sense != '=' || nterms <= 0) return false;
  if (env->par[P_PreQLinearize].i == 0) return true;
  auto binlike = [&](int32_t j) {
    return (coltype[j] == 'B' || coltype[j] == 'I') && lb[j] >= 0 && ub[j] <= 1;
  };
  for (int32_t k = 0; k < nterms; ++k) {
    if (!binlike(rows[k]) && !binlike(cols[k])) return true;
  }
  return false;
}

int preqprodsign(int32_t i, int32_t j, double *lb, double *ub, int tighten, double a, double t) {
  const bool up = a > 0;
  // Each test fixes the product's sign from one bound; tightening makes the other column's
  // bound agree with the sign the constraint needs.
  auto settle = [&](double *bound, bool raise) {
    if (tighten == 0) return;
    if (raise ? *bound < 0 : *bound > 0) *bound = 0;
  };
  if (lb[i] >= t) {
    if (up) settle(&ub[j], false); else settle(&lb[j], true);
    return 0;
  }
  if (ub[i] <= -t) {
    if (up) settle(&lb[j], true); else settle(&ub[j], false);
    return 0;
  }
  if (lb[j] >= t) {
    if (up) settle(&ub[i], false); else settle(&lb[i], true);
    return 0;
  }
  if (ub[j] <= -t) {
    if (up) settle(&lb[i], true); else settle(&ub[i], false);
    return 0;
  }
  if (up) return lb[i] < ub[j] && lb[j] < ub[i] ? 1 : 0;
  return lb[i] + lb[j] < 0 && ub[i] + ub[j] > 0 ? 1 : 0;
}

void preqformrange(double a, double b, const double *lb, const double *ub, double *lo,
                   double *hi) {
  *lo = 0;
  *hi = 0;
  const double coef[2] = {a, b};
  for (int k = 0; k < 2; ++k) {
    const double c = coef[k];
    if (std::fabs(c) < 1e-13) continue;
    const double low = c > 0 ? lb[k] : ub[k];
    const double high = c > 0 ? ub[k] : lb[k];
    if (*lo > -1e30) *lo = std::fabs(low) >= 1e30 ? -1e30 : *lo + c * low;
    if (*hi < 1e30) *hi = std::fabs(high) >= 1e30 ? 1e30 : *hi + c * high;
  }
}

int preqhyperbolic(int32_t nlin, int32_t *linind, double *linval, int32_t nterms,
                   const int32_t *rows, const int32_t *cols, double rhs, const double *vals,
                   const double *lb, const double *ub) {
  if (nterms != 1 || nlin != 2) return 0;
  if (std::fabs(rhs) > 1e-10) return -1;
  const int32_t i = rows[0], j = cols[0];
  const double q = vals[0];
  if (i == j && q >= -1e-10) return -1;
  if (std::fabs(linval[0] - 1) > 1e-10) {
    if (std::fabs(linval[1] - 1) > 1e-10) return -1;
    std::swap(linind[0], linind[1]);
    std::swap(linval[0], linval[1]);
  }
  const double c = linval[1];
  if (std::fabs(q + c) > 1e-10) return -1;
  const bool same = (linind[0] == i && linind[1] == j) || (linind[0] == j && linind[1] == i);
  if (!same) return -1;
  const int32_t x = linind[0], y = linind[1];
  if (lb[x] < -1e-10) return -1;
  if (c >= 0 ? ub[y] > 1e-10 : lb[y] < -1e-10) return -1;
  return 1;
}

}  // namespace zelvon
