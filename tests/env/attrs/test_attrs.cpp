/*
 * Checks the attribute table and the typed attribute calls of the C interface on one small model.
 * The table is compared with a tab-separated file and with what the interface reports; the
 * remaining tests cover name matching, errors, availability, reads and writes. Fixture tests start
 * from a freshly loaded model, and most expected values repeat the arrays given to ZLVloadmodel in
 * SetUp, so a change there has to be carried into the tests. Writes land in model_->pending and
 * reads keep showing the loaded data, which is why the write tests look into the queue directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "env/attrs/attrtable.h"
#include "envtestutil.h"
#include "model/store/mdlrec.h"
#include "model/update/pending.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

// A started silent environment and a small loaded maximisation model:
//   max x - 2y + 0.5z + 3
//   c0: x + 3y      <= 4
//   c1: 2x     - z  >= -1
//   0 <= x <= 10, y free integer, -5 <= z <= 5
class AttrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    // Set between creating and starting the environment, so that the start itself is already
    // silent.
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
    double obj[] = {1, -2, 0.5};
    char sense[] = {'<', '>'};
    double rhs[] = {4, -1};
    // The matrix is stored by column. Entries 0 and 1 belong to x (1 in c0, 2 in c1), entry 2 to y
    // (3 in c0) and entry 3 to z (-1 in c1), which makes the 4 nonzeros that NumNZs reports.
    int vbeg[] = {0, 2, 3};
    int vlen[] = {2, 1, 1};
    int vind[] = {0, 1, 0, 1};
    double vval[] = {1, 2, 3, -1};
    // 1e100 stands for infinity, so y is free in both directions.
    double lb[] = {0, -1e100, -5};
    double ub[] = {10, 1e100, 5};
    // The single 'I' is what makes IsMIP 1 and NumIntVars 1 in the read tests.
    char vtype[] = {'C', 'I', 'C'};
    // Writable arrays, because a string literal does not convert to the char * elements of the
    // name lists.
    char x[] = "x", y[] = "y", z[] = "z", c0[] = "c0", c1[] = "c1";
    char *varnames[] = {x, y, z};
    char *constrnames[] = {c0, c1};
    ASSERT_EQ(ZLVloadmodel(env_, &model_, "small", 3, 2, -1, 3.0, obj, sense, rhs, vbeg, vlen, vind,
                           vval, lb, ub, vtype, varnames, constrnames),
              0);
  }

  void TearDown() override {
    // The model goes first, while the environment it was loaded into still exists.
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }

  // Returns a copy, so the text is compared by content and a later call on the model cannot change
  // it.
  std::string message() const { return ZLVgetmerrormsg(model_); }

  test::scratchdir dir_;
  // Both stay null until SetUp fills them; googletest runs TearDown even when an assertion in
  // SetUp has failed.
  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
};

// Splits each line at its tabs and treats no line as a header. A file that cannot be opened gives
// no rows, which the row count check of the caller then catches. A tab at the end of a line adds
// no empty field.
std::vector<std::vector<std::string>> readtsv(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream fieldstream(line);
    std::string field;
    while (std::getline(fieldstream, field, '\t')) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

TEST(AttrTable, RowsMatchTheExpectedTable) {
  auto rows = readtsv(std::string(ZELVON_TEST_AREA_DIR) + "/data/attrs_expected.tsv");
  ASSERT_EQ(rows.size(), static_cast<size_t>(ATTR_NUMROWS));
  // Rows are matched by position, so an attribute inserted in the table needs its line at the same
  // place in the data file. The five columns are name, type, kind, settable and result.
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i][0]);
    ASSERT_EQ(rows[i].size(), 5u);
    const attrentry &row = attrinit[i];
    EXPECT_EQ(row.name, rows[i][0]);
    EXPECT_EQ(row.type, std::stoi(rows[i][1]));
    EXPECT_EQ(row.kind, std::stoi(rows[i][2]));
    EXPECT_EQ(row.settable, std::stoi(rows[i][3]));
    EXPECT_EQ(row.result, std::stoi(rows[i][4]));
    // Every settable attribute has a setter, and only those.
    EXPECT_EQ(row.setter != nullptr, row.settable == 1);
  }
  // One more entry follows the counted rows, so attrinit holds at least ATTR_NUMROWS + 1 entries.
  // It is marked by the name End and by -1 in settable and result.
  const attrentry &end = attrinit[ATTR_NUMROWS];
  EXPECT_STREQ(end.name, "End");
  EXPECT_EQ(end.type, ATTR_INT);
  EXPECT_EQ(end.kind, OBJ_MODEL);
  EXPECT_EQ(end.settable, -1);
  EXPECT_EQ(end.result, -1);
}

TEST_F(AttrTest, InterfaceReportsEveryRow) {
  ASSERT_EQ(ZLVgetnumattributes(model_), ATTR_NUMROWS);
  for (int i = 0; i < ATTR_NUMROWS; ++i) {
    const attrentry &row = attrinit[i];
    SCOPED_TRACE(row.name);
    // Goes from index to name and then from name to row. If two rows matched the same name, the
    // second lookup could return the type or kind of the wrong one.
    char *name = nullptr;
    ASSERT_EQ(ZLVgetattrname(model_, i, &name), 0);
    EXPECT_STREQ(name, row.name);
    int type = 0, kind = 0, settable = 0;
    ASSERT_EQ(ZLVgetattrinfo(model_, row.name, &type, &kind, &settable), 0);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(kind, row.kind);
    EXPECT_EQ(settable, row.settable);
  }
}

TEST_F(AttrTest, NamesMatchAfterCanonicalisation) {
  int n = 0;
  for (const char *name : {"NumVars", "numvars", "NUMVARS", "Num_Vars", "nUm_vA_rs"}) {
    SCOPED_TRACE(name);
    // Cleared for each spelling, so that the 3 of the previous one cannot hide a failed read.
    n = 0;
    EXPECT_EQ(ZLVgetintattr(model_, name, &n), 0);
    EXPECT_EQ(n, 3);
  }
  // Underscores inside a name are skipped, but a leading one is not, and the message repeats the
  // name as the caller wrote it.
  EXPECT_EQ(ZLVgetintattr(model_, "_NumVars", &n), ZLV_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_EQ(message(), "Unknown attribute '_NumVars'");
}

// Every check of the interface with its code and the message a caller then reads.
TEST_F(AttrTest, ErrorsAndMessages) {
  double d = 0;
  int i = 0;
  double darr[8] = {};
  char *name = nullptr;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The call is wrapped in a function because the model keeps one message at a time: it has to run
  // in the loop, just before its text is read. The lambdas refer to the locals above, which
  // outlive the table.
  struct errcase {
    const char *what;
    std::function<int()> call;
    int code;
    const char *text;
  };
  // Messages about type or shape repeat the spelling of the caller ('numvars', 'objval'), while
  // the range message for "lb" prints the table name 'LB'. That range starts at 2 with length 2,
  // so it needs element 3 of a model whose variables end at 2.
  const errcase cases[] = {
      {"unknown name", [&] { return ZLVgetintattr(model_, "NoSuchAttr", &i); },
       ZLV_ERROR_UNKNOWN_ATTRIBUTE, "Unknown attribute 'NoSuchAttr'"},
      {"unknown name in a write", [&] { return ZLVsetdblattr(model_, "NoSuchAttr", 1.0); },
       ZLV_ERROR_UNKNOWN_ATTRIBUTE, "Unknown attribute 'NoSuchAttr'"},
      {"wrong type", [&] { return ZLVgetdblattr(model_, "numvars", &d); },
       ZLV_ERROR_UNKNOWN_ATTRIBUTE, "Requested double attribute 'numvars' is of type int"},
      {"wrong type of an array", [&] { return ZLVgetintattrarray(model_, "LB", 0, 1, &i); },
       ZLV_ERROR_UNKNOWN_ATTRIBUTE, "Requested int attribute 'LB' is of type double"},
      {"scalar read as an array", [&] { return ZLVgetdblattrarray(model_, "objval", 0, 1, darr); },
       ZLV_ERROR_UNKNOWN_ATTRIBUTE, "You tried to access scalar attribute 'objval' as an array"},
      {"array read as a scalar", [&] { return ZLVgetdblattr(model_, "LB", &d); },
       ZLV_ERROR_UNKNOWN_ATTRIBUTE, "You tried to access array attribute 'LB' as a scalar"},
      {"scalar written as an array", [&] { return ZLVsetdblattrelement(model_, "ObjCon", 0, 1.0); },
       ZLV_ERROR_UNKNOWN_ATTRIBUTE, "You tried to access scalar attribute 'ObjCon' as an array"},
      {"not settable scalar", [&] { return ZLVsetintattr(model_, "NumVars", 4); },
       ZLV_ERROR_UNKNOWN_ATTRIBUTE, "Attribute 'NumVars' may not be set"},
      {"not settable array", [&] { return ZLVsetdblattrelement(model_, "X", 0, 1.0); },
       ZLV_ERROR_UNKNOWN_ATTRIBUTE, "Attribute 'X' may not be set"},
      {"list index below 0",
       [&] {
         // Two entries are bad; the first in list order, -1, is the one reported, not 7.
         int list[] = {0, -1, 7};
         return ZLVgetdblattrlist(model_, "LB", 3, list, darr);
       },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, "Index -1 out of range for attribute 'LB'"},
      {"list index past the count",
       [&] {
         // With 3 variables the valid indices are 0 to 2, so 3 is refused before -1 is reached.
         int list[] = {2, 3, -1};
         return ZLVsetdblattrlist(model_, "UB", 3, list, darr);
       },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, "Index 3 out of range for attribute 'UB'"},
      {"range past the count", [&] { return ZLVgetdblattrarray(model_, "lb", 2, 2, darr); },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, "Index out of range for attribute 'LB'"},
      {"negative start", [&] { return ZLVgetdblattrelement(model_, "RHS", -1, &d); },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, "Index out of range for attribute 'RHS'"},
      {"unbound result", [&] { return ZLVgetdblattr(model_, "ObjVal", &d); },
       ZLV_ERROR_DATA_NOT_AVAILABLE, "Unable to retrieve attribute 'ObjVal'"},
      {"unbound result array", [&] { return ZLVgetdblattrarray(model_, "X", 0, 3, darr); },
       ZLV_ERROR_DATA_NOT_AVAILABLE, "Unable to retrieve attribute 'X'"},
      {"NULL value", [&] { return ZLVgetintattr(model_, "NumVars", nullptr); },
       ZLV_ERROR_NULL_ARGUMENT, "NULL 'value' argument supplied"},
      {"NULL name", [&] { return ZLVgetintattr(model_, nullptr, &i); }, ZLV_ERROR_NULL_ARGUMENT,
       "NULL 'attrname' argument supplied"},
      {"NULL values", [&] { return ZLVgetdblattrarray(model_, "LB", 0, 1, nullptr); },
       ZLV_ERROR_NULL_ARGUMENT, "NULL 'value' argument supplied"},
      {"NaN scalar", [&] { return ZLVsetdblattr(model_, "ObjCon", nan); },
       ZLV_ERROR_INVALID_ARGUMENT, "Double value is Nan."},
      {"NaN element",
       [&] {
         // The write starts at variable 1, so the NaN is meant for variable 2; the message counts
         // within the array passed in and says element 1.
         double v[] = {1.0, nan};
         return ZLVsetdblattrarray(model_, "Obj", 1, 2, v);
       },
       ZLV_ERROR_INVALID_ARGUMENT, "Element 1 of a double array is Nan."},
      {"attribute name index past the count",
       [&] { return ZLVgetattrname(model_, ATTR_NUMROWS, &name); }, ZLV_ERROR_INVALID_ARGUMENT,
       "Invalid argument value for required parameter"},
      {"negative attribute name index", [&] { return ZLVgetattrname(model_, -1, &name); },
       ZLV_ERROR_INVALID_ARGUMENT, "Invalid argument value for required parameter"},
      {"info of an unknown name",
       [&] { return ZLVgetattrinfo(model_, "Nope", &i, nullptr, nullptr); },
       ZLV_ERROR_UNKNOWN_ATTRIBUTE, "Unknown attribute 'Nope'"},
  };
  for (const errcase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.code);
    EXPECT_EQ(message(), c.text);
  }
}

TEST_F(AttrTest, BusyModelRefusesWrites) {
  // Set by hand to imitate a running optimization. Both array and scalar writes must then be
  // refused, with the attribute named in the message.
  model_->busy = 1;
  EXPECT_EQ(ZLVsetdblattrelement(model_, "LB", 0, 1.0), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(message(), "Unable to set attribute 'LB'");
  EXPECT_EQ(ZLVsetintattr(model_, "ModelSense", 1), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(message(), "Unable to set attribute 'ModelSense'");
  // Reads stay allowed while an optimization runs.
  int n = 0;
  EXPECT_EQ(ZLVgetintattr(model_, "NumVars", &n), 0);
  EXPECT_EQ(n, 3);
  // Cleared again so that TearDown frees an idle model.
  model_->busy = 0;
}

TEST_F(AttrTest, NothingIsCheckedForLengthZero) {
  // Length 0 returns success before the name is looked up or the pointer is tested, so even an
  // unknown name with a null array passes.
  EXPECT_EQ(ZLVgetdblattrarray(model_, "NoSuchAttr", 0, 0, nullptr), 0);
  EXPECT_EQ(ZLVsetdblattrarray(model_, "NoSuchAttr", 0, 0, nullptr), 0);
  EXPECT_EQ(ZLVgetdblattrlist(model_, "NoSuchAttr", 0, nullptr, nullptr), 0);
}

TEST_F(AttrTest, InfoLeavesMinusOneForUnknownNames) {
  // Starting at 5 shows that the failing call itself writes the -1 values.
  int type = 5, kind = 5, settable = 5;
  EXPECT_EQ(ZLVgetattrinfo(model_, "Nope", &type, &kind, &settable), ZLV_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_EQ(type, -1);
  EXPECT_EQ(kind, -1);
  EXPECT_EQ(settable, -1);
}

TEST_F(AttrTest, Availability) {
  EXPECT_EQ(ZLVisattravailable(model_, "NumVars"), 1);  // bound storage
  EXPECT_EQ(ZLVisattravailable(model_, "LB"), 1);       // getter succeeds
  EXPECT_EQ(ZLVisattravailable(model_, "VarName"), 1);  // bound array
  EXPECT_EQ(ZLVisattravailable(model_, "ObjVal"), 0);   // unbound result, no getter
  EXPECT_EQ(ZLVisattravailable(model_, "Kappa"), 0);    // getter fails
  EXPECT_EQ(ZLVisattravailable(model_, "Nope"), 0);
  // The answer for an unknown name is a plain 0, but the error text is still left on the model.
  EXPECT_EQ(message(), "Unknown attribute 'Nope'");
  // A null model also answers 0, not an error code, so the result can be used directly as a
  // condition.
  EXPECT_EQ(ZLVisattravailable(nullptr, "NumVars"), 0);
}

TEST_F(AttrTest, BoundUndefinedDoubleIsNotHandedOut) {
  double d = 0;
  // Written straight into the model with no new binding: the attribute reads this field, so the
  // change shows at once.
  model_->runtime = 0.25;
  EXPECT_EQ(ZLVgetdblattr(model_, "Runtime", &d), 0);
  EXPECT_EQ(d, 0.25);
  // This value in a bound double means that there is no result, and the read must fail instead of
  // passing it on.
  model_->runtime = ZLV_UNDEFINED;
  EXPECT_EQ(ZLVgetdblattr(model_, "Runtime", &d), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(message(), "Unable to retrieve attribute 'Runtime'");
}

TEST_F(AttrTest, ResultBindingsAreCleared) {
  double objval = 7.5;
  // The binding refers to a local variable, so it has to be gone before the test returns;
  // attrunbindall below sees to that.
  attrbind(model_, "ObjVal", &objval);
  double d = 0;
  EXPECT_EQ(ZLVgetdblattr(model_, "ObjVal", &d), 0);
  EXPECT_EQ(d, 7.5);
  EXPECT_EQ(ZLVisattravailable(model_, "ObjVal"), 1);
  attrunbindall(model_);
  EXPECT_EQ(ZLVgetdblattr(model_, "ObjVal", &d), ZLV_ERROR_DATA_NOT_AVAILABLE);
  // Model-data bindings are not result bindings and stay.
  int n = 0;
  EXPECT_EQ(ZLVgetintattr(model_, "NumVars", &n), 0);
  EXPECT_EQ(n, 3);
}

TEST_F(AttrTest, ScalarReadsReturnWhatTheCallerGave) {
  struct intcase {
    const char *name;
    int value;
  };
  for (const intcase &c :
       {intcase{"NumVars", 3}, intcase{"NumConstrs", 2}, intcase{"ModelSense", -1},
        intcase{"NumIntVars", 1}, intcase{"NumBinVars", 0}, intcase{"NumNZs", 4},
        intcase{"NumSOS", 0}, intcase{"NumQConstrs", 0}, intcase{"NumGenConstrs", 0},
        intcase{"NumNLConstrs", 0}, intcase{"IsMIP", 1}, intcase{"IsQP", 0},
        intcase{"Status", ZLV_LOADED}}) {
    SCOPED_TRACE(c.name);
    // None of the cases expects -99, so an output that was not written is noticed.
    int v = -99;
    EXPECT_EQ(ZLVgetintattr(model_, c.name, &v), 0);
    EXPECT_EQ(v, c.value);
  }
  double d = 0;
  EXPECT_EQ(ZLVgetdblattr(model_, "ObjCon", &d), 0);
  EXPECT_EQ(d, 3.0);
  // The same 4 nonzeros as NumNZs, given as a double.
  EXPECT_EQ(ZLVgetdblattr(model_, "DNumNZs", &d), 0);
  EXPECT_EQ(d, 4.0);
  char *s = nullptr;
  EXPECT_EQ(ZLVgetstrattr(model_, "ModelName", &s), 0);
  EXPECT_STREQ(s, "small");
}

TEST_F(AttrTest, ArrayElementAndListReadsReturnWhatTheCallerGave) {
  // These repeat the arrays of SetUp and must be kept in step with them.
  const double lb[] = {0, -1e100, -5}, ub[] = {10, 1e100, 5}, obj[] = {1, -2, 0.5};
  struct dblcase {
    const char *name;
    const double *expected;
    int count;
  };
  const double rhs[] = {4, -1};
  for (const dblcase &c : {dblcase{"LB", lb, 3}, dblcase{"UB", ub, 3}, dblcase{"Obj", obj, 3},
                           dblcase{"RHS", rhs, 2}}) {
    SCOPED_TRACE(c.name);
    double all[3] = {};
    ASSERT_EQ(ZLVgetdblattrarray(model_, c.name, 0, c.count, all), 0);
    for (int k = 0; k < c.count; ++k) EXPECT_EQ(all[k], c.expected[k]);
    double last = 0;
    ASSERT_EQ(ZLVgetdblattrelement(model_, c.name, c.count - 1, &last), 0);
    EXPECT_EQ(last, c.expected[c.count - 1]);
    // Backwards and with a repeat: for LB the list is 2, 0, 2 and must give -5, 0, -5, so results
    // follow the list order and duplicates are allowed.
    int list[] = {c.count - 1, 0, c.count - 1};
    double picked[3] = {};
    ASSERT_EQ(ZLVgetdblattrlist(model_, c.name, 3, list, picked), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(picked[k], c.expected[list[k]]);
  }
  char vtype[3] = {};
  ASSERT_EQ(ZLVgetcharattrarray(model_, "VType", 0, 3, vtype), 0);
  // The buffer has no terminating zero, so the length has to be given.
  EXPECT_EQ(std::string(vtype, 3), "CIC");
  char sense[2] = {};
  ASSERT_EQ(ZLVgetcharattrarray(model_, "Sense", 0, 2, sense), 0);
  EXPECT_EQ(std::string(sense, 2), "<>");
  char c = 0;
  ASSERT_EQ(ZLVgetcharattrelement(model_, "Sense", 1, &c), 0);
  EXPECT_EQ(c, '>');
  char *names[3] = {};
  ASSERT_EQ(ZLVgetstrattrarray(model_, "VarName", 0, 3, names), 0);
  EXPECT_STREQ(names[0], "x");
  EXPECT_STREQ(names[2], "z");
  // Only two names are requested, in reverse order; they replace the first two pointers of the
  // earlier read.
  int list[] = {1, 0};
  ASSERT_EQ(ZLVgetstrattrlist(model_, "ConstrName", 2, list, names), 0);
  EXPECT_STREQ(names[0], "c1");
  EXPECT_STREQ(names[1], "c0");
  // An invalid pointer that is never followed. It only makes sure that the null result below comes
  // from the call.
  char *tag = reinterpret_cast<char *>(1);
  ASSERT_EQ(ZLVgetstrattrelement(model_, "VTag", 1, &tag), 0);
  EXPECT_EQ(tag, nullptr);  // no tags: no strings
  // These outputs start at values other than the defaults, which are 0 for BranchPriority and -1
  // for Partition.
  int prio[3] = {-1, -1, -1};
  ASSERT_EQ(ZLVgetintattrarray(model_, "BranchPriority", 0, 3, prio), 0);
  EXPECT_EQ(prio[1], 0);
  int part = 0;
  ASSERT_EQ(ZLVgetintattrelement(model_, "Partition", 2, &part), 0);
  EXPECT_EQ(part, -1);
}

// Writes are queued: the model data and the values read back stay as they were.
TEST_F(AttrTest, WritesAreQueuedNotApplied) {
  // Two writes to the same bound before any update: the later 2.0 has to replace the first value
  // in the queue.
  ASSERT_EQ(ZLVsetdblattrelement(model_, "LB", 1, -1e25), 0);
  ASSERT_EQ(ZLVsetdblattrelement(model_, "LB", 1, 2.0), 0);
  // The temporary vector dies at the end of this statement, so the values must be copied during
  // the call; up[1] is still 8 further down.
  ASSERT_EQ(ZLVsetdblattrarray(model_, "UB", 0, 2, std::vector<double>{7, 8}.data()), 0);
  ASSERT_EQ(ZLVsetdblattrarray(model_, "Obj", 0, 3, std::vector<double>{4, 5, 6}.data()), 0);
  // Lower-case 'b' and the letter 'E' are accepted and queued in their standard form, as 'B' and
  // '='.
  ASSERT_EQ(ZLVsetcharattrelement(model_, "VType", 2, 'b'), 0);
  ASSERT_EQ(ZLVsetcharattrelement(model_, "Sense", 0, 'E'), 0);
  ASSERT_EQ(ZLVsetdblattrelement(model_, "RHS", 1, 9.0), 0);
  ASSERT_EQ(ZLVsetstrattrelement(model_, "VarName", 0, "first"), 0);
  ASSERT_EQ(ZLVsetstrattrelement(model_, "ConstrName", 1, ""), 0);
  ASSERT_EQ(ZLVsetintattr(model_, "ModelSense", 1), 0);
  ASSERT_EQ(ZLVsetdblattr(model_, "ObjCon", -2.5), 0);
  ASSERT_EQ(ZLVsetstrattr(model_, "ModelName", "renamed"), 0);
  ASSERT_EQ(ZLVsetintattrelement(model_, "BranchPriority", 1, 4), 0);

  double d = 0;
  // Still the loaded bound, neither of the two queued ones.
  ASSERT_EQ(ZLVgetdblattrelement(model_, "LB", 1, &d), 0);
  EXPECT_EQ(d, -1e100);
  int sense = 0;
  ASSERT_EQ(ZLVgetintattr(model_, "ModelSense", &sense), 0);
  EXPECT_EQ(sense, -1);

  const mdlpending *pend = model_->pending;
  ASSERT_NE(pend, nullptr);
  ASSERT_NE(pend->bounds, nullptr);
  EXPECT_EQ(pend->bounds->nlo, 1);  // variable 1 listed once, with the later value
  // lolist is filled by position and holds variable indices, while lo is indexed by the variable
  // itself. So entry 0 of the list names variable 1, and its value is in lo[1].
  EXPECT_EQ(pend->bounds->lolist[0], 1);
  EXPECT_EQ(pend->bounds->lo[1], 2.0);
  EXPECT_EQ(pend->bounds->nup, 2);
  EXPECT_EQ(pend->bounds->up[1], 8.0);
  // Tested with a mask because one variable can collect several changes: variable 0 has a new
  // objective coefficient and also a new name.
  EXPECT_EQ(pend->varflags[0] & VCHG_OBJ, VCHG_OBJ);
  EXPECT_EQ(pend->obj[2], 6.0);
  EXPECT_EQ(pend->varflags[2] & VCHG_VTYPE, VCHG_VTYPE);
  EXPECT_EQ(pend->vtype[2], 'B');
  EXPECT_EQ(pend->constrflags[0] & CCHG_SENSE, CCHG_SENSE);
  EXPECT_EQ(pend->sense[0], '=');
  EXPECT_EQ(pend->rhs[1], 9.0);
  EXPECT_STREQ(pend->varname[0], "first");
  EXPECT_STREQ(pend->constrname[1], "R1");  // an empty name takes the default
  EXPECT_EQ(pend->modelsense, 1);
  EXPECT_EQ(pend->objcon, -2.5);
  EXPECT_STREQ(pend->modelname, "renamed");
  EXPECT_EQ(pend->varflags[1] & VCHG_BRANCHPRIORITY, VCHG_BRANCHPRIORITY);
  EXPECT_EQ(pend->branchpriority[1], 4);
}

TEST_F(AttrTest, FailedWriteDiscardsTheQueue) {
  // A valid change that has to vanish when the next call fails.
  ASSERT_EQ(ZLVsetdblattrelement(model_, "LB", 0, 1.0), 0);
  EXPECT_EQ(ZLVsetcharattrelement(model_, "Sense", 1, 'X'), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(message(),
            "Invalid constraint sense: 'X' (all model changes queued since the last update were "
            "discarded)");
  // The queue structure is still there, only emptied: the lower bound written above is no longer
  // listed.
  EXPECT_EQ(model_->pending->bounds->nlo, 0);
  // Nothing is queued at this point, and the message carries no note about discarded changes.
  EXPECT_EQ(ZLVsetcharattrelement(model_, "VType", 0, 'Q'), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(message(), "Invalid variable type 'Q'");
  // An infinite objective constant is refused without discarding.
  ASSERT_EQ(ZLVsetdblattrelement(model_, "UB", 0, 3.0), 0);
  // Infinity is refused like NaN, but the upper bound queued just before survives, so not each
  // failed write costs the caller the queue.
  EXPECT_EQ(ZLVsetdblattr(model_, "ObjCon", INFINITY), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(message(), "Double value is Nan or Inf.");
  EXPECT_EQ(model_->pending->bounds->nup, 1);
  // One character more than the limit of 255.
  std::string longname(256, 'n');
  EXPECT_EQ(ZLVsetstrattr(model_, "ModelName", longname.c_str()), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(message(), "Name too long (maximum name length is 255 characters)");
}

// Under UpdateMode 1 attributes of a variable added but not yet applied can be set, not read.
TEST_F(AttrTest, AddedVariableCanBeSetBeforeTheUpdate) {
  // The new variable has no matrix entries, hence the null arrays, and takes index 3 after x, y
  // and z.
  ASSERT_EQ(ZLVaddvar(model_, 0, nullptr, nullptr, 1.0, 0.0, 4.0, 'C', "w"), 0);
  EXPECT_EQ(ZLVsetdblattrelement(model_, "LB", 3, 1.5), 0);
  EXPECT_EQ(model_->pending->bounds->lo[3], 1.5);
  double d = 0;
  // Writes accept indices up to 3 because they count the added variable; reads still end at 2.
  EXPECT_EQ(ZLVgetdblattrelement(model_, "LB", 3, &d), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(ZLVsetdblattrelement(model_, "LB", 4, 1.5), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(message(), "Index out of range for attribute 'LB'");

  // With UpdateMode 0 the added variable no longer counts for writes, so the index 3 accepted
  // above is now refused.
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model_), "UpdateMode", 0), 0);
  EXPECT_EQ(ZLVsetdblattrelement(model_, "UB", 3, 2.0), ZLV_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(AttrTest, IgnoreNamesLeavesNamesAlone) {
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model_), "IgnoreNames", 1), 0);
  // The call reports success although the name is dropped, so a caller cannot tell from the return
  // code.
  EXPECT_EQ(ZLVsetstrattrelement(model_, "VarName", 0, "other"), 0);
  EXPECT_EQ(ZLVsetstrattr(model_, "ModelName", "other"), 0);
  // Either state is fine: no queue at all, or a queue in which no model name was stored.
  EXPECT_TRUE(model_->pending == nullptr || model_->pending->modelname == nullptr);
}

}  // namespace
}  // namespace zelvon
