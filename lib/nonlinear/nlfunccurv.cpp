// Curvature of the univariate functions over an argument interval.
#include "nonlinear/nlfunccurv.h"

#include <cmath>
#include <numbers>

#include "nonlinear/expr/nlfunc.h"

namespace zelvon {

void nlsincurv(int *code, double nodelo, double nodehi, double lo, double hi, double phase) {
  const double pi = std::numbers::pi;
  if (hi - lo <= pi / 2 && nodehi - nodelo <= 1e-6) {
    *code = 10;
    return;
  }
  // Beyond 1e10 the reduction by pi loses the accuracy needed here, and an interval wider than pi
  // always crosses an inflection point.
  if (std::fabs(lo) > 1e10 || std::fabs(hi) > 1e10 || hi - lo > pi) {
    *code = 2;
    return;
  }
  // The interval must fit between two neighbouring multiples of pi. For [0.5, 3] with phase 0, f
  // is 0 and g is 1, so the even f gives concave; the 1e-9 lets an end lie on a multiple.
  const double f = std::floor((lo + phase) / pi + 1e-9);
  const double g = std::ceil((hi + phase) / pi - 1e-9);
  if (g - f != 1.0) {
    *code = 2;
    return;
  }
  // On [f pi, (f + 1) pi] the sine is non-negative for even f (concave), non-positive for odd f.
  *code = std::fmod(std::fabs(f), 2.0) == 0.0 ? 1 : 0;
}

void nltancurv(int *code, double lo, double hi) {
  const double pi = std::numbers::pi;
  // Picks the tangent branch that holds lo, centred at k pi: lo = 3.5 gives k = 1.
  const double k = std::floor(lo / pi + 0.5);
  if (lo - k * pi >= -1e-10 && hi - k * pi <= pi / 2) {
    *code = 0;
  } else if (hi - k * pi <= 1e-10) {
    *code = 1;
  } else {
    *code = 3;
  }
}

void nllogisticcurv(int *code, double lo, double hi) {
  *code = hi <= 1e-10 ? 0 : lo >= -1e-10 ? 1 : 3;
}

void nltanhcurv(int *code, double lo, double hi) { nllogisticcurv(code, lo, hi); }

void nlpowcurv(int *code, double a, double lo, double hi) {
  if (std::fabs(a) <= 1e-10 || std::fabs(a - 1.0) <= 1e-10) {
    *code = 10;
    return;
  }
  const bool integral = nlisintegral(a) != 0;
  // A fractional power is real only for non-negative arguments, so it takes this case whatever lo
  // is.
  if (lo >= 0.0 || !integral) {
    *code = a >= 0.0 && a <= 1.0 ? 1 : 0;
    return;
  }
  const int r = nlintexp(a);
  // Left of zero the parity decides: x^3 and 1/x are concave, x^2 and x^-2 convex.
  if (hi <= 0.0) {
    *code = r % 2 != 0 ? 1 : 0;
    return;
  }
  if (r > 0) {
    *code = r % 2 == 0 ? 0 : 3;
  } else {
    *code = 4;
  }
}

}  // namespace zelvon
