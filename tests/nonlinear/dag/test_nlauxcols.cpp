// Completion of result and auxiliary columns in solution vectors, worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../expr/exprtest.h"
#include "model/store/mdlrec.h"
#include "nonlinear/dag/nlauxcols.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlrow.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double U = NLEVAL_UNDEF;

class nlauxtest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    std::vector<double> lb(7, -10), ub(7, 10);
    ASSERT_EQ(ZLVnewmodel(env, &m, "aux", 7, nullptr, lb.data(), ub.data(), nullptr, nullptr), 0);
  }
  void TearDown() override {
    ZLVfreemodel(m);
    ZLVfreeenv(env);
  }
  void nlrowof(int32_t y, const tree &t) {
    const arrays a = flat(t);
    ASSERT_EQ(nlrowaddv(m, nullptr, NLROW_NL, '=', y, -1, a.n(), a.opcode.data(), a.data.data(),
                        a.parent.data()),
              0);
  }
  // t = x_i x_j as the quadratic equality t - x_i x_j = 0.
  void product(int t, int i, int j) {
    int lind[1] = {t};
    double lval[1] = {1.0};
    int qr[1] = {i};
    int qc[1] = {j};
    double qv[1] = {-1.0};
    ASSERT_EQ(ZLVaddqconstr(m, 1, lind, lval, 1, qr, qc, qv, '=', 0.0, nullptr), 0);
  }
  ZLVenv *env = nullptr;
  ZLVmodel *m = nullptr;
};

TEST_F(nlauxtest, ResultColumnsInRowOrder) {
  nlrowof(2, N(NLOP_MULTIPLY, {V(0), V(1)}));
  nlrowof(3, N(NLOP_PLUS, {V(2), C(1)}));  // sees the value stored for column 2
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  std::vector<double> x = {2, 3, U, U, 0, 0, 0};
  ASSERT_EQ(nlrowsetresvals(m, x.data()), 0);
  EXPECT_EQ(x[2], 6.0);
  EXPECT_EQ(x[3], 7.0);
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(m, &count);
  EXPECT_EQ(nlrowmaxnodes(count, rows, nullptr), 3);
}

TEST_F(nlauxtest, AuxiliaryColumnsFromPositionsAndProductChains) {
  // Operator nodes carry order positions in their data: position 0 is held by column 4.
  arrays a = flat(N(NLOP_PLUS, {N(NLOP_EXP, {V(0)}), V(1)}));
  a.data[1] = 0.0;  // EXP at position 0
  a.data[0] = 1.0;  // PLUS at position 1, no column
  ASSERT_EQ(nlrowaddv(m, nullptr, NLROW_NL, '=', 6, -1, a.n(), a.opcode.data(), a.data.data(),
                      a.parent.data()),
            0);
  // r5 = r2 r3 with r2 = x0 x1 and r3 = x0 x0: the inner pairs come first.
  product(2, 0, 1);
  product(3, 0, 0);
  product(5, 2, 3);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  std::vector<int32_t> map = {4, -1};
  std::vector<double> x = {2, 3, U, U, U, U, 0};
  ASSERT_EQ(nlrowfillaux(env, m, x.data(), map.data()), 0);
  EXPECT_NEAR(x[4], std::exp(2.0), 1e-12);
  EXPECT_EQ(x[2], 6.0);
  EXPECT_EQ(x[3], 4.0);
  EXPECT_EQ(x[5], 24.0);
  // Values already present stay.
  std::vector<double> y = {2, 3, 1.5, U, 9, U, 0};
  ASSERT_EQ(nlrowfillaux(env, m, y.data(), map.data()), 0);
  EXPECT_EQ(y[2], 1.5);
  EXPECT_EQ(y[4], 9.0);
  EXPECT_EQ(y[5], 6.0);
}

}  // namespace
}  // namespace zelvon::test
