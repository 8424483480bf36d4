// The line-search filter: limits after a reset, dominance, margins and the replacement rule of a
// full filter.
#include <algorithm>

#include "barrier/nlbartest.h"

namespace zelvon::test {
namespace {

class NlFilter : public nlbarfixture {
 protected:
  nlfilter *make(int32_t capacity) {
    nlfilter *f = nullptr;
    EXPECT_EQ(nlfilternew(env, capacity, 0.1, 0.2, &f), 0);
    return f;
  }
};

TEST_F(NlFilter, ResetSetsLimitsFromInitialViolation) {
  struct {
    double theta0, thetamin, thetamax;
  } rows[] = {{0.5, 1e-4, 1e4}, {20, 2e-3, 2e5}, {0, 1e-4, 1e4}};
  nlfilter *f = make(4);
  for (const auto &r : rows) {
    nlfilterreset(f, r.theta0);
    EXPECT_DOUBLE_EQ(f->thetamin, r.thetamin);
    EXPECT_DOUBLE_EQ(f->thetamax, r.thetamax);
    EXPECT_EQ(f->count, 0);
  }
  EXPECT_EQ(f->resets, 3);
  nlfilterfree(env, &f);
  EXPECT_EQ(f, nullptr);
  nlfilterfree(env, &f);
}

TEST_F(NlFilter, AcceptanceAndDominance) {
  nlfilter *f = make(4);
  nlfilterreset(f, 0.5);
  EXPECT_EQ(nlfilteraccept(f, 9999.0, 1e9), 1) << "empty filter, below the limit";
  EXPECT_EQ(nlfilteraccept(f, 1e4, -1e9), 0) << "at the violation limit";
  nlfilteradd(f, 1.0, 10.0);  // stores (0.8, 9.9)
  ASSERT_EQ(f->count, 1);
  EXPECT_DOUBLE_EQ(f->theta[0], 0.8);
  EXPECT_DOUBLE_EQ(f->phi[0], 9.9);
  EXPECT_EQ(nlfilteraccept(f, 0.8, 9.9), 0) << "equal in both measures";
  EXPECT_EQ(nlfilteraccept(f, 0.9, 10.0), 0);
  EXPECT_EQ(nlfilteraccept(f, 0.7, 10.0), 1);
  EXPECT_EQ(nlfilteraccept(f, 0.9, 9.8), 1);
  nlfilterfree(env, &f);
}

TEST_F(NlFilter, SufficientDecrease) {
  nlfilter *f = make(1);
  // gamma_theta 0.2: violation 1 -> 0.8 suffices; else the objective must drop by 0.1 theta.
  EXPECT_EQ(nlfiltersuffdec(f, 1.0, 5.0, 0.8, 100.0), 1);
  EXPECT_EQ(nlfiltersuffdec(f, 1.0, 5.0, 0.81, 4.9), 1);
  EXPECT_EQ(nlfiltersuffdec(f, 1.0, 5.0, 0.81, 4.91), 0);
  nlfilterfree(env, &f);
}

TEST_F(NlFilter, FullFilterDropsLargestViolationUnlessDominated) {
  nlfilter *f = make(3);
  nlfilterreset(f, 1.0);
  // Margin pairs (0.8 t, phi - 0.1 t): (4, 0.5), (8, 0.2), (8, 0.5) for these inputs.
  nlfilteradd(f, 5.0, 1.0);
  nlfilteradd(f, 10.0, 1.2);
  nlfilteradd(f, 10.0, 1.5);
  ASSERT_EQ(f->count, 3);
  // (0.8, 2.9) dominates nothing: the first pair of largest violation (8, 0.2) goes.
  nlfilteradd(f, 1.0, 3.0);
  ASSERT_EQ(f->count, 3);
  std::vector<std::pair<double, double>> got;
  for (int k = 0; k < f->count; ++k) got.emplace_back(f->theta[k], f->phi[k]);
  std::sort(got.begin(), got.end());
  const std::vector<std::pair<double, double>> want = {{0.8, 2.9}, {4.0, 0.5}, {8.0, 0.5}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(got[k].first, want[k].first, 1e-12);
    EXPECT_NEAR(got[k].second, want[k].second, 1e-12);
  }
  // A pair below all of them removes every dominated pair and is appended.
  nlfilteradd(f, 0.5, -10.0);
  ASSERT_EQ(f->count, 1);
  EXPECT_DOUBLE_EQ(f->theta[0], 0.4);
  EXPECT_DOUBLE_EQ(f->phi[0], -10.05);
  nlfilterfree(env, &f);
}

}  // namespace
}  // namespace zelvon::test
