// Lazy rows of the model (Lazy 1, 2 and 3): they leave the presolved model for the pool's lazy
// list, the scan moves violated ones into the LP by their levels, and whole solves end at the
// optimum of the model with every row, checked by enumeration, with presolve on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "enumerate.h"
#include "searchenv.h"
#include "mip/cuts/cutsep.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"

namespace {

using namespace zelvon;

class LazyRowsOut : public miptest::SearchEnv {};

// Best objective of the enumerated points (sense 1 minimises), or 1e100 when none.
double enumerated(const miptest::mipdef &s) {
  double best = 1e100;
  for (const auto &x : miptest::feasiblepoints(s)) {
    double v = 0;
    for (size_t j = 0; j < x.size(); ++j) v += s.obj[j] * x[j];
    best = std::min(best, s.sense * v);
  }
  return best;
}

TEST_F(LazyRowsOut, SolvesEndAtTheOptimumOfEveryRow) {
  // Random integer models whose rows get levels 1, 2 and 3 in turn (one '=' row among them);
  // the rows without the lazy ones allow a better point in most of them.
  std::mt19937 rng(4401);
  int tighter = 0;
  int infeasible = 0;
  for (int k = 0; k < 24; ++k) {
    miptest::mipdef s = miptest::randommip(rng, 7, 4, 2);
    s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, -1.0}}, '=', static_cast<double>(k % 3)});
    const double all = enumerated(s);
    miptest::mipdef relaxed = s;
    relaxed.rows.erase(relaxed.rows.begin(), relaxed.rows.begin() + 2);
    relaxed.rows.pop_back();
    if (enumerated(relaxed) < all - 1e-9) ++tighter;
    if (all >= 1e100) ++infeasible;
    for (int presolve : {0, -1}) {
      SCOPED_TRACE("model " + std::to_string(k) + " presolve " + std::to_string(presolve));
      ZLVmodel *m = build(s);
      const int rows[3] = {0, 1, 4};
      const int levels[3] = {1 + k % 3, 1 + (k + 1) % 3, 1 + (k + 2) % 3};
      ASSERT_EQ(ZLVsetintattrlist(m, "Lazy", 3, rows, levels), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
      ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(env);
      if (all >= 1e100) {
        const int status = miptest::intattr(m, "Status");
        EXPECT_TRUE(status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) << status;
      } else {
        miptest::expectoptimal(m, all);
      }
    }
  }
  EXPECT_GE(tighter, 6);
  EXPECT_LT(infeasible, 12);
}

TEST_F(LazyRowsOut, RowsLeaveThePresolvedModelAndAreLogged) {
  // max 10x0 + 13x1 + 7x2 + 8x3 + 9x4 within weight 18; the lazy rows x0 + x1 <= 1 (level 1)
  // and x3 + x4 <= 1 (level 3) forbid the best pairs.
  miptest::mipdef s;
  s.obj = {10, 13, 7, 8, 9};
  s.lb.assign(5, 0.0);
  s.ub.assign(5, 1.0);
  s.vtype = "BBBBB";
  s.sense = -1;
  s.rows = {{{{0, 5}, {1, 7}, {2, 4}, {3, 5}, {4, 6}}, '<', 18},
            {{{0, 1}, {1, 1}}, '<', 1},
            {{{3, 1}, {4, 1}}, '<', 1}};
  const double optimum = -enumerated(s);
  ZLVmodel *m = build(s);
  miptest::logrec log;
  miptest::capturelog(m, &log);
  const int rows[2] = {1, 2};
  const int levels[2] = {1, 3};
  ASSERT_EQ(ZLVsetintattrlist(m, "Lazy", 2, rows, levels), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  miptest::expectoptimal(m, optimum);
  EXPECT_TRUE(log.contains("Extracted 2 lazy constraints\n"));
  // The user's model keeps its rows and their levels.
  EXPECT_EQ(miptest::intattr(m, "NumConstrs"), 3);
  int lazy = 0;
  ASSERT_EQ(ZLVgetintattrelement(m, "Lazy", 2, &lazy), 0);
  EXPECT_EQ(lazy, 3);
}

TEST_F(LazyRowsOut, RowsPresolveRemovesAreNotExtracted) {
  // The lazy row x0 + x1 <= 5 over binaries is redundant: presolve removes it.
  miptest::mipdef s;
  s.obj = {-1, -2, -3};
  s.rows = {{{{0, 1}, {1, 1}, {2, 1}}, '<', 2}, {{{0, 1}, {1, 1}}, '<', 5}};
  ZLVmodel *m = build(s);
  miptest::logrec log;
  miptest::capturelog(m, &log);
  ASSERT_EQ(ZLVsetintattrelement(m, "Lazy", 1, 2), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  miptest::expectoptimal(m, -5);
  EXPECT_FALSE(log.contains("lazy constraints"));
}

// The scan over the lazy list at a point that violates a row of each level.
TEST_F(LazyRowsOut, ScanMovesByLevel) {
  miptest::mipdef s;
  s.obj = {-1, -1, -1, -1};
  s.rows = {{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, '<', 3}};
  struct row {
    int level;
    double rhs;  // x0 + x1 <= rhs, violated by 2 - rhs at x = (1, 1, ...)
  };
  const row rows[3] = {{1, 0.0}, {2, 0.5}, {3, 1.0}};
  struct scancase {
    int hold;
    std::vector<int> moved;  // levels moved by the first scan
  };
  for (const scancase &c : {scancase{0, {2, 3}}, scancase{1, {3}}}) {
    SCOPED_TRACE(c.hold);
    mipsearch *search = setupsearch(s);
    ASSERT_NE(search, nullptr);
    const int32_t ind[2] = {0, 1};
    const double val[2] = {1.0, 1.0};
    for (const row &r : rows) {
      int added = 0;
      ASSERT_EQ(cutaddpool(search, 2, ind, val, '<', CUT_LAZYROW, r.rhs, r.level, &added, &wc), 0);
      ASSERT_EQ(added, 1);
    }
    const cutpool *pool = search->pool;
    ASSERT_EQ(pool->lazy.count, 3);
    const double x[4] = {1, 1, 0, 0};
    int32_t moved = 0;
    ASSERT_EQ(cutlazyscan(search, x, c.hold, &moved), 0);
    EXPECT_EQ(moved, static_cast<int32_t>(c.moved.size()));
    // A moved row stays in the lazy list with level -1; its copy in the keep list, of the lazy
    // type, is a row of the LP.
    for (int32_t k = 0; k < pool->lazy.count; ++k) {
      const int level = rows[k].level;
      const bool want = std::find(c.moved.begin(), c.moved.end(), level) != c.moved.end();
      EXPECT_EQ(pool->lazy.cuts[k]->lazy, want ? -1 : level);
      EXPECT_LT(pool->lazy.cuts[k]->listpos, 0);
    }
    ASSERT_EQ(pool->keep.count, moved);
    for (int32_t k = 0; k < pool->keep.count; ++k) {
      EXPECT_EQ(pool->keep.cuts[k]->type, CUT_LAZY);
      EXPECT_EQ(pool->keep.cuts[k]->keep, 1);
      EXPECT_EQ(pool->keep.cuts[k]->lazy, 0);
      ASSERT_GE(pool->keep.cuts[k]->listpos, 0);
      EXPECT_EQ(pool->active.cuts[pool->keep.cuts[k]->listpos], pool->keep.cuts[k]);
    }
    // Nothing moves at once now: the most violated row (level 1, by 2) goes, alone; with the
    // hold the level 2 row (violated by 1.5) still waits.
    ASSERT_EQ(cutlazyscan(search, x, 1, &moved), 0);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(pool->lazy.cuts[0]->lazy, -1);
    EXPECT_EQ(pool->lazy.cuts[1]->lazy == -1, c.hold == 0);
    // A point that violates nothing moves nothing.
    const double y[4] = {0, 0, 0, 0};
    ASSERT_EQ(cutlazyscan(search, y, 0, &moved), 0);
    EXPECT_EQ(moved, 0);
  }
}

// The separation sweep takes the lazy constraints its LP point violates first, holding level 2
// ones: their copies join the keep list and become rows at the next activation.
TEST_F(LazyRowsOut, SweepMovesViolatedRowsBeforeSeparating) {
  miptest::mipdef s;
  s.obj = {-4, -3, -2, -1};
  s.rows = {{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, '<', 3}};
  mipsearch *search = setupsearch(s);
  ASSERT_NE(search, nullptr);
  // The LP point is x = (1, 1, 1, 0): x0 + x1 <= 1 (level 3) and x1 + x2 <= 1 (level 2) are
  // violated by 1 each.
  struct row {
    int32_t ind[2];
    int level;
  };
  for (const row &r : {row{{0, 1}, 3}, row{{1, 2}, 2}}) {
    const double val[2] = {1.0, 1.0};
    int added = 0;
    ASSERT_EQ(cutaddpool(search, 2, r.ind, val, '<', CUT_LAZYROW, 1.0, r.level, &added, &wc), 0);
    ASSERT_EQ(added, 1);
  }
  nodelpctx *ctx = nullptr;
  ASSERT_EQ(nodelpctxnew(search, &ctx), 0);
  mipnode *root = nullptr;
  ASSERT_EQ(nodecreate(nullptr, search, &root), 0);
  ASSERT_EQ(mipsolvenodelp(root, ctx, search->prob.lb, search->prob.ub, 1, &wc), 0);
  ASSERT_NEAR(root->data->lpval, -9.0, 1e-9);
  const cutpool *pool = search->pool;
  int32_t count = 0;
  ASSERT_EQ(cutsepsweep(root, ctx, 0, &count, &wc), 0);
  EXPECT_GE(count, 1);
  EXPECT_EQ(pool->lazy.cuts[0]->lazy, -1);
  EXPECT_EQ(pool->lazy.cuts[1]->lazy, 2);
  ASSERT_EQ(pool->keep.count, 1);
  EXPECT_LT(pool->keep.cuts[0]->listpos, 0);
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(search, &moved, &wc), 0);
  EXPECT_GE(moved, 1);
  EXPECT_GE(pool->keep.cuts[0]->listpos, 0);
  ASSERT_EQ(noderelease(env, root, nullptr, 0), 0);
  nodelpctxfree(env, &ctx);
}

}  // namespace
