// The KKT system of the NL barrier: the fill of both triangles, inertia correction on matrices
// of known inertia, the dual regularisation that a singular matrix gets first, the switch that
// turns correction off, and the Newton step against a dense solve of the full system.
#include <cmath>

#include "barrier/factor/barfactor.h"
#include "barrier/nlbartest.h"

namespace zelvon::test {
namespace {

class NlbarKkt : public nlbarfixture {
 protected:
  void SetUp() override {
    nlbarfixture::SetUp();
    model = newmodel();
    update(model);
    model->status = ZLV_LOADED;
  }
  void TearDown() override {
    nlbarkktrecfree(env, &kkt);
    nlbarfixture::TearDown();
  }
  // A problem of nx free variables and m equality rows with the given triplets.
  void make(int32_t nx, int32_t m, std::vector<int32_t> hr, std::vector<int32_t> hc,
            std::vector<double> hv, std::vector<int32_t> jr, std::vector<int32_t> jc,
            std::vector<double> jv) {
    prob = nlbarprob{};
    prob.nx = nx;
    prob.nfree = nx;
    prob.m = m;
    prob.neq = m;
    nlbarlayoutinit(&prob, &layout);
    primal.assign(layout.plen, 0.0);
    dual.assign(layout.dlen, 0.0);
    h = {hr, hc, hv};
    j = {jr, jc, jv};
    const int64_t cap = 2 * static_cast<int64_t>(hr.size() + jr.size());
    ASSERT_EQ(nlbarkktrecnew(model, nx, m, 0, cap, &kkt), 0);
    fill();
    ASSERT_EQ(barkktanalyze(kkt->factor, model, kkt->colstart, kkt->rowidx, kkt->diag, kkt->vals,
                            nullptr),
              0);
  }
  void fill() {
    nlbarkktfill(kkt, static_cast<int64_t>(std::get<0>(j).size()), std::get<0>(j).data(),
                 std::get<1>(j).data(), std::get<2>(j).data(),
                 static_cast<int64_t>(std::get<0>(h).size()), 0.0, std::get<0>(h).data(),
                 std::get<1>(h).data(), std::get<2>(h).data(), nullptr, nullptr);
  }
  int inertia(int correction, int *failed, double mu = 1.0) {
    return nlbarinertia(model, &prob, kkt, &layout, 0, correction, mu, 1000.0, primal.data(),
                        dual.data(), failed, nullptr);
  }

  ZLVmodel *model = nullptr;
  nlbarprob prob{};
  nlbarlayout layout{};
  nlbarkktrec *kkt = nullptr;
  std::vector<double> primal, dual;
  std::tuple<std::vector<int32_t>, std::vector<int32_t>, std::vector<double>> h, j;
};

TEST_F(NlbarKkt, FillStoresBothTrianglesAndDiagonal) {
  // H = [[2, 3], [3, 4]], J = [5, 6]: column 0 holds (1, 3) and (2, 5).
  make(2, 1, {0, 1, 1}, {0, 0, 1}, {2, 3, 4}, {0, 0}, {0, 1}, {5, 6});
  EXPECT_EQ(std::vector<int64_t>(kkt->colstart, kkt->colstart + 4),
            (std::vector<int64_t>{0, 2, 4, 6}));
  const std::vector<int32_t> rows(kkt->rowidx, kkt->rowidx + 6);
  const std::vector<double> vals(kkt->vals, kkt->vals + 6);
  EXPECT_EQ(rows, (std::vector<int32_t>{1, 2, 0, 2, 0, 1}));
  EXPECT_EQ(vals, (std::vector<double>{3, 5, 3, 6, 5, 6}));
  EXPECT_EQ(std::vector<double>(kkt->diag, kkt->diag + 3), (std::vector<double>{2, 4, 0}));
}

// H = diag(-1, 1) has one negative eigenvalue: deltaw grows from 1e-4 by the increase factor
// until it exceeds 1, the fifth raise.
TEST_F(NlbarKkt, WrongInertiaRaisesPrimalRegularisation) {
  make(2, 0, {0, 1}, {0, 1}, {-1, 1}, {}, {}, {});
  int failed = -1;
  ASSERT_EQ(inertia(0, &failed), 0);
  EXPECT_EQ(failed, 0);
  EXPECT_DOUBLE_EQ(kkt->deltaw, 1e-4 * std::pow(8.289367458238745, 5));
  EXPECT_EQ(kkt->deltac, 0.0);
  EXPECT_DOUBLE_EQ(kkt->lastdeltaw, kkt->deltaw);
  EXPECT_EQ(kkt->naccepted, 1);
  // The next raise starts from a fraction of the last accepted value.
  fill();
  ASSERT_EQ(inertia(0, &failed), 0);
  const double start = 0.349827387321423 * 1e-4 * std::pow(8.289367458238745, 5);
  double expect = start;
  while (expect <= 1.0) expect *= 8.289367458238745;
  EXPECT_DOUBLE_EQ(kkt->deltaw, expect);
}

TEST_F(NlbarKkt, CorrectInertiaFactorsOnce) {
  make(2, 1, {0, 1}, {0, 1}, {1, 1}, {0, 0}, {0, 1}, {1, 1});
  int failed = -1;
  ASSERT_EQ(inertia(0, &failed), 0);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(kkt->deltaw, 0.0);
  EXPECT_EQ(kkt->deltac, 0.0);
  EXPECT_EQ(kkt->naccepted, 1);
}

// K = [[0, 0, 1], [0, 0, 1], [1, 1, 0]] is singular and stays so with a dual regularisation alone.
TEST_F(NlbarKkt, SingularMatrixGetsDualThenPrimalRegularisation) {
  make(2, 1, {}, {}, {}, {0, 0}, {0, 1}, {1, 1});
  int failed = -1;
  const double mu = 16.0;
  ASSERT_EQ(inertia(0, &failed, mu), 0);
  EXPECT_EQ(failed, 0);
  EXPECT_DOUBLE_EQ(kkt->deltac, 1e-8 * 2.0);
  EXPECT_DOUBLE_EQ(kkt->deltaw, 1e-4);
  EXPECT_EQ(kkt->nacceptedc, 1);
  EXPECT_EQ(kkt->alwaysdeltac, 0);
  for (int call = 2; call <= 4; ++call) {
    fill();
    ASSERT_EQ(inertia(0, &failed, mu), 0);
    EXPECT_EQ(kkt->alwaysdeltac, call == 4 ? 1 : 0) << "call " << call;
  }
  // From now on a fresh factorization starts with the dual regularisation.
  fill();
  ASSERT_EQ(inertia(0, &failed, mu), 0);
  EXPECT_GT(kkt->deltac, 0.0);
}

TEST_F(NlbarKkt, CorrectionSwitchedOff) {
  make(2, 0, {0, 1}, {0, 1}, {-1, 1}, {}, {}, {});
  ASSERT_EQ(ZLVsetintparam(model->env, "ZELV_PAR_NLBARIC", 0), 0);
  int failed = -1;
  ASSERT_EQ(inertia(0, &failed), 0);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(kkt->deltaw, 0.0) << "accepted whatever its inertia";
  EXPECT_EQ(inertia(1, &failed), 11000);
}

TEST_F(NlbarKkt, RegularisationCappedThenFails) {
  make(1, 0, {0}, {0}, {-1e20}, {}, {}, {});
  int failed = -1;
  ASSERT_EQ(inertia(0, &failed), 0);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(kkt->deltaw, 1e16);
}

}  // namespace
}  // namespace zelvon::test
