// Derived columns of the LP presolve on the compressed copies: the worked cases of the rule and
// the columns it must leave, and on each case and seeded small LPs, the presolved model solved
// and its solution mapped back with duals and basis that meet the KKT conditions of the
// original.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "preharness.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dualred/predualred.h"
#include "presolve/lp/prelpcore.h"

namespace zelvon::test {
namespace {

struct lpoutcome {
  int rc = -1;
  int32_t colsremoved = 0;
  int32_t rowsremoved = 0;
  std::vector<double> obj;
  double objcon = 0.0;
};

// prelpderived on the LP working model of d, read back from the working model.
lpoutcome runlpderived(const premodeldef &d) {
  lpoutcome out;
  premodel pm(d);
  workctr work;
  workctrinit(&work, 0);
  prewmodel *w = nullptr;
  EXPECT_EQ(premodelcreate(pm.model(), nullptr, 0, &work, &w), 0);
  if (w == nullptr) return out;
  prerowactc(w, pm.env(), 0, nullptr);
  const int32_t c0 = w->ndelcols;
  const int32_t r0 = w->ndelrows;
  const double objcon0 = w->objcon;
  out.rc = prelpderived(w, pm.env());
  out.colsremoved = w->ndelcols - c0;
  out.rowsremoved = w->ndelrows - r0;
  out.obj.assign(w->obj, w->obj + w->ncols);
  out.objcon = w->objcon - objcon0;
  premodelfree(pm.env(), &w);
  return out;
}

void kktfixture(const premodeldef &d) {
  fulluncrushfixture(
      d, [](prewmodel *w) { EXPECT_EQ(prelpderived(w, w->env), 0); }, 24, false);
}

// x_j in [0, 10] with x_j - y <= 5, y in [0, 3]; y + z <= 4 keeps a model to solve.
premodeldef onesided(double xlb) {
  premodeldef d;
  d.obj = {0, -1, -2};
  d.lb = {xlb, 0, 0};
  d.ub = {10, 3, 5};
  d.rows = {{1, -1, 0}, {0, 1, 1}};
  d.senses = {'<', '<'};
  d.rhs = {5, 4};
  return d;
}

TEST(PreLpDerived, OneSidedNeighbourAtItsWorst) {
  // y's worst value 0 leaves x_j <= 5, which the lower bound 0 meets.
  const lpoutcome o = runlpderived(onesided(0));
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.colsremoved, 1);
  EXPECT_EQ(o.rowsremoved, 1);
  kktfixture(onesided(0));
}

TEST(PreLpDerived, CostMovesThroughTheEqualityRow) {
  // Free x_j with cost 2 in 2 x_j + y = 4: mu = -1, y's cost drops by 1, the constant grows
  // by 4, and the column and its row go.
  premodeldef d;
  d.obj = {2, 1, -1};
  d.lb = {-1e100, 0, 0};
  d.ub = {1e100, 10, 10};
  d.rows = {{2, 1, 0}, {0, 1, 1}};
  d.senses = {'=', '<'};
  d.rhs = {4, 8};
  const lpoutcome o = runlpderived(d);
  EXPECT_EQ(o.colsremoved, 1);
  EXPECT_EQ(o.rowsremoved, 1);
  EXPECT_DOUBLE_EQ(o.obj[0], 0.0);
  EXPECT_DOUBLE_EQ(o.obj[1], 0.0);
  EXPECT_DOUBLE_EQ(o.objcon, 4.0);
  kktfixture(d);
}

TEST(PreLpDerived, ColumnsLeftAlone) {
  struct keepcase {
    const char *name;
    premodeldef d;
  };
  std::vector<keepcase> cases;
  cases.push_back({"y = 0 needs x_j <= 5 < 6", onesided(6)});
  {
    premodeldef d = onesided(0);
    d.obj[0] = 1;
    cases.push_back({"cost with inequality rows only", d});
  }
  {
    // A row of x_j with 22 live entries.
    premodeldef d = onesided(0);
    for (int k = 0; k < 20; ++k) {
      d.obj.push_back(-1);
      d.lb.push_back(0);
      d.ub.push_back(1);
    }
    for (auto &r : d.rows) r.resize(d.obj.size(), 0.0);
    for (int k = 0; k < 20; ++k) d.rows[0][3 + k] = -1;
    cases.push_back({"row of 22 entries", d});
  }
  {
    // Ten entries in the column.
    premodeldef d = onesided(0);
    for (int k = 0; k < 9; ++k) {
      std::vector<double> r(d.obj.size(), 0.0);
      r[0] = 1;
      r[1] = -1;
      d.rows.push_back(r);
      d.senses.push_back('<');
      d.rhs.push_back(6 + k);
    }
    cases.push_back({"column of 10 entries", d});
  }
  {
    // Nine two-sided neighbours: x_j - sum y_k <= 5 and -x_j + sum y_k <= 5.
    premodeldef d;
    d.obj = {0};
    d.lb = {0};
    d.ub = {100};
    for (int k = 0; k < 9; ++k) {
      d.obj.push_back(-1);
      d.lb.push_back(0);
      d.ub.push_back(1);
    }
    std::vector<double> a(10, -1.0), b(10, 1.0);
    a[0] = 1;
    b[0] = -1;
    d.rows = {a, b};
    d.senses = {'<', '<'};
    d.rhs = {5, 5};
    cases.push_back({"nine two-sided neighbours", d});
  }
  for (const keepcase &c : cases) {
    SCOPED_TRACE(c.name);
    const lpoutcome o = runlpderived(c.d);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.colsremoved, 0);
    EXPECT_EQ(o.rowsremoved, 0);
  }
}

TEST(PreLpDerived, TwoSidedNeighboursAtTheirCorners) {
  // x_j in [0, 10] with x_j - y <= 5 and -x_j + y <= 2 (y two-sided in [0, 4]): every y leaves
  // x_j in [y - 2, y + 5] within the bounds, so x_j goes; with y in [0, 8] the corner y = 8
  // asks x_j >= 6 within [0, 10] and still goes, with x_j in [0, 5] it stays.
  premodeldef d;
  d.obj = {0, -1, -1};
  d.lb = {0, 0, 0};
  d.ub = {10, 4, 3};
  d.rows = {{1, -1, 0}, {-1, 1, 0}, {0, 1, 1}};
  d.senses = {'<', '<', '<'};
  d.rhs = {5, 2, 6};
  EXPECT_EQ(runlpderived(d).colsremoved, 1);
  kktfixture(d);
  premodeldef wide = d;
  wide.ub[1] = 8;
  EXPECT_EQ(runlpderived(wide).colsremoved, 1);
  kktfixture(wide);
  premodeldef narrow = wide;
  narrow.ub[0] = 5;
  EXPECT_EQ(runlpderived(narrow).colsremoved, 0);
}

// Seeded small LPs with finite bounds: the mapped-back solution meets the KKT conditions
// wherever the step removed a column.
TEST(PreLpDerived, SeededModelsKeepKkt) {
  int fired = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    premodeldef d = randomplanted(seed, 6, 4, false).def;
    for (size_t j = 0; j < d.lb.size(); ++j) {
      d.lb[j] = std::max(d.lb[j], -20.0);
      d.ub[j] = std::min(d.ub[j], 20.0);
      // Some columns without cost, which the step can take.
      if ((seed + j) % 3 == 0) d.obj[j] = 0;
    }
    d.rows.push_back(std::vector<double>(d.obj.size(), 1.0));
    d.senses.push_back('<');
    d.rhs.push_back(1000);
    const lpoutcome o = runlpderived(d);
    ASSERT_EQ(o.rc, 0);
    if (o.colsremoved == 0) continue;
    ++fired;
    fulluncrushfixture(
        d, [](prewmodel *w) { EXPECT_EQ(prelpderived(w, w->env), 0); }, 0, false);
    if (HasFailure()) return;
  }
  EXPECT_GT(fired, 0);
}

}  // namespace
}  // namespace zelvon::test
