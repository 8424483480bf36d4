// The search's problem of a model with quadratic constraints: which constraints the outer
// approximation takes (convex ones and cone shapes, their negative term first), which become
// bilinear rows (one product that is not convex), which are refused (several terms that are not
// convex), and the envelope rows appended for every bilinear row: valid for every point of the
// box on which the product holds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "mip/propagate/bndaux.h"
#include "mip/search/mipprob.h"
#include "miptest.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

class MipProbQuad : public miptest::MipEnv {};

TEST_F(MipProbQuad, ConstraintsSortedByShape) {
  struct item {
    const char *what;
    miptest::qrow q;
    int rc;
    int nqc, nbil;
    int leadrow;  // first column of the outer approximation's leading term, -1 unchecked
  };
  // Columns x0, x1 in [-2, 2], t = x2 in [0, 3], u = x3 in [0, 3].
  const std::vector<item> table = {
      {"convex disc", {{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 4.0}, 0, 1, 0, -1},
      {"outside a disc, '>' of a convex form",
       {{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '>', 1.0},
       ZLV_ERROR_NOT_SUPPORTED,
       0,
       0,
       -1},
      {"one product", {{{2, 1.0}}, {{0, 1, -1.0}}, '=', 0.0}, 0, 0, 1, -1},
      {"one square from below", {{{2, -1.0}}, {{0, 0, 1.0}}, '>', 0.0}, 0, 0, 1, -1},
      {"cone, head last", {{}, {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, -1.0}}, '<', 0.0}, 0, 1, 0, 2},
      {"rotated cone", {{}, {{0, 0, 1.0}, {2, 3, -1.0}}, '<', 0.0}, 0, 1, 0, 2},
      // t u >= 1 alone: a convex hyperbola, split by the search like any one product.
      {"hyperbola", {{}, {{2, 3, -1.0}}, '<', -1.0}, 0, 0, 1, -1},
      // The head may be negative: not a cone.
      {"cone over a free head",
       {{}, {{2, 2, 1.0}, {1, 1, 1.0}, {0, 0, -1.0}}, '<', 0.0},
       ZLV_ERROR_NOT_SUPPORTED,
       0,
       0,
       -1},
      {"cone equation",
       {{}, {{0, 0, 1.0}, {2, 2, -1.0}}, '=', 0.0},
       ZLV_ERROR_NOT_SUPPORTED,
       0,
       0,
       -1},
  };
  for (const item &c : table) {
    SCOPED_TRACE(c.what);
    miptest::mipdef def;
    def.obj = {0, 0, 0, 0};
    def.lb = {-2, -2, 0, 0};
    def.ub = {2, 2, 3, 3};
    def.vtype = "CCCC";
    ZLVmodel *m = withq(def, {c.q});
    mipprob p{};
    const int rc = mipprobbuild(m, &p);
    EXPECT_EQ(rc, c.rc);
    if (rc == 0) {
      EXPECT_EQ(p.nqc, c.nqc);
      EXPECT_EQ(p.nbil, c.nbil);
      if (c.leadrow >= 0) {
        EXPECT_EQ(p.qcqrow[p.qcqbeg[0]], c.leadrow);
      }
      EXPECT_EQ(p.m, p.auxrow0 + 4 * p.nbil);
      mipprobfree(m->env, &p);
    }
  }
}

// The four envelope rows of x*y = w (both factors over boxes that hold 0 or not, squares of
// both signs) are met by every grid point with w the product, within rounding.
// The violation of a point over the problem counts its function rows once, through the
// nonlinear measure: an argument outside the function's domain is a violation, a point on the
// curve none.
TEST_F(MipProbQuad, ViolationCountsFunctionRows) {
  miptest::mipdef def;
  def.obj = {0, 1};
  def.lb = {-1, -10};
  def.ub = {3, 10};
  def.vtype = "CC";
  ZLVmodel *m = build(def);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_LOG, '=', 1, 0, 0.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  mipprob p{};
  ASSERT_EQ(mipprobbuild(m, &p), 0);
  ASSERT_EQ(p.nfr, 1);
  std::vector<double> x(static_cast<size_t>(p.n), 0.0);
  struct vcase {
    double arg, res;
    double lo, hi;  // the expected violation lies in [lo, hi]
  };
  const vcase cases[] = {
      {1.0, 0.0, 0.0, 1e-12},        // on the curve
      {1.0, 0.5, 0.1, 0.5 + 1e-12},  // off the curve by 0.5 at most
      {-0.5, -5.0, 1e100, 1e101},    // log of a negative value
  };
  for (const vcase &c : cases) {
    x[0] = c.arg;
    x[1] = c.res;
    double vio = -1.0, intvio = -1.0;
    mipprobviol(p, x.data(), &vio, &intvio);
    EXPECT_GE(vio, c.lo) << c.arg << " " << c.res;
    EXPECT_LE(vio, c.hi) << c.arg << " " << c.res;
    EXPECT_EQ(intvio, 0.0);
  }
  mipprobfree(m->env, &p);
}

TEST_F(MipProbQuad, EnvelopeRowsHoldOnTheGrid) {
  struct item {
    double lx, ux, ly, uy, c;
    bool square;
    char sense;
  };
  const std::vector<item> table = {
      {0, 4, 0, 4, 1.0, false, '='},     {-1, 1, -2, 3, -2.0, false, '='},
      {1, 5, 1, 5, 1.0, true, '='},      {-3, 2, -3, 2, -0.5, true, '='},
      {-2, -1, 0.5, 4, 3.0, false, '<'}, {0.5, 2, -1, 1, 1.0, false, '>'},
  };
  for (const item &c : table) {
    SCOPED_TRACE(std::to_string(c.lx) + " " + std::to_string(c.c));
    miptest::mipdef def;
    def.obj = {0, 0, 0};
    def.lb = {c.lx, c.ly, -1e3};
    def.ub = {c.ux, c.uy, 1e3};
    def.vtype = "CCC";
    // w - c x y (sense) 0 written as a one-product constraint: w + (-c) x y.
    const int y = c.square ? 0 : 1;
    ZLVmodel *m = withq(def, {{{{2, 1.0}}, {{0, y, -c.c}}, c.sense, 0.0}});
    mipprob p{};
    ASSERT_EQ(mipprobbuild(m, &p), 0);
    ASSERT_EQ(p.nbil, 1);
    for (int a = 0; a <= 10; ++a) {
      for (int b = 0; b <= 10; ++b) {
        std::vector<double> x(3);
        x[0] = c.lx + (c.ux - c.lx) * a / 10.0;
        x[1] = c.ly + (c.uy - c.ly) * b / 10.0;
        x[2] = c.c * x[0] * x[y];
        for (int32_t i = p.auxrow0; i < p.m; ++i) {
          const double act = mipprobrowact(p, i, x.data());
          EXPECT_LE(act, p.rhs[i] + 1e-9 * (1 + std::fabs(p.rhs[i]))) << "row " << i;
        }
      }
    }
    mipprobfree(m->env, &p);
  }
}

}  // namespace
