// Primal uncrush of a column defined by a nonlinear expression: the column takes the
// expression's value at the uncrushed point, or is bounded by it on the recorded side.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "preharness.h"
#include "presolve/core/prerec.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"

namespace zelvon::test {
namespace {

premodeldef fourcolumns() {
  premodeldef d;
  d.obj = {1, 1, 1, 1};
  d.lb = {0, 0, 0, 0};
  d.ub = {10, 10, 10, 10};
  d.rows = {{1, 1, 1, 1}};
  d.senses = {'<'};
  d.rhs = {40};
  return d;
}

// Column 2 defined by sin(x3) + 2.5 x0, with the record's side flag; the presolved model keeps
// every column in place and gives column 2 the value x2.
double uncrushcolumn(int32_t side, double x2, double x0, double x3) {
  premodel pm(fourcolumns());
  workctr work;
  workctrinit(&work, 0);
  prewmodel *w = nullptr;
  EXPECT_EQ(premodelcreate(pm.model(), nullptr, 1, &work, &w), 0);
  const std::vector<int32_t> opcode = {2, 9, 1, 4, 0, 1};
  const std::vector<double> data = {0, 0, 3, 0, 2.5, 0};
  const std::vector<int32_t> parent = {-1, 0, 1, 0, 3, 3};
  EXPECT_EQ(prerec18b(w->env, w, 2, 6, opcode.data(), data.data(), parent.data(), side), 0);

  pretrans t{};
  std::vector<int32_t> colmap = {0, 1, 2, 3};
  t.workcols = 4;
  t.keptcols = 4;
  t.colmap = colmap.data();
  t.records = w->records;
  t.maxrecpts = w->maxrecpts;
  const std::vector<double> xpre = {x0, 1.0, x2, x3};
  std::vector<double> x(4, -1.0);
  EXPECT_EQ(preuncrushx(w->env, &t, xpre.data(), x.data(), 4), 0);
  EXPECT_EQ(x[0], x0);
  EXPECT_EQ(x[3], x3);
  premodelfree(w->env, &w);
  return x[2];
}

TEST(UncrushExpression, ColumnFollowsItsExpression) {
  const double v = std::sin(0.5) + 2.5 * 2.0;
  struct {
    int32_t side;
    double x2;
    double expected;
  } cases[] = {
      {1, 1.0, v},    // y >= expression: raised to the value
      {1, 9.0, 9.0},  // already above: kept
      {0, 9.0, v},    // y <= expression: lowered to the value
      {0, 1.0, 1.0},  // already below: kept
      {1, 1e101, v},  // no presolved value: the expression's value
      {0, 1e101, v},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(uncrushcolumn(c.side, c.x2, 2.0, 0.5), c.expected)
        << "side " << c.side << " from " << c.x2;
  }
}

}  // namespace
}  // namespace zelvon::test
