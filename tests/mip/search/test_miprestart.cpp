// Restarts of the search: the learned score on hand-made features, the restart decision on
// hand-made states, and solves whose root or tree restarts (asked for through the restart
// parameters) must keep the enumerated or known answers, with limits, cutoffs and resumes. The
// solves also run in the thread-sanitizer build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/jobs/mipjobs.h"
#include "mip/search/miplog.h"
#include "mip/search/miprebuild.h"
#include "mip/search/miprestart.h"
#include "mip/search/miproot.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/symmetry/symmetry.h"
#include "miptest.h"
#include "model/model.h"
#include "model/store/mdlrec.h"
#include "presolve/transform/pretrans.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace {

using miptest::dblattr;
using miptest::expectoptimal;
using miptest::intattr;
using miptest::knapsacks;
using miptest::mipdef;
using zelvon::restartfeatures;
using zelvon::restartinputs;

double logistic(double leaves) { return 1.0 / (1.0 + std::exp(-(0.5625218643662364 + leaves))); }

TEST(MipRestartScore, TreeLeavesAndTheLogistic) {
  struct scorecase {
    const char *what;
    restartfeatures f;
    double leaves;  // the sum of the leaf values the features reach
  } cases[] = {
      // h >= 0.163, o >= 0.2953: pair 0 by k < 0.6296; z small and g, r small: second tree 0.
      {"pair 0, k small", {0.5, 0.0, 0.1, 0.5, 0.0, 0.0}, 0.047461018},
      {"pair 0, k large", {0.5, 0.0, 0.64, 0.5, 0.0, 0.0}, 0.127462178},
      // h >= 0.163, o < 0.2953: pair 1 by h < 0.7274.
      {"pair 1, h below", {0.5, 0.0, 0.1, 0.1, 0.0, 0.0}, -0.105616927},
      {"pair 1, h above", {0.8, 0.0, 0.1, 0.1, 0.0, 0.0}, 0.0767353773},
      // h < 0.163, k >= 0.6827: pair 2 by o < 0.5306.
      {"pair 2, o below", {0.0, 0.0, 1.0, 0.1, 0.0, 0.0}, -0.105170034},
      {"pair 2, o above", {0.0, 0.0, 1.0, 0.9, 0.0, 0.0}, 0.0519270562},
      // h < 0.163, k < 0.6827: pair 3 by z < 0.00926.
      {"pair 3, z below", {0.0, 0.001, 0.1, 0.1, 0.0, 0.0}, -0.254217356},
      {"pair 3, z above", {0.0, 0.012, 0.1, 0.1, 0.0, 0.0}, -0.0831421986},
      // z >= 0.014 and k >= 14.73: the second tree's pruned leaf adds 0.138327911.
      {"pruned leaf", {0.5, 0.5, 20.0, 0.5, 0.0, 0.0}, 0.127462178 + 0.138327911},
  };
  for (const scorecase &c : cases) {
    SCOPED_TRACE(c.what);
    const double p = zelvon::miprestartscorefeat(c.f);
    EXPECT_NEAR(p, logistic(c.leaves), 1e-12);
    EXPECT_GT(p, 0.0);
    EXPECT_LT(p, 1.0);
  }
}

restartinputs rootstate() {
  restartinputs in{};
  in.explored = 0;
  in.sincerestart = 0;
  in.rootrestartlimit = 1;
  in.presolve = -1;
  in.strategy = -1;
  in.miplim = 510;
  in.workers = 1;
  in.columns = 1000;
  in.mipfocus = 0;
  in.incumbent = 1e100;
  in.bound = 0;
  in.rootbound = 0;
  in.miplimratio = 0.2;
  in.rows = 100;
  return in;
}

// A tree of 3000 nodes after an earlier tree restart, growing (node mean 0.9).
void latertree(restartinputs &in) {
  in.explored = 3000;
  in.sincerestart = 3000;
  in.nodemean = 0.9;
  in.treerestarts = 1;
  in.incumbent = 100;
}

TEST(MipRestartDecide, RulesInTheirOrder) {
  struct decidecase {
    const char *what;
    void (*change)(restartinputs &);
    int expected;
  } cases[] = {
      {"root without reductions", [](restartinputs &) {}, 0},
      {"root with enough reductions", [](restartinputs &in) { in.reductions = 101; }, 1},
      {"root at the threshold", [](restartinputs &in) { in.reductions = 100; }, 0},
      {"small model needs more than ten", [](restartinputs &in) { in.columns = 50; in.reductions = 10; }, 0},
      {"small model above ten", [](restartinputs &in) { in.columns = 50; in.reductions = 11; }, 1},
      {"MIPFocus 3 weighs reductions five times", [](restartinputs &in) { in.mipfocus = 3; in.reductions = 21; }, 1},
      {"MIPFocus 2 weighs them twice", [](restartinputs &in) { in.mipfocus = 2; in.reductions = 51; }, 1},
      {"Presolve 0 never restarts a root", [](restartinputs &in) { in.presolve = 0; in.reductions = 900; }, 0},
      {"equality slacks rule out a root restart", [](restartinputs &in) { in.premakeeq = 0.5; in.reductions = 900; }, 0},
      {"root restart limit reached", [](restartinputs &in) { in.rootrestarts = 1; in.reductions = 900; }, 0},
      {"requested level", [](restartinputs &in) { in.level = 1; }, 1},
      {"requested level with Presolve 0", [](restartinputs &in) { in.level = 1; in.presolve = 0; }, 0},
      {"explicit request beats everything", [](restartinputs &in) { in.request = 1; in.miplim = 1e100; }, 1},
      {"MIPLIM infinite", [](restartinputs &in) { in.miplim = 1e100; in.reductions = 900; }, 0},
      {"strategy 0", [](restartinputs &in) { in.strategy = 0; in.reductions = 900; }, 0},
      {"small MIPLIM after enough nodes",
       [](restartinputs &in) { in.miplim = 20; in.explored = 25; in.sincerestart = 25; }, 1},
      {"small MIPLIM after a tree restart",
       [](restartinputs &in) { in.miplim = 20; in.explored = 25; in.sincerestart = 25; in.treerestarts = 1; }, 0},
      {"strategy 1 in a tree",
       [](restartinputs &in) { in.strategy = 1; in.explored = 5000; in.sincerestart = 5000; in.nodemean = 0.9; }, 0},
      {"tree below 5G", [](restartinputs &in) { in.explored = 2000; in.sincerestart = 2000; in.nodemean = 0.9; }, 0},
      {"growing tree beyond 5G with many fixings",
       [](restartinputs &in) { in.explored = 3000; in.sincerestart = 3000; in.nodemean = 0.9; in.reductions = 211; }, 1},
      {"growing tree beyond 5G with few fixings",
       [](restartinputs &in) { in.explored = 3000; in.sincerestart = 3000; in.nodemean = 0.9; in.reductions = 210; }, 0},
      {"growing tree with unknown fixings",
       [](restartinputs &in) { in.explored = 3000; in.sincerestart = 3000; in.nodemean = 0.9; in.reductions = -1; }, 0},
      {"tree that does not grow",
       [](restartinputs &in) { in.explored = 3000; in.sincerestart = 3000; in.nodemean = 0.01; }, 0},
      {"second tree restart",
       [](restartinputs &in) { in.explored = 3000; in.sincerestart = 3000; in.nodemean = 0.9; in.reductions = 900; in.treerestarts = 1; }, 0},
      {"four workers double the base size",
       [](restartinputs &in) { in.workers = 4; in.explored = 3000; in.sincerestart = 3000; in.nodemean = 0.9; in.reductions = 900; }, 0},
  };
  for (const decidecase &c : cases) {
    SCOPED_TRACE(c.what);
    restartinputs in = rootstate();
    c.change(in);
    EXPECT_EQ(zelvon::miprestartdecide(in), c.expected);
  }
}

// The cut levels a restart hands to the rebuilt model's search: harder separation after a quick
// solve whose cuts moved the bound, the first tree restart's choice by the user's Cuts and by the
// tree's gain against the root cut loop's and the LP's growth, the automatic families off after
// many troubled node LPs, the big-tree levels, and never a change to a family the user set.
TEST(MipRestartCutLevels, AutomaticFamiliesOnly) {
  using namespace zelvon;
  // A state that changes nothing: no cut gain, few troubled node LPs, not the first tree
  // restart, no big tree.
  auto quiet = []() {
    restartcutstate st{};
    st.events = 3.0;
    st.V = 10.0;
    st.Y = 1.0;
    st.g = 1.0;
    st.q = 0.2;
    st.cols = 100;
    st.rows = 50;
    st.bins = 80;
    return st;
  };
  struct levelcase {
    const char *what;
    void (*change)(restartcutstate &);
    int32_t usercuts;  // Cuts in both environments
    int32_t usersub;   // SubMIPCuts the user set (-1 automatic)
    int32_t usermir;   // MIRCuts the user set (-1 automatic)
    int32_t gomory, aggpasses, submip, relsub, projimpl, dualimpl, symmetry, clique, mir, flowcover, cover;
    int32_t inherit;
  } cases[] = {
      {"nothing to change", [](restartcutstate &st) { st.symgens = 4; }, -1, -1, -1,
       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1},
      {"cut gain", [](restartcutstate &st) { st.cutgain = 1; }, -1, -1, -1,
       -3, 5, 1, 1, 1, 1, -1, -1, -1, -1, -1, 1},
      {"cut gain with symmetry", [](restartcutstate &st) { st.cutgain = 1; st.symgens = 4; }, -1, -1, -1,
       -3, 5, 1, 1, 1, 1, 0, -1, -1, -1, -1, 1},
      {"cut gain, user's sub-MIP cuts", [](restartcutstate &st) { st.cutgain = 1; }, -1, 0, -1,
       -3, 5, 0, 1, 1, 1, -1, -1, -1, -1, -1, 1},
      {"cut gain with troubled node LPs", [](restartcutstate &st) { st.cutgain = 1; st.events = 30; }, -1, -1, -1,
       0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0},
      {"troubled node LPs", [](restartcutstate &st) { st.events = 30; }, -1, -1, -1,
       0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0},
      {"troubled node LPs, user's sub-MIP and MIR cuts", [](restartcutstate &st) { st.events = 30; }, -1, 1, 2,
       0, -1, 1, 0, 0, 0, -1, 0, 2, 0, 0, 0},
      {"troubled node LPs in a quick dive", [](restartcutstate &st) { st.events = 30; st.quickdive = 1; }, -1, -1, -1,
       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1},
      {"user's Cuts 2: aggressive levels", [](restartcutstate &st) { st.firsttree = 1; }, 2, -1, -1,
       -3, 5, -1, -1, 1, 1, -1, 1, 1, 1, 2, 1},
      {"user's Cuts 2 keeps the user's MIR cuts", [](restartcutstate &st) { st.events = 30; }, 2, -1, 0,
       -3, 5, -1, -1, 1, 1, -1, 1, 0, 1, 2, 1},
      {"user's Cuts 3: aggregation only", [](restartcutstate &st) { st.firsttree = 1; }, 3, -1, -1,
       -1, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1},
      {"user's Cuts 1: nothing", [](restartcutstate &st) { st.firsttree = 1; st.events = 30; }, 1, -1, -1,
       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1},
      {"MIPFocus 4: every family off", [](restartcutstate &st) { st.firsttree = 1; st.mipfocus = 4; }, -1, 1, 2,
       0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1},
      // The tree moved the bound more than twice as far as the root's cuts.
      {"tree gain, LP grown by cuts", [](restartcutstate &st) { st.firsttree = 1; st.g = 3; st.q = 0.8; }, -1, -1, -1,
       0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0},
      // Violated bilinear envelopes: the tree's gain counts as the root's, so the root-gain rules apply.
      {"tree gain with violated bilinear envelopes",
       [](restartcutstate &st) { st.firsttree = 1; st.g = 3; st.q = 0.8; st.raisey = 1; }, -1, -1, -1,
       -3, -1, -1, -1, 1, 1, -1, -1, -1, -1, -1, 1},
      {"tree gain, LP hardly grown", [](restartcutstate &st) { st.firsttree = 1; st.g = 3; st.q = 0.3; }, -1, -1, -1,
       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1},
      {"tree gain on a wide binary model",
       [](restartcutstate &st) { st.firsttree = 1; st.g = 3; st.q = 0.8; st.cols = 1000; st.rows = 50; st.bins = 900; st.genints = 10; },
       -1, -1, -1, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1},
      {"tree gain on a wide model with many general integers",
       [](restartcutstate &st) { st.firsttree = 1; st.g = 3; st.q = 0.8; st.cols = 1000; st.rows = 50; st.bins = 900; st.genints = 90; },
       -1, -1, -1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0},
      // The root's cuts did their share: the less the LP grew, the harder the new search separates.
      {"root gain, LP grown", [](restartcutstate &st) { st.firsttree = 1; st.q = 1.5; }, -1, -1, -1,
       -3, -1, -1, -1, 1, 1, -1, -1, -1, -1, -1, 1},
      {"root gain, LP grown a little", [](restartcutstate &st) { st.firsttree = 1; st.q = 0.2; }, -1, -1, -1,
       -3, -1, -1, -1, 1, 1, -1, -1, -1, -1, -1, 1},
      {"root gain, LP grown a little, switched columns",
       [](restartcutstate &st) { st.firsttree = 1; st.q = 0.2; st.structures = 41; }, -1, -1, -1,
       -3, 5, -1, -1, 1, 1, -1, -1, -1, 2, -1, 1},
      {"root gain, LP hardly grown", [](restartcutstate &st) { st.firsttree = 1; st.q = 0.05; }, -1, -1, -1,
       -3, 5, -1, -1, 1, 1, -1, -1, 2, 2, -1, 1},
      {"root gain, LP hardly grown, user's MIR cuts", [](restartcutstate &st) { st.firsttree = 1; st.q = 0.05; }, -1, -1, 1,
       -3, 5, -1, -1, 1, 1, -1, -1, 1, 2, -1, 1},
      {"big tree after many sub-model attempts", [](restartcutstate &st) { st.bigtree = 1; }, -1, -1, -1,
       -3, 5, 1, -1, 1, 1, -1, -1, 2, 2, -1, 1},
  };
  for (const levelcase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVenv *from = nullptr;
    ZLVenv *to = nullptr;
    ASSERT_EQ(ZLVemptyenv(&from), 0);
    ASSERT_EQ(ZLVemptyenv(&to), 0);
    for (ZLVenv *e : {from, to}) {
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", c.usercuts), 0);
      ASSERT_EQ(ZLVsetintparam(e, "SubMIPCuts", c.usersub), 0);
      ASSERT_EQ(ZLVsetintparam(e, "MIRCuts", c.usermir), 0);
    }
    restartcutstate st = quiet();
    c.change(st);
    int32_t inherit = 1;
    miprestartcutlevels(from, to, st, &inherit);
    EXPECT_EQ(to->par[P_GomoryPasses].i, c.gomory);
    EXPECT_EQ(to->par[P_CutAggPasses].i, c.aggpasses);
    EXPECT_EQ(to->par[P_SubMIPCuts].i, c.submip);
    EXPECT_EQ(to->par[P_ZELV_PAR_RELSUBMIPCUTS].i, c.relsub);
    EXPECT_EQ(to->par[P_ProjImpliedCuts].i, c.projimpl);
    EXPECT_EQ(to->par[P_DualImpliedCuts].i, c.dualimpl);
    EXPECT_EQ(to->par[P_Symmetry].i, c.symmetry);
    EXPECT_EQ(to->par[P_CliqueCuts].i, c.clique);
    EXPECT_EQ(to->par[P_MIRCuts].i, c.mir);
    EXPECT_EQ(to->par[P_FlowCoverCuts].i, c.flowcover);
    EXPECT_EQ(to->par[P_CoverCuts].i, c.cover);
    EXPECT_EQ(to->par[P_Cuts].i, c.usercuts);
    EXPECT_EQ(inherit, c.inherit);
    ZLVfreeenv(from);
    ZLVfreeenv(to);
  }
}

// A restart whose quadratic-method trial switched the method: implied bound cuts off and
// VarBranch 2 where automatic, no pseudocosts taken over; the user's settings stay.
TEST(MipRestartCutLevels, SwitchedQuadraticMethodStartsAfresh) {
  using namespace zelvon;
  for (int32_t user : {-1, 1}) {
    SCOPED_TRACE(user);
    ZLVenv *from = nullptr;
    ZLVenv *to = nullptr;
    ASSERT_EQ(ZLVemptyenv(&from), 0);
    ASSERT_EQ(ZLVemptyenv(&to), 0);
    for (ZLVenv *e : {from, to}) {
      ASSERT_EQ(ZLVsetintparam(e, "ImpliedCuts", user), 0);
      ASSERT_EQ(ZLVsetintparam(e, "VarBranch", user), 0);
    }
    for (int32_t switched : {0, 1}) {
      restartcutstate st{};
      st.events = 3.0;
      st.V = 10.0;
      st.switched = switched;
      int32_t inherit = 1;
      miprestartcutlevels(from, to, st, &inherit);
      const bool moved = switched != 0 && user == -1;
      EXPECT_EQ(to->par[P_ImpliedCuts].i, moved ? 0 : user);
      EXPECT_EQ(to->par[P_VarBranch].i, moved ? 2 : user);
      EXPECT_EQ(inherit, switched != 0 ? 0 : 1);
    }
    ZLVfreeenv(from);
    ZLVfreeenv(to);
  }
}

// The quadratic steps of a restart: the method rule on its two counts, when the trial of the
// relaxation holding the quadratic constraints is due, and when its objective switches.
TEST(MipRestartQuadratic, MethodRuleTrialAndSwitch) {
  using namespace zelvon;
  const struct {
    double first, second;
    int32_t method, want;
  } rules[] = {{21, 15, 0, 1}, {21, 14.7, 0, 0}, {20, 20, 0, 0}, {21, 15, 1, 1}, {100, 71, 0, 1},
               {0, 0, 0, 0}};
  for (const auto &r : rules) {
    EXPECT_EQ(miprestartqmethod(r.first, r.second, r.method), r.want) << r.first << " " << r.second;
  }
  const restartqtrial base{10, 5, -1, 1, 3.0, 10.0};
  EXPECT_EQ(miprestartqtrialdue(base), 1);
  const struct {
    const char *what;
    void (*change)(restartqtrial &);
  } off[] = {
      {"fewer than twice the weighed count", [](restartqtrial &t) { t.kept = 6; }},
      {"the count the rule weighed", [](restartqtrial &t) { t.kept = t.nqc; }},
      {"no quadratic constraints", [](restartqtrial &t) { t.nqc = t.kept = 0; }},
      {"MIQCPMethod set", [](restartqtrial &t) { t.param = 0; }},
      {"no deferral", [](restartqtrial &t) { t.deferflag = 0; }},
      {"no root bound", [](restartqtrial &t) { t.rootbound = -1e100; }},
      {"no incumbent side", [](restartqtrial &t) { t.incside = 1e100; }},
  };
  for (const auto &c : off) {
    restartqtrial t = base;
    c.change(t);
    EXPECT_EQ(miprestartqtrialdue(t), 0) << c.what;
  }
  // Gaps to v = 10: bound 4 leaves 0.6; a relaxation at 6.5 leaves 0.35 (0.6 >= 0.525 switches),
  // at 5.9 0.41 (0.6 < 0.615: it does not); an unsolved relaxation leaves an infinite gap.
  EXPECT_EQ(miprestartqswitch(4.0, 6.5, 10.0), 1);
  EXPECT_EQ(miprestartqswitch(4.0, 5.9, 10.0), 0);
  EXPECT_EQ(miprestartqswitch(4.0, -1e100, 10.0), 0);
}

// Whether the restarted search leaves symmetry off: by the record's kind and the detection's
// cost against the tree's work, never at a Symmetry the user set or without a tree.
TEST(MipRestartSymmetry, OffByItsCost) {
  using zelvon::restartsymstate;
  // A tree of 1000 nodes that spent 1e9 work; a detection that cost 1e7 (3e9 > 1e10 is false).
  auto base = []() {
    restartsymstate st{};
    st.automatic = 1;
    st.explored = 1000;
    st.gens = 3;
    st.cost = 1e7;
    st.work = 1e9;
    st.incumbent = 1;
    st.progress = 1;
    return st;
  };
  struct symcase {
    const char *what;
    void (*change)(restartsymstate &);
    int expected;
  } cases[] = {
      {"detection dear against the tree", [](restartsymstate &) {}, 0},
      {"one orbit of one cell", [](restartsymstate &st) { st.kind2 = 1; }, 1},
      {"tree work beyond a third of cost times nodes", [](restartsymstate &st) { st.work = 3.4e9; }, 1},
      {"at the threshold", [](restartsymstate &st) { st.work = 1e10 / 3.0; st.cost = 1e7 * (1.0 + 1e-12); }, 0},
      {"no incumbent and no progress, cheap detection", [](restartsymstate &st) { st.incumbent = 0; st.progress = 0; }, 1},
      {"no incumbent but progress", [](restartsymstate &st) { st.incumbent = 0; }, 0},
      {"no progress, dear detection", [](restartsymstate &st) { st.incumbent = 0; st.progress = 0; st.cost = 2e10; }, 0},
      {"user's Symmetry", [](restartsymstate &st) { st.automatic = 0; st.kind2 = 1; }, 0},
      {"no tree", [](restartsymstate &st) { st.explored = 0; st.kind2 = 1; }, 0},
      {"no generators", [](restartsymstate &st) { st.gens = 0; st.kind2 = 1; }, 0},
      {"record bound to its structure", [](restartsymstate &st) { st.fixed = 1; st.kind2 = 1; }, 0},
  };
  for (const symcase &c : cases) {
    SCOPED_TRACE(c.what);
    restartsymstate st = base();
    c.change(st);
    EXPECT_EQ(zelvon::miprestartsymoff(st), c.expected);
  }
}

// The rules on the tree's events, work, objective step and the later rules after a first tree
// restart (sub-model route, cached score, big trees), with the state changes they report.
TEST(MipRestartDecide, LaterRulesAndTheirStateChanges) {
  struct decidecase {
    const char *what;
    void (*change)(restartinputs &);
    int expected;
    zelvon::restartupdates up;
  } cases[] = {
      {"many node LP events with automatic Gomory cuts",
       [](restartinputs &in) { in.explored = in.sincerestart = 50; in.gomoryauto = 1; in.events = 11; }, 1, {}},
      {"events at the threshold",
       [](restartinputs &in) { in.explored = in.sincerestart = 50; in.gomoryauto = 1; in.events = 10; }, 0, {}},
      {"events without automatic Gomory cuts",
       [](restartinputs &in) { in.explored = in.sincerestart = 50; in.events = 500; }, 0, {}},
      {"events against a tenth of a large tree",
       [](restartinputs &in) { in.explored = in.sincerestart = 3000; in.gomoryauto = 1; in.events = 300; }, 0, {}},
      {"fixings passed long ago in a growing tree",
       [](restartinputs &in) {
         in.explored = in.sincerestart = 100; in.nodemean = 0.3; in.fixflag = 1; in.totalwork = 6e10;
       }, 1, {}},
      {"fixings passed, too little work since",
       [](restartinputs &in) {
         in.explored = in.sincerestart = 100; in.nodemean = 0.3; in.fixflag = 1; in.totalwork = 4e10;
       }, 0, {}},
      {"fixings passed with Presolve 0",
       [](restartinputs &in) {
         in.explored = in.sincerestart = 100; in.nodemean = 0.3; in.fixflag = 1; in.totalwork = 6e10; in.presolve = 0;
       }, 0, {}},
      {"fixings passed in a tree that does not grow",
       [](restartinputs &in) {
         in.explored = in.sincerestart = 100; in.nodemean = 0.1; in.fixflag = 1; in.totalwork = 6e10;
       }, 0, {}},
      {"fixings pass now: the flag is set with the work of now",
       [](restartinputs &in) {
         in.explored = in.sincerestart = 100; in.nodemean = 0.3; in.reductions = 211; in.totalwork = 6e10;
       }, 0, {1, 0, 0, 0, 0}},
      {"incumbent one step above the root bound",
       [](restartinputs &in) {
         in.explored = in.sincerestart = 300; in.nodemean = 0.3; in.objstep = 1; in.incside = 1; in.incumbent = 1;
       }, 1, {0, 1, 0, 0, 0}},
      {"objective step flag already set",
       [](restartinputs &in) {
         in.explored = in.sincerestart = 300; in.nodemean = 0.3; in.objstep = 1; in.incside = 1; in.objstepflag = 1;
       }, 0, {}},
      {"incumbent two steps above the root bound",
       [](restartinputs &in) { in.explored = in.sincerestart = 300; in.nodemean = 0.3; in.objstep = 1; in.incside = 2; }, 0, {}},
      {"objective step rule below half of G",
       [](restartinputs &in) { in.explored = in.sincerestart = 200; in.nodemean = 0.3; in.objstep = 1; in.incside = 1; }, 0, {}},
      {"distributed: a first tree beyond 2G",
       [](restartinputs &in) { in.explored = in.sincerestart = 1100; in.twiceworkers = 2; in.distributed = 1; }, 1, {}},
      {"not distributed: the same tree goes on",
       [](restartinputs &in) { in.explored = in.sincerestart = 1100; in.twiceworkers = 2; }, 0, {}},
      {"below 5G the count against twice the workers decides",
       [](restartinputs &in) { in.explored = in.sincerestart = 1100; in.nodemean = 0.9; in.reductions = 211; }, 0,
       {1, 0, 0, 0, 0}},
      {"above the count the rules go on",
       [](restartinputs &in) {
         in.explored = in.sincerestart = 1100; in.nodemean = 0.9; in.reductions = 211; in.twiceworkers = 2;
       }, 1, {1, 0, 0, 0, 0}},
      {"many new cuts after a tree restart",
       [](restartinputs &in) { latertree(in); in.newcuts = 1001; }, 1, {}},
      {"growth check: faster growth without bound progress",
       [](restartinputs &in) {
         latertree(in); in.snapnodes = in.firstsnapnodes = 1000; in.snapqueued = 100; in.queued = 400;
       }, 1, {0, 0, 1, 0, 0}},
      {"growth check: the growth of the last tree",
       [](restartinputs &in) {
         latertree(in); in.snapnodes = in.firstsnapnodes = 1000; in.snapqueued = 100; in.queued = 300;
       }, 0, {0, 0, 1, 0, 0}},
      {"growth check: the bound moved",
       [](restartinputs &in) {
         latertree(in); in.snapnodes = in.firstsnapnodes = 1000; in.snapqueued = 100; in.queued = 400;
         in.bound = 5; in.snapbound = 1;
       }, 0, {0, 0, 1, 0, 0}},
      {"growth check runs once",
       [](restartinputs &in) {
         latertree(in); in.snapnodes = 1000; in.snapqueued = 100; in.queued = 400; in.growthflag = 1;
       }, 0, {}},
      {"sub-model route with a low score after 10 J nodes",
       [](restartinputs &in) { latertree(in); in.explored = in.sincerestart = 6000; in.score = 0.2; }, -1, {}},
      {"a low score waits for 10 J nodes",
       [](restartinputs &in) { latertree(in); in.score = 0.2; }, 0, {}},
      {"a confident score halves the wait",
       [](restartinputs &in) { latertree(in); in.score = 0.9; }, -1, {}},
      {"no sub-model route without the work ratio",
       [](restartinputs &in) { latertree(in); in.score = 0.9; in.miplimratio = 0; }, 0, {}},
      {"cached no",
       [](restartinputs &in) { latertree(in); in.submodelnodes = 3000; in.submodels = 9; in.scorecache = -1; }, 0, {}},
      {"fewer than five sub-model attempts",
       [](restartinputs &in) { latertree(in); in.submodelnodes = 3000; in.submodels = 4; in.largestabandoned = 1; }, 0, {}},
      {"the bound still moves",
       [](restartinputs &in) {
         latertree(in); in.submodelnodes = 2000; in.submodels = 5; in.bound = 1; in.largestabandoned = 1;
       }, 0, {}},
      {"score caches yes, the tree is twice the largest abandoned",
       [](restartinputs &in) {
         latertree(in); in.submodelnodes = 3000; in.submodels = 5; in.score = 0.6; in.largestabandoned = 1500;
       }, 1, {0, 0, 0, 0, 1}},
      {"score caches yes, the tree is smaller than twice the largest",
       [](restartinputs &in) {
         latertree(in); in.submodelnodes = 3000; in.submodels = 5; in.score = 0.6; in.largestabandoned = 1501;
       }, 0, {0, 0, 0, 0, 1}},
      {"score caches no",
       [](restartinputs &in) { latertree(in); in.submodelnodes = 3000; in.submodels = 5; in.score = 0.4; }, 0, {0, 0, 0, 0, -1}},
      {"big first tree",
       [](restartinputs &in) {
         latertree(in); in.submodelnodes = 3000; in.submodels = 5; in.scorecache = 1; in.firstsnapnodes = 25500;
         in.snapnodes = 25500; in.largestabandoned = 1e9; in.growthflag = 1;
       }, 1, {}},
      {"first tree below 50 J",
       [](restartinputs &in) {
         latertree(in); in.submodelnodes = 3000; in.submodels = 5; in.scorecache = 1; in.firstsnapnodes = 25499;
         in.snapnodes = 25499; in.largestabandoned = 1e9; in.growthflag = 1;
       }, 0, {}},
      {"more than 199 tree restarts",
       [](restartinputs &in) { latertree(in); in.submodelnodes = 3000; in.submodels = 5; in.scorecache = 1; in.treerestarts = 200; }, 0, {}},
  };
  for (const decidecase &c : cases) {
    SCOPED_TRACE(c.what);
    restartinputs in = rootstate();
    c.change(in);
    zelvon::restartupdates up{};
    EXPECT_EQ(zelvon::miprestartdecide(in, &up), c.expected);
    EXPECT_EQ(up.setfix, c.up.setfix);
    EXPECT_EQ(up.setobjstep, c.up.setobjstep);
    EXPECT_EQ(up.setgrowth, c.up.setgrowth);
    EXPECT_EQ(up.preqlin, c.up.preqlin);
    EXPECT_EQ(up.scorecache, c.up.scorecache);
  }
}

class ThreadsMipRestart : public miptest::MipEnv {};

// The restart settings of the solves: a root restart asked for, a tree restart after a few
// nodes, or both.
struct restartmode {
  const char *what;
  int rootrepre;
  double miplim;
};
const restartmode MODES[] = {{"root", 1, 510}, {"tree", 0, 3}, {"root and tree", 1, 3}};

void setmode(ZLVenv *e, const restartmode &mode, int threads) {
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTREPRE", mode.rootrepre), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_MIPLIM", mode.miplim), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
}

TEST_F(ThreadsMipRestart, KnapsacksReachTheEnumeratedOptimum) {
  int restarted = 0;
  int rootrestarted = 0;
  for (const restartmode &mode : MODES) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      for (int threads : {1, 4}) {
        const int sense = (seed & 1) != 0 ? -1 : 1;
        const double objcon = seed >= 3 ? -3.25 : 0.0;
        SCOPED_TRACE(std::string(mode.what) + " seed " + std::to_string(seed) + " threads " +
                     std::to_string(threads));
        double best = 0;
        const mipdef s = knapsacks(seed, 16, sense, &best);
        ZLVmodel *m = build(s);
        ASSERT_NE(m, nullptr);
        miptest::logrec log;
        miptest::capturelog(m, &log);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", objcon), 0);
        setmode(e, mode, threads);
        // Without heuristics the roots stay open for the restart to take them.
        ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        expectoptimal(m, best + objcon);
        restarted += log.contains("Performing another presolve...") ? 1 : 0;
        // The summary of the presolved model: the solve's own, and one more for each root
        // restart whose presolve changed the model (MipSetupRestart shows one); a tree
        // restart's presolve is silent. The root restart asked for comes before any root, so
        // its rebuilt model is the presolved model under the same bounds, in which presolve
        // finds nothing more.
        int summaries = 0;
        for (const std::string &l : log.lines) summaries += l.rfind("Presolved: ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(summaries, 1);
        if (mode.rootrepre != 0) rootrestarted += log.contains("Performing another presolve...") ? 1 : 0;
      }
    }
  }
  // Most solves go through a restart (a root that presolve or the root loop closes does not);
  // every one that asks for it before its root restarts.
  EXPECT_GT(restarted, 12);
  EXPECT_EQ(rootrestarted, 16);
}

// A tree restart after two nodes leaves the nested searches to the later rules: their trees go
// through the rebuilt model's attempts (presolved to judge the reductions, and every fifth one
// solved quickly on its own, which may finish the tree) and nested restarts. The answers stay
// the enumerated ones, for feasible and infeasible models alike.
TEST_F(ThreadsMipRestart, SubModelAttemptsKeepTheEnumeratedAnswers) {
  // The quick solve's work is a share of the work spent so far: a large share lets it end the
  // small models (optimal or infeasible against the cutoff) and finish the tree.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    for (int threads : {1, 3}) {
      const int sense = (seed & 1) != 0 ? -1 : 1;
      const double ratio = seed <= 3 ? 0.2 : 100.0;
      SCOPED_TRACE("knapsacks seed " + std::to_string(seed) + " threads " + std::to_string(threads));
      double best = 0;
      const mipdef s = knapsacks(seed, 18, sense, &best);
      ZLVmodel *m = build(s);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      setmode(e, {"tree", 0, 2}, threads);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", seed % 3 == 0 ? 0 : -1), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_MIPLIMRATIO", ratio), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, best);
    }
  }
  std::mt19937 rng(815);
  for (int k = 0; k < 20; ++k) {
    const mipdef s = miptest::randommip(rng, 8, 5, 3);
    const auto points = miptest::feasiblepoints(s);
    for (int threads : {1, 3}) {
      SCOPED_TRACE("model " + std::to_string(k) + " threads " + std::to_string(threads));
      ZLVmodel *m = build(s);
      ASSERT_NE(m, nullptr);
      setmode(ZLVgetenv(m), {"tree", 0, 2}, threads);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0.0), 0);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "ZELV_PAR_MIPLIMRATIO", k % 2 == 0 ? 0.2 : 100.0), 0);
      miptest::expectenumeratedanswer(m, s, points);
    }
  }
}

// Without a work ratio the quick solves of the rebuilt model hand their cuts to a restart (the
// cuts become rows of the next rebuilt model): the answers stay the enumerated ones.
TEST_F(ThreadsMipRestart, SubModelCutsGoIntoTheRestart) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    for (int threads : {1, 3}) {
      const int sense = (seed & 1) != 0 ? -1 : 1;
      SCOPED_TRACE("knapsacks seed " + std::to_string(seed) + " threads " + std::to_string(threads));
      double best = 0;
      const mipdef s = knapsacks(seed + 10, 18, sense, &best);
      ZLVmodel *m = build(s);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      setmode(e, {"tree", 0, 2}, threads);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_MIPLIMRATIO", 1e100), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, best);
    }
  }
  std::mt19937 rng(4242);
  for (int k = 0; k < 16; ++k) {
    const mipdef s = miptest::randommip(rng, 8, 5, 3);
    const auto points = miptest::feasiblepoints(s);
    for (int threads : {1, 3}) {
      SCOPED_TRACE("model " + std::to_string(k) + " threads " + std::to_string(threads));
      ZLVmodel *m = build(s);
      ASSERT_NE(m, nullptr);
      setmode(ZLVgetenv(m), {"tree", 0, 2}, threads);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0.0), 0);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "ZELV_PAR_MIPLIMRATIO", 1e100), 0);
      miptest::expectenumeratedanswer(m, s, points);
    }
  }
}

// Random integer models with rows of every sense, feasible and infeasible ones.
TEST_F(ThreadsMipRestart, RandomModelsKeepTheEnumeratedAnswers) {
  std::mt19937 rng(4711);
  int infeasible = 0;
  for (int k = 0; k < 30; ++k) {
    const mipdef s = miptest::randommip(rng, 7, 5, 3);
    const auto points = miptest::feasiblepoints(s);
    infeasible += points.empty() ? 1 : 0;
    for (const restartmode &mode : MODES) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE("model " + std::to_string(k) + " " + mode.what + " threads " + std::to_string(threads));
        ZLVmodel *m = build(s);
        ASSERT_NE(m, nullptr);
        setmode(ZLVgetenv(m), mode, threads);
        miptest::expectenumeratedanswer(m, s, points);
      }
    }
  }
  EXPECT_GT(infeasible, 2);
}

TEST_F(ThreadsMipRestart, MiplibModelsReachTheirOptima) {
  struct optcase {
    const char *model;
    double optimum;
  } cases[] = {{"p0033", 3089}, {"p0201", 7615}, {"stein27", 18}, {"misc03", 3360}, {"lseu", 1120},
               {"vpm2", 13.75}, {"flugpl", 1201500}};
  for (const optcase &c : cases) {
    if (!miptest::haveshared(c.model)) GTEST_SKIP() << "shared MIPLIB models not found";
    // A root restart in the calling thread; root and tree restarts with four threads.
    for (int variant = 0; variant < 2; ++variant) {
      const restartmode &mode = MODES[variant == 0 ? 0 : 2];
      const int threads = variant == 0 ? 1 : 4;
      SCOPED_TRACE(std::string(c.model) + " " + mode.what + " threads " + std::to_string(threads));
      ZLVmodel *m = read(c.model);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      setmode(e, mode, threads);
      // A tree restart after 20 nodes rather than 3 on these; the bound within a gap of 1e-9.
      if (mode.miplim < 510) {
        ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_MIPLIM", 20), 0);
      }
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 1e-9), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, c.optimum);
    }
  }
}

// ZELV_PAR_IMPLICITEQ 2 restarts the search once from its finished root (the restart then looks
// for implicit equalities); 1 looks for them only at restarts that happen anyway. Both reach
// the knapsacks' enumerated optima.
// The root's restart test: more columns fixed since set-up than a fifth of the columns unfixed
// then, plus 10 (integer division). Of 100 binaries one is fixed by its bounds at set-up.
class MipRestartAttempt : public miptest::MipEnv {};

// The rebuilt model that a search judges and may solve on its own is an optimization of its own:
// whatever restarts the search continues, its search starts with none behind it.
TEST_F(MipRestartAttempt, SeparateSolveHasNoRestartsBehindIt) {
  double best = 0;
  const mipdef d = miptest::dpknapsacks(4, 40, &best);
  ZLVmodel *m = build(d);
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 2), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  ASSERT_EQ(intattr(m, "Status"), ZLV_NODE_LIMIT);
  zelvon::mipsearch *s = m->presolved != nullptr ? m->presolved->search : nullptr;
  ASSERT_NE(s, nullptr);
  // The search continues a tree restart of its own and two of the searches before it.
  s->main->treerestarts = 1;
  s->main->restartsbehind = 2;
  ZLVmodel *copy = nullptr;
  ASSERT_EQ(zelvon::miprestartattemptmodel(s, &copy), 0);
  ASSERT_NE(copy, nullptr);
  // Stopped at its first node, its search stays on the model to be read.
  ZLVenv *ce = ZLVgetenv(copy);
  ASSERT_EQ(ZLVsetdblparam(ce, "NodeLimit", 1), 0);
  ASSERT_EQ(ZLVsetintparam(ce, "Presolve", 0), 0);
  ASSERT_EQ(ZLVoptimize(copy), 0);
  const zelvon::mipsearch *sub = copy->presolved != nullptr && copy->presolved->search != nullptr
                                     ? copy->presolved->search
                                     : copy->search;
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->main->restartsbehind, 0);
  EXPECT_EQ(sub->main->treerestarts, 0);
  zelvon::mdlfree(&copy);
}

// The separate solve takes the threads of the search that its background jobs leave, at least
// one; nothing changes in a sub-MIP or for a search on one thread.
TEST_F(MipRestartAttempt, SeparateSolveThreads) {
  double best = 0;
  const mipdef d = miptest::dpknapsacks(4, 40, &best);
  ZLVmodel *m = build(d);
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 2), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  zelvon::mipsearch *s = m->presolved != nullptr ? m->presolved->search : nullptr;
  ASSERT_NE(s, nullptr);
  ZLVmodel *copy = nullptr;
  ASSERT_EQ(zelvon::miprestartattemptmodel(s, &copy), 0);
  ASSERT_NE(copy, nullptr);
  ZLVenv *ce = ZLVgetenv(copy);
  ZLVenv *se = zelvon::mipenv(s);
  const int32_t savedthreads = s->threads;
  const int savedsearchpar = se->par[zelvon::P_Threads].i;
  zelvon::miprootjob job{};
  const struct {
    const char *what;
    int32_t threads;     // the search's thread count
    int searchthreads;   // Threads of the search's environment
    bool prejob;         // a re-presolve job holds a thread
    int32_t rootjobs;    // root jobs holding a thread
    int32_t sublevel;    // sub-MIP level of the solve's environment
    int expected;
  } cases[] = {
      {"one thread", 1, 1, false, 0, 0, 1},
      {"every thread", 4, 4, false, 0, 0, 4},
      {"less the re-presolve job", 4, 4, true, 0, 0, 3},
      {"less the root jobs", 6, 6, false, 3, 0, 3},
      {"less both", 4, 4, true, 2, 0, 1},
      {"at least one", 2, 2, true, 2, 0, 1},
      {"no count on the search: its environment's", 0, 3, false, 0, 0, 3},
      {"inside a sub-MIP", 4, 4, false, 0, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    s->threads = c.threads;
    se->par[zelvon::P_Threads].i = c.searchthreads;
    s->prejob = c.prejob ? &job : nullptr;
    for (int32_t k = 0; k < c.rootjobs; ++k) s->rootjobs[k] = &job;
    s->nrootjobs = c.rootjobs;
    ce->submiplevel = c.sublevel;
    ce->par[zelvon::P_Threads].i = 1;
    zelvon::mipsubthreads(ce, s);
    EXPECT_EQ(ce->par[zelvon::P_Threads].i, c.expected);
    s->prejob = nullptr;
    for (int32_t k = 0; k < c.rootjobs; ++k) s->rootjobs[k] = nullptr;
    s->nrootjobs = 0;
  }
  ce->submiplevel = 0;
  s->threads = savedthreads;
  se->par[zelvon::P_Threads].i = savedsearchpar;
  zelvon::mdlfree(&copy);
}

// The separate solves of the rebuilt model run on the search's threads: two solves with the same
// Seed and Threads explore the same nodes and spend the same iterations, and reach the
// knapsacks' enumerated optima.
TEST_F(ThreadsMipRestart, SeparateSolvesOnTheSearchThreadsRepeat) {
  const struct {
    unsigned seed;
    int threads;
    int seedpar;
  } cases[] = {{11, 2, 0}, {13, 2, 0}, {14, 2, 5}, {11, 4, 0}, {17, 4, 0}, {12, 4, 9}};
  for (const auto &c : cases) {
    SCOPED_TRACE("knapsacks seed " + std::to_string(c.seed) + " threads " + std::to_string(c.threads) +
                 " Seed " + std::to_string(c.seedpar));
    const int sense = (c.seed & 1) != 0 ? -1 : 1;
    double best = 0;
    const mipdef s = knapsacks(c.seed, 18, sense, &best);
    double nodes[2] = {0, 0};
    double iters[2] = {0, 0};
    std::vector<double> x[2];
    for (int run = 0; run < 2; ++run) {
      ZLVmodel *m = build(s);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      setmode(e, {"tree", 0, 2}, c.threads);
      ASSERT_EQ(ZLVsetintparam(e, "Seed", c.seedpar), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
      // Without a work ratio the separate solves hand their cuts to the restarts.
      ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_MIPLIMRATIO", 1e100), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, best);
      nodes[run] = dblattr(m, "NodeCount");
      iters[run] = dblattr(m, "IterCount");
      x[run] = miptest::solution(m);
    }
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_EQ(iters[0], iters[1]);
    EXPECT_EQ(x[0], x[1]);
  }
}

class MipRestartWorth : public miptest::MipEnv {};

TEST_F(MipRestartWorth, FixingsBeyondAFifthOfTheColumns) {
  mipdef s;
  for (int j = 0; j < 100; ++j) s.addcol(-1, 0, j == 0 ? 0 : 1, 'B');
  miptest::row r;
  for (int j = 0; j < 100; ++j) r.terms.push_back({j, 1.0});
  r.sense = '<';
  r.rhs = 100;
  s.rows = {r};
  ZLVmodel *m = build(s);
  zelvon::workctr wc;
  zelvon::workctrinit(&wc, 0);
  zelvon::mipsearch *search = nullptr;
  ASSERT_EQ(zelvon::mipsetup(m, nullptr, &search, &wc), 0);
  ASSERT_EQ(search->fixedatsetup, 1);
  // (100 - 1) / 5 + 10 = 29: the test holds from 30 fixings since set-up on.
  for (int j = 1; j <= 31; ++j) {
    SCOPED_TRACE(j - 1);
    EXPECT_EQ(zelvon::miprestartworth(search), j - 1 >= 30 ? 1 : 0);
    ASSERT_EQ(zelvon::mipchgbound(search, j, '<', &wc, 0.0), 0);
  }
  EXPECT_EQ(zelvon::miprestartworth(search), 1);
  zelvon::mipfree(env, &search);
}

// The reductions of the test also count the search's fixing count and, with Aggregate on, the
// columns the symmetry record's generators of kinds 3 to 5 move; the restart decision counts
// the record's columns as trunc(a + 0.2 b + 0.1 c).
TEST_F(MipRestartWorth, FixingCountAndSymmetryColumns) {
  mipdef s;
  for (int j = 0; j < 100; ++j) s.addcol(-1, 0, j == 0 ? 0 : 1, 'B');
  miptest::row r;
  for (int j = 0; j < 100; ++j) r.terms.push_back({j, 1.0});
  r.sense = '<';
  r.rhs = 100;
  s.rows = {r};
  ZLVmodel *m = build(s);
  zelvon::workctr wc;
  zelvon::workctrinit(&wc, 0);
  zelvon::mipsearch *search = nullptr;
  ASSERT_EQ(zelvon::mipsetup(m, nullptr, &search, &wc), 0);
  // The threshold is 29 reductions; 20 bounds fixed in the domain count toward it.
  for (int j = 1; j <= 20; ++j) ASSERT_EQ(zelvon::mipchgbound(search, j, '<', &wc, 0.0), 0);
  search->fixcount = 9;
  EXPECT_EQ(zelvon::mipfixcount(search), 9);
  EXPECT_EQ(zelvon::miprestartworth(search), 0);
  search->fixcount = 10;
  EXPECT_EQ(zelvon::miprestartworth(search), 1);
  // The symmetry record's columns, with Aggregate on only.
  search->fixcount = 0;
  ZLVenv *me = ZLVgetenv(m);
  auto *rec = static_cast<zelvon::symrec *>(zelvon::envcalloc(me, 1, sizeof(zelvon::symrec)));
  ASSERT_NE(rec, nullptr);
  rec->kindcols[0] = 4;
  rec->kindcols[1] = 3;
  rec->kindcols[2] = 3;
  search->sym = rec;
  EXPECT_EQ(zelvon::mipsymreductions(search), 4);  // trunc(4 + 0.6 + 0.3)
  EXPECT_EQ(zelvon::miprestartworth(search), 1);   // 20 + 10 reductions
  ASSERT_EQ(ZLVsetintparam(me, "Aggregate", 0), 0);
  EXPECT_EQ(zelvon::miprestartworth(search), 0);
  search->sym = nullptr;
  zelvon::envfree(me, rec);
  EXPECT_EQ(zelvon::mipsymreductions(search), 0);
  zelvon::mipfree(env, &search);
}

// A restart of the main search asked for before its root LP (as the re-presolve job's answer
// asks, set here by hand) ends the root loop before that LP when the restart can be carried out
// now: the root waits unsolved in the queue as the open node over the whole search, no LP was
// solved and the search has no root bound. Where the restart cannot be taken (restarts off, one
// taken already) or the request is of another level, the root loop solves the root.
TEST_F(MipRestartWorth, RequestBeforeTheRootLp) {
  struct requestcase {
    const char *what;
    int32_t level;    // the request standing when the root loop starts
    double miplim;    // ZELV_PAR_MIPLIM
    int32_t taken;    // a restart was taken already
    int32_t declined; // the restart asked for was not taken: the root is solved whole
    bool ends;        // the loop ends before the root LP
  };
  const requestcase cases[] = {
      {"request, restart open", 1, 510, 0, 0, true},
      {"no request", 0, 510, 0, 0, false},
      {"request, restarts off", 1, 1e100, 0, 0, false},
      {"request, a restart taken already", 1, 510, 1, 0, false},
      {"request of level 2", 2, 510, 0, 0, false},
      {"request, the restart declined", 1, 510, 0, 1, false},
  };
  for (const requestcase &c : cases) {
    SCOPED_TRACE(c.what);
    double best = 0;
    ZLVmodel *m = build(knapsacks(5, 16, 1, &best));
    ASSERT_NE(m, nullptr);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(me, "Heuristics", 0.0), 0);
    ASSERT_EQ(ZLVsetdblparam(me, "ZELV_PAR_MIPLIM", c.miplim), 0);
    zelvon::workctr wc;
    zelvon::workctrinit(&wc, 0);
    zelvon::mipsearch *search = nullptr;
    ASSERT_EQ(zelvon::mipsetup(m, nullptr, &search, &wc), 0);
    search->restartlevel = c.level;
    search->restartdone = c.taken;
    search->rootdeclined = c.declined;
    ASSERT_EQ(zelvon::miproot(search, &wc), 0);
    if (c.ends) {
      EXPECT_EQ(search->status.load(), zelvon::MIP_RUNNING);
      EXPECT_EQ(search->rootdone, 0);
      EXPECT_EQ(search->root, nullptr);
      EXPECT_EQ(zelvon::mipqueuednodes(search), 1.0);
      EXPECT_EQ(search->rootlpbound, -zelvon::MIP_INF);
      EXPECT_EQ(search->ctr.iters, 0.0);
      EXPECT_EQ(search->nodes, 0.0);
    } else {
      EXPECT_GT(search->rootlpbound, -zelvon::MIP_INF);
      EXPECT_GT(search->ctr.iters, 0.0);
    }
    zelvon::mipfree(env, &search);
    ZLVfreemodel(m);
    models.pop_back();
  }
}

// The fixing count of a search that continues another after a restart: the other's count at
// the restart point plus the own count less the other's final count, when the other counted
// more after that point; otherwise the own count.
TEST(MipFixCount, ContinuedSearches) {
  struct fixcase {
    int32_t base, final, own, expected;
  } cases[] = {
      {5, 5, 3, 3},   // nothing counted after the restart point
      {5, 8, 10, 7},  // 5 + 10 - 8
      {5, 8, 2, 0},   // 5 + 2 - 8 is negative
      {8, 5, 4, 4},   // a base above the final count leaves the own count
  };
  for (const fixcase &c : cases) {
    zelvon::mipsearch prev{};
    prev.fixcountbase = c.base;
    prev.fixcount = c.final;
    zelvon::mipsearch s{};
    s.fixcount = c.own;
    s.restartfrom = &prev;
    EXPECT_EQ(zelvon::mipfixcount(&s), c.expected) << c.base << " " << c.final << " " << c.own;
    s.restartfrom = nullptr;
    EXPECT_EQ(zelvon::mipfixcount(&s), c.own);
  }
}

TEST_F(ThreadsMipRestart, ImplicitEqualityModeRestartsTheFinishedRoot) {
  int restarted[2] = {0, 0};
  int solves = 0;
  for (int mode : {1, 2}) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      for (int threads : {1, 4}) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " seed " + std::to_string(seed) +
                     " threads " + std::to_string(threads));
        double best = 0;
        const mipdef s = knapsacks(seed, 16, 1, &best);
        ZLVmodel *m = build(s);
        ASSERT_NE(m, nullptr);
        miptest::logrec log;
        miptest::capturelog(m, &log);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLICITEQ", mode), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        // Without heuristics the roots stay open for the tree.
        ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        expectoptimal(m, best);
        restarted[mode - 1] += log.contains("Performing another presolve...") ? 1 : 0;
        solves += mode == 2 ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(restarted[0], 0);
  EXPECT_GT(restarted[1], solves / 2);
}

// A limit reached inside the nested solve ends the search with that limit, never with a bound
// beyond the optimum; a resumed solve without the limit finishes at the optimum.
TEST_F(ThreadsMipRestart, LimitsThenResume) {
  struct limitcase {
    const char *param;
    double value;
    int status;
  } cases[] = {{"NodeLimit", 10, ZLV_NODE_LIMIT},   {"NodeLimit", 40, ZLV_NODE_LIMIT},
               {"WorkLimit", 2e-3, ZLV_WORK_LIMIT}, {"WorkLimit", 6e-3, ZLV_WORK_LIMIT},
               {"IterationLimit", 300, ZLV_ITERATION_LIMIT}};
  for (const limitcase &c : cases) {
    for (const restartmode &mode : MODES) {
      for (int sense : {1, -1}) {
        SCOPED_TRACE(std::string(c.param) + " " + std::to_string(c.value) + " " + mode.what +
                     " sense " + std::to_string(sense));
        double best = 0;
        const mipdef s = knapsacks(7, 20, sense, &best);
        ZLVmodel *m = build(s);
        ASSERT_NE(m, nullptr);
        ZLVenv *e = ZLVgetenv(m);
        setmode(e, mode, 2);
        ASSERT_EQ(ZLVsetdblparam(e, c.param, c.value), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        const int st = intattr(m, "Status");
        EXPECT_TRUE(st == c.status || st == ZLV_OPTIMAL) << st;
        if (st == ZLV_OPTIMAL) {
          expectoptimal(m, best);
        } else {
          // The bound lies on the far side of the optimum from the incumbent.
          EXPECT_LE(sense * (dblattr(m, "ObjBound") - best), 1e-6 * std::max(1.0, std::fabs(best)));
          if (intattr(m, "SolCount") > 0) {
            EXPECT_GE(sense * (dblattr(m, "ObjVal") - best), -1e-6);
          }
        }
        ASSERT_EQ(ZLVsetdblparam(e, c.param, ZLV_INFINITY), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        expectoptimal(m, best);
      }
    }
  }
}

// The record a restart's presolve reads of the search: the root LP's point, reduced costs and
// bounds, the counters, the cutoff and the explored nodes of the search, and hooks that stop on
// the search's limits and print the search's enumeration lines.
TEST_F(ThreadsMipRestart, PresolveRecordOfTheSearch) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE("sense " + std::to_string(sense));
    double best = 0;
    const mipdef s = knapsacks(5, 20, sense, &best);
    ZLVmodel *m = build(s);
    ASSERT_NE(m, nullptr);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 3), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(intattr(m, "Status"), ZLV_NODE_LIMIT);
    ASSERT_NE(m->presolved, nullptr);
    zelvon::mipsearch *search = m->presolved->search;
    ASSERT_NE(search, nullptr);
    ASSERT_NE(search->main->rootrc, nullptr);
    zelvon::workctr work;
    zelvon::workctrinit(&work, 0);
    zelvon::miprestartpre pre;
    zelvon::miprestartpresolvefill(search, &work, &pre);
    const zelvon::presearch &r = pre.rec;
    const int n = static_cast<int>(s.obj.size());
    ASSERT_EQ(r.rootn, n);
    ASSERT_NE(r.rootx, nullptr);
    ASSERT_NE(r.rooty, nullptr);
    ASSERT_NE(r.reflb, nullptr);
    ASSERT_NE(r.refub, nullptr);
    // The root point lies in the bounds of its LP, those in the model's, and a column strictly
    // between its bounds has no reduced cost; its objective is the root's bound or below it.
    double value = 0;
    for (int j = 0; j < n; ++j) {
      EXPECT_GE(r.reflb[j], 0.0);
      EXPECT_LE(r.refub[j], 1.0);
      EXPECT_GE(r.rootx[j], r.reflb[j] - 1e-9);
      EXPECT_LE(r.rootx[j], r.refub[j] + 1e-9);
      if (r.rootx[j] > r.reflb[j] + 1e-6 && r.rootx[j] < r.refub[j] - 1e-6) {
        EXPECT_NEAR(r.rooty[j], 0.0, 1e-7);
      }
      value += sense * s.obj[j] * r.rootx[j];
    }
    EXPECT_LE(value, search->rootbound + 1e-6);
    EXPECT_EQ(r.model, search->model);
    EXPECT_EQ(r.main, &r);
    EXPECT_EQ(r.symcols, -1);  // no symmetry was looked for without presolve's copy
    EXPECT_EQ(r.restartsimproved, 0);
    EXPECT_EQ(r.restartsnoimprove, 0);
    EXPECT_DOUBLE_EQ(r.cutoff, zelvon::mipcutoffval(search));
    EXPECT_EQ(r.nodecount, static_cast<int64_t>(dblattr(m, "NodeCount")));
    EXPECT_EQ(r.hookctx, &pre);
    ASSERT_NE(r.stoptest, nullptr);
    ASSERT_NE(r.nodelog, nullptr);
    // The stop test: the node limit is a stop, recorded as the search's status; without limits
    // the presolve goes on.
    search->status.store(1);
    e = search->model->env;
    e->par[zelvon::P_NodeLimit].d = 1e100;
    EXPECT_EQ(r.stoptest(r.hookctx), 0);
    EXPECT_EQ(search->status.load(), 1);
    e->par[zelvon::P_NodeLimit].d = 2;
    EXPECT_EQ(r.stoptest(r.hookctx), ZLV_NODE_LIMIT);
    EXPECT_EQ(search->status.load(), ZLV_NODE_LIMIT);
    // The enumeration's line: the explored count grows by the nodes it reports.
    miptest::logrec log;
    e->par[zelvon::P_OutputFlag].i = 1;
    e->par[zelvon::P_LogToConsole].i = 0;
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(e, miptest::logcollect, &log), 0);
    const double before = zelvon::mipnodecount(search);
    search->forcenext = 1;
    r.nodelog(r.hookctx, 7, 4);
    EXPECT_DOUBLE_EQ(zelvon::mipnodecount(search), before + 7);
    ASSERT_EQ(log.lines.size(), 1u);
    char head[64];
    std::snprintf(head, sizeof head, " %5.0f ", before + 7);
    EXPECT_EQ(log.lines[0].rfind(head, 0), 0u) << log.lines[0];
    EXPECT_NE(log.lines[0].find("    4 "), std::string::npos) << log.lines[0];
    // Without a passed display interval nothing is printed, the count still grows.
    r.nodelog(r.hookctx, 3, -1);
    EXPECT_DOUBLE_EQ(zelvon::mipnodecount(search), before + 10);
    EXPECT_EQ(log.lines.size(), 1u);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(e, nullptr, nullptr), 0);
  }
}

// The presolve of a restart reads that record: asked for the symmetric transformation, it
// records in the search whether one was made, which only a presolve given the search can do.
TEST_F(ThreadsMipRestart, RestartPresolveSeesTheSearch) {
  int restarted = 0;
  for (const restartmode &mode : MODES) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(mode.what) + " seed " + std::to_string(seed));
      double best = 0;
      const mipdef s = knapsacks(seed, 16, 1, &best);
      ZLVmodel *m = build(s);
      ASSERT_NE(m, nullptr);
      miptest::logrec log;
      miptest::capturelog(m, &log);
      ZLVenv *e = ZLVgetenv(m);
      setmode(e, mode, 1);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SYMMTRANS", 2), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, best);
      ASSERT_NE(m->presolved, nullptr);
      ASSERT_NE(m->presolved->search, nullptr);
      const int state = m->presolved->search->main->symtransstate;
      if (log.contains("Performing another presolve...")) {
        ++restarted;
        EXPECT_TRUE(state == 1 || state == -1) << state;
      } else {
        EXPECT_EQ(state, 0);
      }
    }
  }
  EXPECT_GT(restarted, 3);
}

// A cutoff better than the optimum ends in status 6 with no solution, through the restart too.
TEST_F(ThreadsMipRestart, CutoffBetterThanTheOptimum) {
  for (const restartmode &mode : MODES) {
    for (int sense : {1, -1}) {
      SCOPED_TRACE(std::string(mode.what) + " sense " + std::to_string(sense));
      double best = 0;
      const mipdef s = knapsacks(3, 16, sense, &best);
      ZLVmodel *m = build(s);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      setmode(e, mode, 2);
      ASSERT_EQ(ZLVsetdblparam(e, "Cutoff", best - sense * 0.5), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      EXPECT_EQ(intattr(m, "Status"), ZLV_CUTOFF);
      EXPECT_EQ(intattr(m, "SolCount"), 0);
    }
  }
}

}  // namespace

namespace {

// The re-presolve job presolves the root's bounds beside the root and may ask for a restart: the
// answers stay those of enumeration for every collect mode, with two and four threads.
TEST_F(ThreadsMipRestart, RepresolveJobKeepsTheAnswers) {
  std::mt19937 rng(99);
  int restarted = 0;
  for (int k = 0; k < 12; ++k) {
    double best = 0;
    const bool knap = k < 4;
    const int sense = knap && (k & 1) != 0 ? -1 : 1;
    const mipdef s = knap ? knapsacks(11 + k, 16, sense, &best) : miptest::randommip(rng, 7, 5, 3);
    const auto points = knap ? std::vector<std::vector<double>>{} : miptest::feasiblepoints(s);
    for (int parpre : {1, 2, 3}) {
      for (int threads : {2, 4}) {
        SCOPED_TRACE("model " + std::to_string(k) + " parpre " + std::to_string(parpre) + " threads " +
                     std::to_string(threads));
        ZLVmodel *m = build(s);
        ASSERT_NE(m, nullptr);
        miptest::logrec log;
        miptest::capturelog(m, &log);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PARPRE", parpre), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        if (knap) {
          ASSERT_EQ(ZLVoptimize(m), 0);
          expectoptimal(m, best);
        } else {
          miptest::expectenumeratedanswer(m, s, points);
        }
        restarted += log.contains("Performing another presolve...") ? 1 : 0;
      }
    }
  }
  std::printf("re-presolve restarts: %d\n", restarted);
}

// Models whose roots tighten enough for the re-presolve to ask for a restart.
TEST_F(ThreadsMipRestart, RepresolveJobRestartsMiplibModels) {
  struct optcase {
    const char *model;
    double optimum;
  } cases[] = {{"lseu", 1120}, {"p2756", 3124}};
  for (const optcase &c : cases) {
    if (!miptest::haveshared(c.model)) GTEST_SKIP() << "shared MIPLIB models not found";
    SCOPED_TRACE(c.model);
    ZLVmodel *m = read(c.model);
    ASSERT_NE(m, nullptr);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PARPRE", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 1e-9), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectoptimal(m, c.optimum);
    EXPECT_TRUE(log.contains("Performing another presolve..."));
  }
}

// A restart asked for at set-up that a work limit kept from being taken (the search stopped
// between its set-up and the restart) stands when a resumed optimize runs the root: the root
// loop ends before its LP with the root waiting unsolved in the queue, the restart is taken
// then, and the rebuilt model's search reaches the optimum; the search never solves a root LP
// of its own. The limit is found on a ladder: the first one that leaves such a search.
TEST_F(ThreadsMipRestart, RequestStandingAtTheResumedRoot) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads));
      double best = 0;
      const mipdef def = knapsacks(seed, 16, seed == 2 ? -1 : 1, &best);
      bool found = false;
      for (double limit = 5e-6; limit < 2e-4 && !found; limit *= 1.15) {
        ZLVmodel *m = build(def);
        ASSERT_NE(m, nullptr);
        ZLVenv *e = ZLVgetenv(m);
        setmode(e, MODES[0], threads);
        ASSERT_EQ(ZLVsetdblparam(e, "WorkLimit", limit), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        const zelvon::mipsearch *s = m->presolved != nullptr ? m->presolved->search : nullptr;
        found = s != nullptr && intattr(m, "Status") == ZLV_WORK_LIMIT && s->restartlevel == 1 &&
                s->restartsdone == 0 && s->rootdone == 0;
        if (found) {
          SCOPED_TRACE("work limit " + std::to_string(limit));
          ASSERT_EQ(ZLVsetdblparam(e, "WorkLimit", 1e100), 0);
          ASSERT_EQ(ZLVoptimize(m), 0);
          expectoptimal(m, best);
          s = m->presolved->search;
          EXPECT_EQ(s->restartsdone, 1);
          EXPECT_EQ(s->rootrestarts, 1);
          EXPECT_EQ(s->rootdone, 0);
          EXPECT_EQ(s->rootlpbound, -zelvon::MIP_INF);
          EXPECT_EQ(s->rootpasses, 0);
          EXPECT_EQ(s->root, nullptr);
          // The restart settled the search: the unsolved root went with the tree.
          EXPECT_EQ(zelvon::mipqueuednodes(s), 0.0);
        }
        ZLVfreemodel(m);
        models.pop_back();
      }
      EXPECT_TRUE(found) << "no work limit stops the search between its set-up and its restart";
    }
  }
}

}  // namespace

namespace {

class InactiveToLazy : public miptest::MipEnv {};

// Rows that stayed slack at the root go to the lazy constraints of a restart's model, in row
// order, until as many inequality rows remain as there are columns; equalities and rows that
// were tight stay.
TEST_F(InactiveToLazy, RowsTheRootLeftSlack) {
  // Two columns and 22 rows: rows 0 and 1 equalities, the rest inequalities x0 + x1 <= k.
  mipdef d;
  d.obj = {-1, -1};
  d.lb = {0, 0};
  d.ub = {10, 10};
  d.vtype = "II";
  for (int i = 0; i < 22; ++i) d.rows.push_back({{{0, 1.0}, {1, 1.0}}, i < 2 ? '=' : '<', 4.0 + i});
  d.rows[1].rhs = 4.0;
  // Least root slack per row: 0 for the tight rows 0 to 4, 1e30 (never recorded) for row 5.
  std::vector<double> slack(22);
  for (int i = 0; i < 22; ++i) slack[i] = i < 5 ? 0.0 : (i == 5 ? 1e30 : i - 4.0);
  struct lazycase {
    int mode;
    std::vector<int> lazyrows;
  };
  std::vector<int> every;
  for (int i = 2; i < 22; ++i) every.push_back(i);
  // Mode -1: 20 inequality rows, 2 columns: rows 6 .. 21 qualify, 18 may go.
  std::vector<int> slackrows;
  for (int i = 6; i < 22; ++i) slackrows.push_back(i);
  const std::vector<lazycase> cases = {{2, every}, {0, {}}, {-1, slackrows}, {1, slackrows}};
  for (const lazycase &c : cases) {
    SCOPED_TRACE(c.mode);
    ZLVmodel *m = build(d);
    ZLVmodel *copy = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_INACTIVETOLAZY", c.mode), 0);
    zelvon::workctr wc;
    zelvon::workctrinit(&wc, 0);
    zelvon::mipsearch *s = nullptr;
    ASSERT_EQ(zelvon::mipsetup(m, nullptr, &s, &wc), 0);
    ASSERT_EQ(s->prob.m, 22);
    s->rowminslack = static_cast<double *>(zelvon::envmalloc(env, sizeof(double) * 22));
    std::copy(slack.begin(), slack.end(), s->rowminslack);
    int32_t marked = -1;
    ASSERT_EQ(zelvon::mipinactivetolazy(s, copy, &marked), 0);
    std::vector<int> lazy(22, 0);
    ASSERT_EQ(ZLVgetintattrarray(copy, "Lazy", 0, 22, lazy.data()), 0);
    std::vector<int> got;
    for (int i = 0; i < 22; ++i) {
      if (lazy[i] != 0) {
        EXPECT_EQ(lazy[i], 3);
        got.push_back(i);
      }
    }
    EXPECT_EQ(got, c.lazyrows);
    EXPECT_EQ(marked, static_cast<int32_t>(c.lazyrows.size()));
    zelvon::mipfree(env, &s);
  }
  // Fewer than ten inequality rows per column: none goes.
  d.rows.resize(8);
  ZLVmodel *m = build(d);
  ZLVmodel *copy = build(d);
  zelvon::workctr wc;
  zelvon::workctrinit(&wc, 0);
  zelvon::mipsearch *s = nullptr;
  ASSERT_EQ(zelvon::mipsetup(m, nullptr, &s, &wc), 0);
  s->rowminslack = static_cast<double *>(zelvon::envmalloc(env, sizeof(double) * 8));
  std::copy(slack.begin(), slack.begin() + 8, s->rowminslack);
  int32_t marked = -1;
  ASSERT_EQ(zelvon::mipinactivetolazy(s, copy, &marked), 0);
  EXPECT_EQ(marked, 0);
  zelvon::mipfree(env, &s);
}

// Restarts whose rebuilt models take every inequality row as a lazy constraint keep the
// enumerated answers.
TEST_F(InactiveToLazy, RestartsKeepTheEnumeratedAnswers) {
  std::mt19937 rng(6007);
  for (int k = 0; k < 16; ++k) {
    const mipdef s = miptest::randommip(rng, 7, 6, 3);
    const auto points = miptest::feasiblepoints(s);
    for (const restartmode &mode : MODES) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE("model " + std::to_string(k) + " " + mode.what + " threads " +
                     std::to_string(threads));
        ZLVmodel *m = build(s);
        ASSERT_NE(m, nullptr);
        setmode(ZLVgetenv(m), mode, threads);
        ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_INACTIVETOLAZY", 2), 0);
        miptest::expectenumeratedanswer(m, s, points);
      }
    }
  }
  for (unsigned seed = 1; seed <= 3; ++seed) {
    double best = 0;
    const mipdef s = knapsacks(seed, 16, (seed & 1) != 0 ? -1 : 1, &best);
    ZLVmodel *m = build(s);
    setmode(ZLVgetenv(m), MODES[1], 1);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0.0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_INACTIVETOLAZY", 2), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectoptimal(m, best);
  }
}

}  // namespace

// Restart requests only raise the level, and only while the search has done fewer restarts than
// its limit: 50 for a linear search, 10 with SOS constraints.
class MipFlagRestart : public miptest::MipEnv {};

TEST_F(MipFlagRestart, RequestsStopAtTheRestartLimit) {
  for (int withsos : {0, 1}) {
    SCOPED_TRACE(withsos != 0 ? "SOS" : "linear");
    double best = 0;
    ZLVmodel *m = build(knapsacks(3, 8, 1, &best));
    if (withsos != 0) {
      const int types[1] = {1};
      const int beg[1] = {0};
      const int ind[2] = {0, 1};
      const double weight[2] = {1, 2};
      ASSERT_EQ(ZLVaddsos(m, 1, 2, types, beg, ind, weight), 0);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
    }
    zelvon::workctr wc;
    zelvon::workctrinit(&wc, 0);
    zelvon::mipsearch *s = nullptr;
    ASSERT_EQ(zelvon::mipsetup(m, nullptr, &s, &wc), 0);
    const int32_t limit = withsos != 0 ? 10 : 50;
    EXPECT_EQ(s->restartlimit, limit);
    struct step {
      int32_t done, level, expected;
    } steps[] = {{0, 1, 1}, {0, 4, 4}, {0, 1, 4}, {limit - 1, 4, 4}};
    s->restartlevel = 0;
    for (const step &st : steps) {
      s->restartsdone = st.done;
      zelvon::mipflagrestart(s, st.level);
      EXPECT_EQ(s->restartlevel, st.expected) << st.done << " " << st.level;
    }
    for (int32_t done : {limit, limit + 1}) {
      s->restartlevel = 0;
      s->restartsdone = done;
      zelvon::mipflagrestart(s, 1);
      EXPECT_EQ(s->restartlevel, 0) << done;
    }
    s->restartsdone = 0;
    zelvon::mipfree(ZLVgetenv(m), &s);
  }
}

// The environment gates every request: none while ZELV_PAR_MIPLIM is 1e100, Presolve is 0 or
// ZELV_PAR_PREMAKEEQ is set, and below level 4 none while ZELV_PAR_MIPSEARCHSTRATEGY is 0.
TEST_F(MipFlagRestart, SettingsGateTheRequests) {
  struct gatecase {
    const char *what;
    const char *param;
    double value;
    int32_t level;
    int ok;       // miprestartok
    int32_t got;  // the level afterwards
  };
  const gatecase cases[] = {
      {"defaults", "", 0, 1, 1, 1},
      {"MIPLIM at 1e100", "ZELV_PAR_MIPLIM", 1e100, 4, 0, 0},
      {"MIPLIM finite", "ZELV_PAR_MIPLIM", 1e6, 2, 1, 2},
      {"Presolve 0", "Presolve", 0, 4, 0, 0},
      {"PREMAKEEQ set", "ZELV_PAR_PREMAKEEQ", 0.5, 4, 0, 0},
      {"search strategy 0", "ZELV_PAR_MIPSEARCHSTRATEGY", 0, 3, 1, 0},
      {"search strategy 0, level 4", "ZELV_PAR_MIPSEARCHSTRATEGY", 0, 4, 1, 4},
      {"search strategy 1", "ZELV_PAR_MIPSEARCHSTRATEGY", 1, 3, 1, 3},
  };
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.what);
    double best = 0;
    ZLVmodel *m = build(knapsacks(3, 8, 1, &best));
    ZLVenv *e = ZLVgetenv(m);
    zelvon::workctr wc;
    zelvon::workctrinit(&wc, 0);
    zelvon::mipsearch *s = nullptr;
    ASSERT_EQ(zelvon::mipsetup(m, nullptr, &s, &wc), 0);
    // The gates read the search's environment as it is when the request is raised.
    if (c.param[0] != '\0') {
      const bool isint = std::string(c.param) == "Presolve" || std::string(c.param) == "ZELV_PAR_MIPSEARCHSTRATEGY";
      ASSERT_EQ(isint ? ZLVsetintparam(e, c.param, static_cast<int>(c.value)) : ZLVsetdblparam(e, c.param, c.value), 0);
    }
    EXPECT_EQ(zelvon::miprestartok(zelvon::mipenv(s)), c.ok);
    s->restartlevel = 0;
    zelvon::mipflagrestart(s, c.level);
    EXPECT_EQ(s->restartlevel, c.got);
    zelvon::mipfree(e, &s);
  }
}

// A restart is due at 50 ZELV_PAR_MIPLIM sqrt(threads) nodes in the first tree snapshot on the
// chain of searches, from the fifth sub-model attempt on.
TEST_F(MipFlagRestart, DueAtTheThresholdOfTheFirstSnapshot) {
  double best = 0;
  ZLVmodel *m = build(knapsacks(3, 8, 1, &best));
  zelvon::workctr wc;
  zelvon::workctrinit(&wc, 0);
  zelvon::mipsearch *s = nullptr;
  zelvon::mipsearch *earlier = nullptr;
  ASSERT_EQ(zelvon::mipsetup(m, nullptr, &s, &wc), 0);
  ASSERT_EQ(zelvon::mipsetup(m, nullptr, &earlier, &wc), 0);
  s->workercount = 16;
  EXPECT_EQ(zelvon::miprestartthresh(s), 50.0 * 510.0 * 4.0);
  s->workercount = 1;
  EXPECT_EQ(zelvon::miprestartthresh(s), 50.0 * 510.0);
  s->workercount = 16;
  s->restartfrom = earlier;
  struct duecase {
    const char *what;
    int32_t submodels;
    double own, earlier;  // snapshot nodes of the search and of the one it continues
    int due;
  } cases[] = {
      {"four attempts", 4, 0, 102000, 0},
      {"the earlier snapshot at the threshold", 5, 0, 102000, 1},
      {"the earlier snapshot below it", 5, 0, 101999, 0},
      {"the search's own snapshot comes first", 6, 50, 102000, 0},
      {"its own at the threshold", 6, 102000, 0, 1},
      {"no snapshot on the chain", 9, 0, 0, 0},
  };
  for (const duecase &c : cases) {
    SCOPED_TRACE(c.what);
    s->submodels = c.submodels;
    s->snapnodes = c.own;
    earlier->snapnodes = c.earlier;
    EXPECT_EQ(zelvon::miprestartdue(s), c.due);
  }
  s->restartfrom = nullptr;
  zelvon::mipfree(ZLVgetenv(m), &earlier);
  zelvon::mipfree(ZLVgetenv(m), &s);
}

namespace {

// A presolve that removes most of a model stops early and suggests a restart, which the search's
// set-up takes at once (level 4): the search dives and restarts before any root of its own, and
// the rebuilt model's search solves the rest. A presolve that removes little suggests nothing,
// and the search runs its root.
class MipSetupRestart : public miptest::MipEnv {};

// A knapsack pair with a block of columns that no row holds: at cost 1 in a minimisation (-1 in
// a maximisation) each lies at 0 in every optimal point, and presolve removes the whole block.
// The block must outweigh four fifths of all columns by 10000 for presolve to suggest a restart
// (and stop): the presolve of the rebuilt model then removes what the first one left.
mipdef withblock(unsigned seed, int sense, int block, double *best) {
  mipdef s = knapsacks(seed, 16, sense, best);
  s.lb.assign(s.obj.size(), 0.0);
  s.ub.assign(s.obj.size(), 1.0);
  s.vtype.assign(s.obj.size(), 'B');
  // A looser copy of the first row: a presolve that runs to its end drops it.
  miptest::row looser = s.rows[0];
  looser.rhs += 1;
  s.rows.push_back(looser);
  for (int j = 0; j < block; ++j) s.addcol(sense < 0 ? -1.0 : 1.0, 0.0, 1.0, j % 3 == 0 ? 'C' : 'B');
  return s;
}

TEST_F(MipSetupRestart, LargeRemovalsRestartBeforeTheRoot) {
  struct setupcase {
    const char *what;
    int block;          // removable columns beside the knapsacks
    int prerestart;     // ZELV_PAR_PRERESTART
    double miplim;      // ZELV_PAR_MIPLIM
    int32_t level;      // the search's restart level after the solve
    int restarted;      // the restart was taken before the root
    int32_t suggested;  // the presolve suggested a restart (the search's record of it)
  };
  const setupcase cases[] = {
      {"large removal", 50200, 1, 510, 4, 1, 1},
      {"large removal, no suggestion asked for", 50200, 0, 510, 0, 0, 0},
      {"large removal, restarts off", 50200, 1, 1e100, 0, 0, 0},
      {"removal below the threshold", 40000, 1, 510, 0, 0, 0},
      {"nothing to remove", 0, 1, 510, 0, 0, 0},
  };
  for (const setupcase &c : cases) {
    for (unsigned seed = 1; seed <= 2; ++seed) {
      for (int threads : {1, 3}) {
        const int sense = seed == 1 ? -1 : 1;
        SCOPED_TRACE(std::string(c.what) + " seed " + std::to_string(seed) + " threads " + std::to_string(threads));
        double best = 0;
        ZLVmodel *m = build(withblock(seed, sense, c.block, &best));
        ASSERT_NE(m, nullptr);
        miptest::logrec log;
        miptest::capturelog(m, &log);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PRERESTART", c.prerestart), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_MIPLIM", c.miplim), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        expectoptimal(m, best);
        ASSERT_NE(m->presolved, nullptr);
        const zelvon::mipsearch *s = m->presolved->search;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->restartlevel, c.level);
        // Set-up takes the suggestion from the transform into the search's record: the
        // transform's is spent in every case, the search's stays for the restart to count.
        EXPECT_EQ(s->prechanged, c.suggested);
        ASSERT_NE(m->pretrans, nullptr);
        EXPECT_EQ(m->pretrans->restart, 0);
        int summaries = 0;
        for (const std::string &l : log.lines) summaries += l.rfind("Presolved: ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(summaries, c.restarted != 0 ? 2 : 1);
        EXPECT_EQ(log.contains("Performing another presolve..."), c.restarted != 0);
        if (c.restarted != 0) {
          // One root restart, counted as one that presolve suggested (read from the search's
          // record: the transform's was cleared before the restart); the search's own root
          // never ran.
          EXPECT_EQ(s->restartsdone, 1);
          EXPECT_EQ(s->rootrestarts, 1);
          EXPECT_EQ(s->rootrestartssuggested, 1);
          EXPECT_EQ(s->rootdone, 0);
          EXPECT_EQ(s->rootpasses, 0);
          // The restart finished the search: a second optimize has nothing left to run.
          ASSERT_EQ(ZLVoptimize(m), 0);
          expectoptimal(m, best);
          EXPECT_EQ(m->presolved->search->rootdone, 0);
        } else {
          EXPECT_EQ(s->rootrestartssuggested, 0);
          EXPECT_EQ(s->rootdone, 1);
        }
        ZLVfreemodel(m);
        models.pop_back();
      }
    }
  }
}

// A node limit that stops the restart taken before the root: the search has explored nodes
// (those of the restart) but no root of its own, and a second optimize runs that root and
// reaches the optimum.
TEST_F(MipSetupRestart, LimitInTheRestartThenResume) {
  for (double limit : {1.0, 2.0, 3.0, 5.0}) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE("node limit " + std::to_string(limit) + " threads " + std::to_string(threads));
      double best = 0;
      ZLVmodel *m = build(withblock(3, 1, 50200, &best));
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PRERESTART", 1), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      // Without heuristics the restart's search finds its points in the tree.
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", limit), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      ASSERT_EQ(intattr(m, "Status"), ZLV_NODE_LIMIT);
      ASSERT_NE(m->presolved, nullptr);
      ASSERT_NE(m->presolved->search, nullptr);
      EXPECT_EQ(m->presolved->search->rootdone, 0);
      EXPECT_EQ(m->presolved->search->restartsdone, 1);
      ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 1e100), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, best);
      ZLVfreemodel(m);
      models.pop_back();
    }
  }
}

}  // namespace

namespace {

// What a user callback saw of a run with a restart: the log lines (where MESSAGE), the node
// counts of the MIP callbacks, and how many of them came after the restart's message; at the
// stopafter-th MIP callback after it the callback asks the run to stop.
struct carryrec {
  std::vector<std::string> lines;
  std::vector<double> nodes;
  int restartat = -1;  // index into nodes of the first MIP callback after the restart
  int stopafter = -1;
  bool nodesfell = false;
  ZLVmodel *model = nullptr;
};

int oncarry(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  auto *r = static_cast<carryrec *>(usrdata);
  if (where == ZLV_CB_MESSAGE) {
    char *msg = nullptr;
    if (ZLVcbget(cbdata, where, ZLV_CB_MSG_STRING, &msg) != 0) return 1;
    r->lines.push_back(msg);
    if (r->restartat < 0 && r->lines.back().rfind("Performing another presolve...", 0) == 0) {
      r->restartat = static_cast<int>(r->nodes.size());
    }
  } else if (where == ZLV_CB_MIP) {
    double nodes = 0.0;
    if (ZLVcbget(cbdata, where, ZLV_CB_MIP_NODCNT, &nodes) != 0) return 1;
    if (!r->nodes.empty() && nodes < r->nodes.back()) r->nodesfell = true;
    r->nodes.push_back(nodes);
    const int after = r->restartat >= 0 ? static_cast<int>(r->nodes.size()) - r->restartat : 0;
    if (r->stopafter > 0 && after == r->stopafter) ZLVterminate(r->model);
  }
  return 0;
}

// A model whose tree restarts after five nodes (no incumbent by then: heuristics are off).
ZLVmodel *restartingmodel(miptest::MipEnv &, ZLVmodel *m, int threads) {
  ZLVenv *e = ZLVgetenv(m);
  EXPECT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
  EXPECT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  EXPECT_EQ(ZLVsetdblparam(e, "ZELV_PAR_MIPLIM", 5), 0);
  EXPECT_EQ(ZLVsetintparam(e, "OutputFlag", 0), 0);
  return m;
}

// The Expl field of a node-log line (node, "*" and "H" lines), -1 for any other line.
double logexplored(const std::string &l) {
  if (l.size() < 12 || (l[0] != ' ' && l[0] != '*' && l[0] != 'H')) return -1.0;
  const std::string field = l.substr(1, 5);
  if (field.find_first_not_of(' ') == std::string::npos) return -1.0;
  if (field.find_first_not_of(" 0123456789") != std::string::npos) return -1.0;
  return std::stod(field);
}

// The explored count of the "Explored %.0f nodes" line, -1 without one.
double explored(const std::vector<std::string> &lines) {
  for (const std::string &l : lines) {
    if (l.rfind("Explored ", 0) == 0) return std::stod(l.substr(9));
  }
  return -1.0;
}

}  // namespace

// The lines of the log callback of a run, and a termination request at the restart's message
// (1 ZLVterminate of the model, 2 an interrupt signal, 0 none).
struct logstop {
  std::vector<std::string> lines;
  int how = 0;
  bool asked = false;
  ZLVmodel *model = nullptr;
};

void onlog(const char *msg, void *data) {
  auto *r = static_cast<logstop *>(data);
  r->lines.push_back(msg);
  if (r->how == 0 || r->asked || r->lines.back().rfind("Performing another presolve...", 0) != 0) {
    return;
  }
  r->asked = true;
  if (r->how == 1) {
    ZLVterminate(r->model);
  } else {
    std::raise(SIGINT);
  }
}

void capture(ZLVmodel *m, logstop *r) {
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "OutputFlag", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e, "LogToConsole", 0), 0);
  ASSERT_EQ(ZLVsetlogcallbackfuncenv(e, onlog, r), 0);
  r->model = m;
}

// The search after a restart carries the run on: the node log goes on (the incumbents found
// after the restart are reported, with the header and the root relaxation line once) and its
// counts add up; the user's callback keeps being called, with node counts that go on from the
// explored count, never back.
TEST_F(ThreadsMipRestart, LogCallbacksAndCountsGoOn) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    double best = 0;
    ZLVmodel *m = restartingmodel(*this, build(miptest::dpknapsacks(4, 40, &best)), threads);
    logstop log;
    capture(m, &log);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectoptimal(m, best);
    int headers = 0, rootlines = 0, incumbents = 0;
    bool restarted = false;
    double last = -1.0, fell = 0.0;
    for (const std::string &l : log.lines) {
      headers += l.rfind("    Nodes    |", 0) == 0 ? 1 : 0;
      rootlines += l.rfind("Root relaxation:", 0) == 0 ? 1 : 0;
      restarted = restarted || l.rfind("Performing another presolve...", 0) == 0;
      const double expl = logexplored(l);
      if (expl < 0) continue;
      if (expl < last) fell = expl;
      last = expl;
      // The restart came after five nodes: the lines after it count on from there.
      if (restarted && (l[0] == '*' || l[0] == 'H') && expl > 5) ++incumbents;
    }
    ASSERT_TRUE(restarted) << "no restart";
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(rootlines, 1);
    EXPECT_EQ(fell, 0.0) << "the explored count of the node log went back";
    // No incumbent before the restart: the optimum was found after it, and its line shows.
    EXPECT_GT(incumbents, 0);
    const double count = dblattr(m, "NodeCount");
    EXPECT_EQ(explored(log.lines), count);
    EXPECT_LE(last, count);
  }
  for (int threads : {1, 3}) {
    SCOPED_TRACE("callback, threads " + std::to_string(threads));
    double best = 0;
    ZLVmodel *m = restartingmodel(*this, build(miptest::dpknapsacks(4, 40, &best)), threads);
    carryrec r;
    ASSERT_EQ(ZLVsetcallbackfunc(m, oncarry, &r), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectoptimal(m, best);
    ASSERT_GT(r.restartat, 0) << "no restart";
    const int after = static_cast<int>(r.nodes.size()) - r.restartat;
    EXPECT_GT(after, 10);
    EXPECT_FALSE(r.nodesfell);
    EXPECT_GT(r.nodes[static_cast<size_t>(r.restartat)],
              r.nodes[static_cast<size_t>(r.restartat) - 1]);
    // The callbacks come between nodes (between rounds with threads): the last one saw the
    // explored count of its time.
    const double count = dblattr(m, "NodeCount");
    EXPECT_GE(count, r.nodes.back());
    EXPECT_EQ(explored(r.lines), count);
  }
}

// A termination request reaches the search after a restart: at the restart's message (while the
// rebuilt model is presolved and its search is set up) from the log callback or by an interrupt
// signal, or later from the user's callback. The run ends interrupted where it was asked to.
TEST_F(ThreadsMipRestart, TerminateReachesTheSearchAfterARestart) {
  for (const int how : {1, 2}) {
    SCOPED_TRACE(how == 1 ? "terminate at the restart" : "interrupt signal at the restart");
    double best = 0;
    ZLVmodel *m = restartingmodel(*this, build(miptest::dpknapsacks(4, 40, &best)), 1);
    ZLVenv *e = ZLVgetenv(m);
    // The interrupt handler is installed for the runs of the command-line tool.
    const int apitype = e->apitype;
    if (how == 2) e->apitype = 6;
    logstop log;
    log.how = how;
    capture(m, &log);
    ASSERT_EQ(ZLVoptimize(m), 0);
    e->apitype = apitype;
    ASSERT_TRUE(log.asked) << "no restart";
    EXPECT_EQ(intattr(m, "Status"), ZLV_INTERRUPTED);
    // The restart came after five nodes: the search after it explored none.
    EXPECT_LE(dblattr(m, "NodeCount"), 6);
  }
  for (int threads : {1, 3}) {
    SCOPED_TRACE("callback, threads " + std::to_string(threads));
    double best = 0;
    // At the tenth MIP callback after the restart.
    ZLVmodel *m = restartingmodel(*this, build(miptest::dpknapsacks(4, 40, &best)), threads);
    carryrec r;
    r.model = m;
    r.stopafter = 10;
    ASSERT_EQ(ZLVsetcallbackfunc(m, oncarry, &r), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_GE(r.restartat, 0) << "no restart";
    EXPECT_EQ(intattr(m, "Status"), ZLV_INTERRUPTED);
    ASSERT_EQ(static_cast<int>(r.nodes.size()), r.restartat + 10);
    EXPECT_LE(dblattr(m, "NodeCount"), r.nodes.back() + 1);
  }
}

// The limits the user set hold across a restart: nodes and iterations count on from the search
// before it, and so do solutions (the first found after the restart, with a limit of one).
TEST_F(ThreadsMipRestart, LimitsHoldAcrossTheRestart) {
  struct limitcase {
    const char *param;
    double value;
    int status;
    const char *attr;
  } cases[] = {{"NodeLimit", 40, ZLV_NODE_LIMIT, "NodeCount"},
               {"SolutionLimit", 1, ZLV_SOLUTION_LIMIT, "SolCount"},
               {"IterationLimit", 300, ZLV_ITERATION_LIMIT, "IterCount"}};
  for (const limitcase &c : cases) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.param) + " threads " + std::to_string(threads));
      double best = 0;
      ZLVmodel *m = restartingmodel(*this, build(miptest::dpknapsacks(4, 40, &best)), threads);
      ASSERT_EQ(ZLVsetparam(ZLVgetenv(m), c.param, std::to_string(c.value).c_str()), 0);
      carryrec r;
      ASSERT_EQ(ZLVsetcallbackfunc(m, oncarry, &r), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      ASSERT_GE(r.restartat, 0) << "no restart";
      EXPECT_EQ(intattr(m, "Status"), c.status);
      const double count =
          std::string(c.attr) == "SolCount" ? intattr(m, c.attr) : dblattr(m, c.attr);
      EXPECT_GE(count, c.value);
      // A node or iteration limit is tested between nodes: the node that passes it finishes.
      EXPECT_LE(count, c.value + (std::string(c.param) == "IterationLimit" ? 100 : 1));
      EXPECT_FALSE(r.nodesfell);
    }
  }
}

namespace {

// The vectors a user callback exchanges with the search after a restart, checked against the
// model as the user built it: the solutions it is told of (where MIPSOL) are feasible points of
// the model with the reported objective, the node relaxations (where MIPNODE) lie in the
// model's bounds, and at the first node after the restart it hands over the enumerated optimum
// (taken as the new incumbent) and a cut that the optimum satisfies with equality.
struct vectorrec {
  const mipdef *model = nullptr;
  std::vector<double> bestx;
  double best = 0.0;
  bool restarted = false;
  bool handed = false;
  int solsafter = 0;
  int relsafter = 0;
  double handedobj = 1e101;
  std::vector<std::string> faults;
};

double objective(const mipdef &d, const std::vector<double> &x) {
  double v = 0.0;
  for (size_t j = 0; j < x.size(); ++j) v += d.obj[j] * x[j];
  return v;
}

bool satisfies(const mipdef &d, const std::vector<double> &x) {
  for (size_t j = 0; j < x.size(); ++j) {
    const double v = x[j];
    if (v < d.lb[j] - 1e-6 || v > d.ub[j] + 1e-6 || std::fabs(v - std::round(v)) > 1e-6) {
      return false;
    }
  }
  for (const miptest::row &r : d.rows) {
    double a = 0.0;
    for (const auto &t : r.terms) a += t.second * x[static_cast<size_t>(t.first)];
    if (a > r.rhs + 1e-6) return false;
  }
  return true;
}

int onvectors(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  auto *r = static_cast<vectorrec *>(usrdata);
  const mipdef &d = *r->model;
  const int n = static_cast<int>(d.obj.size());
  if (where == ZLV_CB_MESSAGE) {
    char *msg = nullptr;
    if (ZLVcbget(cbdata, where, ZLV_CB_MSG_STRING, &msg) != 0) return 1;
    if (std::string(msg).rfind("Performing another presolve...", 0) == 0) r->restarted = true;
    return 0;
  }
  if (!r->restarted) return 0;
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  if (where == ZLV_CB_MIPSOL) {
    double obj = 0.0;
    if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x.data()) != 0) return 1;
    if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_OBJ, &obj) != 0) return 1;
    ++r->solsafter;
    if (!satisfies(d, x)) r->faults.push_back("a MIPSOL point violates the model");
    if (std::fabs(objective(d, x) - obj) > 1e-6) r->faults.push_back("a MIPSOL objective differs");
  } else if (where == ZLV_CB_MIPNODE) {
    int status = 0;
    if (ZLVcbget(cbdata, where, ZLV_CB_MIPNODE_STATUS, &status) != 0) return 1;
    if (status != ZLV_OPTIMAL) return 0;
    if (ZLVcbget(cbdata, where, ZLV_CB_MIPNODE_REL, x.data()) != 0) return 1;
    ++r->relsafter;
    for (double v : x) {
      if (v < -1e-6 || v > 1 + 1e-6) r->faults.push_back("a node relaxation leaves the bounds");
    }
    if (r->handed) return 0;
    r->handed = true;
    double inc = 0.0;
    if (ZLVcbget(cbdata, where, ZLV_CB_MIPNODE_OBJBST, &inc) != 0) return 1;
    std::vector<int> ind(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) ind[static_cast<size_t>(j)] = j;
    // Maximised: the values times the columns are at most the optimum.
    if (ZLVcbcut(cbdata, n, ind.data(), d.obj.data(), '<', r->best) != 0) return 1;
    if (inc < r->best - 0.5 && ZLVcbsolution(cbdata, r->bestx.data(), &r->handedobj) != 0) return 1;
    if (inc >= r->best - 0.5) r->handedobj = r->best;
  }
  return 0;
}

}  // namespace

// The model with two columns in front that the first presolve removes (a fixed one and one in
// no row), so that the run's presolved model and the user's model number their columns apart.
mipdef withremovable(const mipdef &d, double *best) {
  mipdef e;
  e.sense = d.sense;
  e.addcol(3, 1, 1, 'B');
  e.addcol(5, 0, 1, 'B');
  for (size_t j = 0; j < d.obj.size(); ++j) e.addcol(d.obj[j], 0, 1, 'B');
  e.rows = d.rows;
  for (miptest::row &r : e.rows) {
    for (auto &t : r.terms) t.first += 2;
  }
  *best += 8;
  return e;
}

TEST_F(ThreadsMipRestart, CallbackVectorsMapAcrossTheRestart) {
  int restarts = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads));
      double best = 0;
      const mipdef d = withremovable(knapsacks(seed, 16, -1, &best), &best);
      vectorrec r;
      r.model = &d;
      r.best = best;
      const int n = static_cast<int>(d.obj.size());
      for (int mask = 0; mask < (1 << n) && r.bestx.empty(); ++mask) {
        std::vector<double> x(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) x[static_cast<size_t>(j)] = (mask >> j) & 1;
        if (satisfies(d, x) && objective(d, x) == best) r.bestx = x;
      }
      ASSERT_FALSE(r.bestx.empty());
      ZLVmodel *m = restartingmodel(*this, build(d), threads);
      ASSERT_EQ(ZLVsetcallbackfunc(m, onvectors, &r), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, best);
      for (const std::string &f : r.faults) ADD_FAILURE() << f;
      if (!r.restarted || !r.handed) continue;
      ++restarts;
      EXPECT_GT(r.relsafter, 0);
      // The optimum handed over was taken (or the search held it already).
      EXPECT_EQ(r.handedobj, best);
    }
  }
  EXPECT_GE(restarts, 6);
}
