// The flow cover builder on hand-worked single-node flow sets over the column space: the rows
// that give no cut (integral indicators, a cover that cannot pass the right-hand side, no
// capacity above lambda for the lifting), an outflow cover arc whose lifted value is 0, and the
// tie of a replaced column between its bounds, which goes to the lower bound. Every cut keeps the
// points of its flow set, and the output accumulator holds 1e-200 outside the cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/separators/sepbuild.h"
#include "mip/separators/sepflowcover.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

// One row sum a_j x_j <= rhs over a few columns: kinds, bounds, point, variable upper bounds
// x_j <= ub_j x_vb[j] (vb -1 none); the entries in idx order.
struct flowrow {
  std::vector<int32_t> idx;
  std::vector<double> a;  // by column
  double rhs = 0.0;
  std::string kind;
  std::vector<double> lb, ub, x;
  std::vector<int32_t> vb;
};

struct flowout {
  int32_t count = 0;
  double rhs = 0.0;
  std::vector<double> cut;  // by column
  std::vector<int32_t> idx;
};

flowout runflowcover(const flowrow &r) {
  const auto ncol = static_cast<int32_t>(r.x.size());
  const auto n = static_cast<int32_t>(r.idx.size());
  std::vector<double> dense(ncol, SEPABSENT);
  for (int32_t j : r.idx) dense[j] = r.a[j];
  std::vector<double> flow(n), ind(n), cap(n), score(n), xc(n), yc(n), keys(n);
  std::vector<int32_t> flags(n), list(n + ncol);
  std::vector<double> outdense(ncol, SEPABSENT);
  flowout o;
  o.idx = r.idx;
  workctr wc;
  workctrinit(&wc, 0);
  sepflowcover(n, o.idx.data(), dense.data(), r.lb.data(), r.ub.data(), r.x.data(), r.rhs, 1e30,
               1e-6, 1e-5, flow.data(), ind.data(), r.kind.data(), r.vb.data(), flags.data(),
               cap.data(), score.data(), xc.data(), yc.data(), keys.data(), &o.count, &o.rhs,
               list.data(), outdense.data(), &wc);
  EXPECT_GT(wc.work, 0.0);
  o.cut.assign(ncol, 0.0);
  for (int32_t q = 0; q < o.count; ++q) {
    o.cut[list[q]] = outdense[list[q]];
    outdense[list[q]] = SEPABSENT;
  }
  for (double v : outdense) EXPECT_EQ(v, SEPABSENT);
  return o;
}

// Every point of the row on a grid (binaries at 0 and 1, continuous columns in steps of 1/4
// within their bounds and variable upper bounds) satisfies the cut.
void expectvalid(const flowrow &r, const flowout &o) {
  const auto ncol = static_cast<int32_t>(r.x.size());
  std::vector<int> step(ncol, 0);
  auto steps = [&](int32_t j) {
    return r.kind[j] == 'C' ? static_cast<int>(4 * (r.ub[j] - r.lb[j])) : 1;
  };
  for (;;) {
    std::vector<double> v(ncol);
    for (int32_t j = 0; j < ncol; ++j) v[j] = r.lb[j] + (r.kind[j] == 'C' ? 0.25 : 1.0) * step[j];
    double row = 0.0, act = 0.0;
    bool ok = true;
    for (int32_t j = 0; j < ncol; ++j) {
      row += r.a[j] * v[j];
      act += o.cut[j] * v[j];
      if (r.vb[j] >= 0 && v[j] > r.ub[j] * v[r.vb[j]] + 1e-12) ok = false;
    }
    if (ok && row <= r.rhs + 1e-12) {
      ASSERT_LE(act, o.rhs + 1e-9) << "a point of the flow set is cut off";
    }
    int32_t j = 0;
    while (j < ncol && step[j] == steps(j)) step[j++] = 0;
    if (j == ncol) break;
    ++step[j];
  }
}

TEST(SepFlowCover, RowsWithoutCut) {
  struct fcase {
    const char *what;
    flowrow r;
    bool early;  // ends before the coefficients: the right-hand side written is 0
  };
  const fcase cases[] = {
      // x0 + x1 <= 5, x0 <= 4 y2, x1 <= 3 y3 at y = (1, 0).
      {"every indicator integral",
       {{0, 1}, {1, 1, 0, 0}, 5, "CCBB", {0, 0, 0, 0}, {4, 3, 1, 1}, {4, 0, 1, 0}, {2, 3, -1, -1}},
       true},
      // x0 + x1 <= 5, x0 <= 2 y2, x1 <= 1 y3: the capacities sum to 3.
      {"the arcs cannot pass the right-hand side",
       {{0, 1},
        {1, 1, 0, 0},
        5,
        "CCBB",
        {0, 0, 0, 0},
        {2, 1, 1, 1},
        {1, 0.5, 0.5, 0.5},
        {2, 3, -1, -1}},
       true},
      // y0 + y1 + y2 <= 1 at (1, 1, 1/2): the cover {y0, y1} passes 1 by lambda = 1, and no
      // capacity exceeds it.
      {"no capacity above lambda",
       {{0, 1, 2}, {1, 1, 1}, 1, "BBB", {0, 0, 0}, {1, 1, 1}, {1, 1, 0.5}, {-1, -1, -1}},
       false},
      // A free continuous column that is no arc.
      {"a free column",
       {{0, 1}, {1, 1, 0}, 1, "CCB", {0, -1e30, 0}, {4, 1e30, 1}, {2, 0, 0.5}, {2, -1, -1}},
       true},
  };
  for (const fcase &c : cases) {
    SCOPED_TRACE(c.what);
    const flowout o = runflowcover(c.r);
    EXPECT_EQ(o.count, 0);
    if (c.early) {
      EXPECT_EQ(o.rhs, 0.0);
    }
  }
}

// x0 - x1 <= 1 with x0 <= 4 y2 (inflow) and x1 <= y3 (outflow) at x0 = 2, y2 = 1/2, x1 = y3 = 1:
// the cover {x0} passes b' = 2 by lambda = 2; the outflow x1 stays in the outflow cover, where
// its lifted value G(1) is 0, so it gets no coefficient and the right-hand side keeps
// b + 1 + (lambda - 4) = 0: x0 - 2 y2 <= 0.
TEST(SepFlowCover, OutflowCoverArcWithLiftedValueZero) {
  const flowrow r{{0, 1},         {1, -1, 0, 0}, 1, "CCBB", {0, 0, 0, 0}, {4, 1, 1, 1},
                  {2, 1, 0.5, 1}, {2, 3, -1, -1}};
  const flowout o = runflowcover(r);
  ASSERT_EQ(o.count, 2);
  const std::vector<double> expect = {1, 0, -2, 0};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(o.cut[j], expect[j], 1e-12) << j;
  EXPECT_NEAR(o.rhs, 0.0, 1e-12);
  expectvalid(r, o);
}

// z + x0 <= 3 with x0 <= 4 y1 and 0 <= z <= 2 at z = 1 (halfway), x0 = 2, y1 = 1/2: the tie
// puts z at its lower bound, b' stays 3, lambda is 1 and the cut reads x0 - 3 y1 <= 0 (at the
// upper bound it would be x0 - y1 + z <= 2). The entry list ends with the replaced column.
TEST(SepFlowCover, HalfwayColumnGoesToItsLowerBound) {
  const flowrow r{{2, 0}, {1, 0, 1}, 3, "CBC", {0, 0, 0}, {4, 1, 2}, {2, 0.5, 1}, {1, -1, -1}};
  const flowout o = runflowcover(r);
  ASSERT_EQ(o.count, 2);
  const std::vector<double> expect = {1, -3, 0};
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(o.cut[j], expect[j], 1e-12) << j;
  EXPECT_NEAR(o.rhs, 0.0, 1e-12);
  EXPECT_EQ(o.idx, (std::vector<int32_t>{0, 2}));
  expectvalid(r, o);
}

}  // namespace
