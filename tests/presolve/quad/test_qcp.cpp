// Small quadratically constrained models with known optima, solved end to end through the cone
// rewrite of presolve at Presolve 0 and at the default setting, in both objective senses; the
// answers are checked against the optimum and against the model's own rows, quadratic
// constraints and bounds. Non-convex and equality quadratic constraints are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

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
  const char *name;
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
    for (const qcdef &q : c.qcs) {
      std::vector<int> qr, qc;
      std::vector<double> qv;
      for (auto [i, j, v] : q.quad) {
        qr.push_back(i);
        qc.push_back(j);
        qv.push_back(v);
      }
      EXPECT_EQ(ZLVaddqconstr(model, static_cast<int>(q.lind.size()), q.lind.data(),
                              q.lval.data(), static_cast<int>(qr.size()), qr.data(), qc.data(),
                              qv.data(), q.sense, q.rhs, nullptr),
                0);
    }
    if (!c.qobj.empty()) {
      std::vector<int> qr, qc;
      std::vector<double> qv;
      for (auto [i, j, v] : c.qobj) {
        qr.push_back(i);
        qc.push_back(j);
        qv.push_back(v);
      }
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
  // x^2 + y^2 <= (t - 2)^2 - 4 with t in [4, 6]: at t = 6, x = sqrt(12).
  const qcpcase c{"completed", -1, {1, 0, 0}, {-5, -5, 4}, {5, 5, 6}, {}, {}, {}, {},
                  {{{2}, {4}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', 0}}, std::sqrt(12.0)};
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
  for (const qcpcase *c : {&negative, &apart}) {
    for (int presolve : {0, -1}) {
      SCOPED_TRACE(std::string(c->name) + " Presolve " + std::to_string(presolve));
      qcpmodel m(*c);
      ASSERT_EQ(m.optimize(presolve), 0) << ZLVgeterrormsg(m.env);
      EXPECT_TRUE(m.status() == ZLV_INFEASIBLE || m.status() == ZLV_INF_OR_UNBD) << m.status();
    }
  }
}

}  // namespace
