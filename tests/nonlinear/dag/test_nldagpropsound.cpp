// Soundness of bound propagation over hand-built DAGs: nearly fixed children and nodes keep their
// intervals (a midpoint would cut off the true value and steep parents magnify the cut), and a
// seeded brute-force check that no point of the box that satisfies the owners is cut off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dagpassfixture.h"
#include "nonlinear/dag/nldagprop.h"

namespace zelvon::test {
namespace {

std::vector<double> point(const prewmodel *w, double x0, double x1, double x2) {
  std::vector<double> v(static_cast<size_t>(w->ncols), 0.0);
  v[0] = x0;
  v[1] = x1;
  v[2] = x2;
  return v;
}

// sqrt(sqrt(1e5 x0^3 x2) log10(x1)^1.5) (4 x2)^-1.5 with x1 fixed at 1 is 0 everywhere: the
// product under the outer root is exactly 0, and widening it by 1e-10 and clipping it to the root's
// domain leaves [0, 1e-10], which must not become its midpoint 5e-11 (sqrt gives 7e-6).
TEST(NlDagPropSound, ZeroProductUnderRootStaysZero) {
  dagcolumns c;
  c.lb = {0.5, 1, 1};
  c.ub = {3, 1, 2};
  c.nowners = 3;
  dagpass f(c);
  const int32_t inner = f.power(f.scaled(1e5, f.nary(NLDAG_MULTIPLY, {f.power(dagpass::x(0), 3), dagpass::x(2)})), 0.5);
  const int32_t zero = f.power(f.unary(NLDAG_LOGA, dagpass::x(1), 10.0), 1.5);
  const int32_t left = f.power(f.nary(NLDAG_MULTIPLY, {inner, zero}), 0.5);
  const int32_t right = f.power(f.power(f.scaled(4, dagpass::x(2)), -1), 1.5);
  const int32_t top = f.nary(NLDAG_MULTIPLY, {left, right});
  f.own(top, 2);
  ASSERT_EQ(nldagprop(f.env(), f.w(), f.work()), 0);
  const prewmodel *w = f.w();
  const int y = dagpass::ycol(2);
  EXPECT_LE(w->lb[y], 0.0);
  EXPECT_GE(w->ub[y], 0.0);
  EXPECT_LE(w->ub[y], 1e-5);  // still tight around the value
  EXPECT_EQ(f.eval(top, point(w, 1.7, 1, 1.3)), 0.0);
  EXPECT_LE(f.node(left)->lb, 0.0);
  EXPECT_LE(w->lb[0], 0.5);
  EXPECT_GE(w->ub[0], 3.0);
}

// A node whose interval is at most 1e-10 wide is not replaced by its midpoint: with x fixed at
// 0, x * y (y in [1, 2]) is 0 and stays 0 through a square root and a large factor.
TEST(NlDagPropSound, NarrowNodeIsNotMidpointed) {
  struct narrowcase {
    double xl, xu;
  };
  const narrowcase cases[] = {{0, 0}, {0, 1e-11}, {0, 1e-10}};
  for (const narrowcase &k : cases) {
    SCOPED_TRACE(k.xu);
    dagcolumns c;
    c.lb = {k.xl, 1, 0};
    c.ub = {k.xu, 2, 1};
    c.nowners = 1;
    dagpass f(c);
    const int32_t prod = f.nary(NLDAG_MULTIPLY, {dagpass::x(0), dagpass::x(1)});
    const int32_t top = f.scaled(1e6, f.power(prod, 0.5));
    f.own(top, 0);
    ASSERT_EQ(nldagprop(f.env(), f.w(), f.work()), 0);
    const prewmodel *w = f.w();
    EXPECT_LE(w->lb[dagpass::ycol(0)], 0.0);
    EXPECT_GE(w->ub[dagpass::ycol(0)], f.eval(top, point(w, k.xu, 2, 0)) * (1 - 1e-12));
    EXPECT_LE(f.node(prod)->lb, 0.0);
    EXPECT_GE(f.node(prod)->ub, k.xu * 2 * (1 - 1e-12));
  }
}

// Random DAGs over three columns with finite boxes (some fixed, some touching 0) and one to three
// owners, free or bounded by quantiles of sampled values. Every sampled point of the original box
// at which each owner is defined and within its original bounds must lie inside the propagated
// column bounds, and each owner's value inside its propagated bounds.
class randomdag : public randomtreebase<randomdag> {
 public:
  using randomtreebase::randomtreebase;
  int32_t gen(int depth) {
    if (depth <= 0 || pick(4) == 0) return dagpass::x(pick(DAGFIX_NX));
    const int d = depth - 1;
    switch (pick(16)) {
      case 0: return f_.shifted(konst(), gen(d));
      case 1: return f_.scaled(pick(3) ? konst() : 1e5, gen(d));
      case 2: return f_.nary(NLDAG_PLUS, kids(d));
      case 3:
      case 4: return f_.nary(NLDAG_MULTIPLY, kids(d));
      case 5: return f_.divide(gen(d), gen(d));
      case 6:
      case 7: {
        static const double ps[] = {2, 3, 0.5, 1.5, -1, -2, 0.25, 3.5};
        return f_.power(gen(d), ps[pick(8)]);
      }
      case 8: return f_.unary(pick(2) ? NLDAG_EXP : NLDAG_LOG, gen(d));
      case 9: return f_.unary(pick(2) ? NLDAG_SIN : NLDAG_COS, gen(d));
      case 10: return f_.unary(pick(2) ? NLDAG_LOGISTIC : NLDAG_TANH, gen(d));
      case 11: return pick(2) ? f_.unary(NLDAG_EXPA, gen(d), 2.0) : f_.unary(NLDAG_LOGA, gen(d), 10.0);
      case 12: return f_.unary(NLDAG_SIGNPOW, gen(d), pick(2) ? 2.0 : 1.5);
      case 13: return f_.power(f_.unary(NLDAG_LOGA, gen(d), 10.0), pick(2) ? 1.5 : 0.5);
      default: return f_.nary(NLDAG_PLUS, {f_.scaled(konst(), gen(d)), gen(d)});
    }
  }
};

bool inside(double v, double lo, double hi) {
  const double slack = 1e-9 * (1 + std::fabs(v));
  return v >= lo - slack && v <= hi + slack;
}

TEST(NlDagPropSound, SatisfyingPointsStayInside) {
  static const std::pair<double, double> boxes[] = {{0.5, 3}, {-2, 2}, {-3, -0.5}, {0, 4}, {1, 2},
                                                    {-1, 1},  {0.1, 10}, {1, 1},  {0, 0}, {2, 2 + 1e-11}};
  int checked = 0, bounded = 0, tightened = 0;
  for (unsigned seed = 0; seed < 400; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    dagcolumns c;
    for (int j = 0; j < DAGFIX_NX; ++j) {
      const auto b = boxes[std::uniform_int_distribution<int>(0, 9)(rng)];
      c.lb.push_back(b.first);
      c.ub.push_back(b.second);
    }
    const int nown = std::uniform_int_distribution<int>(1, 3)(rng);
    c.nowners = nown;
    dagpass f(c);
    randomdag g(f, rng);
    std::vector<int32_t> tops;
    for (int k = 0; k < nown; ++k) {
      int32_t t = g.gen(std::uniform_int_distribution<int>(1, 5)(rng));
      if (t < 0) t = f.shifted(0.0, t);
      f.own(t, k);
      tops.push_back(t);
    }
    prewmodel *w = f.w();
    // Sample the box: its corners and random points.
    std::vector<std::vector<double>> pts;
    for (int p = 0; p < 200; ++p) {
      std::vector<double> v(static_cast<size_t>(w->ncols), 0.0);
      for (int j = 0; j < DAGFIX_NX; ++j) {
        const double lo = c.lb[static_cast<size_t>(j)], hi = c.ub[static_cast<size_t>(j)];
        v[static_cast<size_t>(j)] = p < 8 ? ((p >> j) & 1 ? hi : lo) : std::uniform_real_distribution<double>(lo, hi)(rng);
      }
      pts.push_back(v);
    }
    std::vector<std::vector<double>> vals(static_cast<size_t>(nown));
    for (int k = 0; k < nown; ++k)
      for (const auto &v : pts) vals[static_cast<size_t>(k)].push_back(f.eval(tops[static_cast<size_t>(k)], v));
    // Half of the seeds bound an owner by the middle half of its sampled values.
    std::vector<double> ylo(static_cast<size_t>(nown), -1e100), yhi(static_cast<size_t>(nown), 1e100);
    if (seed % 2 == 1) {
      std::vector<double> s;
      for (double v : vals[0])
        if (std::isfinite(v) && std::fabs(v) < 1e8) s.push_back(v);
      if (s.size() >= 10) {
        std::sort(s.begin(), s.end());
        ylo[0] = s[s.size() / 4];
        yhi[0] = s[3 * s.size() / 4];
        w->lb[dagpass::ycol(0)] = ylo[0];
        w->ub[dagpass::ycol(0)] = yhi[0];
        ++bounded;
      }
    }
    const int rc = nldagprop(f.env(), w, f.work());
    std::vector<size_t> sat;
    for (size_t p = 0; p < pts.size(); ++p) {
      bool ok = true;
      for (int k = 0; k < nown && ok; ++k) {
        const double v = vals[static_cast<size_t>(k)][p];
        ok = std::isfinite(v) && std::fabs(v) < 1e20 && v >= ylo[static_cast<size_t>(k)] && v <= yhi[static_cast<size_t>(k)];
      }
      if (ok) sat.push_back(p);
    }
    if (rc == 3) {
      EXPECT_TRUE(sat.empty()) << "infeasible with a satisfying point: " << f.text(tops[0]);
      continue;
    }
    ASSERT_EQ(rc, 0);
    for (int j = 0; j < DAGFIX_NX; ++j)
      tightened += w->lb[j] > c.lb[static_cast<size_t>(j)] || w->ub[j] < c.ub[static_cast<size_t>(j)];
    for (size_t p : sat) {
      const std::vector<double> &v = pts[p];
      for (int j = 0; j < DAGFIX_NX; ++j)
        EXPECT_TRUE(inside(v[static_cast<size_t>(j)], w->lb[j], w->ub[j])) << "column " << j;
      for (int k = 0; k < nown; ++k) {
        const double y = vals[static_cast<size_t>(k)][p];
        const int col = dagpass::ycol(k);
        EXPECT_TRUE(inside(y, w->lb[col], w->ub[col]))
            << "owner " << k << " value " << y << " bounds [" << w->lb[col] << ", " << w->ub[col]
            << "]: " << f.text(tops[static_cast<size_t>(k)]);
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 20000);
  EXPECT_GT(bounded, 100);
  EXPECT_GT(tightened, 20);  // the bounded owners do cut the boxes
}

}  // namespace
}  // namespace zelvon::test
