// The clique table of the presolve working model, the row cover by its cliques, the clique
// strengthening of rows and the merging of clique rows: the worked cases, and on seeded small
// integer models the set of integer points that meet the model is the same before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/clique/preclique.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prewmodel.h"
#include "presolve/driver/predrvsteps.h"
#include "runtime/memory.h"

namespace zelvon::test {
namespace {

// A definition of binaries (and general integers where types say so) with the given rows.
premodeldef binaries(int n, std::vector<std::vector<double>> rows, std::vector<char> senses,
                     std::vector<double> rhs) {
  premodeldef d;
  d.obj.assign(static_cast<size_t>(n), 0.0);
  d.lb.assign(static_cast<size_t>(n), 0.0);
  d.ub.assign(static_cast<size_t>(n), 1.0);
  d.types.assign(static_cast<size_t>(n), 'B');
  d.rows = std::move(rows);
  d.senses = std::move(senses);
  d.rhs = std::move(rhs);
  return d;
}

// Integer bounds and the binary counts, as the driver sets them before its reductions.
void intround(prewmodel *w) { ASSERT_EQ(preintround(w, w->ncols, w->lb, w->ub, w->coltype), 0); }

std::vector<double> denserow(const prewmodel *w, int32_t r) {
  std::vector<double> a(static_cast<size_t>(w->ncols), 0.0);
  for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0) a[static_cast<size_t>(e->col)] += e->coef;
  }
  return a;
}

// The clique table of a working model, freed at the end of the scope.
struct table {
  ZLVenv *env = nullptr;
  int rc = -1;
  int32_t nlisted = 0;
  int32_t maxlen = 0;
  std::vector<int32_t> rowlist;
  std::vector<uint8_t> rowflags;
  int32_t n = 0;
  char *kind = nullptr;
  int32_t *trueflag = nullptr;
  int32_t *start = nullptr;
  int32_t *lits = nullptr;
  int32_t *colstart = nullptr;
  int32_t *colmem = nullptr;
  table(prewmodel *w, int binonly, bool flags) : env(w->env) {
    rowlist.assign(static_cast<size_t>(w->nrows) + 1, -1);
    rowflags.assign(static_cast<size_t>(w->nrows) + 1, 9);
    intround(w);
    prerowact(w, w->env, 0, nullptr);
    rc = precliquetable(w->env, w, w->nrows, nullptr, binonly, &nlisted, &maxlen, rowlist.data(),
                        rowflags.data(), &n, &kind, flags ? &trueflag : nullptr, &start, &lits,
                        &colstart, &colmem);
  }
  ~table() {
    envfree(env, kind);
    envfree(env, trueflag);
    envfree(env, start);
    envfree(env, lits);
    envfree(env, colstart);
    envfree(env, colmem);
  }
  std::vector<int32_t> clique(int32_t k) const {
    return std::vector<int32_t>(lits + start[k], lits + start[k + 1]);
  }
};

TEST(PreCliqueTable, RowCases) {
  struct rowcase {
    const char *name;
    std::vector<double> row;
    char sense;
    double rhs;
    std::vector<int32_t> clique;  // empty: none
    char kind;
    int listed;  // -1: not listed, else its flag
  };
  const std::vector<rowcase> cases = {
      {"packing", {1, 1, 1}, '<', 1, {0, 1, 2}, '<', -1},
      {"partitioning", {1, 1, 1}, '=', 1, {0, 1, 2}, '=', -1},
      {"slack left", {1, 1, 1}, '<', 2, {}, 0, 0},
      {"one entry short", {3, 3, 1}, '<', 3, {0, 1}, '<', 1},
      {"tiny coefficient", {1, 1, 1e-5}, '<', 1, {0, 1}, '<', 1},
      {"complemented", {-1, 1, 0}, '<', 0, {~0, 1}, '<', -1},
      {"negative orientation", {1, 1, -1}, '=', 1, {~0, ~1, 2}, '<', -1},
  };
  for (const rowcase &c : cases) {
    SCOPED_TRACE(c.name);
    premodel pm(binaries(3, {c.row}, {c.sense}, {c.rhs}));
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    ASSERT_NE(w, nullptr);
    table t(w, 0, true);
    ASSERT_EQ(t.rc, 0);
    if (c.clique.empty()) {
      EXPECT_EQ(t.n, 0);
      EXPECT_EQ(t.nlisted, 0) << "a table without cliques lists no row";
      continue;
    }
    ASSERT_EQ(t.n, 1);
    EXPECT_EQ(t.clique(0), c.clique);
    EXPECT_EQ(t.kind[0], c.kind);
    EXPECT_EQ(t.trueflag[0], 1);
    if (c.listed < 0) {
      EXPECT_EQ(t.nlisted, 0);
    } else {
      ASSERT_EQ(t.nlisted, 1);
      EXPECT_EQ(t.rowlist[0], 0);
      EXPECT_EQ(t.rowflags[0], c.listed);
    }
  }
}

TEST(PreCliqueTable, SlackRowListedWhenOthersGiveCliques) {
  // x1 + x2 + x3 <= 2 gives no clique but is listed with flag 0 next to a clique row.
  premodel pm(binaries(3, {{1, 1, 1}, {1, 1, 0}}, {'<', '<'}, {2, 1}));
  prework pw(pm.model(), 1);
  table t(pw.w(), 0, true);
  ASSERT_EQ(t.rc, 0);
  ASSERT_EQ(t.n, 1);
  ASSERT_EQ(t.nlisted, 1);
  EXPECT_EQ(t.rowlist[0], 0);
  EXPECT_EQ(t.rowflags[0], 0);
  EXPECT_EQ(t.maxlen, 3);
}

TEST(PreCliqueTable, MembershipByColumn) {
  // Cliques (0, 1, 2) and (~0, 3): column 0 lists 0 and ~1, column 3 lists 1.
  premodel pm(binaries(4, {{1, 1, 1, 0}, {-1, 0, 0, 1}}, {'<', '<'}, {1, 0}));
  prework pw(pm.model(), 1);
  table t(pw.w(), 0, false);
  ASSERT_EQ(t.rc, 0);
  ASSERT_EQ(t.n, 2);
  EXPECT_EQ(t.clique(1), (std::vector<int32_t>{~0, 3}));
  auto members = [&](int32_t j) {
    return std::vector<int32_t>(t.colmem + t.colstart[j], t.colmem + t.colstart[j + 1]);
  };
  EXPECT_EQ(members(0), (std::vector<int32_t>{0, ~1}));
  EXPECT_EQ(members(1), (std::vector<int32_t>{0}));
  EXPECT_EQ(members(3), (std::vector<int32_t>{1}));
}

TEST(PreCliqueTable, SosSetsOnlyWithTrueFlags) {
  premodeldef d = binaries(6, {}, {}, {});
  d.types = {'C', 'C', 'C', 'C', 'C', 'C'};
  d.ub = {4, 4, 4, 4, 4, 4};
  d.sos = {{1, {0, 1, 2}}, {2, {3, 4, 5}}};
  for (bool flags : {true, false}) {
    premodel pm(d);
    prework pw(pm.model(), 1);
    table t(pw.w(), 0, flags);
    ASSERT_EQ(t.rc, 0);
    if (!flags) {
      EXPECT_EQ(t.n, 0);
      continue;
    }
    ASSERT_EQ(t.n, 1) << "the SOS2 set gives no clique";
    EXPECT_EQ(t.clique(0), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(t.kind[0], '<');
    EXPECT_EQ(t.trueflag[0], 1);
  }
}

TEST(PreCliqueTable, DerivedPairFromBothValuesOfABinary) {
  // y0 + 5 b <= 5 (b = 1 forces y0 = 0) and y1 - 3 b <= 0 (b = 0 forces y1 = 0): at most one
  // of y0 > 0 and y1 > 0.
  premodeldef d;
  d.obj = {0, 0, 0};
  d.lb = {0, 0, 0};
  d.ub = {5, 3, 1};
  d.types = {'C', 'C', 'B'};
  d.rows = {{1, 0, 5}, {0, 1, -3}};
  d.senses = {'<', '<'};
  d.rhs = {5, 0};
  premodel pm(d);
  prework pw(pm.model(), 1);
  table t(pw.w(), 0, true);
  ASSERT_EQ(t.rc, 0);
  ASSERT_EQ(t.n, 3);
  EXPECT_EQ(t.clique(0), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(t.clique(1), (std::vector<int32_t>{1, ~2}));
  EXPECT_EQ(t.clique(2), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(t.trueflag[2], 1);
  // Only binaries count under the binary-only switch: no clique holds a continuous column.
  prework pw2(pm.model(), 1);
  table b(pw2.w(), 1, false);
  ASSERT_EQ(b.rc, 0);
  EXPECT_EQ(b.n, 0);
}

TEST(PreCliqueTable, DerivedPairsThroughComplementaryBinariesInSosSets) {
  // b + p = 1 with b in the SOS1 set {b, y0} and p in {p, y1}: b = 1 forces y0 = 0 and b = 0
  // (p = 1) forces y1 = 0, so at most one of y0 > 0 and y1 > 0; p gives the same pair.
  premodeldef d;
  d.obj = {0, 0, 0, 0};
  d.lb = {0, 0, 0, 0};
  d.ub = {1, 1, 4, 4};
  d.types = {'B', 'B', 'C', 'C'};
  d.rows = {{1, 1, 0, 0}};
  d.senses = {'='};
  d.rhs = {1};
  d.sos = {{1, {0, 2}}, {1, {1, 3}}};
  premodel pm(d);
  prework pw(pm.model(), 1);
  table t(pw.w(), 0, true);
  ASSERT_EQ(t.rc, 0);
  ASSERT_EQ(t.n, 5);
  EXPECT_EQ(t.clique(0), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(t.kind[0], '=');
  EXPECT_EQ(t.clique(1), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(t.clique(2), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(t.clique(3), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(t.clique(4), (std::vector<int32_t>{3, 2}));
}

TEST(PreCliqueTable, CrossingBoundsOfANarrowColumn) {
  premodel pm(binaries(3, {{1, 1, 1}}, {'<'}, {1}));
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  w->lb[1] = 1.0;
  w->ub[1] = 1.0 - 1e-3;
  table t(w, 0, true);
  EXPECT_EQ(t.rc, 3);
  EXPECT_EQ(w->infcol, 1);
  EXPECT_EQ(t.n, 0);
}

// Covers row i of the working model with the table of all its rows.
struct cover {
  int32_t h = -1;
  std::vector<char> kind;
  std::vector<int32_t> start, lits;
  std::vector<double> coefs, lo, hi;
  double minact = 0, maxact = 0;
  int32_t minok = 0, maxok = 0;
};
cover coverrow(prewmodel *w, const table &t, int32_t i) {
  cover c;
  const size_t len = static_cast<size_t>(w->ncols) + 1;
  c.kind.assign(len, 0);
  c.start.assign(len + 1, 0);
  c.lits.assign(len, 0);
  c.coefs.assign(len, 0);
  c.lo.assign(len, 0);
  c.hi.assign(len, 0);
  std::vector<int32_t> counts(static_cast<size_t>(std::max(t.n, 1)), 0);
  std::vector<int32_t> list(static_cast<size_t>(std::max(t.n, 1)), 0);
  std::vector<int32_t> parttrue(len, 0);
  prerowcliquesplit(w, w->env, nullptr, i, t.kind, t.trueflag, t.start, t.lits, t.colstart,
                    t.colmem, counts.data(), list.data(), &c.h, c.kind.data(), parttrue.data(),
                    c.start.data(), c.lits.data(), c.coefs.data(), c.lo.data(), c.hi.data(),
                    &c.minact, &c.maxact, &c.minok, &c.maxok);
  for (int32_t v : counts) EXPECT_EQ(v, 0) << "counts left non-zero";
  for (int32_t j = 0; j < w->ncols; ++j) EXPECT_EQ(w->scratchd[j], 0.0) << "scratch left set";
  return c;
}

TEST(PreCliqueCover, PartialCliqueAndActivities) {
  // Table: x0 + x1 + x2 = 1. Row 1: 2 x0 + 2 x1 + y <= 3 with y in [0, 2]: the cover group
  // (x0, x1) is only part of the clique, so its kind is '<'; at most one of x0, x1 is 1.
  premodeldef d = binaries(4, {{1, 1, 1, 0}, {2, 2, 0, 1}}, {'=', '<'}, {1, 3});
  d.types[3] = 'C';
  d.ub[3] = 2;
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  table t(w, 0, true);
  ASSERT_EQ(t.n, 1);
  EXPECT_EQ(t.kind[0], '=');
  const cover c = coverrow(w, t, 1);
  ASSERT_EQ(c.h, 1);
  EXPECT_EQ(c.kind[0], '<');
  EXPECT_EQ(c.start[1], 2);
  EXPECT_EQ(c.lits[2], 3) << "the single entry follows the groups";
  EXPECT_DOUBLE_EQ(c.lo[0], 0.0);
  EXPECT_DOUBLE_EQ(c.hi[0], 2.0);
  EXPECT_DOUBLE_EQ(c.minact, 0.0);
  EXPECT_DOUBLE_EQ(c.maxact, 4.0);
  EXPECT_EQ(c.minok, 1);
  EXPECT_EQ(c.maxok, 1);
  // The whole clique row covers itself with its own kind.
  const cover whole = coverrow(w, t, 0);
  ASSERT_EQ(whole.h, 1);
  EXPECT_EQ(whole.kind[0], '=');
  EXPECT_DOUBLE_EQ(whole.maxact, 1.0);
}

TEST(PreCliqueCover, NoCliqueAndInfiniteSingleBound) {
  // Table: x0 + x1 <= 1. Row 1 holds x2 only and a free y: no cover. Row 2: x0 + x1 - y <= 0
  // with y in [0, inf): the infinite bound of y is left out of the maximum.
  premodeldef d =
      binaries(4, {{1, 1, 0, 0}, {0, 0, 1, 1}, {1, 1, 0, -1}}, {'<', '<', '<'}, {1, 1, 0});
  d.types[3] = 'C';
  d.ub[3] = 1e100;
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  table t(w, 0, true);
  ASSERT_GE(t.n, 1);
  EXPECT_EQ(coverrow(w, t, 1).h, 0);
  const cover c = coverrow(w, t, 2);
  ASSERT_EQ(c.h, 1);
  EXPECT_DOUBLE_EQ(c.maxact, 1.0);
  EXPECT_DOUBLE_EQ(c.minact, 0.0);
}

// Runs precliques (or the merge) on the working model of d with every row a candidate.
struct stepped {
  int rc = -1;
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs, lb, ub;
  std::vector<int32_t> rowcnt;
  int32_t infrow = -1, infcol = -1;
};
stepped runstep(const premodeldef &d, int which, int mode = 1) {
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  stepped s;
  if (w == nullptr) return s;
  intround(w);
  prerowact(w, w->env, 0, nullptr);
  w->infrow = w->infcol = -1;
  s.rc = which == 0 ? precliques(w, w->env, nullptr) : precliquemerge(w, w->env, nullptr, mode);
  EXPECT_EQ(wcheck(w), "");
  for (int32_t i = 0; i < w->nrows; ++i) {
    s.rows.push_back(denserow(w, i));
    s.rhs.push_back(w->rhs[i]);
    s.rowcnt.push_back(w->rowcnt[i]);
  }
  s.lb.assign(w->lb, w->lb + w->ncols);
  s.ub.assign(w->ub, w->ub + w->ncols);
  s.infrow = w->infrow;
  s.infcol = w->infcol;
  return s;
}

TEST(PreCliques, WorkedRows) {
  // -x0 - x1 + y <= 0 with the clique (x0, x1) of another row, y in [0, 5]: the clique-based
  // minimum is -1, so y <= 1.
  {
    premodeldef d = binaries(3, {{1, 1, 0}, {-1, -1, 1}}, {'<', '<'}, {1, 0});
    d.types[2] = 'C';
    d.ub[2] = 5;
    const stepped s = runstep(d, 0);
    ASSERT_EQ(s.rc, 0);
    EXPECT_DOUBLE_EQ(s.ub[2], 1.0);
  }
  // x0 + x1 + y <= 1.5 with y in [0, 0.5]: the clique-based maximum meets the rhs and the row
  // gave no clique: removed.
  {
    premodeldef d = binaries(3, {{1, 1, 0}, {1, 1, 1}}, {'<', '<'}, {1, 1.5});
    d.types[2] = 'C';
    d.ub[2] = 0.5;
    const stepped s = runstep(d, 0);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.rowcnt[1], PRE_ROWDROP);
    EXPECT_GE(s.rowcnt[0], 2) << "the clique row stays";
  }
  // 2 x0 + 2 x1 + y <= 3, y in [0, 2]: no bound changes, the row becomes x0 + x1 + y <= 2.
  {
    premodeldef d = binaries(3, {{1, 1, 0}, {2, 2, 1}}, {'<', '<'}, {1, 3});
    d.types[2] = 'C';
    d.ub[2] = 2;
    const stepped s = runstep(d, 0);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.rows[1], (std::vector<double>{1, 1, 1}));
    EXPECT_DOUBLE_EQ(s.rhs[1], 2.0);
    EXPECT_DOUBLE_EQ(s.ub[2], 2.0);
  }
  // 2 x0 + 2 x1 <= 3 has a clique-based maximum of 2: removed as redundant.
  {
    const stepped s = runstep(binaries(2, {{1, 1}, {2, 2}}, {'<', '<'}, {1, 3}), 0);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.rowcnt[1], PRE_ROWDROP);
  }
  // -x0 - x1 + 1e-5 x2 <= -1.5: the clique-based minimum -1 passes the rhs: infeasible, row
  // recorded.
  {
    const stepped s = runstep(binaries(3, {{1, 1, 0}, {-1, -1, 1e-5}}, {'<', '<'}, {1, -1.5}), 0);
    EXPECT_EQ(s.rc, 3);
    EXPECT_EQ(s.infrow, 1);
  }
  // A new bound within 100 FeasibilityTol of the current one is not recorded.
  {
    premodeldef d = binaries(3, {{1, 1, 0}, {-1, -1, 1}}, {'<', '<'}, {1, 0});
    d.types[2] = 'C';
    d.ub[2] = 1 + 5e-5;
    const stepped s = runstep(d, 0);
    ASSERT_EQ(s.rc, 0);
    EXPECT_DOUBLE_EQ(s.ub[2], 1 + 5e-5);
  }
  // y integer in [0, 5] with y <= x0 + x1 and y >= 1 + x0 + x1: the clique gives y <= 1 from
  // the first row and y >= 1 from the second; the bounds meet and y is fixed.
  {
    premodeldef d = binaries(3, {{1, 1, 0}, {-1, -1, 1}, {1, 1, -1}}, {'<', '<', '<'}, {1, 0, -1});
    d.types[2] = 'I';
    d.ub[2] = 5;
    const stepped s = runstep(d, 0);
    ASSERT_EQ(s.rc, 0);
    EXPECT_DOUBLE_EQ(s.lb[2], 1.0);
    EXPECT_DOUBLE_EQ(s.ub[2], 1.0);
    EXPECT_EQ(s.rows[1][2], 0.0) << "the fixed column left its rows";
  }
  // 2 x0 + 2 x1 - x2 + y <= 3 with the clique (x0, x1, x2): the row becomes x0 + x1 + y <= 2,
  // the coefficient of x2 falls to 0 and its entry goes.
  {
    premodeldef d = binaries(4, {{1, 1, 1, 0}, {2, 2, -1, 1}}, {'<', '<'}, {1, 3});
    d.types[3] = 'C';
    d.ub[3] = 2;
    const stepped s = runstep(d, 0);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.rows[1], (std::vector<double>{1, 1, 0, 1}));
    EXPECT_DOUBLE_EQ(s.rhs[1], 2.0);
    EXPECT_EQ(s.rowcnt[1], 3);
  }
  // A semi-continuous y (0 or [2, 5]) keeps its bounds: its range is not an interval.
  {
    premodeldef d = binaries(3, {{1, 1, 0}, {-1, -1, 1}}, {'<', '<'}, {1, 0});
    d.types[2] = 'S';
    d.lb[2] = 2;
    d.ub[2] = 5;
    const stepped s = runstep(d, 0);
    ASSERT_EQ(s.rc, 0);
    EXPECT_DOUBLE_EQ(s.ub[2], 5.0);
  }
  // Without a clique nothing changes.
  {
    const stepped s = runstep(binaries(3, {{1, 1, 1}, {2, 2, 1}}, {'<', '<'}, {2, 3}), 0);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.rows[1], (std::vector<double>{2, 2, 1}));
    EXPECT_DOUBLE_EQ(s.rhs[1], 3.0);
  }
}

TEST(PreCliqueMerge, WorkedRows) {
  // 3 x0 + 3 x1 + 3 x2 <= 3 is rewritten to x0 + x1 + x2 <= 1.
  {
    const stepped s = runstep(binaries(3, {{3, 3, 3}}, {'<'}, {3}), 1);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.rows[0], (std::vector<double>{1, 1, 1}));
    EXPECT_DOUBLE_EQ(s.rhs[0], 1.0);
  }
  // x0 - x1 <= 0 keeps its form with rhs 1 - 1 = 0.
  {
    const stepped s = runstep(binaries(2, {{2, -2}}, {'<'}, {0}), 1);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.rows[0], (std::vector<double>{1, -1}));
    EXPECT_DOUBLE_EQ(s.rhs[0], 0.0);
  }
  // x0 + x1 <= 1 inside x0 + x1 + x2 <= 1: the first goes.
  {
    const stepped s = runstep(binaries(3, {{1, 1, 0}, {1, 1, 1}}, {'<', '<'}, {1, 1}), 1);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.rowcnt[0], PRE_ROWDROP);
    EXPECT_EQ(s.rowcnt[1], 3);
  }
  // The triangle: the first row becomes x0 + x1 + x2 <= 1, the other two go.
  {
    const stepped s =
        runstep(binaries(3, {{1, 1, 0}, {1, 0, 1}, {0, 1, 1}}, {'<', '<', '<'}, {1, 1, 1}), 1);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.rows[0], (std::vector<double>{1, 1, 1}));
    EXPECT_DOUBLE_EQ(s.rhs[0], 1.0);
    EXPECT_EQ(s.rowcnt[1], PRE_ROWDROP);
    EXPECT_EQ(s.rowcnt[2], PRE_ROWDROP);
  }
  // An equality clique processed first fixes x2, which conflicts with both its literals.
  {
    const stepped s =
        runstep(binaries(3, {{1, 1, 0}, {1, 0, 1}, {0, 1, 1}}, {'=', '<', '<'}, {1, 1, 1}), 1);
    ASSERT_EQ(s.rc, 0);
    EXPECT_DOUBLE_EQ(s.ub[2], 0.0);
  }
  // Processed last, it lies inside the row the first clique became and fixes nothing.
  {
    const stepped s =
        runstep(binaries(3, {{1, 0, 1}, {0, 1, 1}, {1, 1, 0}}, {'<', '<', '='}, {1, 1, 1}), 1);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.rows[0], (std::vector<double>{1, 1, 1}));
    EXPECT_DOUBLE_EQ(s.ub[2], 1.0);
    EXPECT_DOUBLE_EQ(s.lb[2], 0.0);
    EXPECT_GE(s.rowcnt[2], 2) << "the equality keeps its row";
  }
  // x2 must stay 0 for the equality x0 + x1 = 1 and 1 for x3 + x4 = 1: infeasible.
  {
    const stepped s = runstep(binaries(5,
                                       {{1, 1, 0, 0, 0},
                                        {0, 0, 0, 1, 1},
                                        {1, 0, 1, 0, 0},
                                        {0, 1, 1, 0, 0},
                                        {0, 0, -1, 1, 0},
                                        {0, 0, -1, 0, 1}},
                                       {'=', '=', '<', '<', '<', '<'}, {1, 1, 1, 1, 0, 0}),
                              1);
    EXPECT_EQ(s.rc, 3);
    EXPECT_EQ(s.infcol, 2);
  }
}

TEST(PreCliqueMerge, SortedBinariesLeadTheRow) {
  // x0 + 5 x1 + 3 y - 4 x2 <= 6: binaries by decreasing |coefficient| first, then y.
  premodeldef d = binaries(4, {{1, 5, -4, 3}}, {'<'}, {6});
  d.types[3] = 'C';
  d.ub[3] = 2;
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  ASSERT_NE(w, nullptr);
  prerowsortbin(w, 0);
  std::vector<int32_t> order;
  for (const prenode *e = w->rowhead[0]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0) order.push_back(e->col);
  }
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 0, 3}));
  EXPECT_EQ(denserow(w, 0), (std::vector<double>{1, 5, -4, 3})) << "signs restored";
  EXPECT_EQ(wcheck(w), "");
}

TEST(PreCliqueMerge, LongCliqueRowsAreNotExtendedInMode1) {
  // x0 .. x32 <= 1 (33 literals) and x0 + .. + x32 + 33 x33 <= 33, which makes x33 conflict
  // with each of them: mode 2 extends the clique by x33, mode 1 only rewrites it.
  const int n = 34;
  std::vector<double> clique(n, 2.0), general(n, 1.0);
  clique[33] = 0;
  general[33] = 33;
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    const stepped s = runstep(binaries(n, {clique, general}, {'<', '<'}, {2, 33}), 1, mode);
    ASSERT_EQ(s.rc, 0);
    EXPECT_DOUBLE_EQ(s.rows[0][0], 1.0);
    EXPECT_DOUBLE_EQ(s.rows[0][33], mode == 2 ? 1.0 : 0.0);
  }
}

TEST(PreCliqueMerge, RowReachedThroughAddedLiteralsIsSortedFirst) {
  // The clique K = x0 + x1 <= 1 is the only candidate row besides the long clique row D, which
  // holds x2 and x3 (and 31 others) and so is never in the merge list. x2, x3 and x4 each
  // conflict with x0 and x1 through pair rows; D donates x2 and x3 in one batch. The general row
  // G: 5 x4 + x2 + 5 x3 <= 9 is met only through x2 and x3, outside the neighbourhood of K. x4
  // conflicts with x3 there (5 + 5 > 9) but not with x2 (5 + 1 <= 9), and x2 = x4 = 1 with the
  // others 0 meets every row; K must not take x4.
  const int n = 40;
  std::vector<std::vector<double>> rows;
  std::vector<char> senses;
  std::vector<double> rhs;
  auto add = [&](std::vector<std::pair<int, double>> entries, char sense, double r) {
    std::vector<double> row(n, 0.0);
    for (auto [j, a] : entries) row[j] = a;
    rows.push_back(row);
    senses.push_back(sense);
    rhs.push_back(r);
  };
  add({{0, 1}, {1, 1}}, '<', 1);  // K
  std::vector<std::pair<int, double>> d = {{2, 1}, {3, 1}};
  for (int j = 5; j < 36; ++j) d.push_back({j, 1});
  add(d, '<', 1);  // D
  for (int j : {2, 3, 4}) {
    add({{0, 1}, {j, 1}}, '<', 1);
    add({{1, 1}, {j, 1}}, '<', 1);
  }
  add({{4, 5}, {2, 1}, {3, 5}}, '<', 9);  // G, stored in this order
  // Unrelated rows keep the change queue's neighbourhoods sparse.
  for (int j = 36; j + 1 < n; ++j) add({{j, 1}, {j + 1, 2}}, '<', 2);
  premodeldef def = binaries(n, rows, senses, rhs);
  std::vector<double> point(n, 0.0);
  point[2] = point[4] = 1;
  ASSERT_LE(violation(def, point, true), 0.0);

  premodel pm(def);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  ASSERT_NE(w, nullptr);
  intround(w);
  // G's entries in the order x4, x2, x3.
  const int32_t g = 8;
  {
    std::vector<prenode *> nodes(n, nullptr);
    for (prenode *e = w->rowhead[g]; e != nullptr; e = e->nextinrow) nodes[e->col] = e;
    ASSERT_TRUE(nodes[2] != nullptr && nodes[3] != nullptr && nodes[4] != nullptr);
    w->rowhead[g] = nodes[4];
    nodes[4]->nextinrow = nodes[2];
    nodes[2]->nextinrow = nodes[3];
    nodes[3]->nextinrow = nullptr;
  }
  prerowact(w, w->env, 0, nullptr);
  preqsetlevel(w->chgq, 1);
  preqcompact(w->chgq, w);
  premarkrow(w->chgq, 0);
  premarkrow(w->chgq, 1);
  preqcompact(w->chgq, w);
  ASSERT_EQ(precliquemerge(w, w->env, nullptr, 1), 0);
  EXPECT_EQ(wcheck(w), "");
  const std::vector<double> k = denserow(w, 0);
  EXPECT_EQ(k[2], 1.0) << "the donor's literals join";
  EXPECT_EQ(k[3], 1.0);
  EXPECT_EQ(k[4], 0.0) << "x4 does not conflict with x2";
  // The point still meets every row of the working model.
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] < 0) continue;
    const std::vector<double> a = denserow(w, i);
    double act = 0;
    for (int j = 0; j < n; ++j) act += a[j] * point[j];
    EXPECT_LE(act, w->rhs[i] + 1e-9) << "row " << i;
  }
}

TEST(PreCliqueMerge, LaterBatchReadsOnlyItsOwnBits) {
  // K = x0 + .. + x32 <= 1 takes two batches: x0 .. x31, then x32. y = x33 conflicts with
  // x0 .. x31 through G = x0 + .. + x31 + 32 y <= 32 and with x1 through R = x1 + y <= 1, but
  // not with x32: y = x32 = 1 meets every row, so K must not take y. R was met in the first
  // batch through x1, whose bit the second batch gives to x32.
  const int n = 34;
  std::vector<double> k(n, 1.0), g(n, 1.0), r(n, 0.0);
  k[33] = 0;
  g[32] = 0;
  g[33] = 32;
  r[1] = r[33] = 1;
  const premodeldef d = binaries(n, {k, g, r}, {'<', '<', '<'}, {1, 32, 1});
  std::vector<double> point(n, 0.0);
  point[32] = point[33] = 1;
  ASSERT_LE(violation(d, point, true), 0.0);
  const stepped s = runstep(d, 1, 2);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.rows[0][33], 0.0) << "y does not conflict with x32";
  for (size_t i = 0; i < s.rows.size(); ++i) {
    if (s.rowcnt[i] < 0) continue;
    double act = 0;
    for (int j = 0; j < n; ++j) act += s.rows[i][j] * point[j];
    EXPECT_LE(act, s.rhs[i] + 1e-9) << "row " << i;
  }
}

TEST(PreCliqueGate, LpWorkingModelsAreLeftAlone) {
  // The same rows over continuous columns in an LP working model, whose records carry duals:
  // neither step changes a row.
  premodeldef d = binaries(3, {{1, 1, 0}, {2, 2, 1}, {3, 3, 3}}, {'<', '<', '<'}, {1, 3, 3});
  d.types.clear();
  premodel pm(d);
  prework pw(pm.model(), 0);
  prewmodel *w = pw.w();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(precliques(w, w->env, nullptr), 0);
  EXPECT_EQ(precliquemerge(w, w->env, nullptr, 2), 0);
  EXPECT_EQ(w->ncoefmod, 0);
  EXPECT_EQ(w->ndelrows, 0);
  EXPECT_EQ(w->nbndtight, 0);
}

// Seeded small models: binaries with some general integers (and continuous columns in [0, 2]
// when asked), clique rows (some with
// complemented literals, some scaled, some equalities), general rows of every sense, and SOS1
// sets in some.
premodeldef randomcliquemodel(uint32_t seed, bool continuous) {
  std::mt19937 rng(seed);
  auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<uint32_t>(k)); };
  const int n = 6 + pick(4);
  premodeldef d = binaries(n, {}, {}, {});
  for (int j = 0; j < n; ++j) {
    const int t = pick(10);
    if (t < 2) {
      d.types[j] = 'I';
      d.ub[j] = 2;
    } else if (t == 2 && continuous) {
      d.types[j] = 'C';
      d.ub[j] = 2;
    }
    d.obj[j] = pick(9) - 4;
  }
  const int m = 3 + pick(5);
  for (int r = 0; r < m; ++r) {
    std::vector<double> row(n, 0.0);
    const int kind = pick(3);
    if (kind < 2) {
      // A clique over binaries, scaled by c, literals complemented at random.
      const double c = 1 + pick(3);
      int neg = 0;
      const int len = 2 + pick(3);
      for (int t = 0; t < len; ++t) {
        const int j = pick(n);
        if (d.types[j] != 'B' || row[j] != 0) continue;
        const bool comp = pick(4) == 0;
        row[j] = comp ? -c : c;
        neg += comp ? 1 : 0;
      }
      d.rows.push_back(row);
      d.senses.push_back(kind == 1 && pick(3) == 0 ? '=' : '<');
      d.rhs.push_back(c * (1 - neg));
    } else {
      for (int j = 0; j < n; ++j) {
        if (pick(2) == 0) row[j] = pick(9) - 3;
      }
      double rhs = 0;
      for (int j = 0; j < n; ++j) rhs += std::max(row[j], 0.0) * d.ub[j];
      const char senses[] = {'<', '>', '='};
      const char s = senses[pick(3)];
      d.rows.push_back(row);
      d.senses.push_back(s);
      d.rhs.push_back(s == '<' ? std::floor(rhs * (0.3 + 0.1 * pick(5)))
                               : std::floor(rhs * 0.1 * pick(4)));
    }
  }
  if (pick(3) == 0) {
    std::vector<int> mem;
    for (int j = 0; j < n && mem.size() < 3; ++j) {
      if (pick(2) == 0) mem.push_back(j);
    }
    if (mem.size() >= 2) d.sos.push_back({1, mem});
  }
  return d;
}

TEST(PreCliqueMerge, ContainedCliqueLeavesNoBitsToTheNext) {
  // E = x0 + x1 + x2 = 1 holds A = x0 + x1 <= 1, which goes when it is met. The next clique
  // C = x3 + x4 <= 1 meets G = x3 + 2 x0 + 2 x5 <= 3, where x5 conflicts with x0 only, and
  // R = x4 + x5 <= 1. x5 does not conflict with x3: x2 = x3 = x5 = 1 meets every row, so C
  // must not take x5 through a bit that x0 kept from A.
  const premodeldef d = binaries(6,
                                 {{1, 1, 1, 0, 0, 0},
                                  {1, 1, 0, 0, 0, 0},
                                  {0, 0, 0, 1, 1, 0},
                                  {0, 0, 0, 0, 1, 1},
                                  {2, 0, 0, 1, 0, 2}},
                                 {'=', '<', '<', '<', '<'}, {1, 1, 1, 1, 3});
  const std::vector<double> point = {0, 0, 1, 1, 0, 1};
  ASSERT_LE(violation(d, point, true), 0.0);
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    const stepped s = runstep(d, 1, mode);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.rowcnt[1], PRE_ROWDROP) << "A lies inside E";
    EXPECT_EQ(s.rows[2][5], 0.0) << "x5 does not conflict with x3";
    for (size_t i = 0; i < s.rows.size(); ++i) {
      if (s.rowcnt[i] < 0) continue;
      double act = 0;
      for (size_t j = 0; j < point.size(); ++j) act += s.rows[i][j] * point[j];
      EXPECT_LE(act, s.rhs[i] + 1e-9) << "row " << i;
    }
  }
}

bool sosok(const premodeldef &d, const std::vector<double> &x) {
  for (const auto &[type, mem] : d.sos) {
    int nz = 0;
    for (int j : mem) nz += x[j] != 0 ? 1 : 0;
    if (type == 1 && nz > 1) return false;
  }
  return true;
}

// Whether x meets the working model: bounds and live rows.
bool wfeasible(const prewmodel *w, const std::vector<double> &x) {
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (x[j] < w->lb[j] - 1e-9 || x[j] > w->ub[j] + 1e-9) return false;
  }
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] < 0) continue;
    double act = 0;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) act += e->coef * x[e->col];
    }
    if (act > w->rhs[i] + 1e-9) return false;
    if (w->sense[i] == '=' && act < w->rhs[i] - 1e-9) return false;
  }
  return true;
}

// Every point of the box (integer, continuous columns on a grid of 0.5) meets the model after
// the step exactly when it met it before: the steps drop no feasible point and admit none.
TEST(PreCliqueSoundness, SameIntegerPointsOnSeededModels) {
  int changedmodels = 0;
  for (int which : {0, 1}) {
    for (uint32_t seed = 1; seed <= 400; ++seed) {
      SCOPED_TRACE(testing::Message()
                   << (which == 0 ? "precliques" : "precliquemerge") << " seed " << seed);
      const premodeldef d = randomcliquemodel(seed, true);
      premodel pm(d);
      prework pw(pm.model(), 1);
      prewmodel *w = pw.w();
      ASSERT_NE(w, nullptr);
      intround(w);
      prerowact(w, w->env, 0, nullptr);
      const int64_t coefs = w->ncoefmod + w->ndelrows + w->nbndtight;
      const int rc = which == 0
                         ? precliques(w, w->env, nullptr)
                         : precliquemerge(w, w->env, nullptr, 1 + static_cast<int>(seed % 2));
      ASSERT_TRUE(rc == 0 || rc == 3) << rc;
      ASSERT_EQ(wcheck(w), "");
      if (w->ncoefmod + w->ndelrows + w->nbndtight != coefs) ++changedmodels;
      const int n = static_cast<int>(d.obj.size());
      std::vector<double> x(n, 0.0);
      bool anyfeasible = false;
      for (;;) {
        const bool before = violation(d, x, true) <= 1e-9 && sosok(d, x);
        anyfeasible = anyfeasible || before;
        if (rc == 0) {
          ASSERT_EQ(wfeasible(w, x) && sosok(d, x), before) << "point lost or gained";
        } else {
          ASSERT_FALSE(before) << "an infeasible verdict on a feasible model";
        }
        int j = 0;
        for (; j < n; ++j) {
          const double step = d.types[j] == 'C' ? 0.5 : 1.0;
          if (x[j] + step <= d.ub[j]) {
            x[j] += step;
            break;
          }
          x[j] = 0;
        }
        if (j == n) break;
      }
      (void)anyfeasible;
    }
  }
  EXPECT_GT(changedmodels, 150) << "the steps should act on many of these models";
}

// The driver runs the clique steps under ZELV_PAR_PRECLIQUE: on, the triangle of pair rows
// becomes one clique row; off, the three rows stay (variable-bound merging, which also closes
// such a triangle, is kept off).
TEST(PreCliqueGate, DriverParameter) {
  premodeldef d = binaries(6,
                           {{1, 1, 0, 0, 0, 0},
                            {1, 0, 1, 0, 0, 0},
                            {0, 1, 1, 0, 0, 0},
                            {0, 0, 0, 1, 1, 0},
                            {0, 0, 0, 1, 0, 1},
                            {0, 0, 0, 0, 1, 1},
                            {3, 2, 4, 3, 2, 4}},
                           {'<', '<', '<', '<', '<', '<', '<'}, {1, 1, 1, 1, 1, 1, 6});
  d.obj = {5, 4, 6, 5, 3, 7};
  d.sense = -1;
  std::vector<size_t> rows;
  for (int on : {1, 0}) {
    premodel pm(d);
    ZLVsetintparam(pm.env(), "ZELV_PAR_PRECLIQUE", on);
    ZLVsetintparam(pm.env(), "ZELV_PAR_PREMERGEVUBS", 0);
    ZLVsetintparam(pm.env(), "DualReductions", 0);
    workctr work;
    workctrinit(&work, 0);
    int status = -1;
    ASSERT_EQ(prepresolve(pm.model(), 1, nullptr, &work, &status), 0);
    ASSERT_EQ(status, 0);
    ASSERT_NE(pm.model()->presolved, nullptr);
    double objcon = 0;
    rows.push_back(readback(pm.model()->presolved, &objcon).rows.size());
  }
  EXPECT_LT(rows[0], rows[1]);
}

// The whole presolve with the clique steps (on by default) keeps the optimum and uncrushes to
// a feasible point of the original.
TEST(PreCliqueSoundness, PresolveKeepsTheOptimum) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE(seed);
    premodeldef d = randomcliquemodel(seed, false);
    d.sos.clear();
    d.sense = seed % 2 == 0 ? 1 : -1;
    checkpresolvedoptimum(d, static_cast<int>(seed % 3 != 0));
  }
}

}  // namespace
}  // namespace zelvon::test
