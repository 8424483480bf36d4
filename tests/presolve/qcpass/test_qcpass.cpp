// The quadratic-constraint pass and its members on small working models: folding of fixed
// columns, the activity test, bound propagation, fixings of columns owned by one constraint and
// of one-term equalities, the closed-form solve of product bounds, the gates of the pass, and
// whole solves of seeded small integer models against their enumerated optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../preharness.h"
#include "presolve/core/preconst.h"
#include "presolve/dominance/predominance.h"
#include "presolve/qcpass/qcpass.h"
#include "quad/qcterms.h"

namespace zelvon::test {
namespace {

// n continuous columns with the given bounds and costs, no rows.
premodeldef boxes(const std::vector<double> &lb, const std::vector<double> &ub,
                  const std::vector<double> &obj = {}) {
  premodeldef d;
  d.lb = lb;
  d.ub = ub;
  d.obj = obj.empty() ? std::vector<double>(lb.size(), 0.0) : obj;
  return d;
}

// A working model (main presolve form) of the definition with its constraints.
struct qcfixture {
  premodel pm;
  prework pw;
  qcfixture(const premodeldef &d, const std::vector<qcdef> &qcs,
            const std::vector<std::pair<const char *, double>> &params = {})
      : pm(d), pw(build(pm, qcs, params), 1) {}
  static ZLVmodel *build(premodel &pm, const std::vector<qcdef> &qcs,
                         const std::vector<std::pair<const char *, double>> &params) {
    for (const qcdef &q : qcs) addqc(pm.model(), q);
    for (const auto &[name, v] : params) {
      if (ZLVsetintparam(pm.env(), name, static_cast<int>(v)) != 0) {
        EXPECT_EQ(ZLVsetdblparam(pm.env(), name, v), 0) << name;
      }
    }
    return pm.model();
  }
  prewmodel *w() const { return pw.w(); }
  ZLVenv *env() const { return pm.env(); }
};

void fix(prewmodel *w, int32_t j, double v) { w->lb[j] = w->ub[j] = v; }

TEST(PreQcFixedTerms, FoldsFixedColumns) {
  // 3 x y + y <= 10 with x fixed at 2: the product becomes 6 y and merges with y's term.
  {
    qcfixture f(boxes({0, 0}, {5, 5}), {{{{1, 1.0}}, {{0, 1, 3.0}}, '<', 10}});
    fix(f.w(), 0, 2);
    ASSERT_EQ(preqcfixedterms(f.env(), f.w(), 0), 0);
    expectterms(termsof(f.w(), 0), {{{1, -1}, 7.0}});
    EXPECT_EQ(f.w()->colflags[0] & (PRE_FQCQUAD | PRE_FQCLIN), 0);
    EXPECT_NEAR(f.w()->qcrhs[0], 10, 1e-12);
  }
  // 3 x y + z <= 10 with x = 1 and y = 2: the right-hand side drops by 6, both lose their bits.
  {
    qcfixture f(boxes({0, 0, 0}, {5, 5, 5}), {{{{2, 1.0}}, {{0, 1, 3.0}}, '<', 10}});
    fix(f.w(), 0, 1);
    fix(f.w(), 1, 2);
    ASSERT_EQ(preqcfixedterms(f.env(), f.w(), 0), 0);
    expectterms(termsof(f.w(), 0), {{{2, -1}, 1.0}});
    EXPECT_NEAR(f.w()->qcrhs[0], 4, 1e-12);
    EXPECT_EQ(f.w()->colflags[0] & (PRE_FQCQUAD | PRE_FQCLIN), 0);
    EXPECT_EQ(f.w()->colflags[1] & (PRE_FQCQUAD | PRE_FQCLIN), 0);
    EXPECT_NE(f.w()->colflags[2] & PRE_FQCLIN, 0);
  }
  // A product that cancels a linear term exactly: 2 x y - 4 y with x = 2 leaves no term of y.
  {
    qcfixture f(boxes({0, 0, 0}, {5, 5, 5}), {{{{1, -4.0}, {2, 1.0}}, {{0, 1, 2.0}}, '<', 3}});
    fix(f.w(), 0, 2);
    ASSERT_EQ(preqcfixedterms(f.env(), f.w(), 0), 0);
    expectterms(termsof(f.w(), 0), {{{2, -1}, 1.0}});
  }
}

TEST(PreQcFixedTerms, ConstraintsLeftWithoutTerms) {
  struct fixture {
    const char *what;
    char sense;
    double rhs;  // of x^2 <= rhs with x fixed at 0
    int code;
  };
  const fixture cases[] = {
      {"violated", '<', -1e-3, 3},    {"within the tolerance", '<', -1e-7, 0},
      {"slack", '<', 5, 0},           {"equality violated", '=', 1e-3, 3},
      {"equality met", '=', 1e-8, 0},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    qcfixture f(boxes({0}, {1}), {{{}, {{0, 0, 1.0}}, c.sense, c.rhs}}, {{"FeasibilityTol", 1e-6}});
    fix(f.w(), 0, 0);
    EXPECT_EQ(preqcfixedterms(f.env(), f.w(), 0), c.code);
    if (c.code == 0) {
      EXPECT_EQ(f.w()->qcrhs[0], 0.0);
      EXPECT_EQ(f.w()->qcqend[0], f.w()->qcqbeg[0]);
      // The empty constraint goes at the next compaction.
      preqccompact(f.w(), nullptr);
      EXPECT_EQ(f.w()->nqc, 0);
    }
  }
}

TEST(PreQcActivity, DropsAndInfeasibility) {
  struct fixture {
    const char *what;
    std::vector<double> lb, ub;
    qcdef qc;
    double feastol;
    int code;
    int32_t left;  // constraints left
  };
  const double big = 1e30;
  const fixture cases[] = {
      {"slack", {-1, -1}, {1, 1}, {{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 10}, 1e-6, 0, 0},
      {"unbounded both ways",
       {-big, -1},
       {big, 1},
       {{{1, 1.0}}, {{0, 1, 1.0}}, '<', 1},
       1e-6,
       0,
       1},
      {"minimum above", {-1, -1}, {1, 1}, {{{0, 1.0}}, {{1, 1, 1.0}}, '<', -2}, 1e-6, 3, 1},
      {"equality out of reach", {-1}, {1}, {{}, {{0, 0, 1.0}}, '=', 5}, 1e-6, 3, 1},
      {"equality at its only value",
       {2, 3},
       {2, 3},
       {{{1, 1.0}}, {{0, 0, 1.0}}, '=', 7},
       1e-6,
       0,
       0},
      // x^2 <= 1 - 5e-7 on [-1, 1] is violated by 5e-7 at x = 1, more than the tolerance 1e-9.
      {"violation beyond a small tolerance",
       {-1},
       {1},
       {{}, {{0, 0, 1.0}}, '<', 1 - 5e-7},
       1e-9,
       0,
       1},
      {"violation within the tolerance", {-1}, {1}, {{}, {{0, 0, 1.0}}, '<', 1 - 5e-7}, 1e-6, 0, 0},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    // Integer columns: a continuous linear column of a single constraint would be folded into
    // the objective when the working model is built.
    premodeldef d = boxes(c.lb, c.ub);
    d.types.assign(c.lb.size(), 'I');
    qcfixture f(d, {c.qc}, {{"FeasibilityTol", c.feastol}});
    prewmodel *w = f.w();
    for (size_t j = 0; j < c.lb.size(); ++j) w->lb[j] = c.lb[j], w->ub[j] = c.ub[j];
    EXPECT_EQ(preqcactivity(f.env(), w, 1, nullptr), c.code);
    EXPECT_EQ(w->nqc, c.left);
    if (c.left == 0) {
      EXPECT_EQ(w->ndelqc, 1);
      // The columns left every constraint.
      for (size_t j = 0; j < c.lb.size(); ++j) {
        EXPECT_EQ(w->colflags[j] & (PRE_FQCQUAD | PRE_FQCLIN), 0) << j;
      }
    }
  }
}

TEST(PreQcBndProp, TightensBounds) {
  struct fixture {
    const char *what;
    std::vector<double> lb, ub;
    qcdef qc;
    bool arrays;
    int prebound;
    std::vector<double> wantlb, wantub;  // of the model
    std::vector<double> arrlb, arrub;    // of the arrays (when given)
    int32_t left;
  };
  const fixture cases[] = {
      {"square below",
       {-10, 0},
       {10, 5},
       {{{1, 1.0}}, {{0, 0, 1.0}}, '<', 4},
       false,
       1,
       {-2, 0},
       {2, 4},
       {},
       {},
       1},
      // An integer x with x^2 <= 3.9 lies in [-1, 1].
      {"integer square",
       {-5, 0},
       {5, 1},
       {{{1, 1.0}}, {{0, 0, 1.0}}, '<', 3.9},
       false,
       1,
       {-1, 0},
       {1, 1},
       {},
       {},
       1},
      // x + y^2 = 4 with y in [-1, 1]: x <= 4 from one side, x >= 3 from the other.
      {"equality both ways",
       {0, -1},
       {10, 1},
       {{{0, 1.0}}, {{1, 1, 1.0}}, '=', 4},
       false,
       1,
       {3, -1},
       {4, 1},
       {},
       {},
       1},
      // x + y^2 = 2 on [0, 1] x [-1, 1]: the '<' side is redundant, the constraint stays.
      {"redundant equality kept",
       {0, -1},
       {1, 1},
       {{{0, 1.0}}, {{1, 1, 1.0}}, '=', 2},
       false,
       1,
       {1, -1},
       {1, 1},
       {},
       {},
       1},
      {"arrays only",
       {-10, 0},
       {10, 5},
       {{{1, 1.0}}, {{0, 0, 1.0}}, '<', 4},
       true,
       1,
       {-10, 0},
       {10, 5},
       {-2, 0},
       {2, 4},
       1},
      {"arrays with every change",
       {-10, 0},
       {10, 5},
       {{{1, 1.0}}, {{0, 0, 1.0}}, '<', 4},
       true,
       2,
       {-2, 0},
       {2, 4},
       {-2, 0},
       {2, 4},
       1},
      // y fixed at 0 in x + y^2 = 4: x is fixed at 4 in the arrays, which reaches the model.
      {"arrays fixing",
       {0, 0},
       {10, 0},
       {{{0, 1.0}}, {{1, 1, 1.0}}, '=', 4},
       true,
       1,
       {4, 0},
       {4, 0},
       {4, 0},
       {4, 0},
       1},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    premodeldef d = boxes(c.lb, c.ub);
    d.types.assign(c.lb.size(), 'I');
    qcfixture f(d, {c.qc}, {{"ZELV_PAR_PREBOUND", c.prebound}});
    prewmodel *w = f.w();
    for (size_t j = 0; j < c.lb.size(); ++j) w->lb[j] = c.lb[j], w->ub[j] = c.ub[j];
    std::vector<double> lo(c.lb.size(), -1e30), up(c.lb.size(), 1e30);
    ASSERT_EQ(preqcbndprop(f.env(), w, c.arrays ? lo.data() : nullptr,
                           c.arrays ? up.data() : nullptr, nullptr),
              0);
    for (size_t j = 0; j < c.lb.size(); ++j) {
      EXPECT_NEAR(w->lb[j], c.wantlb[j], 1e-6) << j;
      EXPECT_NEAR(w->ub[j], c.wantub[j], 1e-6) << j;
      if (c.arrays) {
        EXPECT_NEAR(lo[j], c.arrlb[j], 1e-6) << j;
        EXPECT_NEAR(up[j], c.arrub[j], 1e-6) << j;
      }
    }
    EXPECT_EQ(w->nqc, c.left);
    EXPECT_EQ(wcheck(w), "");
  }
  // x^2 + y <= 1 with y in [2, 3]: no x is left.
  qcfixture f(boxes({-1, 2}, {1, 3}), {{{{1, 1.0}}, {{0, 0, 1.0}}, '<', 1}});
  EXPECT_EQ(preqcbndprop(f.env(), f.w(), nullptr, nullptr, nullptr), 3);
}

// Step one of the pass: a column that only one '<' constraint holds goes where it loosens it.
TEST(PreQcOneConstraintFix, FixesWhereTheConstraintIsLoosest) {
  struct fixture {
    const char *what;
    char type;
    double lb, ub, cost;
    qcdef qc;  // over x (0) and y (1), y in a row
    bool fixed;
    double at;
  };
  const fixture cases[] = {
      {"continuous", 'C', 0, 10, 0, {{{0, -4.0}, {1, 1.0}}, {{0, 0, 1.0}}, '<', 5}, true, 2},
      {"cost against the point",
       'C',
       0,
       10,
       1,
       {{{0, -4.0}, {1, 1.0}}, {{0, 0, 1.0}}, '<', 5},
       false,
       0},
      {"integer tie", 'I', 0, 10, 0, {{{0, -3.0}, {1, 1.0}}, {{0, 0, 1.0}}, '<', 5}, true, 1},
      {"point too far", 'C', 0, 1e7, 0, {{{0, -4e6}, {1, 1.0}}, {{0, 0, 1.0}}, '<', 5}, false, 0},
      {"concave: an end", 'C', -1, 3, 0, {{{1, 1.0}}, {{0, 0, -1.0}}, '<', 5}, true, 3},
      {"cost agrees with the upper end",
       'C',
       -1,
       3,
       -2,
       {{{1, 1.0}}, {{0, 0, -1.0}}, '<', 5},
       true,
       3},
      {"equality", 'C', 0, 10, 0, {{{0, -4.0}, {1, 1.0}}, {{0, 0, 1.0}}, '=', 5}, false, 0},
      {"linear only, positive",
       'C',
       1,
       10,
       2,
       {{{0, 3.0}, {1, 1.0}}, {{1, 1, 1.0}}, '<', 50},
       true,
       1},
      {"linear only, cost against",
       'C',
       1,
       10,
       -2,
       {{{0, 3.0}, {1, 1.0}}, {{1, 1, 1.0}}, '<', 50},
       false,
       0},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    premodeldef d;
    d.obj = {c.cost, 0};
    d.lb = {c.lb, 0};
    d.ub = {c.ub, 10};
    d.types = {c.type, 'C'};
    d.rows = {{0, 1}};
    d.senses = {'<'};
    d.rhs = {8};
    qcfixture f(d, {c.qc});
    ASSERT_EQ(preqconeqcfix(f.env(), f.w(), nullptr), 0);
    if (c.fixed) {
      EXPECT_EQ(f.w()->lb[0], c.at);
      EXPECT_EQ(f.w()->ub[0], c.at);
    } else {
      EXPECT_EQ(f.w()->lb[0], c.lb);
      EXPECT_EQ(f.w()->ub[0], c.ub);
    }
    // y has a row: never fixed here.
    EXPECT_EQ(f.w()->ub[1], 10);
  }
  // A second constraint holding x makes it ineligible.
  premodeldef d = boxes({0}, {10});
  qcfixture f(d, {{{{0, -4.0}}, {{0, 0, 1.0}}, '<', 5}, {{{0, 1.0}}, {}, '<', 9}});
  ASSERT_EQ(preqconeqcfix(f.env(), f.w(), nullptr), 0);
  EXPECT_EQ(f.w()->ub[0], 10);
}

TEST(PreQcEqLinFix, OneTermEqualities) {
  struct fixture {
    double a, rhs;
    int code;
    double at;
  };
  const fixture cases[] = {{2, 1, 0, 0.5}, {2, 4, 3, 0}, {-2, -1, 0, 0.5}, {2, 2 + 1e-6, 0, 1}};
  for (const fixture &c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " x = " + std::to_string(c.rhs));
    qcfixture f(boxes({0}, {1}), {{{{0, c.a}}, {}, '=', c.rhs}}, {{"FeasibilityTol", 1e-6}});
    f.w()->infcol = -1;
    EXPECT_EQ(preqceqlinfix(f.env(), f.w(), nullptr), c.code);
    if (c.code == 3) {
      EXPECT_EQ(f.w()->infcol, 0);
    } else {
      EXPECT_NEAR(f.w()->lb[0], c.at, 1e-9);
      EXPECT_NEAR(f.w()->ub[0], c.at, 1e-9);
    }
  }
}

TEST(PreHypSolve, ClosedForm) {
  // min x1 + 4/x1 + 2 x2 + 2/x2 with x1 + x2 <= b: unconstrained minimum x = (2, 1).
  const double c[] = {1, 2}, d[] = {4, 2}, a[] = {1, 1};
  double x[2] = {0, 0};
  workctr work;
  workctrinit(&work, 0);
  EXPECT_EQ(prehypsolve(2, c, d, a, x, &work, 10, 1e-6), 0);
  EXPECT_NEAR(x[0], 2, 1e-12);
  EXPECT_NEAR(x[1], 1, 1e-12);
  // The row binds at b = 2: x_i = sqrt(d_i / (c_i + l)) with x1 + x2 = 2.
  EXPECT_EQ(prehypsolve(2, c, d, a, x, &work, 2, 1e-9), 0);
  EXPECT_LE(x[0] + x[1], 2 + 1e-9);
  EXPECT_GE(x[0] + x[1], 2 - 1e-6);
  // Stationarity: c_i - d_i / x_i^2 is the same multiple of a_i for both.
  EXPECT_NEAR(d[0] / (x[0] * x[0]) - c[0], d[1] / (x[1] * x[1]) - c[1], 1e-5);
  const double zero[] = {1, 0};
  EXPECT_EQ(prehypsolve(2, c, d, zero, x, &work, 2, 1e-9), 1);
}

// min x + y (+ z) with x y >= 4 (written -x y <= -4) and one row over x.
TEST(PreQcHypSolve, ProductBoundsSolvedInClosedForm) {
  struct fixture {
    const char *what;
    char rowsense;
    double rowrhs, lbx;
    double prodcoef, prodrhs;
    bool solved;
    double x, y;
  };
  const fixture cases[] = {
      {"row slack", '<', 10, 0, -1, -4, true, 2, 2},
      {"row binding", '<', 1, 0, -1, -4, true, 1, 4},
      {"equality row", '=', 10, 0, -1, -4, false, 0, 0},
      {"positive lower bound", '<', 10, 1, -1, -4, false, 0, 0},
      {"positive product coefficient", '<', 10, 0, 1, -4, false, 0, 0},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    premodeldef d;
    d.obj = {1, 1, 3};
    d.lb = {c.lbx, 0, 0};
    d.ub = {1e30, 1e30, 1e30};
    d.rows = {{1, 0, 1}};
    d.senses = {c.rowsense};
    d.rhs = {c.rowrhs};
    qcfixture f(d, {{{}, {{0, 1, c.prodcoef}}, '<', c.prodrhs}}, {{"FeasibilityTol", 1e-9}});
    prewmodel *w = f.w();
    ASSERT_EQ(preqchypsolve(f.env(), w, nullptr), 0);
    if (!c.solved) {
      EXPECT_EQ(w->ub[0], 1e30);
      EXPECT_EQ(w->ub[1], 1e30);
      EXPECT_EQ(w->qcqend[0] - w->qcqbeg[0], 1);
      continue;
    }
    EXPECT_NEAR(w->lb[0], c.x, 1e-6);
    EXPECT_NEAR(w->lb[1], c.y, 1e-5);
    EXPECT_EQ(w->lb[0], w->ub[0]);
    EXPECT_GE(w->lb[0] * w->lb[1], 4 - 1e-9);
    EXPECT_LE(w->lb[0], c.rowrhs + 1e-9);
    EXPECT_EQ(w->ub[2], 0);  // z, alone in the row, at 0
    EXPECT_EQ(w->qcqend[0], w->qcqbeg[0]);
  }
}

// A pair in no row whose product bound is 0 goes to 0 and 0 (0 / 0 is no value).
TEST(PreQcHypSolve, ZeroProductBound) {
  premodeldef d;
  d.obj = {1, 1, 1};
  d.lb = {0, 0, 0};
  d.ub = {1e30, 1e30, 1e30};
  d.rows = {{0, 0, 1}};
  d.senses = {'<'};
  d.rhs = {5};
  qcfixture f(d, {{{}, {{0, 1, -1.0}}, '<', 0}});
  ASSERT_EQ(preqchypsolve(f.env(), f.w(), nullptr), 0);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(f.w()->lb[j], 0.0) << j;
    EXPECT_EQ(f.w()->ub[j], 0.0) << j;
  }
}

TEST(PreQcPass, GatesAndExits) {
  // Without constraints nothing changes.
  {
    qcfixture f(boxes({0, 0}, {1, 2}), {});
    ASSERT_EQ(preqcpass(f.env(), f.w(), nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(f.w()->nqc, 0);
    EXPECT_EQ(f.w()->ub[1], 2);
  }
  // x^2 + y <= 4, y with a row: the propagation bounds x in primal-only mode; full-record mode
  // without bound arrays ends before it.
  for (int full = 0; full <= 1; ++full) {
    SCOPED_TRACE(full != 0 ? "full records" : "primal only");
    premodeldef d = boxes({-10, 0}, {10, 5});
    d.rows = {{0, 1}};
    d.senses = {'<'};
    d.rhs = {9};
    qcfixture f(d, {{{{1, 1.0}}, {{0, 0, 1.0}}, '<', 4}}, {{"DualReductions", 0}});
    f.w()->fullmode = full;
    ASSERT_EQ(preqcpass(f.env(), f.w(), nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(f.w()->ub[0], full != 0 ? 10 : 2);
    EXPECT_NE(f.w()->colflags[0] & PRE_FQCQUAD, 0);
  }
  // An infeasible constraint ends the pass with 3.
  {
    qcfixture f(boxes({-1, 2}, {1, 3}), {{{{1, 1.0}}, {{0, 0, 1.0}}, '<', 1}});
    EXPECT_EQ(preqcpass(f.env(), f.w(), nullptr, nullptr, 0, 0), 3);
  }
}

// x + y^2 = 4 with x free defines x, which the aggregation removes; with PreCrush set it stays,
// and the other members still run (z^2 <= 1 bounds z).
TEST(PreQcPass, PreCrushSkipsTheAggregation) {
  for (int crush = 0; crush <= 1; ++crush) {
    SCOPED_TRACE(crush != 0 ? "PreCrush 1" : "PreCrush 0");
    premodeldef d = boxes({-1e30, -1, 0}, {1e30, 1, 5});
    qcfixture f(d, {{{{0, 1.0}}, {{1, 1, 1.0}}, '=', 4}, {{}, {{2, 2, 1.0}}, '<', 1}},
                {{"DualReductions", 0}});
    f.w()->precrush = crush;
    ASSERT_EQ(preqcpass(f.env(), f.w(), nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(f.w()->colcnt[0] == PRE_COLSUBST, crush == 0);
    EXPECT_NEAR(f.w()->ub[2], 1, 1e-9);
  }
}

// Random models over small integer columns: linear rows, quadratic constraints and a quadratic
// objective. The solve with presolve on must give the enumerated optimum and a point that is
// feasible for the original model.
struct qcmodel {
  premodeldef d;
  std::vector<qcdef> qcs;
};

double qcviolation(const qcmodel &m, const std::vector<double> &x) {
  double worst = violation(m.d, x, true);
  for (const qcdef &q : m.qcs) {
    double act = 0;
    for (const auto &[j, v] : q.lin) act += v * x[static_cast<size_t>(j)];
    for (const auto &[i, j, v] : q.quad)
      act += v * x[static_cast<size_t>(i)] * x[static_cast<size_t>(j)];
    const double diff = act - q.rhs;
    if (q.sense == '<') worst = std::max(worst, diff);
    if (q.sense == '>') worst = std::max(worst, -diff);
    if (q.sense == '=') worst = std::max(worst, std::fabs(diff));
  }
  return worst;
}

// The best objective (in the model's sense) over the integer points of the box; 1e100 times the
// sense when none is feasible.
double qcenumerate(const qcmodel &m) {
  const size_t n = m.d.obj.size();
  std::vector<double> x(n);
  for (size_t j = 0; j < n; ++j) x[j] = m.d.lb[j];
  double best = 1e100;
  for (;;) {
    if (qcviolation(m, x) <= 1e-9) best = std::min(best, m.d.sense * objective(m.d, x));
    size_t j = 0;
    for (; j < n; ++j) {
      if (x[j] + 1 <= m.d.ub[j] + 1e-9) {
        x[j] += 1;
        break;
      }
      x[j] = m.d.lb[j];
    }
    if (j == n) break;
  }
  return best * m.d.sense;
}

// binquad: quadratic constraint terms over binaries only (the MIP route takes those once they
// are linearized); otherwise squares of general integers too.
qcmodel randomqcmodel(std::mt19937 &rng, int trial, bool binquad) {
  std::uniform_int_distribution<int> coef(-3, 3);
  qcmodel m;
  const int n = 5;
  m.d.sense = trial % 2 == 0 ? 1 : -1;
  for (int j = 0; j < n; ++j) {
    const bool bin = rng() % 2 == 0;
    m.d.types.push_back(bin ? 'B' : 'I');
    m.d.lb.push_back(bin ? 0 : -static_cast<double>(rng() % 2));
    m.d.ub.push_back(bin ? 1 : 1 + static_cast<double>(rng() % 3));
    m.d.obj.push_back(coef(rng));
  }
  // Objective squares and products, convex in the model's sense for the continuous relaxation.
  for (int j = 0; j < n; ++j) {
    if (rng() % 2 == 0)
      m.d.qobj.emplace_back(j, j, m.d.sense * (1 + static_cast<double>(rng() % 2)));
  }
  if (m.d.types[0] == 'B' && m.d.types[1] == 'B') m.d.qobj.emplace_back(0, 1, coef(rng));
  // One or two linear rows with slack at a planted point x0.
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) {
    x0[j] =
        m.d.lb[j] + static_cast<double>(rng() % static_cast<unsigned>(m.d.ub[j] - m.d.lb[j] + 1));
  }
  for (int r = 0; r < 1 + trial % 2; ++r) {
    std::vector<double> row(n);
    double act = 0;
    for (int j = 0; j < n; ++j) {
      row[j] = rng() % 2 == 0 ? coef(rng) : 0;
      act += row[j] * x0[j];
    }
    m.d.rows.push_back(row);
    m.d.senses.push_back('<');
    m.d.rhs.push_back(act + static_cast<double>(rng() % 2));
  }
  // Quadratic constraints that x0 meets: sums of squares bounded above, products of binaries,
  // and sometimes a column owned by one constraint.
  for (int k = 0; k < 2; ++k) {
    qcdef q;
    double act = 0;
    for (int j = 0; j < n; ++j) {
      if (rng() % 3 == 0 && (!binquad || m.d.types[j] == 'B')) {
        const double v = 1 + static_cast<double>(rng() % 2);
        q.quad.emplace_back(j, j, v);
        act += v * x0[j] * x0[j];
      }
      if (binquad && j > 0 && m.d.types[j] == 'B' && m.d.types[j - 1] == 'B' && rng() % 3 == 0) {
        const double v = coef(rng);
        q.quad.emplace_back(j - 1, j, v);
        act += v * x0[j - 1] * x0[j];
      }
      if (rng() % 3 == 0) {
        const double v = coef(rng);
        q.lin.emplace_back(j, v);
        act += v * x0[j];
      }
    }
    if (q.quad.empty()) {
      int j = n - 1;
      while (binquad && j > 0 && m.d.types[j] != 'B') --j;
      q.quad.emplace_back(j, j, 1.0);
      act += x0[j] * x0[j];
    }
    q.rhs = act + static_cast<double>(rng() % 3);
    m.qcs.push_back(q);
  }
  return m;
}

TEST(PreQcPass, SeededModelsKeepTheirOptimum) {
  std::mt19937 rng(5117);
  int solved = 0;
  for (int trial = 0; trial < 30; ++trial) {
    qcmodel m = randomqcmodel(rng, trial, true);
    // Column 0 binary, so that the constraints have a binary to hold.
    if (m.d.types[0] != 'B') continue;
    const double best = qcenumerate(m);
    ASSERT_LT(std::fabs(best), 1e99) << "the planted point is feasible";
    for (int dualred : {1, 0}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " dual reductions " +
                   std::to_string(dualred));
      premodel pm(m.d);
      for (const qcdef &q : m.qcs) addqc(pm.model(), q);
      ASSERT_EQ(ZLVsetintparam(pm.env(), "DualReductions", dualred), 0);
      ASSERT_EQ(ZLVsetdblparam(pm.env(), "MIPGap", 0.0), 0);
      ASSERT_EQ(ZLVoptimize(pm.model()), 0) << ZLVgetmerrormsg(pm.model());
      int status = -1;
      ASSERT_EQ(ZLVgetintattr(pm.model(), "Status", &status), 0);
      ASSERT_EQ(status, ZLV_OPTIMAL);
      double v = 0;
      ASSERT_EQ(ZLVgetdblattr(pm.model(), "ObjVal", &v), 0);
      EXPECT_NEAR(v, best, 1e-6 * (1 + std::fabs(best)));
      std::vector<double> x(m.d.obj.size());
      ASSERT_EQ(ZLVgetdblattrarray(pm.model(), "X", 0, static_cast<int>(x.size()), x.data()), 0);
      EXPECT_LE(qcviolation(m, x), 1e-6);
      EXPECT_NEAR(objective(m.d, x), best, 1e-6 * (1 + std::fabs(best)));
      ++solved;
    }
  }
  EXPECT_GT(solved, 20);
}

// The same models with squares of general integers, on the working model: after the pass, the
// original model restricted to the new bounds keeps its optimum, and every point of the reduced
// model (new bounds, the original rows, the constraints the pass left) is feasible for the
// original, the optimum among them included.
TEST(PreQcPass, SeededWorkingModelsKeepAnOptimum) {
  std::mt19937 rng(4119);
  int changed = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const qcmodel m = randomqcmodel(rng, trial, false);
    const double best = qcenumerate(m);
    ASSERT_LT(std::fabs(best), 1e99);
    qcfixture f(m.d, m.qcs);
    prewmodel *w = f.w();
    ASSERT_EQ(preqcpass(f.env(), w, nullptr, nullptr, 1, 0), 0);
    qcmodel r = m;
    r.qcs.clear();
    for (int32_t k = 0; k < w->nqc; ++k) {
      qcdef q;
      for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p)
        q.lin.emplace_back(w->qclind[p], w->qclval[p]);
      for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
        q.quad.emplace_back(w->qcqrow[p], w->qcqcol[p], w->qcqval[p]);
      }
      q.sense = w->qcsense[k];
      q.rhs = w->qcrhs[k];
      r.qcs.push_back(q);
    }
    const size_t n = m.d.obj.size();
    // Rows the pass made (constraints that became linear, rows from square pairs) belong to the
    // reduced model too.
    ASSERT_EQ(static_cast<size_t>(w->ncols), n);
    for (int32_t i = static_cast<int32_t>(m.d.rows.size()); i < w->nrows; ++i) {
      if (w->rowcnt[i] < 0) continue;
      std::vector<double> row(n, 0.0);
      for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
        if (e->col >= 0) row[static_cast<size_t>(e->col)] += e->coef;
      }
      r.d.rows.push_back(row);
      r.d.senses.push_back(w->sense[i]);
      r.d.rhs.push_back(w->rhs[i]);
    }
    for (size_t j = 0; j < n; ++j) {
      ASSERT_LE(w->lb[j], w->ub[j]);
      if (w->lb[j] != m.d.lb[j] || w->ub[j] != m.d.ub[j]) ++changed;
      r.d.lb[j] = std::ceil(w->lb[j] - 1e-9);
      r.d.ub[j] = std::floor(w->ub[j] + 1e-9);
    }
    std::vector<double> x(r.d.lb);
    double reduced = 1e100;
    for (;;) {
      if (qcviolation(r, x) <= 1e-9) {
        EXPECT_LE(qcviolation(m, x), 1e-6) << "a point of the reduced model is not feasible";
        reduced = std::min(reduced, m.d.sense * objective(m.d, x));
      }
      size_t j = 0;
      for (; j < n; ++j) {
        if (x[j] + 1 <= r.d.ub[j] + 1e-9) {
          x[j] += 1;
          break;
        }
        x[j] = r.d.lb[j];
      }
      if (j == n) break;
    }
    EXPECT_NEAR(reduced * m.d.sense, best, 1e-9 * (1 + std::fabs(best)));
  }
  EXPECT_GT(changed, 10) << "the pass changes bounds in some of the models";
}

}  // namespace
}  // namespace zelvon::test
