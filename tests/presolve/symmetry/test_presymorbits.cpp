// Symmetry cells of small linear models: an assignment problem collapses to one column cell and
// one row cell; two copies of a block share their cells while a distinct column stands alone;
// columns all told apart by their data end the detection early; coefficients within 1e-9 of
// integers share keys; rows alike but for their sense fail the exact check; rounding merges
// right-hand sides that differ below 1/1024 of their mantissa and keeps larger differences
// apart; a matrix without entries and a refinement stopped early give their statuses. Integer
// columns: a cell whose members share a row breaks up, copies of a block in rows of their own
// keep their cells, alike columns linked through an examined integer column or through a
// continuous cell whose members share a row come apart; removed, excluded and deleted items come
// back alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "presolve/symmetry/presymorbits.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// A model by columns: entries (row, value) per column.
struct lpdata {
  int32_t n = 0, m = 0;
  std::vector<int64_t> beg{0};
  std::vector<int32_t> ind;
  std::vector<double> val, obj, lb, ub, rhs;
  std::vector<char> sense;
  std::vector<char> vtype;  // empty: all continuous
  std::vector<int32_t> live, rowlive, exclude;

  void col(std::vector<std::pair<int32_t, double>> entries, double c = 1, double l = 0,
           double u = 1) {
    for (const auto &[r, v] : entries) {
      ind.push_back(r);
      val.push_back(v);
    }
    beg.push_back(static_cast<int64_t>(ind.size()));
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    n++;
  }
  void row(char s, double b) {
    sense.push_back(s);
    rhs.push_back(b);
    m++;
  }
  presyminput input() const {
    presyminput in;
    in.n = n;
    in.m = m;
    in.colbeg = beg.data();
    in.rowind = ind.data();
    in.val = val.data();
    in.obj = obj.data();
    in.lb = lb.data();
    in.ub = ub.data();
    in.rhs = rhs.data();
    in.sense = sense.data();
    in.vtype = vtype.empty() ? nullptr : vtype.data();
    in.live = live.empty() ? nullptr : live.data();
    in.rowlive = rowlive.empty() ? nullptr : rowlive.data();
    in.exclude = exclude.empty() ? nullptr : exclude.data();
    return in;
  }
};

struct detection {
  int rc = 0;
  int status = 0;
  std::vector<int32_t> colcell, rowcell;
  int32_t ncol = 0, nrow = 0;
};

class PresymOrbitsTest : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override { ZLVfreeenv(env); }

  detection run(const presyminput &in, int passes = -1) {
    workctr wc{};
    workctrinit(&wc, 0);
    presymoutput out;
    detection d;
    d.rc = presymorbits(env, in, passes, &out, &d.status, &wc);
    if (out.colcell != nullptr) {
      d.colcell.assign(out.colcell, out.colcell + in.n);
      d.rowcell.assign(out.rowcell, out.rowcell + in.m);
      d.ncol = out.ncolcells;
      d.nrow = out.nrowcells;
      // The lists hold the members cell by cell, ascending.
      for (int32_t t = 0; t + 1 < in.n; t++) {
        const int32_t a = out.collist[t], b = out.collist[t + 1];
        EXPECT_TRUE(d.colcell[a] < d.colcell[b] || (d.colcell[a] == d.colcell[b] && a < b));
      }
    }
    presymfreeoutput(env, &out);
    return d;
  }
};

// The k x k assignment: every row has k ones into the one column cell.
lpdata assignment(int k) {
  lpdata lp;
  for (int i = 0; i < k; i++) {
    for (int j = 0; j < k; j++) lp.col({{i, 1.0}, {k + j, 1.0}});
  }
  for (int r = 0; r < 2 * k; r++) lp.row('=', 1);
  return lp;
}

TEST_F(PresymOrbitsTest, AssignmentIsOneCellEachSide) {
  const detection d = run(assignment(6).input());
  ASSERT_EQ(d.rc, 0);
  EXPECT_EQ(d.status, PRESYM_COARSE);
  EXPECT_EQ(d.ncol, 1);
  EXPECT_EQ(d.nrow, 1);
  for (int32_t c : d.colcell) EXPECT_EQ(c, 0);
}

// Two copies of the block {2a + b <= 4, a + 3b <= 5} and a column d in both copies' first rows
// with its own objective: a, a' share a cell, b, b' another, d stands alone; the first rows of
// the copies share a cell, the second rows another.
TEST_F(PresymOrbitsTest, CopiesOfABlockShareTheirCells) {
  lpdata lp;
  for (int copy = 0; copy < 2; copy++) {
    const int r = 2 * copy;
    lp.col({{r, 2.0}, {r + 1, 1.0}}, 1, 0, 10);
    lp.col({{r, 1.0}, {r + 1, 3.0}}, 2, 0, 10);
  }
  lp.col({{0, 1.0}, {2, 1.0}}, 7, 0, 10);
  for (int copy = 0; copy < 2; copy++) {
    lp.row('<', 4);
    lp.row('<', 5);
  }
  presyminput in = lp.input();
  in.ratio = 0.5;
  const detection d = run(in);
  ASSERT_EQ(d.rc, 0);
  ASSERT_EQ(d.status, PRESYM_EXACT);
  EXPECT_EQ(d.colcell[0], d.colcell[2]);
  EXPECT_EQ(d.colcell[1], d.colcell[3]);
  EXPECT_NE(d.colcell[0], d.colcell[1]);
  EXPECT_NE(d.colcell[4], d.colcell[0]);
  EXPECT_NE(d.colcell[4], d.colcell[1]);
  EXPECT_EQ(d.ncol, 3);
  EXPECT_EQ(d.rowcell[0], d.rowcell[2]);
  EXPECT_EQ(d.rowcell[1], d.rowcell[3]);
  EXPECT_EQ(d.nrow, 2);
  // Cells numbered by their smallest member.
  EXPECT_EQ(d.colcell[0], 0);
  EXPECT_EQ(d.colcell[1], 1);
  EXPECT_EQ(d.rowcell[0], 0);
}

TEST_F(PresymOrbitsTest, EdgeCases) {
  // Columns all told apart by their objective: nothing before any refinement round.
  {
    lpdata lp;
    for (int j = 0; j < 4; j++) lp.col({{0, 1.0}}, j);
    lp.row('<', 1);
    lp.row('<', 1);
    const detection d = run(lp.input());
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.status, PRESYM_NONE);
    EXPECT_TRUE(d.colcell.empty());
  }
  // 1 and 1 + 1e-10 are the same key and pass the exact check.
  {
    lpdata lp;
    lp.col({{0, 1.0}, {1, 1.0}});
    lp.col({{0, 1.0 + 1e-10}, {1, 1.0}});
    lp.col({{2, 1.0}});
    lp.col({{2, 1.0}});
    for (int r = 0; r < 3; r++) lp.row('<', 1);
    presyminput in = lp.input();
    in.ratio = 0.5;
    const detection d = run(in);
    EXPECT_EQ(d.status, PRESYM_EXACT);
    ASSERT_EQ(d.colcell.size(), 4u);
    EXPECT_EQ(d.colcell[0], d.colcell[1]);
  }
  // A '<' and a '>' row otherwise alike start together; the exact check fails on the sense.
  {
    lpdata lp;
    lp.col({{0, 1.0}});
    lp.col({{1, 1.0}});
    lp.row('<', 1);
    lp.row('>', 1);
    presyminput in = lp.input();
    in.ratio = 0.4;
    const detection d = run(in);
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.status, PRESYM_FAILED);
    EXPECT_TRUE(d.colcell.empty());
  }
  // No matrix entries.
  {
    lpdata lp;
    lp.col({});
    lp.col({});
    lp.row('<', 1);
    lp.row('<', 1);
    presyminput in = lp.input();
    in.ratio = 0.4;
    EXPECT_EQ(run(in).status, PRESYM_NONE);
  }
}

// Two single-entry rows over two alike columns, right-hand sides b0 and b1: with rounding,
// 1.0001 and 1.0002 both become 1.0009765625 and the rows (and columns) share cells; 1.0 and
// 1.0004 stay apart, and so do they without rounding.
TEST_F(PresymOrbitsTest, RoundingMergesSmallDifferences) {
  struct row {
    double b0, b1;
    int roundflag;
    bool together;
  };
  const row table[] = {{1.0001, 1.0002, 1, true},
                       {1.0, 1.0004, 1, false},
                       {1.0001, 1.0002, 0, false},
                       {3.0, 3.0, 0, true}};
  for (const row &r : table) {
    lpdata lp;
    lp.col({{0, 1.0}});
    lp.col({{1, 1.0}});
    lp.row('<', r.b0);
    lp.row('<', r.b1);
    presyminput in = lp.input();
    in.ratio = 0.4;
    in.roundflag = r.roundflag;
    const detection d = run(in);
    if (r.together) {
      EXPECT_EQ(d.status, PRESYM_EXACT) << r.b0 << " " << r.b1;
      ASSERT_EQ(d.rowcell.size(), 2u);
      EXPECT_EQ(d.rowcell[0], d.rowcell[1]);
      EXPECT_EQ(d.colcell[0], d.colcell[1]);
    } else {
      EXPECT_EQ(d.status, PRESYM_NONE) << r.b0 << " " << r.b1;
    }
  }
}

// The path x0 - x1 - ... - x6 (rows x_i + x_(i+1) <= 1): one round tells the ends from the inner
// columns and rows; the rows then pass the exact check and the columns do not (x1 and x2 reach
// different row cells). With a positive pass count the approximate cells are returned; refined
// to the end, the cells are the mirror pairs.
TEST_F(PresymOrbitsTest, StoppedRefinementIsApproximate) {
  lpdata lp;
  const int k = 7;
  for (int j = 0; j < k; j++) {
    std::vector<std::pair<int32_t, double>> e;
    if (j > 0) e.emplace_back(j - 1, 1.0);
    if (j < k - 1) e.emplace_back(j, 1.0);
    lp.col(e, -1);
  }
  for (int r = 0; r < k - 1; r++) lp.row('<', 1);
  presyminput in = lp.input();
  in.ratio = 0.2;
  in.maxrounds = 1;
  detection d = run(in, 1);
  EXPECT_EQ(d.status, PRESYM_APPROX);
  ASSERT_EQ(d.colcell.size(), static_cast<size_t>(k));
  EXPECT_EQ(d.colcell[0], d.colcell[k - 1]);
  EXPECT_EQ(d.colcell[1], d.colcell[2]);
  EXPECT_NE(d.colcell[0], d.colcell[1]);
  in.maxrounds = 5000;
  d = run(in, -1);
  ASSERT_EQ(d.status, PRESYM_EXACT);
  // Refined to the end: the mirror image, x_j with x_(6-j).
  EXPECT_EQ(d.ncol, 4);
  for (int j = 0; j < k; j++) EXPECT_EQ(d.colcell[j], d.colcell[k - 1 - j]) << j;
}

// Integer cells after the block refinement. Each case names the column pairs that must share a
// cell and those that must not.
TEST_F(PresymOrbitsTest, IntegerBlocks) {
  struct blockcase {
    const char *name;
    lpdata lp;
    int status;
    std::vector<std::pair<int, int>> together, apart;
  };
  std::vector<blockcase> cases;
  {
    // x0 + x1 + x2 <= 1 over three alike binaries, beside two alike continuous columns in rows
    // of their own: the binaries end alone, the continuous pair stays.
    lpdata lp;
    for (int j = 0; j < 3; j++) lp.col({{0, 1.0}});
    lp.col({{1, 1.0}});
    lp.col({{2, 1.0}});
    lp.row('<', 1);
    lp.row('<', 1);
    lp.row('<', 1);
    lp.vtype = {'B', 'B', 'B', 'C', 'C'};
    cases.push_back({"common row", lp, PRESYM_EXACT, {{3, 4}}, {{0, 1}, {0, 2}, {1, 2}}});
  }
  {
    // Three copies of {a + b <= 1, a + 2b <= 2} in rows of their own: a's together, b's too.
    lpdata lp;
    for (int k = 0; k < 3; k++) {
      lp.col({{2 * k, 1.0}, {2 * k + 1, 1.0}}, -1);
      lp.col({{2 * k, 1.0}, {2 * k + 1, 2.0}}, -1.5);
    }
    for (int k = 0; k < 3; k++) {
      lp.row('<', 1);
      lp.row('<', 2);
    }
    lp.vtype.assign(6, 'B');
    cases.push_back(
        {"copies of a block", lp, PRESYM_EXACT, {{0, 2}, {0, 4}, {1, 3}, {1, 5}}, {{0, 1}}});
  }
  {
    // x0 + z <= 1 and x1 + z <= 1 with z an integer column of its own: x0 and x1 lie in one
    // component and come apart. Two continuous copies keep the partition from being discrete.
    lpdata lp;
    lp.col({{0, 1.0}});
    lp.col({{1, 1.0}});
    lp.col({{0, 1.0}, {1, 1.0}}, 5);
    lp.col({{2, 1.0}});
    lp.col({{3, 1.0}});
    for (int r = 0; r < 4; r++) lp.row('<', 1);
    lp.vtype = {'B', 'B', 'B', 'C', 'C'};
    cases.push_back({"one component", lp, PRESYM_EXACT, {{3, 4}}, {{0, 1}}});
  }
  {
    // x_k - y_k <= 0 (x binary, y continuous) and the shared resource y0 + y1 <= 1: the y cell
    // shares the resource row and breaks up, and x0 and x1 with it (x0 = x1 = 1 has no room).
    lpdata lp;
    lp.col({{0, 1.0}}, -1);
    lp.col({{1, 1.0}}, -1);
    lp.col({{0, -1.0}, {2, 1.0}}, 0);
    lp.col({{1, -1.0}, {2, 1.0}}, 0);
    lp.col({{3, 1.0}}, 2);
    lp.col({{4, 1.0}}, 2);
    for (int r = 0; r < 2; r++) lp.row('<', 0);
    for (int r = 0; r < 3; r++) lp.row('<', 1);
    lp.vtype = {'B', 'B', 'C', 'C', 'C', 'C'};
    cases.push_back({"shared continuous resource", lp, PRESYM_EXACT, {{4, 5}}, {{0, 1}, {2, 3}}});
  }
  {
    // Two alike continuous pairs; column 1 excluded, column 3 removed and row 2 deleted: the
    // pair 4, 5 stays, 0 and 1 part, and the removed column and deleted row are cells alone.
    lpdata lp;
    lp.col({{0, 1.0}});
    lp.col({{1, 1.0}});
    lp.col({{3, 1.0}});
    lp.col({{2, 1.0}});
    lp.col({{4, 1.0}});
    lp.col({{5, 1.0}});
    for (int r = 0; r < 6; r++) lp.row('<', 1);
    lp.exclude = {0, 1, 0, 0, 0, 0};
    lp.live = {1, 1, 1, -2, 1, 1};
    lp.rowlive = {1, 1, -1, 1, 1, 1};
    cases.push_back(
        {"excluded, removed and deleted", lp, PRESYM_EXACT, {{4, 5}, {0, 2}}, {{0, 1}, {2, 3}}});
  }
  for (const blockcase &c : cases) {
    SCOPED_TRACE(c.name);
    presyminput in = c.lp.input();
    in.ratio = 0;
    const detection d = run(in);
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(d.status, c.status);
    for (const auto &[a, b] : c.together) EXPECT_EQ(d.colcell[a], d.colcell[b]) << a << " " << b;
    for (const auto &[a, b] : c.apart) EXPECT_NE(d.colcell[a], d.colcell[b]) << a << " " << b;
  }
}

// The deleted row of the last case above comes back as a cell of its own.
TEST_F(PresymOrbitsTest, DeletedRowsAreCellsAlone) {
  lpdata lp;
  lp.col({{0, 1.0}, {1, 1.0}});
  lp.col({{0, 1.0}, {1, 1.0}});
  lp.col({{2, 1.0}});
  for (int r = 0; r < 3; r++) lp.row('<', 1);
  lp.rowlive = {1, 1, -1};
  lp.live = {1, 1, -2};
  presyminput in = lp.input();
  in.ratio = 0;
  const detection d = run(in);
  ASSERT_EQ(d.status, PRESYM_EXACT);
  EXPECT_EQ(d.rowcell[0], d.rowcell[1]);
  EXPECT_NE(d.rowcell[2], d.rowcell[0]);
  EXPECT_EQ(d.nrow, 2);
  EXPECT_EQ(d.colcell[0], d.colcell[1]);
  EXPECT_EQ(d.ncol, 2);
}

}  // namespace
}  // namespace zelvon::test
