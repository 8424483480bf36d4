// Cut lists: growth of the pointer array, the duplicate test through the column index and
// through the hash (cuts equal up to a positive factor, whatever their senses; empty cuts by
// their triviality; also by the test that writes nothing), forced duplicates, cuts that bypass
// the test, and the column index itself.
#include <gtest/gtest.h>

#include <algorithm>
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
    // The test that writes nothing (for a list others read meanwhile) answers the same.
    int32_t heldat = -2;
    EXPECT_EQ(cutlistholds(&list, cut, &heldat), c.dup);
    EXPECT_EQ(heldat, c.pos);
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

// Pruning to fewer columns and dropping the outer-approximation cuts keep the order of the
// others; the mark follows its cut, the nonzero count is recounted and the column index goes. A
// list that owns no records only renumbers the positions of its cuts.
TEST_F(CutList, PruneAndDropKeepTheOrderOfTheRest) {
  const struct {
    std::vector<int32_t> ind;
    int32_t type;
  } rows[] = {{{0, 1}, CUT_MIR}, {{2, 7}, CUT_MIR}, {{1, 3}, CUT_OA}, {{4}, CUT_MIR},
              {{3, 5}, CUT_MIR}, {{0, 6}, CUT_OA}};
  const struct {
    const char *name;
    int32_t limit;   // -1: drop the outer-approximation cuts instead
    int32_t removed;
    int32_t mark;
    std::vector<int32_t> kept;  // positions before
    int32_t newmark;
  } cases[] = {
      {"six columns", 6, -1, 2, {0, 2, 3, 4}, 1},
      {"column 3 removed", 8, 3, 4, {0, 1, 3, 5}, 3},
      {"mark on a dropped cut", 8, 4, 3, {0, 1, 2, 4, 5}, 3},
      {"nothing dropped", 8, -1, 6, {0, 1, 2, 3, 4, 5}, 6},
      {"outer approximation", -1, -1, 3, {0, 1, 3, 4}, 2},
  };
  for (const auto &c : cases) {
    for (int refers = 0; refers < 2; ++refers) {
      SCOPED_TRACE(testing::Message() << c.name << (refers != 0 ? ", refers only" : ""));
      std::vector<mipcut *> made;
      for (const auto &r : rows) {
        mipcut *cut = make(r.ind, std::vector<double>(r.ind.size(), 1.0), 1.0, '<', r.type);
        made.push_back(cut);
        ASSERT_EQ(cutlistappend(env, &list, cut, 0, nullptr), 0);
        cut->listpos = refers != 0 ? list.count - 1 : -1;
      }
      ASSERT_EQ(cutlistcsr(env, &list, 8), 0);
      list.mark = c.mark;
      if (c.limit < 0) {
        cutlistdropoa(env, &list, refers);
      } else {
        cutlistprunecols(env, &list, c.limit, c.removed, refers);
      }
      ASSERT_EQ(list.count, static_cast<int32_t>(c.kept.size()));
      int64_t nnz = 0;
      for (size_t k = 0; k < c.kept.size(); ++k) {
        EXPECT_EQ(list.cuts[k], made[static_cast<size_t>(c.kept[k])]);
        if (refers != 0) {
          EXPECT_EQ(list.cuts[k]->listpos, static_cast<int32_t>(k));
        }
        nnz += list.cuts[k]->nnz;
      }
      EXPECT_EQ(list.nnz, nnz);
      EXPECT_EQ(list.mark, c.newmark);
      const bool dropped = c.kept.size() != made.size();
      EXPECT_EQ(list.ncovered, dropped ? 0 : 6);
      if (refers != 0) {
        // The records are the caller's: the dropped ones lost their position.
        for (size_t k = 0; k < made.size(); ++k) {
          const int32_t pos = static_cast<int32_t>(k);
          const bool kept = std::find(c.kept.begin(), c.kept.end(), pos) != c.kept.end();
          if (!kept) {
            EXPECT_EQ(made[k]->listpos, -1);
          }
          cutfree(env, &made[k]);
        }
        list.count = 0;
      }
      cutlistclear(env, &list);
    }
  }
}

// The violation test works on the row as first given with an absolute tolerance, and can leave
// out the cuts that are LP rows.
TEST_F(CutList, ViolatedMeasuresTheRowAsGiven) {
  // 1000 x0 + 1000 x1 <= 1000 (normalised, the stored row is about 0.7 x0 + 0.7 x1 <= 0.7) and
  // x2 = 1 as an equation.
  mipcut *wide = make({0, 1}, {1000.0, 1000.0}, 1000.0);
  cutnormalize(wide, nullptr);
  mipcut *eq = make({2}, {1.0}, 1.0, '=');
  cutnormalize(eq, nullptr);
  ASSERT_EQ(cutlistappend(env, &list, wide, 0, nullptr), 0);
  ASSERT_EQ(cutlistappend(env, &list, eq, 0, nullptr), 0);
  const double tol = 1e-6;
  const struct {
    const char *name;
    std::vector<double> x;
    int inlp;  // the wide cut is an LP row
    int all;
    int inactive;
  } cases[] = {
      {"both hold", {0.5, 0.5, 1.0}, 0, 0, 0},
      {"wide row over by 5e-6 as given", {0.5, 0.5 + 5e-9, 1.0}, 0, 1, 1},
      {"wide row over by 5e-7 as given", {0.5, 0.5 + 5e-10, 1.0}, 0, 0, 0},
      {"equation below by 2e-6", {0.0, 0.0, 1.0 - 2e-6}, 0, 1, 1},
      {"equation above by 5e-7", {0.0, 0.0, 1.0 + 5e-7}, 0, 0, 0},
      {"wide row violated, in the LP", {0.5, 0.5 + 5e-9, 1.0}, 1, 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    wide->listpos = c.inlp != 0 ? 0 : -1;
    EXPECT_EQ(cutlistviolated(&list, 0, c.x.data(), tol), c.all);
    EXPECT_EQ(cutlistviolated(&list, 1, c.x.data(), tol), c.inactive);
  }
}

}  // namespace
