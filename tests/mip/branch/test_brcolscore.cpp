// Column scores of branching candidates: the objective coefficient when duals are used, the
// prices of the tight rows from their duals, and with the bound-only flag the reciprocal room
// of every row at its minimum activity (both directions of an equality row).
#include <gtest/gtest.h>

#include <vector>

#include "branch/brroot.h"
#include "miptest.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class ColumnScore : public miptest::MipEnv {};

// Columns x0 (cost 3) and x1 (cost -2) in [0, 5]; rows x0 + x1 <= 4 and 2 x0 - x1 = 1.
TEST_F(ColumnScore, PricesByRowsAndDuals) {
  miptest::mipdef def;
  def.obj = {3, -2};
  def.lb = {0, 0};
  def.ub = {5, 5};
  def.vtype = "II";
  def.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 4.0});
  def.rows.push_back({{{0, 2.0}, {1, -1.0}}, '=', 1.0});
  ZLVmodel *m = build(def);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  ZLVenv *e = mipenv(s);
  ASSERT_EQ(s->prob.m, 2);
  mipworker *w = s->workers[0];
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
  ASSERT_EQ(nodelpinfonew(e, node), 0);
  nodelpinfo *info = node->data->lp;
  std::vector<double> rowval(3, 0.0), pi(3, 0.0);  // room for a cut row below
  info->rowval = rowval.data();
  info->pi = pi.data();
  struct scorecase {
    const char *name;
    int bonly;
    double lb0;
    double rowval0, rowval1, pi0, pi1;  // row activities and duals
    int32_t col;
    double wdown, wup;
    double down, up;
  };
  const double e6 = 1e-6;
  const scorecase table[] = {
      {"duals, no tight row", 0, 0, 0, 3, -1, -1, 0, 1, 1, e6, 3 + e6},
      {"weights", 0, 0, 0, 3, -1, -1, 0, 0.25, 0.5, 0.25 * e6, 0.5 * (3 + e6)},
      {"negative cost", 0, 0, 0, 3, -1, -1, 1, 1, 1, 2 + e6, e6},
      {"tight row with dual 0", 0, 0, 4, 3, 0, 0, 0, 1, 1, e6, 3 + e6 + 1e-5},
      {"tight equality with dual", 0, 0, 0, 1, 0, -0.5, 0, 1, 1, e6 + 2 * 1e-5, 3 + e6 + 1.0},
      {"bound only", 1, 0, 0, 3, -1, -1, 0, 1, 1, e6 + 2.0 / 9, e6 + 0.25 + 2.0 / 6},
      {"no room at the minimum", 1, 4, 0, 3, -1, -1, 1, 1, 1, e6 + 1000, e6 + 1000 + 1.0 / 9},
  };
  for (const scorecase &c : table) {
    SCOPED_TRACE(c.name);
    w->dom->lb[0] = c.lb0;
    w->dom->ub[0] = 5;
    w->dom->lb[1] = 0;
    w->dom->ub[1] = 5;
    // The record holds the rows' slacks: right-hand side less activity.
    rowval = {4.0 - c.rowval0, 1.0 - c.rowval1, 0.0};
    pi = {c.pi0, c.pi1, 0.0};
    std::vector<double> cache(4, 0.0);
    double down = -1, up = -1;
    ASSERT_EQ(brcolscore(node, w, c.bonly, c.col, cache.data(), &down, c.wdown, c.wup, &up, &wc), 0);
    EXPECT_NEAR(down, c.down, 1e-12);
    EXPECT_NEAR(up, c.up, 1e-12);
  }
  // A cut row of the worker's LP, x0 + 2 x1 <= 6, priced while the LP holds the rows of the
  // node's record: tight with dual -0.5 it adds 0.5 per unit of its coefficient to the side that
  // consumes its room; slack, or once the record describes fewer rows, nothing.
  if (w->ctx == nullptr) {
    ASSERT_EQ(nodelpctxnew(s, &w->ctx), 0);
  }
  ZLVmodel *lp = w->ctx->lp;
  const int ind[2] = {0, 1};
  const double val[2] = {1.0, 2.0};
  ASSERT_EQ(ZLVaddconstr(lp, 2, ind, val, '<', 6.0, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(lp), 0);
  struct cutcase {
    const char *name;
    int32_t rows;  // rows of the node's record
    double slack;
    int32_t col;
    double down, up;
  };
  const cutcase cuts[] = {
      {"tight cut", 3, 0.0, 1, 2 + e6, e6 + 1.0},
      {"slack cut", 3, 2.0, 1, 2 + e6, e6},
      {"record without the cut", 2, 0.0, 1, 2 + e6, e6},
      {"tight cut, x0", 3, 0.0, 0, e6, 3 + e6 + 0.5},
  };
  for (const cutcase &c : cuts) {
    SCOPED_TRACE(c.name);
    for (int j = 0; j < 2; ++j) {
      w->dom->lb[j] = 0;
      w->dom->ub[j] = 5;
    }
    rowval = {4.0, 4.0, c.slack};  // the model rows slack
    pi = {0.0, 0.0, -0.5};
    info->rows = c.rows;
    std::vector<double> cache(6, 0.0);
    double down = -1, up = -1;
    ASSERT_EQ(brcolscore(node, w, 0, c.col, cache.data(), &down, 1.0, 1.0, &up, &wc), 0);
    EXPECT_NEAR(down, c.down, 1e-12);
    EXPECT_NEAR(up, c.up, 1e-12);
  }
  info->rowval = nullptr;
  info->pi = nullptr;
  noderelease(e, node, nullptr, NODE_GONE);
  mipfree(e, &s);
}

// A solved node's record: the pairwise rows x0 + x1 <= 1, x1 + x2 <= 1, x0 + x2 <= 1 with
// max x0 + x1 + x2 (no cuts) are all tight at the LP point 0.5 with duals -0.5, so moving a
// column up is priced at its cost's 1e-6 plus 0.5 for each of its two rows.
TEST_F(ColumnScore, SolvedNodeRecordPricesItsTightRows) {
  ZLVmodel *m = build(brtest::pairwisetriangle());
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0), 0);
  brtest::rootnode r;
  ASSERT_EQ(r.make(m), 0);
  ASSERT_NE(r.root->data->lp, nullptr);
  ASSERT_NE(r.root->data->lp->pi, nullptr);
  std::vector<double> cache(2 * static_cast<size_t>(brcolscorerows(r.root, r.w)), 0.0);
  for (int32_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    double down = -1, up = -1;
    ASSERT_EQ(brcolscore(r.root, r.w, 0, j, cache.data(), &down, 1.0, 1.0, &up, &r.wc), 0);
    EXPECT_NEAR(up, 1e-6 + 1.0, 1e-9);
    EXPECT_NEAR(down, 1.0 + 1e-6, 1e-9);
  }
}

}  // namespace
