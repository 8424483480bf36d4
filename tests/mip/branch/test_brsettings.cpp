// Branching rules never change the answer: every VarBranch rule (pseudocosts with strong
// branching on unreliable candidates, without it, with many strong-branching candidates, most
// fractional), both fixed child directions, strong branching off or on one candidate, by
// one-pivot estimates, with and without an iteration limit, with and without the fixings it
// finds, and without the inference filter reach the enumerated optimum of random models and the
// known optima of small MIPLIB models, and every incumbent is feasible.
#include <gtest/gtest.h>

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
