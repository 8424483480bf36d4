// The building interface: argument checks in their order with their messages, the discard of the
// whole queue on failure, and the content of the queued blocks (the model update that applies
// them comes later, so the tests read the pending-change record directly).
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/store/cleanpairs.h"
#include "model/store/mdladd.h"
#include "model/update/pending.h"
#include "modeltest.h"
#include "nonlinear/genconstr/gcpend.h"

namespace zelvon::test {
namespace {

// NaN and infinity take different paths through the argument checks: a NaN right-hand side is
// refused with code 10003, while an infinite one is accepted and, for linear rows, stored as 1e100
// in magnitude.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Most fixture tests start from newmodel() and then read model->pending through the helpers.
// Existing variables and constraints have indices 0 to 2, so the first queued item of either kind
// gets index 3 and a default name such as C3 or R3.
class BuildTest : public modelfixture {
 protected:
  // A model with 3 variables and 3 empty constraints, names kept.
  ZLVmodel *newmodel() {
    // The reference matters: ZLVloadmodel writes the new pointer into the slot that keep returned.
    // With a plain pointer copy the slot would stay null.
    ZLVmodel *&model = keep(nullptr);
    std::vector<int> vbeg{0, 0, 0};
    // Zero column lengths make the matrix empty, so the one-element dummy arrays serve as non-null
    // arguments without contributing a coefficient.
    std::vector<int> vlen{0, 0, 0};
    int dummyind = 0;
    double dummyval = 0;
    char sense[] = "<<<";
    double rhs[] = {1, 2, 3};
    EXPECT_EQ(
        ZLVloadmodel(env, &model, "m", 3, 3, 1, 0, nullptr, sense, rhs, vbeg.data(), vlen.data(),
                     &dummyind, &dummyval, nullptr, nullptr, nullptr, nullptr, nullptr),
        0);
    return model;
  }

  static const mdlpending *pend(ZLVmodel *model) { return model->pending; }
  static std::string msg(ZLVmodel *model) { return ZLVgetmerrormsg(model); }

  // Counts queued variables as a caller would see them. The active flag has to be tested because a
  // discarded record stays allocated for reuse, so a non-null pointer does not mean that something
  // is queued.
  static int queuedvars(ZLVmodel *model) {
    const mdlpending *p = model->pending;
    return p != nullptr && p->cols != nullptr && (p->flags & PEND_ACTIVE) != 0 ? p->cols->count : 0;
  }
};

// ---- Check order and messages, one table ----

struct checkcase {
  const char *what;
  std::function<int(ZLVmodel *)> call;
  int code;
  // Text without the discard note. The loop below appends kDiscardNote for the cases that empty
  // the queue.
  const char *message;
  bool discards;  // the earlier queued variable is gone afterwards
};

// Each case runs on its own model with one variable already queued, so the test can tell a failure
// that empties the queue from one that leaves it alone. Several cases carry two faults at once,
// and the expected code shows which check comes first: indices {0, 9} with values {1, NaN} give
// 10003, so values are checked before indices.
TEST_F(BuildTest, ChecksComeInOrderAndAFailureDiscardsTheWholeQueue) {
  // Index 9 lies past the 3 existing variables and the one queued before each call, so it is out
  // of range even when queued variables count as addressable.
  const int i0[] = {0}, i01[] = {0, 1}, i00[] = {0, 0}, i09[] = {0, 9};
  const int i37[] = {0, 1, 0};
  const double v1[] = {1}, v11[] = {1, 1}, vnan[] = {1, NaN}, vinf[] = {Inf};
  // With a nonzero count of 2, the start 2 in {2, 1} is still allowed because it equals the count.
  // The fault is therefore reported for element 1, where the starts decrease.
  const int beg0[] = {0}, beg01[] = {0, 1}, beg21[] = {2, 1};
  const double rnan[] = {NaN};
  // One character over the limit of 255.
  const std::string longname(256, 'n');
  const std::vector<checkcase> cases = {
      {"busy model",
       [&](ZLVmodel *m) {
         // The null index array would be an error of its own, yet 10017 is expected, so the busy
         // test comes first. It also leaves the queue untouched. The flag is cleared again before
         // the loop goes on to inspect the model.
         m->busy = 1;
         int rc = ZLVaddconstr(m, 1, nullptr, v1, '<', 0, nullptr);
         m->busy = 0;
         return rc;
       },
       10017, "Problem adding constraints", false},
      {"busy before NULL",
       [&](ZLVmodel *m) {
         m->busy = 1;
         int rc = ZLVaddsos(m, 1, 1, nullptr, nullptr, nullptr, nullptr);
         m->busy = 0;
         return rc;
       },
       10017, "Problem adding SOS constraints", false},
      {"NULL before NaN",
       [&](ZLVmodel *m) {
         // Both faults are present, a null index array and NaN in the coefficients and right-hand
         // side. Code 10002 shows that the null check wins.
         return ZLVaddconstrs(m, 1, 2, beg0, nullptr, vnan, nullptr, rnan, nullptr);
       },
       10002, "Problem adding constraints", true},
      {"NaN names the first bad element",
       [&](ZLVmodel *m) { return ZLVaddconstr(m, 2, i09, vnan, '<', 0, nullptr); }, 10003,
       "Element 1 of a double array is Nan or Inf.", true},
      {"infinite coefficient",
       [&](ZLVmodel *m) { return ZLVaddconstr(m, 1, i0, vinf, '<', 0, nullptr); }, 10003,
       "Element 0 of a double array is Nan or Inf.", true},
      {"NaN right-hand side",
       [&](ZLVmodel *m) { return ZLVaddconstr(m, 1, i0, v1, '<', NaN, nullptr); }, 10003,
       "Element 0 of a double array is Nan.", true},
      {"index out of range",
       [&](ZLVmodel *m) { return ZLVaddconstr(m, 2, i09, v11, '<', 0, nullptr); }, 10006,
       "Problem adding constraints", true},
      {"duplicate in a row",
       [&](ZLVmodel *m) { return ZLVaddconstr(m, 2, i00, v11, '<', 0, nullptr); }, 10018,
       "Problem adding constraints", true},
      {"invalid sense", [&](ZLVmodel *m) { return ZLVaddconstr(m, 1, i0, v1, 'x', 0, nullptr); },
       10003, "Invalid constraint sense: 'x'", true},
      {"name too long",
       [&](ZLVmodel *m) { return ZLVaddconstr(m, 1, i0, v1, '<', 0, longname.c_str()); }, 10003,
       "Name too long (maximum name length is 255 characters)", true},
      {"bad start array",
       [&](ZLVmodel *m) {
         return ZLVaddconstrs(m, 2, 2, beg21, i01, v11, nullptr, nullptr, nullptr);
       },
       10003, "Element 1 of a start array is negative, decreasing or past the nonzero count.",
       true},
      {"variable: NaN objective",
       [&](ZLVmodel *m) {
         // The nonzero count is 0, so the three null matrix arrays are acceptable and the check
         // gets as far as the NaN objective.
         return ZLVaddvars(m, 1, 0, nullptr, nullptr, nullptr, rnan, nullptr, nullptr, nullptr,
                           nullptr);
       },
       10003, "Element 0 of a double array is Nan.", true},
      {"variable: invalid type",
       [&](ZLVmodel *m) { return ZLVaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'X', nullptr); }, 10003,
       "Invalid variable type 'X'", true},
      {"variable: constraint index out of range",
       [&](ZLVmodel *m) { return ZLVaddvar(m, 2, i09, v11, 0, 0, 1, 'C', nullptr); }, 10006,
       "Problem adding variables", true},
      {"variable: duplicate in a column",
       [&](ZLVmodel *m) { return ZLVaddvar(m, 2, i00, v11, 0, 0, 1, 'C', nullptr); }, 10018,
       "Problem adding variables", true},
      {"SOS: duplicate member",
       [&](ZLVmodel *m) {
         const int types[] = {1};
         const double w[] = {1, 2, 3};
         return ZLVaddsos(m, 1, 3, types, beg0, i37, w);
       },
       10018, "Problem adding SOS constraints", true},
      {"SOS: weight missing",
       [&](ZLVmodel *m) {
         // The public call insists on weights. The inner mdlpendaddsos accepts null and fills in
         // member positions, as SosAndConesAreAppended shows.
         const int types[] = {1};
         return ZLVaddsos(m, 1, 1, types, beg0, i0, nullptr);
       },
       10002, "Problem adding SOS constraints", true},
      {"QC: index out of range names the index",
       [&](ZLVmodel *m) {
         // The row index 0 is valid and the column index 9 is not, so the number in the message is
         // the offending index itself, not its position in the array.
         const int qr[] = {0}, qc[] = {9};
         return ZLVaddqconstr(m, 0, nullptr, nullptr, 1, qr, qc, v1, '<', 1, nullptr);
       },
       10006, "Variable index '9' out of range in cone", true},
      {"QC: NaN right-hand side",
       [&](ZLVmodel *m) {
         // A quadratic right-hand side is reported as a single value, while ZLVaddconstr reports
         // its right-hand side as element 0 of an array.
         return ZLVaddqconstr(m, 1, i0, v1, 0, nullptr, nullptr, nullptr, '<', NaN, nullptr);
       },
       10003, "Double value is Nan.", true},
      {"cone: duplicate before range",
       [&](ZLVmodel *m) {
         // Holds an out-of-range index and a duplicate. Code 10018 means duplicates are looked for
         // before the range is judged.
         const int members[] = {-1, 1, 1};
         return ZLVaddcone(m, 3, members);
       },
       10018, "Problem adding cone", true},
      {"cone: index out of range",
       [&](ZLVmodel *m) {
         // The members are distinct here, so the duplicate check passes and the range check is
         // reached.
         const int members[] = {1, -1};
         return ZLVaddcone(m, 2, members);
       },
       10006, "Problem adding cone", true},
      {"general constraint: index out of range",
       [&](ZLVmodel *m) { return ZLVaddgenconstrMax(m, nullptr, 0, 2, i09, -1e100); }, 10006,
       "Problem adding general constraint", false},
      {"general constraint: unsupported norm keeps the queue",
       [&](ZLVmodel *m) { return ZLVaddgenconstrNorm(m, nullptr, 0, 1, i0, 3); }, 10008,
       "Only 0, 1, 2, and INF norms supported", false},
      {"function constraint: invalid options",
       [&](ZLVmodel *m) { return ZLVaddgenconstrExp(m, nullptr, 0, 1, "FUNCPIECES=2.5"); }, 10003,
       "invalid options 'FUNCPIECES=2.5' for function constraint", false},
      {"delete variable out of range",
       [&](ZLVmodel *m) {
         // With 3 existing variables and one queued, the highest addressable index is 3, so 5
         // fails and takes the queued variable with it.
         const int ind[] = {0, 5};
         return ZLVdelvars(m, 2, ind);
       },
       10006, "Problem deleting variable", true},
      {"delete constraint without array", [&](ZLVmodel *m) { return ZLVdelconstrs(m, 1, nullptr); },
       10002, "Problem deleting constraint", true},
      {"delete an SOS queued in the same cycle",
       [&](ZLVmodel *m) {
         // Deletion reaches SOS constraints already in the model, not queued ones. The model has
         // none, so index 0 is out of range although an SOS was queued just before.
         const int types[] = {1};
         const double w[] = {1};
         EXPECT_EQ(ZLVaddsos(m, 1, 1, types, beg0, i0, w), 0);
         return ZLVdelsos(m, 1, i0);
       },
       10006, "Problem deleting sos", true},
      {"delete a quadratic constraint out of range",
       [&](ZLVmodel *m) { return ZLVdelqconstrs(m, 1, i0); }, 10006,
       "Problem deleting quadratic constraint", true},
      {"delete a general constraint out of range",
       [&](ZLVmodel *m) { return ZLVdelgenconstrs(m, 1, i0); }, 10006,
       "Problem deleting general constraints", true},
      {"range: NaN lower bound",
       [&](ZLVmodel *m) { return ZLVaddrangeconstrs(m, 1, 1, beg01, i0, v1, rnan, v1, nullptr); },
       10003, "Element 0 of a double array is Nan.", true},
  };
  for (const checkcase &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh model per case keeps a discard or a leftover message from leaking into the next one.
    ZLVmodel *model = newmodel();
    ASSERT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 1, 0, 1, 'C', "early"), 0);
    ASSERT_EQ(queuedvars(model), 1);
    EXPECT_EQ(c.call(model), c.code);
    // A failure that discards the queue says so, since "early" was queued.
    EXPECT_EQ(msg(model), c.discards ? std::string(c.message) + kDiscardNote : c.message);
    // Checked separately from the message, so that a discard note without a real discard, or the
    // reverse, is caught.
    EXPECT_EQ(queuedvars(model), c.discards ? 0 : 1);
    if (c.discards) {
      EXPECT_EQ(model->pending->flags, 0) << "the record is inactive";
    }
  }
}

// Writes a bound change straight into the record and then provokes a failure. It shows that a
// discard has to restore the per-variable markers as well as reset the list count.
TEST_F(BuildTest, AnEarlierBoundChangeIsGoneAfterAFailureAndQueuesAgain) {
  ZLVmodel *model = newmodel();
  ASSERT_EQ(mdlpendget(model), 0);
  mdlpending *p = model->pending;
  p->bounds = mdlpendbndnew(model->env, p->varcap, p->varcap);
  ASSERT_NE(p->bounds, nullptr);
  p->bounds->lo[1] = 5;
  // A bound change consists of two parts, the value in lo and the variable's index in lolist. The
  // list tells which entries of lo were touched.
  p->bounds->lolist[p->bounds->nlo++] = 1;
  EXPECT_EQ(ZLVdelvars(model, 1, std::vector<int>{9}.data()), 10006);
  EXPECT_EQ(p->bounds->nlo, 0);
  // The block itself survives the discard, so a stale 5 here would look like a requested change in
  // the next cycle.
  EXPECT_EQ(p->bounds->lo[1], PEND_LOUNCHANGED);
}

// Covers calls that return before the queue is involved: zero counts succeed without creating a
// record, and null arguments caught early return 10002 without a discard.
TEST_F(BuildTest, ShortcutsAndWrapperMessages) {
  ZLVmodel *model = newmodel();
  EXPECT_EQ(ZLVaddconstrs(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0)
      << "no constraints: 0 even for a bad handle";
  EXPECT_EQ(ZLVaddsos(model, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZLVaddvars(model, 0, 5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr),
            0);
  EXPECT_EQ(model->pending, nullptr) << "nothing was touched";

  ASSERT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), 0);
  // The start array itself is null here. In the table above the starts were given and the index
  // array was null, and that failure did set a message and discard the queue.
  EXPECT_EQ(ZLVaddconstrs(model, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            10002);
  EXPECT_EQ(msg(model), "") << "the 32-bit wrapper leaves the message alone";
  EXPECT_EQ(queuedvars(model), 1) << "and the queue";
  // The variable call does set a message for the same mistake, but without the discard note,
  // because the queued variable stays.
  EXPECT_EQ(ZLVaddvars(model, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr),
            10002);
  EXPECT_EQ(msg(model), "NULL argument for required parameter");
  EXPECT_EQ(queuedvars(model), 1);
}

// ---- Start arrays ----

TEST_F(BuildTest, BadStartArraysAreRejectedBeforeUse) {
  const int ind[] = {0, 1, 2};
  const double val[] = {1, 1, 1};
  struct startcase {
    std::vector<int> beg;
    int bad;
  };
  // The first offending element is the one named. In {0, 2, 1} the value 1 at element 2 is below
  // its predecessor; in {0, 4} the value 4 at element 1 exceeds the nonzero count 3.
  const std::vector<startcase> cases = {
      {{-1, 1}, 0}, {{0, 2, 1}, 2}, {{0, 4}, 1}, {{1, 1000000}, 1}};
  const std::string tail = " of a start array is negative, decreasing or past the nonzero count.";
  for (const startcase &c : cases) {
    const int n = static_cast<int>(c.beg.size());
    const std::string expected = "Element " + std::to_string(c.bad) + tail;
    ZLVmodel *model = newmodel();
    EXPECT_EQ(ZLVaddconstrs(model, n, 3, c.beg.data(), ind, val, nullptr, nullptr, nullptr), 10003);
    EXPECT_EQ(msg(model), expected);
    EXPECT_EQ(ZLVaddvars(model, n, 3, c.beg.data(), ind, val, nullptr, nullptr, nullptr, nullptr,
                         nullptr),
              10003);
    EXPECT_EQ(msg(model), expected);
    // Converting -1 to size_t wraps to the largest value of the type. The wide call cannot see a
    // negative number, yet it must still blame element 0, since that value is past the nonzero
    // count.
    std::vector<size_t> wide(c.beg.begin(), c.beg.end());
    EXPECT_EQ(ZLVXaddrangeconstrs(model, n, 3, wide.data(), ind, val, nullptr, nullptr, nullptr),
              10003);
    EXPECT_EQ(msg(model), expected);
    // Every type is the valid value 1, so the starts are the fault that gets reported.
    std::vector<int> types(c.beg.size(), 1);
    EXPECT_EQ(ZLVaddsos(model, n, 3, types.data(), c.beg.data(), ind, val), 10003);
    EXPECT_EQ(msg(model), expected);
    // None of the failed calls left a record behind, which is also why the expected messages carry
    // no discard note.
    EXPECT_EQ(model->pending, nullptr) << "nothing was queued";
  }
  ZLVmodel *model = newmodel();
  EXPECT_EQ(ZLVaddconstr(model, -1, ind, val, '<', 0, nullptr), 10003) << "negative count";
}

// ---- Queued content ----

TEST_F(BuildTest, ConstraintsQueueSensesRangesAndDefaultNames) {
  ZLVmodel *model = newmodel();
  const int beg[] = {0, 1, 2, 3};
  const int ind[] = {0, 1, 2, 0};
  const double val[] = {1, 2, 3, 4};
  const char sense[] = {'g', '=', 'L', '>'};
  // Right-hand sides are clipped to 1e100 in magnitude: Inf becomes 1e100 and -2e200 becomes
  // -1e100.
  const double rhs[] = {Inf, -2e200, 7, 1};
  ASSERT_EQ(ZLVaddconstrs(model, 4, 4, beg, ind, val, sense, rhs, nullptr), 0) << msg(model);
  // Bounds of 1e20 and beyond count as infinite. Row 0 (-1e20, 5) becomes '<' 5, row 1 (2, 1e20)
  // becomes '>' 2, and row 3, free on both sides, becomes '<' 1e100. Row 2 (2, 5) has two finite
  // sides, so it is stored as '=' with right-hand side 5 and rangelo 2.
  const double lower[] = {-1e20, 2, 2, -Inf};
  const double upper[] = {5, 1e20, 5, Inf};
  // An empty name and a null name both select the default.
  const char *names[] = {"r", "", nullptr, "s"};
  ASSERT_EQ(ZLVaddrangeconstrs(model, 4, 4, beg, ind, val, lower, upper, names), 0);
  const mdlpendrows *r = pend(model)->rows;
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->count, 8);
  // Of the four range rows, just the one with two finite, different sides counts as a range.
  EXPECT_EQ(r->nranges, 1);
  EXPECT_EQ(std::string(r->sense, 8), ">=<><>=<");
  EXPECT_EQ(std::vector<double>(r->rhs, r->rhs + 8),
            (std::vector<double>{1e100, -1e100, 7, 1, 5, 2, 5, 1e100}));
  EXPECT_EQ(r->rangelo[6], 2);
  // A row that is not a range holds -1e100 in rangelo.
  EXPECT_EQ(r->rangelo[5], -1e100);
  // The start array has one entry more than there are rows; the last one is the total nonzero
  // count.
  EXPECT_EQ(std::vector<int64_t>(r->beg, r->beg + 9),
            (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  std::vector<std::string> got;
  for (int k = 0; k < 8; ++k) got.emplace_back(r->name[k]);
  // Default names use the index the row will have: 3 existing rows plus position 5 in the queue
  // gives R8. Named rows use up a number too, so R7 is skipped.
  EXPECT_EQ(got, (std::vector<std::string>{"R3", "R4", "R5", "R6", "r", "R8", "R9", "s"}));
  EXPECT_EQ(pend(model)->numconstrs, 11) << "queued rows are addressable under UpdateMode 1";
  EXPECT_EQ(msg(model), "");
}

TEST_F(BuildTest, IgnoreNamesGivesDefaultNames) {
  ZLVmodel *model = newmodel();
  ASSERT_EQ(ZLVsetintparam(model->env, "IgnoreNames", 1), 0);
  ASSERT_EQ(ZLVaddconstr(model, 0, nullptr, nullptr, '<', 0, "given"), 0);
  ASSERT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', "given"), 0);
  ASSERT_EQ(ZLVaddgenconstrAbs(model, "given", 0, 1), 0);
  EXPECT_STREQ(pend(model)->rows->name[0], "R3");
  EXPECT_STREQ(pend(model)->cols->name[0], "C3");
  EXPECT_STREQ(pend(model)->genconstrs->added[0]->name, "GC0");
}

TEST_F(BuildTest, SmallCoefficientsAreDroppedButStillChecked) {
  ZLVmodel *model = newmodel();
  const double zero = model->env->par[P_ZELV_PAR_ZERO].d;
  const int ind[] = {0, 1, 2};
  // The three values sit exactly on the tolerance, at zero and below the tolerance. Each of the
  // two rows keeps its first coefficient, so the starts become 0, 1, 2.
  const double val[] = {zero, 0, 1e-14};
  ASSERT_EQ(ZLVaddconstr(model, 3, ind, val, '<', 0, nullptr), 0);
  ASSERT_EQ(ZLVaddconstr(model, 3, ind, val, '<', 0, nullptr), 0);
  const mdlpendrows *r = pend(model)->rows;
  EXPECT_EQ(r->nnz, 2) << "only the coefficient equal to the tolerance is kept";
  EXPECT_EQ(std::vector<int64_t>(r->beg, r->beg + 3), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(log,
            "Warning for adding constraints: zero or small (< 1e-13) coefficients, "
            "ignored\n")
      << "one warning per block";
  // Index 7 belongs to a zero coefficient that would be dropped. The range check must run before
  // the dropping, or the bad index would pass unnoticed.
  const int bad[] = {0, 7};
  const double tiny[] = {1, 0};
  EXPECT_EQ(ZLVaddconstr(model, 2, bad, tiny, '<', 0, nullptr), 10006);
}

// Integer bounds are rounded inward, with a small allowance for values that are nearly integral. A
// lower bound of 0.5 becomes 1. An upper bound of 3.999995 is close enough to become 4, while
// 3.9999 goes down to 3.
TEST_F(BuildTest, VariablesQueueTypesAndRoundedBounds) {
  ZLVmodel *model = newmodel();
  const double obj[] = {1e200, 1, 0, 0, 0, 0};
  const double lb[] = {0.5, 0.5, 2.5, -3, -1e20, 0};
  const double ub[] = {3.999995, 3.9999, 2.5, 7, 1e20, 1e20};
  // Lower-case types are stored in upper case. Type 'N' keeps its bounds of 2.5 unrounded, and
  // type 'B' narrows -3 and 7 to 0 and 1. Infinite variable bounds are stored as 1e30, unlike the
  // 1e100 used for rows and objective coefficients.
  const char vtype[] = {'I', 'i', 'N', 'b', 'C', 'i'};
  ASSERT_EQ(ZLVaddvars(model, 6, 0, nullptr, nullptr, nullptr, obj, lb, ub, vtype, nullptr), 0);
  const mdlpendcols *c = pend(model)->cols;
  ASSERT_EQ(c->count, 6);
  EXPECT_EQ(std::string(c->vtype, 6), "IINBCI");
  EXPECT_EQ(std::vector<double>(c->lb, c->lb + 6), (std::vector<double>{1, 1, 2.5, 0, -1e30, 0}));
  EXPECT_EQ(std::vector<double>(c->ub, c->ub + 6), (std::vector<double>{4, 3, 2.5, 1, 1e30, 1e30}));
  EXPECT_EQ(c->obj[0], 1e100);
  EXPECT_FALSE(std::signbit(c->lb[5])) << "no negative zero from rounding";
  EXPECT_EQ(std::string(c->name[0]), "C3");
  ASSERT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0, 0, 1e30, 'C', nullptr), 0);
  // 3 existing variables plus 6 queued earlier make this index 9.
  EXPECT_EQ(std::string(pend(model)->cols->name[6]), "C9");
}

TEST_F(BuildTest, UpdateModeDecidesWhetherQueuedItemsAreAddressable) {
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    ZLVmodel *model = newmodel();
    ASSERT_EQ(ZLVsetintparam(model->env, "UpdateMode", mode), 0);
    ASSERT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), 0);
    // Index 3 is the variable queued just above, the first one past the existing 0 to 2.
    const int ind[] = {3};
    const double val[] = {1};
    const int expected = mode == 1 ? 0 : 10006;
    EXPECT_EQ(ZLVaddconstr(model, 1, ind, val, '<', 0, nullptr), expected);
    // Under mode 0 the failed row has emptied the queue, so this gives the deletion below a queued
    // variable to refer to. Under mode 1 it is the second queued variable.
    ASSERT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), 0);
    EXPECT_EQ(ZLVdelvars(model, 1, ind), expected);
    if (mode == 1) {
      EXPECT_EQ(pend(model)->varflags[3] & VCHG_DELETE, VCHG_DELETE);
      // 3 existing plus 2 queued. Marking variable 3 for deletion does not lower the count.
      EXPECT_EQ(pend(model)->numvars, 5);
    }
  }
}

// The record remembers the mode it was activated under. Going from 0 to 1 within a cycle is an
// error that discards the queue, while going from 1 to 0 is tolerated.
TEST_F(BuildTest, UpdateModeChangedWithinACycleFails) {
  ZLVmodel *model = newmodel();
  ASSERT_EQ(ZLVsetintparam(model->env, "UpdateMode", 0), 0);
  ASSERT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), 0);
  ASSERT_EQ(ZLVsetintparam(model->env, "UpdateMode", 1), 0);
  // Leaves just the output of the failing call for the comparison below.
  log.clear();
  EXPECT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), 10027);
  EXPECT_EQ(msg(model),
            std::string("Model update mode change between the update calls") + kDiscardNote);
  EXPECT_EQ(log, "Model update mode is changed between the update calls\n");
  EXPECT_EQ(queuedvars(model), 0);

  // Activated under 1, then switched to 0: the addition succeeds, the counts stay.
  ASSERT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), 0);
  ASSERT_EQ(ZLVsetintparam(model->env, "UpdateMode", 0), 0);
  EXPECT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), 0);
  // The addition made after the switch to 0 is queued but not counted as addressable, so this is 3
  // + 1 and not 3 + 2.
  EXPECT_EQ(pend(model)->numvars, 4);
  EXPECT_EQ(pend(model)->updatemode, 1) << "two changes share one activation";
}

// A discard deactivates the record without freeing it. The next mdlpendget takes it up again if
// its capacities still cover the model, and otherwise allocates another, so a pointer held across
// that call may be stale.
TEST_F(BuildTest, TheRecordIsReusedUntilTheModelOutgrowsIt) {
  ZLVmodel *model = newmodel();
  ASSERT_EQ(mdlpendget(model), 0);
  mdlpending *first = model->pending;
  EXPECT_EQ(first->varcap, 3);
  EXPECT_EQ(first->constrcap, 3);
  EXPECT_EQ(first->objcon, PEND_NOOBJCON);
  mdlpenddiscard(model->env, first);
  ASSERT_EQ(mdlpendget(model), 0);
  EXPECT_EQ(model->pending, first) << "an inactive record that fits is reactivated";
  mdlpenddiscard(model->env, first);
  model->data->numvars = 4;  // as if an update had added a variable
  ASSERT_EQ(mdlpendget(model), 0);
  EXPECT_EQ(model->pending->varcap, 4) << "a record too small is replaced";
  // The record was sized for the raised count, so it is released and the count put back before the
  // test ends; the model itself still holds 3 variables.
  mdlpendfree(model->env, &model->pending);
  model->data->numvars = 3;
}

TEST_F(BuildTest, GrowthKeepsMarkersAndClearsFlags) {
  ZLVmodel *model = newmodel();
  ASSERT_EQ(mdlpendget(model), 0);
  mdlpending *p = model->pending;
  ZLVenv *e = model->env;
  // Must come before varflags is written: this call makes the array ready for the current cycle.
  ASSERT_EQ(mdlpendusevarflags(e, p), 0);
  p->varflags[2] = VCHG_OBJ;
  p->bounds = mdlpendbndnew(e, p->varcap, 4);
  ASSERT_EQ(mdlpendgrowcols(e, p, 5), 0);
  EXPECT_EQ(p->numvars, 5);
  // Growth starts from the old capacity: 3 plus 20% plus 10 is 13 after truncation, which covers
  // the 5 asked for.
  EXPECT_EQ(p->varcap, 13) << "20% plus 10";
  EXPECT_EQ(p->varflags[2], VCHG_OBJ);
  // Slots beyond the old capacity need neutral contents, since any other value there would read as
  // a change to a variable nobody touched.
  for (int j = 3; j < 13; ++j) {
    EXPECT_EQ(p->varflags[j], 0);
    EXPECT_EQ(p->bounds->lo[j], PEND_LOUNCHANGED);
    EXPECT_EQ(p->bounds->up[j], PEND_UPUNCHANGED);
  }
  ASSERT_EQ(mdlpendgrowrows(e, p, 40), 0);
  // The growth rule would give 13 from a capacity of 3, which is too small here.
  EXPECT_EQ(p->constrcap, 40) << "at least the count asked for";
  mdlpenddiscard(e, p);
  // Capacities 13 and 40 cover the model, so the same record is reactivated and p stays valid.
  ASSERT_EQ(mdlpendget(model), 0);
  ASSERT_EQ(mdlpendusevarflags(e, p), 0);
  EXPECT_EQ(p->varflags[2], 0) << "the flags are cleared at first use in a new cycle";
}

// ---- Merging of pairs and triples ----

struct pairscase {
  const char *what;
  std::vector<int32_t> ind;
  std::vector<double> val;
  // Nonzero retains a tiny sum that would otherwise be dropped as rounding noise.
  int keep;
  double tol;
  std::vector<int32_t> wantind;
  std::vector<double> wantval;
};

// Entries with equal index are summed and the result is sorted by index. A sum is dropped if it
// does not exceed the tolerance, or if it is negligible next to the terms that formed it. The
// second rule is switched off by the keep flag or by a tolerance of 0 or less.
TEST(CleanPairsTest, MergesAndDrops) {
  // The spacing of doubles at 1, so 1 + 2 * eps is exact and subtracting 1 leaves exactly 2 * eps.
  // That allows the results to be compared for equality.
  const double eps = 0x1p-52;
  const std::vector<pairscase> cases = {
      {"sorted and summed", {3, 1, 3, 2}, {1, 2, 4, 0.5}, 0, 1e-13, {1, 2, 3}, {2, 0.5, 5}},
      {"exact cancellation", {1, 1}, {1, -1}, 0, 1e-13, {}, {}},
      {"not above the tolerance", {0, 1}, {1e-13, 2e-13}, 0, 1e-13, {1}, {2e-13}},
      {"cancellation noise", {0, 0, 0}, {1, 1e-3 + eps, -1 - 1e-3}, 0, 1e-20, {}, {}},
      {"relative noise", {0, 0}, {1 + 2 * eps, -1}, 0, 1e-20, {}, {}},
      {"keep flag keeps noise", {0, 0}, {1 + 2 * eps, -1}, 1, 1e-20, {0}, {2 * eps}},
      {"no tolerance keeps noise", {0, 0}, {1 + 2 * eps, -1}, 0, 0, {0}, {2 * eps}},
      {"negative tolerance keeps zeros", {0, 0}, {1, -1}, 0, -1, {0}, {0}},
  };
  // Taken by value because the cleaning compacts the arrays in place. The vectors keep their
  // length, so size() still gives the original count after n has shrunk.
  for (pairscase c : cases) {
    SCOPED_TRACE(c.what);
    int32_t n = static_cast<int32_t>(c.ind.size());
    // Starting at -1 exposes a call that forgets to set the count when nothing is dropped.
    int32_t dropped = -1;
    statcleanpairs(&n, c.ind.data(), c.val.data(), &dropped, c.keep, c.tol);
    EXPECT_EQ(dropped, static_cast<int32_t>(c.ind.size()) - n);
    EXPECT_EQ(std::vector<int32_t>(c.ind.begin(), c.ind.begin() + n), c.wantind);
    EXPECT_EQ(std::vector<double>(c.val.begin(), c.val.begin() + n), c.wantval);
  }
}

// The two (2, 1) entries cancel, so both count as dropped and row 2 vanishes. The rest is ordered
// by row, then by column: (0, 0), (0, 3), (1, 4).
TEST(CleanPairsTest, TriplesAreCleanedRowByRow) {
  std::vector<int32_t> row{2, 0, 2, 0, 1};
  std::vector<int32_t> col{1, 3, 1, 0, 4};
  std::vector<double> val{1, 5, -1, 2, 3};
  int32_t n = 5;
  int32_t dropped = 0;
  statcleantriples(&n, row.data(), col.data(), val.data(), &dropped, 1e-13);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(dropped, 2);
  EXPECT_EQ(std::vector<int32_t>(row.begin(), row.begin() + 3), (std::vector<int32_t>{0, 0, 1}));
  EXPECT_EQ(std::vector<int32_t>(col.begin(), col.begin() + 3), (std::vector<int32_t>{0, 3, 4}));
  EXPECT_EQ(std::vector<double>(val.begin(), val.begin() + 3), (std::vector<double>{2, 5, 3}));
}

// ---- Quadratic constraints, SOS, cones, general constraints ----

TEST_F(BuildTest, QuadraticConstraintsAreQueuedCleaned) {
  ZLVmodel *model = newmodel();
  // Variable 2 appears twice in the linear part and is merged to 1 + 1 = 2. Repeats are accepted
  // here, whereas ZLVaddconstr rejects a duplicate with 10018.
  const int lind[] = {2, 0, 2};
  const double lval[] = {1, 3, 1};
  const int qrow[] = {2, 1, 0, 0};
  const int qcol[] = {1, 2, 0, 0};
  // The products (2, 1) and (1, 2) are the same term and add up to 1, stored with the smaller
  // index first. The two (0, 0) entries cancel, which triggers the warning.
  const double qval[] = {0.5, 0.5, 1, -1};
  ASSERT_EQ(ZLVaddqconstr(model, 3, lind, lval, 4, qrow, qcol, qval, 'G', Inf, "q"), 0);
  EXPECT_EQ(log,
            "Warning: zero or small (< 1e-13) coefficients in quadratic constraints, "
            "ignored\n");
  ASSERT_EQ(ZLVaddqconstr(model, 1, lind, lval, 2, qrow, qcol, qval, '<', 1, nullptr), 0);
  // The invalid sense throws away both constraints queued so far. They are queued again below, and
  // a count of 2 instead of 4 confirms that the block restarted from empty.
  EXPECT_EQ(ZLVaddqconstr(model, 1, lind, lval, 0, nullptr, nullptr, nullptr, '!', 1, nullptr),
            10003);
  EXPECT_EQ(msg(model), std::string("Invalid constraint sense: '!'") + kDiscardNote);
  ASSERT_EQ(ZLVaddqconstr(model, 3, lind, lval, 4, qrow, qcol, qval, 'G', Inf, "q"), 0);
  ASSERT_EQ(ZLVaddqconstr(model, 1, lind, lval, 2, qrow, qcol, qval, '<', 1, nullptr), 0);
  const mdlpendqc *q = pend(model)->qcs;
  ASSERT_EQ(q->count, 2);
  EXPECT_EQ(std::vector<int>(q->lbeg, q->lbeg + 3), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(std::vector<int>(q->lind, q->lind + 3), (std::vector<int>{0, 2, 2}));
  EXPECT_EQ(std::vector<double>(q->lval, q->lval + 3), (std::vector<double>{3, 2, 1}));
  EXPECT_EQ(std::vector<int>(q->qbeg, q->qbeg + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(q->qrow[0], 1);
  EXPECT_EQ(q->qcol[0], 2);
  EXPECT_EQ(q->qval[0], 1.0) << "(2,1) and (1,2) merge into one term";
  EXPECT_EQ(q->qrow[1], 1);
  EXPECT_EQ(q->qcol[1], 2);
  EXPECT_EQ(std::string(q->sense, 2), "><");
  // Linear rows clip an infinite right-hand side to 1e100 when queued; quadratic ones do not.
  EXPECT_EQ(q->rhs[0], Inf) << "stored unchanged";
  EXPECT_EQ(std::string(q->name[0]), "q");
  EXPECT_EQ(q->name[1], nullptr) << "default names come with the update";
}

TEST_F(BuildTest, SosAndConesAreAppended) {
  ZLVmodel *model = newmodel();
  const int types[] = {1, 2, 1};
  // The second set is empty because starts 1 and 2 are equal. The sets have 2, 0 and 1 members.
  const int beg[] = {0, 2, 2};
  const int ind[] = {0, 1, 2};
  const double w[] = {1, 2, 3};
  ASSERT_EQ(ZLVaddsos(model, 3, 3, types, beg, ind, w), 0);
  mdlpendsos *s = model->pending->sos;
  // Appends two members after the existing three, so the final start is 5. The null weights become
  // 0 and 1, counted from the beginning of the new set.
  ASSERT_EQ(mdlpendaddsos(model->env, s, 1, 2, types, beg, ind, nullptr), 0);
  EXPECT_EQ(s->count, 4);
  EXPECT_EQ(std::vector<int>(s->beg, s->beg + 5), (std::vector<int>{0, 2, 2, 3, 5}));
  EXPECT_EQ(std::vector<double>(s->weight, s->weight + 5), (std::vector<double>{1, 2, 3, 0, 1}))
      << "missing weights are the member positions";

  const int cone1[] = {2, 0, 1};
  const int cone2[] = {1, 0};
  ASSERT_EQ(ZLVaddcone(model, 3, cone1), 0);
  ASSERT_EQ(ZLVaddcone(model, 2, cone2), 0);
  const mdlpendcones *c = model->pending->cones;
  EXPECT_EQ(c->count, 2);
  EXPECT_EQ(std::vector<int>(c->beg, c->beg + 3), (std::vector<int>{0, 3, 5}));
  // Members stay in the order given, because cones are not sorted or merged.
  EXPECT_EQ(std::vector<int>(c->ind, c->ind + 5), (std::vector<int>{2, 0, 1, 1, 0}));
}

TEST_F(BuildTest, ExistingSosAndQuadraticConstraintsAreMarkedForDeletion) {
  ZLVmodel *model = newmodel();
  // The counts are raised by hand with no constraints behind them. Marking for deletion relies on
  // the counts alone, and they are reset at the end of the test.
  model->data->numsos = 3;
  model->data->numqconstrs = 2;
  const int one[] = {1};
  EXPECT_EQ(ZLVdelsos(model, 1, one), 0);
  EXPECT_EQ(ZLVdelqconstrs(model, 1, one), 0);
  // One mark per existing SOS constraint; nothing is removed until the update.
  EXPECT_EQ(std::vector<int>(model->pending->sos->del, model->pending->sos->del + 3),
            (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(model->pending->qcs->nexist, 2);
  EXPECT_EQ(model->pending->qcs->chg[1], QCHG_DELETE);
  // A count of -1 means all of them, and the index array may then be null.
  ASSERT_EQ(mdlpenddelsos(model, -1, nullptr), 0);
  EXPECT_EQ(std::vector<int>(model->pending->sos->del, model->pending->sos->del + 3),
            (std::vector<int>{1, 1, 1}));
  // With 2 existing constraints the valid indices are 0 and 1. This failure is what triggers the
  // discard checked next.
  EXPECT_EQ(ZLVdelqconstrs(model, 1, std::vector<int>{2}.data()), 10006);
  EXPECT_EQ(model->pending->sos->del, nullptr) << "the discard releases the change arrays";
  EXPECT_EQ(model->pending->qcs->chg, nullptr);
  model->data->numsos = 0;
  model->data->numqconstrs = 0;
}

// Deleting the quadratic objective sets a flag and also empties the terms queued earlier in the
// cycle, so they are not added back by the update.
TEST_F(BuildTest, DelqDropsQueuedObjectiveTerms) {
  ZLVmodel *model = newmodel();
  ASSERT_EQ(mdlpendget(model), 0);
  model->pending->qterms = mdlpendcoefnew(model->env, 4);
  model->pending->qterms->count = 2;
  EXPECT_EQ(ZLVdelq(model), 0);
  EXPECT_EQ(model->pending->delq, 1);
  EXPECT_EQ(model->pending->qterms->count, 0);
}

TEST_F(BuildTest, GeneralConstraintsAreStagedWithDefaultNames) {
  ZLVmodel *model = newmodel();
  const int vars[] = {1, 2};
  ASSERT_EQ(ZLVaddgenconstrMax(model, nullptr, 0, 2, vars, 1.5), 0);
  ASSERT_EQ(ZLVaddgenconstrNorm(model, "n", 0, 2, vars, Inf), 0);
  const double ival[] = {1, -1};
  ASSERT_EQ(ZLVsetcharattrelement(model, "VType", 0, 'B'), 0);  // indicators switch on binaries
  ASSERT_EQ(ZLVaddgenconstrIndicator(model, nullptr, 0, 1, 2, vars, ival, 'g', 4), 0);
  // Option names ignore case and later settings override earlier ones: FuncP is a prefix that
  // selects funcpieces, so its 5 replaces the 10. Options left out keep their defaults, here 0.01
  // for funcpiecelength and -1 for funcnonlinear.
  ASSERT_EQ(
      ZLVaddgenconstrPow(model, nullptr, 1, 2, 3, "funcpieces=10 FuncP=5 funcpieceerror=1e-4"), 0);
  const gcpending *g = model->pending->genconstrs;
  ASSERT_EQ(g->nadded, 4);
  EXPECT_EQ(g->added[0]->type, GC_MAX);
  EXPECT_STREQ(g->added[0]->name, "GC0");
  EXPECT_EQ(g->added[0]->constant, 1.5);
  EXPECT_STREQ(g->added[1]->name, "n");
  EXPECT_EQ(g->added[1]->which, 1e100) << "infinity is the INF norm";
  EXPECT_EQ(g->added[2]->sense, '>');
  // Numbered by position in the queue, so the explicitly named constraint before it uses up GC1.
  EXPECT_STREQ(g->added[2]->name, "GC2");
  EXPECT_EQ(g->added[3]->type, GC_POW);
  EXPECT_EQ(g->added[3]->a, 3);
  EXPECT_EQ(g->added[3]->funcpieces, 5) << "a prefix selects the first matching option";
  EXPECT_EQ(g->added[3]->funcpieceerror, 1e-4);
  EXPECT_EQ(g->added[3]->funcpiecelength, 0.01);
  EXPECT_EQ(g->added[3]->funcnonlinear, -1);
}

// Tries the values just outside the valid pair on either side. Nothing was queued before, so the
// message has no discard note.
TEST_F(BuildTest, IndicatorSwitchingValueIsZeroOrOne) {
  const int vars[] = {1};
  const double val[] = {1};
  for (int binval : {-1, 2}) {
    ZLVmodel *model = newmodel();
    EXPECT_EQ(ZLVaddgenconstrIndicator(model, nullptr, 0, binval, 1, vars, val, '<', 1), 10008);
    EXPECT_EQ(msg(model), "Problem adding general constraint");
  }
}

// At most five settings are read, so the trailing junk in the fourth case goes unnoticed. In the
// third case the word after the first setting is still within the limit and lacks a value, so it
// is an error.
TEST_F(BuildTest, FunctionOptionStrings) {
  struct optcase {
    const char *options;
    int code;
    int funcpieces;
  };
  // Null and blank strings mean no options. An integer option accepts a value within rounding
  // distance, such as 1.00000000001, while FUNCPIECES=2.5 is refused in the table at the top.
  const std::vector<optcase> cases = {
      {nullptr, 0, 0},
      {"   ", 0, 0},
      {"FUNCPIECES=7 a b c d e", 10003, 0},
      {"FUNCPIECES=7 FUNCPIECES=7 FUNCPIECES=7 FUNCPIECES=7 FUNCPIECES=8 junk", 0, 8},
      {"FUNCPIECES 10", 10003, 0},
      {"FUNCPIECES=x", 10003, 0},
      {"NOSUCH=1", 10003, 0},
      {"FuncNonlinear=1.00000000001", 0, 0},
  };
  for (const optcase &c : cases) {
    SCOPED_TRACE(c.options == nullptr ? "NULL" : c.options);
    ZLVmodel *model = newmodel();
    EXPECT_EQ(ZLVaddgenconstrSin(model, nullptr, 0, 1, c.options), c.code);
    if (c.code == 0) {
      EXPECT_EQ(model->pending->genconstrs->added[0]->funcpieces, c.funcpieces);
    } else {
      // Each failing case has a string, so the null entry does not reach this concatenation.
      EXPECT_EQ(msg(model),
                std::string("invalid options '") + c.options + "' for function constraint");
    }
  }
}

// The last argument asks for '>' rows to be turned into '<' by negating every coefficient and the
// right-hand side. The first call sets it and 2, 3 and 4 are stored as -2, -3 and -4; the second
// leaves it at 0 and keeps its sense and signs.
TEST_F(BuildTest, BilinearConstraintsFlipGreaterRows) {
  ZLVmodel *model = newmodel();
  const int lind[] = {0, 1};
  // The second coefficient is below the tolerance and is dropped, so the first constraint holds
  // one linear term and the next starts at 1.
  const double lval[] = {2, 1e-14};
  ASSERT_EQ(mdlpendaddbilin(model->env, model, 2, lind, lval, 2, 3, 4, 1, '>', "b", 1), 0);
  ASSERT_EQ(mdlpendaddbilin(model->env, model, 1, lind, lval, 0, 1, 1, 2, '>', nullptr, 0), 0);
  const mdlpendbilin *b = model->pending->bilins;
  ASSERT_EQ(b->count, 2);
  EXPECT_EQ(std::vector<int>(b->beg, b->beg + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(b->val[0], -2);
  // The pair is passed as 2 and 1 and stored with the smaller index on the left.
  EXPECT_EQ(b->left[0], 1);
  EXPECT_EQ(b->right[0], 2);
  EXPECT_EQ(b->coef[0], -3);
  EXPECT_EQ(b->rhs[0], -4);
  EXPECT_EQ(b->sense[0], '<');
  EXPECT_STREQ(b->name[0], "b");
  EXPECT_EQ(b->sense[1], '>');
  EXPECT_EQ(b->val[1], 2);
}

}  // namespace
}  // namespace zelvon::test
