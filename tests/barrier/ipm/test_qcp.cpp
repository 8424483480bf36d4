// Quadratically constrained models end to end: presolve rewrites them into second-order cones,
// the barrier (or outer approximation) solves the cone model, the answer is mapped back, and
// with QCPDual the multipliers of the quadratic constraints come from the linearised model.
// Every case has its optimum in closed form.
#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
