// The bracket search of the piecewise-linear primal ratio test: on random convex terms and bound
// crossings it ends where a walk over every point in the order of the step sees the composite
// slope turn non-negative, in both number types; hand cases for the ends of ranges, the entering
// column's own end and the cap when nothing but breakpoints lies ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lp/pwl/pwlstep.h"

namespace zelvon::test {
namespace {

constexpr double kInf = 1e30;
constexpr double kFeasTol = 1e-6;

// A column of the search with its own copy of ends and slopes.
struct column {
  std::vector<double> end, slope;
  double lb = 0;
  double x = 0, mag = 1;
  bool rise = true;
  int32_t seg = 0;
};

template <typename T>
pwlstepcol<T> ofcolumn(const column &c) {
  const int32_t cnt = static_cast<int32_t>(c.end.size());
  const bool finite = c.rise ? c.end.back() < kInf : c.lb > -kInf;
  const int32_t nb = c.rise ? cnt - 1 - c.seg : c.seg;
  return {static_cast<T>(c.x),   static_cast<T>(c.mag), c.rise,         c.seg, cnt,
          nb + (finite ? 1 : 0), c.end.data(),          c.slope.data(), c.lb};
}

struct instance {
  std::vector<column> cols;
  std::vector<std::pair<double, double>> plain;  // step, mag
  double D = -1, P = 0, M = 1;
};

// The walk over every point in the order of the step: the first point after which the slope is
// no longer negative, else the last point.
template <typename T>
T walk(const instance &in) {
  struct point {
    T step, dD, dP;
  };
  std::vector<point> pts;
  for (const column &c : in.cols) {
    const int32_t cnt = static_cast<int32_t>(c.end.size());
    const T x = static_cast<T>(c.x), mag = static_cast<T>(c.mag);
    auto add = [&](double at, T dD, T dP) {
      const T p = static_cast<T>(at);
      pts.push_back({std::max((c.rise ? p - x : x - p) / mag, T(0)), dD, dP});
    };
    if (c.rise) {
      for (int32_t s = c.seg; s + 1 < cnt; ++s)
        add(c.end[s], static_cast<T>(c.slope[s + 1] - c.slope[s]) * mag, 0);
      if (c.end.back() < kInf) add(c.end.back(), 0, mag);
    } else {
      for (int32_t s = c.seg; s > 0; --s)
        add(c.end[s - 1], static_cast<T>(c.slope[s] - c.slope[s - 1]) * mag, 0);
      if (c.lb > -kInf) add(c.lb, 0, mag);
    }
  }
  for (const auto &p : in.plain)
    pts.push_back({static_cast<T>(p.first), 0, static_cast<T>(p.second)});
  std::stable_sort(pts.begin(), pts.end(),
                   [](const point &a, const point &b) { return a.step < b.step; });
  T D = static_cast<T>(in.D), P = static_cast<T>(in.P);
  const T M = static_cast<T>(in.M);
  for (const point &p : pts) {
    D += p.dD;
    P += p.dP;
    if (!(P < static_cast<T>(1e-10) && M * P + D < 0)) return p.step;
  }
  return pts.back().step;
}

template <typename T>
bool search(const instance &in, T *theta, double *work) {
  std::vector<pwlstepcol<T>> cols;
  for (const column &c : in.cols) cols.push_back(ofcolumn<T>(c));
  std::vector<pwlstepplain<T>> plain;
  for (const auto &p : in.plain)
    plain.push_back({static_cast<T>(p.first), static_cast<T>(p.second)});
  return pwlstepsearch<T>(&cols, &plain, static_cast<T>(in.D), static_cast<T>(in.P),
                          static_cast<T>(in.M), 1.0, kFeasTol, theta, work);
}

// A convex term: ascending ends with gaps in [0.05, 2), slopes rising by [0.1, 3); the value on a
// random segment, moving up or down at a random rate; each end of the range finite or not.
column randomcolumn(std::mt19937 &rng) {
  std::uniform_real_distribution<double> gap(0.05, 2), rise(0.1, 3), rate(0.1, 3), u(0, 1);
  column c;
  const int32_t cnt = std::uniform_int_distribution<int32_t>(2, 9)(rng);
  c.lb = u(rng) < 0.3 ? -kInf : -5 + 10 * u(rng);
  double at = c.lb > -kInf ? c.lb : -5;
  double slope = -5 + 10 * u(rng);
  for (int32_t s = 0; s < cnt; ++s) {
    at += gap(rng);
    c.end.push_back(at);
    c.slope.push_back(slope);
    slope += rise(rng);
  }
  if (u(rng) < 0.3) c.end.back() = kInf;
  c.seg = std::uniform_int_distribution<int32_t>(0, cnt - 1)(rng);
  const double left = c.seg > 0 ? c.end[c.seg - 1] : (c.lb > -kInf ? c.lb : c.end[0] - 1);
  const double right = c.end[c.seg] < kInf ? c.end[c.seg] : left + 1;
  c.x = left + (right - left) * (0.05 + 0.9 * u(rng));
  c.mag = rate(rng);
  c.rise = u(rng) < 0.5;
  return c;
}

// Columns with breakpoints ahead, crossings at random steps, and a start slope that may need
// several crossings before the infeasibility part stops falling; the cost part ranges from
// small to large against M.
instance randominstance(std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(0, 1);
  instance in;
  const int32_t ncols = std::uniform_int_distribution<int32_t>(1, 6)(rng);
  while (static_cast<int32_t>(in.cols.size()) < ncols) {
    column c = randomcolumn(rng);
    const int32_t nb = c.rise ? static_cast<int32_t>(c.end.size()) - 1 - c.seg : c.seg;
    if (nb > 0) in.cols.push_back(c);
  }
  const int32_t nplain = std::uniform_int_distribution<int32_t>(0, 8)(rng);
  double magsum = 0;
  for (int32_t k = 0; k < nplain; ++k) {
    const double mag = 0.1 + 2 * u(rng);
    in.plain.push_back({12 * u(rng), mag});
    magsum += mag;
  }
  in.M = u(rng) < 0.5 ? 1 : 1e3;
  in.P = -magsum * u(rng);
  in.D = -(0.5 + 80 * u(rng));
  return in;
}

template <typename T>
void randomcases() {
  std::mt19937 rng(20261229);
  for (int32_t trial = 0; trial < 3000; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const instance in = randominstance(rng);
    T theta = -1;
    double work = 0;
    ASSERT_TRUE(search<T>(in, &theta, &work));
    EXPECT_EQ(theta, walk<T>(in));
    EXPECT_GT(work, 0);
  }
}

TEST(PwlStepSearch, RandomConvexTermsEndWhereTheWalkTurns) {
  randomcases<double>();
  randomcases<long double>();
}

TEST(PwlStepSearch, HandCases) {
  // Rising column on [0,1] [1,2] [2,4] with slopes 1, 2, 4, from 0.5 at rate 1.
  auto rising = [](double top) {
    column c;
    c.end = {1, 2, top};
    c.slope = {1, 2, 4};
    c.x = 0.5;
    return c;
  };
  struct hand {
    const char *name;
    instance in;
    double theta;
  };
  std::vector<hand> cases;
  // Cost slope -1.5 at the start: +1 at the first breakpoint (step 0.5) leaves -0.5, +2 at the
  // second (step 1.5) turns it.
  cases.push_back({"turn at the second breakpoint", {{rising(4)}, {}, -1.5, 0, 1}, 1.5});
  // A slope of -10 outlasts both breakpoints; the finite end of the range (step 3.5) ends it.
  cases.push_back({"end of the range", {{rising(4)}, {}, -10, 0, 1}, 3.5});
  // No end of the range and nothing else ahead: the step ends at the last breakpoint.
  cases.push_back({"cap at the last breakpoint", {{rising(kInf)}, {}, -10, 0, 1}, 1.5});
  // A crossing at step 1 with M = 10 makes the infeasibility part positive there.
  cases.push_back({"a crossing first", {{rising(kInf)}, {{1.0, 1.0}}, -10, 0, 10}, 1});
  // The infeasibility part starts at -1 and the crossing at step 1 only brings it to 0: the
  // slope (-11.5, -10.5 after the first breakpoint, -0.5 after the crossing) stays negative up
  // to the second breakpoint.
  cases.push_back({"a crossing that only restores feasibility",
                   {{rising(4)}, {{1.0, 1.0}}, -1.5, -1, 10},
                   1.5});
  // Falling from 3 on [0,1] [1,2] [2,4] (slopes 1, 2, 4): the cost slope -2.5 rises by 2 at
  // step 1 (x = 2) and by 1 at step 2 (x = 1), where it turns.
  {
    column c = rising(4);
    c.x = 3;
    c.seg = 2;
    c.rise = false;
    cases.push_back({"falling column", {{c}, {}, -2.5, 0, 1}, 2});
  }
  for (const hand &h : cases) {
    SCOPED_TRACE(h.name);
    double theta = -1, work = 0;
    ASSERT_TRUE(search<double>(h.in, &theta, &work));
    EXPECT_DOUBLE_EQ(theta, h.theta);
    EXPECT_DOUBLE_EQ(theta, walk<double>(h.in));
  }
}

}  // namespace
}  // namespace zelvon::test
