// The whole-model violation check, the feasibility test and the MIP solution quality of models
// with general constraints: the general constraints count with their hand-worked violation, in
// their place of the constraint index space, and the quality report warns about them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/attrs/attrresults.h"
#include "model/model.h"
#include "model/stats/statquality.h"
#include "model/stats/statviolation.h"
#include "modeltest.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class StatGenConTest : public modelfixture {
 protected:
  ZLVmodel *newmodel(std::vector<double> lb, std::vector<double> ub, std::string types) {
    ZLVmodel *&m = keep(nullptr);
    const int n = static_cast<int>(lb.size());
    EXPECT_EQ(ZLVnewmodel(env, &m, "g", n, nullptr, lb.data(), ub.data(), types.data(), nullptr),
              0);
    return m;
  }
  // The MIP result record of a search that ended with x.
  static void incumbent(ZLVmodel *m, const std::vector<double> &x) {
    auto *mip = static_cast<mdlmipinfo *>(envcalloc(m->env, 1, sizeof(mdlmipinfo)));
    ASSERT_NE(mip, nullptr);
    m->mipinfo = mip;
    mdlresetmipinfo(m);
    mip->x = static_cast<double *>(envmalloc(m->env, sizeof(double) * x.size()));
    for (size_t j = 0; j < x.size(); ++j) mip->x[j] = x[j];
    mip->status = ZLV_OPTIMAL;
    mip->solcount = 1;
  }
};

const int V12[] = {1, 2};
const double ONES[] = {1, 1};

// Rows x0 + x1 <= 10 and x2 >= -5, the quadratic constraint x3^2 <= 100, then x0 = max(x1, x2)
// (index 3 of the check) and b4 = 1 -> x1 + x2 <= 3 (index 4).
TEST_F(StatGenConTest, WholeModelCheckMeasuresGeneralConstraints) {
  ZLVmodel *m = newmodel({-10, -10, -10, -10, 0}, {10, 10, 10, 10, 1}, "CCCCB");
  const int r0[] = {0, 1};
  const int r1[] = {2};
  const double one[] = {1};
  ASSERT_EQ(ZLVaddconstr(m, 2, r0, ONES, '<', 10, "r0"), 0);
  ASSERT_EQ(ZLVaddconstr(m, 1, r1, one, '>', -5, "r1"), 0);
  const int q3[] = {3};
  ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, q3, q3, one, '<', 100, "q"), 0);
  ASSERT_EQ(ZLVaddgenconstrMax(m, "top", 0, 2, V12, -ZLV_INFINITY), 0);
  ASSERT_EQ(ZLVaddgenconstrIndicator(m, "ind", 4, 1, 2, V12, ONES, '<', 3), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  struct checkcase {
    const char *label;
    std::vector<double> x;
    double vio;
    int32_t index;
    int feasible;
  };
  const std::vector<checkcase> cases = {
      {"feasible", {2, 1, 2, 0, 1}, 0.0, -1, 1},
      {"indicator active and violated", {3, 1, 3, 0, 1}, 1.0, 4, 0},
      {"indicator off", {3, 1, 3, 0, 0}, 0.0, -1, 1},
      {"both violated: the larger", {3.5, 1, 3, 0, 1}, 1.0, 4, 0},
      {"max violated", {2.5, 1, 2, 0, 0}, 0.5, 3, 0},
      {"a row above them", {9, 9, 3, 0, 0}, 8.0, 0, 0},
  };
  for (const checkcase &c : cases) {
    double vio = -1, intvio = -1;
    int32_t index = -2, intindex = -2;
    ASSERT_EQ(statsolvioidx(m, c.x.data(), 1, &vio, &index, &intvio, &intindex, 0), 0) << c.label;
    EXPECT_EQ(vio, c.vio) << c.label;
    EXPECT_EQ(index, c.index) << c.label;
    EXPECT_EQ(intvio, 0.0) << c.label;
    ASSERT_EQ(statsolvio(m, c.x.data(), 0, &vio, nullptr, 0), 0) << c.label;
    EXPECT_EQ(vio, c.vio) << c.label << " (general constraints count without the full flag)";
    int feasible = -1;
    ASSERT_EQ(statisfeasible(m, c.x.data(), &feasible), 0) << c.label;
    EXPECT_EQ(feasible, c.feasible) << c.label;
  }
  // Bounds come before general constraints: b4 = 1.5 is 0.5 off its binary bounds, and with
  // tolerance 0 the scan stops there, while the full scan goes on to the max violated by 1.
  const std::vector<double> x = {3, 1, 2, 0, 1.5};
  double vio = -1;
  int32_t index = -2;
  ASSERT_EQ(statsolviotol(m, x.data(), 1, &vio, 0, 0.0), 0);
  EXPECT_EQ(vio, 0.5);
  ASSERT_EQ(statsolvioidx(m, x.data(), 1, &vio, &index, nullptr, nullptr, 0), 0);
  EXPECT_EQ(vio, 1.0);
  EXPECT_EQ(index, 3);
}

// y = max(x1) with x1 integer: rounding x1 in the incumbent is kept while y stays within
// FeasibilityTol of it, and dropped when the general constraint would be violated by 2e-6.
TEST_F(StatGenConTest, IncumbentRoundingKeepsGeneralConstraintsWithinTolerance) {
  struct snapcase {
    const char *label;
    double x1;
    double after;
  };
  const std::vector<snapcase> cases = {{"within tolerance", 2.9999999, 3.0},
                                       {"beyond tolerance", 2.999998, 2.999998}};
  for (const snapcase &c : cases) {
    ZLVmodel *m = newmodel({0, 0, 0}, {5, 5, 5}, "CIC");
    const int vars[] = {1};
    ASSERT_EQ(ZLVaddgenconstrMax(m, "top", 2, 1, vars, -ZLV_INFINITY), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    incumbent(m, {0, c.x1, c.x1});
    ASSERT_EQ(statsnapincumbent(m), 0) << c.label;
    EXPECT_EQ(m->mipinfo->x[1], c.after) << c.label;
    EXPECT_EQ(m->mipinfo->x[2], c.x1) << c.label;
    mdlfreemipinfo(m);
  }
}

// Row x0 + x1 <= 10, an SOS over x3 and x4, and x0 = max(x1, x2): in the quality index space
// the general constraint comes after the SOS (index 2).
class MipQualityGenCon : public StatGenConTest {
 protected:
  ZLVmodel *maxmodel() {
    ZLVmodel *m = newmodel({-10, -10, -10, 0, 0}, {10, 10, 10, 1, 1}, "CCCCC");
    const int r0[] = {0, 1};
    EXPECT_EQ(ZLVaddconstr(m, 2, r0, ONES, '<', 10, "r0"), 0);
    const int types[] = {1};
    const int beg[] = {0};
    const int ind[] = {3, 4};
    const double weight[] = {1, 2};
    EXPECT_EQ(ZLVaddsos(m, 1, 2, types, beg, ind, weight), 0);
    EXPECT_EQ(ZLVaddgenconstrMax(m, "top", 0, 2, V12, -ZLV_INFINITY), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
};

TEST_F(MipQualityGenCon, QualityCountsAndReportsGeneralConstraints) {
  struct qualcase {
    const char *label;
    std::vector<double> x;
    int presolve;
    double constrvio;
    int32_t index;
    std::string lines;
  };
  const std::string warn =
      "Warning: max constraint violation (5.0000e-01) exceeds tolerance\n"
      "Warning: max general constraint violation (5.0000e-01) exceeds tolerance\n";
  const std::vector<qualcase> cases = {
      {"satisfied", {2, 1, 2, 0, 0}, -1, 0.0, -1, ""},
      {"violated by 0.5",
       {2.5, 1, 2, 0, 0},
       -1,
       0.5,
       2,
       warn + "         (model may be infeasible or unbounded - try turning presolve off)\n"},
      {"violated without presolve", {2.5, 1, 2, 0, 0}, 0, 0.5, 2, warn},
  };
  for (const qualcase &c : cases) {
    ZLVmodel *m = maxmodel();
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", c.presolve), 0);
    log.clear();
    mipqualblock block{};
    ASSERT_EQ(statmipquality(m, c.x.data(), &block, 1), 0) << c.label;
    EXPECT_EQ(block.constrvio, c.constrvio) << c.label;
    EXPECT_EQ(block.constrvioindex, c.index) << c.label;
    EXPECT_EQ(block.constrviosum, 0.0) << c.label << " (the sum counts rows only)";
    EXPECT_EQ(block.maxvio, c.constrvio) << c.label;
    EXPECT_EQ(log, c.lines) << c.label;
  }
}

// y = e^x: a function constraint violated beyond 1000 FeasibilityTol points at its piecewise
// linearization instead of the cause hint; below that only the warnings come.
TEST_F(StatGenConTest, FunctionConstraintViolationSuggestsThePiecewiseLinearization) {
  const std::string big =
      "Warning: max constraint violation (9.9503e-03) exceeds tolerance\n"
      "Warning: max general constraint violation (9.9503e-03) exceeds tolerance\n"
      "  Piecewise linearization of function constraints often causes big violation.\n";
  struct funccase {
    const char *label;
    double y;
    int presolve;
    double vio;
    std::string lines;
  };
  const std::vector<funccase> cases = {
      {"presolve on", 1.01, -1, std::log(1.01),
       big + "  Try to adjust the settings of the related parameters, such as FuncPieces.\n"},
      {"presolve off", 1.01, 0, std::log(1.01),
       big + "  Try turning presolve on to tighten the bounds of the functional variables.\n"},
      {"small", 1.0005, -1, std::log(1.0005),
       "Warning: max constraint violation (4.9988e-04) exceeds tolerance\n"
       "Warning: max general constraint violation (4.9988e-04) exceeds tolerance\n"},
  };
  for (const funccase &c : cases) {
    ZLVmodel *m = newmodel({-10, -100}, {10, 100}, "CC");
    ASSERT_EQ(ZLVaddgenconstrExp(m, "ex", 0, 1, ""), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", c.presolve), 0);
    log.clear();
    const std::vector<double> x = {0, c.y};
    mipqualblock block{};
    ASSERT_EQ(statmipquality(m, x.data(), &block, 1), 0) << c.label;
    EXPECT_NEAR(block.constrvio, c.vio, 1e-15) << c.label;
    EXPECT_EQ(block.constrvioindex, 0) << c.label;
    EXPECT_EQ(log, c.lines) << c.label;
  }
}

// The quality attributes of a MIP solution report the general constraint's violation.
TEST_F(MipQualityGenCon, QualityAttributesReportTheViolation) {
  ZLVmodel *m = maxmodel();
  incumbent(m, {2.5, 1, 2, 0, 0});
  attrbindmipres(m);
  double v = -1;
  ASSERT_EQ(ZLVgetdblattr(m, "MaxVio", &v), 0);
  EXPECT_EQ(v, 0.5);
  ASSERT_EQ(ZLVgetdblattr(m, "ConstrVio", &v), 0);
  EXPECT_EQ(v, 0.5);
  int index = -2;
  ASSERT_EQ(ZLVgetintattr(m, "ConstrVioIndex", &index), 0);
  EXPECT_EQ(index, 2);
  log.clear();
  ASSERT_EQ(ZLVprintquality(m), 0);
  EXPECT_NE(log.find("    Constraint  : 5.00000000e-01 (top)\n"), std::string::npos) << log;
  mdlfreemipinfo(m);
}

}  // namespace
}  // namespace zelvon::test
