// Tableau-row scores of branching candidates: the efficacy of the mixed-integer rounding cut of
// each fractional basic candidate's own tableau row, checked against rows worked out by hand;
// candidates at integral values get no score, and an LP without a solved basis gives none at all.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "mip/branch/brgmi.h"
#include "mip/mip.h"
#include "miptest.h"

namespace {

using miptest::row;

// The integer-term coefficient of the cut sum g y >= 1 from a row with fractional part f0.
TEST(BranchTableauRow, IntegerCoefficientOfTheRoundedRow) {
  const struct {
    double a, f0, g;
  } cases[] = {{0.25, 0.5, 0.5}, {0.75, 0.5, 0.5}, {0.9, 0.5, 0.2}, {-0.25, 0.5, 0.5},
               {1.25, 0.5, 0.5}, {2.0, 0.3, 0.0}, {0.3, 0.3, 1.0}, {-0.9, 0.2, 0.5}, {-0.5, 0.2, 0.625}};
  for (const auto &c : cases) {
    SCOPED_TRACE("a " + std::to_string(c.a) + " f0 " + std::to_string(c.f0));
    EXPECT_NEAR(zelvon::brgmicoef(c.a, c.f0), c.g, 1e-12);
  }
}

class BranchTableauRowScores : public miptest::MipEnv {};

// min -x1 - x2 + x3 with 3 x1 + 2 x2 - x3 <= 6 and -3 x1 + 2 x2 <= 0, x1 and x2 integer in
// [0, 10], x3 continuous in [0, 5]: the LP optimum is x1 = 1, x2 = 1.5, x3 = 0 with both rows
// tight. The sum of the rows gives x2's tableau row x2 - x3 / 4 + s1 / 4 + s2 / 4 = 1.5 (s the
// slacks): fractional value 0.5, the continuous x3 and s1 (its row holds x3) enter the cut with
// 0.25 / 0.5, the integral slack s2 with 0.25 / 0.5, so the cut's coefficients are 0.5 each and
// its efficacy 1 / sqrt(0.75). x1 is integral, x3 continuous at 0: neither gets a score.
TEST_F(BranchTableauRowScores, HandWorkedRow) {
  miptest::mipdef d;
  d.obj = {-1, -1, 1};
  d.lb = {0, 0, 0};
  d.ub = {10, 10, 5};
  d.vtype = "IIC";
  d.rows = {row{{{0, 3}, {1, 2}, {2, -1}}, '<', 6}, row{{{0, -3}, {1, 2}}, '<', 0}};
  ZLVmodel *m = build(d);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ROOTPROBE", 0), 0);
  brtest::rootnode r;
  ASSERT_EQ(r.make(m), 0);
  ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
  const double *x = r.root->data->lp->x;
  ASSERT_NEAR(x[0], 1.0, 1e-9);
  ASSERT_NEAR(x[1], 1.5, 1e-9);
  const int32_t cand[] = {1, 0, 2};
  double scores[3] = {-1, -1, -1};
  int done = 0;
  ASSERT_EQ(zelvon::sepgomorydisp2(r.s, r.w->ctx, r.w->dom->lb, r.w->dom->ub, x, 3, cand, scores,
                                   &done, &r.wc),
            0);
  EXPECT_EQ(done, 1);
  EXPECT_NEAR(scores[0], 1.0 / std::sqrt(0.75), 1e-9);
  EXPECT_EQ(scores[1], 0.0);
  EXPECT_EQ(scores[2], 0.0);
  // Without an LP nothing is scored and the scores are not to be used.
  done = 1;
  ASSERT_EQ(zelvon::sepgomorydisp2(r.s, nullptr, r.w->dom->lb, r.w->dom->ub, x, 3, cand, scores,
                                   &done, &r.wc),
            0);
  EXPECT_EQ(done, 0);
}

}  // namespace
