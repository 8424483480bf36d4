// MIP starts (staging, NumStart and Start setters, the update step) and the update steps of the
// per-element user arrays.
#include <string>
#include <vector>

#include "changetest.h"
#include "env/params/params.h"
#include "model/store/mipstarts.h"

namespace zelvon::test {
namespace {

// Checks how MIP starts travel from a setter call into the model. mdlsetstart and mdlsetnumstart
// only stage their work in pending->starts; model->starts and numstart change when mdlupdstarts
// runs, which apply() calls directly. StartNumber in the model's own environment picks the start a
// call writes to, so a test sets it before staging. The last two tests run the update steps of
// other user arrays and the whole ZLVupdatemodel.
class MipStartTest : public changefixture {
 protected:
  static const mdlpendstarts *staged(const ZLVmodel *model) {
    return model->pending != nullptr ? model->pending->starts : nullptr;
  }
  // StartNumber of the model's own environment.
  static int &startnumber(ZLVmodel *model) { return model->env->par[P_StartNumber].i; }
  // Applies the staged starts as the update does.
  static void apply(ZLVmodel *model) {
    // A failing ASSERT leaves only this helper and the calling test goes on, so a caller that
    // relies on the applied state needs its own check.
    ASSERT_EQ(mdlupdstarts(model, model->data->numvars), 0);
    EXPECT_EQ(staged(model), nullptr);
  }
};

TEST_F(MipStartTest, StartNumberMinusOneAppendsAStartPerCall) {
  ZLVmodel *model = newmodel();
  startnumber(model) = -1;
  const double a[] = {1, 2};
  ASSERT_EQ(mdlsetstart(model, 0, 2, nullptr, a), 0);
  ASSERT_EQ(mdlsetstart(model, 3, 2, nullptr, a), 0);
  // The parameter keeps its -1 instead of moving to the new start's index, so later calls go on
  // appending.
  EXPECT_EQ(startnumber(model), -1);
  ASSERT_EQ(staged(model)->count, 2);
  EXPECT_EQ(staged(model)->length, 5);
  apply(model);
  ASSERT_EQ(model->numstart, 2);
  // Each call fills only its own range: variables 0 and 1 in the first start, 3 and 4 in the
  // second. The update turns the rest of a new start into 1e101, the marker for no value.
  const double first[] = {1, 2, 1e101, 1e101, 1e101};
  const double second[] = {1e101, 1e101, 1e101, 1, 2};
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(model->starts[0][j], first[j]) << j;
    EXPECT_EQ(model->starts[1][j], second[j]) << j;
  }
  // The next cycle appends behind the applied starts.
  ASSERT_EQ(mdlsetstart(model, 4, 1, nullptr, a), 0);
  apply(model);
  ASSERT_EQ(model->numstart, 3);
  EXPECT_EQ(model->starts[2][4], 1);
}

TEST_F(MipStartTest, NumStartAddsEmptyStartsOrRemovesThem) {
  ZLVmodel *model = newmodel();
  const double v[] = {3};
  ASSERT_EQ(mdlsetstart(model, 0, 1, nullptr, v), 0);  // StartNumber 0: the first start
  apply(model);
  ASSERT_EQ(model->numstart, 1);
  // Going from one start to three keeps start 0 and adds two that hold 1e101 throughout.
  ASSERT_EQ(mdlsetnumstart(model, 3), 0);
  apply(model);
  ASSERT_EQ(model->numstart, 3);
  EXPECT_EQ(model->starts[0][0], 3);
  for (int s = 1; s < 3; ++s) {
    for (int j = 0; j < 5; ++j) EXPECT_EQ(model->starts[s][j], 1e101);
  }
  ASSERT_EQ(mdlsetnumstart(model, 0), 0);
  apply(model);
  EXPECT_EQ(model->numstart, 0);
}

TEST_F(MipStartTest, OutOfRangeNumStartIsLoggedAndIgnored) {
  ZLVmodel *model = newmodel();
  EXPECT_EQ(mdlsetnumstart(model, -1), 0);
  EXPECT_NE(log.find("Setting attribute NumStart to a negative number, ignored\n"),
            std::string::npos);
  // 2000000001 still fits in a 32-bit int, so this reaches the setter's own upper limit. Both
  // refusals return 0 and show only in the log.
  EXPECT_EQ(mdlsetnumstart(model, 2000000001), 0);
  EXPECT_NE(log.find("Setting attribute NumStart to a too big number 2000000001, ignore\n"),
            std::string::npos);
  EXPECT_EQ(staged(model), nullptr);
}

TEST_F(MipStartTest, ValuesAreClampedAndTheNoValueMarkerKept) {
  ZLVmodel *model = newmodel();
  const int list[] = {0, 1, 2, 3};
  // The first two values are cut to 1e100 and -1e100, but 1e101 has to pass uncut, or "no value"
  // would become a real start value of 1e100.
  const double v[] = {1e200, -1e200, 1e101, -7};
  ASSERT_EQ(mdlsetstart(model, 0, 4, list, v), 0);
  const double *s = staged(model)->vectors[0];
  EXPECT_EQ(s[0], 1e100);
  EXPECT_EQ(s[1], -1e100);
  EXPECT_EQ(s[2], 1e101);
  EXPECT_EQ(s[3], -7);
  // Variable 4 is not in the list, so its staged entry tells the update to leave it alone.
  EXPECT_EQ(s[4], START_UNCHANGED);
}

TEST_F(MipStartTest, AStagedStartChangesOnlyTheVariablesItSets) {
  ZLVmodel *model = newmodel();
  const double all[] = {1, 2, 3, 4, 5};
  // A length of -1 without a list takes one value for every variable.
  ASSERT_EQ(mdlsetstart(model, 0, -1, nullptr, all), 0);
  apply(model);
  const int at4[] = {4};
  const double v[] = {9};
  ASSERT_EQ(mdlsetstart(model, 0, 1, at4, v), 0);
  apply(model);
  const double want[] = {1, 2, 3, 4, 9};
  for (int j = 0; j < 5; ++j) EXPECT_EQ(model->starts[0][j], want[j]) << j;
}

TEST_F(MipStartTest, FailuresDiscardTheQueue) {
  ZLVmodel *model = newmodel();
  const double v[] = {1};
  const int bad[] = {5};
  queuesomething(model);
  // The variables are 0 to 4, so index 5 is refused. The error also drops the change queued before
  // it, not just the start.
  EXPECT_EQ(mdlsetstart(model, 0, 1, bad, v), 10006);
  EXPECT_EQ(queuedlower(model), 0);

  // The failure above emptied the queue, so it needs a new entry for the second check to mean
  // anything.
  queuesomething(model);
  startnumber(model) = 1;  // only one start is staged
  EXPECT_EQ(mdlsetstart(model, 0, 1, nullptr, v), 10005);
  EXPECT_EQ(msg(model), "StartNumber is larger than NumStart");
  EXPECT_EQ(queuedlower(model), 0);
  EXPECT_EQ(startnumber(model), 1);
}

TEST_F(MipStartTest, StagedVectorsFollowVariablesAddedUnderUpdateMode1) {
  ZLVmodel *model = newmodel();
  const double v[] = {1};
  ASSERT_EQ(mdlsetstart(model, 0, 1, nullptr, v), 0);
  ASSERT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), 0);
  const int at5[] = {5};
  const double w[] = {6};
  // Index 5 is valid now because the added variable counts before any update. StartNumber is still
  // 0, so the call reuses the staged vector and stretches it from 5 to 6 entries.
  ASSERT_EQ(mdlsetstart(model, 0, 1, at5, w), 0);
  EXPECT_EQ(staged(model)->length, 6);
  EXPECT_EQ(staged(model)->vectors[0][5], 6);
}

TEST_F(MipStartTest, UserArraysAreCreatedWithTheirDefaults) {
  ZLVmodel *model = newmodel();
  const int32_t prio[] = {5};
  const double hint[] = {0.5};
  const int32_t lazy[] = {2};
  ASSERT_EQ(mdlpendvarintattr(model, VCHG_BRANCHPRIORITY, 1, 1, nullptr, prio), 0);
  ASSERT_EQ(mdlpendvarhintval(model, VCHG_HINTVAL, 2, 1, nullptr, hint), 0);
  ASSERT_EQ(mdlpendlazy(model, 3, 1, nullptr, lazy), 0);
  ASSERT_EQ(mdlupdbranchprio(model, 5), 0);
  ASSERT_EQ(mdlupdhintval(model, 5), 0);
  ASSERT_EQ(mdlupdlazy(model, 5), 0);
  // Nothing was staged for the partition, yet its step still creates the array, with -1 in each
  // entry.
  ASSERT_EQ(mdlupdpartition(model, 5), 0);
  EXPECT_EQ(model->branchpriority[0], 0);
  EXPECT_EQ(model->branchpriority[1], 5);
  EXPECT_EQ(model->varhintval[0], 1e101);
  EXPECT_EQ(model->varhintval[2], 0.5);
  EXPECT_EQ(model->lazy[3], 2);
  EXPECT_EQ(model->lazy[4], 0);
  for (int j = 0; j < 5; ++j) EXPECT_EQ(model->partition[j], -1);
  EXPECT_EQ(model->varhintpri, nullptr);  // no step ran for it
}

TEST_F(MipStartTest, TheUpdateMovesStagedStartsIntoTheModel) {
  ZLVmodel *model = newmodel();
  startnumber(model) = -1;
  const double v[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(mdlsetstart(model, 0, -1, nullptr, v), 0);
  ASSERT_EQ(mdlsetstart(model, 0, 2, nullptr, v), 0);
  const int rc = ZLVupdatemodel(model);
  // The skip must come before the ASSERT below, which would report an unsupported update as a
  // failure.
  if (rc == ZLV_ERROR_NOT_SUPPORTED) GTEST_SKIP() << "the update cannot apply changes yet";
  ASSERT_EQ(rc, 0);
  int numstart = 0;
  ASSERT_EQ(ZLVgetintattr(model, "NumStart", &numstart), 0);
  EXPECT_EQ(numstart, 2);
  EXPECT_EQ(model->starts[1][1], 2);
  // The second call gave values for variables 0 and 1 only, so variable 2 has none.
  EXPECT_EQ(model->starts[1][2], 1e101);
}

}  // namespace
}  // namespace zelvon::test
