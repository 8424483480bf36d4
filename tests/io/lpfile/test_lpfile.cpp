// LP files: number text, the reader's edge cases on tiny fixtures, write-read round trips,
// byte-identical rewrites and truncated files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "io/io.h"
#include "io/lpfile/lpformat.h"
#include "badinput.h"
#include "modelparts.h"
#include "nonlinear/expr/nlrow.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// Calls the LP reader and writer directly instead of going through the exported file functions,
// which exportedcalls covers. The scratch files, env_ and log_ are inherited from badinput.
class lpfile : public badinput {
 protected:
  // The log is cleared just before the read, so a later search in log_ finds only messages of this
  // read and not those of an earlier fixture. The caller owns the returned model and must free it;
  // a failed read gives NULL.
  ZLVmodel *read(const std::string &text, const char *name = "m.lp") {
    writefile(name, text);
    log_.clear();
    return lpfread(env_, name);
  }
  // The writer insists on an output argument for opened, but these tests look only at the returned
  // code, which is 0 on success.
  int write(ZLVmodel *model, const char *name) {
    int opened = 0;
    return lpfwrite(model, name, &opened);
  }
};

double dblelem(ZLVmodel *m, const char *name, int k) {
  // An unlikely start value makes a failed fetch show up as a wrong number too, since 0 is a
  // legitimate expected value in several checks.
  double v = -12345;
  EXPECT_EQ(ZLVgetdblattrelement(m, name, k, &v), 0) << name;
  return v;
}
char charelem(ZLVmodel *m, const char *name, int k) {
  // No variable type or row sense is '?', so a failed fetch cannot pass for a real answer.
  char v = '?';
  EXPECT_EQ(ZLVgetcharattrelement(m, name, k, &v), 0) << name;
  return v;
}
// The return code of the lookup is not tested here. Callers that care whether the name exists
// compare the index with 0, as the a+b fixture does.
int varindex(ZLVmodel *m, const char *name) {
  int j = -1;
  ZLVgetvarbyname(m, name, &j);
  return j;
}
// The row is given by position but the variable by name, so a check does not depend on the order
// in which the reader creates variables. An entry that is not in the matrix is expected as 0,
// which the cancelled y - y fixture relies on.
double coeff(ZLVmodel *m, int i, const char *var) {
  double v = 0;
  EXPECT_EQ(ZLVgetcoeff(m, i, varindex(m, var), &v), 0);
  return v;
}

TEST(lpfnumtext, texts) {
  struct numcase {
    double x;
    // Zero asks for the text of a coefficient in front of a name, where 1 shrinks to nothing and
    // -1 to a bare minus sign. Nonzero asks for a number that stands alone, where 1 must be
    // spelled out.
    int isvalue;
    const char *text;
  };
  // The texts hold at most 16 significant digits: 12345.678901234567 ends in ...457, and 1e15 +
  // 0.5 loses its half and becomes 1e+15. Among these cases the values from 1e6 up take the
  // exponent form, even 123456789.123. A coefficient of 0 still prints as 0, since dropping it
  // would read as 1.
  const numcase cases[] = {
      {2.5, 1, "2.5"},
      {1.0 / 3.0, 1, "0.3333333333333333"},
      {12345.678901234567, 1, "12345.67890123457"},
      {1e-20, 1, "1e-20"},
      {123456789.123, 1, "1.23456789123e+08"},
      {1e6, 1, "1e+06"},
      {1e15 + 0.5, 1, "1e+15"},
      {1.0, 0, ""},
      {-1.0, 0, "-"},
      {1.0, 1, "1"},
      {-1.0, 1, "-1"},
      {0.0, 0, "0"},
      {-3.0, 0, "-3"},
  };
  for (const numcase &c : cases) {
    char buf[128];
    lpfnumtext(buf, c.isvalue, c.x);
    EXPECT_STREQ(buf, c.text) << c.x;
  }
}

// ---- Reader fixtures ----

struct readcase {
  // Besides labelling failures, the title selects the generated text for rows whose text is NULL,
  // so renaming such a row changes what it reads.
  const char *title;
  // NULL means the text is built in the loop below, for inputs too long or repetitive to write
  // out.
  const char *text;
  const char *error;  // expected message in the report, or NULL for a successful read
  int line;           // expected line of the report (-1: not checked)
  // Receives the model and a log that holds only the messages of this read. It is called only when
  // the row expects no error and a model came back.
  std::function<void(ZLVmodel *, const std::string &log)> check;
};

// Each row is written to m.lp, read once and judged alone, so rows can be added or moved freely. A
// row with an error expects no model and a report that names the file; a row without one hands its
// model to the check.
TEST_F(lpfile, readerfixtures) {
  const readcase cases[] = {
      {"empty file", "", nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         // An empty file is not an error: it gives a model without variables or rows, unlike a
         // file whose first token is an ordinary name.
         EXPECT_EQ(intattr(m, "NumVars"), 0);
         EXPECT_EQ(intattr(m, "NumConstrs"), 0);
       }},
      {"comments only", "\\ nothing\n\\ here\n", nullptr, -1,
       [](ZLVmodel *m, const std::string &) { EXPECT_EQ(intattr(m, "NumVars"), 0); }},
      {"first token a name", "x + y\n", "LP format file must begin with a keyword", 1, nullptr},
      {"subject and to with two spaces", "Minimize\n x\nSubject  To\n c: x >= 1\n",
       "Malformed term in expression", -1, nullptr},
      {"basic model",
       "\\ comment\nMaximize\n obj: 3 x + 2 y - z\nSubject To\n c1: x + y <= 4\n"
       " c2: x + 3 y >= 6\n c3: - x + z = 1\nBounds\n y <= 10\n -5 <= z <= 5\nEnd\n",
       nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         EXPECT_EQ(intattr(m, "NumVars"), 3);
         EXPECT_EQ(intattr(m, "NumConstrs"), 3);
         // Maximize is stored as sense -1, with the objective coefficients kept as written and not
         // negated.
         EXPECT_EQ(intattr(m, "ModelSense"), -1);
         char *name = nullptr;
         ASSERT_EQ(ZLVgetstrattr(m, "ModelName", &name), 0);
         // The label of the objective is kept as the name of the model.
         EXPECT_STREQ(name, "obj");
         EXPECT_EQ(dblelem(m, "Obj", varindex(m, "x")), 3.0);
         EXPECT_EQ(dblelem(m, "Obj", varindex(m, "z")), -1.0);
         // Row 1 is c2, because rows are numbered from 0 in file order.
         EXPECT_EQ(charelem(m, "Sense", 1), '>');
         EXPECT_EQ(dblelem(m, "RHS", 1), 6.0);
         EXPECT_EQ(coeff(m, 1, "y"), 3.0);
         // A minus sign separated by a space from its variable still gives the coefficient -1.
         EXPECT_EQ(coeff(m, 2, "x"), -1.0);
         EXPECT_EQ(dblelem(m, "UB", varindex(m, "y")), 10.0);
         EXPECT_EQ(dblelem(m, "LB", varindex(m, "z")), -5.0);
       }},
      {"maximize MULTI-OBJECTIVES", "Maximize MULTI-OBJECTIVES\n o1: Priority=2 Weight=1 "
       "AbsTol=0 RelTol=0\n  x + y\n Priority=1 Weight=-1 AbsTol=0.5 RelTol=0.1\n  x\n"
       "Subject To\n c: x + y <= 1\nEnd\n",
       nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         // The second objective has no label; the settings that follow the terms of the first one
         // are enough to start it.
         EXPECT_EQ(intattr(m, "NumObj"), 2);
         EXPECT_EQ(intattr(m, "ModelSense"), -1);
         ZLVenv *e = ZLVgetenv(m);
         // ObjNumber selects which objective the ObjN attributes refer to, so it must be set
         // before each group of reads below.
         ASSERT_EQ(ZLVsetintparam(e, "ObjNumber", 0), 0);
         EXPECT_EQ(intattr(m, "ObjNPriority"), 2);
         EXPECT_EQ(dblelem(m, "ObjN", varindex(m, "y")), 1.0);
         ASSERT_EQ(ZLVsetintparam(e, "ObjNumber", 1), 0);
         EXPECT_EQ(intattr(m, "ObjNPriority"), 1);
         double v = 0;
         EXPECT_EQ(ZLVgetdblattr(m, "ObjNWeight", &v), 0);
         EXPECT_EQ(v, -1.0);
         EXPECT_EQ(ZLVgetdblattr(m, "ObjNAbsTol", &v), 0);
         EXPECT_EQ(v, 0.5);
         EXPECT_EQ(ZLVgetdblattr(m, "ObjNRelTol", &v), 0);
         EXPECT_EQ(v, 0.1);
         // The variable y stands only in the first objective, so its coefficient in the second is
         // 0 and not carried over.
         EXPECT_EQ(dblelem(m, "ObjN", varindex(m, "y")), 0.0);
       }},
      {"maximize with a label", "Maximize\n MULTI:\n x\nEnd\n", nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         char *name = nullptr;
         ASSERT_EQ(ZLVgetstrattr(m, "ModelName", &name), 0);
         // MULTI followed by a colon is an ordinary label; only the full multi-objectives keyword
         // switches to several objectives.
         EXPECT_STREQ(name, "MULTI");
         EXPECT_EQ(intattr(m, "ModelSense"), -1);
       }},
      {"scenario read", "Minimize\n x\nSubject To\n c: x >= 1\nScenario s\nBounds\n x >= 2\n",
       nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         EXPECT_EQ(intattr(m, "NumScenarios"), 1);
         // The ScenN attributes refer to the scenario chosen here, counted from 0, while the error
         // messages of the reader count scenarios from 1.
         ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", 0), 0);
         EXPECT_EQ(dblelem(m, "ScenNLB", varindex(m, "x")), 2.0);
         // The scenario text gives x no upper bound, and 1e101 is what the attribute reads in that
         // case.
         EXPECT_EQ(dblelem(m, "ScenNUB", varindex(m, "x")), 1e101);
         char *name = nullptr;
         ASSERT_EQ(ZLVgetstrattr(m, "ScenNName", &name), 0);
         EXPECT_STREQ(name, "s");
       }},
      {"name joined by plus", "Minimize\n x\nSubject To\n c: a+b >= 1\n", nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         // A plus sign without spaces around it is part of the name, so this is one variable and
         // not a sum. Together with x that makes two variables.
         EXPECT_GE(varindex(m, "a+b"), 0);
         EXPECT_EQ(intattr(m, "NumVars"), 2);
       }},
      {"constant on the left", "Minimize\n x\nSubject To\n c: x + 3 >= 1\n", nullptr, -1,
       [](ZLVmodel *m, const std::string &log) {
         // A number on the left of a row is taken as a variable name, unlike a number term in the
         // objective, and the warning is the only sign of it.
         EXPECT_GE(varindex(m, "3"), 0);
         EXPECT_NE(log.find("Warning: Numeric variable name in LP file ('3')"),
                   std::string::npos);
       }},
      {"rhs followed by a token", "Minimize\n x\nSubject To\n c: x >= 1 y\n",
       "Unrecognized constraint RHS or sense", -1, nullptr},
      {"rhs on next line with sign", "Minimize\n x\nSubject To\n c: x >=\n - 2\nEnd\n", nullptr,
       -1, [](ZLVmodel *m, const std::string &) { EXPECT_EQ(dblelem(m, "RHS", 0), -2.0); }},
      {"sense =<", "Minimize\n x\nSubject To\n c: x =< 1\n",
       "Unrecognized constraint RHS or sense", -1, nullptr},
      {"no final line feed", "Minimize\n x\nSubject To\n c: x >= 1",
       "Unrecognized constraint RHS or sense", -1, nullptr},
      {"bracket halves", "Minimize\n [ x ^ 2 + 4 x * y ] / 2\nSubject To\n c: x + y >= 1\n",
       nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         // The first call passes no arrays and only asks for the number of terms; the second fills
         // arrays of that size.
         int nq = 0;
         ASSERT_EQ(ZLVgetq(m, &nq, nullptr, nullptr, nullptr), 0);
         ASSERT_EQ(nq, 2);
         std::vector<int> r(nq), c(nq);
         std::vector<double> v(nq);
         ASSERT_EQ(ZLVgetq(m, &nq, r.data(), c.data(), v.data()), 0);
         // The / 2 behind the bracket halves both terms: x ^ 2 gives 0.5 and 4 x * y gives 2.
         // Comparing the sum leaves the order of the terms open.
         EXPECT_EQ(v[0] + v[1], 0.5 + 2.0);
       }},
      {"square without spaces", "Minimize\n [ x^2 ]\nSubject To\n c: x >= 1\n", nullptr, -1,
       [](ZLVmodel *m, const std::string &) { EXPECT_EQ(intattr(m, "NumQNZs"), 1); }},
      {"bracket attached to name", "Minimize\n [x ^ 2 ]\n",
       "Missing space after opening bracket in quadratic expression", -1, nullptr},
      {"bounds forms",
       "Minimize\n x + y + z + w\nSubject To\n c: x + y + z + w >= 1\nBounds\n x >= -inf\n"
       " 2 <= y\n z <= 5\n z free\n w = 3\n",
       nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         // Infinite bounds are checked against -1e30 and not for equality, so the exact value
         // stored for infinity does not matter here.
         EXPECT_LE(dblelem(m, "LB", varindex(m, "x")), -1e30);
         EXPECT_EQ(dblelem(m, "LB", varindex(m, "y")), 2.0);
         // The line z free comes after z <= 5 and resets only the lower bound; the upper bound
         // given earlier stays at 5.
         EXPECT_LE(dblelem(m, "LB", varindex(m, "z")), -1e30);
         EXPECT_EQ(dblelem(m, "UB", varindex(m, "z")), 5.0);
         // A bound written with = fixes the variable, so both bounds become 3.
         EXPECT_EQ(dblelem(m, "LB", varindex(m, "w")), 3.0);
         EXPECT_EQ(dblelem(m, "UB", varindex(m, "w")), 3.0);
       }},
      {"types in any order",
       "Minimize\n x + y\nSubject To\n c: x + y >= 1\nBinaries\n x\nGenerals\n y\n"
       "Semi-continuous\n y\nBinaries\n y\n",
       nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         EXPECT_EQ(charelem(m, "VType", varindex(m, "x")), 'B');
         // The sections are applied in file order. For y, Generals and then Semi-continuous would
         // leave 'N', but the second Binaries section comes last and decides.
         EXPECT_EQ(charelem(m, "VType", varindex(m, "y")), 'B');
       }},
      {"bounds after binaries", "Minimize\n x\nBinaries\n x\nBounds\n x <= 1\n",
       "Unexpected symbol", -1, nullptr},
      {"binary keeps lower bound",
       "Minimize\n x\nSubject To\n c: x >= 0\nBounds\n 3 <= x <= 5\nBinaries\n x\n", nullptr,
       -1,
       [](ZLVmodel *m, const std::string &) {
         // Turning x into a binary sets its upper bound to 1 but leaves the lower bound of 3
         // alone. The resulting empty range 3 to 1 is accepted by the reader.
         EXPECT_EQ(dblelem(m, "LB", 0), 3.0);
         EXPECT_EQ(dblelem(m, "UB", 0), 1.0);
       }},
      {"semi-continuous integer", "Minimize\n x\nGenerals\n x\nSemi-continuous\n x\n", nullptr,
       -1, [](ZLVmodel *m, const std::string &) { EXPECT_EQ(charelem(m, "VType", 0), 'N'); }},
      {"end then text", "Minimize\n x\nEnd\nanything at all ] [ ::\n", nullptr, -1,
       [](ZLVmodel *m, const std::string &) { EXPECT_EQ(intattr(m, "NumVars"), 1); }},
      {"end then binaries", "Minimize\n x\nEnd\nBinaries\n x\n", "Unexpected symbol", -1,
       nullptr},
      {"repeated variable cancels",
       "Minimize\n x\nSubject To\n c: x + y - y >= 1\n", nullptr, -1,
       [](ZLVmodel *m, const std::string &log) {
         // The terms y and -y are grouped into one entry of value 0, which counts as a repeated
         // variable and also as a cancellation.
         EXPECT_EQ(coeff(m, 0, "y"), 0.0);
         EXPECT_NE(log.find("contains 1 repeated variable(s) in constraints, grouped them, 1 "
                            "cancellation"),
                   std::string::npos);
       }},
      {"objective constant", "Minimize\n x + 2 Constant\nSubject To\n c: x >= 1\nBounds\n"
       " Constant = 1\n",
       nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         // Constant is fixed at 1 and appears in no row, so it is removed and 2 * 1 moves into the
         // objective constant.
         EXPECT_EQ(intattr(m, "NumVars"), 1);
         EXPECT_EQ(dblattr(m, "ObjCon"), 2.0);
       }},
      {"constant with a matrix entry",
       "Minimize\n x + 2 Constant\nSubject To\n c: x + Constant >= 1\nBounds\n Constant = 1\n",
       nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         // Here a row uses Constant as well, so it must stay an ordinary variable and the
         // objective constant stays 0.
         EXPECT_EQ(intattr(m, "NumVars"), 2);
         EXPECT_EQ(dblattr(m, "ObjCon"), 0.0);
       }},
      {"token of 256 characters", nullptr, "Token contains more than 255 characters", -1,
       nullptr},
      {"sos with colon token",
       "Minimize\n x + y\nSubject To\n c: x + y >= 1\nSOS\n s1: S1 :: x : 1 y:2\n", nullptr, -1,
       [](ZLVmodel *m, const std::string &) { EXPECT_EQ(intattr(m, "NumSOS"), 1); }},
      {"sos lower-case type", "Minimize\n x\nSOS\n s1: s1 :: x:1\n",
       "Missing type for SOS constraint", -1, nullptr},
      {"indicator", "Minimize\n x\nSubject To\n ind: b = 1 -> x + y <= 3\nBinaries\n b\n",
       nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         // An indicator stands among the rows in the text but is stored as a general constraint,
         // so the count of linear rows stays 0.
         EXPECT_EQ(intattr(m, "NumGenConstrs"), 1);
         EXPECT_EQ(intattr(m, "NumConstrs"), 0);
       }},
      {"general constraints",
       "Minimize\n y\nSubject To\n c: x1 + x2 >= 1\nGeneral Constraints\n g1: y = MAX( x1 , x2 , 3"
       " , 5 )\n g2: z = NORM ( Inf ) ( x1 , x2 )\n g3: w = ABS ( x1 )\n",
       nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         EXPECT_EQ(intattr(m, "NumGenConstrs"), 3);
         int res = -1, n = 0;
         double c = 0;
         int vars[4];
         ASSERT_EQ(ZLVgetgenconstrMax(m, 0, &res, &n, vars, &c), 0);
         // Only variables count as operands. The two numbers 3 and 5 are merged into a single
         // constant, the larger one because this is a maximum.
         EXPECT_EQ(n, 2);
         EXPECT_EQ(c, 5.0);
         double norm = 0;
         ASSERT_EQ(ZLVgetgenconstrNorm(m, 1, &res, &n, vars, &norm), 0);
         // The infinity norm is represented by 1e100, the same value richmodel passes for gnorm.
         EXPECT_EQ(norm, 1e100);
       }},
      {"max bracket with operand attached", "Minimize\n y\nGeneral Constraints\n g: y = MAX(x )\n",
       "Missing ' ( ' in general constraint", -1, nullptr},
      {"empty max", "Minimize\n y\nGeneral Constraints\n g: y = MAX ( )\n",
       "Error, read general MIN or MAX constraint with no operands and no finite constant", -1,
       nullptr},
      {"poly", "Minimize\n y\nGeneral Constraints\n g: y = POLY ( 3 x ^ 2 - x + 1 )\n",
       nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         int xv = -1, yv = -1, plen = 0;
         // This call passes no array and asks for the length alone, which is then checked before
         // the fixed array p is filled.
         ASSERT_EQ(ZLVgetgenconstrPoly(m, 0, &xv, &yv, &plen, nullptr), 0);
         ASSERT_EQ(plen, 3);
         double p[3];
         ASSERT_EQ(ZLVgetgenconstrPoly(m, 0, &xv, &yv, &plen, p), 0);
         // Coefficients are stored from the highest power down, so 3 x ^ 2 - x + 1 becomes 3, -1,
         // 1.
         EXPECT_EQ(p[0], 3.0);
         EXPECT_EQ(p[1], -1.0);
         EXPECT_EQ(p[2], 1.0);
       }},
      {"poly increasing exponents", "Minimize\n y\nGeneral Constraints\n g: y = POLY ( x ^ 1 + x ^ 2 )\n",
       "Exponents need to be ordered decreasingly", -1, nullptr},
      {"log base 2", "Minimize\n y\nGeneral Constraints\n g: y = log_2 ( x )\n", nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         int xv = -1, yv = -1;
         double a = 0;
         ASSERT_EQ(ZLVgetgenconstrLogA(m, 0, &xv, &yv, &a), 0);
         // The base is taken from the digits behind the underscore in the function name.
         EXPECT_EQ(a, 2.0);
       }},
      {"log base 0", "Minimize\n y\nGeneral Constraints\n g: y = log_0 ( x )\n",
       "Last line broken, invalid value or missing base", -1, nullptr},
      {"node data with letters",
       "Minimize\n y\nGeneral Constraints\n g: y = NL : ( CONSTANT , 2abc , -1 )\n",
       "Invalid data value", -1, nullptr},
      {"node parent 1.5",
       "Minimize\n y\nGeneral Constraints\n g: y = NL : ( CONSTANT , 2 , 1.5 )\n",
       "Invalid parent value", -1, nullptr},
      {"nonlinear relation as a row",
       "Minimize\n y\nGeneral Constraints\n g: ( FuncNonlinear=-3 ) y = NL : ( SIN , 0 , -1 ) "
       "( VARIABLE , x , 0 )\n",
       nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         // The value FuncNonlinear=-3 turns the relation into a nonlinear row. The same node list
         // without that setting becomes a general constraint, as the fixture titled nl general
         // constraint shows.
         EXPECT_EQ(intattr(m, "NumGenConstrs"), 0);
         int32_t count = 0;
         // Nonlinear rows are fetched through the internal nlrow interface. The array is read in
         // place and is not freed here.
         nlrow *const *rows = nlrowmodelrows(m, &count);
         ASSERT_EQ(count, 1);
         EXPECT_EQ(nlrowtype(rows[0]), 6);
         EXPECT_EQ(nlrowsense(rows[0]), '<');
         EXPECT_EQ(nlrowresvar(rows[0]), varindex(m, "y"));
       }},
      {"scenario objective twice",
       "Minimize\n x + y\nSubject To\n c: x + y >= 1\nScenario s1\nMinimize\n x 2 x 3\nEnd\n",
       "Objective of variable x appears twice in scenario 1", -1, nullptr},
      {"scenario unknown row", "Minimize\n x\nSubject To\n c: x + [ x ^ 2 ] <= 1\nScenario s1\n"
       "Subject To\n c: <= 2\n",
       "Unknown row c in scenario 1", -1, nullptr},
      {"scenario free after lower",
       "Minimize\n x\nSubject To\n c: x >= 1\nScenario s\nBounds\n x >= 2\n x free\n",
       "Variable x appears twice in scenario 1", -1, nullptr},
      {"small quadratic objective term dropped",
       "Minimize\n [ 1e-20 x ^ 2 + y ^ 2 ]\nSubject To\n c: [ 1e-20 x ^ 2 ] <= 1\n", nullptr, -1,
       [](ZLVmodel *m, const std::string &log) {
         // The term 1e-20 x ^ 2 lies below the 1e-13 limit and is dropped, so only y ^ 2 is left.
         EXPECT_EQ(intattr(m, "NumQNZs"), 1);
         EXPECT_NE(log.find("Warning: lp file contains small (< 1e-13) quadratic objective "
                            "coefficients, ignored"),
                   std::string::npos);
         // The limit named in the warning concerns the objective; the row c keeps its bracket and
         // still counts as a quadratic constraint.
         EXPECT_EQ(intattr(m, "NumQConstrs"), 1);
       }},
      {"label without colon in multi-objectives",
       "Minimize multi-objectives\n o1 : Priority=1 Weight=1 AbsTol=0 RelTol=0\n x\n",
       "Missing ':' after objective name", -1, nullptr},
      {"setting cut at end of file", "Minimize multi-objectives\n Priority =",
       "Missing '=' after 'priority' keyword", -1, nullptr},
      {"pwl points spaced and joined",
       "Minimize\n y\nGeneral Constraints\n g: y = PWL ( x ) : ( 0 , 1 ) (2,3)\n", nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         int xv = -1, yv = -1, np = 0;
         double xs[2], ys[2];
         ASSERT_EQ(ZLVgetgenconstrPWL(m, 0, &xv, &yv, &np, xs, ys), 0);
         ASSERT_EQ(np, 2);
         // Points may be written with spaces or joined: ( 0 , 1 ) and (2,3) are both accepted, the
         // first number being x and the second y.
         EXPECT_EQ(xs[0], 0.0);
         EXPECT_EQ(ys[0], 1.0);
         EXPECT_EQ(xs[1], 2.0);
         EXPECT_EQ(ys[1], 3.0);
       }},
      {"nl general constraint",
       "Minimize\n y\nGeneral Constraints\n g: y = NL : ( SIN , 0 , -1 )\n ( VARIABLE , x , 0 )\n",
       nullptr, -1,
       [](ZLVmodel *m, const std::string &) {
         int res = -1, nn = 0;
         ASSERT_EQ(ZLVgetgenconstrNL(m, 0, &res, &nn, nullptr, nullptr, nullptr), 0);
         // The two nodes are SIN and VARIABLE. SIN is the root with parent -1, and the variable
         // names node 0 as its parent.
         EXPECT_EQ(nn, 2);
       }},
      {"node list with a bad parent order",
       "Minimize\n y\nGeneral Constraints\n g: y = NL : ( SIN , 0 , 0 )\n",
       "Invalid parent value", -1, nullptr},
      {"unknown variable in types", "Minimize\n x\nGenerals\n q\n", nullptr, -1,
       [](ZLVmodel *m, const std::string &log) {
         // An unknown name in a type section is not refused: q is added as a new variable next to
         // x, with a warning.
         EXPECT_EQ(intattr(m, "NumVars"), 2);
         EXPECT_NE(log.find("Warning: unknown variable 'q' in integer section"),
                   std::string::npos);
       }},
      {"duplicate sections", nullptr, nullptr, -1,
       [](ZLVmodel *, const std::string &log) {
         size_t count = 0;
         // The search resumes one character after the last hit, so each message is counted once.
         for (size_t p = log.find("Duplicate section found"); p != std::string::npos;
              p = log.find("Duplicate section found", p + 1)) {
           ++count;
         }
         // Twelve Bounds sections contain eleven duplicates. Ten are reported one by one, and the
         // next gives only the note that further warnings are left out.
         EXPECT_EQ(count, 10u);
         EXPECT_NE(log.find("Warning: Further warnings of this type will be omitted.\n"),
                   std::string::npos);
       }},
      {"twelve rows with repeated variables", nullptr, nullptr, -1,
       [](ZLVmodel *, const std::string &log) {
         // The limit on single warnings is ten, rows 0 to 9, so r9 is the last row named and r10
         // must not appear.
         EXPECT_NE(log.find("Warning: row 9 (name \"r9\") contains 1 repeated"), std::string::npos);
         EXPECT_EQ(log.find("Warning: row 10 (name"), std::string::npos);
         EXPECT_NE(log.find("skipping further warning of this kind\n"), std::string::npos);
         // The summary still counts all twelve rows, including those whose warnings were skipped.
         // Each x + x is grouped to 2 x, so nothing cancels.
         EXPECT_NE(log.find("Warning: lp file contains 12 repeated variable(s) in constraints, "
                            "grouped them, 0 cancellation"),
                   std::string::npos);
       }},
      {"scenario wrong sense", "Minimize\n x\nSubject To\n c: x >= 1\nScenario s\nMaximize\n x 1\n",
       "Objective sense of scenario needs to match", -1, nullptr},
  };
  for (const readcase &c : cases) {
    SCOPED_TRACE(c.title);
    std::string text;
    // Rows without text get it here, chosen by title. The last branch serves any other title, so a
    // new generated row needs its own case before it.
    if (c.text != nullptr) {
      text = c.text;
    } else if (std::strcmp(c.title, "duplicate sections") == 0) {
      text = "Minimize\n x\n";
      for (int k = 0; k < 12; ++k) text += "Bounds\n";
    } else if (std::strcmp(c.title, "twelve rows with repeated variables") == 0) {
      text = "Minimize\n x\nSubject To\n";
      for (int k = 0; k < 12; ++k) text += " r" + std::to_string(k) + ": x + x >= 1\n";
    } else {
      // A name of 256 characters is one longer than the limit of 255 in the message.
      text = "Minimize\n " + std::string(256, 'v') + "\n";
    }
    ZLVmodel *m = read(text);
    if (c.error != nullptr) {
      EXPECT_EQ(m, nullptr);
      EXPECT_NE(log_.find(c.error), std::string::npos) << log_;
      EXPECT_NE(log_.find("Error reading LP format file m.lp at line"), std::string::npos);
      if (c.line >= 0) {
        EXPECT_NE(log_.find("at line " + std::to_string(c.line) + "\n"), std::string::npos)
            << log_;
      }
    } else if (c.check) {
      // A plain expectation is used so that one bad row does not end the whole table, which is why
      // the model is tested again before it is used.
      EXPECT_NE(m, nullptr) << log_ << ZLVgeterrormsg(env_);
      if (m != nullptr) c.check(m, log_);
    } else {
      EXPECT_EQ(m, nullptr);
      // Parsed, but the model store of this build cannot hold it yet.
      std::string msg = ZLVgeterrormsg(env_);
      EXPECT_TRUE(msg.find("not supported") != std::string::npos ||
                  msg.find("cannot be staged") != std::string::npos)
          << msg;
    }
    // This also frees a model that came back although the row expected an error.
    if (m != nullptr) ZLVfreemodel(m);
  }
}

// ---- Writer ----

// A model with one of every part the writer covers (names given, objective maximised).
ZLVmodel *richmodel(ZLVenv *env) {
  const char *names[] = {"x", "y", "z", "b", "n", "s", "free1", "k"};
  char *vn[8];
  // The load function takes arrays of non-const char pointers, hence the casts; the names
  // themselves are string literals and must not be written to.
  for (int j = 0; j < 8; ++j) vn[j] = const_cast<char *>(names[j]);
  // The entries -1/3, 1e-7 and 12345.678901234567 exercise the number text of the writer, and the
  // 0 of n shows that a zero coefficient is still written.
  double obj[8] = {3, -1.0 / 3.0, 1, 2, 0, 1e-7, 12345.678901234567, 4};
  // Bounds of 1e30 in magnitude stand for infinity, so free1 has no bounds, y has only a lower one
  // and z only an upper one.
  double lb[8] = {0, -2, -1e30, 0, 0, 1, -1e30, 0};
  double ub[8] = {10, 1e30, 4, 1, 7, 9, 1e30, 1};
  char vtype[8] = {'C', 'C', 'C', 'B', 'N', 'S', 'C', 'I'};
  // rows: c0: 2 x + y >= 4; c1: x - z + k <= 3.5; c2: y + z = 1
  int vbeg[8] = {0, 2, 4, 6, 6, 6, 6, 6};
  // The matrix is stored by columns: column j takes vlen[j] entries from position vbeg[j] of vind
  // and vval. For y that is positions 2 and 3, rows 0 and 2. The variables b, n, s and free1 have
  // empty columns, and k uses position 6, its entry in c1.
  int vlen[8] = {2, 2, 2, 0, 0, 0, 0, 1};
  int vind[7] = {0, 1, 0, 2, 1, 2, 1};
  double vval[7] = {2, 1, 1, 1, -1, 1, 1};
  char sense[3] = {'>', '<', '='};
  double rhs[3] = {4, 3.5, 1};
  char *cn[3] = {const_cast<char *>("c0"), const_cast<char *>("c1"), const_cast<char *>("c2")};
  ZLVmodel *m = nullptr;
  // The arguments after the sizes are the sense, -1 for maximize, and the objective constant 2.5.
  // The model has no name here. Expectations are used instead of assertions because a GoogleTest
  // assertion needs a function without a return value.
  EXPECT_EQ(ZLVloadmodel(env, &m, "", 8, 3, -1, 2.5, obj, sense, rhs, vbeg, vlen, vind, vval,
                         lb, ub, vtype, vn, cn),
            0);
  if (m == nullptr) return nullptr;
  // These are the terms 1.5 x ^ 2 and -2 x * y, which the writer doubles to 3 and -4 because it
  // puts the bracket over 2.
  int qr[2] = {0, 0}, qc[2] = {0, 1};
  double qv[2] = {1.5, -2};
  EXPECT_EQ(ZLVaddqpterms(m, 2, qr, qc, qv), 0);
  // The row q0 mixes a linear term with quadratic ones: z + x ^ 2 + 0.5 y * z <= 9.
  int li[1] = {2};
  double lv[1] = {1};
  int qqr[2] = {0, 1}, qqc[2] = {0, 2};
  double qqv[2] = {1, 0.5};
  EXPECT_EQ(ZLVaddqconstr(m, 1, li, lv, 2, qqr, qqc, qqv, '<', 9, "q0"), 0);
  int types[1] = {1}, beg[1] = {0}, ind[2] = {0, 1};
  double wt[2] = {1, 2};
  EXPECT_EQ(ZLVaddsos(m, 1, 2, types, beg, ind, wt), 0);
  // The operands are x and y; the same index array serves gmax and gnorm. The general constraints
  // are added in a fixed order, and expectsame relies on the positions of gpoly and gpow.
  int ops[2] = {0, 1};
  EXPECT_EQ(ZLVaddgenconstrMax(m, "gmax", 2, 2, ops, 3), 0);
  // A minimum with no operands and only a constant is a legal edge case, written as MIN ( 3 ).
  EXPECT_EQ(ZLVaddgenconstrMin(m, "gmin", 2, 0, nullptr, 3), 0);
  EXPECT_EQ(ZLVaddgenconstrAbs(m, "gabs", 1, 0), 0);
  EXPECT_EQ(ZLVaddgenconstrNorm(m, "gnorm", 2, 2, ops, 1e100), 0);
  int iv[2] = {0, 1};
  double ic[2] = {1, -2};
  // The condition is b = 1, and under it x - 2 y >= 1 must hold.
  EXPECT_EQ(ZLVaddgenconstrIndicator(m, "gind", 3, 1, 2, iv, ic, '>', 1), 0);
  double px[3] = {0, 1, 2}, py[3] = {0, 1, 4};
  EXPECT_EQ(ZLVaddgenconstrPWL(m, "gpwl", 0, 1, 3, px, py), 0);
  double p[3] = {3, -1, 0.5};
  EXPECT_EQ(ZLVaddgenconstrPoly(m, "gpoly", 0, 1, 3, p, ""), 0);
  EXPECT_EQ(ZLVaddgenconstrLogA(m, "gloga", 0, 1, 10, ""), 0);
  EXPECT_EQ(ZLVaddgenconstrPow(m, "gpow", 0, 1, 2.5, "FuncPieces=5 FuncPieceError=0.01"), 0);
  EXPECT_EQ(ZLVaddgenconstrExp(m, "gexp", 0, 1, ""), 0);
  // The additions above are applied first, and the second update below applies the Lazy values.
  EXPECT_EQ(ZLVupdatemodel(m), 0);
  // Only c1 is lazy. The writer moves it into its own section, so the row order can change on the
  // way back and rows must be matched by name.
  int lazy[3] = {0, 2, 0};
  EXPECT_EQ(ZLVsetintattrarray(m, "Lazy", 0, 3, lazy), 0);
  EXPECT_EQ(ZLVupdatemodel(m), 0);
  return m;
}

// Written numbers carry at most 16 digits, so the last bits can differ after a read. The allowed
// gap grows with the value: about 1e-12 near 0 and about 1.2e-8 at 12345.68. The equality test
// comes first so that equal infinities pass, as their difference is not a number.
void expectclose(double a, double b, const char *what) {
  if (a == b) return;
  EXPECT_NEAR(a, b, 1e-12 * (1 + std::fabs(a))) << what;
}

std::string strelem(ZLVmodel *m, const char *attr, int k) {
  char *v = nullptr;
  EXPECT_EQ(ZLVgetstrattrelement(m, attr, k, &v), 0);
  // A missing string becomes an empty one, since building a std::string from NULL is undefined.
  return v != nullptr ? v : "";
}

// The same model up to the order of variables and rows (matched by name).
void expectsame(ZLVmodel *a, ZLVmodel *b) {
  // Comparing the counts first catches parts that only b has, which the loops below could miss
  // because they run over the parts of a.
  const char *counts[] = {"NumVars", "NumConstrs", "NumQNZs", "NumQConstrs", "NumSOS",
                          "NumGenConstrs", "ModelSense", "NumNZs"};
  for (const char *c : counts) EXPECT_EQ(intattr(a, c), intattr(b, c)) << c;
  expectclose(dblattr(a, "ObjCon"), dblattr(b, "ObjCon"), "ObjCon");
  int n = intattr(a, "NumVars"), m = intattr(a, "NumConstrs");
  // vmap[j] is the index in b of variable j of a, and rmap does the same for rows. All later
  // comparisons go through these maps.
  std::vector<int> vmap(n, -1), rmap(m, -1);
  for (int j = 0; j < n; ++j) {
    ZLVgetvarbyname(b, strelem(a, "VarName", j).c_str(), &vmap[j]);
    // An assertion leaves only this helper and not the calling test. It is fatal here because
    // vmap[j] is used as an index further down.
    ASSERT_GE(vmap[j], 0);
  }
  for (int i = 0; i < m; ++i) {
    ZLVgetconstrbyname(b, strelem(a, "ConstrName", i).c_str(), &rmap[i]);
    ASSERT_GE(rmap[i], 0);
  }
  for (int j = 0; j < n; ++j) {
    std::string what = strelem(a, "VarName", j);
    for (const char *attr : {"Obj", "LB", "UB"}) {
      expectclose(dblelem(a, attr, j), dblelem(b, attr, vmap[j]), (what + " " + attr).c_str());
    }
    EXPECT_EQ(charelem(a, "VType", j), charelem(b, "VType", vmap[j])) << what;
    // Every row and column pair is compared, not just the stored entries, so an entry that only b
    // has is found as well.
    for (int i = 0; i < m; ++i) {
      double ca = 0, cb = 0;
      ZLVgetcoeff(a, i, j, &ca);
      ZLVgetcoeff(b, rmap[i], vmap[j], &cb);
      expectclose(ca, cb, "coefficient");
    }
  }
  for (int i = 0; i < m; ++i) {
    EXPECT_EQ(charelem(a, "Sense", i), charelem(b, "Sense", rmap[i]));
    expectclose(dblelem(a, "RHS", i), dblelem(b, "RHS", rmap[i]), "RHS");
    int la = 0, lb = 0;
    ZLVgetintattrelement(a, "Lazy", i, &la);
    ZLVgetintattrelement(b, "Lazy", rmap[i], &lb);
    EXPECT_EQ(la, lb);
  }
  // Pass 0 compares the quadratic objective and pass 1 the first quadratic constraint, which must
  // exist in both models.
  for (int k = 0; k < 2; ++k) {
    int nqa = 0, nqb = 0;
    // Gives both sources one call form, so the size query and the fetch below are written once.
    // For the constraint, the linear part is asked only for its count, which is dropped.
    auto getq = [&](ZLVmodel *md, int *cnt, int *r, int *c, double *v) {
      if (k == 0) return ZLVgetq(md, cnt, r, c, v);
      int nl = 0;
      return ZLVgetqconstr(md, 0, &nl, nullptr, nullptr, cnt, r, c, v);
    };
    getq(a, &nqa, nullptr, nullptr, nullptr);
    getq(b, &nqb, nullptr, nullptr, nullptr);
    ASSERT_EQ(nqa, nqb);
    // One spare element keeps the pointers from data() valid when there are no terms; an empty
    // vector may return NULL, which these calls take as a query for the size.
    std::vector<int> ra(nqa + 1), ca(nqa + 1), rb(nqa + 1), cb(nqa + 1);
    std::vector<double> va(nqa + 1), vb(nqa + 1);
    getq(a, &nqa, ra.data(), ca.data(), va.data());
    getq(b, &nqb, rb.data(), cb.data(), vb.data());
    // Terms are compared position by position, so both models must list them in the same order;
    // only the variable indices are translated.
    for (int t = 0; t < nqa; ++t) {
      EXPECT_EQ(vmap[ra[t]], rb[t]);
      EXPECT_EQ(vmap[ca[t]], cb[t]);
      expectclose(va[t], vb[t], "Q");
    }
  }
  int xa = -1, xb = -1, ya = -1, yb = -1, pla = 0, plb = 0;
  double pa[3], pb[3];
  // Position 6 is gpoly in richmodel, so this helper works only for models built from it. The
  // position holds even if the indicator is read first, because that shifts only the four
  // constraints added before it. The arrays fit the three coefficients of gpoly.
  ASSERT_EQ(ZLVgetgenconstrPoly(a, 6, &xa, &ya, &pla, pa), 0);
  ASSERT_EQ(ZLVgetgenconstrPoly(b, 6, &xb, &yb, &plb, pb), 0);
  EXPECT_EQ(pla, plb);
  EXPECT_EQ(vmap[xa], xb);
  for (int t = 0; t < pla && t < 3; ++t) expectclose(pa[t], pb[t], "poly");
  double aa = 0, ab = 0;
  // Position 8 is gpow, and its exponent 2.5 must come back exactly, without a tolerance.
  ASSERT_EQ(ZLVgetgenconstrPow(a, 8, &xa, &ya, &aa), 0);
  ASSERT_EQ(ZLVgetgenconstrPow(b, 8, &xb, &yb, &ab), 0);
  EXPECT_EQ(aa, ab);
}

TEST_F(lpfile, roundtrip) {
  ZLVmodel *m = richmodel(env_);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(write(m, "a.lp"), 0) << ZLVgeterrormsg(env_);
  std::string first = readfile("a.lp");
  // The reader is called directly here and not through read(), so the log has to be cleared by
  // hand.
  log_.clear();
  ZLVmodel *back = lpfread(env_, "a.lp");
  ASSERT_NE(back, nullptr) << log_ << ZLVgeterrormsg(env_) << "\n" << first;
  expectsame(m, back);
  ASSERT_EQ(write(back, "b.lp"), 0);
  // Equal bytes are a stronger demand than expectsame: the order of variables and rows in the text
  // must survive the read as well.
  EXPECT_EQ(first, readfile("b.lp"));
  // Any LP file the writer produced is a fixed point of read and write.
  ZLVmodel *third = lpfread(env_, "b.lp");
  ASSERT_NE(third, nullptr);
  ASSERT_EQ(write(third, "c.lp"), 0);
  EXPECT_EQ(readfile("b.lp"), readfile("c.lp"));
  ZLVfreemodel(third);
  ZLVfreemodel(back);
  ZLVfreemodel(m);
}

TEST_F(lpfile, writerforms) {
  ZLVmodel *m = richmodel(env_);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(write(m, "a.lp"), 0);
  std::string text = readfile("a.lp");
  // The pieces include leading spaces and line feeds, so they fix the layout and not just the
  // words. The objective constant 2.5 is written as a term of Constant with the bound Constant =
  // 1, the form the reader folds back. The semi-integer n is listed under both Generals and
  // Semi-continuous, which the reader turns back into type 'N'.
  const char *pieces[] = {
      "\\ LP format - for model browsing. Use MPS format to capture full model detail.\n",
      "Maximize\n  3 x - 0.3333333333333333 y + z + 2 b + 0 n + 1e-07 s",
      " + 12345.67890123457 free1",
      " + 2.5 Constant + [ 3 x ^2 - 4 x * y\n   ] / 2 \n",
      " c0: 2 x + y >= 4\n",
      " q0: z + [ x ^2 + 0.5 y * z ] <= 9\n",
      " gind: b = 1 -> x - 2 y >= 1\n",
      "Lazy Constraints 2\n c1: x - z + k <= 3.5\n",
      " Constant = 1\n",
      " free1 free\n",
      " k <= 1\n",
      " -infinity <= z <= 4\n",
      "Generals\n n k\n",
      "Semi-continuous\n n s\n",
      " s0:  S1 :: x:1 y:2\n",
      " gmax: z = MAX ( x , y , 3 )\n",
      " gmin: z = MIN ( 3 )\n",
      " gnorm: z = NORM ( Inf ) ( x , y )\n",
      " gpwl: y = PWL ( x ) : (0, 0) (1, 1) (2, 4)\n",
      " gpoly: y = POLY ( 3 x ^ 2 - 1 x ^ 1 + 0.5 x ^ 0 )\n",
      " gloga: y = LOG_10 ( x )\n",
      " gpow: ( FuncPieces=5 FuncPieceError=0.01 ) y = POW ( x ^ 2.5 )\n",
      "End\n",
  };
  // The whole text is printed with a missing piece, so the actual form can be seen at once.
  for (const char *p : pieces) EXPECT_NE(text.find(p), std::string::npos) << p << "\n" << text;
  EXPECT_EQ(text.find(" b <="), std::string::npos);  // binary [0, 1]: no bound line
  ZLVfreemodel(m);
}

// A name ending in RLP, here in upper case, makes the writer replace the names of the model with
// generic ones. One variable and one general constraint stand for the rest.
TEST_F(lpfile, genericnames) {
  ZLVmodel *m = richmodel(env_);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(write(m, "M.RLP"), 0);
  std::string text = readfile("M.RLP");
  EXPECT_EQ(text.find("free1"), std::string::npos);
  EXPECT_EQ(text.find("gmax"), std::string::npos);
  ZLVfreemodel(m);
}

TEST_F(lpfile, truncatedfiles) {
  ZLVmodel *m = richmodel(env_);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(write(m, "a.lp"), 0);
  ZLVfreemodel(m);
  std::string text = readfile("a.lp");
  size_t pos = 0;
  int lines = 0;
  // pos is the start of a line, so each prefix ends after a complete line. The first pass reads an
  // empty file and the last one the whole text, as the file ends with a line feed.
  while (pos <= text.size()) {
    ZLVmodel *part = read(text.substr(0, pos), "t.lp");
    if (part != nullptr) {
      // A prefix that reads must also give a model that can be updated; whether it reads at all is
      // left open.
      EXPECT_EQ(ZLVupdatemodel(part), 0);
      ZLVfreemodel(part);
    }
    // Also cut inside the line, just before its line feed.
    if (pos > 0) {
      // The prefix without its line feed ends in an unfinished line, a different case for the
      // reader than a missing line.
      part = read(text.substr(0, pos - 1), "t.lp");
      if (part != nullptr) ZLVfreemodel(part);
    }
    size_t next = text.find('\n', pos);
    if (next == std::string::npos) break;
    pos = next + 1;
    ++lines;
  }
  // Guards against an almost empty file, for which the loop would pass without testing anything.
  EXPECT_GT(lines, 20);
}

// Every section once (and the multi-objective form), cut at every byte: each prefix reads or
// fails cleanly.
TEST_F(lpfile, truncatedsections) {
  const char *texts[] = {
      "Maximize multi-objectives\n o0: Priority=2 Weight=1 AbsTol=0 RelTol=0\n  x + 2 y\n"
      " Priority = 1 Weight= -1 AbsTol =0.5 RelTol=0.1\n  x - y + 3 Constant1\nSubject To\n"
      " c: x + y <= 1\nBounds\n Constant1 = 1\nEnd\n",
      "Minimize\n obj: x + __pwl(y) + [ x ^ 2 + 2 x * y ] / 2\nSubject To\n c1: x + y >= 1\n"
      " q1: x + [ y ^ 2 ] <= 4\n i1: b = 0 -> x - y <= 2\nLazy Constraints 2\n l1: x - y <= 8\n"
      "User Cuts\n u1: x + y <= 9\nCones\n k1: t x y\nBounds\n -inf <= x <= 5\n y free\n"
      "Binaries\n b\nGenerals\n g\nSemi-continuous\n s\nSOS\n s1: S2 :: x:1 y:2\n"
      "PWLObj\n y: (0, 0) (1,1) ( 2 , 4 )\nNonlinear Objective\n ( SIN , 0 , -1 )"
      " ( VARIABLE , x , 0 )\nNonlinear Constraints\n n1: ( EXP , 0 , -1 ) ( VARIABLE , y , 0 )"
      " <= 3\nGeneral Constraints\n g1: z = MIN ( x , y , 7 )\n g2: ( FuncPieces=3 ) w = EXPA ("
      " 2 ^ x )\n g3: w2 = POLY ( 2 x ^ 3 - x )\n g4: w3 = NL : ( PLUS , 0 , -1 ) ( CONSTANT , 1 ,"
      " 0 ) ( VARIABLE , x , 0 )\n g5: w4 = OR ( b , g )\nScenario first\nMinimize\n x 2\n"
      "Subject To\n c1: >= 3\nBounds\n x <= 4\nScenario second\nBounds\n y free\nEnd\n",
  };
  for (const char *t : texts) {
    std::string text = t;
    // The range includes 0 and the full length. No result is demanded of a prefix; the test is
    // that each read returns and that a returned model can be freed.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      ZLVmodel *part = read(text.substr(0, cut), "t.lp");
      if (part != nullptr) ZLVfreemodel(part);
    }
    // The whole text parses; what the store cannot hold yet is refused at assembly.
    ZLVmodel *whole = read(text, "t.lp");
    // The whole model may still be refused when it is put together, so only the report of a syntax
    // error counts as a failure here, and NULL is allowed.
    EXPECT_EQ(log_.find("Error reading"), std::string::npos) << log_;
    if (whole != nullptr) ZLVfreemodel(whole);
  }
}

// A piecewise-linear objective reads, solves and writes back: min pwl(x) + y + 5 with x + y <= 4,
// x in [0, 4] has its minimum 5 at x = 2; the maximum of the non-concave term is 12 at x = 0.
TEST_F(lpfile, piecewiselinearobjective) {
  for (const char *sense : {"Minimize", "Maximize"}) {
    SCOPED_TRACE(sense);
    const std::string text = std::string(sense) +
                             "\n obj: __pwl(x) + y + 5\nSubject To\n c1: x + y <= 4\n"
                             "Bounds\n x <= 4\nPWLObj\n x: (0, 3) (2, 0) (4, 2)\nEnd\n";
    ZLVmodel *m = read(text);
    ASSERT_NE(m, nullptr) << log_ << ZLVgeterrormsg(env_);
    int np = 0;
    double xs[3], ys[3];
    // Variable 0 is x, the first name in the text. The arrays have room for exactly its three
    // points.
    ASSERT_EQ(ZLVgetpwlobj(m, 0, &np, xs, ys), 0);
    EXPECT_EQ(np, 3);
    EXPECT_EQ(ys[0], 3);
    ASSERT_EQ(write(m, "w.lp"), 0) << ZLVgeterrormsg(env_);
    ZLVmodel *back = read(readfile("w.lp"), "back.lp");
    ASSERT_NE(back, nullptr) << log_ << readfile("w.lp");
    // The original is solved next to the copy, so a wrong optimum can be traced to either the read
    // or the write.
    for (ZLVmodel *x : {m, back}) {
      ZLVsetintparam(ZLVgetenv(x), "OutputFlag", 0);
      ASSERT_EQ(ZLVoptimize(x), 0);
      int status = 0;
      double val = 0;
      ASSERT_EQ(ZLVgetintattr(x, "Status", &status), 0);
      EXPECT_EQ(status, ZLV_OPTIMAL);
      ASSERT_EQ(ZLVgetdblattr(x, "ObjVal", &val), 0);
      // The second letter tells the two words apart, 'i' in Minimize and 'a' in Maximize. For the
      // maximum, x = 0 and y = 4 give 3 + 4 + 5 = 12, while x = 4 forces y = 0 and gives only 2 +
      // 0 + 5 = 7.
      EXPECT_NEAR(val, sense[1] == 'i' ? 5.0 : 12.0, 1e-6);
    }
    ZLVfreemodel(back);
    ZLVfreemodel(m);
  }
}

// Several objectives and scenarios come back the same after a write and a read, and the second
// write is byte for byte the first.
TEST_F(lpfile, objectivesandscenarioswriteback) {
  // The texts cover distinct and equal priorities, a negative weight, objective constants, and
  // scenarios that change costs, right-hand sides and bounds, infinite ones among them. The last
  // scenario changes nothing and must still come back.
  const char *texts[] = {
      "Maximize multi-objectives\n first: Priority=2 Weight=1 AbsTol=0 RelTol=0\n  x + 2 y + 3\n"
      " second: Priority=1 Weight=-0.5 AbsTol=0.25 RelTol=0.1\n  x - y - 1.5\n"
      "Subject To\n c: x + y <= 4\n d: x - z >= -2\nEnd\n",
      "Minimize multi-objectives\n o1: Priority=0 Weight=1 AbsTol=1e-06 RelTol=0\n  2 x\n"
      " o2: Priority=0 Weight=2 AbsTol=1e-06 RelTol=0\n  y + 1\nSubject To\n c: x + y >= 1\n"
      "Bounds\n x <= 3\nGenerals\n y\nEnd\n",
      "Minimize\n x + 2 y + 4\nSubject To\n c: x + y >= 1\n d: x - w <= 3\n e: y + z = 2\n"
      "Bounds\n w <= 5\n z <= 8\nScenario low\nMinimize\n x 3\n w -1\nSubject To\n c: >= 2\n"
      " e: = 1\nBounds\n x free\n y = 1\n z <= infinity\n w >= -infinity\nScenario mid\n"
      "Bounds\n -1 <= x <= 2\n y >= -infinity\n y <= infinity\n z <= 1\n w >= 2\n"
      "Scenario high\nEnd\n",
  };
  for (const char *t : texts) {
    SCOPED_TRACE(t);
    ZLVmodel *m = read(t);
    ASSERT_NE(m, nullptr) << log_ << ZLVgeterrormsg(env_);
    // Only the first text has the constants checked below; comparing the pointers is enough
    // because t is taken from this array.
    if (t == texts[0]) {
      // The constants are applied when the reader returns.
      double con = 0;
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ObjNumber", 1), 0);
      ASSERT_EQ(ZLVgetdblattr(m, "ObjNCon", &con), 0);
      EXPECT_EQ(con, -1.5);
      // Objective 0 is selected again, so the reads and writes after this block do not start from
      // objective 1.
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ObjNumber", 0), 0);
      ASSERT_EQ(ZLVgetdblattr(m, "ObjCon", &con), 0);
      EXPECT_EQ(con, 3.0);
    }
    ASSERT_EQ(write(m, "a.lp"), 0) << ZLVgeterrormsg(env_);
    ZLVmodel *back = read(readfile("a.lp"), "back.lp");
    ASSERT_NE(back, nullptr) << log_ << readfile("a.lp");
    // The parts are compared before the second write, so a difference shows up as data and not
    // only as differing text.
    EXPECT_EQ(test::modelparts(back), test::modelparts(m)) << readfile("a.lp");
    ASSERT_EQ(write(back, "b.lp"), 0);
    EXPECT_EQ(readfile("a.lp"), readfile("b.lp"));
    ZLVfreemodel(back);
    ZLVfreemodel(m);
  }
}

// The dual of an LP written as an LP file reads back with the LP's optimal value: min x + y with
// x + 2y >= 2, 2x + y >= 2 has the optimum 4/3.
TEST_F(lpfile, dualfile) {
  ZLVmodel *m = read("Minimize\n x + y\nSubject To\n a: x + 2 y >= 2\n b: 2 x + y >= 2\nEnd\n");
  ASSERT_NE(m, nullptr) << log_;
  int opened = 0;
  ASSERT_EQ(lpfwritedual(m, "d.dlp", &opened), 0) << ZLVgeterrormsg(env_);
  // The dual is copied into a file ending in .lp and read back as a plain model.
  ZLVmodel *dual = read(readfile("d.dlp"), "d.lp");
  ASSERT_NE(dual, nullptr) << log_ << readfile("d.dlp");
  for (ZLVmodel *x : {m, dual}) {
    ZLVsetintparam(ZLVgetenv(x), "OutputFlag", 0);
    ASSERT_EQ(ZLVoptimize(x), 0);
    double val = 0;
    ASSERT_EQ(ZLVgetdblattr(x, "ObjVal", &val), 0);
    // The absolute value accepts a dual written with its objective negated. At the optimum x = y =
    // 2/3, and the dual values 1/3 and 1/3 give 2/3 + 2/3, the same 4/3.
    EXPECT_NEAR(std::fabs(val), 4.0 / 3.0, 1e-9);
  }
  ZLVfreemodel(dual);
  ZLVfreemodel(m);
}

// Through the exported file functions.
TEST_F(lpfile, exportedcalls) {
  ZLVmodel *m = richmodel(env_);
  ASSERT_NE(m, nullptr);
  // The file format is chosen from the name here, whereas the other tests call the LP writer
  // itself.
  ASSERT_EQ(ZLVwrite(m, "e.lp"), 0) << ZLVgeterrormsg(env_);
  ZLVmodel *back = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, "e.lp", &back), 0) << ZLVgeterrormsg(env_);
  // If an assertion fails inside, only the helper returns, so both models are still freed below.
  expectsame(m, back);
  ZLVfreemodel(back);
  ZLVfreemodel(m);
}

}  // namespace
}  // namespace zelvon::test
