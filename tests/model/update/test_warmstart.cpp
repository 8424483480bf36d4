// The warm-start record: sizing, basis and start setters, dual norms, the UpdateMode 1 rule.
#include <string>
#include <vector>

#include "changetest.h"
#include "model/update/warmstart.h"

namespace zelvon::test {
namespace {

// Checks the warm-start record through the setters and by reading its fields directly. The
// expected indexes rest on a model with 5 variables and 5 constraints: variable j is entry j and
// constraint i is entry 5 + i in basis, starts and norms alike.
class WarmStartTest : public changefixture {
 protected:
  // Gives a read-only view, so tests that alter the record go through model->warmstart instead.
  static const mdlwarmstart *ws(const ZLVmodel *model) { return model->warmstart; }
  static int count(const std::string &text, const std::string &what) {
    int n = 0;
    // Stepping by one character counts overlapping matches too: "aa" occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(WarmStartTest, TheRecordIsSizedToTheModel) {
  ZLVmodel *model = newmodel();
  ASSERT_EQ(mdlwarmget(model), 0);
  // A negative size gives the capacity of a record that holds no values yet; the first stored
  // basis turns -10 into 10.
  EXPECT_EQ(ws(model)->size, -10);
  EXPECT_EQ(ws(model)->normrows, -5);
  EXPECT_EQ(ws(model)->basis, nullptr);
  const int32_t vb[] = {0, 0, 0, 0, 0};
  ASSERT_EQ(mdlsetbasis(model, vb, nullptr), 0);
  EXPECT_EQ(ws(model)->size, 10);
  // A record too small for the grown model drops its values.
  model->data->numvars = 6;
  // The grown model needs 6 + 5 = 11 entries and the record has 10, so the basis goes and the size
  // turns negative again.
  ASSERT_EQ(mdlwarmget(model), 0);
  EXPECT_EQ(ws(model)->size, -11);
  EXPECT_EQ(ws(model)->basis, nullptr);
  EXPECT_EQ(ws(model)->basisstate, WARM_NONE);
  // The count was raised by hand with no variable behind it, so it is put back before the test
  // ends.
  model->data->numvars = 5;
}

TEST_F(WarmStartTest, AWholeVBasisLeavesEveryConstraintEntryNotGiven) {
  ZLVmodel *model = newmodel();
  const int32_t vb[] = {0, -1, -2, 1, -3};
  ASSERT_EQ(mdlsetbasis(model, vb, nullptr), 0);
  EXPECT_EQ(ws(model)->basisstate, WARM_SETTING);
  for (int j = 0; j < 5; ++j) EXPECT_EQ(ws(model)->basis[j], vb[j]);
  for (int i = 5; i < 10; ++i) EXPECT_EQ(ws(model)->basis[i], WARM_NOBASIS);
  // CBasis later in the same cycle keeps the variable part.
  const int32_t cb[] = {-1, -1, 0, 0, 0};
  // cb[2] lands in entry 5 + 2 = 7, while entry 1 still holds the -1 from vb.
  ASSERT_EQ(mdlsetbasis(model, nullptr, cb), 0);
  EXPECT_EQ(ws(model)->basis[1], -1);
  EXPECT_EQ(ws(model)->basis[7], 0);
  ASSERT_EQ(mdlsetbasis(model, nullptr, nullptr), 0);
  EXPECT_EQ(ws(model)->basisstate, WARM_NONE);
}

TEST_F(WarmStartTest, ElementSettersFillTheRestWithNotGiven) {
  ZLVmodel *model = newmodel();
  const int list[] = {4};
  const int32_t v[] = {-2};
  // With a list, the constraint index comes from it: 4 becomes entry 5 + 4 = 9.
  ASSERT_EQ(mdlsetcbasis(model, 0, 1, list, v), 0);
  // Without a list, the range starts at the given index, here variable 1.
  ASSERT_EQ(mdlsetvbasis(model, 1, 1, nullptr, v), 0);
  const int32_t *b = ws(model)->basis;
  EXPECT_EQ(b[9], -2);
  EXPECT_EQ(b[1], -2);
  EXPECT_EQ(b[0], WARM_NOBASIS);
  EXPECT_EQ(b[8], WARM_NOBASIS);
}

TEST_F(WarmStartTest, StartVectors) {
  ZLVmodel *model = newmodel();
  const double one[] = {2.5};
  ASSERT_EQ(mdlsetpdstart(model, WARM_PSTART, 3, 1, nullptr, one), 0);
  const double *s = ws(model)->starts;
  // 1e101 marks a start value that was not given.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(s[k], k == 3 ? 2.5 : 1e101) << k;
  const double duals[] = {1, 2, 3, 4, 5};
  // A length of -1 covers the whole part, so the five duals fill entries 5 to 9 and leave the
  // primal 2.5 in entry 3.
  ASSERT_EQ(mdlsetpdstart(model, WARM_DSTART, 0, -1, nullptr, duals), 0);
  EXPECT_EQ(ws(model)->starts[5], 1);
  EXPECT_EQ(ws(model)->starts[9], 5);
  EXPECT_EQ(ws(model)->starts[3], 2.5);
  EXPECT_EQ(ws(model)->startstate, WARM_SETTING);
  // Null values for the primal part reset the one state shared by both parts, even though duals
  // were stored too.
  ASSERT_EQ(mdlsetpdstart(model, WARM_PSTART, 0, -1, nullptr, nullptr), 0);
  EXPECT_EQ(ws(model)->startstate, WARM_NONE);
}

TEST_F(WarmStartTest, DualNormsNeedABasis) {
  ZLVmodel *model = newmodel();
  const double n[] = {1, 1, 1, 1, 1};
  EXPECT_EQ(mdlsetdualnorms(model, 0, 1, nullptr, n, WARM_VNORMS), 10003);
  const int32_t vb[] = {0, 0, 0, 0, 0};
  ASSERT_EQ(mdlsetbasis(model, vb, nullptr), 0);
  ASSERT_EQ(mdlsetdualnorms(model, 0, -1, nullptr, n, WARM_CNORMS), 0);
  EXPECT_EQ(ws(model)->norms[0], 0);  // zeroed where not given
  EXPECT_EQ(ws(model)->norms[5], 1);
}

TEST_F(WarmStartTest, ABasicEntryWithoutANormDropsTheUserNorms) {
  ZLVmodel *model = newmodel();
  // Zero means basic: two variables and three constraints make five basics, one per row.
  const int32_t vb[] = {0, 0, -1, -1, -1};
  const int32_t cb[] = {-1, -1, 0, 0, 0};
  ASSERT_EQ(mdlsetbasis(model, vb, cb), 0);
  const double vn[] = {1, 1, 0, 0, 0};
  const double cn[] = {0, 0, 1, 1, 1};
  ASSERT_EQ(mdlsetdualnorms(model, 0, 5, nullptr, vn, WARM_VNORMS), 0);
  ASSERT_EQ(mdlsetdualnorms(model, 0, 5, nullptr, cn, WARM_CNORMS), 0);
  // A result of 0 here must leave the norms in place, since the check after the state change
  // succeeds with the same ones.
  EXPECT_EQ(mdlchkwarmvals(model), 0);  // basis not accepted by an update yet
  model->warmstart->basisstate = WARM_ACCEPTED;
  EXPECT_EQ(mdlchkwarmvals(model), 1);
  model->warmstart->norms[6] = 0;  // constraint 1 is nonbasic: still fine
  EXPECT_EQ(mdlchkwarmvals(model), 1);
  model->warmstart->norms[7] = 0;  // constraint 2 is basic
  EXPECT_EQ(mdlchkwarmvals(model), 0);
  EXPECT_EQ(model->warmstart->norms, nullptr);
}

TEST_F(WarmStartTest, ValuesSetWhileAdditionsAreQueuedUnderUpdateMode1AreIgnored) {
  const std::string warning =
      "Warning on update mode = 1 after new variables or constraints added:\n"
      "Setting LP warm start basis or start ignored\n";
  ZLVmodel *model = newmodel();
  ASSERT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), 0);
  // The queued variable already counts under UpdateMode 1, so 5 by 5 is out of date and 6 by 5 is
  // current.
  EXPECT_EQ(mdlwarmcurrent(model, 5, 5), 0);
  EXPECT_EQ(mdlwarmcurrent(model, 6, 5), 1);
  const int32_t vb[] = {0, 0, 0, 0, 0, 0};
  // The call still returns 0 when the values are ignored; only the log and the null basis show it.
  ASSERT_EQ(mdlsetbasis(model, vb, nullptr), 0);
  EXPECT_EQ(ws(model)->basis, nullptr);
  EXPECT_EQ(count(log, warning), 1);
  const double v[] = {1};
  ASSERT_EQ(mdlsetpdstart(model, WARM_PSTART, 0, 1, nullptr, v), 0);
  EXPECT_EQ(ws(model)->starts, nullptr);
  EXPECT_EQ(count(log, warning), 1);  // once per record

  ASSERT_EQ(ZLVsetintparam(model->env, "UpdateMode", 0), 0);
  // In mode 0 the still queued variable no longer matters, so the same 5 by 5 sizes now pass.
  EXPECT_EQ(mdlwarmcurrent(model, 5, 5), 1);
}

}  // namespace
}  // namespace zelvon::test
