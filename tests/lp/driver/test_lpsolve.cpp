// The LP optimize driver through ZLVoptimize: its log lines, the answer for each simplex method,
// the second solve of an unchanged model, the LP statistics merge and the result messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lp/driver/lpresult.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// Log callback: data is the vector given at registration, and push_back copies the text into a
// std::string, so msg is not needed after the call returns.
void collect(const char *msg, void *data) {
  static_cast<std::vector<std::string> *>(data)->push_back(msg);
}

bool haslinestarting(const std::vector<std::string> &lines, const std::string &prefix) {
  for (const std::string &l : lines) {
    // Searching backwards from position 0 can match only at the start of the line, so a prefix
    // found further along does not count.
    if (l.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// max 3x + 2y s.t. x + y <= 4, x + 3y <= 7, x + y >= 1, x <= 3: optimum 11 at (3, 1).
class LpSolveTest : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;
  // The log callback writes here through a raw pointer, so the vector has to outlive the model;
  // TearDown frees the model while the fixture still exists.
  std::vector<std::string> lines;

  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    double obj[] = {3, 2}, lb[] = {0, 0}, ub[] = {3, ZLV_INFINITY};
    ASSERT_EQ(ZLVnewmodel(env, &model, "lp", 2, obj, lb, ub, nullptr, nullptr), 0);
    // Row 2 runs from entry 4 up to the count of 5, so it holds a single entry: x >= 1.
    int beg[] = {0, 2, 4}, ind[] = {0, 1, 0, 1, 0};
    double val[] = {1, 1, 1, 3, 1};
    char sense[] = {'<', '<', '>'};
    double rhs[] = {4, 7, 1};
    ASSERT_EQ(ZLVaddconstrs(model, 3, 5, beg, ind, val, sense, rhs, nullptr), 0);
    // With sense -1 the objective is maximized: 3 * 3 + 2 * 1 = 11 at (3, 1).
    ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
    ASSERT_EQ(ZLVsetlogcallbackfunc(model, collect, &lines), 0);
  }
  void TearDown() override {
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
  ZLVenv *menv() { return ZLVgetenv(model); }
};

TEST_F(LpSolveTest, MethodsReachTheOptimum) {
  struct row {
    int method;
    int presolve;
  } rows[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}};
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "Method " << r.method << " Presolve " << r.presolve);
    // Without the reset a row could start from the optimum of the row before and take 0
    // iterations, which would fail the iteration check below.
    ASSERT_EQ(ZLVreset(model, 0), 0);
    ASSERT_EQ(ZLVsetintparam(menv(), "Method", r.method), 0);
    ASSERT_EQ(ZLVsetintparam(menv(), "Presolve", r.presolve), 0);
    lines.clear();
    ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgetmerrormsg(model);
    int status = 0;
    double objval = 0, iters = -1;
    EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
    EXPECT_NEAR(objval, 11, 1e-9);
    EXPECT_EQ(ZLVgetdblattr(model, "IterCount", &iters), 0);
    EXPECT_GT(iters, 0);
    EXPECT_TRUE(haslinestarting(lines, "Solved in "));
    EXPECT_TRUE(haslinestarting(lines, "Optimal objective  1.100000000e+01"));
    // Compared as booleans, so the line must also be absent when presolve is off.
    EXPECT_EQ(haslinestarting(lines, "Presolve time: "), r.presolve != 0);
    // Presolve turns the singleton row x >= 1 into a bound.
    EXPECT_EQ(haslinestarting(lines, "Presolved: 2 rows, 2 columns, 4 nonzeros"),
              r.presolve != 0);
    double x[2] = {0, 0};
    EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, 2, x), 0);
    EXPECT_NEAR(x[0], 3, 1e-9);
    EXPECT_NEAR(x[1], 1, 1e-9);
    // 7 is none of the tested settings, so a getter that wrote nothing would be noticed; the solve
    // must leave the caller's Presolve as it was.
    int presolve = 7;
    EXPECT_EQ(ZLVgetintparam(menv(), "Presolve", &presolve), 0);
    EXPECT_EQ(presolve, r.presolve);
  }
}

TEST_F(LpSolveTest, SecondSolveOfUnchangedModelTakesNoIterations) {
  ASSERT_EQ(ZLVoptimize(model), 0);
  lines.clear();
  // There is no reset or change in between, so this solve starts from the optimum already found.
  ASSERT_EQ(ZLVoptimize(model), 0);
  EXPECT_TRUE(haslinestarting(lines, "Solved in 0 iterations"));
  EXPECT_TRUE(haslinestarting(lines, "Optimal objective  1.100000000e+01"));
  double iters = -1;
  EXPECT_EQ(ZLVgetdblattr(model, "IterCount", &iters), 0);
  EXPECT_EQ(iters, 0);
}

TEST_F(LpSolveTest, InfeasibleModelIsReported) {
  // x + y <= -1 with x, y >= 0.
  int ind[] = {0, 1};
  double val[] = {1, 1};
  ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, '<', -1, nullptr), 0);
  // With presolve off, the contradictory row reaches the solve itself instead of being reduced
  // beforehand.
  ASSERT_EQ(ZLVsetintparam(menv(), "Presolve", 0), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  int status = 0;
  EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_INFEASIBLE);
  EXPECT_TRUE(haslinestarting(lines, "Solved in "));
  EXPECT_TRUE(haslinestarting(lines, "Infeasible model"));
}

// The state after one sample v: min, max, sum and last are all v and the count is 1.
lpstatrec filled(double v) { return lpstatrec{v, v, v, v, 1}; }

TEST(LpStatMerge, EmptyAndFilledBlocks) {
  lpstatblock a{}, b{};
  b.entry[LPSTAT_KAPPA] = filled(4.0);
  lpstatmerge(&a, &b);  // into an empty block: copied
  EXPECT_EQ(a.entry[LPSTAT_KAPPA].count, 1);
  EXPECT_EQ(a.entry[LPSTAT_KAPPA].max, 4.0);
  // The merge also empties its source, so b has to be filled again before it can contribute
  // anything.
  EXPECT_EQ(b.entry[LPSTAT_KAPPA].count, 0);
  lpstatmerge(&a, &b);  // an empty block changes nothing
  EXPECT_EQ(a.entry[LPSTAT_KAPPA].count, 1);
  b.entry[LPSTAT_KAPPA] = filled(2.0);
  // Merging 2 into 4 gives min 2, max 4 and sum 4 + 2 = 6; last comes from the source block.
  lpstatmerge(&a, &b);
  EXPECT_EQ(a.entry[LPSTAT_KAPPA].count, 2);
  EXPECT_EQ(a.entry[LPSTAT_KAPPA].min, 2.0);
  EXPECT_EQ(a.entry[LPSTAT_KAPPA].max, 4.0);
  EXPECT_EQ(a.entry[LPSTAT_KAPPA].sum, 6.0);
  EXPECT_EQ(a.entry[LPSTAT_KAPPA].last, 2.0);
}

TEST(LpStatLog, TableNeedsTwoKappaValues) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  std::vector<std::string> lines;
  // Registered on the environment, since this test has no model.
  ASSERT_EQ(ZLVsetlogcallbackfuncenv(env, collect, &lines), 0);
  lpstatblock block{};
  block.entry[LPSTAT_KAPPA] = filled(10.0);
  lpstatslog(env, &block);
  EXPECT_TRUE(lines.empty());
  // Raising the count alone is enough to make the table appear; the values stay at 10.
  block.entry[LPSTAT_KAPPA].count = 2;
  lpstatslog(env, &block);
  EXPECT_TRUE(haslinestarting(lines, "--- LP STATISTICS"));
  // The vector was still empty before the second call, so all eight messages, header included,
  // belong to this one table.
  EXPECT_EQ(lines.size(), 8u);
  ZLVfreeenv(env);
}

}  // namespace
}  // namespace zelvon::test
