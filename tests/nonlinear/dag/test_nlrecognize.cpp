// Normalisation of expressions (trim, fold, flatten), degrees and linear and quadratic forms:
// the forms are checked against evaluation of the original expression at sampled points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "../expr/exprtest.h"
#include "nonlinear/dag/nlauxcols.h"
#include "nonlinear/dag/nlrecognize.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/qexpr.h"

namespace zelvon::test {
namespace {

// X, Y and Z stand for columns 0, 1 and 2, so they line up with entries 0 to 2 of the bound
// vectors and sample points in the tests below.
const tree X = V(0);
const tree Y = V(1);
const tree Z = V(2);

// An owned copy of an expression that the routines may edit.
struct owned {
  // The constructor copies the three arrays, so edits to e leave the source arrays as they were. e
  // points into op, par and dat: resizing those vectors would leave it dangling, and a copied
  // owned would still point into the vectors of its source.
  explicit owned(const arrays &a) : op(a.opcode), par(a.parent), dat(a.data) {
    e = nlexpr{a.n(), op.data(), par.data(), dat.data(), 1};
  }
  std::vector<int32_t> op, par;
  std::vector<double> dat;
  nlexpr e;
  // The routines shrink an expression in place and lower e.nnodes while op keeps its first size,
  // so entries past nnodes are stale and are cut off here.
  std::vector<int32_t> ops() const { return {op.begin(), op.begin() + e.nnodes}; }
};

// Evaluates e at x with one value slot and one counter per node; the counters start at zero for
// each call.
double evalexpr(const nlexpr &e, const std::vector<double> &x) {
  std::vector<double> stack(e.nnodes);
  std::vector<int32_t> counters(e.nnodes, 0);
  double v = 0;
  nlevalnodes(e.nnodes, e.opcode, e.data, e.parent, x.data(), &v, stack.data(), counters.data(),
              nullptr, nullptr);
  return v;
}

// Gives each test one scratch area that successive calls share, so a routine that left state
// behind in it could disturb the next case.
class nlrectest : public exprfixture {
 protected:
  void SetUp() override {
    exprfixture::SetUp();
    ASSERT_EQ(nlrecscratchalloc(env, &scr, 64, 3), 0);
  }
  void TearDown() override {
    // Releases in the reverse order of SetUp: the scratch was allocated with env, so it goes
    // before the base fixture is torn down.
    nlrecscratchfree(env, &scr);
    exprfixture::TearDown();
  }
  nlrecscratch scr{};
};

TEST_F(nlrectest, NormalizeKeepsValuesAndShrinks) {
  std::vector<double> lb = {-2, 1, 3}, ub = {2, 4, 3};  // column 2 fixed at 3
  struct item {
    const char *what;
    tree t;
    int32_t nodes;  // after normalisation
  };
  // The counts follow from the rewrites. In 1 * (x * (y * 2)) * 0.5 the nested products merge and
  // the constants give 1 * 2 * 0.5 = 1, which drops out, leaving x * y with 3 nodes. With z = 3, z
  // * x + sin(z - 3) becomes 3 * x + sin(0), so the sum vanishes and 3 nodes remain. (x + 2) * 3
  // keeps its 5 nodes because the product is not expanded.
  const std::vector<item> cases = {
      {"x + 0", N(NLOP_PLUS, {X, C(0)}), 1},
      {"(x + 2) * 3", N(NLOP_MULTIPLY, {N(NLOP_PLUS, {X, C(2)}), C(3)}), 5},
      {"1 * (x * (y * 2)) * 0.5", N(NLOP_MULTIPLY, {C(1), N(NLOP_MULTIPLY, {X, N(NLOP_MULTIPLY, {Y, C(2)})}), C(0.5)}), 3},
      {"x^1", N(NLOP_POW, {X, C(1)}), 1},
      {"signpow(x, 3)", N(NLOP_SIGNPOW, {X, C(3)}), 3},
      {"z * x + sin(z - 3)", N(NLOP_PLUS, {N(NLOP_MULTIPLY, {Z, X}), N(NLOP_SIN, {N(NLOP_MINUS, {Z, C(3)})})}), 3},
      {"(x + (y + (1 + 2)))", N(NLOP_PLUS, {X, N(NLOP_PLUS, {Y, N(NLOP_PLUS, {C(1), C(2)})})}), 4},
      {"exp(z) * x", N(NLOP_MULTIPLY, {N(NLOP_EXP, {Z}), X}), 3},
  };
  std::mt19937_64 rng(7);
  for (const item &c : cases) {
    const arrays a = flat(c.t);
    owned o(a);
    int inf = 0;
    nlexprnormalize(&o.e, &scr, lb.data(), ub.data(), 1e-13, &inf, nullptr);
    ASSERT_EQ(inf, 0) << c.what;
    EXPECT_EQ(o.e.nnodes, c.nodes) << c.what;
    EXPECT_EQ(nlexprcheck(env, 3, o.e.nnodes, o.e.opcode, o.e.data, o.e.parent, "test"), 0)
        << c.what;
    // A view of the unedited arrays in a, used as the reference value; the casts are there because
    // nlexpr holds non-const pointers.
    const nlexpr orig{a.n(), const_cast<int32_t *>(a.opcode.data()),
                      const_cast<int32_t *>(a.parent.data()), const_cast<double *>(a.data.data()),
                      1};
    for (int s = 0; s < 20; ++s) {
      std::vector<double> x(3);
      for (int j = 0; j < 3; ++j) {
        // Points must respect the bounds, since the normalised form has the fixed column replaced
        // by its value. For column 2 the interval is [3, 3] and the draw gives 3. Column 0 also
        // takes negative values, where signpow(x, 3) and x^3 must agree, as at -2 with -8.
        x[j] = std::uniform_real_distribution<double>(lb[j], ub[j])(rng);
      }
      EXPECT_NEAR(evalexpr(o.e, x), evalexpr(orig, x), 1e-9) << c.what;
    }
  }
  // signpow(x, 3) became a power.
  owned sp(flat(N(NLOP_SIGNPOW, {X, C(3)})));
  // Trimming alone makes this rewrite, without bounds. The node count is 3 before and after, so
  // the opcode has to be checked.
  nlexprtrim(&sp.e, scr.stack, scr.counts, nullptr);
  EXPECT_EQ(sp.op[0], NLOP_POW);
}

TEST_F(nlrectest, FoldFindsDomainErrors) {
  std::vector<double> lb = {0, 1, 2}, ub = {5, 4, 2};  // z fixed at 2
  // With z = 2 these become x / 0, log(-1), sqrt(-2) and (-2)^0.5, none of which has a real value.
  const std::vector<tree> bad = {
      N(NLOP_DIVIDE, {X, N(NLOP_MINUS, {Z, Z})}),
      N(NLOP_LOG, {N(NLOP_MINUS, {C(1), Z})}),
      N(NLOP_SQRT, {N(NLOP_UMINUS, {Z})}),
      N(NLOP_POW, {N(NLOP_UMINUS, {Z}), C(0.5)}),
  };
  for (const tree &t : bad) {
    owned o(flat(t));
    int inf = 0;
    nlexprnormalize(&o.e, &scr, lb.data(), ub.data(), 1e-13, &inf, nullptr);
    EXPECT_EQ(inf, 1);
  }
  // A negative base is fine with an integer exponent: (-2)^3 folds to the single constant -8.
  owned fine(flat(N(NLOP_POW, {N(NLOP_UMINUS, {Z}), C(3)})));
  int inf = 0;
  nlexprnormalize(&fine.e, &scr, lb.data(), ub.data(), 1e-13, &inf, nullptr);
  EXPECT_EQ(inf, 0);
  ASSERT_EQ(fine.e.nnodes, 1);
  EXPECT_DOUBLE_EQ(fine.dat[0], -8.0);
}

TEST_F(nlrectest, DegreeTable) {
  struct item {
    tree t;
    int32_t degree;
  };
  // Degrees add in a product, a sum takes the largest, and a constant whole power multiplies: (x +
  // y)^3 gives 1 * 3 = 3 and the square of x * y gives 2 * 2 = 4. Dividing by a constant keeps the
  // degree, while a variable divisor, a fractional power or a variable exponent leaves the
  // polynomials.
  const std::vector<item> cases = {
      {C(2), 0},
      {X, 1},
      {N(NLOP_MULTIPLY, {X, Y}), 2},
      {N(NLOP_PLUS, {N(NLOP_MULTIPLY, {X, X}), N(NLOP_MULTIPLY, {C(3), X})}), 2},
      {N(NLOP_DIVIDE, {X, C(2)}), 1},
      {N(NLOP_DIVIDE, {C(2), X}), NLDEG_NONPOLY},
      {N(NLOP_POW, {N(NLOP_PLUS, {X, Y}), C(3)}), 3},
      {N(NLOP_POW, {X, C(2.5)}), NLDEG_NONPOLY},
      {N(NLOP_SQUARE, {N(NLOP_MULTIPLY, {X, Y})}), 4},
      {N(NLOP_EXP, {X}), NLDEG_NONPOLY},
      {N(NLOP_POWCONSTBASE, {C(2), X}), NLDEG_NONPOLY},
  };
  for (const item &c : cases) {
    owned o(flat(c.t));
    EXPECT_EQ(nlexprdegree(&o.e, scr.stack, scr.degrees, scr.counts, scr.flags, nullptr), c.degree);
  }
}

// Linear and quadratic forms agree with the expressions at sampled points.
TEST_F(nlrectest, FormsAgreeWithEvaluation) {
  // By hand these are 3x + 6, 1.25x + y + 1 and 2y - 9, so constants, repeated columns and nested
  // signs are covered.
  const std::vector<tree> linear = {
      N(NLOP_MULTIPLY, {N(NLOP_PLUS, {X, C(2)}), C(3)}),
      N(NLOP_MINUS, {N(NLOP_DIVIDE, {X, C(4)}), N(NLOP_UMINUS, {N(NLOP_PLUS, {Y, C(1), X})})}),
      N(NLOP_MINUS, {C(5), N(NLOP_MULTIPLY, {C(-2), N(NLOP_MINUS, {Y, C(7)})})}),
  };
  // The second one expands to -0.5xy + x - 0.5y + 1, so one product feeds the quadratic, linear
  // and constant parts together.
  const std::vector<tree> quadratic = {
      N(NLOP_PLUS, {N(NLOP_MULTIPLY, {X, X}), N(NLOP_MULTIPLY, {C(3), X})}),
      N(NLOP_MULTIPLY, {N(NLOP_PLUS, {X, C(1)}), N(NLOP_MINUS, {Y, C(2)}), C(-0.5)}),
      N(NLOP_SQUARE, {N(NLOP_PLUS, {X, N(NLOP_MULTIPLY, {C(2), Y}), C(-1)})}),
      N(NLOP_MINUS, {N(NLOP_POW, {N(NLOP_MINUS, {X, Z}), C(2)}), N(NLOP_UMINUS, {N(NLOP_MULTIPLY, {Y, Z})})}),
  };
  std::mt19937_64 rng(11);
  auto sample = [&] {
    std::vector<double> x(3);
    for (double &v : x) v = std::uniform_real_distribution<double>(-3, 3)(rng);
    return x;
  };
  for (const tree &t : linear) {
    owned o(flat(t));
    double c = 0;
    int32_t nt = 0;
    // The form comes back as the constant c and nt pairs in termcols and termvals.
    ASSERT_EQ(nlexprlinform(-1, &o.e, scr.values, scr.termcols, scr.termvals, scr.acc, &c, &nt, 0,
                            nullptr),
              0);
    for (int s = 0; s < 10; ++s) {
      const std::vector<double> x = sample();
      double v = c;
      for (int32_t k = 0; k < nt; ++k) v += scr.termvals[k] * x[scr.termcols[k]];
      EXPECT_NEAR(v, evalexpr(o.e, x), 1e-9);
    }
    // The accumulator has to be zero again after each call, because the next case reuses it and
    // nothing here clears it.
    for (int j = 0; j < 3; ++j) EXPECT_EQ(scr.acc[j], 0.0);
  }
  for (const tree &t : quadratic) {
    owned o(flat(t));
    qexpr *q = nullptr;
    ASSERT_EQ(qexprcreate(env, &q, 10), 0);
    ASSERT_EQ(nlexprquadform(env, &o.e, &scr, q, nullptr), 0);
    for (int s = 0; s < 10; ++s) {
      const std::vector<double> x = sample();
      double v = qexprconst(q);
      for (int32_t k = 0; k < qexprnlin(q); ++k) {
        int32_t j;
        double a;
        qexprlinterm(q, k, &j, &a);
        v += a * x[j];
      }
      for (int32_t k = 0; k < qexprnquad(q); ++k) {
        int32_t i, j;
        double a;
        qexprquadterm(q, k, &i, &j, &a);
        // A term counts once as a * x[i] * x[j], with no doubling when i and j differ.
        v += a * x[i] * x[j];
      }
      EXPECT_NEAR(v, evalexpr(o.e, x), 1e-9);
    }
    qexprfree(env, &q);
  }
}

TEST_F(nlrectest, PowerNeedsAConstantOperand) {
  owned ok(flat(N(NLOP_POW, {X, C(2)})));
  EXPECT_EQ(nlexprcheckpow(env, &ok.e, nullptr), 0);
  // The offending power sits below a sum, so a check of the root alone would miss it.
  owned bad(flat(N(NLOP_PLUS, {C(1), N(NLOP_POW, {X, Y})})));
  EXPECT_EQ(nlexprcheckpow(env, &bad.e, nullptr), ZLV_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(message(), "In a nonlinear expression POW should have at least one constant argument");
}

TEST_F(nlrectest, FixState) {
  // Only x is free; y is fixed at 1 and z at 2. The expected states are 1 when every variable in
  // the expression is fixed, 2 when some are and 0 when none is.
  std::vector<double> lb = {0, 1, 2}, ub = {5, 1, 2};
  int st = -1;
  owned a(flat(N(NLOP_PLUS, {Y, Z})));
  nlexprfixstate(lb.data(), ub.data(), &a.e, &st, nullptr);
  EXPECT_EQ(st, 1);
  owned b(flat(N(NLOP_PLUS, {X, Z})));
  nlexprfixstate(lb.data(), ub.data(), &b.e, &st, nullptr);
  EXPECT_EQ(st, 2);
  owned c(flat(N(NLOP_EXP, {X})));
  nlexprfixstate(lb.data(), ub.data(), &c.e, &st, nullptr);
  EXPECT_EQ(st, 0);
  int inf = -1;
  // Folding turns the leaf z into the constant 2, so the node count stays the same.
  ASSERT_EQ(nlexprfoldfixed(env, lb.data(), ub.data(), &b.e, &inf, nullptr), 0);
  EXPECT_EQ(inf, 0);
  EXPECT_EQ(b.e.nnodes, 3);  // x + 2
}

TEST_F(nlrectest, LinearOnceAndIsolation) {
  std::vector<int32_t> flags(16), states(3, 0);
  // Returns the column found, or -1. The calls share states, which must be all zero again after
  // each one; flags has 16 entries, more than the 7 nodes of the largest tree here.
  auto linonce = [&](const tree &t) {
    const arrays a = flat(t);
    const int32_t r = nlexprlinonce(a.n(), a.opcode.data(), a.data.data(), a.parent.data(),
                                    flags.data(), states.data(), nullptr, nullptr);
    for (int32_t s : states) EXPECT_EQ(s, 0);
    return r;
  };
  // 2 x + sin(y) + x: x twice, y only under SIN.
  EXPECT_EQ(linonce(N(NLOP_PLUS, {N(NLOP_MULTIPLY, {C(2), X}), N(NLOP_SIN, {Y}), X})), -1);
  // x + y z: x.
  EXPECT_EQ(linonce(N(NLOP_PLUS, {X, N(NLOP_MULTIPLY, {Y, Z})})), 0);
  // Being subtracted does not disqualify x; y is ruled out because it lies under LOG.
  EXPECT_EQ(linonce(N(NLOP_MINUS, {N(NLOP_LOG, {Y}), X})), 0);

  // x1 - log(x2) isolates x1 = log(x2); log(x2) - x1 too.
  owned a(flat(N(NLOP_MINUS, {X, N(NLOP_LOG, {Y})})));
  // The second argument is the position of the node x: 1 here, and 3 in log(y) - x, where x comes
  // last.
  ASSERT_EQ(nlexprisolate(&a.e, 1), 1);
  EXPECT_EQ(a.ops(), (std::vector<int32_t>{NLOP_LOG, NLOP_VARIABLE}));
  EXPECT_EQ(a.par[0], -1);
  // Removing the difference and x moves log(y) to the front, so its parent index becomes -1 and
  // that of y must be renumbered to 0.
  EXPECT_EQ(a.par[1], 0);
  owned b(flat(N(NLOP_MINUS, {N(NLOP_LOG, {Y}), X})));
  ASSERT_EQ(nlexprisolate(&b.e, 3), 1);
  EXPECT_EQ(b.ops(), (std::vector<int32_t>{NLOP_LOG, NLOP_VARIABLE}));
  owned c(flat(N(NLOP_PLUS, {X, N(NLOP_LOG, {Y})})));
  // A sum is refused: x + log(y) = 0 would need x = -log(y), which is not simply the other
  // operand.
  EXPECT_EQ(nlexprisolate(&c.e, 1), 0);
}

TEST_F(nlrectest, CoefficientRange) {
  // 3 x + exp(2 y): 3 and 2 count; in exp(4) the 4 does not.
  const arrays a = flat(N(NLOP_PLUS, {N(NLOP_MULTIPLY, {C(3), X}),
                                      N(NLOP_EXP, {N(NLOP_MULTIPLY, {C(2), Y})}),
                                      N(NLOP_EXP, {C(4)})}));
  // The starting values lie outside the coefficients, so 3 and 2 must replace them; had the 4
  // counted, big would be 4.
  double big = 0, small = 1e100;
  nlexprcoefrange(a.n(), a.opcode.data(), a.data.data(), a.parent.data(), &big, &small);
  EXPECT_EQ(big, 3.0);
  EXPECT_EQ(small, 2.0);
}


// Rows copied into a sub-model whose bounds fix some columns: all fixed rows are decided by
// their value against the result column on the side their sense constrains, partly fixed rows
// are folded, others copied.
class nlsubtest : public modelfixture {};

TEST_F(nlsubtest, RowsIntoSubModelWithFixedColumns) {
  struct item {
    const char *what;
    tree t;
    char sense;
    std::vector<double> lb, ub;  // over columns x, y, z; the result column is x
    int infeasible;
    int queued;   // rows the sub-model holds afterwards
    int32_t nodes;  // nodes of the queued expression
  };
  // In the all-fixed cases y + z = 1 + 2 = 3 is compared with the interval of x. For '=' the 3
  // must lie inside it, for '<' the lower bound of x must not exceed 3, and for '>' the upper
  // bound must reach 3. Either way no row is queued.
  const std::vector<item> table = {
      {"all fixed, value inside", N(NLOP_PLUS, {Y, Z}), '=', {0, 1, 2}, {5, 1, 2}, 0, 0, 0},
      {"all fixed, value below x", N(NLOP_PLUS, {Y, Z}), '=', {4, 1, 2}, {5, 1, 2}, 1, 0, 0},
      {"all fixed, x <= 3 against x >= 4", N(NLOP_PLUS, {Y, Z}), '<', {4, 1, 2}, {5, 1, 2}, 1, 0, 0},
      // x >= 3 holds for every x in [4, 5]: not infeasible.
      {"all fixed, x >= 3 with x in [4, 5]", N(NLOP_PLUS, {Y, Z}), '>', {4, 1, 2}, {5, 1, 2}, 0, 0,
       0},
      {"all fixed, x >= 3 with x in [0, 2]", N(NLOP_PLUS, {Y, Z}), '>', {0, 1, 2}, {2, 1, 2}, 1, 0,
       0},
      // exp(y) + 2: the sum, the function, y and the constant.
      {"z fixed, folded", N(NLOP_PLUS, {N(NLOP_EXP, {Y}), Z}), '=', {-10, -1, 2}, {10, 1, 2}, 0, 1,
       4},
      {"none fixed, copied", N(NLOP_PLUS, {Y, Z}), '=', {-10, -1, -1}, {10, 1, 1}, 0, 1, 3},
  };
  for (const item &c : table) {
    SCOPED_TRACE(c.what);
    const arrays a = flat(c.t);
    nlrow *row = nullptr;
    ASSERT_EQ(nlrownew(env, &row, nullptr, NLROW_NL, c.sense, 0, -1, a.n(), a.opcode.data(),
                       a.data.data(), a.parent.data()),
              0);
    ZLVmodel *sub = newmodel(3);
    const int32_t map[] = {0, 1, 2};
    int infeasible = -1;
    ASSERT_EQ(nlrowtosubmodel(sub, row, map, c.lb.data(), c.ub.data(), &infeasible, nullptr), 0);
    // The source row is gone before the sub-model is inspected, so the queued row must not depend
    // on it.
    nlrowfree(env, &row);
    EXPECT_EQ(infeasible, c.infeasible);
    // The row count is read only after this update, which brings pending additions into the model.
    ASSERT_EQ(ZLVupdatemodel(sub), 0);
    ASSERT_EQ(sub->data->numnlrows, c.queued);
    // Without a queued row there is no nlrows[0] to look at.
    if (c.queued > 0) {
      EXPECT_EQ(sub->data->nlrows[0]->u.expr->nnodes, c.nodes);
    }
  }
}

}  // namespace
}  // namespace zelvon::test
