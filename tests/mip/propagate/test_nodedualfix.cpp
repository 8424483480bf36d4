// Node dual bound reduction: on random tiny MIPs with random node boxes and random fractional
// points, every reduction keeps every optimal point of the node (checked by enumeration), and the
// small rules: equality rows block, an empty column goes to its better bound, an unbounded
// limiting row blocks, tiny objective coefficients are ignored.
#include <gtest/gtest.h>

#include <random>

#include "enumerate.h"
#include "mip/mip.h"
#include "mip/propagate/nodedualfix.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class NodeDualFix : public miptest::MipEnv {};

TEST_F(NodeDualFix, ReductionsKeepEveryOptimalPointOfTheNode) {
  std::mt19937 rng(5150);
  int reductions = 0;
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 6 + trial % 3;
    // Mostly '<' rows with mixed signs, so that columns have one-sided rows.
    miptest::mipdef s = miptest::randommip(rng, n, 2 + trial % 2, trial % 2 == 0 ? 1 : 3);
    for (auto &r : s.rows) {
      if (r.sense == '=' && trial % 3 != 0) r.sense = '<';
    }
    const auto all = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    const mipprob &p = search->prob;
    ASSERT_EQ(p.n, n);
    for (int rep = 0; rep < 20; ++rep) {
      // A node box inside the model's bounds and a fractional point in it.
      std::vector<double> lb = s.lb;
      std::vector<double> ub = s.ub;
      for (int j = 0; j < n; ++j) {
        if (rng() % 4 == 0 && ub[j] > lb[j]) {
          if (rng() % 2 == 0) {
            lb[j] += 1;
          } else {
            ub[j] -= 1;
          }
        }
      }
      std::vector<double> x(n);
      std::vector<int32_t> cand;
      std::uniform_real_distribution<double> u01(0.05, 0.95);
      for (int j = 0; j < n; ++j) {
        if (ub[j] > lb[j]) {
          std::uniform_int_distribution<int> base(static_cast<int>(lb[j]), static_cast<int>(ub[j]) - 1);
          x[j] = base(rng) + u01(rng);
          cand.push_back(j);
        } else {
          x[j] = lb[j];
        }
      }
      std::vector<dualfixbd> red;
      bnddualfixcols(p, lb.data(), ub.data(), x.data(), cand.data(), static_cast<int32_t>(cand.size()),
                     1e-6, red, &wc);
      if (red.empty()) continue;
      // The node's optimal points.
      double best = 1e100;
      std::vector<std::vector<double>> node;
      for (const auto &pt : all) {
        bool in = true;
        for (int j = 0; j < n; ++j) in = in && pt[j] >= lb[j] && pt[j] <= ub[j];
        if (!in) continue;
        node.push_back(pt);
        double v = 0;
        for (int j = 0; j < n; ++j) v += s.obj[j] * pt[j];
        best = std::min(best, v);
      }
      for (const dualfixbd &r : red) {
        ++reductions;
        EXPECT_TRUE(r.col >= 0 && r.col < n);
        // The LP point is cut off.
        if (r.sense == '<') { EXPECT_GT(x[r.col], r.value); }
        if (r.sense == '>') { EXPECT_LT(x[r.col], r.value); }
        for (const auto &pt : node) {
          double v = 0;
          for (int j = 0; j < n; ++j) v += s.obj[j] * pt[j];
          if (v > best + 1e-9) continue;
          if (r.sense == '<') {
            ASSERT_LE(pt[r.col], r.value) << "an optimal point of the node is lost";
          }
          if (r.sense == '>') {
            ASSERT_GE(pt[r.col], r.value) << "an optimal point of the node is lost";
          }
        }
      }
    }
    mipfree(env, &search);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(reductions, 100);
}

TEST_F(NodeDualFix, SmallRules) {
  // Columns: x0 in an equality row, x1 without rows (c > 0), x2 limited by a row with an
  // unbounded continuous column, x3 with a tiny objective coefficient, x4 limited by
  // x4 + x5 >= 2 (x5 in [0, 1]): x4 >= 2 whatever x5 does, b = 2.
  miptest::mipdef s;
  s.obj = {1, 2, 1, 1e-11, 1, 0, 0};
  s.lb = {0, 0, 0, 0, 0, 0, 0};
  s.ub = {5, 5, 5, 5, 5, 1, 1e30};
  s.vtype = "IIIIIIC";
  s.rows.push_back({{{0, 1.0}, {3, 1.0}}, '=', 3.0});
  s.rows.push_back({{{2, 1.0}, {6, -1.0}}, '>', 1.0});
  s.rows.push_back({{{4, 1.0}, {5, 1.0}}, '>', 2.0});
  ZLVmodel *m = build(s);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  const mipprob &p = search->prob;
  std::vector<double> lb(p.lb, p.lb + p.n);
  std::vector<double> ub(p.ub, p.ub + p.n);
  const std::vector<double> x = {2.5, 3.5, 2.5, 2.5, 3.5, 0.5, 0.0};
  const std::vector<int32_t> cand = {0, 1, 2, 3, 4};
  std::vector<dualfixbd> red;
  bnddualfixcols(p, lb.data(), ub.data(), x.data(), cand.data(), 5, 1e-6, red, &wc);
  ASSERT_EQ(red.size(), 2u);
  EXPECT_EQ(red[0].col, 1);
  EXPECT_EQ(red[0].sense, '<');
  EXPECT_EQ(red[0].value, 0.0);
  EXPECT_EQ(red[1].col, 4);
  EXPECT_EQ(red[1].sense, '<');
  EXPECT_EQ(red[1].value, 2.0);
  mipfree(env, &search);
}

// Whole solves of random models (DualReductions at its default) match enumeration.
TEST_F(NodeDualFix, SolvesMatchEnumeration) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = miptest::randommip(rng, 8, 3, trial % 2 == 0 ? 1 : 3);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", 0), 0);
    miptest::expectenumeratedanswer(m, s, points);
  }
}

}  // namespace
