// Step lengths of the NL barrier on min x over x >= 0 from x = 1 along dx = -2: the fraction to
// the boundary, the merit x - mu ln x that the backtracking must bring below its bound, the switch
// that turns backtracking off, and the struggle mark of long backtracking runs.
#include <cmath>

#include "barrier/nlbartest.h"

namespace zelvon::test {
namespace {

class NlbarLineSearch : public nlbarprobfixture {
 protected:
  void SetUp() override {
    nlbarprobfixture::SetUp();
    ZLVmodel *m = newmodel();
    ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 1.0, 0.0, ZLV_INFINITY, 'C', nullptr), 0);
    update(m);
    model = m;
    ASSERT_NO_FATAL_FAILURE(build(m));
    ASSERT_EQ(prob->nx, 1);
    nlbarlayoutinit(prob, &layout);
    primal.assign(layout.plen, 0.0);
    dual.assign(layout.dlen, 0.0);
    dprimal.assign(layout.plen, 0.0);
    ddual.assign(layout.dlen, 0.0);
    trial.assign(layout.plen, 0.0);
    primal[0] = 1.0;
    dprimal[0] = -2.0;
    dual[layout.dzl] = 1.0;
    ddual[layout.dzl] = -4.0;
    nlbarevalcur(model, prob, primal.data(), eval, nullptr);
    w.struggle = NLBAR_NOMARK;
    w.iteration = 7;
    w.rho = 1000.0;
  }
  void search(double mu, int backtrack) {
    w.mu = mu;
    ASSERT_EQ(nlbarlinesearch(model, prob, eval, &layout, &w, backtrack, primal.data(), dual.data(),
                              dprimal.data(), ddual.data(), trial.data(), &ap, &ad, nullptr),
              0);
  }
  static double merit(double x, double mu) { return x - mu * std::log(x); }

  ZLVmodel *model = nullptr;
  nlbarlayout layout{};
  nlbarwork w{};
  std::vector<double> primal, dual, dprimal, ddual, trial;
  double ap = -1.0, ad = -1.0;
};

TEST_F(NlbarLineSearch, FractionToBoundaryAcceptsADecrease) {
  search(1e-3, 1);  // tau = 1 - mu
  EXPECT_DOUBLE_EQ(ap, 0.999 / 2);
  EXPECT_DOUBLE_EQ(ad, 0.999 / 4);
  EXPECT_DOUBLE_EQ(trial[0], 1.0 - 0.999);
  EXPECT_EQ(w.relaxrequest, 0);
  EXPECT_EQ(w.struggle, NLBAR_NOMARK);
}

TEST_F(NlbarLineSearch, BacktrackingSwitchedOff) {
  search(1.0, 0);  // tau = 0.99; the merit rises but the first finite trial is taken
  EXPECT_DOUBLE_EQ(ap, 0.99 / 2);
  EXPECT_DOUBLE_EQ(ad, 0.99 / 4);
  EXPECT_GT(merit(trial[0], 1.0), merit(1.0, 1.0));
}

// With mu = 1 the merit 1 - ln 1 = 1 must fall below 1.0001: halving stops at the first step
// that does, which takes more than five halvings and marks the struggle.
TEST_F(NlbarLineSearch, BacktrackingHalvesUntilTheMeritBound) {
  search(1.0, 1);
  const double bound = 1.0 + 1e-4;
  EXPECT_LT(merit(1.0 - 2 * ap, 1.0), bound);
  EXPECT_GE(merit(1.0 - 4 * ap, 1.0), bound) << "the step before was rejected";
  const double halvings = std::log2(0.495 / ap);
  EXPECT_DOUBLE_EQ(halvings, std::round(halvings));
  EXPECT_GE(halvings, 5);
  EXPECT_DOUBLE_EQ(trial[0], 1.0 - 2 * ap);
  EXPECT_EQ(w.struggle, 7);
  EXPECT_DOUBLE_EQ(ad, 0.99 / 4) << "the dual step does not backtrack";
  // Four iterations later the search takes the boundary step without backtracking.
  w.iteration = 11;
  search(1.0, 1);
  EXPECT_DOUBLE_EQ(ap, 0.495);
  EXPECT_EQ(w.struggle, NLBAR_NOMARK);
}

TEST_F(NlbarLineSearch, StepAwayFromBoundsIsWhole) {
  dprimal[0] = 3.0;
  ddual[layout.dzl] = 0.5;
  search(1e-3, 0);
  EXPECT_EQ(ap, 1.0);
  EXPECT_EQ(ad, 1.0);
  EXPECT_DOUBLE_EQ(trial[0], 4.0);
}

TEST_F(NlbarLineSearch, MeritOfAPointOnItsBoundIsInfinite) {
  std::vector<double> p(layout.plen, 0.0);
  EXPECT_EQ(nlbarmerit(prob, &layout, 0, p.data(), nullptr, 0.0, 0.0, 0.1), HUGE_VAL);
  p[0] = std::exp(2.0);
  EXPECT_DOUBLE_EQ(nlbarmerit(prob, &layout, 0, p.data(), nullptr, 5.0, 0.0, 0.1), 5.0 - 0.2);
}

}  // namespace
}  // namespace zelvon::test
