// The nonlinear cleanup of a MIP incumbent on y = exp(x) with x integer: in the presolved form
// the relation is a function row; an incumbent that misses the row has its integer fixed and
// the rest re-solved locally; incumbents within FeasibilityTol, and repairs that would cost
// objective, are left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "logcapture.h"
#include "lp/cleanup/cleanup.h"
#include "model/model.h"
#include "model/stats/statviolation.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "presolve/driver/predriver.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

const double E = std::exp(1.0);

class LpNlCleanupTest : public ::testing::Test {
 protected:
  quietenv qenv;
  ZLVmodel *model = nullptr;
  workctr wc{};
  void SetUp() override { workctrinit(&wc, 0); }
  void TearDown() override { ZLVfreemodel(model); }

  // max y over y = exp(x), x + y <= 9, x integer in [0, 3]: the optimum is x = 1, y = e. The
  // model holds y = exp(x) as a nonlinear constraint; its presolved form, on the same columns,
  // as a function row. The presolved form is made by presolving the linear part without
  // reductions, so that the transform maps every column to itself, and then receiving the row.
  void build() {
    double obj[2] = {0, 1};
    double lb[2] = {0, 0};
    double ub[2] = {3, 30};
    char vtype[2] = {'I', 'C'};
    ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "nlclean", 2, obj, lb, ub, vtype, nullptr), 0);
    ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
    const int ind[2] = {0, 1};
    const double one[2] = {1, 1};
    ASSERT_EQ(ZLVaddconstr(model, 2, ind, one, '<', 9.0, nullptr), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    parsetinternalint(model->env, P_Presolve, 0);
    int status = 0;
    workctr pw{};
    workctrinit(&pw, 0);
    ASSERT_EQ(prepresolve(model, 1, nullptr, &pw, &status), 0);
    parsetinternalint(model->env, P_Presolve, -1);
    ZLVmodel *presolved = model->presolved;
    pretrans *trans = model->pretrans;
    ASSERT_NE(presolved, nullptr);
    ASSERT_NE(trans, nullptr);
    ASSERT_EQ(presolved->data->numvars, 2);
    model->presolved = nullptr;
    model->pretrans = nullptr;
    const int opcode[2] = {NLOP_EXP, NLOP_VARIABLE};
    const double data[2] = {-1.0, 0.0};
    const int parent[2] = {-1, 0};
    ASSERT_EQ(ZLVaddgenconstrNL(model, "e", 1, 2, opcode, data, parent), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    model->presolved = presolved;
    model->pretrans = trans;
    ASSERT_EQ(nlrowaddv(presolved, nullptr, NLF_EXP, '=', 1, 0), 0);
    ASSERT_EQ(ZLVupdatemodel(presolved), 0);
    ASSERT_EQ(lpnlform(model), presolved);
  }
  // The MIP result record of a search that ended with x (objective in the user's sense).
  void incumbent(std::vector<double> x) {
    ZLVenv *env = model->env;
    auto *mip = static_cast<mdlmipinfo *>(envcalloc(env, 1, sizeof(mdlmipinfo)));
    ASSERT_NE(mip, nullptr);
    model->mipinfo = mip;
    mdlresetmipinfo(model);
    mip->x = static_cast<double *>(envmalloc(env, sizeof(double) * x.size()));
    for (size_t j = 0; j < x.size(); j++) mip->x[j] = x[j];
    mip->status = ZLV_OPTIMAL;
    mip->objval = x[1];
    mip->objbound = x[1];
    mip->solcount = 1;
  }
  double x(int j) const { return model->mipinfo->x[j]; }
  double violation() const {
    double rows = 0.0, ints = 0.0;
    EXPECT_EQ(statsolvio(model, model->mipinfo->x, 1, &rows, &ints, 0), 0);
    return std::max(rows, ints);
  }
};

// y = 2.7 misses e by 0.018: fixing x = 1 and re-solving gives y = e, a better objective.
TEST_F(LpNlCleanupTest, RepairsIncumbentThatMissesFunctionRow) {
  build();
  incumbent({1.0, 2.7});
  ASSERT_GT(violation(), 1e-3);
  ASSERT_EQ(lpnlcleanup(model, &wc), 0);
  EXPECT_EQ(x(0), 1.0);
  EXPECT_NEAR(x(1), E, 1e-6);
  EXPECT_LT(violation(), model->env->par[P_FeasibilityTol].d);
  EXPECT_NEAR(model->mipinfo->objval, E, 1e-6);
  EXPECT_GE(model->mipinfo->objbound, model->mipinfo->objval - 1e-9)
      << "a closed gap stays closed";
}

// Incumbents the cleanup must leave as they are: one within FeasibilityTol, one whose only
// repair (y down to e) would lose objective, and any incumbent with the cleanup switched off.
TEST_F(LpNlCleanupTest, LeavesIncumbentAlone) {
  struct leavecase {
    const char *what;
    double y;
    parid par;
    int value;
  };
  const leavecase cases[] = {
      {"within tolerance", E + 1e-8, P_ZELV_PAR_NLCLEANUP, 1},
      {"repair costs objective", 2.75, P_ZELV_PAR_MIPCLEANUP, -1},
      {"repair costs objective, cleanup on", 2.75, P_ZELV_PAR_MIPCLEANUP, 1},
      {"nonlinear cleanup off", 2.7, P_ZELV_PAR_NLCLEANUP, 0},
      {"cleanup off", 2.7, P_ZELV_PAR_MIPCLEANUP, 0},
  };
  for (const leavecase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVfreemodel(model);
    model = nullptr;
    build();
    parsetinternalint(model->env, c.par, c.value);
    incumbent({1.0, c.y});
    ASSERT_EQ(lpnlcleanup(model, &wc), 0);
    EXPECT_EQ(x(0), 1.0);
    EXPECT_EQ(x(1), c.y);
    EXPECT_EQ(model->mipinfo->objval, c.y);
  }
}

}  // namespace
}  // namespace zelvon::test
