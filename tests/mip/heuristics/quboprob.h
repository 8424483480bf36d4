// Unconstrained binary quadratic models for the tests of the local searches of such models: a
// term list built by hand or from a seed, the model built through the C interface, and the
// objective and optimum of the list by enumeration.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "zelvon_c.h"

namespace qubotest {

// f(x) = sum c_i x_i + sum_k q_k x_(r_k) x_(c_k) over 0/1 points (the caller's coefficients).
struct qubodef {
  std::vector<double> c;
  std::vector<int> r, col;
  std::vector<double> q;
  void term(int a, int b, double v) {
    r.push_back(a);
    col.push_back(b);
    q.push_back(v);
  }
  int n() const { return static_cast<int>(c.size()); }
  double value(const std::vector<double> &x) const {
    double f = 0.0;
    for (int i = 0; i < n(); ++i) f += c[i] * x[i];
    for (size_t k = 0; k < q.size(); ++k) f += q[k] * x[r[k]] * x[col[k]];
    return f;
  }
  // The least value over all 0/1 points (n up to about 20).
  double optimum() const {
    double best = 1e300;
    std::vector<double> x(n());
    for (uint32_t mask = 0; mask < (1u << n()); ++mask) {
      for (int i = 0; i < n(); ++i) x[i] = (mask >> i) & 1u;
      best = std::min(best, value(x));
    }
    return best;
  }
};

// n columns, integer linear costs in [-lin, lin], pairs of columns with probability density
// and integer weights in [-5, 5], a few diagonal terms.
inline qubodef randomqubo(unsigned seed, int n, double density, int lin) {
  std::mt19937 g(seed);
  qubodef d;
  std::uniform_int_distribution<int> cost(-lin, lin), w(-5, 5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < n; ++i) d.c.push_back(cost(g));
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      if (u(g) < density) d.term(i, j, w(g));
    }
  }
  for (int i = 0; i < n; i += 3) d.term(i, i, w(g));
  return d;
}

inline ZLVmodel *buildqubo(ZLVenv *env, const qubodef &d) {
  const int n = d.n();
  ZLVmodel *m = nullptr;
  std::vector<double> lb(n, 0.0), ub(n, 1.0);
  std::vector<char> vt(n, 'B');
  EXPECT_EQ(ZLVnewmodel(env, &m, "qubo", n, const_cast<double *>(d.c.data()), lb.data(), ub.data(),
                        vt.data(), nullptr),
            0);
  if (!d.q.empty()) {
    EXPECT_EQ(ZLVaddqpterms(m, static_cast<int>(d.q.size()), const_cast<int *>(d.r.data()),
                            const_cast<int *>(d.col.data()), const_cast<double *>(d.q.data())),
              0);
  }
  EXPECT_EQ(ZLVupdatemodel(m), 0);
  return m;
}

}  // namespace qubotest
