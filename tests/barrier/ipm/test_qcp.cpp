// Quadratically constrained models end to end: presolve rewrites them into second-order cones,
// the barrier (or outer approximation) solves the cone model, the answer is mapped back, and
// with QCPDual the multipliers of the quadratic constraints come from the linearised model.
// Every case has its optimum in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "zelvon_c.h"

namespace {

struct qcpcase {
  const char *name;
  int status;
  double optimum;
  std::vector<double> x;  // expected x0, x1 (empty: not checked)
  double qcpi;            // multiplier of the first quadratic constraint (NAN: not checked)
};

// Columns x0, x1 in [-10, 10] and x2 in [0, 10].
ZLVmodel *build(ZLVenv *env, const std::string &name) {
  ZLVmodel *m = nullptr;
  double lb[3] = {-10, -10, 0}, ub[3] = {10, 10, 10};
  double obj[3] = {1, 1, 0};
  EXPECT_EQ(ZLVnewmodel(env, &m, name.c_str(), 3, obj, lb, ub, nullptr, nullptr), 0);
  int ind[3] = {0, 1, 2};
  double one[3] = {1, 1, 1};
  if (name == "disc" || name == "maxdisc" || name == "infeasible") {
    EXPECT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 2, ind, ind, one, '<', 1.0, "disc"), 0);
    if (name == "maxdisc") {
      double o[2] = {-1, -1};
      ZLVsetdblattrarray(m, "Obj", 0, 2, o);
      ZLVsetintattr(m, "ModelSense", -1);
    }
    if (name == "infeasible") ZLVsetdblattrelement(m, "LB", 0, 2.0);
  } else if (name == "nearest") {
    // (x0 - 2)^2 + (x1 - 1)^2 over the unit disc.
    double o[2] = {-4, -2};
    ZLVsetdblattrarray(m, "Obj", 0, 2, o);
    ZLVsetdblattr(m, "ObjCon", 5.0);
    EXPECT_EQ(ZLVaddqpterms(m, 2, ind, ind, one), 0);
    EXPECT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 2, ind, ind, one, '<', 1.0, "disc"), 0);
  } else if (name == "paraboloid") {
    // x0^2 + x1^2 <= x2 <= 2.
    int li[1] = {2};
    double lv[1] = {-1};
    EXPECT_EQ(ZLVaddqconstr(m, 1, li, lv, 2, ind, ind, one, '<', 0.0, "para"), 0);
    EXPECT_EQ(ZLVaddconstr(m, 1, li, one, '<', 2.0, "cap"), 0);
  } else if (name == "rotated") {
    // max x0 with x0^2 <= x1 x2, x1 + x2 <= 2, x1 >= 0.
    double o[3] = {-1, 0, 0};
    ZLVsetdblattrarray(m, "Obj", 0, 3, o);
    ZLVsetdblattrelement(m, "LB", 1, 0.0);
    int qr[2] = {0, 1}, qc[2] = {0, 2};
    double qv[2] = {1, -1};
    EXPECT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 2, qr, qc, qv, '<', 0.0, "rot"), 0);
    int ri[2] = {1, 2};
    EXPECT_EQ(ZLVaddconstr(m, 2, ri, one, '<', 2.0, "sum"), 0);
  }
  EXPECT_EQ(ZLVupdatemodel(m), 0);
  return m;
}

TEST(Qcp, ConvexModelsSolveAtTheirOptimumWithTheirDuals) {
  const double r = std::sqrt(0.5);
  const std::vector<qcpcase> cases = {
      // min x0 + x1 on the unit disc: x = -(r, r), multiplier -1/(2r) = -r.
      {"disc", ZLV_OPTIMAL, -std::sqrt(2.0), {-r, -r}, -r},
      {"maxdisc", ZLV_OPTIMAL, std::sqrt(2.0), {-r, -r}, r},
      // The nearest point (2, 1)/sqrt(5): multiplier 1 - sqrt(5).
      {"nearest",
       ZLV_OPTIMAL,
       6 - 2 * std::sqrt(5.0),
       {2 / std::sqrt(5.0), 1 / std::sqrt(5.0)},
       1 - std::sqrt(5.0)},
      {"paraboloid", ZLV_OPTIMAL, -2.0, {-1, -1}, -0.5},
      {"rotated", ZLV_OPTIMAL, -1.0, {1, NAN}, -0.5},
      {"infeasible", ZLV_INFEASIBLE, NAN, {}, NAN},
  };
  const std::vector<std::vector<std::pair<const char *, const char *>>> settings = {
      {},
      {{"QCPDual", "1"}},
      {{"Method", "2"}, {"QCPDual", "1"}},
      {{"Presolve", "0"}},
      {{"ZELV_PAR_SOCPOUTER", "1"}},
  };
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  for (size_t s = 0; s < settings.size(); ++s) {
    for (const qcpcase &c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << " setting " << s);
      ZLVmodel *m = build(env, c.name);
      ZLVenv *menv = ZLVgetenv(m);
      bool duals = false, outer = false;
      for (auto [p, v] : settings[s]) {
        ASSERT_EQ(ZLVsetparam(menv, p, v), 0) << p;
        duals = duals || std::string(p) == "QCPDual";
        outer = outer || std::string(p) == "ZELV_PAR_SOCPOUTER";
      }
      const double tol = outer ? 1e-5 : 1e-6;
      ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(menv);
      int status = 0;
      ZLVgetintattr(m, "Status", &status);
      EXPECT_EQ(status, c.status);
      if (status == ZLV_OPTIMAL) {
        double value = NAN, x[3] = {NAN, NAN, NAN};
        ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &value), 0);
        ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 3, x), 0);
        EXPECT_NEAR(value, c.optimum, tol * (1 + std::fabs(c.optimum)));
        for (size_t j = 0; j < c.x.size(); ++j) {
          if (!std::isnan(c.x[j])) {
            EXPECT_NEAR(x[j], c.x[j], outer ? 1e-3 : 1e-5) << j;
          }
        }
        double qcpi = NAN;
        const int rc = ZLVgetdblattrarray(m, "QCPi", 0, 1, &qcpi);
        if (duals) {
          ASSERT_EQ(rc, 0);
          EXPECT_NEAR(qcpi, c.qcpi, 1e-5);
        } else {
          EXPECT_EQ(rc, ZLV_ERROR_DATA_NOT_AVAILABLE);
        }
      }
      ZLVfreemodel(m);
    }
  }
  ZLVfreeenv(env);
}

// Random convex QCPs with a planted optimum: constraints x'Q_i x + a_i'x <= r_i with dense
// positive definite Q_i (the rewrite factors them into cones), the first ones active at a chosen
// x* with multipliers l_i > 0, the others slack, likewise linear rows (multipliers mu) and an
// upper bound (nu); the objective c = -sum l_i grad g_i(x*) - sum mu_r a_r - nu e_0 makes x* the
// unique optimum (KKT conditions of a convex model), with QCPi = -l, Pi = -mu, RC_0 = -nu.
// The objective's constant in both senses, with and without presolve: max 2y - y^2 + 5 (min
// -2y + y^2 - 5) over y + y^2 <= 1, y in [-1, 1]; the constraint holds y at (sqrt(5) - 1) / 2,
// where y^2 = 1 - y and the objective 2y - y^2 + 5 is 3y + 4.
// The rewrite into cones moves the quadratic objective into a constraint and gives its constant
// a half; a maximisation once got that constant with the wrong sign (ObjVal off by twice it).
TEST(Qcp, ObjectiveConstantKeepsItsSignInBothSenses) {
  const double y = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int sense : {1, -1}) {
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE(::testing::Message() << "sense " << sense << " presolve " << presolve);
      ZLVenv *env = nullptr;
      ASSERT_EQ(ZLVemptyenv(&env), 0);
      ZLVsetintparam(env, "OutputFlag", 0);
      ZLVsetintparam(env, "Presolve", presolve);
      ASSERT_EQ(ZLVstartenv(env), 0);
      ZLVmodel *m = nullptr;
      double lb = -1, ub = 1, obj = 2.0 * sense;
      ASSERT_EQ(ZLVnewmodel(env, &m, "objcon", 1, &obj, &lb, &ub, nullptr, nullptr), 0);
      int col = 0;
      double qv = -1.0 * sense, one = 1.0;
      ASSERT_EQ(ZLVaddqpterms(m, 1, &col, &col, &qv), 0);
      ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", 5.0 * sense), 0);
      ASSERT_EQ(ZLVsetintattr(m, "ModelSense", -sense), 0);
      ASSERT_EQ(ZLVaddqconstr(m, 1, &col, &one, 1, &col, &col, &one, '<', 1.0, nullptr), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      int status = 0;
      ZLVgetintattr(m, "Status", &status);
      ASSERT_EQ(status, ZLV_OPTIMAL);
      double objval = 0, x = 0;
      ZLVgetdblattr(m, "ObjVal", &objval);
      ZLVgetdblattrelement(m, "X", 0, &x);
      // sense 1: maximise 2y - y^2 + 5; sense -1: minimise -2y + y^2 - 5, the same point.
      const double expect = sense * (2 * y - y * y + 5);
      EXPECT_NEAR(x, y, 1e-5);
      EXPECT_NEAR(objval, expect, 1e-5);
      EXPECT_NEAR(objval, sense * (2 * x - x * x + 5), 1e-5);
      ZLVfreemodel(m);
      ZLVfreeenv(env);
    }
  }
}

TEST(Qcp, PlantedOptimaOfDenseConvexConstraints) {
  const int n = 12, k = 4, active = 2;
  for (int seed : {1, 2, 3}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> xs(n), c(n, 0.0), lambda(k, 0.0);
    for (double &v : xs) v = u(gen);
    ZLVenv *env = nullptr;
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    ZLVmodel *m = nullptr;
    std::vector<double> lb(n, -1e100);
    ASSERT_EQ(ZLVnewmodel(env, &m, "planted", n, nullptr, lb.data(), nullptr, nullptr, nullptr), 0);
    for (int q = 0; q < k; ++q) {
      // Q = F'F + 0.1 I.
      std::vector<double> F(n * n), Q(n * n, 0.0), a(n);
      for (double &v : F) v = u(gen);
      for (double &v : a) v = u(gen);
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          for (int l = 0; l < n; ++l) Q[i * n + j] += F[l * n + i] * F[l * n + j];
        }
        Q[i * n + i] += 0.1;
      }
      double g = 0;
      std::vector<double> grad(n);
      for (int i = 0; i < n; ++i) {
        grad[i] = a[i];
        g += a[i] * xs[i];
        for (int j = 0; j < n; ++j) {
          g += Q[i * n + j] * xs[i] * xs[j];
          grad[i] += 2 * Q[i * n + j] * xs[j];
        }
      }
      const double rhs = q < active ? g : g + 1.0;
      if (q < active) {
        lambda[q] = 0.5 + q;
        for (int i = 0; i < n; ++i) c[i] -= lambda[q] * grad[i];
      }
      std::vector<int> qr, qc, li(n);
      std::vector<double> qv;
      for (int i = 0; i < n; ++i) {
        li[i] = i;
        for (int j = i; j < n; ++j) {
          qr.push_back(i);
          qc.push_back(j);
          qv.push_back(i == j ? Q[i * n + i] : 2 * Q[i * n + j]);
        }
      }
      ASSERT_EQ(ZLVaddqconstr(m, n, li.data(), a.data(), static_cast<int>(qv.size()), qr.data(),
                              qc.data(), qv.data(), '<', rhs, nullptr),
                0);
    }
    // Linear rows a'x <= b, the first two active with multipliers mu, and column 0 at an active
    // upper bound with multiplier nu.
    const int rows = 3;
    std::vector<double> mu = {0.7, 1.3, 0.0};
    for (int r = 0; r < rows; ++r) {
      std::vector<int> ind(n);
      std::vector<double> a(n);
      double act = 0;
      for (int i = 0; i < n; ++i) {
        ind[i] = i;
        a[i] = u(gen);
        act += a[i] * xs[i];
        c[i] -= mu[r] * a[i];
      }
      ASSERT_EQ(ZLVaddconstr(m, n, ind.data(), a.data(), '<', r < 2 ? act : act + 1, nullptr), 0);
    }
    const double nu = 0.9;
    c[0] -= nu;
    ASSERT_EQ(ZLVsetdblattrelement(m, "UB", 0, xs[0]), 0);
    ASSERT_EQ(ZLVsetdblattrarray(m, "Obj", 0, n, c.data()), 0);
    ZLVenv *menv = ZLVgetenv(m);
    ZLVsetintparam(menv, "QCPDual", 1);
    // The multipliers are as accurate as the point they are taken at.
    ZLVsetdblparam(menv, "BarQCPConvTol", 1e-9);
    ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(menv);
    int status = 0;
    ZLVgetintattr(m, "Status", &status);
    ASSERT_EQ(status, ZLV_OPTIMAL);
    double value = NAN, want = 0;
    for (int i = 0; i < n; ++i) want += c[i] * xs[i];
    std::vector<double> x(n), qcpi(k);
    ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &value), 0);
    ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, n, x.data()), 0);
    EXPECT_NEAR(value, want, 1e-6 * (1 + std::fabs(want)));
    // A linear objective is flat to second order along the active constraints: the point is as
    // close as the square root of the objective's accuracy.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xs[i], 1e-3) << i;
    ASSERT_EQ(ZLVgetdblattrarray(m, "QCPi", 0, k, qcpi.data()), 0);
    for (int q = 0; q < k; ++q) EXPECT_NEAR(qcpi[q], -lambda[q], 1e-4) << q;
    std::vector<double> pi(rows), rc(n);
    ASSERT_EQ(ZLVgetdblattrarray(m, "Pi", 0, rows, pi.data()), 0);
    ASSERT_EQ(ZLVgetdblattrarray(m, "RC", 0, n, rc.data()), 0);
    for (int r = 0; r < rows; ++r) EXPECT_NEAR(pi[r], -mu[r], 1e-4) << r;
    EXPECT_NEAR(rc[0], -nu, 1e-4);
    for (int i = 1; i < n; ++i) EXPECT_NEAR(rc[i], 0.0, 1e-4) << i;
    ZLVfreemodel(m);
    ZLVfreeenv(env);
  }
}

}  // namespace

namespace {

// A seeded convex QCP with a planted ray: columns with random bounds, one to three constraints
// (L x)'(L x) + a'x <= b and up to three rows through a random point x0, so the model is
// feasible; one column r without an upper bound has a negative cost, no quadratic term, a
// coefficient <= 0 in every quadratic constraint and a coefficient that keeps each row as x_r
// grows. Raising x_r from x0 keeps every constraint and lowers the objective without limit.
ZLVmodel *seededunbounded(ZLVenv *env, unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int n = pick(2, 6), r = pick(0, n - 1);
  std::vector<double> lb(n), ub(n), c(n), x0(n);
  for (int j = 0; j < n; ++j) {
    const int kind = pick(0, 2);
    lb[j] = kind == 0 ? 0.0 : kind == 1 ? -pick(1, 5) : -1e100;
    ub[j] = pick(0, 1) == 0 ? 1e100 : pick(1, 6);
    c[j] = pick(-5, 5);
    const double lo = lb[j] > -1e99 ? lb[j] : -3, up = ub[j] < 1e99 ? ub[j] : lo + 6;
    x0[j] = lo + (up - lo) * pick(1, 9) / 10.0;
  }
  ub[r] = 1e100;
  c[r] = -pick(1, 5);
  ZLVmodel *m = nullptr;
  EXPECT_EQ(ZLVnewmodel(env, &m, "ray", n, c.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  if (m == nullptr) return nullptr;
  const int nq = pick(1, 3);
  for (int q = 0; q < nq; ++q) {
    const int k = pick(1, n);
    std::vector<double> L(static_cast<size_t>(k) * n), a(n);
    for (double &v : L) v = pick(0, 1) == 0 ? 0.0 : pick(-2, 2);
    for (int t = 0; t < k; ++t) L[t * n + r] = 0;
    // At least one quadratic term: a column other than r in the first row of L.
    L[(r + 1) % n] = pick(1, 2);
    for (double &v : a) v = pick(0, 1) == 0 ? 0.0 : pick(-2, 2);
    a[r] = -pick(0, 2);
    // Q = L'L, terms of the upper triangle (off-diagonal ones count twice).
    std::vector<int> qr, qc, li;
    std::vector<double> qv, lv;
    double g = 0;
    for (int i = 0; i < n; ++i) {
      g += a[i] * x0[i];
      if (a[i] != 0) li.push_back(i), lv.push_back(a[i]);
      for (int j = i; j < n; ++j) {
        double h = 0;
        for (int t = 0; t < k; ++t) h += L[t * n + i] * L[t * n + j];
        g += (i == j ? 1 : 2) * h * x0[i] * x0[j];
        if (h == 0) continue;
        qr.push_back(i);
        qc.push_back(j);
        qv.push_back(i == j ? h : 2 * h);
      }
    }
    EXPECT_EQ(ZLVaddqconstr(m, static_cast<int>(li.size()), li.data(), lv.data(),
                            static_cast<int>(qv.size()), qr.data(), qc.data(), qv.data(), '<',
                            g + pick(0, 3), nullptr),
              0);
  }
  const int rows = pick(0, 3);
  for (int i = 0; i < rows; ++i) {
    const char sense = pick(0, 1) == 0 ? '<' : '>';
    std::vector<int> ind;
    std::vector<double> val;
    double act = 0;
    for (int j = 0; j < n; ++j) {
      int v = pick(0, 1) == 0 ? 0 : pick(-3, 3);
      if (j == r) v = sense == '<' ? -pick(0, 3) : pick(0, 3);
      if (v == 0) continue;
      ind.push_back(j);
      val.push_back(v);
      act += v * x0[j];
    }
    const double rhs = sense == '<' ? act + pick(0, 2) : act - pick(0, 2);
    EXPECT_EQ(ZLVaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs,
                           nullptr),
              0);
  }
  EXPECT_EQ(ZLVupdatemodel(m), 0);
  return m;
}

}  // namespace

// Unbounded convex QCPs end Unbounded (or infeasible-or-unbounded), never with numerical
// trouble or sub-optimal, at default settings, without presolve, on one thread and in the
// homogeneous form. The presolved cone model's iterates ran away along the ray while the
// homogeneous form wandered without a certificate (a ray of a rotated cone's recession lies on
// the cone's boundary), ending Sub-optimal or Numeric. The same models with two contradicting
// rows x_j <= t and x_j >= t + 1 end Infeasible (or infeasible-or-unbounded), and so does a
// small model whose rows contradict on a column of a quadratic constraint's linear part: without
// presolve its cone model stalled short of its rows and ended in numerical trouble.
TEST(Qcp, SeededUnboundedAndInfeasibleModelsEndSo) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  const struct {
    const char *name;
    int presolve, threads, homogeneous;
  } settings[] = {{"default", -1, 0, -1},
                  {"Presolve 0", 0, 0, -1},
                  {"Threads 1", -1, 1, -1},
                  {"BarHomogeneous 1", -1, 0, 1}};
  for (bool infeasible : {false, true}) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
      ZLVmodel *m = seededunbounded(env, seed);
      ASSERT_NE(m, nullptr);
      if (infeasible) {
        int n = 0;
        ZLVgetintattr(m, "NumVars", &n);
        int j = static_cast<int>(seed % static_cast<unsigned>(n));
        double one = 1, t = static_cast<double>(seed % 5) - 2;
        ASSERT_EQ(ZLVaddconstr(m, 1, &j, &one, '<', t, nullptr), 0);
        ASSERT_EQ(ZLVaddconstr(m, 1, &j, &one, '>', t + 1, nullptr), 0);
        ASSERT_EQ(ZLVupdatemodel(m), 0);
      }
      ZLVenv *menv = ZLVgetenv(m);
      for (const auto &s : settings) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " " << s.name
                                          << (infeasible ? " infeasible" : ""));
        ZLVsetintparam(menv, "Presolve", s.presolve);
        ZLVsetintparam(menv, "Threads", s.threads);
        ZLVsetintparam(menv, "BarHomogeneous", s.homogeneous);
        ASSERT_EQ(ZLVreset(m, 0), 0);
        ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(menv);
        int status = 0;
        ZLVgetintattr(m, "Status", &status);
        const int expected = infeasible ? ZLV_INFEASIBLE : ZLV_UNBOUNDED;
        EXPECT_TRUE(status == expected || status == ZLV_INF_OR_UNBD) << status;
      }
      ZLVfreemodel(m);
    }
  }
  // min -4 x0 - 5 x1 over -2 x0 >= 0, -2 x0 <= -1, -3 x1 <= 3, 4 x1^2 - x0 + 2 x1 <= 13 with
  // x0 in [0, 2], x1 <= 1: the rows ask x0 <= 0 and x0 >= 0.5.
  for (const auto &s : settings) {
    SCOPED_TRACE(s.name);
    double obj[2] = {-4, -5}, lb[2] = {0, -1e100}, ub[2] = {2, 1};
    ZLVmodel *m = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &m, "rows", 2, obj, lb, ub, nullptr, nullptr), 0);
    int c0 = 0, c1 = 1;
    double two = -2, three = -3;
    ASSERT_EQ(ZLVaddconstr(m, 1, &c0, &two, '>', 0.0, nullptr), 0);
    ASSERT_EQ(ZLVaddconstr(m, 1, &c0, &two, '<', -1.0, nullptr), 0);
    ASSERT_EQ(ZLVaddconstr(m, 1, &c1, &three, '<', 3.0, nullptr), 0);
    int li[2] = {0, 1}, qi = 1;
    double lv[2] = {-1, 2}, qv = 4;
    ASSERT_EQ(ZLVaddqconstr(m, 2, li, lv, 1, &qi, &qi, &qv, '<', 13.0, nullptr), 0);
    ZLVenv *menv = ZLVgetenv(m);
    ZLVsetintparam(menv, "Presolve", s.presolve);
    ZLVsetintparam(menv, "Threads", s.threads);
    ZLVsetintparam(menv, "BarHomogeneous", s.homogeneous);
    ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(menv);
    int status = 0;
    ZLVgetintattr(m, "Status", &status);
    EXPECT_TRUE(status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) << status;
    ZLVfreemodel(m);
  }
  // Unbounded models without a ray: along d (Q d = 0) the constraint's linear part falls, so
  // the slack grows linearly and lets a second direction of falling cost grow with its square
  // root; no direction of the recession problem has a negative cost, and the solves ended
  // sub-optimal or in numerical trouble at every setting. The twin with the second direction
  // closed has an optimum and is never reported unbounded.
  //   "paraboloid in x2, x3": min -3 x0 + 2 x1 - x2 + x3 + 3 x4 + 3 x5 over
  //     2 x1 - 2 x3 + q(x) <= 16 with x0, x2 >= 0, x1 >= -5, x3, x4 free, x5 <= 1;
  //     x = (0, 0, t, t, 0, -u) with t = 2 u^2 is feasible, objective -3 u.
  //   "x3 falling": min -2 x0 - x1 + 5 x2 + 3 x4 over x3 + 2 x4 <= -2, x1 - 3 x3 >= -1,
  //     3 x2 + 3 x4 <= 6, x0 + x3 + 9 x0^2 - 8 x0 x1 - 12 x0 x2 + 5 x1^2 + 8 x2^2 <= 6 with
  //     x0 in [-3, 4], x1 >= 0, x2 in [0, 4], x3 <= 6, x4 >= -3: x3 -> -inf lets x1 grow.
  //   "x3 falling, x1 capped": the same with x1 <= 10 (every column but x3 bounded, x3 free
  //     of cost).
  //   "second constraint off the path": x3 (free of cost) lowers the first constraint and
  //     lets x2 fall (cost 4); the second constraint, (3 x1 - 3 x4 + x5)^2 plus a linear part,
  //     holds neither x2 nor x3 and no direction lowers it: the path must leave it alone
  //     instead of asking it for slack. Its twin caps x2 at -10.
  struct qcon {
    std::vector<int> qr, qc;
    std::vector<double> qv;
    std::vector<double> lin;
    double qrhs;
  };
  struct pathcase {
    const char *name;
    bool unbounded;
    std::vector<double> obj, lb, ub;
    std::vector<std::vector<double>> rows;
    std::string senses;
    std::vector<double> rhs;
    std::vector<qcon> qcons;
  };
  const double inf = 1e100;
  const std::vector<pathcase> paths = {
      {"paraboloid in x2, x3",
       true,
       {-3, 2, -1, 1, 3, 3},
       {0, -5, 0, -inf, -inf, -inf},
       {inf, inf, inf, inf, inf, 1},
       {},
       "",
       {},
       {{{0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 5},
         {0, 2, 3, 4, 5, 1, 2, 3, 2, 3, 4, 3, 4, 4, 5},
         {5, 4, -4, 4, -4, 1, -4, 4, 5, -10, 2, 5, -2, 1, 4},
         {0, 2, 0, -2, 0, 0},
         16}}},
      {"x3 falling",
       true,
       {-2, -1, 5, 0, 3},
       {-3, 0, 0, -inf, -3},
       {4, inf, 4, 6, inf},
       {{0, 0, 0, 1, 2}, {0, 1, 0, -3, 0}, {0, 0, 3, 0, 3}},
       "<><",
       {-2, -1, 6},
       {{{0, 0, 0, 1, 2}, {0, 1, 2, 1, 2}, {9, -8, -12, 5, 8}, {1, 0, 0, 1, 0}, 6}}},
      {"x3 falling, x1 capped",
       false,
       {-2, -1, 5, 0, 3},
       {-3, 0, 0, -inf, -3},
       {4, 10, 4, 6, inf},
       {{0, 0, 0, 1, 2}, {0, 1, 0, -3, 0}, {0, 0, 3, 0, 3}},
       "<><",
       {-2, -1, 6},
       {{{0, 0, 0, 1, 2}, {0, 1, 2, 1, 2}, {9, -8, -12, 5, 8}, {1, 0, 0, 1, 0}, 6}}},
        {"second constraint off the path",
       true,
       {-4, -1, 4, 0, -3, -3},
       {-0.5, -2, -inf, 1, -inf, -1},
       {1.5, -2, 0, inf, inf, inf},
       {{1, 0, 3, 0, 2, -1}, {-4, 3, 0, 0, 0, 4}},
       "<<",
       {2.5, -8},
       {{{0, 0, 0, 1, 1, 2}, {0, 1, 2, 1, 2, 2}, {8, -4, 4, 1, -2, 1}, {1, 3, 2, -1, 0, -1}, -4.5},
        {{1, 1, 1, 4, 4, 5}, {1, 4, 5, 4, 5, 5}, {9, -18, 6, 9, -6, 1}, {-3, 2, 0, 0, 2, -3}, 266.5}}},
      {"second constraint off the path, x2 capped",
       false,
       {-4, -1, 4, 0, -3, -3},
       {-0.5, -2, -10, 1, -inf, -1},
       {1.5, -2, 0, inf, inf, inf},
       {{1, 0, 3, 0, 2, -1}, {-4, 3, 0, 0, 0, 4}},
       "<<",
       {2.5, -8},
       {{{0, 0, 0, 1, 1, 2}, {0, 1, 2, 1, 2, 2}, {8, -4, 4, 1, -2, 1}, {1, 3, 2, -1, 0, -1}, -4.5},
        {{1, 1, 1, 4, 4, 5}, {1, 4, 5, 4, 5, 5}, {9, -18, 6, 9, -6, 1}, {-3, 2, 0, 0, 2, -3}, 266.5}}},
  };
  for (const auto &t : paths) {
    for (const auto &s : settings) {
      SCOPED_TRACE(std::string(t.name) + " " + s.name);
      const int n = static_cast<int>(t.obj.size());
      std::vector<double> obj = t.obj, lb = t.lb, ub = t.ub;
      ZLVmodel *m = nullptr;
      ASSERT_EQ(ZLVnewmodel(env, &m, "path", n, obj.data(), lb.data(), ub.data(), nullptr,
                            nullptr),
                0);
      for (size_t i = 0; i < t.rows.size(); ++i) {
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
          if (t.rows[i][j] != 0) ind.push_back(j), val.push_back(t.rows[i][j]);
        }
        ASSERT_EQ(ZLVaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(),
                               t.senses[i], t.rhs[i], nullptr),
                  0);
      }
      for (const qcon &q : t.qcons) {
        std::vector<int> li, qr = q.qr, qc = q.qc;
        std::vector<double> lv, qv = q.qv;
        for (int j = 0; j < n; ++j) {
          if (q.lin[j] != 0) li.push_back(j), lv.push_back(q.lin[j]);
        }
        ASSERT_EQ(ZLVaddqconstr(m, static_cast<int>(li.size()), li.data(), lv.data(),
                                static_cast<int>(qr.size()), qr.data(), qc.data(), qv.data(), '<',
                                q.qrhs, nullptr),
                  0);
      }
      ZLVenv *menv = ZLVgetenv(m);
      ZLVsetintparam(menv, "Presolve", s.presolve);
      ZLVsetintparam(menv, "Threads", s.threads);
      ZLVsetintparam(menv, "BarHomogeneous", s.homogeneous);
      ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(menv);
      int status = 0;
      ZLVgetintattr(m, "Status", &status);
      if (t.unbounded) {
        EXPECT_TRUE(status == ZLV_UNBOUNDED || status == ZLV_INF_OR_UNBD) << status;
      } else {
        EXPECT_NE(status, ZLV_UNBOUNDED);
        EXPECT_NE(status, ZLV_INF_OR_UNBD);
        EXPECT_NE(status, ZLV_INFEASIBLE);
      }
      ZLVfreemodel(m);
    }
  }
  ZLVfreeenv(env);
}

namespace {

// One quadratic form sum v x_r x_c as a term list.
struct qterms {
  std::vector<int> r, c;
  std::vector<double> v;
};

qterms upper(const std::vector<std::vector<double>> &t) {
  qterms q;
  int k = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    for (size_t j = 0; j < t[i].size(); ++j, ++k) {
      q.r.push_back(static_cast<int>(i));
      q.c.push_back(static_cast<int>(i + j));
      q.v.push_back(t[i][j]);
    }
  }
  return q;
}

double quadvalue(const qterms &q, const std::vector<double> &x) {
  double s = 0;
  for (size_t t = 0; t < q.v.size(); ++t) s += q.v[t] * x[q.r[t]] * x[q.c[t]];
  return s;
}

}  // namespace

// Convex QCPs with a dense convex quadratic objective whose cone models end with primal and
// dual points on the boundaries of their cones (Nesterov-Todd scaling entries of 1e5 and more).
// In the homogeneous form tau settled near 0.1 while the refinement of the Newton directions
// and the step caps read the residuals per unit tau against the directions' residuals in the
// units of the homogeneous iterate: a direction refined to a tenth of the residual per unit tau
// carried an error as large as the residual itself, the residuals stopped falling just short of
// the tolerance, and the tau part of later directions (a tau equation whose terms of size 100
// cancel to 1e-5) brought the rounding of the cone block in, while a falling tau shrank the
// direction's residual bound below zero so that the step caps never acted. The runs stalled
// and ended Sub-optimal. Every setting of BarHomogeneous now ends Optimal at the optimum (found
// independently with a sequential quadratic programming solve). The data keep their binary
// values: written in decimal they round, and the rounded models solve at once.
TEST(Qcp, HomogeneousFormReachesTheOptimumWhenTauSettlesFarBelowOne) {
  const double inf = ZLV_INFINITY;
  struct qcpmodel {
    const char *name;
    std::vector<double> lb, ub, c;
    std::vector<std::vector<double>> rows;
    std::string senses;
    std::vector<double> rhs;
    qterms q;  // objective
    std::vector<qterms> qc;
    std::vector<std::vector<double>> qclin;
    std::vector<double> qcrhs;
    double optimum;
  };
  const std::vector<qcpmodel> models = {
      {"equality rows",
       {-inf, 0.0, -2.0, 0.0, -1.0, -3.0},
       {inf, inf, 1.0, inf, 4.0, 2.0},
       {-7.0, -9.0, 2.0, 9.0, 0.0, 4.0},
       {{0, -5, 0, 3, 4, 1},
        {0, 5, -2, 0, 0, -5},
        {0, 2, 0, 5, 5, 4},
        {0, 0, 0, 4, -3, 0},
        {0, 0, -2, 0, 0, 0}},
       "=>>=>",
       {10.8, 14.1, 13.900000000000002, 18.8, 1.6},
       upper({{1.6960000000000002, 1.5519999999999998, 2.0120000000000005, 2.7960000000000003,
               -0.272, -1.58},
              {1.04, 0.04800000000000004, 1.5480000000000003, 0.6600000000000001,
               -0.1519999999999999},
              {1.564, 1.2080000000000002, -1.1640000000000001, -1.62},
              {1.852, 0.5359999999999999, -0.324},
              {0.844, 1.4680000000000002},
              {1.2640000000000002}}),
       {upper({{0.6599999999999999, 0.25999999999999995, 0.42, 0.45999999999999996, 0.85,
                -0.42000000000000004},
               {1.95, 2.0700000000000003, 0.15999999999999998, 4.33, 1.52},
               {0.87, -0.2, 3.6699999999999995, 0.17},
               {0.7800000000000001, 1.25, 0.4},
               {5.135000000000001, 0.5900000000000001},
               {0.6500000000000001}}),
        upper({{3.245, -2.11, 1.43, -1.1600000000000006, -0.3300000000000001, 3.1700000000000004},
               {1.425, -0.73, 2.3399999999999994, -0.35999999999999993, -1.2799999999999998},
               {0.76, 0.5999999999999999, 0.5599999999999999, 2.05},
               {2.955, 0.6200000000000001, 1.53},
               {1.435, 2.2600000000000002},
               {4.97}})},
       {{2, -3, 1, -3, 3, -2}, {-2, -1, 1, 3, 0, -3}},
       {23.79, 74.88},
       74.2140633},
      {"inequality rows",
       {-1.0, -inf, -inf, -1.0, 0.0, -inf, -6.0},
       {1.0, 2.0, 0.0, 3.0, 7.0, inf, 3.0},
       {5.0, -9.0, -8.0, 8.0, 1.0, -1.0, 7.0},
       {{-1, 0, 0, -1, 1, -2, 0},
        {0, 0, 0, 0, 2, 4, 0},
        {0, 0, 0, 0, -3, 2, 0},
        {0, 0, -1, 0, 0, 0, -4}},
       "<><>",
       {6.3999999999999995, 10.6, -16.599999999999998, 21.700000000000003},
       upper({{1.1960000000000002, 0.3880000000000001, -0.184, -0.4600000000000001, -1.156, -0.512,
               0.39199999999999996},
              {1.504, 1.1, -0.3080000000000001, -1.128, -1.4800000000000002, -0.6679999999999998},
              {1.292, -0.8280000000000002, -0.908, -0.6600000000000001, 1.1160000000000003},
              {1.54, -0.012000000000000056, -1.5200000000000002, -1.3120000000000003},
              {1.48, 1.3440000000000003, 0.588},
              {1.866, 0.8040000000000003},
              {1.5040000000000002}}),
       {upper({{6.175, 3.5100000000000002, -3.6100000000000003, 1.4000000000000001,
                -0.9199999999999996, 3.1400000000000006, 1.3},
               {8.575000000000001, -0.30000000000000027, 13.17, 0.31000000000000016,
                -3.2600000000000002, -0.9500000000000003},
               {2.435, -0.9500000000000001, 2.74, 0.19999999999999973, 0.2500000000000001},
               {6.47, -0.13000000000000017, -4.96, -0.5599999999999997},
               {2.405, 3.7, -1.7699999999999998},
               {4.2, -1.6200000000000006},
               {2.2050000000000005}}),
        upper({{3.1550000000000002, -1.04, 1.0100000000000005, 2.6, 0.3800000000000001,
                0.8500000000000001, 2.78},
               {6.304999999999999, 0.5199999999999997, -9.97, -0.6599999999999999, 7.01,
                -5.800000000000001},
               {2.055, -1.7200000000000002, 0.03999999999999998, -0.8099999999999999,
                -2.0999999999999996},
               {5.4799999999999995, -1.6431300764452317e-16, -4.02, 7.369999999999999},
               {2.18, -2.33, 1.9400000000000002},
               {4.29, -1.9900000000000007},
               {3.915}})},
       {{1, 1, -3, -1, 1, 2, 2}, {-2, 1, -3, 2, 3, 2, 2}},
       {171.63, 160.69},
       29.9642528},
  };
  const std::vector<std::pair<const char *, int>> settings = {
      {"default", -1}, {"BarHomogeneous 0", 0}, {"BarHomogeneous 1", 1}};
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  for (const qcpmodel &t : models) {
    for (const auto &s : settings) {
      SCOPED_TRACE(std::string(t.name) + " " + s.first);
      const int n = static_cast<int>(t.c.size());
      std::vector<double> lb = t.lb, ub = t.ub, c = t.c;
      ZLVmodel *m = nullptr;
      ASSERT_EQ(ZLVnewmodel(env, &m, "tau", n, c.data(), lb.data(), ub.data(), nullptr, nullptr),
                0);
      for (size_t i = 0; i < t.rows.size(); ++i) {
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
          if (t.rows[i][j] != 0) ind.push_back(j), val.push_back(t.rows[i][j]);
        }
        ASSERT_EQ(ZLVaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), t.senses[i],
                               t.rhs[i], nullptr),
                  0);
      }
      for (size_t k = 0; k < t.qc.size(); ++k) {
        std::vector<int> li(n), qr = t.qc[k].r, qcc = t.qc[k].c;
        std::vector<double> lv = t.qclin[k], qv = t.qc[k].v;
        for (int j = 0; j < n; ++j) li[j] = j;
        ASSERT_EQ(ZLVaddqconstr(m, n, li.data(), lv.data(), static_cast<int>(qv.size()), qr.data(),
                                qcc.data(), qv.data(), '<', t.qcrhs[k], nullptr),
                  0);
      }
      std::vector<int> qr = t.q.r, qcc = t.q.c;
      std::vector<double> qv = t.q.v;
      ASSERT_EQ(ZLVaddqpterms(m, static_cast<int>(qv.size()), qr.data(), qcc.data(), qv.data()), 0);
      ZLVenv *menv = ZLVgetenv(m);
      ZLVsetintparam(menv, "Method", 2);
      ZLVsetintparam(menv, "BarHomogeneous", s.second);
      ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(menv);
      int status = 0;
      ZLVgetintattr(m, "Status", &status);
      EXPECT_EQ(status, ZLV_OPTIMAL);
      std::vector<double> x(n);
      double value = NAN;
      ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, n, x.data()), 0);
      ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &value), 0);
      // The point keeps the bounds, the rows and the quadratic rows within the feasibility
      // tolerance (read per unit of the right-hand side), and its objective is the optimum to
      // the barrier's relative tolerance.
      const double tol = 1e-6;
      for (int j = 0; j < n; ++j) {
        EXPECT_GE(x[j], lb[j] - tol) << j;
        EXPECT_LE(x[j], ub[j] + tol) << j;
      }
      for (size_t i = 0; i < t.rows.size(); ++i) {
        double act = 0;
        for (int j = 0; j < n; ++j) act += t.rows[i][j] * x[j];
        const double room = tol * (1 + std::fabs(t.rhs[i]));
        if (t.senses[i] == '=') {
          EXPECT_NEAR(act, t.rhs[i], room) << i;
        } else if (t.senses[i] == '>') {
          EXPECT_GE(act, t.rhs[i] - room) << i;
        } else {
          EXPECT_LE(act, t.rhs[i] + room) << i;
        }
      }
      for (size_t k = 0; k < t.qc.size(); ++k) {
        double act = quadvalue(t.qc[k], x);
        for (int j = 0; j < n; ++j) act += t.qclin[k][j] * x[j];
        EXPECT_LE(act, t.qcrhs[k] + tol * (1 + std::fabs(t.qcrhs[k]))) << k;
      }
      double f = quadvalue(t.q, x);
      for (int j = 0; j < n; ++j) f += c[j] * x[j];
      EXPECT_NEAR(f, t.optimum, tol * std::fabs(t.optimum));
      EXPECT_NEAR(value, f, tol * std::fabs(t.optimum));
      ZLVfreemodel(m);
    }
  }
  ZLVfreeenv(env);
}
