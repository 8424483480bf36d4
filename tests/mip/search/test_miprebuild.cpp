// The rows a restart rebuilds: the split of rows in which one binary's switch uses up the slack
// of several other columns (checked for equivalence on a grid of points), the strengthened copy
// of a search's model, and solves through root and tree restarts whose rebuilt models are split,
// tightened and cut off by the incumbent, against enumerated answers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "features/copy/copy.h"
#include "mip/search/miprebuild.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "model/store/mdlrec.h"

namespace {

using miptest::intattr;
using miptest::mipdef;
using zelvon::rebuildrows;

struct splitcase {
  const char *what;
  std::vector<double> val;  // coefficients of columns 0, 1, ...
  double rhs;
  std::vector<double> lb, ub;
  std::string vtype;
  int mode;
  int32_t expected;  // rows the row is replaced by, 0 kept
};

// Every point of a grid over the bounds (binaries 0/1, other columns at five points of their
// range) satisfies the row exactly when it satisfies every row of the split.
void expectequivalent(const splitcase &c, const rebuildrows &rows) {
  const size_t n = c.val.size();
  std::vector<int> step(n, 0);
  std::vector<double> x(n);
  int checked = 0;
  for (;;) {
    for (size_t j = 0; j < n; ++j) {
      x[j] = c.vtype[j] == 'C' ? c.lb[j] + (c.ub[j] - c.lb[j]) * step[j] / 4.0 : c.lb[j] + step[j];
    }
    double a = 0;
    for (size_t j = 0; j < n; ++j) a += c.val[j] * x[j];
    const bool orig = a <= c.rhs + 1e-9;
    bool all = true;
    for (int32_t r = 0; r < rows.count(); ++r) {
      double v = 0;
      for (int64_t k = rows.beg[r]; k < rows.beg[r + 1]; ++k) v += rows.val[k] * x[rows.ind[k]];
      all = all && v <= rows.rhs[r] + 1e-9;
    }
    EXPECT_EQ(orig, all) << "point " << checked;
    ++checked;
    size_t j = 0;
    for (; j < n; ++j) {
      const int points = c.vtype[j] == 'C' ? 5 : static_cast<int>(c.ub[j] - c.lb[j]) + 1;
      if (++step[j] < points) break;
      step[j] = 0;
    }
    if (j == n) break;
  }
}

TEST(MipRebuild, RowSplitsTable) {
  const splitcase cases[] = {
      {"switch on: x + x + x + 3y <= 3", {1, 1, 1, 3}, 3, {0, 0, 0, 0}, {1, 1, 1, 1}, "CCCB", 2, 3},
      {"switch off: x + x + x - 3y <= 0", {1, 1, 1, -3}, 0, {0, 0, 0, 0}, {1, 1, 1, 1}, "CCCB", 2, 3},
      {"general ranges and negative coefficients", {2, -1, 1, -5}, 0, {1, 0, 0, 0}, {2, 2, 1, 1}, "ICCB", 2, 3},
      {"a binary that alone breaks the row counts twice", {1, 1, 5}, 2, {0, 0, 0}, {1, 1, 1}, "CCB", 2, 2},
      {"two switching binaries", {1, 1, 2, -2}, 0, {0, 0, 0, 0}, {1, 1, 1, 1}, "IIBB", 2, 2},
      {"a fixed column moves only the slack", {1, 1, 2, 2}, 4, {0, 0, 1, 0}, {1, 1, 1, 1}, "CCCB", 2, 2},
      {"one other column only", {1, 2}, 2, {0, 0}, {2, 1}, "CB", 2, 0},
      {"the others' ranges exceed the slack", {1, 1, 2, 3}, 3, {0, 0, 0, 0}, {1, 1, 1, 1}, "CCCB", 2, 0},
      {"no binary uses up the slack", {1, 1, 2}, 3, {0, 0, 0}, {1, 1, 1}, "CCB", 2, 0},
      {"no slack at the minimum", {1, 1, 2}, 0, {0, 0, 0}, {1, 1, 1}, "CCB", 2, 0},
      {"an infinite bound", {1, 1, 2}, 2, {0, 0, 0}, {1e30, 1, 1}, "CCB", 2, 0},
      {"five others in mode 1", {1, 1, 1, 1, 1, 5}, 5, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, "CCCCCB", 1, 0},
      {"five others in mode 2", {1, 1, 1, 1, 1, 5}, 5, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, "CCCCCB", 2, 5},
      {"four others in mode 1", {1, 1, 1, 1, 4}, 4, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, "CCCCB", 1, 4},
      {"mode 0 counts", {1, 1, 1, 3}, 3, {0, 0, 0, 0}, {1, 1, 1, 1}, "CCCB", 0, 3},
  };
  for (const splitcase &c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t n = static_cast<int32_t>(c.val.size());
    std::vector<int32_t> ind(n);
    for (int32_t j = 0; j < n; ++j) ind[j] = j;
    rebuildrows rows;
    const int32_t got = zelvon::mipdisaggrow(n, ind.data(), c.val.data(), c.rhs, c.lb.data(), c.ub.data(),
                                             c.vtype.data(), 1e-6, c.mode, &rows);
    EXPECT_EQ(got, c.expected);
    if (c.mode == 0 || got == 0) {
      EXPECT_EQ(rows.count(), 0);
      continue;
    }
    ASSERT_EQ(rows.count(), got);
    expectequivalent(c, rows);
  }
}

// Integer models in which binaries switch groups of columns on or off through rows the rebuild
// splits, with a cover row and a mixed-sign objective (some infeasible).
mipdef switchmodel(std::mt19937 &rng) {
  mipdef s;
  std::uniform_int_distribution<int> coef(1, 3), pick(0, 9), cost(-6, 2), weight(3, 9);
  const int groups = 3;
  std::vector<int> xs;
  for (int g = 0; g < groups; ++g) {
    const int y = static_cast<int>(s.obj.size());
    s.obj.push_back(cost(rng) + 8);
    s.lb.push_back(0);
    s.ub.push_back(1);
    s.vtype.push_back('B');
    const int k = 2 + pick(rng) % 3;
    miptest::row r{{}, '<', 0};
    double big = 0;
    for (int i = 0; i < k; ++i) {
      const int j = static_cast<int>(s.obj.size());
      const double a = coef(rng), u = pick(rng) < 2 ? 2 : 1;
      s.obj.push_back(cost(rng));
      s.lb.push_back(0);
      s.ub.push_back(u);
      s.vtype.push_back('I');
      r.terms.push_back({j, a});
      big += a * u;
      xs.push_back(j);
    }
    const double extra = pick(rng) < 2 ? 1 : 0;
    if (pick(rng) < 5) {
      r.terms.push_back({y, -(big + extra)});  // the group needs its binary on
      r.rhs = 0;
    } else {
      r.terms.push_back({y, big + extra});  // the binary shuts the group
      r.rhs = big;
    }
    s.rows.push_back(r);
  }
  miptest::row cover{{}, '>', 2.0 + pick(rng) % 5};
  miptest::row knapsack{{}, '<', 0};
  for (int j : xs) {
    cover.terms.push_back({j, 1});
    const double w = weight(rng);
    knapsack.terms.push_back({j, w});
    knapsack.rhs += w * s.ub[j];
  }
  knapsack.rhs = std::floor(0.45 * knapsack.rhs);
  s.rows.push_back(cover);
  s.rows.push_back(knapsack);
  return s;
}

class ThreadsMipRebuild : public miptest::MipEnv {};

TEST_F(ThreadsMipRebuild, SplitTightenedAndCutOffModelsKeepTheEnumeratedAnswers) {
  struct setting {
    const char *what;
    int rootrepre;
    double miplim;
    int disagg;
    int objcut;
  } settings[] = {{"root restart, automatic split", 1, 510, -1, 0},
                  {"root restart, split and cutoff row", 1, 510, 1, 1},
                  {"tree restart, split", 0, 2, 1, 0},
                  {"root and tree restarts, cutoff row", 1, 2, -1, 1}};
  std::mt19937 rng(2718);
  int infeasible = 0;
  for (int k = 0; k < 16; ++k) {
    const mipdef s = switchmodel(rng);
    const auto points = miptest::feasiblepoints(s);
    infeasible += points.empty() ? 1 : 0;
    for (const setting &set : settings) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE("model " + std::to_string(k) + " " + set.what + " threads " + std::to_string(threads));
        ZLVmodel *m = build(s);
        ASSERT_NE(m, nullptr);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTREPRE", set.rootrepre), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_MIPLIM", set.miplim), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_DISAGGMULTIMPL", set.disagg), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_OBJCUT", set.objcut), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        // Without heuristics and cuts the roots stay open for the restarts to take them.
        ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
        miptest::expectenumeratedanswer(m, s, points);
      }
    }
  }
  EXPECT_LT(infeasible, 16);
}

// The copy of a search's model: the switching rows are replaced by their splits and a row
// without slack at its minimum becomes an equality.
TEST_F(ThreadsMipRebuild, CopyOfTheSearchModel) {
  // Columns: y0, x1..x3 (switched on by y0), x4, x5 with x4 + x5 >= 2 (no slack: an equality),
  // and a knapsack over the x that keeps the root open.
  mipdef s;
  s.obj = {4, -3, -2, -4, 1, 1};
  s.lb = {0, 0, 0, 0, 0, 0};
  s.ub = {1, 1, 1, 1, 1, 1};
  s.vtype = "BBBBBB";
  s.rows.push_back({{{1, 1}, {2, 1}, {3, 1}, {0, -3}}, '<', 0});
  s.rows.push_back({{{4, 1}, {5, 1}}, '>', 2});
  s.rows.push_back({{{1, 3}, {2, 5}, {3, 4}}, '<', 8});
  ZLVmodel *m = build(s);
  ASSERT_NE(m, nullptr);
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  ASSERT_NE(m->presolved, nullptr);
  zelvon::mipsearch *search = m->presolved->search;
  ASSERT_NE(search, nullptr);
  ZLVmodel *copy = nullptr;
  ASSERT_EQ(zelvon::dercopynonames(search->model, nullptr, &copy), 0);
  int32_t split = 0, added = 0;
  ASSERT_EQ(zelvon::mipdisaggimpl(search, copy, 0, &split, &added), 0);
  EXPECT_EQ(split, 1);
  EXPECT_EQ(added, 3);
  EXPECT_EQ(copy->data->numconstrs, 3);  // counting changes nothing
  ASSERT_EQ(zelvon::miprebuildrestart(search, copy), 0);
  int rows = 0;
  ASSERT_EQ(ZLVgetintattr(copy, "NumConstrs", &rows), 0);
  EXPECT_EQ(rows, 5);  // the split row gone, three rows in its place
  int equalities = 0;
  for (int i = 0; i < rows; ++i) {
    char sense = 0;
    ASSERT_EQ(ZLVgetcharattrelement(copy, "Sense", i, &sense), 0);
    equalities += sense == '=' ? 1 : 0;
  }
  EXPECT_EQ(equalities, 1);
  // The strengthened copy has the model's optimum.
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(copy), "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(copy), "NodeLimit", 1e100), 0);
  ASSERT_EQ(ZLVoptimize(copy), 0);
  const auto points = miptest::feasiblepoints(s);
  double best = 1e100;
  for (const auto &pt : points) {
    double v = 0;
    for (size_t j = 0; j < pt.size(); ++j) v += s.obj[j] * pt[j];
    best = std::min(best, v);
  }
  miptest::expectoptimal(copy, best);
  ZLVfreemodel(copy);
}

}  // namespace
