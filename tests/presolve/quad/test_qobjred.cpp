// Dual reductions of a quadratic objective: columns that only the objective holds fixed at their
// minimiser, negligible and binary squares, gradient-sign fixings, and whole solves of seeded
// small integer quadratic models against their enumerated optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../preharness.h"
#include "presolve/core/preconst.h"
#include "presolve/dominance/predominance.h"

namespace zelvon::test {
namespace {

// Column x (0) alone in the objective c x + q x^2 (as the caller writes it), and y (1) in a row.
premodeldef lonecolumn(char type, double lb, double ub, double c, double q) {
  premodeldef d;
  d.obj = {c, 1};
  d.lb = {lb, 0};
  d.ub = {ub, 4};
  d.types = {type, 'C'};
  d.rows = {{0, 1}};
  d.senses = {'>'};
  d.rhs = {1};
  if (q != 0) d.qobj.emplace_back(0, 0, q);
  return d;
}

TEST(PreQObjFixCol, MinimiserOfOneColumn) {
  struct fixture {
    const char *what;
    char type;
    double lb, ub, c, q;
    int code;
    double at;
  };
  const double inf = 1e30;
  const fixture cases[] = {
      {"interior", 'C', 0, 10, -3, 0.5, 0, 3},
      {"at the upper end", 'C', 0, 2, -3, 0.5, 0, 2},
      {"integer tie", 'I', 0, 10, -2.5, 0.5, 0, 2},
      {"integer below the point", 'I', 0, 10, -2.2, 0.5, 0, 2},
      {"concave: an end wins", 'C', 0, 10, 1, -0.5, 0, 10},
      {"concave, infinite end", 'C', 0, inf, 1, -0.5, 5, 0},
      {"convex, free", 'C', -inf, inf, 4, 1, 0, -2},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    premodel pm(lonecolumn(c.type, c.lb, c.ub, c.c, c.q));
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    ASSERT_NE(w->qdiag, nullptr);
    ASSERT_EQ(preqobjfixcol(w, pm.env()), c.code);
    if (c.code != 0) continue;
    EXPECT_EQ(w->lb[0], c.at);
    EXPECT_EQ(w->ub[0], c.at);
    // The objective value moved into the constant.
    EXPECT_NEAR(w->objcon, c.c * c.at + c.q * c.at * c.at, 1e-12);
    EXPECT_EQ(w->ub[1], 4);
  }
}

TEST(PreQObjFixCol, SquaresDroppedOrMadeLinear) {
  // A negligible square: dropped, and the column loses its quadratic flag.
  {
    premodel pm(lonecolumn('C', 0, 10, 1, 0.5));
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    w->qdiag[0] = 1e-14;
    ASSERT_EQ(preqobjfixcol(w, pm.env()), 0);
    EXPECT_EQ(w->qdiag[0], 0.0);
    EXPECT_EQ(w->colflags[0] & PRE_FQOBJ, 0);
    EXPECT_EQ(w->ub[0], 10);
  }
  // A binary square becomes linear in primal-only mode and stays in full-record mode.
  for (int full = 0; full <= 1; ++full) {
    SCOPED_TRACE(full != 0 ? "full records" : "primal only");
    premodeldef d;
    d.obj = {1, -1};
    d.lb = {0, 0};
    d.ub = {1, 1};
    d.types = {'B', 'B'};
    d.rows = {{1, 1}};
    d.senses = {'<'};
    d.rhs = {1};
    d.qobj = {{0, 0, 1.5}};
    premodel pm(d);
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    w->fullmode = full;
    ASSERT_EQ(preqobjfixcol(w, pm.env()), 0);
    if (full == 0) {
      EXPECT_EQ(w->qdiag[0], 0.0);
      EXPECT_NEAR(w->obj[0], 2.5, 1e-12);
      EXPECT_EQ(w->colflags[0] & PRE_FQOBJ, 0);
    } else {
      EXPECT_NEAR(w->qdiag[0], 3.0, 1e-12);
      EXPECT_NEAR(w->obj[0], 1.0, 1e-12);
    }
  }
}

// x (0) in [0, 5] in the row x + y <= 6; the objective c x + q x y with y (1) in [ly, uy].
TEST(PreQObjDualFix, GradientSignFixes) {
  struct fixture {
    const char *what;
    double c, q, ly, uy;
    char rowsense;
    bool fixed;
    double at;
  };
  const fixture cases[] = {
      // The gradient 1 + y is positive on the box and x may move down: x = 0.
      {"down", 1, 1, 0, 2, '<', true, 0},
      // The gradient -1 - y is negative, but the row stops x from moving up.
      {"up blocked by the row", -1, -1, 0, 2, '<', false, 0},
      {"up through a '>' row", -1, -1, 0, 2, '>', true, 5},
      // The gradient 1 - y changes sign on the box.
      {"sign open", 1, -1, 0, 2, '<', false, 0},
      {"equality row", 1, 1, 0, 2, '=', false, 0},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    premodeldef d;
    d.obj = {c.c, 0, 1};
    d.lb = {0, c.ly, 0};
    d.ub = {5, c.uy, 3};
    d.types = {'C', 'C', 'C'};
    d.rows = {{1, 0, 1}, {0, 1, 1}};
    d.senses = {c.rowsense, '<'};
    d.rhs = {6, 10};
    d.qobj = {{0, 1, c.q}};
    premodel pm(d);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    ASSERT_EQ(preqobjdualfix(w, pm.env()), 0);
    if (c.fixed) {
      EXPECT_EQ(w->lb[0], c.at);
      EXPECT_EQ(w->ub[0], c.at);
    } else {
      EXPECT_EQ(w->lb[0], 0);
      EXPECT_EQ(w->ub[0], 5);
    }
    EXPECT_EQ(wcheck(w), "");
  }
}

// x (0) continuous in [0, 5] and binary p (1), both in no row: min x + 3 p - 2 x p. The gradient
// of x is 1 - 2 p, so x sits at 5 when p is 1 and at 0 otherwise: x = 5 p is substituted.
TEST(PreQObjDualFix, TiedToTheBinaryThatDecidesTheGradient) {
  premodeldef d;
  d.obj = {1, 3, 1};
  d.lb = {0, 0, 0};
  d.ub = {5, 1, 2};
  d.types = {'C', 'B', 'C'};
  d.rows = {{0, 0, 1}};
  d.senses = {'>'};
  d.rhs = {1};
  d.qobj = {{0, 1, -2}};
  premodel pm(d);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  ASSERT_EQ(preqobjdualfix(w, pm.env()), 0);
  EXPECT_EQ(w->colcnt[0], PRE_COLSUBST);
  // What is left of the objective, 3 p + 5 p - 10 p = -2 p, then fixes p at 1: the optimum -2
  // (z, in a row, stays).
  EXPECT_EQ(w->lb[1], 1);
  EXPECT_EQ(w->ub[1], 1);
  EXPECT_NEAR(w->objcon, -2, 1e-12);
  EXPECT_EQ(w->ub[2], 2);
  EXPECT_EQ(wcheck(w), "");
}

// Two binaries in no row that attract each other, min b0 + b1 - 2 b0 b1 (+ z): each one's
// gradient sign is decided by the other: both are recorded as tied to each other, and one is
// substituted by the other.
TEST(PreQObjDualFix, MutualPartnersTieOneColumn) {
  premodeldef d;
  d.obj = {1, 1, 1};
  d.lb = {0, 0, 0};
  d.ub = {1, 1, 2};
  d.types = {'B', 'B', 'C'};
  d.rows = {{0, 0, 1}};
  d.senses = {'>'};
  d.rhs = {1};
  d.qobj = {{0, 1, -2}};
  premodel pm(d);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  ASSERT_EQ(preqobjdualfix(w, pm.env()), 0);
  EXPECT_EQ(wcheck(w), "");
  const int tied = (w->colcnt[0] == PRE_COLSUBST ? 1 : 0) + (w->colcnt[1] == PRE_COLSUBST ? 1 : 0);
  EXPECT_EQ(tied, 1);
  // The best point of what is left has the optimum 0.
  double best = 1e100;
  for (int b0 = 0; b0 <= 1; ++b0) {
    for (int b1 = 0; b1 <= 1; ++b1) {
      std::vector<double> x = {double(b0), double(b1), 0.0};
      bool inbox = true;
      for (int j = 0; j < 2; ++j) {
        if (w->colcnt[j] < 0 && x[j] != 0) inbox = false;
        if (w->colcnt[j] >= 0 && (x[j] < w->lb[j] || x[j] > w->ub[j])) inbox = false;
      }
      if (!inbox) continue;
      double v = w->objcon;
      for (int j = 0; j < 2; ++j) {
        if (w->colcnt[j] < 0) continue;
        v += w->obj[j] * x[j] + 0.5 * w->qdiag[j] * x[j] * x[j];
        for (int32_t p = w->qbeg[j]; p < w->qbeg[j] + w->qcnt[j]; ++p) {
          v += 0.5 * w->qval[p] * x[j] * x[w->qind[p]];
        }
      }
      best = std::min(best, v);
    }
  }
  EXPECT_NEAR(best, 0, 1e-12);
}

// Objective-only binaries 0 and 1 with a strong product -4 b0 b1 and costs 1: they are equal in
// every optimum when their common neighbour 2 cannot undo it for either of its values.
TEST(PreQObjProbe, PairsWithACommonNeighbour) {
  struct fixture {
    const char *what;
    std::vector<std::tuple<int, int, double>> q;
    bool related;
  };
  const fixture cases[] = {
      {"equal for both values of the neighbour", {{0, 1, -4}, {0, 2, 0.5}, {1, 2, 0.5}}, true},
      // No common neighbour: 0 - 2 and 1 - 3 only.
      {"no common neighbour", {{0, 1, -4}, {0, 2, 0.5}, {1, 3, 0.5}}, false},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    premodeldef d;
    d.obj = {1, 1, -1, -1, 1};
    d.lb = {0, 0, 0, 0, 0};
    d.ub = {1, 1, 1, 1, 1};
    d.types = {'B', 'B', 'B', 'B', 'B'};
    d.rows = {{0, 0, 0, 0, 1}};
    d.senses = {'<'};
    d.rhs = {1};
    d.qobj = c.q;
    premodel pm(d);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    int32_t removed = -1;
    ASSERT_EQ(preqobjprobe(w, pm.env(), &removed), 0);
    EXPECT_EQ(removed, c.related ? 1 : 0);
    EXPECT_EQ(w->colcnt[1] == PRE_COLSUBST, c.related);
    EXPECT_EQ(wcheck(w), "");
  }
}

// The objective of the working model at a point (removed columns left out).
double wobjective(const prewmodel *w, const std::vector<double> &x) {
  double v = w->objcon;
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (w->colcnt[j] < 0) continue;
    v += w->obj[j] * x[j] + 0.5 * w->qdiag[j] * x[j] * x[j];
    for (int32_t p = w->qbeg[j]; p < w->qbeg[j] + w->qcnt[j]; ++p) {
      v += 0.5 * w->qval[p] * x[j] * x[w->qind[p]];
    }
  }
  return v;
}

// Seeded objective-only binary models: after the pair probing and the gradient fixings, the
// best point of what is left has the original optimum.
TEST(PreQObjProbe, SeededBinaryModelsKeepTheirOptimum) {
  std::mt19937 rng(1130);
  std::uniform_int_distribution<int> coef(-4, 4);
  int reduced = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int n = 7;
    premodeldef d;
    d.obj.resize(n);
    for (double &c : d.obj) c = coef(rng);
    d.lb.assign(n, 0);
    d.ub.assign(n, 1);
    d.types.assign(n, 'B');
    // One column in a row, so that the model has one.
    d.rows = {std::vector<double>(n, 0.0)};
    d.rows[0][n - 1] = 1;
    d.senses = {'<'};
    d.rhs = {1};
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        if (rng() % 2 == 0) d.qobj.emplace_back(i, j, 2 * coef(rng));
      }
    }
    double best = 1e100;
    for (int mask = 0; mask < (1 << n); ++mask) {
      std::vector<double> x(n);
      for (int j = 0; j < n; ++j) x[j] = (mask >> j) & 1;
      if (violation(d, x, true) <= 1e-9) best = std::min(best, objective(d, x));
    }
    premodel pm(d);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    for (int round = 0; round < 20; ++round) {
      int32_t removed = 0;
      ASSERT_EQ(preqobjprobe(w, pm.env(), &removed), 0);
      reduced += removed;
      if (round % 2 == 1) {
        ASSERT_EQ(preqobjdualfix(w, pm.env()), 0);
      }
      if (removed == 0 && round % 2 == 1) break;
    }
    EXPECT_EQ(wcheck(w), "");
    double left = 1e100;
    for (int mask = 0; mask < (1 << n); ++mask) {
      std::vector<double> x(n);
      bool inbox = true;
      for (int j = 0; j < n; ++j) {
        x[j] = (mask >> j) & 1;
        if (w->colcnt[j] >= 0 && (x[j] < w->lb[j] || x[j] > w->ub[j])) inbox = false;
        if (w->colcnt[j] < 0 && x[j] != 0) inbox = false;  // one point per removed column
      }
      if (!inbox || x[n - 1] > 1) continue;
      left = std::min(left, wobjective(w, x));
    }
    EXPECT_NEAR(left, best, 1e-9);
  }
  EXPECT_GT(reduced, 5) << "the probing relates pairs in some of the models";
}

// Random integer quadratic models (binaries and small general integers, rows of both senses,
// squares and products in the objective, some columns in no row): solves with presolve on give
// the enumerated optimum and a feasible point.
TEST(PreQObjRed, SeededModelsKeepTheirOptimum) {
  std::mt19937 rng(2113);
  std::uniform_int_distribution<int> coef(-4, 4);
  int solved = 0;
  for (int trial = 0; trial < 40; ++trial) {
    premodeldef d;
    const int n = 6;
    d.sense = trial % 2 == 0 ? 1 : -1;
    for (int j = 0; j < n; ++j) {
      const bool bin = rng() % 2 == 0;
      d.types.push_back(bin ? 'B' : 'I');
      d.lb.push_back(bin ? 0 : -static_cast<double>(rng() % 2));
      d.ub.push_back(bin ? 1 : 1 + static_cast<double>(rng() % 3));
      d.obj.push_back(coef(rng));
    }
    for (int j = 0; j < n; ++j) {
      // Squares convex in the model's sense; binary ones of any sign.
      const double q = 0.5 * (1 + static_cast<double>(rng() % 3));
      if (rng() % 2 == 0)
        d.qobj.emplace_back(j, j, d.types[j] == 'B' ? coef(rng) * 0.5 : d.sense * q);
    }
    // Products between binaries only, so that the objective stays convex over the others.
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        if (d.types[i] == 'B' && d.types[j] == 'B' && rng() % 2 == 0)
          d.qobj.emplace_back(i, j, coef(rng));
      }
    }
    std::vector<double> x0(n);
    for (int j = 0; j < n; ++j) {
      x0[j] = d.lb[j] + static_cast<double>(rng() % static_cast<unsigned>(d.ub[j] - d.lb[j] + 1));
    }
    for (int r = 0; r < 2; ++r) {
      std::vector<double> row(n, 0.0);
      double act = 0;
      // Columns 0 and 1 stay out of the rows.
      for (int j = 2; j < n; ++j) {
        row[j] = rng() % 2 == 0 ? coef(rng) : 0;
        act += row[j] * x0[j];
      }
      d.rows.push_back(row);
      const bool ge = rng() % 2 == 0;
      d.senses.push_back(ge ? '>' : '<');
      d.rhs.push_back(ge ? act - static_cast<double>(rng() % 2)
                         : act + static_cast<double>(rng() % 2));
    }
    // The best objective over the integer points of the box.
    double bestvalue = 1e100;
    {
      std::vector<double> x(d.lb);
      for (;;) {
        if (violation(d, x, true) <= 1e-9)
          bestvalue = std::min(bestvalue, d.sense * objective(d, x));
        size_t j = 0;
        for (; j < x.size(); ++j) {
          if (x[j] + 1 <= d.ub[j] + 1e-9) {
            x[j] += 1;
            break;
          }
          x[j] = d.lb[j];
        }
        if (j == x.size()) break;
      }
    }
    const struct { double value; } best{bestvalue * d.sense};
    ASSERT_LT(std::fabs(best.value), 1e99);
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " presolve " + std::to_string(presolve));
      premodel pm(d);
      ASSERT_EQ(ZLVsetintparam(pm.env(), "Presolve", presolve), 0);
      ASSERT_EQ(ZLVsetdblparam(pm.env(), "MIPGap", 0.0), 0);
      ASSERT_EQ(ZLVoptimize(pm.model()), 0);
      int status = -1;
      ASSERT_EQ(ZLVgetintattr(pm.model(), "Status", &status), 0);
      ASSERT_EQ(status, ZLV_OPTIMAL);
      double v = 0;
      ASSERT_EQ(ZLVgetdblattr(pm.model(), "ObjVal", &v), 0);
      EXPECT_NEAR(v, best.value, 1e-6 * (1 + std::fabs(best.value)));
      std::vector<double> x(static_cast<size_t>(n));
      ASSERT_EQ(ZLVgetdblattrarray(pm.model(), "X", 0, n, x.data()), 0);
      EXPECT_LE(violation(d, x, true), 1e-6);
      EXPECT_NEAR(objective(d, x), best.value, 1e-6 * (1 + std::fabs(best.value)));
      ++solved;
    }
  }
  EXPECT_EQ(solved, 80);
}

}  // namespace
}  // namespace zelvon::test
