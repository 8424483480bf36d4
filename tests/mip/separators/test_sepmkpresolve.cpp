// Modular equality presolve and the residue-class substitution: the edge cases of each rule on
// hand-made rows, and seeded random integer models whose optimum (or infeasibility) must be the
// same with the main presolve as without it.
#include <gtest/gtest.h>

#include <random>

#include "../presolve/preharness.h"
#include "mip/separators/sepmkpresolve.h"
#include "presolve/core/prerec.h"
#include "presolve/intarith/premodsubst.h"

namespace zelvon::test {
namespace {

premodeldef intmodel(int n, double ub) {
  premodeldef d;
  d.obj.assign(n, 1.0);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, ub);
  d.types.assign(n, 'I');
  return d;
}

struct modcase {
  const char *name;
  double lb, ub;
  int32_t a, b, c;
  int focus;
  double shift, newlb, newub;  // the record's shift and the new bounds
  int result;
};

TEST(PreModSubst, ResidueClassOfOneColumn) {
  const modcase cases[] = {
      {"shifted to the lower bound", 7, 40, 1, 5, 1, 0, 11, 0, 5, 0},
      {"divisible right-hand side", 0, 20, 2, 5, 10, 0, 0, 0, 4, 0},
      {"negative coefficient", -20, 20, -3, 5, 1, 0, -17, 0, 7, 0},
      {"no upward shift at focus 3", 7, 40, 1, 5, 1, 3, 1, 2, 7, 0},
      {"infinite bound, no shift", 0, 1e30, 1, 5, 1, 0, 1, 0, 1e30, 0},
      {"bounds meet", 2, 4, 1, 5, 3, 0, 3, 0, 0, 0},
      {"bounds cross", 2, 4, 1, 5, 0, 0, 0, 1, 0, PRE_INFEASIBLE},
  };
  for (const modcase &c : cases) {
    SCOPED_TRACE(c.name);
    premodeldef d = intmodel(2, 1);
    d.lb[0] = c.lb;
    d.ub[0] = c.ub;
    d.obj = {2.0, 1.0};
    d.rows = {{3, 1}};
    d.senses = {'<'};
    d.rhs = {100};
    premodel pm(d);
    ZLVsetintparam(pm.env(), "NumericFocus", c.focus);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    const double objcon = w->objcon;
    int done = -1;
    ASSERT_EQ(premodsubstcol(w, w->env, 0, c.a, c.b, c.c, &done), c.result);
    if (c.result != 0) {
      EXPECT_EQ(w->infcol, 0);
      continue;
    }
    EXPECT_EQ(done, 1);
    // The first record pushed is the shift and scale; a fixing may follow it.
    const prerec *r = w->records;
    while (r != nullptr && r->kind != 9) r = r->next;
    ASSERT_NE(r, nullptr);
    const auto *p = static_cast<const prek09 *>(r->payload);
    EXPECT_EQ(p->shift, c.shift);
    EXPECT_EQ(p->scale, c.b);
    EXPECT_EQ(w->lb[0], c.newlb);
    EXPECT_EQ(w->ub[0], c.newub);
    // x = shift + b x': the objective constant takes 2 shift, the coefficients scale by b.
    EXPECT_EQ(w->objcon - objcon, 2.0 * c.shift + (c.newlb == c.newub ? 2.0 * c.b * c.newlb : 0));
    if (c.newlb != c.newub) {
      EXPECT_EQ(w->obj[0], 2.0 * c.b);
      EXPECT_EQ(w->rhs[0], 100 - 3 * c.shift);
    }
  }
}

int32_t substituted(const prewmodel *w) {
  int32_t k = 0;
  for (int32_t j = 0; j < w->ncols; ++j) k += w->colcnt[j] == PRE_COLSUBST ? 1 : 0;
  return k;
}

TEST(PreModularRows, RowsThatNeverEnter) {
  // An inequality, a row with a continuous column, a fractional coefficient, a huge one, and a
  // row whose residues are all 0 (mod 2) although its right-hand side is odd.
  premodeldef d = intmodel(4, 1);
  d.types[3] = 'C';
  d.rows = {{1, 1, 0, 0}, {1, 0, 0, 1}, {0.5, 1, 0, 0}, {3e9, 1, 0, 0}, {2, 2, 2, 0}};
  d.senses = {'<', '=', '=', '=', '='};
  d.rhs = {1, 1, 1, 1, 3};
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  const prerec *head = w->records;
  for (int32_t k : {2, 3, 5}) EXPECT_EQ(sepmkpresolve(w->env, w, 1, k, pw.work()), 0);
  EXPECT_EQ(w->records, head);
  EXPECT_EQ(w->ndelcols, 0);
}

TEST(PreModularRows, PairOfBinariesTiedModTwo) {
  // x0 + x1 + 2 x2 = 1: x0 + x1 = 1 (mod 2) admits the corners (1, 0) and (0, 1): one binary
  // becomes the complement of the other.
  premodeldef d = intmodel(3, 1);
  d.types = {'B', 'B', 'I'};
  d.ub[2] = 3;
  d.rows = {{1, 1, 2}};
  d.senses = {'='};
  d.rhs = {1};
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  ASSERT_EQ(sepmkpresolve(w->env, w, 1, 2, pw.work()), 0);
  EXPECT_EQ(substituted(w), 1);
  ASSERT_NE(w->records, nullptr);
  EXPECT_EQ(w->records->kind, 2);
  const auto *p = static_cast<const prek02 *>(w->records->payload);
  EXPECT_EQ(p->coefs[0], -1.0);
  EXPECT_EQ(p->c, 1.0);
  EXPECT_EQ(wcheck(w), "");
}

TEST(PreModularRows, CombinedRowsProveInfeasibility) {
  // Rows 0 and 2 agree mod 2 on their columns but not on their right-hand sides; row 1 sits
  // between them so that row 2 is not dropped as a repeat of its predecessor.
  premodeldef d = intmodel(6, 4);
  d.rows = {{1, 1, 2, 0, 0, 0}, {1, 0, 0, 0, 1, 1}, {1, 1, 0, 2, 0, 0}};
  d.senses = {'=', '=', '='};
  d.rhs = {3, 2, 2};
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  EXPECT_EQ(sepmkpresolve(w->env, w, 1, 2, pw.work()), PRE_INFEASIBLE);
  // With an odd right-hand side on row 2 the rows agree, and nothing is proved.
  d.rhs[2] = 3;
  premodel pm2(d);
  prework pw2(pm2.model(), 1);
  prerowact(pw2.w(), pw2.w()->env, 0, nullptr);
  EXPECT_EQ(sepmkpresolve(pw2.w()->env, pw2.w(), 1, 2, pw2.work()), 0);
}

TEST(PreModularRows, RepeatAfterADroppedRowStillEnters) {
  // Rows 0, 1 and 2 have the same residues mod 2 on x0 and x1 (the even terms drop out). Row 1
  // repeats row 0 and is dropped; row 2 follows a dropped row, so it enters although it repeats
  // row 0 as well, and its even right-hand side against row 0's odd one proves infeasibility.
  premodeldef d = intmodel(4, 3);
  d.rows = {{1, 1, 0, 0}, {1, 1, 2, 0}, {1, 1, 0, 2}};
  d.senses = {'=', '=', '='};
  d.rhs = {1, 1, 2};
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  EXPECT_EQ(sepmkpresolve(w->env, w, 1, 2, pw.work()), PRE_INFEASIBLE);
}

TEST(PreModularRows, SingleColumnResidueClass) {
  // 3 x0 + 5 x1 + 5 x2 = 8 (mod 5): 3 x0 = 3, so x0 = 1 + 5 x' with x' in [0, 2].
  premodeldef d = intmodel(3, 12);
  d.rows = {{3, 5, 5}};
  d.senses = {'='};
  d.rhs = {8};
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  ASSERT_EQ(sepmkpresolve(w->env, w, 1, 5, pw.work()), 0);
  ASSERT_NE(w->records, nullptr);
  ASSERT_EQ(w->records->kind, 9);
  const auto *p = static_cast<const prek09 *>(w->records->payload);
  EXPECT_EQ(p->col, 0);
  EXPECT_EQ(p->shift, 1.0);
  EXPECT_EQ(p->scale, 5.0);
  EXPECT_EQ(w->lb[0], 0.0);
  EXPECT_EQ(w->ub[0], 2.0);
  EXPECT_EQ(w->rhs[0], 5.0);
}

TEST(PreModularRows, EliminationReachesSingleColumns) {
  // Mod 3: x0 + x1 = 1 and x0 + 2 x1 = 0 give x1 = 2 and then x0 = 2: both columns become
  // 2 + 3 x' with x' in [0, 2].
  premodeldef d = intmodel(4, 8);
  d.rows = {{1, 1, 3, 0}, {1, 2, 0, 3}};
  d.senses = {'=', '='};
  d.rhs = {1, 0};
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  ASSERT_EQ(sepmkpresolve(w->env, w, 1, 3, pw.work()), 0);
  std::set<int32_t> cols;
  for (const prerec *r = w->records; r != nullptr; r = r->next) {
    ASSERT_EQ(r->kind, 9);
    const auto *p = static_cast<const prek09 *>(r->payload);
    EXPECT_EQ(p->shift, 2.0);
    EXPECT_EQ(p->scale, 3.0);
    cols.insert(p->col);
  }
  EXPECT_EQ(cols, (std::set<int32_t>{0, 1}));
  EXPECT_EQ(w->ub[0], 2.0);
  EXPECT_EQ(w->ub[1], 2.0);
}

// Random pure-integer models with equality rows of small integer coefficients: the main
// presolve (which runs the modular step in its round tails) must keep the optimum, or the
// infeasibility, of the model solved without presolve, and its point must be feasible.
TEST(PreModularRows, RandomModelsKeepTheirOptimum) {
  int infeasible = 0, solved = 0, reduced = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const int n = 5 + static_cast<int>(rng() % 3);
    premodeldef d = intmodel(n, 1);
    for (int j = 0; j < n; ++j) {
      d.ub[j] = 1 + static_cast<int>(rng() % 4);
      d.types[j] = d.ub[j] == 1 ? 'B' : 'I';
      d.obj[j] = static_cast<int>(rng() % 11) - 5;
    }
    // Two seeds in three plant a feasible point; the others draw the right-hand sides.
    std::vector<double> x0(n);
    for (int j = 0; j < n; ++j)
      x0[j] = static_cast<double>(rng() % (1 + static_cast<int>(d.ub[j])));
    const int m = 2 + static_cast<int>(rng() % 3);
    for (int i = 0; i < m; ++i) {
      std::vector<double> row(n, 0.0);
      for (int t = 0; t < 3; ++t) row[rng() % n] = static_cast<int>(rng() % 7) - 3;
      double planted = 0;
      for (int j = 0; j < n; ++j) planted += row[j] * x0[j];
      d.rows.push_back(row);
      d.senses.push_back('=');
      d.rhs.push_back(seed % 3 != 0 ? planted : static_cast<int>(rng() % 7) - 2);
    }
    d.rows.push_back(std::vector<double>(n, 1.0));
    d.senses.push_back('<');
    d.rhs.push_back(static_cast<double>(2 * n));
    int want = 0;
    double wantobj = 0;
    {
      premodel pm(d);
      ZLVsetintparam(pm.env(), "Presolve", 0);
      ASSERT_EQ(ZLVoptimize(pm.model()), 0);
      ZLVgetintattr(pm.model(), "Status", &want);
      if (want == ZLV_OPTIMAL) ZLVgetdblattr(pm.model(), "ObjVal", &wantobj);
    }
    {
      // The step on its own: a proof of infeasibility only for an infeasible model.
      premodel pd(d);
      prework pw(pd.model(), 1);
      ASSERT_EQ(pw.rc(), 0);
      prewmodel *w = pw.w();
      prerowact(w, w->env, 0, nullptr);
      const prerec *head = w->records;
      int rc = 0;
      for (int32_t k : {2, 3, 5}) {
        if (rc == 0) rc = sepmkpresolve(w->env, w, 1, k, pw.work());
      }
      if (rc == PRE_INFEASIBLE) {
        EXPECT_NE(want, ZLV_OPTIMAL);
      } else {
        EXPECT_EQ(rc, 0);
      }
      if (rc != 0 || w->records != head) ++reduced;
    }
    premodel pm(d);
    ZLVsetintparam(pm.env(), "Presolve", 2);
    ASSERT_EQ(ZLVoptimize(pm.model()), 0);
    int got = 0;
    ZLVgetintattr(pm.model(), "Status", &got);
    if (want == ZLV_OPTIMAL) {
      ++solved;
      ASSERT_EQ(got, ZLV_OPTIMAL);
      double obj = 0;
      ZLVgetdblattr(pm.model(), "ObjVal", &obj);
      EXPECT_NEAR(obj, wantobj, 1e-9);
      std::vector<double> x(n);
      ASSERT_EQ(ZLVgetdblattrarray(pm.model(), "X", 0, n, x.data()), 0);
      EXPECT_LT(violation(d, x, true), 1e-6);
    } else {
      ++infeasible;
      EXPECT_TRUE(got == ZLV_INFEASIBLE || got == ZLV_INF_OR_UNBD) << got;
    }
  }
  EXPECT_GT(solved, 30);
  EXPECT_GT(infeasible, 0);
  EXPECT_GT(reduced, 5);
}

}  // namespace
}  // namespace zelvon::test
