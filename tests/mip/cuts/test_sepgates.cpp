// Which cut families a sweep runs: the levels resolved from Cuts and the family parameters, the
// pass index (100 at tree nodes), the model's shape, and the throttle of families at their
// automatic setting.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "searchenv.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class SepGates : public miptest::SearchEnv {
 protected:
  // A model of binaries under one knapsack row: wide (10 rows < columns) with 12 columns.
  mipsearch *model(int32_t ncols, const std::vector<std::pair<std::string, int>> &params) {
    miptest::mipdef d;
    for (int32_t j = 0; j < ncols; ++j) d.addcol(-1.0 - j, 0, 1, 'B');
    std::vector<std::pair<int32_t, double>> row;
    for (int32_t j = 0; j < ncols; ++j) row.push_back({j, 2.0 + j});
    d.rows.push_back({row, '<', 5.0});
    ZLVmodel *m = build(d);
    for (const auto &p : params) EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), p.first.c_str(), p.second), 0);
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    searches.push_back(search);
    return search;
  }
};

// The expected state of the families a case looks at.
struct gatecase {
  const char *name;
  int32_t ncols;
  std::vector<std::pair<std::string, int>> params;
  int32_t round;
  bool cover, implied, clique, projimplied, flowpath, network, zerohalf, modk, liftproject;
  int32_t mir, gmax;
};

TEST_F(SepGates, TableOfLevelsPassesAndShapes) {
  const std::vector<gatecase> cases = {
      // name, cols, params, round: cover implied clique proj flow net zh modk l&p, mir gmax
      {"defaults, first pass", 2, {}, 0, true, true, true, false, true, true, true, true, true, 1, 2},
      {"defaults, third pass", 2, {}, 2, true, true, true, false, true, true, true, true, false, 1, 2},
      // At tree nodes only the level-2 families run: cover and implied bound by default.
      {"defaults, tree", 2, {}, 100, true, true, false, false, false, false, false, false, false, 0,
       0},
      {"Cuts 2, tree", 2, {{"Cuts", 2}}, 100, true, true, true, false, true, false, true, false,
       false, 2, 0},
      {"Cuts 2, root", 2, {{"Cuts", 2}}, 0, true, true, true, true, true, true, true, true, true, 2,
       5},
      {"Cuts 3, root", 2, {{"Cuts", 3}}, 0, true, true, true, true, true, true, true, true, true, 2,
       15},
      {"Cuts 0 with CoverCuts 2", 2, {{"Cuts", 0}, {"CoverCuts", 2}}, 100, true, false, false,
       false, false, false, false, false, false, 0, 0},
      // Zero-half at level 2 runs in the tree only with aggressive cuts.
      {"ZeroHalfCuts 2, tree", 2, {{"ZeroHalfCuts", 2}}, 100, true, true, false, false, false,
       false, false, false, false, 0, 0},
      {"ZeroHalfCuts 2 with Cuts 2, tree", 2, {{"ZeroHalfCuts", 2}, {"Cuts", 2}}, 100, true, true,
       true, false, true, false, true, false, false, 2, 0},
      // Wide models: automatic zero-half and mod-k stop after the third pass, automatic Gomory
      // cuts (and with them automatic lift-and-project) never run without general integers.
      {"wide, pass 2", 12, {}, 2, true, true, true, false, true, true, true, true, false, 1, 0},
      {"wide, pass 3", 12, {}, 3, true, true, true, false, true, true, false, false, false, 1, 0},
      {"wide, pass 3, set levels", 12, {{"ZeroHalfCuts", 1}, {"ModKCuts", 1}}, 3, true, true, true,
       false, true, true, true, true, false, 1, 0},
      {"GomoryPasses 0", 2, {{"GomoryPasses", 0}}, 0, true, true, true, false, true, true, true,
       true, false, 1, 0},
      {"GomoryPasses 7", 2, {{"GomoryPasses", 7}}, 0, true, true, true, false, true, true, true,
       true, true, 1, 7},
      {"LiftProjectCuts 1 on a wide model", 12, {{"LiftProjectCuts", 1}}, 5, true, true, true,
       false, true, true, false, false, true, 1, 0},
      {"LiftProjectCuts 0", 2, {{"LiftProjectCuts", 0}}, 0, true, true, true, false, true, true,
       true, true, false, 1, 2},
      {"ModKCuts 0, ProjImpliedCuts 1", 2, {{"ModKCuts", 0}, {"ProjImpliedCuts", 1}}, 0, true,
       true, true, true, true, true, true, false, true, 1, 2},
      {"CliqueCuts 2, tree", 2, {{"CliqueCuts", 2}}, 100, true, true, true, false, false, false,
       false, false, false, 0, 0},
  };
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = model(c.ncols, c.params);
    ASSERT_NE(s, nullptr);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    const sepreading at = sepreadingtake(s, &wc);
    const sepgates g = sepgatesfor(s, node, c.round, nullptr, at);
    EXPECT_EQ(g.cover, c.cover);
    EXPECT_EQ(g.implied, c.implied);
    EXPECT_EQ(g.clique, c.clique);
    EXPECT_EQ(g.projimplied, c.projimplied);
    EXPECT_EQ(g.flowpath, c.flowpath);
    EXPECT_EQ(g.network, c.network);
    EXPECT_EQ(g.zerohalf, c.zerohalf);
    EXPECT_EQ(g.modk, c.modk);
    EXPECT_EQ(g.liftproject, c.liftproject);
    EXPECT_EQ(g.mir, c.mir);
    EXPECT_EQ(g.gmax, c.gmax);
    ASSERT_EQ(noderelease(env, node, nullptr, 0), 0);
  }
}

// The aggregation family runs when any of its rounding, flow cover and mixing levels is on.
TEST_F(SepGates, AggregationLevels) {
  struct aggcase {
    const char *name;
    std::vector<std::pair<std::string, int>> params;
    int32_t round;
    int32_t mir, flowcover, mixing;
  };
  const std::vector<aggcase> cases = {
      {"defaults, root", {}, 0, 1, 1, 0},
      {"defaults, tree", {}, 100, 0, 0, 0},
      {"MIRCuts 0, FlowCoverCuts 2, tree", {{"MIRCuts", 0}, {"FlowCoverCuts", 2}}, 100, 0, 2, 0},
      {"CutAggPasses 3, root", {{"CutAggPasses", 3}}, 0, 1, 1, 1},
      {"MixingCuts 1, tree", {{"MixingCuts", 1}}, 100, 0, 0, 0},
      {"MixingCuts 2, tree", {{"MixingCuts", 2}}, 100, 0, 0, 2},
  };
  for (const aggcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = model(2, c.params);
    ASSERT_NE(s, nullptr);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    const sepgates g = sepgatesfor(s, node, c.round, nullptr, sepreadingtake(s, &wc));
    EXPECT_EQ(g.mir, c.mir);
    EXPECT_EQ(g.flowcover, c.flowcover);
    EXPECT_EQ(g.mixing, c.mixing);
    ASSERT_EQ(noderelease(env, node, nullptr, 0), 0);
  }
}

// The throttle leaves out a family at its automatic setting whose slot costs too much, never
// one whose parameter is set; a throttled Gomory slot runs no Gomory pass, and the automatic
// lift-and-project gate still reads the pass bound from before the throttle.
TEST_F(SepGates, ThrottleOnlyTouchesAutomaticFamilies) {
  for (const int cover : {-1, 2}) {
    SCOPED_TRACE("CoverCuts " + std::to_string(cover));
    mipsearch *s = model(2, {{"CoverCuts", cover}});
    ASSERT_NE(s, nullptr);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    sepstats &block = s->pool->rootstats;
    for (const int32_t slot : {SEPSLOT_COVER, SEPSLOT_GOMORY, SEPSLOT_ZEROHALF}) {
      block.calls[slot] = 100.0;
      block.hits[slot] = 0.0;
      block.work[slot] = 2e7;
      s->ctr.watch[MIPSW_SEPSLOT + slot].work = 2e7;  // the whole search's work of the slot
    }
    const sepreading at = sepreadingtake(s, &wc);
    const sepgates g = sepgatesfor(s, node, 0, &block, at);
    EXPECT_EQ(g.cover, cover != -1);
    EXPECT_FALSE(g.zerohalf);
    EXPECT_EQ(g.gmax, 0);
    EXPECT_TRUE(g.liftproject);
    EXPECT_TRUE(g.implied);
    // Without a block nothing is throttled.
    const sepgates free = sepgatesfor(s, node, 0, nullptr, at);
    EXPECT_TRUE(free.cover);
    EXPECT_TRUE(free.zerohalf);
    EXPECT_EQ(free.gmax, 2);
    ASSERT_EQ(noderelease(env, node, nullptr, 0), 0);
  }
}

// The sweep checks the search's stop test before its first separator and after each one: a
// search that must stop gets no cut and no error, one that runs gets cuts of its knapsack.
TEST_F(SepGates, StoppedSearchGetsNoCut) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "running");
    miptest::mipdef d;
    for (int32_t j = 0; j < 5; ++j) d.addcol(-1.0 - 0.1 * j, 0, 1, 'B');
    d.rows.push_back({{{0, 5.0}, {1, 6.0}, {2, 7.0}, {3, 8.0}, {4, 9.0}}, '<', 20.0});
    mipsearch *s = setupsearch(d);
    ASSERT_NE(s, nullptr);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    ASSERT_EQ(mipsolvenodelp(root, ctx, s->prob.lb, s->prob.ub, 1, &wc), 0);
    if (stop) s->main->status.store(11);
    const int32_t stored = s->pool->stored.count;
    int32_t count = 0;
    EXPECT_EQ(cutsepsweep(root, ctx, 0, &count, &wc), 0);
    if (stop) {
      EXPECT_EQ(count, 0);
      EXPECT_EQ(s->pool->stored.count, stored);
    } else {
      EXPECT_GE(count, 1);
    }
    s->main->status.store(MIP_RUNNING);
    ASSERT_EQ(noderelease(env, root, nullptr, 0), 0);
    nodelpctxfree(env, &ctx);
  }
}

}  // namespace
