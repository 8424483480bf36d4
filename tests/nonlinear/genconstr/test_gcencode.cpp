// The forms the encoders choose on a presolve working model: new columns, rows and SOS sets,
// postsolve records and bound changes, for the cases where the lock flags, the bounds and the
// crush setting decide the form.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../presolve/preharness.h"
#include "nonlinear/genconstr/gctranslate.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prerec.h"

namespace zelvon::test {
namespace {

struct formcase {
  const char *what;
  premodeldef def;
  std::function<int(ZLVmodel *)> add;
  int precrush;
  int cols;     // new columns
  int rows;     // new rows
  int sos;      // new SOS sets
  int records;  // kind-18 postsolve records
  int result;   // return of the translation
};

premodeldef box(int n, std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
                std::vector<char> types = {}) {
  premodeldef d;
  d.obj = std::move(obj);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.types = std::move(types);
  d.rows = {std::vector<double>(static_cast<size_t>(n), 0.0)};
  d.rows[0][0] = 1;
  d.senses = {'<'};
  d.rhs = {100};
  return d;
}

int records18(const prewmodel *w) {
  int n = 0;
  for (const prerec *r = w->records; r != nullptr; r = r->next) n += r->kind == 18 ? 1 : 0;
  return n;
}

TEST(GcEncodeForms, ChosenByLocksBoundsAndCrush) {
  const std::vector<formcase>
      table =
          {
              // y = max(x1, x2) maximised, bounds within 1000: two slacks and one SOS1 set.
              {"max pushed up", box(3, {0, 0, -1}, {0, 0, 0}, {3, 3, 1e100}),
               [](ZLVmodel *m) {
                 const int v[2] = {0, 1};
                 return ZLVaddgenconstrMax(m, "c", 2, 2, v, -ZLV_INFINITY);
               },
               0, 2, 2, 1, 0, 0},
              // y = max(x1, x2, 5) with x1 >= 6 and x2 <= 6: y = x1, one equality row.
              {"max with dominated parts", box(3, {0, 0, -1}, {6, 0, 0}, {8, 6, 1e100}),
               [](ZLVmodel *m) {
                 const int v[2] = {0, 1};
                 return ZLVaddgenconstrMax(m, "c", 2, 2, v, 5.0);
               },
               0, 0, 1, 0, 0, 0},
              // y = max(x): one equality row.
              {"max of one", box(2, {0, -1}, {0, 0}, {3, 1e100}),
               [](ZLVmodel *m) {
                 const int v[1] = {0};
                 return ZLVaddgenconstrMax(m, "c", 1, 1, v, -ZLV_INFINITY);
               },
               0, 0, 1, 0, 0, 0},
              // y = max(x1, x2) pushed down only: y >= each operand and a record.
              {"max pushed down", box(3, {0, 0, 1}, {0, 0, 0}, {3, 3, 1e100}),
               [](ZLVmodel *m) {
                 const int v[2] = {0, 1};
                 return ZLVaddgenconstrMax(m, "c", 2, 2, v, -ZLV_INFINITY);
               },
               0, 0, 2, 0, 1, 0},
              // y = or(z1, z2) with crush on: y >= z1, y >= z2, y <= z1 + z2, no new columns.
              {"or with crush", box(3, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {'B', 'B', 'B'}),
               [](ZLVmodel *m) {
                 const int v[2] = {0, 1};
                 return ZLVaddgenconstrOr(m, "c", 2, 2, v);
               },
               1, 0, 3, 0, 0, 0},
              // y = or(z1, z2) that nothing else involves: only a record.
              {"or alone", box(3, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {'B', 'B', 'B'}),
               [](ZLVmodel *m) {
                 const int v[2] = {0, 1};
                 return ZLVaddgenconstrOr(m, "c", 2, 2, v);
               },
               0, 0, 0, 0, 1, 0},
              // y = and(z1, z2, z3) that nothing else involves: only a record.
              {"and alone", box(4, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {'B', 'B', 'B', 'B'}),
               [](ZLVmodel *m) {
                 const int v[3] = {0, 1, 2};
                 return ZLVaddgenconstrAnd(m, "c", 3, 3, v);
               },
               0, 0, 0, 0, 1, 0},
              // y = |y|: y >= 0, nothing else.
              {"abs of itself", box(1, {1}, {-5}, {5}),
               [](ZLVmodel *m) { return ZLVaddgenconstrAbs(m, "c", 0, 0); }, 0, 0, 0, 0, 0, 0},
              // y = ||(x1, x1)||_1 maximised: one operand of weight 2, exact form u, v, z.
              {"1-norm of a repeated column", box(2, {0, -1}, {-2, 0}, {2, 1e100}),
               [](ZLVmodel *m) {
                 const int v[2] = {0, 0};
                 return ZLVaddgenconstrNorm(m, "c", 1, 2, v, 1.0);
               },
               0, 3, 3, 1, 0, 0},
              // y = ||(y, x)||_1: x is forced to 0, nothing is added.
              {"1-norm of itself", box(2, {1, 0}, {0, -2}, {1e100, 2}),
               [](ZLVmodel *m) {
                 const int v[2] = {0, 1};
                 return ZLVaddgenconstrNorm(m, "c", 0, 2, v, 1.0);
               },
               0, 0, 0, 0, 0, 0},
              // y = ||(x1, x2)||_0 maximised: binaries, p and q splits and the count rows.
              {
                  "0-norm pushed up", box(3, {0, 0, -1}, {-1, 0, 0}, {1, 1, 1e100}),
                  [](ZLVmodel *m) {
                    const int v[2] = {0, 1};
                    return ZLVaddgenconstrNorm(m, "c", 2, 2, v, 0.0);
                  },
                  0, 2 + 3, 1 + 2 + 2, 2 + 1, 0, 0},
              // z = 1 -> x <= 0 with x >= 0: only SOS1 {z, x}.
              {"indicator without slack", box(2, {0, 0}, {0, 0}, {5, 1}, {'C', 'B'}),
               [](ZLVmodel *m) {
                 const int v[1] = {0};
                 const double a[1] = {1.0};
                 return ZLVaddgenconstrIndicator(m, "c", 1, 1, 1, v, a, '<', 0.0);
               },
               0, 0, 0, 1, 0, 0},
              // z = 0 -> 2x + 3y >= 4: slack, negated row, complement w with z + w = 1, SOS1 {w,
              // s}.
              {"indicator on 0", box(3, {0, 0, 0}, {0, 0, 0}, {5, 5, 1}, {'C', 'C', 'B'}),
               [](ZLVmodel *m) {
                 const int v[2] = {0, 1};
                 const double a[2] = {2.0, 3.0};
                 return ZLVaddgenconstrIndicator(m, "c", 2, 0, 2, v, a, '>', 4.0);
               },
               0, 2, 2, 1, 0, 0},
          };
  for (const formcase &c : table) {
    SCOPED_TRACE(c.what);
    premodel pm(c.def);
    ASSERT_EQ(c.add(pm.model()), 0);
    ASSERT_EQ(ZLVupdatemodel(pm.model()), 0);
    ZLVsetintparam(pm.env(), "PreCrush", c.precrush);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    const int32_t n0 = w->ncols;
    const int32_t m0 = w->nrows;
    const int32_t s0 = w->nsos;
    ASSERT_EQ(gcpwltranslate(pm.env(), pm.model(), w), c.result);
    EXPECT_EQ(w->ncols - n0, c.cols);
    EXPECT_EQ(w->nrows - m0, c.rows);
    EXPECT_EQ(w->nsos - s0, c.sos);
    EXPECT_EQ(records18(w), c.records);
    EXPECT_EQ(wcheck(w), "");
  }
}

TEST(GcEncodeForms, BoundsAndSlackOfTheIndicator) {
  // z = 0 -> 2x + 3y >= 4 over x, y in [0, 5]: the slack s has upper bound 4 - 0 and the row
  // -2x - 3y - s <= -4.
  premodel pm(box(3, {0, 0, 0}, {0, 0, 0}, {5, 5, 1}, {'C', 'C', 'B'}));
  const int v[2] = {0, 1};
  const double a[2] = {2.0, 3.0};
  ASSERT_EQ(ZLVaddgenconstrIndicator(pm.model(), "c", 2, 0, 2, v, a, '>', 4.0), 0);
  ASSERT_EQ(ZLVupdatemodel(pm.model()), 0);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  ASSERT_EQ(gcpwltranslate(pm.env(), pm.model(), w), 0);
  const int32_t s = 3;
  EXPECT_EQ(w->lb[s], 0.0);
  EXPECT_EQ(w->ub[s], 4.0);
  const int32_t row = 1;
  EXPECT_EQ(w->sense[row], '<');
  EXPECT_EQ(w->rhs[row], -4.0);
  std::vector<double> coef(5, 0.0);
  for (const prenode *e = w->rowhead[row]; e != nullptr; e = e->nextinrow) coef[e->col] = e->coef;
  EXPECT_EQ(coef, (std::vector<double>{-2, -3, 0, -1, 0}));
  EXPECT_EQ(w->coltype[4], 'B');
}

TEST(GcEncodeForms, TwoNormQuadraticConstraint) {
  // y = ||x||_2 over x1, x2 in [-2, 2] (y is column 2): the side the locks, the bounds of y or
  // the crush setting ask for becomes one diagonal quadratic constraint with right-hand side 0
  // and no linear part; a one-sided form records the side kept so that uncrush recomputes y.
  struct normcase {
    const char *what;
    std::vector<double> obj;
    double lby, uby;
    std::vector<int> operands;
    int precrush;
    int qcs;                   // new quadratic constraints
    char sense;                // of the constraint in the working model
    std::vector<double> diag;  // coefficient of x_j^2 per column
    int mode;                  // of the 2-norm record, or -1 without one
  };
  const std::vector<normcase> table = {
      {"minimised", {0, 0, 1}, 0, 1e100, {0, 1}, 0, 1, '<', {1, 1, -1}, 0},
      {"maximised", {0, 0, -1}, 0, 1e100, {0, 1}, 0, 1, '<', {-1, -1, 1}, 1},
      {"crush keeps both sides", {0, 0, 1}, 0, 1e100, {0, 1}, 1, 1, '=', {1, 1, -1}, -1},
      {"repeated operand", {0, 0, 1}, 0, 1e100, {0, 0}, 0, 1, '<', {2, 0, -1}, 0},
      // ub_y = 1 below the largest norm, sqrt(8): y >= norm is needed.
      {"capped y", {0, 0, 0}, 0, 1, {0, 1}, 0, 1, '<', {1, 1, -1}, 0},
      // lb_y = 1 above the smallest norm, 0: y <= norm is needed.
      {"raised y", {0, 0, 0}, 1, 100, {0, 1}, 0, 1, '<', {-1, -1, 1}, 1},
      {"raised and capped y", {0, 0, 0}, 1, 2, {0, 1}, 0, 1, '=', {1, 1, -1}, -1},
      {"left alone", {0, 0, 0}, 0, 1e100, {0, 1}, 0, 0, '<', {}, 2},
  };
  for (const normcase &c : table) {
    SCOPED_TRACE(c.what);
    premodel pm(box(3, c.obj, {-2, -2, c.lby}, {2, 2, c.uby}));
    ASSERT_EQ(ZLVaddgenconstrNorm(pm.model(), "c", 2, static_cast<int>(c.operands.size()),
                                  c.operands.data(), 2.0),
              0);
    ASSERT_EQ(ZLVupdatemodel(pm.model()), 0);
    ZLVsetintparam(pm.env(), "PreCrush", c.precrush);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    const int32_t n0 = w->ncols;
    const int32_t m0 = w->nrows;
    ASSERT_EQ(gcpwltranslate(pm.env(), pm.model(), w), 0);
    EXPECT_EQ(w->ncols, n0);
    EXPECT_EQ(w->nrows, m0);
    ASSERT_EQ(w->nqc, c.qcs);
    int mode = -1;
    int records = 0;
    for (const prerec *r = w->records; r != nullptr; r = r->next) {
      if (r->kind != 18) continue;
      const auto *p = static_cast<const prek03 *>(r->payload);
      ++records;
      EXPECT_EQ(p->col, 2);
      EXPECT_EQ(p->type & 7, 4);
      mode = p->type >> 3;
    }
    EXPECT_LE(records, 1);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(wcheck(w), "");
    if (c.qcs == 0) continue;
    EXPECT_EQ(w->qcsense[0], c.sense);
    EXPECT_EQ(w->qcrhs[0], 0.0);
    EXPECT_EQ(w->qclend[0], w->qclbeg[0]);
    std::vector<double> diag(3, 0.0);
    for (int32_t q = w->qcqbeg[0]; q < w->qcqend[0]; ++q) {
      EXPECT_EQ(w->qcqrow[q], w->qcqcol[q]);
      diag[w->qcqrow[q]] += w->qcqval[q];
    }
    EXPECT_EQ(diag, c.diag);
    for (int32_t j = 0; j < 3; ++j) {
      EXPECT_EQ((w->colflags[j] & PRE_FQCQUAD) != 0, c.diag[j] != 0.0) << "column " << j;
    }
  }
}

TEST(GcEncodeForms, EmptyMaxWithInfiniteConstant) {
  premodel pm(box(1, {1}, {0}, {1e100}));
  ASSERT_EQ(ZLVaddgenconstrMax(pm.model(), "c1", 0, 0, nullptr, 1e30), 0);
  ASSERT_EQ(ZLVupdatemodel(pm.model()), 0);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  EXPECT_EQ(gcpwltranslate(pm.env(), pm.model(), pw.w()), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(ZLVgeterrormsg(pm.env()), "Empty general constraint \"c1\" with infinite constant");
}

}  // namespace
}  // namespace zelvon::test
