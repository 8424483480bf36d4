// Semi-continuous and semi-integer columns in the MIP search: small models with hand-computed
// optima (minimise and maximise, finite, large and infinite upper bounds) and random models
// checked against the enumeration of their points. Every answer is checked for feasibility: a
// semi column is 0 or lies between its lower and upper bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "miptest.h"

namespace {

using miptest::dblattr;
using miptest::intattr;
using miptest::mipdef;
using miptest::row;

class MipSemi : public miptest::MipEnv {
 protected:
  // Solves and checks status, objective, the rows, integrality and the semi conditions.
  void expectsolved(ZLVmodel *m, const mipdef &d, double optimum) {
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(intattr(m, "Status"), ZLV_OPTIMAL);
    const double obj = dblattr(m, "ObjVal");
    EXPECT_NEAR(obj, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
    const double bound = dblattr(m, "ObjBound");
    EXPECT_LE(d.sense * (bound - obj), 1e-6 * std::max(1.0, std::fabs(obj)));
    EXPECT_GE(intattr(m, "SolCount"), 1);
    const std::vector<double> x = miptest::solution(m);
    double objx = 0.0;
    for (size_t j = 0; j < x.size(); ++j) objx += d.obj[j] * x[j];
    EXPECT_NEAR(objx, obj, 1e-6 * std::max(1.0, std::fabs(obj)));
    for (const row &r : d.rows) {
      double a = 0.0;
      for (const auto &t : r.terms) a += t.second * x[t.first];
      if (r.sense != '>') {
        EXPECT_LE(a, r.rhs + 1e-6);
      }
      if (r.sense != '<') {
        EXPECT_GE(a, r.rhs - 1e-6);
      }
    }
    for (size_t j = 0; j < x.size(); ++j) {
      const char t = d.vtype[j];
      if (t != 'C') {
        EXPECT_NEAR(x[j], std::round(x[j]), 1e-6) << "column " << j;
      }
      if (t == 'S' || t == 'N') {
        const bool zero = std::fabs(x[j]) <= 1e-6;
        EXPECT_TRUE(zero || (x[j] >= d.lb[j] - 1e-6 && x[j] <= d.ub[j] + 1e-6))
            << "column " << j << " at " << x[j];
      } else {
        EXPECT_GE(x[j], d.lb[j] - 1e-6);
        EXPECT_LE(x[j], d.ub[j] + 1e-6);
      }
    }
  }
};

struct semicase {
  const char *name;
  mipdef d;
  double optimum;
};

std::vector<semicase> handcases() {
  std::vector<semicase> t;
  auto one = [](const char *name, double c, double lb, double ub, char type, row r, int sense,
                double optimum) {
    mipdef d;
    d.obj = {c};
    d.lb = {lb};
    d.ub = {ub};
    d.vtype = std::string(1, type);
    d.rows = {r};
    d.sense = sense;
    return semicase{name, d, optimum};
  };
  // x in {0} or [2, 5], x >= 1: x = 2.
  t.push_back(one("min forced on", 3, 2, 5, 'S', row{{{0, 1}}, '>', 1}, 1, 6));
  // x in {0} or [5, 1e6] (a large bound), x <= 3: x = 0.
  t.push_back(one("max large bound off", 1, 5, 1e6, 'S', row{{{0, 1}}, '<', 3}, -1, 0));
  // x in {0} or [5, inf), x >= 1: x = 5.
  t.push_back(one("min infinite bound on", 1, 5, 1e30, 'S', row{{{0, 1}}, '>', 1}, 1, 5));
  // Semi-integer x in {0, 2, 3, ..., 6}, 2x <= 7: x = 3.
  t.push_back(one("semi-integer max", 1, 2, 6, 'N', row{{{0, 2}}, '<', 7}, -1, 3));
  // 2x <= 3: x = 0.
  t.push_back(one("semi-integer max off", 1, 2, 6, 'N', row{{{0, 2}}, '<', 3}, -1, 0));
  // Semi-integer x in {0} or [2, 5] with 2.5 <= x: x = 3 (the LP gives 2.5).
  t.push_back(one("semi-integer min", 1, 2, 5, 'N', row{{{0, 1}}, '>', 2.5}, 1, 3));
  {
    // max 2x + y, x in {0} or [3, 4], y in [0, 5], x + y <= 2.5: x = 0, y = 2.5 (the
    // relaxation with x in [0, 4] gives 5).
    mipdef d;
    d.obj = {2, 1};
    d.lb = {3, 0};
    d.ub = {4, 5};
    d.vtype = "SC";
    d.sense = -1;
    d.rows = {row{{{0, 1}, {1, 1}}, '<', 2.5}};
    t.push_back({"max semi with continuous", d, 2.5});
  }
  {
    // min 4x0 + 5x1 + y with x0 in {0} or [2, 3], x1 in {0} or [1, 3], y in [0, 10],
    // x0 + x1 + y >= 3.5, y <= 0.5 + x0: without x0, y <= 0.5 and x1 = 3 gives 15.5; with x0,
    // y = 3.5 - x0 costs 3x0 + 3.5, least at x0 = 2: 9.5.
    mipdef d;
    d.obj = {4, 5, 1};
    d.lb = {2, 1, 0};
    d.ub = {3, 3, 10};
    d.vtype = "SSC";
    d.rows = {row{{{0, 1}, {1, 1}, {2, 1}}, '>', 3.5}, row{{{2, 1}, {0, -1}}, '<', 0.5}};
    t.push_back({"two semi columns", d, 9.5});
  }
  return t;
}

TEST_F(MipSemi, HandModelsReachTheirOptima) {
  for (const semicase &c : handcases()) {
    for (int presolve : {0, -1}) {
      SCOPED_TRACE(std::string(c.name) + " Presolve " + std::to_string(presolve));
      ZLVmodel *m = build(c.d);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
      expectsolved(m, c.d, c.optimum);
    }
  }
}

// Random models over small boxes whose columns are integer or semi-integer with a lower bound
// of 1 or 2: the optimum equals the best enumerated point, and a model without such a point is
// infeasible.
TEST_F(MipSemi, RandomSemiIntegerModelsMatchEnumeration) {
  std::mt19937 rng(1227);
  int feasiblecount = 0;
  for (int trial = 0; trial < 50; ++trial) {
    const int n = 5;
    mipdef d = miptest::randommip(rng, n, 2, 3);
    if (trial % 2 == 0) d.sense = -1;
    for (int j = 0; j < n; ++j) {
      d.lb[j] = std::max(d.lb[j], 0.0);
      if (rng() % 2 == 0) {
        d.vtype[j] = 'N';
        d.lb[j] = 1 + static_cast<double>(rng() % 2);
      }
    }
    std::vector<double> x(n);
    double best = d.sense > 0 ? 1e100 : -1e100;
    bool any = false;
    std::vector<int> v(n, 0);
    while (true) {
      bool inbox = true;
      for (int j = 0; j < n; ++j) {
        x[j] = v[j];
        const bool semi = d.vtype[j] == 'N';
        if (x[j] > d.ub[j] || (x[j] < d.lb[j] && !(semi && x[j] == 0))) inbox = false;
      }
      if (inbox && miptest::feasible(d, x)) {
        double obj = 0;
        for (int j = 0; j < n; ++j) obj += d.obj[j] * x[j];
        best = d.sense > 0 ? std::min(best, obj) : std::max(best, obj);
        any = true;
      }
      int j = 0;
      while (j < n && v[j] == 3) {
        v[j] = 0;
        ++j;
      }
      if (j == n) break;
      ++v[j];
    }
    for (int presolve : {0, -1}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " Presolve " + std::to_string(presolve));
      ZLVmodel *m = build(d);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 1 + trial % 2), 0);
      if (any) {
        expectsolved(m, d, best);
      } else {
        ASSERT_EQ(ZLVoptimize(m), 0);
        EXPECT_EQ(intattr(m, "Status"), ZLV_INFEASIBLE);
      }
    }
    feasiblecount += any ? 1 : 0;
  }
  EXPECT_GT(feasiblecount, 10);
  EXPECT_LT(feasiblecount, 50);
}

}  // namespace
