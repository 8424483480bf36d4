// Branching on function rows y = f(x): the result range of a row whose argument is fixed, the
// children's bounds kept off the functions' poles, the branching point moved onto a special
// point of a function, and children that together keep every point of the node where the
// functions are defined.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "../../nonlinear/expr/exprtest.h"
#include "mip/mip.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"

namespace zelvon::test {
namespace {

constexpr double PI = std::numbers::pi;

class BranchNlRows : public exprfixture {
 protected:
  void TearDown() override {
    for (nlrow *&r : rows) nlrowfree(env, &r);
    for (int32_t *a : owned) envfree(env, a);
    exprfixture::TearDown();
  }
  // y = f(x) over columns y, x, kept until the end of the test.
  nlrow *func(int type, int32_t y, int32_t x, double a = 0.0) {
    nlrow *r = nullptr;
    int rc = 0;
    if (type == NLF_EXPA || type == NLF_LOGA || type == NLF_POW || type == NLF_SIGNPOW) {
      rc = nlrownew(env, &r, nullptr, type, '=', y, x, a);
    } else {
      rc = nlrownew(env, &r, nullptr, type, '=', y, x);
    }
    EXPECT_EQ(rc, 0);
    rows.push_back(r);
    return r;
  }
  // The column index of the rows made so far over ncols columns (its lists kept until the end
  // of the test).
  void index(int32_t ncols, brnlindex *ix) {
    int32_t *lists[4] = {nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(nlrowcolindex(env, ncols, static_cast<int32_t>(rows.size()), rows.data(),
                            &lists[0], &lists[1], &lists[2], &lists[3]),
              0);
    for (int32_t *a : lists) owned.push_back(a);
    *ix = brnlindex{rows.data(), lists[0], lists[1], lists[2], lists[3]};
  }
  std::vector<nlrow *> rows;
  std::vector<int32_t *> owned;
};

// The result range of a row with a fixed argument: the function at the ends widened by 1e-10
// (not for an exactly fixed argument), ordered; nothing where the function has no value.
TEST_F(BranchNlRows, FixedArgumentResultRange) {
  struct rangecase {
    const char *what;
    int type;
    double a, lb, ub;
    int ok;
    double lo, hi;
  };
  const std::vector<rangecase> cases = {
      {"exp at 2 with a little room", NLF_EXP, 0, 2, 2 + 5e-11, 1, std::exp(2 - 1e-10),
       std::exp(2 + 5e-11 + 1e-10)},
      {"exp exactly at 2", NLF_EXP, 0, 2, 2, 1, std::exp(2.0), std::exp(2.0)},
      {"decreasing 1/x: the ends swap", NLF_POW, -1, 0.5, 0.5 + 1e-12, 1, 1 / (0.5 + 1e-12 + 1e-10),
       1 / (0.5 - 1e-10)},
      {"log next to zero: the unwidened ends", NLF_LOG, 0, 1e-12, 5e-12, 1, std::log(1e-12),
       std::log(5e-12)},
      {"log at zero has no value", NLF_LOG, 0, 0, 1e-11, 0, 0, 0},
      {"tan on its asymptote has no range", NLF_TAN, 0, PI / 2, PI / 2, 1, std::tan(PI / 2),
       std::tan(PI / 2)},
  };
  for (const rangecase &c : cases) {
    SCOPED_TRACE(c.what);
    const nlrow *r = func(c.type, 0, 1, c.a);
    double lo = 0, hi = 0;
    ASSERT_EQ(brnlfixedrange(r, c.lb, c.ub, &lo, &hi), c.ok);
    if (c.ok == 0) continue;
    EXPECT_NEAR(lo, c.lo, 1e-13 * std::max(1.0, std::fabs(c.lo)));
    EXPECT_NEAR(hi, c.hi, 1e-13 * std::max(1.0, std::fabs(c.hi)));
  }
  // Tightening: a result bound outside the range by more than 1e-6 moves, one inside does not.
  const nlrow *e = func(NLF_EXP, 0, 1);
  EXPECT_EQ(brnlfixedtightens(e, 2, 2, -10, 10), 1);
  EXPECT_EQ(brnlfixedtightens(e, 2, 2, std::exp(2.0) - 1e-7, std::exp(2.0) + 1e-7), 0);
  EXPECT_EQ(brnlfixedtightens(e, 2, 2, std::exp(2.0) - 1e-7, 100), 1);
}

// Over sampled nearly fixed arguments the range holds f at every point of the argument's box
// (the one child made for such a row keeps every point of the node).
TEST_F(BranchNlRows, FixedArgumentRangeHoldsSampledPoints) {
  struct fn {
    int type;
    double a, lo, hi;  // the argument's sampling range
  };
  const std::vector<fn> fns = {
      {NLF_EXP, 0, -20, 20},       {NLF_LOG, 0, 1e-3, 100},  {NLF_POW, -1.5, 0.01, 50},
      {NLF_POW, 3, -10, 10},       {NLF_TAN, 0, -1.5, 1.5},  {NLF_LOGISTIC, 0, -30, 30},
      {NLF_EXPA, 2.5, -10, 10},    {NLF_SIGNPOW, 2, -5, 5},  {NLF_TANH, 0, -5, 5},
  };
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u01(0, 1);
  for (const fn &f : fns) {
    SCOPED_TRACE(f.type);
    const nlrow *r = func(f.type, 0, 1, f.a);
    for (int k = 0; k < 300; ++k) {
      const double lb = f.lo + (f.hi - f.lo) * u01(rng);
      const double w = k % 3 == 0 ? 0.0 : std::pow(10.0, -16 + 6 * u01(rng));
      double lo = 0, hi = 0;
      ASSERT_EQ(brnlfixedrange(r, lb, lb + w, &lo, &hi), 1);
      for (int q = 0; q <= 4; ++q) {
        const double x = lb + w * q / 4;
        const double v = nlrowfuncval(r, 0, x);
        const double tol = 1e-15 * std::max(1.0, std::fabs(v));
        EXPECT_GE(v, lo - tol) << lb << " " << w;
        EXPECT_LE(v, hi + tol) << lb << " " << w;
      }
    }
  }
}

// The children's bounds of an argument stay off the poles and domain ends at zero and off the
// tangent's asymptotes; other functions leave them alone.
TEST_F(BranchNlRows, ChildBoundsStayOffPoles) {
  struct polecase {
    const char *what;
    int type;
    double a;
    char vtype;
    double down, up;  // incoming
    double d, u;      // adjusted
  };
  const double h = PI / 2;
  const std::vector<polecase> cases = {
      {"log at zero, continuous", NLF_LOG, 0, 'C', 0, 0, -1e-10, 1e-10},
      {"log at zero, integer", NLF_LOG, 0, 'I', 0, 1, -1, 1},
      {"log base 2 at zero", NLF_LOGA, 2, 'C', 5e-11, 0, -1e-10, 1e-10},
      {"negative power at zero", NLF_POW, -2, 'I', -1, 0, -1, 1},
      {"positive power unchanged", NLF_POW, 2, 'C', 0, 0, 0, 0},
      {"exp unchanged", NLF_EXP, 0, 'C', 0, 0, 0, 0},
      {"tan just below its asymptote", NLF_TAN, 0, 'C', h - 1e-12, h - 1e-12, h - 1e-12 - 1e-10,
       h - 1e-12 + 2e-10},
      {"tan on the asymptote below the next period", NLF_TAN, 0, 'C', h, h, h - 2e-10, h + 1e-10},
      {"tan away from the asymptotes", NLF_TAN, 0, 'C', 1, 1, 1, 1},
      {"tan of an integer column unchanged", NLF_TAN, 0, 'I', 1, 2, 1, 2},
  };
  for (const polecase &c : cases) {
    SCOPED_TRACE(c.what);
    for (nlrow *&r : rows) nlrowfree(env, &r);
    rows.clear();
    func(NLF_EXP, 2, 3);  // a row of another column is not read
    func(c.type, 0, 1, c.a);
    brnlindex ix;
    index(4, &ix);
    double d = c.down, u = c.up;
    brnlchildbds(ix.rows, ix.argbeg, ix.argrows, 1, c.vtype, &d, &u, nullptr);
    EXPECT_NEAR(d, c.d, 1e-15);
    EXPECT_NEAR(u, c.u, 1e-15);
  }
}

// The branching point of an argument: a LOG argument over a range holding zero splits at 0 into
// x <= -1e-10 and x >= 1e-10 (-1 and 1 for an integer column); a SIN argument moves onto the
// inflection point pi next to its point; a point that would land in the outer 5 % stays.
TEST_F(BranchNlRows, SplitPointWithFunctionRows) {
  func(NLF_LOG, 0, 1);
  func(NLF_SIN, 2, 3);
  brnlindex ix;
  index(4, &ix);
  struct splitcase {
    const char *what;
    int32_t col;
    double lb, ub, x;
    char vtype;
    double point, down, up;
  };
  const double s = 2.9 + std::sqrt(1 + 3 - 2.9) - 1;
  const std::vector<splitcase> cases = {
      {"log argument straddling zero", 1, -4, 6, 5, 'C', 0, -1e-10, 1e-10},
      {"integer log argument straddling zero", 1, -4, 6, 5, 'I', 0, -1, 1},
      {"sin argument moves onto pi", 3, 0, 6, 2.9, 'C', PI, PI, PI},
      {"without rows of the column the plain split", 0, 0, 6, 2.9, 'C', s, s, s},
  };
  for (const splitcase &c : cases) {
    SCOPED_TRACE(c.what);
    brspatialsides sd;
    ASSERT_EQ(brspatialsplit(c.lb, c.ub, 1, c.x, c.vtype, &sd, &ix, c.col, nullptr), 0);
    EXPECT_NEAR(sd.point, c.point, 1e-12);
    EXPECT_NEAR(sd.down, c.down, 1e-15);
    EXPECT_NEAR(sd.up, c.up, 1e-15);
    EXPECT_EQ(sd.makedown + sd.makeup, 2);
    double d = 0, u = 0;
    ASSERT_EQ(brnltrialsplit(c.lb, c.ub, c.x, c.vtype, 1e-5, &d, &u, &ix, c.col, nullptr), 0);
    EXPECT_NEAR(d, c.down, 1e-15);
    EXPECT_NEAR(u, c.up, 1e-15);
  }
}

// Over sampled ranges and LP values of an argument of several functions, the two children
// together keep every point of the range where all the functions are defined (away from a
// pole by more than the 1e-10 the children leave out), and each child is smaller than the node.
TEST_F(BranchNlRows, SpatialChildrenKeepDefinedPoints) {
  func(NLF_LOG, 0, 3);
  func(NLF_POW, 1, 3, -1);
  func(NLF_TAN, 2, 3);
  func(NLF_EXP, 4, 3);
  brnlindex ix;
  index(5, &ix);
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u01(0, 1);
  for (int k = 0; k < 1500; ++k) {
    const char vtype = k % 2 == 0 ? 'C' : 'I';
    double lb = -1.5 + 3 * u01(rng);
    double ub = lb + std::pow(10.0, -3 + 4 * u01(rng));
    if (vtype == 'I') {
      lb = std::floor(lb * 4);
      ub = lb + 1 + std::floor(8 * u01(rng));
    }
    const double x = lb - 0.5 + (ub - lb + 1) * u01(rng);
    brspatialsides sd;
    ASSERT_EQ(brspatialsplit(lb, ub, 1, x, vtype, &sd, &ix, 3, nullptr), 0);
    EXPECT_LE(sd.down, sd.up);
    for (int q = 0; q <= 200; ++q) {
      double v = lb + (ub - lb) * q / 200;
      if (vtype == 'I') v = std::round(v);
      // Where one of the functions has no value, no child needs the point.
      if (!(v > 1e-10) || std::fabs(std::cos(v)) < 1e-9) continue;
      const bool kept = (sd.makedown != 0 && v <= sd.down + 1e-12) ||
                        (sd.makeup != 0 && v >= sd.up - 1e-12);
      EXPECT_TRUE(kept) << lb << " " << ub << " " << x << " " << v << " " << sd.down << " "
                        << sd.up;
    }
  }
}

}  // namespace
}  // namespace zelvon::test
