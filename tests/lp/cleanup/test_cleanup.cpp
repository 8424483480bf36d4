// The cleanups: the integral basis watch of the primal simplex (what counts as fractional, the
// bounded record of integral points) and the repair of quadratically constrained solutions
// (a closable row is closed, a row without a real root is left alone and no NaN appears).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "lp/cleanup/cleanup.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "logcapture.h"
#include "runtime/workctr.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class IntWatchTest : public ::testing::Test {
 protected:
  quietenv qenv;
  ZLVmodel *model = nullptr;
  workctr wc{};
  void SetUp() override { workctrinit(&wc, 0); }
  void TearDown() override { ZLVfreemodel(model); }
};

// One integer column basic in the slack basis of  x0 + s = v: its value decides the count.
TEST_F(IntWatchTest, FractionalValuesByTheTolerance) {
  struct row {
    double value;
    int fractional;
  };
  for (const row &c : {row{3.000009, 0}, row{2.999995, 0}, row{3.00002, 1}, row{2.9999, 1}}) {
    ZLVfreemodel(model);
    model = nullptr;
    double obj[] = {-1};
    double ub[] = {10};
    char vtype[] = {'I'};
    ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "w", 1, obj, nullptr, ub, vtype, nullptr), 0);
    int ind[] = {0};
    double val[] = {1};
    ASSERT_EQ(ZLVaddconstr(model, 1, ind, val, '<', c.value, nullptr), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    parsetinternalint(model->env, P_ZELV_PAR_INTBASIS, 2);
    parsetinternalint(model->env, P_ScaleFlag, 0);
    ASSERT_EQ(spxsolve(model, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wc), 0);
    spxwork *w = model->lpwork;
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(spxintwatchcount(w), 0);
    EXPECT_EQ(w->intfrac, c.fractional) << c.value;
    if (c.fractional == 0) {
      EXPECT_GT(w->nintpoints, 0) << c.value;
    }
  }
}

// A 30 x 30 transportation LP: every basis is integral, so every pivot could record a point;
// the record stays bounded and holds no repeat of its newest point.
TEST_F(IntWatchTest, TransportationRecordStaysBounded) {
  const int N = 30;
  std::vector<double> obj(N * N);
  std::vector<char> vtype(N * N, 'I');
  for (int i = 0; i < N; i++) {
    for (int j = 0; j < N; j++) obj[i * N + j] = 1 + (i * 7 + j * 13) % 17;
  }
  ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "t", N * N, obj.data(), nullptr, nullptr, vtype.data(),
                        nullptr),
            0);
  for (int side = 0; side < 2; side++) {
    for (int a = 0; a < N; a++) {
      std::vector<int> ind(N);
      std::vector<double> val(N, 1.0);
      for (int b = 0; b < N; b++) ind[b] = side == 0 ? a * N + b : b * N + a;
      ASSERT_EQ(ZLVaddconstr(model, N, ind.data(), val.data(), side == 0 ? '<' : '>',
                             side == 0 ? 10 + a % 3 : 9, nullptr),
                0);
    }
  }
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  parsetinternalint(model->env, P_ZELV_PAR_INTBASIS, 2);
  ASSERT_EQ(spxsolve(model, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wc), 0);
  EXPECT_EQ(model->status, ZLV_OPTIMAL);
  spxwork *w = model->lpwork;
  ASSERT_NE(w, nullptr);
  EXPECT_GT(w->nintpoints, 0);
  EXPECT_LE(w->nintpoints, INTWATCH_MAXPOINTS);
  const double *a = spxintwatchpoint(w, 0);
  const double *b = spxintwatchpoint(w, 1);
  if (a != nullptr && b != nullptr) {
    bool same = true;
    for (int k = 0; k < N * N; k++) same = same && a[k] == b[k];
    EXPECT_FALSE(same);
  }
}

// max x0 + x1 over 2 x0 + 2 x1 <= 3 from the slack basis: the path starts at an integral basis
// and ends at a fractional one. The watch keeps the basis of the fewest fractional columns from
// inside the solve (mode 3); modes below 3 keep none.
TEST_F(IntWatchTest, KeepsTheFewestFractionalBasisOfThePath) {
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    ZLVfreemodel(model);
    model = nullptr;
    double obj[] = {-1, -1};
    double ub[] = {10, 10};
    char vtype[] = {'I', 'I'};
    ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "w", 2, obj, nullptr, ub, vtype, nullptr), 0);
    int ind[] = {0, 1};
    double val[] = {2, 2};
    ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, '<', 3, nullptr), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    parsetinternalint(model->env, P_ZELV_PAR_INTBASIS, mode);
    parsetinternalint(model->env, P_ScaleFlag, 0);
    ASSERT_EQ(spxsolve(model, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wc), 0);
    ASSERT_EQ(model->status, ZLV_OPTIMAL);
    int32_t count = -1;
    int vb[2] = {9, 9};
    int cb[1] = {9};
    const int rc = spxcopywatchbasis(model, &count, vb, cb);
    if (mode < 3) {
      EXPECT_EQ(rc, 1);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(vb[0], -1);
    EXPECT_EQ(vb[1], -1);
    EXPECT_EQ(cb[0], 0);
  }
  EXPECT_EQ(spxcopywatchbasis(nullptr, nullptr, nullptr, nullptr), 1);
}

class QcCleanTest : public ::testing::Test {
 protected:
  quietenv qenv;
  ZLVmodel *model = nullptr;
  void TearDown() override { ZLVfreemodel(model); }
};

TEST_F(QcCleanTest, ClosesARowItsVariableCanClose) {
  // x^2 >= 4 with x = 1.9 and no objective: x moves to 2.
  double obj[] = {0};
  double ub[] = {10};
  ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "q", 1, obj, nullptr, ub, nullptr, nullptr), 0);
  int qi[] = {0};
  double qv[] = {1};
  ASSERT_EQ(ZLVaddqconstr(model, 0, nullptr, nullptr, 1, qi, qi, qv, '>', 4, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  double x[] = {1.9};
  ASSERT_EQ(lpqcclean(model, x), 0);
  EXPECT_NEAR(x[0], 2.0, 1e-12);
}

TEST_F(QcCleanTest, ARowWithoutARealRootStays) {
  // x^2 + z^2 <= 1 with x = 0.1, z = 1.2; z also sits in a linear row, so only x may move,
  // and no value of x closes the row.
  double obj[] = {0, 0};
  double ub[] = {10, 10};
  ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "q", 2, obj, nullptr, ub, nullptr, nullptr), 0);
  int li[] = {1};
  double lv[] = {1};
  ASSERT_EQ(ZLVaddconstr(model, 1, li, lv, '<', 5, nullptr), 0);
  int qi[] = {0, 1};
  double qv[] = {1, 1};
  ASSERT_EQ(ZLVaddqconstr(model, 0, nullptr, nullptr, 2, qi, qi, qv, '<', 1, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  double x[] = {0.1, 1.2};
  ASSERT_EQ(lpqcclean(model, x), 0);
  EXPECT_EQ(x[0], 0.1);
  EXPECT_EQ(x[1], 1.2);
  EXPECT_FALSE(std::isnan(x[0]));
}

}  // namespace
}  // namespace zelvon::test
