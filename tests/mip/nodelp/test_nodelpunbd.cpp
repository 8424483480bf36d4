// The unbounded path of the node LP on models with bilinear rows: the envelopes of a product
// over a column without an upper bound are missing, so the linear relaxation has a ray that
// the bilinear row itself closes. The search must find the bounded optimum, never answer
// unbounded, and keep its bound at or below the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "miptest.h"
#include "zelvon_c.h"

namespace {

using miptest::qrow;

// min -a x + b y over x >= 0 (no upper bound), y in [0, U], the row y >= L and the bilinear row
// x y <= K (L >= 1). For fixed y the best x is K / y, so the objective is f(y) = -a K / y + b y,
// concave in y: its minimum over [L, U] lies at L or at U, integral y or not.
struct unbdcase {
  double a, b, K, L, U;
  char ytype;
  double optimum() const {
    auto f = [&](double y) { return -a * K / y + b * y; };
    return std::min(f(L), f(U));
  }
};

unbdcase seeded(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> ai(1, 4), bi(0, 3), ki(2, 12), li(1, 3), wi(1, 4);
  unbdcase c;
  c.a = ai(rng);
  c.b = bi(rng);
  c.K = ki(rng);
  c.L = li(rng);
  c.U = c.L + wi(rng);
  c.ytype = seed % 2 == 0 ? 'I' : 'C';
  return c;
}

class NodeLpUnbd : public miptest::MipEnv {
 protected:
  // The model of c; with bounded false the row y >= L is left out (y = 0 opens a true ray).
  ZLVmodel *model(const unbdcase &c, bool bounded, int presolve) {
    miptest::mipdef d;
    d.addcol(-c.a, 0, 1e100, 'C');
    d.addcol(c.b, 0, c.U, c.ytype);
    if (bounded) d.rows.push_back({{{1, 1.0}}, '>', c.L});
    ZLVmodel *m = withq(d, {{{}, {{0, 1, 1.0}}, '<', c.K}});
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "NonConvex", 2), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "MIPGap", 1e-6), 0);
    return m;
  }
};

TEST_F(NodeLpUnbd, BilinearRowClosesTheRelaxationRay) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    for (int presolve : {0, -1}) {
      const unbdcase c = seeded(seed);
      SCOPED_TRACE(testing::Message() << "seed " << seed << " presolve " << presolve);
      ZLVmodel *m = model(c, true, presolve);
      ASSERT_EQ(ZLVoptimize(m), 0);
      const int status = miptest::intattr(m, "Status");
      ASSERT_EQ(status, ZLV_OPTIMAL);
      const double opt = c.optimum();
      const double tol = 1e-4 * std::max(1.0, std::fabs(opt));
      EXPECT_NEAR(miptest::dblattr(m, "ObjVal"), opt, tol);
      EXPECT_LE(miptest::dblattr(m, "ObjBound"), opt + tol);
    }
  }
}

// Without the row y >= L the point y = 0 leaves x free: the model is unbounded, and the search
// must not answer with an optimum.
TEST_F(NodeLpUnbd, TrueRayStaysUnbounded) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const unbdcase c = seeded(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    ZLVmodel *m = model(c, false, 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    const int status = miptest::intattr(m, "Status");
    EXPECT_NE(status, ZLV_OPTIMAL);
  }
}

}  // namespace
