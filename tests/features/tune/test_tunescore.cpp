// Run states, early stop, scores and acceptance of the tuning main loop, on synthetic runs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "features/tune/tunescore.h"

namespace zelvon {
namespace {

// Penalties with the defaults (relative 0.02, absolute 100 per changed parameter), by hand:
// 1.02^3 = 1.061208, so for three changes the factor wins below 300 / 0.061208 = 4901.3 s.
TEST(TuneScorePenalty, HandWorkedValues) {
  struct penaltycase {
    double x;
    int k;
    bool objectivelike;
    double want;
  };
  const std::vector<penaltycase> cases = {
      {1000, 3, false, 1061.208},
      {4901, 3, false, 4901 * 1.061208},
      {4902, 3, false, 5202},
      {10000, 3, false, 10300},
      {10, 0, false, 10},
      {10, 1, false, 10.2},
      {0, 2, false, 0},
      {1e100, 3, false, 1e100},
      {3e100, 0, false, 1e100},
      {-1000, 3, true, -938.792},  // objective: raised by 6.1208 percent of its magnitude
      {1000, 3, true, 1061.208},
      {-1e6, 3, true, -1e6 + 300},
      {1e100, 1, true, 1e100},
  };
  for (const penaltycase &c : cases) {
    EXPECT_NEAR(tunepenalised(c.x, c.k, 0.02, 100, c.objectivelike), c.want,
                1e-12 * std::max(1.0, std::fabs(c.want)))
        << c.x << " k=" << c.k;
  }
  EXPECT_EQ(tunepenalised(50, 4, 0, 100, false), 50);  // no relative penalty: none at all
  EXPECT_EQ(tunepenalised(50, 4, 0.5, 0, false), 50);  // no absolute penalty: none at all
}

TEST(TuneScoreCounters, LexicographicOrder) {
  struct countercase {
    std::vector<int32_t> a;
    std::vector<int32_t> b;
    int want;
  };
  const std::vector<countercase> cases = {
      {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, 0},
      {{1, 0, 0, 0, 0, 0, 0}, {0, 9, 9, 9, 9, 9, 9}, 1},
      {{0, 9, 9, 9, 9, 9, 9}, {1, 0, 0, 0, 0, 0, 0}, -1},
      {{0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 2}, -1},
      {{0, 0, 2, 0, 0, 0, 0}, {0, 0, 1, 5, 0, 0, 0}, 1},
      {{2000000000, 2000000000, 2000000000, 2000000000, 2000000000, 2000000000, 2000000000},
       {0, 3, 0, 0, 0, 0, 0},
       1},
  };
  for (const countercase &c : cases) {
    EXPECT_EQ(tunecountercompare(c.a.data(), c.b.data()), c.want);
  }
}

TEST(TuneScoreSummary, MeansLargestAndVariancePenalty) {
  const double runtime[] = {1, 2, 3, 4};
  const double gap[] = {0, 0, 10, 30};
  const double obj[] = {-5, -5, -5, -5};
  const double negbound[] = {-7, -6, -5, -6};
  const double *quantities[4] = {runtime, gap, obj, negbound};
  tunesummary s{};
  tunesummarise(4, quantities, 0, &s);
  EXPECT_DOUBLE_EQ(s.mean[0], 2.5);
  EXPECT_DOUBLE_EQ(s.mean[1], 10);
  EXPECT_DOUBLE_EQ(s.mean[2], -5);
  EXPECT_DOUBLE_EQ(s.mean[3], -6);
  EXPECT_EQ(s.largest[0], 4);
  EXPECT_EQ(s.largest[1], 30);
  EXPECT_EQ(s.largest[2], -5);
  EXPECT_EQ(s.largest[3], -5);

  // Sample standard deviation of 1, 2, 3, 4: sqrt(5/3); of the gaps: sqrt(150 x 4/3).
  tunesummarise(4, quantities, 0.5, &s);
  EXPECT_NEAR(s.mean[0], 2.5 + 0.5 * std::sqrt(5.0 / 3.0), 1e-12);
  EXPECT_NEAR(s.mean[1], 10 + 0.5 * std::sqrt(200.0), 1e-12);
  EXPECT_DOUBLE_EQ(s.mean[2], -5);  // no spread, no penalty
  EXPECT_NEAR(s.mean[3], -6 + 0.5 * std::sqrt(2.0 / 3.0), 1e-12);
  EXPECT_EQ(s.largest[0], 4);

  // One run: no spread to measure; none: every summary 1e100.
  tunesummarise(1, quantities, 0.5, &s);
  EXPECT_EQ(s.mean[0], 1);
  tunesummarise(0, quantities, 0.5, &s);
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(s.mean[q], 1e100);
    EXPECT_EQ(s.largest[q], 1e100);
  }
}

TEST(TuneScoreSummary, ScoresByMetric) {
  tunesummary s{};
  for (int q = 0; q < 4; ++q) {
    s.mean[q] = q + 1;
    s.largest[q] = 10 * (q + 1);
  }
  struct metriccase {
    int metric;
    std::vector<double> want;
  };
  const std::vector<metriccase> cases = {
      {-1, {1, 20, 3, 4}},  // gap: the largest unless the metric is 0
      {0, {1, 2, 3, 4}},
      {1, {10, 20, 30, 40}},
  };
  for (const metriccase &c : cases) {
    double scores[4];
    tunescoresfromsummary(s, c.metric, scores);
    EXPECT_EQ(std::vector<double>(scores, scores + 4), c.want) << c.metric;
  }
}

}  // namespace
}  // namespace zelvon
