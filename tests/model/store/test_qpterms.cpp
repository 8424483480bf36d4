// Quadratic objective terms: checks, the queued form of each pair, and what the update makes of
// the queued terms; the sense-character check.
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "changetest.h"
#include "model/store/qpterms.h"

namespace zelvon::test {
namespace {

// Most tests here call ZLVaddqpterms on a new model and read the model's pending block directly
// through terms(), so the queue is checked before an update can reshape it. The merge test goes
// further: it runs ZLVupdatemodel and compares what ZLVgetq gives back. Failure cases also look at
// a change queued earlier, because an error affects the whole queue and not just the rejected
// call. The last test is separate and covers mdlchksense, which rewrites a sense character in
// place.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using QpTermsTest = changefixture;

// Dereferences pending without a check, so call it only after something was queued; a call with
// count 0 leaves pending null.
const mdlpendcoefs *terms(const ZLVmodel *model) { return model->pending->qterms; }

TEST_F(QpTermsTest, EachPairIsQueuedLargerIndexFirstInCallOrder) {
  ZLVmodel *model = newmodel();
  // The input mixes a pair in both orders, (3,1) and (1,3), a diagonal pair (2,2), and a pair
  // whose value is 0, which must still take a place in the queue.
  const int qrow[] = {3, 1, 2, 0};
  const int qcol[] = {1, 3, 2, 1};
  const double qval[] = {1.5, 2.5, 4, 0};
  ASSERT_EQ(ZLVaddqpterms(model, 4, qrow, qcol, qval), 0);
  const mdlpendcoefs *q = terms(model);
  ASSERT_EQ(q->count, 4);  // equal pairs are not merged here
  EXPECT_GE(q->cap, 4 + 1000);
  const int larger[] = {3, 3, 2, 1};
  const int smaller[] = {1, 1, 2, 0};
  for (int k = 0; k < 4; ++k) {
    // The block type is shared with linear coefficients: for a quadratic term, constr holds the
    // smaller variable index, not a row. Pair (0,1) is therefore stored as var 1, constr 0.
    EXPECT_EQ(q->var[k], larger[k]) << k;
    EXPECT_EQ(q->constr[k], smaller[k]) << k;
    EXPECT_EQ(q->val[k], qval[k]) << k;
  }
  ASSERT_EQ(ZLVaddqpterms(model, 1, qrow, qcol, qval), 0);
  EXPECT_EQ(q->count, 5);
  EXPECT_EQ(q->var[4], 3);
}

TEST_F(QpTermsTest, TheBlockGrowsAcrossManyCalls) {
  ZLVmodel *model = newmodel();
  const int i[] = {0}, j[] = {4};
  const double v[] = {1};
  for (int k = 0; k < 2500; ++k) ASSERT_EQ(ZLVaddqpterms(model, 1, i, j, v), 0);
  // Fetched after the loop because growth may replace the block, which would leave an earlier
  // pointer stale.
  const mdlpendcoefs *q = terms(model);
  EXPECT_EQ(q->count, 2500);
  EXPECT_GE(q->cap, 2500);
  EXPECT_EQ(q->var[2499], 4);
  EXPECT_EQ(q->constr[2499], 0);
}

TEST_F(QpTermsTest, ChecksMessagesAndDiscard) {
  // Index 4 is accepted in the growth test above, so 5 is the first index past the end of the
  // fixture's model.
  const int ok[] = {0, 1}, bad[] = {0, 5}, neg[] = {-1, 0};
  const double val[] = {1, 2}, nan[] = {1, NaN};
  struct qcase {
    const char *what;
    const int *row;
    const int *col;
    const double *val;
    int code;
    const char *message;
  };
  const std::vector<qcase> cases = {
      {"NULL row", nullptr, ok, val, 10002, "Problem adding quadratic coefficients"},
      {"NULL values", ok, ok, nullptr, 10002, "Problem adding quadratic coefficients"},
      {"NaN", ok, ok, nan, 10003, "Element 1 of a double array is Nan or Inf."},
      {"column out of range", ok, bad, val, 10006, "Problem adding quadratic coefficients"},
      {"negative row", neg, ok, val, 10006, "Problem adding quadratic coefficients"},
  };
  for (const qcase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *model = newmodel();
    // An earlier change is queued first so that queuedlower() can show that a failed call drops it
    // too.
    queuesomething(model);
    EXPECT_EQ(ZLVaddqpterms(model, 2, c.row, c.col, c.val), c.code);
    EXPECT_EQ(msg(model), c.message);
    EXPECT_EQ(queuedlower(model), 0);
  }
}

TEST_F(QpTermsTest, ZeroAndNegativeCounts) {
  ZLVmodel *model = newmodel();
  EXPECT_EQ(ZLVaddqpterms(model, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(model->pending, nullptr);
  model->busy = 1;
  // The busy check comes before the early return for a zero count.
  EXPECT_EQ(ZLVaddqpterms(model, 0, nullptr, nullptr, nullptr), 10017);
  model->busy = 0;
  const int i[] = {0};
  const double v[] = {1};
  ASSERT_EQ(ZLVaddqpterms(model, -1, i, i, v), 0);
  ASSERT_NE(terms(model), nullptr);  // activated, block created, nothing added
  EXPECT_EQ(terms(model)->count, 0);
  EXPECT_EQ(ZLVaddqpterms(nullptr, 1, i, i, v), 10002);
}

TEST_F(QpTermsTest, AVariableAddedInTheSameCycleCountsOnlyUnderUpdateMode1) {
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(ZLVsetintparam(env, "UpdateMode", mode), 0);
    ZLVmodel *model = newmodel();
    ASSERT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), 0);
    // Index 5 is the variable queued just above. Mode 1 lets later calls refer to it before the
    // update; mode 0 does not.
    const int i[] = {5}, j[] = {0};
    const double v[] = {1};
    EXPECT_EQ(ZLVaddqpterms(model, 1, i, j, v), mode == 1 ? 0 : 10006);
  }
}

// The update merges the queued terms into the model's quadratic objective, where terms of the
// same pair add up. Read back through ZLVgetq as a map from the ordered pair to its sum.
std::map<std::pair<int, int>, double> readq(ZLVmodel *model) {
  int n = 0;
  EXPECT_EQ(ZLVgetq(model, &n, nullptr, nullptr, nullptr), 0);
  std::vector<int> r(n), c(n);
  std::vector<double> v(n);
  EXPECT_EQ(ZLVgetq(model, &n, r.data(), c.data(), v.data()), 0);
  std::map<std::pair<int, int>, double> q;
  // The key puts the smaller index first, the reverse of the queued form, and += makes the result
  // independent of the order or splitting of the returned terms.
  for (int k = 0; k < n; ++k) q[{r[k] < c[k] ? r[k] : c[k], r[k] < c[k] ? c[k] : r[k]}] += v[k];
  return q;
}

TEST_F(QpTermsTest, TheUpdateMergesPairsAndCancelsOppositeTerms) {
  ZLVmodel *model = newmodel();
  const int qrow[] = {0, 1, 2, 3};
  const int qcol[] = {1, 0, 3, 2};
  // Pair (0,1) gets 2 + 3 = 5, and pair (2,3) gets 4 - 4 = 0, which must vanish rather than remain
  // as a stored zero.
  const double qval[] = {2, 3, 4, -4};
  ASSERT_EQ(ZLVaddqpterms(model, 4, qrow, qcol, qval), 0);
  const int rc = ZLVupdatemodel(model);
  if (rc == ZLV_ERROR_NOT_SUPPORTED) GTEST_SKIP() << "the update cannot apply changes yet";
  ASSERT_EQ(rc, 0);
  const auto q = readq(model);
  ASSERT_EQ(q.count({0, 1}), 1u);
  EXPECT_EQ(q.at({0, 1}), 5);
  EXPECT_EQ(q.count({2, 3}), 0u);  // opposite terms cancel
}

TEST_F(QpTermsTest, SenseCharacters) {
  ZLVmodel *model = newmodel();
  const std::vector<std::pair<char, char>> valid = {{'<', '<'}, {'=', '='}, {'>', '>'},
                                                    {'E', '='}, {'e', '='}, {'L', '<'},
                                                    {'l', '<'}, {'G', '>'}, {'g', '>'}};
  for (auto [in, out] : valid) {
    char c = in;
    EXPECT_EQ(mdlchksense(model, &c), 0) << in;
    EXPECT_EQ(c, out) << in;
  }
  for (char in : {'!', 'x', 'Q', '\0'}) {
    char c = in;
    // A null model is accepted here: the code is still returned, and the rejected character stays
    // as it was.
    EXPECT_EQ(mdlchksense(nullptr, &c), 10003) << in;
    EXPECT_EQ(c, in);
  }
  char c = '!';
  EXPECT_EQ(mdlchksense(model, &c), 10003);
  EXPECT_EQ(msg(model), "Invalid constraint sense: '!'");
}

}  // namespace
}  // namespace zelvon::test
