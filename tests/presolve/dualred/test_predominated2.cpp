// Rows implied by a combination of two rows sharing a column: the implied '<' row goes, rows
// the combination does not imply stay, and the step leaves small models and equality rows
// alone; the presolved model keeps the original's optimum.
#include <gtest/gtest.h>

#include <vector>

#include "dominance/predomcheck.h"
#include "presolve/dualred/predualred.h"

namespace zelvon::test {
namespace {

// x, y, z (columns 0, 1, 2) with r: x + y <= 3, r': -y + z <= 2 and r'': x + z <= third,
// beside `fillers` '<' rows, each over two columns of its own. The step needs ten '<' rows.
premodeldef tworows(double third, char thirdsense, int fillers) {
  premodeldef d;
  const int n = 3 + 2 * fillers;
  d.obj.assign(static_cast<size_t>(n), -1.0);
  d.lb.assign(static_cast<size_t>(n), 0.0);
  d.ub.assign(static_cast<size_t>(n), 10.0);
  auto row = [&](std::vector<std::pair<int, double>> terms, char sense, double rhs) {
    std::vector<double> r(static_cast<size_t>(n), 0.0);
    for (const auto &[j, a] : terms) r[static_cast<size_t>(j)] = a;
    d.rows.push_back(r);
    d.senses.push_back(sense);
    d.rhs.push_back(rhs);
  };
  row({{0, 1}, {1, 1}}, '<', 3);
  row({{1, -1}, {2, 1}}, '<', 2);
  row({{0, 1}, {2, 1}}, thirdsense, third);
  for (int k = 0; k < fillers; ++k) row({{3 + 2 * k, 1}, {4 + 2 * k, k + 2.0}}, '<', 5 + k);
  return d;
}

auto step = [](prewmodel *w, ZLVenv *env) { return predominated2(env, w, nullptr); };

TEST(PreDominated2, ImpliedRowGoes) {
  // r + r' is x + z <= 5, which implies x + z <= 6.
  const domoutcome o = applydomstep(tworows(6, '<', 7), step);
  EXPECT_EQ(o.rowsremoved, 1);
  EXPECT_LT(o.rowcnt[2], 0);
  EXPECT_TRUE(o.checked);
}

TEST(PreDominated2, RowsThatStay) {
  struct keepcase {
    const char *name;
    premodeldef d;
  };
  const keepcase cases[] = {
      {"rhs 4.9 below the combination's 5", tworows(4.9, '<', 7)},
      {"nine rows", tworows(6, '<', 6)},
      {"equality third row", tworows(5, '=', 8)},
  };
  for (const keepcase &c : cases) {
    SCOPED_TRACE(c.name);
    const domoutcome o = applydomstep(c.d, step);
    EXPECT_EQ(o.rowsremoved, 0);
    EXPECT_TRUE(o.checked);
  }
}

TEST(PreDominated2, EqualityPairMayCombineWithANegativeMultiplier) {
  // r: x + y <= 3 with the equality r': y + z = 2 (lambda = -1): r - r' is x - z <= 1, which
  // implies x - z <= 1.5; two inequalities would need lambda >= 0.
  premodeldef d = tworows(1.5, '<', 8);
  d.rows[1] = std::vector<double>(d.obj.size(), 0.0);
  d.rows[1][1] = 1;
  d.rows[1][2] = 1;
  d.senses[1] = '=';
  d.rhs[1] = 2;
  d.rows[2][2] = -1;
  const domoutcome o = applydomstep(d, step);
  EXPECT_EQ(o.rowsremoved, 1);
  EXPECT_LT(o.rowcnt[2], 0);
  EXPECT_TRUE(o.checked);
  premodeldef ineq = d;
  ineq.senses[1] = '<';
  EXPECT_EQ(applydomstep(ineq, step).rowsremoved, 0);
}

}  // namespace
}  // namespace zelvon::test
