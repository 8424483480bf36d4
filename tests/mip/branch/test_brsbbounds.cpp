// The children of a column chosen by strong branching start from what its trials proved: each
// child's node bound is its child LP's optimum (checked against a cold solve of that LP) when
// its trial solved that LP, and stays at the parent's bound when the trial proves nothing (it
// stopped at its iteration limit, or did not run); a trial's reported value above its duals'
// bound never raises it. Trees whose children start so still end at the enumerated optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "mip/branch/branch.h"
#include "mip/mip.h"
#include "miptest.h"
#include "model/model.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

// max 8 a + 11 b + 6 c + 4 d (as a minimization) over binaries with 5 a + 7 b + 4 c + 3 d <= 14:
// the LP sets a = b = 1, c = 1/2 (value -22); the child c = 0 has value -21 - 2/3, the child
// c = 1 has value -21 - 6/7.
miptest::mipdef knapsack4() {
  miptest::mipdef d;
  d.obj = {-8, -11, -6, -4};
  d.lb.assign(4, 0.0);
  d.ub.assign(4, 1.0);
  d.vtype = "BBBB";
  d.rows = {miptest::row{{{0, 5}, {1, 7}, {2, 4}, {3, 3}}, '<', 14}};
  return d;
}

// max 5 x + 4 y + 3 z (as a minimization) over x, y, z integer in [0, 3] with
// 2 x + 3 y + z <= 5.5 and 4 x + y + 2 z <= 11.5.
miptest::mipdef smallint() {
  miptest::mipdef d;
  d.obj = {-5, -4, -3};
  d.lb = {0, 0, 0};
  d.ub = {3, 3, 3};
  d.vtype = "III";
  d.rows = {miptest::row{{{0, 2}, {1, 3}, {2, 1}}, '<', 5.5},
            miptest::row{{{0, 4}, {1, 1}, {2, 2}}, '<', 11.5}};
  return d;
}

struct sbboundcase {
  const char *name;
  int sbiters;    // ZELV_PAR_SBMAXITERS: -1 automatic, -2 no limit, 1 one iteration per trial
  int varbranch;  // VarBranch: -1 automatic, 3 full strong branching
  bool inflate;   // every optimal trial reports an objective one above its LP's
};

const sbboundcase sbcases[] = {
    {"automatic", -1, -1, false},
    {"no iteration limit", -2, -1, false},
    {"one iteration per trial", 1, -1, false},
    {"inflated trial values", -2, -1, true},
    {"full strong branching", -2, 3, false},
};

void applysettings(ZLVmodel *m, const sbboundcase &c) {
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_NODEPROBE", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_DISJOINT", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", c.sbiters), 0);
  ASSERT_EQ(ZLVsetintparam(e, "VarBranch", c.varbranch), 0);
}

// The status of the last trial of every (column, side), and the inflation of the reported
// values when asked for.
struct trialseen {
  std::map<std::pair<int32_t, int>, int> status;
  bool inflate = false;
};

void seetrial(ZLVmodel *lp, int32_t col, int up, int status, double objval, double, void *data) {
  auto *t = static_cast<trialseen *>(data);
  t->status[{col, up}] = status;
  if (t->inflate && status == ZLV_OPTIMAL && lp->lpinfo != nullptr) lp->lpinfo->objval = objval + 1.0;
}

class StrongBranchChildBounds : public miptest::MipEnv {
 protected:
  void SetUp() override {
    miptest::MipEnv::SetUp();
    brsettrialobserver(seetrial, &seen);
  }
  void TearDown() override {
    brsettrialobserver(nullptr, nullptr);
    miptest::MipEnv::TearDown();
  }
  trialseen seen;
};

miptest::mipdef knapsack16() {
  double best = 0;
  return miptest::knapsacks(21, 16, -1, &best);
}

// The root of each fixture branched once: a child whose trial ended optimal starts at its LP's
// optimum (a cold solve of the child's LP), one whose trial stopped early or did not run starts
// at the parent's bound, and an inflated reported value never gets in.
TEST_F(StrongBranchChildBounds, ChildrenStartFromTheirProvenBounds) {
  const struct {
    const char *name;
    miptest::mipdef (*make)();
  } fixtures[] = {{"knapsack", knapsack4}, {"two rows", smallint}, {"16 items", knapsack16}};
  int raised = 0, kept = 0;
  for (const auto &fx : fixtures) {
    for (const sbboundcase &c : sbcases) {
      SCOPED_TRACE(std::string(fx.name) + ", " + c.name);
      seen.status.clear();
      seen.inflate = c.inflate;
      ZLVmodel *m = build(fx.make());
      applysettings(m, c);
      if (HasFatalFailure()) return;
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *s = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
      mipworker *w = s->workers[0];
      w->work = &wc;
      ZLVenv *env = mipenv(s);
      mipnode *root = nullptr;
      ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
      ASSERT_EQ(nodeprocess(root, w, &wc), 0);
      ASSERT_EQ(root->data->status, NODE_BRANCH);
      const double z = root->data->lpval;
      const double parent = root->data->bound;
      w->stackn = 0;
      seen.status.clear();
      ASSERT_EQ(brbranch(root, w, &wc), 0);
      if (root->data->status != NODE_BRANCH) {
        // Strong branching fixed a column: the node is solved again, no child is made.
        EXPECT_EQ(w->stackn, 0);
      }
      for (int32_t k = 0; k < w->stackn; ++k) {
        const mipnode *kid = w->stack[k];
        const int dir = kid->data->brdir == '<' ? 0 : 1;
        const int32_t j = kid->data->brcol;
        const double v = kid->data->brval;
        std::vector<double> lb(w->dom->lb, w->dom->lb + s->prob.n);
        std::vector<double> ub(w->dom->ub, w->dom->ub + s->prob.n);
        (dir == 0 ? ub[j] : lb[j]) = dir == 0 ? std::floor(v) : std::ceil(v);
        ZLVmodel *fresh = nullptr;
        ASSERT_EQ(mipbuildlprelax(s, lb.data(), ub.data(), &fresh), 0);
        ASSERT_EQ(miprelaxsolve(fresh, 1, nullptr, nullptr, &wc), 0);
        ASSERT_EQ(fresh->status, ZLV_OPTIMAL) << "side " << dir;
        const double fval = fresh->lpinfo->objval;
        mdlfree(&fresh);
        const auto it = seen.status.find({j, dir});
        const bool solved = it != seen.status.end() && it->second == ZLV_OPTIMAL;
        if (solved) {
          EXPECT_NEAR(kid->data->bound, std::max(parent, fval), 1e-6 * (1.0 + std::fabs(fval)))
              << "side " << dir;
          if (kid->data->bound > z + 1e-6 * (1.0 + std::fabs(z))) ++raised;
        } else {
          EXPECT_EQ(kid->data->bound, parent) << "side " << dir << " raised without a proof";
          if (fval > z + 1e-6 * (1.0 + std::fabs(z))) ++kept;
        }
      }
      for (int32_t k = 0; k < w->stackn; ++k) noderelease(env, w->stack[k], nullptr, NODE_GONE);
      w->stackn = 0;
      w->current = nullptr;
      nodefreelevel(env, root, 2);
      nodefreelevel(env, root, 0);
      mipfree(env, &s);
    }
  }
  // The fixtures show both: children raised to a proven bound, and children above their
  // parent left at its bound by trials that stopped short.
  EXPECT_GT(raised, 10);
  EXPECT_GT(kept, 0);
}

// A vertex cover (a row x_i + x_j >= 1 per edge) of an odd cycle of 21 nodes with 20 random
// chords and costs 10 to 12: a root LP with many columns at 1/2, none of them with pseudocosts.
miptest::mipdef chordcover(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> cost(10, 12);
  const int n = 21;
  std::uniform_int_distribution<int> pick(0, n - 1);
  miptest::mipdef d;
  for (int j = 0; j < n; ++j) d.addcol(cost(rng), 0, 1, 'B');
  auto edge = [&](int a, int b) { d.rows.push_back(miptest::row{{{a, 1.0}, {b, 1.0}}, '>', 1}); };
  for (int j = 0; j < n; ++j) edge(j, (j + 1) % n);
  for (int k = 0; k < 20; ++k) {
    const int a = pick(rng), b = pick(rng);
    if (a != b) edge(a, b);
  }
  return d;
}

void countround(int32_t, int32_t, int taken, int, void *data) { *static_cast<int *>(data) += taken; }

// Strong branching over a given number of candidates, with one thread (the sequential round)
// and with two and four (the round split over parallel jobs): the children of the chosen column
// start at their LPs' optima (cold solves of the children's LPs) either way, and a column chosen
// by both gets the same child bounds from the jobs as from the sequential round.
TEST_F(StrongBranchChildBounds, JobsHandBackTheProvenBounds) {
  int raised = 0, compared = 0;
  for (unsigned seed : {3u, 4u, 9u}) {
    const miptest::mipdef def = chordcover(seed);
    std::map<int32_t, std::pair<double, double>> onethread;  // column -> child bounds
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads));
      int taken = 0;
      brsetjobobserver(countround, &taken);
      ZLVmodel *m = build(def);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXCANDS", 12), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", -2), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *s = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
      mipworker *w = s->workers[0];
      w->work = &wc;
      ZLVenv *env = mipenv(s);
      mipnode *root = nullptr;
      ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
      ASSERT_EQ(nodeprocess(root, w, &wc), 0);
      ASSERT_EQ(root->data->status, NODE_BRANCH);
      const double z = root->data->lpval;
      const double parent = root->data->bound;
      w->stackn = 0;
      ASSERT_EQ(brbranch(root, w, &wc), 0);
      brsetjobobserver(nullptr, nullptr);
      EXPECT_EQ(taken, threads > 1 ? 1 : 0) << "the round was not split over the jobs as asked";
      ASSERT_EQ(w->stackn, 2);
      double bound[2] = {0, 0};
      int32_t col = -1;
      for (int32_t k = 0; k < w->stackn; ++k) {
        const mipnode *kid = w->stack[k];
        const int dir = kid->data->brdir == '<' ? 0 : 1;
        const int32_t j = kid->data->brcol;
        col = j;
        std::vector<double> lb(w->dom->lb, w->dom->lb + s->prob.n);
        std::vector<double> ub(w->dom->ub, w->dom->ub + s->prob.n);
        (dir == 0 ? ub[j] : lb[j]) = dir == 0 ? std::floor(kid->data->brval) : std::ceil(kid->data->brval);
        ZLVmodel *fresh = nullptr;
        ASSERT_EQ(mipbuildlprelax(s, lb.data(), ub.data(), &fresh), 0);
        ASSERT_EQ(miprelaxsolve(fresh, 1, nullptr, nullptr, &wc), 0);
        ASSERT_EQ(fresh->status, ZLV_OPTIMAL) << "side " << dir;
        const double fval = fresh->lpinfo->objval;
        mdlfree(&fresh);
        EXPECT_NEAR(kid->data->bound, std::max(parent, fval), 1e-6 * (1.0 + std::fabs(fval)))
            << "column " << j << " side " << dir;
        if (kid->data->bound > z + 1e-6 * (1.0 + std::fabs(z))) ++raised;
        bound[dir] = kid->data->bound;
      }
      if (threads == 1) {
        onethread[col] = {bound[0], bound[1]};
      } else if (onethread.count(col) != 0) {
        EXPECT_EQ(onethread[col].first, bound[0]) << "column " << col;
        EXPECT_EQ(onethread[col].second, bound[1]) << "column " << col;
        ++compared;
      }
      for (int32_t k = 0; k < w->stackn; ++k) noderelease(env, w->stack[k], nullptr, NODE_GONE);
      w->stackn = 0;
      w->current = nullptr;
      nodefreelevel(env, root, 2);
      nodefreelevel(env, root, 0);
      mipfree(env, &s);
    }
  }
  EXPECT_GT(raised, 10);
  EXPECT_GT(compared, 0);
}

// Whole solves with the children's bounds raised so, against the enumerated optimum.
TEST_F(StrongBranchChildBounds, TreesEndAtTheOptimum) {
  for (const sbboundcase &c : sbcases) {
    SCOPED_TRACE(c.name);
    seen.inflate = c.inflate;
    for (unsigned seed : {21u, 23u, 29u}) {
      double best = 0;
      const miptest::mipdef def = miptest::knapsacks(seed, 16, -1, &best);
      ZLVmodel *m = build(def);
      applysettings(m, c);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, best);
    }
    std::mt19937 rng(2719);
    for (int trial = 0; trial < 4; ++trial) {
      const miptest::mipdef def = miptest::randommip(rng, 9 + trial % 2, 4, trial % 2 == 0 ? 2 : 1);
      const auto points = miptest::feasiblepoints(def);
      ZLVmodel *m = build(def);
      applysettings(m, c);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
      miptest::expectenumeratedanswer(m, def, points);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
