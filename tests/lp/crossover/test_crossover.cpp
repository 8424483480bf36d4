// Crossover from start vectors through ZLVoptimize (PStart and DStart, Method 2, LPWarmStart 2):
// from the optimal pair, from interior points near and far from the optimum, from the midpoint
// of two optimal vertices of degenerate models and from the uniform point of an assignment
// problem, every run ends with an optimal basis at the known optimum (seeded transportation
// problems certify theirs by duality); from interior points the
// primal push leaves no variable strictly inside its bounds and no primal infeasibility; the
// settings of the crossover come back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "logcapture.h"
#include "sharedmodels.h"
#include "xoharness.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

const char *const TENMODELS[] = {"afiro",   "sc50a",  "sc105",    "adlittle", "blend",
                                 "share2b", "israel", "stocfor1", "degen2",   "degen3"};

class CrossoverTest : public ::testing::Test {
 protected:
  quietenv qenv;
  ZLVmodel *model = nullptr;
  logrec log;

  void TearDown() override { ZLVfreemodel(model); }
  bool read(const std::string &name) {
    ZLVfreemodel(model);
    model = nullptr;
    if (!sharedmodelexists("netlib", name)) return false;
    EXPECT_EQ(ZLVreadmodel(qenv.get(), sharedmodelpath("netlib", name).c_str(), &model), 0);
    if (model == nullptr) return false;
    EXPECT_EQ(ZLVsetlogcallbackfuncenv(ZLVgetenv(model), logcollect, &log), 0);
    return true;
  }
  int count(const std::string &prefix) const {
    return static_cast<int>(std::count_if(log.lines.begin(), log.lines.end(), [&](const auto &l) {
      return l.compare(0, prefix.size(), prefix) == 0;
    }));
  }
  bool haspush(const char *kind) const {
    return std::any_of(log.lines.begin(), log.lines.end(),
                       [&](const std::string &l) { return l.find(kind) != std::string::npos; });
  }
  // The count of the last "PPushes remaining" line and the Pinf of the push summary line (-1
  // when the line is missing).
  void pushsummary(double *remaining, double *pinf) const {
    *remaining = -1;
    *pinf = -1;
    for (const std::string &l : log.lines) {
      double count = 0, value = 0;
      if (std::sscanf(l.c_str(), " %lf PPushes remaining with PInf %lf", &count, &value) == 2) {
        *remaining = count;
      }
      if (std::sscanf(l.c_str(), " Push phase complete: Pinf %lf", &value) == 1) *pinf = value;
    }
  }
  // The basis reads back with m basic entries.
  void basisreadsback(int n, int m) {
    std::vector<int> vb(n), cb(m);
    ASSERT_EQ(ZLVgetintattrarray(model, "VBasis", 0, n, vb.data()), 0);
    ASSERT_EQ(ZLVgetintattrarray(model, "CBasis", 0, m, cb.data()), 0);
    const auto basic = std::count(vb.begin(), vb.end(), 0) + std::count(cb.begin(), cb.end(), 0);
    EXPECT_EQ(basic, m);
  }
};

TEST_F(CrossoverTest, FromTheOptimalPairInFewIterations) {
  const auto optima = knownoptima("netlib");
  for (const char *name : TENMODELS) {
    if (!read(name)) GTEST_SKIP() << "no shared Netlib models";
    interiorpoints pts(model);
    std::vector<double> x, y;
    double obj = 0;
    ASSERT_TRUE(pts.optimum(1, &x, &y, &obj)) << name;
    ZLVsetintparam(ZLVgetenv(model), "OutputFlag", 1);
    ZLVsetintparam(ZLVgetenv(model), "LogToConsole", 0);
    log.lines.clear();
    ASSERT_EQ(pts.crossover(x, y), 0) << name;
    EXPECT_EQ(pts.status(), ZLV_OPTIMAL) << name;
    EXPECT_TRUE(nearoptimum(pts.objval(), optima.at(name))) << name << " " << pts.objval();
    EXPECT_EQ(count("LP warm-start: perform crossover with primal and dual start vectors"), 1)
        << name;
    EXPECT_EQ(count("Crossover time:"), 1) << name;
    double iters = 0;
    ZLVgetdblattr(model, "IterCount", &iters);
    // Push steps and the final simplex together.
    EXPECT_LE(iters, 30) << name;
    basisreadsback(pts.n(), pts.m());
  }
}

TEST_F(CrossoverTest, FromInteriorPoints) {
  const auto optima = knownoptima("netlib");
  struct row {
    double theta;
    int k;
  };
  for (const row &c : {row{1e-6, 3}, row{0.3, 5}}) {
    for (const char *name : TENMODELS) {
      if (!read(name)) GTEST_SKIP() << "no shared Netlib models";
      interiorpoints pts(model);
      std::vector<double> x, y;
      double obj = 0;
      ASSERT_TRUE(pts.point(c.theta, c.k, &x, &y, &obj)) << name;
      ZLVsetintparam(ZLVgetenv(model), "OutputFlag", 1);
      ZLVsetintparam(ZLVgetenv(model), "LogToConsole", 0);
      log.lines.clear();
      ASSERT_EQ(pts.crossover(x, y), 0) << name;
      EXPECT_EQ(pts.status(), ZLV_OPTIMAL) << name << " theta " << c.theta;
      EXPECT_TRUE(nearoptimum(pts.objval(), optima.at(name)))
          << name << " theta " << c.theta << " " << pts.objval();
      if (c.theta < 1e-3) {
        EXPECT_TRUE(haspush("PPushes") && haspush("DPushes")) << name;
      }
      // The point is feasible both ways: the primal push takes every variable strictly inside
      // its bounds to a bound, each exchange leaving the basic variable at the bound it
      // reached, so that none is left over and the basic values stay feasible.
      double remaining = 0, pinf = 0, feastol = 0;
      pushsummary(&remaining, &pinf);
      ZLVgetdblparam(ZLVgetenv(model), "FeasibilityTol", &feastol);
      EXPECT_EQ(remaining, 0) << name << " theta " << c.theta;
      EXPECT_GE(pinf, 0) << name << " theta " << c.theta;
      EXPECT_LE(pinf, feastol) << name << " theta " << c.theta;
      basisreadsback(pts.n(), pts.m());
    }
  }
}

TEST_F(CrossoverTest, FromTheMidpointOfTwoOptimalVertices) {
  const auto optima = knownoptima("netlib");
  for (const char *name : {"degen2", "degen3"}) {
    if (!read(name)) GTEST_SKIP() << "no shared Netlib models";
    interiorpoints pts(model);
    std::vector<double> x0, y0, x1, y1;
    double obj = 0;
    ASSERT_TRUE(pts.optimum(0, &x0, &y0, &obj));
    ASSERT_TRUE(pts.optimum(1, &x1, &y1, &obj));
    for (size_t j = 0; j < x0.size(); j++) x0[j] = 0.5 * (x0[j] + x1[j]);
    for (size_t i = 0; i < y0.size(); i++) y0[i] = 0.5 * (y0[i] + y1[i]);
    ASSERT_EQ(pts.crossover(x0, y0), 0);
    EXPECT_EQ(pts.status(), ZLV_OPTIMAL);
    EXPECT_TRUE(nearoptimum(pts.objval(), optima.at(name))) << name << " " << pts.objval();
  }
}

// min sum x_ij over an 8 x 8 assignment from the uniform point x_ij = 1/8: every optimal
// vertex is a permutation.
TEST_F(CrossoverTest, UniformAssignmentEndsAtAPermutation) {
  const int N = 8;
  std::vector<double> obj(N * N, 1.0);
  ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "assign", N * N, obj.data(), nullptr, nullptr, nullptr,
                        nullptr),
            0);
  for (int side = 0; side < 2; side++) {
    for (int a = 0; a < N; a++) {
      std::vector<int> ind(N);
      std::vector<double> val(N, 1.0);
      for (int b = 0; b < N; b++) ind[b] = side == 0 ? a * N + b : b * N + a;
      ASSERT_EQ(ZLVaddconstr(model, N, ind.data(), val.data(), '=', 1, nullptr), 0);
    }
  }
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  interiorpoints pts(model);
  std::vector<double> x(N * N, 1.0 / N), y(2 * N, 0.5);
  ASSERT_EQ(pts.crossover(x, y), 0);
  EXPECT_EQ(pts.status(), ZLV_OPTIMAL);
  EXPECT_DOUBLE_EQ(pts.objval(), 8.0);
  std::vector<double> sol(N * N);
  ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, N * N, sol.data()), 0);
  for (double v : sol) EXPECT_TRUE(std::fabs(v) < 1e-9 || std::fabs(v - 1) < 1e-9) << v;
  basisreadsback(N * N, 2 * N);
}

TEST_F(CrossoverTest, EverySettingReachesOneOptimumAndComesBack) {
  const auto optima = knownoptima("netlib");
  for (const char *name : {"afiro", "sc105", "israel"}) {
    if (!read(name)) GTEST_SKIP() << "no shared Netlib models";
    interiorpoints pts(model);
    std::vector<double> x, y;
    double obj = 0;
    ASSERT_TRUE(pts.point(1e-6, 3, &x, &y, &obj));
    ZLVenv *env = ZLVgetenv(model);
    // (Crossover 0 sends Method 2 to the barrier: no crossover from start vectors.)
    for (int xo : {-1, 1, 2, 3, 4}) {
      for (int lu : {-1, 0, 1, 2}) {
        for (int re : {0, 1}) {
          ASSERT_EQ(ZLVsetintparam(env, "Crossover", xo), 0);
          ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_CROSSOVERLU", lu), 0);
          ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_RECROSSOVER", re), 0);
          ASSERT_EQ(pts.crossover(x, y), 0) << name;
          EXPECT_EQ(pts.status(), ZLV_OPTIMAL) << name << " " << xo << " " << lu << " " << re;
          EXPECT_TRUE(nearoptimum(pts.objval(), optima.at(name)))
              << name << " " << xo << " " << lu << " " << re;
          int v = 0;
          double d = 0;
          ZLVgetintparam(env, "Crossover", &v);
          EXPECT_EQ(v, xo);
          ZLVgetdblparam(env, "MarkowitzTol", &d);
          EXPECT_EQ(d, 0.0078125);
          ZLVgetdblparam(env, "PerturbValue", &d);
          EXPECT_EQ(d, 0.0002);
          ZLVgetintparam(env, "ZELV_PAR_WARMBASIS", &v);
          EXPECT_EQ(v, -1);
        }
      }
    }
  }
}

// Seeded transportation LPs large enough that the rows of B^-1 the dual push works with are
// sparse: from interior points near and far from the optimum the crossover ends optimal, and
// its point carries its own certificate: rows and bounds hold, the duals price every column
// nonnegatively, and c'x equals the dual objective b'y.
TEST_F(CrossoverTest, TransportationPointsCertifyTheirOptimum) {
  struct row {
    int sources, sinks;
    unsigned seed;
    double theta;
  };
  for (const row &c : {row{30, 40, 7, 1e-6}, row{30, 40, 7, 0.3}, row{45, 50, 11, 1e-6},
                       row{45, 50, 23, 0.3}}) {
    ZLVfreemodel(model);
    model = nullptr;
    std::mt19937 rng(c.seed);
    const int S = c.sources, D = c.sinks, n = S * D, m = S + D;
    std::vector<double> obj(n);
    for (double &v : obj) v = static_cast<double>(1 + rng() % 50);
    std::vector<double> supply(S), demand(D);
    double total = 0;
    for (double &v : supply) total += v = static_cast<double>(5 + rng() % 16);
    // Demands take 80% of the supply, the last one the remainder of that share.
    double left = std::floor(0.8 * total);
    for (int j = 0; j + 1 < D; j++) {
      demand[j] = std::min(left - (D - 1 - j), static_cast<double>(1 + rng() % 12));
      left -= demand[j];
    }
    demand[D - 1] = left;
    ASSERT_GE(left, 1.0);
    ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "t", n, obj.data(), nullptr, nullptr, nullptr,
                          nullptr),
              0);
    for (int i = 0; i < S; i++) {
      std::vector<int> ind(D);
      std::vector<double> val(D, 1.0);
      for (int j = 0; j < D; j++) ind[j] = i * D + j;
      ASSERT_EQ(ZLVaddconstr(model, D, ind.data(), val.data(), '<', supply[i], nullptr), 0);
    }
    for (int j = 0; j < D; j++) {
      std::vector<int> ind(S);
      std::vector<double> val(S, 1.0);
      for (int i = 0; i < S; i++) ind[i] = i * D + j;
      ASSERT_EQ(ZLVaddconstr(model, S, ind.data(), val.data(), '=', demand[j], nullptr), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(ZLVgetenv(model), logcollect, &log), 0);
    interiorpoints pts(model);
    std::vector<double> x, y;
    double opt = 0;
    ASSERT_TRUE(pts.point(c.theta, 4, &x, &y, &opt)) << c.seed;
    ZLVsetintparam(ZLVgetenv(model), "OutputFlag", 1);
    ZLVsetintparam(ZLVgetenv(model), "LogToConsole", 0);
    log.lines.clear();
    ASSERT_EQ(pts.crossover(x, y), 0) << c.seed;
    ASSERT_EQ(pts.status(), ZLV_OPTIMAL) << c.seed << " theta " << c.theta;
    EXPECT_TRUE(haspush("DPushes")) << c.seed;
    std::vector<double> X(n), Pi(m);
    ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, n, X.data()), 0);
    ASSERT_EQ(ZLVgetdblattrarray(model, "Pi", 0, m, Pi.data()), 0);
    double cx = 0, by = 0;
    for (int k = 0; k < n; k++) {
      EXPECT_GE(X[k], -1e-9);
      cx += obj[k] * X[k];
    }
    for (int i = 0; i < S; i++) {
      double used = 0;
      for (int j = 0; j < D; j++) used += X[i * D + j];
      EXPECT_LE(used, supply[i] + 1e-7) << "source " << i;
      EXPECT_LE(Pi[i], 1e-9) << "source " << i;
      by += supply[i] * Pi[i];
    }
    for (int j = 0; j < D; j++) {
      double got = 0;
      for (int i = 0; i < S; i++) got += X[i * D + j];
      EXPECT_NEAR(got, demand[j], 1e-7) << "sink " << j;
      by += demand[j] * Pi[S + j];
    }
    for (int i = 0; i < S; i++) {
      for (int j = 0; j < D; j++) {
        EXPECT_GE(obj[i * D + j] - Pi[i] - Pi[S + j], -1e-7) << i << " " << j;
      }
    }
    EXPECT_NEAR(cx, by, 1e-6 * (1 + std::fabs(cx))) << c.seed;
    EXPECT_NEAR(pts.objval(), cx, 1e-6 * (1 + std::fabs(cx))) << c.seed;
    basisreadsback(n, m);
  }
}

}  // namespace
}  // namespace zelvon::test
