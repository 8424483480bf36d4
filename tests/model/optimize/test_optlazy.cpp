// Lazy constraints and the MIP route's presolve: when presolve removes every row and column, the
// single point it leaves goes to the MIPSOL callback, which may reject it with lazy constraints;
// the solve must then go on with them rather than report the rejected point.
#include <string>

#include "modeltest.h"

namespace zelvon::test {
namespace {

class OptimizeLazy : public modelfixture {};

// Lazy row -x + y <= 0, given only at solutions that break it.
int lazyrow(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != ZLV_CB_MIPSOL) return 0;
  double x[2] = {0, 0};
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x) != 0) return 1;
  if (-x[0] + x[1] > 1e-6) {
    const int ind[2] = {0, 1};
    const double val[2] = {-1.0, 1.0};
    if (ZLVcblazy(cbdata, 2, ind, val, '<', 0.0) != 0) return 1;
    ++*static_cast<int *>(usrdata);
  }
  return 0;
}

// Integers x in [-2, 0], y in [-1, 1] with x + y >= 1: the row forces x = 0, y = 1, so presolve
// removes everything (no dual reduction is involved: lazy constraints switch those off). The
// lazy row rejects that only point, so the model is infeasible; without the callback the
// point is optimal.
TEST_F(OptimizeLazy, ARejectedPointOfACompletePresolveIsNotTheAnswer) {
  for (bool withcallback : {true, false}) {
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE(std::to_string(presolve) + (withcallback ? " with callback" : ""));
      ZLVmodel *&m = keep(nullptr);
      double obj[2] = {2.0, -1.0}, lb[2] = {-2.0, -1.0}, ub[2] = {0.0, 1.0};
      char vtype[2] = {'I', 'I'};
      ASSERT_EQ(ZLVnewmodel(env, &m, "lazy", 2, obj, lb, ub, vtype, nullptr), 0);
      const int ind[2] = {0, 1};
      const double val[2] = {1.0, 1.0};
      ASSERT_EQ(ZLVaddconstr(m, 2, ind, val, '>', 1.0, nullptr), 0);
      ZLVenv *menv = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(menv, "LazyConstraints", 1), 0);
      ASSERT_EQ(ZLVsetintparam(menv, "Presolve", presolve), 0);
      int lazies = 0;
      if (withcallback) {
        ASSERT_EQ(ZLVsetcallbackfunc(m, lazyrow, &lazies), 0);
      }
      ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(env);
      int status = 0;
      ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
      if (withcallback) {
        EXPECT_EQ(status, ZLV_INFEASIBLE);
        EXPECT_GE(lazies, 1);
      } else {
        ASSERT_EQ(status, ZLV_OPTIMAL);
        double value = 7;
        ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &value), 0);
        EXPECT_NEAR(value, -1.0, 1e-9);
      }
    }
  }
}

}  // namespace
}  // namespace zelvon::test
