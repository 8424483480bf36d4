// Repair of a non-convex quadratic objective by the expansion of small integer columns into
// value-selecting binaries: the rewritten model on hand-worked cases, the cases where the step
// gives up and leaves the model as it was, and whole solves of non-convex integer objectives
// against the optimum found by enumerating every integer point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "model/model.h"
#include "model/store/mdlrec.h"
#include "presolve/qobj/preqobj.h"
#include "presolve/transform/pretrans.h"
#include "zelvon_c.h"

namespace {

using zelvon::mdldata;
using term = std::tuple<int, int, double>;  // user coefficient c of c x_i x_j

struct qcase {
  int sense = 1;
  std::vector<double> obj, lb, ub;
  std::vector<char> type;
  std::vector<term> q;
  std::vector<std::vector<double>> rows;  // dense rows a x <= b
  std::vector<double> rhs;
};

struct built {
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;
  ~built() {
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
};

void build(const qcase &c, built &b) {
  ASSERT_EQ(ZLVemptyenv(&b.env), 0);
  ZLVsetintparam(b.env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(b.env), 0);
  const int n = static_cast<int>(c.obj.size());
  std::vector<double> obj = c.obj, lb = c.lb, ub = c.ub;
  std::vector<char> type = c.type;
  ASSERT_EQ(
      ZLVnewmodel(b.env, &b.model, "q", n, obj.data(), lb.data(), ub.data(), type.data(), nullptr),
      0);
  ZLVsetintattr(b.model, "ModelSense", c.sense);
  for (size_t r = 0; r < c.rows.size(); ++r) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      if (c.rows[r][j] != 0) {
        ind.push_back(j);
        val.push_back(c.rows[r][j]);
      }
    }
    ASSERT_EQ(ZLVaddconstr(b.model, static_cast<int>(ind.size()), ind.data(), val.data(), '<',
                           c.rhs[r], nullptr),
              0);
  }
  std::vector<int> qr, qc;
  std::vector<double> qv;
  for (auto [i, j, v] : c.q) {
    qr.push_back(i);
    qc.push_back(j);
    qv.push_back(v);
  }
  if (!qr.empty()) {
    ASSERT_EQ(ZLVaddqpterms(b.model, static_cast<int>(qr.size()), qr.data(), qc.data(), qv.data()),
              0);
  }
  ASSERT_EQ(ZLVupdatemodel(b.model), 0);
}

// The user-sign objective of every column.
std::vector<double> userobj(ZLVmodel *m) {
  int n = 0;
  ZLVgetintattr(m, "NumVars", &n);
  std::vector<double> o(static_cast<size_t>(n));
  EXPECT_EQ(ZLVgetdblattrarray(m, "Obj", 0, n, o.data()), 0);
  return o;
}

// Row r of the stored matrix as a dense vector.
std::vector<double> denserow(const mdldata *d, int r) {
  std::vector<double> a(static_cast<size_t>(d->numvars), 0.0);
  for (int j = 0; j < d->numvars; ++j) {
    for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
      if (d->vind[k] == r) a[j] = d->vval[k];
    }
  }
  return a;
}

struct snapshot {
  int n = 0, m = 0;
  std::vector<double> obj;
  std::vector<char> type;
  std::vector<term> q;
};

snapshot snap(ZLVmodel *p) {
  const mdldata *d = p->data;
  snapshot s;
  s.n = d->numvars;
  s.m = d->numconstrs;
  s.obj.assign(d->obj, d->obj + d->numvars);
  s.type.assign(d->vtype, d->vtype + d->numvars);
  for (int k = 0; k < d->numqnzs; ++k) s.q.emplace_back(d->qrow[k], d->qcol[k], d->qval[k]);
  return s;
}

void expectsame(const snapshot &a, const snapshot &b) {
  EXPECT_EQ(a.n, b.n);
  EXPECT_EQ(a.m, b.m);
  EXPECT_EQ(a.obj, b.obj);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.q, b.q);
}

TEST(QpsdAdjust, SquareOfSmallIntegerBecomesValueBinaries) {
  // -x^2 + 0.5 x + y^2, x integer in [-2, 3] (and the maximisation of the negated squares): the
  // stored diagonal -2 moves out as -1 and five binaries carry v^2 times it.
  for (int sense : {1, -1}) {
    qcase c{sense,  {0.5, 0},   {-2, -1},
            {3, 1}, {'I', 'C'}, {{0, 0, -1.0 * sense}, {1, 1, 1.0 * sense}},
            {},     {}};
    built b;
    build(c, b);
    zelvon::pretrans t{};
    ASSERT_EQ(zelvon::preqpsdadjust(b.model, &t, nullptr), 0);
    const mdldata *d = b.model->data;
    ASSERT_EQ(d->numvars, 7);
    EXPECT_EQ(t.added1, 5);
    const std::vector<double> o = userobj(b.model);
    const std::vector<double> want = {
        0.5, 0, -4.0 * sense, -1.0 * sense, -1.0 * sense, -4.0 * sense, -9.0 * sense};
    for (int j = 0; j < 7; ++j) EXPECT_DOUBLE_EQ(o[j], want[j]) << j << " sense " << sense;
    for (int j = 2; j < 7; ++j) EXPECT_EQ(d->vtype[j], 'B');
    EXPECT_EQ(d->vtype[0], 'I');
    // Only the square of the continuous column is left.
    ASSERT_EQ(d->numqnzs, 1);
    EXPECT_EQ(d->qrow[0], 1);
    ASSERT_EQ(d->numconstrs, 2);
    const std::vector<double> link = {-1, 0, -2, -1, 1, 2, 3}, pick = {0, 0, 1, 1, 1, 1, 1};
    EXPECT_EQ(denserow(d, 0), link);
    EXPECT_EQ(d->sense[0], '=');
    EXPECT_EQ(d->rhs[0], 0.0);
    EXPECT_EQ(denserow(d, 1), pick);
    EXPECT_EQ(d->sense[1], '<');
    EXPECT_EQ(d->rhs[1], 1.0);
  }
}

TEST(QpsdAdjust, RangeWithoutZeroPicksExactlyOneValue) {
  qcase c{1, {0}, {1}, {4}, {'I'}, {{0, 0, -1}}, {}, {}};
  built b;
  build(c, b);
  zelvon::pretrans t{};
  ASSERT_EQ(zelvon::preqpsdadjust(b.model, &t, nullptr), 0);
  const mdldata *d = b.model->data;
  ASSERT_EQ(d->numvars, 5);
  EXPECT_EQ(t.added1, 4);
  const std::vector<double> pick = {0, 1, 1, 1, 1};
  EXPECT_EQ(denserow(d, 1), pick);
  EXPECT_EQ(d->sense[1], '=');
  EXPECT_EQ(userobj(b.model), (std::vector<double>{0, -1, -4, -9, -16}));
}

TEST(QpsdAdjust, ZeroOneAndFixedIntegersKeepTheirSquareOnThemselves) {
  // x in [0, 1]: x^2 = x. A column fixed at 3 has x^2 = 3 x, so its linear term is three
  // times the moved coefficient (-2 x^2 at x = 3 is -18 = -6 x).
  qcase c{
      1,  {1, 0, 0}, {0, 3, -1}, {1, 3, 1}, {'I', 'I', 'C'}, {{0, 0, -1}, {1, 1, -2}, {2, 2, 1}},
      {}, {}};
  built b;
  build(c, b);
  zelvon::pretrans t{};
  ASSERT_EQ(zelvon::preqpsdadjust(b.model, &t, nullptr), 0);
  const mdldata *d = b.model->data;
  EXPECT_EQ(d->numvars, 3);
  EXPECT_EQ(t.added1, 0);
  const std::vector<double> o = userobj(b.model);
  EXPECT_DOUBLE_EQ(o[0], 0.0);
  EXPECT_DOUBLE_EQ(o[1], -6.0);
  EXPECT_EQ(d->numqnzs, 1);
  EXPECT_EQ(d->vtype[0], 'I');
  EXPECT_EQ(d->vtype[1], 'I');
}

TEST(QpsdAdjust, GivesUpAndLeavesTheModelAsItWas) {
  struct giveup {
    const char *name;
    qcase c;
  };
  const std::vector<giveup> cases = {
      // Upper bound 101 is out of range: nothing to convert.
      {"wide", {1, {0}, {0}, {101}, {'I'}, {{0, 0, -1}}, {}, {}}},
      // A continuous square of -1e-7 (stored) is a real negative term.
      {"negative", {1, {0, 0}, {-2, 0}, {3, 1}, {'I', 'C'}, {{0, 0, -1}, {1, 1, -5e-8}}, {}, {}}},
      // A product of continuous columns stays non-convex whatever the integer column does.
      {"continuous",
       {1, {0, 0, 0}, {0, 0, 0}, {3, 1, 1}, {'I', 'C', 'C'}, {{0, 0, -1}, {1, 2, 1}}, {}, {}}},
  };
  for (const giveup &g : cases) {
    built b;
    build(g.c, b);
    const snapshot before = snap(b.model);
    zelvon::pretrans t{};
    EXPECT_EQ(zelvon::preqpsdadjust(b.model, &t, nullptr), ZLV_ERROR_Q_NOT_PSD) << g.name;
    EXPECT_EQ(t.added1, 0) << g.name;
    expectsame(before, snap(b.model));
  }
}

TEST(QpsdAdjust, ContinuousNoiseSquareIsDropped) {
  qcase c{1, {0, 0}, {-2, 0}, {3, 1}, {'I', 'C'}, {{0, 0, -1}, {1, 1, -5e-10}}, {}, {}};
  built b;
  build(c, b);
  zelvon::pretrans t{};
  ASSERT_EQ(zelvon::preqpsdadjust(b.model, &t, nullptr), 0);
  EXPECT_EQ(b.model->data->numqnzs, 0);
  EXPECT_EQ(t.added1, 5);
}

// ---- whole solves ----

struct result {
  int rc = -1, status = 0;
  double obj = 0;
  std::vector<double> x;
};

result solve(const qcase &c, int adjust, int presolve = -1) {
  built b;
  build(c, b);
  result r;
  ZLVenv *menv = ZLVgetenv(b.model);
  if (adjust != -1) {
    EXPECT_EQ(ZLVsetintparam(menv, "ZELV_PAR_QPSDADJUST", adjust), 0);
  }
  EXPECT_EQ(ZLVsetintparam(menv, "Presolve", presolve), 0);
  ZLVsetdblparam(menv, "MIPGap", 0);
  ZLVsetdblparam(menv, "MIPGapAbs", 0);
  r.rc = ZLVoptimize(b.model);
  ZLVgetintattr(b.model, "Status", &r.status);
  if (r.rc == 0 && r.status == ZLV_OPTIMAL) {
    ZLVgetdblattr(b.model, "ObjVal", &r.obj);
    r.x.assign(c.obj.size(), 0.0);
    EXPECT_EQ(ZLVgetdblattrarray(b.model, "X", 0, static_cast<int>(c.obj.size()), r.x.data()), 0);
  }
  return r;
}

double value(const qcase &c, const std::vector<double> &x) {
  double f = 0;
  for (size_t j = 0; j < x.size(); ++j) f += c.obj[j] * x[j];
  for (auto [i, j, v] : c.q) f += v * x[i] * x[j];
  return f;
}

double violation(const qcase &c, const std::vector<double> &x) {
  double v = 0;
  for (size_t j = 0; j < x.size(); ++j) {
    v = std::max({v, c.lb[j] - x[j], x[j] - c.ub[j]});
    if (c.type[j] != 'C') v = std::max(v, std::fabs(x[j] - std::round(x[j])));
  }
  for (size_t r = 0; r < c.rows.size(); ++r) {
    double a = 0;
    for (size_t j = 0; j < x.size(); ++j) a += c.rows[r][j] * x[j];
    v = std::max(v, a - c.rhs[r]);
  }
  return v;
}

// Best objective over every integer point of the box (all columns integer here).
double enumerate(const qcase &c) {
  const size_t n = c.obj.size();
  std::vector<double> x(c.lb);
  double best = c.sense > 0 ? std::numeric_limits<double>::infinity()
                            : -std::numeric_limits<double>::infinity();
  while (true) {
    if (violation(c, x) <= 1e-9) {
      const double f = value(c, x);
      best = c.sense > 0 ? std::min(best, f) : std::max(best, f);
    }
    size_t j = 0;
    while (j < n && x[j] >= c.ub[j]) {
      x[j] = c.lb[j];
      ++j;
    }
    if (j == n) break;
    x[j] += 1;
  }
  return best;
}

void expectenumerated(const qcase &c, const std::string &name) {
  const double best = enumerate(c);
  ASSERT_TRUE(std::isfinite(best)) << name;
  const result r = solve(c, -1);
  ASSERT_EQ(r.rc, 0) << name;
  ASSERT_EQ(r.status, ZLV_OPTIMAL) << name;
  EXPECT_NEAR(r.obj, best, 1e-6) << name;
  EXPECT_LE(violation(c, r.x), 1e-6) << name;
  EXPECT_NEAR(value(c, r.x), best, 1e-6) << name;
}

TEST(QpsdAdjustSolve, NonConvexIntegerObjectivesReachTheEnumeratedOptimum) {
  struct named {
    const char *name;
    qcase c;
    double optimum;
  };
  const std::vector<named> cases = {
      // -x^2 + x + y^2 + y: squares only.
      {"squares",
       {1, {1, 1}, {-2, -2}, {3, 2}, {'I', 'I'}, {{0, 0, -1}, {1, 1, 1}}, {{1, -1}}, {3}},
       -6.0},
      // -x^2 + x b + x + 3 b with b binary: a product beside the square.
      {"binary",
       {1, {1, 3}, {-2, 0}, {3, 1}, {'I', 'B'}, {{0, 0, -1}, {0, 1, 1}}, {{1, 1}}, {4}},
       -6.0},
      // The same maximised with every sign turned.
      {"binarymax",
       {-1, {-1, -3}, {-2, 0}, {3, 1}, {'I', 'B'}, {{0, 0, 1}, {0, 1, -1}}, {{1, 1}}, {4}},
       6.0},
  };
  for (const named &k : cases) {
    EXPECT_DOUBLE_EQ(enumerate(k.c), k.optimum) << k.name;
    expectenumerated(k.c, k.name);
  }
}

// The repair runs when ZELV_PAR_QPSDADJUST is 1, or automatic (-1) with Presolve on; otherwise
// the non-convex objective goes to the search, which splits its products: the optimum is the
// same either way.
TEST(QpsdAdjustSolve, AdjustmentOnOrOffReachesTheEnumeratedOptimum) {
  const qcase c{1, {1, 1}, {-2, -2}, {3, 2}, {'I', 'I'}, {{0, 0, -1}, {1, 1, 1}}, {{1, -1}}, {3}};
  struct gate {
    int adjust, presolve;
  };
  for (const gate &g : std::vector<gate>{{0, -1}, {-1, 0}, {1, 0}}) {
    SCOPED_TRACE("adjust " + std::to_string(g.adjust) + " presolve " + std::to_string(g.presolve));
    const result r = solve(c, g.adjust, g.presolve);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.status, ZLV_OPTIMAL);
    EXPECT_NEAR(r.obj, -6.0, 1e-6);
  }
}

TEST(QpsdAdjustSolve, RandomSmallIntegerObjectivesMatchEnumeration) {
  std::mt19937 rng(7411);
  std::uniform_int_distribution<int> coef(-3, 3), lo(-3, 0), width(0, 4), pick(0, 3);
  for (int trial = 0; trial < 24; ++trial) {
    const int n = 2 + trial % 2;
    qcase c;
    c.sense = trial % 3 == 0 ? -1 : 1;
    for (int j = 0; j < n; ++j) {
      const bool bin = pick(rng) == 0;
      c.lb.push_back(bin ? 0 : lo(rng));
      c.ub.push_back(bin ? 1 : c.lb.back() + 1 + width(rng));
      c.type.push_back(bin ? 'B' : 'I');
      c.obj.push_back(coef(rng));
    }
    // A concave square on the first column for minimisation (convex for maximisation), so that
    // the objective is never convex as given.
    c.q.emplace_back(0, 0, -1.0 * c.sense * (1 + pick(rng)));
    for (int i = 0; i < n; ++i) {
      for (int j = i; j < n; ++j) {
        if ((i > 0 || j > 0) && pick(rng) < 2) c.q.emplace_back(i, j, coef(rng));
      }
    }
    std::vector<double> row(n);
    for (int j = 0; j < n; ++j) row[j] = coef(rng);
    c.rows.push_back(row);
    c.rhs.push_back(2);
    if (!std::isfinite(enumerate(c))) continue;
    expectenumerated(c, "trial " + std::to_string(trial));
  }
}

}  // namespace
