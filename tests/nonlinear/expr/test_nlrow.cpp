// Nonlinear rows: construction and its refusals, deep copies, copies through a column map,
// queueing on a model and the update that moves rows into the model data, the renumbering after
// column deletion, the presolve working model's row array, the copy into general constraints
// and the univariate functions of function rows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "expr/exprtest.h"
#include "model/update/pending.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "presolve/core/prewmodel.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// Exercises rows of the form y = f(x) and y = expression tree through their whole life, from
// creation to release. A tree is flattened into opcode, data and parent arrays before it becomes a
// row, and the fixture reads the column indices back from the stored nodes. Early tests work on
// single rows and lists; later ones queue rows on a model, where they become visible through
// nlrowmodelrows after ZLVupdatemodel, and then carry them to a working model, to general
// constraints or to a model copy. Rows the tests create themselves go back through nlrowfree,
// whereas those returned by nlrowmodelrows stay with the model.
class nlrowtest : public modelfixture {
 protected:
  // An NL row y(res) '=' expression.
  nlrow *nlrowof(const tree &t, int32_t res, const char *name = nullptr) {
    // The flattened arrays die when this function returns, yet the tests read the row afterwards,
    // so nlrownew has to keep its own copy of them.
    const arrays a = flat(t);
    nlrow *row = nullptr;
    // EXPECT is used because ASSERT needs a void function. On failure the caller still receives
    // whatever nlrownew left in row. The argument column is -1, since an expression names its
    // columns in its own nodes.
    EXPECT_EQ(nlrownew(env, &row, name, NLROW_NL, '=', res, -1, a.n(), a.opcode.data(),
                       a.data.data(), a.parent.data()),
              0);
    return row;
  }

  // The column indices of the VARIABLE nodes of an NL row, in node order.
  static std::vector<int32_t> exprcols(const nlrow *row) {
    std::vector<int32_t> cols;
    const nlexpr *e = nlrowexpr(row);
    // A row without an expression, such as a function row, gives an empty vector. For VARIABLE
    // nodes the data entry holds the column index as a double, which nlexprcol turns back into an
    // integer.
    for (int32_t k = 0; e != nullptr && k < e->nnodes; ++k) {
      if (e->opcode[k] == NLOP_VARIABLE) cols.push_back(nlexprcol(e->data[k]));
    }
    return cols;
  }

};

// Makes a row of the given type with the further arguments that type takes.
int makerow(ZLVenv *env, nlrow **row, int32_t type, double a, const char *name = nullptr) {
  // Coefficients run from the highest power down, so these three mean x^2 - 2. The zero in the
  // middle keeps the positions right.
  static const double coefs[] = {1.0, 0.0, -2.0};
  // The three nodes form x1 + 2: a PLUS root with parent -1, then a variable and a constant that
  // both name node 0 as their parent.
  static const int32_t op[] = {NLOP_PLUS, NLOP_VARIABLE, NLOP_CONSTANT};
  static const double data[] = {0.0, 1.0, 2.0};
  static const int32_t parent[] = {-1, 0, 0};
  // The arguments after the argument column depend on the type: a node count with three arrays for
  // an expression, a count with coefficients for a polynomial, one number for the parametrised
  // functions and nothing for the rest. Types that nlrownew refuses also go through the default
  // branch.
  switch (type) {
    case NLROW_NL:
      return nlrownew(env, row, name, type, '<', 0, -1, 3, op, data, parent);
    case NLF_POLY:
      return nlrownew(env, row, name, type, '=', 0, 1, 3, coefs);
    case NLF_EXPA:
    case NLF_LOGA:
    case NLF_POW:
    case NLF_SIGNPOW:
      return nlrownew(env, row, name, type, '>', 0, 1, a);
    default:
      return nlrownew(env, row, name, type, '=', 0, 1);
  }
}

TEST_F(nlrowtest, ConstructionAcceptsTheRowTypesAndRefusesTheRest) {
  struct cse {
    int32_t type;
    double a;
    int code;
    bool handedback;  // the row comes back with the error
  };
  // Each entry gives the type number, the parameter, the expected return code and whether a row
  // comes back in spite of an error. Type 20 appears with 1.0 as the smallest accepted exponent,
  // and with 0.5 and -2.0 below that limit. The entries at the end are type numbers that must be
  // refused.
  const cse cases[] = {
      {6, 0, 0, false},      {9, 0, 0, false},      {10, 0, 0, false},    {11, 2.0, 0, false},
      {12, 0, 0, false},     {13, 10.0, 0, false},  {14, 2.5, 0, false},  {15, 0, 0, false},
      {16, 0, 0, false},     {17, 0, 0, false},     {18, 0, 0, false},    {19, 0, 0, false},
      {20, 1.0, 0, false},   {20, 3.0, 0, false},   {20, 0.5, 10024, true},
      {20, -2.0, 10024, true}, {0, 0, 10003, false}, {5, 0, 10003, false}, {7, 0, 10003, false},
      {8, 0, 10003, false},  {21, 0, 10003, false}, {-1, 0, 10003, false},
  };
  for (const cse &c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " a " + std::to_string(c.a));
    nlrow *row = reinterpret_cast<nlrow *>(&row);  // must be overwritten
    const int rc = makerow(env, &row, c.type, c.a, "r");
    EXPECT_EQ(rc, c.code);
    if (c.code == 0 || c.handedback) {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(nlrowtype(row), c.type);
      // makerow passes '<' for the expression row and '>' for the parametrised functions, yet
      // nlrowsense2 must answer '=' for these too. The sense given at construction is what
      // nlrowsense returns.
      EXPECT_EQ(nlrowsense2(row), '=');
    } else {
      EXPECT_EQ(row, nullptr);
    }
    // A bad exponent is the one refusal here that still hands back a row. Its caller has to free
    // it even though the return code is not zero.
    if (c.handedback) {
      EXPECT_EQ(message(), "In a nonlinear expression SIGNPOW exponent should be a constant >= 1");
    }
    // This also runs for refused types, where row is already null, so nlrowfree must accept a
    // pointer to a null row. In the other cases it has to reset the pointer.
    nlrowfree(env, &row);
    EXPECT_EQ(row, nullptr);
  }
}

TEST_F(nlrowtest, NamesOfTwoHundredFiftySixCharactersAndEmptyPolynomialsAreRefused) {
  // A name may have up to 255 characters, so the two strings sit on either side of the limit.
  const std::string longest(255, 'n'), toolong(256, 'n');
  nlrow *row = nullptr;
  ASSERT_EQ(nlrownew(env, &row, longest.c_str(), NLF_EXP, '=', 0, 1), 0);
  EXPECT_STREQ(row->name, longest.c_str());
  nlrowfree(env, &row);
  EXPECT_EQ(nlrownew(env, &row, toolong.c_str(), NLF_EXP, '=', 0, 1), 10003);
  EXPECT_EQ(row, nullptr);

  const double coefs[] = {1.0};
  // Two ways of having no polynomial are refused with the same code: a count of zero with a valid
  // array, and a count of one with a null array. Both leave row null.
  EXPECT_EQ(nlrownew(env, &row, nullptr, NLF_POLY, '=', 0, 1, 0, coefs), 10003);
  EXPECT_EQ(message(), "empty polynomial function");
  EXPECT_EQ(row, nullptr);
  EXPECT_EQ(nlrownew(env, &row, nullptr, NLF_POLY, '=', 0, 1, 1, nullptr), 10003);
  EXPECT_EQ(row, nullptr);
}

TEST_F(nlrowtest, DeepCopiesAreIndependentAndTakeTheNameInUse) {
  // Flattening goes parent first, so the nodes are MULTIPLY, x1, SIN, x2. Entry 1 of the data
  // array is therefore the column of x1, which is the one overwritten below.
  nlrow *nl = nlrowof(N(NLOP_MULTIPLY, {V(1), N(NLOP_SIN, {V(2)})}), 0, "prod");
  nlrow *poly = nullptr;
  ASSERT_EQ(makerow(env, &poly, NLF_POLY, 0, "p"), 0);
  nlrow *nlcopy = nullptr, *polycopy = nullptr;
  ASSERT_EQ(nlrowcopy(env, &nlcopy, nl), 0);
  ASSERT_EQ(nlrowcopy(env, &polycopy, poly), 0);
  // Changing the originals leaves the copies alone.
  nl->u.expr->data[1] = 7.0;
  nl->ownname[0] = 'X';
  poly->u.poly->coefs[0] = 42.0;
  // The original now reads column 7 in its first variable node. The copy must still give 1 and 2,
  // which shows that the data array is not shared.
  EXPECT_EQ(exprcols(nlcopy), (std::vector<int32_t>{1, 2}));
  EXPECT_STREQ(nlcopy->name, "prod");
  EXPECT_NE(nlcopy->u.expr->opcode, nl->u.expr->opcode);
  EXPECT_EQ(polycopy->u.poly->coefs[0], 1.0);
  EXPECT_EQ(polycopy->u.poly->nstat, -1);
  // A hidden name is not copied.
  nl->name = nullptr;
  nlrow *hidden = nullptr;
  // Clearing name hides it while ownname still holds the string. The copy follows name, so it ends
  // up with neither of the two.
  ASSERT_EQ(nlrowcopy(env, &hidden, nl), 0);
  EXPECT_EQ(hidden->name, nullptr);
  EXPECT_EQ(hidden->ownname, nullptr);
  for (nlrow **r : {&nl, &poly, &nlcopy, &polycopy, &hidden}) nlrowfree(env, r);
}

TEST_F(nlrowtest, CopiesThroughAColumnMapRenumberFunctionAndExpressionColumns) {
  // Entry i is the new index of old column i, so 0 becomes 5, 1 becomes 6, 2 becomes 7 and 3
  // becomes 8.
  const int32_t map[] = {5, 6, 7, 8};
  nlrowlist *list = nullptr;
  // Starting with capacity 0 means that the very first copy already has to make the list grow.
  ASSERT_EQ(nlrowlistnew(env, &list, 0), 0);
  nlrow *fn = nullptr;
  ASSERT_EQ(nlrownew(env, &fn, "f", NLF_POW, '<', 2, 3, 2.0), 0);
  nlrow *nl = nlrowof(N(NLOP_PLUS, {V(0), N(NLOP_EXP, {V(3)}), C(3.0)}), 1);
  ASSERT_EQ(nlrowlistaddcopy(env, list, fn, map), 0);
  ASSERT_EQ(nlrowlistaddcopy(env, list, nl, map), 0);
  // Without a map the columns keep their numbers, so this third row reads columns 0 and 3 again.
  ASSERT_EQ(nlrowlistaddcopy(env, list, nl, nullptr), 0);
  ASSERT_EQ(list->count, 3);
  EXPECT_GE(list->capacity, 3);
  // The function row had result column 2 and argument column 3, which the map turns into 7 and 8.
  // Its parameter 2.0 is a number and not a column, so it must pass through unchanged.
  EXPECT_EQ(nlrowresvar(list->rows[0]), 7);
  EXPECT_EQ(nlrowargvar(list->rows[0]), 8);
  EXPECT_EQ(list->rows[0]->u.a, 2.0);
  EXPECT_EQ(nlrowresvar(list->rows[1]), 6);
  EXPECT_EQ(nlrowargvar(list->rows[1]), -1);  // an NL row's argument column stays
  EXPECT_EQ(exprcols(list->rows[1]), (std::vector<int32_t>{5, 8}));
  EXPECT_EQ(list->rows[1]->u.expr->data[4], 3.0);  // constants are no columns
  EXPECT_EQ(exprcols(list->rows[2]), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(exprcols(nl), (std::vector<int32_t>{0, 3}));  // the source is untouched
  nlrowfree(env, &fn);
  nlrowfree(env, &nl);
  nlrowlistfree(env, &list);
  EXPECT_EQ(list, nullptr);
}

TEST_F(nlrowtest, ListAddMakesRowsFromTheirArguments) {
  nlrowlist *list = nullptr;
  // With room for one row at the start, the second add grows the list to 2 and the third to 4. The
  // fourth then fits without growth.
  ASSERT_EQ(nlrowlistnew(env, &list, 1), 0);
  const arrays a = flat(N(NLOP_SQUARE, {V(2)}));
  const double coefs[] = {3.0, 1.0};
  ASSERT_EQ(nlrowlistaddv(env, list, "e", NLF_EXP, '=', 0, 1, 0.0), 0);
  ASSERT_EQ(nlrowlistaddv(env, list, nullptr, NLF_LOGA, '>', 1, 2, 10.0), 0);
  ASSERT_EQ(nlrowlistaddv(env, list, nullptr, NLF_POLY, '<', 1, 2, 2, coefs), 0);
  ASSERT_EQ(nlrowlistaddv(env, list, "q", NLROW_NL, '=', 3, -1, a.n(), a.opcode.data(),
                          a.data.data(), a.parent.data()),
            0);
  // The exponent 0.25 is below 1, so the row is refused and must not enter the list. The count
  // stays at 4, although nlrownew by itself hands such a row back.
  EXPECT_EQ(nlrowlistaddv(env, list, nullptr, NLF_SIGNPOW, '=', 1, 2, 0.25), 10024);
  ASSERT_EQ(list->count, 4);
  EXPECT_EQ(list->capacity, 4);  // 1, 2, 4
  EXPECT_EQ(list->rows[1]->u.a, 10.0);
  EXPECT_EQ(nlrowpoly(list->rows[2])->count, 2);
  EXPECT_EQ(exprcols(list->rows[3]), (std::vector<int32_t>{2}));
  // The three function rows count 2 each, the polynomial included, and the expression row with its
  // two nodes counts 3, which makes 9.
  EXPECT_EQ(nlrowsize(list->count, list->rows), 2 + 2 + 2 + 3);
  nlrowlistfree(env, &list);
}

TEST_F(nlrowtest, AccessorsAnswerByType) {
  nlrow *pow = nullptr, *poly = nullptr;
  ASSERT_EQ(nlrownew(env, &pow, "a b:c d", NLF_POW, '>', 4, 5, 1.5), 0);
  ASSERT_EQ(makerow(env, &poly, NLF_POLY, 0), 0);
  nlrow *nl = nlrowof(V(0), 1);
  // One byte more than the longest name leaves room for the terminating zero.
  char buffer[NLROW_MAXNAME + 1];
  // The space and the colon in the name come out as underscores, while an unnamed row gives an
  // empty string.
  nlrowname(pow, buffer);
  EXPECT_STREQ(buffer, "a_b_c_d");
  nlrowname(nl, buffer);
  EXPECT_STREQ(buffer, "");

  int32_t type = -1, res = -1, arg = -1, count = -1;
  char sense = 0;
  double a = -1;
  // Any non-null address serves as a start value here, so that the null expected for a row without
  // a polynomial must have been written by nlrowget.
  const double *coefs = reinterpret_cast<const double *>(&a);
  nlrowget(pow, &type, &sense, &res, &arg, &a, &count, &coefs);
  EXPECT_EQ(type, NLF_POW);
  EXPECT_EQ(sense, '>');
  EXPECT_EQ(res, 4);
  EXPECT_EQ(arg, 5);
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(coefs, nullptr);
  // Output pointers that are null are skipped. The variable a still holds 1.5 from the POW row, so
  // reading 0.0 proves that it is reset for a polynomial.
  nlrowget(poly, nullptr, nullptr, nullptr, nullptr, &a, &count, &coefs);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(count, 3);
  ASSERT_NE(coefs, nullptr);
  EXPECT_EQ(coefs[2], -2.0);
  EXPECT_EQ(nlrowexpr(poly), nullptr);
  EXPECT_EQ(nlrowpoly(nl), nullptr);
  EXPECT_EQ(nlrowisnl(nl), 1);
  EXPECT_EQ(nlrowisnl(pow), 0);

  // An NL row recognised as a single function drops its expression.
  nlrowsettype(env, nl, NLF_LOGA, 0, 2.0);
  EXPECT_EQ(nlrowtype(nl), NLF_LOGA);
  EXPECT_EQ(nlrowargvar(nl), 0);
  EXPECT_EQ(nl->u.a, 2.0);
  // The row is now the logarithm to base 2 of its argument, and 2^3 = 8 gives the value 3.
  EXPECT_NEAR(nlrowfuncval(nl, 0, 8.0), 3.0, 1e-12);
  nlrowsetsense(nl, '<');
  nlrowsetresvar(nl, 9);
  nlrowsetargvar(nl, 7);
  EXPECT_EQ(nlrowsense(nl), '<');
  EXPECT_EQ(nlrowresvar(nl), 9);
  EXPECT_EQ(nlrowargvar(nl), 7);
  for (nlrow **r : {&pow, &poly, &nl}) nlrowfree(env, r);
}

// Values and derivatives of function rows against hand values, and the derivatives against
// central differences of the values.
TEST_F(nlrowtest, FunctionValuesAndDerivativesOfFunctionRows) {
  // One case holds the row type, its parameter, the point x and the expected value with first and
  // second derivative there. Types without a parameter carry 0 in a, which makerow does not pass
  // on.
  struct cse {
    int32_t type;
    double a;
    double x;
    double f, d1, d2;
  };
  const double e = std::exp(1.0);
  // For EXPA with base 2 at x = 3 the value is 2^3 = 8, and each derivative multiplies by ln 2.
  // For SIGNPOW with exponent 2 at x = -3 the value is -9, the slope is 2|x| = 6 and the second
  // derivative is -2, because the function equals -x^2 on that side.
  const cse cases[] = {
      {NLF_POLY, 0, 2.0, 2.0, 4.0, 2.0},  // x^2 - 2
      {NLF_EXP, 0, 1.0, e, e, e},
      {NLF_EXPA, 2.0, 3.0, 8.0, 8.0 * std::log(2.0), 8.0 * std::log(2.0) * std::log(2.0)},
      {NLF_LOG, 0, 2.0, std::log(2.0), 0.5, -0.25},
      {NLF_LOGA, 10.0, 100.0, 2.0, 1.0 / (100.0 * std::log(10.0)),
       -1.0 / (1e4 * std::log(10.0))},
      {NLF_POW, 3.0, 2.0, 8.0, 12.0, 12.0},
      {NLF_SIN, 0, 0.5, std::sin(0.5), std::cos(0.5), -std::sin(0.5)},
      {NLF_COS, 0, 0.5, std::cos(0.5), -std::sin(0.5), -std::cos(0.5)},
      {NLF_TAN, 0, 0.0, 0.0, 1.0, 0.0},
      {NLF_LOGISTIC, 0, 0.0, 0.5, 0.25, 0.0},
      {NLF_TANH, 0, 0.0, 0.0, 1.0, 0.0},
      {NLF_SIGNPOW, 2.0, -3.0, -9.0, 6.0, -2.0},  // sign(x) |x|^2
  };
  for (const cse &c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    nlrow *row = nullptr;
    ASSERT_EQ(makerow(env, &row, c.type, c.a), 0);
    // The tolerance grows with the size of the expected value, so that large results are compared
    // relatively and results near zero absolutely.
    const double tol = 1e-9 * (1 + std::fabs(c.f));
    EXPECT_NEAR(nlrowfuncval(row, 0, c.x), c.f, tol);
    EXPECT_NEAR(nlrowfuncval(row, 1, c.x), c.d1, 1e-9 * (1 + std::fabs(c.d1)));
    EXPECT_NEAR(nlrowfuncval(row, 2, c.x), c.d2, 1e-9 * (1 + std::fabs(c.d2)));
    // A derivative order above 2 is answered like order 2.
    EXPECT_EQ(nlrowfuncval(row, 7, c.x), nlrowfuncval(row, 2, c.x));
    // The truncation error of a central difference shrinks with h^2, about 1e-10 here, and
    // rounding adds roughly 1e-11 for values near 1. Both stay well below the 1e-6 tolerance.
    const double h = 1e-5;
    const double fd1 = (nlrowfuncval(row, 0, c.x + h) - nlrowfuncval(row, 0, c.x - h)) / (2 * h);
    // The second derivative is checked by differencing the analytic first derivative. Differencing
    // values twice would divide the rounding error by h^2 and lose most digits.
    const double fd2 = (nlrowfuncval(row, 1, c.x + h) - nlrowfuncval(row, 1, c.x - h)) / (2 * h);
    EXPECT_NEAR(fd1, c.d1, 1e-6 * (1 + std::fabs(c.d1)));
    EXPECT_NEAR(fd2, c.d2, 1e-6 * (1 + std::fabs(c.d2)));
    // The argument column of the row is column 1 of the point.
    const double point[] = {-100.0, c.x};
    // makerow uses argument column 1, so reading the -100 in column 0 by mistake would give
    // another result.
    EXPECT_EQ(nlrowfuncvalat(row, 0, point), nlrowfuncval(row, 0, c.x));
    nlrowfree(env, &row);
  }
  // An expression row has no univariate function, so nlrowfuncval answers 0 for it, although its
  // variable is given the value 2.
  nlrow *nl = nlrowof(V(0), 1);
  EXPECT_EQ(nlrowfuncval(nl, 0, 2.0), 0.0);
  nlrowfree(env, &nl);
}

TEST_F(nlrowtest, QueuedRowsReachTheModelDataAtUpdate) {
  ZLVmodel *m = newmodel(4);
  const arrays a = flat(N(NLOP_MULTIPLY, {V(2), V(3)}));
  ASSERT_EQ(nlrowaddv(m, "e", NLF_EXP, '=', 0, 1), 0);
  ASSERT_EQ(nlrowaddv(m, "n", NLROW_NL, '<', 1, -1, a.n(), a.opcode.data(), a.data.data(),
                      a.parent.data()),
            0);
  // The refused row must not disturb what is already queued. The list still holds two rows
  // afterwards, unlike the constraint store, where a failed add empties the queue.
  EXPECT_EQ(nlrowaddv(m, nullptr, NLF_SIGNPOW, '=', 0, 1, 0.5), 10024);
  int32_t count = -1;
  // Before the update the rows exist only in the pending changes. The model data answers null and
  // the count is overwritten with 0.
  EXPECT_EQ(nlrowmodelrows(m, &count), nullptr);
  EXPECT_EQ(count, 0);
  ASSERT_NE(m->pending->nlrows, nullptr);
  EXPECT_EQ(m->pending->nlrows->count, 2);

  ASSERT_EQ(ZLVupdatemodel(m), 0);
  nlrow *const *rows = nlrowmodelrows(m, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(nlrowtype(rows[0]), NLF_EXP);
  EXPECT_STREQ(rows[0]->name, "e");
  EXPECT_EQ(nlrowtype(rows[1]), NLROW_NL);
  EXPECT_EQ(nlrowsense(rows[1]), '<');
  EXPECT_EQ(exprcols(rows[1]), (std::vector<int32_t>{2, 3}));
  // After an update the queue may be gone altogether, lack a row list or hold an empty one. All
  // three mean that nothing is waiting.
  EXPECT_EQ(m->pending == nullptr || m->pending->nlrows == nullptr ||
                m->pending->nlrows->count == 0,
            true);

  // A second update appends behind the rows there are.
  ASSERT_EQ(nlrowqueueadd(m, 1, rows, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // The array is fetched again because an update that appends rows may have replaced it.
  rows = nlrowmodelrows(m, &count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(nlrowtype(rows[2]), NLF_EXP);
  // Queueing copies the row, so the new entry is an object of its own with the same type.
  EXPECT_NE(rows[2], rows[0]);

  // Writers hide names and restore them.
  nlrowhidenames(m);
  EXPECT_EQ(rows[0]->name, nullptr);
  nlrow *copy = nullptr;
  // A copy made while names are hidden gets no name and keeps none after the originals are
  // restored.
  ASSERT_EQ(nlrowcopy(env, &copy, rows[0]), 0);
  EXPECT_EQ(copy->name, nullptr);
  nlrowrestorenames(m);
  EXPECT_STREQ(rows[0]->name, "e");
  nlrowfree(env, &copy);

  // The EXP rows touch columns 0 and 1 and the product row has result 1 with variables 2 and 3, so
  // all four columns receive the mark 1024. Columns named by several rows are marked once and
  // cleared by one unmark call.
  std::vector<int32_t> flags(4, 0);
  nlrowmarkmodel(m, flags.data());
  EXPECT_EQ(flags, (std::vector<int32_t>{1024, 1024, 1024, 1024}));
  nlrowunmarkmodel(m, flags.data());
  EXPECT_EQ(flags, (std::vector<int32_t>(4, 0)));
}

TEST_F(nlrowtest, DiscardedChangesFreeTheQueuedRows) {
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(nlrowaddv(m, "e", NLF_EXP, '=', 0, 1), 0);
  // Discarding frees the row list and sets its pointer to null, but the pending structure itself
  // remains and is read on the next line.
  mdlpenddiscard(env, m->pending);
  EXPECT_EQ(m->pending->nlrows, nullptr);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  int32_t count = -1;
  nlrowmodelrows(m, &count);
  EXPECT_EQ(count, 0);
}

TEST_F(nlrowtest, ColumnDeletionRenumbersRowsOrRefusesForAUsedColumn) {
  ZLVmodel *m = newmodel(5);
  const arrays a = flat(N(NLOP_PLUS, {V(3), V(4)}));
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_SIN, '=', 1, 2), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLROW_NL, '=', 2, -1, a.n(), a.opcode.data(), a.data.data(),
                      a.parent.data()),
            0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  const int first[] = {0};
  // The deletion is only queued here, and the renumbering happens in the update. With column 0
  // gone, each higher index drops by one: the SIN row goes from columns 1 and 2 to 0 and 1, and
  // the expression from 3 and 4 to 2 and 3.
  ASSERT_EQ(ZLVdelvars(m, 1, first), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(m, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(nlrowresvar(rows[0]), 0);
  EXPECT_EQ(nlrowargvar(rows[0]), 1);
  EXPECT_EQ(nlrowresvar(rows[1]), 1);
  EXPECT_EQ(exprcols(rows[1]), (std::vector<int32_t>{2, 3}));

  // Column 3 (before: 4) is read by the expression: the deletion is refused, nothing moves.
  const int used[] = {3};
  ASSERT_EQ(ZLVdelvars(m, 1, used), 0);
  // ZLVdelvars accepts the request, since the conflict with the expression is found by the update.
  // A failed update must leave the column count and the rows as they were.
  EXPECT_EQ(ZLVupdatemodel(m), ZLV_ERROR_MODEL_MODIFICATION);
  int numvars = 0;
  ASSERT_EQ(ZLVgetintattr(m, "NumVars", &numvars), 0);
  EXPECT_EQ(numvars, 4);
  rows = nlrowmodelrows(m, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(exprcols(rows[1]), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(nlrowargvar(rows[0]), 1);
}

TEST_F(nlrowtest, WorkingModelTakesMovedRowsAndMarksTheirColumns) {
  auto w = std::make_unique<prewmodel>();
  std::vector<int32_t> flags(6, 0);
  flags[5] = 1;  // other bits survive
  // The working model marks columns directly in this vector's storage, so the vector must not be
  // resized while w points into it.
  w->colflags = flags.data();
  nlrow *rows[2] = {nullptr, nullptr};
  ASSERT_EQ(nlrownew(env, &rows[0], nullptr, NLF_COS, '=', 0, 1), 0);
  rows[1] = nlrowof(N(NLOP_DIVIDE, {V(3), V(5)}), 2);
  // The second argument takes just the COS row, so the flag for expression rows stays 0. The next
  // call appends both rows behind it and gives three in total, with the expression last.
  ASSERT_EQ(nlrowprecopy(env, w.get(), 1, rows), 0);
  EXPECT_EQ(w->nnlcons, 1);
  EXPECT_EQ(w->nlhastype6, 0);
  ASSERT_EQ(nlrowprecopy(env, w.get(), 2, rows), 0);
  ASSERT_EQ(w->nnlcons, 3);
  EXPECT_GE(w->nlconscap, 3);
  EXPECT_EQ(w->nlhastype6, 1);
  EXPECT_NE(w->nlcons[0], rows[0]);  // copies
  EXPECT_EQ(nlrowtype(w->nlcons[2]), NLROW_NL);
  // The rows use columns 0 to 3 and 5. Column 4 stays 0, and column 5 keeps its earlier bit, 1 +
  // 1024 = 1025.
  EXPECT_EQ(flags, (std::vector<int32_t>{1024, 1024, 1024, 1024, 0, 1025}));

  // Appending a list moves its rows and leaves it empty.
  nlrowlist *list = nullptr;
  ASSERT_EQ(nlrowlistnew(env, &list, 2), 0);
  ASSERT_EQ(nlrowlistaddv(env, list, nullptr, NLF_TAN, '=', 4, 4, 0.0), 0);
  nlrow *moved = list->rows[0];
  ASSERT_EQ(nlrowlistappend(env, list, w.get()), 0);
  EXPECT_EQ(list->count, 0);
  ASSERT_EQ(w->nnlcons, 4);
  // Unlike nlrowprecopy, the append hands over the row object itself, so the same pointer appears
  // in the working model. The emptied list still has to be freed by its owner.
  EXPECT_EQ(w->nlcons[3], moved);
  EXPECT_EQ(flags[4], 1024);
  nlrowlistfree(env, &list);

  // Unmarking removes the 1024 bit alone, which leaves the 1 in column 5. Marking again with a
  // count of 1 reaches just the first COS row and its columns 0 and 1.
  nlrowunmarkvars(w->nnlcons, w->nlcons, flags.data());
  EXPECT_EQ(flags, (std::vector<int32_t>{0, 0, 0, 0, 0, 1}));
  nlrowmarkvars(1, w->nlcons, flags.data());
  EXPECT_EQ(flags, (std::vector<int32_t>{1024, 1024, 0, 0, 0, 1}));

  nlrowprefree(env, w.get());
  EXPECT_EQ(w->nnlcons, 0);
  EXPECT_EQ(w->nlcons, nullptr);
  // The working model received copies of these two rows, so the originals are still the test's to
  // free after nlrowprefree.
  nlrowfree(env, &rows[0]);
  nlrowfree(env, &rows[1]);
}

TEST_F(nlrowtest, RowsBecomeGeneralConstraintsOfTheTarget) {
  ZLVmodel *m = newmodel(4);
  nlrow *rows[4] = {};
  rows[0] = nlrowof(N(NLOP_PLUS, {V(1), V(2)}), 0, "sum");
  ASSERT_EQ(nlrownew(env, &rows[1], "e", NLF_EXPA, '=', 3, 2, 2.0), 0);
  ASSERT_EQ(makerow(env, &rows[2], NLF_POLY, 0, "p"), 0);  // y0 = x1^2 - 2
  ASSERT_EQ(nlrownew(env, &rows[3], nullptr, NLF_EXP, '<', 3, 1), 0);
  // Four rows go in, three equations and one inequality. The equations become general constraints
  // 0 to 2 in the order of the array.
  ASSERT_EQ(nlrowcopytogc(m, 4, rows), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  int numgc = 0;
  ASSERT_EQ(ZLVgetintattr(m, "NumGenConstrs", &numgc), 0);
  ASSERT_EQ(numgc, 3);
  int res = -1, nnodes = -1;
  // Null arrays ask for the node count alone. The sum of two variables has three nodes.
  ASSERT_EQ(ZLVgetgenconstrNL(m, 0, &res, &nnodes, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(res, 0);
  EXPECT_EQ(nnodes, 3);
  int x = -1, y = -1;
  double a = 0;
  ASSERT_EQ(ZLVgetgenconstrExpA(m, 1, &x, &y, &a), 0);
  // In the general constraint x is the argument column and y the result column, the reverse of the
  // order in which nlrownew takes them.
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 3);
  EXPECT_EQ(a, 2.0);
  int plen = -1;
  ASSERT_EQ(ZLVgetgenconstrPoly(m, 2, &x, &y, &plen, nullptr), 0);
  EXPECT_EQ(plen, 3);
  double value = 0;
  // Constraints made from function rows must also carry their function attributes, read here for
  // the EXPA constraint at index 1.
  ASSERT_EQ(ZLVgetdblattrelement(m, "FuncPieceLength", 1, &value), 0);
  EXPECT_EQ(value, 0.01);
  ASSERT_EQ(ZLVgetintattrelement(m, "FuncNonlinear", 1, &x), 0);
  EXPECT_EQ(x, 1);
  // A general constraint is an equation: the inequality row stays a row of its own.
  int32_t count = 0;
  nlrow *const *kept = nlrowmodelrows(m, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(nlrowsense(kept[0]), '<');
  // nlrowcopytogc leaves its input alone, so the four source rows are still owned here.
  for (nlrow *&r : rows) nlrowfree(env, &r);
}

TEST_F(nlrowtest, ModelLevelAnswers) {
  ZLVmodel *m = newmodel(3);
  EXPECT_EQ(nlhasnlrow(m), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 0, 1), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // A function row does not count as an expression row. The answer changes to 1 once the SQUARE
  // row has reached the model data.
  EXPECT_EQ(nlhasnlrow(m), 0);
  const arrays a = flat(N(NLOP_SQUARE, {V(1)}));
  ASSERT_EQ(nlrowaddv(m, nullptr, NLROW_NL, '=', 2, -1, a.n(), a.opcode.data(), a.data.data(),
                      a.parent.data()),
            0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(nlhasnlrow(m), 1);
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(m, &count);
  EXPECT_EQ(nlrowsize(count, rows), 2 + 3);
  EXPECT_EQ(nlonlyfuncgc(m), 1);
}

}  // namespace
}  // namespace zelvon::test

namespace zelvon::test {
namespace {

TEST_F(nlrowtest, ModelCopyCarriesTheRows) {
  ZLVmodel *m = newmodel(3);
  ASSERT_EQ(nlrowaddv(m, "e", NLF_EXP, '=', 0, 1), 0);
  ASSERT_EQ(nlrowaddv(m, "p", NLF_POW, '>', 2, 1, 2.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ZLVmodel *copy = ZLVcopymodel(m);
  ASSERT_NE(copy, nullptr);
  // The copy joins the fixture's model list and is not freed in this test.
  models.push_back(copy);
  int numgc = 0;
  ASSERT_EQ(ZLVgetintattr(copy, "NumGenConstrs", &numgc), 0);
  // Copying a model splits its rows: the equation turns into a general constraint, while the '>'
  // row stays a row and becomes the only one left in the copy.
  EXPECT_EQ(numgc, 1);
  int x = -1, y = -1;
  ASSERT_EQ(ZLVgetgenconstrExp(copy, 0, &x, &y), 0);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 0);
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(copy, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(nlrowtype(rows[0]), NLF_POW);
  EXPECT_EQ(nlrowsense(rows[0]), '>');
  EXPECT_STREQ(rows[0]->name, "p");
}

}  // namespace
}  // namespace zelvon::test

namespace zelvon::test {
namespace {

// The local nonlinear path is taken only under OptimalityTarget 1; a non-convex QP takes it
// exactly when NonConvex is 2.
TEST_F(nlrowtest, LocalNonlinearPathOfANonConvexQp) {
  ZLVmodel *m = newmodel(2);
  const int r[] = {0}, c[] = {0};
  const double v[] = {-1.0};
  // A single term -x0^2 makes the quadratic objective non-convex.
  ASSERT_EQ(ZLVaddqpterms(m, 1, r, c, v), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ZLVenv *menv = ZLVgetenv(m);
  struct cse {
    int target, nonconvex, expected;
  };
  for (const cse &k : {cse{1, 2, 1}, cse{1, 1, 0}, cse{0, 2, 0}, cse{-1, 2, 0}}) {
    // The parameters are set on the model's own environment and keep their values between rounds,
    // so both are written for each case.
    ASSERT_EQ(ZLVsetintparam(menv, "OptimalityTarget", k.target), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "NonConvex", k.nonconvex), 0);
    EXPECT_EQ(nluselocalnlp(m), k.expected) << k.target << " " << k.nonconvex;
  }
}

}  // namespace
}  // namespace zelvon::test
