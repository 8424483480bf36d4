// Dependent equality rows and dependent free columns: consistent dependent lines leave the
// model, inconsistent ones prove infeasibility or unboundedness, doubtful ones stay; on both
// matrix forms of the working model, on seeded random systems with planted combinations, and
// end to end through the main presolve.
#include <gtest/gtest.h>

#include <random>

#include "preharness.h"
#include "presolve/core/predeplines.h"

namespace zelvon::test {
namespace {

int32_t liverows(const prewmodel *w) {
  int32_t k = 0;
  for (int32_t i = 0; i < w->nrows; ++i) k += w->rowcnt[i] >= 0 ? 1 : 0;
  return k;
}

// Rows 0 and 1 independent, row 2 = row 0 + row 1 with the right-hand side rhs2.
premodeldef rowsum(double rhs2, double scale = 1.0) {
  premodeldef d;
  d.obj = {1, 1, 1, 1};
  d.lb = {0, 0, 0, 0};
  d.ub = {10, 10, 10, 10};
  d.rows = {{1, 2, 0, 1}, {0, 1, 3, -1}, {1 * scale, 3 * scale, 3 * scale, 0}};
  d.senses = {'=', '=', '='};
  d.rhs = {4, 2, rhs2};
  return d;
}

struct rowcase {
  const char *name;
  double rhs2;
  double scale;
  int result;
  int32_t deleted;
};

TEST(PreDepLines, DependentEqualityRows) {
  const rowcase cases[] = {
      {"consistent", 6.0, 1.0, 0, 1},
      {"inconsistent", 7.0, 1.0, PRE_INFEASIBLE, 0},
      {"doubtful residual stays", 6.0 + 1e-4, 1.0, 0, 0},
      {"tiny residual deleted", 6.0 + 1e-6, 1.0, 0, 1},
      // Entries below the tolerance: the row leaves the elimination with the marker and stays.
      {"small row kept", 6.0 * 1e-8, 1e-8, 0, 0},
  };
  for (const rowcase &c : cases) {
    for (int mip : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (mip != 0 ? " lists" : " arrays"));
      premodeldef d = rowsum(c.rhs2, c.scale);
      if (c.scale != 1.0) d.rhs[2] = c.rhs2 + 7.0 * c.scale;  // inconsistent but tiny
      premodel pm(d);
      prework pw(pm.model(), mip);
      ASSERT_EQ(pw.rc(), 0);
      prewmodel *w = pw.w();
      const int32_t before = w->ndelrows;
      EXPECT_EQ(lpindepbasis(w, nullptr, w->env, nullptr, 1, pw.work()), c.result);
      if (c.result != 0) continue;
      EXPECT_EQ(w->ndelrows - before, c.deleted);
      EXPECT_EQ(liverows(w), 3 - c.deleted);
      if (mip != 0) {
        EXPECT_EQ(wcheck(w), "");
      }
    }
  }
}

// Two free columns, the second twice the first; a third, bounded column with the same
// pattern is never a candidate.
TEST(PreDepLines, DependentFreeColumns) {
  struct colcase {
    const char *name;
    double c1;
    int result;
    int32_t fixed;
  } cases[] = {
      {"proportional", 2.0, 0, 1},
      {"not proportional", 3.0, PRE_UNBOUNDED, 0},
      {"doubtful", 2.0 + 1e-4, 0, 0},
  };
  for (const colcase &c : cases) {
    for (int mip : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (mip != 0 ? " lists" : " arrays"));
      premodeldef d;
      d.obj = {1.0, c.c1, 5.0};
      d.lb = {-1e30, -1e30, 0};
      d.ub = {1e30, 1e30, 10};
      d.rows = {{1, 2, 1}, {-1, -2, -1}, {3, 6, 3}};
      d.senses = {'<', '=', '>'};
      d.rhs = {4, -1, 0};
      premodel pm(d);
      prework pw(pm.model(), mip);
      ASSERT_EQ(pw.rc(), 0);
      prewmodel *w = pw.w();
      prerowact(w, w->env, 0, nullptr);
      EXPECT_EQ(lpindepbasis(w, nullptr, w->env, nullptr, 2, pw.work()), c.result);
      if (c.result != 0) continue;
      int32_t fixed = 0;
      for (int j = 0; j < 2; ++j) {
        if (w->colcnt[j] < 0 || (w->lb[j] == 0 && w->ub[j] == 0)) ++fixed;
      }
      EXPECT_EQ(fixed, c.fixed);
      EXPECT_GE(w->colcnt[2], 1);
      EXPECT_EQ(w->lb[2], 0.0);
    }
  }
}

// Random sparse equality systems: b independent rows (each with a private column, so their
// independence is certain) and k rows that combine two or three of them with consistent
// right-hand sides. Exactly the k combinations leave; a shifted right-hand side on one of them
// is found infeasible.
TEST(PreDepLines, PlantedCombinations) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const int b = 8 + static_cast<int>(rng() % 12);
    const int k = 1 + static_cast<int>(rng() % 5);
    const int shared = 10;
    const int n = shared + b;
    premodeldef d;
    d.obj.assign(n, 1.0);
    d.lb.assign(n, -5.0);
    d.ub.assign(n, 5.0);
    std::vector<std::vector<double>> base;
    std::vector<double> x0(n);
    for (int j = 0; j < n; ++j) x0[j] = static_cast<int>(rng() % 5) - 2;
    for (int r = 0; r < b; ++r) {
      std::vector<double> row(n, 0.0);
      for (int t = 0; t < 3; ++t) row[rng() % shared] = static_cast<int>(rng() % 7) - 3;
      row[shared + r] = 1 + static_cast<int>(rng() % 3);
      base.push_back(row);
    }
    for (const auto &row : base) d.rows.push_back(row);
    for (int c = 0; c < k; ++c) {
      std::vector<double> row(n, 0.0);
      const int terms = 2 + static_cast<int>(rng() % 2);
      for (int t = 0; t < terms; ++t) {
        const double f = static_cast<int>(rng() % 5) - 2;
        const auto &src = base[rng() % b];
        for (int j = 0; j < n; ++j) row[j] += (f == 0 ? 1 : f) * src[j];
      }
      d.rows.push_back(row);
    }
    const int m = static_cast<int>(d.rows.size());
    d.senses.assign(m, '=');
    for (const auto &row : d.rows) {
      double s = 0;
      for (int j = 0; j < n; ++j) s += row[j] * x0[j];
      d.rhs.push_back(s);
    }
    // Drop combinations that cancelled to nothing.
    int kept = 0;
    for (int i = b; i < m; ++i) {
      bool any = false;
      for (double v : d.rows[i]) any = any || v != 0;
      kept += any ? 1 : 0;
    }
    for (int shift : {0, 1}) {
      premodeldef e = d;
      if (shift != 0) {
        bool any = false;
        for (double v : e.rows[m - 1]) any = any || v != 0;
        if (!any) continue;
        e.rhs[m - 1] += 1.0;
      }
      for (int mip : {0, 1}) {
        premodel pm(e);
        prework pw(pm.model(), mip);
        ASSERT_EQ(pw.rc(), 0);
        prewmodel *w = pw.w();
        const int32_t before = liverows(w);
        const int rc = lpindepbasis(w, nullptr, w->env, nullptr, 1, pw.work());
        if (shift != 0) {
          EXPECT_EQ(rc, PRE_INFEASIBLE);
          continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(before - liverows(w), kept);
        // Every independent row stays.
        for (int r = 0; r < b; ++r) EXPECT_GE(w->rowcnt[r], 0) << r;
      }
    }
  }
}

// Full uncrush after each step on both matrix forms: the presolved LP's basis and duals map
// back to a KKT point of the original, and the original warm started from that basis needs no
// iteration.
TEST(PreDepLines, FullUncrushAfterEachStep) {
  premodeldef rows;
  rows.obj = {1, 2, 3, 1};
  rows.lb = {0, 0, 0, 0};
  rows.ub = {10, 10, 10, 10};
  rows.rows = {{1, 2, 0, 1}, {0, 1, 3, -1}, {1, 3, 3, 0}};
  rows.senses = {'=', '=', '='};
  rows.rhs = {4, 2, 6};
  premodeldef cols;
  // y1's column is twice y0's, and so is its cost.
  cols.obj = {1, 1, 1, 2};
  cols.lb = {0, 0, -1e30, -1e30};
  cols.ub = {10, 10, 1e30, 1e30};
  cols.rows = {{1, 0, 1, 2}, {0, 1, -1, -2}};
  cols.senses = {'=', '>'};
  cols.rhs = {3, -1};
  struct stepcase {
    const char *name;
    const premodeldef *d;
    int mode;
    int kind;
  } cases[] = {{"dependent row", &rows, 1, 0}, {"dependent free column", &cols, 2, 1}};
  for (const stepcase &c : cases) {
    for (bool lists : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (lists ? " lists" : " arrays"));
      fulluncrushfixture(
          *c.d,
          [&](prewmodel *w) {
            const int32_t rows0 = w->ndelrows;
            const int32_t cols0 = w->ndelcols;
            ASSERT_EQ(lpindepbasis(w, nullptr, w->env, nullptr, c.mode, nullptr), 0);
            EXPECT_EQ(w->ndelrows - rows0, c.mode == 1 ? 1 : 0);
            EXPECT_EQ(w->ndelcols - cols0, c.mode == 2 ? 1 : 0);
          },
          c.kind, lists);
    }
  }
}

// Through the main presolve: a MIP with a dependent equality row and a pair of dependent free
// columns solves to the optimum it has without presolve.
TEST(PreDepLines, MainPresolveKeepsOptimum) {
  premodeldef d;
  // x0, x1 integer in [0, 4]; y0, y1 free with y1's column twice y0's.
  d.obj = {-1, -2, 1, 2};
  d.lb = {0, 0, -1e30, -1e30};
  d.ub = {4, 4, 1e30, 1e30};
  d.types = {'I', 'I', 'C', 'C'};
  d.rows = {{1, 1, 1, 2}, {1, -1, 0, 0}, {2, 0, 1, 2}, {0, 1, 0, 0}};
  d.senses = {'=', '<', '=', '<'};
  d.rhs = {5, 1, 6, 3};
  // Row 2 = row 0 + row 1 only on x; the rows stay independent, the free columns depend.
  double want = 0;
  {
    premodel pm(d);
    ZLVsetintparam(ZLVgetenv(pm.model()), "Presolve", 0);
    ASSERT_EQ(ZLVoptimize(pm.model()), 0);
    ASSERT_EQ(ZLVgetdblattr(pm.model(), "ObjVal", &want), 0);
  }
  for (int deprow : {-1, 1}) {
    SCOPED_TRACE(deprow);
    premodel pm(d);
    ZLVenv *env = ZLVgetenv(pm.model());
    ZLVsetintparam(env, "PreDepRow", deprow);
    ZLVsetintparam(env, "Presolve", 2);
    ASSERT_EQ(ZLVoptimize(pm.model()), 0);
    int status = 0;
    ZLVgetintattr(pm.model(), "Status", &status);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    double got = 0;
    ASSERT_EQ(ZLVgetdblattr(pm.model(), "ObjVal", &got), 0);
    EXPECT_NEAR(got, want, 1e-9);
    std::vector<double> x(4);
    ASSERT_EQ(ZLVgetdblattrarray(pm.model(), "X", 0, 4, x.data()), 0);
    EXPECT_LT(violation(d, x, true), 1e-6);
  }
}

}  // namespace
}  // namespace zelvon::test
