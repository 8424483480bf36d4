// The cut pool's size limits: the limits follow the model's rows and nonzeros (and the restart
// count), the purge brings an overfull stored list back to the limits without touching the LP
// rows, and a pool far past its limits refuses new cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "enumerate.h"
#include "miptest.h"
#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "model/store/mdlrec.h"
#include "presolve/driver/predriver.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class CutPool : public miptest::MipEnv {
 protected:
  // The search of m, with wc started at zero work; null (and a failure) when the setup fails.
  mipsearch *setup(ZLVmodel *m, workctr &wc) {
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    const int rc = mipsetup(m, nullptr, &s, &wc);
    EXPECT_EQ(rc, 0);
    return rc == 0 ? s : nullptr;
  }
};

// m rows of len continuous columns each (columns t, t+1, ... modulo n).
miptest::mipdef denserows(int n, int m, int len) {
  miptest::mipdef d;
  d.obj.assign(n, -1.0);
  d.ub.assign(n, 10.0);
  d.vtype.assign(n, 'C');
  for (int i = 0; i < m; ++i) {
    miptest::row r;
    for (int t = 0; t < len; ++t) r.terms.push_back({(i + t) % n, 1.0 + (t % 3)});
    r.sense = '<';
    r.rhs = 100.0;
    d.rows.push_back(r);
  }
  return d;
}

TEST_F(CutPool, LimitsFollowTheModel) {
  struct cs {
    double growth;
    double nzgrowth;
    int32_t restarts;  // of the main search, all of them
    int32_t tree;      // of those, restarts after exploring nodes
    int32_t behind;    // restarts after nodes of the searches it continues
    int32_t maxcuts;
    int64_t maxnnz;
  };
  // 1000 rows, 50000 nonzeros. Restarts at the root leave the limits as they are.
  const cs cases[] = {
      {0.0, 0.0, 0, 0, 0, 4500, 155000},
      {0.0, 0.0, 1, 1, 0, 9000, 320000},
      {0.0, 0.0, 3, 3, 0, 9000, 320000},
      {0.0, 0.0, 2, 0, 0, 4500, 155000},
      {0.0, 0.0, 0, 0, 1, 9000, 320000},
      {2.0, 0.0, 0, 0, 0, 2000, 155000},  // a set factor drops the constant
      {0.0, 0.5, 1, 1, 0, 9000, 25000},
      {2.5, 1.5, 1, 1, 0, 2500, 75000},
  };
  ZLVmodel *m = build(denserows(50, 1000, 50));
  workctr wc;
  mipsearch *s = setup(m, wc);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->prob.m, 1000);
  ASSERT_EQ(s->prob.nnz, 50000);
  for (const cs &c : cases) {
    SCOPED_TRACE(testing::Message() << c.growth << " " << c.nzgrowth << " " << c.restarts << " "
                                    << c.tree << " " << c.behind);
    mipenv(s)->par[P_ZELV_PAR_CUTGROWTH].d = c.growth;
    mipenv(s)->par[P_ZELV_PAR_CUTNZGROWTH].d = c.nzgrowth;
    s->main->restartsdone = c.restarts;
    s->main->treerestarts = c.tree;
    s->main->restartsbehind = c.behind;
    int32_t maxcuts = 0;
    int64_t maxnnz = 0;
    cutpoollimits(s, &maxcuts, &maxnnz);
    EXPECT_EQ(maxcuts, c.maxcuts);
    EXPECT_EQ(maxnnz, c.maxnnz);
  }
  // A fresh pool takes the default limits.
  s->main->restartsdone = 0;
  s->main->treerestarts = 0;
  s->main->restartsbehind = 0;
  mipenv(s)->par[P_ZELV_PAR_CUTGROWTH].d = 0.0;
  mipenv(s)->par[P_ZELV_PAR_CUTNZGROWTH].d = 0.0;
  EXPECT_EQ(s->pool->maxcuts, 4500);
  EXPECT_EQ(s->pool->maxnnz, 155000);
  mipfree(env, &s);
}

// Files the cut x_a + x_b + ... over the given columns <= rhs; returns the stored record.
mipcut *file(mipsearch *s, const std::vector<int32_t> &cols, double rhs, workctr *wc) {
  std::vector<double> val(cols.size(), 1.0);
  int added = 0;
  EXPECT_EQ(cutaddpool(s, static_cast<int32_t>(cols.size()), cols.data(), val.data(), '<', CUT_MIR,
                       rhs, 0, &added, wc),
            0);
  EXPECT_EQ(added, 1);
  return added != 0 ? s->pool->stored.cuts[s->pool->stored.count - 1] : nullptr;
}

// Before a round of the parallel tree the stored list is purged back to the limits (the sweeps
// of the round leave it alone), and the tree's cut count starts from the LP rows of that time.
TEST_F(CutPool, RoundStartPurgesAndStartsTheTreesCount) {
  ZLVmodel *m = build(denserows(12, 5, 4));
  workctr wc;
  mipsearch *s = setup(m, wc);
  ASSERT_NE(s, nullptr);
  mipenv(s)->par[P_ZELV_PAR_CUTGROWTH].d = 2.0;
  s->main->restartsdone = 0;
  s->pool->limitrestarts = -1;
  std::vector<mipcut *> cuts;
  for (int k = 0; k < 24; ++k) {
    std::vector<int32_t> cols;
    for (int t = 0; t < 2 + k % 6; ++t) cols.push_back((k + t) % 12);
    std::sort(cols.begin(), cols.end());
    cuts.push_back(file(s, cols, 10.0 + 0.1 * k, &wc));
    ASSERT_NE(cuts.back(), nullptr);
  }
  for (int k : {5, 11}) ASSERT_EQ(cutpoolactivate(s->pool, cuts[k]), 0);
  ASSERT_EQ(s->pool->treestarted, 0);
  ASSERT_EQ(cutpoolroundstart(s, &wc), 0);
  EXPECT_EQ(s->pool->stored.count, 10);
  EXPECT_EQ(s->pool->treestarted, 1);
  EXPECT_EQ(s->pool->treebase, 2);
  // A later round keeps the tree's start.
  ASSERT_EQ(cutpoolactivate(s->pool, s->pool->stored.cuts[0]), 0);
  ASSERT_EQ(cutpoolroundstart(s, &wc), 0);
  EXPECT_EQ(s->pool->treebase, 2);
  mipfree(env, &s);
}

TEST_F(CutPool, PurgeKeepsLPRowsAndReturnsToTheLimits) {
  // 5 rows: with a growth factor of 2 the pool holds 10 cuts.
  ZLVmodel *m = build(denserows(12, 5, 4));
  workctr wc;
  mipsearch *s = setup(m, wc);
  ASSERT_NE(s, nullptr);
  mipenv(s)->par[P_ZELV_PAR_CUTGROWTH].d = 2.0;
  s->main->restartsdone = 0;
  s->pool->limitrestarts = -1;
  // 24 cuts: cut k has 2 + k % 6 columns of [0, 10] and the right-hand side 10 + k / 10, so
  // that it bounds no column alone, is not redundant and differs from the others.
  std::vector<mipcut *> cuts;
  auto columns = [](int k) {
    std::vector<int32_t> cols;
    for (int t = 0; t < 2 + k % 6; ++t) cols.push_back((k + t) % 12);
    std::sort(cols.begin(), cols.end());
    return cols;
  };
  for (int k = 0; k < 24; ++k) {
    cuts.push_back(file(s, columns(k), 10.0 + 0.1 * k, &wc));
    ASSERT_NE(cuts.back(), nullptr);
    // Within twice the limits nothing is purged.
    if (k == 19) {
      ASSERT_EQ(cutpoolpurge(s, &wc), 0);
      EXPECT_EQ(s->pool->maxcuts, 10);
      ASSERT_EQ(s->pool->stored.count, 20);
    }
  }
  // Three of the longest cuts are LP rows, one long cut was found violated often.
  for (int k : {5, 11, 17}) ASSERT_EQ(cutpoolactivate(s->pool, cuts[k]), 0);
  cuts[23]->hits = 3;
  ASSERT_EQ(cutpoolpurge(s, &wc), 0);
  ASSERT_EQ(s->pool->stored.count, 10);
  std::vector<mipcut *> kept(s->pool->stored.cuts, s->pool->stored.cuts + s->pool->stored.count);
  for (int k : {5, 11, 17, 23}) {
    EXPECT_NE(std::find(kept.begin(), kept.end(), cuts[k]), kept.end()) << k;
  }
  for (int k : {5, 11, 17}) EXPECT_EQ(s->pool->active.cuts[cuts[k]->listpos], cuts[k]);
  // The survivors keep their order, and the short cuts stay before the long ones.
  std::vector<size_t> at;
  int64_t nnz = 0;
  for (mipcut *c : kept) {
    at.push_back(static_cast<size_t>(std::find(cuts.begin(), cuts.end(), c) - cuts.begin()));
    nnz += c->nnz;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  EXPECT_EQ(s->pool->stored.nnz, nnz);
  int32_t shortkept = 0;
  for (mipcut *c : kept) shortkept += c->nnz <= 3 ? 1 : 0;
  EXPECT_EQ(shortkept, 6);  // of the 8 cuts of two or three columns, in the 6 places left
  // A purged cut may be filed again; a kept one is still a duplicate.
  EXPECT_NE(file(s, columns(4), 10.4, &wc), nullptr);
  const std::vector<int32_t> c0 = columns(0);
  const std::vector<double> ones(c0.size(), 1.0);
  int added = 1;
  ASSERT_EQ(cutaddpool(s, static_cast<int32_t>(c0.size()), c0.data(), ones.data(), '<', CUT_MIR,
                       10.0, 0, &added, &wc),
            0);
  EXPECT_EQ(added, 0);
  mipfree(env, &s);
}

TEST_F(CutPool, FullPoolRefusesNewCuts) {
  ZLVmodel *m = build(denserows(12, 5, 4));
  workctr wc;
  mipsearch *s = setup(m, wc);
  ASSERT_NE(s, nullptr);
  // A limit far below the stored count: full once a quarter of the cuts passes maxcuts + 10000.
  s->pool->maxcuts = -9999;
  for (int k = 0; k < 7; ++k) file(s, {k, k + 1}, 10.0 + 0.1 * k, &wc);
  EXPECT_EQ(cutpoolfull(s->pool), 0);
  file(s, {8, 9}, 12.0, &wc);
  EXPECT_EQ(cutpoolfull(s->pool), 1);
  const std::vector<int32_t> cols = {10, 11};
  const std::vector<double> val = {1.0, 1.0};
  int added = 1;
  ASSERT_EQ(cutaddpool(s, 2, cols.data(), val.data(), '<', CUT_MIR, 13.0, 0, &added, &wc), 0);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(s->pool->stored.count, 8);
  mipfree(env, &s);
}

// A cut whose coefficients are the objective's times a negative factor bounds the objective:
// 2 x1 + 3 x2 <= 6 under min -4 x1 - 6 x2 gives the bound -12, and the cut is not stored. A cut
// with another support or ratios that differ or are positive is stored and bounds nothing.
TEST_F(CutPool, ObjectiveParallelCutBoundsTheObjective) {
  struct cs {
    const char *name;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
    bool stored;
    double bound;  // the queue's best bound after filing (-1e100: unchanged)
  };
  const cs cases[] = {
      {"parallel", {0, 1}, {2.0, 3.0}, 6.0, false, -12.0},
      {"ratios differ", {0, 1}, {2.0, 2.0}, 6.0, true, -1e100},
      {"same direction", {0, 1}, {-2.0, -3.0}, -6.0, true, -1e100},
      {"other support", {0, 1, 2}, {2.0, 3.0, 1.0}, 6.0, true, -1e100},
  };
  for (const cs &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef d;
    d.obj = {-4.0, -6.0, 0.0};
    d.ub = {10.0, 10.0, 10.0};
    d.vtype = "CCC";
    d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 8.0});
    ZLVmodel *m = build(d);
    workctr wc;
    mipsearch *s = setup(m, wc);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->queue, nullptr);
    const double before = s->queue->bestbound;
    int added = 0;
    ASSERT_EQ(cutaddpool(s, static_cast<int32_t>(c.ind.size()), c.ind.data(), c.val.data(), '<',
                         CUT_MIR, c.rhs, 0, &added, &wc),
              0);
    EXPECT_EQ(added != 0, c.stored);
    if (c.bound > -1e99) {
      EXPECT_NEAR(s->queue->bestbound, c.bound + s->prob.objcon, 1e-9);
    } else {
      EXPECT_EQ(s->queue->bestbound, before);
    }
    mipfree(env, &s);
  }
}

// Keep and exact cuts over four binaries: where each lands, what filing leaves unchanged, and
// how keep cuts reach the LP.
TEST_F(CutPool, KeepAndExactCuts) {
  miptest::mipdef d;
  d.obj = {-1, -1, -1, -1};
  d.vtype = "BBBB";
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '<', 3.0});
  ZLVmodel *m = build(d);
  workctr wc;
  mipsearch *s = setup(m, wc);
  ASSERT_NE(s, nullptr);
  cutpool *pool = s->pool;
  auto add = [&](const std::vector<int32_t> &ind, const std::vector<double> &val, double rhs,
                 int32_t type, int32_t keep, int32_t exact, char sense = '<') {
    int added = -1;
    EXPECT_EQ(cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), sense, type,
                         rhs, 0, &added, &wc, 0, keep, exact),
              0);
    return added;
  };
  // A keep cut goes to the keep list, is not propagated (x0 <= 0.5 would fix x0 at 0), and the
  // same row again is a duplicate there.
  EXPECT_EQ(add({0}, {1.0}, 0.5, CUT_MIR, 1, 0), 1);
  EXPECT_EQ(pool->keep.count, 1);
  EXPECT_EQ(pool->stored.count, 0);
  EXPECT_EQ(mipcurub(s)[0], 1.0);
  EXPECT_EQ(pool->keep.cuts[0]->keep, 1);
  EXPECT_EQ(add({0}, {1.0}, 0.5, CUT_MIR, 1, 0), 0);
  // A non-lazy cut of the lazy type is a keep cut.
  EXPECT_EQ(add({1, 2}, {1.0, 1.0}, 1.5, CUT_LAZY, 0, 0), 1);
  EXPECT_EQ(pool->keep.count, 2);
  // An exact cut is filed as given up to its scale (integer scaling would make it x2 + x3 <= 1),
  // twice, and the ordinary cut of the same row is still filed after it.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(add({2, 3}, {2.0, 2.0}, 3.0, CUT_MIR, 0, 1), 1);
    const mipcut *c = pool->stored.cuts[pool->stored.count - 1];
    EXPECT_EQ(c->exact, 1);
    EXPECT_EQ(c->nnz, 2);
    EXPECT_DOUBLE_EQ(c->scale * c->val[0], 2.0);
    EXPECT_DOUBLE_EQ(c->scale * c->val[1], 2.0);
    EXPECT_DOUBLE_EQ(c->scale * c->rhs, 3.0);
  }
  EXPECT_EQ(pool->stored.count, 2);
  EXPECT_EQ(add({2, 3}, {2.0, 2.0}, 3.0, CUT_MIR, 0, 0), 1);
  EXPECT_EQ(pool->stored.count, 3);
  EXPECT_EQ(add({2, 3}, {2.0, 2.0}, 3.0, CUT_MIR, 0, 0), 0);
  // A full pool refuses ordinary cuts only.
  pool->maxcuts = -100000;
  EXPECT_EQ(cutpoolfull(pool), 1);
  EXPECT_EQ(add({0, 3}, {1.0, 1.0}, 1.5, CUT_MIR, 0, 0), 0);
  EXPECT_EQ(add({0, 3}, {1.0, 1.0}, 1.5, CUT_MIR, 0, 1), 1);
  EXPECT_EQ(add({0, 3}, {1.0, 1.0}, 1.5, CUT_MIR, 1, 0), 1);
  EXPECT_EQ(pool->keep.count, 3);
  // Activation moves every keep cut once.
  for (mipcut *c : std::vector<mipcut *>(pool->stored.cuts, pool->stored.cuts + pool->stored.count)) c->pick = PICK_HELD;
  int32_t moved = -1;
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  EXPECT_EQ(moved, 3);
  for (int32_t k = 0; k < pool->keep.count; ++k) {
    ASSERT_GE(pool->keep.cuts[k]->listpos, 0) << k;
    EXPECT_EQ(pool->active.cuts[pool->keep.cuts[k]->listpos], pool->keep.cuts[k]);
  }
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(add({1, 3}, {1.0, 1.0}, 1.5, CUT_MIR, 1, 0), 1);
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(pool->active.count, 4);
  // In the keep list an equation over the row of a held inequality is a row of its own; its
  // repeat is a duplicate.
  EXPECT_EQ(add({0, 2}, {1.0, 1.0}, 1.0, CUT_MIR, 1, 0), 1);
  EXPECT_EQ(add({0, 2}, {1.0, 1.0}, 1.0, CUT_MIR, 1, 0, '='), 1);
  EXPECT_EQ(add({0, 2}, {1.0, 1.0}, 1.0, CUT_MIR, 1, 0, '='), 0);
  EXPECT_EQ(pool->keep.cuts[pool->keep.count - 1]->sense, '=');
  // Every list counts the entries of its cuts.
  for (const cutlist *list : {&pool->stored, &pool->active, &pool->keep, &pool->lazy}) {
    int64_t nnz = 0;
    for (int32_t k = 0; k < list->count; ++k) nnz += list->cuts[k]->nnz;
    EXPECT_EQ(list->nnz, nnz);
  }
  mipfree(env, &s);
}

// The column index of the stored cuts: it lists each column's entries in cut order, duplicates
// of covered cuts are found through it (within 1e-10), cuts filed after it go through the hash,
// and the purge rebuilds it over the cuts that remain.
TEST_F(CutPool, ColumnIndexOfStoredCuts) {
  ZLVmodel *m = build(denserows(12, 5, 4));
  workctr wc;
  mipsearch *s = setup(m, wc);
  ASSERT_NE(s, nullptr);
  cutpool *pool = s->pool;
  auto check = [&]() {
    ASSERT_EQ(pool->stored.ncovered, pool->stored.count);
    for (int32_t j = 0; j < pool->ncols; ++j) {
      std::vector<std::pair<int32_t, double>> want;
      for (int32_t k = 0; k < pool->stored.count; ++k) {
        const mipcut *c = pool->stored.cuts[k];
        for (int32_t e = 0; e < c->nnz; ++e) {
          if (c->ind[e] == j) want.push_back({k, c->val[e]});
        }
      }
      std::vector<std::pair<int32_t, double>> got;
      for (int64_t e = pool->stored.colstart[j]; e < pool->stored.colstart[j + 1]; ++e) {
        got.push_back({pool->stored.colcut[e], pool->stored.colval[e]});
      }
      EXPECT_EQ(got, want) << "column " << j;
    }
  };
  for (int k = 0; k < 6; ++k) ASSERT_NE(file(s, {k, k + 1, k + 3}, 12.0 + 0.1 * k, &wc), nullptr);
  ASSERT_EQ(cutpoolcsr(pool), 0);
  EXPECT_EQ(pool->stored.colstart[0], 0);
  ASSERT_NO_FATAL_FAILURE(check());
  auto add = [&](const std::vector<int32_t> &ind, const std::vector<double> &val, double rhs) {
    int added = -1;
    EXPECT_EQ(cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<', CUT_MIR,
                         rhs, 0, &added, &wc),
              0);
    return added;
  };
  struct dupcase {
    const char *name;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
    int added;
  };
  const std::vector<dupcase> cases = {
      {"covered duplicate", {2, 3, 5}, {1, 1, 1}, 12.2, 0},
      {"within the tolerance", {2, 3, 5}, {1, 1 + 1e-12, 1}, 12.2, 0},
      {"other right-hand side", {2, 3, 5}, {1, 1, 1}, 12.7, 1},
      {"duplicate of the uncovered cut", {2, 3, 5}, {1, 1, 1}, 12.7, 0},
      {"other column", {2, 3, 6}, {1, 1, 1}, 12.2, 1},
  };
  for (const dupcase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(add(c.ind, c.val, c.rhs), c.added);
  }
  EXPECT_EQ(pool->stored.count, 8);
  EXPECT_EQ(pool->stored.ncovered, 6);
  // Purge down to the limits: the index is rebuilt over the remaining cuts.
  pool->maxcuts = 3;
  pool->limitrestarts = s->main->restartsdone;
  mipenv(s)->par[P_ZELV_PAR_CUTGROWTH].d = 0.0;
  ASSERT_EQ(cutpoolpurge(s, &wc), 0);
  EXPECT_EQ(pool->stored.count, 3);
  ASSERT_NO_FATAL_FAILURE(check());
  // A remaining cut is still a duplicate.
  const mipcut *first = pool->stored.cuts[0];
  EXPECT_EQ(add(std::vector<int32_t>(first->ind, first->ind + first->nnz),
                std::vector<double>(first->val, first->val + first->nnz), first->rhs),
            0);
  mipfree(env, &s);
}

// The refresh indexes the stored, active and keep lists over all their cuts (cuts filed after
// an index are covered again), and leaves the lazy list alone.
TEST_F(CutPool, RefreshIndexesTheThreeLists) {
  ZLVmodel *m = build(denserows(12, 5, 4));
  workctr wc;
  mipsearch *s = setup(m, wc);
  ASSERT_NE(s, nullptr);
  cutpool *pool = s->pool;
  auto add = [&](const std::vector<int32_t> &ind, int32_t lazy, int32_t keep) {
    std::vector<double> val;
    for (size_t e = 0; e < ind.size(); ++e) val.push_back(1.0 + 0.5 * static_cast<double>(e));
    int added = -1;
    EXPECT_EQ(cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<',
                         lazy != 0 ? CUT_LAZY : CUT_MIR, 15.0, lazy, &added, &wc, 0, keep, 0),
              0);
    return added;
  };
  ASSERT_EQ(add({0, 1, 2}, 0, 0), 1);
  ASSERT_EQ(add({3, 10}, 0, 0), 1);
  ASSERT_EQ(add({1, 9}, 0, 1), 1);
  ASSERT_EQ(add({2, 11}, 1, 0), 1);
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  ASSERT_EQ(add({4, 7}, 0, 0), 1);
  ASSERT_EQ(add({6, 8}, 0, 1), 1);
  ASSERT_EQ(add({5, 2}, 0, 0), 1);
  const int32_t lazybuilds = pool->lazy.rebuilds;
  ASSERT_EQ(cutpoolrefresh(s, &wc), 0);
  EXPECT_EQ(pool->lazy.rebuilds, lazybuilds);
  for (const cutlist *list : {&pool->stored, &pool->active, &pool->keep}) {
    ASSERT_GT(list->count, 0);
    ASSERT_EQ(list->ncovered, list->count);
    ASSERT_EQ(list->indexcols, pool->ncols);
    for (int32_t j = 0; j < pool->ncols; ++j) {
      std::vector<std::pair<int32_t, double>> want, got;
      for (int32_t k = 0; k < list->count; ++k) {
        const mipcut *c = list->cuts[k];
        for (int32_t e = 0; e < c->nnz; ++e) {
          if (c->ind[e] == j) want.push_back({k, c->val[e]});
        }
      }
      for (int64_t e = list->colstart[j]; e < list->colstart[j + 1]; ++e) {
        got.push_back({list->colcut[e], list->colval[e]});
      }
      EXPECT_EQ(got, want) << "column " << j;
    }
  }
}

// Cuts leave every list of the pool when the column set shrinks (columns at or beyond the new
// count, or one removed column) and when the outer-approximation cuts go as a group: the
// remaining cuts keep their order, the active list its numbering, the new and kept marks their
// cuts, and the duplicate test still finds the remaining cuts. Filing a list again gives each
// cut its fields back.
TEST_F(CutPool, PruneColumnsDropTypesAndReadd) {
  ZLVmodel *m = build(denserows(12, 5, 4));
  workctr wc;
  mipsearch *s = setup(m, wc);
  ASSERT_NE(s, nullptr);
  cutpool *pool = s->pool;
  using cols = std::vector<int32_t>;
  auto add = [&](const cols &ind, int32_t type, int32_t lazy, int32_t keep) {
    const std::vector<double> val(ind.size(), 1.0);
    int added = -1;
    EXPECT_EQ(cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<', type,
                         15.0, lazy, &added, &wc, 0, keep, 0),
              0);
    return added;
  };
  auto listof = [](mipcut *const *list, int32_t count) {
    std::vector<cols> out;
    for (int32_t k = 0; k < count; ++k) out.emplace_back(list[k]->ind, list[k]->ind + list[k]->nnz);
    return out;
  };
  auto activeok = [&]() {
    for (int32_t k = 0; k < pool->active.count; ++k) ASSERT_EQ(pool->active.cuts[k]->listpos, k);
  };
  ASSERT_EQ(add({0, 1, 2}, CUT_MIR, 0, 0), 1);
  ASSERT_EQ(add({3, 10}, CUT_MIR, 0, 0), 1);
  ASSERT_EQ(add({5, 11}, CUT_OA, 0, 0), 1);
  ASSERT_EQ(add({4, 7}, CUT_MIR, 0, 0), 1);
  ASSERT_EQ(add({1, 9}, CUT_MIR, 0, 1), 1);
  ASSERT_EQ(add({6, 8}, CUT_OA, 0, 1), 1);
  ASSERT_EQ(add({2, 11}, CUT_LAZY, 1, 0), 1);
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  ASSERT_EQ(pool->active.count, 6);
  // The keep cuts moved: their list's duplicate test reads a column index.
  EXPECT_EQ(pool->keep.ncovered, pool->keep.count);
  // Filed after the activation: new, not yet rows.
  ASSERT_EQ(add({0, 8}, CUT_OA, 0, 0), 1);
  ASSERT_EQ(add({2, 6}, CUT_MIR, 0, 0), 1);
  ASSERT_EQ(add({3, 5}, CUT_MIR, 0, 1), 1);
  ASSERT_EQ(cutpoolcsr(pool), 0);

  // Column 4 removed.
  ASSERT_EQ(cutpoolprunecols(env, pool, 12, 4), 0);
  EXPECT_EQ(listof(pool->stored.cuts, pool->stored.count),
            (std::vector<cols>{{0, 1, 2}, {3, 10}, {5, 11}, {0, 8}, {2, 6}}));
  EXPECT_EQ(listof(pool->active.cuts, pool->active.count),
            (std::vector<cols>{{0, 1, 2}, {3, 10}, {5, 11}, {1, 9}, {6, 8}}));
  ASSERT_NO_FATAL_FAILURE(activeok());
  EXPECT_EQ(pool->stored.mark, 3);
  EXPECT_EQ(pool->keep.mark, 2);
  EXPECT_EQ(pool->stored.ncovered, pool->stored.count);
  EXPECT_EQ(pool->stored.nnz, 11);

  // The outer-approximation cuts as a group.
  ASSERT_EQ(cutpooldropoa(s, &wc), 0);
  EXPECT_EQ(listof(pool->stored.cuts, pool->stored.count), (std::vector<cols>{{0, 1, 2}, {3, 10}, {2, 6}}));
  EXPECT_EQ(listof(pool->keep.cuts, pool->keep.count), (std::vector<cols>{{1, 9}, {3, 5}}));
  EXPECT_EQ(listof(pool->active.cuts, pool->active.count), (std::vector<cols>{{0, 1, 2}, {3, 10}, {1, 9}}));
  ASSERT_NO_FATAL_FAILURE(activeok());
  // The stored cuts filed before the drop are left alone (none is new, no selection looks at
  // them); the keep list's mark follows its cut.
  EXPECT_EQ(pool->stored.mark, pool->stored.count);
  EXPECT_EQ(pool->scanfrom, pool->stored.count);
  EXPECT_EQ(pool->keep.mark, 1);
  EXPECT_EQ(pool->stored.ncovered, pool->stored.count);

  // Ten columns left: the cuts on columns 10 and 11 go, the lazy row with them.
  ASSERT_EQ(cutpoolprunecols(env, pool, 10, -1), 0);
  EXPECT_EQ(listof(pool->stored.cuts, pool->stored.count), (std::vector<cols>{{0, 1, 2}, {2, 6}}));
  EXPECT_EQ(listof(pool->active.cuts, pool->active.count), (std::vector<cols>{{0, 1, 2}, {1, 9}}));
  EXPECT_EQ(pool->lazy.count, 0);
  EXPECT_EQ(pool->ncols, 10);
  ASSERT_NO_FATAL_FAILURE(activeok());
  // The remaining cuts are still found as duplicates; a dropped one can be filed again.
  EXPECT_EQ(add({0, 1, 2}, CUT_MIR, 0, 0), 0);
  EXPECT_EQ(add({2, 6}, CUT_MIR, 0, 0), 0);
  EXPECT_EQ(add({4, 7}, CUT_MIR, 0, 0), 1);

  // Filed again into a fresh search, each cut keeps its list and its fields.
  mipsearch *t = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &t, &wc), 0);
  std::vector<mipcut *> again(pool->stored.cuts, pool->stored.cuts + pool->stored.count);
  again.insert(again.end(), pool->keep.cuts, pool->keep.cuts + pool->keep.count);
  ASSERT_EQ(cutpoolreadd(t, again.data(), static_cast<int32_t>(again.size()), &wc), 0);
  EXPECT_EQ(listof(t->pool->stored.cuts, t->pool->stored.count), listof(pool->stored.cuts, pool->stored.count));
  EXPECT_EQ(listof(t->pool->keep.cuts, t->pool->keep.count), listof(pool->keep.cuts, pool->keep.count));
  for (int32_t k = 0; k < t->pool->stored.count; ++k) {
    EXPECT_EQ(t->pool->stored.cuts[k]->type, pool->stored.cuts[k]->type);
    EXPECT_DOUBLE_EQ(t->pool->stored.cuts[k]->rhs, pool->stored.cuts[k]->rhs);
    EXPECT_DOUBLE_EQ(t->pool->stored.cuts[k]->scale, pool->stored.cuts[k]->scale);
  }
  mipfree(env, &t);
  mipfree(env, &s);
}

// Forced cuts: a forced duplicate of a held cut forces that cut, the forced activation moves
// exactly the forced cuts that are no rows, and the selection takes a forced cut that the point
// does not even violate, once: it clears the mark of every cut it looks at.
TEST_F(CutPool, ForcedCuts) {
  ZLVmodel *m = build(denserows(12, 5, 4));
  workctr wc;
  mipsearch *s = setup(m, wc);
  ASSERT_NE(s, nullptr);
  cutpool *pool = s->pool;
  auto add = [&](const std::vector<int32_t> &ind, int32_t keep, int32_t force) {
    const std::vector<double> val(ind.size(), 1.0);
    int added = -1;
    EXPECT_EQ(cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<', CUT_MIR,
                         15.0, 0, &added, &wc, 0, keep, 0, force),
              0);
    return added;
  };
  ASSERT_EQ(add({0, 1}, 0, 0), 1);
  ASSERT_EQ(add({2, 3}, 0, 0), 1);
  mipcut *a = pool->stored.cuts[0];
  mipcut *b = pool->stored.cuts[1];
  EXPECT_EQ(a->force, 0);
  EXPECT_EQ(add({0, 1}, 0, 1), 0);
  EXPECT_EQ(a->force, 1);
  EXPECT_EQ(b->force, 0);
  ASSERT_EQ(cutpoolactivate(env, pool, 0), 0);
  EXPECT_EQ(pool->active.count, 1);
  EXPECT_EQ(a->listpos, 0);
  EXPECT_EQ(b->listpos, -1);
  // A forced duplicate of an LP row changes nothing.
  a->force = 0;
  EXPECT_EQ(add({0, 1}, 0, 1), 0);
  EXPECT_EQ(a->force, 0);
  // The selection takes a new forced cut at a point far inside it, and holds the other.
  ASSERT_EQ(add({4, 5}, 0, 1), 1);
  mipcut *c = pool->stored.cuts[2];
  EXPECT_EQ(c->force, 1);
  const std::vector<double> x(12, 0.0);
  int32_t chosen = -1;
  ASSERT_EQ(cutpoolselect(s, x.data(), &chosen, &wc), 0);
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(c->pick, PICK_CHOSEN);
  // The selection used the mark up: the cut's row is an ordinary one from here on.
  EXPECT_EQ(c->force, 0);
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  EXPECT_GE(c->listpos, 0);
  EXPECT_EQ(b->listpos, -1);
  // A forced duplicate of a keep cut not yet a row forces it.
  ASSERT_EQ(add({6, 7}, 1, 0), 1);
  EXPECT_EQ(add({6, 7}, 1, 1), 0);
  EXPECT_EQ(pool->keep.cuts[pool->keep.count - 1]->force, 1);
  mipfree(env, &s);
}

// The pool's queries over its stored cuts: activating all of them from a position, whether one
// cannot hold within given bounds, and how far the LP model grew past the search's problem.
TEST_F(CutPool, ActivateAllInfeasibleBoundsAndLPGrowth) {
  ZLVmodel *m = build(denserows(12, 5, 4));
  workctr wc;
  mipsearch *s = setup(m, wc);
  ASSERT_NE(s, nullptr);
  cutpool *pool = s->pool;
  mipcut *a = file(s, {0, 1}, 12.0, &wc);
  mipcut *b = file(s, {2, 3}, 12.0, &wc);
  mipcut *c = file(s, {4, 5, 6}, 20.0, &wc);
  ASSERT_EQ(cutpoolactivate(pool, c), 0);
  ASSERT_EQ(cutpoolactivateall(env, pool, 1), 0);
  EXPECT_EQ(a->listpos, -1);
  EXPECT_EQ(c->listpos, 0);
  EXPECT_EQ(b->listpos, 1);
  EXPECT_EQ(pool->active.count, 2);

  const int32_t n = s->prob.n;
  const struct {
    const char *name;
    double lb01;  // lower bound of columns 0 and 1 (the others at 0)
    int infeasible;
  } bounds[] = {{"x0 + x1 <= 12 at its limit", 6.0, 0}, {"x0 + x1 >= 14", 7.0, 1}};
  for (const auto &bd : bounds) {
    SCOPED_TRACE(bd.name);
    std::vector<double> lb(static_cast<size_t>(n), 0.0);
    const std::vector<double> ub(static_cast<size_t>(n), 10.0);
    lb[0] = lb[1] = bd.lb01;
    EXPECT_EQ(cutpoolinfeas(s, lb.data(), ub.data(), &wc), bd.infeasible);
  }

  ZLVmodel *lp = build(denserows(12, 8, 4));
  const double want = (8 + 100.0) / (s->prob.m + 100.0) +
                      (32 + 1000.0) / (static_cast<double>(s->prob.nnz) + 1000.0) - 2.0;
  EXPECT_DOUBLE_EQ(cutlpgrowth(s, lp), want);
  EXPECT_EQ(cutlpgrowth(s, nullptr), 0.0);
  mipfree(env, &s);
}

// What a restart does with the pool's cuts: the LP rows, the chosen cuts and the keep cuts not
// yet activated become rows of the rebuilt model; every other cut, a stored one filed since the
// last selection too, goes into the pool of the rebuilt model's search, here one on the same
// columns, with its type and marks.
TEST_F(CutPool, RestartRowsAndCarriedCuts) {
  ZLVmodel *m = build(denserows(12, 5, 4));
  workctr wc;
  mipsearch *s = setup(m, wc);
  ASSERT_NE(s, nullptr);
  cutpool *pool = s->pool;
  auto add = [&](const std::vector<int32_t> &ind, int32_t type, int32_t keep) {
    const std::vector<double> val(ind.size(), 1.0);
    int added = -1;
    EXPECT_EQ(cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<', type,
                         15.0, 0, &added, &wc, 0, keep),
              0);
    EXPECT_EQ(added, 1);
    return keep != 0 ? pool->keep.cuts[pool->keep.count - 1] : pool->stored.cuts[pool->stored.count - 1];
  };
  mipcut *lprow = add({0, 1}, CUT_MIR, 0);
  mipcut *oa = add({2, 3}, CUT_OA, 0);
  mipcut *chosen = add({4, 5}, CUT_GOMORY, 0);
  mipcut *heldold = add({5, 6}, CUT_CLIQUE, 0);
  mipcut *keptold = add({6, 7}, CUT_MIR, 1);
  chosen->pick = PICK_HELD;
  heldold->pick = PICK_HELD;
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  ASSERT_EQ(moved, 3);
  ASSERT_LT(chosen->listpos, 0);
  // A later selection chooses a held cut; new cuts arrive, one of them held.
  chosen->pick = PICK_CHOSEN;
  pool->nchosen = 1;
  mipcut *fresh = add({8, 9}, CUT_COVER, 0);
  mipcut *heldnew = add({10, 11}, CUT_MIR, 0);
  heldnew->pick = PICK_HELD;
  mipcut *keptnew = add({0, 11}, CUT_MIR, 1);
  std::vector<const mipcut *> rows;
  cutpoolrestartrows(pool, &rows);
  EXPECT_EQ(rows, (std::vector<const mipcut *>{lprow, oa, keptold, chosen, keptnew}));
  // The search of the rebuilt model, here on the same columns without a transform.
  ZLVmodel *m2 = build(denserows(12, 5, 4));
  mipsearch *t = setup(m2, wc);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->trans, nullptr);
  ASSERT_EQ(mipcarrycuts(t, pool, &wc), 0);
  const std::vector<std::pair<const mipcut *, const mipcut *>> carried = {
      {heldold, t->pool->stored.count > 0 ? t->pool->stored.cuts[0] : nullptr},
      {fresh, t->pool->stored.count > 1 ? t->pool->stored.cuts[1] : nullptr},
      {heldnew, t->pool->stored.count > 2 ? t->pool->stored.cuts[2] : nullptr},
  };
  EXPECT_EQ(t->pool->stored.count, 3);
  EXPECT_EQ(t->pool->keep.count, 0);
  for (const auto &[from, to] : carried) {
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(to->type, from->type);
    EXPECT_EQ(to->keep, from->keep);
    EXPECT_EQ(std::vector<int32_t>(to->ind, to->ind + to->nnz), std::vector<int32_t>(from->ind, from->ind + from->nnz));
    EXPECT_DOUBLE_EQ(to->rhs, from->rhs);
    EXPECT_DOUBLE_EQ(to->scale, from->scale);
  }
  mipfree(env, &t);
  mipfree(env, &s);
}

// The presolved model as a model definition (its columns, bounds, types and rows).
miptest::mipdef definitionof(ZLVmodel *p) {
  miptest::mipdef d;
  int n = 0, rows = 0, nnz = 0;
  ZLVgetintattr(p, "NumVars", &n);
  ZLVgetintattr(p, "NumConstrs", &rows);
  d.obj.resize(n);
  d.lb.resize(n);
  d.ub.resize(n);
  d.vtype.assign(n, 'C');
  ZLVgetdblattrarray(p, "Obj", 0, n, d.obj.data());
  ZLVgetdblattrarray(p, "LB", 0, n, d.lb.data());
  ZLVgetdblattrarray(p, "UB", 0, n, d.ub.data());
  ZLVgetcharattrarray(p, "VType", 0, n, d.vtype.data());
  std::vector<double> rhs(rows);
  std::vector<char> sense(rows);
  if (rows > 0) {
    ZLVgetdblattrarray(p, "RHS", 0, rows, rhs.data());
    ZLVgetcharattrarray(p, "Sense", 0, rows, sense.data());
    ZLVgetconstrs(p, &nnz, nullptr, nullptr, nullptr, 0, rows);
  }
  std::vector<int> beg(rows + 1), ind(std::max(nnz, 1));
  std::vector<double> val(std::max(nnz, 1));
  if (rows > 0) ZLVgetconstrs(p, &nnz, beg.data(), ind.data(), val.data(), 0, rows);
  beg[rows] = nnz;
  for (int i = 0; i < rows; ++i) {
    miptest::row r{{}, sense[i], rhs[i]};
    for (int k = beg[i]; k < beg[i + 1]; ++k) r.terms.push_back({ind[k], val[k]});
    d.rows.push_back(r);
  }
  return d;
}

// Seeded small integer models: cuts valid for every feasible point (each the largest value of
// a random integer row over the enumerated points) that a selection held in the pool, carried
// through the presolve of a copy of the model into the search of its presolved model, hold at
// every feasible point of the presolved model.
TEST_F(CutPool, CarriedCutsHoldInThePresolvedModel) {
  std::mt19937 rng(2718);
  std::uniform_int_distribution<int> coef(-3, 3);
  int32_t carried = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef d = miptest::randommip(rng, 7, 4, 3);
    const auto points = miptest::feasiblepoints(d);
    if (points.empty()) continue;
    workctr wc;
    mipsearch *s = setup(build(d), wc);
    ASSERT_NE(s, nullptr);
    for (int c = 0; c < 8; ++c) {
      std::vector<int32_t> ind;
      std::vector<double> val;
      for (int j = 0; j < 7; ++j) {
        const int a = coef(rng);
        if (a == 0) continue;
        ind.push_back(j);
        val.push_back(a);
      }
      if (ind.empty()) continue;
      double rhs = -1e100;
      for (const auto &pt : points) {
        double act = 0;
        for (size_t e = 0; e < ind.size(); ++e) act += val[e] * pt[ind[e]];
        rhs = std::max(rhs, act);
      }
      int added = 0;
      ASSERT_EQ(cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<', CUT_MIR, rhs, 0,
                           &added, &wc, 0, c == 5 ? 1 : 0),
                0);
      // Of the first six, every second one is held by a selection and the others become LP
      // rows; the last two stay new.
      if (added != 0 && c < 5 && c % 2 == 0) s->pool->stored.cuts[s->pool->stored.count - 1]->pick = PICK_HELD;
      if (c == 5) {
        int32_t moved = 0;
        ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
      }
    }
    ZLVmodel *copy = build(d);
    int status = -1;
    workctr pw;
    workctrinit(&pw, 0);
    ASSERT_EQ(prepresolve(copy, 1, nullptr, &pw, &status), 0);
    if (status != 0 || copy->presolved == nullptr || copy->pretrans == nullptr) {
      mipfree(env, &s);
      continue;
    }
    const miptest::mipdef pd = definitionof(copy->presolved);
    bool small = true;
    for (size_t j = 0; j < pd.lb.size(); ++j) small = small && pd.lb[j] > -20 && pd.ub[j] < 20;
    mipsearch *t = nullptr;
    if (small) t = setup(copy->presolved, wc);
    if (t == nullptr) {
      mipfree(env, &s);
      continue;
    }
    t->trans = copy->pretrans;
    ASSERT_EQ(mipcarrycuts(t, s->pool, &wc), 0);
    carried += t->pool->stored.count + t->pool->keep.count;
    const auto ppoints = miptest::feasiblepoints(pd);
    for (const auto &pt : ppoints) {
      for (int32_t k = 0; k < t->pool->stored.count + t->pool->keep.count; ++k) {
        const mipcut *cut = k < t->pool->stored.count ? t->pool->stored.cuts[k] : t->pool->keep.cuts[k - t->pool->stored.count];
        ASSERT_LE(cutviolation(cut, pt.data()), 1e-9) << "carried cut " << k << " cuts off a point";
      }
    }
    t->trans = nullptr;
    mipfree(env, &t);
    mipfree(env, &s);
  }
  EXPECT_GT(carried, 20);
}

}  // namespace

namespace {

using namespace zelvon;

// Exported cuts as flat rows: the active list holds the LP rows; the stored list with the LP
// rows first; a copy takes them at the start of its search, and an empty import keeps them.
TEST_F(CutPool, ExportOrderAndImportIntoACopy) {
  ZLVmodel *m = build(denserows(12, 5, 4));
  workctr wc;
  mipsearch *s = setup(m, wc);
  ASSERT_NE(s, nullptr);
  mipcut *held = file(s, {0, 1, 2}, 20.0, &wc);
  mipcut *lprow = file(s, {3, 4}, 15.0, &wc);
  ASSERT_NE(held, nullptr);
  ASSERT_NE(lprow, nullptr);
  held->pick = PICK_HELD;
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  ASSERT_GE(lprow->listpos, 0);
  ASSERT_LT(held->listpos, 0);
  struct listcase {
    int32_t list;
    std::vector<const mipcut *> cuts;
  } cases[] = {{0, {held, lprow}}, {1, {lprow}}, {2, {lprow, held}}, {3, {lprow}}};
  for (const listcase &c : cases) {
    SCOPED_TRACE("list " + std::to_string(c.list));
    cutflat f;
    ASSERT_EQ(cutpoolexport(s, c.list, &f), 0);
    ASSERT_EQ(f.count, static_cast<int32_t>(c.cuts.size()));
    ASSERT_EQ(f.beg.size(), c.cuts.size() + 1);
    for (size_t k = 0; k < c.cuts.size(); ++k) {
      const mipcut *cut = c.cuts[k];
      EXPECT_EQ(std::vector<int32_t>(f.ind.begin() + f.beg[k], f.ind.begin() + f.beg[k + 1]),
                std::vector<int32_t>(cut->ind, cut->ind + cut->nnz));
      EXPECT_EQ(f.rhs[k], cut->rhs);
      EXPECT_EQ(f.sense[k], cut->sense);
      EXPECT_EQ(f.type[k], cut->type);
    }
  }
  cutflat all;
  ASSERT_EQ(cutpoolexport(s, 0, &all), 0);
  // The copy files each cut with its own rank and as an imported cut, whatever its type was.
  ASSERT_EQ(all.count, 2);
  all.rank = {4, 0};
  ZLVmodel *copy = build(denserows(12, 5, 4));
  ASSERT_EQ(cutpoolimport(copy, all, 0), 0);
  EXPECT_EQ(copy->numimportcuts, 2);
  ASSERT_EQ(cutpoolimport(copy, cutflat{}, 0), 0);
  EXPECT_EQ(copy->numimportcuts, 2);
  mipsearch *t = setup(copy, wc);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(mipaddmodelcuts(copy, t, &wc), 0);
  EXPECT_EQ(copy->numimportcuts, 0);
  ASSERT_EQ(t->pool->stored.count, 2);
  for (int32_t k = 0; k < 2; ++k) {
    const mipcut *cut = t->pool->stored.cuts[k];
    const std::vector<int32_t> row(cut->ind, cut->ind + cut->nnz);
    int32_t from = -1;
    for (int32_t r = 0; r < all.count; ++r) {
      if (std::vector<int32_t>(all.ind.begin() + all.beg[r], all.ind.begin() + all.beg[r + 1]) == row) from = r;
    }
    ASSERT_GE(from, 0);
    SCOPED_TRACE("imported row " + std::to_string(from));
    EXPECT_EQ(cut->rank, all.rank[static_cast<size_t>(from)]);
    EXPECT_EQ(cut->type, 19);
    EXPECT_NE(all.type[static_cast<size_t>(from)], 19);
    EXPECT_NE(cut->exact, 0);
  }
  mipfree(env, &t);
  mipfree(env, &s);
}

// Seeded small integer models: valid cuts (each row's largest value over the enumerated points)
// imported into a copy of the model, with and without activation and with and without presolve,
// leave the copy's optimum at the enumerated one.
TEST_F(CutPool, ImportedValidCutsKeepTheEnumeratedOptimum) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> coef(-3, 3);
  int imported = 0;
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef d = miptest::randommip(rng, 7, 4, 3);
    const auto points = miptest::feasiblepoints(d);
    if (points.empty()) continue;
    cutflat f;
    f.beg.push_back(0);
    for (int c = 0; c < 6; ++c) {
      std::vector<int32_t> ind;
      std::vector<double> val;
      for (int j = 0; j < 7; ++j) {
        const int a = coef(rng);
        if (a == 0) continue;
        ind.push_back(j);
        val.push_back(a);
      }
      if (ind.empty()) continue;
      double top = -1e100, low = 1e100;
      for (const auto &pt : points) {
        double act = 0;
        for (size_t e = 0; e < ind.size(); ++e) act += val[e] * pt[ind[e]];
        top = std::max(top, act);
        low = std::min(low, act);
      }
      // Rows of both senses, each tight at some feasible point.
      const bool greater = (c & 1) != 0;
      f.ind.insert(f.ind.end(), ind.begin(), ind.end());
      f.val.insert(f.val.end(), val.begin(), val.end());
      f.beg.push_back(static_cast<int64_t>(f.ind.size()));
      f.sense.push_back(greater ? '>' : '<');
      f.rhs.push_back(greater ? low : top);
      f.type.push_back(CUT_MIR);
      f.rank.push_back(0);
      ++f.count;
    }
    if (f.count == 0) continue;
    for (int activate : {0, 1}) {
      for (int presolve : {0, -1}) {
        SCOPED_TRACE("activate " + std::to_string(activate) + " presolve " + std::to_string(presolve));
        ZLVmodel *copy = build(d);
        ASSERT_EQ(ZLVsetintparam(ZLVgetenv(copy), "Presolve", presolve), 0);
        ASSERT_EQ(cutpoolimport(copy, f, activate), 0);
        imported += copy->numimportcuts;
        miptest::expectenumeratedanswer(copy, d, points);
        // Without presolve the search starts on the copy and files the cuts.
        if (presolve == 0) {
          EXPECT_EQ(copy->numimportcuts, 0);
        }
      }
    }
  }
  EXPECT_GT(imported, 20);
}

}  // namespace
