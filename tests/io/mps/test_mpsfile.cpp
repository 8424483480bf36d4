// MPS reader and writer: a rule table of small files with the model fields they must give (read
// back through the query interface) or the error they must raise, write/read round trips, every
// truncation of a valid file, and the shared benchmark models against an independent count.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "io/io.h"
#include "io/mps/mpsparse.h"
#include "iotest.h"
#include "modelparts.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

// Missing bounds read back as this value with the matching sign, so bounds are compared with it
// exactly. It differs from the 1e101 that a scenario reports for a value it leaves alone.
constexpr double kInf = 1e100;

// Gives each test a scratch directory and an environment of its own. Models returned by read
// belong to the test, which frees them before TearDown frees the environment they were built in.
class MpsTest : public test::scratchdir {
 protected:
  void SetUp() override {
    // The base class goes first here and last in TearDown, so the environment lives entirely
    // within the lifetime of the scratch directory.
    scratchdir::SetUp();
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    // The flag is set between creating and starting the environment, so it already holds while the
    // environment starts. The mere presence of MPSDEBUG turns the output on, even with the value
    // 0.
    ZLVsetintparam(env_, "OutputFlag", std::getenv("MPSDEBUG") != nullptr ? 1 : 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
  }
  void TearDown() override {
    ZLVfreeenv(env_);
    scratchdir::TearDown();
  }
  // Writes the text under the given name and builds a model from that file. A second call with the
  // same name replaces the file. On a null result the reason is in error(), which has to be read
  // before another call on the environment can change it.
  ZLVmodel *read(const std::string &text, const std::string &name = "m.mps") {
    writefile(name, text);
    return mpsbuild(env_, name.c_str());
  }
  std::string error() { return ZLVgeterrormsg(env_); }
  ZLVenv *env_ = nullptr;
};

// Query helpers.
int iattr(ZLVmodel *m, const char *a) {
  // A failed query leaves -999 behind, which stands out in a failure message where 0 could pass
  // for a real count. The helpers use EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  int v = -999;
  EXPECT_EQ(ZLVgetintattr(m, a, &v), 0) << a;
  return v;
}
double dattr(ZLVmodel *m, const char *a) {
  double v = -999;
  EXPECT_EQ(ZLVgetdblattr(m, a, &v), 0) << a;
  return v;
}
std::vector<double> darr(ZLVmodel *m, const char *a, int n) {
  std::vector<double> v(n);
  // For n = 0 there is nothing to query and data() of an empty vector may be null, so the call is
  // skipped and the empty vector is returned.
  if (n > 0) {
    EXPECT_EQ(ZLVgetdblattrarray(m, a, 0, n, v.data()), 0) << a;
  }
  return v;
}
std::string carr(ZLVmodel *m, const char *a, int n) {
  // The question mark is neither a sense nor a variable type used in these tests, so a position
  // the query left unfilled shows up in the comparison.
  std::string v(n, '?');
  if (n > 0) {
    EXPECT_EQ(ZLVgetcharattrarray(m, a, 0, n, v.data()), 0) << a;
  }
  return v;
}
// Takes the row first, then the column, both counted from 0 without the objective row. An entry
// the reader dropped is expected to come back as 0.
double coeff(ZLVmodel *m, int i, int j) {
  double v = 0;
  EXPECT_EQ(ZLVgetcoeff(m, i, j, &v), 0);
  return v;
}

// Rows are numbered LIM1 = 0, LIM2 = 1, MYEQN = 2, since COST becomes the objective and not a
// constraint. X2 gets MI before its UP of 1.0, which gives it the range from minus infinity to 1.
const char *kBase =
    "NAME tiny\n"
    "ROWS\n"
    " N  COST\n"
    " L  LIM1\n"
    " G  LIM2\n"
    " E  MYEQN\n"
    "COLUMNS\n"
    "    X1        COST         1.0   LIM1         1.0\n"
    "    X1        LIM2         1.0\n"
    "    X2        COST         2.0   LIM1         1.0\n"
    "    X2        MYEQN       -1.0\n"
    "    X3        COST        -1.0   MYEQN        1.0\n"
    "RHS\n"
    "    RHS       LIM1         4.0   LIM2         1.0\n"
    "    RHS       MYEQN        7.0\n"
    "BOUNDS\n"
    " UP BND       X1           4.0\n"
    " MI BND       X2\n"
    " UP BND       X2           1.0\n"
    " LO BND       X3          -1.0\n"
    " UP BND       X3           1.0\n"
    "ENDATA\n";

TEST_F(MpsTest, FixedFileGivesItsModel) {
  ZLVmodel *m = read(kBase);
  ASSERT_NE(m, nullptr) << error();
  EXPECT_EQ(iattr(m, "NumVars"), 3);
  EXPECT_EQ(iattr(m, "NumConstrs"), 3);
  // LIM1 holds X1 and X2, LIM2 holds X1, MYEQN holds X2 and X3, which makes 5. The three COST
  // entries go to the objective and are not counted.
  EXPECT_EQ(iattr(m, "NumNZs"), 5);
  EXPECT_EQ(iattr(m, "ModelSense"), 1);
  EXPECT_EQ(darr(m, "Obj", 3), (std::vector<double>{1, 2, -1}));
  EXPECT_EQ(darr(m, "LB", 3), (std::vector<double>{0, -kInf, -1}));
  EXPECT_EQ(darr(m, "UB", 3), (std::vector<double>{4, 1, 1}));
  EXPECT_EQ(carr(m, "Sense", 3), "<>=");
  EXPECT_EQ(darr(m, "RHS", 3), (std::vector<double>{4, 1, 7}));
  EXPECT_EQ(coeff(m, 2, 1), -1.0);
  char *name = nullptr;
  ASSERT_EQ(ZLVgetstrattr(m, "ModelName", &name), 0);
  EXPECT_STREQ(name, "tiny");
  ASSERT_EQ(ZLVgetstrattrelement(m, "ConstrName", 2, &name), 0);
  EXPECT_STREQ(name, "MYEQN");
  ZLVfreemodel(m);
}

// One fixed-format data line: type in columns 2-3, names from columns 5, 15 and 40, numbers from
// columns 25 and 50.
std::string fixedline(const std::string &type, const std::string &name1, const std::string &name2,
                      const std::string &value, const std::string &name3 = "",
                      const std::string &value2 = "") {
  // Sixty-one blanks reach from column 1 to the end of a twelve-character number starting at
  // column 50. Fields left empty stay blank.
  std::string s(61, ' ');
  auto put = [&](size_t column, const std::string &text) {
    // Columns count from 1 and string positions from 0, hence the minus one. As many characters
    // are replaced as are put in, so later fields keep their columns. A text longer than its field
    // would run into the next one.
    s.replace(column - 1, text.size(), text);
  };
  put(2, type);
  put(5, name1);
  put(15, name2);
  put(25, value);
  put(40, name3);
  put(50, value2);
  // Trailing blanks are cut so that a short line, such as an MI bound without a number, ends right
  // after its last field.
  s.erase(s.find_last_not_of(' ') + 1);
  return s + "\n";
}

// Names with inner blanks whose blank-split pieces happen to fit a free form (five RHS fields,
// six bound fields, a numeric third field in COLUMNS, a value-less bound of four fields): every
// such line must still be read by its columns, as the whole file is fixed format.
TEST_F(MpsTest, FixedFileWithBlanksInNames) {
  // Split at blanks, the line for "RHS 1", "LIM 1" and 4 gives the five pieces RHS, 1, LIM, 1, 4,
  // which could pass for a set name and two pairs. Only the column positions tell that it is one
  // set name, one row and one number.
  const std::string text =
      "NAME          BLANKS\n"
      "ROWS\n"
      " N  COST\n"
      " L  LIM 1\n"
      " G  LIM 2\n"
      " E  2 EQN\n"
      "COLUMNS\n" +
      fixedline("", "X 1", "COST", "1", "LIM 1", "1") + fixedline("", "X 1", "LIM 2", "1") +
      fixedline("", "X 2", "COST", "2", "LIM 1", "1") + fixedline("", "X 2", "2 EQN", "-1") +
      fixedline("", "A 22 1", "COST", "-1", "2 EQN", "1") + fixedline("", "X 4", "LIM 2", "1") +
      "RHS\n" + fixedline("", "RHS 1", "LIM 1", "4") + fixedline("", "RHS 1", "LIM 2", "1") +
      fixedline("", "RHS 1", "2 EQN", "7") + "RANGES\n" + fixedline("", "RNG 1", "LIM 2", "3") +
      "BOUNDS\n" + fixedline("UP", "BND", "X 1", "4") + fixedline("MI", "BND", "X 2", "") +
      fixedline("UP", "BND", "X 2", "1") + fixedline("FX", "BND", "A 22 1", "3") + "ENDATA\n";
  ZLVmodel *m = read(text);
  ASSERT_NE(m, nullptr) << error();
  EXPECT_EQ(iattr(m, "NumVars"), 5);  // four columns and the range column of LIM 2
  EXPECT_EQ(iattr(m, "NumConstrs"), 3);
  // Each of the three rows has two entries from COLUMNS, which makes 6, and the range column adds
  // one in LIM 2.
  EXPECT_EQ(iattr(m, "NumNZs"), 7);
  EXPECT_EQ(darr(m, "Obj", 5), (std::vector<double>{1, 2, -1, 0, 0}));
  // X 2 is free below through MI and keeps that with the positive UP of 1. A 22 1 is fixed, so 3
  // appears as both its bounds. The last entry is the range column, which starts at 0.
  EXPECT_EQ(darr(m, "LB", 5), (std::vector<double>{0, -kInf, 3, 0, 0}));
  EXPECT_EQ(darr(m, "UB", 5), (std::vector<double>{4, 1, 3, kInf, 3}));
  // LIM 2 was a G row with right-hand side 1 and range 3. It becomes the equation X 1 + X 4 - r =
  // 1 with r in [0, 3], which lets the row's activity run from 1 to 4.
  EXPECT_EQ(carr(m, "Sense", 3), "<==");
  EXPECT_EQ(darr(m, "RHS", 3), (std::vector<double>{4, 1, 7}));
  EXPECT_EQ(coeff(m, 1, 0), 1.0);
  EXPECT_EQ(coeff(m, 2, 1), -1.0);
  EXPECT_EQ(coeff(m, 2, 2), 1.0);
  EXPECT_EQ(coeff(m, 1, 3), 1.0);
  EXPECT_EQ(coeff(m, 1, 4), -1.0);
  // The range column comes after the columns of the file, and its name is the prefix MPS_Rg
  // followed by the full row name, inner blank included.
  const char *const varnames[] = {"X 1", "X 2", "A 22 1", "X 4", "MPS_RgLIM 2"};
  for (int j = 0; j < 5; ++j) {
    char *name = nullptr;
    ASSERT_EQ(ZLVgetstrattrelement(m, "VarName", j, &name), 0);
    EXPECT_STREQ(name, varnames[j]);
  }
  char *name = nullptr;
  ASSERT_EQ(ZLVgetstrattrelement(m, "ConstrName", 2, &name), 0);
  EXPECT_STREQ(name, "2 EQN");
  ZLVfreemodel(m);
}

// One file, one expected outcome: either a check of the model or an error text fragment.
struct rulecase {
  // Shown by SCOPED_TRACE with each failure, so it has to tell the row apart from the others in
  // the table.
  const char *what;
  std::string text;
  const char *error;  // nullptr: the file must read
  // A plain function pointer, so the lambdas in the table cannot capture anything. It is called
  // only when error is null, and it must not free the model, because RuleTable does that
  // afterwards.
  void (*check)(ZLVmodel *);
};

// Puts the given parts around a fixed ROWS section: head goes before ROWS, cols into COLUMNS, tail
// between COLUMNS and ENDATA. The checks rely on the row order c1 = 0 (L), e1 = 1 (E), g1 = 2 (G).
std::string lp(const std::string &head, const std::string &cols, const std::string &tail) {
  return head + "ROWS\n N  obj\n L  c1\n E  e1\n G  g1\nCOLUMNS\n" + cols + tail + "ENDATA\n";
}
// Column x is 0 and y is 1, so columns that a case appends start at index 2. The row c1 holds x +
// y, while e1 and g1 hold x alone.
const std::string kCols =
    "    x  obj  1  c1  1\n    x  e1  1  g1  1\n    y  obj  1  c1  1\n";

// The table is built on each call and not as a global, so kCols is certain to be initialised when
// the texts are put together.
std::vector<rulecase> rulecases() {
  return {
      {"free format and OBJSENSE MAX on its own line", "OBJSENSE\n    MAX\n" + lp("", kCols, ""),
       nullptr, [](ZLVmodel *m) { EXPECT_EQ(iattr(m, "ModelSense"), -1); }},
      {"OBJSENSE MAXIMIZE on the keyword line", lp("OBJSENSE MAXIMIZE\n", kCols, ""), nullptr,
       [](ZLVmodel *m) { EXPECT_EQ(iattr(m, "ModelSense"), -1); }},
      {"OBJSENSE MIN", lp("OBJSENSE MIN\n", kCols, ""), nullptr,
       [](ZLVmodel *m) { EXPECT_EQ(iattr(m, "ModelSense"), 1); }},
      {"RHS on the objective row sets the negated constant",
       lp("", kCols, "RHS\n    rhs  obj  3\n"), nullptr,
       [](ZLVmodel *m) { EXPECT_EQ(dattr(m, "ObjCon"), -3.0); }},
      {"range on an E row with positive value", lp("", kCols,
       "RHS\n    rhs  e1  10\nRANGES\n    rng  e1  5\n"), nullptr,
       [](ZLVmodel *m) {
         // A positive range R on an equation means [rhs, rhs + R], here [10, 15]. The reader
         // raises the right-hand side to 15 and adds a column r in [0, 5] with coefficient 1, so x
         // + r = 15 gives exactly that interval.
         EXPECT_EQ(iattr(m, "NumVars"), 3);
         EXPECT_EQ(darr(m, "UB", 3)[2], 5.0);
         EXPECT_EQ(darr(m, "RHS", 3)[1], 15.0);
         char *n = nullptr;
         ZLVgetstrattrelement(m, "VarName", 2, &n);
         EXPECT_STREQ(n, "MPS_Rge1");
         EXPECT_EQ(coeff(m, 1, 2), 1.0);
       }},
      {"range on an E row with negative value", lp("", kCols,
       "RHS\n    rhs  e1  10\nRANGES\n    rng  e1  -5\n"), nullptr,
       [](ZLVmodel *m) {
         // A negative range extends downwards, to [5, 10]. The right-hand side therefore stays at
         // 10, and r in [0, 5] takes the size of the range without its sign.
         EXPECT_EQ(darr(m, "UB", 3)[2], 5.0);
         EXPECT_EQ(darr(m, "RHS", 3)[1], 10.0);
       }},
      {"range on L and G rows", lp("", kCols,
       "RHS\n    rhs  c1  10  g1  2\nRANGES\n    rng  c1  5  g1  -3\n"), nullptr,
       [](ZLVmodel *m) {
         // Both inequalities become equations: x + y + r1 = 10 with r1 in [0, 5], and x - r2 = 2
         // with r2 in [0, 3]. The coefficient is 1 on the L row and -1 on the G row. The sign of
         // the range -3 plays no part on a G row.
         EXPECT_EQ(carr(m, "Sense", 3), "===");
         EXPECT_EQ(coeff(m, 0, 2), 1.0);
         EXPECT_EQ(coeff(m, 2, 3), -1.0);
         EXPECT_EQ(darr(m, "UB", 4)[3], 3.0);
       }},
      {"bound types", lp("", kCols + "    z  c1  1\n    w  c1  1\n    v  c1  1\n",
       "BOUNDS\n FR bnd x\n FX bnd y 3\n BV bnd z\n LI bnd w -2\n SC bnd v 9\n"), nullptr,
       [](ZLVmodel *m) {
         // In column order: x is free, y fixed at 3, z binary, w integer with lower bound -2, v
         // semi-continuous up to 9. LI sets no upper bound, so w stays unbounded above, unlike an
         // integer column from markers that has no bound line.
         EXPECT_EQ(darr(m, "LB", 5), (std::vector<double>{-kInf, 3, 0, -2, 0}));
         EXPECT_EQ(darr(m, "UB", 5), (std::vector<double>{kInf, 3, 1, kInf, 9}));
         EXPECT_EQ(carr(m, "VType", 5), "CCBIS");
       }},
      {"negative upper bound frees the lower bound", lp("", kCols,
       "BOUNDS\n UP bnd x -4\n LO bnd y -10\n UP bnd y -4\n"), nullptr,
       [](ZLVmodel *m) {
         // For x the file gives no lower bound, so UP -4 replaces the default 0, which would lie
         // above it, by minus infinity. For y the lower bound -10 was given first and stays.
         EXPECT_EQ(darr(m, "LB", 2), (std::vector<double>{-kInf, -10}));
         EXPECT_EQ(darr(m, "UB", 2), (std::vector<double>{-4, -4}));
       }},
      {"FX without value fixes at 0", lp("", kCols, "BOUNDS\n FX bnd x\n"), nullptr,
       [](ZLVmodel *m) { EXPECT_EQ(darr(m, "UB", 2)[0], 0.0); }},
      {"value-less bound with trailing fields", lp("", kCols,
       "BOUNDS\n FR BND       x          1  2\n"), nullptr,
       [](ZLVmodel *m) { EXPECT_EQ(darr(m, "LB", 2)[0], -kInf); }},
      {"integer markers and their bounds", lp("", "    M1  'MARKER'  'INTORG'\n" + kCols +
       "    M2  'MARKER'  'INTEND'\n", "BOUNDS\n LO bnd x 2\n"), nullptr,
       [](ZLVmodel *m) {
         // Between the markers a column without a bound line, like y, gets [0, 1]. The LO line for
         // x takes away that default upper bound, so x runs from 2 to infinity.
         EXPECT_EQ(carr(m, "VType", 2), "II");
         EXPECT_EQ(darr(m, "LB", 2), (std::vector<double>{2, 0}));
         EXPECT_EQ(darr(m, "UB", 2), (std::vector<double>{kInf, 1}));
       }},
      {"zero and small values dropped, kept on the objective",
       lp("", kCols + "    z  obj  1e-14  c1  1e-14\n    z  e1  0\n", ""), nullptr,
       [](ZLVmodel *m) {
         // The same value 1e-14 is kept as an objective coefficient but dropped from the row c1,
         // where the query then gives 0.
         EXPECT_EQ(darr(m, "Obj", 3)[2], 1e-14);
         EXPECT_EQ(coeff(m, 0, 2), 0.0);
       }},
      {"hexadecimal number", lp("", kCols + "    z  c1  0x3ff0000000000000\n", ""), nullptr,
       [](ZLVmodel *m) { EXPECT_EQ(coeff(m, 0, 2), 1.0); }},
      {"QMATRIX", lp("", kCols, "QMATRIX\n    x  y  2\n    y  x  2\n    x  x  4\n"), nullptr,
       [](ZLVmodel *m) {
         // The section lists both triangles of the matrix Q and the objective takes half of x'Qx.
         // The entry 4 on the diagonal gives 2 x^2, and the two entries of 2 merge into a single
         // term 2 xy, so two terms come back.
         int n = 0;
         int r[4], c[4];
         double v[4];
         ASSERT_EQ(ZLVgetq(m, &n, r, c, v), 0);
         ASSERT_EQ(n, 2);
         // Comparing the sum leaves open in which order the two terms are returned.
         EXPECT_EQ(v[0] + v[1], 4.0);  // 2 x^2 + 2 xy
       }},
      {"QUADOBJ", lp("", kCols, "QUADOBJ\n    x  x  4\n    x  y  2\n"), nullptr,
       [](ZLVmodel *m) {
         // Here one triangle is listed and an entry off the diagonal stands for its mirror image
         // as well. Half of 4 gives 2 x^2, and half of 2 + 2 gives 2 xy, so both terms have the
         // value 2.
         int n = 0;
         int r[4], c[4];
         double v[4];
         ASSERT_EQ(ZLVgetq(m, &n, r, c, v), 0);
         ASSERT_EQ(n, 2);
         for (int k = 0; k < n; ++k) EXPECT_EQ(v[k], 2.0);
       }},
      {"QMATRIX not symmetric", lp("", kCols, "QMATRIX\n    x  y  2\n    y  x  3\n"),
       "Qmatrix isn't symmetric", nullptr},
      {"QCMATRIX turns the row into a quadratic constraint",
       lp("", kCols, "QCMATRIX c1\n    x  x  1\n    x  y  1.5\n    y  x  1.5\n"), nullptr,
       [](ZLVmodel *m) {
         // The row c1 leaves the linear constraints, which drop from 3 to 2, and takes its linear
         // part x + y along. Its matrix is not halved: 1 for x^2 and 1.5 + 1.5 = 3 for xy add up
         // to 4.
         EXPECT_EQ(iattr(m, "NumConstrs"), 2);
         EXPECT_EQ(iattr(m, "NumQConstrs"), 1);
         int nl = 0, nq = 0, li[4], qr[4], qc[4];
         double lv[4], qv[4];
         ASSERT_EQ(ZLVgetqconstr(m, 0, &nl, li, lv, &nq, qr, qc, qv), 0);
         EXPECT_EQ(nl, 2);
         ASSERT_EQ(nq, 2);
         EXPECT_EQ(qv[0] + qv[1], 4.0);  // x^2 + 3xy
       }},
      {"two sections for one row", lp("", kCols, "QSECTION c1\n    x  x  1\nQCMATRIX c1\n"
       "    x  x  1\n"), "Error in MPS file", nullptr},
      {"SOS markers and section", lp("", "    S1  SOS  'MARKER'  'SOSORG'\n" + kCols +
       "    M  'MARKER'  'SOSEND'\n", "SOS\n S2 s1\n    x  3\n    y  4\n"), nullptr,
       [](ZLVmodel *m) {
         // The markers around the columns give the first set, of type 1, and the SOS section the
         // second, of type 2. Marker sets have no weights in the file, so y gets its position 2,
         // while the section's own weights 3 and 4 are kept. The four members lie one set after
         // the other in ind and w.
         EXPECT_EQ(iattr(m, "NumSOS"), 2);
         int nm = 0, t[2], b[2], ind[4];
         double w[4];
         ASSERT_EQ(ZLVgetsos(m, &nm, t, b, ind, w, 0, 2), 0);
         EXPECT_EQ(nm, 4);
         EXPECT_EQ(t[0], 1);
         EXPECT_EQ(t[1], 2);
         EXPECT_EQ(w[1], 2.0);
         EXPECT_EQ(w[3], 4.0);
       }},
      {"indicator", lp("", kCols + "    b  obj  0\n", "BOUNDS\n BV bnd b\nINDICATORS\n"
       " IF c1 b 1\n"), nullptr,
       [](ZLVmodel *m) {
         // Like a quadratic row, c1 moves out of the linear constraints, here into a general
         // constraint that applies when b is 1.
         EXPECT_EQ(iattr(m, "NumConstrs"), 2);
         EXPECT_EQ(iattr(m, "NumGenConstrs"), 1);
       }},
      {"indicator value 2", lp("", kCols, "INDICATORS\n IF c1 x 2\n"),
       "MPS read error at line", nullptr},
      {"GENCONS MAX keeps the largest constant", lp("", kCols + "    z  c1  1\n",
       "GENCONS\n MAX m1\n    z\n    x\n    3\n    5\n"), nullptr,
       [](ZLVmodel *m) {
         // The first name after the MAX line is the result, z = column 2. What follows are
         // operands: x is the one variable, and of the constants 3 and 5 only the larger can
         // matter, so 5 is stored.
         int res = 0, n = 0, vars[4];
         double cst = 0;
         ASSERT_EQ(ZLVgetgenconstrMax(m, 0, &res, &n, vars, &cst), 0);
         EXPECT_EQ(res, 2);
         EXPECT_EQ(n, 1);
         EXPECT_EQ(cst, 5.0);
       }},
      {"GENCONS MAX without operands", lp("", kCols, "GENCONS\n MAX m1\n    x\n"),
       "MPS read error", nullptr},
      {"NLOBJ", lp("", kCols, "NLOBJ\n  PLUS  0  -1\n  VARIABLE  x  0\n  CONSTANT  2  0\n"),
       nullptr,
       [](ZLVmodel *m) {
         // The first call passes null arrays and gives only the number of nodes. It is asserted
         // before the second call because the arrays here have room for exactly three.
         int n = 0, op[3], par[3];
         double dat[3];
         ASSERT_EQ(ZLVgetnlobj(m, &n, nullptr, nullptr, nullptr), 0);
         ASSERT_EQ(n, 3);
         ASSERT_EQ(ZLVgetnlobj(m, &n, op, dat, par), 0);
         EXPECT_EQ(op[0], 2);
         // A VARIABLE node carries the column index as its data, and x is column 0. In the file
         // the last number of a line is the parent node: -1 for the root, 0 for the two nodes
         // below PLUS.
         EXPECT_EQ(dat[1], 0.0);
         EXPECT_EQ(dat[2], 2.0);
         EXPECT_EQ(par[2], 0);
       }},
      {"NLOBJ with unknown opcode", lp("", kCols, "NLOBJ\n  plus  0  -1\n"),
       "MPS read error", nullptr},
      {"SCENARIOS", lp("", kCols, "SCENARIOS 2\n NAME s0\n RHS\n    rhs  c1  3\n NAME s1\n"
       " BOUNDS\n    UP bnd x 2\n"), nullptr,
       [](ZLVmodel *m) {
         EXPECT_EQ(iattr(m, "NumScenarios"), 2);
         // The scenario is selected through a parameter of the model's own environment, so it has
         // to be set there before each group of ScenN queries. The selection stays until it is set
         // again.
         ZLVenv *e = ZLVgetenv(m);
         ASSERT_EQ(ZLVsetintparam(e, "ScenarioNumber", 0), 0);
         EXPECT_EQ(darr(m, "ScenNRHS", 3)[0], 3.0);
         // Scenario 0 changes only the right-hand side of c1. For the bound it leaves alone it
         // reports 1e101, which cannot be mistaken for an infinite bound of 1e100.
         EXPECT_EQ(darr(m, "ScenNUB", 2)[0], 1e101);
         ASSERT_EQ(ZLVsetintparam(e, "ScenarioNumber", 1), 0);
         EXPECT_EQ(darr(m, "ScenNUB", 2)[0], 2.0);
         EXPECT_EQ(darr(m, "ScenNRHS", 3)[0], 1e101);
       }},
      {"SCENARIOS with two LO lines for one column", lp("", kCols, "SCENARIOS 1\n NAME s0\n"
       " BOUNDS\n    LO bnd x 2\n    LO bnd x 3\n"), "MPS read error", nullptr},
      {"SCENARIOS missing one", lp("", kCols, "SCENARIOS 2\n NAME s0\n"),
       "MPS read error", nullptr},
      {"lazy rows", "ROWS\n N obj\n L a\nLAZYCONS 2\n L b\nUSERCUTS\n L c\nCOLUMNS\n"
       "    x  a  1  b  1\n    x  c  1\nENDATA\n", nullptr,
       [](ZLVmodel *m) {
         // Row a from ROWS has level 0, b takes the 2 from its LAZYCONS line, and the row from
         // USERCUTS is marked by -1. The rows keep one common numbering across the three sections.
         int lz[3];
         ASSERT_EQ(ZLVgetintattrarray(m, "Lazy", 0, 3, lz), 0);
         EXPECT_EQ(lz[0], 0);
         EXPECT_EQ(lz[1], 2);
         EXPECT_EQ(lz[2], -1);
       }},
      {"ROWS in fixed columns", "ROWS\n N  COST\n  N  X\n   N  Y\n L  MY ROW\nCOLUMNS\n"
       "    x         MY ROW       1\nENDATA\n", nullptr,
       [](ZLVmodel *m) {
         // The three N rows, with their letter in column 2, 3 or 4, are not constraints, so MY ROW
         // is row 0. Its name has a blank, which the reader must keep in the ROWS line as well as
         // in the COLUMNS line.
         char *n = nullptr;
         ASSERT_EQ(ZLVgetstrattrelement(m, "ConstrName", 0, &n), 0);
         EXPECT_STREQ(n, "MY ROW");
         EXPECT_EQ(coeff(m, 0, 0), 1.0);
       }},
      {"SOS before RHS", "ROWS\n N obj\n L c\nCOLUMNS\n    x  c  1\nSOS\n S1 s\n    x  1\n"
       "RHS\n    rhs  c  2\nENDATA\n", nullptr,
       [](ZLVmodel *m) {
         // The SOS section ends where RHS begins, so the right-hand side must not be taken for
         // further members of the set.
         EXPECT_EQ(iattr(m, "NumSOS"), 1);
         EXPECT_EQ(darr(m, "RHS", 1)[0], 2.0);
       }},
      {"empty file", "", "Unable to read file", nullptr},
      {"comments only", "* nothing\n", "no row section", nullptr},
      {"no columns", "ROWS\n N obj\n", "no column section", nullptr},
      {"no ENDATA", "ROWS\n N obj\nCOLUMNS\n    x  obj  1\n", "not right or no ENDATA", nullptr},
      {"bad row type", "ROWS\n X obj\nCOLUMNS\nENDATA\n", "MPS read error", nullptr},
      {"short RHS line", lp("", kCols, "RHS\n    c1  4\n"), "MPS read error", nullptr},
      {"line too long", lp("", kCols, "RHS\n    rhs  c1  " + std::string(2100, '1') + "\n"),
       "longer than 1999", nullptr},
      {"BV outside [0,1]", lp("", kCols, "BOUNDS\n LO bnd x 2\n BV bnd x\n"),
       "invalid bounds", nullptr},
      {"PWLOBJ gives the column its points", lp("", kCols, "PWLOBJ\n    x  0  0\n"
       "    x  1  2\n"), nullptr, [](ZLVmodel *m) {
         // The arrays have room for four points, two more than the file gives, and the count is
         // asserted before any point is looked at.
         int np = 0;
         double xs[4], ys[4];
         ASSERT_EQ(ZLVgetpwlobj(m, 0, &np, xs, ys), 0);
         ASSERT_EQ(np, 2);
         EXPECT_EQ(xs[1], 1);
         EXPECT_EQ(ys[1], 2);
         EXPECT_EQ(iattr(m, "NumPWLObjVars"), 1);
       }},
      {"PWLOBJ pieces separated", lp("", kCols, "PWLOBJ\n    x  0  0\n    y  1  2\n"
       "    x  1  2\n"), "separated", nullptr},
  };
}

TEST_F(MpsTest, RuleTable) {
  for (const rulecase &c : rulecases()) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = read(c.text);
    // A case that should fail uses EXPECT for the null result, so the message is still compared
    // and a model that was built by mistake is freed below. The message is searched for a
    // fragment, as the full text may hold more, such as a line number.
    if (c.error != nullptr) {
      EXPECT_EQ(m, nullptr);
      EXPECT_NE(error().find(c.error), std::string::npos) << "[" << error() << "]";
    } else {
      // The check would work on a null model, so a file that does not read ends the whole test
      // here, and the cases after it are not run.
      ASSERT_NE(m, nullptr) << "[" << error() << "]";
      c.check(m);
    }
    if (m != nullptr) ZLVfreemodel(m);
  }
}

// Files whose model must come back the same after a write and a read, with byte-identical
// second writes.
std::vector<std::string> roundtripfiles() {
  // The texts serve two tests, the round trip and the truncations. A new one must read without
  // error, and its first written file must already be in the writer's final form, since the second
  // write has to match it byte for byte.
  std::vector<std::string> v = {
      kBase,
      "OBJSENSE MAX\n" + lp("", kCols + "    z  c1  1\n", "RHS\n    rhs  obj  -5\n    rhs  g1  4\n"
                            "BOUNDS\n FR bnd x\n UP bnd z -2\n"),
      lp("", "    M  'MARKER'  'INTORG'\n" + kCols + "    b  c1  1\n    M  'MARKER'  'INTEND'\n"
             "    s  c1  1\n",
         "BOUNDS\n BV bnd b\n LO bnd s 2\n SC bnd s 10\n UP bnd y 1e40\n"),
      lp("", kCols, "QUADOBJ\n    x  x  2\n    x  y  1\nQCMATRIX c1\n    x  x  1\n"
                    "    x  y  1.5\n    y  x  1.5\n"),
      lp("", kCols + "    b  obj  0\n", "BOUNDS\n BV bnd b\nSOS\n S1 s\n    x  1\n    y  2\n"
                                      "INDICATORS\n IF g1 b 0\n"),
      lp("", kCols + "    z  c1  1\n", "GENCONS\n MAX m1\n    z\n    x\n    5\n ABS a1\n    z\n"
                                     "    y\n NORM INF n1\n    z\n    x\n    y\n"),
      // Bounds [0, -2]: a negative UP alone would give the column an infinite lower bound.
      lp("", kCols + "    z  c1  1\n", "BOUNDS\n LO bnd z 0\n UP bnd z -2\n"),
  };
  return v;
}

TEST_F(MpsTest, WriteReadWrite) {
  int idx = 0;
  for (const std::string &text : roundtripfiles()) {
    SCOPED_TRACE(idx++);
    ZLVmodel *m = read(text);
    ASSERT_NE(m, nullptr) << error();
    // Set by the writer and expected to be 1 after a successful write.
    int opened = 0;
    ASSERT_EQ(mpswrite(m, "a.mps", &opened), 0) << ZLVgetmerrormsg(m);
    EXPECT_EQ(opened, 1);
    ZLVmodel *m2 = mpsbuild(env_, "a.mps");
    ASSERT_NE(m2, nullptr) << error() << readfile("a.mps");
    // The sizes of the first model are used for the queries on both. A difference in size is
    // reported by the two checks that follow before the array comparisons run.
    const int n = iattr(m, "NumVars"), c = iattr(m, "NumConstrs");
    EXPECT_EQ(iattr(m2, "NumVars"), n);
    EXPECT_EQ(iattr(m2, "NumConstrs"), c);
    EXPECT_EQ(iattr(m2, "NumNZs"), iattr(m, "NumNZs"));
    EXPECT_EQ(iattr(m2, "ModelSense"), iattr(m, "ModelSense"));
    EXPECT_EQ(dattr(m2, "ObjCon"), dattr(m, "ObjCon"));
    EXPECT_EQ(iattr(m2, "NumQConstrs"), iattr(m, "NumQConstrs"));
    EXPECT_EQ(iattr(m2, "NumGenConstrs"), iattr(m, "NumGenConstrs"));
    EXPECT_EQ(iattr(m2, "NumSOS"), iattr(m, "NumSOS"));
    // Vectors of doubles are compared exactly, so numbers must be written with enough digits to be
    // read back as the same value.
    for (const char *a : {"Obj", "LB", "UB"}) EXPECT_EQ(darr(m2, a, n), darr(m, a, n)) << a;
    EXPECT_EQ(carr(m2, "VType", n), carr(m, "VType", n));
    EXPECT_EQ(darr(m2, "RHS", c), darr(m, "RHS", c));
    EXPECT_EQ(carr(m2, "Sense", c), carr(m, "Sense", c));
    for (int i = 0; i < c; ++i) {
      for (int j = 0; j < n; ++j) EXPECT_EQ(coeff(m2, i, j), coeff(m, i, j));
    }
    ASSERT_EQ(mpswrite(m2, "b.mps", &opened), 0);
    // Equal bytes also cover what is not queried above, such as names, SOS weights and the
    // contents of quadratic and general constraints, provided the first write holds them.
    EXPECT_EQ(readfile("a.mps"), readfile("b.mps"));
    ZLVfreemodel(m);
    ZLVfreemodel(m2);
  }
}

// Models with a piecewise-linear objective, several objectives or scenarios come back the same
// after a write and a read, and the second write is byte for byte the first.
TEST_F(MpsTest, ExtensionSectionsWriteAndReadBack) {
  // The numbers after the name of an N row give the objective's priority, weight and tolerances.
  // The RHS entry -4 on the row first is the negated constant, so that objective has the constant
  // 4.
  const std::string mo = "ROWS\n N  first  2  1  0  0\n N  second  1  -0.5  0.25  0.1\n L  c1\n"
                         "COLUMNS\n    x  first  1  c1  1\n    x  second  -2\n"
                         "    y  second  3  c1  1\n    z  c1  1\nRHS\n    rhs  first  -4\n"
                         "    rhs  c1  6\nENDATA\n";
  // Some inputs are chosen for their edge cases. The maximised term has two points at x = 1, with
  // values 1 and 2, and this jump must survive in order. In the scenarios, y gets both MI and PL
  // in mid, and high changes nothing but must still be counted and named.
  const struct {
    const char *what;
    std::string text;
  } cases[] = {
      {"piecewise-linear objective, minimised, with a constant",
       lp("", kCols, "RHS\n    rhs  obj  -5\n    rhs  c1  4\nBOUNDS\n UP bnd x 4\n"
                     "PWLOBJ\n    x  0  3\n    x  2  0\n    x  4  2\n")},
      {"piecewise-linear objective of two columns, maximised",
       lp("OBJSENSE MAX\n", kCols, "RHS\n    rhs  c1  4\nBOUNDS\n MI bnd y\n"
                                   "PWLOBJ\n    x  -1  0\n    x  1  1\n    x  1  2\n"
                                   "    x  3  0\n    y  -2  1\n    y  0  0\n")},
      {"two objectives with priorities, weights and tolerances", mo},
      {"two objectives, maximised", "OBJSENSE MAX\n" + mo},
      {"scenarios changing costs, right-hand sides and every kind of bound",
       lp("", kCols + "    z  c1  1\n    w  g1  1\n",
          "RHS\n    rhs  c1  4\nBOUNDS\n UP bnd z 5\n UP bnd w 3\n"
          "SCENARIOS 3\n NAME low\n COLUMNS\n    x  obj  2\n RHS\n    rhs  c1  3\n"
          "    rhs  e1  1\n BOUNDS\n    FR bnd  x\n    FX bnd  y  1\n    PL bnd  z\n"
          "    MI bnd  w\n NAME mid\n BOUNDS\n    LO bnd  x  -1\n    UP bnd  x  2\n"
          "    MI bnd  y\n    PL bnd  y\n    UP bnd  z  1\n    LO bnd  w  2\n NAME high\n")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = read(c.text);
    ASSERT_NE(m, nullptr) << error();
    int opened = 0;
    ASSERT_EQ(mpswrite(m, "a.mps", &opened), 0) << ZLVgetmerrormsg(m);
    ZLVmodel *m2 = mpsbuild(env_, "a.mps");
    ASSERT_NE(m2, nullptr) << error() << readfile("a.mps");
    // The texts print numbers with six decimals, so a smaller difference would not show here. The
    // comparison of the two files below is the stricter one.
    EXPECT_EQ(test::modelparts(m2), test::modelparts(m)) << readfile("a.mps");
    ASSERT_EQ(mpswrite(m2, "b.mps", &opened), 0);
    EXPECT_EQ(readfile("a.mps"), readfile("b.mps"));
    ZLVfreemodel(m);
    ZLVfreemodel(m2);
  }
}

// A written piecewise-linear model solves to its optimum: min pwl(x) + y + 5 with x + y <= 4,
// x in [0, 4] has its minimum 5 at x = 2; the maximum (a non-concave term) is 12 at x = 0, y = 4.
TEST_F(MpsTest, WrittenPiecewiseLinearModelKeepsItsOptimum) {
  // The points (0, 3), (2, 0), (4, 2) form a V. The minimum takes x = 2, y = 0 and gives 0 + 0 +
  // 5. The maximum compares x = 0, y = 4 with 3 + 4 + 5 = 12 against x = 4, y = 0 with 2 + 0 + 5 =
  // 7.
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    ZLVmodel *m = read(lp(sense < 0 ? "OBJSENSE MAX\n" : "",
                          "    x  c1  1\n    y  obj  1  c1  1\n",
                          "RHS\n    rhs  obj  -5\n    rhs  c1  4\nBOUNDS\n UP bnd x 4\n"
                          "PWLOBJ\n    x  0  3\n    x  2  0\n    x  4  2\n"));
    ASSERT_NE(m, nullptr) << error();
    ASSERT_EQ(ZLVwrite(m, "w.mps"), 0) << ZLVgetmerrormsg(m);
    ZLVmodel *back = mpsbuild(env_, "w.mps");
    ASSERT_NE(back, nullptr) << error();
    // The file was written before either solve, so both models start from the same unsolved state.
    // Solving the original too shows whether a wrong value comes from the file or from the solver.
    for (ZLVmodel *x : {m, back}) {
      ASSERT_EQ(ZLVoptimize(x), 0);
      EXPECT_EQ(iattr(x, "Status"), ZLV_OPTIMAL);
      EXPECT_NEAR(dattr(x, "ObjVal"), sense > 0 ? 5.0 : 12.0, 1e-6);
    }
    ZLVfreemodel(back);
    ZLVfreemodel(m);
  }
}

// A solved model whose piecewise-linear term is one piece (1 - x on [0, 5], x <= 3: optimum -2)
// carries the term's constant apart from the objective constant; the written file holds it once.
TEST_F(MpsTest, SolvedSinglePieceTermKeepsItsConstant) {
  // The points (0, 1) and (1, 0) give slope -1, and the last piece goes on beyond x = 1. The row
  // limits x to 3, below its bound 5, so the optimum is 1 - 3 = -2.
  ZLVmodel *m = read(lp("", "    x  c1  1\n", "RHS\n    rhs  c1  3\nBOUNDS\n UP bnd x 5\n"
                        "PWLOBJ\n    x  0  1\n    x  1  0\n"));
  ASSERT_NE(m, nullptr) << error();
  // The solve has to come before the write, since the case is about the state a solved model is
  // in. Without it the test would only repeat an ordinary write.
  ASSERT_EQ(ZLVoptimize(m), 0);
  EXPECT_NEAR(dattr(m, "ObjVal"), -2.0, 1e-9);
  ASSERT_EQ(ZLVwrite(m, "w.mps"), 0) << ZLVgetmerrormsg(m);
  ZLVmodel *back = mpsbuild(env_, "w.mps");
  ASSERT_NE(back, nullptr) << error();
  ASSERT_EQ(ZLVoptimize(back), 0);
  EXPECT_EQ(iattr(back, "Status"), ZLV_OPTIMAL);
  // The constant 1 is what is at stake: written twice it would give -1, and left out it would give
  // -3.
  EXPECT_NEAR(dattr(back, "ObjVal"), -2.0, 1e-9);
  ZLVfreemodel(back);
  ZLVfreemodel(m);
}

// The dual of an LP written as MPS reads back as an LP with the same optimal value:
// min x + y with x + 2y >= 2, 2x + y >= 2 has the optimum 4/3.
TEST_F(MpsTest, DualFileHoldsTheDualLp) {
  // Both rows are tight at x = y = 2/3, which gives 4/3. The dual maximises 2a + 2b with a + 2b <=
  // 1 and 2a + b <= 1, and reaches the same value at a = b = 1/3.
  ZLVmodel *m = read("ROWS\n N  obj\n G  a\n G  b\nCOLUMNS\n    x  obj  1  a  1\n"
                     "    x  b  2\n    y  obj  1  a  2\n    y  b  1\nRHS\n    rhs  a  2\n"
                     "    rhs  b  2\nENDATA\n");
  ASSERT_NE(m, nullptr) << error();
  ASSERT_EQ(ZLVwrite(m, "d.dua"), 0) << ZLVgetmerrormsg(m);
  // The text is copied into a file with the ending .mps, so it is read as an ordinary model file.
  ZLVmodel *dual = read(readfile("d.dua"), "d.mps");
  ASSERT_NE(dual, nullptr) << error() << readfile("d.dua");
  EXPECT_EQ(iattr(dual, "NumVars"), 2);
  EXPECT_EQ(iattr(dual, "NumConstrs"), 2);
  for (ZLVmodel *x : {m, dual}) {
    ASSERT_EQ(ZLVoptimize(x), 0);
    EXPECT_EQ(iattr(x, "Status"), ZLV_OPTIMAL);
    // The absolute value accepts a dual written with its objective negated, where the optimum
    // would be -4/3.
    EXPECT_NEAR(std::fabs(dattr(x, "ObjVal")), 4.0 / 3.0, 1e-9);
  }
  ZLVfreemodel(dual);
  ZLVfreemodel(m);
}

TEST_F(MpsTest, WriterLayout) {
  ZLVmodel *m = read("OBJSENSE MAX\n" + lp("", kCols, "RHS\n    rhs  obj  -5\n    rhs  g1  4\n"));
  ASSERT_NE(m, nullptr);
  int opened = 0;
  ASSERT_EQ(mpswrite(m, "x.mps", &opened), 0);
  const std::string t = readfile("x.mps");
  EXPECT_NE(t.find("OBJSENSE MAX\n"), std::string::npos);
  // The model holds the constant as +5, and the writer negates it again for the RHS section. The
  // objective row is called OBJ in the output although the input named it obj.
  EXPECT_NE(t.find("    RHS1      OBJ       -5\n"), std::string::npos) << t;
  // The row name is padded with blanks to eight characters, and the blanks stay at the end of the
  // line.
  EXPECT_NE(t.find(" G  g1      \n"), std::string::npos);
  // With the ending .rew the same model is written without the text NAME anywhere in the file.
  ASSERT_EQ(mpswrite(m, "x.rew", &opened), 0);
  EXPECT_EQ(readfile("x.rew").find("NAME"), std::string::npos);
  ZLVfreemodel(m);
}

// Cuts each text after every line end, from the first line alone up to the whole text. One
// environment serves all reads, so a failed read must leave it usable for the next.
TEST_F(MpsTest, EveryTruncationFailsCleanlyOrReads) {
  for (const std::string &text : roundtripfiles()) {
    size_t pos = 0;
    while (pos < text.size()) {
      pos = text.find('\n', pos);
      if (pos == std::string::npos) break;
      // Moves past the newline, so the cut keeps it and the next search starts on the following
      // line. After the last newline pos equals the size and the loop ends.
      ++pos;
      ZLVmodel *m = read(text.substr(0, pos), "t.mps");
      if (m == nullptr) {
        // Some shortened texts may still be valid, so either result is accepted, but a failure
        // must leave a message.
        EXPECT_FALSE(error().empty());
      } else {
        ZLVfreemodel(m);
      }
    }
  }
}

// Independent count of constraint rows, columns and nonzeros of an MPS text.
struct counts {
  int rows = 0, cols = 0;
  long nnz = 0;
};
// Counts with blank-separated fields only, and shares no code with the reader, so that a mistake
// there is not repeated here. Names with inner blanks would shift the fields and give wrong
// counts.
counts scan(FILE *f) {
  counts c;
  // Collects the names of all N rows, because entries in them belong to no constraint and must not
  // count as nonzeros.
  std::set<std::string> objrows;
  char line[4096];
  std::string section, prev;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (line[0] == '*') continue;
    // The widths of 511 in the format leave one byte for the terminating zero. The buffers start
    // empty, so fields a line does not have are empty strings.
    char a[512] = "", b[512] = "", cc[512] = "", d[512] = "", e[512] = "";
    const int n = std::sscanf(line, "%511s %511s %511s %511s %511s", a, b, cc, d, e);
    // A blank line makes sscanf return a negative value, and no field is looked at.
    if (n <= 0) continue;
    // A line that starts in the first column opens a section, and data lines start with a blank or
    // a tab. Anything after the keyword, such as the name on the NAME line, is ignored.
    if (line[0] != ' ' && line[0] != '\t') {
      section = a;
      continue;
    }
    if (section == "ROWS") {
      if (a[0] == 'N' || a[0] == 'n') {
        objrows.insert(b);
      } else {
        ++c.rows;
      }
    } else if (section == "COLUMNS") {
      // Marker lines have the shape of a column line. Without this check their first field would
      // be counted as a column.
      if (std::strstr(line, "'MARKER'") != nullptr) continue;
      // A column is counted when the name changes, which relies on all lines of a column following
      // one another, as the format asks.
      if (prev != a) ++c.cols;
      prev = a;
      // A line holds one or two pairs of row and value. Explicit zeros are left out, as the reader
      // drops them too.
      if (n >= 3 && objrows.count(b) == 0 && std::strtod(cc, nullptr) != 0) ++c.nnz;
      if (n >= 5 && objrows.count(d) == 0 && std::strtod(e, nullptr) != 0) ++c.nnz;
    } else if (section == "RANGES") {
      // The reader turns each ranged row into an equation with one extra column, as the rule table
      // shows, so each pair adds a column and a nonzero but no row. Five fields mean two pairs,
      // for example a set name, c1, 5, g1 and 3.
      const int pairs = n >= 5 ? 2 : 1;
      c.cols += pairs;
      c.nnz += pairs;
    }
  }
  return c;
}

TEST_F(MpsTest, BenchmarkModelsMatchTheirOwnCounts) {
  int done = 0;
  for (const char *set : {"netlib", "miplib"}) {
    const std::string dir = std::string(ZELVON_SHARED_MODELS_DIR "/") + set;
    // The model sets are optional, so a missing directory is passed over and not taken for a
    // failure.
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto &ent : std::filesystem::directory_iterator(dir)) {
      const std::string path = ent.path().string();
      // The length is tested first because size() is unsigned, and subtracting 3 from a shorter
      // length would wrap around to a huge position.
      const bool gz = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
      if (!gz && path.find(".mps") == std::string::npos) continue;
      // For a compressed file this is the compressed size, so the text that is read can be a good
      // deal larger than the limit.
      if (ent.file_size() > 8000000) continue;  // keep the run short
      // Fixed-format names with inner blanks are beyond the simple scan.
      if (path.find("forplan") != std::string::npos) continue;
      SCOPED_TRACE(path);
      // Compressed files are unpacked by the gzip program, which keeps the count independent of
      // the reader's own decompression. The quotes allow blanks in the path.
      FILE *f = gz ? popen(("gzip -dc '" + path + "'").c_str(), "r") : std::fopen(path.c_str(), "r");
      ASSERT_NE(f, nullptr);
      const counts want = scan(f);
      // A stream from popen has to be closed by pclose, which also waits for the gzip process.
      // Calling fclose on it would be an error.
      if (gz) {
        pclose(f);
      } else {
        std::fclose(f);
      }
      ZLVmodel *m = mpsbuild(env_, path.c_str());
      ASSERT_NE(m, nullptr) << error();
      EXPECT_EQ(iattr(m, "NumConstrs"), want.rows);
      EXPECT_EQ(iattr(m, "NumVars"), want.cols);
      EXPECT_EQ(iattr(m, "NumNZs"), want.nnz);
      ZLVfreemodel(m);
      ++done;
    }
  }
  // Without this, a machine that has no models would report a pass although nothing was compared.
  if (done == 0) GTEST_SKIP() << "no benchmark models present";
}

}  // namespace
}  // namespace zelvon
