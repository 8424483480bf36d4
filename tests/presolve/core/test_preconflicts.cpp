// The conflict pair store: pending pairs, merges into per-event lists, duplicates, removed and
// marked columns, appended columns, the size budget, and a random sequence of operations
// against a plain set of pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "preharness.h"
#include "presolve/core/preconflicts.h"

namespace zelvon::test {
namespace {

// Checks that pairs of column codes, added one at a time, end up in the right partner lists. A
// code is a column j or its complement ~j, standing for event 2j or 2j + 1. Adding only appends to
// the pending arrays; a merge files the pending pairs under both events in adjbeg and adj, leaves
// out those of removed or marked columns and releases the marks. The lists therefore lag behind
// the adds until a merge. The fixture wraps these calls, and the last test replays random ones on
// plain sets.
premodeldef binaries(int n) {
  premodeldef d;
  d.obj.assign(n, 1.0);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.types.assign(n, 'B');
  d.rows = {std::vector<double>(n, 1.0)};
  d.senses = {'<'};
  d.rhs = {2.0};
  return d;
}

// The store, with its working model.
class storefix {
 public:
  // The checks are EXPECT because a failed ASSERT returns from the function, which a constructor
  // does not allow.
  explicit storefix(int n) : pm_(binaries(n)), pw_(pm_.model(), 1) {
    EXPECT_EQ(pw_.rc(), 0);
    EXPECT_EQ(prextranew(env(), w()), 0);
  }
  prewmodel *w() const { return pw_.w(); }
  ZLVenv *env() const { return pw_.w()->env; }
  preconflicts *s() const { return pw_.w()->conflicts; }
  workctr *work() { return pw_.work(); }
  void add(int32_t a, int32_t b) {
    // Starts at -1 so that a flag left unwritten fails as well. A refused pair also fails here,
    // which is why the budget test calls preconfladd itself.
    int full = -1;
    ASSERT_EQ(preconfladd(env(), w(), s(), a, b, &full, work()), 0);
    EXPECT_EQ(full, 0);
  }
  // Returns the number of new list entries, not of pairs: an ordinary new pair gives 2.
  int64_t merge() {
    int64_t added = -1;
    EXPECT_EQ(preconflmerge(env(), w(), s(), &added, work()), 0);
    return added;
  }
  std::vector<int32_t> list(int64_t event) const {
    const preconflicts *c = s();
    // There is no list to read before the first filled merge, after one that leaves nothing, or
    // for a column appended since the last merge; all of these read as empty.
    if (c->adjbeg == nullptr || event >= 2 * int64_t{c->ncolsm}) return {};
    return std::vector<int32_t>(c->adj + c->adjbeg[event], c->adj + c->adjbeg[event + 1]);
  }

 private:
  // Must stay ahead of pw_, which is built on its model: members are constructed in this order and
  // destroyed in reverse.
  premodel pm_;
  prework pw_;
};

TEST(PreConflicts, CreatedEmptyWithTheWorkingModel) {
  storefix f(4);
  const preconflicts *c = f.s();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ncolsm, 0);
  EXPECT_EQ(c->npend, 0);
  EXPECT_EQ(c->nmarks, 0);
  EXPECT_EQ(c->adjbeg, nullptr);
  EXPECT_EQ(f.merge(), 0);
  EXPECT_EQ(c->adjbeg, nullptr);
}

TEST(PreConflicts, PairIsOrderedAndFiledUnderBothEvents) {
  storefix f(8);
  f.add(5, ~3);
  ASSERT_EQ(f.s()->npend, 1);
  // The smaller code goes first by signed value: ~3 is -4, below 5, although it was given second.
  EXPECT_EQ(f.s()->penda[0], ~3);
  EXPECT_EQ(f.s()->pendb[0], 5);
  EXPECT_EQ(f.merge(), 2);
  EXPECT_EQ(f.s()->npend, 0);
  EXPECT_EQ(f.s()->ncolsm, 8);
  // ~3 is event 2 * 3 + 1 = 7 and 5 is event 2 * 5 = 10, and each list holds the other code.
  EXPECT_EQ(f.list(7), std::vector<int32_t>{5});
  EXPECT_EQ(f.list(10), std::vector<int32_t>{~3});
  EXPECT_EQ(f.s()->adjbeg[16], 2);
  for (int64_t e = 0; e < 16; ++e) {
    if (e != 7 && e != 10) {
      EXPECT_TRUE(f.list(e).empty()) << e;
    }
  }
}

TEST(PreConflicts, DuplicatesCountOnce) {
  storefix f(8);
  f.add(1, 2);
  f.add(2, 1);
  EXPECT_EQ(f.merge(), 2);
  EXPECT_EQ(f.list(2), std::vector<int32_t>{2});
  EXPECT_EQ(f.list(4), std::vector<int32_t>{1});
  // The same pair again in a later merge adds nothing.
  f.add(1, 2);
  f.add(1, ~6);
  EXPECT_EQ(f.merge(), 2);
  // The known partner keeps its place and the new one follows it.
  EXPECT_EQ(f.list(2), (std::vector<int32_t>{2, ~6}));
  EXPECT_EQ(f.list(13), std::vector<int32_t>{1});
}

TEST(PreConflicts, RemovedAndMarkedColumnsLoseTheirPairs) {
  storefix f(8);
  f.add(0, 1);
  f.add(2, ~3);
  f.w()->colcnt[1] = -2;  // removed before the merge
  EXPECT_EQ(f.merge(), 2);
  EXPECT_TRUE(f.list(0).empty());
  EXPECT_EQ(f.list(4), std::vector<int32_t>{~3});
  // A mark with nothing pending empties both lists of the column and is released.
  ASSERT_EQ(preconflmark(f.env(), f.w(), f.s(), 3), 0);
  EXPECT_EQ(f.s()->nmarks, 8);
  EXPECT_EQ(f.merge(), 0);
  EXPECT_EQ(f.s()->nmarks, 0);
  EXPECT_EQ(f.s()->marks, nullptr);
  // Event 4 belongs to column 2, which is unmarked but loses its only partner ~3.
  EXPECT_TRUE(f.list(4).empty());
  EXPECT_TRUE(f.list(7).empty());
  // Nothing left: the adjacency goes.
  EXPECT_EQ(f.s()->adjbeg, nullptr);
  EXPECT_EQ(f.s()->ncolsm, 0);
}

TEST(PreConflicts, AppendedColumnsGetEmptyLists) {
  storefix f(4);
  f.add(0, ~1);
  EXPECT_EQ(f.merge(), 2);
  ASSERT_EQ(preaddcols(f.env(), f.w(), 3), 0);
  // ~6 is event 13, beyond the 8 events of the merged lists, so the next merge has to widen them
  // to 14.
  f.add(~6, 2);
  EXPECT_EQ(f.merge(), 2);
  EXPECT_EQ(f.s()->ncolsm, 7);
  EXPECT_EQ(f.list(0), std::vector<int32_t>{~1});
  EXPECT_EQ(f.list(3), std::vector<int32_t>{0});
  EXPECT_EQ(f.list(4), std::vector<int32_t>{~6});
  EXPECT_EQ(f.list(13), std::vector<int32_t>{2});
  for (int64_t e : {8, 9, 10, 11, 12}) EXPECT_TRUE(f.list(e).empty()) << e;
  EXPECT_EQ(f.s()->adjbeg[14], 4);
}

TEST(PreConflicts, MarkSizeGrowsAndZeroes) {
  storefix f(4);
  preconflicts *c = f.s();
  ASSERT_EQ(preconflmarksize(f.env(), 0, c), 0);
  EXPECT_EQ(c->marks, nullptr);
  ASSERT_EQ(preconflmarksize(f.env(), 3, c), 0);
  c->marks[2] = 1;
  ASSERT_EQ(preconflmarksize(f.env(), 6, c), 0);
  EXPECT_EQ(c->nmarks, 6);
  // Growth keeps the mark on column 2 and clears the new bytes. A stray nonzero byte would count
  // as a mark and cost that column its pairs.
  EXPECT_EQ(std::vector<uint8_t>(c->marks, c->marks + 6), (std::vector<uint8_t>{0, 0, 1, 0, 0, 0}));
}

TEST(PreConflicts, BudgetBoundsTheStore) {
  struct budgetcase {
    int presolve;
    int clique;
    double factor;
    double constant;
  };
  // Either parameter at 2 is enough for the larger factor and constant.
  for (const budgetcase &b : {budgetcase{-1, -1, 100, 1e6}, budgetcase{1, 1, 100, 1e6},
                              budgetcase{2, -1, 500, 1e7}, budgetcase{-1, 2, 500, 1e7}}) {
    storefix f(5);
    ZLVenv *env = f.env();
    env->par[P_Presolve].i = b.presolve;
    env->par[P_ZELV_PAR_PRECLIQUE].i = b.clique;
    const prewmodel *w = f.w();
    // With nothing deleted, 5 columns in one full row give 5 + 2 * 5 + 2 * 1 = 17, so the first
    // case allows 100 * 17 + 1e6 = 1001700.
    const double size = static_cast<double>(w->nnz) + 2.0 * (w->ncols - w->ndelcols) +
                        2.0 * (w->nrows - w->ndelrows);
    double budget = 0;
    EXPECT_EQ(preconflfull(env, w, f.s(), &budget), 0);
    EXPECT_EQ(budget, b.factor * size + b.constant);
    // Fakes the count without filling the arrays. Exactly the budget is not yet full; one more is.
    f.s()->npend = static_cast<int64_t>(budget);
    EXPECT_EQ(preconflfull(env, w, f.s(), nullptr), 0);
    f.s()->npend += 1;
    EXPECT_EQ(preconflfull(env, w, f.s(), nullptr), 1);
    int full = 0;
    // A full store is no error: the call returns 0, raises the flag and leaves the pair out, so
    // the count stays put.
    ASSERT_EQ(preconfladd(env, w, f.s(), 0, 1, &full, f.work()), 0);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(f.s()->npend, static_cast<int64_t>(budget) + 1);
    // No pairs stand behind the faked count, so it returns to 0 before the fixture is torn down.
    f.s()->npend = 0;
  }
}

TEST(PreConflicts, FlushWaitsForManyPendingPairs) {
  storefix f(200);
  // The second code depends only on k % 200, so these are 200 distinct pairs, 50 times each. The
  // flush threshold counts pending entries with their duplicates: 10000 wait, 10001 are merged.
  for (int k = 0; k < 10000; ++k) f.add(k % 200, ~((k * 7 + 1) % 200));
  ASSERT_EQ(preconflflush(f.env(), f.w(), f.s(), f.work()), 0);
  EXPECT_EQ(f.s()->npend, 10000);
  f.add(0, 1);
  ASSERT_EQ(preconflflush(f.env(), f.w(), f.s(), f.work()), 0);
  EXPECT_EQ(f.s()->npend, 0);
  EXPECT_GT(f.s()->ncolsm, 0);
}

// Random adds, merges, removals, marks and appended columns against a plain set of pairs: after
// every merge each event lists exactly the partners of its live pairs, once each, and added
// counts the new entries.
TEST(PreConflicts, RandomOperationsMatchPlainPairs) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    storefix f(10);
    std::mt19937 rng(seed);
    std::set<std::pair<int32_t, int32_t>> pairs, pend;
    std::set<int32_t> marks;
    for (int step = 0; step < 120; ++step) {
      prewmodel *w = f.w();
      const int op = static_cast<int>(rng() % 10);
      const int32_t n = w->ncols;
      auto code = [&] {
        const int32_t c = static_cast<int32_t>(rng() % n);
        return rng() % 2 ? c : ~c;
      };
      if (op < 6) {
        const int32_t a = code();
        const int32_t b = code();
        f.add(a, b);
        // Ordered by value, so that a pair and its reverse are one element, as in the store.
        pend.insert({std::min(a, b), std::max(a, b)});
      } else if (op == 6) {
        const int32_t c = static_cast<int32_t>(rng() % n);
        w->colcnt[c] = -2;
      } else if (op == 7) {
        const int32_t c = static_cast<int32_t>(rng() % n);
        ASSERT_EQ(preconflmark(f.env(), w, f.s(), c), 0);
        // A mark also hits pairs added after it, up to the next merge; from then on the column can
        // gain pairs again, unlike a removed one.
        marks.insert(c);
      } else if (op == 8 && n < 16) {
        ASSERT_EQ(preaddcols(f.env(), w, 1), 0);
      } else {
        auto live = [&](int32_t code) {
          const int32_t c = code >= 0 ? code : ~code;
          return w->colcnt[c] >= 0 && marks.count(c) == 0;
        };
        std::set<std::pair<int32_t, int32_t>> next;
        int64_t fresh = 0;
        for (const auto &p : pairs) {
          if (live(p.first) && live(p.second)) next.insert(p);
        }
        for (const auto &p : pend) {
          // A pair of one code with itself sits once in one list.
          if (live(p.first) && live(p.second) && next.insert(p).second) {
            // Old survivors are already in next, so a pair added again counts nothing.
            fresh += p.first == p.second ? 1 : 2;
          }
        }
        const int64_t added = f.merge();
        pairs = next;
        pend.clear();
        marks.clear();
        std::map<int64_t, std::multiset<int32_t>> want;
        for (const auto &[a, b] : pairs) {
          want[preconflevent(a)].insert(b);
          if (a != b) want[preconflevent(b)].insert(a);
        }
        const preconflicts *c = f.s();
        for (int64_t e = 0; e < 2 * int64_t{c->ncolsm}; ++e) {
          std::vector<int32_t> got = f.list(e);
          std::vector<int32_t> live;
          for (int32_t x : got) {
            const int32_t col = x >= 0 ? x : ~x;
            // Entries of removed columns are skipped, so the store may still hold them. Those of
            // marked columns are not, and must be gone.
            if (w->colcnt[col] >= 0 && w->colcnt[e / 2] >= 0) live.push_back(x);
          }
          std::multiset<int32_t> have(live.begin(), live.end());
          ASSERT_EQ(have, want[e]) << "seed " << seed << " step " << step << " event " << e;
        }
        EXPECT_EQ(added, fresh) << "seed " << seed << " step " << step;
        EXPECT_EQ(c->nmarks, 0);
        EXPECT_EQ(c->npend, 0);
      }
    }
  }
}

}  // namespace
}  // namespace zelvon::test
