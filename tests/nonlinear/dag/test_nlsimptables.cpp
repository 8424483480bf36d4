// The rewrites of the simplification passes on hand-built DAGs: the expression a constraint column
// equals after the pass, written as text, and its values at sampled points against the original.
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "simptest.h"
#include "nonlinear/dag/nlsimputil.h"

namespace zelvon::test {
namespace {

// One row of a rewrite table, consumed by runcases. l and u bound the row's own columns and must
// have equal length, since both are indexed by the size of l. They must also be finite with l <=
// u, because the sample points are drawn uniformly between them.
struct tcase {
  const char *name;
  std::vector<double> l;
  std::vector<double> u;
  // Called only after the row's columns exist, and returns the index of the root node. The lambdas
  // capture the fixture and locals by reference, so they must run before the enclosing test
  // returns, which runcases does.
  std::function<int32_t()> build;
  nldagpass pass;
  // Compared as exact text with what the owner column holds after the pass. The text "none" marks
  // rows where the constraint is folded away entirely.
  const char *want;
};

// Runs each row on a DAG of its own, so rows do not depend on one another. Each row is checked
// twice: the text pins the exact shape, and the sampled values catch a shape that reads plausibly
// but computes something else.
class NlSimpTable : public simpfixture {
 protected:
  // Column y (the one after the case's columns) owns the built root; the pass runs; the result
  // must read as want and agree with the original wherever the original is defined.
  void runcases(const std::vector<tcase> &cases) {
    for (const tcase &c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<double> l = c.l;
      std::vector<double> u = c.u;
      // The owner is appended last, so its index equals the number of row columns, and x(0) to x(y
      // - 1) are exactly the columns the row gave bounds for.
      const int32_t y = static_cast<int32_t>(l.size());
      l.push_back(-1e100);
      u.push_back(1e100);
      columns(l, u);
      const int32_t root = c.build();
      own(root, y);
      seal();
      // The generator is seeded afresh for each row, so a row sees the same points when other rows
      // are added, removed or reordered.
      std::mt19937 rng(7);
      std::vector<std::vector<double>> pts;
      std::vector<double> before;
      // The original must be evaluated here: the pass works on the same DAG in place, and
      // afterwards root may have been rewritten or removed.
      for (int s = 0; s < 12; ++s) {
        // Only entries below y are drawn. The owner's entry stays 0, which is harmless as the
        // built expressions refer to the row's columns alone.
        std::vector<double> x(l.size(), 0.0);
        for (int32_t j = 0; j < y; ++j) {
          x[j] = std::uniform_real_distribution<double>(l[j], u[j])(rng);
        }
        pts.push_back(x);
        before.push_back(eval(root, x));
      }
      int64_t ch = 0;
      // An ASSERT in this void helper leaves runcases at once, so a failing pass also skips the
      // remaining rows of its table.
      ASSERT_EQ(c.pass(env, &w, &ch, nullptr), 0);
      checklinks();
      EXPECT_EQ(owned(y), c.want);
      // The reference is looked up again because the owner may now hold another node than root.
      // INT32_MIN skips the value check, so such a row rests on its text alone.
      const int32_t r = ownedref(y);
      for (size_t s = 0; s < pts.size() && r != INT32_MIN; ++s) {
        // Points where the original is undefined are skipped, so a rewrite that is defined at more
        // points passes here and only the text can reject it. The other direction is caught, as a
        // nan from the rewritten expression fails EXPECT_NEAR.
        if (undefinedvalue(before[s])) continue;
        const double v = eval(r, pts[s]);
        // The tolerance is absolute near 0 and relative for large values: 1e-9 for an original
        // value of 0, about 1e-6 for one of 1000.
        EXPECT_NEAR(v, before[s], 1e-9 * (1.0 + std::fabs(before[s])));
      }
      // The DAG is freed per row, and dag is cleared with it so that no stale pointer is carried
      // into the next row.
      nldagfree(env, &w.nldag);
      dag = nullptr;
    }
  }
  int32_t x(int32_t j) const { return var(j); }
};

// These wrappers give every pass the four-argument shape of nldagpass, so that a table row can
// name it. The return code goes through unchanged.
int neutral(ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlremneutral(e, w, c, k); }
int chains(ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlremchains(e, w, c, k); }
int like(ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlsimplplusmult(e, w, c, k); }
int dist(ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nldistmultconst(e, w, c, k); }
int divsum(ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlsimpldivsum(e, w, c, k); }
int divout(ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlpulloutdiv(e, w, c, k); }
int fixings(ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlfixings(e, w, c, k); }
int negpow(ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlnegpowdiv(e, w, c, k); }
int divprod(ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nldivprod(e, w, c, k); }
int pullc(ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nldivpullconst(e, w, c, k); }
int artif(ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlartificial(e, w, c, k); }

// Each interval of kFree and kFreeU has 0 strictly inside, so a rewrite that needs a sign or a
// nonzero value must not fire on these columns.
const std::vector<double> kFree = {-2.0, -3.0, -1.0, -4.0};
const std::vector<double> kFreeU = {3.0, 2.0, 4.0, 1.0};
// The positive counterpart: the smallest lower bound is 0.5, so roots, logarithms and divisions of
// these columns are defined everywhere. Many expressions appear once with each set of bounds, and
// the bounds alone decide the outcome.
const std::vector<double> kPos = {1.0, 0.5, 2.0, 1.0};
const std::vector<double> kPosU = {2.0, 3.0, 5.0, 4.0};

// The roots and inverses show why the bounds matter. (y^2)^0.5 is the absolute value of y: at y =
// -2 it is 2, so replacing it by y would be wrong for a column of both signs, while on [1, 2] the
// two agree.
TEST_F(NlSimpTable, NeutralOperations) {
  // An outer POW[3] or PLUS[1] leaves the column an owned node even when the operand collapses to
  // a bare x0. The coefficients bracket the neutrality test: a distance of 1e-14 from 1 counts as
  // neutral, one of 1e-7 does not.
  runcases({
      {"1 x goes", kFree, kFreeU, [&] { return pow(scale(1.0 + 1e-14, x(0)), 3.0); }, neutral,
       "POW[3](x0)"},
      {"x + 0 goes", kFree, kFreeU, [&] { return pow(shift(1e-14, x(0)), 3.0); }, neutral,
       "POW[3](x0)"},
      {"1.0000001 x stays", kFree, kFreeU, [&] { return pow(scale(1.0000001, x(0)), 3.0); },
       neutral, "POW[3](MULTIPLY[1.0000001](x0))"},
      {"log exp y is y", kFree, kFreeU,
       [&] { return pow(unary(NLDAG_LOG, unary(NLDAG_EXP, x(0))), 3.0); }, neutral, "POW[3](x0)"},
      // exp(log y) is undefined for y <= 0: it stays unless y > 0 on its bounds.
      {"exp log y stays for y of both signs", kFree, kFreeU,
       [&] { return pow(unary(NLDAG_EXP, unary(NLDAG_LOG, x(0))), 3.0); }, neutral,
       "POW[3](EXP(LOG(x0)))"},
      {"exp log y is y for y > 0", kPos, kPosU,
       [&] { return pow(unary(NLDAG_EXP, unary(NLDAG_LOG, x(0))), 3.0); }, neutral, "POW[3](x0)"},
      {"(y^2)^0.5 stays for y of both signs", kFree, kFreeU,
       [&] { return shift(1.0, pow(pow(x(0), 2.0), 0.5)); }, neutral,
       "PLUS[1](POW[0.5](POW[2](x0)))"},
      {"(y^2)^0.5 is y for y >= 0", kPos, kPosU, [&] { return shift(1.0, pow(pow(x(0), 2.0), 0.5)); },
       neutral, "PLUS[1](x0)"},
      // (y^0.5)^2 is undefined for y < 0, y is not.
      {"(y^0.5)^2 stays for y of both signs", kFree, kFreeU,
       [&] { return shift(1.0, pow(pow(x(0), 0.5), 2.0)); }, neutral,
       "PLUS[1](POW[2](POW[0.5](x0)))"},
      {"(y^0.5)^2 is y for y >= 0", kPos, kPosU, [&] { return shift(1.0, pow(pow(x(0), 0.5), 2.0)); },
       neutral, "PLUS[1](x0)"},
  });
}

// A binary x satisfies x^3 = x, since 0 and 1 are the only values. For the integer column on [0,
// 5] this fails, as 2^3 is 8, so the rule must look at the bounds and not just at integrality.
TEST_F(NlSimpTable, PowersOfBinaryColumns) {
  columns({0.0, 0.0, 0.0, -1e100}, {1.0, 5.0, 1.0, 1e100}, "BICC");
  const int32_t a = shift(1.0, pow(x(0), 3.0));
  const int32_t b = shift(1.0, pow(x(1), 3.0));
  // x^0 of a binary column is 1, not x: the rule needs a positive exponent.
  const int32_t c = shift(1.0, pow(x(0), 0.0));
  own(a, 3);
  own(b, 2, '<');
  seal();
  // Column 3 already belongs to a, so c is added as a further owner directly, after seal(). With
  // two owners on one column the results are read by node index through str() below, not through
  // owned(3).
  ASSERT_EQ(nldagaddowner(env, dag, dag->nodes[c], 3, '>'), 0);
  int64_t ch = 0;
  ASSERT_EQ(nlremneutral(env, &w, &ch, nullptr), 0);
  // Exactly one change is counted, the cube of x0. The counter would expose a rewrite of the two
  // other powers even if their text looked right.
  EXPECT_EQ(ch, 1);
  EXPECT_EQ(str(a), "PLUS[1](x0)");
  EXPECT_EQ(str(b), "PLUS[1](POW[3](x1))");
  EXPECT_EQ(str(c), "PLUS[1](POW[0](x0))");
}

// Nested coefficients multiply (2 * 3 * 4 = 24) and nested exponents do too (2 * -1 = -2). A
// coefficient and a product of several factors stay two separate nodes, so
// MULTIPLY[2](MULTIPLY(x0,x1)) is the final form and x (2 y) is brought to it.
TEST_F(NlSimpTable, Chains) {
  // Exponents may be merged only if the domain stays the same. (y^2)^-1 and y^-2 both exclude just
  // y = 0, so that merge holds for either sign. (y^0.5)^2 excludes all y < 0, which y^1 would
  // admit.
  runcases({
      {"2 (3 (4 x)) is 24 x", kFree, kFreeU,
       [&] { return pow(scale(2.0, scale(3.0, scale(4.0, x(0)))), 3.0); }, chains,
       "POW[3](MULTIPLY[24](x0))"},
      {"x + (y + z) flattens", kFree, kFreeU,
       [&] { return pow(nary(NLDAG_PLUS, {x(0), nary(NLDAG_PLUS, {x(1), x(2)})}), 3.0); }, chains,
       "POW[3](PLUS(x0,x1,x2))"},
      {"2 (x y) stays", kFree, kFreeU,
       [&] { return pow(scale(2.0, nary(NLDAG_MULTIPLY, {x(0), x(1)})), 3.0); }, chains,
       "POW[3](MULTIPLY[2](MULTIPLY(x0,x1)))"},
      {"x (2 y) takes the factor out", kFree, kFreeU,
       [&] { return pow(nary(NLDAG_MULTIPLY, {x(0), scale(2.0, x(1))}), 3.0); }, chains,
       "POW[3](MULTIPLY[2](MULTIPLY(x0,x1)))"},
      // An undefined coefficient is not neutral: it stays.
      {"x (nan y) keeps the nan", kFree, kFreeU,
       [&] { return pow(nary(NLDAG_MULTIPLY, {x(0), scale(std::nan(""), x(1))}), 3.0); }, chains,
       "POW[3](MULTIPLY[nan](MULTIPLY(x0,x1)))"},
      {"(y^2)^-1 is y^-2", kPos, kPosU, [&] { return shift(1.0, pow(pow(x(0), 2.0), -1.0)); },
       chains, "PLUS[1](POW[-2](x0))"},
      {"(y^2)^-1 is y^-2 for y of both signs", kFree, kFreeU,
       [&] { return shift(1.0, pow(pow(x(0), 2.0), -1.0)); }, chains, "PLUS[1](POW[-2](x0))"},
      // (y^-1)^-1 excludes y = 0, y^1 does not.
      {"(y^-1)^-1 stays for y of both signs", kFree, kFreeU,
       [&] { return shift(1.0, pow(pow(x(0), -1.0), -1.0)); }, chains,
       "PLUS[1](POW[-1](POW[-1](x0)))"},
      {"(y^0.5)^3 is y^1.5 for y >= 0", kPos, kPosU,
       [&] { return shift(1.0, pow(pow(x(0), 0.5), 3.0)); }, chains, "PLUS[1](POW[1.5](x0))"},
      {"(y^0.5)^2 stays for y of both signs", kFree, kFreeU,
       [&] { return shift(1.0, pow(pow(x(0), 0.5), 2.0)); }, chains,
       "PLUS[1](POW[2](POW[0.5](x0)))"},
  });
}

// With x0 in [-3, -1] the even case lies in [1/9, 1] and the odd one in [-1, -1/27]. A positive
// lower bound on the odd power would cut off every value it can take.
TEST_F(NlSimpTable, MergedNegativePowersGetAPositiveLowerBoundOnlyWhenPositive) {
  // (y^2)^-1 = y^-2 is positive; (y^3)^-1 = y^-3 is negative for y < 0.
  columns({-3.0, -1e100, -1e100}, {-1.0, 1e100, 1e100});
  const int32_t even = pow(pow(x(0), 2.0), -1.0);
  const int32_t odd = pow(pow(x(0), 3.0), -1.0);
  own(even, 1);
  own(odd, 2);
  seal();
  int64_t ch = 0;
  ASSERT_EQ(nlremchains(env, &w, &ch, nullptr), 0);
  EXPECT_EQ(owned(1), "POW[-2](x0)");
  EXPECT_EQ(owned(2), "POW[-3](x0)");
  // Both bounds are read through the indices of the outer powers, so the merge has to reuse those
  // nodes. The 1e-10 lies below the true minimum 1/9, and is there to keep the node away from 0.
  EXPECT_EQ(dag->nodes[even]->lb, 1e-10);
  EXPECT_EQ(dag->nodes[odd]->lb, -1e30);
}

// (a / b) / d becomes a / (b d) only while the lower bound of b d is not too large. x1 starts at
// 1, so the product starts at 2e6 with x2, which stays nested, and at 1e6 with x3, which is still
// merged.
TEST_F(NlSimpTable, NestedDivisions) {
  // x2 and x3 share the upper bound 1e7, so only their lower bounds can account for the different
  // results. x0 is the one column here that can be 0.
  const std::vector<double> l = {-2.0, 1.0, 2e6, 1e6, 1.0};
  const std::vector<double> u = {3.0, 2.0, 1e7, 1e7, 10.0};
  runcases({
      {"(a / b) / d, d far from 0", l, u,
       [&] { return binary(NLDAG_DIVIDE, binary(NLDAG_DIVIDE, x(0), x(1)), x(2)); }, chains,
       "DIVIDE(DIVIDE(x0,x1),x2)"},
      {"(a / b) / d, product bound 1e6", l, u,
       [&] { return binary(NLDAG_DIVIDE, binary(NLDAG_DIVIDE, x(0), x(1)), x(3)); }, chains,
       "DIVIDE(x0,MULTIPLY(x1,x3))"},
      {"(a / b) / d, small d", l, u,
       [&] { return binary(NLDAG_DIVIDE, binary(NLDAG_DIVIDE, x(0), x(1)), x(4)); }, chains,
       "DIVIDE(x0,MULTIPLY(x1,x4))"},
      {"n / (a / b) with b > 0", l, u,
       [&] { return binary(NLDAG_DIVIDE, x(4), binary(NLDAG_DIVIDE, x(1), x(4))); }, chains,
       "DIVIDE(MULTIPLY(x4,x4),x1)"},
      // n / (a / b) requires b != 0, (n b) / a does not.
      {"n / (a / b) with b of both signs", l, u,
       [&] { return binary(NLDAG_DIVIDE, x(4), binary(NLDAG_DIVIDE, x(1), x(0))); }, chains,
       "DIVIDE(x4,DIVIDE(x1,x0))"},
  });
}

// Like terms of a sum add their coefficients (3 + 2 + 1 = 6), and like factors of a product add
// their exponents. What becomes trivial is left standing: 0 x and y^0 remain as nodes, so a caller
// must not expect this pass to remove them.
TEST_F(NlSimpTable, LikeTerms) {
  // Products of just two factors are treated more narrowly: x x stays a product, while the same
  // pair next to sin y becomes POW[2](x0).
  runcases({
      {"x + x + y", kFree, kFreeU, [&] { return pow(nary(NLDAG_PLUS, {x(0), x(0), x(1)}), 3.0); },
       like, "POW[3](PLUS(MULTIPLY[2](x0),x1))"},
      {"x + (-1 x) is 0 x", kFree, kFreeU,
       [&] { return pow(nary(NLDAG_PLUS, {x(0), scale(-1.0, x(0)), x(1)}), 3.0); }, like,
       "POW[3](PLUS(MULTIPLY[0](x0),x1))"},
      {"3x + 2x + x is 6x", kFree, kFreeU,
       [&] { return pow(nary(NLDAG_PLUS, {scale(3.0, x(0)), scale(2.0, x(0)), x(0)}), 3.0); },
       like, "POW[3](MULTIPLY[6](x0))"},
      {"x x sin y", kFree, kFreeU,
       [&] { return shift(1.0, nary(NLDAG_MULTIPLY, {x(0), x(0), unary(NLDAG_SIN, x(1))})); },
       like, "PLUS[1](MULTIPLY(POW[2](x0),SIN(x1)))"},
      {"x x stays", kFree, kFreeU, [&] { return shift(1.0, nary(NLDAG_MULTIPLY, {x(0), x(0)})); },
       like, "PLUS[1](MULTIPLY(x0,x0))"},
      {"sin y sin y", kFree, kFreeU,
       [&] {
         // s is a single node entered twice as a child, so the two factors are the same reference
         // and not merely two equal expressions.
         const int32_t s = unary(NLDAG_SIN, x(1));
         return shift(1.0, nary(NLDAG_MULTIPLY, {s, s}));
       },
       like, "PLUS[1](POW[2](SIN(x1)))"},
      {"sin y sin(y)^2 stays", kFree, kFreeU,
       [&] {
         // s is here both a factor and the base of the other factor. The exponents would add to 1
         // + 2 = 3, yet this two-factor product is expected to stay.
         const int32_t s = unary(NLDAG_SIN, x(1));
         return shift(1.0, nary(NLDAG_MULTIPLY, {s, pow(s, 2.0)}));
       },
       like, "PLUS[1](MULTIPLY(SIN(x1),POW[2](SIN(x1))))"},
      {"x x^2 sin z", kFree, kFreeU,
       [&] {
         // The same 1 + 2 = 3 is merged here, where the base is a column and a third factor is
         // present.
         return shift(1.0, nary(NLDAG_MULTIPLY, {x(0), pow(x(0), 2.0), unary(NLDAG_SIN, x(2))}));
       },
       like, "PLUS[1](MULTIPLY(POW[3](x0),SIN(x2)))"},
      // y^-1 y is undefined at y = 0, y^0 is not: merged only when y stays away from 0.
      {"y^-1 y sin z for y of both signs", kFree, kFreeU,
       [&] {
         // The exponents add to -1 + 1 = 0. Merging would turn an expression that is undefined at
         // y = 0 into the constant 1 there, and x0 on [-2, 3] can reach 0.
         return shift(1.0, nary(NLDAG_MULTIPLY, {pow(x(0), -1.0), x(0), unary(NLDAG_SIN, x(2))}));
       },
       like, "PLUS[1](MULTIPLY(POW[-1](x0),x0,SIN(x2)))"},
      {"y^-1 y sin z for y > 0", kPos, kPosU,
       [&] {
         // Same expression as in the row before, but x0 stays in [1, 2], so the pair may become
         // POW[0](x0).
         return shift(1.0, nary(NLDAG_MULTIPLY, {pow(x(0), -1.0), x(0), unary(NLDAG_SIN, x(2))}));
       },
       like, "PLUS[1](MULTIPLY(POW[0](x0),SIN(x2)))"},
      {"y^0.5 y^0.5 sin z for y of both signs", kFree, kFreeU,
       [&] {
         // Two separate nodes with equal meaning. Their exponents add to 1, and y^1 would be
         // defined for y < 0 where neither root is, so they stay apart.
         return shift(1.0, nary(NLDAG_MULTIPLY, {pow(x(0), 0.5), pow(x(0), 0.5),
                                                 unary(NLDAG_SIN, x(2))}));
       },
       like, "PLUS[1](MULTIPLY(POW[0.5](x0),POW[0.5](x0),SIN(x2)))"},
  });
}

// The factor also multiplies the constant of the sum: 2 ((x + y) + 3) gets 2 * 3 = 6. The outer
// node is kept with coefficient 1 instead of being removed. Factors as large as 1e7 or as small as
// 1e-7 are not distributed, while -1 goes to each operand.
TEST_F(NlSimpTable, ConstantFactorsPulledIn) {
  runcases({
      {"2 ((x + y) + 3)", kFree, kFreeU,
       [&] { return pow(scale(2.0, shift(3.0, nary(NLDAG_PLUS, {x(0), x(1)}))), 3.0); }, dist,
       "POW[3](MULTIPLY[1](PLUS[6](MULTIPLY[2](PLUS(x0,x1)))))"},
      {"1e7 (x + y) stays", kFree, kFreeU,
       [&] { return pow(scale(1e7, nary(NLDAG_PLUS, {x(0), x(1)})), 3.0); }, dist,
       "POW[3](MULTIPLY[10000000](PLUS(x0,x1)))"},
      {"1e-7 (x + y) stays", kFree, kFreeU,
       [&] { return pow(scale(1e-7, nary(NLDAG_PLUS, {x(0), x(1)})), 3.0); }, dist,
       "POW[3](MULTIPLY[1e-07](PLUS(x0,x1)))"},
      {"-1 (x + y)", kFree, kFreeU,
       [&] { return pow(scale(-1.0, nary(NLDAG_PLUS, {x(0), x(1)})), 3.0); }, dist,
       "POW[3](MULTIPLY[1](PLUS(MULTIPLY[-1](x0),MULTIPLY[-1](x1))))"},
  });
}

// Terms that are multiples of the denominator leave the fraction as constants. (2x + 3) / (4x)
// gives 2 / 4 = 0.5 plus 3 (4x)^-1; at x = 1 both sides are 1.25. A scaled sum in the numerator is
// not looked into, and a zero constant offers nothing to split off.
TEST_F(NlSimpTable, DivisionOfASum) {
  runcases({
      {"(2x + 3) / (4x)", kPos, kPosU,
       [&] { return binary(NLDAG_DIVIDE, shift(3.0, scale(2.0, x(0))), scale(4.0, x(0))); },
       divsum, "PLUS[0.5](MULTIPLY[3](POW[-1](MULTIPLY[4](x0))))"},
      {"(x + y + z) / z", kPos, kPosU,
       [&] { return binary(NLDAG_DIVIDE, nary(NLDAG_PLUS, {x(0), x(1), x(2)}), x(2)); }, divsum,
       "PLUS[1](DIVIDE(PLUS(x0,x1),x2))"},
      {"(2x + y) / x", kPos, kPosU,
       [&] { return binary(NLDAG_DIVIDE, nary(NLDAG_PLUS, {scale(2.0, x(0)), x(1)}), x(0)); },
       divsum, "PLUS[2](DIVIDE(x1,x0))"},
      {"3 (x + y) / x stays", kPos, kPosU,
       [&] { return binary(NLDAG_DIVIDE, scale(3.0, nary(NLDAG_PLUS, {x(0), x(1)})), x(0)); },
       divsum, "DIVIDE(MULTIPLY[3](PLUS(x0,x1)),x0)"},
      {"(x + 0) / x stays", kPos, kPosU,
       [&] { return binary(NLDAG_DIVIDE, shift(0.0, x(0)), x(0)); }, divsum,
       "DIVIDE(PLUS[0](x0),x0)"},
  });
}

// Moving a division outward must not shrink the domain. For a = b = -1, (a / b)^0.5 is 1 while
// a^0.5 is undefined, so the split needs positive bounds. With exponent 2 both forms exclude only
// b = 0, and the signs do not matter.
TEST_F(NlSimpTable, DivisionsPulledOut) {
  // The denominators x1 and x3 start at 2000, so their product is at least 4e6. Gathering them
  // into one denominator is expected not to happen at that size.
  const std::vector<double> big = {-2.0, 2000.0, -3.0, 2000.0};
  const std::vector<double> bigu = {3.0, 3000.0, 2.0, 3000.0};
  runcases({
      {"2 (a / b)", kFree, kFreeU, [&] { return scale(2.0, binary(NLDAG_DIVIDE, x(0), x(1))); },
       divout, "DIVIDE(MULTIPLY[2](x0),x1)"},
      // (a / b)^0.5 is defined for a, b < 0, a^0.5 / b^0.5 is not.
      {"(a / b)^0.5 stays for a, b of both signs", kFree, kFreeU,
       [&] { return pow(binary(NLDAG_DIVIDE, x(0), x(1)), 0.5); }, divout,
       "POW[0.5](DIVIDE(x0,x1))"},
      {"(a / b)^0.5 splits for a, b > 0", kPos, kPosU,
       [&] { return pow(binary(NLDAG_DIVIDE, x(0), x(1)), 0.5); }, divout,
       "DIVIDE(POW[0.5](x0),POW[0.5](x1))"},
      {"(a / b)^2 splits for any signs", kFree, kFreeU,
       [&] { return pow(binary(NLDAG_DIVIDE, x(0), x(1)), 2.0); }, divout,
       "DIVIDE(POW[2](x0),POW[2](x1))"},
      {"x (a / b) (c / d), large denominators", big, bigu,
       [&] {
         return nary(NLDAG_MULTIPLY, {x(0), binary(NLDAG_DIVIDE, x(2), x(1)),
                                      binary(NLDAG_DIVIDE, x(0), x(3))});
       },
       divout, "MULTIPLY(x0,DIVIDE(x2,x1),DIVIDE(x0,x3))"},
      {"x (a / b) (c / d)", kPos, kPosU,
       [&] {
         // The same product as above with small denominators, so it is gathered. x0 occurs both as
         // a plain factor and as a numerator, and both occurrences are kept: this pass does not
         // collect them into a power.
         return nary(NLDAG_MULTIPLY, {x(0), binary(NLDAG_DIVIDE, x(2), x(1)),
                                      binary(NLDAG_DIVIDE, x(0), x(3))});
       },
       divout, "DIVIDE(MULTIPLY(x0,x2,x0),MULTIPLY(x1,x3))"},
  });
}

// The argument after &n selects what the scan does: 1 marks the factors of an expression, 0 looks
// for a factor already marked, and -1 reads the exponent of the factor passed in through found.
// Marks and list persist between calls, so the order of the calls matters.
TEST_F(NlSimpTable, FactorScan) {
  columns({1.0, 1.0, -1.0, 1.0}, {2.0, 2.0, 1.0, 2.0});
  const int32_t xy2 = pow(nary(NLDAG_MULTIPLY, {x(0), x(1)}), 2.0);
  const int32_t x3z = nary(NLDAG_MULTIPLY, {pow(x(0), 3.0), x(3)});
  const int32_t y2 = pow(x(1), 2.0);
  const int32_t xy2b = nary(NLDAG_MULTIPLY, {x(0), y2});
  const int32_t five = scale(5.0, y2);
  const int32_t half = pow(x(0), 0.5);
  // marks holds one slot per node followed by one per column, with column j at off + j. The count
  // must be taken after the last node is built, or a new node would share its slot with column 0.
  const int32_t off = dag->nodecount;
  std::vector<uint8_t> marks(off + 8, 0);
  std::vector<int32_t> list(16);
  int32_t n = 0;
  int32_t found = -7;
  double e = 0.0;
  nlfactorscan(&w, dag, xy2, marks.data(), list.data(), &n, 1, &found, &e, off, nullptr);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(marks[off + 0], 1);
  EXPECT_EQ(marks[off + 1], 1);
  nlfactorscan(&w, dag, x3z, marks.data(), list.data(), &n, 0, &found, &e, off, nullptr);
  EXPECT_EQ(found, x(0));
  EXPECT_EQ(e, 3.0);
  // The list holds the indices of the marked slots, so the marks are cleared without sweeping the
  // whole array. n must be reset with them, or the next scan would append behind stale entries.
  for (int32_t i = 0; i < n; ++i) marks[list[i]] = 0;
  n = 0;
  nlfactorscan(&w, dag, xy2b, marks.data(), list.data(), &n, 1, &found, &e, off, nullptr);
  // For x0 x1^2 the power node itself is marked besides its column. The search through y2 then
  // still reports the column x1 with exponent 2, not the node.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(marks[y2], 1);
  nlfactorscan(&w, dag, y2, marks.data(), list.data(), &n, 0, &found, &e, off, nullptr);
  EXPECT_EQ(found, x(1));
  EXPECT_EQ(e, 2.0);
  nlfactorscan(&w, dag, five, marks.data(), list.data(), &n, 0, &found, &e, off, nullptr);
  // The search does not look through the coefficient of 5 x1^2. found held x(1) from the previous
  // call, so this also shows that a search without a hit writes -1.
  EXPECT_EQ(found, -1);
  // A marked factor whose bounds hold 0 is never found.
  nlfactorscan(&w, dag, x(2), marks.data(), list.data(), &n, 1, &found, &e, off, nullptr);
  nlfactorscan(&w, dag, x(2), marks.data(), list.data(), &n, 0, &found, &e, off, nullptr);
  EXPECT_EQ(found, -1);
  for (int32_t i = 0; i < n; ++i) marks[list[i]] = 0;
  n = 0;
  nlfactorscan(&w, dag, half, marks.data(), list.data(), &n, 1, &found, &e, off, nullptr);
  EXPECT_EQ(n, 1);
  // A fractional power is one indivisible factor: the node is marked, and its base x0 is not
  // listed.
  EXPECT_EQ(list[0], half);
  // In this mode found is an input. The exponent of x1 in (x0 x1)^2 is 2, taken from the outer
  // power, and x1 need not be marked, as only half is at this point.
  found = x(1);
  nlfactorscan(&w, dag, xy2, marks.data(), list.data(), &n, -1, &found, &e, off, nullptr);
  EXPECT_EQ(e, 2.0);
}


TEST_F(NlSimpTable, ConstantFolding) {
  // x0 free, x1 in [-1, 1], x2 in [1, 2], x3 fixed at 2, x4 fixed at 3, x5 fixed at 0, x6 at 4.
  const std::vector<double> l = {-2.0, -1.0, 1.0, 2.0, 3.0, 0.0, 4.0};
  // Sampling works for the fixed columns too, as drawing between two equal bounds gives back that
  // bound.
  const std::vector<double> u = {3.0, 1.0, 2.0, 2.0, 3.0, 0.0, 4.0};
  runcases({
      {"x^0 is 1", l, u, [&] { return shift(1.0, pow(x(0), 0.0)); }, fixings, "none"},
      {"x + a + b", l, u, [&] { return pow(nary(NLDAG_PLUS, {x(0), x(3), x(4)}), 3.0); }, fixings,
       "POW[3](PLUS[5](x0))"},
      {"x + y + a", l, u, [&] { return pow(nary(NLDAG_PLUS, {x(0), x(1), x(3)}), 3.0); }, fixings,
       "POW[3](PLUS[2](PLUS(x0,x1)))"},
      {"x + y + 0", l, u, [&] { return pow(nary(NLDAG_PLUS, {x(0), x(1), x(5)}), 3.0); }, fixings,
       "POW[3](PLUS(x0,x1))"},
      {"a / x", l, u, [&] { return pow(binary(NLDAG_DIVIDE, x(6), x(0)), 3.0); }, fixings,
       "POW[3](MULTIPLY[4](POW[-1](x0)))"},
      {"x / a", l, u, [&] { return pow(binary(NLDAG_DIVIDE, x(0), x(6)), 3.0); }, fixings,
       "POW[3](MULTIPLY[0.25](x0))"},
      {"x y 0 is 0", l, u, [&] { return pow(nary(NLDAG_MULTIPLY, {x(0), x(1), x(5)}), 3.0); },
       fixings, "none"},
      // 0 / x is undefined at x = 0, 0 is not: folded only when x stays away from 0.
      {"0 / x for x of both signs", l, u, [&] { return pow(binary(NLDAG_DIVIDE, x(5), x(1)), 3.0); },
       fixings, "POW[3](MULTIPLY[0](POW[-1](x1)))"},
      {"0 / x for x > 0", l, u, [&] { return pow(binary(NLDAG_DIVIDE, x(5), x(2)), 3.0); },
       fixings, "none"},
      {"x / x for x of both signs", l, u, [&] { return pow(binary(NLDAG_DIVIDE, x(1), x(1)), 3.0); },
       fixings, "POW[3](DIVIDE(x1,x1))"},
      {"x / x for x > 0", l, u, [&] { return pow(binary(NLDAG_DIVIDE, x(2), x(2)), 3.0); },
       fixings, "none"},
      // 0 log(x) is undefined where log x is.
      {"0 log x for x of both signs", l, u,
       [&] { return pow(nary(NLDAG_MULTIPLY, {x(5), unary(NLDAG_LOG, x(1))}), 3.0); }, fixings,
       "POW[3](MULTIPLY[0](LOG(x1)))"},
      // A tiny factor is no zero: 1e-14 x / (1e-14 x) is 1, not a division by zero.
      {"1e-14 x / (1e-14 x)", l, u,
       [&] { return pow(binary(NLDAG_DIVIDE, scale(1e-14, x(0)), scale(1e-14, x(0))), 3.0); },
       fixings, "POW[3](DIVIDE(MULTIPLY[1e-14](x0),MULTIPLY[1e-14](x0)))"},
      {"sin(a) + x", l, u,
       [&] { return pow(nary(NLDAG_PLUS, {unary(NLDAG_SIN, x(3)), x(0)}), 3.0); }, fixings,
       "POW[3](PLUS[0.9092974268](x0))"},
  });
}

// When the owned expression is constant, the constraint becomes a bound on its column. x0 is fixed
// at 2, so the constant is exp(2), about 7.389, and the sense decides which side of column 1 it
// tightens.
TEST_F(NlSimpTable, ConstantOwnersGetBounds) {
  // wl and wu are the bounds expected afterwards, and are read only when rc is 0. An rc of 3
  // stands for infeasible.
  struct ocase {
    const char *name;
    char sense;
    double l, u;
    int rc;
    double wl, wu;
  };
  const double M = std::exp(2.0);
  // The rows are placed around this distance: bounds of exp(2) plus or minus 5e-7 collapse to the
  // value, while a lower bound 2e-6 above it is infeasible.
  const double t = 1e-6;
  const std::vector<ocase> cases = {
      {"= within tolerance fixes", '=', M - t / 2, M + t / 2, 0, M, M},
      {"= above the value", '=', M + 2 * t, M + 1.0, 3, 0, 0},
      {"> raises the lower bound", '>', 0.0, 100.0, 0, M, 100.0},
      {"< lowers the upper bound", '<', 0.0, 100.0, 0, 0.0, M},
      // A constant beyond the column's own bound leaves that bound.
      {"< above the upper bound keeps it", '<', 0.0, 5.0, 0, 0.0, 5.0},
      {"> below the lower bound keeps it", '>', 8.0, 9.0, 0, 8.0, 9.0},
  };
  for (const ocase &c : cases) {
    SCOPED_TRACE(c.name);
    columns({2.0, c.l}, {2.0, c.u});
    const int32_t e = unary(NLDAG_EXP, x(0));
    own(e, 1, c.sense);
    seal();
    int64_t ch = 0;
    ASSERT_EQ(nlfixings(env, &w, &ch, nullptr), c.rc);
    if (c.rc == 0) {
      EXPECT_NEAR(lb[1], c.wl, 1e-12);
      EXPECT_NEAR(ub[1], c.wu, 1e-12);
      // The constraint now lives in the column's bounds alone, so no root may be left to state it
      // a second time.
      EXPECT_EQ(dag->rootcount, 0);
    } else {
      // On infeasibility the pass reports the column whose bounds clash, here the owner.
      EXPECT_EQ(w.infcol, 1);
    }
    nldagfree(env, &w.nldag);
  }
}

TEST_F(NlSimpTable, HugeConstantsAreFeasibleWhenTheOwnerAdmitsThem) {
  // exp(80) is about 5.5e34: an owner z >= that with z <= 1e40 is satisfiable.
  for (const double zub : {1e40, 1e20}) {
    SCOPED_TRACE(zub);
    columns({80.0, 0.0}, {80.0, zub});
    own(unary(NLDAG_EXP, x(0)), 1, '>');
    seal();
    int64_t ch = 0;
    const int rc = nlfixings(env, &w, &ch, nullptr);
    // 1e35 merely tells the two loop values apart. With an upper bound of 1e20 the column cannot
    // reach 5.5e34, so that round must end infeasible.
    if (zub > 1e35) {
      EXPECT_EQ(rc, 0);
      // The bound is raised to the full value of exp(80) and not cut off at some large limit.
      EXPECT_DOUBLE_EQ(lb[1], std::exp(80.0));
    } else {
      EXPECT_EQ(rc, 3);
      EXPECT_EQ(w.infcol, 1);
    }
    nldagfree(env, &w.nldag);
  }
}

TEST_F(NlSimpTable, DivisionByAConstantZeroIsInfeasible) {
  columns({-1.0, 0.0, -1e100}, {1.0, 0.0, 1e100});
  const int32_t d = binary(NLDAG_DIVIDE, x(0), x(1));
  own(d, 2);
  seal();
  int64_t ch = 0;
  EXPECT_EQ(nlfixings(env, &w, &ch, nullptr), 3);
  // No value of x0 gives x0 / 0 a meaning, so the whole model is infeasible. There is no clash of
  // column bounds here, and the report names the division node.
  EXPECT_EQ(w.infidx, d);
}

TEST_F(NlSimpTable, DivisionByATinyConstantIsNoInfeasibility) {
  // 1e-12 passes the zero test of the folding, but x / 1e-12 is defined everywhere.
  columns({-1.0, 1e-12, -1e100}, {1.0, 1e-12, 1e100});
  // The constant and the fixed column add up to 2e-12, so the division becomes a factor of 1 /
  // 2e-12 = 5e11.
  const int32_t d = binary(NLDAG_DIVIDE, x(0), shift(1e-12, x(1)));
  own(d, 2);
  seal();
  int64_t ch = 0;
  EXPECT_EQ(nlfixings(env, &w, &ch, nullptr), 0);
  EXPECT_EQ(owned(2), "MULTIPLY[5e+11](x0)");
}

// The bounds of the power node decide these rewrites, so the rows set them by hand with bounds()
// while building. They need not be the tightest ones the column implies: for x1 in [0.5, 3] the
// true range of x1^-1 is [1/3, 2].
TEST_F(NlSimpTable, NegativePowers) {
  runcases({
      {"x y^-1, y^-1 in [0.5, 1]", kPos, kPosU,
       [&] {
         const int32_t p = pow(x(1), -1.0);
         bounds(p, 0.5, 1.0);
         return shift(1.0, nary(NLDAG_MULTIPLY, {x(0), p}));
       },
       negpow, "PLUS[1](DIVIDE(x0,x1))"},
      {"x y^-1, y^-1 in [-1, 1]", kFree, kFreeU,
       [&] {
         // A node range that holds 0 blocks the rewrite, here together with a base that can itself
         // be 0.
         const int32_t p = pow(x(1), -1.0);
         bounds(p, -1.0, 1.0);
         return shift(1.0, nary(NLDAG_MULTIPLY, {x(0), p}));
       },
       negpow, "PLUS[1](MULTIPLY(x0,POW[-1](x1)))"},
      {"y^-1.5 x stays", kPos, kPosU,
       [&] {
         // The range is positive and clear of 0, so it is the fractional exponent that keeps this
         // power in place.
         const int32_t p = pow(x(1), -1.5);
         bounds(p, 0.1, 10.0);
         return shift(1.0, nary(NLDAG_MULTIPLY, {p, x(0)}));
       },
       negpow, "PLUS[1](MULTIPLY(POW[-1.5](x1),x0))"},
      {"3x / y^-2", kPos, kPosU,
       [&] {
         // Dividing by y^-2 becomes multiplying by y^2, and the coefficient 3 moves to the
         // outside. At x = 1, y = 2 both forms give 3 / 0.25 = 12.
         const int32_t p = pow(x(1), -2.0);
         bounds(p, 0.1, 10.0);
         return binary(NLDAG_DIVIDE, scale(3.0, x(0)), p);
       },
       negpow, "MULTIPLY[3](MULTIPLY(x0,POW[2](x1)))"},
      // x / y^-2 is undefined at y = 0, x y^2 is not.
      {"3x / y^-2 for y of both signs", kFree, kFreeU,
       [&] {
         const int32_t p = pow(x(1), -2.0);
         bounds(p, 0.0, 1e30);
         return binary(NLDAG_DIVIDE, scale(3.0, x(0)), p);
       },
       negpow, "DIVIDE(MULTIPLY[3](x0),POW[-2](x1))"},
      {"x^-2 / y", kPos, kPosU,
       [&] {
         // With a negative power in the numerator and no other factor, everything moves below one
         // reciprocal: for x = 2, y = 0.5 both 0.25 / 0.5 and (4 * 0.5)^-1 are 0.5.
         const int32_t p = pow(x(0), -2.0);
         bounds(p, 0.25, 1.0);
         return binary(NLDAG_DIVIDE, p, x(1));
       },
       negpow, "POW[-1](MULTIPLY(POW[2](x0),x1))"},
      {"y^-1 z^-2", kPos, kPosU,
       [&] {
         // Each factor is a negative power, so nothing would remain as a numerator, and the
         // product becomes one POW[-1] over the positive powers.
         const int32_t p = pow(x(1), -1.0);
         const int32_t q = pow(x(2), -2.0);
         bounds(p, 0.1, 10.0);
         bounds(q, 0.01, 1.0);
         return nary(NLDAG_MULTIPLY, {p, q});
       },
       negpow, "POW[-1](MULTIPLY(x1,POW[2](x2)))"},
  });
}

// Exponents of a common factor subtract: x^3 / (x^2 y) leaves x^1 / y. Cancelling x / x drops the
// exclusion of x = 0, so it needs bounds away from 0, and it leaves POW[0](x0) rather than a
// constant.
TEST_F(NlSimpTable, CommonFactorsCancel) {
  const std::vector<double> mixed = {-1.0, 1.0, 1.0, 1.0};
  const std::vector<double> mixedu = {1.0, 2.0, 2.0, 2.0};
  runcases({
      {"x / x for x > 0", kPos, kPosU, [&] { return binary(NLDAG_DIVIDE, x(0), x(0)); }, divprod,
       "POW[0](x0)"},
      {"x / x for x of both signs", mixed, mixedu, [&] { return binary(NLDAG_DIVIDE, x(0), x(0)); },
       divprod, "DIVIDE(x0,x0)"},
      {"x^3 / (x^2 y)", kPos, kPosU,
       [&] {
         return binary(NLDAG_DIVIDE, pow(x(0), 3.0), nary(NLDAG_MULTIPLY, {pow(x(0), 2.0), x(1)}));
       },
       divprod, "DIVIDE(x0,x1)"},
      {"x / x^2", kPos, kPosU, [&] { return binary(NLDAG_DIVIDE, x(0), pow(x(0), 2.0)); }, divprod,
       "POW[-1](x0)"},
      {"(x y)^2 / x", kPos, kPosU,
       [&] { return binary(NLDAG_DIVIDE, pow(nary(NLDAG_MULTIPLY, {x(0), x(1)}), 2.0), x(0)); },
       divprod, "MULTIPLY(POW[2](x1),x0)"},
      {"x^2 y^2 / (x y)", kPos, kPosU,
       [&] {
         // Two factors are common, but one call cancels only x. y^2 over y remains, so full
         // cancellation takes further calls.
         return binary(NLDAG_DIVIDE, nary(NLDAG_MULTIPLY, {pow(x(0), 2.0), pow(x(1), 2.0)}),
                       nary(NLDAG_MULTIPLY, {x(0), x(1)}));
       },
       divprod, "DIVIDE(MULTIPLY(x0,POW[2](x1)),x1)"},
      {"(3x) / (2y)", kFree, kFreeU,
       [&] { return binary(NLDAG_DIVIDE, scale(3.0, x(0)), scale(2.0, x(1))); }, pullc,
       "MULTIPLY[1.5](DIVIDE(x0,x1))"},
      {"x / (1.00000000001 y) stays", kFree, kFreeU,
       [&] { return binary(NLDAG_DIVIDE, x(0), scale(1.00000000001, x(1))); }, pullc,
       "DIVIDE(x0,MULTIPLY[1](x1))"},
  });
}

// A two-term sum with a coefficient -1 becomes MINUS, with the negated operand second. If both are
// negated, one becomes UMINUS and the other is subtracted; with three terms the sum stays and only
// the operand changes.
TEST_F(NlSimpTable, ArtificialTypes) {
  // Exponents are matched with a tolerance: 2.0000000001 counts as 2. At x = 3 that shifts the
  // value by about 1e-9, inside the 1.1e-8 that runcases allows there.
  runcases({
      {"x^2", kFree, kFreeU, [&] { return shift(1.0, pow(x(0), 2.0)); }, artif,
       "PLUS[1](SQUARE(x0))"},
      {"x^2.0000000001", kFree, kFreeU, [&] { return shift(1.0, pow(x(0), 2.0000000001)); },
       artif, "PLUS[1](SQUARE(x0))"},
      {"x^0.5", kPos, kPosU, [&] { return shift(1.0, pow(x(0), 0.5)); }, artif,
       "PLUS[1](SQRT(x0))"},
      {"x^3 stays", kFree, kFreeU, [&] { return shift(1.0, pow(x(0), 3.0)); }, artif,
       "PLUS[1](POW[3](x0))"},
      {"(-2) x stays", kFree, kFreeU, [&] { return shift(1.0, scale(-2.0, x(0))); }, artif,
       "PLUS[1](MULTIPLY[-2](x0))"},
      {"x + (-1) y", kFree, kFreeU, [&] { return nary(NLDAG_PLUS, {x(0), scale(-1.0, x(1))}); },
       artif, "MINUS(x0,x1)"},
      {"(-1) x + y", kFree, kFreeU, [&] { return nary(NLDAG_PLUS, {scale(-1.0, x(0)), x(1)}); },
       artif, "MINUS(x1,x0)"},
      {"(-1) x + (-1) y", kFree, kFreeU,
       [&] { return nary(NLDAG_PLUS, {scale(-1.0, x(0)), scale(-1.0, x(1))}); }, artif,
       "MINUS(UMINUS(x1),x0)"},
      {"x + y + (-1) z stays", kFree, kFreeU,
       [&] { return nary(NLDAG_PLUS, {x(0), x(1), scale(-1.0, x(2))}); }, artif,
       "PLUS(x0,x1,UMINUS(x2))"},
  });
}

TEST_F(NlSimpTable, FunctionNodesStayPowers) {
  columns({-2.0, -1e100}, {3.0, 1e100});
  int32_t p = -1;
  // The node is added directly and not through pow(). The same x^2 turns into SQUARE in
  // ArtificialTypes, whereas this one must keep its type and add nothing to the change count.
  ASSERT_EQ(nldagaddunary(env, &w, dag, NLDAG_POW, '=', 1, 2.0, x(0), 1, 1, &p, nullptr), 0);
  seal();
  int64_t ch = 0;
  ASSERT_EQ(nlartificial(env, &w, &ch, nullptr), 0);
  EXPECT_EQ(ch, 0);
  EXPECT_EQ(str(p), "POW[2](x0)");
}

// Merging replaces references and not occurrences: the sum keeps two children, which now point to
// one sine. Dropping one of them would turn 2 sin(x0) into sin(x0).
TEST_F(NlSimpTable, MergingDuplicates) {
  columns({-2.0, -1e100, -1e100, -1e100}, {3.0, 1e100, 1e100, 1e100});
  const int32_t s1 = unary(NLDAG_SIN, x(0));
  const int32_t s2 = unary(NLDAG_SIN, x(0));
  const int32_t p = nary(NLDAG_PLUS, {s1, s2});
  own(p, 1);
  // Two equal exponentials each owning a column by '=': the columns become an equation.
  const int32_t e1 = unary(NLDAG_EXP, x(0));
  const int32_t e2 = unary(NLDAG_EXP, x(0));
  own(e1, 2);
  own(e2, 3);
  seal();
  ASSERT_EQ(nldagmergedup(env, dag, nullptr), 0);
  checklinks();
  EXPECT_EQ(str(p), "PLUS(SIN(x0),SIN(x0))");
  EXPECT_EQ(dag->nodes[p]->children[0], dag->nodes[p]->children[1]);
  EXPECT_EQ(dag->nodes[s2]->state, NLDAG_REMOVED);
  EXPECT_EQ(dag->nodes[e2]->state, NLDAG_REMOVED);
  // Three nodes stay in the order: one sine, the sum and one exponential.
  EXPECT_EQ(dag->ordercount, 3);
  // Columns 2 and 3 both equalled exp(x0). Once the second exponential is gone, x2 = x3 has to be
  // recorded, or column 3 would lose its constraint.
  ASSERT_EQ(dag->eqcount, 1);
  // The equation is symmetric, so the test accepts the pair in either order.
  EXPECT_EQ(std::min(dag->eqvar1[0], dag->eqvar2[0]), 2);
  EXPECT_EQ(std::max(dag->eqvar1[0], dag->eqvar2[0]), 3);
  EXPECT_EQ(dag->typecount[NLDAG_SIN], 1);
}

// Both conditions are tested at their edge. With 9999 slots nothing moves although 9996 are
// removed; with 10000 slots exactly half removed is enough.
TEST_F(NlSimpTable, CompactionNeedsManySlotsAndHalfRemoved) {
  for (const int32_t total : {9999, 10000}) {
    SCOPED_TRACE(total);
    columns({-2.0, -1e100}, {3.0, 1e100});
    // total slots: total - 1 exponentials and one product over a kept one.
    const int32_t removed = total == 9999 ? total - 3 : total / 2;
    for (int32_t i = 0; i < total - 1; ++i) unary(NLDAG_EXP, x(0));
    int32_t n = 0;
    // The removals are made by hand and seal() is not called, so state, typecount, order,
    // ordercount and removedcount must all be kept in agreement here.
    for (int32_t i = 0; i < total - 1; ++i) {
      nldagnode *N = dag->nodes[i];
      if (i < removed) {
        N->state = NLDAG_REMOVED;
        --dag->typecount[NLDAG_EXP];
      } else {
        dag->order[n++] = i;
      }
    }
    dag->ordercount = n;
    dag->removedcount = removed;
    // The first survivor has index removed, so in the 10000 round it has to move from slot 5000
    // when the array is compacted.
    const int32_t keep = dag->order[0];
    const int32_t top = scale(2.0, keep);
    // The product goes behind its child in the order, and ordercount must already hold the number
    // of survivors for it to land there.
    dag->order[dag->ordercount++] = top;
    own(top, 1);
    ASSERT_EQ(nldagcompact(env, dag, nullptr), 0);
    if (total == 9999) {
      EXPECT_EQ(dag->nodecount, total);
      EXPECT_EQ(dag->removedcount, removed);
    } else {
      // 9999 - 5000 exponentials and the product remain, which makes 5000 slots.
      EXPECT_EQ(dag->nodecount, total - removed);
      EXPECT_EQ(dag->removedcount, 0);
      for (int32_t i = 0; i < dag->nodecount; ++i) EXPECT_EQ(dag->nodes[i]->id, i);
    }
    checklinks();
    // The text can only come out right if the owner and the product's child both follow the nodes
    // to their new indices.
    EXPECT_EQ(owned(1), "MULTIPLY[2](EXP(x0))");
    nldagfree(env, &w.nldag);
  }
}

}  // namespace
}  // namespace zelvon::test

namespace zelvon::test {
namespace {

// The parameters that gates() switches off. A step whose parameter is missing here would keep its
// default setting and could change the expected texts.
const char *const kGates[] = {
    "ZELV_PAR_NLDAGFIXINGS",       "ZELV_PAR_NLDAGREMNEUTRAL",     "ZELV_PAR_NLDAGREMCHAINS",
    "ZELV_PAR_NLDAGSIMPLPLUSMULT", "ZELV_PAR_NLDAGDISTMULTCONST",  "ZELV_PAR_NLDAGSIMPLDIVIDESUM",
    "ZELV_PAR_NLDAGPULLOUTDIVIDE", "ZELV_PAR_NLDAGNPOWDIVIDE",     "ZELV_PAR_NLDAGSIMPLDIVIDEPROD",
    "ZELV_PAR_NLDAGPULLOUTCONSTDIV"};

// Runs the whole simplification pass instead of single steps, always on the same small expression,
// so that the results differ only through the parameters and force.
class NlSimpMainPass : public simpfixture {
 protected:
  // All gates off except the named ones.
  void gates(std::initializer_list<const char *> on) {
    // Everything is switched off before the named ones go on, so settings from an earlier call in
    // the same test do not linger.
    for (const char *g : kGates) ASSERT_EQ(ZLVsetintparam(env, g, 0), 0);
    for (const char *g : on) ASSERT_EQ(ZLVsetintparam(env, g, 1), 0);
  }
  // y1 = (2 (a / b))^3 with a, b in [1, 2].
  std::string run(int force) {
    // a and b are columns 0 and 1 with positive bounds, which permits the division to be moved out
    // of the power. Column 2 is the owner.
    columns({1.0, 1.0, -1e100}, {2.0, 2.0, 1e100});
    own(pow(scale(2.0, binary(NLDAG_DIVIDE, var(0), var(1))), 3.0), 2);
    seal();
    int64_t ch = 0;
    // EXPECT is needed here, as ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(nlsimplifypass(env, &w, &ch, force, nullptr), 0);
    // The text has to be taken before the DAG it describes is freed.
    std::string out = owned(2);
    nldagfree(env, &w.nldag);
    return out;
  }
};

TEST_F(NlSimpMainPass, GatesAndForce) {
  gates({});
  EXPECT_EQ(run(0), "POW[3](MULTIPLY[2](DIVIDE(x0,x1)))");
  // Constants out of divisions alone: nothing to pull (the coefficient stands outside).
  gates({"ZELV_PAR_NLDAGPULLOUTCONSTDIV"});
  EXPECT_EQ(run(0), "POW[3](MULTIPLY[2](DIVIDE(x0,x1)))");
  // Divisions pulled out; the constants are then left in the numerator, because the last step
  // runs only when no division was pulled out.
  gates({"ZELV_PAR_NLDAGPULLOUTDIVIDE", "ZELV_PAR_NLDAGPULLOUTCONSTDIV"});
  // The trace is 2 (a / b) to (2 a) / b, then its cube to (2 a)^3 / b^3.
  EXPECT_EQ(run(0), "DIVIDE(POW[3](MULTIPLY[2](x0)),POW[3](x1))");
  // Force runs every step whatever the gates say.
  gates({});
  const std::string forced = run(1);
  // Only a difference from the untouched form is required, so the exact result of a forced run is
  // not pinned down.
  EXPECT_NE(forced, "POW[3](MULTIPLY[2](DIVIDE(x0,x1)))");
}

}  // namespace
}  // namespace zelvon::test
