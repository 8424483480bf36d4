// Cut lists: growth of the pointer array, the duplicate test through the column index and
// through the hash (cuts equal up to a positive factor, whatever their senses; empty cuts by
// their triviality), forced duplicates, cuts that bypass the test, and the column index itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "miptest.h"
#include "mip/cuts/cutlist.h"
#include "mip/search/mipsearch.h"

namespace {

using namespace zelvon;

class CutList : public miptest::MipEnv {
 protected:
  void SetUp() override {
    MipEnv::SetUp();
    cutlistinit(&list);
  }
  void TearDown() override {
    cutlistclear(env, &list);
    cutlistfree(env, &list);
    MipEnv::TearDown();
  }
  mipcut *make(const std::vector<int32_t> &ind, const std::vector<double> &val, double rhs,
               char sense = '<', int32_t type = CUT_MIR) {
    mipcut *c = nullptr;
    EXPECT_EQ(cutnew(env, &c, static_cast<int32_t>(ind.size()), ind.data(), val.data(), sense,
                     rhs, 1.0, type, 1, 0, 0, nullptr),
              0);
    return c;
  }
  // Appends with the duplicate test; returns the duplicate flag (the cut is freed when set).
  int append(mipcut *c) {
    int dup = -1;
    EXPECT_EQ(cutlistappend(env, &list, c, 1, &dup), 0);
    if (dup != 0) cutfree(env, &c);
    return dup;
  }
  cutlist list;
};

TEST_F(CutList, GrowsByDoublingWithAScratchSlot) {
  const struct {
    int32_t appended;
    int32_t cap;
  } steps[] = {{1, 10}, {10, 10}, {11, 20}, {21, 40}};
  int32_t done = 0;
  for (const auto &st : steps) {
    for (; done < st.appended; ++done) ASSERT_EQ(append(make({done}, {1.0}, 1.0)), 0);
    EXPECT_EQ(list.count, st.appended);
    EXPECT_EQ(list.cap, st.cap);
    EXPECT_EQ(list.nnz, st.appended);
  }
}

TEST_F(CutList, DuplicatesThroughIndexAndHash) {
  // Three cuts under the column index, two after it in the hash.
  ASSERT_EQ(append(make({0, 1}, {1.0, 1.0}, 1.0)), 0);
  ASSERT_EQ(append(make({1, 2, 3}, {1.0, -2.0, 0.5}, 2.0)), 0);
  ASSERT_EQ(append(make({4}, {3.0}, 2.0)), 0);
  ASSERT_EQ(cutlistcsr(env, &list, 6), 0);
  EXPECT_EQ(list.ncovered, 3);
  EXPECT_EQ(list.rebuilds, 1);
  ASSERT_EQ(append(make({2, 5}, {1.0, 2.0}, 3.0)), 0);
  ASSERT_EQ(append(make({0, 5}, {1.0, 1.0}, 1.0)), 0);
  ASSERT_NE(list.hash, nullptr);
  const struct {
    const char *name;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
    char sense;
    int dup;
    int32_t pos;
  } cases[] = {
      {"indexed, twice the row, columns reordered", {1, 0}, {2.0, 2.0}, 2.0, '<', 1, 0},
      {"indexed, as an equation", {1, 2, 3}, {1.0, -2.0, 0.5}, 2.0, '=', 1, 1},
      {"indexed, another rhs", {4}, {3.0}, 2.5, '<', 0, -1},
      {"hashed, half the row", {5, 2}, {1.0, 0.5}, 1.5, '<', 1, 3},
      {"hashed, a coefficient off by 1e-6", {2, 5}, {1.0, 2.000001}, 3.0, '<', 0, -1},
      {"hashed, the other sign", {0, 5}, {-1.0, -1.0}, -1.0, '<', 0, -1},
      {"empty and satisfied", {}, {}, 0.0, '<', 1, -1},
      {"empty and violated", {}, {}, -1.0, '<', 0, -1},
      {"negligible norm", {0, 1}, {1e-7, 1e-7}, 0.5, '<', 1, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    mipcut *cut = make(c.ind, c.val, c.rhs, c.sense);
    cutnormalize(cut, nullptr);
    int dup = -1;
    int32_t pos = -2;
    ASSERT_EQ(cutlistfind(env, &list, cut, &dup, &pos), 0);
    EXPECT_EQ(dup, c.dup);
    EXPECT_EQ(pos, c.pos);
    cutfree(env, &cut);
  }
  EXPECT_EQ(list.count, 5);
}

TEST_F(CutList, ForcedDuplicatesAndCutsWithoutTheTest) {
  ASSERT_EQ(append(make({0, 1}, {1.0, 1.0}, 1.0)), 0);
  mipcut *forced = make({0, 1}, {3.0, 3.0}, 3.0);
  forced->force = 1;
  EXPECT_EQ(append(forced), 1);
  EXPECT_EQ(list.cuts[0]->force, 1);
  // A held copy that is an LP row is not forced.
  list.cuts[0]->force = 0;
  list.cuts[0]->listpos = 0;
  forced = make({0, 1}, {1.0, 1.0}, 1.0);
  forced->force = 1;
  EXPECT_EQ(append(forced), 1);
  EXPECT_EQ(list.cuts[0]->force, 0);
  // Lazy rows, keep cuts and exact cuts go in as they are, repeats and all.
  const struct {
    const char *name;
    int32_t type;
    int32_t keep;
    int32_t exact;
  } bypass[] = {{"lazy row", CUT_LAZYROW, 0, 0}, {"keep", CUT_MIR, 1, 0}, {"exact", CUT_MIR, 0, 1}};
  for (const auto &b : bypass) {
    SCOPED_TRACE(b.name);
    const int32_t before = list.count;
    for (int k = 0; k < 2; ++k) {
      mipcut *c = make({0, 1}, {2.0, 2.0}, 2.0, '<', b.type);
      c->keep = b.keep;
      c->exact = b.exact;
      EXPECT_EQ(append(c), 0);
      EXPECT_EQ(list.cuts[list.count - 1]->val[0], 2.0);  // not normalised
    }
    EXPECT_EQ(list.count, before + 2);
  }
  // A local cut repeats only a local one.
  mipcut *local = make({0, 1}, {1.0, 1.0}, 1.0);
  local->local = 1;
  EXPECT_EQ(append(local), 0);
  local = make({0, 1}, {1.0, 1.0}, 1.0);
  local->local = 1;
  EXPECT_EQ(append(local), 1);
}

TEST_F(CutList, ColumnIndexListsEachColumnInCutOrder) {
  const std::vector<std::vector<int32_t>> rows = {{0, 2}, {2}, {1, 2, 3}, {0, 3}};
  for (size_t k = 0; k < rows.size(); ++k) {
    std::vector<double> val(rows[k].size());
    for (size_t t = 0; t < val.size(); ++t) val[t] = static_cast<double>(10 * k + t + 1);
    ASSERT_EQ(append(make(rows[k], val, 100.0)), 0);
  }
  ASSERT_EQ(cutlistcsr(env, &list, 5), 0);
  ASSERT_NE(list.colstart, nullptr);
  EXPECT_EQ(list.ncovered, 4);
  EXPECT_EQ(list.hash, nullptr);
  EXPECT_EQ(list.colstart[0], 0);
  EXPECT_EQ(list.colstart[5], list.nnz);
  for (int32_t j = 0; j < 5; ++j) {
    std::vector<int32_t> want;
    for (size_t k = 0; k < rows.size(); ++k) {
      for (int32_t c : rows[k]) {
        if (c == j) want.push_back(static_cast<int32_t>(k));
      }
    }
    std::vector<int32_t> got(list.colcut + list.colstart[j], list.colcut + list.colstart[j + 1]);
    EXPECT_EQ(got, want) << "column " << j;
    for (int64_t e = list.colstart[j]; e < list.colstart[j + 1]; ++e) {
      const mipcut *c = list.cuts[list.colcut[e]];
      bool match = false;
      for (int32_t t = 0; t < c->nnz; ++t) match = match || (c->ind[t] == j && c->val[t] == list.colval[e]);
      EXPECT_TRUE(match) << "column " << j;
    }
  }
  // A column beyond the index is refused and the index stays.
  EXPECT_EQ(cutlistcsr(env, &list, 3), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(list.ncovered, 4);
  EXPECT_EQ(list.rebuilds, 2);
  // Clearing frees the cuts and the index; the array stays for reuse.
  cutlistclear(env, &list);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.nnz, 0);
  EXPECT_EQ(list.ncovered, 0);
  EXPECT_NE(list.cuts, nullptr);
}

}  // namespace
