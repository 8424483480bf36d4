// Shared fixture of the QP simplex tests: an environment, a model and its KKT work area.
#pragma once

#include <gtest/gtest.h>

#include "env/envlife/envrec.h"
#include "lp/dual/spxwork.h"
#include "lp/qp/qpx.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {

// min 1.5 x1 - 2 x2 + 4 x1^2 + 2 x1 x2 + 5 x2^2
//   r1: 2 x1 + x2 >= 2,  r2: -x1 + 2 x2 <= 6,  x1 in [0, 20], x2 >= 0.
inline void buildqptestmodel(ZLVenv *env, ZLVmodel **model) {
  double obj[] = {1.5, -2};
  double ub[] = {20, 1e100};
  ASSERT_EQ(ZLVnewmodel(env, model, "qptest", 2, obj, nullptr, ub, nullptr, nullptr), 0);
  int ind[] = {0, 1};
  double r1[] = {2, 1}, r2[] = {-1, 2};
  ASSERT_EQ(ZLVaddconstr(*model, 2, ind, r1, '>', 2, nullptr), 0);
  ASSERT_EQ(ZLVaddconstr(*model, 2, ind, r2, '<', 6, nullptr), 0);
  int qr[] = {0, 0, 1}, qc[] = {0, 1, 1};
  double qv[] = {4, 2, 5};
  ASSERT_EQ(ZLVaddqpterms(*model, 3, qr, qc, qv), 0);
}

class QpxTest : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;
  spxwork *w = nullptr;

  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }

  // qptest (see buildqptestmodel), unscaled.
  void buildqptest() {
    buildqptestmodel(env, &model);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "ScaleFlag", 0), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
  }

  // The KKT system and the work area on it (unscaled, so that values read back as given).
  void kktwork() {
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "ScaleFlag", 0), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    ASSERT_EQ(qpxkktbuild(model), 0);
    workctr wc;
    workctrinit(&wc, 0);
    ASSERT_EQ(spxbuildwork(model, 1, &wc), 0);
    w = model->lpwork;
  }
};

}  // namespace zelvon::test
