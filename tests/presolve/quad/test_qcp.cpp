// Small quadratically constrained models with known optima, solved end to end through the cone
// rewrite of presolve at Presolve 0 and at the default setting, in both objective senses; the
// answers are checked against the optimum and against the model's own rows, quadratic
// constraints and bounds. Non-convex and equality quadratic constraints are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/store/mdlrec.h"
#include "presolve/quad/prequad.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

struct qcdef {
  std::vector<int> lind;
  std::vector<double> lval;
  std::vector<std::tuple<int, int, double>> quad;
  char sense;
  double rhs;
};

struct qcpcase {
  const char *name = "";
  int sense = 1;
  std::vector<double> obj, lb, ub;
  std::vector<std::tuple<int, int, double>> qobj;
  std::vector<std::vector<double>> rows;  // dense linear rows
  std::vector<char> senses;
  std::vector<double> rhs;
  std::vector<qcdef> qcs;
  double optimum = 0;
};

class qcpmodel {
 public:
  explicit qcpmodel(const qcpcase &c) : def(c) {
    EXPECT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env), 0);
    const int n = static_cast<int>(c.obj.size());
    std::vector<double> obj = c.obj, lb = c.lb, ub = c.ub;
    EXPECT_EQ(ZLVnewmodel(env, &model, c.name, n, obj.data(), lb.data(), ub.data(), nullptr,
                          nullptr),
              0);
    ZLVsetintattr(model, "ModelSense", c.sense);
    for (size_t r = 0; r < c.rows.size(); ++r) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; ++j) {
        if (c.rows[r][j] != 0) {
          ind.push_back(j);
          val.push_back(c.rows[r][j]);
        }
      }
      EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(),
                             c.senses[r], c.rhs[r], nullptr),
                0);
    }
    // The three parallel arrays of a term list.
    auto split = [](const std::vector<std::tuple<int, int, double>> &t, std::vector<int> &qr,
                    std::vector<int> &qc, std::vector<double> &qv) {
      for (auto [i, j, v] : t) {
        qr.push_back(i);
        qc.push_back(j);
        qv.push_back(v);
      }
    };
    for (const qcdef &q : c.qcs) {
      std::vector<int> qr, qc;
      std::vector<double> qv;
      split(q.quad, qr, qc, qv);
      EXPECT_EQ(ZLVaddqconstr(model, static_cast<int>(q.lind.size()), q.lind.data(),
                              q.lval.data(), static_cast<int>(qr.size()), qr.data(), qc.data(),
                              qv.data(), q.sense, q.rhs, nullptr),
                0);
    }
    if (!c.qobj.empty()) {
      std::vector<int> qr, qc;
      std::vector<double> qv;
      split(c.qobj, qr, qc, qv);
      EXPECT_EQ(ZLVaddqpterms(model, static_cast<int>(qr.size()), qr.data(), qc.data(),
                              qv.data()),
                0);
    }
    EXPECT_EQ(ZLVupdatemodel(model), 0);
  }
  ~qcpmodel() {
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
  qcpmodel(const qcpmodel &) = delete;
  qcpmodel &operator=(const qcpmodel &) = delete;

  int optimize(int presolve) {
    ZLVsetintparam(ZLVgetenv(model), "Presolve", presolve);
    return ZLVoptimize(model);
  }
  int status() {
    int s = 0;
    ZLVgetintattr(model, "Status", &s);
    return s;
  }
  double objval() {
    double v = 0;
    EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &v), 0);
    return v;
  }
  // Largest violation of bounds, rows and quadratic constraints at the reported X, and the
  // objective recomputed from it.
  double violation(double *objective) {
    const int n = static_cast<int>(def.obj.size());
    std::vector<double> x(n);
    EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x.data()), 0);
    double v = 0;
    for (int j = 0; j < n; ++j) v = std::max({v, def.lb[j] - x[j], x[j] - def.ub[j]});
    auto side = [&](char s, double act, double rhs) {
      if (s == '<') return act - rhs;
      if (s == '>') return rhs - act;
      return std::fabs(act - rhs);
    };
    for (size_t r = 0; r < def.rows.size(); ++r) {
      double a = 0;
      for (int j = 0; j < n; ++j) a += def.rows[r][j] * x[j];
      v = std::max(v, side(def.senses[r], a, def.rhs[r]));
    }
    for (const qcdef &q : def.qcs) {
      double a = 0;
      for (size_t k = 0; k < q.lind.size(); ++k) a += q.lval[k] * x[q.lind[k]];
      for (auto [i, j, c] : q.quad) a += c * x[i] * x[j];
      v = std::max(v, side(q.sense, a, q.rhs));
    }
    double f = 0;
    for (int j = 0; j < n; ++j) f += def.obj[j] * x[j];
    for (auto [i, j, c] : def.qobj) f += c * x[i] * x[j];
    *objective = f;
    return v;
  }

  const qcpcase &def;
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;
};

const double R2 = std::sqrt(2.0);

// Convex models with their optima.
std::vector<qcpcase> convexcases() {
  std::vector<qcpcase> t;
  // A disc: min x + y over x^2 + y^2 <= 4.
  t.push_back({"disc", 1, {1, 1}, {-5, -5}, {5, 5}, {}, {{1, 1}}, {'>'}, {-3},
               {{{}, {}, {{0, 0, 1}, {1, 1, 1}}, '<', 4}}, -2 * R2});
  t.push_back({"discmax", -1, {1, 1}, {-5, -5}, {5, 5}, {}, {}, {}, {},
               {{{}, {}, {{0, 0, 1}, {1, 1, 1}}, '<', 4}}, 2 * R2});
  // The same disc written as a '>' constraint.
  t.push_back({"discgreater", 1, {1, 1}, {-5, -5}, {5, 5}, {}, {}, {}, {},
               {{{}, {}, {{0, 0, -1}, {1, 1, -1}}, '>', -4}}, -2 * R2});
  // A coupled form: x^2 + x y + y^2 <= 3 gives x = y = -1.
  t.push_back({"coupled", 1, {1, 1}, {-5, -5}, {5, 5}, {}, {}, {}, {},
               {{{}, {}, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}}, '<', 3}}, -2});
  // A shifted disc through a linear term: (x + 1)^2 + y^2 <= 4.
  t.push_back({"shifted", 1, {0, 1}, {-5, -5}, {5, 5}, {}, {}, {}, {},
               {{{0}, {2}, {{0, 0, 1}, {1, 1, 1}}, '<', 3}}, -2});
  // A second-order cone with a bounded head: ||(x, y)|| <= t, t <= 2.
  t.push_back({"cone", 1, {-1, -1, 0}, {-5, -5, 0}, {5, 5, 2}, {}, {}, {}, {},
               {{{}, {}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', 0}}, -2 * R2});
  // A cone whose head lies below zero: x^2 + y^2 <= t^2 with t in [-2, 0].
  t.push_back({"conenegative", 1, {-1, -1, 0}, {-5, -5, -2}, {5, 5, 0}, {}, {}, {}, {},
               {{{}, {}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', 0}}, -2 * R2});
  // A rotated cone: x^2 <= u v with u + v <= 2.
  t.push_back({"rotated", -1, {1, 0, 0}, {-5, 0, 0}, {5, 10, 10}, {}, {{0, 1, 1}}, {'<'}, {2},
               {{{}, {}, {{0, 0, 1}, {1, 2, -1}}, '<', 0}}, 1});
  // A hyperbola: x y >= 1 on the positive quadrant.
  t.push_back({"hyperbola", 1, {1, 1}, {0, 0}, {10, 10}, {}, {}, {}, {},
               {{{}, {}, {{0, 1, 1}}, '>', 1}}, 2});
  // A quadratic objective with a quadratic constraint: min x^2 + y^2 - 4 x on the unit disc.
  t.push_back({"objective", 1, {-4, 0}, {-5, -5}, {5, 5}, {{0, 0, 1}, {1, 1, 1}}, {}, {}, {},
               {{{}, {}, {{0, 0, 1}, {1, 1, 1}}, '<', 1}}, -3});
  t.push_back({"objectivemax", -1, {4, 0}, {-5, -5}, {5, 5}, {{0, 0, -1}, {1, 1, -1}}, {}, {},
               {}, {{{}, {}, {{0, 0, 1}, {1, 1, 1}}, '<', 1}}, 3});
  // A coupled objective: min x^2 + x y + y^2 - 3 x - 3 y on the unit disc, at x = y = 1/sqrt(2).
  t.push_back({"objectivecoupled", 1, {-3, -3}, {-5, -5}, {5, 5},
               {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {}, {}, {},
               {{{}, {}, {{0, 0, 1}, {1, 1, 1}}, '<', 1}}, 1.5 - 3 * R2});
  // Two quadratic constraints and a linear-only one: the lower point of (x - 1)^2 + y^2 <= 1.
  t.push_back({"twodiscs", 1, {0, 1}, {-5, -5}, {5, 5}, {}, {}, {}, {},
               {{{}, {}, {{0, 0, 1}, {1, 1, 1}}, '<', 4},
                {{0}, {-2}, {{0, 0, 1}, {1, 1, 1}}, '<', 0},
                {{0}, {1}, {}, '<', 3}},
               -1});
  return t;
}

TEST(QuadraticConstraints, ConvexModelsSolveAtTheirOptimum) {
  for (const qcpcase &c : convexcases()) {
    for (int presolve : {0, -1}) {
      SCOPED_TRACE(std::string(c.name) + " Presolve " + std::to_string(presolve));
      qcpmodel m(c);
      ASSERT_EQ(m.optimize(presolve), 0) << ZLVgeterrormsg(m.env);
      ASSERT_EQ(m.status(), ZLV_OPTIMAL);
      EXPECT_NEAR(m.objval(), c.optimum, 1e-5 * (1 + std::fabs(c.optimum)));
      double f = 0;
      EXPECT_LE(m.violation(&f), 1e-5);
      EXPECT_NEAR(f, c.optimum, 1e-5 * (1 + std::fabs(c.optimum)));
    }
  }
}

TEST(QuadraticConstraints, CompletedSquaresNeedPresolve) {
  const std::vector<qcpcase> cases = {
      // x^2 + y^2 <= (t - 2)^2 - 4 with t in [4, 6]: at t = 6, x = sqrt(12).
      {"completed", -1, {1, 0, 0}, {-5, -5, 4}, {5, 5, 6}, {}, {}, {}, {},
       {{{2}, {4}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', 0}}, std::sqrt(12.0)},
      // (x + y)^2 + y^2 + 2 x + 3 <= t^2: the linear term of a coupled column goes into the
      // factorization with the constant; the left side is at least 1, so t >= 1.
      {"augmented", 1, {0, 0, 1}, {-5, -5, 0}, {5, 5, 10}, {}, {}, {}, {},
       {{{0}, {2}, {{0, 0, 1}, {0, 1, 2}, {1, 1, 2}, {2, 2, -1}}, '<', -3}}, 1},
  };
  for (const qcpcase &c : cases) {
    SCOPED_TRACE(c.name);
    {
      qcpmodel m(c);
      ASSERT_EQ(m.optimize(-1), 0) << ZLVgeterrormsg(m.env);
      ASSERT_EQ(m.status(), ZLV_OPTIMAL);
      EXPECT_NEAR(m.objval(), c.optimum, 1e-5);
      double f = 0;
      EXPECT_LE(m.violation(&f), 1e-5);
    }
    {
      // Without presolve the rewrite may not complete squares, unless asked to.
      qcpmodel m(c);
      ZLVsetintparam(ZLVgetenv(m.model), "NonConvex", 0);
      EXPECT_EQ(m.optimize(0), ZLV_ERROR_Q_NOT_PSD);
      ZLVsetintparam(ZLVgetenv(m.model), "ZELV_PAR_PREQTOCONVEX", 1);
      ASSERT_EQ(m.optimize(0), 0) << ZLVgeterrormsg(m.env);
      EXPECT_NEAR(m.objval(), c.optimum, 1e-5);
    }
  }
}

// Indefinite quadratic parts that a cone still represents on the columns' bounds: they need the
// completion that presolve makes.
TEST(QuadraticConstraints, ConesBehindIndefiniteTermsSolveWithPresolve) {
  const std::vector<qcpcase> cases = {
      // x^2 - x y <= -1: y >= x + 1/x, least at x = 1.
      {"square and product", 1, {0, 1}, {0, 0}, {10, 10}, {}, {}, {}, {},
       {{{}, {}, {{0, 0, 1}, {0, 1, -1}}, '<', -1}}, 2},
      // x (x - 3 y) >= 2 with y <= 0: x - 3 y >= max(x, 2 / x), least at x = sqrt 2.
      {"two forms", 1, {1, -3}, {1, -5}, {5, 0}, {}, {}, {}, {},
       {{{}, {}, {{0, 0, -1}, {0, 1, 3}}, '<', -2}}, R2},
      // x^2 + y^2 - 3 x y >= 9.5 on x in [3, 10], y in [0, 1]: y = 0, x = sqrt 9.5.
      {"indefinite block", 1, {1, 1}, {3, 0}, {10, 1}, {}, {}, {}, {},
       {{{}, {}, {{0, 0, -1}, {1, 1, -1}, {0, 1, 3}}, '<', -9.5}}, std::sqrt(9.5)},
      // u (y1 + y2) >= 4: u = y1 + y2 = 2.
      {"hub", 1, {1, 1, 1}, {0, 0, 0}, {10, 10, 10}, {}, {}, {}, {},
       {{{}, {}, {{0, 1, -1}, {0, 2, -1}}, '<', -4}}, 4},
      // The hub with linear terms, (u - 1)(y1 + 2 y2 + 1) >= 3 written out: y1 = 0,
      // u - 1 = sqrt 1.5, y1 + 2 y2 + 1 = sqrt 6.
      {"shifted hub", 1, {1, 1, 1}, {1, 0, 0}, {10, 10, 10}, {}, {}, {}, {},
       {{{0, 1, 2}, {-1, 1, 2}, {{0, 1, -1}, {0, 2, -2}}, '<', -4}}, 0.5 + std::sqrt(6.0)},
      // a b + a c + b c >= 3: a = b = c = 1.
      {"triangle", 1, {1, 1, 1}, {0, 0, 0}, {10, 10, 10}, {}, {}, {}, {},
       {{{}, {}, {{0, 1, -1}, {0, 2, -1}, {1, 2, -1}}, '<', -3}}, 3},
  };
  for (const qcpcase &c : cases) {
    SCOPED_TRACE(c.name);
    qcpmodel m(c);
    ASSERT_EQ(m.optimize(-1), 0) << ZLVgeterrormsg(m.env);
    ASSERT_EQ(m.status(), ZLV_OPTIMAL);
    double f = 0;
    EXPECT_LE(m.violation(&f), 1e-5);
    EXPECT_NEAR(m.objval(), c.optimum, 1e-5 * (1 + std::fabs(c.optimum)));
    EXPECT_NEAR(f, m.objval(), 1e-5 * (1 + std::fabs(f)));
  }
}

TEST(QuadraticConstraints, NonConvexAndEqualityConstraintsAreRefused) {
  const qcpcase outside{"outside", 1, {1, 0}, {-2, -2}, {2, 2}, {}, {}, {}, {},
                        {{{}, {}, {{0, 0, -1}, {1, 1, -1}}, '<', -1}}, 0};
  const qcpcase saddle{"saddle", 1, {1, 0}, {-2, -2}, {2, 2}, {}, {}, {}, {},
                       {{{}, {}, {{0, 0, 1}, {1, 1, -1}}, '<', 1}}, 0};
  const qcpcase circle{"circle", 1, {1, 0}, {-2, -2}, {2, 2}, {}, {}, {}, {},
                       {{{}, {}, {{0, 0, 1}, {1, 1, 1}}, '=', 1}}, 0};
  // NonConvex 0 refuses what is not convex; the other settings hand it to the MIP route.
  auto refusing = [](qcpmodel &m) { ZLVsetintparam(ZLVgetenv(m.model), "NonConvex", 0); };
  for (int presolve : {0, -1}) {
    {
      qcpmodel m(outside);
      refusing(m);
      EXPECT_EQ(m.optimize(presolve), ZLV_ERROR_Q_NOT_PSD);
      EXPECT_NE(std::string(ZLVgeterrormsg(m.env)).find("Constraint Q not PSD"),
                std::string::npos);
    }
    {
      qcpmodel m(saddle);
      refusing(m);
      EXPECT_EQ(m.optimize(presolve), ZLV_ERROR_Q_NOT_PSD);
    }
    {
      qcpmodel m(circle);
      refusing(m);
      EXPECT_EQ(m.optimize(presolve), ZLV_ERROR_QCP_EQUALITY_CONSTRAINT);
    }
  }
}

TEST(QuadraticConstraints, InfeasibleConstraintsGiveTheInfeasibleStatus) {
  const qcpcase negative{"negative", 1, {1, 1}, {-5, -5}, {5, 5}, {}, {}, {}, {},
                         {{{}, {}, {{0, 0, 1}, {1, 1, 1}}, '<', -1}}, 0};
  const qcpcase apart{"apart", 1, {1, 1}, {-5, -5}, {5, 5}, {}, {{1, 0}}, {'>'}, {3},
                      {{{}, {}, {{0, 0, 1}, {1, 1, 1}}, '<', 4}}, 0};
  // (x - 2)^2 + y^2 <= 0.5 beyond the box x, y in [-1, 1]: the constraint bounds its squares
  // only together with the bounds of x, which must therefore stay.
  const qcpcase beyond{"beyond", 1, {1, 1}, {-1, -1}, {1, 1}, {}, {}, {}, {},
                       {{{0}, {-4}, {{0, 0, 1}, {1, 1, 1}}, '<', -3.5}}, 0};
  for (const qcpcase *c : {&negative, &apart, &beyond}) {
    for (int presolve : {0, -1}) {
      SCOPED_TRACE(std::string(c->name) + " Presolve " + std::to_string(presolve));
      qcpmodel m(*c);
      ASSERT_EQ(m.optimize(presolve), 0) << ZLVgeterrormsg(m.env);
      EXPECT_TRUE(m.status() == ZLV_INFEASIBLE || m.status() == ZLV_INF_OR_UNBD) << m.status();
    }
  }
}

// Random convex models around a planted strictly feasible point: quadratic constraints
// x'L L'x + a'x <= r, linear rows, a linear objective and sometimes a convex quadratic one. The
// answer must be feasible, no worse than the planted point, and the same with and without
// presolve and with every quadratic constraint written as its negated '>' form.
qcpcase randomcase(std::mt19937_64 &gen, int n) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_int_distribution<int> pick(0, n - 1);
  qcpcase c{};
  c.name = "random";
  c.sense = u(gen) < 0 ? 1 : -1;
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) {
    x0[j] = u(gen);
    c.lb.push_back(u(gen) < -0.6 ? -1e100 : x0[j] - 2 - u(gen));
    c.ub.push_back(u(gen) < -0.6 ? 1e100 : x0[j] + 2 + u(gen));
    c.obj.push_back(3 * u(gen));
  }
  const int nqc = 1 + static_cast<int>(gen() % 3);
  for (int k = 0; k < nqc; ++k) {
    qcdef q{};
    const int rank = 1 + static_cast<int>(gen() % n);
    std::vector<std::vector<double>> l(rank, std::vector<double>(n, 0.0));
    for (auto &col : l) {
      for (int j = 0; j < n; ++j) col[j] = u(gen) < 0 ? 0.0 : u(gen);
      col[pick(gen)] += 1.0;
    }
    double act = 0;
    for (int i = 0; i < n; ++i) {
      for (int j = i; j < n; ++j) {
        double v = 0;
        for (const auto &col : l) v += col[i] * col[j];
        if (i != j) v *= 2;
        if (std::fabs(v) < 1e-9) continue;
        q.quad.emplace_back(i, j, v);
        act += v * x0[i] * x0[j];
      }
    }
    for (int j = 0; j < n; ++j) {
      if (u(gen) < 0) continue;
      q.lind.push_back(j);
      q.lval.push_back(u(gen));
      act += q.lval.back() * x0[j];
    }
    q.sense = '<';
    q.rhs = act + 0.5 + std::fabs(u(gen));
    c.qcs.push_back(q);
  }
  // A bounded disc keeps every model bounded.
  qcdef ball{};
  double act = 0;
  for (int j = 0; j < n; ++j) {
    ball.quad.emplace_back(j, j, 1.0);
    act += x0[j] * x0[j];
  }
  ball.sense = '<';
  ball.rhs = act + 4;
  c.qcs.push_back(ball);
  for (int r = 0; r < 2; ++r) {
    std::vector<double> row(n);
    double a = 0;
    for (int j = 0; j < n; ++j) {
      row[j] = u(gen) < 0 ? 0.0 : u(gen);
      a += row[j] * x0[j];
    }
    c.rows.push_back(row);
    c.senses.push_back(r == 0 ? '<' : '>');
    c.rhs.push_back(r == 0 ? a + 0.3 : a - 0.3);
  }
  if (u(gen) < 0) {
    for (int j = 0; j < n; ++j) c.qobj.emplace_back(j, j, c.sense * (0.5 + std::fabs(u(gen))));
    c.qobj.emplace_back(0, n - 1, c.sense * 0.3);
  }
  c.optimum = 0;
  for (int j = 0; j < n; ++j) c.optimum += c.obj[j] * x0[j];
  for (auto [i, j, v] : c.qobj) c.optimum += v * x0[i] * x0[j];
  return c;
}

// The same model with every quadratic constraint written as its negation, a '>' row.
qcpcase negatedform(const qcpcase &c) {
  qcpcase negated = c;
  for (qcdef &q : negated.qcs) {
    for (double &v : q.lval) v = -v;
    for (auto &t : q.quad) std::get<2>(t) = -std::get<2>(t);
    q.sense = '>';
    q.rhs = -q.rhs;
  }
  return negated;
}

TEST(QuadraticConstraints, RandomConvexModelsAgreeAcrossForms) {
  std::mt19937_64 gen(2026);
  for (int trial = 0; trial < 60; ++trial) {
    qcpcase c = randomcase(gen, 2 + trial % 6);
    qcpcase negated = negatedform(c);
    const double planted = c.optimum;
    double first = 0;
    bool have = false;
    for (const qcpcase *form : {&c, &negated}) {
      for (int presolve : {0, -1}) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " Presolve " + std::to_string(presolve) +
                     (form == &c ? "" : " negated"));
        qcpmodel m(*form);
        ASSERT_EQ(m.optimize(presolve), 0) << ZLVgeterrormsg(m.env);
        ASSERT_EQ(m.status(), ZLV_OPTIMAL);
        double f = 0;
        EXPECT_LE(m.violation(&f), 1e-5);
        EXPECT_NEAR(f, m.objval(), 1e-5 * (1 + std::fabs(f)));
        // No worse than the planted point.
        EXPECT_LE(c.sense * (f - planted), 1e-6 * (1 + std::fabs(planted)));
        if (!have) {
          first = f;
          have = true;
        }
        EXPECT_NEAR(f, first, 1e-5 * (1 + std::fabs(first)));
      }
    }
  }
}

// The same seeded models under the settings that shape the cone model (bounds of cone members
// as rows, dual presolve, the quadratic-constraint form, no completion of squares) keep their
// optimum.
TEST(QuadraticConstraints, RandomConvexModelsKeepTheirOptimumUnderEveryConeSetting) {
  const std::vector<std::vector<std::pair<const char *, int>>> settings = {
      {{"ZELV_PAR_SOCPBOUNDS", 1}},
      {{"ZELV_PAR_SOCPBOUNDS", 2}},
      {{"ZELV_PAR_SOCPBOUNDS", 3}},
      {{"PreDual", 1}},
      {{"PreDual", 0}},
      {{"PreMIQCPForm", 0}},
      {{"PreMIQCPForm", 1}},
      {{"PreMIQCPForm", 2}},
      {{"ZELV_PAR_PREQTOCONVEX", 1}},
  };
  std::mt19937_64 gen(31);
  for (int trial = 0; trial < 24; ++trial) {
    const qcpcase c = randomcase(gen, 2 + trial % 5);
    double reference = 0;
    {
      qcpmodel m(c);
      ASSERT_EQ(m.optimize(-1), 0) << ZLVgeterrormsg(m.env);
      ASSERT_EQ(m.status(), ZLV_OPTIMAL) << "trial " << trial;
      EXPECT_LE(m.violation(&reference), 1e-5);
    }
    for (size_t k = 0; k < settings.size(); ++k) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " setting " + std::to_string(k));
      qcpmodel m(c);
      for (auto [name, value] : settings[k]) {
        ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m.model), name, value), 0) << name;
      }
      ASSERT_EQ(m.optimize(-1), 0) << ZLVgeterrormsg(m.env);
      ASSERT_EQ(m.status(), ZLV_OPTIMAL);
      double f = 0;
      EXPECT_LE(m.violation(&f), 1e-5);
      EXPECT_NEAR(f, m.objval(), 1e-5 * (1 + std::fabs(f)));
      EXPECT_NEAR(f, reference, 1e-5 * (1 + std::fabs(reference)));
    }
  }
}

// Seeded cones written two ways: expanded, so that presolve must complete the squares or find
// the hub (x - a)^2 + (y - b)^2 <= (t - w)^2, (x - a)^2 <= (y - b)(t - w),
// x^2 + z^2 <= u (2 y1 + 3 y2), and a separable objective over a ball with bounds the ball only
// partly implies; and with the shifts and the sum as explicit columns. Both forms, with presolve
// on and off, with the bounds of cone members as bounds or as rows, and solved through the dual
// cone model, reach the same optimum at a feasible point.
TEST(QuadraticConstraints, ExpandedAndExplicitConesAgree) {
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  const double inf = 1e100;
  for (int trial = 0; trial < 40; ++trial) {
    const int kind = trial % 4;
    const double a = 2 * u(gen), b = 2 * u(gen), w = 2 * u(gen);
    const double top = w + 1 + 2 * std::fabs(u(gen));
    const double cx = u(gen), cy = u(gen), ct = u(gen);
    const int sense = u(gen) < 0 ? 1 : -1;
    const double xl = u(gen) < 0 ? -inf : a - 3, xu = u(gen) < 0 ? inf : a + 3;
    qcpcase expanded{}, explicitform{};
    expanded.name = "expanded";
    explicitform.name = "explicit";
    expanded.sense = explicitform.sense = sense;
    // Explicit shift columns s_k = v_k - shift_k for the first three columns.
    auto shifts = [&](qcpcase &c, int n, const std::vector<double> &by) {
      for (size_t k = 0; k < by.size(); ++k) {
        std::vector<double> row(n, 0.0);
        row[k] = 1;
        row[3 + k] = -1;
        c.rows.push_back(row);
        c.senses.push_back('=');
        c.rhs.push_back(by[k]);
      }
    };
    if (kind == 0) {
      expanded.obj = {cx, cy, ct};
      expanded.lb = {xl, -inf, w};
      expanded.ub = {xu, inf, top};
      expanded.qcs = {{{0, 1, 2}, {-2 * a, -2 * b, 2 * w},
                       {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', w * w - a * a - b * b}};
      explicitform.obj = {cx, cy, ct, 0, 0, 0};
      explicitform.lb = {xl, -inf, w, -inf, -inf, 0};
      explicitform.ub = {xu, inf, top, inf, inf, inf};
      shifts(explicitform, 6, {a, b, w});
      explicitform.qcs = {{{}, {}, {{3, 3, 1}, {4, 4, 1}, {5, 5, -1}}, '<', 0}};
    } else if (kind == 1) {
      expanded.obj = {cx, cy, ct};
      expanded.lb = {xl, b, w};
      expanded.ub = {xu, b + 4, top};
      expanded.qcs = {{{0, 1, 2}, {-2 * a, w, b}, {{0, 0, 1}, {1, 2, -1}}, '<', b * w - a * a}};
      explicitform.obj = {cx, cy, ct, 0, 0, 0};
      explicitform.lb = {xl, b, w, -inf, 0, 0};
      explicitform.ub = {xu, b + 4, top, inf, inf, inf};
      shifts(explicitform, 6, {a, b, w});
      explicitform.qcs = {{{}, {}, {{3, 3, 1}, {4, 5, -1}}, '<', 0}};
    } else if (kind == 2) {
      expanded.obj = {cx, cy, ct, 0.3 * a, 0.3 * b};
      expanded.lb = {xl, -inf, 0, 0, 0};
      expanded.ub = {xu, inf, 3, 2, 2};
      expanded.qcs = {{{}, {}, {{0, 0, 1}, {1, 1, 1}, {2, 3, -2}, {2, 4, -3}}, '<', 0}};
      explicitform.obj = {cx, cy, ct, 0.3 * a, 0.3 * b, 0};
      explicitform.lb = {xl, -inf, 0, 0, 0, 0};
      explicitform.ub = {xu, inf, 3, 2, 2, inf};
      explicitform.rows = {{0, 0, 0, 2, 3, -1}};
      explicitform.senses = {'='};
      explicitform.rhs = {0};
      explicitform.qcs = {{{}, {}, {{0, 0, 1}, {1, 1, 1}, {2, 5, -1}}, '<', 0}};
    } else {
      // sense (d0 (x - p0)^2 + d1 (y - p1)^2) + ct t over x^2 + y^2 + t^2 <= 4, without the
      // constant.
      const double d0 = 0.5 + std::fabs(a), d1 = 0.5 + std::fabs(b), p0 = 3 * cx, p1 = 3 * cy;
      expanded.obj = {-2 * d0 * p0 * sense, -2 * d1 * p1 * sense, ct};
      expanded.lb = {xl, -1.5, -inf};
      expanded.ub = {xu, inf, top};
      expanded.qobj = {{0, 0, d0 * sense}, {1, 1, d1 * sense}};
      expanded.qcs = {{{}, {}, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, '<', 4}};
      explicitform.obj = {0, 0, ct, -2 * d0 * p0 * sense, -2 * d1 * p1 * sense};
      explicitform.lb = {xl, -1.5, -inf, -inf, -inf};
      explicitform.ub = {xu, inf, top, inf, inf};
      explicitform.qobj = {{3, 3, d0 * sense}, {4, 4, d1 * sense}};
      explicitform.rows = {{1, 0, 0, -1, 0}, {0, 1, 0, 0, -1}};
      explicitform.senses = {'=', '='};
      explicitform.rhs = {0, 0};
      explicitform.qcs = expanded.qcs;
    }
    double first = 0;
    bool have = false;
    for (const qcpcase *form : {&expanded, &explicitform}) {
      for (int presolve : {-1, 0}) {
        for (int bounds : {0, 1, 2}) {
          SCOPED_TRACE("trial " + std::to_string(trial) + " " + form->name + " Presolve " +
                       std::to_string(presolve) + " bounds " + std::to_string(bounds));
          qcpmodel m(*form);
          ZLVenv *menv = ZLVgetenv(m.model);
          // Without presolve the squares of the expanded form are completed only on request.
          if (presolve == 0) ZLVsetintparam(menv, "ZELV_PAR_PREQTOCONVEX", 1);
          ZLVsetintparam(menv, "ZELV_PAR_SOCPBOUNDS", bounds == 1 ? 3 : 0);
          if (bounds == 2) ZLVsetintparam(menv, "PreDual", 1);
          ASSERT_EQ(m.optimize(presolve), 0) << ZLVgeterrormsg(m.env);
          ASSERT_EQ(m.status(), ZLV_OPTIMAL);
          double f = 0;
          EXPECT_LE(m.violation(&f), 1e-5);
          if (!have) {
            first = f;
            have = true;
          }
          EXPECT_NEAR(f, first, 1e-5 * (1 + std::fabs(first)));
        }
      }
    }
  }
}

// Largest KKT residuals of the reported point and duals (QCPDual 1): stationarity
// grad f - A'Pi - sum QCPi grad g - RC = 0, multipliers of the wrong sign for their row or
// bound (in minimisation form '<' rows have Pi <= 0 and a column at its lower bound RC >= 0),
// and complementary slackness; each relative to the largest multiplier.
struct kktresult {
  double stationarity = 0, sign = 0, slackness = 0;
};
kktresult kkt(qcpmodel &m) {
  const qcpcase &c = m.def;
  const int n = static_cast<int>(c.obj.size());
  const int mr = static_cast<int>(c.rows.size()), mq = static_cast<int>(c.qcs.size());
  std::vector<double> x(n), rc(n), pi(std::max(mr, 1)), qpi(mq);
  EXPECT_EQ(ZLVgetdblattrarray(m.model, "X", 0, n, x.data()), 0);
  EXPECT_EQ(ZLVgetdblattrarray(m.model, "RC", 0, n, rc.data()), 0) << ZLVgeterrormsg(m.env);
  if (mr > 0) {
    EXPECT_EQ(ZLVgetdblattrarray(m.model, "Pi", 0, mr, pi.data()), 0);
  }
  EXPECT_EQ(ZLVgetdblattrarray(m.model, "QCPi", 0, mq, qpi.data()), 0);
  const double sg = c.sense;
  double scale = 1;
  for (int r = 0; r < mr; ++r) scale = std::max(scale, std::fabs(pi[r]));
  for (int k = 0; k < mq; ++k) scale = std::max(scale, std::fabs(qpi[k]));
  for (int j = 0; j < n; ++j) scale = std::max(scale, std::fabs(rc[j]));
  kktresult out;
  std::vector<double> g(c.obj);
  for (auto [i, j, v] : c.qobj) {
    g[i] += v * x[j];
    g[j] += v * x[i];
  }
  // One row with multiplier y: its gradient leaves the stationarity sum, its sign and its
  // slack are checked.
  auto row = [&](char sense, double act, double rhs, double y, const std::vector<double> &grad) {
    for (int j = 0; j < n; ++j) g[j] -= y * grad[j];
    const double ymin = sg * y;
    if (sense == '<') out.sign = std::max(out.sign, ymin / scale);
    if (sense == '>') out.sign = std::max(out.sign, -ymin / scale);
    if (sense != '=') out.slackness = std::max(out.slackness, std::fabs(y * (act - rhs)) / scale);
  };
  for (int r = 0; r < mr; ++r) {
    double a = 0;
    for (int j = 0; j < n; ++j) a += c.rows[r][j] * x[j];
    row(c.senses[r], a, c.rhs[r], pi[r], c.rows[r]);
  }
  for (int k = 0; k < mq; ++k) {
    const qcdef &q = c.qcs[k];
    std::vector<double> grad(n, 0.0);
    double a = 0;
    for (size_t p = 0; p < q.lind.size(); ++p) {
      a += q.lval[p] * x[q.lind[p]];
      grad[q.lind[p]] += q.lval[p];
    }
    for (auto [i, j, v] : q.quad) {
      a += v * x[i] * x[j];
      grad[i] += v * x[j];
      grad[j] += v * x[i];
    }
    row(q.sense, a, q.rhs, qpi[k], grad);
  }
  for (int j = 0; j < n; ++j) {
    out.stationarity = std::max(out.stationarity, std::fabs(g[j] - rc[j]) / scale);
    const double r = sg * rc[j];
    if (r > 0) {
      out.sign = std::max(out.sign, c.lb[j] <= -1e30 ? r / scale : 0.0);
      if (c.lb[j] > -1e30) out.slackness = std::max(out.slackness, r * (x[j] - c.lb[j]) / scale);
    } else if (r < 0) {
      out.sign = std::max(out.sign, c.ub[j] >= 1e30 ? -r / scale : 0.0);
      if (c.ub[j] < 1e30) out.slackness = std::max(out.slackness, -r * (c.ub[j] - x[j]) / scale);
    }
  }
  return out;
}

// The QCP duals of seeded convex models, solved to a tight barrier tolerance, certify the
// reported point: stationarity, signs and complementary slackness, in both senses, with and
// without presolve, with quadratic constraints written as '<' and as negated '>' rows. (At the
// default tolerance the point itself lies up to about 1e-3 from the optimum along flat
// directions, and the stationarity residual follows it.)
TEST(QuadraticConstraints, DualsOfRandomConvexModelsCertifyTheirPoint) {
  std::mt19937_64 gen(7);
  for (int trial = 0; trial < 30; ++trial) {
    qcpcase c = randomcase(gen, 2 + trial % 5);
    qcpcase negated = negatedform(c);
    for (const qcpcase *form : {&c, &negated}) {
      for (int presolve : {0, -1}) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " Presolve " + std::to_string(presolve) +
                     (form == &c ? "" : " negated"));
        qcpmodel m(*form);
        ZLVsetintparam(ZLVgetenv(m.model), "QCPDual", 1);
        ZLVsetdblparam(ZLVgetenv(m.model), "BarQCPConvTol", 1e-10);
        ASSERT_EQ(m.optimize(presolve), 0) << ZLVgeterrormsg(m.env);
        ASSERT_EQ(m.status(), ZLV_OPTIMAL);
        double f = 0;
        EXPECT_LE(m.violation(&f), 1e-6);
        const kktresult r = kkt(m);
        EXPECT_LE(r.stationarity, 1e-4);
        EXPECT_LE(r.sign, 1e-8);
        EXPECT_LE(r.slackness, 1e-6);
      }
    }
  }
}

// QPs of the public set with one loose quadratic constraint added (x0^2 <= 1e9, which no optimum
// reaches): the objective then goes into a cone of its own, and the optimum must stay the QP's.
TEST(QuadraticConstraints, PublicQpsKeepTheirOptimumAsConeModels) {
  struct qpcase {
    const char *name;
    double optimum;
  };
  const std::vector<qpcase> cases = {
      {"hs21", -9.9960000e+01},     {"hs35", 1.1111111e-01},    {"qafiro", -1.5907818e+00},
      {"hs118", 6.6482045e+02},     {"qadlittl", 4.8031886e+05}, {"cvxqp1_s", 1.1590718e+04},
      {"qpcblend", -7.8425409e-03}, {"lotschd", 2.3984159e+03}, {"genhs28", 9.2717369e-01},
      {"hs76", -4.6818182e+00},     {"primalc1", -6.1552508e+03},
  };
  const std::string dir = std::string(ZELVON_SHARED_MODELS_DIR) + "/qp/";
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  int found = 0;
  for (const qpcase &c : cases) {
    const std::string file = dir + c.name + ".mps.gz";
    if (std::FILE *f = std::fopen(file.c_str(), "r")) {
      std::fclose(f);
    } else {
      continue;
    }
    ++found;
    SCOPED_TRACE(c.name);
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVreadmodel(env, file.c_str(), &model), 0);
    const int col = 0;
    const double one = 1.0;
    ASSERT_EQ(ZLVaddqconstr(model, 0, nullptr, nullptr, 1, &col, &col, &one, '<', 1e9, nullptr),
              0);
    ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(env);
    int status = 0;
    double obj = 0, vio = 1;
    ZLVgetintattr(model, "Status", &status);
    ZLVgetdblattr(model, "ObjVal", &obj);
    ZLVgetdblattr(model, "MaxVio", &vio);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    // A quadratically constrained model is solved to the barrier's QCP tolerance.
    EXPECT_LE(std::fabs(obj - c.optimum), 1e-5 * std::max(1.0, std::fabs(c.optimum))) << obj;
    EXPECT_LE(vio, 1e-5);
    ZLVfreemodel(model);
  }
  ZLVfreeenv(env);
  if (found == 0) GTEST_SKIP() << "no QP models at " << dir;
}

// The rewrite that keeps quadratic constraints (every constraint becomes
// -head^2 + sum of member squares <= 0), and the split of the larger of those cones into
// rotated three-column cones: the rewritten model keeps the optimum.
TEST(QuadraticConstraints, RebuiltAndSplitConesKeepTheOptimum) {
  int splits = 0;
  for (const qcpcase &c : convexcases()) {
    SCOPED_TRACE(c.name);
    qcpmodel m(c);
    ZLVmodel *copy = nullptr;
    ASSERT_EQ(ZLVcopymodeltoenv(m.model, m.env, &copy), 0);
    m.model->presolved = copy;
    ASSERT_EQ(zelvon::preqfactorxform(m.model, 1, 1, nullptr), 0);
    ASSERT_EQ(m.model->presolved, copy);
    m.model->presolved = nullptr;
    const zelvon::mdldata *d = copy->data;
    for (int32_t i = 0; i < d->numqconstrs; ++i) {
      // No linear part; the head (coefficient -1) first, then the members.
      EXPECT_EQ(d->qclbeg[i + 1], d->qclbeg[i]);
      EXPECT_EQ(d->qcrhs[i], 0.0);
      EXPECT_EQ(d->qcqval[d->qcqbeg[i]], -1.0);
    }
    for (int split = 0; split < 2; ++split) {
      if (split == 1) {
        ZLVsetintparam(ZLVgetenv(copy), "PreMIQCPForm", 2);
        const int32_t before = copy->data->numqconstrs;
        ASSERT_EQ(zelvon::preqsocsplit(copy), 0);
        splits += copy->data->numqconstrs != before ? 1 : 0;
      }
      ZLVsetintparam(ZLVgetenv(copy), "OutputFlag", 0);
      ASSERT_EQ(ZLVoptimize(copy), 0) << ZLVgeterrormsg(ZLVgetenv(copy));
      int status = 0;
      double obj = 0;
      ZLVgetintattr(copy, "Status", &status);
      ZLVgetdblattr(copy, "ObjVal", &obj);
      EXPECT_EQ(status, ZLV_OPTIMAL) << split;
      EXPECT_NEAR(obj, c.optimum, 1e-5 * (1 + std::fabs(c.optimum))) << split;
    }
    ZLVfreemodel(copy);
  }
  EXPECT_GT(splits, 0);
}

// A column squared in several constraints of a pure cone model enters the first cone itself
// and copies of it the others; the bounds of columns used themselves follow the bound flags
// (bounds that the constraint implies go away, the others stay or become rows). The rewritten
// model keeps the optimum.
TEST(QuadraticConstraints, ColumnsSquaredInSeveralConesEnterOneThemselves) {
  // min -y - z - w with x^2 + y^2 <= 4, x^2 + z^2 <= 5, x^2 + w^2 <= 6; y >= -1, z <= 1.5.
  qcpcase c{"shared", 1, {0, -1, -1, -1}, {-10, -1, -10, -10}, {10, 10, 1.5, 10}, {}, {}, {}, {},
            {{{}, {}, {{0, 0, 1}, {1, 1, 1}}, '<', 4},
             {{}, {}, {{0, 0, 1}, {2, 2, 1}}, '<', 5},
             {{}, {}, {{0, 0, 1}, {3, 3, 1}}, '<', 6}},
            -(2 + 1.5 + std::sqrt(6.0))};
  struct setting {
    const char *name;
    int predual, socpbounds;
    double ylb, zub;  // the bounds y and z keep as bounds
    int boundrows;    // rows the bounds of y and z become
  };
  const std::vector<setting> settings = {
      {"default", -1, 0, -1, 1.5, 0},
      {"lower bounds as rows", -1, 1, -1e30, 1.5, 1},
      {"upper bounds as rows", -1, 2, -1, 1e30, 1},
      {"PreDual 1", 1, 0, -1e30, 1e30, 2},
  };
  for (const setting &st : settings) {
    SCOPED_TRACE(st.name);
    qcpmodel m(c);
    ZLVenv *menv = ZLVgetenv(m.model);
    ZLVsetintparam(menv, "PreDual", st.predual);
    ZLVsetintparam(menv, "ZELV_PAR_SOCPBOUNDS", st.socpbounds);
    ZLVmodel *copy = nullptr;
    ASSERT_EQ(ZLVcopymodeltoenv(m.model, m.env, &copy), 0);
    ASSERT_EQ(zelvon::preqfactorxformon(m.model, copy, nullptr, 0, 1, nullptr), 0)
        << ZLVgeterrormsg(m.env);
    const zelvon::mdldata *d = copy->data;
    ASSERT_EQ(d->numcones, 3);
    EXPECT_EQ(d->numqconstrs, 0);
    // Three heads and two copies of x are new.
    EXPECT_EQ(d->numvars, 4 + 3 + 2);
    std::vector<int> cones(static_cast<size_t>(d->numvars), 0);
    for (int32_t p = 0; p < d->conebeg[d->numcones]; ++p) ++cones[d->coneind[p]];
    for (int j = 0; j < 4; ++j) EXPECT_EQ(cones[j], 1) << j;
    // x and w: the constraints imply their bounds.
    for (int j : {0, 3}) {
      EXPECT_LE(d->lb[j], -1e30) << j;
      EXPECT_GE(d->ub[j], 1e30) << j;
    }
    EXPECT_GE(d->ub[1], 1e30);
    EXPECT_LE(d->lb[2], -1e30);
    EXPECT_EQ(d->lb[1], st.ylb);
    EXPECT_EQ(d->ub[2], st.zub);
    // Rows of a single entry on y or z hold their bounds.
    std::vector<int> length(static_cast<size_t>(d->numconstrs), 0);
    for (int32_t k = 0; k < d->numvars; ++k) {
      for (int64_t p = d->vbeg[k]; p < d->vbeg[k] + d->vlen[k]; ++p) ++length[d->vind[p]];
    }
    int rows = 0;
    for (int j : {1, 2}) {
      for (int64_t p = d->vbeg[j]; p < d->vbeg[j] + d->vlen[j]; ++p) rows += length[d->vind[p]] == 1;
    }
    EXPECT_EQ(rows, st.boundrows);
    ZLVsetintparam(ZLVgetenv(copy), "OutputFlag", 0);
    ASSERT_EQ(ZLVoptimize(copy), 0) << ZLVgeterrormsg(ZLVgetenv(copy));
    int status = 0;
    double obj = 0;
    ZLVgetintattr(copy, "Status", &status);
    ZLVgetdblattr(copy, "ObjVal", &obj);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_NEAR(obj, c.optimum, 1e-6 * (1 + std::fabs(c.optimum)));
    ZLVfreemodel(copy);
    // End to end, the answer in the model's own columns.
    for (int presolve : {0, -1}) {
      ASSERT_EQ(m.optimize(presolve), 0) << ZLVgeterrormsg(m.env);
      ASSERT_EQ(m.status(), ZLV_OPTIMAL);
      double f = 0;
      EXPECT_LE(m.violation(&f), 1e-6);
      EXPECT_NEAR(f, c.optimum, 1e-6 * (1 + std::fabs(c.optimum)));
    }
  }
}

// A work limit reached inside the factorization of a coupled constraint (x^2 + 3 x y + 3 y^2 is
// convex but not diagonally dominant) decides nothing: the rewrite ends with the limit status in
// every mode, and the entry that holds the presolved model frees it (not a check-only call that
// ends non-convex, which this is not). Without the limit the rewrite goes through.
TEST(QuadraticConstraints, LimitInsideTheFactorizationEndsTheRewrite) {
  const qcpcase c{"limit", 1, {1, 1}, {-5, -5}, {5, 5}, {}, {}, {}, {},
                  {{{}, {}, {{0, 0, 1}, {0, 1, 3}, {1, 1, 3}}, '<', 1}}, 0};
  struct call {
    int mode, action;
    bool held;  // through the entry that holds the presolved model
  };
  for (const call &k : {call{0, 1, false}, call{1, 1, false}, call{0, -1, false},
                        call{0, 1, true}, call{0, -1, true}}) {
    for (bool limited : {true, false}) {
      SCOPED_TRACE("mode " + std::to_string(k.mode) + " action " + std::to_string(k.action) +
                   (k.held ? " held" : "") + (limited ? ", work limit reached" : ""));
      qcpmodel m(c);
      ZLVmodel *copy = nullptr;
      ASSERT_EQ(ZLVcopymodeltoenv(m.model, m.env, &copy), 0);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(copy), "WorkLimit", limited ? 0.0 : 1e100), 0);
      zelvon::workctr counter{};
      counter.rate = 1;
      counter.scale = 1;
      counter.phasefactor = 1;
      counter.starttime = -1;
      counter.work = 1;
      const int want = limited ? ZLV_WORK_LIMIT : 0;
      if (k.held) {
        m.model->presolved = copy;
        EXPECT_EQ(zelvon::preqfactorxform(m.model, k.mode, k.action, &counter), want);
        EXPECT_EQ(m.model->presolved == nullptr, limited);
        ZLVfreemodel(m.model->presolved);
        m.model->presolved = nullptr;
      } else {
        EXPECT_EQ(zelvon::preqfactorxformon(m.model, copy, nullptr, k.mode, k.action, &counter),
                  want);
        ZLVfreemodel(copy);
      }
    }
  }
}

// A model with a cone of its own and a quadratic constraint on one of the cone's columns: the
// column stays in its cone and the constraint's cone takes a copy of it. max y + z with
// ||(x, y)|| <= t <= 2 and x^2 + z^2 <= 1 has its optimum 3 at x = 0.
TEST(QuadraticConstraints, ColumnsOfTheModelsOwnConesStayThere) {
  const qcpcase c{"owncone", -1, {0, 1, 1, 0}, {-5, -5, -5, 0}, {5, 5, 5, 2}, {}, {}, {}, {},
                  {{{}, {}, {{0, 0, 1}, {2, 2, 1}}, '<', 1}}, 3};
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE("Presolve " + std::to_string(presolve));
    qcpmodel m(c);
    const int members[3] = {3, 0, 1};
    ASSERT_EQ(ZLVaddcone(m.model, 3, members), 0);
    ASSERT_EQ(ZLVupdatemodel(m.model), 0);
    ASSERT_EQ(m.optimize(presolve), 0) << ZLVgeterrormsg(m.env);
    ASSERT_EQ(m.status(), ZLV_OPTIMAL);
    double f = 0;
    EXPECT_LE(m.violation(&f), 1e-5);
    EXPECT_NEAR(f, c.optimum, 1e-5);
    std::vector<double> x(4);
    ASSERT_EQ(ZLVgetdblattrarray(m.model, "X", 0, 4, x.data()), 0);
    EXPECT_LE(std::hypot(x[0], x[1]), x[3] + 1e-5);
  }
}

// A column with a long matrix column is copied into the cone of its constraint rather than
// entering it itself; an objective square of it still uses the column itself. min (x^2 / 2) - z
// with x^2 + z^2 <= 4 and x in many rows x <= 10 + r: optimum -2 at x = 0.
TEST(QuadraticConstraints, LongColumnsAreCopiedIntoConstraintCones) {
  for (int rows : {10, 999}) {
    for (bool objective : {false, true}) {
      SCOPED_TRACE(std::to_string(rows) + " rows" + (objective ? ", objective square" : ""));
      qcpcase c{"long", 1, {0, -1}, {-5, -5}, {5, 5}, {}, {}, {}, {},
                {{{}, {}, {{0, 0, 1}, {1, 1, 1}}, '<', 4}}, -2};
      // 0.5 x^2 is stored with factor 1: no record is needed for the copy without a transform.
      if (objective) c.qobj = {{0, 0, 0.5}};
      for (int r = 0; r < rows; ++r) {
        c.rows.push_back({1, 0});
        c.senses.push_back('<');
        c.rhs.push_back(10 + r);
      }
      qcpmodel m(c);
      ZLVmodel *copy = nullptr;
      ASSERT_EQ(ZLVcopymodeltoenv(m.model, m.env, &copy), 0);
      ASSERT_EQ(zelvon::preqfactorxformon(m.model, copy, nullptr, 0, 1, nullptr), 0)
          << ZLVgeterrormsg(m.env);
      const zelvon::mdldata *d = copy->data;
      int inx = 0;
      for (int32_t p = 0; p < d->conebeg[d->numcones]; ++p) inx += d->coneind[p] == 0;
      EXPECT_EQ(inx, rows < 999 || objective ? 1 : 0);
      ZLVsetintparam(ZLVgetenv(copy), "OutputFlag", 0);
      ASSERT_EQ(ZLVoptimize(copy), 0) << ZLVgeterrormsg(ZLVgetenv(copy));
      int status = 0;
      double obj = 0;
      ZLVgetintattr(copy, "Status", &status);
      ZLVgetdblattr(copy, "ObjVal", &obj);
      EXPECT_EQ(status, ZLV_OPTIMAL);
      EXPECT_NEAR(obj, c.optimum, 1e-6);
      ZLVfreemodel(copy);
    }
  }
}

}  // namespace
