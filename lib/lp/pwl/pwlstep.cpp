#include "lp/pwl/pwlstep.h"

#include <algorithm>
#include <cmath>

#include "runtime/numeric.h"

namespace zelvon {

namespace {

// The open bracket at the start, and the default cap.
constexpr double kOpen = 1e100;
// An infeasibility slope below this counts as none.
constexpr double kFlat = 1e-10;
// Relative tolerance of placing a column's value among its points.
constexpr double kPlaceTol = 1e-15;
// A bracket narrower than this ends the search.
constexpr double kNarrow = 1e-13;
// An end of the bracket below this in absolute value counts as finite for the midpoint.
constexpr double kFiniteEnd = 1e10;
// Work units per column and per crossing in one pass.
constexpr double kColWork = 10;
constexpr double kPlainWork = 3;

template <typename T>
T pointvalue(const pwlstepcol<T> &c, int32_t i) {
  if (c.rise) return static_cast<T>(c.end[c.seg + i]);
  const int32_t b = c.seg - 1 - i;
  return static_cast<T>(b >= 0 ? c.end[b] : c.lb);
}

// The step at which column c reaches its point i ahead.
template <typename T>
T pointstep(const pwlstepcol<T> &c, int32_t i) {
  const T p = pointvalue(c, i);
  const T dist = c.rise ? p - c.x : c.x - p;
  return std::max(dist / c.mag, T(0));
}

// Places the value of column c at step t among its points ahead: *before of them lie behind it,
// the next *at are reached within the tolerance (relative to the size of the value and move).
template <typename T>
void place(const pwlstepcol<T> &c, T t, int32_t *before, int32_t *at) {
  const T w = c.rise ? c.x + c.mag * t : c.x - c.mag * t;
  const T tol = (std::fabs(c.mag * t) + std::fabs(c.x) + 1) * static_cast<T>(kPlaceTol);
  auto passed = [&](int32_t i) {
    const T p = pointvalue(c, i);
    return c.rise ? p < w - tol : p > w + tol;
  };
  auto reached = [&](int32_t i) {
    const T p = pointvalue(c, i);
    return c.rise ? p <= w + tol : p >= w - tol;
  };
  int32_t a = 0, b = c.left;
  while (a < b) {
    const int32_t mid = a + (b - a) / 2;
    if (passed(mid)) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  *before = a;
  b = c.left;
  while (a < b) {
    const int32_t mid = a + (b - a) / 2;
    if (reached(mid)) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  *at = a - *before;
}

// The slope changes of column c passing its next k points: the cost part into *dD, the
// infeasibility part (the end of its range) into *dP. Returns the segment it is on after them.
template <typename T>
int32_t passpoints(const pwlstepcol<T> &c, int32_t k, double costmul, T *dD, T *dP) {
  if (k <= 0) return c.seg;
  int32_t s;
  if (c.rise) {
    if (c.seg + k - 1 == c.count - 1) {
      *dP += c.mag;
      s = c.count - 1;
    } else {
      s = c.seg + k;
    }
    *dD += static_cast<T>((c.slope[s] - c.slope[c.seg]) * costmul) * c.mag;
  } else {
    if (c.seg - k == -1) {
      *dP += c.mag;
      s = 0;
    } else {
      s = c.seg - k;
    }
    *dD += static_cast<T>((c.slope[c.seg] - c.slope[s]) * costmul) * c.mag;
  }
  return s;
}

template <typename T>
bool descending(T P, T D, T M) {
  return P < static_cast<T>(kFlat) && M * P + D < 0;
}

}  // namespace

double pwlstepeps(double t, double feastol) {
  return std::max(1e-4 * feastol, 1e-15 * std::fabs(t) + 1e-15);
}

template <typename T>
bool pwlstepsearch(std::vector<pwlstepcol<T>> *colsp, std::vector<pwlstepplain<T>> *plainp, T D,
                   T P, T M, double costmul, double feastol, T *theta, double *work) {
  std::vector<pwlstepcol<T>> &cols = *colsp;
  std::vector<pwlstepplain<T>> &plain = *plainp;
  *work = 0;
  cols.erase(
      std::remove_if(cols.begin(), cols.end(), [](const pwlstepcol<T> &c) { return c.left <= 0; }),
      cols.end());
  if (cols.empty()) return false;

  // When nothing can end the step but the breakpoints themselves (no crossing, no column with a
  // finite end of its range ahead), it ends at the farthest last breakpoint.
  T cap = static_cast<T>(kOpen);
  {
    bool open = plain.empty();
    for (const pwlstepcol<T> &c : cols) {
      const bool finiteend = c.rise ? c.seg + c.left == c.count : c.seg + 1 == c.left;
      if (finiteend) open = false;
    }
    if (open) {
      cap = 0;
      for (const pwlstepcol<T> &c : cols) cap = std::max(cap, pointstep(c, c.left - 1));
    }
  }

  T lo = -static_cast<T>(kOpen), hi = static_cast<T>(kOpen);
  uint64_t rng = cols.size();
  std::vector<int32_t> before(cols.size()), at(cols.size());
  bool stuck = false;  // the last pass left the bracket where it was
  int64_t lastmeasure = -1;
  T result = 0;
  bool done = false;
  auto offer = [&](size_t k) {
    return k < cols.size() ? pointstep(cols[k], cols[k].left / 2) : plain[k - cols.size()].step;
  };
  for (;;) {
    const size_t ncand = cols.size() + plain.size();
    if (ncand == 0) break;
    *work += kColWork * static_cast<double>(cols.size()) +
             kPlainWork * static_cast<double>(plain.size());
    size_t pick = 0;
    if (ncand == 1) {
      if (!plain.empty() || cols[0].left == 1) {
        result = offer(0);
        done = true;
        break;
      }
    } else if (stuck) {
      // The candidate whose offer is nearest the middle of the bracket.
      const bool lofinite = std::fabs(static_cast<double>(lo)) < kFiniteEnd;
      const bool hifinite = std::fabs(static_cast<double>(hi)) < kFiniteEnd;
      T mid = 0;
      if (lofinite && hifinite) {
        mid = (lo + hi) / 2;
      } else if (lofinite) {
        mid = std::max(lo, T(0)) + static_cast<T>(0.5);
      } else if (hifinite) {
        mid = std::min(hi, T(0)) - static_cast<T>(0.5);
      }
      T best = 0;
      for (size_t k = 0; k < ncand; ++k) {
        const T d = std::fabs(offer(k) - mid);
        if (k == 0 || d < best) {
          best = d;
          pick = k;
        }
      }
    } else {
      pick = static_cast<uint32_t>(rngint(&rng)) % static_cast<uint32_t>(ncand);
    }
    const T t = offer(pick);

    // The slope just before t, and with the points reached at t itself.
    const T eps = static_cast<T>(pwlstepeps(static_cast<double>(t), feastol));
    T Db = D, Pb = P, Da = D, Pa = P;
    for (size_t k = 0; k < cols.size(); ++k) {
      place(cols[k], t, &before[k], &at[k]);
      passpoints(cols[k], before[k], costmul, &Db, &Pb);
      passpoints(cols[k], before[k] + at[k], costmul, &Da, &Pa);
    }
    for (const pwlstepplain<T> &p : plain) {
      if (p.step < t - eps) {
        Pb += p.mag;
        Pa += p.mag;
      } else if (p.step <= t + eps) {
        Pa += p.mag;
      }
    }

    bool moved;
    if (descending(Pb, Db, M)) {
      if (!descending(Pa, Da, M)) {
        result = t;
        done = true;
        break;
      }
      // Everything up to t is passed for good.
      D = Da;
      P = Pa;
      size_t keep = 0;
      T unusedD = 0, unusedP = 0;
      for (size_t k = 0; k < cols.size(); ++k) {
        pwlstepcol<T> c = cols[k];
        const int32_t passed = before[k] + at[k];
        c.seg = passpoints(c, passed, costmul, &unusedD, &unusedP);
        c.left -= passed;
        if (c.left > 0) cols[keep++] = c;
      }
      cols.resize(keep);
      plain.erase(std::remove_if(plain.begin(), plain.end(),
                                 [&](const pwlstepplain<T> &p) { return p.step <= t + eps; }),
                  plain.end());
      moved = t > lo;
      lo = std::max(lo, t);
    } else {
      // The slope turns before t: what lies at or beyond it drops out.
      size_t keep = 0;
      for (size_t k = 0; k < cols.size(); ++k) {
        pwlstepcol<T> c = cols[k];
        c.left = before[k];
        if (c.left > 0) cols[keep++] = c;
      }
      cols.resize(keep);
      plain.erase(std::remove_if(plain.begin(), plain.end(),
                                 [&](const pwlstepplain<T> &p) { return p.step >= t - eps; }),
                  plain.end());
      moved = t < hi;
      hi = std::min(hi, t);
    }
    int64_t measure = static_cast<int64_t>(plain.size());
    for (const pwlstepcol<T> &c : cols) measure += c.left;
    if (!moved && stuck && measure == lastmeasure) break;
    stuck = !moved;
    lastmeasure = measure;
    if (hi - lo < static_cast<T>(kNarrow)) break;
    before.resize(cols.size());
    at.resize(cols.size());
  }
  if (!done) {
    if (!(lo > -static_cast<T>(kOpen))) return false;
    result = lo;
  }
  *theta = std::min(result, cap);
  return true;
}

template bool pwlstepsearch<double>(std::vector<pwlstepcol<double>> *,
                                    std::vector<pwlstepplain<double>> *, double, double, double,
                                    double, double, double *, double *);
template bool pwlstepsearch<long double>(std::vector<pwlstepcol<long double>> *,
                                         std::vector<pwlstepplain<long double>> *, long double,
                                         long double, long double, double, double, long double *,
                                         double *);

}  // namespace zelvon
