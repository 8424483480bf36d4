// Master knapsack cuts: the textbook knapsack gives x1 + x2 + x3 <= 1; rows that are slack, of
// too small or too large a capacity or without a common scale give none; on seeded tiny MIPs
// (general integers, binaries, switched continuous columns) no cut of any row cuts off a
// feasible point; solves with the family at level 2 keep the enumerated optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepknapsack.h"
#include "searchenv.h"

namespace {

using namespace zelvon;

class MasterKnapsack : public miptest::SearchEnv {
 protected:
  struct cut {
    int32_t count = 0;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs = 0.0;
  };
  cut master(mipsearch *s, const double *x, int32_t i) {
    const mipprob &p = s->prob;
    std::vector<int32_t> vblo(p.n, -1), vbup(p.n, -1);
    if (s->impl != nullptr) mipimplicbest(s, x, vblo.data(), vbup.data(), &wc);
    knapscratch sc;
    cut c;
    const int64_t b = p.rbeg[i];
    sepknapmaster(s, x, vblo.data(), vbup.data(), static_cast<int32_t>(p.rbeg[i + 1] - b),
                  p.rind + b, p.rval + b, p.rhs[i], p.vtype, mipcurlb(s), mipcurub(s), sc, &c.count,
                  &c.ind, &c.val, &c.rhs, &wc);
    for (int32_t j = 0; j < p.n; ++j) EXPECT_EQ(sc.pos.size() > 0 ? sc.pos[j] : -1, -1);
    return c;
  }
};

miptest::mipdef onerow(const std::vector<double> &a, double rhs, char type = 'B', double up = 1.0) {
  miptest::mipdef s;
  miptest::row r{{}, '<', rhs};
  for (size_t j = 0; j < a.size(); ++j) {
    // Costs of their own: a cut parallel to the objective would go to the search as a bound.
    s.addcol(-1.0 - static_cast<double>(j), 0, up, type);
    r.terms.push_back({static_cast<int>(j), a[j]});
  }
  s.rows.push_back(r);
  return s;
}

TEST_F(MasterKnapsack, TextbookKnapsackGivesThePackingCut) {
  mipsearch *s = setupsearch(onerow({2, 3, 3}, 3.9));
  const std::vector<double> x = {0.45, 0.5, 0.5};
  const cut c = master(s, x.data(), 0);
  ASSERT_EQ(c.count, 3);
  EXPECT_NEAR(c.rhs, 1.0, 1e-12);
  for (int32_t t = 0; t < 3; ++t) {
    EXPECT_EQ(c.ind[t] >= 0 && c.ind[t] < 3, true);
    EXPECT_NEAR(c.val[t], 1.0, 1e-12);
  }
  // The separator files the same cut, of its own type.
  int32_t count = 0;
  ASSERT_EQ(sepknapsack(s, nullptr, nullptr, x.data(), &count, &wc), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(s->pool->stored.count, 1);
  const mipcut *k = s->pool->stored.cuts[0];
  EXPECT_EQ(k->type, CUT_KNAPSACK);
  ASSERT_EQ(k->nnz, 3);
  for (int32_t t = 0; t < 3; ++t) EXPECT_NEAR(k->val[t] / k->rhs, 1.0, 1e-9);
  EXPECT_GT(cutviolation(k, x.data()), 0.0);
}

TEST_F(MasterKnapsack, RowsThatGiveNoCut) {
  const struct {
    const char *what;
    std::vector<double> a;
    double rhs;
    std::vector<double> x;
  } cases[] = {
      {"capacity 2.5 after scaling", {2, 2, 2}, 5.0, {0.9, 0.8, 0.8}},
      {"capacity above 1000", {1001, 1001, 1003}, 2003.0, {0.5, 0.5, 0.999}},
      {"no common scale", {1, std::sqrt(2.0), 3}, 3.9, {0.45, 0.5, 0.9}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mipsearch *s = setupsearch(onerow(c.a, c.rhs));
    EXPECT_EQ(master(s, c.x.data(), 0).count, 0);
  }
  // A slack row is not examined by the separator (its knapsack alone would give the cut).
  mipsearch *s = setupsearch(onerow({2, 3, 3}, 3.9));
  const std::vector<double> x = {0.45, 0.5, 0.45};
  ASSERT_GT(master(s, x.data(), 0).count, 0);
  int32_t count = 0;
  ASSERT_EQ(sepknapsack(s, nullptr, nullptr, x.data(), &count, &wc), 0);
  EXPECT_EQ(count, 0);
}

// A random point within the model's bounds, pushed towards the bounds now and then.
std::vector<double> randompoint(std::mt19937 &rng, const miptest::mipdef &s) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> x(s.obj.size());
  for (size_t j = 0; j < x.size(); ++j) {
    const double f = u(rng);
    x[j] = s.lb[j] + (f < 0.2 ? 0.0 : f > 0.9 ? 1.0 : f) * (s.ub[j] - s.lb[j]);
  }
  return x;
}

TEST_F(MasterKnapsack, CutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(6113);
  int cuts = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = trial % 3 == 0 ? miptest::widemip(rng)
                                       : miptest::randommip(rng, 6, 4, trial % 3 == 1 ? 1 : 2);
    // A switched continuous column in some rows: its variable bound on the switch stands in.
    if (trial % 3 != 0 && trial % 2 == 0) {
      s = miptest::withswitches(s, {}, 1);
      const int y = static_cast<int>(s.obj.size()) - 2;
      std::uniform_int_distribution<int> pick(0, static_cast<int>(s.rows.size()) - 2);
      std::uniform_int_distribution<int> coef(-5, 5);
      s.rows[pick(rng)].terms.push_back({y, static_cast<double>(coef(rng))});
    }
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    mipsearch *search = setupsearch(s);
    if (search->main->status.load() == ZLV_INFEASIBLE) continue;
    for (int round = 0; round < 6; ++round) {
      const std::vector<double> x = randompoint(rng, s);
      for (int32_t i = 0; i < search->prob.m; ++i) {
        const cut c = master(search, x.data(), i);
        if (c.count == 0) continue;
        ++cuts;
        for (const auto &pt : points) {
          double v = 0.0;
          for (int32_t t = 0; t < c.count; ++t) v += c.val[t] * pt[c.ind[t]];
          ASSERT_LE(v, c.rhs + 1e-9) << "row " << i << " cuts off a feasible point";
        }
      }
    }
  }
  EXPECT_GT(cuts, 50);
}

// The first loop turns the aggregation separator's rounding families off: on these knapsacks its
// c-MIR and strong Chvatal-Gomory cuts take the knapsack cuts' place in the cut summary.
TEST_F(MasterKnapsack, SolvesAtLevelTwoKeepTheOptimum) {
  int withcuts = 0;  // solves whose cut summary counts knapsack cuts
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    double best = 0.0;
    miptest::mipdef s = miptest::knapsacks(seed, 10, seed % 2 == 0 ? 1 : -1, &best);
    s.lb.assign(10, 0.0);
    s.ub.assign(10, 1.0);
    s.vtype.assign(10, 'B');
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "MasterKnapsackCuts", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "MIRCuts", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "StrongCGCuts", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", static_cast<int>(seed % 2)), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ASSERT_EQ(ZLVoptimize(m), 0);
    if (log.contains("  Knapsack: ")) ++withcuts;
    double opt = s.sense < 0 ? -1e100 : 1e100;
    for (const auto &pt : points) {
      const double v = miptest::pointobjective(s, pt);
      opt = s.sense < 0 ? std::max(opt, v) : std::min(opt, v);
    }
    miptest::expectoptimal(m, opt);
  }
  EXPECT_GT(withcuts, 0);
  std::mt19937 rng(99);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s =
        trial % 2 == 0 ? miptest::widemip(rng) : miptest::randommip(rng, 9, 4, 2);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "MasterKnapsackCuts", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", trial % 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, s, points));
  }
}

}  // namespace
