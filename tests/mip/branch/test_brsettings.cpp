// Branching rules never change the answer: every VarBranch rule (pseudocosts with strong
// branching on unreliable candidates, without it, with many strong-branching candidates, most
// fractional), both fixed child directions, strong branching off or on one candidate, by
// one-pivot estimates, with and without an iteration limit, with and without the fixings it
// finds, and without the inference or the tableau-row filter reach the enumerated optimum of
// random models and the known optima of small MIPLIB models, and every incumbent is feasible.
// Under every rule a pool search (PoolSearchMode 2) returns the enumerated best objectives.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "enumerate.h"
#include "miptest.h"

namespace {

struct setting {
  const char *name;
  int varbranch;
  int branchdir;
  int sbcands;  // -1 automatic
  int sbiters = -1;  // ZELV_PAR_SBMAXITERS: -1 automatic, 1 one-pivot estimates, -2 no limit
  int sbfix = 1;
  int nodepre = 1;
  int gmibranch = 1;  // ZELV_PAR_GMICUTBRANCH
};

const setting settings[] = {
    {"automatic", -1, 0, -1},
    {"VarBranch 0", 0, 0, -1},
    {"VarBranch 1", 1, 0, -1},
    {"VarBranch 2", 2, 0, -1},
    {"VarBranch 3", 3, 0, -1},
    {"down first", -1, -1, -1},
    {"up first", -1, 1, -1},
    {"no strong branching", -1, 0, 0},
    {"one strong candidate", -1, 0, 1},
    {"one-pivot estimates", -1, 0, -1, 1},
    {"no iteration limit", -1, 0, -1, -2},
    {"iteration limit 3, 50 candidates", -1, 0, 50, 3},
    {"no strong-branch fixings", -1, 0, -1, -1, 0},
    {"one-pivot estimates without fixings", -1, 0, -1, 1, 0},
    {"no inference filter", -1, 0, -1, -1, 1, 0},
    {"no tableau-row filter", -1, 0, -1, -1, 1, 1, 0},
};

class BranchSettings : public miptest::MipEnv {
 protected:
  void apply(ZLVmodel *m, const setting &c, bool tree) {
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "VarBranch", c.varbranch), 0);
    ASSERT_EQ(ZLVsetintparam(e, "BranchDir", c.branchdir), 0);
    if (c.sbcands >= 0) {
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXCANDS", c.sbcands), 0);
    }
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", c.sbiters), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBFIX", c.sbfix), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_NODEPRE", c.nodepre), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_GMICUTBRANCH", c.gmibranch), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    if (tree) {
      // Leave the work to the tree.
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    }
  }
};

TEST_F(BranchSettings, RandomModelsReachTheEnumeratedOptimum) {
  std::mt19937 rng(2323);
  for (int trial = 0; trial < 24; ++trial) {
    const int n = 8 + trial % 4;
    const miptest::mipdef s = miptest::randommip(rng, n, 3 + trial % 3, trial % 3 == 0 ? 2 : 1);
    const auto points = miptest::feasiblepoints(s);
    for (const setting &c : settings) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " " + c.name);
      ZLVmodel *m = build(s);
      apply(m, c, true);
      miptest::expectenumeratedanswer(m, s, points);
      if (HasFatalFailure()) return;
    }
  }
}

// A root whose LP is fractional, where strong branching finds a child infeasible, fixes the
// column and the root solved again is integral at objective 8; a second point of objective 8
// lies in the root's subtree, so a pool search must branch that integral root further.
miptest::mipdef rootturnsintegral() {
  miptest::mipdef d;
  d.obj = {2, 4, -4, 5, -3, 4};
  d.lb = {0, -2, 0, 0, -2, -1};
  d.ub = {3, 0, 3, 1, 0, 1};
  d.vtype = "IIIIII";
  d.rows = {miptest::row{{{0, 4}, {1, -2}, {4, -1}, {5, -2}}, '>', 16},
            miptest::row{{{5, 4}}, '<', 4},
            miptest::row{{{1, 2}, {2, 4}, {4, -2}}, '<', 3},
            miptest::row{{{1, -4}, {3, 2}, {5, -4}}, '<', 4}};
  return d;
}

TEST_F(BranchSettings, PoolSearchReturnsTheEnumeratedBestObjectives) {
  std::mt19937 rng(2324);
  std::vector<miptest::mipdef> models{rootturnsintegral()};
  for (int trial = 0; trial < 10; ++trial) {
    models.push_back(miptest::randommip(rng, 6 + trial % 3, 3 + trial % 2, trial % 2 == 0 ? 2 : 1));
  }
  const int k = 5;
  for (size_t t = 0; t < models.size(); ++t) {
    const miptest::mipdef &s = models[t];
    std::vector<double> values;
    for (const auto &pt : miptest::feasiblepoints(s)) {
      double v = 0;
      for (size_t j = 0; j < pt.size(); ++j) v += s.obj[j] * pt[j];
      values.push_back(v);
    }
    std::sort(values.begin(), values.end());
    const int expected = std::min<int>(k, static_cast<int>(values.size()));
    if (t == 0) {
      ASSERT_EQ(expected, 2);
    }
    for (const setting &c : settings) {
      for (int presolve : {0, -1}) {
        SCOPED_TRACE("model " + std::to_string(t) + " " + c.name + " presolve " + std::to_string(presolve));
        ZLVmodel *m = build(s);
        apply(m, c, true);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
        ASSERT_EQ(ZLVsetintparam(e, "PoolSearchMode", 2), 0);
        ASSERT_EQ(ZLVsetintparam(e, "PoolSolutions", k), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        ASSERT_EQ(miptest::intattr(m, "SolCount"), expected);
        for (int q = 0; q < expected; ++q) {
          SCOPED_TRACE(q);
          ASSERT_EQ(ZLVsetintparam(e, "SolutionNumber", q), 0);
          std::vector<double> x(s.obj.size());
          ASSERT_EQ(ZLVgetdblattrarray(m, "Xn", 0, static_cast<int>(x.size()), x.data()), 0);
          double v = 0;
          for (size_t j = 0; j < x.size(); ++j) v += s.obj[j] * x[j];
          EXPECT_NEAR(v, values[q], 1e-6);
          double intvio = 0;
          EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
          EXPECT_LE(intvio, 1e-9);
        }
      }
    }
  }
}

TEST_F(BranchSettings, MiplibModelsKeepTheirOptima) {
  struct known {
    const char *name;
    double optimum;
  };
  const known table[] = {{"p0033", 3089}, {"stein27", 18}, {"flugpl", 1201500}, {"lseu", 1120},
                         {"mod008", 307}};
  int ran = 0;
  for (const known &k : table) {
    if (!miptest::haveshared(k.name)) continue;
    for (const setting &c : settings) {
      SCOPED_TRACE(std::string(k.name) + " " + c.name);
      ZLVmodel *m = read(k.name);
      ASSERT_NE(m, nullptr);
      apply(m, c, false);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, k.optimum);
      ++ran;
    }
  }
  if (ran == 0) GTEST_SKIP() << "shared MIPLIB models not found";
}

}  // namespace
