// Row sets: queued additions and removal marks applied by one synchronisation, against a plain
// list of rows as the reference, with the column lists checked after every synchronisation.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mip/search/miprowset.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

struct refrow {
  std::vector<int32_t> ind;
  std::vector<double> val;
  int32_t kind;
  double rhs;
  int32_t tag;
};

class RowSets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    workctrinit(&wc, 0);
  }
  void TearDown() override {
    miprowsetfree(env, &set);
    ZLVfreeenv(env);
  }

  void make(int32_t ncols, int colcoefs, int tags) {
    ASSERT_EQ(miprowsetnew(env, &set, ncols, colcoefs, tags), 0);
    ASSERT_NE(set, nullptr);
  }
  void add(const refrow &r) {
    ASSERT_EQ(miprowsetadd(env, set, static_cast<int32_t>(r.ind.size()), r.ind.data(),
                           r.val.data(), r.kind, r.rhs, r.tag, &wc),
              0);
  }
  void sync() { ASSERT_EQ(miprowsetsync(env, set, &wc), 0); }

  // The set holds exactly the reference rows, and its column lists list exactly their entries
  // below the column count, in increasing row order, within each column's slots.
  void expectmatches(const std::vector<refrow> &ref, int32_t ncols) {
    ASSERT_EQ(miprowsetlen(set), static_cast<int32_t>(ref.size()));
    ASSERT_EQ(set->npend, 0);
    ASSERT_EQ(set->nremove, 0);
    int64_t nnz = 0;
    const bool tags = set->tag != nullptr;
    for (size_t r = 0; r < ref.size(); ++r) {
      double rhs;
      int32_t len, kind, tag;
      const int32_t *ind;
      const double *val;
      miprowsetrow(set, static_cast<int32_t>(r), &rhs, &len, &ind, &val, &kind, &tag);
      ASSERT_EQ(len, static_cast<int32_t>(ref[r].ind.size())) << "row " << r;
      EXPECT_EQ(rhs, ref[r].rhs);
      EXPECT_EQ(kind, ref[r].kind);
      EXPECT_EQ(tag, tags ? ref[r].tag : -1);
      EXPECT_GE(set->mark[r], 0);
      for (int32_t q = 0; q < len; ++q) {
        ASSERT_EQ(ind[q], ref[r].ind[q]);
        ASSERT_EQ(val[q], ref[r].val[q]);
      }
      nnz += len;
    }
    ASSERT_EQ(miprowsetnnz(set), nnz);
    if (ncols < 0) {
      EXPECT_EQ(set->colbeg, nullptr);
      return;
    }
    for (int32_t k = 0; k < ncols; ++k) {
      std::vector<std::pair<int32_t, double>> want;
      for (size_t r = 0; r < ref.size(); ++r) {
        for (size_t q = 0; q < ref[r].ind.size(); ++q) {
          if (ref[r].ind[q] == k) want.push_back({static_cast<int32_t>(r), ref[r].val[q]});
        }
      }
      int32_t count;
      const int32_t *rows;
      const double *val;
      miprowsetcol(set, k, &count, &rows, &val);
      ASSERT_EQ(count, static_cast<int32_t>(want.size())) << "column " << k;
      ASSERT_LE(set->colbeg[k] + count, set->colbeg[k + 1]) << "column " << k;
      EXPECT_EQ(val == nullptr, set->colval == nullptr);
      for (int32_t q = 0; q < count; ++q) {
        ASSERT_EQ(rows[q], want[q].first) << "column " << k;
        if (val != nullptr) {
          ASSERT_EQ(val[q], want[q].second) << "column " << k;
        }
      }
    }
  }

  ZLVenv *env = nullptr;
  miprowset *set = nullptr;
  workctr wc;
};

// Random adds, marks and synchronisations, with and without column coefficients and tags, over
// row lengths that use both the in-place update (short rows) and the full layout (long rows).
TEST_F(RowSets, RandomSequencesMatchTheReference) {
  struct config {
    int32_t ncols;
    int colcoefs, tags, maxlen;
  } configs[] = {{30, 1, 1, 3}, {30, 0, 0, 3}, {12, 1, 0, 12}, {40, 0, 1, 20}, {0, 1, 1, 4},
                 {-1, 0, 1, 5}};
  for (const config &c : configs) {
    SCOPED_TRACE("columns " + std::to_string(c.ncols) + " maxlen " + std::to_string(c.maxlen));
    std::mt19937 rng(17 + c.ncols + c.maxlen);
    miprowsetfree(env, &set);
    make(c.ncols, c.colcoefs, c.tags);
    std::vector<refrow> ref;
    const int32_t span = std::max(c.ncols, 8) + 3;  // some indices lie beyond the lists
    for (int round = 0; round < 60; ++round) {
      std::vector<refrow> pending;
      std::vector<char> marked(ref.size(), 0);
      const int adds = static_cast<int>(rng() % 6);
      const int marks = ref.empty() ? 0 : static_cast<int>(rng() % 4);
      for (int a = 0; a < adds; ++a) {
        refrow r;
        const int len = static_cast<int>(rng() % (c.maxlen + 1));
        std::vector<char> used(static_cast<size_t>(span), 0);
        for (int q = 0; q < len; ++q) {
          const int32_t k = static_cast<int32_t>(rng() % span);
          if (used[k] != 0) continue;
          used[k] = 1;
          r.ind.push_back(k);
          r.val.push_back(static_cast<double>(rng() % 19) - 9.0);
        }
        r.kind = static_cast<int32_t>(rng() % 2);
        r.rhs = static_cast<double>(rng() % 100);
        r.tag = static_cast<int32_t>(rng() % 50);
        add(r);
        pending.push_back(r);
      }
      for (int k = 0; k < marks; ++k) {
        const int32_t r = static_cast<int32_t>(rng() % ref.size());
        ASSERT_EQ(miprowsetmark(env, set, r), 0);
        marked[r] = 1;
      }
      sync();
      std::vector<refrow> next;
      for (size_t r = 0; r < ref.size(); ++r) {
        if (marked[r] == 0) next.push_back(ref[r]);
      }
      next.insert(next.end(), pending.begin(), pending.end());
      ref = next;
      ASSERT_NO_FATAL_FAILURE(expectmatches(ref, c.ncols));
    }
    EXPECT_GT(wc.work, 0.0);
  }
}

// The edge cases of the calling order: nothing pending, a row marked twice, a mark and an add
// in one synchronisation, removing everything, indices beyond the column count and empty rows.
TEST_F(RowSets, EdgeCases) {
  make(4, 1, 0);
  sync();
  EXPECT_EQ(miprowsetlen(set), 0);
  const refrow a{{0, 2}, {1.0, 2.0}, 0, 5.0, 0};
  const refrow b{{1, 7}, {3.0, 4.0}, 1, 6.0, 0};
  const refrow empty{{}, {}, 0, 2.5, 0};
  add(a);
  add(b);
  sync();
  ASSERT_NO_FATAL_FAILURE(expectmatches({a, b}, 4));
  // Marked twice, queued once; the row added in the same synchronisation comes after the rest.
  ASSERT_EQ(miprowsetmark(env, set, 0), 0);
  ASSERT_EQ(miprowsetmark(env, set, 0), 0);
  EXPECT_EQ(set->nremove, 1);
  add(empty);
  sync();
  ASSERT_NO_FATAL_FAILURE(expectmatches({b, empty}, 4));
  // Column 7 lies beyond the lists: stored in the row, listed nowhere.
  int32_t count;
  miprowsetcol(set, 1, &count, nullptr, nullptr);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(miprowsetmark(env, set, 0), 0);
  ASSERT_EQ(miprowsetmark(env, set, 1), 0);
  sync();
  ASSERT_NO_FATAL_FAILURE(expectmatches({}, 4));
  // Without tags every row reports -1; without column coefficients no coefficient array.
  miprowsetfree(env, &set);
  make(4, 0, 0);
  add(a);
  sync();
  int32_t tag = 0;
  miprowsetrow(set, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &tag);
  EXPECT_EQ(tag, -1);
  const double *val = &a.rhs;
  miprowsetcol(set, 0, nullptr, nullptr, &val);
  EXPECT_EQ(val, nullptr);
}

// 129 rows between synchronisations grow the pending arrays once, to 256; the rows then fill
// the row arrays beyond their first capacity.
TEST_F(RowSets, PendingArraysGrowGeometrically) {
  make(3, 1, 1);
  std::vector<refrow> ref;
  for (int r = 0; r < 129; ++r) {
    ref.push_back({{r % 3}, {1.0 + r}, 0, static_cast<double>(r), r});
    add(ref.back());
  }
  EXPECT_EQ(set->pendcap, 256);
  sync();
  EXPECT_EQ(set->rowcap, 256);
  ASSERT_NO_FATAL_FAILURE(expectmatches(ref, 3));
}

}  // namespace
