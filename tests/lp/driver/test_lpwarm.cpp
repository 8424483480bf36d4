// LP warm start: the choice between basis and start vectors with its log lines, and a given
// optimal basis that finishes the solve without iterations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lp/driver/lpwarm.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// Each message becomes one entry of the vector passed as data, with its trailing newline kept. The
// expected strings in the tests therefore end in a newline too.
void collect(const char *msg, void *data) {
  static_cast<std::vector<std::string> *>(data)->push_back(msg);
}

// max 3x + 2y  s.t.  x + y <= 4,  x + 3y <= 6,  x <= 3 (bound); optimum x = 3, y = 1.
class LpWarmTest : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;
  std::vector<std::string> lines;

  // The callback goes in last and on the model's own environment, so lines holds nothing from
  // building the model.
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    double obj[] = {3, 2};
    double ub[] = {3, 1e100};
    ASSERT_EQ(ZLVnewmodel(env, &model, "w", 2, obj, nullptr, ub, nullptr, nullptr), 0);
    int ind[] = {0, 1};
    double r0[] = {1, 1};
    double r1[] = {1, 3};
    ASSERT_EQ(ZLVaddconstr(model, 2, ind, r0, '<', 4, nullptr), 0);
    ASSERT_EQ(ZLVaddconstr(model, 2, ind, r1, '<', 6, nullptr), 0);
    // The costs stay 3 and 2 as written; the sense of -1 turns the problem into a maximization.
    ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(ZLVgetenv(model), collect, &lines), 0);
  }
  void TearDown() override {
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
  void setint(const char *name, int v) { ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), name, v), 0); }
  // This is the optimal basis. With x = 3 the tight second row gives 3y = 3, so y = 1, and the
  // first slack is basic at 4 - 3 - 1 = 0. The second row's price is 2/3, which leaves x a reduced
  // cost of 3 - 2/3 = 7/3, the right sign at an upper bound when maximizing.
  void setbasis() {
    int vb[] = {-2, 0};  // x at its upper bound, y basic
    int cb[] = {0, -1};  // first slack basic, second row tight
    ASSERT_EQ(ZLVsetintattrarray(model, "VBasis", 0, 2, vb), 0);
    ASSERT_EQ(ZLVsetintattrarray(model, "CBasis", 0, 2, cb), 0);
  }
  void setstart(const char *name, double a, double b) {
    double v[] = {a, b};
    ASSERT_EQ(ZLVsetdblattrarray(model, name, 0, 2, v), 0);
  }
  // True for exactly one occurrence: a missing line and a repeated one both give false.
  bool logged(const std::string &line) const {
    return std::count(lines.begin(), lines.end(), line) == 1;
  }
  // The update comes first so that the basis and start vectors set by the test are in the model
  // when the choice is made. The lines are cleared after it, which leaves only the messages of
  // lpwarmstart.
  lpwarmplan decide(int method) {
    EXPECT_EQ(ZLVupdatemodel(model), 0);
    lines.clear();
    lpwarmplan plan{};
    EXPECT_EQ(lpwarmstart(model, method, &plan), 0);
    return plan;
  }
};

TEST_F(LpWarmTest, DiscardLogNamesWhatIsThrownAway) {
  setbasis();
  setstart("PStart", 3, 1);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  lines.clear();
  lpwarmdiscardlog(model);
  EXPECT_EQ(lines, std::vector<std::string>{"LP warm-start: discard basis and start vectors\n"});
}

TEST_F(LpWarmTest, PrimalSimplexKeepsOnlyPrimalStart) {
  setint("Method", 0);
  setstart("PStart", 3, 1);
  setstart("DStart", 0, 1);
  const lpwarmplan plan = decide(0);
  // As the log lines of these tests show, mode 2 goes with start vectors, 1 with a basis and 0
  // with neither.
  EXPECT_EQ(plan.mode, 2);
  EXPECT_EQ(plan.skippresolve, 1);
  EXPECT_EQ(plan.crossover, 0);
  EXPECT_TRUE(logged("LP warm-start: use start vectors\n"));
  EXPECT_TRUE(logged("Primal warm-start: use primal start, discard dual start\n"));
  EXPECT_EQ(model->warmstart->startstate, 3);
}

TEST_F(LpWarmTest, DualSimplexWithPrimalStartOnlyDiscardsIt) {
  setint("Method", 1);
  setstart("PStart", 3, 1);
  const lpwarmplan plan = decide(1);
  EXPECT_EQ(plan.mode, 0);
  EXPECT_EQ(lines, std::vector<std::string>{"LP warm-start: discard start vectors\n"});
  // No basis was given here, so nothing remains and the whole record is gone. Where one of two
  // kinds of start is kept, the record stays and only the state of the discarded kind becomes 0.
  EXPECT_EQ(model->warmstart, nullptr);
}

TEST_F(LpWarmTest, PdhgPrefersStartVectorsOverBasis) {
  setint("Method", 6);
  setbasis();
  setstart("PStart", 3, 1);
  setstart("DStart", 0, 1);
  const lpwarmplan plan = decide(6);
  EXPECT_EQ(plan.mode, 2);
  EXPECT_EQ(plan.crossover, 0);
  EXPECT_TRUE(logged("LP warm-start: discard basis, use start vectors\n"));
  EXPECT_EQ(model->warmstart->basisstate, 0);
}

TEST_F(LpWarmTest, BasisPreferredOverStartVectors) {
  setint("Method", 1);
  setbasis();
  setstart("PStart", 3, 1);
  setstart("DStart", 0, 1);
  const lpwarmplan plan = decide(1);
  EXPECT_EQ(plan.mode, 1);
  EXPECT_EQ(plan.skippresolve, 1);
  EXPECT_TRUE(logged("LP warm-start: discard start vectors, use basis\n"));
  EXPECT_EQ(model->warmstart->startstate, 0);
}

TEST_F(LpWarmTest, NonbasicSlackOnInfiniteRhsDropsBasis) {
  // The second row is the one setbasis marks nonbasic, so its slack would rest on this right-hand
  // side.
  ASSERT_EQ(ZLVsetdblattrelement(model, "RHS", 1, 1e20), 0);
  setint("Method", 1);
  setbasis();
  const lpwarmplan plan = decide(1);
  EXPECT_EQ(plan.mode, 0);
  EXPECT_EQ(plan.skippresolve, 0);
  // The choice of the basis is logged before the check that drops it, so both lines appear.
  EXPECT_TRUE(logged("LP warm-start: use basis\n"));
  EXPECT_TRUE(
      logged("Warning: nonbasic slack with infinite rhs, warm-start basis discarded\n"));
  EXPECT_EQ(model->warmstart->basisstate, 0);
}

// A basic slack on a row whose right-hand side is infinite also drops the basis (without the
// warning of a nonbasic one): its basic value would be that right-hand side, and presolve, which
// reads the row as free, solves the model as a fresh one.
TEST_F(LpWarmTest, BasicSlackOnInfiniteRhsDropsBasis) {
  // The first row is the one whose slack setbasis makes basic.
  ASSERT_EQ(ZLVsetdblattrelement(model, "RHS", 0, 1e100), 0);
  setint("Method", 1);
  setbasis();
  const lpwarmplan plan = decide(1);
  EXPECT_EQ(plan.mode, 0);
  EXPECT_EQ(plan.skippresolve, 0);
  EXPECT_EQ(model->warmstart->basisstate, 0);
  EXPECT_FALSE(
      logged("Warning: nonbasic slack with infinite rhs, warm-start basis discarded\n"));
  ASSERT_EQ(ZLVoptimize(model), 0);
  double obj = 0;
  ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, 11.0, 1e-9);  // x = 3, y = 1: the free row changes nothing
}

TEST_F(LpWarmTest, CarryThroughPresolveSetsPreCrush) {
  setint("LPWarmStart", 2);
  setint("Method", 1);
  setbasis();
  const lpwarmplan plan = decide(1);
  EXPECT_EQ(plan.mode, 1);
  EXPECT_EQ(plan.nodualize, 1);
  // The same basis without LPWarmStart 2 skips presolve, as BasisPreferredOverStartVectors
  // expects.
  EXPECT_EQ(plan.skippresolve, 0);
  // Starts at a value the test does not accept, so a getter that leaves it alone cannot pass.
  int precrush = -1;
  ASSERT_EQ(ZLVgetintparam(ZLVgetenv(model), "PreCrush", &precrush), 0);
  EXPECT_EQ(precrush, 1);
}

TEST_F(LpWarmTest, OptimalBasisGivenBackSolvesWithoutIterations) {
  ASSERT_EQ(ZLVoptimize(model), 0);
  double obj = 0;
  ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, 11.0, 1e-9);
  std::vector<int> vb(2), cb(2);
  ASSERT_EQ(ZLVgetintattrarray(model, "VBasis", 0, 2, vb.data()), 0);
  ASSERT_EQ(ZLVgetintattrarray(model, "CBasis", 0, 2, cb.data()), 0);
  // vb and cb are copies taken before the reset, so they can be given back after it.
  ASSERT_EQ(ZLVreset(model, 0), 0);
  ASSERT_EQ(ZLVsetintattrarray(model, "VBasis", 0, 2, vb.data()), 0);
  ASSERT_EQ(ZLVsetintattrarray(model, "CBasis", 0, 2, cb.data()), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  double iters = -1;
  ASSERT_EQ(ZLVgetdblattr(model, "IterCount", &iters), 0);
  EXPECT_EQ(iters, 0.0);
  ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, 11.0, 1e-9);
}

}  // namespace
}  // namespace zelvon::test
