// Seeded random expressions over every operator, points at which they are smooth enough for
// central differences, and the finite-difference gradient and Hessian to check derivatives by.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "expr/exprtest.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlevalstate.h"
#include "nonlinear/expr/nlexpr.h"

namespace zelvon::test {

class randexpr {
 public:
  randexpr(uint32_t seed, int32_t ncols) : rng_(seed), ncols_(ncols) {}

  // A tree of depth at most depth, every operator equally likely at inner nodes.
  tree make(int depth) {
    if (depth == 0 || unit() < 0.25) return leaf();
    const int32_t op = pick(NLOP_PLUS, NLOP_POWCONSTBASE);
    switch (op) {
      case NLOP_PLUS:
      case NLOP_MULTIPLY: {
        tree t{op, 0.0, {}};
        const int k = pick(0, 3);
        for (int q = 0; q < k; ++q) t.kids.push_back(make(depth - 1));
        return t;
      }
      case NLOP_MINUS:
      case NLOP_DIVIDE:
      case NLOP_POW:
        return {op, 0.0, {make(depth - 1), make(depth - 1)}};
      case NLOP_POWCONSTEXP: {
        static const double exps[] = {2.0, 3.0, -1.0, 0.5, 1.5, -0.5, -2.0};
        return {op, 0.0, {make(depth - 1), C(exps[pick(0, 6)])}};
      }
      case NLOP_POWCONSTBASE: {
        static const double bases[] = {0.5, 2.0, 3.0};
        return {op, 0.0, {C(bases[pick(0, 2)]), make(depth - 1)}};
      }
      case NLOP_SIGNPOW: {
        static const double exps[] = {1.0, 1.5, 2.0, 3.0};
        return {op, 0.0, {make(depth - 1), C(exps[pick(0, 3)])}};
      }
      default:
        return {op, 0.0, {make(depth - 1)}};
    }
  }

  // A point with every column in [-2, 2].
  std::vector<double> point() {
    std::vector<double> x(ncols_);
    for (double &v : x) v = -2.0 + 4.0 * unit();
    return x;
  }

  double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
  int32_t pick(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
  }

 private:
  tree leaf() {
    if (unit() < 0.7) return V(pick(0, ncols_ - 1));
    return C(std::round((-2.0 + 4.0 * unit()) * 4.0) / 4.0);
  }

  std::mt19937 rng_;
  int32_t ncols_;
};

// True when every operator of the expression is well inside its domain at x, so that first and
// second derivatives are moderate and central differences converge.
inline bool smoothat(const arrays &a, const std::vector<double> &x) {
  const int32_t n = a.n();
  std::vector<double> vals(n);
  std::vector<double> stack(n);
  std::vector<int32_t> counters(n, 0);
  double value = 0.0;
  nlevalnodes(n, a.opcode.data(), a.data.data(), a.parent.data(), x.data(), &value, stack.data(),
              counters.data(), vals.data(), nullptr);
  for (int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(vals[i]) || std::fabs(vals[i]) > 1e3) return false;
  }
  for (int32_t i = 1; i < n; ++i) {
    const int32_t p = a.parent[i];
    const double c = vals[i];
    const bool firstchild = i == p + 1;
    switch (a.opcode[p]) {
      case NLOP_SQRT:
      case NLOP_LOG:
      case NLOP_LOG2:
      case NLOP_LOG10:
        if (c < 0.1) return false;
        break;
      case NLOP_DIVIDE:
        if (!firstchild && std::fabs(c) < 0.2) return false;
        break;
      case NLOP_POW:
      case NLOP_POWCONSTEXP:
        if (firstchild && c < 0.1) return false;
        if (!firstchild && std::fabs(c) > 3.0) return false;
        break;
      case NLOP_SIGNPOW:
        if (firstchild && std::fabs(c) < 0.1) return false;
        break;
      case NLOP_TAN:
        if (std::fabs(std::cos(c)) < 0.3) return false;
        break;
      case NLOP_EXP:
      case NLOP_POWCONSTBASE:
        if (c > 5.0) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

// The full gradient (one entry per column) of an expression at x.
inline std::vector<double> densegrad(ZLVenv *env, const arrays &a, int32_t ncols,
                                     const std::vector<double> &x, double *value = nullptr) {
  std::vector<int32_t> cols(ncols);
  std::vector<double> g(ncols);
  int32_t k = 0;
  double v = 0.0;
  EXPECT_EQ(nlevalgradalloc(env, ncols, a.n(), a.opcode.data(), a.data.data(), a.parent.data(),
                            x.data(), &v, &k, cols.data(), g.data()),
            0);
  std::vector<double> full(ncols, 0.0);
  for (int32_t q = 0; q < k; ++q) full[cols[q]] = g[q];
  if (value != nullptr) *value = v;
  return full;
}

inline double valueat(const arrays &a, const std::vector<double> &x) {
  std::vector<double> stack(a.n());
  std::vector<int32_t> counters(a.n(), 0);
  double v = 0.0;
  nlevalbuf(a.n(), a.opcode.data(), a.data.data(), a.parent.data(), x.data(), &v, stack.data(),
            counters.data());
  return v;
}

inline double fdstep(double xj) { return 1e-5 * std::max(1.0, std::fabs(xj)); }

// Central difference of the value by column j.
inline double fdvalue(const arrays &a, std::vector<double> x, int32_t j) {
  const double h = fdstep(x[j]);
  const double x0 = x[j];
  x[j] = x0 + h;
  const double up = valueat(a, x);
  x[j] = x0 - h;
  const double down = valueat(a, x);
  return (up - down) / (2.0 * h);
}

// Central differences of the analytic gradient by column j: column j of the Hessian.
inline std::vector<double> fdhesscol(ZLVenv *env, const arrays &a, int32_t ncols,
                                     std::vector<double> x, int32_t j) {
  const double h = fdstep(x[j]);
  const double x0 = x[j];
  x[j] = x0 + h;
  const std::vector<double> up = densegrad(env, a, ncols, x);
  x[j] = x0 - h;
  const std::vector<double> down = densegrad(env, a, ncols, x);
  std::vector<double> col(ncols);
  for (int32_t r = 0; r < ncols; ++r) col[r] = (up[r] - down[r]) / (2.0 * h);
  return col;
}

// Agreement within relative 1e-6 (absolute near 0).
inline bool near(double got, double want) {
  return std::fabs(got - want) <= 1e-6 * std::max(1.0, std::max(std::fabs(got), std::fabs(want)));
}

}  // namespace zelvon::test
