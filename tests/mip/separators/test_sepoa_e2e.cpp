// Small models with convex quadratic constraints solved by the search at default settings: the
// outer-approximation cuts carry the constraints into the LP relaxations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "miptest.h"

namespace {

class SepOaEndToEnd : public miptest::MipEnv {
 protected:
  // Adds a.x + sum q x_r x_c (sense) rhs.
  void addq(ZLVmodel *m, const std::vector<std::pair<int, double>> &lin,
            const std::vector<std::tuple<int, int, double>> &terms, char sense, double rhs) {
    std::vector<int> li, qr, qc;
    std::vector<double> lv, qv;
    for (const auto &[j, v] : lin) {
      li.push_back(j);
      lv.push_back(v);
    }
    for (const auto &[r, c, v] : terms) {
      qr.push_back(r);
      qc.push_back(c);
      qv.push_back(v);
    }
    ASSERT_EQ(ZLVaddqconstr(m, static_cast<int>(li.size()), li.data(), lv.data(),
                            static_cast<int>(qr.size()), qr.data(), qc.data(), qv.data(), sense,
                            rhs, nullptr),
              0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
  }
  // The largest violation of the model's quadratic constraints at x (read back through the
  // interface).
  double qviolation(ZLVmodel *m, const std::vector<double> &x) {
    int nq = miptest::intattr(m, "NumQConstrs");
    double worst = 0.0;
    for (int i = 0; i < nq; ++i) {
      int nl = 0, nt = 0;
      EXPECT_EQ(ZLVgetqconstr(m, i, &nl, nullptr, nullptr, &nt, nullptr, nullptr, nullptr), 0);
      std::vector<int> li(std::max(nl, 1)), qr(std::max(nt, 1)), qc(std::max(nt, 1));
      std::vector<double> lv(std::max(nl, 1)), qv(std::max(nt, 1));
      EXPECT_EQ(
          ZLVgetqconstr(m, i, &nl, li.data(), lv.data(), &nt, qr.data(), qc.data(), qv.data()), 0);
      double a = 0.0;
      for (int k = 0; k < nl; ++k) a += lv[k] * x[li[k]];
      for (int k = 0; k < nt; ++k) a += qv[k] * x[qr[k]] * x[qc[k]];
      char sense = '<';
      double rhs = 0.0;
      EXPECT_EQ(ZLVgetcharattrelement(m, "QCSense", i, &sense), 0);
      EXPECT_EQ(ZLVgetdblattrelement(m, "QCRHS", i, &rhs), 0);
      const double v = sense == '<' ? a - rhs : sense == '>' ? rhs - a : std::fabs(a - rhs);
      worst = std::max(worst, v);
    }
    return worst;
  }
  void solve(ZLVmodel *m, double optimum) {
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
    EXPECT_NEAR(miptest::dblattr(m, "ObjVal"), optimum, 1e-4 * (1.0 + std::fabs(optimum)));
    const double bound = miptest::dblattr(m, "ObjBound");
    if (miptest::intattr(m, "ModelSense") > 0) {
      EXPECT_LE(bound, optimum + 1e-4 * (1.0 + std::fabs(optimum)));
    } else {
      EXPECT_GE(bound, optimum - 1e-4 * (1.0 + std::fabs(optimum)));
    }
    const std::vector<double> x = miptest::solution(m);
    double intvio = 0.0;
    EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
    EXPECT_LE(intvio, 1e-6);
    EXPECT_LE(qviolation(m, x), 1e-6);
  }
};

// max x + y, x^2 + y^2 <= 10, x, y integer in [0, 5]: (3, 1) or (1, 3), objective 4.
TEST_F(SepOaEndToEnd, IntegerDisk) {
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE(presolve);
    miptest::mipdef d;
    d.addcol(1, 0, 5, 'I');
    d.addcol(1, 0, 5, 'I');
    d.sense = -1;
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
    addq(m, {}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 10.0);
    solve(m, 4.0);
  }
}

// min -x - 2y + 3z with (x - 1)^2 + (y - 1)^2 <= 1 + z written out, z binary, x, y in [-5, 5]:
// with z = 0 the disk's best point is (1 + 1/sqrt 5, 1 + 2/sqrt 5), objective -3 - sqrt 5;
// z = 1 widens it to radius sqrt 2, -3 - sqrt 10 + 3, which is worse.
TEST_F(SepOaEndToEnd, ContinuousDiskWithBinary) {
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE(presolve);
    miptest::mipdef d;
    d.addcol(-1, -5, 5, 'C');
    d.addcol(-2, -5, 5, 'C');
    d.addcol(3, 0, 1, 'B');
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
    addq(m, {{0, -2.0}, {1, -2.0}, {2, -1.0}}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', -1.0);
    solve(m, -3.0 - std::sqrt(5.0));
  }
}

// A free pair: max x + y, x^2 + y^2 <= 8, x, y free, z integer in [0, 3] with x - z <= 10: 4
// at (2, 2). Without presolve the constraint reaches the search as a second-order cone over
// columns of its own, whose negative term the cuts linearise.
TEST_F(SepOaEndToEnd, FreeColumns) {
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE(presolve);
    miptest::mipdef d;
    d.addcol(1, -ZLV_INFINITY, ZLV_INFINITY, 'C');
    d.addcol(1, -ZLV_INFINITY, ZLV_INFINITY, 'C');
    d.addcol(0, 0, 3, 'I');
    d.rows.push_back(miptest::row{{{0, 1.0}, {2, -1.0}}, '<', 10.0});
    d.sense = -1;
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
    addq(m, {}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 8.0);
    solve(m, 4.0);
  }
}

// Seeded integer models over two convex quadratic constraints, solved with one and with four
// threads, with and without presolve, with and without heuristics: the optimum equals the best
// point found by enumerating the box. (Dual arguments that read the linear rows alone, such as
// the dominance of one child over the other, must stay off for them.)
TEST_F(SepOaEndToEnd, SeededIntegerModelsAgainstEnumeration) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coef(1, 9);
  const int n = 5, top = 4;
  for (int seed = 0; seed < 4; ++seed) {
    std::vector<double> c(n), w(n);
    for (int j = 0; j < n; ++j) {
      c[j] = coef(rng);
      w[j] = coef(rng);
    }
    const double r1 = 20.0 + coef(rng), r2 = 40.0 + 3 * coef(rng);
    // sum x_j^2 <= r1 and (x_0 + x_1)^2 + sum w_j x_j^2 <= r2.
    auto feasible = [&](const std::vector<int> &x) {
      double a = 0.0, b = (x[0] + x[1]) * (x[0] + x[1]);
      for (int j = 0; j < n; ++j) {
        a += x[j] * x[j];
        b += w[j] * x[j] * x[j];
      }
      return a <= r1 + 1e-9 && b <= r2 + 1e-9;
    };
    double best = -1.0;
    std::vector<int> x(n, 0);
    for (;;) {
      if (feasible(x)) {
        double v = 0.0;
        for (int j = 0; j < n; ++j) v += c[j] * x[j];
        best = std::max(best, v);
      }
      int k = 0;
      while (k < n && ++x[k] > top) x[k++] = 0;
      if (k == n) break;
    }
    std::vector<std::tuple<int, int, double>> sq, wq;
    for (int j = 0; j < n; ++j) {
      sq.push_back({j, j, 1.0});
      wq.push_back({j, j, w[j] + (j < 2 ? 1.0 : 0.0)});
    }
    wq.push_back({0, 1, 2.0});
    for (const auto &[threads, presolve, heur] : {std::tuple{1, -1, 0.05},
                                                  {4, -1, 0.05},
                                                  {1, 0, 0.05},
                                                  {4, 0, 0.05},
                                                  {1, -1, 0.0},
                                                  {4, -1, 0.0}}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads) +
                   " presolve " + std::to_string(presolve) + " heuristics " + std::to_string(heur));
      miptest::mipdef d;
      for (int j = 0; j < n; ++j) d.addcol(c[j], 0, top, 'I');
      d.sense = -1;
      ZLVmodel *m = build(d);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", heur), 0);
      addq(m, {}, sq, '<', r1);
      addq(m, {}, wq, '<', r2);
      solve(m, best);
    }
  }
}

// A free column bounded only by the quadratic constraint: max x - 0.1 y with x^2 <= y, x free,
// y >= 0 and an integer z with z - x <= 100. Optimum 2.5 at (5, 25).
TEST_F(SepOaEndToEnd, FreeColumnEpigraph) {
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE(presolve);
    miptest::mipdef d;
    d.addcol(1, -ZLV_INFINITY, ZLV_INFINITY, 'C');
    d.addcol(-0.1, 0, ZLV_INFINITY, 'C');
    d.addcol(0, 0, 3, 'I');
    d.rows.push_back(miptest::row{{{0, -1.0}, {2, 1.0}}, '<', 100.0});
    d.sense = -1;
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
    addq(m, {{1, -1.0}}, {{0, 0, 1.0}}, '<', 0.0);
    solve(m, 2.5);
  }
}

}  // namespace
