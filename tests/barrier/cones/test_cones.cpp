// Second-order cones in the barrier: the step-length rule that keeps a point inside its cone,
// and small cone programs with known optima, with the cone members leading the columns or
// spread among them, in either objective sense.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "barrier/cones/barcone.h"
#include "barrier/barsolve.h"
#include "barrier/ipm/barwork.h"
#include "barrier/ipm/ipm.h"
#include "model/store/mdlrec.h"
#include "model/model.h"
#include "runtime/workctr.h"
#include "env/params/partable.h"
#include "zelvon_c.h"

namespace {

using zelvon::barconemaxstep;

TEST(Cones, MaxStepKeepsThePointInsideItsCone) {
  // The point (2, 1, 0) and the direction (-1, 1, 0): (2 - a)^2 = (1 + a)^2 at a = 0.5.
  const long double lam[3] = {2, 1, 0};
  const double d1[3] = {-1, 1, 0}, zero[3] = {0, 0, 0};
  const double a = barconemaxstep(3, lam, d1, zero, 0.0);
  EXPECT_GT(a, 0.49);
  EXPECT_LE(a, 0.5);
  // The second direction part enters with its weight sigma.
  EXPECT_DOUBLE_EQ(barconemaxstep(3, lam, zero, d1, 1.0), a);
  // A direction into the cone's interior is capped at 1.001, never 1e100.
  const double inward[3] = {1, 0, 0};
  EXPECT_DOUBLE_EQ(barconemaxstep(3, lam, inward, zero, 0.0), 1.001);
  // Random points and directions: the returned step keeps the point strictly inside.
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int t = 0; t < 200; ++t) {
    const int size = 2 + t % 6;
    std::vector<long double> p(size);
    std::vector<double> d(size), z(size, 0.0);
    long double rest = 0;
    for (int i = 1; i < size; ++i) {
      p[i] = u(gen);
      rest += p[i] * p[i];
    }
    p[0] = std::sqrt(rest) + 0.01 + std::fabs(u(gen));
    for (int i = 0; i < size; ++i) d[i] = 3 * u(gen);
    const double s = barconemaxstep(size, p.data(), d.data(), z.data(), 0.0);
    ASSERT_GE(s, 0.0);
    ASSERT_LE(s, 1.001);
    long double h = p[0] + s * d[0], r = 0;
    for (int i = 1; i < size; ++i) r += (p[i] + s * d[i]) * (p[i] + s * d[i]);
    EXPECT_GE(h * h - r, -1e-12L) << t;
    EXPECT_GE(h, 0.0L) << t;
  }
}

// One cone of the given size with the Nesterov-Todd scaling of a random interior pair.
struct onecone {
  int size;
  std::vector<double> x, z;
  std::vector<long double> w, lam, diag, theta;
  std::vector<long double> eta;
  std::vector<int32_t> member, start;
  zelvon::barwork work{};
  onecone(int k, std::mt19937_64 &gen)
      : size(k), x(k), z(k), w(k), lam(k), diag(k), theta(k), eta(1), member(k, 0), start{0, k} {
    std::uniform_real_distribution<double> u(-1, 1);
    auto interior = [&](std::vector<double> &v) {
      double r = 0;
      for (int i = 1; i < k; ++i) {
        v[i] = u(gen);
        r += v[i] * v[i];
      }
      v[0] = std::sqrt(r) + 0.1 + std::fabs(u(gen));
    };
    interior(x);
    interior(z);
    for (int i = 0; i < k; ++i) {
      diag[i] = 0.5 + std::fabs(u(gen));
      theta[i] = 1.0L / diag[i];
    }
    work.ncones = 1;
    work.nconevars = k;
    work.conestart = start.data();
    work.conemember = member.data();
    work.x = x.data();
    work.zl = z.data();
    work.conew = w.data();
    work.conelam = lam.data();
    work.coneeta = eta.data();
    work.conediag = diag.data();
    work.conetheta = theta.data();
    xs.resize(k);
    zs.resize(k);
    work.conexs = xs.data();
    work.conezs = zs.data();
    zelvon::barconescaleinit(&work);
  }
  std::vector<double> xs, zs;
};

TEST(Cones, ScalingIdentities) {
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int k : {2, 3, 6, 15}) {
    SCOPED_TRACE(k);
    onecone c(k, gen);
    for (int t = 0; t < 5; ++t) {
      std::vector<double> v(k);
      for (double &e : v) e = u(gen);
      // W W^-1 = I.
      std::vector<double> a = v;
      zelvon::barconewmul(&c.work, -1, a.data());
      zelvon::barconewmul(&c.work, 1, a.data());
      for (int i = 0; i < k; ++i) EXPECT_NEAR(a[i], v[i], 1e-10 * (1 + std::fabs(v[i])));
      // Type 2 is type 1 twice, type -2 its inverse.
      std::vector<double> once = v, twice = v;
      zelvon::barconewmul(&c.work, 1, once.data());
      zelvon::barconewmul(&c.work, 1, once.data());
      zelvon::barconewmul(&c.work, 2, twice.data());
      for (int i = 0; i < k; ++i) EXPECT_NEAR(once[i], twice[i], 1e-9 * (1 + std::fabs(once[i])));
      zelvon::barconewmul(&c.work, -2, twice.data());
      for (int i = 0; i < k; ++i) EXPECT_NEAR(twice[i], v[i], 1e-9 * (1 + std::fabs(v[i])));
      // The solve with the cone block inverts its product.
      std::vector<double> h = v;
      zelvon::barconehmul(&c.work, h.data());
      zelvon::barconehsolve(&c.work, 0, k, h.data());
      for (int i = 0; i < k; ++i) EXPECT_NEAR(h[i], v[i], 1e-9 * (1 + std::fabs(v[i])));
    }
    // The scaled point lies inside the cone.
    long double r = 0;
    for (int i = 1; i < k; ++i) r += c.lam[i] * c.lam[i];
    EXPECT_GT(c.lam[0] * c.lam[0], r);
  }
}

// min t  s.t.  y = x - c,  a'x = b,  t >= ||y||: the distance from c to the hyperplane a'x = b,
// |a'c - b| / ||a||. Columns: t, x (k), y (k); `spread` moves the cone members behind x.
struct projection {
  int k;
  std::vector<double> a, c;
  double b;
  double distance() const {
    double ac = 0, aa = 0;
    for (int i = 0; i < k; ++i) {
      ac += a[i] * c[i];
      aa += a[i] * a[i];
    }
    return std::fabs(ac - b) / std::sqrt(aa);
  }
};

// `outer` 0 solves with the barrier, 1 to 3 by outer approximation in that mode.
double solveprojection(const projection &p, bool spread, int sense, double tcoef, int *status,
                       int outer = 0) {
  ZLVenv *env = nullptr;
  EXPECT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  EXPECT_EQ(ZLVstartenv(env), 0);
  const int k = p.k;
  const int n = 1 + 2 * k;
  // Positions of t, x_i and y_i.
  std::vector<int> pos(n);
  std::iota(pos.begin(), pos.end(), 0);
  if (spread) {
    for (int i = 0; i < k; ++i) pos[1 + i] = i;  // x first
    pos[0] = k;                                  // then t
    for (int i = 0; i < k; ++i) pos[1 + k + i] = k + 1 + i;
  }
  std::vector<double> obj(n, 0.0), lb(n, -1e100), ub(n, 1e100);
  obj[pos[0]] = tcoef;
  lb[pos[0]] = 0;
  ZLVmodel *model = nullptr;
  EXPECT_EQ(
      ZLVnewmodel(env, &model, "projection", n, obj.data(), lb.data(), ub.data(), nullptr, nullptr),
      0);
  ZLVsetintattr(model, "ModelSense", sense);
  for (int i = 0; i < k; ++i) {
    int ind[2] = {pos[1 + k + i], pos[1 + i]};
    double val[2] = {1, -1};
    EXPECT_EQ(ZLVaddconstr(model, 2, ind, val, '=', -p.c[i], nullptr), 0);
  }
  std::vector<int> ind(k);
  for (int i = 0; i < k; ++i) ind[i] = pos[1 + i];
  std::vector<double> a = p.a;
  EXPECT_EQ(ZLVaddconstr(model, k, ind.data(), a.data(), '=', p.b, nullptr), 0);
  std::vector<int> cone(k + 1);
  cone[0] = pos[0];
  for (int i = 0; i < k; ++i) cone[1 + i] = pos[1 + k + i];
  EXPECT_EQ(ZLVaddcone(model, k + 1, cone.data()), 0);
  ZLVenv *menv = ZLVgetenv(model);
  ZLVsetintparam(menv, "Method", 2);
  ZLVsetintparam(menv, "Presolve", 0);
  if (outer != 0) zelvon::parsetinternalint(menv, zelvon::P_ZELV_PAR_SOCPOUTER, outer);
  EXPECT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(menv);
  ZLVgetintattr(model, "Status", status);
  double value = NAN;
  if (*status != ZLV_OPTIMAL) {
    ZLVfreemodel(model);
    ZLVfreeenv(env);
    return value;
  }
  ZLVgetdblattr(model, "ObjVal", &value);
  // The returned point lies in the cone.
  std::vector<double> x(n, 0.0);
  EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x.data()), 0);
  double r = 0;
  for (int i = 0; i < k; ++i) r += x[pos[1 + k + i]] * x[pos[1 + k + i]];
  EXPECT_GE(x[pos[0]], std::sqrt(r) - (outer != 0 ? 1e-5 : 1e-6));
  ZLVfreemodel(model);
  ZLVfreeenv(env);
  return value;
}

TEST(Cones, ProjectionOntoAHyperplaneHasItsKnownDistance) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(-2, 2);
  for (int k : {1, 2, 5, 12}) {
    projection p{k, std::vector<double>(k), std::vector<double>(k), 0};
    for (int i = 0; i < k; ++i) {
      p.a[i] = u(gen) + (i == 0 ? 3 : 0);
      p.c[i] = u(gen);
    }
    p.b = u(gen) + 4;
    const double want = p.distance();
    for (bool spread : {false, true}) {
      for (int sense : {1, -1}) {
        SCOPED_TRACE(::testing::Message()
                     << "k " << k << " spread " << spread << " sense " << sense);
        int status = 0;
        // max -t has the optimum -distance.
        const double got = solveprojection(p, spread, sense, sense, &status);
        ASSERT_EQ(status, ZLV_OPTIMAL);
        EXPECT_NEAR(got, sense * want, 1e-6 * (1 + want));
      }
    }
  }
  // max t: the cone lets t grow without limit.
  projection p{2, {1, 1}, {0, 0}, 1};
  int status = 0;
  solveprojection(p, false, -1, 1.0, &status);
  EXPECT_TRUE(status == ZLV_UNBOUNDED || status == ZLV_INF_OR_UNBD) << status;
}

TEST(Cones, OuterApproximationReachesTheKnownDistance) {
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(-2, 2);
  for (int k : {1, 3, 8}) {
    projection p{k, std::vector<double>(k), std::vector<double>(k), 0};
    for (int i = 0; i < k; ++i) {
      p.a[i] = u(gen) + (i == 0 ? 3 : 0);
      p.c[i] = u(gen);
    }
    p.b = u(gen) + 4;
    const double want = p.distance();
    for (int mode : {1, 2, 3}) {
      for (bool spread : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "k " << k << " mode " << mode << " spread " << spread);
        int status = 0;
        const double got = solveprojection(p, spread, 1, 1.0, &status, mode);
        ASSERT_EQ(status, ZLV_OPTIMAL);
        EXPECT_NEAR(got, want, 1e-4 * (1 + want));
      }
    }
  }
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(::testing::Message() << "unbounded, mode " << mode);
    projection p{2, {1, 1}, {0, 0}, 1};
    int status = 0;
    solveprojection(p, false, -1, 1.0, &status, mode);
    EXPECT_EQ(status, ZLV_UNBOUNDED);
  }
  // The hyperplane 0'x = 1 is empty: the first pass's LP is infeasible.
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(::testing::Message() << "infeasible, mode " << mode);
    projection p{2, {0, 0}, {0, 0}, 1};
    int status = 0;
    solveprojection(p, false, 1, 1.0, &status, mode);
    EXPECT_EQ(status, ZLV_INFEASIBLE);
  }
}

// A quadratic objective over a cone: the nearest point of the unit disc to (2, 1), with the
// squared distance 6 - 2 sqrt(5) as optimum, by the barrier and by outer approximation (whose
// passes are then QPs), minimised and maximised (max of the negated distance).
TEST(Cones, QuadraticObjectiveOverAConeHasTheSquaredDistance) {
  const double want = 6 - 2 * std::sqrt(5.0);
  for (int outer : {0, 1, 2, 3}) {
    for (int sense : {1, -1}) {
      SCOPED_TRACE(::testing::Message() << "outer " << outer << " sense " << sense);
      ZLVenv *env = nullptr;
      ASSERT_EQ(ZLVemptyenv(&env), 0);
      ZLVsetintparam(env, "OutputFlag", 0);
      ASSERT_EQ(ZLVstartenv(env), 0);
      // Columns t, x, y: t <= 1, ||(x, y)|| <= t; objective sense * ((x-2)^2 + (y-1)^2).
      double obj[3] = {0, -4.0 * sense, -2.0 * sense};
      double lb[3] = {0, -1e100, -1e100};
      double ub[3] = {1, 1e100, 1e100};
      ZLVmodel *model = nullptr;
      ASSERT_EQ(ZLVnewmodel(env, &model, "nearest", 3, obj, lb, ub, nullptr, nullptr), 0);
      ZLVsetintattr(model, "ModelSense", sense);
      ZLVsetdblattr(model, "ObjCon", 5.0 * sense);
      int q[2] = {1, 2};
      double qv[2] = {1.0 * sense, 1.0 * sense};
      ASSERT_EQ(ZLVaddqpterms(model, 2, q, q, qv), 0);
      int cone[3] = {0, 1, 2};
      ASSERT_EQ(ZLVaddcone(model, 3, cone), 0);
      ZLVenv *menv = ZLVgetenv(model);
      ZLVsetintparam(menv, "Presolve", 0);
      ZLVsetintparam(menv, "Method", 2);
      if (outer != 0) zelvon::parsetinternalint(menv, zelvon::P_ZELV_PAR_SOCPOUTER, outer);
      ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(menv);
      int status = 0;
      ZLVgetintattr(model, "Status", &status);
      ASSERT_EQ(status, ZLV_OPTIMAL);
      double value = NAN;
      double x[3] = {0, 0, 0};
      ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &value), 0);
      ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, 3, x), 0);
      EXPECT_NEAR(value, sense * want, 1e-4);
      EXPECT_NEAR(x[1], 2 / std::sqrt(5.0), 1e-3);
      EXPECT_NEAR(x[2], 1 / std::sqrt(5.0), 1e-3);
      ZLVfreemodel(model);
      ZLVfreeenv(env);
    }
  }
}

// Small cone programs with hand-worked optima. `pi` holds the row duals where the optimum is
// smooth in the right-hand sides (the derivative of the optimum; empty: not checked).
struct coneprogram {
  const char *name;
  int sense;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string senses;
  std::vector<double> rhs;
  std::vector<std::vector<int>> cones;
  double optimum;
  std::vector<double> x;
  std::vector<double> pi;
};

std::vector<coneprogram> coneprograms() {
  const double INF = 1e100, r2 = std::sqrt(2.0), h = std::sqrt(0.5);
  return {
      // min t, t >= ||(x1, x2)||, x1 + x2 = 2: x = (1, 1), t = sqrt 2, dual sqrt 2 / 2.
      {"nearest point of a line", 1, {1, 0, 0}, {0, -INF, -INF}, {INF, INF, INF},
       {{0, 1, 1}}, "=", {2}, {{0, 1, 2}}, r2, {r2, 1, 1}, {h}},
      // max x1 + x2 over the disc of radius t <= 1 (a row), x1 below a loose upper bound.
      {"disc under a row", -1, {0, 1, 1}, {0, -INF, -INF}, {INF, 5, INF}, {{1, 0, 0}}, "<",
       {1}, {{0, 1, 2}}, r2, {1, h, h}, {r2}},
      // The distance from (1, 2) to the half-plane x1 + x2 >= 5 through u = x - (1, 2), with a
      // shifted lower bound and a finite upper bound on x.
      {"half-plane", 1, {1, 0, 0, 0, 0}, {0, 0.5, -10, -INF, -INF}, {INF, INF, 10, INF, INF},
       {{0, -1, 0, 1, 0}, {0, 0, -1, 0, 1}, {0, 1, 1, 0, 0}}, "==>", {-1, -2, 5},
       {{0, 3, 4}}, r2, {r2, 2, 3, 1, 1}, {h, h, h}},
      // A binding upper bound: min t - x2 with t >= ||(x1, x2)||, x1 + x2 = 1 and x2 <= 0.25.
      // At the bound x = (0.75, 0.25), t = sqrt(0.625); the row's dual is dt/dx1 = 0.75 / t.
      {"binding upper bound", 1, {1, 0, -1}, {0, -INF, -INF}, {INF, INF, 0.25}, {{0, 1, 1}},
       "=", {1}, {{0, 1, 2}}, std::sqrt(0.625) - 0.25, {std::sqrt(0.625), 0.75, 0.25},
       {0.75 / std::sqrt(0.625)}},
      // The distance from (0, 3) to the line x1 = x2 with x2 <= 1 (no lower bound) through
      // u2 = x2 - 3: at x = (1, 1) it is sqrt 5, duals (1, -2) / sqrt 5.
      {"upper bound only", 1, {1, 0, 0, 0}, {0, -INF, -INF, -INF}, {INF, INF, 1, INF},
       {{0, 1, -1, 0}, {0, 0, -1, 1}}, "==", {0, -3}, {{0, 1, 3}}, std::sqrt(5.0),
       {std::sqrt(5.0), 1, 1, -2}, {1 / std::sqrt(5.0), -2 / std::sqrt(5.0)}},
      // Two cones: min |x1| + ||(x2, x3)|| with x1 + x2 = 3, x3 = 4: x1 = 0, x2 = 3.
      {"two cones", 1, {1, 0, 1, 0, 0}, {0, -INF, 0, -INF, -INF}, {INF, INF, INF, INF, INF},
       {{0, 1, 0, 1, 0}, {0, 0, 0, 0, 1}}, "==", {3, 4}, {{0, 1}, {2, 3, 4}}, 5,
       {0, 0, 5, 3, 4}, {}},
      // The same as a maximisation of the negated objective.
      {"two cones max", -1, {-1, 0, -1, 0, 0}, {0, -INF, 0, -INF, -INF},
       {INF, INF, INF, INF, INF}, {{0, 1, 0, 1, 0}, {0, 0, 0, 0, 1}}, "==", {3, 4},
       {{0, 1}, {2, 3, 4}}, -5, {0, 0, 5, 3, 4}, {}},
  };
}

// The program as a model of its own environment (output off, Method 2).
ZLVmodel *conemodel(const coneprogram &c, ZLVenv **envP) {
  EXPECT_EQ(ZLVemptyenv(envP), 0);
  ZLVsetintparam(*envP, "OutputFlag", 0);
  EXPECT_EQ(ZLVstartenv(*envP), 0);
  const int n = static_cast<int>(c.obj.size());
  std::vector<double> obj = c.obj, lb = c.lb, ub = c.ub;
  ZLVmodel *model = nullptr;
  EXPECT_EQ(
      ZLVnewmodel(*envP, &model, c.name, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr),
      0);
  ZLVsetintattr(model, "ModelSense", c.sense);
  for (size_t i = 0; i < c.rows.size(); ++i) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      if (c.rows[i][j] != 0) ind.push_back(j), val.push_back(c.rows[i][j]);
    }
    EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(),
                           c.senses[i], c.rhs[i], nullptr),
              0);
  }
  for (const std::vector<int> &cone : c.cones) {
    std::vector<int> members = cone;
    EXPECT_EQ(ZLVaddcone(model, static_cast<int>(members.size()), members.data()), 0);
  }
  EXPECT_EQ(ZLVupdatemodel(model), 0);
  ZLVsetintparam(ZLVgetenv(model), "Method", 2);
  return model;
}

// The point satisfies every row, bound and cone within 1e-6, lies near the hand-worked point,
// and its objective is the reported one.
void expectconepoint(const coneprogram &c, const std::vector<double> &x, double value) {
  const int n = static_cast<int>(c.obj.size());
  double atx = 0;
  for (int j = 0; j < n; ++j) {
    atx += c.obj[j] * x[j];
    EXPECT_GE(x[j], c.lb[j] - 1e-6) << j;
    EXPECT_LE(x[j], c.ub[j] + 1e-6) << j;
    EXPECT_NEAR(x[j], c.x[j], 1e-3) << j;
  }
  EXPECT_NEAR(atx, value, 1e-6 * (1 + std::fabs(value)));
  for (size_t i = 0; i < c.rows.size(); ++i) {
    double act = 0;
    for (int j = 0; j < n; ++j) act += c.rows[i][j] * x[j];
    if (c.senses[i] != '>') {
      EXPECT_LE(act, c.rhs[i] + 1e-6) << i;
    }
    if (c.senses[i] != '<') {
      EXPECT_GE(act, c.rhs[i] - 1e-6) << i;
    }
  }
  for (const std::vector<int> &cone : c.cones) {
    double rest = 0;
    for (size_t q = 1; q < cone.size(); ++q) rest += x[cone[q]] * x[cone[q]];
    EXPECT_GE(x[cone[0]], std::sqrt(rest) - 1e-6);
  }
}

// Through ZLVoptimize, as they stand (PreDual 0) and through their dual model (PreDual 1).
TEST(Cones, SmallConeProgramsReachTheirOptimaAsThemselvesAndThroughTheirDual) {
  for (const coneprogram &c : coneprograms()) {
    for (int predual : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << c.name << " PreDual " << predual);
      ZLVenv *env = nullptr;
      ZLVmodel *model = conemodel(c, &env);
      ASSERT_NE(model, nullptr);
      ZLVenv *menv = ZLVgetenv(model);
      ZLVsetintparam(menv, "PreDual", predual);
      ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(menv);
      int status = 0;
      ZLVgetintattr(model, "Status", &status);
      ASSERT_EQ(status, ZLV_OPTIMAL);
      double value = NAN;
      ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &value), 0);
      EXPECT_NEAR(value, c.optimum, 1e-6 * (1 + std::fabs(c.optimum)));
      std::vector<double> x(c.obj.size());
      ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, static_cast<int>(x.size()), x.data()), 0);
      expectconepoint(c, x, value);
      ZLVfreemodel(model);
      ZLVfreeenv(env);
    }
  }
}

// The dual model solved on its own and mapped back onto the model: the values, the slacks, the
// row duals (the derivative of the optimum) and reduced costs that close c - A'pi - rc = 0
// column by column.
TEST(Cones, DualModelMapsBackValuesDualsAndReducedCosts) {
  for (const coneprogram &c : coneprograms()) {
    if (c.sense != 1) continue;
    SCOPED_TRACE(c.name);
    ZLVenv *env = nullptr;
    ZLVmodel *model = conemodel(c, &env);
    ASSERT_NE(model, nullptr);
    ZLVmodel *dual = nullptr;
    ASSERT_EQ(zelvon::bardualconemodel(model, &dual), 0);
    ASSERT_NE(dual, nullptr);
    zelvon::parsetinternalint(dual->env, zelvon::P_OutputFlag, 0);
    zelvon::barwork *w = nullptr;
    zelvon::workctr counter;
    zelvon::workctrinit(&counter, 0);
    ASSERT_EQ(zelvon::barmainloop(dual, &w, &counter), 0);
    zelvon::barworkfree(dual->env, w);
    ASSERT_EQ(dual->status, ZLV_OPTIMAL);
    ASSERT_EQ(zelvon::barconedualmap(dual, model), 0);
    zelvon::mdlfree(&dual);
    ASSERT_EQ(model->status, ZLV_OPTIMAL);
    const zelvon::mdlsolution *sol = model->solution;
    ASSERT_NE(sol, nullptr);
    ASSERT_NE(sol->x, nullptr);
    const int n = static_cast<int>(c.obj.size());
    const int m = static_cast<int>(c.rows.size());
    const std::vector<double> x(sol->x, sol->x + n);
    double value = 0;
    for (int j = 0; j < n; ++j) value += c.obj[j] * x[j];
    EXPECT_NEAR(value, c.optimum, 1e-6 * (1 + std::fabs(c.optimum)));
    expectconepoint(c, x, value);
    for (int i = 0; i < m && !c.pi.empty(); ++i) EXPECT_NEAR(sol->pi[i], c.pi[i], 1e-3) << i;
    for (int i = 0; i < m; ++i) {
      double act = 0;
      for (int j = 0; j < n; ++j) act += c.rows[i][j] * x[j];
      EXPECT_NEAR(sol->slack[i], c.rhs[i] - act, 1e-6) << i;
    }
    for (int j = 0; j < n; ++j) {
      double r = c.obj[j];
      for (int i = 0; i < m; ++i) r -= c.rows[i][j] * sol->pi[i];
      EXPECT_NEAR(r, sol->rc[j], 1e-5) << j;
    }
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
}

// Asking for the duals of a cone model ends (the auxiliary solve keeps the cones and must not
// ask for them again): the solve succeeds with its optimal point, and as the solve gives no
// cone-model duals, the dual values are not available.
TEST(Cones, DualRequestOnAConeModelEnds) {
  for (const coneprogram &c : coneprograms()) {
    SCOPED_TRACE(c.name);
    ZLVenv *env = nullptr;
    ZLVmodel *model = conemodel(c, &env);
    ASSERT_NE(model, nullptr);
    ZLVsetintparam(ZLVgetenv(model), "QCPDual", 1);
    EXPECT_EQ(ZLVoptimize(model), 0);
    int status = 0;
    ZLVgetintattr(model, "Status", &status);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    const int n = static_cast<int>(c.obj.size());
    const int m = static_cast<int>(c.rows.size());
    std::vector<double> x(n), rc(n), pi(std::max(m, 1));
    ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x.data()), 0);
    double obj = 0;
    ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, c.optimum, 1e-6 * (1 + std::fabs(c.optimum)));
    expectconepoint(c, x, obj);
    EXPECT_EQ(ZLVgetdblattrarray(model, "RC", 0, n, rc.data()), ZLV_ERROR_DATA_NOT_AVAILABLE);
    if (m > 0) {
      EXPECT_EQ(ZLVgetdblattrarray(model, "Pi", 0, m, pi.data()), ZLV_ERROR_DATA_NOT_AVAILABLE);
    }
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
}

}  // namespace
