// Hand-worked cases of the DAG rewriting passes beyond the main pass: coefficient adjustment,
// flattening, signomials, trigonometric passes, polynomial expansion, recognition, and the
// driver's gates; plus the cases where a literal reading of the rules would change the domain of
// an expression or drop a constraint.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dagpassfixture.h"
#include "env/params/params.h"
#include "env/params/partable.h"

namespace zelvon::test {
namespace {

// Fills in only the two bound vectors, one entry per x column, and leaves every other member of
// dagcolumns at its default. The vectors are taken by value and moved, so callers can pass brace
// lists.
dagcolumns cols(std::vector<double> lb, std::vector<double> ub) {
  dagcolumns c;
  c.lb = std::move(lb);
  c.ub = std::move(ub);
  return c;
}

// The node owned by y_k.
int32_t ownednode(dagpass &f, int k) {
  // The owner is looked up afresh on each call because a pass may hang a different node under y_k.
  // A node index saved before the pass may no longer be the root of the expression.
  auto r = f.resolve(dagpass::ycol(k));
  EXPECT_TRUE(r.found);
  return r.ref;
}

// Values of y_k's expression agree with fn at random points of the column box.
template <typename F>
void expectvalues(dagpass &f, int k, F fn, unsigned seed = 5) {
  // A fixed seed makes a failing point reproducible from one run to the next.
  std::mt19937 rng(seed);
  prewmodel *w = f.w();
  for (int p = 0; p < 50; ++p) {
    // Only the first DAGFIX_NX entries are sampled. The other entries stay 0, so fn may read x
    // columns only.
    std::vector<double> v(static_cast<size_t>(w->ncols) + 4, 0.0);
    for (int j = 0; j < DAGFIX_NX; ++j) v[j] = std::uniform_real_distribution<double>(w->lb[j], w->ub[j])(rng);
    double want = fn(v);
    double got = f.eval(ownednode(f, k), v);
    // The tolerance is absolute near zero and relative for large values: for want = 1e6 it is
    // about 1e-3. A failed ASSERT leaves this helper only, and the calling test goes on with its
    // next check.
    ASSERT_NEAR(got, want, 1e-9 * (1 + std::fabs(want))) << "point " << p;
  }
}

// Runs one pass through the signature they all share. The pass must return 0, and its change
// counter, started at 0, is handed back so that a test can state exactly how many rewrites it
// expects.
int64_t runpass(dagpass &f, int (*pass)(ZLVenv *, prewmodel *, int64_t *, workctr *)) {
  int64_t ch = 0;
  EXPECT_EQ(pass(f.env(), f.w(), &ch, f.work()), 0);
  return ch;
}

// --- coefficient adjustment

TEST(NlCoefAdjust, ChoiceTable) {
  dagpass f(cols({1, 1, 1}, {2, 2, 2}));
  int32_t x = dagpass::x(0);
  // For a power the row stands for b (a x)^p, for the logarithm for log(a x) + b. a1 is the inner
  // factor once b has been moved inside, b2 the outer constant once a has been moved outside.
  struct row {
    int32_t node;
    double a, b;
    int choice;
    double a1, b2;  // NAN: not checked
  };
  int32_t p2 = f.power(x, 2), p3 = f.power(x, 3), lg = f.unary(NLDAG_LOG, x), ex = f.unary(NLDAG_EXP, x);
  // With a = 1 and b = 1e6, x^2 gives a1 = sqrt(1e6) = 1000 and x^3 gives 100 for b = -1e6,
  // because only the magnitude of b enters the root. For log(1000 x) + 2, a1 = 1000 e^2, about
  // 7389, and b2 = 2 + 6.908 = 8.908. Choice 0 keeps the constants, 1 takes a1 and 2 takes b2.
  const row rows[] = {
      {p2, 1, 1e6, 1, 1000, 1e6},
      {p2, 1, 1000, 0, std::sqrt(1000.0), 1000},
      {p3, 1, -1e6, 1, 100, -1e6},
      {p3, 1, -8, 0, 2, -8},
      {lg, 1000, 2, 2, 1000 * std::exp(2.0), 2 + std::log(1000.0)},
      {ex, -30, 1, 0, 1e100, 1e100},
      {p2, 1, 1.05, 0, std::sqrt(1.05), 1.05},
  };
  for (const row &r : rows) {
    double a1, b2;
    nlcoefalt(f.dag(), &a1, &b2, r.node, r.a, r.b);
    EXPECT_NEAR(a1, r.a1, 1e-9 * std::fabs(r.a1)) << r.a << " " << r.b;
    EXPECT_NEAR(b2, r.b2, 1e-9 * std::fabs(r.b2)) << r.a << " " << r.b;
    // The choice is made from the alternatives nlcoefalt has just returned, not from the table's
    // values, so the two functions are tested as a pair.
    EXPECT_EQ(nlcoefchoose(nullptr, r.a, r.b, a1, b2), r.choice) << r.a << " " << r.b;
  }
}

TEST(NlCoefAdjust, MovesConstantsIntoPowerAndOutOfLogarithm) {
  dagpass f(cols({1, 1, 1}, {2, 2, 2}));
  int32_t x = dagpass::x(0);
  f.own(f.scaled(1e6, f.power(x, 2)), 0);
  // The exponent is odd and the factor negative: 1e6 = 100^3 can go inside while the sign stays
  // outside as -1.
  f.own(f.scaled(-1e6, f.power(dagpass::x(1), 3)), 1);
  f.own(f.shifted(2, f.unary(NLDAG_LOG, f.scaled(1000, dagpass::x(2)))), 2);
  // One change is counted for each of the three owned expressions.
  EXPECT_EQ(runpass(f, nlcoefadjust), 3);
  // 1e6 x^2 -> 1 (1000 x)^2
  const nldagnode *o = f.node(ownednode(f, 0));
  // The outer product survives with factor 1 instead of being dropped, so the power is found one
  // level further down, at children[0].
  ASSERT_EQ(o->type, NLDAG_MULTIPLY);
  EXPECT_EQ(o->value, 1);
  const nldagnode *p = f.node(o->children[0]);
  ASSERT_EQ(p->type, NLDAG_POW);
  EXPECT_EQ(p->value, 2);
  const nldagnode *in = f.node(p->children[0]);
  ASSERT_EQ(in->type, NLDAG_MULTIPLY);
  EXPECT_NEAR(in->value, 1000, 1e-9);
  EXPECT_EQ(in->children[0], x);
  // -1e6 x^3 -> -1 (100 x)^3
  o = f.node(ownednode(f, 1));
  EXPECT_EQ(o->value, -1);
  EXPECT_NEAR(f.node(f.node(o->children[0])->children[0])->value, 100, 1e-9);
  // log(1000 z) + 2 -> log(1 z) + 8.908
  o = f.node(ownednode(f, 2));
  ASSERT_EQ(o->type, NLDAG_PLUS);
  EXPECT_NEAR(o->value, 2 + std::log(1000.0), 1e-12);
  // The path runs from the sum to the logarithm to its argument, which likewise stays a product,
  // now with factor 1.
  EXPECT_EQ(f.node(f.node(o->children[0])->children[0])->value, 1);
  expectvalues(f, 0, [](const std::vector<double> &v) { return 1e6 * v[0] * v[0]; });
  expectvalues(f, 1, [](const std::vector<double> &v) { return -1e6 * v[1] * v[1] * v[1]; });
  expectvalues(f, 2, [](const std::vector<double> &v) { return std::log(1000 * v[2]) + 2; });
}

TEST(NlCoefAdjust, PrepMovesFactorOntoBoundedPowerOnly) {
  // The same expression is built over two boxes. With x in [1, 2] the factor moves onto the power;
  // with x running from -1e100 to 1e100 the pass must report no change.
  for (bool bounded : {true, false}) {
    dagpass f(bounded ? cols({1, 1, 1}, {2, 2, 2}) : cols({-1e100, 1, 1}, {1e100, 2, 2}));
    int32_t p = f.power(dagpass::x(0), 3);
    f.own(f.scaled(1e5, f.nary(NLDAG_MULTIPLY, {p, dagpass::x(1)})), 0);
    int64_t ch = runpass(f, nlcoefprep);
    EXPECT_EQ(ch, bounded ? 1 : 0);
    if (bounded) {
      const nldagnode *o = f.node(ownednode(f, 0));
      ASSERT_EQ(o->type, NLDAG_MULTIPLY);
      ASSERT_EQ(o->nchildren, 2);
      // The power leaves its first slot and comes back, scaled, as the last child, so the
      // untouched factor x(1) now leads.
      EXPECT_EQ(o->children[0], dagpass::x(1));
      const nldagnode *s = f.node(o->children[1]);
      EXPECT_EQ(s->value, 1e5);
      // The power node itself is reused under the new scaling node, not copied, hence the
      // comparison of node indices.
      EXPECT_EQ(s->children[0], p);
      expectvalues(f, 0, [](const std::vector<double> &v) { return 1e5 * v[0] * v[0] * v[0] * v[1]; });
    }
  }
}

// --- flattening

TEST(NlFlatten, LogarithmOfProductQuotientAndPower) {
  dagpass f(cols({1, -3, 1}, {2, -1, 4}));
  int32_t x = dagpass::x(0), y = dagpass::x(1), z = dagpass::x(2);
  int32_t prod = f.nary(NLDAG_MULTIPLY, {x, y});
  int32_t arg = f.scaled(-2, prod);
  // Node bounds are set by hand in this test because the pass is run alone and needs a positive
  // lower bound on the logarithm's argument.
  f.node(arg)->lb = 2;  // -2 x y in [2, 12]
  f.own(f.unary(NLDAG_LOG, arg), 0);
  int32_t quo = f.divide(x, z);
  // x / z is smallest at x = 1, z = 4, which gives 0.25.
  f.node(quo)->lb = 0.25;
  f.own(f.unary(NLDAG_LOG, quo), 1);
  int32_t pw = f.scaled(5, f.power(z, 3));
  // With z at least 1, 5 z^3 is at least 5.
  f.node(pw)->lb = 5;
  f.own(f.unary(NLDAG_LOGA, pw, 10.0), 2);
  EXPECT_EQ(runpass(f, nlflattenlog), 3);
  // log(-2 x y) -> log(2 x) + log(-y)
  const nldagnode *r = f.node(ownednode(f, 0));
  ASSERT_EQ(r->type, NLDAG_PLUS);
  ASSERT_EQ(r->nchildren, 2);
  // The constant -2 is split by sign: its magnitude 2 goes to the positive factor x, and the
  // negative factor y gets -1. Both arguments, 2 x and -y, are then positive over the whole box.
  EXPECT_EQ(f.node(f.node(r->children[0])->children[0])->value, 2);
  EXPECT_EQ(f.node(f.node(r->children[1])->children[0])->value, -1);
  expectvalues(f, 0, [](const std::vector<double> &v) { return std::log(-2 * v[0] * v[1]); });
  expectvalues(f, 1, [](const std::vector<double> &v) { return std::log(v[0] / v[2]); });
  expectvalues(f, 2, [](const std::vector<double> &v) { return std::log10(5 * v[2] * v[2] * v[2]); });
  // log10(5 z^3) -> 3 log10(z) + log10(5)
  r = f.node(ownednode(f, 2));
  ASSERT_EQ(r->type, NLDAG_PLUS);
  EXPECT_NEAR(r->value, std::log10(5.0), 1e-12);
}

TEST(NlFlatten, LogKeepsArgumentsWhoseSignIsOpen) {
  dagpass f(cols({-1, 1, 1}, {4, 2, 2}));
  int32_t pw = f.scaled(5, f.power(dagpass::x(0), 3));
  // The argument as a whole is marked positive, yet its base x has a box reaching down to -1.
  // Splitting off 3 log(x) would rest on a sign the column bounds do not give, so the pass must
  // leave it.
  f.node(pw)->lb = 1e-3;
  f.own(f.unary(NLDAG_LOG, pw), 0);
  int32_t prod = f.nary(NLDAG_MULTIPLY, {dagpass::x(1), dagpass::x(2)});
  f.own(f.unary(NLDAG_LOG, prod), 1);  // argument lower bound still -1e30
  EXPECT_EQ(runpass(f, nlflattenlog), 0);
}

// A factor with lower bound 0 is never negative: the constant must ride on it with a positive
// sign, else log(k x) is undefined wherever the original is defined.
TEST(NlFlatten, LogConstantOnFactorWithZeroBound) {
  dagpass f(cols({0, -3, 1}, {2, -1, 2}));
  int32_t prod = f.nary(NLDAG_MULTIPLY, {dagpass::x(0), dagpass::x(1)});
  int32_t arg = f.scaled(-2, prod);
  f.node(arg)->lb = 1e-6;  // as derived from the logarithm's domain
  f.own(f.unary(NLDAG_LOG, arg), 0);
  EXPECT_EQ(runpass(f, nlflattenlog), 1);
  std::mt19937 rng(3);
  for (int p = 0; p < 50; ++p) {
    std::vector<double> v(static_cast<size_t>(f.w()->ncols) + 4, 0.0);
    // Sampling starts at 1e-3 because the logarithm is undefined at x = 0, which belongs to the
    // column's box. The expected split puts 2 on x and -1 on y, as it would for a strictly
    // positive x.
    v[0] = std::uniform_real_distribution<double>(1e-3, 2)(rng);
    v[1] = std::uniform_real_distribution<double>(-3, -1)(rng);
    double want = std::log(-2 * v[0] * v[1]);
    EXPECT_NEAR(f.eval(ownednode(f, 0), v), want, 1e-9 * (1 + std::fabs(want)));
  }
}

TEST(NlFlatten, ExponentialsOfProductPowerAndQuotient) {
  dagpass f(cols({-1, -1, -1}, {1, 1, 1}));
  int32_t x = dagpass::x(0), y = dagpass::x(1), z = dagpass::x(2);
  // exp(x) exp(2 y) z becomes z exp(x + 2 y). The factor z is no exponential and remains beside
  // the merged one.
  f.own(f.nary(NLDAG_MULTIPLY, {f.unary(NLDAG_EXP, x), f.unary(NLDAG_EXP, f.scaled(2, y)), z}), 0);
  // The base changes too: (2^x)^3 = exp(3 log(2) x), so the root must be of type EXP and not EXPA.
  f.own(f.power(f.unary(NLDAG_EXPA, x, 2.0), 3), 1);
  f.own(f.divide(f.unary(NLDAG_EXP, y), f.unary(NLDAG_EXP, z)), 2);
  EXPECT_EQ(runpass(f, nlflattenexp), 3);
  const nldagnode *r = f.node(ownednode(f, 0));
  ASSERT_EQ(r->type, NLDAG_MULTIPLY);
  ASSERT_EQ(r->nchildren, 2);
  // The merged exponential is appended after the factors that were kept, which moves z from the
  // last slot to the first.
  EXPECT_EQ(r->children[0], z);
  EXPECT_EQ(f.node(r->children[1])->type, NLDAG_EXP);
  EXPECT_EQ(f.node(ownednode(f, 1))->type, NLDAG_EXP);
  EXPECT_EQ(f.node(ownednode(f, 2))->type, NLDAG_EXP);
  expectvalues(f, 0, [](const std::vector<double> &v) { return std::exp(v[0]) * std::exp(2 * v[1]) * v[2]; });
  expectvalues(f, 1, [](const std::vector<double> &v) { return std::pow(std::pow(2.0, v[0]), 3); });
  expectvalues(f, 2, [](const std::vector<double> &v) { return std::exp(v[1]) / std::exp(v[2]); });
}

TEST(NlFlatten, SharedExponentialStaysAFactor) {
  dagpass f(cols({-1, -1, -1}, {1, 1, 1}));
  int32_t ex = f.unary(NLDAG_EXP, dagpass::x(0));
  f.own(f.nary(NLDAG_MULTIPLY, {ex, f.unary(NLDAG_EXP, dagpass::x(1)), dagpass::x(2)}), 0);
  // The second use of exp(x) would keep that node alive even if the product absorbed it, so
  // merging would add an exponential instead of saving one.
  f.own(f.shifted(1, ex), 1);
  EXPECT_EQ(runpass(f, nlflattenexp), 0);
}

// --- signomials

TEST(NlSignomial, FractionalPowersBecomeOneExponential) {
  dagpass f(cols({1, 1, -2}, {10, 10, 2}));
  int32_t x = dagpass::x(0), y = dagpass::x(1), z = dagpass::x(2);
  // Both bases are at least 1, so the product can be written as exp(0.5 log(x) + 1.5 log(y)).
  f.own(f.nary(NLDAG_MULTIPLY, {f.power(x, 0.5), f.power(y, 1.5)}), 0);
  // z ranges over [-2, 2] and has no logarithm there, so it must stay outside the exponential as a
  // separate factor.
  f.own(f.nary(NLDAG_MULTIPLY, {f.power(x, 0.5), f.power(y, 1.5), z}), 1);
  // The integer exponent of y^2 keeps this product as it is, although x^0.5 alone would qualify.
  f.own(f.nary(NLDAG_MULTIPLY, {f.power(x, 0.5), f.power(y, 2)}), 2);
  EXPECT_EQ(runpass(f, nlsignomial), 2);
  EXPECT_EQ(f.node(ownednode(f, 0))->type, NLDAG_EXP);
  const nldagnode *r = f.node(ownednode(f, 1));
  ASSERT_EQ(r->type, NLDAG_MULTIPLY);
  ASSERT_EQ(r->nchildren, 2);
  EXPECT_EQ(f.node(r->children[0])->type, NLDAG_EXP);  // in the slot of x^0.5
  EXPECT_EQ(r->children[1], z);
  EXPECT_EQ(f.node(ownednode(f, 2))->type, NLDAG_MULTIPLY);
  expectvalues(f, 1, [](const std::vector<double> &v) { return std::sqrt(v[0]) * std::pow(v[1], 1.5) * v[2]; });
}

TEST(NlSignomial, ExponentTolerancesAndPositiveBases) {
  dagpass f(cols({1, 0, 1}, {10, 10, 10}));
  int32_t x = dagpass::x(0), y = dagpass::x(1), z = dagpass::x(2);
  f.own(f.nary(NLDAG_MULTIPLY, {f.power(x, 0.5), f.power(y, 0.5)}), 0);  // lb(y) = 0
  // An exponent of 2 + 1e-11 counts as the integer 2, so this product is left alone like x^0.5 y^2
  // in the test above.
  f.own(f.nary(NLDAG_MULTIPLY, {f.power(x, 2 + 1e-11), f.power(z, 0.5 + 1e-11)}), 1);
  EXPECT_EQ(runpass(f, nlsignomial), 0);
}

// --- trigonometric passes

TEST(NlTrig, SignStandardisation) {
  dagpass f(cols({-2, -2, -2}, {2, 2, 2}));
  int32_t x = dagpass::x(0), y = dagpass::x(1), z = dagpass::x(2);
  // Sine is odd: sin(-x) becomes -1 sin(x), which shows up as a product with factor -1 at the
  // root.
  f.own(f.unary(NLDAG_SIN, f.scaled(-1, x)), 0);
  // Cosine is even, so the sign of its argument can be turned without any outer factor and the
  // root stays a COS node.
  f.own(f.unary(NLDAG_COS, f.shifted(-3, x)), 1);
  // sin(-2 z + y): z has the larger column index, so it leads.
  f.own(f.unary(NLDAG_SIN, f.nary(NLDAG_PLUS, {f.scaled(-2, z), y})), 2);
  EXPECT_EQ(runpass(f, nlstandsincos), 3);
  const nldagnode *b = f.node(ownednode(f, 0));
  ASSERT_EQ(b->type, NLDAG_MULTIPLY);
  EXPECT_EQ(b->value, -1);
  EXPECT_EQ(f.node(b->children[0])->type, NLDAG_SIN);
  EXPECT_EQ(f.node(ownednode(f, 1))->type, NLDAG_COS);
  expectvalues(f, 0, [](const std::vector<double> &v) { return std::sin(-v[0]); });
  expectvalues(f, 1, [](const std::vector<double> &v) { return std::cos(v[0] - 3); });
  // Turning the sign of the leading z term gives -sin(2 z - y), the same value as before.
  expectvalues(f, 2, [](const std::vector<double> &v) { return std::sin(-2 * v[2] + v[1]); });
}

TEST(NlTrig, SinSquaredPlusCosSquared) {
  dagpass f(cols({-2, -2, -2}, {2, 2, 2}));
  int32_t x = dagpass::x(0), y = dagpass::x(1);
  int32_t s = f.unary(NLDAG_SIN, x), c = f.unary(NLDAG_COS, x);
  f.own(f.nary(NLDAG_PLUS, {f.power(s, 2), f.power(c, 2)}), 0);
  // The squared cosine is written as the product c c and not as a power, so the pass has to
  // recognise both spellings of a square. The smaller coefficient, min(3, 2) = 2, becomes the
  // constant and 3 - 2 = 1 stays on sin^2.
  f.own(f.nary(NLDAG_PLUS, {f.scaled(3, f.power(s, 2)), f.scaled(2, f.nary(NLDAG_MULTIPLY, {c, c})), y}), 1);
  // sin^2(log z) + cos^2(log z) is undefined for z <= 0; the constant 1 would not be.
  int32_t lz = f.unary(NLDAG_LOG, dagpass::x(2));
  f.own(f.nary(NLDAG_PLUS, {f.power(f.unary(NLDAG_SIN, lz), 2), f.power(f.unary(NLDAG_COS, lz), 2)}), 2);
  // Only the first two sums count. The one over log(z) must keep both terms, since z ranges over
  // [-2, 2].
  EXPECT_EQ(runpass(f, nlsin2cos2), 2);
  EXPECT_EQ(f.node(ownednode(f, 2))->nchildren, 2);
  // sin^2 + cos^2 -> the constant x^0
  const nldagnode *r = f.node(ownednode(f, 0));
  ASSERT_EQ(r->type, NLDAG_POW);
  EXPECT_EQ(r->value, 0);
  expectvalues(f, 0, [](const std::vector<double> &) { return 1.0; });
  // 3 sin^2 + 2 cos^2 + y -> 2 + (1 sin^2 + y)
  r = f.node(ownednode(f, 1));
  ASSERT_EQ(r->type, NLDAG_PLUS);
  // The outer sum holds the constant 2 and a single child, the inner sum of what is left.
  ASSERT_EQ(r->nchildren, 1);
  EXPECT_EQ(r->value, 2);
  expectvalues(f, 1, [](const std::vector<double> &v) {
    return 3 * std::sin(v[0]) * std::sin(v[0]) + 2 * std::cos(v[0]) * std::cos(v[0]) + v[1];
  });
}

// --- polynomial expansion

TEST(NlExpandPoly, PowersMultiplyIntoSums) {
  dagpass f(cols({-2, -2, -2}, {2, 2, 2}));
  int32_t x = dagpass::x(0), y = dagpass::x(1);
  // x (x + 1) expands to x^2 + x because the sum contains a power of the factor outside it.
  f.own(f.nary(NLDAG_MULTIPLY, {x, f.shifted(1, x)}), 0);
  // Here x^2 goes into the sum as 3 x^3 + 2 x^5, while y, which does not occur in the sum, remains
  // a factor.
  f.own(f.nary(NLDAG_MULTIPLY, {f.power(x, 2), f.nary(NLDAG_PLUS, {f.scaled(3, x), f.scaled(2, f.power(x, 3))}), y}),
        1);
  // The sum 1 + y has no power of x, so multiplying out would merge nothing and the product keeps
  // its two factors.
  f.own(f.nary(NLDAG_MULTIPLY, {x, f.shifted(1, y)}), 2);
  EXPECT_EQ(runpass(f, nlexpandpoly), 2);
  const nldagnode *r = f.node(ownednode(f, 0));
  ASSERT_EQ(r->type, NLDAG_MULTIPLY);
  // The expanded sum sits below a product with one child and factor 1, so the owner's root is
  // still of type MULTIPLY.
  ASSERT_EQ(r->nchildren, 1);
  EXPECT_EQ(r->value, 1);
  EXPECT_EQ(f.node(r->children[0])->type, NLDAG_PLUS);
  expectvalues(f, 0, [](const std::vector<double> &v) { return v[0] * (v[0] + 1); });
  expectvalues(f, 1, [](const std::vector<double> &v) {
    return v[0] * v[0] * (3 * v[0] + 2 * v[0] * v[0] * v[0]) * v[1];
  });
  EXPECT_EQ(f.node(ownednode(f, 2))->nchildren, 2);
}

// x^2 (x^-1 + 1) is undefined at x = 0, x + x^2 is not; (-2 x)^0.5 is not 1.41 i x^0.5.
TEST(NlExpandPoly, KeepsDomainOfBaseThatMayVanish) {
  dagpass f(cols({-1, -1, 1}, {1, 0, 2}));
  int32_t x = dagpass::x(0), w = dagpass::x(1), z = dagpass::x(2);
  f.own(f.nary(NLDAG_MULTIPLY, {f.power(x, 2), f.shifted(1, f.power(x, -1))}), 0);
  f.own(f.nary(NLDAG_MULTIPLY, {w, f.shifted(1, f.power(f.scaled(-2, w), 0.5))}), 1);
  f.own(f.nary(NLDAG_MULTIPLY, {f.power(z, 2), f.shifted(1, f.power(z, -1))}), 2);  // z > 0: fine
  // Only the third product is expanded: z lies in [1, 2], so z^2 (z^-1 + 1) = z + z^2 holds over
  // its whole box.
  EXPECT_EQ(runpass(f, nlexpandpoly), 1);
  EXPECT_EQ(f.node(ownednode(f, 0))->nchildren, 2);
  EXPECT_EQ(f.node(ownednode(f, 1))->nchildren, 2);
  expectvalues(f, 2, [](const std::vector<double> &v) { return v[2] * v[2] * (1 / v[2] + 1); });
}

// --- recognition

TEST(NlRecognize, PowFamily) {
  dagpass f(cols({1, -5, 0}, {3, -1, 4}));
  int32_t x = dagpass::x(0), y = dagpass::x(1), z = dagpass::x(2);
  f.own(f.unary(NLDAG_EXP, f.scaled(2, f.unary(NLDAG_LOG, x))), 0);
  // y is negative throughout [-5, -1], so the signed power turns into -1 times a power of the
  // magnitude: y = -2 gives -(2^3) = -8.
  f.own(f.unary(NLDAG_SIGNPOW, y, 3.0), 1);
  // z is never negative, so the signed power is the plain power z^3 and needs no outer sign.
  f.own(f.unary(NLDAG_SIGNPOW, z, 3.0), 2);
  f.own(f.unary(NLDAG_EXPA, f.scaled(0.5, f.unary(NLDAG_LOGA, z, 10.0)), 2.0), 3);  // bases differ
  // The fourth expression mixes base 2 outside with base 10 inside, so the two do not cancel and
  // it is not counted.
  EXPECT_EQ(runpass(f, nlrecognize), 3);
  const nldagnode *r = f.node(ownednode(f, 0));
  ASSERT_EQ(r->type, NLDAG_POW);
  EXPECT_EQ(r->value, 2);
  EXPECT_EQ(r->children[0], x);
  r = f.node(ownednode(f, 1));
  ASSERT_EQ(r->type, NLDAG_MULTIPLY);
  EXPECT_EQ(r->value, -1);
  EXPECT_EQ(f.node(ownednode(f, 2))->type, NLDAG_POW);
  EXPECT_EQ(f.node(ownednode(f, 3))->type, NLDAG_EXPA);
  expectvalues(f, 1, [](const std::vector<double> &v) { return v[1] * v[1] * v[1]; });
  expectvalues(f, 2, [](const std::vector<double> &v) { return v[2] * v[2] * v[2]; });
}

// exp(2 log g) needs g > 0, g^2 does not: the positive column must stay below g (sense '<'),
// so points with g <= 0 remain cut off.
TEST(NlRecognize, PowKeepsPositiveArgumentThroughOwner) {
  dagpass f(cols({0, 0, 0}, {5, 5, 5}));
  // g = x(0) + x(1) - 3 takes both signs over the box [0, 5] x [0, 5], so the column bounds alone
  // do not guarantee a positive argument.
  int32_t g = f.shifted(-3, f.nary(NLDAG_PLUS, {dagpass::x(0), dagpass::x(1)}));
  f.node(g)->lb = 1e-10;  // as the bound propagation derives from the logarithm
  f.own(f.unary(NLDAG_EXP, f.scaled(2, f.unary(NLDAG_LOG, g))), 0);
  EXPECT_EQ(runpass(f, nlrecognize), 1);
  const nldagnode *gn = f.node(g);
  // The rewritten root no longer contains the logarithm, so the domain condition survives only as
  // this new owner entry on g.
  ASSERT_EQ(gn->nowners, 1);
  EXPECT_EQ(gn->owners[0], f.dag()->poscol);
  EXPECT_EQ(gn->ownersense[0], '<');
  std::vector<double> v(static_cast<size_t>(f.w()->ncols) + 4, 0.0);
  v[0] = 1;
  v[1] = 1;  // g = -1: the original log is undefined
  // At g = -1 the new expression g^2 = 1 can be evaluated without trouble. Only the constraint of
  // the positive column rejects the point.
  EXPECT_FALSE(f.auxfeasible(v));
  v[0] = 3;  // g = 1
  EXPECT_TRUE(f.auxfeasible(v));
}

TEST(NlRecognize, LogisticFamily) {
  dagpass f(cols({-1, -1, -1}, {1, 1, 1}));
  int32_t w = dagpass::x(0), y = dagpass::x(1);
  int32_t e = f.unary(NLDAG_EXP, w);
  f.own(f.power(f.shifted(1, e), -1), 0);
  // The constant 2 has to be pulled out first: 1 / (2 + 4 e^w) = 0.5 / (1 + 2 e^w), and the 2
  // before e^w enters the exponent as log 2.
  f.own(f.power(f.shifted(2, f.scaled(4, e)), -1), 1);
  f.own(f.divide(y, f.power(f.shifted(1, e), 2)), 2);
  f.own(f.power(f.shifted(-1, e), -1), 3);  // t < 0: stays
  EXPECT_EQ(runpass(f, nlrecognize), 3);
  const nldagnode *r = f.node(ownednode(f, 0));
  ASSERT_EQ(r->type, NLDAG_POW);
  // The exponent -1 of the reciprocal becomes 1, and the power node remains even though its
  // exponent is trivial.
  EXPECT_EQ(r->value, 1);
  EXPECT_EQ(f.node(r->children[0])->type, NLDAG_LOGISTIC);
  // Dividing by (1 + e^w)^2 turns into multiplying by the square of a logistic term, so the
  // quotient becomes a product.
  EXPECT_EQ(f.node(ownednode(f, 2))->type, NLDAG_MULTIPLY);
  EXPECT_EQ(f.node(ownednode(f, 3))->type, NLDAG_POW);
  EXPECT_EQ(f.node(f.node(ownednode(f, 3))->children[0])->type, NLDAG_PLUS);
  expectvalues(f, 0, [](const std::vector<double> &v) { return 1 / (1 + std::exp(v[0])); });
  expectvalues(f, 1, [](const std::vector<double> &v) { return 1 / (2 + 4 * std::exp(v[0])); });
  expectvalues(f, 2, [](const std::vector<double> &v) { return v[1] / std::pow(1 + std::exp(v[0]), 2); });
}

TEST(NlRecognize, SignpowFamily) {
  dagpass f(cols({-2, -2, -2}, {2, 2, 2}));
  int32_t x = dagpass::x(0);
  // The absolute value of x is spelled as (x^2)^0.5, and a new call is made for each use.
  auto absx = [&] { return f.power(f.power(x, 2), 0.5); };
  f.own(f.nary(NLDAG_MULTIPLY, {x, absx()}), 0);
  f.own(f.nary(NLDAG_MULTIPLY, {f.power(x, 3), absx()}), 1);
  // (2 x)^3 |x| = 8 x^3 |x|: the inner factor comes out as 2^3 = 8 and the signed power has
  // exponent 3 + 1 = 4.
  f.own(f.nary(NLDAG_MULTIPLY, {f.power(f.scaled(2, x), 3), absx()}), 2);
  // x^2 |x| is an even function while a signed power is odd, so no signed power can represent it.
  f.own(f.nary(NLDAG_MULTIPLY, {f.power(x, 2), absx()}), 3);  // u even: stays
  EXPECT_EQ(runpass(f, nlrecognize), 3);
  const nldagnode *r = f.node(ownednode(f, 0));
  ASSERT_EQ(r->type, NLDAG_SIGNPOW);
  EXPECT_EQ(r->value, 2);
  r = f.node(ownednode(f, 2));
  ASSERT_EQ(r->type, NLDAG_MULTIPLY);
  EXPECT_EQ(r->value, 8);
  EXPECT_EQ(f.node(r->children[0])->value, 4);
  EXPECT_EQ(f.node(ownednode(f, 3))->nchildren, 2);
  expectvalues(f, 1, [](const std::vector<double> &v) { return v[0] * v[0] * v[0] * std::fabs(v[0]); });
  expectvalues(f, 2, [](const std::vector<double> &v) { return 8 * v[0] * v[0] * v[0] * std::fabs(v[0]); });
}

// x^-1 |x| is undefined at x = 0; the signed power of exponent 0 is not.
TEST(NlRecognize, SignpowKeepsPoleOfNegativePower) {
  dagpass f(cols({-1, 1, 1}, {1, 2, 2}));
  int32_t x = dagpass::x(0), z = dagpass::x(1);
  f.own(f.nary(NLDAG_MULTIPLY, {f.power(x, -1), f.power(f.power(x, 2), 0.5)}), 0);
  f.own(f.nary(NLDAG_MULTIPLY, {f.power(z, -1), f.power(f.power(z, 2), 0.5)}), 1);  // z > 0: fine
  // Both products would give exponent -1 + 1 = 0. Only the one whose base stays away from 0, z in
  // [1, 2], may be rewritten.
  EXPECT_EQ(runpass(f, nlrecognize), 1);
  EXPECT_EQ(f.node(ownednode(f, 0))->type, NLDAG_MULTIPLY);
  EXPECT_EQ(f.node(ownednode(f, 1))->type, NLDAG_SIGNPOW);
}

TEST(NlRecognize, SwitchesAreReadPerFamily) {
  dagpass f(cols({1, -2, -2}, {3, 2, 2}));
  f.own(f.unary(NLDAG_EXP, f.scaled(2, f.unary(NLDAG_LOG, dagpass::x(0)))), 0);
  f.own(f.nary(NLDAG_MULTIPLY, {dagpass::x(1), f.power(f.power(dagpass::x(1), 2), 0.5)}), 1);
  // With the power family switched off, exp(2 log x) must survive while x |x| is still rewritten
  // in the same run, so the count drops to 1 and not to 0.
  setpar(f.env(), P_ZELV_PAR_NLDAGRECOGNIZEPOW, 0);
  EXPECT_EQ(runpass(f, nlrecognize), 1);
  EXPECT_EQ(f.node(ownednode(f, 0))->type, NLDAG_EXP);
  EXPECT_EQ(f.node(ownednode(f, 1))->type, NLDAG_SIGNPOW);
}

// --- driver

TEST(NlSimplifyDriver, DepthZeroLeavesDagAlone) {
  dagpass f(cols({1, 1, 1}, {2, 2, 2}));
  f.own(f.scaled(1e6, f.power(dagpass::x(0), 2)), 0);
  // The expression 1e6 x^2 is one that coefficient adjustment does rewrite, so unchanged counts
  // show that depth 0 stopped the driver before any pass could add nodes.
  int32_t nodes = f.dag()->nodecount, order = f.dag()->ordercount;
  setpar(f.env(), P_ZELV_PAR_PRENL, 0);
  EXPECT_EQ(nlsimplify(f.env(), f.w(), f.work()), 0);
  EXPECT_EQ(f.dag()->nodecount, nodes);
  EXPECT_EQ(f.dag()->ordercount, order);
}

TEST(NlSimplifyDriver, DepthOneRunsOnlyTheMainPass) {
  dagpass f(cols({1, 1, 1}, {2, 2, 2}));
  f.own(f.unary(NLDAG_EXP, f.scaled(2, f.unary(NLDAG_LOG, dagpass::x(0)))), 0);
  // At depth 1 exp(2 log x) keeps its form because recognition does not run. The second call at
  // depth 2 works on the dag the first one left behind and turns the same expression into x^2.
  setpar(f.env(), P_ZELV_PAR_PRENL, 1);
  EXPECT_EQ(nlsimplify(f.env(), f.w(), f.work()), 0);
  EXPECT_EQ(f.node(ownednode(f, 0))->type, NLDAG_EXP);
  setpar(f.env(), P_ZELV_PAR_PRENL, 2);
  EXPECT_EQ(nlsimplify(f.env(), f.w(), f.work()), 0);
  EXPECT_EQ(f.node(ownednode(f, 0))->type, NLDAG_POW);
  expectvalues(f, 0, [](const std::vector<double> &v) { return v[0] * v[0]; });
}

TEST(NlSimplifyDriver, NoChangeKeepsSharingTables) {
  dagpass f(cols({1, 1, 1}, {2, 2, 2}));
  f.own(f.unary(NLDAG_SIN, dagpass::x(0)), 0);
  const hashtab *unary = f.dag()->hunary;
  // Without this check the comparison at the end would also pass with two null pointers.
  ASSERT_NE(unary, nullptr);
  EXPECT_EQ(nlsimplify(f.env(), f.w(), f.work()), 0);
  // sin(x) offers nothing to simplify, so the very same table must still be in place. The pointer
  // is compared, not the contents.
  EXPECT_EQ(f.dag()->hunary, unary);
}

// With every gate of the driver off, recognition still runs behind its own switches.
TEST(NlSimplifyDriver, RecognitionRunsWithOtherGatesOff) {
  dagpass f(cols({1, 1, 1}, {2, 2, 2}));
  f.own(f.unary(NLDAG_EXP, f.scaled(2, f.unary(NLDAG_LOG, dagpass::x(0)))), 0);
  // The list leaves out the recognition switches such as P_ZELV_PAR_NLDAGRECOGNIZEPOW, which keep
  // their values. A switch that gates recognition must not be added here, or the final check for
  // x^2 no longer holds.
  for (int idx : {P_ZELV_PAR_NLDAGFIXINGS, P_ZELV_PAR_NLDAGREMNEUTRAL, P_ZELV_PAR_NLDAGREMCHAINS,
                  P_ZELV_PAR_NLDAGSIMPLPLUSMULT, P_ZELV_PAR_NLDAGDISTMULTCONST, P_ZELV_PAR_NLDAGSIMPLDIVIDESUM,
                  P_ZELV_PAR_NLDAGPULLOUTDIVIDE, P_ZELV_PAR_NLDAGNPOWDIVIDE, P_ZELV_PAR_NLDAGSIMPLDIVIDEPROD,
                  P_ZELV_PAR_NLDAGPULLOUTCONSTDIV, P_ZELV_PAR_NLDAGEXPANDPOLY, P_ZELV_PAR_NLDAGCOEFIMPROV,
                  P_ZELV_PAR_NLDAGFLATTENLOG, P_ZELV_PAR_NLDAGFLATTENEXP, P_ZELV_PAR_NLDAGSIGREFORM,
                  P_ZELV_PAR_NLDAGSTANDSINCOS, P_ZELV_PAR_NLDAGFINDSIN2COS2})
    setpar(f.env(), idx, 0);
  EXPECT_EQ(nlsimplify(f.env(), f.w(), f.work()), 0);
  EXPECT_EQ(f.node(ownednode(f, 0))->type, NLDAG_POW);
}

}  // namespace
}  // namespace zelvon::test
