// The change queue against a reference model: marks, compactions, growth, deletions and the
// neighbourhood drains.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "preharness.h"

namespace zelvon::test {
namespace {

// Drives the change queue's row and column lists through scripted and random sequences on small
// random LPs, where about one entry in five is nonzero. Marks gather between compactions, a
// compaction filters the selected level's list down to its marked entries, and the query calls
// hand back a pointer and a length to compare. A level's first compaction only arms it, so tests
// that want a short list compact, mark and compact again. The random test repeats each operation
// on plain vectors and demands the same entries in the same order.
premodeldef gridlp(int n, int m, uint32_t seed) {
  std::mt19937 rng(seed);
  premodeldef d;
  for (int j = 0; j < n; ++j) {
    d.obj.push_back(1);
    d.lb.push_back(0);
    d.ub.push_back(10);
  }
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(n, 0.0);
    for (int j = 0; j < n; ++j) {
      if (rng() % 5 == 0) row[j] = 1.0 + static_cast<double>(rng() % 3);
    }
    d.rows.push_back(row);
    d.senses.push_back('<');
    d.rhs.push_back(100);
  }
  return d;
}

std::vector<int32_t> listof(const int32_t *list, int32_t n) { return {list, list + n}; }

TEST(PreChangeQueue, FreshQueueAndFirstCompaction) {
  premodel pm(gridlp(12, 9, 3));
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prechgq *q = w->chgq;
  for (int level : {0, 1, 2}) {
    preqsetlevel(q, level);
    int32_t nr = 0;
    const int32_t *rl = nullptr;
    preqrows(q, &nr, &rl);
    EXPECT_EQ(nr, 9);
    int32_t nc = 0;
    const int32_t *cl = nullptr;
    preqcols(q, &nc, &cl);
    EXPECT_EQ(nc, 12);
  }
  preqsetlevel(q, 1);
  premarkrow(q, 3);
  preqcompact(q, w);  // only arms
  int32_t nr = 0;
  const int32_t *rl = nullptr;
  preqrows(q, &nr, &rl);
  EXPECT_EQ(nr, 9);
  // Row 3 was marked before the level was armed, which left no lasting mark, so it drops out
  // below. Row 5 counts once, and the result is 2, 5 rather than 5, 2 because compaction filters
  // the old list 0 to 8 in its own order.
  premarkrow(q, 5);
  premarkrow(q, 5);
  premarkrow(q, 2);
  premarkcol(q, 7);
  preqcompact(q, w);
  preqrows(q, &nr, &rl);
  EXPECT_EQ(listof(rl, nr), (std::vector<int32_t>{2, 5}));
  int32_t nc = 0;
  const int32_t *cl = nullptr;
  preqcols(q, &nc, &cl);
  EXPECT_EQ(listof(cl, nc), (std::vector<int32_t>{7}));
  // Level 2 was never compacted: it still lists everything.
  preqsetlevel(q, 2);
  preqrows(q, &nr, &rl);
  EXPECT_EQ(nr, 9);
}

// Reference: per level the current and deferred lists and the two flag bits of every row.
struct reference {
  // What preqrows must return, in order. Rows deleted since the last compaction are still in it.
  std::vector<int32_t> cur[3];
  // Rows marked after arming while not listed; preqrowsext must return cur followed by these.
  std::vector<int32_t> ext[3];
  std::vector<bool> listed[3];
  std::vector<bool> marked[3];
  bool armed[3] = {false, false, false};

  explicit reference(int32_t m) {
    for (int l = 0; l < 3; ++l) {
      for (int32_t i = 0; i < m; ++i) cur[l].push_back(i);
      // Levels 1 and 2 start with every row listed, so an early mark adds no second copy. Level 0
      // takes no marks, and its bit values are never read.
      listed[l].assign(m, l > 0);
      marked[l].assign(m, false);
    }
  }
  void mark(int32_t i) {
    for (int l = 1; l <= 2; ++l) {
      if (!listed[l][i] && !marked[l][i]) {
        if (armed[l]) {
          ext[l].push_back(i);
        } else {
          cur[l].push_back(i);
          listed[l][i] = true;
        }
      }
      // Set for a listed row too, as this bit is what keeps it at the next compaction. On an armed
      // level, marking a listed row 4 twice leaves one entry in cur and none in ext.
      if (armed[l]) marked[l][i] = true;
    }
  }
  void compact(int l, const prewmodel *w) {
    if (!armed[l]) {
      armed[l] = true;
      return;
    }
    std::vector<int32_t> all = cur[l];
    all.insert(all.end(), ext[l].begin(), ext[l].end());
    std::vector<int32_t> kept;
    for (int32_t i : all) {
      // A deleted row leaves the list with its bits untouched, so the listed or marked bit still
      // set keeps later marks from adding it again.
      if (w->rowcnt[i] < 0) continue;
      if (l == 0) {
        kept.push_back(i);
      } else if (marked[l][i]) {
        listed[l][i] = true;
        marked[l][i] = false;
        kept.push_back(i);
      } else {
        // Clearing the bit lets a later mark append the row again, through ext.
        listed[l][i] = false;
      }
    }
    cur[l] = kept;
    ext[l].clear();
  }
  void grow() {
    const int32_t i = static_cast<int32_t>(listed[0].size());
    for (int l = 0; l < 3; ++l) {
      listed[l].push_back(false);
      marked[l].push_back(false);
    }
    // Level 0 lists a new row at once; the mark then files it at levels 1 and 2, in ext where
    // armed and in cur otherwise.
    cur[0].push_back(i);
    mark(i);
  }
};

TEST(PreChangeQueue, RandomSequencesMatchTheReference) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    premodel pm(gridlp(30, 25, seed));
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    ZLVenv *env = w->env;
    prechgq *q = w->chgq;
    std::mt19937 rng(seed * 7 + 1);
    reference ref(w->nrows);
    for (int step = 0; step < 400; ++step) {
      const int op = static_cast<int>(rng() % 6);
      if (op <= 2) {
        const int32_t i = static_cast<int32_t>(rng() % w->nrows);
        premarkrow(q, i);
        ref.mark(i);
      } else if (op == 3) {
        const int l = static_cast<int>(rng() % 3);
        preqsetlevel(q, l);
        preqcompact(q, w);
        ref.compact(l, w);
      } else if (op == 4 && w->nrows < 60) {
        ASSERT_EQ(preaddrows(env, w, 1), 0);
        ref.grow();
      } else {
        const int32_t i = static_cast<int32_t>(rng() % w->nrows);
        // The reference is not told of a deletion: it reads rowcnt at its next compaction, and
        // until then the queue's lists must not change either.
        if (w->rowcnt[i] >= 0) predelrow(w, i);
      }
      for (int l = 0; l < 3; ++l) {
        preqsetlevel(q, l);
        int32_t n = 0;
        const int32_t *list = nullptr;
        preqrows(q, &n, &list);
        ASSERT_EQ(listof(list, n), ref.cur[l]) << "seed " << seed << " step " << step << " level " << l;
        preqrowsext(q, &n, &list);
        std::vector<int32_t> all = ref.cur[l];
        all.insert(all.end(), ref.ext[l].begin(), ref.ext[l].end());
        ASSERT_EQ(listof(list, n), all) << "seed " << seed << " step " << step;
      }
    }
  }
}

// Brute-force neighbourhoods: rows within distance 1 of the level's changes.
TEST(PreChangeQueue, DrainsMatchBruteForceOrAreDense) {
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    premodel pm(gridlp(60, 50, seed));
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    prechgq *q = w->chgq;
    std::mt19937 rng(seed);
    preqsetlevel(q, 1);
    // Arms the level, so that the second compaction leaves just the marked rows and columns as
    // seeds.
    preqcompact(q, w);
    const int k = 1 + static_cast<int>(rng() % 3);
    for (int t = 0; t < k; ++t) {
      premarkrow(q, static_cast<int32_t>(rng() % w->nrows));
      premarkcol(q, static_cast<int32_t>(rng() % w->ncols));
    }
    preqcompact(q, w);
    int32_t nr = 0;
    const int32_t *rl = nullptr;
    preqrows(q, &nr, &rl);
    int32_t nc = 0;
    const int32_t *cl = nullptr;
    preqcols(q, &nc, &cl);
    std::set<int32_t> expect(rl, rl + nr);
    for (int32_t p = 0; p < nc; ++p) {
      for (const prenode *e = w->colhead[cl[p]]; e != nullptr; e = e->nextincol) {
        // A deleted node stays in the column chain with a negative col and must not bring in its
        // row.
        if (e->col >= 0) expect.insert(e->row);
      }
    }
    int32_t n1 = 0;
    const int32_t *l1 = nullptr;
    preqrows1(q, w, &n1, &l1);
    std::set<int32_t> got(l1, l1 + n1);
    EXPECT_EQ(static_cast<size_t>(n1), got.size()) << "duplicates";
    if (static_cast<int32_t>(got.size()) == w->nrows) continue;  // the dense answer
    EXPECT_EQ(got, expect) << "seed " << seed;
    EXPECT_EQ(std::vector<int32_t>(l1, l1 + nr), std::vector<int32_t>(rl, rl + nr))
        << "the seed list comes first, in order";
  }
}

TEST(PreChangeQueue, DenseWhenTheChangeIsLarge) {
  premodel pm(gridlp(8, 8, 5));
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prechgq *q = w->chgq;
  preqsetlevel(q, 1);
  preqcompact(q, w);
  // Two changed rows out of 8 meet the limit exactly, 4 * 2 = 8, so equality must already give the
  // dense answer.
  premarkrow(q, 0);
  premarkrow(q, 1);
  preqcompact(q, w);
  int32_t n = 0;
  const int32_t *list = nullptr;
  preqrows1(q, w, &n, &list);  // 4 R = r: dense
  EXPECT_EQ(n, 8);
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(list[i], i);
}

TEST(PreChangeQueue, PurgeReturnsDeletedNodesOfPurgedRowsAndColumns) {
  premodel pm(gridlp(10, 10, 9));
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prechgq *q = w->chgq;
  preqsetlevel(q, 1);
  int32_t j = 0;
  while (w->colcnt[j] == 0) ++j;
  for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    if (e->col < 0) continue;
    // Deletes the node by hand: it stays chained in its row and its column, and only the counts
    // drop, which leaves the purge something to unlink.
    e->col = -1;
    --w->rowcnt[e->row];
  }
  w->colcnt[j] = 0;
  premarkcolrowspurge(q, w, j);  // nothing live is left: rows get no bits this way
  // The chain still holds the deleted nodes and so leads to their rows. These need the purge bit
  // as well as the column, because each node hangs in both chains.
  for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    premarkrow(q, e->row);
    q->rowflag[e->row] |= PREQ_PURGE;
  }
  premarkcolpurge(q, j);
  const int64_t free0 = w->nfree;
  preqpurge(q, w);
  EXPECT_EQ(w->colhead[j], nullptr);
  EXPECT_GT(w->nfree, free0);
  EXPECT_EQ(wcheck(w), "");
}

}  // namespace
}  // namespace zelvon::test
