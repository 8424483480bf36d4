// The LP solution record built from a work area reads back the work area's values after the work
// area is gone.
#include <gtest/gtest.h>

#include <vector>

#include "lp/services/lpsolution.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

TEST(LpSolutionRecord, ReadsLikeTheWorkAreaInBothSenses) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    // sense * (x + y) over x + y >= 1, x + 2y <= 4, x <= 3 (max: x = 3, y = 0.5).
    double obj[] = {1, 1};
    char rowsense[] = {'>', '<', '<'};
    double rhs[] = {1, 4, 3};
    int vbeg[] = {0, 3}, vlen[] = {3, 2}, vind[] = {0, 1, 2, 0, 1};
    double vval[] = {1, 1, 1, 1, 2};
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVloadmodel(env, &model, "rec", 2, 3, sense, 0.0, obj, rowsense, rhs, vbeg, vlen,
                           vind, vval, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(ZLVoptimize(model), 0);
    const char *names[] = {"X", "Slack", "Pi", "RC"};
    const int counts[] = {2, 3, 3, 2};
    std::vector<std::vector<double>> before(4), after(4);
    for (int k = 0; k < 4; k++) {
      before[k].resize(counts[k]);
      ASSERT_EQ(ZLVgetdblattrarray(model, names[k], 0, counts[k], before[k].data()), 0);
    }
    ASSERT_EQ(lpsavesol(model), 0);
    mdlfreelpwork(&model->lpwork);
    for (int k = 0; k < 4; k++) {
      after[k].resize(counts[k]);
      ASSERT_EQ(ZLVgetdblattrarray(model, names[k], 0, counts[k], after[k].data()), 0)
          << names[k];
      for (int i = 0; i < counts[k]; i++) EXPECT_DOUBLE_EQ(after[k][i], before[k][i]) << names[k];
    }
    ZLVfreemodel(model);
  }
  ZLVfreeenv(env);
}

}  // namespace
}  // namespace zelvon::test
