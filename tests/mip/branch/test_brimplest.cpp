// Implied estimates of binary candidates against hand values: a set-partitioning row, a
// knapsack row, a two-column implication and a column fixed at the node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "miptest.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class BranchImpliedEstimates : public miptest::MipEnv {};

// Rows x0 + x1 + x2 = 1, 3 x3 + 2 x4 + 2 x5 <= 4 and x6 - x7 <= 0 over eight binaries. Unit
// gains are k + 1 down and 2 (k + 1) up, so a column's own gains at value v are v (k + 1) down
// and (1 - v) 2 (k + 1) up. Every candidate starts with estimates 0.1 both ways.
TEST_F(BranchImpliedEstimates, RowsAndCliquesRaiseTheForcingSide) {
  struct imcase {
    const char *name;
    bool fixx4;  // x4 fixed to 0 at the node (its LP value then 0)
    std::vector<double> wantdn, wantup;
  };
  const imcase table[] = {
      // x0 = 1 forces x1, x2 down (gains 0.6, 0.45); x3 = 1 forces x4, x5 (2.5, 1.5); x4 = 1 or
      // x5 = 1 forces x3 (2); x6 = 1 forces x7 up (8); x7 = 0 forces x6 down (3.5). Nothing is
      // forced by a single column going down in the first two rows.
      {"all free", false,
       {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 3.5},
       {0.6, 0.5, 0.6, 2.5, 2.0, 2.0, 8.0, 0.1}},
      // x4 fixed: x3 = 1 forces only x5 (1.5); x4 keeps its estimates.
      {"x4 fixed", true,
       {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 3.5},
       {0.6, 0.5, 0.6, 1.5, 0.1, 2.0, 8.0, 0.1}},
  };
  for (const imcase &c : table) {
    SCOPED_TRACE(c.name);
    miptest::mipdef def;
    def.obj = {1, 1, 1, -1, -1, -1, 1, 1};
    def.vtype = "BBBBBBBB";
    def.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '=', 1.0});
    def.rows.push_back({{{3, 3.0}, {4, 2.0}, {5, 2.0}}, '<', 4.0});
    def.rows.push_back({{{6, 1.0}, {7, -1.0}}, '<', 0.0});
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ZLVenv *e = mipenv(s);
    ASSERT_EQ(s->prob.n, 8);
    ASSERT_EQ(s->prob.m, 3);
    mipworker *w = s->workers[0];
    w->work = &wc;
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    for (int j = 0; j < 8; ++j) {
      s->pc->cnt[0][j] = 1;
      s->pc->sum[0][j] = j + 1.0;
      s->pc->cnt[1][j] = 1;
      s->pc->sum[1][j] = 2.0 * (j + 1.0);
    }
    std::vector<double> x = {0.5, 0.3, 0.15, 0.5, 0.5, 0.25, 0.5, 0.5};
    for (int j = 0; j < 8; ++j) {
      w->dom->lb[j] = 0.0;
      w->dom->ub[j] = 1.0;
    }
    if (c.fixx4) {
      w->dom->ub[4] = 0.0;
      x[4] = 0.0;
    }
    std::vector<int32_t> cand = {0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<double> dn(8, 0.1), up(8, 0.1);
    ASSERT_EQ(brimplest(node, w, x.data(), 8, cand.data(), dn.data(), up.data(), &wc), 0);
    for (int j = 0; j < 8; ++j) {
      EXPECT_NEAR(dn[j], c.wantdn[j], 1e-9) << "down " << j;
      EXPECT_NEAR(up[j], c.wantup[j], 1e-9) << "up " << j;
    }
    noderelease(e, node, nullptr, NODE_GONE);
    mipfree(e, &s);
    ZLVfreemodel(m);
    models.pop_back();
  }
}

// A candidate near 0 has no own down gain: forcing it down costs nothing, and a continuous or
// general-integer candidate is left as it is.
TEST_F(BranchImpliedEstimates, ZeroGainsAndNonBinaries) {
  miptest::mipdef def;
  def.obj = {1, 1, 1};
  def.ub = {1, 1, 5};
  def.vtype = "BBI";
  def.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 0.2}}, '<', 1.0});
  ZLVmodel *m = build(def);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  ZLVenv *e = mipenv(s);
  mipworker *w = s->workers[0];
  w->work = &wc;
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
  const int32_t n = s->prob.n;
  ASSERT_EQ(n, 3);
  ASSERT_EQ(s->prob.vtype[2], 'I');
  for (int j = 0; j < n; ++j) {
    s->pc->cnt[0][j] = s->pc->cnt[1][j] = 1;
    s->pc->sum[0][j] = s->pc->sum[1][j] = 10.0;
    w->dom->lb[j] = 0.0;
    w->dom->ub[j] = j == 2 ? 5.0 : 1.0;
  }
  // x0 = 1e-7: own down gain 0, so x1 = 1 implies nothing; x0 = 1 forces x1 down (0.5 * 10).
  std::vector<double> x = {1e-7, 0.5, 0.4};
  std::vector<int32_t> cand = {0, 1, 2};
  std::vector<double> dn(3, 0.01), up(3, 0.01);
  ASSERT_EQ(brimplest(node, w, x.data(), 3, cand.data(), dn.data(), up.data(), &wc), 0);
  EXPECT_NEAR(up[0], 5.0, 1e-9);
  EXPECT_NEAR(up[1], 0.01, 1e-12);
  EXPECT_NEAR(dn[0], 0.01, 1e-12);
  EXPECT_NEAR(dn[1], 0.01, 1e-12);
  EXPECT_NEAR(dn[2], 0.01, 1e-12);
  EXPECT_NEAR(up[2], 0.01, 1e-12);
  noderelease(e, node, nullptr, NODE_GONE);
  mipfree(e, &s);
}

}  // namespace
