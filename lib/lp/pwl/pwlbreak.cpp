#include "lp/pwl/pwlbreak.h"

#include <algorithm>
#include <cmath>

namespace zelvon {

int32_t pwlbreaklocate(int32_t first, int32_t last, const double *bp, int32_t *seg, double theta,
                       double v, double alpha, double lb, double tau) {
  const double w = v - alpha * theta;
  const double tol = (std::fabs(alpha * theta) + std::fabs(v) + 1) * tau;
  auto near = [&](double at) { return std::fabs(w - at) <= tol; };
  auto put = [&](int32_t s) {
    if (seg != nullptr) *seg = s;
  };
  const int32_t lo = std::min(first, last), hi = std::max(first, last);
  if (alpha < 0) {
    if (w > bp[last]) {
      put(-2);
      return near(bp[last]) ? last : -2;
    }
    if (w < bp[first]) {
      put(-3);
      return near(bp[first]) ? first : -3;
    }
  } else {
    if (w < lb) {
      put(-1);
      return near(lb) ? -1 : -2;
    }
    if (w > bp[first]) {
      put(-3);
      return near(bp[first]) ? first : -3;
    }
  }
  // The first breakpoint of the range at or above w (bisection over ascending right ends).
  int32_t a = lo, b = hi;
  while (a < b) {
    const int32_t mid = a + (b - a) / 2;
    if (bp[mid] < w) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  put(a);
  if (near(bp[a])) return a;
  if (a > lo) return near(bp[a - 1]) ? a - 1 : -2;
  // Below the first breakpoint of the range lies the end of the segment before it: the lower
  // bound when the range starts at the column's first breakpoint.
  if (a == 0 && near(lb)) return -1;
  return -2;
}

}  // namespace zelvon
