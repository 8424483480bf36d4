// The expression record: the operator table, validation of caller expressions with its codes,
// messages and log lines, the record's primitive operations and hashing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "expr/exprtest.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlexpr.h"
#include "runtime/errors.h"

namespace zelvon::test {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(NlOpcodeTable, RowsAndLookups) {
  // The valid codes are therefore 0 to 21, and the name lookup below must return null on both
  // sides of that range.
  EXPECT_EQ(nlopcodecount(), 22);
  EXPECT_STREQ(opcodelookup[NLOP_PLUS].symbol, " + ");
  // The same bound limits the number of nodes in an expression: the validation table refuses a
  // count of 2000000001.
  EXPECT_EQ(opcodelookup[NLOP_PLUS].maxchildren, 2000000000);
  EXPECT_EQ(opcodelookup[NLOP_MINUS].minchildren, 2);
  EXPECT_EQ(opcodelookup[NLOP_UMINUS].maxchildren, 1);
  EXPECT_EQ(opcodelookup[NLOP_CONSTANT].maxchildren, 0);
  EXPECT_STREQ(opcodelookup[NLOP_POW].symbol, " ^ ");
  EXPECT_STREQ(opcodelookup[NLOP_POWCONSTEXP].symbol, "^");
  struct {
    const char *name;
    int op;
  } names[] = {{"POW", 12},      {"pow", -1},   {"CONSTANT", 0}, {"SIGNPOW", 19},
               {"LOGISTIC", 17}, {"LOG10", 16}, {"TANH", 18},    {"", -1}};
  // Lookup is case-sensitive and gives -1 for an unknown or empty name. It doesn't invert the
  // code-to-name direction: codes 20 and 21 are also called POW, yet looking up POW gives 12.
  for (const auto &c : names) EXPECT_EQ(nlopcodebyname(c.name), c.op) << c.name;
  EXPECT_STREQ(nlopcodename(0), "CONSTANT");
  EXPECT_STREQ(nlopcodename(20), "POW");
  EXPECT_STREQ(nlopcodename(21), "POW");
  EXPECT_EQ(nlopcodename(22), nullptr);
  EXPECT_EQ(nlopcodename(-1), nullptr);
}

// One validation case: the expression (arrays, possibly with an overriding count or null
// arrays), the columns usable, the expected code, the expected error text (nullopt: the text
// set before the check stays) and text the log must contain.
struct checkcase {
  const char *name;
  arrays expr;
  int32_t ncols;
  int code;
  std::optional<std::string> message;
  std::string log;
  std::optional<int32_t> n = std::nullopt;
  bool nullarrays = false;
  const char *what = "nonlinear constraint";
};

// gtest finds this function by argument-dependent lookup and prints the case name in place of the
// whole structure.
void PrintTo(const checkcase &c, std::ostream *os) { *os << c.name; }

// Takes the three arrays as they are, so a case can hold parents, opcodes or data that no
// well-formed tree would flatten to, such as a node that is its own parent.
arrays raw(std::vector<int32_t> op, std::vector<double> data, std::vector<int32_t> parent) {
  return {std::move(op), std::move(data), std::move(parent)};
}

// This text is in place before each table check. A case that expects it afterwards shows that the
// check left the error text alone, which holds for accepted expressions and also for a wrong
// number of children, where only the code reports the failure.
const char *const kEarlier = "Problem adding constraints";

// An index error has two codes. A value too large for a 32-bit integer, infinite or NaN gives
// 10003, while one that converts but lies outside the columns gives 10006. With 4 columns, 3.7 is
// cut to 3 and passes, 4 and -1 give 10006, and 1e10 gives 10003.
std::vector<checkcase> checkcases() {
  // Flattens in preorder to six nodes: PLUS, SIN, variable 3, MULTIPLY, 2.5, variable 0, with
  // parents -1, 0, 1, 0, 3, 3. The highest column is 3, so 4 is the smallest column count that
  // accepts it.
  const tree example = N(NLOP_PLUS, {N(NLOP_SIN, {V(3)}), N(NLOP_MULTIPLY, {C(2.5), V(0)})});
  return {
      {"Example", flat(example), 4, 0, kEarlier, ""},
      {"SingleConstant", flat(C(7)), 0, 0, kEarlier, ""},
      {"EmptyPlus", flat(N(NLOP_PLUS, {})), 0, 0, kEarlier, ""},
      {"EmptyMultiply", flat(N(NLOP_MULTIPLY, {})), 0, 0, kEarlier, ""},
      {"NoNodes", flat(C(1)), 1, 10003, "no nodes in nonlinear objective",
       "Error: no nodes in nonlinear objective", 0, false, "nonlinear objective"},
      {"NegativeCount", flat(C(1)), 1, 10003, "no nodes in nonlinear constraint",
       "Error: no nodes in nonlinear constraint", -5},
      {"TooManyNodes", flat(C(1)), 1, 10025, ">2B nodes in nonlinear constraint",
       "Error: >2B nodes  in nonlinear constraint", 2000000001},
      {"NullArrays", flat(C(1)), 1, 10002, "NULL arguments in general constraint NL g1",
       "Error: NULL arguments in general constraint NL g1", std::nullopt, true,
       "general constraint NL g1"},
      {"RootNotFirst", raw({NLOP_CONSTANT}, {1}, {0}), 1, 10003,
       "first node must be root in nonlinear objective",
       "Error: first node must be root in general constraint NL", std::nullopt, false,
       "nonlinear objective"},
      {"ParentNotBefore", raw({NLOP_UMINUS, NLOP_CONSTANT}, {0, 1}, {-1, 1}), 1, 10006,
       "invalid parent index in nonlinear constraint (node 1)",
       "Error: invalid parent index in nonlinear constraint (node 1)"},
      {"SecondRoot", raw({NLOP_UMINUS, NLOP_CONSTANT}, {0, 1}, {-1, -1}), 1, 10006,
       "invalid parent index in nonlinear constraint (node 1)",
       "Error: invalid parent index in nonlinear constraint (node 1)"},
      {"OpcodeTooLarge", raw({NLOP_UMINUS, 22}, {0, 1}, {-1, 0}), 1, 10003,
       "invalid opcode in nonlinear constraint (node 1)",
       "Error: invalid opcode in nonlinear constraint (node 1)"},
      {"OpcodeNegative", raw({-1}, {0}, {-1}), 1, 10003,
       "invalid opcode in nonlinear constraint (node 0)",
       "Error: invalid opcode in nonlinear constraint (node 0)"},
      {"NaNConstant", flat(N(NLOP_PLUS, {V(0), C(NaN)})), 1, 10003,
       "double value is NaN in nonlinear constraint (node 2)",
       "Error: double value is NaN in nonlinear constraint (node 2)"},
      {"NaNIgnoredOnOperator", raw({NLOP_UMINUS, NLOP_VARIABLE}, {NaN, 0}, {-1, 0}), 1, 0, kEarlier,
       ""},
      {"FractionalIndexTruncated", raw({NLOP_VARIABLE}, {3.7}, {-1}), 4, 0, kEarlier, ""},
      {"IndexAtColumnCount", flat(N(NLOP_SIN, {V(4)})), 4, 10006,
       "invalid variable index in nonlinear constraint (node 1)",
       "Error: invalid variable index in nonlinear constraint (node 1)"},
      {"NegativeIndex", flat(V(-1)), 4, 10006,
       "invalid variable index in nonlinear constraint (node 0)",
       "Error: invalid variable index in nonlinear constraint (node 0)"},
      {"HugeIndex", raw({NLOP_VARIABLE}, {1e10}, {-1}), 4, 10003,
       "invalid variable index in nonlinear constraint (node 0)",
       "Error: invalid variable index in nonlinear constraint (node 0)"},
      {"InfiniteIndex", raw({NLOP_VARIABLE}, {Inf}, {-1}), 4, 10003,
       "invalid variable index in nonlinear constraint (node 0)",
       "Error: invalid variable index in nonlinear constraint (node 0)"},
      {"NaNIndex", raw({NLOP_VARIABLE}, {NaN}, {-1}), 4, 10003,
       "invalid variable index in nonlinear constraint (node 0)",
       "Error: invalid variable index in nonlinear constraint (node 0)"},
      {"SignpowHalf", flat(N(NLOP_SIGNPOW, {V(0), C(0.5)})), 1, 10024,
       "SIGNPOW exponent should be a constant >= 1 in nonlinear constraint", ""},
      {"SignpowVariableExponent", flat(N(NLOP_SIGNPOW, {V(0), V(1)})), 2, 10024,
       "SIGNPOW exponent should be a constant >= 1 in nonlinear constraint", ""},
      {"SignpowConstantBase", flat(N(NLOP_SIGNPOW, {C(2), V(0)})), 1, 10024,
       "SIGNPOW exponent should be a constant >= 1 in nonlinear constraint", ""},
      {"SignpowOne", flat(N(NLOP_SIGNPOW, {V(0), C(1)})), 1, 0, kEarlier, ""},
      {"SignpowNested", flat(N(NLOP_SIGNPOW, {N(NLOP_EXP, {V(0)}), C(3)})), 1, 0, kEarlier, ""},
      {"MinusOneChild", flat(N(NLOP_MINUS, {V(0)})), 1, 10003, kEarlier, ""},
      {"UminusTwoChildren", flat(N(NLOP_UMINUS, {V(0), C(1)})), 1, 10003, kEarlier, ""},
      {"DivideThreeChildren", flat(N(NLOP_DIVIDE, {V(0), C(1), C(2)})), 1, 10003, kEarlier, ""},
      {"ConstantWithChild", raw({NLOP_CONSTANT, NLOP_CONSTANT}, {1, 2}, {-1, 0}), 1, 10003,
       kEarlier, ""},
      {"NotPreorder",
       raw({NLOP_PLUS, NLOP_UMINUS, NLOP_CONSTANT, NLOP_CONSTANT}, {0, 0, 1, 2}, {-1, 0, 0, 1}), 1,
       10003, kEarlier, ""},
  };
}

// The fixture supplies the environment with its error text and log. WithParamInterface adds the
// parameter to it without bringing in a second test base class.
class NlexprCheck : public exprfixture, public ::testing::WithParamInterface<checkcase> {};

TEST_P(NlexprCheck, CodeMessageAndLog) {
  const checkcase &c = GetParam();
  std::vector<int32_t> opcode = c.expr.opcode;
  std::vector<double> data = c.expr.data;
  std::vector<int32_t> parent = c.expr.parent;
  // Has to come before the check, as the cases that expect the text to survive compare against it.
  seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 0, "%s", kEarlier);
  // The override can disagree with the arrays. With a count of 2000000001 over a single node, the
  // check must refuse the count before it walks the nodes. For the null case, a missing opcode
  // array alone is enough.
  const int32_t n = c.n.value_or(c.expr.n());
  const int rc = nlexprcheck(env, c.ncols, n, c.nullarrays ? nullptr : opcode.data(), data.data(),
                             parent.data(), c.what);
  EXPECT_EQ(rc, c.code);
  EXPECT_EQ(message(), c.message.value_or(kEarlier));
  if (c.log.empty()) {
    EXPECT_EQ(logged(), "");
  } else {
    EXPECT_EQ(logged(), c.log);
  }
  // The inputs are left as they were.
  EXPECT_EQ(opcode, c.expr.opcode);
  // The same comparison on the data would fail for the NaN cases, as NaN differs from itself. The
  // small-constant test below compares data instead.
  EXPECT_EQ(parent, c.expr.parent);
}

// The case name becomes part of the test name, so it must be unique in the table and use only
// characters that gtest accepts there.
INSTANTIATE_TEST_SUITE_P(Table, NlexprCheck, ::testing::ValuesIn(checkcases()),
                         [](const auto &info) { return std::string(info.param.name); });

using NlexprCheckWarnings = exprfixture;

// The limit is strict: 1e-14 warns, 1e-13 does not, and a zero of either sign is not counted as
// small. The whole text is compared, so a second warning for the expression with two small
// constants would fail.
TEST_F(NlexprCheckWarnings, SmallConstantsWarnOncePerExpression) {
  const std::string warning =
      "Warning: small constant(s) (< 1e-13) in nonlinear objective will be treated as zero\n";
  struct {
    tree expr;
    int warnings;
  } cases[] = {
      {N(NLOP_PLUS, {V(0), C(1e-14)}), 1},
      {N(NLOP_PLUS, {C(1e-14), C(-3e-14), V(0)}), 1},
      {N(NLOP_PLUS, {V(0), C(-0.0)}), 0},
      {N(NLOP_PLUS, {V(0), C(1e-13)}), 0},
  };
  for (const auto &c : cases) {
    // Without this, a warning from one case would still be in the log when the next one is
    // compared.
    log.clear();
    const arrays a = flat(c.expr);
    ASSERT_EQ(nlexprcheck(env, 1, a.n(), a.opcode.data(), a.data.data(), a.parent.data(),
                          "nonlinear objective"),
              0);
    EXPECT_EQ(logged(), c.warnings ? warning : "");
    // The value is kept as given.
    EXPECT_EQ(a.data, flat(c.expr).data);
  }
}

// An error text is already set, and the check must replace it instead of keeping the first one. No
// columns are needed, because the single node is a constant.
TEST_F(NlexprCheckWarnings, ForcedMessageReplacesEarlierText) {
  seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 0, "Double value is Nan.");
  const arrays a = flat(C(NaN));
  EXPECT_EQ(nlexprcheck(env, 0, 1, a.opcode.data(), a.data.data(), a.parent.data(), "x"), 10003);
  EXPECT_EQ(message(), "double value is NaN in x (node 0)");
}

TEST_F(NlexprCheckWarnings, SignpowTestAlone) {
  const arrays bad = flat(N(NLOP_SIGNPOW, {V(0), C(0.5)}));
  // A count of 0 passes although the arrays hold a bad exponent, so the count alone decides how
  // many nodes are looked at.
  EXPECT_EQ(nlexprchecksignpow(env, 0, bad.opcode.data(), bad.data.data(), bad.parent.data(), "e"),
            0);
  EXPECT_EQ(
      nlexprchecksignpow(env, bad.n(), bad.opcode.data(), bad.data.data(), bad.parent.data(), "e"),
      10024);
  EXPECT_EQ(message(), "SIGNPOW exponent should be a constant >= 1 in e");
}

using NlexprRecord = exprfixture;

TEST_F(NlexprRecord, NewCopyViewFree) {
  const arrays a = flat(N(NLOP_PLUS, {N(NLOP_SIN, {V(3)}), N(NLOP_MULTIPLY, {C(2.5), V(0)})}));
  nlexpr *rec = nullptr;
  ASSERT_EQ(nlexprnew(env, &rec, a.n(), a.opcode.data(), a.data.data(), a.parent.data()), 0);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(nlexprlen(rec), 6);
  EXPECT_EQ(rec->view, 0);
  int32_t n = 0;
  int32_t *op = nullptr;
  int32_t *par = nullptr;
  double *dat = nullptr;
  nlexprget(rec, &n, &op, &dat, &par);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(std::vector<int32_t>(op, op + n), a.opcode);
  EXPECT_EQ(std::vector<int32_t>(par, par + n), a.parent);
  EXPECT_EQ(std::vector<double>(dat, dat + n), a.data);
  // The record holds its own copies, so the caller may change or release its arrays afterwards.
  EXPECT_NE(op, a.opcode.data());
  // Each output of the getter is optional, and null skips it.
  nlexprget(rec, nullptr, nullptr, nullptr, nullptr);

  nlexpr *copy = reinterpret_cast<nlexpr *>(&n);  // the copy nulls the slot first
  ASSERT_EQ(nlexprcopy(env, &copy, rec), 0);
  // Node 4 is the constant 2.5. Changing it in the source must not show in the copy, which proves
  // that the arrays are not shared.
  rec->data[4] = 9.0;
  EXPECT_EQ(copy->data[4], 2.5);
  EXPECT_EQ(copy->view, 0);

  // A view of the product: nodes 3..5 with the parents of the whole expression.
  nlexprview(env, copy, rec, 3, 6);
  // A view borrows its arrays from the source and is valid only as long as the source is. The
  // range is half open, so 3 to 6 covers three nodes.
  EXPECT_EQ(copy->view, 1);
  EXPECT_EQ(nlexprlen(copy), 3);
  EXPECT_EQ(copy->opcode, rec->opcode + 3);
  // Parents keep the numbering of the whole expression. The constant is node 1 of the view but its
  // parent reads 3, so code that walks a view must subtract the start, here 3, to get the local
  // position 0.
  EXPECT_EQ(copy->parent[1], 3);
  // An empty range gives length -1 and null arrays, not length 0.
  nlexprview(env, copy, rec, 2, 2);
  EXPECT_EQ(nlexprlen(copy), -1);
  EXPECT_EQ(copy->opcode, nullptr);
  nlexprfree(env, &copy);
  EXPECT_EQ(copy, nullptr);
  // Freeing an already null slot has to be harmless.
  nlexprfree(env, &copy);

  nlexpr *view = nullptr;
  // An empty record is enough to hold a view, since the view brings no arrays of its own.
  ASSERT_EQ(nlexprnewempty(env, &view), 0);
  nlexprview(env, view, rec, 0, 2);
  nlexprfree(env, &view);  // borrowed arrays stay with rec
  EXPECT_EQ(rec->opcode[1], NLOP_SIN);

  // Shortens the expression by changing the stored count. The record must still be freed normally
  // afterwards.
  nlexprsetlen(rec, 3);
  EXPECT_EQ(nlexprlen(rec), 3);
  nlexprfree(env, &rec);
  EXPECT_EQ(rec, nullptr);
  // A null record reports the same length as an empty view, so -1 alone does not tell the two
  // apart.
  EXPECT_EQ(nlexprlen(nullptr), -1);
}

TEST_F(NlexprRecord, EmptyRecords) {
  // The record stores a count of zero or below as given, allocates no arrays for it and carries it
  // through a copy. Refusing such counts is the work of nlexprcheck.
  for (int32_t n : {0, -3}) {
    nlexpr *rec = nullptr;
    ASSERT_EQ(nlexprnew(env, &rec, n, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(nlexprlen(rec), n);
    EXPECT_EQ(rec->opcode, nullptr);
    EXPECT_EQ(rec->data, nullptr);
    nlexpr *copy = nullptr;
    ASSERT_EQ(nlexprcopy(env, &copy, rec), 0);
    EXPECT_EQ(nlexprlen(copy), n);
    EXPECT_EQ(copy->parent, nullptr);
    nlexprfree(env, &copy);
    nlexprfree(env, &rec);
  }
  nlexpr *rec = nullptr;
  ASSERT_EQ(nlexprnewempty(env, &rec), 0);
  EXPECT_EQ(nlexprlen(rec), 0);
  EXPECT_EQ(rec->view, 0);
  nlexprfree(env, &rec);
}

TEST_F(NlexprRecord, OutOfMemoryLeavesNothingAllocated) {
  const arrays a = flat(N(NLOP_PLUS, {V(0), V(1), V(2)}));
  nlexpr *rec = nullptr;
  ASSERT_EQ(nlexprnew(env, &rec, a.n(), a.opcode.data(), a.data.data(), a.parent.data()), 0);
  // Taken while one record is alive, as the balance that must be reached again after the refused
  // calls. The limit is lowered only after this record exists, or its own allocation would fail.
  const int64_t held = inuse();
  env->par[P_MemLimit].d = 1e-9;  // one byte: every further block is refused
  // The slot shares its pointer with rec, so its change can be observed without losing the record.
  // On failure the two creating calls leave it as it was, while the copy has already set it to
  // null.
  nlexpr *slot = rec;
  EXPECT_EQ(nlexprnew(env, &slot, a.n(), a.opcode.data(), a.data.data(), a.parent.data()), 10001);
  EXPECT_EQ(slot, rec) << "the slot is untouched";
  EXPECT_EQ(nlexprnewempty(env, &slot), 10001);
  EXPECT_EQ(nlexprcopy(env, &slot, rec), 10001);
  EXPECT_EQ(slot, nullptr);
  double value = 42.0;
  const std::vector<double> x = {1, 2, 3};
  EXPECT_EQ(nlevalarrays(env, a.n(), a.opcode.data(), a.data.data(), a.parent.data(), x.data(),
                         &value, nullptr),
            10001);
  // A failed evaluation must not write its result, so the caller's earlier value stays.
  EXPECT_EQ(value, 42.0);
  int32_t count = -1;
  EXPECT_EQ(nlexprtermcount(env, a.n(), a.opcode.data(), a.parent.data(), &count), 10001);
  // The expression is valid, yet the check needs working memory of its own and can fail for lack
  // of it. Callers can't read every nonzero code as a bad expression.
  EXPECT_EQ(nlexprcheck(env, 3, a.n(), a.opcode.data(), a.data.data(), a.parent.data(), "e"),
            10001);
  env->par[P_MemLimit].d = 1e100;
  EXPECT_EQ(inuse(), held);
  nlexprfree(env, &rec);
}

TEST_F(NlexprRecord, MarkUnmarkAndRemap) {
  const arrays a = flat(N(NLOP_PLUS, {V(0), N(NLOP_LOG, {V(2)}), C(3), V(2)}));
  nlexpr *rec = nullptr;
  ASSERT_EQ(nlexprnew(env, &rec, a.n(), a.opcode.data(), a.data.data(), a.parent.data()), 0);
  // Column 0 starts with an unrelated bit that marking and unmarking must both keep: 1 becomes
  // 0x801 and then 1 again. Column 2 occurs twice in the expression, so the bit has to be set by
  // OR; adding it would leave 0x1000.
  std::vector<int32_t> flags = {1, 0, 0, 0};
  nlexprmarkvars(rec, flags.data(), 0x800);
  EXPECT_EQ(flags, (std::vector<int32_t>{0x801, 0, 0x800, 0}));
  nlexprunmarkvars(rec, flags.data(), 0x800);
  EXPECT_EQ(flags, (std::vector<int32_t>{1, 0, 0, 0}));

  int invalid = 0;
  // Maps column 0 to 1 and column 2 to 0. The -1 belongs to column 1, which the expression doesn't
  // use, so nothing becomes invalid. The constant 3 stays 3 although the map has an entry at that
  // position.
  const std::vector<int32_t> keep = {1, -1, 0, 2};
  nlexprremap(rec, keep.data(), &invalid);
  EXPECT_EQ(invalid, 0);
  EXPECT_EQ(std::vector<double>(rec->data, rec->data + rec->nnodes),
            (std::vector<double>{0, 1, 0, 0, 3, 0}));
  // The record now holds columns 1 and 0, and the map is read with these new numbers. Column 1
  // becomes 5. Column 0 maps to -1, so its nodes keep their old index 0 and the flag is raised.
  const std::vector<int32_t> drop = {-1, 5, 7, 9};
  nlexprremap(rec, drop.data(), &invalid);
  EXPECT_EQ(invalid, 1);
  EXPECT_EQ(std::vector<double>(rec->data, rec->data + rec->nnodes),
            (std::vector<double>{0, 5, 0, 0, 3, 0}));
  // Needs six entries, because the previous map left column 5 in the record. As the flag is only
  // ever raised, a caller must zero it before the first of a series of remaps.
  const std::vector<int32_t> identity = {0, 1, 2, 3, 4, 5};
  nlexprremap(rec, identity.data(), &invalid);
  EXPECT_EQ(invalid, 1) << "the flag is never cleared";
  nlexprfree(env, &rec);
}

TEST_F(NlexprRecord, HashFoldsCountNodesAndData) {
  // The hash is folded into a running state that the caller passes in, so several records can be
  // chained and the start value matters. EXPECT is used inside because ASSERT returns without a
  // value, which a lambda returning a number can't do.
  const auto hashof = [&](const tree &t, uint64_t start) {
    const arrays a = flat(t);
    nlexpr *rec = nullptr;
    EXPECT_EQ(nlexprnew(env, &rec, a.n(), a.opcode.data(), a.data.data(), a.parent.data()), 0);
    uint64_t h = start;
    nlexprhash(rec, &h);
    nlexprfree(env, &rec);
    return h;
  };
  const tree e = N(NLOP_MULTIPLY, {C(2.5), V(1)});
  EXPECT_EQ(hashof(e, 17), hashof(e, 17));
  EXPECT_NE(hashof(e, 17), hashof(e, 18));
  EXPECT_NE(hashof(e, 17), hashof(N(NLOP_MULTIPLY, {C(2.5), V(2)}), 17));
  EXPECT_NE(hashof(e, 17), hashof(N(NLOP_PLUS, {C(2.5), V(1)}), 17));
  // The two zeros are equal as numbers but differ in the sign bit, so the hash must treat them
  // alike for equal expressions to agree.
  EXPECT_EQ(hashof(C(-0.0), 5), hashof(C(0.0), 5));
  EXPECT_NE(hashof(C(-1.0), 5), hashof(C(1.0), 5));

  // One CONSTANT node 1.5 from the state 7, folded by hand.
  uint64_t h = 7;
  h = 31 * h + 1;                      // node count
  h = 31 * h + 0;                      // opcode
  // Sign extension turns -1 into 2^64 - 1, which under wrapping arithmetic subtracts one. The
  // state goes from 7 to 218, then 6758, then 209497.
  h = 31 * h + uint64_t(int64_t{-1});  // parent, sign-extended
  const double product = 1.5 * 1.9554777523817772;
  uint64_t bits;
  // Copies the bit pattern; converting the double to an integer would drop the fraction.
  std::memcpy(&bits, &product, sizeof bits);
  // Both uses of h on the right read the old state. At 209497 the shift by 52 gives 0, so in this
  // case the high bits add nothing.
  h = 31 * h + (h >> 52) + bits;
  EXPECT_EQ(hashof(C(1.5), 7), h);
}

}  // namespace
}  // namespace zelvon::test
