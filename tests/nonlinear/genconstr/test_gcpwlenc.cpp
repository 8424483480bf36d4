// The encoding of y = pwl(x) into weight columns, rows and SOS sets: for sampled x in the
// interval, the pending structure admits exactly the ordinates of the piecewise-linear function
// (both ordinates at a vertical jump, the outer segments extended as rays), with the number of
// columns, rows and sets the encoding is meant to use.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "gcpwltest.h"
#include "nonlinear/genconstr/gcpwl.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = 1e100;

struct enccase {
  std::string name;
  std::vector<double> xs, ys;
  double lx, ux;
  int ncols, nrows, nsos2, nsos1;
};

void PrintTo(const enccase &c, std::ostream *os) { *os << c.name; }

int countsos(const mdlpendsos *sos, int type) {
  int n = 0;
  for (int32_t q = 0; q < sos->count; ++q) n += sos->type[q] == type ? 1 : 0;
  return n;
}

class GcPwlEncode : public ::testing::TestWithParam<enccase> {};

TEST_P(GcPwlEncode, AdmitsExactlyThePwlValues) {
  const enccase &c = GetParam();
  pwlharness h({c.lx, -INF}, {c.ux, INF});
  int32_t inf = 0;
  const int n = static_cast<int>(c.xs.size());
  ASSERT_EQ(gcencodepwl(h.env(), h.w(), 0, 1, n, c.xs.data(), h.w()->lb[0], h.w()->ub[0],
                        c.ys.data(), h.cols(), h.rows(), h.sos(), nullptr, nullptr, &inf),
            0);
  EXPECT_EQ(inf, 0);
  EXPECT_EQ(h.cols()->count, c.ncols);
  EXPECT_EQ(h.rows()->count, c.nrows);
  EXPECT_EQ(countsos(h.sos(), 2), c.nsos2);
  EXPECT_EQ(countsos(h.sos(), 1), c.nsos1);
  for (int32_t j = 0; j < h.cols()->count; ++j) {
    EXPECT_EQ(h.cols()->vtype[j], 'C');
    EXPECT_EQ(h.cols()->lb[j], 0.0);
    EXPECT_GE(h.cols()->ub[j], 1e30);
  }
  for (int32_t r = 0; r < h.rows()->count; ++r) EXPECT_EQ(h.rows()->sense[r], '=');
  std::vector<double> samples = c.xs;
  const double lo = std::max(c.lx, -6.0);
  const double hi = std::min(c.ux, 6.0);
  for (int k = 0; k <= 40; ++k) samples.push_back(lo + (hi - lo) * k / 40.0);
  for (double x : samples) {
    if (x < c.lx - 1e-9 || x > c.ux + 1e-9) continue;
    const std::vector<double> want = pwlvalues(c.xs, c.ys, x);
    const std::vector<double> got = h.admitted(0, 1, x);
    ASSERT_EQ(got.size(), want.size()) << "x = " << x;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-7) << "x = " << x;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GcPwlEncode,
    ::testing::Values(
        // Interpolated ends: (0.5, 0.5), (1, 1), (1.5, 0.5); three rows, one SOS2.
        enccase{"InnerInterval", {0, 1, 2}, {0, 1, 0}, 0.5, 1.5, 3, 3, 1, 0},
        // x free: one inner point with two rays and an SOS1 over the rays.
        enccase{"FreeOneInner", {0, 1, 2}, {0, 1, 0}, -INF, INF, 2, 2, 0, 1},
        // x free, inner points 1 and 2, ray slopes 1 and 3.
        enccase{"FreeTwoInner", {0, 1, 2, 3}, {0, 1, 0, 3}, -INF, INF, 4, 3, 1, 0},
        // The jump at x = 1 inside the interval: its two columns also form an SOS1.
        enccase{"JumpInside", {0, 1, 1, 2}, {0, 1, 2, 2}, 0, 2, 4, 3, 1, 1},
        // A jump at the left end of the interval: the end column and the jump's second point.
        enccase{"JumpAtLeftEnd", {0, 1, 1, 2}, {0, 1, 2, 2}, 1, 2, 3, 3, 1, 1},
        // Three points on one x: one SOS1 over all three columns.
        enccase{"TripleJump", {0, 1, 1, 1, 2}, {0, 1, 3, 2, 2}, 0, 2, 5, 3, 1, 1},
        // Extrapolation beyond both ends, every point inner.
        enccase{"Extrapolated", {0, 1, 2}, {0, 1, 0}, -1, 3, 5, 3, 1, 0},
        // A ray on one side only.
        enccase{"LeftRayRightPoint", {0, 1, 2}, {0, 1, 0}, -INF, 1.5, 3, 3, 1, 0},
        enccase{"LeftPointRightRay", {0, 1, 2, 3}, {0, 1, 0, 3}, 0.5, INF, 4, 3, 1, 0},
        // No breakpoint strictly inside: one line y - s x = c.
        enccase{"OneSegment", {0, 1, 2}, {0, 1, 0}, 0.2, 0.8, 0, 1, 0, 0},
        enccase{"TwoPointsFree", {0, 2}, {1, 5}, -INF, INF, 0, 1, 0, 0},
        enccase{"BeyondLastPoint", {0, 1, 2}, {0, 1, 0}, 3, 5, 0, 1, 0, 0},
        // x fixed on a jump: two weights, one of the two ordinates.
        enccase{"FixedOnJump", {0, 1, 1, 2}, {0, 1, 2, 2}, 1, 1, 2, 2, 0, 1}),
    [](const ::testing::TestParamInfo<enccase> &info) { return info.param.name; });

// Bounds only, no columns: x fixed where y has one value, by interpolation or by extension of
// the last segment.
TEST(GcPwlEncodeFixed, FixedXBoundsY) {
  struct fixedcase {
    std::vector<double> xs, ys;
    double x, y;
  };
  const fixedcase cases[] = {{{0, 2}, {0, 2}, 3, 3},
                             {{0, 1, 2}, {0, 1, 0}, 0.5, 0.5},
                             {{0, 1, 2}, {0, 1, 0}, 1, 1},
                             {{0, 1, 2}, {0, 1, 0}, -1, -1}};
  for (const fixedcase &c : cases) {
    pwlharness h({c.x, -INF}, {c.x, INF});
    int32_t inf = 0;
    ASSERT_EQ(gcencodepwl(h.env(), h.w(), 0, 1, static_cast<int>(c.xs.size()), c.xs.data(), c.x,
                          c.x, c.ys.data(), h.cols(), h.rows(), h.sos(), nullptr, nullptr, &inf),
              0);
    EXPECT_EQ(inf, 0);
    EXPECT_EQ(h.cols()->count, 0);
    EXPECT_EQ(h.rows()->count, 0);
    EXPECT_NEAR(h.w()->lb[1], c.y, 1e-12) << "x = " << c.x;
    EXPECT_NEAR(h.w()->ub[1], c.y, 1e-12) << "x = " << c.x;
  }
}

// y's bounds exclude the one value at a fixed x: infeasible, with y recorded.
TEST(GcPwlEncodeFixed, ContradictingYBoundsAreInfeasible) {
  pwlharness h({3, 0}, {3, 1});
  const double xs[] = {0, 2};
  const double ys[] = {0, 2};
  int32_t inf = 0;
  ASSERT_EQ(gcencodepwl(h.env(), h.w(), 0, 1, 2, xs, 3, 3, ys, h.cols(), h.rows(), h.sos(), nullptr,
                        nullptr, &inf),
            0);
  EXPECT_EQ(inf, 1);
  EXPECT_EQ(h.w()->infcol, 1);
}

// y = x on a segment of slope 1 but offset 1: no point satisfies both, never an empty row.
TEST(GcPwlEncodeFixed, SameColumnOnOffsetLineIsInfeasible) {
  pwlharness h({0}, {1});
  const double xs[] = {0, 2};
  const double ys[] = {1, 3};
  int32_t inf = 0;
  ASSERT_EQ(gcencodepwl(h.env(), h.w(), 0, 0, 2, xs, 0, 1, ys, h.cols(), h.rows(), h.sos(), nullptr,
                        nullptr, &inf),
            0);
  EXPECT_EQ(inf, 1);
  EXPECT_EQ(h.rows()->count, 0);
}

// In a local-optimization solve nothing is added and the call fails with 10016.
TEST(GcPwlEncodeFixed, LocalOptimizationRefused) {
  pwlharness h({0, -INF}, {2, INF});
  h.w()->notlocal = 0;
  const double xs[] = {0, 1, 2};
  const double ys[] = {0, 1, 0};
  int32_t inf = 0;
  EXPECT_EQ(gcencodepwl(h.env(), h.w(), 0, 1, 3, xs, 0, 2, ys, h.cols(), h.rows(), h.sos(), nullptr,
                        nullptr, &inf),
            ZLV_ERROR_NOT_FOR_MIP);
  EXPECT_STREQ(ZLVgeterrormsg(h.env()), "PWL functions cannot be handled in local optimization");
  EXPECT_EQ(h.cols()->count + h.rows()->count + h.sos()->count, 0);
}

// Columns are numbered after the working model's and the block's earlier columns, and the rows
// block's small-coefficient warning state is left as it was.
TEST(GcPwlEncodeFixed, NumbersAfterEarlierColumns) {
  pwlharness h({0, -INF}, {2, INF});
  const double xs[] = {0, 1, 2};
  const double ys[] = {0, 1, 0};
  int32_t inf = 0;
  ASSERT_EQ(gcencodepwl(h.env(), h.w(), 0, 1, 3, xs, 0, 2, ys, h.cols(), h.rows(), h.sos(), nullptr,
                        nullptr, &inf),
            0);
  ASSERT_EQ(gcencodepwl(h.env(), h.w(), 0, 1, 3, xs, 0, 2, ys, h.cols(), h.rows(), h.sos(), nullptr,
                        nullptr, &inf),
            0);
  EXPECT_EQ(h.cols()->count, 6);
  EXPECT_EQ(h.rows()->warned, 0);
  // The second SOS2 lists the columns 2 + 3 .. 2 + 5.
  ASSERT_EQ(h.sos()->count, 2);
  for (int32_t p = h.sos()->beg[1]; p < h.sos()->beg[2]; ++p) {
    EXPECT_EQ(h.sos()->ind[p], 5 + (p - h.sos()->beg[1]));
  }
}

}  // namespace
}  // namespace zelvon::test
