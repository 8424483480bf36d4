// The candidate pre-filters: branch priorities taken into the search's columns, values beyond
// 1e6, integer columns whose integrality the search found implied, and the tight equality rows
// of a set-partitioning model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "branch/brroot.h"
#include "miptest.h"
#include "mip/mip.h"
#include "runtime/memory.h"

namespace {

using namespace zelvon;

class BranchPrefilter : public miptest::MipEnv {};

// Each filter keeps order and moves what it keeps to the front; a filter that would keep nothing
// keeps everything, and with fewer than two candidates of the highest priority nothing else runs.
TEST_F(BranchPrefilter, FiltersInTheirOrder) {
  struct filtercase {
    const char *what;
    std::vector<int32_t> prio;  // empty: no priorities
    std::string relaxed;        // implied-integer marks, empty: none
    std::vector<double> x;
    std::vector<int32_t> cand;
    std::vector<int32_t> kept;
  };
  const std::vector<filtercase> cases = {
      {"nothing to filter", {}, "", {0.5, 0.5, 0.5}, {2, 0, 1}, {2, 0, 1}},
      {"highest priority", {1, 3, 3}, "", {0.5, 0.5, 0.5}, {0, 2, 1}, {2, 1}},
      {"one of the highest priority stops the filters", {0, 3, 0}, "", {0.5, 2e6, 0.5}, {0, 1, 2}, {1}},
      {"negative priorities", {-4, -2, -2}, "", {0.5, 0.5, 0.5}, {0, 1, 2}, {1, 2}},
      {"huge values", {}, "", {0.5, 2e6, 0.5}, {1, 0, 2}, {0, 2}},
      {"only huge values", {}, "", {3e6, 2e6, 0.5}, {1, 0}, {1, 0}},
      {"implied integers give way", {}, "ICI", {0.5, 0.5, 0.5}, {1, 2, 0}, {2, 0}},
      {"only implied integers", {}, "CCI", {0.5, 0.5, 0.5}, {1, 0}, {1, 0}},
  };
  for (const filtercase &c : cases) {
    SCOPED_TRACE(c.what);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(build(brtest::smallintmodel())), 0);
    mipsearch *s = r.s;
    if (!c.prio.empty()) {
      s->brprio = static_cast<int32_t *>(envcalloc(r.env, 3, sizeof(int32_t)));
      for (int j = 0; j < 3; ++j) s->brprio[j] = c.prio[j];
    }
    if (!c.relaxed.empty()) {
      envfree(r.env, s->relaxinttypes);
      s->relaxinttypes = static_cast<char *>(envmalloc(r.env, 3 + static_cast<size_t>(s->prob.m)));
      for (int j = 0; j < 3; ++j) s->relaxinttypes[j] = c.relaxed[j];
      for (int32_t i = 0; i < s->prob.m; ++i) s->relaxinttypes[3 + i] = 'C';
    }
    std::vector<int32_t> cand = c.cand;
    int32_t n = static_cast<int32_t>(cand.size());
    ASSERT_EQ(brprefilter(s, r.w->dom->lb, r.w->dom->ub, c.x.data(), cand.data(), &n, &r.wc), 0);
    cand.resize(static_cast<size_t>(n));
    EXPECT_EQ(cand, c.kept);
  }
}

// The group filter keeps, in order, the candidates of the groups that hold the most of them,
// and keeps every candidate when no group holds two.
TEST_F(BranchPrefilter, GroupFilterKeepsTheLargestGroups) {
  struct groupcase {
    const char *what;
    std::vector<int32_t> group;  // per column
    std::vector<int32_t> cand;
    std::vector<int32_t> kept;
  };
  const std::vector<groupcase> cases = {
      {"one candidate", {0, 0, 0}, {2}, {2}},
      {"every group alone", {0, 1, 2, 3}, {3, 1, 0}, {3, 1, 0}},
      {"one group of two", {5, 1, 5, 2}, {3, 2, 1, 0}, {2, 0}},
      {"two largest groups", {4, 4, 7, 7, 1}, {4, 3, 0, 2, 1}, {3, 0, 2, 1}},
      {"three against two", {0, 0, 0, 9, 9}, {4, 3, 1, 0, 2}, {1, 0, 2}},
      {"columns outside the candidates count nothing", {3, 3, 3, 8, 8}, {0, 3, 4}, {3, 4}},
  };
  for (const groupcase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> cand = c.cand;
    int32_t n = static_cast<int32_t>(cand.size());
    ASSERT_EQ(brgroupfilter(env, c.group.data(), cand.data(), &n, nullptr), 0);
    cand.resize(static_cast<size_t>(n));
    EXPECT_EQ(cand, c.kept);
  }
}

// A set-partitioning model: rows a = {0, 1, 2}, b = {2, 3}, c = {3, 4, 5} with every coefficient
// and right-hand side 1. The candidates whose equality rows hold the fewest unfixed columns stay.
TEST_F(BranchPrefilter, TightRowsOfAPartitioningModel) {
  miptest::mipdef d;
  d.obj = {0, 0, 0, 0, 0, 0};
  d.lb.assign(6, 0.0);
  d.ub.assign(6, 1.0);
  d.vtype = "BBBBBB";
  d.rows = {miptest::row{{{0, 1}, {1, 1}, {2, 1}}, '=', 1.0},
            miptest::row{{{2, 1}, {3, 1}}, '=', 1.0},
            miptest::row{{{3, 1}, {4, 1}, {5, 1}}, '=', 1.0}};
  struct tightcase {
    const char *what;
    std::vector<int32_t> fixed;  // columns fixed at 0
    std::vector<int32_t> cand;
    std::vector<int32_t> kept;
  };
  const std::vector<tightcase> cases = {
      {"row b is the shortest", {}, {0, 4, 3, 2}, {3, 2}},
      {"a fixing shortens row a", {1}, {0, 5, 3, 2}, {0, 3, 2}},
      {"fixings shorten row c", {4, 5}, {0, 3, 5}, {3, 5}},
  };
  for (const tightcase &c : cases) {
    SCOPED_TRACE(c.what);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(build(d)), 0);
    EXPECT_EQ(mipissetpart(r.s), 1);
    std::vector<double> lb(6, 0.0), ub(6, 1.0);
    for (int32_t j : c.fixed) ub[j] = 0.0;
    std::vector<int32_t> cand = c.cand;
    int32_t n = static_cast<int32_t>(cand.size());
    ASSERT_EQ(brtightrow(r.s, lb.data(), ub.data(), cand.data(), &n, &r.wc), 0);
    cand.resize(static_cast<size_t>(n));
    EXPECT_EQ(cand, c.kept);
  }
  // Not set partitioning: a coefficient of 2, or an inequality row.
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    miptest::mipdef e = d;
    if (variant == 0) e.rows[1].terms[0].second = 2.0;
    if (variant == 1) e.rows[2].sense = '<';
    brtest::rootnode r;
    ASSERT_EQ(r.setup(build(e)), 0);
    EXPECT_EQ(mipissetpart(r.s), 0);
  }
}

// Three knapsack rows 2 a + 2 b <= 3 over binary pairs (max 3 a + 2 b, 5 a + 4 b, 7 a + 3 b):
// without cuts the root leaves one column of each pair fractional.
miptest::mipdef threepairs() {
  miptest::mipdef d;
  d.obj = {-3, -2, -5, -4, -7, -3};
  d.lb.assign(6, 0.0);
  d.ub.assign(6, 1.0);
  d.vtype = "BBBBBB";
  for (int k = 0; k < 3; ++k) d.rows.push_back(miptest::row{{{2 * k, 2}, {2 * k + 1, 2}}, '<', 3.0});
  return d;
}

// Priorities given on the model reach the search's columns, and the root's branching column is
// the fractional one of the highest priority.
TEST_F(BranchPrefilter, PrioritiesDecideTheBranchingColumn) {
  int chosen = 0;
  for (const int varbranch : {2, -1}) {
    for (int32_t want = 0; want < 6; ++want) {
      SCOPED_TRACE("VarBranch " + std::to_string(varbranch) + " column " + std::to_string(want));
      ZLVmodel *m = build(threepairs());
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "VarBranch", varbranch), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0), 0);
      brtest::rootnode r;
      ASSERT_EQ(r.make(m), 0);
      ASSERT_EQ(r.root->data->status, NODE_BRANCH);
      const nodelpinfo *info = r.root->data->lp;
      bool fractional = false;
      for (int32_t k = 0; k < info->ncand[0]; ++k) fractional = fractional || info->cand[k] == want;
      if (!fractional || info->ncand[0] < 2) continue;
      int prio[6] = {0, 0, 0, 0, 0, 0};
      prio[want] = 7;
      ASSERT_EQ(ZLVsetintattrarray(m, "BranchPriority", 0, 6, prio), 0);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
      ASSERT_EQ(brpriotake(r.s, m), 0);
      ASSERT_NE(r.s->brprio, nullptr);
      EXPECT_EQ(r.s->brprio[want], 7);
      int32_t col = -1;
      ASSERT_EQ(brselect(r.root, r.w, &col, &r.wc), 0);
      // Strong branching may close or tighten the node instead of choosing.
      if (r.root->data->status == NODE_BRANCH) {
        EXPECT_EQ(col, want);
        ++chosen;
      }
    }
  }
  EXPECT_GE(chosen, 4);
}

}  // namespace
