// Queued changes of general constraints and their application at update: deletions, names, the
// function options, IIS forcing values and the re-check of PWL constraints against the bounds.
#include <string>
#include <vector>

#include "gcfixture.h"

namespace zelvon::test {
namespace {

// Fixture for the queue of general constraints. Its tests stage changes, read state before the
// update, call ZLVupdatemodel and then compare names, options and the counters in m->data. The
// indices used throughout follow the order of adding in five(): 0 to 2 are ABS, 3 is EXP, 4 is
// SIN.
class GcPend : public gcfixture {
 protected:
  // A model with three applied ABS constraints a0, a1, a2 and two function constraints f3, f4
  // (EXP with FuncNonlinear -1, SIN with 0).
  ZLVmodel *five() {
    ZLVmodel *m = mixedmodel(2);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(ZLVaddgenconstrAbs(m, ("a" + std::to_string(k)).c_str(), 0, 1), 0);
    }
    EXPECT_EQ(ZLVaddgenconstrExp(m, "f3", 0, 1, "FuncNonlinear=-1"), 0);
    EXPECT_EQ(ZLVaddgenconstrSin(m, "f4", 0, 1, "FuncNonlinear=0"), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
  // Reads the name through the public attribute, so it reports the applied state and not a staged
  // one. A null result becomes "(null)", because building a std::string from a null pointer is
  // undefined.
  static std::string name(ZLVmodel *m, int i) {
    char *s = nullptr;
    EXPECT_EQ(ZLVgetstrattrelement(m, "GenConstrName", i, &s), 0);
    return s != nullptr ? s : "(null)";
  }
};

TEST_F(GcPend, DeletionsAndAdditionsOfOneUpdate) {
  ZLVmodel *m = five();
  // Removing index 0 shifts the survivors down by one: a1, a2, f3, f4 take 0 to 3, and the two
  // additions follow at 4 and 5, so 5 - 1 + 2 = 6 constraints remain.
  const int del[] = {0};
  ASSERT_EQ(ZLVdelgenconstrs(m, 1, del), 0);
  ASSERT_EQ(ZLVaddgenconstrAbs(m, nullptr, 0, 1), 0);  // named at add: GC5
  ASSERT_EQ(ZLVaddgenconstrAbs(m, "", 0, 1), 0);       // named at update by its index
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  int n = 0;
  ASSERT_EQ(ZLVgetintattr(m, "NumGenConstrs", &n), 0);
  ASSERT_EQ(n, 6);
  EXPECT_EQ(name(m, 0), "a1");
  EXPECT_EQ(name(m, 3), "f4");
  EXPECT_EQ(name(m, 4), "GC5");
  // Both additions end up as GC5 by different routes, so equal names do not make the update fail.
  EXPECT_EQ(name(m, 5), "GC5") << "the empty name becomes GC with the final index";
  // Deleting an ABS constraint leaves the function counters alone: f3 and f4 are still two, and
  // only f3 has FuncNonlinear -1.
  EXPECT_EQ(m->data->numfuncgc, 2);
  EXPECT_EQ(m->data->numfuncnlauto, 1);
}

TEST_F(GcPend, SettersStageAndTheUpdateApplies) {
  ZLVmodel *m = five();
  // The indices are deliberately not ascending; each name belongs to the index at the same
  // position, so 4 becomes "four" and 1 becomes "one".
  const int idx[] = {4, 1};
  char four[] = "four", one[] = "one";
  char *names[] = {four, one};
  ASSERT_EQ(ZLVsetstrattrlist(m, "GenConstrName", 2, idx, names), 0) << msg(m);
  EXPECT_EQ(name(m, 1), "a1") << "staged, not applied";
  ASSERT_EQ(ZLVsetintattrelement(m, "FuncPieces", 3, 7), 0) << msg(m);
  ASSERT_EQ(ZLVsetdblattrelement(m, "FuncPieceError", 3, 0.5), 0);
  ASSERT_EQ(ZLVsetdblattrelement(m, "FuncPieceLength", 4, 0.25), 0);
  ASSERT_EQ(ZLVsetdblattrelement(m, "FuncPieceRatio", 4, 0.75), 0);
  ASSERT_EQ(ZLVsetintattrelement(m, "FuncNonlinear", 3, 1), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(name(m, 1), "one");
  EXPECT_EQ(name(m, 4), "four");
  int fp = 0, fnl = 0;
  double err = 0, len = 0, ratio = 0;
  EXPECT_EQ(ZLVgetintattrelement(m, "FuncPieces", 3, &fp), 0);
  EXPECT_EQ(ZLVgetdblattrelement(m, "FuncPieceError", 3, &err), 0);
  EXPECT_EQ(ZLVgetdblattrelement(m, "FuncPieceLength", 4, &len), 0);
  EXPECT_EQ(ZLVgetdblattrelement(m, "FuncPieceRatio", 4, &ratio), 0);
  EXPECT_EQ(ZLVgetintattrelement(m, "FuncNonlinear", 3, &fnl), 0);
  EXPECT_EQ(fp, 7);
  // Exact comparison is fine here, since 0.5, 0.25 and 0.75 have exact binary values and should
  // come back unchanged.
  EXPECT_EQ(err, 0.5);
  EXPECT_EQ(len, 0.25);
  EXPECT_EQ(ratio, 0.75);
  EXPECT_EQ(fnl, 1);
  EXPECT_EQ(m->data->numfuncnlauto, 0) << "FuncNonlinear -1 -> 1 moves the counters";
  EXPECT_EQ(m->data->numfuncnl, 1);
}

// Constraints 0 and 1 are ABS, so they carry no function options. Reading and writing are both
// refused in the call itself, without waiting for an update.
TEST_F(GcPend, FunctionOptionsOfOtherKindsAreRefused) {
  ZLVmodel *m = five();
  int fp = 0;
  EXPECT_EQ(ZLVgetintattrelement(m, "FuncPieces", 0, &fp), 10005);
  EXPECT_NE(msg(m).find("Not a general function constraint"), std::string::npos);
  EXPECT_EQ(ZLVsetintattrelement(m, "FuncPieces", 1, 3), 10005);
  EXPECT_NE(msg(m).find("Not a general function constraint"), std::string::npos);
}

TEST_F(GcPend, IisForceIsForgottenWhenAConstraintIsDeleted) {
  ZLVmodel *m = five();
  int v = 0;
  ASSERT_EQ(ZLVgetintattrelement(m, "IISGenConstrForce", 2, &v), 0);
  EXPECT_EQ(v, -1) << "never set";
  ASSERT_EQ(ZLVsetintattrelement(m, "IISGenConstrForce", 2, 1), 0) << msg(m);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVgetintattrelement(m, "IISGenConstrForce", 2, &v), 0);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(ZLVgetintattrelement(m, "IISGenConstrForce", 1, &v), 0);
  EXPECT_EQ(v, -1);
  // This value is staged in the same update as the deletion below, so the test covers both an
  // applied value (index 2) and one still queued.
  ASSERT_EQ(ZLVsetintattrelement(m, "IISGenConstrForce", 1, 0), 0);
  const int del[] = {0};
  ASSERT_EQ(ZLVdelgenconstrs(m, 1, del), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // Nothing is carried over to the shifted indices. Had the values moved along with their
  // constraints, old index 2 would now show 1 at index 1 and old index 1 would show 0 at index 0.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(ZLVgetintattrelement(m, "IISGenConstrForce", i, &v), 0);
    EXPECT_EQ(v, -1) << i;
  }
}

TEST_F(GcPend, AFailedNameDiscardsTheQueue) {
  ZLVmodel *m = five();
  // A variable and a constraint are queued first, so that the failure below has something of both
  // kinds to discard.
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'C', "queued"), 0);
  ASSERT_EQ(ZLVaddgenconstrAbs(m, "queued gc", 0, 1), 0);
  // The setter itself (the attribute layer refuses such an index before reaching it).
  const int late[] = {5};
  const char *names[] = {"late"};
  EXPECT_EQ(gcsetname(m, 0, 1, late, names), 10006) << "a constraint still queued has no index";
  EXPECT_EQ(queuedvars(m), 0);
  EXPECT_EQ(queue(m), nullptr);
  const std::string toolong(256, 'x');
  EXPECT_EQ(ZLVsetstrattrelement(m, "GenConstrName", 0, toolong.c_str()), 10003);
}

TEST_F(GcPend, OnlyNamesLeaveTheRestAlone) {
  ZLVmodel *m = five();
  // The entry's address is kept to show that a change of name alone does not replace the entry:
  // the same pointer must be found after the update.
  const gcentry *before = applied(m, 2);
  ASSERT_EQ(ZLVsetstrattrelement(m, "GenConstrName", 2, ""), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(applied(m, 2), before);
  EXPECT_EQ(name(m, 2), "GC2") << "an empty name stages the default";
  EXPECT_EQ(m->data->numgenconstrs, 5);
}

TEST_F(GcPend, ExpressionConstraintsCountTheirTerms) {
  ZLVmodel *m = mixedmodel(4);
  // x3 = x0 * x1 * x2: a product of three columns has two nonlinear terms.
  const int opcode[] = {4, 1, 1, 1};
  // For the three leaves the data are column indices 0, 1 and 2; their parent is node 0, the root.
  const double data[] = {-1, 0, 1, 2};
  const int parent[] = {-1, 0, 0, 0};
  ASSERT_EQ(ZLVaddgenconstrNL(m, "prod", 3, 4, opcode, data, parent), 0) << msg(m);
  // The column list is borrowed from the parent array: entries 1 and 2 are both 0, so the norm is
  // taken over column 0 twice. Only its counter matters here.
  ASSERT_EQ(ZLVaddgenconstrNorm(m, "n2", 3, 2, parent + 1, 2), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(m->data->numnlgc, 1);
  EXPECT_EQ(m->data->numnlterms, 2);
  EXPECT_EQ(m->data->numnorm2gc, 1);
  // Deleting the product must take back its own two terms as well as its count, while the norm,
  // which moves to index 0, stays counted.
  const int del[] = {0};
  ASSERT_EQ(ZLVdelgenconstrs(m, 1, del), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(m->data->numnlgc, 0);
  EXPECT_EQ(m->data->numnlterms, 0);
  EXPECT_EQ(m->data->numnorm2gc, 1);
}

TEST_F(GcPend, PwlIsRecheckedAgainstTheBoundsOfItsColumn) {
  ZLVmodel *m = mixedmodel(2);  // x0 in [-10, 10]
  // The first piece is only 0.5e-6 long and rises by 1, a slope of 2e6. Reaching the lower bound
  // -10 from the breakpoint 0 would mean extending that piece.
  const double x[] = {0, 0.5e-6, 1}, y[] = {0, 1, 2};
  ASSERT_EQ(ZLVaddgenconstrPWL(m, nullptr, 0, 1, 3, x, y), 0) << "accepted at add";
  EXPECT_EQ(ZLVupdatemodel(m), 10003);
  EXPECT_NE(msg(m).find("the first piece of PWL constraint has length < 1e-6, cannot be extended "
                        "to x's lb"),
            std::string::npos)
      << msg(m);
  // The failed update applied nothing and dropped the queued constraint, which is why it is added
  // again below and the final count is 1, not 2.
  EXPECT_EQ(m->data->numgenconstrs, 0);
  // The new bound and the constraint are applied by the same update, so the check must see the
  // staged bound 0 and not the old -10.
  ASSERT_EQ(ZLVsetdblattrelement(m, "LB", 0, 0), 0);
  ASSERT_EQ(ZLVaddgenconstrPWL(m, nullptr, 0, 1, 3, x, y), 0);
  EXPECT_EQ(ZLVupdatemodel(m), 0) << "the first breakpoint is the bound";
  EXPECT_EQ(m->data->numgenconstrs, 1);
}

}  // namespace
}  // namespace zelvon::test
