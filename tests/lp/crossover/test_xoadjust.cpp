// The interior-point adjustment before crossover on small LPs with hand-computed results: the
// primal sweeps move columns onto bounds within the room of their rows' slacks and never touch
// a column of an equality row or of a row with a dual; the dual sweep's single-row stage runs
// only with enough uncovered rows; its pair stage moves two row prices together keeping the
// shared column's zero reduced cost, and not when their coefficients differ by more than ten.
#include <gtest/gtest.h>

#include <vector>

#include "lp/crossover/xowork.h"
#include "spxharness.h"

namespace zelvon::test {
namespace {

class XoAdjustTest : public spxmodeltest {
 protected:
  spxwork *w = nullptr;
  std::vector<double> x, s, d, y;

  void setup(const std::vector<std::vector<double>> &a, std::vector<char> sense,
             std::vector<double> rhs, std::vector<double> lb, std::vector<double> ub) {
    const size_t n = lb.size();
    load(a, std::vector<double>(n, 0.0), lb, ub, sense, rhs);
    w = build(1);
    ASSERT_NE(w, nullptr);
  }
  void adjust(int mode) {
    xoadjust(model, w, x.data(), s.data(), d.data(), y.data(), mode);
  }
};

// Rows: x0 + x1 <= 4, x1 = 1, -x0 <= -r; columns in [0, 3]; no duals on the rows.
TEST_F(XoAdjustTest, PrimalSweepsMoveColumnsOntoBounds) {
  struct row {
    const char *what;
    double r, x0, d0;
    int mode;
    double want;
  };
  const row cases[] = {
      {"both bounds reachable: the nearer", 0, 1.2, 0.0, 1, 0.0},
      {"equally near: the upper", 0, 1.5, 0.0, 1, 3.0},
      {"only down allowed, limited by the room", 1, 2.5, 1e-3, 1, 1.0},
      {"mode 0 leaves the point alone", 0, 1.2, 0.0, 0, 1.2},
      {"dual sweep only", 0, 1.2, 0.0, 2, 1.2},
  };
  for (const row &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVfreemodel(model);
    model = nullptr;
    ASSERT_NO_FATAL_FAILURE(setup({{1, 1}, {0, 1}, {-1, 0}}, {'<', '=', '<'}, {4, 1, -c.r},
                                  {0, 0}, {3, 3}));
    x = {c.x0, 1.0};
    s = {4 - c.x0 - 1, 0.0, -c.r + c.x0};
    d = {c.d0, 0.0};
    y = {0.0, 0.0, 0.0};
    adjust(c.mode);
    EXPECT_NEAR(x[0], c.want, 1e-12);
    EXPECT_EQ(x[1], 1.0);  // its row is an equality
    EXPECT_NEAR(s[0], 4 - x[0] - 1, 1e-12);
    EXPECT_NEAR(s[2], -c.r + x[0], 1e-12);
  }
}

TEST_F(XoAdjustTest, RowWithDualBlocksThePrimalSweep) {
  ASSERT_NO_FATAL_FAILURE(setup({{1, 1}}, {'<'}, {4}, {0, 0}, {3, 3}));
  x = {1.0, 1.0};
  s = {2.0};
  d = {0.0, 0.0};
  y = {-1e-5};
  adjust(1);
  EXPECT_EQ(x, (std::vector<double>{1.0, 1.0}));
}

// k one-column rows x_j <= 5 with price 1 and reduced cost 1: the single-row stage takes every
// price to zero and every reduced cost with it, but only with at least 100 uncovered rows.
TEST_F(XoAdjustTest, SingleRowStageNeedsEnoughUncoveredRows) {
  for (int k : {99, 100}) {
    SCOPED_TRACE(k);
    ZLVfreemodel(model);
    model = nullptr;
    std::vector<std::vector<double>> a(k, std::vector<double>(k, 0.0));
    for (int j = 0; j < k; j++) a[j][j] = 1;
    ASSERT_NO_FATAL_FAILURE(setup(a, std::vector<char>(k, '<'), std::vector<double>(k, 5.0),
                                  std::vector<double>(k, 0.0), std::vector<double>(k, 10.0)));
    x.assign(k, 1.0);
    s.assign(k, 4.0);
    d.assign(k, 1.0);
    y.assign(k, -1.0);
    adjust(2);
    const double want = k < 100 ? 1.0 : 0.0;
    for (int j = 0; j < k; j++) {
      EXPECT_DOUBLE_EQ(d[j], want);
      EXPECT_DOUBLE_EQ(-y[j], want);
    }
  }
}

// Column 0 has reduced cost 0 and covers rows 0 and 1 alone (prices 2 and 3); columns 1 and 2
// have reduced costs 1 and 2. The pair moves the prices by (-1, +1): column 1's reduced cost
// becomes zero, column 0's stays zero, both prices stay non-negative. With coefficients 1 and 20
// in column 0 the rows do not move together.
TEST_F(XoAdjustTest, PairStageKeepsTheSharedReducedCost) {
  struct row {
    double a10;
    std::vector<double> d, p;
  };
  const row cases[] = {
      {1.0, {0.0, 0.0, 3.0}, {1.0, 4.0}},
      {20.0, {0.0, 1.0, 2.0}, {2.0, 3.0}},
  };
  for (const row &c : cases) {
    SCOPED_TRACE(c.a10);
    ZLVfreemodel(model);
    model = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        setup({{1, 1, 0}, {c.a10, 0, 1}}, {'<', '<'}, {5, 5}, {0, 0, 0}, {10, 10, 10}));
    x = {0.1, 0.1, 0.1};
    s = {5 - 0.2, 5 - 0.1 * (c.a10 + 1)};
    d = {0.0, 1.0, 2.0};
    y = {-2.0, -3.0};
    adjust(2);
    for (int j = 0; j < 3; j++) EXPECT_NEAR(d[j], c.d[j], 1e-12) << j;
    EXPECT_NEAR(-y[0], c.p[0], 1e-12);
    EXPECT_NEAR(-y[1], c.p[1], 1e-12);
  }
}

}  // namespace
}  // namespace zelvon::test
