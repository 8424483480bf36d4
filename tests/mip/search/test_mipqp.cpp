// Convex mixed-integer QPs in the MIP search. Pure integer models over small boxes are checked
// against the enumeration of their points; mixed models are built so that each integer
// assignment has a closed-form continuous optimum (y_j = t_j clamped into [l_j x_j, u_j x_j]),
// so the enumeration of the assignments gives the optimum. Minimise and maximise, with and
// without presolve, one and several threads; answers are checked for feasibility and their
// objective recomputed from X.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "miptest.h"

namespace {

using miptest::dblattr;
using miptest::intattr;
using miptest::mipdef;
using miptest::row;

// A quadratic objective term: coefficient of x_i x_j (i <= j).
struct qterm {
  int i;
  int j;
  double q;
};

double qobj(const mipdef &d, const std::vector<qterm> &qt, const std::vector<double> &x) {
  double v = 0.0;
  for (size_t j = 0; j < x.size(); ++j) v += d.obj[j] * x[j];
  for (const qterm &t : qt) v += t.q * x[t.i] * x[t.j];
  return v;
}

class MipQp : public miptest::MipEnv {
 protected:
  ZLVmodel *buildqp(const mipdef &d, const std::vector<qterm> &qt) {
    ZLVmodel *m = build(d);
    std::vector<int> r, c;
    std::vector<double> v;
    for (const qterm &t : qt) {
      r.push_back(t.i);
      c.push_back(t.j);
      v.push_back(t.q);
    }
    EXPECT_EQ(ZLVaddqpterms(m, static_cast<int>(r.size()), r.data(), c.data(), v.data()), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }

  void expectsolved(ZLVmodel *m, const mipdef &d, const std::vector<qterm> &qt, double optimum) {
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(intattr(m, "Status"), ZLV_OPTIMAL);
    const double tol = 1e-5 * std::max(1.0, std::fabs(optimum));
    const double obj = dblattr(m, "ObjVal");
    EXPECT_NEAR(obj, optimum, tol);
    const double bound = dblattr(m, "ObjBound");
    EXPECT_LE(d.sense * (bound - obj), tol);
    double gap = 0.0;
    EXPECT_EQ(ZLVgetdblparam(ZLVgetenv(m), "MIPGap", &gap), 0);
    EXPECT_LE(std::fabs(obj - bound), gap * std::max(1.0, std::fabs(obj)) + tol);
    const std::vector<double> x = miptest::solution(m);
    EXPECT_NEAR(qobj(d, qt, x), obj, tol);
    double intvio = 0.0;
    EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
    EXPECT_LE(intvio, 1e-5);
  }
};

// sum over k of (a_k . x)^2 as terms of x_i x_j, i <= j: a convex form.
std::vector<qterm> squares(const std::vector<std::vector<double>> &a, int n, double scale) {
  std::vector<qterm> t;
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      double q = 0.0;
      for (const auto &ak : a) q += ak[i] * ak[j] * (i == j ? 1.0 : 2.0);
      if (q != 0.0) t.push_back({i, j, scale * q});
    }
  }
  return t;
}

// The best objective over the integer points of the box lb..ub that satisfy the rows of d (a
// pure integer model); *any is false when there is none.
double bestpoint(const mipdef &d, const std::vector<qterm> &qt, bool *any) {
  const int n = static_cast<int>(d.obj.size());
  double best = d.sense * 1e100;
  *any = false;
  std::vector<double> x(d.lb);
  while (true) {
    if (miptest::feasible(d, x)) {
      const double o = qobj(d, qt, x);
      best = d.sense > 0 ? std::min(best, o) : std::max(best, o);
      *any = true;
    }
    int j = 0;
    while (j < n && x[j] == d.ub[j]) {
      x[j] = d.lb[j];
      ++j;
    }
    if (j == n) break;
    ++x[j];
  }
  return best;
}

// A random pure integer model over [-2, ub] with a convex objective of two squares (concave
// for a maximisation, the same problem) and its enumerated optimum; false when it has no point.
bool convexinteger(std::mt19937 &rng, int trial, mipdef *model, std::vector<qterm> *qt,
                   double *best) {
  std::uniform_int_distribution<int> coef(-2, 2);
  const int n = 4;
  mipdef &d = *model;
  d = miptest::randommip(rng, n, 1 + trial % 2, 2);
  for (int j = 0; j < n; ++j) {
    d.lb[j] = -2;
    d.vtype[j] = 'I';
  }
  std::vector<std::vector<double>> a(2, std::vector<double>(n));
  for (auto &ak : a) {
    for (double &v : ak) v = coef(rng);
  }
  const double sign = trial % 3 == 0 ? -1.0 : 1.0;
  d.sense = sign > 0 ? 1 : -1;
  for (double &c : d.obj) c *= sign;
  *qt = squares(a, n, 0.5 * sign);
  bool any = false;
  *best = bestpoint(d, *qt, &any);
  return any;
}

TEST_F(MipQp, PureIntegerModelsMatchEnumeration) {
  std::mt19937 rng(271228);
  for (int trial = 0; trial < 30; ++trial) {
    mipdef d;
    std::vector<qterm> qt;
    double best = 0.0;
    if (!convexinteger(rng, trial, &d, &qt, &best)) continue;
    for (int presolve : {0, -1}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " Presolve " + std::to_string(presolve));
      ZLVmodel *m = buildqp(d, qt);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
      // Four threads give the root the copy that solves the QP beside it.
      const int threads[] = {1, 2, 4};
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads[trial % 3]), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
      expectsolved(m, d, qt, best);
    }
  }
}

// A Method the root of a quadratic objective cannot use is named in a warning (unless
// NodeMethod 2 asks for the barrier at the nodes), and the simplex reaches the optimum.
TEST_F(MipQp, RootMethodWarning) {
  std::mt19937 rng(61723);
  mipdef d;
  std::vector<qterm> qt;
  double best = 0.0;
  int trial = 1;
  while (!convexinteger(rng, trial, &d, &qt, &best)) ++trial;
  const struct {
    int method, nodemethod;
    const char *name;  // nullptr: no warning
  } cases[] = {{2, -1, "Barrier"}, {6, -1, "PDHG"}, {3, -1, "Concurrent"}, {7, 1, "Concurrent"},
               {2, 2, nullptr},    {1, -1, nullptr}, {0, -1, nullptr},     {-1, -1, nullptr}};
  for (const auto &c : cases) {
    SCOPED_TRACE("Method " + std::to_string(c.method) + " NodeMethod " + std::to_string(c.nodemethod));
    ZLVmodel *m = buildqp(d, qt);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Method", c.method), 0);
    ASSERT_EQ(ZLVsetintparam(e, "NodeMethod", c.nodemethod), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    expectsolved(m, d, qt, best);
    int warnings = 0;
    for (size_t k = 0; k < log.lines.size(); ++k) {
      if (log.lines[k].find("not supported for solving QP root relaxation") == std::string::npos) continue;
      ++warnings;
      ASSERT_NE(c.name, nullptr);
      EXPECT_EQ(log.lines[k], std::string("Warning: ") + c.name +
                                  " not supported for solving QP root relaxation\n");
      ASSERT_LT(k + 1, log.lines.size());
      EXPECT_EQ(log.lines[k + 1], "         Using dual simplex\n");
    }
    EXPECT_EQ(warnings, c.name != nullptr ? 1 : 0);
  }
}

// Every branching rule, full strong branching included, solves the trial LPs of a quadratic
// objective as QPs and reaches the enumerated optimum.
TEST_F(MipQp, BranchingRulesReachTheEnumeratedOptimum) {
  std::mt19937 rng(90411);
  int solved = 0;
  for (int trial = 0; trial < 12; ++trial) {
    mipdef d;
    std::vector<qterm> qt;
    double best = 0.0;
    if (!convexinteger(rng, trial, &d, &qt, &best)) continue;
    for (int varbranch : {0, 1, 2, 3}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " VarBranch " + std::to_string(varbranch));
      ZLVmodel *m = buildqp(d, qt);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "VarBranch", varbranch), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
      expectsolved(m, d, qt, best);
    }
    ++solved;
  }
  EXPECT_GE(solved, 6);
}

// min sum_j (y_j - t_j)^2 + c'x with binaries or integers x_j in [0, 2], y_j in
// [l_j x_j, u_j x_j] by two rows each, and a row on the x: for fixed x the best y_j is t_j
// clamped into its interval.
TEST_F(MipQp, MixedModelsWithClosedFormContinuousPart) {
  std::mt19937 rng(1812);
  std::uniform_real_distribution<double> target(-3.0, 6.0);
  std::uniform_int_distribution<int> cost(-3, 4);
  for (int trial = 0; trial < 24; ++trial) {
    const int k = 3;  // x_0..x_2, y at 3..5
    const double xmax = trial % 2 == 0 ? 1.0 : 2.0;
    std::vector<double> t(k), l(k), u(k);
    mipdef d;
    d.obj.assign(2 * k, 0.0);
    d.lb.assign(2 * k, 0.0);
    d.ub.assign(2 * k, 0.0);
    d.vtype = std::string(k, xmax == 1.0 ? 'B' : 'I') + std::string(k, 'C');
    for (int j = 0; j < k; ++j) {
      t[j] = std::round(target(rng) * 4) / 4;
      l[j] = static_cast<double>(rng() % 2);
      u[j] = l[j] + 1 + static_cast<double>(rng() % 3);
      d.obj[j] = cost(rng);
      d.ub[j] = xmax;
      d.obj[k + j] = -2.0 * t[j];
      d.lb[k + j] = -1e30;
      d.ub[k + j] = 1e30;
      d.rows.push_back(row{{{k + j, 1.0}, {j, -u[j]}}, '<', 0.0});
      d.rows.push_back(row{{{k + j, 1.0}, {j, -l[j]}}, '>', 0.0});
    }
    const double cap = 1 + static_cast<double>(rng() % static_cast<unsigned>(k * xmax));
    d.rows.push_back(row{{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', cap});
    std::vector<qterm> qt;
    for (int j = 0; j < k; ++j) qt.push_back({k + j, k + j, 1.0});
    const bool maximise = trial % 4 == 3;
    if (maximise) {
      d.sense = -1;
      for (double &c : d.obj) c = -c;
      for (qterm &q : qt) q.q = -q.q;
    }
    // Enumeration of the integer assignments with their closed-form y.
    double best = maximise ? -1e100 : 1e100;
    const int top = static_cast<int>(xmax);
    for (int a = 0; a <= top; ++a) {
      for (int b = 0; b <= top; ++b) {
        for (int c = 0; c <= top; ++c) {
          const double xs[3] = {double(a), double(b), double(c)};
          if (xs[0] + xs[1] + xs[2] > cap) continue;
          std::vector<double> x(2 * k);
          for (int j = 0; j < k; ++j) {
            x[j] = xs[j];
            x[k + j] = std::min(std::max(t[j], l[j] * xs[j]), u[j] * xs[j]);
          }
          const double o = qobj(d, qt, x);
          best = maximise ? std::max(best, o) : std::min(best, o);
        }
      }
    }
    // The same models with costs 1e4 times larger: the node relaxations' objective must not
    // be scaled down by the size of its costs.
    for (double scale : {1.0, 1e4}) {
      mipdef ds = d;
      std::vector<qterm> qs = qt;
      for (double &c : ds.obj) c *= scale;
      for (qterm &q : qs) q.q *= scale;
      for (int presolve : {0, -1}) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " Presolve " +
                     std::to_string(presolve) + " scale " + std::to_string(scale));
        ZLVmodel *m = buildqp(ds, qs);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", 1 + trial % 3), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
        expectsolved(m, ds, qs, best * scale);
      }
    }
  }
}

// A quadratic objective that is not convex is not solved as if it were: the answer is the
// optimum -4 (x = y = 2; x = 1 or 3 gives -3), or a refusal, never an Optimal answer elsewhere.
TEST_F(MipQp, NonConvexObjectiveIsSolvedOrRefused) {
  mipdef d;
  d.obj = {0, 0};
  d.lb = {0, 0};
  d.ub = {3, 3};
  d.vtype = "IC";
  d.rows = {row{{{0, 1}, {1, 1}}, '<', 4}};
  ZLVmodel *m = buildqp(d, {{0, 1, -1.0}});
  for (int presolve : {0, -1}) {
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
    ASSERT_EQ(ZLVreset(m, 0), 0);
    const int rc = ZLVoptimize(m);
    int status = 0;
    ZLVgetintattr(m, "Status", &status);
    if (rc == 0 && status == ZLV_OPTIMAL) {
      double value = 0;
      ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &value), 0);
      EXPECT_NEAR(value, -4.0, 1e-6);
    } else {
      EXPECT_TRUE(rc == ZLV_ERROR_Q_NOT_PSD || rc == ZLV_ERROR_NOT_SUPPORTED ||
                  status == ZLV_NUMERIC)
          << rc << " " << status;
    }
  }
}

}  // namespace
