// Infix text of expressions: renderings per operator, brackets, line breaking with a prefix, the
// refusals, and the diagnostic print with its pieces and node table.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "expr/exprtest.h"
#include "nonlinear/expr/nlprint.h"
#include "runtime/memory.h"

namespace zelvon::test {
namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// Each case goes through print, so one string comparison covers both outcomes: the rendered text,
// or "#" and the return code, as in "#10003". The defaults give one unbroken line without a
// prefix, and with no model the columns read x0, x1 and so on.
class NlPrint : public exprfixture {
 protected:
  // The text of a tree, or "#<code>" when the formatter fails.
  std::string print(const arrays &a, const char *prefix = "", int width = -1,
                    ZLVmodel *model = nullptr) {
    // Starts null so that the failure branch can check that a refused call leaves no buffer
    // behind.
    char *out = nullptr;
    const int rc = nlexprtostr(env, model, prefix, width, a.n(), a.opcode.data(), a.data.data(),
                               a.parent.data(), &out);
    if (rc != 0) {
      EXPECT_EQ(out, nullptr);
      return "#" + std::to_string(rc);
    }
    // The text is copied first because the caller must release the formatter's buffer, through the
    // same environment.
    std::string s(out);
    envfree(env, out);
    return s;
  }
};

// Brackets follow nesting, not precedence: the quotient in "x1 - (x2 / x3)" keeps its pair
// although arithmetic does not need it. A function's own parentheses suffice for a lone argument,
// as in "exp(sin(x1 / x2))", whereas signpow still brackets a sum in its first argument. Sums and
// products with fewer than two operands switch to prefix form, "+()" or "*(x1 + x2)".
TEST_F(NlPrint, Renderings) {
  struct printcase {
    const char *name;
    tree t;
    const char *text;
  } cases[] = {
      {"sum of sine and product",
       N(NLOP_PLUS, {N(NLOP_SIN, {V(3)}), N(NLOP_MULTIPLY, {C(2.5), V(0)})}),
       "sin(x3) + (2.5 * x0)"},
      {"root minus over a quotient", N(NLOP_MINUS, {V(1), N(NLOP_DIVIDE, {V(2), V(3)})}),
       "x1 - (x2 / x3)"},
      {"signpow", N(NLOP_SIGNPOW, {V(1), C(3)}), "signpow(x1,3)"},
      {"integral constant", C(3), "3"},
      {"fractional constant", C(0.1), "0.1"},
      {"infinite constant", C(Inf), "inf"},
      {"large constant", C(3e9), "3000000000"},
      {"minus below a plus", N(NLOP_PLUS, {N(NLOP_MINUS, {V(1), V(2)}), V(3)}), "(x1 - x2) + x3"},
      {"empty product beside a column", N(NLOP_PLUS, {V(1), N(NLOP_MULTIPLY, {})}), "x1 + *()"},
      {"empty sum", N(NLOP_PLUS, {}), "+()"},
      {"lone plus", N(NLOP_PLUS, {V(1)}), "+(x1)"},
      {"lone product of a sum", N(NLOP_MULTIPLY, {N(NLOP_PLUS, {V(1), V(2)})}), "*(x1 + x2)"},
      {"negated sum below a product",
       N(NLOP_MULTIPLY, {N(NLOP_UMINUS, {N(NLOP_PLUS, {V(1), V(2)})}), V(0)}), "-(x1 + x2) * x0"},
      {"three-way sum", N(NLOP_PLUS, {V(1), V(2), V(3)}), "x1 + x2 + x3"},
      {"powers",
       N(NLOP_PLUS, {N(NLOP_POW, {V(1), C(2)}), N(NLOP_POWCONSTEXP, {V(2), C(3)}),
                     N(NLOP_POWCONSTBASE, {C(2), V(3)})}),
       "(x1 ^ 2) + (x2^3) + (2^x3)"},
      {"unary functions",
       N(NLOP_PLUS,
         {N(NLOP_SQUARE, {V(0)}), N(NLOP_SQRT, {V(0)}), N(NLOP_COS, {V(0)}), N(NLOP_TAN, {V(0)}),
          N(NLOP_EXP, {V(0)}), N(NLOP_LOG, {V(0)}), N(NLOP_LOG2, {V(0)}), N(NLOP_LOG10, {V(0)}),
          N(NLOP_LOGISTIC, {V(0)}), N(NLOP_TANH, {V(0)}), N(NLOP_UMINUS, {C(-3)})}),
       "sqr(x0) + sqrt(x0) + cos(x0) + tan(x0) + exp(x0) + log(x0) + log2(x0) + log10(x0) + "
       "logistic(x0) + tanh(x0) + -(-3)"},
      {"nested functions", N(NLOP_EXP, {N(NLOP_SIN, {N(NLOP_DIVIDE, {V(1), V(2)})})}),
       "exp(sin(x1 / x2))"},
      {"signpow of a sum", N(NLOP_SIGNPOW, {N(NLOP_PLUS, {V(1), V(2)}), C(1.5)}),
       "signpow((x1 + x2),1.5)"},
  };
  for (const auto &c : cases) EXPECT_EQ(print(flat(c.t)), c.text) << c.name;
}

TEST_F(NlPrint, LineBreaking) {
  // With width 10 the two-character prefix counts towards the limit. "  x1 + x2" has 9 characters
  // and another " + " would make 12, so the operator opens the next line. That line, "   + x3 + ",
  // has exactly 10, which is still allowed, and its trailing blank stays.
  const arrays sum = flat(N(NLOP_PLUS, {V(1), V(2), V(3), V(4)}));
  const std::string text = print(sum, "  ", 10);
  EXPECT_EQ(text, "  x1 + x2\n   + x3 + \n  x4");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 10u) << line;
    EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
  }
  // Widths below 4 count as 4; a token longer than the width stands alone.
  EXPECT_EQ(print(flat(N(NLOP_PLUS, {V(1), V(2)})), "", 0), "x1\n + \nx2");
  // After the six-character x12345 the operator takes 3 of the 4 places, so x2 no longer fits
  // beside it and gets its own line.
  EXPECT_EQ(print(flat(N(NLOP_PLUS, {V(12345), V(2)})), "", 4), "x12345\n + \nx2");
  // A negative width is one line; an over-long prefix counts as empty.
  EXPECT_EQ(print(sum, "// ", -1), "// x1 + x2 + x3 + x4");
  EXPECT_EQ(print(flat(V(7)), std::string(255, 'p').c_str(), -1), "x7");
}

TEST_F(NlPrint, Refusals) {
  arrays bad = flat(N(NLOP_PLUS, {V(1), V(2)}));
  // Node 1 is the first operand; codes on both sides of the valid range must be refused.
  bad.opcode[1] = 22;
  EXPECT_EQ(print(bad), "#10003");
  bad.opcode[1] = -1;
  EXPECT_EQ(print(bad), "#10003");
  arrays orphan = flat(N(NLOP_PLUS, {V(1), V(2)}));
  // The tree has nodes 0 to 2, so parent 5 points past the end.
  orphan.parent[2] = 5;
  EXPECT_EQ(print(orphan), "#10003");
  arrays forest = flat(N(NLOP_PLUS, {V(1), V(2)}));
  // A second node with parent -1 makes two roots.
  forest.parent[2] = -1;
  EXPECT_EQ(print(forest), "#10003");
  char *out = nullptr;
  const int32_t op = NLOP_CONSTANT, par = -1;
  const double d = 1;
  // The arrays hold a single node, so the count has to be rejected before any node is read. An
  // excessive count has its own code, unlike the zero count below.
  EXPECT_EQ(nlexprtostr(env, nullptr, "", -1, 1000000001, &op, &d, &par, &out), 10025);
  EXPECT_EQ(nlexprtostr(env, nullptr, "", -1, 0, &op, &d, &par, &out), 10003);
  EXPECT_EQ(out, nullptr);
}

TEST_F(NlPrint, ColumnNamesFromTheModel) {
  ZLVmodel *model = nullptr;
  char alpha[] = "alpha", beta[] = "beta";
  char *names[] = {alpha, beta};
  ASSERT_EQ(ZLVnewmodel(env, &model, "m", 2, nullptr, nullptr, nullptr, nullptr, names), 0);
  EXPECT_EQ(print(flat(N(NLOP_MULTIPLY, {V(0), N(NLOP_LOG, {V(1)})})), "", -1, model),
            "alpha * log(beta)");
  ZLVfreemodel(model);
}

TEST_F(NlPrint, DiagnosticPrint) {
  // 40 terms "x10 + x11 + ..." give a text of about 240 characters.
  tree sum = N(NLOP_PLUS, {});
  for (int j = 10; j < 50; ++j) sum.kids.push_back(V(j));
  arrays a = flat(sum);
  // The record takes parent before data, the reverse of the nlexprtostr arguments. It only points
  // into a, which must outlive it.
  nlexpr rec{a.n(), a.opcode.data(), a.parent.data(), a.data.data(), 1};
  log.clear();
  ASSERT_EQ(nlexprprint(env, &rec, 1, 0), 0);
  std::istringstream lines(logged());
  std::vector<std::string> pieces;
  std::string joined;
  for (std::string line; std::getline(lines, line);) {
    // The output ends in an empty line, which is not a piece.
    if (line.empty()) continue;
    ASSERT_EQ(line.rfind("   ", 0), 0u) << line;
    pieces.push_back(line.substr(3));
    // A break replaces one blank, so joining the pieces with single blanks must give back the
    // one-line text.
    joined += (joined.empty() ? "" : " ") + line.substr(3);
  }
  ASSERT_GE(pieces.size(), 2u);
  // The last piece is exempt because it holds whatever is left.
  for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_GE(pieces[i].size(), 85u) << pieces[i];
  EXPECT_EQ(joined, print(a));
  EXPECT_EQ(logged().substr(logged().size() - 2), "\n\n");

  const arrays small = flat(N(NLOP_SIN, {V(3)}));
  // The record's pointers are not const while small is, hence the casts.
  nlexpr srec{small.n(), const_cast<int32_t *>(small.opcode.data()),
              const_cast<int32_t *>(small.parent.data()), const_cast<double *>(small.data.data()),
              1};
  log.clear();
  ASSERT_EQ(nlexprprint(env, &srec, 0, 1), 0);
  // With the two flags swapped only the node table appears. Its second row is x3: data holds the
  // column index 3 and parent 0 is the sine, whose own parent is -1 as the root.
  EXPECT_EQ(logged(),
            "      node     opcode       data     parent\n"
            "         0,          9          0         -1\n"
            "         1,          1          3          0\n");
}

}  // namespace
}  // namespace zelvon::test
