// Loading models from arrays: the internal form of the stored data, the argument checks and the
// memory a model gives back.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "modeltest.h"
#include "nonlinear/genconstr/gcstore.h"

namespace zelvon::test {
namespace {

// A maximisation model that exercises every rule of the internal form: '>' rows given as '>',
// 'g' and letters, bounds at +-1e20, integer, binary and semi-continuous bounds, a coefficient
// below ZELV_PAR_ZERO, an objective beyond 1e100, and missing and empty names.
struct richmodel {
  std::vector<double> obj{1, -2, 3, 0, 2e100};
  // Rounding applies to the integer column 1 (0.3 becomes 1) but not to the semi-continuous column
  // 4, which has the same pair of bounds and keeps 0.3. Column 3 starts at exactly -1e20, the edge
  // of infinity.
  std::vector<double> lb{0, 0.3, -5, -1e20, 0.3};
  std::vector<double> ub{1e20, 2.7, 7, 4, 2.7};
  std::string vtype = "CIBCs";
  std::vector<char> sense{'L', '>', 'E', 'g'};
  std::vector<double> rhs{4, -2, 1, 1e101};
  // Columns own the entries 0-2, 3-4, 5 and 6-7, and column 4 is empty with its start at the end
  // of the arrays. Eight coefficients are given, of which the 1e-14 in column 0 is too small to be
  // kept.
  std::vector<int> vbeg{0, 3, 5, 6, 8};
  std::vector<int> vlen{3, 2, 1, 2, 0};
  std::vector<int> vind{0, 1, 2, 0, 3, 1, 2, 3};
  std::vector<double> vval{1, 1, 1e-14, 2, -1, -1, 3, 0.5};
  std::vector<const char *> varnames{"x0", "x1", nullptr, "", "x4"};
  std::vector<const char *> constrnames{"r0", "r1", "r2", ""};

  // The pointers passed come from the vectors of this object, so it has to exist until the call
  // returns. The casts only satisfy the char ** parameters of the interface.
  int load(ZLVenv *env, ZLVmodel **modelP) {
    return ZLVloadmodel(env, modelP, "rich", 5, 4, -1, 3.0, obj.data(), sense.data(), rhs.data(),
                        vbeg.data(), vlen.data(), vind.data(), vval.data(), lb.data(), ub.data(),
                        vtype.data(), const_cast<char **>(varnames.data()),
                        const_cast<char **>(constrnames.data()));
  }
};

using LoadTest = modelfixture;

TEST_F(LoadTest, StoresTheInternalForm) {
  richmodel r;
  // The load writes its handle through the reference that keep returns, so the test has no free
  // call of its own. Tests that hold a handle in a plain local variable free it themselves.
  ZLVmodel *&model = keep(nullptr);
  ASSERT_EQ(r.load(env, &model), 0) << message();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->status, ZLV_LOADED);
  EXPECT_NE(model->env, env) << "a model works on a private copy";
  const mdldata *d = model->data;
  ASSERT_NE(d, nullptr);
  // The sense is kept as -1 while the objective and its constant are stored with the opposite
  // sign, so the data always describes a minimisation. Anything that hands these values back to
  // the caller has to multiply by the sense again.
  EXPECT_EQ(d->objsense, -1);
  EXPECT_EQ(d->numvars, 5);
  EXPECT_EQ(d->numconstrs, 4);
  EXPECT_EQ(d->numnzs, 7);
  EXPECT_EQ(d->objcon, -3.0);
  // Cut to 1e100 and negated: 1 becomes -1 and 2e100 becomes -1e100. The entry 0 may come out as
  // negative zero, which still compares equal.
  EXPECT_EQ(std::vector<double>(d->obj, d->obj + 5), (std::vector<double>{-1, 2, -3, 0, -1e100}));
  EXPECT_EQ(std::vector<double>(d->lb, d->lb + 5), (std::vector<double>{0, 1, 0, -1e30, 0.3}));
  EXPECT_EQ(std::vector<double>(d->ub, d->ub + 5), (std::vector<double>{1e30, 2, 1, 4, 2.7}));
  EXPECT_EQ(std::string(d->vtype, 5), "CIBCS");
  // Bit 1 marks an infinite lower bound and bit 2 an infinite upper one: column 0 has no upper
  // limit, column 3 no lower limit.
  EXPECT_EQ(std::vector<int>(d->bndflags, d->bndflags + 5), (std::vector<int>{2, 0, 0, 1, 0}));
  // The types are C, I, B, C, S. Integer, binary and semi-continuous columns all count here, which
  // gives 3, and the binary one is counted a second time in numbinvars.
  EXPECT_EQ(d->numintvars, 3);
  EXPECT_EQ(d->numbinvars, 1);
  EXPECT_EQ(std::string(d->sense, 4), "<>=>");
  // Two of the four rows are '>', so the 1 is not their number. The empty model further down holds
  // -1 in this field.
  EXPECT_EQ(d->greaterrows, 1);
  // Rows with '>' are stored with the opposite sign although their sense stays '>'. Row 1 turns -2
  // into 2, and row 3 cuts 1e101 to 1e100 and negates it.
  EXPECT_EQ(std::vector<double>(d->rhs, d->rhs + 4), (std::vector<double>{4, 2, 1, -1e100}));
  // One entry more than there are columns, the last being the nonzero count. Dropping the 1e-14
  // leaves column 0 with two entries, so each later start moves down by one: 3, 5, 6, 8 become 2,
  // 4, 5, 7.
  EXPECT_EQ(std::vector<int64_t>(d->vbeg, d->vbeg + 6), (std::vector<int64_t>{0, 2, 4, 5, 7, 7}));
  EXPECT_EQ(std::vector<int>(d->vlen, d->vlen + 5), (std::vector<int>{2, 2, 1, 2, 0}));
  EXPECT_EQ(std::vector<int>(d->vind, d->vind + 7), (std::vector<int>{0, 1, 0, 3, 1, 2, 3}));
  // Entries in the '>' rows 1 and 3 change sign along with their right-hand sides: the second
  // value of column 0 goes from 1 to -1, and the 0.5 in row 3 becomes -0.5.
  EXPECT_EQ(std::vector<double>(d->vval, d->vval + 7),
            (std::vector<double>{1, -1, 2, 1, 1, 3, -0.5}));
  EXPECT_EQ(d->colcap, 9);
  EXPECT_EQ(d->rowcap, 4);
  // Room is taken for the eight coefficients given, before the small one is dropped, so the
  // capacity may exceed numnzs.
  EXPECT_EQ(d->nnzcap, 8);
  EXPECT_STREQ(d->modelname, "rich");
  const char *vnames[] = {"x0", "x1", "C2", "C3", "x4"};
  for (int j = 0; j < 5; ++j) EXPECT_STREQ(d->varname[j], vnames[j]);
  const char *cnames[] = {"r0", "r1", "r2", "R3"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(d->constrname[i], cnames[i]);
  // Columns 2 and 3 came without a usable name and are counted all the same, because their
  // defaults are stored as names.
  EXPECT_EQ(d->numcolnames, 5);
  EXPECT_EQ(d->numrownames, 4);
  EXPECT_NE(model->attrs, nullptr) << "the attribute table is built at load";
  const std::string warning =
      "Warning: objective coefficient 2e+100 of element 4 is beyond 1e+100 in magnitude and is "
      "stored as 1e+100\n"
      "Warning: loading a model with small (< 1e-13) coefficients, ignored\n";
  // The whole log is compared, so the order counts as well: the objective warning comes before the
  // one for coefficients. It quotes the caller's 2e+100, not the negated value that is stored.
  EXPECT_EQ(log, warning) << "each warning is printed exactly once";
}

TEST_F(LoadTest, InternalLoaderWarnsOnlyWhenAsked) {
  const int64_t vbeg[] = {0};
  const int vlen[] = {2};
  const int vind[] = {0, 1};
  const double vval[] = {1e-14, 2e-15};
  const char sense[] = {'<', '<'};
  const double rhs[] = {1, 1};
  ZLVmodel *&quiet = keep(nullptr);
  // mdlloadcsc drops the two tiny coefficients without a word, while mdlloadcscf, called below
  // with the same arrays, prints the warning. The log has to be empty in between for the second
  // comparison to hold.
  ASSERT_EQ(mdlloadcsc(env, &quiet, 1, 1, nullptr, 1, 0.0, 2, 1, nullptr, sense, rhs, vbeg, vlen,
                       vind, vval, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                       nullptr, 1),
            0);
  EXPECT_EQ(quiet->data->numnzs, 0);
  EXPECT_EQ(log, "");
  ZLVmodel *&loud = keep(nullptr);
  ASSERT_EQ(mdlloadcscf(env, &loud, 1, 1, nullptr, 1, 0.0, 2, 1, nullptr, sense, rhs, vbeg, vlen,
                        vind, vval, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                        nullptr, nullptr, 1),
            0);
  EXPECT_EQ(log, "Warning: loading a model with small (< 1e-13) coefficients, ignored\n");
}

TEST_F(LoadTest, QuadraticTermsCarryTheSenseAndDropSmallOnes) {
  const int64_t vbeg[] = {0, 0};
  const int vlen[] = {0, 0};
  // Stored form: twice the caller's coefficients.
  const int qrow[] = {0, 0, 1};
  const int qcol[] = {0, 1, 1};
  // The middle term is below the limit and is dropped, so the third one moves to position 1. With
  // a maximisation sense the remaining 2 and -6 are stored as -2 and 6.
  const double qval[] = {2.0, 1e-14, -6.0};
  ZLVmodel *&model = keep(nullptr);
  ASSERT_EQ(mdlloadcscf(env, &model, 1, 1, nullptr, 2, 1.5, 0, -1, nullptr, nullptr, nullptr, vbeg,
                        vlen, nullptr, nullptr, nullptr, nullptr, nullptr, 3, qrow, qcol, qval,
                        nullptr, nullptr, 1),
            0);
  const mdldata *d = model->data;
  ASSERT_EQ(d->numqnzs, 2);
  // Capacity stays at the three terms given, although two are left.
  EXPECT_EQ(d->qcap, 3);
  EXPECT_EQ(d->qrow[1], 1);
  EXPECT_EQ(d->qcol[1], 1);
  EXPECT_EQ(d->qval[0], -2.0);
  EXPECT_EQ(d->qval[1], 6.0);
  EXPECT_EQ(d->objcon, -1.5);
  EXPECT_EQ(log, "Warning: loading a model with small (< 1e-13) quadratic coefficients, ignored\n");
}

TEST_F(LoadTest, EmptyModelHoldsOneColumnStart) {
  ZLVmodel *&model = keep(nullptr);
  ASSERT_EQ(ZLVloadmodel(env, &model, nullptr, 0, 0, 1, 0.0, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  // Code that reads the start after the last column finds a 0 even when there are no columns, so
  // it needs no special case for an empty model.
  ASSERT_NE(model->data->vbeg, nullptr);
  EXPECT_EQ(model->data->vbeg[0], 0);
  EXPECT_EQ(model->data->numnzs, 0);
  EXPECT_EQ(model->data->greaterrows, -1);
  // A missing model name stays null, unlike the names of columns and rows, which get defaults.
  EXPECT_EQ(model->data->modelname, nullptr);
}

struct boundcase {
  const char *what;
  char vtype;
  double lb, ub;
  double storedlb, storedub;
  // Expected bndflags value: 1 for an infinite lower bound, 2 for an infinite upper one, 3 for
  // both, 0 when both are finite.
  int flags;
};

TEST_F(LoadTest, BoundsAreNormalisedByType) {
  // Rounding inwards moves the lower bound up and the upper one down: 0.3 and 2.7 become 1 and 2,
  // and -2.7 and -0.3 become -2 and -1. The equal pair 2.5 and 2.5 is left alone, since rounding
  // would turn it into 3 and 2, a lower bound above the upper.
  const boundcase cases[] = {
      {"infinite at 1e20", 'C', -1e20, 5e20, -1e30, 1e30, 3},
      {"finite below 1e20", 'C', -9.9e19, 9.9e19, -9.9e19, 9.9e19, 0},
      {"integer rounded inwards", 'I', 0.3, 2.7, 1, 2, 0},
      {"integer within the tolerance", 'i', 0.999995, 1.000004, 1, 1, 0},
      {"binary clipped to [0, 1]", 'B', -5, 7, 0, 1, 0},
      {"semi-integer rounded", 'N', 0.3, 2.7, 1, 2, 0},
      {"semi-continuous kept", 'S', 0.3, 2.7, 0.3, 2.7, 0},
      {"continuous kept", 'C', 0.3, 2.7, 0.3, 2.7, 0},
      {"equal integer bounds kept", 'I', 2.5, 2.5, 2.5, 2.5, 0},
      {"integer with infinite bounds", 'I', -1e30, 1e30, -1e30, 1e30, 3},
      {"negative integer bounds", 'I', -2.7, -0.3, -2, -1, 0},
  };
  for (const boundcase &c : cases) {
    ZLVmodel *model = nullptr;
    double lb = c.lb;
    double ub = c.ub;
    char vtype = c.vtype;
    ASSERT_EQ(ZLVnewmodel(env, &model, nullptr, 1, nullptr, &lb, &ub, &vtype, nullptr), 0)
        << c.what << ": " << message();
    EXPECT_EQ(model->data->lb[0], c.storedlb) << c.what;
    EXPECT_EQ(model->data->ub[0], c.storedub) << c.what;
    EXPECT_EQ(model->data->bndflags[0], c.flags) << c.what;
    EXPECT_EQ(ZLVfreemodel(model), 0);
  }
}

TEST_F(LoadTest, SensesAndTypesAreCheckedAndNormalised) {
  struct sensecase {
    char given;
    char stored;
  } senses[] = {{'<', '<'}, {'L', '<'}, {'l', '<'}, {'=', '='}, {'E', '='},
                {'e', '='}, {'>', '>'}, {'G', '>'}, {'g', '>'}};
  // The single column has length 0. vind and vval only provide valid pointers, and the row is made
  // up of its sense and right-hand side alone.
  int vbeg = 0;
  int vlen = 0;
  int vind = 0;
  double vval = 0;
  for (const sensecase &c : senses) {
    ZLVmodel *model = nullptr;
    char sense = c.given;
    double rhs = 1;
    ASSERT_EQ(ZLVloadmodel(env, &model, nullptr, 1, 1, 1, 0.0, nullptr, &sense, &rhs, &vbeg, &vlen,
                           &vind, &vval, nullptr, nullptr, nullptr, nullptr, nullptr),
              0)
        << c.given;
    EXPECT_EQ(model->data->sense[0], c.stored) << c.given;
    // Every spelling of '>' must also flip the right-hand side, so 1 is stored as -1; the other
    // senses keep it.
    EXPECT_EQ(model->data->rhs[0], c.stored == '>' ? -1.0 : 1.0) << c.given;
    EXPECT_EQ(ZLVfreemodel(model), 0);
  }
  ZLVmodel *model = nullptr;
  char sense = 'X';
  double rhs = 1;
  EXPECT_EQ(ZLVloadmodel(env, &model, nullptr, 1, 1, 1, 0.0, nullptr, &sense, &rhs, &vbeg, &vlen,
                         &vind, &vval, nullptr, nullptr, nullptr, nullptr, nullptr),
            ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(model, nullptr);
  EXPECT_EQ(message(), "Invalid constraint sense: 'X'");

  char types[] = "cbisn";
  ASSERT_EQ(ZLVnewmodel(env, &model, nullptr, 5, nullptr, nullptr, nullptr, types, nullptr), 0);
  EXPECT_EQ(std::string(model->data->vtype, 5), "CBISN");
  // Everything except the continuous column counts: binary, integer, semi-continuous and
  // semi-integer.
  EXPECT_EQ(model->data->numintvars, 4);
  EXPECT_EQ(model->data->numbinvars, 1);
  EXPECT_EQ(ZLVfreemodel(model), 0);
  // ZLVfreemodel takes the handle by value and can't clear the variable. Without this reset the
  // null check after the failing call would see the old pointer.
  model = nullptr;
  char bad = 'x';
  EXPECT_EQ(ZLVnewmodel(env, &model, nullptr, 1, nullptr, nullptr, nullptr, &bad, nullptr),
            ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(model, nullptr);
  EXPECT_EQ(message(), "Invalid variable type 'x'");
}

// One bad argument each on a two-column, two-row model.
struct argcase {
  const char *what;
  // A plain function pointer is enough because the lambdas capture nothing. Each one damages the
  // valid arrays built in the loop below, and their auto parameters take the types given here.
  void (*spoil)(std::vector<int> &vbeg, std::vector<int> &vlen, std::vector<int> &vind,
                std::vector<double> &vval, double &objcon, std::vector<double> &obj);
  int code;
  const char *msg;  // NULL: the default text of the code
};

TEST_F(LoadTest, ArgumentChecksNameTheFirstBadElement) {
  static const argcase cases[] = {
      {"negative start", [](auto &vbeg, auto &, auto &, auto &, double &, auto &) { vbeg[0] = -1; },
       ZLV_ERROR_INVALID_ARGUMENT,
       "Element 0 of a start array is negative, decreasing or past the nonzero count."},
      {"hugely negative start",
       [](auto &vbeg, auto &, auto &, auto &, double &, auto &) { vbeg[1] = -2000000000; },
       ZLV_ERROR_INVALID_ARGUMENT,
       "Element 1 of a start array is negative, decreasing or past the nonzero count."},
      {"decreasing start",
       [](auto &vbeg, auto &, auto &, auto &, double &, auto &) {
         // Start 2 is valid by itself, so the first element to be reported is number 1, whose
         // start is lower than the one before it.
         vbeg[0] = 2;
         vbeg[1] = 1;
       },
       ZLV_ERROR_INVALID_ARGUMENT,
       "Element 1 of a start array is negative, decreasing or past the nonzero count."},
      {"overlapping columns",
       [](auto &vbeg, auto &, auto &, auto &, double &, auto &) { vbeg[1] = 1; },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, nullptr},
      {"negative length",
       [](auto &, auto &vlen, auto &, auto &, double &, auto &) { vlen[1] = -1; },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, nullptr},
      {"row index out of range",
       [](auto &, auto &, auto &vind, auto &, double &, auto &) { vind[3] = 2; },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, nullptr},
      {"row index twice in a column",
       [](auto &, auto &, auto &vind, auto &, double &, auto &) { vind[1] = 0; },
       ZLV_ERROR_DUPLICATES, nullptr},
      {"infinite coefficient",
       [](auto &, auto &, auto &, auto &vval, double &, auto &) {
         // Position 3 of the whole array is the second entry of column 1. The message says element
         // 1, so the number counts within the column and not from the start of vval.
         vval[3] = std::numeric_limits<double>::infinity();
       },
       ZLV_ERROR_INVALID_ARGUMENT, "Element 1 of a double array is Nan or Inf."},
      {"NaN objective constant",
       [](auto &, auto &, auto &, auto &, double &objcon, auto &) {
         objcon = std::numeric_limits<double>::quiet_NaN();
       },
       ZLV_ERROR_INVALID_ARGUMENT, "Double value is Nan or Inf."},
      {"NaN objective",
       [](auto &, auto &, auto &, auto &, double &, auto &obj) {
         obj[1] = std::numeric_limits<double>::quiet_NaN();
       },
       ZLV_ERROR_INVALID_ARGUMENT, "Element 1 of a double array is Nan."},
  };
  for (const argcase &c : cases) {
    // A valid model before the damage: two columns with rows 0 and 1 each. Setting the second
    // start to 1 still passes the check of starts, but column 0 then has room for one entry and a
    // length of 2, which is refused as an index error.
    std::vector<int> vbeg{0, 2};
    std::vector<int> vlen{2, 2};
    std::vector<int> vind{0, 1, 0, 1};
    std::vector<double> vval{1, 2, 3, 4};
    std::vector<double> obj{1, 1};
    double objcon = 0;
    c.spoil(vbeg, vlen, vind, vval, objcon, obj);
    char sense[] = {'<', '>'};
    double rhs[] = {1, 2};
    ZLVmodel *model = nullptr;
    int rc = ZLVloadmodel(env, &model, nullptr, 2, 2, 1, objcon, obj.data(), sense, rhs,
                          vbeg.data(), vlen.data(), vind.data(), vval.data(), nullptr, nullptr,
                          nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, c.code) << c.what;
    EXPECT_EQ(model, nullptr) << c.what;
    if (c.msg != nullptr) {
      EXPECT_EQ(message(), c.msg) << c.what;
    }
  }
}

TEST_F(LoadTest, WideStartsBeyondTheSignedRangeAreRefused) {
  // The largest size_t turns into -1 as a signed 64-bit number, so the text about negative starts
  // covers it.
  size_t vbeg[] = {0, std::numeric_limits<size_t>::max()};
  int vlen[] = {1, 1};
  int vind[] = {0, 0};
  double vval[] = {1, 1};
  char sense = '<';
  double rhs = 0;
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVXloadmodel(env, &model, nullptr, 2, 1, 1, 0.0, nullptr, &sense, &rhs, vbeg, vlen,
                          vind, vval, nullptr, nullptr, nullptr, nullptr, nullptr),
            ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(message(),
            "Element 1 of a start array is negative, decreasing or past the nonzero count.");
  // With a proper start the same arrays load, which shows that the start alone caused the refusal.
  // Both columns use row 0, which is no duplicate because they are different columns.
  vbeg[1] = 1;
  ZLVmodel *&ok = keep(nullptr);
  ASSERT_EQ(ZLVXloadmodel(env, &ok, nullptr, 2, 1, 1, 0.0, nullptr, &sense, &rhs, vbeg, vlen, vind,
                          vval, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(ok->data->numnzs, 2);
}

TEST_F(LoadTest, RequiredArgumentsAndEnvironmentState) {
  int vbeg = 0;
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVloadmodel(env, nullptr, nullptr, 0, 0, 1, 0.0, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVloadmodel(env, &model, nullptr, -1, 0, 1, 0.0, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            ZLV_ERROR_INVALID_ARGUMENT);
  // A start array without lengths isn't enough for a model that has a column.
  EXPECT_EQ(ZLVloadmodel(env, &model, nullptr, 1, 0, 1, 0.0, nullptr, nullptr, nullptr, &vbeg,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVloadmodel(env, &model, nullptr, 0, 1, 1, 0.0, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVnewmodel(env, &model, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr),
            ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ZLVnewmodel(env, nullptr, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr),
            ZLV_ERROR_NULL_ARGUMENT);
  double nanlb[] = {0, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(ZLVnewmodel(env, &model, nullptr, 2, nullptr, nanlb, nullptr, nullptr, nullptr),
            ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(message(), "Element 1 of a double array is Nan.");
  EXPECT_EQ(model, nullptr);
  EXPECT_EQ(ZLVnewmodel(nullptr, &model, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
            ZLV_ERROR_NULL_ARGUMENT);

  // An environment taken from ZLVemptyenv and set up no further can't create models. Both ways of
  // creating one must say so, even for an empty model with no other error.
  ZLVenv *idle = nullptr;
  ASSERT_EQ(ZLVemptyenv(&idle), 0);
  EXPECT_EQ(ZLVnewmodel(idle, &model, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
            ZLV_ERROR_NO_LICENSE);
  EXPECT_EQ(ZLVloadmodel(idle, &model, nullptr, 0, 0, 1, 0.0, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            ZLV_ERROR_NO_LICENSE);
  ZLVfreeenv(idle);
}

TEST_F(LoadTest, NewModelHoldsColumnsWithoutRows) {
  double obj[] = {1, 2};
  double ub[] = {3, 1e21};
  const char *names[] = {"a", nullptr};
  ZLVmodel *&model = keep(nullptr);
  ASSERT_EQ(
      ZLVnewmodel(env, &model, "vars", 2, obj, nullptr, ub, nullptr, const_cast<char **>(names)),
      0);
  const mdldata *d = model->data;
  EXPECT_EQ(d->numvars, 2);
  EXPECT_EQ(d->numconstrs, 0);
  EXPECT_EQ(d->numnzs, 0);
  // The null type and lower bound arrays give continuous columns that start at 0. An upper bound
  // of 1e21 is beyond 1e20 and is stored as 1e30.
  EXPECT_EQ(d->vtype[1], 'C');
  EXPECT_EQ(d->lb[1], 0.0);
  EXPECT_EQ(d->ub[1], 1e30);
  EXPECT_STREQ(d->varname[0], "a");
  EXPECT_STREQ(d->varname[1], "C1");
  EXPECT_EQ(d->objbndscache, 2) << "not yet known";
}

TEST_F(LoadTest, ModelLogLinesFollowTheHiddenParameter) {
  // Set before the model is created, because a model works on its own copy of the environment. The
  // log is cleared afterwards so that it holds nothing but the lines of the model calls.
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_LOGMODELS", 1), 0);
  log.clear();
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVnewmodel(env, &model, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  char handle[64];
  // The text of the handle is made while the model exists and is used again after the free, when
  // only the string is needed and the pointer isn't read.
  std::snprintf(handle, sizeof handle, "%p", static_cast<void *>(model));
  EXPECT_EQ(log, std::string("MODEL LOG: ZLVnewmodel ") + handle + "\n");
  log.clear();
  ASSERT_EQ(ZLVfreemodel(model), 0);
  EXPECT_EQ(log, std::string("MODEL LOG: ZLVfreemodel ") + handle + "\n");

  log.clear();
  ASSERT_EQ(ZLVloadmodel(env, &model, nullptr, 0, 0, 1, 0.0, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  std::snprintf(handle, sizeof handle, "%p", static_cast<void *>(model));
  EXPECT_EQ(log, std::string("MODEL LOG: ZLVloadmodel ") + handle + "\n");
  ASSERT_EQ(ZLVfreemodel(model), 0);

  log.clear();
  ASSERT_EQ(ZLVXloadmodel(env, &model, nullptr, 0, 0, 1, 0.0, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  // The size_t form logs under neither name. Two searches are needed because "ZLVloadmodel" is not
  // contained in "ZLVXloadmodel".
  EXPECT_EQ(log.find("ZLVXloadmodel"), std::string::npos);
  EXPECT_EQ(log.find("ZLVloadmodel"), std::string::npos);
  ASSERT_EQ(ZLVfreemodel(model), 0);
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_LOGMODELS", 0), 0);
}

TEST_F(LoadTest, IgnoreNamesGivesDefaults) {
  ASSERT_EQ(ZLVsetintparam(env, "IgnoreNames", 1), 0);
  richmodel r;
  ZLVmodel *&model = keep(nullptr);
  ASSERT_EQ(r.load(env, &model), 0);
  // The load was given the name "rich", and "x0" and "r1" for the items. All are ignored: the
  // model has no name, and the items get defaults as if no names had been passed.
  EXPECT_EQ(model->data->modelname, nullptr);
  EXPECT_STREQ(model->data->varname[0], "C0");
  EXPECT_STREQ(model->data->constrname[1], "R1");
  ASSERT_EQ(ZLVsetintparam(env, "IgnoreNames", 0), 0);
}

TEST_F(LoadTest, NamesWithoutCopyStayTheCallers) {
  const char *names[] = {"keep", nullptr};
  const int64_t vbeg[] = {0, 0};
  const int vlen[] = {0, 0};
  ZLVmodel *&model = keep(nullptr);
  ASSERT_EQ(mdlloadcsc(env, &model, 1, 1, nullptr, 2, 0.0, 0, 1, nullptr, nullptr, nullptr, vbeg,
                       vlen, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                       nullptr, names, nullptr, 0),
            0);
  // Compares addresses: with 0 as the last argument the model keeps the caller's own pointers, so
  // those strings must live as long as the model uses them. A missing name stays null here, and
  // readers can't count on a default such as "C1".
  EXPECT_EQ(model->data->varname[0], names[0]);
  EXPECT_EQ(model->data->varname[1], nullptr);
  EXPECT_EQ(model->data->loadnames, nullptr);
}

}  // namespace
}  // namespace zelvon::test
