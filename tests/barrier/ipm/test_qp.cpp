// Convex QPs through the barrier: Maros-Meszaros models against the optima of the set's readme,
// and a QP with cross terms against the separable model written out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>


#include "barharness.h"
#include "barrier/barsolve.h"
#include "env/params/partable.h"
#include "model/store/mdldata.h"
#include "model/store/mdlrec.h"
#include "model/model.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

using zelvon::test::sharedmodelfile;

namespace {

// A started environment with output off, freed at the end of the test.
struct quietenv {
  ZLVenv *env = nullptr;
  quietenv() {
    EXPECT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env), 0);
  }
  ~quietenv() { ZLVfreeenv(env); }
  quietenv(const quietenv &) = delete;
  quietenv &operator=(const quietenv &) = delete;
};

// Optimizes the model as its environment is set and returns the status; obj receives ObjVal
// (NaN when there is none).
int optimizeread(ZLVmodel *model, double *obj) {
  EXPECT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(ZLVgetenv(model));
  int status = 0;
  ZLVgetintattr(model, "Status", &status);
  *obj = NAN;
  ZLVgetdblattr(model, "ObjVal", obj);
  return status;
}

// The barrier alone: no crossover, no presolve, two threads.
double solve(ZLVmodel *model, int *status) {
  ZLVenv *menv = ZLVgetenv(model);
  ZLVsetintparam(menv, "OutputFlag", 0);
  ZLVsetintparam(menv, "Method", 2);
  ZLVsetintparam(menv, "Crossover", 0);
  ZLVsetintparam(menv, "Presolve", 0);
  ZLVsetintparam(menv, "Threads", 2);
  double obj = NAN;
  *status = optimizeread(model, &obj);
  return obj;
}

// A random convex quadratic matrix H = L L' over n columns with L of k integer columns in
// [-3, 3], plus the identity when definite.
template <typename Pick>
std::vector<double> randomconvexq(Pick &pick, int n, int k, bool definite) {
  std::vector<double> L(static_cast<size_t>(n) * k), H(static_cast<size_t>(n) * n, 0.0);
  for (double &v : L) v = pick(-3, 3);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (int l = 0; l < k; ++l) H[i * n + j] += L[i * k + l] * L[j * k + l];
    }
    if (definite) H[i * n + i] += 1;
  }
  return H;
}

// Adds 1/2 x'Hx to the model's objective (the upper triangle's terms).
void addhalfq(ZLVmodel *model, const std::vector<double> &H, int n) {
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      double h = i == j ? H[i * n + i] / 2 : H[i * n + j];
      if (h == 0) continue;
      int r = i, t = j;
      EXPECT_EQ(ZLVaddqpterms(model, 1, &r, &t, &h), 0);
    }
  }
}

TEST(BarrierQp, MarosMeszarosSubsetAtKnownOptima) {
  struct qpcase {
    const char *name;
    double optimum;
  };
  // The readme's values to 8 digits; the tolerance allows for their rounding.
  const std::vector<qpcase> cases = {
      {"qafiro", -1.5907818e+00},  {"hs21", -9.9960000e+01},     {"hs35", 1.1111111e-01},
      {"hs118", 6.6482045e+02},    {"dual1", 3.5012966e-02},     {"dual2", 3.3733676e-02},
      {"dual3", 1.3575584e-01},    {"dual4", 7.4609084e-01},     {"primal1", -3.5012965e-02},
      {"primal2", -3.3733676e-02}, {"primal3", -1.3575584e-01},  {"primal4", -7.4609083e-01},
      {"cvxqp1_s", 1.1590718e+04}, {"qpcblend", -7.8425409e-03}, {"qptest", 4.3718750e+00},
      {"aug2d", 1.6874118e+06},    {"cont-050", -4.5638509e+00}, {"liswet1", 3.6122402e+01},
      {"qship04s", 2.4249937e+06},
  };
  const std::string dir = std::string(ZELVON_SHARED_MODELS_DIR) + "/qp/";
  quietenv qe;
  ZLVenv *env = qe.env;
  int found = 0;
  for (const qpcase &c : cases) {
    const std::string file = sharedmodelfile(dir, c.name);
    if (file.empty()) continue;
    ++found;
    SCOPED_TRACE(c.name);
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVreadmodel(env, file.c_str(), &model), 0);
    int status = 0;
    const double obj = solve(model, &status);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_LE(std::fabs(obj - c.optimum), 1e-6 * std::max(1.0, std::fabs(c.optimum))) << obj;
    ZLVfreemodel(model);
  }
  if (found == 0) GTEST_SKIP() << "no QP models at " << dir;
}

// Maros-Meszaros QPs at default settings (presolve on, the default method and thread count).
// cont-101: a QP whose presolved form the aggregation rounds would reach was answered Optimal
// 2.2e-4 below its optimum through the aggregated model. stadat1: in the scaled model the plain
// barrier pushed row slacks against their bounds early and then crept along with steps of 1e-2
// until its stall rule ended it Sub-optimal 5e-3 off the optimum.
TEST(BarrierQp, ModelsAtDefaultSettingsReachTheirOptima) {
  const struct {
    const char *name;
    double optimum;
  } cases[] = {{"cont-101", 1.9552733e-01}, {"stadat1", -2.8526864e+07}};
  const char *dir = ZELVON_SHARED_MODELS_DIR "/qp/";
  int found = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = sharedmodelfile(dir, c.name);
    if (file.empty()) continue;
    ++found;
    quietenv qe;
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVreadmodel(qe.env, file.c_str(), &model), 0);
    double obj = NAN;
    EXPECT_EQ(optimizeread(model, &obj), ZLV_OPTIMAL);
    // The optima of the set's table carry eight digits.
    EXPECT_LE(std::fabs(obj - c.optimum), 1e-7 * std::fabs(c.optimum) + 1e-6) << obj;
    ZLVfreemodel(model);
  }
  if (found == 0) GTEST_SKIP() << "no QP models at " << dir;
}

// cvxqp3_l through the barrier at six threads: the iterate met the optimality measures relative
// to its size at iteration 11 while its complementarity was still halving, the next steps raised
// the primal residual past its target and the run drifted on (residual 1e-7 to 1e-1) until a
// time limit. The run ends with that iterate as its optimum. The time limit only keeps a
// regression from holding the test run.
TEST(BarrierQp, RunThatLosesFeasibilityPastItsOptimumEndsOptimal) {
  const char *dir = ZELVON_SHARED_MODELS_DIR "/qp/";
  const std::string file = sharedmodelfile(dir, "cvxqp3_l");
  if (file.empty()) GTEST_SKIP() << "no QP models at " << dir;
  quietenv qe;
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVreadmodel(qe.env, file.c_str(), &model), 0);
  ZLVenv *menv = ZLVgetenv(model);
  ZLVsetintparam(menv, "Method", 2);
  ZLVsetintparam(menv, "Crossover", 0);
  ZLVsetintparam(menv, "Threads", 6);
  ZLVsetdblparam(menv, "TimeLimit", 600);
  double obj = NAN;
  EXPECT_EQ(optimizeread(model, &obj), ZLV_OPTIMAL);
  // The set's optimum carries eight digits.
  EXPECT_LE(std::fabs(obj - 1.1571110e+08), 1e-7 * 1.1571110e+08) << obj;
  ZLVfreemodel(model);
}

// min 1/2 x'Qx + c'x over x >= 0, x0 + x1 + x2 >= 1 with Q = L L' for
// L = [[1, 0, 0], [0.5, 1, 0], [0.25, -0.5, 1]], once with Q's terms and once as
// min 1/2 (y0^2 + y1^2 + y2^2) + c'x with the rows y = L'x.
TEST(BarrierQp, CrossTermsMatchTheHandWrittenSeparableModel) {
  const double L[3][3] = {{1, 0, 0}, {0.5, 1, 0}, {0.25, -0.5, 1}};
  double Q[3][3] = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) Q[i][j] += L[i][k] * L[j][k];
    }
  }
  const double c[3] = {-1, 0.5, -2};
  quietenv qe;
  ZLVenv *env = qe.env;
  int ind[3] = {0, 1, 2};
  double ones[3] = {1, 1, 1};
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    // The objective as given for the sense: a maximisation of the negated function.
    ZLVmodel *cross = nullptr;
    double obj[3];
    for (int j = 0; j < 3; ++j) obj[j] = sense * c[j];
    ASSERT_EQ(ZLVnewmodel(env, &cross, "cross", 3, obj, nullptr, nullptr, nullptr, nullptr), 0);
    ZLVsetintattr(cross, "ModelSense", sense);
    ASSERT_EQ(ZLVaddconstr(cross, 3, ind, ones, '>', 1.0, nullptr), 0);
    for (int i = 0; i < 3; ++i) {
      for (int j = i; j < 3; ++j) {
        int r = i, s = j;
        double v = sense * (i == j ? 0.5 * Q[i][i] : Q[i][j]);
        ASSERT_EQ(ZLVaddqpterms(cross, 1, &r, &s, &v), 0);
      }
    }
    int st1 = 0;
    const double v1 = solve(cross, &st1);
    ZLVmodel *sep = nullptr;
    double obj6[6] = {obj[0], obj[1], obj[2], 0, 0, 0};
    double lb6[6] = {0, 0, 0, -1e100, -1e100, -1e100};
    ASSERT_EQ(ZLVnewmodel(env, &sep, "sep", 6, obj6, lb6, nullptr, nullptr, nullptr), 0);
    ZLVsetintattr(sep, "ModelSense", sense);
    ASSERT_EQ(ZLVaddconstr(sep, 3, ind, ones, '>', 1.0, nullptr), 0);
    for (int k = 0; k < 3; ++k) {
      int rind[4] = {0, 1, 2, 3 + k};
      double rval[4] = {L[0][k], L[1][k], L[2][k], -1};
      ASSERT_EQ(ZLVaddconstr(sep, 4, rind, rval, '=', 0.0, nullptr), 0);
      int y = 3 + k;
      double h = sense * 0.5;
      ASSERT_EQ(ZLVaddqpterms(sep, 1, &y, &y, &h), 0);
    }
    int st2 = 0;
    const double v2 = solve(sep, &st2);
    EXPECT_EQ(st1, ZLV_OPTIMAL);
    EXPECT_EQ(st2, ZLV_OPTIMAL);
    EXPECT_NEAR(v1, v2, 1e-7 * (1 + std::fabs(v2)));
    // The points agree on x.
    std::vector<double> x1(3), x2(6);
    ZLVgetdblattrarray(cross, "X", 0, 3, x1.data());
    ZLVgetdblattrarray(sep, "X", 0, 6, x2.data());
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(x1[j], x2[j], 1e-5) << j;
    ZLVfreemodel(cross);
    ZLVfreemodel(sep);
  }
}

// A seeded convex QP: Q = L L' (plus the identity in half of them) over n columns with finite
// bounds (some columns free or with a lower bound only when Q is definite), rows through a random
// point; with contradict, the first row is repeated with a right-hand side at least 1 beyond it, so
// the model is infeasible and its certificate lies in the null space of the transposed matrix.
ZLVmodel *seededqp(ZLVenv *env, unsigned seed, bool contradict) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto real = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  const int n = pick(2, 30), m = pick(1, 6), k = pick(1, n);
  const bool definite = pick(0, 1) == 1;
  const std::vector<double> H = randomconvexq(pick, n, k, definite);
  std::vector<double> c(n), lb(n), ub(n), x0(n);
  for (int j = 0; j < n; ++j) {
    c[j] = pick(-5, 5);
    const int kind = definite ? pick(0, 6) : 0;
    lb[j] = pick(-5, 0);
    ub[j] = lb[j] + pick(1, 6);
    if (kind == 5) ub[j] = 1e100;
    if (kind == 6) lb[j] = -1e100, ub[j] = 1e100;
    const double lo = lb[j] > -1e99 ? lb[j] : -3, up = ub[j] < 1e99 ? ub[j] : lo + 6;
    x0[j] = real(lo, up);
  }
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVnewmodel(env, &model, "sqp", n, c.data(), lb.data(), ub.data(), nullptr, nullptr),
            0);
  if (model == nullptr) return nullptr;
  addhalfq(model, H, n);
  for (int i = 0; i < m; ++i) {
    std::vector<int> ind;
    std::vector<double> val;
    double act = 0;
    for (int j = 0; j < n; ++j) {
      if (pick(0, 2) != 0 && !(j == n - 1 && ind.empty())) continue;
      const int a = pick(-3, 3);
      if (a == 0) continue;
      ind.push_back(j);
      val.push_back(a);
      act += a * x0[j];
    }
    if (ind.empty()) ind.push_back(0), val.push_back(1), act = x0[0];
    const int kind = pick(0, 2);
    const char sense = kind == 0 ? '<' : kind == 1 ? '>' : '=';
    const double rhs = sense == '<' ? act + real(0, 2) : sense == '>' ? act - real(0, 2) : act;
    const int len = static_cast<int>(ind.size());
    EXPECT_EQ(ZLVaddconstr(model, len, ind.data(), val.data(), sense, rhs, nullptr), 0);
    if (contradict && i == 0) {
      const double cap = sense == '>' ? act + 3 : rhs;
      EXPECT_EQ(ZLVaddconstr(model, len, ind.data(), val.data(), '>', cap + 1, nullptr), 0);
      if (sense == '>') {
        EXPECT_EQ(ZLVaddconstr(model, len, ind.data(), val.data(), '<', cap, nullptr), 0);
      }
    }
  }
  EXPECT_EQ(ZLVupdatemodel(model), 0);
  return model;
}

int solvewith(ZLVmodel *model, int method, int homogeneous, double *obj) {
  ZLVenv *menv = ZLVgetenv(model);
  ZLVsetintparam(menv, "OutputFlag", 0);
  ZLVsetintparam(menv, "Method", method);
  ZLVsetintparam(menv, "Presolve", 0);
  ZLVsetintparam(menv, "BarHomogeneous", homogeneous);
  EXPECT_EQ(ZLVreset(model, 0), 0);
  const int status = optimizeread(model, obj);
  if (status != ZLV_OPTIMAL) *obj = NAN;
  return status;
}

// Infeasible QPs whose certificate costs no complementarity (a row and its contradicting copy):
// the homogeneous iterate grows along the certificate without bound, and the homogeneous form
// must still end them infeasible; with the automatic choice no such model may end optimal or
// unbounded. Their feasible twins (the same seed without the copy) keep their optimum (the QP
// simplex's) under the homogeneous form, so the infeasibility test never fires on them.
TEST(BarrierQp, InfeasibleModelsWithACostlessCertificateEndInfeasible) {
  quietenv qe;
  ZLVenv *env = qe.env;
  int automaticends = 0;
  for (unsigned t = 0; t < 80; ++t) {
    SCOPED_TRACE("seed " + std::to_string(2027 + t));
    ZLVmodel *model = seededqp(env, 2027 + t, true);
    ASSERT_NE(model, nullptr);
    double obj = NAN;
    int status = solvewith(model, 2, 1, &obj);
    EXPECT_TRUE(status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) << status;
    status = solvewith(model, 2, -1, &obj);
    EXPECT_NE(status, ZLV_OPTIMAL);
    EXPECT_NE(status, ZLV_UNBOUNDED);
    if (status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) ++automaticends;
    ZLVfreemodel(model);
    model = seededqp(env, 2027 + t, false);
    ASSERT_NE(model, nullptr);
    double ref = NAN;
    ASSERT_EQ(solvewith(model, 0, -1, &ref), ZLV_OPTIMAL);
    status = solvewith(model, 2, 1, &obj);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_NEAR(obj, ref, 1e-6 * (1 + std::fabs(ref)));
    ZLVfreemodel(model);
  }
  // The automatic choice keeps the plain form on a few of them, whose dual ray never leaves
  // the dual-feasible region and so never asks for the homogeneous switch.
  EXPECT_GE(automaticends, 76);
}

// A seeded model that is infeasible by construction: a convex quadratic objective (Q = L L',
// plus the identity in half of them; none with quadratic false), columns with finite, one-sided
// or no bounds, rows through a random point, and one '>' row that no point meets. That row is
// either a combination of the other rows (signs that keep each inequality's direction) and of
// upper bounds, pushed beyond the combined right-hand side, or a row over bounded columns asking
// more than their bounds allow. Both senses for LPs.
ZLVmodel *seededinfeasible(ZLVenv *env, unsigned seed, bool quadratic) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto real = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  const int n = pick(2, 25), m = pick(1, 8), k = pick(1, n);
  std::vector<double> H(static_cast<size_t>(n) * n, 0.0);
  if (quadratic) {
    H = randomconvexq(pick, n, k, false);
    if (pick(0, 1) == 1) {
      for (int i = 0; i < n; ++i) H[i * n + i] += 1;
    }
  }
  std::vector<double> c(n), lb(n), ub(n), x0(n);
  for (int j = 0; j < n; ++j) {
    c[j] = pick(-5, 5);
    const int kind = pick(0, 6);
    lb[j] = pick(-5, 0);
    ub[j] = lb[j] + pick(1, 6);
    if (kind == 5) ub[j] = 1e100;
    if (kind == 6) lb[j] = -1e100, ub[j] = 1e100;
    if (kind == 4) lb[j] = -1e100;
    const double lo = lb[j] > -1e99 ? lb[j] : (ub[j] < 1e99 ? ub[j] - 6 : -3);
    const double up = ub[j] < 1e99 ? ub[j] : lo + 6;
    x0[j] = real(lo, up);
  }
  std::vector<std::vector<double>> rows;
  std::string senses;
  std::vector<double> rhs;
  for (int i = 0; i < m; ++i) {
    std::vector<double> a(n, 0.0);
    double act = 0;
    int count = 0;
    for (int j = 0; j < n; ++j) {
      if (pick(0, 2) != 0) continue;
      a[j] = pick(-3, 3);
      act += a[j] * x0[j];
      count += a[j] != 0 ? 1 : 0;
    }
    if (count == 0) a[0] = 1, act = x0[0];
    const int kind = pick(0, 2);
    const char sense = kind == 0 ? '<' : kind == 1 ? '>' : '=';
    rows.push_back(a);
    senses += sense;
    rhs.push_back(sense == '<' ? act + real(0, 2) : sense == '>' ? act - real(0, 2) : act);
  }
  std::vector<double> a(n, 0.0);
  double b = 0;
  if (pick(0, 1) == 0) {
    for (int i = 0; i < m; ++i) {
      double y = pick(0, 3);
      if (senses[i] == '>') y = -y;
      if (senses[i] == '=') y = pick(-3, 3);
      for (int j = 0; j < n; ++j) a[j] += y * rows[i][j];
      b += y * rhs[i];
    }
    for (int j = 0; j < n; ++j) {
      if (pick(0, 3) == 0 && ub[j] < 1e99) {
        const double z = pick(1, 2);
        a[j] += z;
        b += z * ub[j];
      }
    }
  } else {
    int count = 0;
    for (int j = 0; j < n; ++j) {
      if (pick(0, 1) == 0) continue;
      const int v = pick(-3, 3);
      if (v > 0 && ub[j] < 1e99) {
        a[j] = v, b += v * ub[j], ++count;
      } else if (v < 0 && lb[j] > -1e99) {
        a[j] = v, b += v * lb[j], ++count;
      }
    }
    if (count == 0) a[0] = 1, lb[0] = 0, ub[0] = 1, b = 1;
  }
  rows.push_back(a);
  senses += '>';
  rhs.push_back(b + real(0.01, 2));
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVnewmodel(env, &model, "infeasible", n, c.data(), lb.data(), ub.data(), nullptr,
                        nullptr),
            0);
  if (model == nullptr) return nullptr;
  addhalfq(model, H, n);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      if (rows[i][j] != 0) ind.push_back(j), val.push_back(rows[i][j]);
    }
    EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), senses[i],
                           rhs[i], nullptr),
              0);
  }
  const bool maximise = pick(0, 1) == 1;
  if (maximise && !quadratic) ZLVsetintattr(model, "ModelSense", -1);
  EXPECT_EQ(ZLVupdatemodel(model), 0);
  return model;
}

// Seeded infeasible convex QPs and LPs without presolve end Infeasible at the default method
// and at the barrier. The listed QP seeds ended in numerical trouble or sub-optimal without a
// primal feasible iterate: the plain form's row duals ran away while the primal residual stalled
// at 1e-2, or the homogeneous form jammed near the boundary with the primal residual at 2e-2
// before its certificate showed.
TEST(BarrierQp, SeededInfeasibleModelsEndInfeasible) {
  quietenv qe;
  ZLVenv *env = qe.env;
  std::vector<unsigned> seeds = {230, 710, 798, 852, 1033, 1137, 1186, 1442, 1678, 1751};
  for (unsigned s = 1; s <= 100; ++s) seeds.push_back(s);
  for (bool quadratic : {true, false}) {
    for (unsigned seed : seeds) {
      ZLVmodel *model = seededinfeasible(env, seed, quadratic);
      ASSERT_NE(model, nullptr);
      for (int method : {-1, 2}) {
        SCOPED_TRACE(std::string(quadratic ? "QP" : "LP") + " seed " + std::to_string(seed) +
                     " method " + std::to_string(method));
        double obj = NAN;
        EXPECT_EQ(solvewith(model, method, -1, &obj), ZLV_INFEASIBLE);
      }
      ZLVfreemodel(model);
    }
  }
}

// A seeded convex QP with a ray d (entries in {-1, 0, 1}): H = sum v v' over integer vectors
// v orthogonal to d, so H d = 0; columns that d raises have no upper bound and those it lowers
// no lower bound; every row through a point x0 within the bounds keeps its sense along d
// ('<' where a'd < 0, '>' where a'd > 0, any sense where a'd = 0); c'd < 0. The model is
// feasible (x0), so it is unbounded.
ZLVmodel *seededqpray(ZLVenv *env, unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto real = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  const int n = pick(2, 12), m = pick(1, 6), k = pick(1, n);
  std::vector<int> d(n);
  int dd = 0;
  for (int &v : d) v = pick(-1, 1), dd += v * v;
  if (dd == 0) d[0] = 1, dd = 1;
  std::vector<double> H(static_cast<size_t>(n) * n, 0.0);
  for (int l = 0; l < k; ++l) {
    std::vector<int> v(n);
    int vd = 0;
    for (int j = 0; j < n; ++j) v[j] = pick(-2, 2), vd += v[j] * d[j];
    for (int j = 0; j < n; ++j) v[j] = dd * v[j] - vd * d[j];
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) H[i * n + j] += static_cast<double>(v[i] * v[j]);
    }
  }
  std::vector<double> c(n), lb(n), ub(n), x0(n);
  int cd = 0, p = -1;
  for (int j = 0; j < n; ++j) {
    c[j] = pick(-5, 5);
    cd += static_cast<int>(c[j]) * d[j];
    if (d[j] != 0) p = j;
    lb[j] = pick(0, 1) == 0 ? -1e100 : pick(-5, 0);
    ub[j] = pick(0, 1) == 0 ? 1e100 : pick(1, 6);
    if (d[j] > 0) ub[j] = 1e100;
    if (d[j] < 0) lb[j] = -1e100;
    const double lo = lb[j] > -1e99 ? lb[j] : (ub[j] < 1e99 ? ub[j] - 6 : -3);
    const double up = ub[j] < 1e99 ? ub[j] : lo + 6;
    x0[j] = real(lo, up);
  }
  if (cd >= 0) c[p] -= d[p] * (cd + pick(1, 3));
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVnewmodel(env, &model, "qpray", n, c.data(), lb.data(), ub.data(), nullptr, nullptr),
            0);
  if (model == nullptr) return nullptr;
  addhalfq(model, H, n);
  for (int i = 0; i < m; ++i) {
    std::vector<int> ind;
    std::vector<double> val;
    double act = 0;
    int ad = 0;
    for (int j = 0; j < n; ++j) {
      if (pick(0, 2) != 0) continue;
      const int a = pick(-3, 3);
      if (a == 0) continue;
      ind.push_back(j), val.push_back(a);
      act += a * x0[j];
      ad += a * d[j];
    }
    if (ind.empty()) continue;
    const char sense = ad < 0 ? '<' : ad > 0 ? '>' : "<>="[pick(0, 2)];
    const double rhs = sense == '<' ? act + real(0, 2) : sense == '>' ? act - real(0, 2) : act;
    EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), sense,
                           rhs, nullptr),
              0);
  }
  EXPECT_EQ(ZLVupdatemodel(model), 0);
  return model;
}

// Convex QPs without presolve that are infeasible or unbounded end so at the default method
// and at the barrier, in both forms. The seeded ray models ended in numerical trouble under
// the homogeneous form (the ray check skipped quadratic objectives). The two small models are
// infeasible through two equality rows on one column; the barrier's iterate settled at the
// least-squares point of the rows and ended sub-optimal, and the costless feasibility solve
// closed in on the homogeneous form's zero point (tau and kappa vanishing together) instead of
// a certificate.
TEST(BarrierQp, InfeasibleOrUnboundedModelsWithoutPresolveEndSo) {
  quietenv qe;
  ZLVenv *env = qe.env;
  for (unsigned seed = 1; seed <= 150; ++seed) {
    ZLVmodel *model = seededqpray(env, seed);
    ASSERT_NE(model, nullptr);
    for (int method : {-1, 2}) {
      for (int homogeneous : {-1, 1}) {
        SCOPED_TRACE("ray seed " + std::to_string(seed) + " method " + std::to_string(method) +
                     " homogeneous " + std::to_string(homogeneous));
        double obj = NAN;
        const int status = solvewith(model, method, homogeneous, &obj);
        EXPECT_TRUE(status == ZLV_UNBOUNDED || status == ZLV_INF_OR_UNBD) << status;
      }
    }
    ZLVfreemodel(model);
  }
  const struct {
    const char *name;
    std::vector<double> c, lb, ub;
    std::vector<std::vector<double>> rows;
    std::string senses;
    std::vector<double> rhs;
    // Upper-triangle terms (row, column, value) of the objective's quadratic part.
    std::vector<std::tuple<int, int, double>> q;
  } cases[] = {
      {"two equalities on C2",
       {4, 0, -3, 0},
       {-1e100, -3, -1e100, -3},
       {1, 2, 1e100, 5},
       {{0, 0, -4, 0}, {0, 0, 3, 0}, {0, 0, 2, -1}, {0, -1, 0, 0}, {2, 0, 0, 0}, {0, -1, 0, 0}},
       "===<<=",
       {-2, -5, -3, 1, -1, 1},
       {{0, 0, 2.5}, {0, 1, 1}, {1, 1, 0.5}, {2, 2, 2}, {3, 3, 2}}},
      {"two equalities on C1",
       {-5, -4},
       {-1, -2},
       {1e100, 4},
       {{0, 0}, {0, -2}, {0, 1}, {3, 1}, {-2, 0}},
       ">==>=",
       {-1, -4, -1, -3, -4},
       {{1, 1, 1}}},
  };
  for (const auto &t : cases) {
    const int n = static_cast<int>(t.c.size());
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &model, t.name, n, const_cast<double *>(t.c.data()),
                          const_cast<double *>(t.lb.data()), const_cast<double *>(t.ub.data()),
                          nullptr, nullptr),
              0);
    for (size_t i = 0; i < t.rows.size(); ++i) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; ++j) {
        if (t.rows[i][j] != 0) ind.push_back(j), val.push_back(t.rows[i][j]);
      }
      ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(),
                             t.senses[i], t.rhs[i], nullptr),
                0);
    }
    for (const auto &[r, c, v] : t.q) {
      int rr = r, cc = c;
      double vv = v;
      ASSERT_EQ(ZLVaddqpterms(model, 1, &rr, &cc, &vv), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    for (int method : {-1, 2}) {
      SCOPED_TRACE(std::string(t.name) + " method " + std::to_string(method));
      double obj = NAN;
      const int status = solvewith(model, method, -1, &obj);
      EXPECT_TRUE(status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) << status;
    }
    ZLVfreemodel(model);
  }
}

// The objective at the model's X: c'x plus the quadratic terms as stored.
double objectiveatx(ZLVmodel *model) {
  int n = 0, nq = 0;
  ZLVgetintattr(model, "NumVars", &n);
  std::vector<double> x(n), c(n);
  ZLVgetdblattrarray(model, "X", 0, n, x.data());
  ZLVgetdblattrarray(model, "Obj", 0, n, c.data());
  double v = 0, c0 = 0;
  ZLVgetdblattr(model, "ObjCon", &c0);
  for (int j = 0; j < n; ++j) v += c[j] * x[j];
  ZLVgetq(model, &nq, nullptr, nullptr, nullptr);
  std::vector<int> qr(nq), qc(nq);
  std::vector<double> qv(nq);
  ZLVgetq(model, &nq, qr.data(), qc.data(), qv.data());
  for (int t = 0; t < nq; ++t) v += qv[t] * x[qr[t]] * x[qc[t]];
  return v + c0;
}

// PreDual 1 solves a QP through its dual model (after presolve) and maps the result back: on
// seeded convex QPs (both senses) and their infeasible twins, the verdict and the optimum are the
// QP simplex's, and the mapped X meets every row and bound and has the reported objective.
TEST(BarrierQp, DualFormGivesTheOptimumAndAPointOfTheModel) {
  quietenv qe;
  ZLVenv *env = qe.env;
  int optimal = 0, decided = 0, infeasible = 0;
  for (unsigned t = 0; t < 60; ++t) {
    for (bool contradict : {false, true}) {
      infeasible += contradict ? 1 : 0;
      SCOPED_TRACE("seed " + std::to_string(3001 + t) + (contradict ? " infeasible" : ""));
      ZLVmodel *model = seededqp(env, 3001 + t, contradict);
      ASSERT_NE(model, nullptr);
      double ref = NAN;
      const int refstatus = solvewith(model, 0, -1, &ref);
      ASSERT_EQ(refstatus, contradict ? ZLV_INFEASIBLE : ZLV_OPTIMAL);
      ZLVenv *menv = ZLVgetenv(model);
      ZLVsetintparam(menv, "Method", 2);
      ZLVsetintparam(menv, "Presolve", -1);
      ZLVsetintparam(menv, "PreDual", 1);
      ASSERT_EQ(ZLVreset(model, 0), 0);
      double obj = NAN;
      const int status = optimizeread(model, &obj);
      if (contradict) {
        // Presolve may already decide; the dual route never claims a point or unboundedness.
        EXPECT_NE(status, ZLV_OPTIMAL);
        EXPECT_NE(status, ZLV_UNBOUNDED);
        if (status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) ++decided;
      } else {
        ASSERT_EQ(status, ZLV_OPTIMAL);
        double cv = 1, bv = 1;
        EXPECT_NEAR(obj, ref, 1e-6 * (1 + std::fabs(ref)));
        ZLVgetdblattr(model, "ConstrVio", &cv);
        ZLVgetdblattr(model, "BoundVio", &bv);
        EXPECT_LE(cv, 1e-6);
        EXPECT_LE(bv, 1e-6);
        EXPECT_NEAR(objectiveatx(model), ref, 1e-5 * (1 + std::fabs(ref)));
        ++optimal;
      }
      ZLVfreemodel(model);
    }
  }
  EXPECT_GE(optimal, 60);
  std::printf("dual form: %d of %d infeasible models decided\n", decided, infeasible);
  EXPECT_GE(decided, infeasible - 6);
}

// The dual model of a QP as built for the dual route: its optimum equals the QP's (the QP
// simplex's value) on seeded convex QPs, so strong duality holds for the model data as built.
TEST(BarrierQp, DualModelHasTheOptimumOfTheModel) {
  quietenv qe;
  ZLVenv *env = qe.env;
  for (unsigned t = 0; t < 40; ++t) {
    SCOPED_TRACE("seed " + std::to_string(4001 + t));
    ZLVmodel *model = seededqp(env, 4001 + t, false);
    ASSERT_NE(model, nullptr);
    double ref = NAN;
    ASSERT_EQ(solvewith(model, 0, -1, &ref), ZLV_OPTIMAL);
    ZLVmodel *dual = nullptr;
    ASSERT_EQ(zelvon::barqpdual(model, &dual), 0);
    ASSERT_NE(dual, nullptr);
    int n = 0, m = 0;
    ZLVgetintattr(model, "NumVars", &n);
    ZLVgetintattr(model, "NumConstrs", &m);
    const zelvon::mdldata *d = dual->data;
    EXPECT_EQ(d->numconstrs, n);
    EXPECT_GE(d->numvars, n + m);
    EXPECT_EQ(d->objsense, -1);
    zelvon::parsetinternalint(dual->env, zelvon::P_OutputFlag, 0);
    zelvon::workctr counter{};
    zelvon::workctrinit(&counter, 1);
    ASSERT_EQ(zelvon::barrunprepared(dual, &counter), 0);
    EXPECT_EQ(dual->status, ZLV_OPTIMAL);
    ASSERT_NE(dual->solution, nullptr);
    EXPECT_NEAR(dual->solution->objval, ref, 1e-6 * (1 + std::fabs(ref)));
    zelvon::mdlfree(&dual);
    ZLVfreemodel(model);
  }
}

}  // namespace

namespace {

// The largest |g_j - (A'Pi)_j - RC_j| of an answer, g the gradient of the caller's objective
// (linear costs plus the quadratic terms) at X: zero for exact duals of the model.
double handdualresidual(ZLVmodel *model) {
  int n = 0, m = 0, nq = 0;
  ZLVgetintattr(model, "NumVars", &n);
  ZLVgetintattr(model, "NumConstrs", &m);
  ZLVgetintattr(model, "NumQNZs", &nq);
  std::vector<double> x(n), rc(n), c(n), pi(m);
  EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x.data()), 0);
  EXPECT_EQ(ZLVgetdblattrarray(model, "RC", 0, n, rc.data()), 0);
  EXPECT_EQ(ZLVgetdblattrarray(model, "Obj", 0, n, c.data()), 0);
  EXPECT_EQ(ZLVgetdblattrarray(model, "Pi", 0, m, pi.data()), 0);
  std::vector<int> qr(nq), qc(nq);
  std::vector<double> qv(nq);
  int got = 0;
  EXPECT_EQ(ZLVgetq(model, &got, qr.data(), qc.data(), qv.data()), 0);
  std::vector<double> g = c;
  for (int k = 0; k < got; ++k) {
    g[qr[k]] += qv[k] * x[qc[k]];
    g[qc[k]] += qv[k] * x[qr[k]];
  }
  for (int i = 0; i < m; ++i) {
    int nz = 0;
    EXPECT_EQ(ZLVgetconstrs(model, &nz, nullptr, nullptr, nullptr, i, 1), 0);
    std::vector<int> beg(1), ind(nz > 0 ? nz : 1);
    std::vector<double> val(nz > 0 ? nz : 1);
    EXPECT_EQ(ZLVgetconstrs(model, &nz, beg.data(), ind.data(), val.data(), i, 1), 0);
    for (int k = 0; k < nz; ++k) g[ind[k]] -= val[k] * pi[i];
  }
  double worst = 0;
  for (int j = 0; j < n; ++j) worst = std::max(worst, std::fabs(g[j] - rc[j]));
  return worst;
}

}  // namespace

// The quality attributes of QP answers read the quadratic term of the objective's gradient in
// the caller's units: on hand-worked QPs whose objective range makes the scaling divide the
// objective (and whose columns may be stored negated) the dual residual of the exact optimum is
// zero, for the barrier with and without crossover and for the QP simplex alike.
//   min  k (x0^2 + x0 x1 + x1^2) + 100 k x2   s.t.  x0 + x1 >= 3,  x0 + x2 >= 1
// has the optimum x = (1.5, 1.5, 0), value 6.75 k; Pi = (4.5 k, 0), RC = (0, 0, 100 k); the
// maximisation of the negated objective has the same point with every dual negated.
TEST(BarrierQp, QualityOfAnswersReadsTheQuadraticTerm) {
  struct qcase {
    const char *name;
    int sense;
    double k;
    bool upperonly;  // x0, x1 in (-inf, 10] instead of [0, inf)
  };
  const qcase cases[] = {
      {"min", 1, 1.0, false},         {"min large", 1, 1000.0, false},
      {"min small", 1, 1e-3, false},  {"max", -1, 1.0, false},
      {"max large", -1, 1000.0, false}, {"min upper only", 1, 1.0, true},
      {"max upper only", -1, 50.0, true},
  };
  struct method {
    int method;
    int crossover;
  };
  const method methods[] = {{2, 0}, {2, -1}, {0, -1}};
  quietenv qe;
  ZLVenv *env = qe.env;
  for (const qcase &qc : cases) {
    for (const method &me : methods) {
      SCOPED_TRACE(std::string(qc.name) + " method " + std::to_string(me.method) + " crossover " +
                   std::to_string(me.crossover));
      const double s = qc.sense, k = qc.k;
      double obj[3] = {0, 0, s * 100 * k};
      double lb[3] = {0, 0, 0};
      double ub[3] = {1e100, 1e100, 1e100};
      if (qc.upperonly) {
        lb[0] = lb[1] = -1e100;
        ub[0] = ub[1] = 10;
      }
      ZLVmodel *model = nullptr;
      ASSERT_EQ(ZLVnewmodel(env, &model, "q", 3, obj, lb, ub, nullptr, nullptr), 0);
      ZLVsetintattr(model, "ModelSense", qc.sense);
      int r0[2] = {0, 1}, r1[2] = {0, 2};
      double ones[2] = {1, 1};
      ASSERT_EQ(ZLVaddconstr(model, 2, r0, ones, '>', 3.0, nullptr), 0);
      ASSERT_EQ(ZLVaddconstr(model, 2, r1, ones, '>', 1.0, nullptr), 0);
      int qr[3] = {0, 0, 1}, qcol[3] = {0, 1, 1};
      double qv[3] = {s * k, s * k, s * k};
      ASSERT_EQ(ZLVaddqpterms(model, 3, qr, qcol, qv), 0);
      ZLVenv *menv = ZLVgetenv(model);
      ZLVsetintparam(menv, "Method", me.method);
      ZLVsetintparam(menv, "Crossover", me.crossover);
      ZLVsetintparam(menv, "Presolve", 0);
      double objval = NAN;
      ASSERT_EQ(optimizeread(model, &objval), ZLV_OPTIMAL);
      EXPECT_NEAR(objval, s * 6.75 * k, 1e-7 * 6.75 * k);
      double x[3], pi[2], rc[3];
      ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, 3, x), 0);
      ASSERT_EQ(ZLVgetdblattrarray(model, "Pi", 0, 2, pi), 0);
      ASSERT_EQ(ZLVgetdblattrarray(model, "RC", 0, 3, rc), 0);
      const double hx[3] = {1.5, 1.5, 0}, hpi[2] = {4.5 * s * k, 0}, hrc[3] = {0, 0, 100 * s * k};
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(x[j], hx[j], 1e-6) << j;
      for (int i = 0; i < 2; ++i) EXPECT_NEAR(pi[i], hpi[i], 1e-6 * (1 + k)) << i;
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(rc[j], hrc[j], 1e-6 * (1 + 100 * k)) << j;
      const double tol = 1e-6 * (1 + 100 * k);
      EXPECT_LE(handdualresidual(model), tol);
      double dres = 1, dvio = 1, cres = 1, cvio = 1, compl_ = 1;
      ZLVgetdblattr(model, "DualResidual", &dres);
      ZLVgetdblattr(model, "DualVio", &dvio);
      ZLVgetdblattr(model, "ConstrResidual", &cres);
      ZLVgetdblattr(model, "ConstrVio", &cvio);
      ZLVgetdblattr(model, "ComplVio", &compl_);
      EXPECT_LE(dres, tol);
      EXPECT_LE(dvio, tol);
      EXPECT_LE(cres, 1e-6);
      EXPECT_LE(cvio, 1e-6);
      EXPECT_LE(compl_, tol);
      ZLVfreemodel(model);
    }
  }
}

// A solve stopped by BarIterLimit reports its iterate with the objective at that point: seeded
// convex QPs with cross terms (H = L L' of rank 1 to n, some plus the identity), rows through a
// point inside the bounds, stopped after 0 to 5 iterations with and without presolve. The status
// is Iteration limit, and ObjVal is the objective at the reported X (the barrier's own primal
// objective belongs to its internal form, whose Hessian rows such an iterate does not meet).
TEST(BarrierQp, IterationLimitReportsTheObjectiveOfItsPoint) {
  quietenv qe;
  int compared = 0;
  for (unsigned seed = 100; seed < 130; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int n = pick(2, 10), m = pick(1, 6);
    const std::vector<double> H = randomconvexq(pick, n, pick(1, n), pick(0, 1) == 1);
    std::vector<double> c(n), lb(n), ub(n), x0(n);
    for (int j = 0; j < n; ++j) {
      c[j] = pick(-5, 5);
      lb[j] = pick(-5, 0);
      ub[j] = lb[j] + pick(1, 6);
      x0[j] = 0.5 * (lb[j] + ub[j]);
    }
    std::vector<std::vector<std::pair<int, double>>> rows(m);
    for (auto &row : rows) {
      for (int j = 0; j < n; ++j) {
        const int a = pick(-3, 3);
        if (a != 0 && pick(0, 2) == 0) row.push_back({j, a});
      }
      if (row.empty()) row.push_back({0, 1});
    }
    for (int presolve : {-1, 0}) {
      for (int limit = 0; limit <= 5; ++limit) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " presolve " + std::to_string(presolve) +
                     " limit " + std::to_string(limit));
        ZLVmodel *model = nullptr;
        ASSERT_EQ(ZLVnewmodel(qe.env, &model, "lim", n, c.data(), lb.data(), ub.data(), nullptr,
                              nullptr),
                  0);
        addhalfq(model, H, n);
        for (const auto &row : rows) {
          std::vector<int> ind;
          std::vector<double> val;
          double act = 0;
          for (auto [j, a] : row) {
            ind.push_back(j);
            val.push_back(a);
            act += a * x0[j];
          }
          ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), '<',
                                 act + 1, nullptr),
                    0);
        }
        ZLVenv *menv = ZLVgetenv(model);
        ZLVsetintparam(menv, "Method", 2);
        ZLVsetintparam(menv, "Presolve", presolve);
        ZLVsetintparam(menv, "BarIterLimit", limit);
        double objval = NAN;
        const int status = optimizeread(model, &objval);
        if (status == ZLV_OPTIMAL) {
          // Presolve may settle a small model without barrier iterations.
          ZLVfreemodel(model);
          continue;
        }
        EXPECT_EQ(status, ZLV_ITERATION_LIMIT);
        const double atx = objectiveatx(model);
        EXPECT_NEAR(objval, atx, 1e-9 * (1 + std::fabs(atx)));
        ++compared;
        ZLVfreemodel(model);
      }
    }
  }
  EXPECT_GE(compared, 200);
}

// A singular quadratic term with two free columns along its null space: the barrier iterates
// drift along that direction with small scaled residuals and tiny complementarity while the dual
// objective stays above the primal one, so it is no bound. Such a run must not end Optimal
// away from the optimum; the simplex methods give the optimum, with small residuals.
TEST(BarrierQp, SingularTermWithFreeNullDirectionNeverEndsOptimalOffTheOptimum) {
  const std::string text =
      "Minimize\n"
      "  - 3532 x0 - 72278.00019999999 x1 + 650 x2 + 4.992 x3 + 2237 x4 + 144.4 x6\n"
      "   + 136552 Constant + [ 800 x0 ^2 + 6080 x0 * x1 + 17.6 x0 * x2\n"
      "   - 2.064 x0 * x3 + 352 x0 * x4 + 3.36 x0 * x6 + 25000 x1 ^2 - 248 x1 * x2\n"
      "   - 8.04 x1 * x3 - 40 x1 * x4 - 54.8 x1 * x6 + 1.94 x2 ^2 - 0.0204 x2 * x3\n"
      "   + 20 x2 * x4 + 0.828 x2 * x6 + 0.001332 x3 ^2 - 0.444 x3 * x4\n"
      "   - 0.00384 x3 * x6 + 74 x4 ^2 + 4.2 x4 * x6 + 0.0884 x6 ^2 ] / 2\n"
      "Subject To\n"
      " r1: 30 x3 + 4 x6 <= 0.74\n"
      " r2: 0.5 x0 + 400 x3 - 30 x6 <= -9.3\n"
      "Bounds\n"
      " x0 <= 30\n"
      " -600 <= x1 <= -130\n"
      " x2 free\n"
      " x3 free\n"
      " Constant = 1\n"
      "End\n";
  const double optimum = -1199.88;
  const std::string path = ::testing::TempDir() + "nulldrift-" + std::to_string(::getpid()) + ".lp";
  {
    std::FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  quietenv qe;
  struct run {
    int method, presolve, crossover;
  };
  for (const run &r : {run{0, 0, -1}, run{1, 0, -1}, run{0, -1, -1}, run{2, 0, 0}, run{2, -1, 0},
                       run{2, -1, -1}, run{-1, -1, -1}}) {
    SCOPED_TRACE("Method " + std::to_string(r.method) + " Presolve " + std::to_string(r.presolve) +
                 " Crossover " + std::to_string(r.crossover));
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVreadmodel(qe.env, path.c_str(), &model), 0);
    ZLVenv *menv = ZLVgetenv(model);
    ZLVsetintparam(menv, "Method", r.method);
    ZLVsetintparam(menv, "Presolve", r.presolve);
    ZLVsetintparam(menv, "Crossover", r.crossover);
    double obj = NAN;
    const int status = optimizeread(model, &obj);
    // The simplex methods must answer; the barrier may instead end without a claim.
    if (r.method == 0 || r.method == 1) {
      ASSERT_EQ(status, ZLV_OPTIMAL);
    }
    if (status == ZLV_OPTIMAL) {
      EXPECT_NEAR(obj, optimum, 1e-6 * std::fabs(optimum));
      double cv = 1, bv = 1;
      ZLVgetdblattr(model, "ConstrVio", &cv);
      ZLVgetdblattr(model, "BoundVio", &bv);
      EXPECT_LE(cv, 1e-6);
      EXPECT_LE(bv, 1e-6);
      EXPECT_NEAR(objectiveatx(model), optimum, 1e-5 * std::fabs(optimum));
    } else {
      EXPECT_TRUE(status == ZLV_SUBOPTIMAL || status == ZLV_NUMERIC) << status;
    }
    ZLVfreemodel(model);
  }
  std::remove(path.c_str());
}

// Badly scaled QPs with cross terms whose optima the QP simplex finds, at the barrier's defaults
// (Method 2 and the automatic method, default and one thread). "far row": a rank-two term with
// entries up to 5.5e8 whose optimum lies where a row binds against the pull of that term; the
// barrier stalled short of the row and handed out a Sub-optimal point that missed it by 13 (two
// thirds of its right-hand side), its objective 1e-4 of the optimum. "large separable rows":
// terms from 1e5 to 4e11, so the rows that define the separable form of the objective carry
// large coefficients; the converged point missed them by more than the feasibility tolerance in
// their units (a tiny fraction of their terms) and the solve ended Sub-optimal instead of
// Optimal. "bound residual": the upper bounds hold only through the residual of x + s = u,
// which the relative test of a stalled solve reads against the size of the iterate; the
// converged point here passes a bound of 5800 by 1.1e-4 and is no optimum. "large duals": row
// duals near 1e10 leave the absolute dual residual at its rounding floor far above its target;
// the run converged, relative to the size of its duals, to the optimum and drifted off before a
// stall test ended it Sub-optimal at that converged point. An optimum is the known one and
// meets rows and bounds to the tolerance; a Sub-optimal point meets them to 1e-3 of their size.
TEST(BarrierQp, BadlyScaledCrossTermsEndOptimalOrWithAUsablePoint) {
  struct qpcase {
    const char *what;
    const char *text;
    double optimum;
    bool mustsolve;
    double rhsmax, boundmax;
  };
  const std::vector<qpcase> cases = {
      {"far row",
       "Minimize\n"
       "  4 x0 - x1 - 4 x2 - 56 x3 + [ 2640000 x0 ^2 - 44000000 x0 * x1 + 8800000 x0 * x2\n"
       "   + 550000000 x1 ^2 + 11000000 x2 ^2 + 0.0016 x3 ^2 ] / 2\n"
       "Subject To\n"
       " r0: 0.001 x2 <= -2\n"
       " r1: 0.0003 x1 + 30 x3 <= -19.5\n"
       "Bounds\n"
       " -3000 <= x0 <= 2000\n"
       " -70000 <= x1 <= 30000\n"
       " -5000 <= x2 <= -4999.9\n"
       " -0.2 <= x3 <= 0.1\n"
       "End\n",
       5.5412037318010816e+17, false, 19.5, 70000},
      {"large separable rows",
       "Minimize\n"
       "  40 x0 + 2000 x1 + 5 x2 - 500 x3 + [ 1000009000 x0 ^2 + 79760000 x0 * x1\n"
       "   - 39999988000 x0 * x2 + 20001800 x0 * x3 + 3200000 x1 ^2 - 1600160000 x1 * x2\n"
       "   + 776000 x1 * x3 + 400000004000 x2 ^2 - 399998800 x2 * x3 + 100090 x3 ^2 ] / 2\n"
       "Subject To\n"
       " r0: - 4 x0 + 0.01 x1 + 100 x2 - 0.04 x3 <= -22807\n"
       " r1: 0.2 x0 - 0.001 x1 - 5 x2 + 0.04 x3 <= 1285.3\n"
       "Bounds\n"
       " -4 <= x0 <= 9800\n"
       " -3100 <= x1 <= 9700\n"
       " -80 <= x2 <= 18\n"
       " -2100 <= x3 <= 9600\n"
       "End\n",
       1.33734756280107e+16, true, 22807, 9800},
      {"bound residual",
       "Minimize\n"
       "  - 700 x0 - 70 x1 - 80 x2 + 700 x3 + [ 1600009 x0 ^2 - 5760 x0 * x1 + 80000 x0 * x2\n"
       "   - 220000 x0 * x3 + 1000000.009 x1 ^2 - 40000003 x1 * x2 - 60000030 x1 * x3\n"
       "   + 400000250 x2 ^2 + 1200005000 x2 * x3 + 900025000 x3 ^2 ] / 2\n"
       "Subject To\n"
       " r0: - 0.2 x1 - 50 x2 - 20 x3 <= -147950.1\n"
       " r1: 0.001 x0 - 5 x1 + 100 x2 - 4 x3 <= 292531.2\n"
       "Bounds\n"
       " -9900 <= x0 <= 7300\n"
       " -29 <= x1 <= 5800\n"
       " -83 <= x2 <= 6200\n"
       " -620 <= x3 <= 65\n"
       "End\n",
       771294825830505.0, false, 292531.2, 9900},
      {"large duals",
       "Minimize\n"
       "  - 5992 x0 + 0 x1 - x2 - 2 x3 + x4 - 19 x5 - 4 x6 - 4 x7 + 0 x8 - 3 x9 + [\n"
       "   0.0652 x0 ^2 + 0.144 x0 * x1 + 0.078 x0 * x2 + 4.04e-05 x0 * x3\n"
       "   - 400 x0 * x4 + 0.022 x0 * x5 + 6.36e-05 x0 * x6 + 1.92 x0 * x7\n"
       "   + 24.4 x0 * x8 - 1800 x0 * x9 + 8.9 x1 ^2 + 1.084 x1 * x2\n"
       "   + 0.00116 x1 * x3 + 7800 x1 * x4 + 1.564 x1 * x5 + 0.001076 x1 * x6\n"
       "   - 3.24 x1 * x7 + 1768 x1 * x8 - 11600 x1 * x9 + 0.054 x2 ^2\n"
       "   + 8.56e-05 x2 * x3 + 124 x2 * x4 + 0.0972 x2 * x5 + 9.64e-05 x2 * x6\n"
       "   + 0.916 x2 * x7 + 113.2 x2 * x8 - 1400 x2 * x9 + 4.18e-08 x3 ^2\n"
       "   + 0.432 x3 * x4 + 0.0001052 x3 * x5 + 8.28e-08 x3 * x6\n"
       "   + 0.000232 x3 * x7 + 0.1176 x3 * x8 - 1.24 x3 * x9 + 3.62e+06 x4 ^2\n"
       "   + 716 x4 * x5 + 0.244 x4 * x6 - 9880 x4 * x7 + 736000 x4 * x8\n"
       "   - 3.6e+06 x4 * x9 + 0.07 x5 ^2 + 9.76e-05 x5 * x6 - 0.188 x5 * x7\n"
       "   + 156 x5 * x8 - 1280 x5 * x9 + 4.44e-08 x6 ^2 + 0.000652 x6 * x7\n"
       "   + 0.1112 x6 * x8 - 1.36 x6 * x9 + 15.46 x7 ^2 - 168 x7 * x8\n"
       "   - 20400 x7 * x9 + 88200 x8 ^2 - 1.28e+06 x8 * x9 + 2e+07 x9 ^2 ] / 2\n"
       "Subject To\n"
       " r0: - 0.001 x0 + 0.004 x2 - 0.002 x5 + 4 x6 - 0.0003 x7 >= 0.00015\n"
       " r1: - 10000 x0 + 20000 x2 + 2e+07 x3 - 5 x4 + 2e+07 x6 + 4000 x7 >= 18300\n"
       " r2: 2 x0 - 4 x5 >= -0.72\n"
       " r3: - 20 x3 - 1e-06 x4 - 4e-05 x8 >= 0.0059\n"
       " r4: - 50000 x0 - 4 x4 - 40000 x5 <= -14800\n"
       " r5: - 4e-05 x4 + 0.1 x5 - 0.02 x7 + 0.0003 x8 + 2e-06 x9 >= 0.131\n"
       " r6: 3000 x0 <= 1220\n"
       " r7: - 40 x0 + 5 x1 + 30 x2 + 50000 x3 - 0.005 x4 + 40 x5 + 30000 x6\n"
       "   - 0.01 x8 + 0.0001 x9 = 18.7\n"
       " r8: 2e+08 x3 - 50 x4 >= 153000\n"
       "Bounds\n"
       " x0 <= 0.7\n"
       " -1 <= x1 <= -0.9999\n"
       " -0.4 <= x2 <= 0.5\n"
       " -0.0002 <= x3 <= 0.0001\n"
       " -7000 <= x4 <= 0\n"
       " -infinity <= x5 <= 0.4\n"
       " -0.0001 <= x6 <= 0.0007\n"
       " x7 = -0.1\n"
       " -300 <= x8 <= 200\n"
       " x9 <= 30000\n"
       "End\n",
       16624741512255.613, true, 153000, 30000},
  };
  quietenv qe;
  for (const qpcase &c : cases) {
    const std::string path =
        ::testing::TempDir() + "badscale-" + std::to_string(::getpid()) + ".lp";
    {
      std::FILE *f = std::fopen(path.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(c.text, f);
      std::fclose(f);
    }
    for (int method : {2, -1}) {
      for (int threads : {0, 1}) {
        SCOPED_TRACE(std::string(c.what) + ", Method " + std::to_string(method) + ", Threads " +
                     std::to_string(threads));
        ZLVmodel *model = nullptr;
        ASSERT_EQ(ZLVreadmodel(qe.env, path.c_str(), &model), 0);
        ZLVenv *menv = ZLVgetenv(model);
        ZLVsetintparam(menv, "Method", method);
        ZLVsetintparam(menv, "Threads", threads);
        double obj = NAN;
        const int status = optimizeread(model, &obj);
        int count = 0;
        ZLVgetintattr(model, "SolCount", &count);
        double cv = 1e100, bv = 1e100;
        ZLVgetdblattr(model, "ConstrVio", &cv);
        ZLVgetdblattr(model, "BoundVio", &bv);
        if (c.mustsolve) {
          EXPECT_EQ(status, ZLV_OPTIMAL);
        }
        if (status == ZLV_OPTIMAL) {
          EXPECT_NEAR(obj, c.optimum, 1e-6 * std::fabs(c.optimum));
          EXPECT_NEAR(objectiveatx(model), c.optimum, 1e-6 * std::fabs(c.optimum));
          EXPECT_LE(cv, 1e-6);
          EXPECT_LE(bv, 1e-6);
        } else {
          EXPECT_TRUE(status == ZLV_SUBOPTIMAL || status == ZLV_NUMERIC) << status;
          if (count > 0) {
            EXPECT_LE(cv, 1e-3 * (1 + c.rhsmax)) << "status " << status;
            EXPECT_LE(bv, 1e-3 * (1 + c.boundmax)) << "status " << status;
          }
        }
        ZLVfreemodel(model);
      }
    }
    std::remove(path.c_str());
  }
}

namespace {

// A QP given by its terms as the solver reads them (objective c'x + sum q x_i x_j).
struct termqp {
  const char *name;
  int n;
  bool maximize;
  std::vector<double> c, lb, ub;
  struct term {
    int i, j;
    double q;
  };
  std::vector<term> q;
  struct row {
    char sense;
    double rhs;
    std::vector<std::pair<int, double>> coefs;
  };
  std::vector<row> rows;
  bool presolve;
  double optimum;
};

ZLVmodel *buildtermqp(ZLVenv *env, const termqp &t) {
  ZLVmodel *model = nullptr;
  std::vector<double> lb(t.lb), ub(t.ub);
  EXPECT_EQ(ZLVnewmodel(env, &model, t.name, t.n, const_cast<double *>(t.c.data()), lb.data(),
                        ub.data(), nullptr, nullptr),
            0);
  for (const termqp::term &q : t.q) {
    int i = q.i, j = q.j;
    double v = q.q;
    EXPECT_EQ(ZLVaddqpterms(model, 1, &i, &j, &v), 0);
  }
  for (const termqp::row &r : t.rows) {
    std::vector<int> ind;
    std::vector<double> val;
    for (auto [j, a] : r.coefs) {
      ind.push_back(j);
      val.push_back(a);
    }
    EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), r.sense,
                           r.rhs, nullptr),
              0);
  }
  EXPECT_EQ(ZLVsetintattr(model, "ModelSense", t.maximize ? -1 : 1), 0);
  EXPECT_EQ(ZLVupdatemodel(model), 0);
  return model;
}

}  // namespace

// Badly scaled QPs (rows and columns scaled over eight decades, objectives near 1e13 and 1e17)
// whose iterates reach a near-optimal point and then drift off: the residuals rise again while
// the complementarity still falls by a factor of a thousand per step, so no stop test fires at
// the near-optimal point itself and the run ends on a stall rule. The solve must report the
// near-optimal iterate as optimal at the optimum of the simplex methods (both agree to 1e-15);
// it ended Sub-optimal at a later, worse iterate that had replaced it as the best one.
TEST(BarrierQp, NearOptimalIterateOfADriftingRunStandsAsOptimal) {
  constexpr double kInf = ZLV_INFINITY;
  const std::vector<termqp> cases = {
      {"drift7", 7, true,
      {-78807.0, -786.0699999999998, 1599946.0, 1599946.0, 799.0, -3.0991, 8.8813},
      {-kInf, 16.000000000000004, 0.0, 0.0, 0.0, -40.0, 0.0},
      {kInf, 16.000000000000004, 0.04, 0.06, kInf, 30.000000000000004, 6000.0},
      {{0, 0, -0.06900000000000002}, {0, 1, -3.8999999999999995}, {0, 2, 0.0061}, {0, 3, 0.01022}, {0, 4, -0.1106}, {0, 5, -3.46}, {0, 6, -989.9999999999999}, {1, 1, -502.99999999999994}, {1, 2, 0.356}, {1, 3, 0.20999999999999994}, {1, 4, -2.6799999999999997}, {1, 5, 574.0}, {1, 6, -9999.999999999996}, {2, 2, -0.000575}, {2, 3, -0.0004840000000000001}, {2, 4, 0.0070999999999999995}, {2, 5, -0.288}, {2, 6, 33.199999999999996}, {3, 3, -0.000423}, {3, 4, 0.008119999999999999}, {3, 5, 0.30200000000000005}, {3, 6, 81.8}, {4, 4, -0.0627}, {4, 5, -4.4399999999999995}, {4, 6, -799.9999999999999}, {5, 5, -430.0}, {5, 6, -43999.99999999999}, {6, 6, -4120000.0}},
      {{'>', -24900.0, {{2, -400000.0}, {3, -400000.0}, {4, 30000.0}}},
       {'>', -2.1899999999999995, {{0, 0.9999999999999999}, {1, 0.009999999999999998}, {5, 0.039999999999999994}, {6, -0.0003}}},
       {'>', -39800.0, {{0, 20000.0}, {1, 199.99999999999997}, {2, -400000.0}, {3, -400000.0}, {6, -2.0}}},
       {'>', 30.99999999999998, {{0, -300.0}, {1, -2.9999999999999996}, {4, -200.0}, {6, 0.03}}},
       {'>', 3.369999999999999, {{0, 3.9999999999999996}, {1, 0.039999999999999994}, {2, 49.99999999999999}, {3, 49.99999999999999}, {5, -0.019999999999999997}, {6, -0.00039999999999999996}}},
       {'=', -0.0436, {{2, -0.1}, {3, -0.1}, {4, -0.01}, {5, 0.0005}, {6, -5e-06}}},
       {'>', 0.0075, {{5, -0.0003}}}},
       false, -48489141081599.648},
      {"drift12", 9, true,
      {-239999.7, 20202.0, -26.99997, -139998.0, -2.176, -1888002.0, 187.8, 398.0, 1893.9999999999998},
      {0.0, -0.0, 0.0, -kInf, 0.0, 0.0, -0.0, -6.0, 9.000000000000002},
      {0.7, 4.0, 2000.0, 0.0, kInf, 1e-06, 200.0, 7.0, 9.000000000000002},
      {{0, 0, -0.0053}, {0, 1, -0.06999999999999999}, {0, 2, -108.0}, {0, 3, -0.00118}, {0, 4, -619.9999999999998}, {0, 5, 0.00045999999999999996}, {0, 6, 8.6}, {0, 7, 0.21200000000000002}, {0, 8, 0.3799999999999999}, {1, 1, -0.25}, {1, 2, -400.0}, {1, 3, -0.006999999999999999}, {1, 4, -13000.0}, {1, 5, 0.003}, {1, 6, 110.00000000000001}, {1, 7, 1.2}, {1, 8, 5.0}, {2, 2, -1850000.0}, {2, 3, -18.6}, {2, 4, 67600000.0}, {2, 5, 5.0}, {2, 6, -353999.99999999994}, {2, 7, 3820.0000000000005}, {2, 8, -16800.0}, {3, 3, -7.4e-05}, {3, 4, 118.00000000000001}, {3, 5, 5.2000000000000004e-05}, {3, 6, -0.15999999999999992}, {3, 7, 0.0278}, {3, 8, -0.010000000000000009}, {4, 4, -1069000000.0}, {4, 5, 17.99999999999999}, {4, 6, 13060000.0}, {4, 7, -34800.00000000001}, {4, 8, 610000.0}, {5, 5, -9.999999999999999e-06}, {5, 6, -0.32}, {5, 7, -0.0094}, {5, 8, -0.013999999999999997}, {6, 6, -41000.0}, {6, 7, 110.00000000000001}, {6, 8, -3820.0000000000005}, {7, 7, -2.65}, {7, 8, 5.600000000000003}, {8, 8, -89.00000000000001}},
      {{'>', -1880.0, {{3, 30000.0}, {5, -50000.0}, {7, -200.0}}},
       {'<', -0.06900000000000002, {{0, -0.3}, {1, 0.04}, {2, -3e-05}, {6, -0.0003}, {8, -0.0029999999999999996}}},
       {'<', 0.04, {{0, 0.1}, {2, 1e-05}}},
       {'<', 2400.0, {{0, 3000.0}, {1, 100.0}, {2, 0.3}, {3, -40000.0}, {4, -0.03}}},
       {'>', -94000.0, {{0, -100000.0}, {1, -10000.0}, {2, -10.0}, {5, 1000000.0}, {6, -100.0}, {8, -999.9999999999999}}},
       {'<', 0.055, {{0, -0.5}, {2, -5e-05}, {7, 0.05}}},
       {'<', -0.0012499999999999998, {{5, -0.009999999999999998}, {6, -5e-06}, {8, -4.9999999999999996e-05}}},
       {'<', 2100.0, {{0, 5000.0}, {2, 0.5}}},
       {'<', 4000.0, {{0, 10000.0}, {2, 1.0}}},
       {'>', 1870.0, {{0, 2000.0}, {2, 0.2}, {4, 0.039999999999999994}, {6, 3.0}, {8, 29.999999999999996}}},
       {'<', 184000.00000000003, {{0, 400000.0}, {2, 40.0}, {4, 1.9999999999999998}, {6, 500.0}, {7, -30000.0}, {8, 5000.0}}},
       {'>', 200000.0, {{0, 500000.0}, {2, 50.0}}},
       {'<', -142.0, {{1, -30.0}, {4, -0.004999999999999999}, {5, -4000.0}}},
       {'=', 0.0010000000000000009, {{4, -5e-07}, {6, 3e-05}, {8, 0.0003}}},
       {'=', -62.000000000000014, {{4, 0.001}, {5, 3000.0}, {6, -0.3}, {8, -2.9999999999999996}}},
       {'<', 10.0, {}}},
       true, -1.7888368078771005e+17},
  };
  quietenv qe;
  for (const termqp &t : cases) {
    SCOPED_TRACE(t.name);
    ZLVmodel *model = buildtermqp(qe.env, t);
    ASSERT_NE(model, nullptr);
    ZLVenv *menv = ZLVgetenv(model);
    ZLVsetintparam(menv, "Method", 2);
    ZLVsetintparam(menv, "Presolve", t.presolve ? -1 : 0);
    double obj = NAN;
    EXPECT_EQ(optimizeread(model, &obj), ZLV_OPTIMAL);
    EXPECT_LE(std::fabs(obj - t.optimum), 1e-6 * std::fabs(t.optimum)) << obj;
    ZLVfreemodel(model);
  }
}
