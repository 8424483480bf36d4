// Small LPs built in code for the tests that run solves from several threads, and the check of an
// answer by its optimality certificate (primal and dual feasibility, equal objectives), so that a
// solve is judged by what it proves, not by another run's output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zelvon_c.h"

namespace zelvon::test {

// max 3x + 2y  s.t.  x + y <= 4,  x + 3y <= 6,  x <= 3,  x, y >= 0: optimum 11 at (3, 1).
inline constexpr double TINYLP_OPTIMUM = 11.0;

inline ZLVmodel *tinylp(ZLVenv *env) {
  ZLVmodel *model = nullptr;
  double obj[] = {3.0, 2.0};
  if (ZLVnewmodel(env, &model, "tiny", 2, obj, nullptr, nullptr, nullptr, nullptr) != 0) {
    return nullptr;
  }
  int beg[] = {0, 2, 4};
  int ind[] = {0, 1, 0, 1, 0};
  double val[] = {1.0, 1.0, 1.0, 3.0, 1.0};
  char sense[] = {'<', '<', '<'};
  double rhs[] = {4.0, 6.0, 3.0};
  if (ZLVaddconstrs(model, 3, 5, beg, ind, val, sense, rhs, nullptr) != 0 ||
      ZLVsetintattr(model, "ModelSense", -1) != 0 || ZLVupdatemodel(model) != 0) {
    ZLVfreemodel(model);
    return nullptr;
  }
  return model;
}

// The data of a covering LP: min c'x  s.t.  A x >= b,  x >= 0, with positive c, A and b (so it
// is feasible and bounded), A dense enough that the simplex needs many iterations.
struct coverlp {
  int m = 0;
  int n = 0;
  std::vector<double> c;
  std::vector<double> b;
  std::vector<std::vector<std::pair<int, double>>> rows;  // (column, value) per row
};

inline coverlp makecoverlp(int m, int n, uint32_t seed) {
  coverlp lp;
  lp.m = m;
  lp.n = n;
  uint64_t state = seed * 2654435761u + 1;
  auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>((state >> 33) % 1000000) / 1000000.0;
  };
  for (int j = 0; j < n; ++j) lp.c.push_back(1.0 + 9.0 * next());
  lp.rows.resize(m);
  for (int i = 0; i < m; ++i) {
    lp.b.push_back(1.0 + 99.0 * next());
    for (int j = 0; j < n; ++j) {
      if (next() < 0.35 || j == i % n) lp.rows[i].push_back({j, 1.0 + 19.0 * next()});
    }
  }
  return lp;
}

inline ZLVmodel *loadcoverlp(ZLVenv *env, const coverlp &lp) {
  ZLVmodel *model = nullptr;
  std::vector<double> obj = lp.c;
  if (ZLVnewmodel(env, &model, "cover", lp.n, obj.data(), nullptr, nullptr, nullptr, nullptr) !=
      0) {
    return nullptr;
  }
  std::vector<int> beg;
  std::vector<int> ind;
  std::vector<double> val;
  for (const auto &row : lp.rows) {
    beg.push_back(static_cast<int>(ind.size()));
    for (auto [j, a] : row) {
      ind.push_back(j);
      val.push_back(a);
    }
  }
  std::vector<char> sense(lp.m, '>');
  std::vector<double> rhs = lp.b;
  if (ZLVaddconstrs(model, lp.m, static_cast<int>(ind.size()), beg.data(), ind.data(),
                    val.data(), sense.data(), rhs.data(), nullptr) != 0 ||
      ZLVupdatemodel(model) != 0) {
    ZLVfreemodel(model);
    return nullptr;
  }
  return model;
}

// The answer of a covering LP proves itself optimal: x >= 0 and A x >= b, pi >= 0 and
// c - A'pi >= 0, and c'x = b'pi, all within tol (relative to the objective for the gap).
inline void expectcoveroptimal(ZLVmodel *model, const coverlp &lp, double tol = 1e-6) {
  std::vector<double> x(lp.n);
  std::vector<double> pi(lp.m);
  ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, lp.n, x.data()), 0);
  ASSERT_EQ(ZLVgetdblattrarray(model, "Pi", 0, lp.m, pi.data()), 0);
  double primal = 0.0;
  double dual = 0.0;
  std::vector<double> reduced = lp.c;
  for (int j = 0; j < lp.n; ++j) {
    EXPECT_GE(x[j], -tol) << "column " << j;
    primal += lp.c[j] * x[j];
  }
  for (int i = 0; i < lp.m; ++i) {
    double activity = 0.0;
    for (auto [j, a] : lp.rows[i]) {
      activity += a * x[j];
      reduced[j] -= a * pi[i];
    }
    EXPECT_GE(activity, lp.b[i] - tol * std::max(1.0, lp.b[i])) << "row " << i;
    EXPECT_GE(pi[i], -tol) << "row " << i;
    dual += lp.b[i] * pi[i];
  }
  for (int j = 0; j < lp.n; ++j) EXPECT_GE(reduced[j], -tol) << "reduced cost " << j;
  EXPECT_NEAR(primal, dual, tol * std::max(1.0, std::fabs(primal)));
  double objval = 0.0;
  ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
  EXPECT_NEAR(objval, primal, tol * std::max(1.0, std::fabs(primal)));
}

}  // namespace zelvon::test
