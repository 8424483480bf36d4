// Candidates of searches over quadratic constraints and bilinear rows: a point that misses them
// beyond the tolerance is never stored, cuts filed at candidates keep every feasible point, and a
// candidate that nearly meets a convex constraint is repaired on the fixed continuous copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solquad.h"
#include "mip/solutions/solstore.h"
#include "searchenv.h"

namespace {

using namespace zelvon;
using miptest::mipdef;

using miptest::qrow;
using term = miptest::qterm;

// Largest violation of the model's bounds, rows, quadratic constraints and integrality at x,
// from the test's own copy of the data.
double violation(const mipdef &d, const std::vector<qrow> &qcs, const double *x) {
  double v = 0.0;
  for (size_t j = 0; j < d.obj.size(); ++j) {
    v = std::max({v, d.lb[j] - x[j], x[j] - d.ub[j]});
    if (d.vtype[j] != 'C') v = std::max(v, std::fabs(x[j] - std::round(x[j])));
  }
  auto side = [&](double a, char sense, double rhs) {
    if (sense == '<') return std::max(a - rhs, 0.0);
    if (sense == '>') return std::max(rhs - a, 0.0);
    return std::fabs(a - rhs);
  };
  for (const miptest::row &r : d.rows) {
    double a = 0.0;
    for (const auto &[j, c] : r.terms) a += c * x[j];
    v = std::max(v, side(a, r.sense, r.rhs));
  }
  for (const qrow &r : qcs) {
    double a = 0.0;
    for (const auto &[j, c] : r.lin) a += c * x[j];
    for (const term &t : r.q) a += t.c * x[t.i] * x[t.j];
    v = std::max(v, side(a, r.sense, r.rhs));
  }
  return v;
}

class SolQuad : public miptest::SearchEnv {
 protected:
  mipsearch *setupq(const mipdef &d, const std::vector<qrow> &qcs, int dual = 1) {
    ZLVmodel *m = build(d);
    miptest::addqrows(m, qcs);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "DualReductions", dual), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    if (s != nullptr) searches.push_back(s);
    return s;
  }
};

TEST_F(SolQuad, ViolatingCandidatesAreNeverStored) {
  int stored = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](double a, double b) {
      return a + (b - a) * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    };
    mipdef d;
    d.addcol(-1, 0, 2, 'C');
    d.addcol(-1, -1, 2, 'C');
    d.addcol(-1, 0, 3, (seed % 2) == 0 ? 'I' : 'C');
    d.rows = {{{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', uniform(2.0, 4.0)}};
    // A convex disc, a product bounded above and a concave square bounded above.
    const std::vector<qrow> qcs = {
        {{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', uniform(1.0, 3.0)},
        {{{2, 0.5}}, {{0, 2, 1.0}}, '<', uniform(1.0, 2.0)},
        {{}, {{1, 1, -1.0}}, '<', -uniform(0.0, 0.5)},
    };
    mipsearch *s = setupq(d, qcs);
    ASSERT_NE(s, nullptr);
    // Points within the bounds, better and better, near the boundary of the feasible set.
    std::vector<std::vector<double>> points;
    for (int k = 0; k < 60; ++k) {
      std::vector<double> x = {uniform(0, 2), uniform(-1, 2), uniform(0, 3)};
      if (d.vtype[2] != 'C') x[2] = std::round(x[2]);
      points.push_back(x);
    }
    std::sort(points.begin(), points.end(), [](const auto &a, const auto &b) {
      return a[0] + a[1] + a[2] < b[0] + b[1] + b[2];
    });
    for (const auto &x : points) {
      int improved = 0;
      ASSERT_EQ(solsubmit(s, nullptr, x.data(), SOL_HEURISTIC, &improved, &wc), 0);
      const double *inc = mipincumbentx(s);
      if (improved != 0) {
        ++stored;
        ASSERT_NE(inc, nullptr);
        EXPECT_LE(violation(d, qcs, inc), 1e-6) << "seed " << seed;
      }
    }
    // Cuts filed at the candidates keep every feasible point of a sample.
    std::vector<std::vector<double>> feasible;
    for (int k = 0; k < 4000; ++k) {
      std::vector<double> x = {uniform(0, 2), uniform(-1, 2), uniform(0, 3)};
      if (d.vtype[2] != 'C') x[2] = std::round(x[2]);
      if (violation(d, qcs, x.data()) == 0.0) feasible.push_back(x);
    }
    ASSERT_NO_FATAL_FAILURE(miptest::expectpoolkeeps(s->pool, feasible, 1e-7));
  }
  EXPECT_GT(stored, 20);
}

TEST_F(SolQuad, LeafPointMissingAConstraintIsRejected) {
  // min -x - y over x^2 + y^2 <= 2 and x y <= 0.5 on [0, 2]^2.
  mipdef d;
  d.addcol(-1, 0, 2, 'C');
  d.addcol(-1, 0, 2, 'C');
  const std::vector<qrow> qcs = {{{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 2.0},
                                 {{}, {{0, 1, 1.0}}, '<', 0.5}};
  struct leafcase {
    const char *name;
    std::vector<double> x;
    int rejected;
  };
  const leafcase cases[] = {
      {"outside the disc", {1.0, 1.01}, 1},
      {"above the product bound", {1.0, 0.6}, 1},
      {"feasible", {1.0, 0.5}, 0},
  };
  for (const leafcase &c : cases) {
    mipsearch *s = setupq(d, qcs, 0);
    ASSERT_NE(s, nullptr);
    int improved = 0, rejected = 0;
    ASSERT_EQ(solsubmitleaf(s, nullptr, c.x.data(), &improved, &rejected, &wc), 0) << c.name;
    EXPECT_EQ(rejected, c.rejected) << c.name;
    EXPECT_EQ(improved, 1 - c.rejected) << c.name;
  }
}

TEST_F(SolQuad, NearlyFeasibleCandidateIsRepaired) {
  // min -x - y over x^2 + y^2 <= 2 with x integer in [0, 2]: the heuristic point (1, 1.01) misses
  // the disc; with x fixed at 1 the copy gives y = 1.
  mipdef d;
  d.addcol(-1, 0, 2, 'I');
  d.addcol(-1, 0, 2, 'C');
  const std::vector<qrow> qcs = {{{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 2.0}};
  const double x[2] = {1.0, 1.01};
  struct repaircase {
    const char *name;
    int dual;
    int stored;
  };
  const repaircase cases[] = {{"repaired", 1, 1}, {"no repair without dual reductions", 0, 0}};
  for (const repaircase &c : cases) {
    mipsearch *s = setupq(d, qcs, c.dual);
    ASSERT_NE(s, nullptr);
    int improved = 0;
    ASSERT_EQ(solsubmit(s, nullptr, x, SOL_HEURISTIC, &improved, &wc), 0) << c.name;
    EXPECT_EQ(improved, c.stored) << c.name;
    if (c.stored == 0) continue;
    const double *inc = mipincumbentx(s);
    ASSERT_NE(inc, nullptr);
    EXPECT_EQ(inc[0], 1.0);
    EXPECT_NEAR(inc[1], 1.0, 1e-5);
    EXPECT_LE(violation(d, qcs, inc), 1e-6);
    // The same fixing is not solved twice.
    const int32_t tries = s->qpolishtries;
    EXPECT_EQ(tries, 1);
    const double again[2] = {1.0, 1.02};
    ASSERT_EQ(solsubmit(s, nullptr, again, SOL_HEURISTIC, &improved, &wc), 0);
    EXPECT_EQ(s->qpolishtries, tries);
  }
}

TEST_F(SolQuad, IntegralityPushLeavesQuadraticColumns) {
  // min -x - y over x^2 + y <= 4, x integer in [0, 3], y in [0, 10]: the point
  // (2 - 5e-6, 4 - (2 - 5e-6)^2) meets the constraint and is integral within IntFeasTol; pushed to
  // x = 2 it would miss the constraint by 2e-5.
  mipdef d;
  d.addcol(-1, 0, 3, 'I');
  d.addcol(-1, 0, 10, 'C');
  const std::vector<qrow> qcs = {{{{1, 1.0}}, {{0, 0, 1.0}}, '<', 4.0}};
  mipsearch *s = setupq(d, qcs, 0);
  ASSERT_NE(s, nullptr);
  const double x0 = 2.0 - 5e-6;
  const double x[2] = {x0, 4.0 - x0 * x0};
  int improved = 0;
  ASSERT_EQ(solsubmit(s, nullptr, x, SOL_HEURISTIC, &improved, &wc), 0);
  EXPECT_EQ(improved, 1);
  const double *inc = mipincumbentx(s);
  ASSERT_NE(inc, nullptr);
  EXPECT_LE(inc[0] * inc[0] + inc[1] - 4.0, 1e-6);
}

TEST_F(SolQuad, ContinuousFixingsOfProductsAreToldApart) {
  // max x + 1.2 y over x y <= 1, x in [1, 4], y in [0.1, 4]: the relaxation's best point
  // (3.5, 0.75) misses the product bound, so a candidate above it is repaired only on a fixing
  // of a product column; two candidates at different points are both repaired, each on its own
  // fixing.
  mipdef d;
  d.addcol(-1, 1, 4, 'C');
  d.addcol(-1.2, 0.1, 4, 'C');
  const std::vector<qrow> qcs = {{{}, {{0, 1, 1.0}}, '<', 1.0}};
  mipsearch *s = setupq(d, qcs);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->prob.nbil, 1);
  const double first[2] = {2.0, 0.51};
  const double second[2] = {3.0, 0.34};
  for (const double *x : {first, second}) {
    int improved = 0;
    ASSERT_EQ(solsubmit(s, nullptr, x, SOL_HEURISTIC, &improved, &wc), 0);
    EXPECT_EQ(improved, 1);
    const double *inc = mipincumbentx(s);
    ASSERT_NE(inc, nullptr);
    EXPECT_LE(violation(d, qcs, inc), 1e-6);
  }
  EXPECT_EQ(s->qpolishtries, 2);
}

}  // namespace
