// MIP starts of models with general constraints: a start that satisfies them is loaded and, with
// a solution limit of 1, is the result of the optimize with its quality values; one that breaks
// a general constraint is refused with the constraint's name and violation.
#include <gtest/gtest.h>

#include <vector>

#include "miptest.h"
#include "zelvon_c.h"

namespace {

using miptest::dblattr;
using miptest::intattr;
using miptest::mipdef;

class StartGenCon : public miptest::MipEnv {
 protected:
  // max y over integers x0, x1 in [0, 3] with x0 + x1 <= 4 and y in [0, 5] with
  // y = max(x0, x1), named "top".
  ZLVmodel *maxmodel() {
    mipdef s;
    s.sense = -1;
    s.addcol(0, 0, 3, 'I');
    s.addcol(0, 0, 3, 'I');
    s.addcol(1, 0, 5, 'C');
    s.rows = {{{{0, 1}, {1, 1}}, '<', 4}};
    ZLVmodel *m = build(s);
    const int vars[] = {0, 1};
    EXPECT_EQ(ZLVaddgenconstrMax(m, "top", 2, 2, vars, -ZLV_INFINITY), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
};

TEST_F(StartGenCon, AFeasibleStartIsTheResultAtSolutionLimitOne) {
  ZLVmodel *m = maxmodel();
  miptest::logrec log;
  miptest::capturelog(m, &log);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "SolutionLimit", 1), 0);
  std::vector<double> start = {1, 2, 2};
  ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 3, start.data()), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  EXPECT_TRUE(log.contains("Loaded user MIP start with objective 2"));
  EXPECT_EQ(intattr(m, "Status"), ZLV_SOLUTION_LIMIT);
  EXPECT_EQ(dblattr(m, "ObjVal"), 2.0);
  std::vector<double> x(3, -1.0);
  ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 3, x.data()), 0);
  EXPECT_EQ(x, start);
  EXPECT_EQ(dblattr(m, "MaxVio"), 0.0);
  EXPECT_EQ(dblattr(m, "ConstrVio"), 0.0);
  EXPECT_EQ(intattr(m, "ConstrVioIndex"), -1);
}

TEST_F(StartGenCon, AStartBreakingAGeneralConstraintNamesIt) {
  ZLVmodel *m = maxmodel();
  miptest::logrec log;
  miptest::capturelog(m, &log);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "SolutionLimit", 1), 0);
  std::vector<double> start = {1, 2, 2.5};
  ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 3, start.data()), 0);
  // The starts are processed before the search, whatever the search makes of the model.
  const int rc = ZLVoptimize(m);
  EXPECT_TRUE(rc == 0 || rc == ZLV_ERROR_NOT_SUPPORTED) << rc;
  EXPECT_TRUE(log.contains("User MIP start did not produce a new incumbent solution"));
  EXPECT_TRUE(log.contains("User MIP start violates general constraint top by 0.500000000"));
  EXPECT_FALSE(log.contains("violates constraint"));
  EXPECT_FALSE(log.contains("Loaded user MIP start"));
}

}  // namespace
