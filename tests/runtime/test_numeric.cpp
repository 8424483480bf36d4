// Primes, the random generator, gcds, rational approximation and the activity bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "env/params/params.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "testenv.h"

namespace zelvon {
namespace {

// Passed as the threshold for infinite bounds. An unbounded minimum is reported as -1e100, so the
// two values must not be mixed up in expectations.
constexpr double kInf = 1e30;

TEST(NextPrime, TableOfCases) {
  struct row {
    int32_t n, want;
  } rows[] = {{0, 0},
              {1, 1},
              {2, 3},
              {3, 3},
              {4, 5},
              {5, 5},
              {6, 7},
              {24, 29},
              {97, 101},  // the search starts at k = ceil(n / 6): 6k + 1 = 97 is not tried
              {100, 101},
              {1000, 1009},
              {1999999973, 1999999973},
              {1999999974, 2000000011},
              {2147483647, 2000000011},
              {-5, 2000000011}};
  // 0 and 1 come back unchanged although they are not prime, and 2 gives 3. Negative input and
  // input above 2000000011 both give 2000000011, so the result can be smaller than n at the top of
  // the range.
  for (const row &r : rows) EXPECT_EQ(nextprime(r.n), r.want) << r.n;
}

TEST(NextPrime, ResultIsPrimeAndNotBelowN) {
  auto isprime = [](int64_t c) {
    if (c < 2) return false;
    for (int64_t d = 2; d * d <= c; ++d) {
      if (c % d == 0) return false;
    }
    return true;
  };
  // Starts at 4 because 0 and 1 map to themselves; the table above covers the small cases.
  for (int32_t n = 4; n < 5000; ++n) {
    int32_t p = nextprime(n);
    ASSERT_TRUE(isprime(p)) << n;
    ASSERT_GE(p, n);
  }
}

TEST(RandomGenerator, FirstStatesAndValues) {
  uint64_t state = 0;
  struct step {
    uint64_t state;
    int32_t value;
  } steps[] = {{0x14057b7ef767814fULL, 1487637883},
               {0x1a08ee1184ba6d32ULL, 1535746030},
               {0x9af678222e728119ULL, 585332949},
               {0x66b61ae97f2099b4ULL, 396025292}};
  // The state carries over from row to row, so the rows form one sequence and cannot be reordered.
  // Each row holds the state after the call.
  for (const step &s : steps) {
    EXPECT_EQ(rngint(&state), s.value);
    EXPECT_EQ(state, s.state);
  }
  uint64_t other = 12345;
  EXPECT_EQ(rngint(&other), 1885523651);
  EXPECT_EQ(other, 0x1c0d57f10c894254ULL);

  uint64_t d = 0;
  // From state 0 the double is the first integer of the table divided by 2^31, about 0.6927.
  // Dividing by a power of two is exact here, so equality is a fair test, and the result stays
  // below 1.
  EXPECT_EQ(rngdbl(&d), 1487637883.0 / 2147483648.0);
  for (int k = 0; k < 10000; ++k) {
    double v = rngdbl(&d);
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
  }
}

TEST(MaxAbs, Cases) {
  double v[] = {1.5, -4.0, 3.0};
  EXPECT_EQ(maxabsarray(3, v), 4.0);
  // A zero or negative length gives 0 even though the array has entries.
  EXPECT_EQ(maxabsarray(0, v), 0.0);
  EXPECT_EQ(maxabsarray(-1, v), 0.0);
}

TEST(IntGcd, TableOfCases) {
  struct row {
    int32_t a, b, want;
  } rows[] = {{0, 5, 0},   {5, 0, 0},    {2000000000, 6, 6}, {6, 2000000000, 6},
              {12, 18, 6}, {18, 12, 6},  {7, 13, 1},         {-4, 6, 6},
              {6, -4, 6},  {-4, -6, -4}, {1, 1, 1},          {1999999999, 3, 1}};
  // This differs from std::gcd. A zero operand gives 0, an operand of 2000000000 returns the other
  // one (6, while the true gcd is 2), and with negative operands the larger one comes back, so the
  // result itself can be negative.
  for (const row &r : rows) EXPECT_EQ(intgcd(r.a, r.b), r.want) << r.a << " " << r.b;
}

TEST(RealGcd, TableOfCases) {
  struct row {
    double a, b, want;
  } rows[] = {{0.5, 0.75, 0.25}, {1e-12, 3, 0},      {3, 1e-12, 0}, {-0.5, 0.75, 0.25},
              {1e100, 2.5, 2.5}, {2.5, -1e100, 2.5}, {6, 4, 2},     {3, 3, 3}};
  // A negligible operand such as 1e-12 gives 0, a huge one such as 1e100 is ignored in favour of
  // the other, and signs are dropped.
  for (const row &r : rows) EXPECT_DOUBLE_EQ(realgcd(r.a, r.b), r.want) << r.a << " " << r.b;
}

TEST(IntMultiples, CheckAndScaledGcd) {
  double v[] = {0.5, -1.5, 2.0};
  // Scaled by 2 the values become 1, -3 and 4, all integers with gcd 1; undoing the scale gives
  // 0.5. With scale 1 the value 0.5 is not an integer and the check fails.
  EXPECT_EQ(intmultcheck(3, v, 2.0), 1);
  EXPECT_EQ(intmultcheck(3, v, 1.0), 0);
  EXPECT_EQ(intgcdscaled(3, v, 2.0), 0.5);
  double w[] = {12, 18, 30};
  EXPECT_EQ(intgcdscaled(3, w, 1.0), 6.0);
  // Off by 1e-11, so the integrality check has to work with a tolerance.
  double nearly[] = {3.00000000001, 6};
  EXPECT_EQ(intmultcheck(2, nearly, 1.0), 1);
}

TEST(RatApprox, FindsSmallFractions) {
  struct row {
    double x;
    int64_t qmax, p, q;
    int ok;
  } rows[] = {
      {0.75, 100, 3, 4, 1}, {1.0 / 3.0, 100, 1, 3, 1},          {2.0 / 7.0, 100, 2, 7, 1},
      {5.0, 10, 5, 1, 1},   {355.0 / 113.0, 1000, 355, 113, 1}, {355.0 / 113.0, 100, 0, 0, 0}};
  for (const row &r : rows) {
    int64_t p = 0, q = 0;
    // The last two arguments bound the allowed error on each side. 355/113 is found with
    // denominators up to 1000 but not up to 100, as no smaller fraction is within 1e-12.
    EXPECT_EQ(ratapprox(r.qmax, &p, &q, r.x, -1e-12, 1e-12), r.ok) << r.x;
    if (r.ok) {
      EXPECT_EQ(p, r.p) << r.x;
      EXPECT_EQ(q, r.q) << r.x;
    }
  }
  // A window wide enough accepts the neighbour of the first convergent.
  int64_t p = 0, q = 0;
  // 3/1 misses 2.75 by 0.25, inside the window of 0.3, while 2/1 misses by 0.75.
  EXPECT_EQ(ratapprox(10, &p, &q, 2.75, -0.3, 0.3), 1);
  EXPECT_EQ(p, 3);
  EXPECT_EQ(q, 1);
}

TEST(RealGcdArray, TableOfCases) {
  struct row {
    std::vector<double> v;
    double want;
  } rows[] = {
      {{}, 0},
      {{-2.5}, 2.5},
      {{0.5, 1.5}, 0.5},
      {{1, 1.00000000001}, 1},
      {{1.0 / 3.0, 0.5}, 1.0 / 6.0},  // through the scale 600
      {{4e6, 6e6}, 2e6},              // integers too large for the scale 600
      {{3e9, 1}, 0},                  // too large
      {{1e-6, 1}, 0},                 // too small
      {{0.4, 0.6, 1.0}, 0.2},
      {{std::sqrt(2.0), 1.0}, 0},
  };
  for (const row &r : rows) {
    // For {1/3, 1/2} the scale 600 gives 200 and 300, whose gcd 100 is scaled back to 1/6. 4e6
    // times 600 is 2.4e9, beyond the int32 range, so that row must succeed unscaled. A result of 0
    // means no common divisor was found; an empty array also gives 0.
    EXPECT_NEAR(realgcdarray(static_cast<int32_t>(r.v.size()), r.v.data()), r.want, 1e-12)
        << (r.v.empty() ? 0.0 : r.v[0]);
  }
}

class GcdTree : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = test::maketestenv();
    workctrinit(&wc_, 0);
  }
  void TearDown() override { test::freetestenv(env_); }
  ZLVenv *env_ = nullptr;
  workctr wc_{};
};

TEST_F(GcdTree, LeaveOneOutAgainstBruteForce) {
  std::mt19937 rng(1);
  // Mixes powers of two with other sizes, so both full and partly filled trees are tried.
  for (int32_t n : {2, 3, 5, 8, 13, 64}) {
    std::vector<double> v(n);
    for (double &x : v) {
      auto m = static_cast<int32_t>(rng() % 20 + 1);
      x = 6.0 * m * (rng() % 2 ? 1 : -1);
    }
    // 35 shares no factor with 6. Leaving out entry 0 gives a multiple of 6, while leaving out any
    // other entry gives a divisor of 35, so a result stored in the wrong slot shows up.
    v[0] = 35;
    std::vector<double> out(n, -1);
    ASSERT_EQ(gcdtree(env_, n, v.data(), out.data(), &wc_), 0);
    for (int32_t i = 0; i < n; ++i) {
      // Starting from 0 works because std::gcd(0, x) is x.
      int32_t g = 0;
      for (int32_t k = 0; k < n; ++k) {
        if (k != i) g = std::gcd(g, static_cast<int32_t>(std::fabs(v[k])));
      }
      EXPECT_EQ(out[i], g) << n << " " << i;
    }
  }
  EXPECT_GT(wc_.work, 0.0);
}

TEST_F(GcdTree, EdgeInputs) {
  double one[] = {4.5};
  double out[3] = {-1, -1, -1};
  // A single value is returned as it is, even when it is not an integer.
  EXPECT_EQ(gcdtree(env_, 1, one, out, nullptr), 0);
  EXPECT_EQ(out[0], 4.5);
  double frac[] = {4, 2.5, 6};
  // One fractional entry sets the whole output to 0, yet the call still returns 0 for success;
  // callers must read the zeros, not the return code.
  EXPECT_EQ(gcdtree(env_, 3, frac, out, nullptr), 0);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{0, 0, 0}));
  // Work: 2b, n and 2(b-1) ticks for n = 3, b = 4.
  double ints[] = {4, 6, 10};
  ASSERT_EQ(gcdtree(env_, 3, ints, out, &wc_), 0);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{2, 2, 2}));
  // An exact total is possible because the two calls before passed a null counter and charged
  // nothing to wc_.
  EXPECT_EQ(wc_.work, 8.0 + 3.0 + 6.0);
}

// ---- bounds and activities ----

TEST(TermBounds, LinearSquareAndBilinear) {
  // The boxes are x0 in [-1, 4], x1 in [2, 5], x2 up to 1, x3 in [-3, -2] and x4 from 0 up. Each
  // function returns the smallest value of coefficient times term over the box, so -2 * x0 gives
  // -8 at x0 = 4.
  double lb[] = {-1, 2, -kInf, -3, 0};
  double ub[] = {4, 5, 1, -2, kInf};
  EXPECT_EQ(termbound(0, lb, ub, 2, kInf), -2);
  EXPECT_EQ(termbound(0, lb, ub, -2, kInf), -8);
  EXPECT_EQ(termbound(2, lb, ub, 1, kInf), -1e100);
  EXPECT_EQ(termbound(4, lb, ub, -1, kInf), -1e100);

  EXPECT_EQ(sqtermbound(1, lb, ub, 3, kInf), 12);  // [2, 5]
  EXPECT_EQ(sqtermbound(3, lb, ub, 3, kInf), 12);  // [-3, -2]
  EXPECT_EQ(sqtermbound(0, lb, ub, 3, kInf), 0);   // contains 0
  // A negative coefficient needs the largest square, here 4^2 at the upper bound.
  EXPECT_EQ(sqtermbound(0, lb, ub, -1, kInf), -16);
  EXPECT_EQ(sqtermbound(2, lb, ub, -1, kInf), -1e100);
  EXPECT_EQ(sqtermbound(2, lb, ub, 1, kInf), 0);
  // The minimum is finite, -(2e10)^2 = -4e20, but it is still reported as unbounded.
  double bigl[] = {-2e10}, bigu[] = {0};
  EXPECT_EQ(sqtermbound(0, bigl, bigu, -1, kInf), -1e100);  // below -1e20

  // x0 in [-1, 4], x1 in [2, 5]: corners -2, -5, 8, 20.
  EXPECT_EQ(bilintermbound(0, 1, lb, ub, 1, kInf), -5);
  EXPECT_EQ(bilintermbound(0, 1, lb, ub, -2, kInf), -40);
  EXPECT_EQ(bilintermbound(1, 4, lb, ub, 1, kInf), 0);        // x4 >= 0, x1 > 0
  EXPECT_EQ(bilintermbound(1, 4, lb, ub, -1, kInf), -1e100);  // -x1 * x4 unbounded below
  EXPECT_EQ(bilintermbound(3, 2, lb, ub, 1, kInf), -3);       // x2 only unbounded below
  EXPECT_EQ(bilintermbound(3, 2, lb, ub, -1, kInf), -1e100);
  double zl[] = {-kInf, 0}, zu[] = {kInf, 0};
  // A free variable times a zero factor is 0 over the whole box, so the infinite bounds must not
  // turn this into -1e100.
  EXPECT_EQ(bilintermbound(0, 1, zl, zu, 5, kInf), 0);  // the other factor is fixed at 0
  // Equal indices take the square bound, 3 * 2^2 = 12; different ones take the bilinear bound,
  // corner -1 * 5 = -5.
  EXPECT_EQ(qtermbound(1, 1, lb, ub, 3, kInf), 12);
  EXPECT_EQ(qtermbound(0, 1, lb, ub, 1, kInf), -5);
}

class Activity : public ::testing::Test {
 protected:
  void SetUp() override { workctrinit(&wc_, 0); }
  workctr wc_{};
};

TEST_F(Activity, LinearRowForms) {
  double lb[] = {0, -1, -kInf};
  double ub[] = {2, 3, 0};
  int32_t idx[] = {0, 1, 2};
  double val[] = {1.0, -2.0, 1.0};
  // x0 - 2 * x1 is smallest at x0 = 0, x1 = 3, giving -6. The last argument multiplies the row, so
  // -1 gives the minimum of -x0 + 2 * x1, which is -2 - 2.
  EXPECT_EQ(minactivity(2, idx, val, lb, ub, &wc_, 1.0), -6.0);
  EXPECT_EQ(minactivity(2, idx, val, lb, ub, &wc_, -1.0), -2.0 - 2.0);
  // Two calls with two terms each at 3 ticks per term.
  EXPECT_EQ(wc_.work, 12.0);
  // A positive coefficient on a column with lower bound -1e30.
  EXPECT_EQ(minactsafe(3, idx, val, lb, ub, &wc_, 1.0), -1e100);
  EXPECT_EQ(wc_.work, 12.0 + 9.0);
  int32_t count = -1;
  // Unbounded terms are left out of the sum and counted instead: x2 has no lower bound, so the
  // count is 1 and the sum stays -6.
  EXPECT_EQ(actfinitecount(3, idx, val, lb, ub, &count, 1.0, &wc_), -6.0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(actfinitesafe(3, idx, val, lb, ub, &count, 1.0, nullptr), -6.0);
  EXPECT_EQ(count, 1);
  int32_t first[] = {2, 0};
  // Values are paired with positions in the index array, not with columns, so the 1.0 at position
  // 0 now belongs to x2 and the row is unbounded.
  EXPECT_EQ(minactivity(2, first, val, lb, ub, &wc_, 1.0), -1e100);
}

TEST_F(Activity, OutwardRoundingNeverExceedsExactSum) {
  // Terms whose double sum rounds: 0.1 + 0.2 + ... in plain and safe form.
  std::mt19937 rng(3);
  for (int trial = 0; trial < 200; ++trial) {
    int32_t n = 20;
    std::vector<double> lb(n), ub(n), val(n);
    std::vector<int32_t> idx(n);
    std::iota(idx.begin(), idx.end(), 0);
    long double exact = 0;
    for (int32_t k = 0; k < n; ++k) {
      // Division by 7 gives values that doubles cannot hold exactly, so the sums really round.
      lb[k] = (static_cast<double>(rng() % 1000) + 0.1) / 7.0;
      ub[k] = lb[k] + 1;
      val[k] = 1.0 / static_cast<double>(rng() % 9 + 1);
      exact += static_cast<long double>(val[k]) * lb[k];
    }
    double safe = minactsafe(n, idx.data(), val.data(), lb.data(), ub.data(), nullptr, 1.0);
    double plain = minactivity(n, idx.data(), val.data(), lb.data(), ub.data(), nullptr, 1.0);
    // Each term itself is the rounded product; compare against the sum of the rounded terms.
    long double terms = 0;
    for (int32_t k = 0; k < n; ++k) terms += static_cast<long double>(val[k] * lb[k]);
    EXPECT_LE(static_cast<long double>(safe), terms);
    EXPECT_LE(safe, plain);
    // Without this limit a bound that is far too low would also pass the two checks above.
    EXPECT_NEAR(safe, static_cast<double>(exact), 1e-9 * std::fabs(static_cast<double>(exact)));
  }
  // An exact sum is not moved.
  double lb[] = {1.0, 2.0}, ub[] = {3, 3};
  int32_t idx[] = {0, 1};
  double val[] = {0.5, 0.25};
  EXPECT_EQ(minactsafe(2, idx, val, lb, ub, nullptr, 1.0), 1.0);
}

TEST_F(Activity, QuadraticRowForms) {
  double lb[] = {1, -2, -kInf};
  double ub[] = {2, 3, kInf};
  int32_t idx[] = {0};
  double val[] = {1.0};
  int32_t qr[] = {0, 0, 2}, qc[] = {0, 1, 2};
  double qv[] = {1.0, 1.0, 1.0};
  // x0 + x0^2 + x0*x1 over the box: 1 + 1 + (-4).
  EXPECT_EQ(qrowminact(1, idx, val, 2, qr, qc, qv, lb, ub, &wc_, 1.0), -2.0);
  // 3 ticks for the linear term and 14 for the two quadratic ones.
  EXPECT_EQ(wc_.work, 3.0 + 14.0);
  EXPECT_EQ(qrowminact(1, idx, val, 3, qr, qc, qv, lb, ub, nullptr, 1.0), -2.0);  // x2^2 >= 0
  EXPECT_EQ(qrowminact(1, idx, val, 3, qr, qc, qv, lb, ub, nullptr, -1.0), -1e100);
  int32_t count = -1;
  // Negated, the finite terms give -2 from x0, -4 from x0^2 and -6 from x0 * x1 at (2, 3); -x2^2
  // is unbounded and only counted.
  EXPECT_EQ(qrowactcount(1, idx, val, 3, qr, qc, qv, lb, ub, &count, -1.0, nullptr),
            -2.0 - 6.0 - 4.0);
  EXPECT_EQ(count, 1);
}

// ---- SOS bounds ----

class SosBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = test::maketestenv();
    // The model only points into the fixture's own arrays, so just the environment is freed. Set 0
    // is of type 1 with members 0 to 2, set 1 of type 2 with members 3 to 5, as given by the
    // offsets in beg_.
    data_.sostype = type_;
    data_.sosbeg = beg_;
    data_.sosind = ind_;
    data_.numsos = 2;
    model_.env = env_;
    model_.data = &data_;
  }
  void TearDown() override { test::freetestenv(env_); }

  ZLVenv *env_ = nullptr;
  mdldata data_{};
  ZLVmodel model_{};
  int32_t type_[2] = {1, 2};
  int32_t beg_[3] = {0, 3, 6};
  int32_t ind_[6] = {0, 1, 2, 3, 4, 5};
};

TEST_F(SosBounds, TypeOneAndTypeTwo) {
  // Read from the environment so the rows sit exactly at the limit: a bound equal to the tolerance
  // still counts as zero, one of twice the tolerance does not. Type 1 accepts at most one free
  // member, type 2 at most two, which must be neighbours.
  double tol = env_->par[P_IntFeasTol].d;
  struct row {
    int32_t s;
    std::vector<double> lb, ub;
    int want;
  } rows[] = {
      {0, {0, 0, 0, 0, 0, 0}, {tol, 5, tol / 2, 1, 1, 1}, 1},  // one free member
      {0, {0, -1, 0, 0, 0, 0}, {tol, 0, 0, 1, 1, 1}, 1},       // free through its lower bound
      {0, {0, 0, 0, 0, 0, 0}, {2, 0, 2, 1, 1, 1}, 0},          // two free members
      {1, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 3, 0, 4}, 0},          // first and third free
      {1, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 3, 4, 0}, 1},          // neighbours
      {1, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, 1},          // none free
      {1, {0, 0, 0, 0, 0, -2 * tol}, {1, 1, 1, 0, 0, 0}, 1},   // only the last
  };
  for (const row &r : rows) EXPECT_EQ(sosboundsok(&model_, r.s, r.lb.data(), r.ub.data()), r.want);
}

}  // namespace
}  // namespace zelvon
