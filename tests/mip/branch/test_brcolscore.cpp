// Column scores of branching candidates: the objective coefficient when duals are used, the
// prices of the tight rows from their duals, and with the bound-only flag the reciprocal room
// of every row at its minimum activity (both directions of an equality row).
#include <gtest/gtest.h>

#include <vector>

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
  std::vector<double> rowval(2), pi(2);
  info->rowval = rowval.data();
  info->pi = pi.data();
  struct scorecase {
    const char *name;
    int bonly;
    double lb0;
    double rowval0, rowval1, pi0, pi1;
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
    rowval = {c.rowval0, c.rowval1};
    pi = {c.pi0, c.pi1};
    std::vector<double> cache(4, 0.0);
    double down = -1, up = -1;
    ASSERT_EQ(brcolscore(node, w, c.bonly, c.col, cache.data(), &down, c.wdown, c.wup, &up, &wc), 0);
    EXPECT_NEAR(down, c.down, 1e-12);
    EXPECT_NEAR(up, c.up, 1e-12);
  }
  info->rowval = nullptr;
  info->pi = nullptr;
  noderelease(e, node, nullptr, NODE_GONE);
  mipfree(e, &s);
}

}  // namespace
