// Mixed-integer models whose quadratic objective holds products of binaries with continuous
// columns and with each other, solved through the presolve's linearized copy at every
// PreQLinearize value. Each continuous column is bounded by [0, U_j b_k(j)] and appears only in
// its bound row and the objective, so for fixed binaries its best value is an end of its
// interval: enumerating the binaries gives the optimum. Convex and non-convex objectives, both
// senses, one and several threads; answers are checked for feasibility and their objective
// recomputed from X.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "features/derived/derived.h"
#include "featuretest.h"
#include "runtime/workctr.h"

namespace zelvon::test {
namespace {

constexpr int NB = 4;  // binaries 0..3
constexpr int NY = 3;  // continuous 4..6

struct qterm {
  int i;
  int j;
  double q;
};

struct miqp {
  int sense = 1;
  std::vector<double> obj;  // over the binaries and then the continuous columns
  std::vector<double> ub;   // of the continuous columns
  std::vector<int> owner;   // the binary that opens each continuous column
  std::vector<double> knap;  // sum knap_i b_i <= cap
  double cap = 0;
  std::vector<qterm> q;
};

double value(const miqp &d, const std::vector<double> &x) {
  double v = 0;
  for (size_t j = 0; j < x.size(); ++j) v += d.obj[j] * x[j];
  for (const qterm &t : d.q) v += t.q * x[static_cast<size_t>(t.i)] * x[static_cast<size_t>(t.j)];
  return v;
}

// The optimum over the binaries; the continuous part has no quadratic term of its own, so
// each y_j sits at the end of its interval its coefficient prefers.
double enumerate(const miqp &d) {
  double best = d.sense > 0 ? 1e100 : -1e100;
  for (int mask = 0; mask < (1 << NB); ++mask) {
    std::vector<double> x(NB + NY, 0.0);
    double load = 0;
    for (int i = 0; i < NB; ++i) {
      x[i] = (mask >> i) & 1;
      load += d.knap[i] * x[i];
    }
    if (load > d.cap + 1e-9) continue;
    for (int j = 0; j < NY; ++j) {
      double e = d.obj[NB + j];
      for (const qterm &t : d.q) {
        if (t.j == NB + j) e += t.q * x[t.i];
      }
      const double hi = d.ub[j] * x[d.owner[j]];
      x[NB + j] = d.sense * e < 0 ? hi : 0.0;
    }
    const double v = value(d, x);
    best = d.sense > 0 ? std::min(best, v) : std::max(best, v);
  }
  return best;
}

miqp randommiqp(std::mt19937 &rng, int trial) {
  std::uniform_int_distribution<int> coef(-6, 6);
  miqp d;
  d.sense = trial % 3 == 2 ? -1 : 1;
  for (int j = 0; j < NB + NY; ++j) d.obj.push_back(coef(rng));
  for (int j = 0; j < NY; ++j) {
    d.ub.push_back(1 + static_cast<double>(rng() % 4));
    d.owner.push_back(static_cast<int>(rng() % NB));
  }
  for (int i = 0; i < NB; ++i) d.knap.push_back(1 + static_cast<double>(rng() % 3));
  d.cap = 2 + static_cast<double>(rng() % 4);
  // Products binary x continuous, binary x binary and binary squares; the mixed signs make most
  // objectives non-convex.
  for (int i = 0; i < NB; ++i) {
    for (int j = 0; j < NY; ++j) {
      if (rng() % 2 == 0) d.q.push_back({i, NB + j, static_cast<double>(coef(rng))});
    }
    for (int k = i + 1; k < NB; ++k) {
      if (rng() % 3 == 0) d.q.push_back({i, k, static_cast<double>(coef(rng))});
    }
    if (rng() % 3 == 0) d.q.push_back({i, i, static_cast<double>(coef(rng))});
  }
  return d;
}

class PreLinearizeTest : public featurefixture {
 protected:
  ZLVmodel *build(const miqp &d) {
    std::vector<double> lb(NB + NY, 0.0), ub(NB + NY, 1.0);
    for (int j = 0; j < NY; ++j) ub[NB + j] = d.ub[j];
    ZLVmodel *m = newmodel(d.obj, lb, ub, d.sense);
    for (int i = 0; i < NB; ++i) EXPECT_EQ(ZLVsetcharattrelement(m, "VType", i, 'B'), 0);
    std::vector<int> ind;
    for (int i = 0; i < NB; ++i) ind.push_back(i);
    row(m, ind, d.knap, '<', d.cap);
    for (int j = 0; j < NY; ++j) row(m, {NB + j, d.owner[j]}, {1.0, -d.ub[j]}, '<', 0.0);
    for (const qterm &t : d.q) EXPECT_EQ(ZLVaddqpterms(m, 1, &t.i, &t.j, &t.q), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }

  void expectoptimum(ZLVmodel *m, const miqp &d, double optimum) {
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    const double tol = 1e-6 * std::max(1.0, std::fabs(optimum));
    EXPECT_NEAR(dblattr(m, "ObjVal"), optimum, tol);
    const std::vector<double> x = dblarray(m, "X", NB + NY);
    EXPECT_NEAR(value(d, x), optimum, tol);
    double load = 0;
    for (int i = 0; i < NB; ++i) {
      EXPECT_NEAR(x[i], std::round(x[i]), 1e-5);
      load += d.knap[i] * x[i];
    }
    EXPECT_LE(load, d.cap + 1e-6);
    for (int j = 0; j < NY; ++j) {
      EXPECT_GE(x[NB + j], -1e-6);
      EXPECT_LE(x[NB + j], d.ub[j] * x[d.owner[j]] + 1e-6);
    }
  }
};

// Every linearizing setting answers the enumerated optimum; without linearization a
// non-convex objective is never answered Optimal with another value.
TEST_F(PreLinearizeTest, BinaryProductsSolvedThroughTheLinearizedCopy) {
  std::mt19937 rng(2812);
  for (int trial = 0; trial < 24; ++trial) {
    const miqp d = randommiqp(rng, trial);
    const double optimum = enumerate(d);
    for (int mode : {-1, 1, 2, 0}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " PreQLinearize " + std::to_string(mode));
      ZLVmodel *m = build(d);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "PreQLinearize", mode), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 1 + trial % 3), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
      if (mode != 0) {
        expectoptimum(m, d, optimum);
        continue;
      }
      const int rc = ZLVoptimize(m);
      int status = 0;
      ZLVgetintattr(m, "Status", &status);
      if (rc == 0 && status == ZLV_OPTIMAL) {
        EXPECT_NEAR(dblattr(m, "ObjVal"), optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
      }
    }
  }
}

// A convex objective whose square of a continuous column stays quadratic while its product with
// a binary is linearized: for each value of the binary the best y is the vertex of its
// parabola clamped into its interval.
TEST_F(PreLinearizeTest, KeptSquaresOfContinuousColumns) {
  struct fixture {
    const char *what;
    double t;       // target of y
    double prod;    // coefficient of b y
    double costb;   // cost of b
    double optimum;
  };
  // min (y - t)^2 + prod b y + costb b, y in [0, 4 b]: with b = 0, y = 0 gives t^2; with
  // b = 1, y = clamp(t - prod / 2, 0, 4).
  const fixture cases[] = {
      {"b off", 1.0, 2.0, 1.0, 1.0},   // b = 1: y = 0, value 1 + 0 + 1 = 2 > 1
      {"b on", 3.0, -2.0, 0.5, -6.5},  // b = 1: y = 4, 1 - 8 + 0.5 = -6.5 < 9
      {"b on, inner", 3.0, 2.0, -1.0, 4.0},    // b = 1: y = 2, 1 + 4 - 1 = 4 < 9
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    for (int mode : {-1, 1, 2}) {
      SCOPED_TRACE(mode);
      // (y - t)^2 = y^2 - 2 t y + t^2.
      ZLVmodel *m = newmodel({c.costb, -2 * c.t}, {0, 0}, {1, 4});
      ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'B'), 0);
      ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", c.t * c.t), 0);
      row(m, {1, 0}, {1.0, -4.0}, '<', 0.0);
      const int is[2] = {1, 0}, js[2] = {1, 1};
      const double qs[2] = {1.0, c.prod};
      ASSERT_EQ(ZLVaddqpterms(m, 2, is, js, qs), 0);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "PreQLinearize", mode), 0);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0.0), 0);
      ASSERT_EQ(solve(m), ZLV_OPTIMAL);
      double best = c.t * c.t;
      const double y = std::clamp(c.t - c.prod / 2, 0.0, 4.0);
      best = std::min(best, (y - c.t) * (y - c.t) + c.prod * y + c.costb);
      EXPECT_NEAR(best, c.optimum, 1e-9);
      EXPECT_NEAR(dblattr(m, "ObjVal"), best, 1e-5);
      const std::vector<double> x = dblarray(m, "X", 2);
      EXPECT_NEAR((x[1] - c.t) * (x[1] - c.t) + c.prod * x[0] * x[1] + c.costb * x[0], best,
                  1e-5);
      EXPECT_LE(x[1], 4 * x[0] + 1e-6);
    }
  }
}

// The automatic choice tests the objective's convexity on the source itself; the source keeps
// its quadratic terms and its linear objective (a convex diagonal objective with the square of
// a binary once lost that square to the linear part, and the copy then counted it twice).
TEST_F(PreLinearizeTest, AutomaticChoiceLeavesTheSourceUnchanged) {
  struct fixture {
    const char *what;
    std::vector<std::pair<std::pair<int, int>, double>> q;
  };
  const fixture cases[] = {
      {"binary square and product", {{{0, 0}, 2.5}, {{0, 1}, -1.0}}},
      {"binary square alone", {{{0, 0}, 2.5}}},
      {"squares of both", {{{0, 0}, 1.0}, {{1, 1}, 3.0}}},
  };
  for (const fixture &c : cases) {
    for (int sense : {1, -1}) {
      SCOPED_TRACE(std::string(c.what) + (sense > 0 ? " min" : " max"));
      // x binary, y in [0, 4] with y <= 4 x.
      ZLVmodel *m = newmodel({1.0, -1.0}, {0, 0}, {1, 4}, sense);
      ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'B'), 0);
      row(m, {1, 0}, {1.0, -4.0}, '<', 0.0);
      for (const auto &[ij, v] : c.q) {
        const double w = sense > 0 ? v : -v;
        ASSERT_EQ(ZLVaddqpterms(m, 1, &ij.first, &ij.second, &w), 0);
      }
      ASSERT_EQ(ZLVupdatemodel(m), 0);
      const int nq = intattr(m, "NumQNZs");
      const std::vector<double> obj = dblarray(m, "Obj", 2);
      ZLVmodel *l = nullptr;
      workctr work;
      workctrinit(&work, 0);
      ASSERT_EQ(derlinearizemode(m, &l, -1, &work), 0);
      if (l != nullptr) models.push_back(l);
      EXPECT_EQ(intattr(m, "NumQNZs"), nq);
      EXPECT_EQ(dblarray(m, "Obj", 2), obj);
      // Both models have the optimum of the enumeration over x (y at an end of [0, 4 x]).
      double best = sense > 0 ? 1e100 : -1e100;
      for (int x = 0; x <= 1; ++x) {
        for (double y : {0.0, 4.0 * x}) {
          double v = obj[0] * x + obj[1] * y;
          for (const auto &[ij, coef] : c.q) {
            const double a = ij.first == 0 ? x : y, b = ij.second == 0 ? x : y;
            v += (sense > 0 ? coef : -coef) * a * b;
          }
          best = sense > 0 ? std::min(best, v) : std::max(best, v);
        }
      }
      for (ZLVmodel *s : {m, l}) {
        if (s == nullptr) continue;
        ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(s), "MIPGap", 0.0), 0);
        ASSERT_EQ(ZLVsetintparam(ZLVgetenv(s), "OutputFlag", 0), 0);
        ASSERT_EQ(solve(s), ZLV_OPTIMAL);
        EXPECT_NEAR(dblattr(s, "ObjVal"), best, 1e-6);
      }
    }
  }
}

}  // namespace
}  // namespace zelvon::test
