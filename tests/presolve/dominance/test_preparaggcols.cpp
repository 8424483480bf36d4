// Groups of parallel columns that the pair reductions leave (each keeps its own bounds, type and
// cost) handed to one new column z = sum (s_i / X) x_i through one new equality row: when the
// entries saved outweigh the fill limit, never for single-entry columns or scales too far apart,
// an integer z for integer members of integral ratios; and seeded MIPs that give the answer of the
// solve without presolve when it is asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mainred/prechanged.h"

namespace zelvon::test {
namespace {

// L rows over three columns proportional to the scales (row r: (1 + r % 3) times scale_i) and
// one slack column of its own per row (wide, so that no row implies a bound of the three); the
// columns in [0, 1] (or [0, 3] when integer)
// with different costs per unit, so that no pair reduction takes them.
premodeldef group(int rows, std::vector<double> scales, char type) {
  const int k = static_cast<int>(scales.size());
  premodeldef d;
  for (int i = 0; i < k; ++i) {
    d.obj.push_back(-(1.0 + 0.5 * i) * scales[i]);
    d.lb.push_back(0);
    d.ub.push_back(type == 'C' ? 1 : 3);
    d.types.push_back(type);
  }
  for (int r = 0; r < rows; ++r) {
    d.obj.push_back(0.5);
    d.lb.push_back(0);
    d.ub.push_back(1e7);
    d.types.push_back('C');
  }
  for (int r = 0; r < rows; ++r) {
    std::vector<double> row(static_cast<size_t>(k + rows), 0.0);
    for (int i = 0; i < k; ++i) row[i] = (1 + r % 3) * scales[i];
    row[k + r] = -1;
    d.rows.push_back(row);
    d.senses.push_back('<');
    d.rhs.push_back(4 + r);
  }
  return d;
}

// The column pass with the group follow-up asked for.
struct aggrun {
  explicit aggrun(const premodeldef &d, int fill)
      : t(d, workform::lists, true, {{"ZELV_PAR_PREOBJPWLRED", 1}, {"AggFill", fill}}) {
    rc = preparallel(t.w(), t.env(), nullptr, 1, 1, nullptr);
  }
  changedwork t;
  int rc = 0;
};

TEST(PreParallelColumnGroups, Table) {
  struct groupcase {
    const char *name;
    premodeldef def;
    int fill;
    bool aggregated;
    char ztype;
    std::vector<double> link;  // the members' coefficients in the new row over z's (-1)
    double unit;               // z's coefficient in row r is (1 + r % 3) unit
  };
  const std::vector<groupcase> cases = {
      // clang-format off
      {"length 10 saves 16 entries, not above 10 + 10", group(10, {1, 2, 3}, 'C'), 10, false,
       'C', {}, 0},
      {"length 20 saves 36", group(20, {1, 2, 3}, 'C'), 10, true, 'C', {1.0 / 3, 2.0 / 3, 1}, 3},
      {"one entry per member never", group(1, {1, 2, 3}, 'C'), 0, false, 'C', {}, 0},
      {"integer scales 2, 4 and 6 give the unit 2", group(12, {2, 4, 6}, 'I'), 0, true, 'I',
       {1, 2, 3}, 2},
      {"negative multiples", group(12, {1, -2, 3}, 'C'), 0, true, 'C', {1.0 / 3, -2.0 / 3, 1},
       3},
      {"scales 1e6 apart stay", group(12, {1, 1.5, 2e6}, 'C'), 0, false, 'C', {}, 0},
      {"two members are no group", group(20, {1, 2}, 'C'), 0, false, 'C', {}, 0},
      // clang-format on
  };
  for (const groupcase &c : cases) {
    SCOPED_TRACE(c.name);
    const int k = static_cast<int>(c.link.empty() ? 3 : c.link.size());
    const int rows = static_cast<int>(c.def.rows.size());
    const int n = static_cast<int>(c.def.obj.size());
    aggrun a(c.def, c.fill);
    ASSERT_EQ(a.rc, 0);
    prewmodel *w = a.t.w();
    EXPECT_EQ(wcheck(w), "");
    if (!c.aggregated) {
      EXPECT_EQ(w->ncols, n);
      EXPECT_EQ(w->nrows, rows);
      continue;
    }
    ASSERT_EQ(w->ncols, n + 1);
    ASSERT_EQ(w->nrows, rows + 1);
    const int32_t z = n;
    const int32_t link = rows;
    EXPECT_EQ(w->colcnt[z], rows + 1) << "z carries the vector and the link";
    EXPECT_EQ(w->coltype[z], c.ztype);
    EXPECT_EQ(w->sense[link], '=');
    EXPECT_EQ(w->rhs[link], 0.0);
    EXPECT_EQ(w->rowcnt[link], k + 1);
    for (int32_t i = 0; i < rows; ++i) EXPECT_EQ(w->rowcnt[i], 2) << "row " << i;
    for (const prenode *e = w->colhead[z]; e != nullptr; e = e->nextincol) {
      if (e->col == z && e->row < rows) {
        EXPECT_NEAR(e->coef, (1 + e->row % 3) * c.unit, 1e-12) << "row " << e->row;
      }
    }
    double zc = 0.0;
    std::vector<double> mc(static_cast<size_t>(k), 0.0);
    for (const prenode *e = w->rowhead[link]; e != nullptr; e = e->nextinrow) {
      if (e->col == z) zc = e->coef;
      if (e->col >= 0 && e->col < k) mc[static_cast<size_t>(e->col)] = e->coef;
    }
    ASSERT_LT(zc, 0.0);
    for (int i = 0; i < k; ++i) {
      EXPECT_NEAR(mc[static_cast<size_t>(i)] / -zc, c.link[static_cast<size_t>(i)], 1e-12) << i;
      EXPECT_EQ(w->colcnt[i], 1) << "member " << i << " only in the link";
    }
    // z's bounds: the range of sum (s_i / X) x_i over the members' boxes.
    double lo = 0.0;
    double hi = 0.0;
    for (int i = 0; i < k; ++i) {
      const double f = c.link[static_cast<size_t>(i)];
      lo += std::min(f * c.def.lb[i], f * c.def.ub[i]);
      hi += std::max(f * c.def.lb[i], f * c.def.ub[i]);
    }
    EXPECT_NEAR(w->lb[z], lo, 1e-12);
    EXPECT_NEAR(w->ub[z], hi, 1e-12);
  }
}

TEST(PreParallelColumnGroups, LeftAloneUnlessAskedFor) {
  const premodeldef d = group(20, {1, 2, 3}, 'C');
  const int n = static_cast<int>(d.obj.size());
  {
    SCOPED_TRACE("by default");
    changedwork t(d);
    ASSERT_EQ(preparallel(t.w(), t.env(), nullptr, 1, 1, nullptr), 0);
    EXPECT_EQ(t.w()->ncols, n);
  }
  {
    SCOPED_TRACE("the first column pass (no follow-ups)");
    changedwork t(d, workform::lists, true, {{"ZELV_PAR_PREOBJPWLRED", 1}});
    ASSERT_EQ(t.pass(1), 0);
    EXPECT_EQ(t.w()->ncols, n);
  }
  {
    SCOPED_TRACE("without dual reductions");
    changedwork t(d, workform::lists, true, {{"ZELV_PAR_PREOBJPWLRED", 1}, {"DualReductions", 0}});
    ASSERT_EQ(preparallel(t.w(), t.env(), nullptr, 1, 1, nullptr), 0);
    EXPECT_EQ(t.w()->ncols, n);
  }
}

// Seeded MIPs with a group of three to five parallel columns over eight to twelve rows: with the
// follow-up asked for, the solve gives the optimum of the solve without presolve and a point
// feasible in the model.
TEST(PreParallelColumnGroups, RandomMipsSameAnswer) {
  int optimal = 0;
  int aggregated = 0;
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coef(-3, 3);
    std::uniform_int_distribution<int> pick(0, 9);
    const int k = 3 + static_cast<int>(seed % 3);
    const int m = 8 + static_cast<int>(seed % 5);
    const int extra = 2 + static_cast<int>(seed % 2);
    premodeldef d;
    std::vector<double> scales;
    for (int i = 0; i < k; ++i) {
      scales.push_back((pick(rng) < 2 ? -1.0 : 1.0) * (1 + pick(rng) % 3));
      d.obj.push_back(coef(rng) - 0.5 * i);
      d.lb.push_back(pick(rng) < 2 ? -1 : 0);
      d.ub.push_back(d.lb.back() + 1 + pick(rng) % 3);
      d.types.push_back(pick(rng) < 5 ? 'I' : 'C');
    }
    for (int i = 0; i < extra; ++i) {
      d.obj.push_back(coef(rng));
      d.lb.push_back(0);
      d.ub.push_back(1 + pick(rng) % 4);
      d.types.push_back(pick(rng) < 5 ? 'I' : 'C');
    }
    for (int r = 0; r < m; ++r) {
      std::vector<double> row(static_cast<size_t>(k + extra), 0.0);
      const double v = coef(rng) == 0 ? 1.0 : static_cast<double>(1 + pick(rng) % 2);
      for (int i = 0; i < k; ++i) row[i] = v * scales[i] * (r % 2 == 0 ? 1 : -1);
      for (int i = 0; i < extra; ++i) row[k + i] = pick(rng) < 6 ? coef(rng) : 0;
      d.rows.push_back(row);
      const int s = pick(rng);
      d.senses.push_back(s < 6 ? '<' : s < 9 ? '>' : '=');
      d.rhs.push_back(coef(rng) + (s < 6 ? 3 : s < 9 ? -3 : 0));
    }
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (sameanswerwith(d, "ZELV_PAR_PREOBJPWLRED")) ++optimal;
    aggrun a(d, 0);
    if (a.rc == 0 && a.t.w()->ncols > static_cast<int32_t>(d.obj.size())) ++aggregated;
  }
  EXPECT_GT(optimal, 30) << optimal;
  EXPECT_GT(aggregated, 30) << aggregated;
}

}  // namespace
}  // namespace zelvon::test
