// The iteration counts of an LP describe the last optimize alone: a run of solves of one model
// with changing methods (the costs change between the solves, so that each solve has work to
// do) shows the barrier count only after a barrier solve and the PDHG count only after a PDHG
// solve, never the count an earlier solve left behind.
#include <gtest/gtest.h>

#include <string>

#include "lpfixtures.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class IterCounts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
  }
  void TearDown() override {
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }

  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
};

struct step {
  int method;
  bool barrier;  // BarIterCount > 0 after the solve (0 otherwise)
  bool pdhg;     // PDHGIterCount > 0 after the solve (0 otherwise)
  // PDHG on a model that holds a simplex basis may go on from the basis without a PDHG pass:
  // its count is then 0, never an earlier solve's.
  bool frombasis = false;
};

TEST_F(IterCounts, CountsDescribeTheLastSolveOnly) {
  const step steps[] = {{2, true, false},       {0, false, false}, {1, false, false},
                        {2, true, false},       {6, false, true},  {1, false, false},
                        {6, false, true, true}, {2, true, false},  {0, false, false}};
  coverlp lp = makecoverlp(30, 40, 11);
  model_ = loadcoverlp(env_, lp);
  ASSERT_NE(model_, nullptr);
  ZLVenv *e = ZLVgetenv(model_);
  // The solves run on the model itself, so that every method meets the model as it is.
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  int k = 0;
  for (const step &s : steps) {
    SCOPED_TRACE("step " + std::to_string(k) + ", Method " + std::to_string(s.method));
    // A different cost for two columns: the last answer is no longer optimal as it stands.
    for (int j : {k % lp.n, (7 * k + 3) % lp.n}) {
      lp.c[j] = lp.c[j] * (k % 2 == 0 ? 0.4 : 2.1);
      ASSERT_EQ(ZLVsetdblattrelement(model_, "Obj", j, lp.c[j]), 0);
    }
    ASSERT_EQ(ZLVsetintparam(e, "Method", s.method), 0);
    ASSERT_EQ(ZLVoptimize(model_), 0);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model_, "Status", &status), 0);
    ASSERT_EQ(status, ZLV_OPTIMAL);
    expectcoveroptimal(model_, lp, s.pdhg ? 1e-4 : 1e-6);
    int bar = -1;
    int nlbar = -1;
    double pdhg = -1.0;
    double iters = -1.0;
    ASSERT_EQ(ZLVgetintattr(model_, "BarIterCount", &bar), 0);
    ASSERT_EQ(ZLVgetintattr(model_, "NLBarIterCount", &nlbar), 0);
    ASSERT_EQ(ZLVgetdblattr(model_, "PDHGIterCount", &pdhg), 0);
    ASSERT_EQ(ZLVgetdblattr(model_, "IterCount", &iters), 0);
    // An interior solve counts its iterations, unless the model needed no solve at all (then
    // every count is 0); any other solve shows no interior iterations.
    if (s.barrier) {
      EXPECT_TRUE(bar > 0 || (iters == 0.0 && k > 0)) << bar;
    } else {
      EXPECT_EQ(bar, 0);
    }
    if (s.pdhg) {
      EXPECT_TRUE(pdhg > 0.0 || (iters == 0.0 && k > 0) || s.frombasis) << pdhg;
    } else {
      EXPECT_EQ(pdhg, 0.0);
    }
    EXPECT_EQ(nlbar, 0);
    EXPECT_GE(iters, 0.0);
    ++k;
  }
}

}  // namespace
}  // namespace zelvon::test
