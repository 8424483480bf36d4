// The solution store's scenario slots and the search's per-scenario bounds: each scenario keeps
// its best solution and the cutoff it implies, points outside every scenario stay out of the
// slots, and the bounds only rise.
#include <gtest/gtest.h>

#include <vector>

#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "miptest.h"
#include "model/mdlrec.h"
#include "zelvon_c.h"

namespace {

class SolStoreScenarios : public miptest::MipEnv {
 protected:
  // Three scenario indicators z0..z2 (at most one on) and an integer x in [0, 10]; minimise x.
  // The solved model keeps its search, whose store the cases fill.
  zelvon::mipsearch *solvedsearch() {
    miptest::mipdef s;
    s.obj = {0, 0, 0, 1};
    s.lb = {0, 0, 0, 0};
    s.ub = {1, 1, 1, 10};
    s.vtype = "BBBI";
    s.rows = {{{{0, 1}, {1, 1}, {2, 1}}, '<', 1}};
    ZLVmodel *m = build(s);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    EXPECT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
    if (m->presolved == nullptr) return nullptr;
    return m->presolved->search;
  }
};

TEST_F(SolStoreScenarios, EachScenarioKeepsItsBest) {
  zelvon::mipsearch *s = solvedsearch();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->prob.n, 4);
  zelvon::solstore *store = s->store;
  EXPECT_EQ(zelvon::solstorescenset(store, 2, 3), ZLV_ERROR_INVALID_ARGUMENT);  // beyond the columns
  EXPECT_EQ(zelvon::solstorescenset(store, 0, -1), ZLV_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(zelvon::solstorescenset(store, 0, 3), 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(zelvon::solstorescenobj(store, k), 1e100);
  struct insertion {
    std::vector<double> x;
    double obj;
    double best[3];  // scenario bests after the insertion
  } cases[] = {
      {{1, 0, 0, 5}, 5, {5, 1e100, 1e100}},
      {{0, 1, 0, 7}, 7, {5, 7, 1e100}},
      {{1, 0, 0, 8}, 8, {5, 7, 1e100}},  // worse than scenario 0's best
      {{1, 0, 0, 3}, 3, {3, 7, 1e100}},
      {{0, 0, 0, 4}, 4, {3, 7, 1e100}},  // in no scenario
      {{0, 0, 1, 2}, 2, {3, 7, 2}},
      {{0, 0.4, 1, 6}, 6, {3, 7, 2}},  // an indicator at 0.4 is off: scenario 2, not better
  };
  for (const insertion &c : cases) {
    SCOPED_TRACE(c.obj);
    int stored = 0;
    ASSERT_EQ(zelvon::solstoreinsert(s, c.x.data(), zelvon::SOL_HEURISTIC, nullptr, c.obj, &stored), 0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(zelvon::solstorescenobj(store, k), c.best[k]);
      EXPECT_EQ(zelvon::mipscenbestobj(s, k), c.best[k]);
      const double cut = zelvon::solstorescencutoff(store, k);
      if (c.best[k] < 1e100) {
        // The objective is integral: the cutoff lies just above the next lower value.
        EXPECT_EQ(cut, zelvon::solcutofffromobj(s, c.best[k]));
        EXPECT_LT(cut, c.best[k] - 0.99);
        EXPECT_GT(cut, c.best[k] - 1.0);
      } else {
        EXPECT_EQ(cut, 1e100);
      }
    }
  }
  std::vector<double> x(4, -1.0);
  int found = 0;
  zelvon::solstorescenget(store, 0, x.data(), &found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(x, (std::vector<double>{1, 0, 0, 3}));
  zelvon::solstorescenget(store, 3, x.data(), &found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(zelvon::solstorescenobj(store, 3), 1e100);
  EXPECT_EQ(zelvon::solstorescenobj(store, -1), 1e100);
  // Off again: no slots.
  ASSERT_EQ(zelvon::solstorescenset(store, 0, 0), 0);
  EXPECT_EQ(zelvon::solstorescenobj(store, 0), 1e100);
  EXPECT_EQ(zelvon::mipscenbestobj(s, 0), 1e100);
}

TEST_F(SolStoreScenarios, ScenarioBoundsOnlyRise) {
  zelvon::mipsearch *s = solvedsearch();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(zelvon::mipscencount(s), 0);
  EXPECT_EQ(zelvon::mipscenbound(s, 0), -1e100);
  zelvon::mipraisescenbd(s, 0, 5.0);  // no record: ignored
  ASSERT_EQ(zelvon::mipscenbdinit(s, 3), 0);
  EXPECT_EQ(zelvon::mipscencount(s), 3);
  struct raise {
    int k;
    double v;
    double after[3];
  } cases[] = {
      {0, 1.5, {1.5, -1e100, -1e100}},
      {0, 1.0, {1.5, -1e100, -1e100}},  // lower: kept
      {2, -4.0, {1.5, -1e100, -4.0}},
      {1, 1e100, {1.5, 1e100, -4.0}},   // closed
      {1, 2e100, {1.5, 1e100, -4.0}},   // never beyond closed
      {3, 9.0, {1.5, 1e100, -4.0}},     // outside the record
      {-1, 9.0, {1.5, 1e100, -4.0}},
  };
  for (const raise &c : cases) {
    SCOPED_TRACE(c.k);
    zelvon::mipraisescenbd(s, c.k, c.v);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(zelvon::mipscenbound(s, k), c.after[k]);
  }
  EXPECT_EQ(zelvon::mipscenbound(s, 3), -1e100);
  ASSERT_EQ(zelvon::mipscenbdinit(s, 0), 0);
  EXPECT_EQ(zelvon::mipscencount(s), 0);
  EXPECT_EQ(zelvon::mipscenbound(s, 0), -1e100);
}

}  // namespace
