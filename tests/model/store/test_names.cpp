// The name index, default names, the name accessors of the file writers and the check of names
// before writing.
#include <string>
#include <vector>

#include "modeltest.h"
#include "nonlinear/genconstr/gcstore.h"
#include "runtime/memory.h"

namespace zelvon::test {
namespace {

// Tests how names are looked up, made up and checked. load() builds a model with names but no
// coefficients; lookups then search an index kept in the model's data, the accessors write a
// printable name into a buffer, and mdlchkfilenames turns off name arrays that a file could not
// hold. Several tests put their own strings or null pointers into those arrays, so they save the
// real pointers first and put them back before the model is released.
class NamesTest : public modelfixture {
 protected:
  // n columns and m rows without coefficients, named as given.
  ZLVmodel *load(std::vector<const char *> varnames, std::vector<const char *> constrnames,
                 const char *vtype = nullptr) {
    const int n = static_cast<int>(varnames.size());
    const int m = static_cast<int>(constrnames.size());
    std::vector<int> vbeg(n, 0);
    std::vector<int> vlen(n, 0);
    std::vector<char> sense(m, '<');
    std::vector<double> rhs(m, 0.0);
    ZLVmodel *&model = keep(nullptr);
    // No column has entries, so these single dummies only give the loader valid pointers.
    int vind = 0;
    double vval = 0;
    // The casts are needed because the loader takes non-const strings.
    EXPECT_EQ(ZLVloadmodel(env, &model, nullptr, n, m, 1, 0.0, nullptr, sense.data(), rhs.data(),
                           vbeg.data(), vlen.data(), &vind, &vval, nullptr, nullptr,
                           const_cast<char *>(vtype), const_cast<char **>(varnames.data()),
                           const_cast<char **>(constrnames.data())),
              0);
    return model;
  }
};

TEST_F(NamesTest, LookupsFindTheLowestIndexOfAName) {
  ZLVmodel *model = load({"a", "b", "a", "", "c"}, {"r", "s", "r"});
  // A name that is not found is no error: the call returns 0 and sets the index to -1. "a" belongs
  // to variables 0 and 2 and gives 0. Variable 3 was loaded with an empty name and is found as
  // "C3", its default, while looking up "" finds nothing.
  struct lookupcase {
    const char *name;
    int var;
    int constr;
  } cases[] = {{"a", 0, -1}, {"b", 1, -1}, {"c", 4, -1},        {"C3", 3, -1},
               {"r", -1, 0}, {"s", -1, 1}, {"missing", -1, -1}, {"", -1, -1}};
  for (const lookupcase &c : cases) {
    // Starting from 99 shows that the lookup itself writes the -1.
    int index = 99;
    EXPECT_EQ(ZLVgetvarbyname(model, c.name, &index), 0) << c.name;
    EXPECT_EQ(index, c.var) << c.name;
    index = 99;
    EXPECT_EQ(ZLVgetconstrbyname(model, c.name, &index), 0) << c.name;
    EXPECT_EQ(index, c.constr) << c.name;
  }
  EXPECT_NE(model->data->varindex, nullptr) << "the index is kept for the next lookup";
}

TEST_F(NamesTest, MissingNameArraysAndQuadraticNames) {
  ZLVmodel *model = load({"x"}, {});
  int index = 7;
  // A model without names of this kind is an error, unlike a name that is merely missing, but the
  // index is still set to -1.
  EXPECT_EQ(ZLVgetqconstrbyname(model, "q", &index), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(message(), "No quadratic constraint names available to index");
  EXPECT_EQ(ZLVgetconstrbyname(model, "r", &index), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(message(), "No constraint names available to index");

  // Quadratic constraint names written by the update are indexed the same way.
  mdldata *d = model->data;
  d->numqconstrs = 2;
  d->qcname = static_cast<char **>(envcalloc(model->env, 2, sizeof(char *)));
  d->qcname[0] = const_cast<char *>("q0");
  d->qcname[1] = const_cast<char *>("q1");
  EXPECT_EQ(ZLVgetqconstrbyname(model, "q1", &index), 0);
  EXPECT_EQ(index, 1);
  // The two names are string literals, so they must leave the array before the model frees its
  // names.
  d->qcname[0] = d->qcname[1] = nullptr;
}

TEST_F(NamesTest, LookupsCheckTheHandleAndTheirArguments) {
  int index = 5;
  EXPECT_EQ(ZLVgetvarbyname(nullptr, "a", &index), ZLV_ERROR_NULL_ARGUMENT);
  // The index is reset even when the handle is refused, so a caller who ignores the error does not
  // go on with an old value.
  EXPECT_EQ(index, -1);
  EXPECT_EQ(ZLVgetconstrbyname(nullptr, "a", nullptr), ZLV_ERROR_NULL_ARGUMENT);

  ZLVmodel *model = load({"a"}, {"r"});
  EXPECT_EQ(ZLVgetvarbyname(model, "a", nullptr), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(message(), "Failed to retrieve variable");
  EXPECT_EQ(ZLVgetconstrbyname(model, nullptr, &index), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(message(), "Failed to retrieve constraint");

  // A freed handle: its memory is held back by the fixture's allocator, so reading it is safe
  // here; the cleared magic word is what refuses it.
  ASSERT_EQ(ZLVfreemodel(model), 0);
  models.back() = nullptr;
  index = 5;
  EXPECT_EQ(ZLVgetvarbyname(model, "a", &index), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(ZLVgetconstrbyname(model, "r", &index), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ZLVgetqconstrbyname(model, "q", &index), ZLV_ERROR_INVALID_ARGUMENT);
  // Freeing twice is refused by the same check, whereas freeing a null handle succeeds.
  EXPECT_EQ(ZLVfreemodel(model), ZLV_ERROR_INVALID_ARGUMENT);
}

TEST_F(NamesTest, WriterAccessorsGiveWritableOrDefaultNames) {
  const std::string longname(300, 'n');
  // Spaces and colons have to become underscores, and the 300-character name has to be cut to 254
  // plus the terminating zero. The types make only the second variable an integer, which shows
  // later in its default name.
  ZLVmodel *model = load({"a b:c", longname.c_str(), "x"}, {"row one:two", "r1"}, "CIC");
  char buffer[MDL_NAMEBUFSIZE];
  ASSERT_EQ(mdlrowname(model, 0, buffer), 0);
  EXPECT_STREQ(buffer, "row_one_two");
  ASSERT_EQ(mdlcolname(model, 0, buffer), 0);
  EXPECT_STREQ(buffer, "a_b_c");
  ASSERT_EQ(mdlcolname(model, 1, buffer), 0);
  EXPECT_EQ(std::string(buffer), longname.substr(0, 254));

  // Long row names are cut to the buffer as well.
  model->data->constrname[1] = const_cast<char *>(longname.c_str());
  ASSERT_EQ(mdlrowname(model, 1, buffer), 0);
  EXPECT_EQ(std::string(buffer), longname.substr(0, 254));

  // Unnamed elements: the defaults of the writers.
  model->data->constrname[1] = nullptr;
  ASSERT_EQ(mdlrowname(model, 1, buffer), 0);
  EXPECT_STREQ(buffer, "c1");
  model->data->varname[1] = nullptr;
  model->data->vlen[1] = 2;  // as if the column held two entries
  ASSERT_EQ(mdlcolname(model, 1, buffer), 0);
  // The default is built from the type letter, the index and, in brackets, the number of entries
  // in the column.
  EXPECT_STREQ(buffer, "I1(2)");
  model->data->vlen[1] = 0;
  // Both arrays are set aside to test a model without names and types, which gives a plain "x" and
  // the index. They go back below so that the model can free them.
  char *const *names = model->data->varname;
  model->data->varname = nullptr;
  char *types = model->data->vtype;
  model->data->vtype = nullptr;
  ASSERT_EQ(mdlcolname(model, 2, buffer), 0);
  EXPECT_STREQ(buffer, "x2");
  model->data->varname = const_cast<char **>(names);
  model->data->vtype = types;
  // The model has no quadratic constraints, so the default comes from the index alone.
  ASSERT_EQ(mdlqcname(model, 3, buffer), 0);
  EXPECT_STREQ(buffer, "qc3");
  ASSERT_EQ(mdlbilinname(model, 0, buffer), 0);
  EXPECT_STREQ(buffer, "bilin0");
  EXPECT_EQ(mdlrowname(model, 7, nullptr), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(message(), "Failed to retrieve name for row 7");
}

TEST_F(NamesTest, DuplicateSearchFindsTheFirstPair) {
  // The pair reported is the one completed first in a scan from the front. For x, y, y, x that is
  // 1 and 2, because the second y comes before the second x. Null names are skipped, so the two
  // p's at 0 and 3 still match.
  struct dupcase {
    std::vector<const char *> names;
    int first;
    int second;
  } cases[] = {{{"a", "b", "c"}, -1, -1},
               {{"a", "b", "a", "b"}, 0, 2},
               {{"x", "y", "y", "x"}, 1, 2},
               {{"only"}, -1, -1},
               {{"p", nullptr, "q", "p"}, 0, 3}};
  for (const dupcase &c : cases) {
    int first = 9;
    int second = 9;
    ASSERT_EQ(mdlfinddupname(env, static_cast<int>(c.names.size()),
                             const_cast<char *const *>(c.names.data()), &first, &second),
              0);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
  const char *withchars[] = {"a", "b c", "d:e"};
  // The result is the index of the name that holds the character, not a position within it; -1
  // means that none does.
  EXPECT_EQ(mdlfindnamechar(3, const_cast<char *const *>(withchars), ':'), 2);
  EXPECT_EQ(mdlfindnamechar(3, const_cast<char *const *>(withchars), '#'), -1);
}

TEST_F(NamesTest, FileNameCheckSwitchesOffUnwritableKinds) {
  ZLVmodel *model = load({"a", "b", "a"}, {"r0", "q", "r2"});
  mdldata *d = model->data;
  d->numqconstrs = 2;
  d->qcname = static_cast<char **>(envcalloc(model->env, 2, sizeof(char *)));
  d->qcname[0] = const_cast<char *>("qa");
  d->qcname[1] = const_cast<char *>("q");
  // The check switches a kind off by setting its array pointer to null, so without these copies
  // the arrays would be lost.
  char **varnames = d->varname;
  char **constrnames = d->constrname;
  char **qcnames = d->qcname;
  // Drops earlier output, because the whole log is compared below.
  log.clear();
  ASSERT_EQ(mdlchkfilenames(model, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(log,
            "Warning: variables 0 and 2 have the same name \"a\"\n"
            "Warning: linear constraint 1 and quadratic constraint 1 have the same name \"q\"\n");
  EXPECT_EQ(d->varname, nullptr);
  EXPECT_EQ(d->constrname, constrnames) << "only the later kind is switched off";
  EXPECT_EQ(d->qcname, nullptr);
  // The writers restore the arrays they saved.
  d->varname = varnames;
  d->qcname = qcnames;
  // These literals were never allocated, so they are taken out before the model is released.
  qcnames[0] = qcnames[1] = nullptr;

  // Variables 0 and 2 still share the name "a", yet the log below reports only the space.
  d->varname[1] = const_cast<char *>("has space");
  // One unnamed constraint in an otherwise named array is enough for a warning about the kind.
  d->constrname[0] = nullptr;
  log.clear();
  ASSERT_EQ(mdlchkfilenames(model, 1, 1, 0, 0, 0), 0);
  EXPECT_EQ(log,
            "Warning: variable name \"has space\" has a space\n"
            "Warning: constraint 0 doesn't have a name\n");
  d->varname = varnames;
  d->constrname = constrnames;
}

TEST_F(NamesTest, GeneralConstraintNamesAndKinds) {
  ZLVmodel *model = load({"x", "y"}, {"same"});
  gcentry src{};
  src.type = GC_EXP;
  src.savedname = const_cast<char *>("same");
  gcentry *rec = nullptr;
  ASSERT_EQ(gcreccopy(model->env, src, &rec), 0);
  // The store keeps this very record, so what the check does to the name can be seen through rec.
  ASSERT_EQ(gcstoreappend(model->env, model->data, rec), 0);
  log.clear();
  ASSERT_EQ(mdlchkfilenames(model, 0, 1, 0, 0, 1), 0);
  EXPECT_EQ(log,
            "Warning: linear constraint 0 and general constraint 0 have the same name \"same\"\n");
  EXPECT_EQ(rec->name, nullptr) << "general names switched off for the writer";
  // The name can come back because the check clears only name and leaves savedname in place.
  gcnamesrestore(model);
  EXPECT_STREQ(rec->name, "same");

  struct kindcase {
    const char *name;
    int kind;
  } kinds[] = {{"MAX", 0},      {"INDICATOR", 7}, {"LOGISTIC", 18}, {"TANH", 19},
               {"SIGNPOW", 20}, {"Max", -1},      {"", -1}};
  for (const kindcase &c : kinds) EXPECT_EQ(mdlgckind(c.name), c.kind) << c.name;
  EXPECT_STREQ(mdlgcname(8), "PWL");
  // The two functions are not full inverses: "TANH" maps to 19, but 19 has no name here.
  EXPECT_EQ(mdlgcname(19), nullptr);
  gcentry norm{};
  norm.type = GC_NORM;
  // Only a norm with which set to 2 counts; 1 does not.
  norm.which = 2;
  EXPECT_EQ(mdlgcis2norm(&norm), 1);
  norm.which = 1;
  EXPECT_EQ(mdlgcis2norm(&norm), 0);
  gcentry func{};
  func.type = GC_SIN;
  // -1 defers to the FuncNonlinear parameter of the environment, while 0 is a setting of its own
  // and overrides it.
  func.funcnonlinear = -1;
  EXPECT_EQ(mdlgcfuncnl(model->env, &func), model->env->par[P_FuncNonlinear].i);
  func.funcnonlinear = 0;
  EXPECT_EQ(mdlgcfuncnl(model->env, &func), 0);
  EXPECT_EQ(mdlgcisnl(model->env, &func), 0);
  // funcnonlinear is still 0 from above, so this type counts as nonlinear whatever that setting
  // says.
  func.type = GC_NL;
  EXPECT_EQ(mdlgcisnl(model->env, &func), 1);
}

}  // namespace
}  // namespace zelvon::test
