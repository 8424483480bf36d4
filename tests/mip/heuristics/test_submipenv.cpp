// The sub-MIP environment: what submipenvinit resets, inherits, forces and derives (tolerance
// pairs, the seed's wrap, the node-limit switches, the sub-MIP level, the work limit, the time
// limit surviving the reset), and submipresetlims putting back only the termination limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/heuristics/submip/submipenv.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

// Holds a started parent and sub environment for one test case. Each case builds a fresh pair, so
// settings written for one case cannot leak into the next.
struct envpair {
  ZLVenv *parent = nullptr;
  ZLVenv *sub = nullptr;
  envpair() {
    // OutputFlag is set between ZLVemptyenv and ZLVstartenv, so it already holds when the
    // environment starts. The checks are EXPECT because googletest's fatal ASSERT macros cannot be
    // used in a constructor; a failure here is recorded and the test body still runs.
    for (ZLVenv **e : {&parent, &sub}) {
      EXPECT_EQ(ZLVemptyenv(e), 0);
      ZLVsetintparam(*e, "OutputFlag", 0);
      EXPECT_EQ(ZLVstartenv(*e), 0);
    }
  }
  // Frees in the reverse order of creation, also when an ASSERT leaves the test body early.
  ~envpair() {
    ZLVfreeenv(sub);
    ZLVfreeenv(parent);
  }
};

// Builds a counter that already shows the given work. The expected limits in the tests add this
// work to the budget as it stands, with the rate at 1.
workctr counterat(double work) {
  workctr w{};
  w.work = work;
  w.rate = 1.0;
  return w;
}

TEST(SubMipEnv, ToleranceSeedAndLevelCases) {
  struct tolcase {
    double parenttol;
    double subtol;
  };
  // The sub environment ends with the smaller of 1e-6 and the parent's FeasibilityTol: a loose
  // 1e-4 gives 1e-6, while a tight 1e-9 is taken over.
  for (const tolcase &c : std::vector<tolcase>{{1e-4, 1e-6}, {1e-9, 1e-9}, {1e-6, 1e-6}}) {
    envpair e;
    ASSERT_EQ(ZLVsetdblparam(e.parent, "FeasibilityTol", c.parenttol), 0);
    ASSERT_EQ(ZLVsetdblparam(e.parent, "IntFeasTol", c.parenttol), 0);
    const workctr w = counterat(0.0);
    submipenvinit(e.sub, e.parent, 0, &w, 1e100, 1e100, 1e100);
    EXPECT_DOUBLE_EQ(e.sub->par[P_FeasibilityTol].d, c.subtol) << c.parenttol;
    // IntFeasTol's default is 1e-5: the parent's smaller value wins, a larger one does not.
    EXPECT_DOUBLE_EQ(e.sub->par[P_IntFeasTol].d, std::min(1e-5, c.parenttol)) << c.parenttol;
  }
  struct seedcase {
    int seed;
    int expect;
  };
  // The seed is shifted by 19760722 and wraps modulo 2000000001, which keeps it within 0 to
  // 2000000000. For example, 2000000000 + 19760722 = 2019760722, less 2000000001, gives 19760721;
  // the second case lands exactly on the modulus and gives 0.
  for (const seedcase &c : std::vector<seedcase>{
           {0, 19760722}, {2000000001 - 19760722, 0}, {2000000000, 19760721}, {5, 19760727}}) {
    envpair e;
    ASSERT_EQ(ZLVsetintparam(e.sub, "Seed", c.seed), 0);
    const workctr w = counterat(0.0);
    submipenvinit(e.sub, e.parent, 0, &w, 1e100, 1e100, 1e100);
    EXPECT_EQ(e.sub->par[P_Seed].i, c.expect) << c.seed;
  }
  struct levelcase {
    int restricted;
    int parentlevel;
    int level;
  };
  // The expected level is the larger of the parent's level and 1, or 2 when restricted is set. An
  // unrestricted sub-MIP under a level 1 parent therefore stays at 1 and does not count upwards.
  for (const levelcase &c :
       std::vector<levelcase>{{0, 0, 1}, {0, 1, 1}, {0, 2, 2}, {1, 0, 2}, {1, 1, 2}}) {
    envpair e;
    // The level is a plain field of the environment, not a parameter, so it is written directly.
    e.parent->submiplevel = c.parentlevel;
    ASSERT_EQ(ZLVsetintparam(e.parent, "ZELV_PAR_PREQLINEARSUBMIP", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e.sub, "ZELV_PAR_PREQLINEARSUBMIP", 0), 0);
    const workctr w = counterat(0.0);
    submipenvinit(e.sub, e.parent, c.restricted, &w, 1e100, 1e100, 1e100);
    EXPECT_EQ(e.sub->submiplevel, c.level);
    // Level 1 inherits the parent's 0; level 2 writes 0 over the default 1. Check with a parent
    // value of 1 as well.
    EXPECT_EQ(e.sub->par[P_ZELV_PAR_PREQLINEARSUBMIP].i, 0);
    ASSERT_EQ(ZLVsetintparam(e.parent, "ZELV_PAR_PREQLINEARSUBMIP", 1), 0);
    // Runs on a sub environment that was already initialised, so the result must follow the
    // parent's new value and not what the first call left behind.
    submipenvinit(e.sub, e.parent, c.restricted, &w, 1e100, 1e100, 1e100);
    EXPECT_EQ(e.sub->par[P_ZELV_PAR_PREQLINEARSUBMIP].i, c.level == 1 ? 1 : 0);
  }
}

TEST(SubMipEnv, NodeLimitSwitchesAndForcedValues) {
  struct nodecase {
    double nodelimit;
    bool small;
  };
  // The cases 1999 and 2000 pin the switch: below 2000 nodes the sub-MIP gets an unlimited
  // ZELV_PAR_MIPLIM and no ZELV_PAR_UNDERCOVERHEUR, from 2000 on it gets 510 and 1.
  for (const nodecase &c :
       std::vector<nodecase>{{500, true}, {1999, true}, {2000, false}, {1e100, false}}) {
    envpair e;
    const workctr w = counterat(0.0);
    submipenvinit(e.sub, e.parent, 0, &w, c.nodelimit, 1e100, 1e100);
    EXPECT_DOUBLE_EQ(e.sub->par[P_NodeLimit].d, c.nodelimit);
    EXPECT_DOUBLE_EQ(e.sub->par[P_ZELV_PAR_MIPLIM].d, c.small ? 1e100 : 510.0) << c.nodelimit;
    EXPECT_EQ(e.sub->par[P_ZELV_PAR_UNDERCOVERHEUR].i, c.small ? 0 : 1) << c.nodelimit;
  }
  envpair e;
  ASSERT_EQ(ZLVsetintparam(e.parent, "Threads", 8), 0);
  ASSERT_EQ(ZLVsetintparam(e.parent, "MIPFocus", 2), 0);
  ASSERT_EQ(ZLVsetintparam(e.parent, "IntegralityFocus", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e.parent, "NonConvex", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e.parent, "ZELV_PAR_RCFIX", 1), 0);
  // Presolve and MIPGap are set on the sub environment to show that the reset discards them,
  // whereas its Cutoff takes part in the result.
  ASSERT_EQ(ZLVsetintparam(e.sub, "Presolve", 2), 0);
  ASSERT_EQ(ZLVsetdblparam(e.sub, "MIPGap", 0.5), 0);
  ASSERT_EQ(ZLVsetdblparam(e.sub, "Cutoff", 7.0), 0);
  const workctr w = counterat(0.0);
  submipenvinit(e.sub, e.parent, 0, &w, 1e100, 1e100, 9.0);
  // Both environments were given 0 by envpair, so -1 is neither inherited nor kept.
  EXPECT_EQ(e.sub->par[P_OutputFlag].i, -1);
  // The parent's 8 threads and MIPFocus 2 must not reach the sub-MIP, unlike its IntegralityFocus
  // and ZELV_PAR_RCFIX below.
  EXPECT_EQ(e.sub->par[P_Threads].i, 1);
  EXPECT_EQ(e.sub->par[P_MIPFocus].i, 0);
  EXPECT_EQ(e.sub->par[P_Presolve].i, -1);
  EXPECT_DOUBLE_EQ(e.sub->par[P_MIPGap].d, 1e-4);
  EXPECT_EQ(e.sub->par[P_IntegralityFocus].i, 1);
  EXPECT_EQ(e.sub->par[P_ZELV_PAR_RCFIX].i, 1);
  EXPECT_EQ(e.sub->par[P_NonConvex].i, -1);  // a parent's 0 is not inherited
  EXPECT_EQ(e.sub->par[P_Disconnected].i, 0);
  EXPECT_EQ(e.sub->par[P_PartitionPlace].i, 0);
  EXPECT_EQ(e.sub->par[P_ZELV_PAR_QPSDCHECK].i, 0);
  EXPECT_DOUBLE_EQ(e.sub->par[P_ZELV_PAR_ROOTQCCUTTHR].d, 1e100);
  EXPECT_EQ(e.sub->par[P_LiftProjectCuts].i, 0);
  EXPECT_EQ(e.sub->par[P_ZELV_PAR_WIDESPLITCUTS].i, 0);
  // The smaller of the sub environment's own cutoff and the argument, in both cutoff fields.
  EXPECT_DOUBLE_EQ(e.sub->par[P_Cutoff].d, 7.0);
  EXPECT_DOUBLE_EQ(e.sub->internaldbl, 7.0);
  ASSERT_EQ(ZLVsetintparam(e.parent, "NonConvex", 2), 0);
  // The cutoff of 7 left by the first call now meets an argument of 3, so the minimum comes from
  // the other side.
  submipenvinit(e.sub, e.parent, 0, &w, 1e100, 1e100, 3.0);
  EXPECT_EQ(e.sub->par[P_NonConvex].i, 2);
  EXPECT_DOUBLE_EQ(e.sub->par[P_Cutoff].d, 3.0);
}

TEST(SubMipEnv, LimitsSurviveAndWorkBudgetClamps) {
  struct limcase {
    double vtimelimit;  // set on the sub environment before
    double work;        // the caller's counter
    double budget;
    double expect;
  };
  // The expected value is min(vtimelimit, work + budget). With work 50 and budget 100 the sum is
  // 150, which replaces an infinite limit but not a tighter 120; a budget of 1e100 leaves the
  // limit as it was.
  for (const limcase &c : std::vector<limcase>{{1e100, 50, 1e100, 1e100},
                                               {1e100, 50, 100, 150},
                                               {120, 50, 100, 120},
                                               {1e9, 0, 1e100, 1e9}}) {
    envpair e;
    // These are set on the sub environment, not the parent, and must come through the reset that
    // discards other settings such as MIPGap.
    ASSERT_EQ(ZLVsetdblparam(e.sub, "TimeLimit", 30.0), 0);
    ASSERT_EQ(ZLVsetdblparam(e.sub, "WorkLimit", 40.0), 0);
    ASSERT_EQ(ZLVsetdblparam(e.sub, "ZELV_PAR_VTIMELIMIT", c.vtimelimit), 0);
    const workctr w = counterat(c.work);
    submipenvinit(e.sub, e.parent, 0, &w, 1e100, c.budget, 1e100);
    EXPECT_DOUBLE_EQ(e.sub->par[P_TimeLimit].d, 30.0);
    EXPECT_DOUBLE_EQ(e.sub->par[P_WorkLimit].d, 40.0);
    EXPECT_DOUBLE_EQ(e.sub->par[P_ZELV_PAR_VTIMELIMIT].d, c.expect);
  }
}

TEST(SubMipEnv, ResetLimitsPutsBackOnlyTheLimits) {
  envpair e;
  ASSERT_EQ(ZLVsetdblparam(e.sub, "MIPGap", 0.3), 0);
  ASSERT_EQ(ZLVsetdblparam(e.sub, "TimeLimit", 5.0), 0);
  ASSERT_EQ(ZLVsetdblparam(e.sub, "NodeLimit", 5.0), 0);
  ASSERT_EQ(ZLVsetintparam(e.sub, "SolutionLimit", 3), 0);
  ASSERT_EQ(ZLVsetintparam(e.sub, "PoolSolutions", 3), 0);
  ASSERT_EQ(ZLVsetdblparam(e.sub, "PoolGapAbs", 3.0), 0);
  ASSERT_EQ(ZLVsetdblparam(e.sub, "ZELV_PAR_VTIMELIMIT", 3.0), 0);
  // MIPFocus and Cutoff are the counter-check: submipresetlims must leave both alone, while
  // MIPGap, the pool settings and the limits above return to their defaults.
  ASSERT_EQ(ZLVsetintparam(e.sub, "MIPFocus", 1), 0);
  ASSERT_EQ(ZLVsetdblparam(e.sub, "Cutoff", 4.0), 0);
  EXPECT_EQ(submipresetlims(e.sub), 0);
  EXPECT_DOUBLE_EQ(e.sub->par[P_MIPGap].d, 1e-4);
  EXPECT_DOUBLE_EQ(e.sub->par[P_TimeLimit].d, 1e100);
  EXPECT_DOUBLE_EQ(e.sub->par[P_NodeLimit].d, 1e100);
  EXPECT_EQ(e.sub->par[P_SolutionLimit].i, 2000000000);
  EXPECT_EQ(e.sub->par[P_PoolSolutions].i, 10);
  EXPECT_DOUBLE_EQ(e.sub->par[P_PoolGapAbs].d, 1e100);
  EXPECT_DOUBLE_EQ(e.sub->par[P_ZELV_PAR_VTIMELIMIT].d, 1e100);
  EXPECT_EQ(e.sub->par[P_MIPFocus].i, 1);
  EXPECT_DOUBLE_EQ(e.sub->par[P_Cutoff].d, 4.0);
}

}  // namespace
