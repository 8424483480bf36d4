// The barrier log of a cone model shows the objective in the model's own sense, also when the
// cone members do not lead the columns and the iteration works on a reordered copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace zelvon::test {
namespace {

void collect(const char *msg, void *data) {
  static_cast<std::vector<std::string> *>(data)->push_back(msg);
}

// The value on the first line that starts with "Optimal objective"; found tells whether there
// is one.
double optimalline(const std::vector<std::string> &lines, bool *found) {
  const std::string prefix = "Optimal objective";
  for (const std::string &l : lines) {
    if (l.rfind(prefix, 0) == 0) {
      *found = true;
      return std::strtod(l.c_str() + prefix.size(), nullptr);
    }
  }
  *found = false;
  return 0;
}

// Columns x, y, t with the cone t >= ||(x, y)||, t <= 1: max x + y is sqrt(2) and min x + y is
// -sqrt(2). The cone lists t first although t is the last column.
TEST(ConeLog, OptimalObjectiveLineHasTheModelsSense) {
  for (int presolve : {0, -1}) {
    for (int sense : {-1, 1}) {
      SCOPED_TRACE(::testing::Message() << "presolve " << presolve << " sense " << sense);
      ZLVenv *env = nullptr;
      ASSERT_EQ(ZLVemptyenv(&env), 0);
      ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
      ASSERT_EQ(ZLVstartenv(env), 0);
      double obj[] = {1, 1, 0};
      double lb[] = {-ZLV_INFINITY, -ZLV_INFINITY, 0};
      double ub[] = {ZLV_INFINITY, ZLV_INFINITY, 1};
      ZLVmodel *model = nullptr;
      ASSERT_EQ(ZLVnewmodel(env, &model, "conelog", 3, obj, lb, ub, nullptr, nullptr), 0);
      ASSERT_EQ(ZLVsetintattr(model, "ModelSense", sense), 0);
      int cone[] = {2, 0, 1};
      ASSERT_EQ(ZLVaddcone(model, 3, cone), 0);
      std::vector<std::string> lines;
      ASSERT_EQ(ZLVsetlogcallbackfunc(model, collect, &lines), 0);
      ZLVsetintparam(ZLVgetenv(model), "Presolve", presolve);
      ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(ZLVgetenv(model));
      double objval = 0;
      ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
      EXPECT_NEAR(objval, -sense * 1.4142135623730951, 1e-5);
      bool found = false;
      const double shown = optimalline(lines, &found);
      EXPECT_TRUE(found);
      EXPECT_NEAR(shown, objval, 1e-5);
      ZLVfreemodel(model);
      ZLVfreeenv(env);
    }
  }
}

}  // namespace
}  // namespace zelvon::test
