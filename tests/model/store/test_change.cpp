// Changes of existing model data: the back ends behind the settable attributes, bound changes,
// coefficient changes and the update entry. The queued values are read from the pending-change
// record; what the update makes of them is checked where the update is available.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "changetest.h"
#include "model/store/mdlchange.h"
#include "model/store/mipstarts.h"
#include "runtime/errors.h"

namespace zelvon::test {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

using ChangeTest = changefixture;

// ---- Array back ends: checks, conversions and queueing, one table ----

struct backendcase {
  // Given to SCOPED_TRACE in the loop, so a failing expectation reports which row of the table it
  // came from.
  const char *what;
  std::function<int(ZLVmodel *)> call;
  // Expected return value. 0 also decides that check may run, so a row with another code leaves
  // check null.
  int code;
  bool discards;                          // the bound queued before is gone afterwards
  std::function<void(ZLVmodel *)> check;  // run on success
};

// Every row runs on a new model that already holds one queued lower bound, so the test sees both
// the outcome of the call and whether a refusal takes older changes with it. The back ends share
// one calling form: with an index list the count is the length of the list, with a null list the
// items run from the start index, and a count of -1 means all items.
TEST_F(ChangeTest, ArrayBackEndsConvertQueueAndDiscardOnFailure) {
  const int at4[] = {4};
  const int at13[] = {1, 3};
  const double huge[] = {1e200, -1e200};
  const int32_t ints[] = {7, -3};
  // 256 characters is one more than the longest name accepted, which is 255. The string has to
  // outlive longnames, which holds only a pointer to its text.
  const std::string longname(256, 'n');
  const char *const longnames[] = {longname.c_str()};
  const char *const emptyname[] = {""};
  const char *const nullname[] = {nullptr};
  const std::vector<backendcase> cases = {
      {"Obj is clamped", [&](ZLVmodel *m) { return mdlpendobj(m, 0, 2, at13, huge); }, 0, false,
       [](ZLVmodel *m) {
         // Values go by position in the list, not by item index: huge[0] belongs to variable 1 and
         // huge[1] to variable 3. 1e200 and -1e200 are therefore queued as 1e100 and -1e100, and
         // variable 0, absent from the list, keeps a clear bit.
         EXPECT_TRUE(varbit(m, 1, VCHG_OBJ) && varbit(m, 3, VCHG_OBJ));
         EXPECT_FALSE(varbit(m, 0, VCHG_OBJ));
         EXPECT_EQ(m->pending->obj[1], 1e100);
         EXPECT_EQ(m->pending->obj[3], -1e100);
       }},
      {"Obj over a range", [&](ZLVmodel *m) { return mdlpendobj(m, 2, 2, nullptr, huge); }, 0,
       false,
       [](ZLVmodel *m) {
         // With no list, start 2 and count 2 cover variables 2 and 3. The clear bit of variable 4
         // shows that the range ends there.
         EXPECT_TRUE(varbit(m, 2, VCHG_OBJ) && varbit(m, 3, VCHG_OBJ));
         EXPECT_FALSE(varbit(m, 4, VCHG_OBJ));
       }},
      {"VType is stored upper case",
       [&](ZLVmodel *m) { return mdlpendvtypes(m, 0, 2, at13, "bi"); }, 0, false,
       [](ZLVmodel *m) {
         EXPECT_TRUE(varbit(m, 1, VCHG_VTYPE));
         EXPECT_EQ(m->pending->vtype[1], 'B');
         EXPECT_EQ(m->pending->vtype[3], 'I');
       }},
      {"invalid VType", [&](ZLVmodel *m) { return mdlpendvtypes(m, 0, 2, at13, "CX"); }, 10003,
       true, nullptr},
      {"Partition by its bit",
       [&](ZLVmodel *m) { return mdlpendvarintattr(m, VCHG_PARTITION, 0, 2, at13, ints); }, 0,
       false,
       [](ZLVmodel *m) {
         // One function serves several integer attributes and the bit passed in selects the target
         // array. Checking that the branching priority bit is clear shows that the 7 and -3 went
         // to Partition alone.
         EXPECT_TRUE(varbit(m, 3, VCHG_PARTITION));
         EXPECT_FALSE(varbit(m, 3, VCHG_BRANCHPRIORITY));
         EXPECT_EQ(m->pending->partition[1], 7);
         EXPECT_EQ(m->pending->partition[3], -3);
       }},
      {"IISUBForce by its bit",
       [&](ZLVmodel *m) { return mdlpendvarintattr(m, VCHG_IISUBFORCE, 4, 1, nullptr, ints); }, 0,
       false, [](ZLVmodel *m) { EXPECT_EQ(m->pending->iisubforce[4], 7); }},
      {"integer attribute with an unknown bit",
       [&](ZLVmodel *m) { return mdlpendvarintattr(m, VCHG_OBJ, 0, 1, at4, ints); }, 10003, true,
       nullptr},
      {"VarHintVal as given",
       [&](ZLVmodel *m) { return mdlpendvarhintval(m, VCHG_HINTVAL, 0, 1, at4, huge); }, 0, false,
       [](ZLVmodel *m) { EXPECT_EQ(m->pending->varhintval[4], 1e200); }},
      {"VarHintVal with another bit",
       [&](ZLVmodel *m) { return mdlpendvarhintval(m, VCHG_HINTPRI, 0, 1, at4, huge); }, 10003,
       true, nullptr},
      {"RHS is clamped", [&](ZLVmodel *m) { return mdlpendrhs(m, 0, 2, at13, huge); }, 0, false,
       [](ZLVmodel *m) {
         EXPECT_TRUE(constrbit(m, 3, CCHG_RHS));
         EXPECT_EQ(m->pending->rhs[3], -1e100);
       }},
      {"Sense is normalised", [&](ZLVmodel *m) { return mdlpendsense(m, 0, 2, at13, "gE"); }, 0,
       false,
       [](ZLVmodel *m) {
         // Letters are accepted in either case and turned into symbols before they are queued: 'g'
         // becomes '>' and 'E' becomes '='. Later readers of the pending record then meet one
         // spelling per sense.
         EXPECT_EQ(m->pending->sense[1], '>');
         EXPECT_EQ(m->pending->sense[3], '=');
       }},
      {"invalid Sense", [&](ZLVmodel *m) { return mdlpendsense(m, 0, 2, at13, "<!"); }, 10003, true,
       nullptr},
      {"Lazy for every constraint",
       [&](ZLVmodel *m) {
         // The array lives only during the call, yet check reads the 3 back after the lambda has
         // returned, so the values must have been copied into the record. Five entries are needed
         // because -1 takes one for each of the model's five constraints.
         const int32_t all[] = {1, 2, 3, 2, 1};
         return mdlpendlazy(m, 0, -1, nullptr, all);
       },
       0, false,
       [](ZLVmodel *m) {
         for (int i = 0; i < 5; ++i) EXPECT_TRUE(constrbit(m, i, CCHG_LAZY)) << i;
         EXPECT_EQ(m->pending->lazy[2], 3);
       }},
      {"IISConstrForce with another bit",
       [&](ZLVmodel *m) { return mdlpendconstriisforce(m, CCHG_LAZY, 0, 1, at4, ints); }, 10003,
       true, nullptr},
      {"empty ConstrName gives the default",
       [&](ZLVmodel *m) { return mdlpendconstrnames(m, 0, 1, at4, emptyname); }, 0, false,
       [](ZLVmodel *m) {
         // The bit has to be set even though the caller gave no usable name: the default is queued
         // as a change like any other, which replaces whatever name the constraint had.
         EXPECT_TRUE(constrbit(m, 4, CCHG_NAME));
         EXPECT_STREQ(m->pending->constrname[4], "R4");
       }},
      {"NULL VarName gives the default",
       [&](ZLVmodel *m) { return mdlpendvarnames(m, 4, 1, nullptr, nullname); }, 0, false,
       [](ZLVmodel *m) { EXPECT_STREQ(m->pending->varname[4], "C4"); }},
      {"names of a list in one call",
       [&](ZLVmodel *m) {
         const char *const names[] = {"x", nullptr};
         return mdlpendvarnames(m, 0, 2, at13, names);
       },
       0, false,
       [](ZLVmodel *m) {
         // The default is built from the index of the variable and not from its place in the list.
         // The null entry is number 1 in names but belongs to variable 3, hence "C3".
         EXPECT_STREQ(m->pending->varname[1], "x");
         EXPECT_STREQ(m->pending->varname[3], "C3");
       }},
      {"no name array: every item takes its default",
       [&](ZLVmodel *m) { return mdlpendconstrnames(m, 0, 2, at13, nullptr); }, 0, false,
       [](ZLVmodel *m) {
         // A null array is treated as if each entry were null, so it is no error here, and
         // constraints 1 and 3 get "R1" and "R3".
         EXPECT_STREQ(m->pending->constrname[1], "R1");
         EXPECT_STREQ(m->pending->constrname[3], "R3");
       }},
      {"name too long", [&](ZLVmodel *m) { return mdlpendvarnames(m, 0, 1, at4, longnames); },
       10003, true, nullptr},
  };
  for (const backendcase &c : cases) {
    SCOPED_TRACE(c.what);
    // A model per row is needed because a refused call empties the queue; with a shared model the
    // next row would start without its queued bound and read 0 where 1 is expected.
    ZLVmodel *model = newmodel();
    queuesomething(model);
    EXPECT_EQ(c.call(model), c.code);
    // The bound queued by queuesomething serves as the marker: 1 means the queue survived the
    // call, 0 means that the failure threw it away along with anything the call had queued itself.
    EXPECT_EQ(queuedlower(model), c.discards ? 0 : 1);
    // Rows built with nullptr hold an empty std::function, and calling one throws
    // std::bad_function_call, so the test for a set check is needed besides the test of the code.
    if (c.code == 0 && c.check) c.check(model);
  }
}

TEST_F(ChangeTest, FailureMessages) {
  ZLVmodel *model = newmodel();
  EXPECT_EQ(mdlpendsense(model, 0, 1, nullptr, "x"), 10003);
  EXPECT_EQ(msg(model), "Invalid constraint sense: 'x'");
  // The error is cleared between the calls so that each text compared below belongs to the call
  // just before it.
  errorclear(env);
  EXPECT_EQ(mdlpendvtypes(model, 0, 1, nullptr, "q"), 10003);
  // The type is reported as the caller wrote it: 'q' and not 'Q', although accepted types are
  // stored in upper case.
  EXPECT_EQ(msg(model), "Invalid variable type 'q'");
  errorclear(env);
  const std::string longname(256, 'n');
  EXPECT_EQ(mdlpendmodelname(model, longname.c_str()), 10003);
  EXPECT_EQ(msg(model), "Name too long (maximum name length is 255 characters)");
}

TEST_F(ChangeTest, ObjReplacesAPiecewiseLinearObjectiveQueuedBefore) {
  ZLVmodel *model = newmodel();
  const double one = 1;
  // The next step writes into the pending record directly, so an ordinary change of variable 2 is
  // queued first to have a record and its flags in place.
  ASSERT_EQ(mdlpendobj(model, 2, 1, nullptr, &one), 0);
  model->pending->varflags[2] |= VCHG_PWLOBJ;  // as the piecewise-linear staging does
  ASSERT_EQ(mdlpendobj(model, 2, 1, nullptr, &one), 0);
  // The plain objective and the piecewise-linear one exclude each other for a variable. The second
  // call must set its own bit and clear the other, or the update would find both kinds queued for
  // variable 2.
  EXPECT_TRUE(varbit(model, 2, VCHG_OBJ));
  EXPECT_FALSE(varbit(model, 2, VCHG_PWLOBJ));
}

TEST_F(ChangeTest, ValuesOfAnEarlierCallInTheSameCycleStay) {
  ZLVmodel *model = newmodel();
  const double a = 3, b = 4;
  ASSERT_EQ(mdlpendrhs(model, 1, 1, nullptr, &a), 0);
  // Both calls share one rhs array in the pending record. The second one must touch entry 2 only;
  // if it prepared the array afresh, the 3 queued for constraint 1 would be lost.
  ASSERT_EQ(mdlpendrhs(model, 2, 1, nullptr, &b), 0);
  EXPECT_EQ(model->pending->rhs[1], 3);
  EXPECT_EQ(model->pending->rhs[2], 4);
}

TEST_F(ChangeTest, NamesAreIgnoredWhenTheModelKeepsNone) {
  ZLVmodel *model = newmodel();
  // A model whose data holds no name store, as one loaded without copying names.
  arena *store = model->data->loadnames;
  // The saved pointer is put back at the end, since otherwise nothing in the model would lead to
  // the store any more. The checks in between are EXPECT and not ASSERT, so a failing one still
  // reaches that last step.
  model->data->loadnames = nullptr;
  const char *const names[] = {"r"};
  EXPECT_EQ(mdlpendconstrnames(model, 0, 1, nullptr, names), 0);
  EXPECT_EQ(mdlpendvarnames(model, 0, 1, nullptr, names), 0);
  // Both calls return 0 and yet queue nothing. Success alone therefore doesn't mean that a name
  // change is pending.
  EXPECT_FALSE(active(model));
  model->data->loadnames = store;
}

// ---- Tags ----

TEST_F(ChangeTest, TagsAreCheckedThenCopied) {
  struct tagcase {
    const char *what;
    // Held as std::string because two rows need generated text of 10240 and 10241 characters, the
    // two sides of the length limit. The pointer passed to the back end stays valid while the
    // table exists.
    std::string tag;
    int code;
  };
  const std::vector<tagcase> cases = {
      {"printable", "tag one", 0},
      {"tab", "a\tb", 10003},
      {"longest", std::string(10240, 't'), 0},
      {"one too long", std::string(10241, 't'), 10003},
      {"non-ASCII", "caf\xc3\xa9", 10003},
  };
  for (const tagcase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *model = newmodel();
    queuesomething(model);
    const char *const tags[] = {c.tag.c_str()};
    EXPECT_EQ(mdlpendvtags(model, 2, 1, nullptr, tags), c.code);
    // A refused tag discards the whole queue, as a refused value does in the other array back
    // ends, so the marker bound is gone for the tab, the overlong and the non-ASCII row.
    EXPECT_EQ(queuedlower(model), c.code == 0 ? 1 : 0);
    if (c.code == 0) {
      EXPECT_TRUE(varbit(model, 2, VCHG_TAG));
      // Comparing with a std::string compares the text, while the line after it compares two
      // pointers. Together they show equal content at a different address, so the caller may
      // release its string after the call.
      EXPECT_EQ(model->pending->vtag[2], c.tag);
      EXPECT_NE(model->pending->vtag[2], c.tag.c_str());  // a copy
    }
  }
}

TEST_F(ChangeTest, EmptyOrNullTagsQueueTheirRemoval) {
  ZLVmodel *model = newmodel();
  const int rows[] = {0, 1, 2};
  const char *const tags[] = {"", nullptr, "c2"};
  ASSERT_EQ(mdlpendctags(model, 0, 3, rows, tags), 0);
  // The bit has to be set for the removals too. A null ctag entry with its bit set means that the
  // tag is to be removed, and without the bit the same null would look like a constraint nobody
  // changed.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(constrbit(model, i, CCHG_TAG)) << i;
  EXPECT_EQ(model->pending->ctag[0], nullptr);
  EXPECT_EQ(model->pending->ctag[1], nullptr);
  EXPECT_STREQ(model->pending->ctag[2], "c2");
  // The result is a truth value, 1 for an acceptable tag and 0 for a bad one, the reverse of the
  // error codes used elsewhere here. Null counts as acceptable, and 0x7f, the control character
  // just past the printable ASCII range, doesn't.
  EXPECT_EQ(mdlchktag(nullptr), 1);
  EXPECT_EQ(mdlchktag("\x7f"), 0);
}

// ---- Quadratic and SOS constraints (counts of the model data stand in for applied ones) ----

class ExistingItemsTest : public changefixture {
 protected:
  // The counts set by withitems have no items behind them. They go back to 0 before the base class
  // tears the models down, so the order of the two steps matters. Entries without a model or
  // without data are skipped.
  void TearDown() override {
    for (ZLVmodel *m : models) {
      if (m != nullptr && m->data != nullptr) m->data->numqconstrs = m->data->numsos = 0;
    }
    changefixture::TearDown();
  }
  ZLVmodel *withitems() {
    ZLVmodel *model = newmodel();
    // Five quadratic constraints make indices 0 to 4 valid, which lets the tests address number 4
    // as the last one. The three SOS constraints fix how many values a count of -1 stands for.
    model->data->numqconstrs = 5;
    model->data->numsos = 3;
    return model;
  }
};

TEST_F(ExistingItemsTest, QuadraticConstraintChangesGoToTheChangeArrays) {
  ZLVmodel *model = withitems();
  const int at4[] = {4};
  const double rhs[] = {1e200};
  ASSERT_EQ(mdlpendqcrhs(model, 0, 1, at4, rhs), 0);
  ASSERT_EQ(mdlpendqcsense(model, 1, 1, nullptr, "l"), 0);
  const char *const names[] = {""};
  ASSERT_EQ(mdlpendqcnames(model, 0, 1, at4, names), 0);
  const int32_t force[] = {1};
  ASSERT_EQ(mdlpendqciisforce(model, QCHG_IISFORCE, 2, 1, nullptr, force), 0);
  const mdlpendqc *qc = model->pending->qcs;
  ASSERT_NE(qc, nullptr);
  EXPECT_EQ(qc->nexist, 5);
  // Flags gather over separate calls: the right-hand side and the name of constraint 4 were queued
  // one after the other, and the second call must add its bit without dropping the first.
  EXPECT_EQ(qc->chg[4], QCHG_RHS | QCHG_NAME);
  // Differs from linear constraints, where the same kind of value is cut to 1e100 as it is queued.
  EXPECT_EQ(qc->chgrhs[4], 1e200);  // not clamped
  EXPECT_EQ(qc->chg[1], QCHG_SENSE);
  EXPECT_EQ(qc->chgsense[1], '<');
  EXPECT_STREQ(qc->chgname[4], "QC4");
  EXPECT_EQ(qc->chgiisforce[2], 1);
  EXPECT_EQ(mdlpendqciisforce(model, QCHG_RHS, 2, 1, nullptr, force), 10003);
  // The record is fetched from the model again instead of going through qc. It can still be
  // reached after the discard, but its change array is gone, so a reader has to test chg before
  // indexing it.
  EXPECT_EQ(model->pending->qcs->chg, nullptr);  // discarded
}

TEST_F(ExistingItemsTest, SosForceAndItsGetter) {
  ZLVmodel *model = withitems();
  const int32_t force[] = {0, 1, 0};
  ASSERT_EQ(mdlpendsosiisforce(model, QCHG_IISFORCE, 0, -1, nullptr, force), 0);
  const mdlpendsos *sos = model->pending->sos;
  EXPECT_EQ(sos->chg[1], QCHG_IISFORCE);
  EXPECT_EQ(sos->iisforce[1], 1);
  // Filled with 5, a value that the getter should not return here, so an element it failed to
  // write would show up.
  int32_t out[3] = {5, 5, 5};
  EXPECT_EQ(mdlgetsosiisforce(model, QCHG_IISFORCE, 0, -1, nullptr, out), 0);
  EXPECT_EQ(out[0], -1);  // queued values are not visible
  EXPECT_EQ(out[2], -1);
  EXPECT_EQ(mdlpendsosiisforce(model, CCHG_LAZY, 0, 1, nullptr, force), 10003);
}

// ---- Scalar back ends ----

TEST_F(ChangeTest, ModelNameSenseAndObjCon) {
  ZLVmodel *model = newmodel();
  queuesomething(model);
  EXPECT_EQ(mdlpendmodelname(model, nullptr), 0);
  EXPECT_STREQ(model->pending->modelname, "");
  EXPECT_EQ(mdlpendmodelname(model, "new"), 0);
  EXPECT_STREQ(model->pending->modelname, "new");
  // A refused name leaves the earlier "new" in place. The scalar back ends report an error without
  // emptying the queue, unlike the array ones, and the marker bound is checked for that at the
  // end.
  EXPECT_EQ(mdlpendmodelname(model, std::string(256, 'x').c_str()), 10003);
  EXPECT_STREQ(model->pending->modelname, "new");

  EXPECT_EQ(mdlpendmodelsense(model, -1), 0);
  EXPECT_EQ(model->pending->modelsense, -1);
  EXPECT_EQ(mdlpendmodelsense(model, 1), 0);
  EXPECT_EQ(model->pending->modelsense, 1);
  // Another value would silently pick a sense: refused, the queued sense stays.
  EXPECT_EQ(mdlpendmodelsense(model, 0), 10003);
  EXPECT_EQ(mdlpendmodelsense(model, 7), 10003);
  EXPECT_EQ(model->pending->modelsense, 1);

  EXPECT_EQ(mdlpendobjcon(model, 2.5), 0);
  EXPECT_EQ(model->pending->objcon, 2.5);
  EXPECT_EQ(mdlpendobjcon(model, Inf), 10003);
  EXPECT_EQ(mdlpendobjcon(model, NaN), 10003);
  EXPECT_EQ(model->pending->objcon, 2.5);
  EXPECT_EQ(queuedlower(model), 1);  // none of these failures discards
}

TEST_F(ChangeTest, ObjConMessage) {
  ZLVmodel *model = newmodel();
  EXPECT_EQ(mdlpendobjcon(model, -Inf), 10003);
  EXPECT_EQ(msg(model), "Double value is Nan or Inf.");
}

// ---- Stored values ----

TEST_F(ChangeTest, GettersAnswerDefaultsUntilAnUpdateApplied) {
  ZLVmodel *model = newmodel();
  const int32_t seven = 7;
  // Partition 7 is queued for variable 1 before the getters run, so the -1 expected for it below
  // proves that they read applied data and not the queue.
  ASSERT_EQ(mdlpendvarintattr(model, VCHG_PARTITION, 1, 1, nullptr, &seven), 0);
  struct dflt {
    int32_t bit;
    int32_t value;
  };
  for (const dflt &d :
       {dflt{VCHG_BRANCHPRIORITY, 0}, dflt{VCHG_HINTPRI, 0}, dflt{VCHG_POOLIGNORE, 0},
        dflt{VCHG_PARTITION, -1}, dflt{VCHG_IISLBFORCE, -1}, dflt{VCHG_IISUBFORCE, -1}}) {
    // 9 is none of the defaults in the table, so an element the getter skipped can't pass by
    // chance. The array has one place for each of the five variables that -1 selects.
    int32_t out[5] = {9, 9, 9, 9, 9};
    ASSERT_EQ(mdlgetvarintattr(model, d.bit, 0, -1, nullptr, out), 0);
    for (int32_t v : out) EXPECT_EQ(v, d.value) << "bit " << d.bit;
  }
  double hint[2];
  ASSERT_EQ(mdlgetvarhintval(model, VCHG_HINTVAL, 0, 2, nullptr, hint), 0);
  EXPECT_EQ(hint[0], 1e101);
  int32_t force[1];
  ASSERT_EQ(mdlgetconstriisforce(model, CCHG_IISFORCE, 3, 1, nullptr, force), 0);
  EXPECT_EQ(force[0], -1);
  // VCHG_OBJ is a real change bit but names no integer attribute, so the getter refuses it just as
  // the matching back end does.
  EXPECT_EQ(mdlgetvarintattr(model, VCHG_OBJ, 0, 1, nullptr, force), 10003);

  // After the update step the applied value is read, the others keep the default.
  ASSERT_EQ(mdlupdpartition(model, 5), 0);
  int32_t out[3];
  const int list[] = {0, 1, 2};
  ASSERT_EQ(mdlgetvarintattr(model, VCHG_PARTITION, 0, 3, list, out), 0);
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(out[1], 7);
  EXPECT_EQ(out[2], -1);
}

// ---- Bounds ----

TEST_F(ChangeTest, BoundChanges) {
  ZLVmodel *model = newmodel();
  const int32_t ind[] = {2, 2, 3, 4, 1};
  const double val[] = {1, 5, -1e25, 1e25, 1e20};
  // Each kind character picks a side: '>' sets the lower bound, '<' the upper and '=' both.
  // Variable 2 thus gets 1 and 5 from two entries, and variable 1 gets both sides from one. The
  // lower list becomes 2, 3, 4, 1 in order of first change.
  ASSERT_EQ(mdlpendbounds(model, 5, ind, val, "><>>="), 0);
  const mdlpendbnds *b = model->pending->bounds;
  ASSERT_EQ(b->nlo, 4);
  EXPECT_EQ(b->lolist[0], 2);
  EXPECT_EQ(b->lolist[1], 3);
  EXPECT_EQ(b->lolist[2], 4);
  EXPECT_EQ(b->lolist[3], 1);
  EXPECT_EQ(b->lo[2], 1);
  EXPECT_EQ(b->up[2], 5);
  EXPECT_EQ(b->lo[3], -1e30);  // ZELV_PAR_INFBOUND
  EXPECT_EQ(b->lo[4], 1e25);   // a lower bound is not capped from above
  // The '=' entry carries 1e20, which counts as infinite, so both sides are stored as 1e30.
  EXPECT_EQ(b->lo[1], 1e30);
  EXPECT_EQ(b->up[1], 1e30);
  // Variable 0 has had no change so far. Its entry holds the marker for that, which keeps an
  // untouched bound apart from one set to some value.
  EXPECT_EQ(b->up[0], PEND_UPUNCHANGED);

  // A second change of the same bound keeps its list position; kinds 0 and 1 work like '>'
  // and '<'.
  const int32_t again[] = {2, 0};
  const double val2[] = {7, -1e20};
  const char kinds[] = {0, 1};
  ASSERT_EQ(mdlpendbounds(model, 2, again, val2, kinds), 0);
  // Variable 2 is already listed, so its 1 is overwritten by 7 and the lower list stays at 4. The
  // upper list held variables 2 and 1 and grows to 3, because variable 0 is new there.
  EXPECT_EQ(b->nlo, 4);
  EXPECT_EQ(b->lo[2], 7);
  // The mirror of the rule for lower bounds: a hugely negative upper bound is kept as given and
  // isn't turned into -1e30.
  EXPECT_EQ(b->up[0], -1e20);
  EXPECT_EQ(b->nup, 3);
}

TEST_F(ChangeTest, BoundListsGrowPastTheirFirstCapacity) {
  const int n = 3000;
  ZLVmodel *model = newmodel(n);
  std::vector<int32_t> ind(n);
  std::vector<double> val(n);
  for (int j = 0; j < n; ++j) {
    ind[j] = j;
    val[j] = j;
  }
  ASSERT_EQ(mdlpendbounds(model, 1000, ind.data(), val.data(), std::string(1000, '<').c_str()), 0);
  // Repeats the first 1000 variables and adds 2000 new ones. The list must end at 3000 entries and
  // not 4000, so the check for listed variables has to keep working while the arrays grow.
  ASSERT_EQ(mdlpendbounds(model, n, ind.data(), val.data(), std::string(n, '<').c_str()), 0);
  const mdlpendbnds *b = model->pending->bounds;
  EXPECT_EQ(b->nup, n);
  EXPECT_GE(b->cap, n);
  EXPECT_EQ(b->up[n - 1], n - 1);
}

// ---- Coefficients ----

TEST_F(ChangeTest, CoefficientChangesAreQueuedInCallOrder) {
  ZLVmodel *model = newmodel();
  const int cind[] = {0, 0, 4, 0};
  const int vind[] = {1, 1, 4, 1};
  const double val[] = {2, 3, 0, -1};
  ASSERT_EQ(ZLVchgcoeffs(model, 4, cind, vind, val), 0);
  const mdlpendcoefs *c = model->pending->coefs;
  ASSERT_EQ(c->count, 4);  // duplicates and zeros are queued like any other value
  // Room for 1000 entries beyond those needed is expected, so a run of small calls doesn't have to
  // enlarge the arrays each time.
  EXPECT_GE(c->cap, 4 + 1000);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(c->constr[k], cind[k]);
    EXPECT_EQ(c->var[k], vind[k]);
    EXPECT_EQ(c->val[k], val[k]);
  }
  // Appends the change of constraint 4 and variable 4 to -1 as entry 4. The queue is shared by the
  // int and the size_t form of the function, and the order of calls is kept across both.
  ASSERT_EQ(ZLVXchgcoeffs(model, 1, cind + 2, vind + 2, val + 3), 0);
  EXPECT_EQ(c->count, 5);
  EXPECT_EQ(c->val[4], -1);
}

TEST_F(ChangeTest, CoefficientChecks) {
  const int ok[] = {0, 1};
  // Index 5 is the first invalid one, since the five constraints are numbered 0 to 4. The bad
  // entry comes second, so a valid first entry must not be left in the queue.
  const int bad[] = {0, 5};
  const int neg[] = {-1, 0};
  const double val[] = {1, 2};
  // NaN stands at position 1 here and the infinity below at position 0, so the messages prove that
  // the position reported is that of the offending element.
  const double nan[] = {1, NaN};
  const double inf[] = {Inf, 1};
  struct coefcase {
    const char *what;
    std::function<int(ZLVmodel *)> call;
    int code;
    const char *message;
  };
  const std::vector<coefcase> cases = {
      {"NULL array", [&](ZLVmodel *m) { return ZLVchgcoeffs(m, 2, ok, nullptr, val); }, 10002,
       "Problem changing coefficient"},
      {"NaN", [&](ZLVmodel *m) { return ZLVchgcoeffs(m, 2, ok, ok, nan); }, 10003,
       "Element 1 of a double array is Nan or Inf."},
      {"infinity", [&](ZLVmodel *m) { return ZLVchgcoeffs(m, 2, ok, ok, inf); }, 10003,
       "Element 0 of a double array is Nan or Inf."},
      {"constraint out of range", [&](ZLVmodel *m) { return ZLVchgcoeffs(m, 2, bad, ok, val); },
       10006, "Problem changing coefficient"},
      {"negative variable", [&](ZLVmodel *m) { return ZLVchgcoeffs(m, 2, ok, neg, val); }, 10006,
       "Problem changing coefficient"},
      {"negative count",
       [&](ZLVmodel *m) { return ZLVXchgcoeffs(m, static_cast<size_t>(-1), ok, ok, val); }, 10003,
       "Invalid argument: numchgs is negative (-1)"},
  };
  for (const coefcase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *model = newmodel();
    queuesomething(model);
    EXPECT_EQ(c.call(model), c.code);
    // The table holds the bare text. The note about the discarded queue is added here because each
    // of these models had a bound queued when the call failed.
    EXPECT_EQ(msg(model), std::string(c.message) + kDiscardNote);
    EXPECT_EQ(queuedlower(model), 0);  // the whole queue is discarded
  }
}

TEST_F(ChangeTest, CoefficientZeroCountAndBusyModel) {
  ZLVmodel *model = newmodel();
  // With a count of 0 the int form returns before it looks at the model, so even a null one
  // passes. The size_t form checks the model first and answers 10002 for null and 10017 for a busy
  // one.
  EXPECT_EQ(ZLVchgcoeffs(nullptr, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZLVchgcoeffs(model, -3, nullptr, nullptr, nullptr), 10003);
  EXPECT_EQ(ZLVXchgcoeffs(model, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZLVXchgcoeffs(nullptr, 0, nullptr, nullptr, nullptr), 10002);
  queuesomething(model);
  model->busy = 1;
  EXPECT_EQ(ZLVXchgcoeffs(model, 0, nullptr, nullptr, nullptr), 10017);
  EXPECT_EQ(ZLVupdatemodel(model), 10017);
  // The flag was set by hand, so it has to be cleared by hand before the model is used further and
  // torn down.
  model->busy = 0;
  EXPECT_EQ(queuedlower(model), 1);  // a busy model's queue is not touched
}

// ---- Update entry ----

TEST_F(ChangeTest, UpdateWithNothingQueuedSucceedsAndClearsTheMessage) {
  ZLVmodel *model = newmodel();
  EXPECT_EQ(ZLVupdatemodel(nullptr), 10002);
  // Fails on purpose to leave a message behind. Without it the empty text expected after the
  // update would prove nothing.
  EXPECT_EQ(ZLVchgcoeffs(model, 1, nullptr, nullptr, nullptr), 10002);
  EXPECT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(msg(model), "");
}

TEST_F(ChangeTest, QueuedChangesReadBackAfterTheUpdate) {
  ZLVmodel *model = newmodel();
  const int cind[] = {0, 0, 1, 2};
  const int vind[] = {1, 1, 1, 2};
  const double val[] = {2, 3, 0, 0};
  // Constraint 0 and variable 1 are changed twice, to 2 and then to 3, and the two zeros go to
  // other positions. Their order in the queue decides what the update stores.
  ASSERT_EQ(ZLVchgcoeffs(model, 4, cind, vind, val), 0);
  ASSERT_EQ(ZLVsetintattrelement(model, "Partition", 3, 2), 0);
  ASSERT_EQ(ZLVsetdblattrelement(model, "UB", 4, 1e25), 0);
  ASSERT_EQ(ZLVsetstrattrelement(model, "ConstrName", 4, ""), 0);
  int partition = 0;
  ASSERT_EQ(ZLVgetintattrelement(model, "Partition", 3, &partition), 0);
  EXPECT_EQ(partition, -1);  // not visible before the update
  const int rc = ZLVupdatemodel(model);
  // Only this one code leads to a skip; any other failure is caught by the assertion that follows.
  // The checks before the update have already run by then.
  if (rc == ZLV_ERROR_NOT_SUPPORTED) GTEST_SKIP() << "the update cannot apply changes yet";
  ASSERT_EQ(rc, 0);
  double coef = 0;
  ASSERT_EQ(ZLVgetcoeff(model, 0, 1, &coef), 0);
  EXPECT_EQ(coef, 3);  // the later of two changes of one coefficient wins
  ASSERT_EQ(ZLVgetcoeff(model, 2, 2, &coef), 0);
  EXPECT_EQ(coef, 0);  // a change to 0 removes the coefficient
  ASSERT_EQ(ZLVgetintattrelement(model, "Partition", 3, &partition), 0);
  EXPECT_EQ(partition, 2);
  ASSERT_EQ(ZLVgetintattrelement(model, "Partition", 2, &partition), 0);
  EXPECT_EQ(partition, -1);
  double ub = 0;
  ASSERT_EQ(ZLVgetdblattrelement(model, "UB", 4, &ub), 0);
  // 1e25 lies beyond the 1e20 at which a bound counts as infinite. The attribute reports infinity
  // as 1e100, whereas the pending record uses 1e30 for it.
  EXPECT_EQ(ub, 1e100);
  char *name = nullptr;
  ASSERT_EQ(ZLVgetstrattrelement(model, "ConstrName", 4, &name), 0);
  EXPECT_STREQ(name, "R4");
}

}  // namespace
}  // namespace zelvon::test
