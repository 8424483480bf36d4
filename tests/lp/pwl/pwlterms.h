// Piecewise-linear test fixtures shared by the simplex tests: a term as the caller writes it, a
// linear row, and the caller's value of a term at a point.
#pragma once

#include <cstddef>
#include <vector>

namespace zelvon::test {

inline constexpr double kInf = 1e100;

struct term {
  int var;
  std::vector<double> x, y;
};

struct row {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};

// The caller's term at v: interpolated between points, extended along the end pieces.
inline double termvalue(const term &t, double v) {
  const auto &x = t.x;
  const auto &y = t.y;
  const size_t c = x.size();
  if (v <= x[0]) return y[0] + (y[1] - y[0]) / (x[1] - x[0]) * (v - x[0]);
  if (v >= x[c - 1]) return y[c - 1] + (y[c - 1] - y[c - 2]) / (x[c - 1] - x[c - 2]) * (v - x[c - 1]);
  for (size_t k = 1; k < c; ++k) {
    if (v <= x[k]) return y[k - 1] + (y[k] - y[k - 1]) / (x[k] - x[k - 1]) * (v - x[k - 1]);
  }
  return y[c - 1];
}

}  // namespace zelvon::test
