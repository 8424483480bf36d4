// The SOS big-M limits, the trim of piecewise-linear objective segments to a column's bounds,
// and the nonlinear-constraint step, which changes nothing until nonlinear rows reach presolve.
#include "presolve/mipred/premipred.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prewmodel.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

void presosbigm(ZLVenv *env, double *sos1, double *sos1b, double *sos2) {
  const double v = env->par[P_PreSOS1BigM].d;
  if (sos1 != nullptr) *sos1 = v < 0 ? 1000.0 : v;
  if (sos1b != nullptr) *sos1b = v < 0 ? (env->par[P_NumericFocus].i == 0 ? 1e6 : v) : v;
  const double v2 = env->par[P_PreSOS2BigM].d;
  if (sos2 != nullptr) *sos2 = v2 < 0 ? 1000.0 : v2;
}

int prepwltrim(prewmodel *w, ZLVenv *, int32_t j, double *linear, double *constant) {
  *linear = w->obj[j];
  if (w->pwlcnt == nullptr || w->pwlcnt[j] == 0) return 0;
  const int32_t beg = w->pwlbeg[j];
  const int32_t cnt = w->pwlcnt[j];
  // Segment s spans [left_s, pwlend[s]]; keep those that meet [lb, ub]. A segment that meets the
  // domain only at a bound goes too when its neighbour inside gives a value there at least as
  // low: where the function jumps at the bound (a point segment after a vertical stretch, say),
  // the outer segment holds the function's value at that bound and stays.
  const double lb = w->lb[j], ub = w->ub[j];
  auto value = [&](int32_t s, double at) {
    return w->pwlslope[beg + s] * at + w->pwlicpt[beg + s];
  };
  auto vertical = [&](int32_t s) { return std::fabs(w->pwlslope[beg + s]) >= PRE_INF; };
  auto nolower = [&](int32_t outer, int32_t inner, double at) {
    if (vertical(outer) || vertical(inner)) return false;
    const double a = value(outer, at), b = value(inner, at);
    return a >= b - 1e-9 * (1.0 + std::fabs(b));
  };
  int32_t first = 0;
  while (first < cnt - 1) {
    const double end = w->pwlend[beg + first];
    if (end > lb || (end == lb && !nolower(first, first + 1, lb))) break;
    ++first;
  }
  int32_t last = cnt - 1;
  while (last > first) {
    const double left = w->pwlend[beg + last - 1];
    if (left < ub || (left == ub && !nolower(last, last - 1, ub))) break;
    --last;
  }
  const int32_t keep = last - first + 1;
  if (first > 0) {
    for (int32_t s = 0; s < keep; ++s) {
      w->pwlslope[beg + s] = w->pwlslope[beg + first + s];
      w->pwlicpt[beg + s] = w->pwlicpt[beg + first + s];
      w->pwlend[beg + s] = w->pwlend[beg + first + s];
    }
  }
  w->pwlcnt[j] = keep;
  if (keep == 1) {
    // A linear cost beside the function (moved there by a substitution) adds to the slope.
    w->obj[j] += w->pwlslope[beg];
    *linear = w->obj[j];
    *constant += w->pwlicpt[beg];
    w->pwlcnt[j] = 0;
    w->colflags[j] &= ~PRE_FPWL;
    --w->npwl;
  }
  return 0;
}

}  // namespace zelvon
