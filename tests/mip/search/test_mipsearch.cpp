// Setting up a search: the heuristic effort it runs at (its level times ZELV_PAR_DYNAMICHEURFAC
// for a first search, back to the level after a restart), and the node-method warning of the
// main search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/search/miprestart.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class MipSetupHeuristics : public miptest::MipEnv {
 protected:
  // Two knapsack rows over six binaries: not a covering model.
  ZLVmodel *knapsack() {
    miptest::mipdef d;
    for (int j = 0; j < 6; ++j) d.addcol(-1.0 - j, 0, 1, 'B');
    d.rows.push_back(miptest::row{{{0, 3}, {1, 4}, {2, 5}, {3, 2}, {4, 6}, {5, 3}}, '<', 11});
    d.rows.push_back(miptest::row{{{0, 1}, {2, 1}, {4, 1}}, '<', 2});
    return build(d);
  }
  // Sets up a search on m (its own environment) and returns it; the caller frees it.
  mipsearch *setup(ZLVmodel *m) {
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    return s;
  }
  workctr wc{};
};

TEST_F(MipSetupHeuristics, FirstSearchRunsAtTheLevelTimesTheFactor) {
  const struct {
    const char *what;
    double heuristics;
    double factor;
    double effort;
  } cases[] = {
      {"factor 1 leaves the level", 0.05, 1.0, 0.05},
      {"factor 2 doubles it", 0.05, 2.0, 0.1},
      {"factor 2 on the MIPFocus 1 level", 0.2, 2.0, 0.4},
      {"the product is capped at 1", 0.6, 2.0, 1.0},
      {"factor 0 switches them off", 0.3, 0.0, 0.0},
      {"a negative product leaves the level", 0.05, -1.0, 0.05},
      {"level 0 stays 0", 0.0, 2.0, 0.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = knapsack();
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", c.heuristics), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_DYNAMICHEURFAC", c.factor), 0);
    mipsearch *s = setup(m);
    ASSERT_NE(s, nullptr);
    EXPECT_DOUBLE_EQ(e->par[P_Heuristics].d, c.effort);
    EXPECT_DOUBLE_EQ(s->heurlevel, c.heuristics);
    mipfree(e, &s);
  }
}

// A covering model at the default level runs its heuristics at 0.001, raised effort or not.
TEST_F(MipSetupHeuristics, CoveringModelAtTheDefaultLevel) {
  for (double factor : {1.0, 2.0}) {
    SCOPED_TRACE("factor " + std::to_string(factor));
    ZLVmodel *m = build(miptest::smallbinaries());
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_DYNAMICHEURFAC", factor), 0);
    mipsearch *s = setup(m);
    ASSERT_NE(s, nullptr);
    EXPECT_DOUBLE_EQ(e->par[P_Heuristics].d, 0.001);
    EXPECT_DOUBLE_EQ(s->heurlevel, 0.05);
    mipfree(e, &s);
  }
}

// The search of a restart's nested solve keeps the first search's level and goes back to it
// when the search it continues ran at the raised effort; an effort changed in another way, or
// capped at 1, stays as the rebuilt model's environment has it.
TEST_F(MipSetupHeuristics, RestartGoesBackToTheLevel) {
  const struct {
    const char *what;
    double heuristics;
    double factor;
    double changed;  // the continued search's effort set to this after its setup (< 0: not)
    double effort;
  } cases[] = {
      {"raised effort goes back", 0.05, 2.0, -1, 0.05},
      {"raised MIPFocus 1 effort goes back", 0.2, 2.0, -1, 0.2},
      {"factor 1 leaves the effort", 0.05, 1.0, -1, 0.05},
      {"an effort changed otherwise stays", 0.05, 2.0, 0.3, 0.3},
      {"a capped effort stays", 0.6, 2.0, -1, 1.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *first = knapsack();
    ZLVenv *fe = ZLVgetenv(first);
    ASSERT_EQ(ZLVsetdblparam(fe, "Heuristics", c.heuristics), 0);
    ASSERT_EQ(ZLVsetdblparam(fe, "ZELV_PAR_DYNAMICHEURFAC", c.factor), 0);
    mipsearch *from = setup(first);
    ASSERT_NE(from, nullptr);
    if (c.changed >= 0) fe->par[P_Heuristics].d = c.changed;
    // The rebuilt model's environment is a copy of the continued search's.
    ZLVmodel *rebuilt = knapsack();
    ZLVenv *re = ZLVgetenv(rebuilt);
    re->par[P_Heuristics].d = fe->par[P_Heuristics].d;
    re->par[P_ZELV_PAR_DYNAMICHEURFAC].d = c.factor;
    miprestartlink link{from, 0, 0, nullptr, 0};
    re->miprestartlink = &link;
    EXPECT_EQ(miprestartfrom(re), from);
    mipsearch *s = setup(rebuilt);
    re->miprestartlink = nullptr;
    ASSERT_NE(s, nullptr);
    EXPECT_DOUBLE_EQ(re->par[P_Heuristics].d, c.effort);
    EXPECT_DOUBLE_EQ(s->heurlevel, c.heuristics);
    mipfree(re, &s);
    mipfree(fe, &from);
  }
}

// A link already taken belongs to no new search: a later setup is a first search of its own.
TEST_F(MipSetupHeuristics, TakenLinkMakesAFirstSearch) {
  ZLVmodel *m = knapsack();
  ZLVenv *e = ZLVgetenv(m);
  mipsearch *from = setup(m);
  ASSERT_NE(from, nullptr);
  miprestartlink link{from, 0, 1, nullptr, 0};
  ZLVmodel *other = knapsack();
  ZLVenv *oe = ZLVgetenv(other);
  oe->miprestartlink = &link;
  EXPECT_EQ(miprestartfrom(oe), nullptr);
  ASSERT_EQ(ZLVsetdblparam(oe, "ZELV_PAR_DYNAMICHEURFAC", 2.0), 0);
  mipsearch *s = setup(other);
  oe->miprestartlink = nullptr;
  ASSERT_NE(s, nullptr);
  EXPECT_DOUBLE_EQ(oe->par[P_Heuristics].d, 0.1);
  mipfree(oe, &s);
  mipfree(e, &from);
}

class MipSetupWarnings : public miptest::MipEnv {};

TEST_F(MipSetupWarnings, PdhgOnGpuAsNodeMethod) {
  const std::string warning =
      "Warning: using PDHG on GPU as node method without setting NodeLimit = 1 will lead to "
      "performance degradation\n";
  const struct {
    int nodemethod;
    int gpu;
    double nodelimit;
    bool warned;
  } cases[] = {
      {6, 1, 2, true},  {6, 1, 1e100, true}, {6, 1, 1, false},
      {6, 0, 2, false}, {1, 1, 2, false},    {2, 1, 2, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("NodeMethod " + std::to_string(c.nodemethod) + " PDHGGPU " +
                 std::to_string(c.gpu) + " NodeLimit " + std::to_string(c.nodelimit));
    ZLVmodel *m = build(miptest::smallbinaries());
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "NodeMethod", c.nodemethod), 0);
    ASSERT_EQ(ZLVsetintparam(e, "PDHGGPU", c.gpu), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", c.nodelimit), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    int count = 0;
    for (const std::string &l : log.lines) count += l == warning ? 1 : 0;
    EXPECT_EQ(count, c.warned ? 1 : 0);
    mipfree(e, &s);
  }
}

}  // namespace
