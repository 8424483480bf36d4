// The nonlinear store through its exported interface: queued changes, model update, names,
// the size-query protocol and the failure paths that discard the queue.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "expr/storetest.h"
#include "nonlinear/expr/nlpend.h"
#include "nonlinear/expr/nlstore.h"

namespace zelvon::test {
namespace {

using nlstoretest = storefixture;

// sin(x1) + 2.5 * x0, and two smaller expressions.
const tree SUM = N(NLOP_PLUS, {N(NLOP_SIN, {V(1)}), N(NLOP_MULTIPLY, {C(2.5), V(0)})});
// A lone variable is the smallest valid expression, with one node, and EXPX1 has two. The node
// totals checked in later tests rest on these sizes.
const tree X0 = V(0);
const tree EXPX1 = N(NLOP_EXP, {V(1)});

TEST_F(nlstoretest, SizeQueryProtocol) {
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(add(m, SUM, '<', 1.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // The expected arrays are the flattened tree with six nodes: PLUS, SIN, x1, MULTIPLY, 2.5, x0.
  const arrays want = flat(SUM);
  int n = -1;
  EXPECT_EQ(ZLVgetnlconstr(m, 0, nullptr, nullptr, nullptr, nullptr), ZLV_ERROR_NULL_ARGUMENT);
  // With all three arrays null the call just reports the node count. A caller asks this first and
  // then passes arrays together with exactly that count.
  EXPECT_EQ(ZLVgetnlconstr(m, 0, &n, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(n, want.n());
  // The value -7 marks entries that were not written, and eight places are more than the six nodes
  // need.
  std::vector<int> op(8, -7), par(8, -7);
  std::vector<double> dat(8, -7.0);
  // The count is an input as well when arrays are given. Five instead of six is refused before
  // anything is copied.
  n = want.n() - 1;
  EXPECT_EQ(ZLVgetnlconstr(m, 0, &n, op.data(), dat.data(), par.data()),
            ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(op[0], -7) << "a wrong count writes nothing";
  n = want.n();
  ASSERT_EQ(ZLVgetnlconstr(m, 0, &n, op.data(), dat.data(), par.data()), 0);
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(op[k], want.opcode[k]);
    EXPECT_EQ(dat[k], want.data[k]);
    EXPECT_EQ(par[k], want.parent[k]);
  }
  // Indices outside the store, and a model without any constraint.
  EXPECT_EQ(ZLVgetnlconstr(m, 1, &n, nullptr, nullptr, nullptr), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ZLVgetnlconstr(newmodel(1), 0, &n, nullptr, nullptr, nullptr),
            ZLV_ERROR_INVALID_ARGUMENT);
  // The start value -1 shows that the call itself writes the zero. A missing objective term is no
  // error, unlike a constraint index that does not exist.
  n = -1;
  EXPECT_EQ(ZLVgetnlobj(m, &n, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(n, 0) << "no objective term";
}

TEST_F(nlstoretest, SensesAndRightHandSidesAtAdd) {
  struct row {
    char given;
    double rhs;
    int rc;
    char sense;
    double stored;
  };
  // Letters are accepted in either case for the three senses. Right-hand sides beyond 1e100 in
  // size, infinity included, are stored as 1e100 with their sign, while an unknown sense and NaN
  // are refused.
  const row rows[] = {
      {'g', 1.0, 0, '>', 1.0},
      {'L', 2.0, 0, '<', 2.0},
      {'e', -3.0, 0, '=', -3.0},
      {'<', 1e200, 0, '<', 1e100},
      {'>', -1e200, 0, '>', -1e100},
      {'=', std::numeric_limits<double>::infinity(), 0, '=', 1e100},
      {'x', 1.0, ZLV_ERROR_INVALID_ARGUMENT, 0, 0},
      {'<', std::nan(""), ZLV_ERROR_INVALID_ARGUMENT, 0, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string("sense ") + r.given + " rhs " + std::to_string(r.rhs));
    ZLVmodel *m = newmodel(2);
    // A queued variable and objective go with a failed add.
    ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'C', "y"), 0);
    ASSERT_EQ(setobj(m, EXPX1), 0);
    EXPECT_EQ(add(m, SUM, r.given, r.rhs), r.rc);
    // The update succeeds even after a failed add, because the failure has already emptied the
    // queue. The variable count therefore stays at 2 in place of 3.
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    if (r.rc != 0) {
      EXPECT_EQ(numnl(m), 0);
      EXPECT_EQ(numvars(m), 2) << "queued variable discarded";
      // Index -1 selects the objective term in this helper, and zero nodes mean that there is
      // none.
      EXPECT_EQ(stored(m, -1).n(), 0) << "queued objective discarded";
      continue;
    }
    EXPECT_EQ(numvars(m), 3);
    ASSERT_EQ(numnl(m), 1);
    EXPECT_EQ(sense(m, 0), r.sense);
    EXPECT_EQ(rhs(m, 0), r.stored);
  }
}

TEST_F(nlstoretest, InvalidExpressionDiscardsTheQueue) {
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(add(m, X0, '<', 1.0), 0);
  // Column 2 does not exist.
  EXPECT_EQ(add(m, V(2), '<', 1.0), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_NE(msg(m).find("invalid variable index in nonlinear constraint"), std::string::npos)
      << msg(m);
  // The first constraint was valid and queued, yet it is lost together with the bad one. After a
  // failed add the caller has to queue everything again.
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(numnl(m), 0);
}

TEST_F(nlstoretest, DefaultAndDuplicateNames) {
  ZLVmodel *m = newmodel(2);
  // The same name twice is allowed, both within one update and later on. Lookup by name then
  // answers with the first of them, index 0.
  ASSERT_EQ(add(m, X0, '<', 1.0, "c"), 0);
  ASSERT_EQ(add(m, X0, '<', 1.0, "c"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(add(m, X0, '<', 1.0, "a"), 0);
  // An empty name is treated like a missing one and replaced by a default. The number in the
  // default is the constraint's position, counting stored and queued ones: two stored and one
  // queued before it give NLC3.
  ASSERT_EQ(add(m, X0, '<', 1.0, ""), 0);
  ASSERT_EQ(add(m, X0, '<', 1.0, "b"), 0);
  // Five existed or were queued before this one.
  ASSERT_EQ(add(m, X0, '<', 1.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(numnl(m), 6);
  const char *names[] = {"c", "c", "a", "NLC3", "b", "NLC5"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(name(m, i), names[i]);
  struct lookup {
    const char *name;
    int index;
  };
  for (const lookup &l : {lookup{"c", 0}, lookup{"NLC5", 5}, lookup{"b", 4}, lookup{"zz", -1}}) {
    int at = -7;
    // A name that is not found is no error: the call returns 0 and sets the index to -1.
    EXPECT_EQ(ZLVgetnlconstrbyname(m, l.name, &at), 0);
    EXPECT_EQ(at, l.index) << l.name;
  }
  EXPECT_EQ(ZLVgetnlconstrbyname(m, "c", nullptr), ZLV_ERROR_NULL_ARGUMENT);
  // A name of 256 characters is refused.
  const std::string longname(256, 'n');
  EXPECT_EQ(add(m, X0, '<', 1.0, longname.c_str()), ZLV_ERROR_INVALID_ARGUMENT);
}

TEST_F(nlstoretest, LookupWithoutNames) {
  // A model without names, and one with names but without nonlinear constraints.
  ZLVmodel *plain = newmodel(2, false);
  // The model keeps no names, so the "c" given here is not stored and cannot be found afterwards.
  ASSERT_EQ(add(plain, X0, '<', 1.0, "c"), 0);
  ASSERT_EQ(ZLVupdatemodel(plain), 0);
  ZLVmodel *empty = newmodel(2);
  char buffer[256];
  // Both models must fail in the same way, and the index is set to -1 even though the call returns
  // an error.
  for (ZLVmodel *m : {plain, empty}) {
    int at = 7;
    EXPECT_EQ(ZLVgetnlconstrbyname(m, "c", &at), ZLV_ERROR_DATA_NOT_AVAILABLE);
    EXPECT_EQ(at, -1);
    EXPECT_NE(msg(m).find("No NL constraint names available to index"), std::string::npos)
        << msg(m);
  }
  // Writers still show the default name.
  ASSERT_EQ(nlconname(plain, 0, buffer), 0);
  EXPECT_STREQ(buffer, "NLC0");
  // Index 1 equals the number of constraints and is the first one out of range.
  EXPECT_EQ(nlconname(plain, 1, buffer), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(nlconname(plain, 0, nullptr), ZLV_ERROR_NULL_ARGUMENT);
  // A name set later is kept, although the store had no names until then.
  ASSERT_EQ(ZLVsetstrattrelement(plain, "NLCName", 0, "late"), 0);
  ASSERT_EQ(ZLVupdatemodel(plain), 0);
  EXPECT_EQ(name(plain, 0), "late");
  int at = -7;
  // The lookup that failed before works now, so the earlier failure must not be remembered once a
  // name exists.
  ASSERT_EQ(ZLVgetnlconstrbyname(plain, "late", &at), 0);
  EXPECT_EQ(at, 0);
}

TEST_F(nlstoretest, WriterNamesReplaceSeparators) {
  ZLVmodel *m = newmodel(1);
  ASSERT_EQ(add(m, X0, '<', 1.0, "a b:c"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  char buffer[256];
  // The space and the colon are replaced in the text given to writers. The buffer holds 255
  // characters and the terminating zero.
  ASSERT_EQ(nlconname(m, 0, buffer), 0);
  EXPECT_STREQ(buffer, "a_b_c");
}

TEST_F(nlstoretest, UpdateModeChangeBetweenUpdates) {
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "UpdateMode", 0), 0);
  // This constraint is queued under mode 0. A queue belongs to one update mode, so the next add
  // under mode 1 is refused and takes this valid one with it.
  ASSERT_EQ(add(m, X0, '<', 1.0), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "UpdateMode", 1), 0);
  EXPECT_EQ(add(m, X0, '<', 2.0), ZLV_ERROR_UPDATEMODE_CHANGE);
  EXPECT_NE(msg(m).find("Model update mode change between the update calls"), std::string::npos);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(numnl(m), 0) << "the whole queue went";
}

TEST_F(nlstoretest, QueuedAdditionsInOrderAcrossBufferGrowth) {
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(add(m, EXPX1, '<', -1.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  for (int k = 0; k < 200; ++k) ASSERT_EQ(add(m, X0, '<', k), 0);
  // Two hundred additions no longer fit into a small first buffer, and the capacity has grown to
  // 256. The order of the queued entries must survive the moves.
  EXPECT_EQ(m->pending->nl->cap, 256);
  EXPECT_EQ(numnl(m), 1) << "queued constraints are not visible before update";
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(numnl(m), 201);
  EXPECT_EQ(rhs(m, 0), -1.0);
  // The constraint stored earlier keeps index 0, so the queued ones follow one place later.
  for (int k = 0; k < 200; ++k) ASSERT_EQ(rhs(m, k + 1), k);
  // The stored exp(x1) has two nodes and each of the 200 added constraints has one.
  EXPECT_EQ(m->data->numnlnodes, 2 + 200);
}

TEST_F(nlstoretest, DeletionsAndChangesInOneCycle) {
  ZLVmodel *m = newmodel(2);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(add(m, X0, '<', k), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  const int one = 1;
  ASSERT_EQ(ZLVdelnlconstrs(m, 1, &one), 0);
  // Index 2 still refers to the numbering before the deletion. After the update this constraint is
  // found at index 1, with its right-hand side 2 and the new sense.
  ASSERT_EQ(ZLVsetcharattrelement(m, "NLCSense", 2, '>'), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(numnl(m), 2);
  EXPECT_EQ(rhs(m, 0), 0.0);
  EXPECT_EQ(sense(m, 0), '<');
  EXPECT_EQ(rhs(m, 1), 2.0);
  EXPECT_EQ(sense(m, 1), '>');
  // Delete all and add one in the same cycle.
  ASSERT_EQ(ZLVdelnlconstrs(m, -1, nullptr), 0);
  ASSERT_EQ(add(m, EXPX1, '=', 5.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // A count of -1 deletes the constraints already stored. The one queued in the same cycle is not
  // affected and ends up as the only constraint, at index 0.
  ASSERT_EQ(numnl(m), 1);
  EXPECT_EQ(rhs(m, 0), 5.0);
  EXPECT_EQ(stored(m, 0).opcode, flat(EXPX1).opcode);
  EXPECT_EQ(m->data->numnlnodes, 2);
}

TEST_F(nlstoretest, DeletingEverythingFreesTheStore) {
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(setobj(m, SUM), 0);
  ASSERT_EQ(add(m, X0, '<', 1.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_NE(m->data->nl, nullptr);
  // The total covers the objective with its six nodes and the constraint with one.
  EXPECT_EQ(m->data->numnlnodes, flat(SUM).n() + 1);
  ASSERT_EQ(ZLVdelnlobj(m), 0);
  ASSERT_EQ(ZLVdelnlconstrs(m, -1, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // With neither objective nor constraints left, the store is released and its pointer set to
  // null, so code that reads m->data->nl has to allow for null.
  EXPECT_EQ(m->data->nl, nullptr);
  EXPECT_EQ(m->data->numnlnodes, 0);
  EXPECT_EQ(numnl(m), 0);
}

TEST_F(nlstoretest, ObjectiveTermQueueing) {
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(setobj(m, SUM), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(stored(m, -1).opcode, flat(SUM).opcode);
  // A new term stays invisible until update.
  ASSERT_EQ(setobj(m, EXPX1), 0);
  // Reading still returns the stored term while the new one waits in the queue.
  EXPECT_EQ(stored(m, -1).opcode, flat(SUM).opcode);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(stored(m, -1).opcode, flat(EXPX1).opcode);
  EXPECT_EQ(m->data->numnlnodes, 2);
  // A term queued and then removed with zero nodes leaves none.
  ASSERT_EQ(setobj(m, SUM), 0);
  // Zero nodes with null arrays mean removal. The later call wins over the SUM queued before it,
  // and the update also drops the stored exp(x1).
  ASSERT_EQ(ZLVsetnlobj(m, 0, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(stored(m, -1).n(), 0);
  EXPECT_EQ(m->data->nl, nullptr);
  // A failed validation leaves the queue as it was and reports the objective.
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'C', "y"), 0);
  EXPECT_EQ(setobj(m, V(9)), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_NE(msg(m).find("nonlinear objective"), std::string::npos) << msg(m);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // The variable queued before the bad objective is still added, which makes three. A failed
  // objective keeps the queue, while a failed constraint add discards it.
  EXPECT_EQ(numvars(m), 3);
}

TEST_F(nlstoretest, ChangesRefusedWhileOptimizing) {
  // A running optimization owns the queue: every change of the nonlinear store waits.
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(setobj(m, SUM), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // The flag is set by hand to imitate a running optimization without starting one. It has to be
  // cleared again before the update below.
  m->busy = 1;
  const arrays a = flat(EXPX1);
  EXPECT_EQ(ZLVsetnlobj(m, a.n(), a.opcode.data(), a.data.data(), a.parent.data()),
            ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(ZLVsetnlobj(m, 0, nullptr, nullptr, nullptr), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(ZLVdelnlobj(m), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(add(m, X0, '<', 1.0), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(ZLVdelnlconstrs(m, -1, nullptr), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  // A refused call must leave nothing behind in the queue, since the update after the optimization
  // would otherwise apply it.
  EXPECT_TRUE(m->pending == nullptr || m->pending->nl == nullptr);
  m->busy = 0;
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(stored(m, -1).opcode, flat(SUM).opcode);
}

TEST_F(nlstoretest, DeletionIndexChecks) {
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(add(m, X0, '<', 1.0), 0);
  ASSERT_EQ(add(m, X0, '<', 2.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  struct row {
    int num;
    std::vector<int> ind;
    bool nulllist;
    int rc;
  };
  // The two constraints have indices 0 and 1, so 2 and -1 lie just outside. A null list is an
  // error when entries are announced, but is accepted with a count of 0.
  const row rows[] = {
      {1, {2}, false, ZLV_ERROR_INDEX_OUT_OF_RANGE},  // index equal to the stored count
      {1, {-1}, false, ZLV_ERROR_INDEX_OUT_OF_RANGE},
      {1, {}, true, ZLV_ERROR_NULL_ARGUMENT},
      {0, {}, true, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.rc);
    // The queued variable serves as a witness: it appears after the update if the queue survived
    // and is missing if the deletion call discarded it.
    ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'C', nullptr), 0);
    // This counts stored variables and not the one just queued. The model is shared by the cases,
    // so the count goes 2, 2, 2 and reaches 3 after the last.
    const int before = numvars(m);
    EXPECT_EQ(ZLVdelnlconstrs(m, r.num, r.nulllist ? nullptr : r.ind.data()), r.rc);
    if (r.rc != 0) {
      EXPECT_NE(msg(m).find("Problem deleting nonlinear constraint"), std::string::npos) << msg(m);
    }
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    EXPECT_EQ(numvars(m), r.rc != 0 ? before : before + 1) << "failures drop queued variables";
    EXPECT_EQ(numnl(m), 2);
  }
}

TEST_F(nlstoretest, DeletingAUsedColumnFailsTheUpdate) {
  struct row {
    const char *name;  // null: a model without names
    const char *text;
  };
  // The message names the constraint if the model has names. Otherwise it gives the index, which
  // is 1 here because the offending constraint is added second.
  const row rows[] = {
      {"link", "Nonlinear constraint link became invalid after removal of variable"},
      {nullptr, "Nonlinear constraint 1 became invalid after removal of variable"},
  };
  for (const row &r : rows) {
    ZLVmodel *m = newmodel(3, r.name != nullptr);
    ASSERT_EQ(add(m, V(0), '<', 1.0, "first"), 0);
    ASSERT_EQ(add(m, N(NLOP_PLUS, {V(2), V(0)}), '<', 1.0, r.name), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    const int two = 2;
    ASSERT_EQ(ZLVdelvars(m, 1, &two), 0);
    // The deletion was accepted when it was queued. The update is the step that finds column 2 in
    // an expression and fails.
    EXPECT_EQ(ZLVupdatemodel(m), ZLV_ERROR_MODEL_MODIFICATION);
    EXPECT_NE(msg(m).find(r.text), std::string::npos) << msg(m);
  }
  // Deleting a column no expression uses renumbers the others.
  ZLVmodel *m = newmodel(3);
  ASSERT_EQ(add(m, N(NLOP_PLUS, {V(2), V(0)}), '<', 1.0), 0);
  ASSERT_EQ(setobj(m, V(2)), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  const int one = 1;
  ASSERT_EQ(ZLVdelvars(m, 1, &one), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // With column 1 removed, old column 2 becomes 1 and column 0 stays. The leading 0 belongs to the
  // PLUS node, which has no column.
  EXPECT_EQ(stored(m, 0).data, (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(stored(m, -1).data, (std::vector<double>{1}));
  // The objective's own message.
  ASSERT_EQ(ZLVdelvars(m, 1, &one), 0);
  // Column 1 is the former column 2, which the constraint and the objective both use. The message
  // about the objective is the one that is reported.
  EXPECT_EQ(ZLVupdatemodel(m), ZLV_ERROR_MODEL_MODIFICATION);
  EXPECT_NE(msg(m).find("Nonlinear objective became invalid after removal of variable"),
            std::string::npos)
      << msg(m);
}

TEST_F(nlstoretest, NameOnlyUpdates) {
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(add(m, X0, '<', 1.0, "a"), 0);
  ASSERT_EQ(add(m, EXPX1, '<', 1.0, "b"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  int at = -1;
  // This lookup comes before the renaming on purpose. Whatever it sets up for searching by name
  // must not be used unchanged after the update, or the new name would not be found.
  ASSERT_EQ(ZLVgetnlconstrbyname(m, "b", &at), 0);
  EXPECT_EQ(at, 1);
  nlexpr *before = m->data->nl->exprs[1];
  ASSERT_EQ(ZLVsetstrattrelement(m, "NLCName", 1, "renamed"), 0);
  ASSERT_EQ(ZLVsetstrattrelement(m, "NLCTag", 0, "t0"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // A change of names and tags alone must not rebuild the expressions, so the pointer taken before
  // the update has to stay the same.
  EXPECT_EQ(m->data->nl->exprs[1], before) << "expressions untouched";
  EXPECT_EQ(name(m, 1), "renamed");
  char *tag = nullptr;
  ASSERT_EQ(ZLVgetstrattrelement(m, "NLCTag", 0, &tag), 0);
  EXPECT_STREQ(tag, "t0");
  ASSERT_EQ(ZLVgetnlconstrbyname(m, "renamed", &at), 0);
  EXPECT_EQ(at, 1);
  // The old name is no longer found, which shows that it was replaced and not just joined by the
  // new one.
  ASSERT_EQ(ZLVgetnlconstrbyname(m, "b", &at), 0);
  EXPECT_EQ(at, -1);
}

TEST_F(nlstoretest, CopyAndColumnServices) {
  ZLVmodel *m = newmodel(3);
  ASSERT_EQ(setobj(m, V(1)), 0);
  ASSERT_EQ(add(m, N(NLOP_PLUS, {V(2), V(0), V(2)}), '>', 4.0, "keep"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  std::vector<int32_t> flags(3, 0);
  nlmarkmodelcols(m, flags.data());
  // Constraint columns 0 and 2 and objective column 1 receive different marks, so a caller can
  // tell where a column is used.
  EXPECT_EQ(flags, (std::vector<int32_t>{NLMARK_CON, NLMARK_OBJ, NLMARK_CON}));
  int32_t count = 0;
  std::vector<int32_t> list(3, -1), scratch(3, 0);
  // Columns are listed once each, in the order in which the expression meets them: 2, then 0, and
  // the second x2 is skipped. The scratch array comes in as zeros and has to be zero again on
  // return, so that it can be reused.
  nlconcolumns(m, scratch.data(), 0, &count, list.data());
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0], 2);
  EXPECT_EQ(list[1], 0);
  EXPECT_EQ(scratch, (std::vector<int32_t>(3, 0)));
  ZLVmodel *target = newmodel(3);
  // The constraints are queued on the target and need its update to become visible. Name, sense
  // and right-hand side travel with the expression.
  ASSERT_EQ(nlcopyconstrs(target, m->data->nl, 1), 0);
  ASSERT_EQ(ZLVupdatemodel(target), 0);
  ASSERT_EQ(numnl(target), 1);
  EXPECT_EQ(name(target, 0), "keep");
  EXPECT_EQ(sense(target, 0), '>');
  EXPECT_EQ(rhs(target, 0), 4.0);
}

// A copy of the model carries its nonlinear constraints and objective term.
TEST_F(nlstoretest, ModelCopyCarriesTheStore) {
  ZLVmodel *m = newmodel(3);
  ASSERT_EQ(setobj(m, N(NLOP_EXP, {V(1)})), 0);
  ASSERT_EQ(add(m, N(NLOP_MULTIPLY, {V(2), V(0)}), '<', 4.0, "prod"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ZLVmodel *copy = ZLVcopymodel(m);
  ASSERT_NE(copy, nullptr);
  models.push_back(copy);
  // The copy has its constraints in place at once, without an update call.
  ASSERT_EQ(numnl(copy), 1);
  EXPECT_EQ(name(copy, 0), "prod");
  EXPECT_EQ(sense(copy, 0), '<');
  EXPECT_EQ(rhs(copy, 0), 4.0);
  // The node arrays are compared entry by entry, first for constraint 0 and then, through index
  // -1, for the objective.
  const arrays a = stored(m, 0), b = stored(copy, 0);
  EXPECT_EQ(a.opcode, b.opcode);
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(a.parent, b.parent);
  const arrays oa = stored(m, -1), ob = stored(copy, -1);
  EXPECT_EQ(oa.opcode, ob.opcode);
  EXPECT_EQ(oa.data, ob.data);
}

}  // namespace
}  // namespace zelvon::test
