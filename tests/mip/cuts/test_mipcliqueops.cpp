// Walks over the cliques of a literal (counts, marks, the first marked clique, the highest
// common clique, the neighbouring columns) against tables of hand-made cases and a brute-force
// scan of seeded random tables, before and after the clean; and the cliques of single rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "enumerate.h"
#include "searchenv.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

// Checks the clique table's walks against answers found without them: hand-written tables, a plain
// scan of the members, and the feasible points of small models. A literal is a column j, or ~j for
// its complement, so its sign tells the side. Clique c occupies members from beg[c] up to beg[c +
// 1]. Cliques added after the last clean are not indexed yet, so the walks are tried on tables
// that mix both kinds. The row tests instead fill a table of their own from the model's rows and
// free it themselves.
class CliqueWalks : public miptest::SearchEnv {
 protected:
  // A search on the model as it stands (no presolve), freed at tear-down.
  mipsearch *setup(const miptest::mipdef &d) { return setupsearch(d, "Presolve", 0); }
  // n free binaries, no rows: the table starts empty.
  mipsearch *freebinaries(int n) {
    miptest::mipdef d;
    for (int j = 0; j < n; ++j) d.addcol(1, 0, 1, 'B');
    return setup(d);
  }
};

// The cliques of lit from the highest down, by scanning the members.
std::vector<int32_t> scan(const mipcliquetab *t, int32_t lit) {
  std::vector<int32_t> out;
  // Downward order matters: callers take the first hit as the highest clique and compare whole
  // neighbour lists.
  for (int32_t c = t->count - 1; c >= 0; --c) {
    for (int64_t e = t->beg[c]; e < t->beg[c + 1]; ++e) {
      if (t->members[e] == lit) out.push_back(c);
    }
  }
  return out;
}

// Cliques 0: {0, 1, 2}, 1: {~0, 3}, 2: {0, ~3}, 3: {~1, ~2, 4}, 4: {0, 4}.
TEST_F(CliqueWalks, HandMadeTable) {
  mipsearch *s = freebinaries(5);
  mipcliquetab *t = s->cliques;
  const std::vector<std::vector<int32_t>> cliques = {
      {0, 1, 2}, {~0, 3}, {0, ~3}, {~1, ~2, 4}, {0, 4}};
  // Both passes expect the same answers. The first walks the indexed cliques 0 to 2 beside the
  // unindexed 3 and 4; the second cleans once more and walks the same table, so the clean must not
  // renumber them.
  for (int cleaned = 0; cleaned < 2; ++cleaned) {
    SCOPED_TRACE(cleaned);
    if (cleaned == 0) {
      // The first three indexed, the last two after the clean.
      for (size_t c = 0; c < cliques.size(); ++c) {
        ASSERT_EQ(
            mipaddclique(env, t, s, static_cast<int32_t>(cliques[c].size()), cliques[c].data(), 0),
            0);
        if (c == 2) {
          ASSERT_EQ(mipcliqueclean(env, t, &wc), 0);
        }
      }
      ASSERT_EQ(t->indexed, 3);
    } else {
      ASSERT_EQ(mipcliqueclean(env, t, &wc), 0);
    }
    ASSERT_EQ(t->count, 5);
    struct countcase {
      int32_t j, pos, neg;
    };
    for (const countcase &c : std::vector<countcase>{{0, 3, 1}, {1, 1, 1}, {3, 1, 1}, {4, 2, 0}}) {
      int32_t pos = -1;
      int32_t neg = -1;
      mipcliquecounts(t, c.j, &pos, &neg);
      EXPECT_EQ(pos, c.pos) << c.j;
      EXPECT_EQ(neg, c.neg) << c.j;
    }
    struct commoncase {
      int32_t a, b, want;
    };
    // Both literals must occur with the given sign: 0 and 3 share no clique, because clique 1
    // holds ~0 and clique 2 holds ~3. The answer is then -1.
    for (const commoncase &c : std::vector<commoncase>{
             {0, 4, 4}, {4, 0, 4}, {0, 1, 0}, {~0, 3, 1}, {0, 3, -1}, {~1, 4, 3}, {1, 4, -1}}) {
      EXPECT_EQ(mipcliquecommon(t, c.a, c.b, &wc), c.want) << c.a << " " << c.b;
    }
    // Marks: x0's cliques 4, 2, 0 take 7, ~x0's clique 1 takes -7; x4's cliques are 4 and 3.
    std::vector<int32_t> marks(5, 0);
    mipcliquemark(t, 0, 7, 1, 1, marks.data(), &wc);
    EXPECT_EQ(marks, (std::vector<int32_t>{7, -7, 7, 0, 7}));
    struct findcase {
      const char *what;
      int32_t j;
      int pos, neg;
      int found;
      // sign is 1 for a negative mark and 0 for a positive one; side is 0 when the clique was
      // reached through j and 1 through ~j. Both are -1 if no marked clique is found.
      int32_t sign, side;
    };
    const std::vector<findcase> finds = {
        {"x4: clique 4 first", 4, 1, 1, 1, 0, 0},
        {"x3 first: clique 1, marked -7", 3, 1, 1, 1, 1, 0},
        {"x3 alone: clique 1 holds x3, marked -7", 3, 1, 0, 1, 1, 0},
        {"~x3 alone: clique 2, marked 7", 3, 0, 1, 1, 0, 1},
        {"~x1: clique 3 unmarked", 1, 0, 1, 0, -1, -1},
        {"neither side asked", 0, 0, 0, 0, -1, -1},
    };
    for (const findcase &f : finds) {
      int32_t sign = 5;
      int32_t side = 5;
      EXPECT_EQ(mipcliquefindmark(t, marks.data(), f.j, f.pos, f.neg, &sign, &side, &wc), f.found)
          << f.what;
      EXPECT_EQ(sign, f.sign) << f.what;
      EXPECT_EQ(side, f.side) << f.what;
    }
    // Marking with 0 undoes the marks. Both sides have to be given again, or clique 1 would keep
    // its -7.
    mipcliquemark(t, 0, 0, 1, 1, marks.data(), &wc);
    EXPECT_EQ(marks, std::vector<int32_t>(5, 0));
    // Neighbours of x0: clique 4 gives x4 (1), clique 2 ~x3 (2), clique 0 x1, x2 (1); ~x0's
    // clique 1 gives x3, seen already.
    std::vector<int32_t> seen(5, 0);
    std::vector<int32_t> list(8, -1);
    // Entries are written from position at onwards, and at ends past the last one: 1 plus four
    // neighbours gives 5.
    int32_t at = 1;
    mipcliqueneighbours(t, 0, 1, 1, &at, list.data(), seen.data(), &wc);
    EXPECT_EQ(at, 5);
    EXPECT_EQ(std::vector<int32_t>(list.begin() + 1, list.begin() + at),
              (std::vector<int32_t>{4, 3, 1, 2}));
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 1, 2, 1}));
    // Columns already seen are skipped, so the old codes have to go before the next walk. On the
    // complement side of x1, clique 3 gives ~x2 the code 2 + 2 = 4 and x4 the code 1 + 2 = 3.
    std::fill(seen.begin(), seen.end(), 0);
    at = 0;
    mipcliqueneighbours(t, 1, 0, 1, &at, list.data(), seen.data(), &wc);
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + at), (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 4, 0, 3}));
  }
}

// Seeded random tables, part indexed and part added since the clean: every walk agrees with the
// scan of the members.
TEST_F(CliqueWalks, RandomTablesAgreeWithTheScan) {
  int checked = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const int n = 8;
    mipsearch *s = freebinaries(n);
    mipcliquetab *t = s->cliques;
    std::uniform_int_distribution<int> size(2, 4);
    std::uniform_int_distribution<int> col(0, n - 1);
    std::uniform_int_distribution<int> bit(0, 1);
    const int total = 12;
    // Varies how much is indexed: seed 5 cleans once five cliques are in, seed 13 gives 0 and
    // cleans the empty table, and seed 12 gives 12, which k never reaches, so nothing is cleaned.
    const int cleanat = static_cast<int>(seed % (total + 1));
    for (int k = 0; k < total; ++k) {
      if (k == cleanat) {
        ASSERT_EQ(mipcliqueclean(env, t, &wc), 0);
      }
      std::vector<int32_t> q;
      std::vector<char> used(n, 0);
      const int k2 = size(rng);
      while (static_cast<int>(q.size()) < k2) {
        const int j = col(rng);
        // A column enters a clique at most once, so j and ~j are never put in the same one.
        if (used[j] != 0) continue;
        used[j] = 1;
        q.push_back(bit(rng) != 0 ? j : ~j);
      }
      ASSERT_EQ(mipaddclique(env, t, s, static_cast<int32_t>(q.size()), q.data(), 0), 0);
    }
    const int32_t nc = t->count;
    std::vector<int32_t> marks(static_cast<size_t>(nc), 0);
    std::uniform_int_distribution<int> markv(-3, 3);
    for (int32_t c = 0; c < nc; ++c) marks[c] = bit(rng) != 0 ? markv(rng) : 0;
    for (int32_t j = 0; j < n; ++j) {
      const auto p = scan(t, j);
      const auto m = scan(t, ~j);
      int32_t pos = -1;
      int32_t neg = -1;
      mipcliquecounts(t, j, &pos, &neg);
      EXPECT_EQ(pos, static_cast<int32_t>(p.size()));
      EXPECT_EQ(neg, static_cast<int32_t>(m.size()));
      // The first marked clique, j's side first, from the highest down.
      for (int mode = 1; mode <= 3; ++mode) {
        const int wantpos = mode & 1;
        const int wantneg = (mode >> 1) & 1;
        int32_t sign = -2;
        int32_t side = -2;
        int want = 0;
        int32_t wsign = -1;
        int32_t wside = -1;
        // Stopping once want is set gives j's side priority: a marked clique of j wins even over a
        // higher-numbered one of ~j.
        for (int sd = 0; sd < 2 && want == 0; ++sd) {
          if ((sd == 0 ? wantpos : wantneg) == 0) continue;
          for (int32_t c : sd == 0 ? p : m) {
            if (marks[c] == 0) continue;
            want = 1;
            wsign = marks[c] < 0 ? 1 : 0;
            wside = sd;
            break;
          }
        }
        EXPECT_EQ(mipcliquefindmark(t, marks.data(), j, wantpos, wantneg, &sign, &side, &wc), want);
        EXPECT_EQ(sign, wsign);
        EXPECT_EQ(side, wside);
      }
      // Marks written for one literal side only.
      std::vector<int32_t> got(static_cast<size_t>(nc), 0);
      std::vector<int32_t> exp(static_cast<size_t>(nc), 0);
      mipcliquemark(t, j, 2, 0, 1, got.data(), &wc);
      for (int32_t c : m) exp[c] = -2;
      EXPECT_EQ(got, exp);
      // Neighbours and their codes: the walk's order decides the code of a column met twice.
      std::vector<int32_t> seen(n, 0);
      std::vector<int32_t> wseen(n, 0);
      std::vector<int32_t> list(n, -1);
      std::vector<int32_t> wlist;
      int32_t at = 0;
      mipcliqueneighbours(t, j, 1, 1, &at, list.data(), seen.data(), &wc);
      for (int sd = 0; sd < 2; ++sd) {
        for (int32_t c : sd == 0 ? p : m) {
          for (int64_t e = t->beg[c]; e < t->beg[c + 1]; ++e) {
            const int32_t lit = t->members[e];
            const int32_t k = litcol(lit);
            if (k == j || wseen[k] != 0) continue;
            // Codes 1 and 2 stand for k and ~k in a clique of j, 3 and 4 for the same in a clique
            // of ~j. The first meeting fixes the code, so ~k found with j keeps 2 even if k turns
            // up later with ~j.
            wseen[k] = (lit >= 0 ? 1 : 2) + 2 * sd;
            wlist.push_back(k);
          }
        }
      }
      EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + at), wlist);
      EXPECT_EQ(seen, wseen);
      // The highest common clique of j's literals with every other literal.
      for (int32_t k = 0; k < n; ++k) {
        for (int32_t a : {j, ~j}) {
          for (int32_t b : {k, ~k}) {
            const auto ca = scan(t, a);
            const auto cb = scan(t, b);
            int32_t want = -1;
            for (int32_t c : ca) {
              // ca runs from the highest clique down, so the first one also in cb is the highest
              // shared. With k equal to j this also covers a literal paired with itself, whose
              // answer is its own highest clique.
              if (std::find(cb.begin(), cb.end(), c) != cb.end()) {
                want = c;
                break;
              }
            }
            EXPECT_EQ(mipcliquecommon(t, a, b, &wc), want);
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST_F(CliqueWalks, CliquesOfOneRow) {
  struct rowcase {
    const char *what;
    std::vector<int32_t> ind;
    std::vector<double> coef;
    double rhs;
    std::vector<std::vector<int32_t>> want;
  };
  // Columns 0..4 binaries, 5 continuous in [0, 2].
  const std::vector<rowcase> cases = {
      {"5x1 + 4x2 + 3x3 + x4 <= 6", {0, 1, 2, 3}, {5, 4, 3, 1}, 6, {{0, 1, 2}}},
      {"a complemented binary", {0, 1, 2}, {5, 4, -3}, 3, {{~2, 0, 1}}},
      {"no pair conflicts", {0, 1, 2}, {3, 2, 1}, 6, {}},
      {"a short run extends", {0, 1, 2, 3}, {4, 3, 3, 3}, 6.5, {{0, 1}, {0, 2}, {0, 3}}},
      {"a continuous entry first", {5, 0, 1, 2}, {-1, 3, 3, 3}, 3.5, {{0, 1, 2}}},
      {"a continuous entry leaves room", {5, 0, 1, 2}, {-1, 3, 3, 3}, 4, {}},
      {"the second-to-last entry is not binary", {5, 0}, {3, 3}, 1, {}},
  };
  // Two literals conflict when their coefficients together exceed the right-hand side: in the
  // first case 4 + 3 = 7 > 6, but 5 + 1 = 6 fits, so column 3 stays out. A coefficient of -3 is
  // turned round by complementing, which gives 5, 4, 3 with right-hand side 3 + 3 = 6. A
  // continuous entry counts at its least value: -1 times at most 2 leaves the binaries 3.5 + 2 =
  // 5.5, which 3 + 3 exceeds, while 4 + 2 = 6 leaves room.
  for (const rowcase &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef d;
    for (int j = 0; j < 5; ++j) d.addcol(1, 0, 1, 'B');
    d.addcol(1, 0, 2, 'C');
    mipsearch *s = setup(d);
    mipcliquetab *t = nullptr;
    ASSERT_EQ(mipcliquetabnew(&t, s, 4, 1000), 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(mipcliquesfromrow(t, s, static_cast<int32_t>(c.ind.size()), c.ind.data(),
                                c.coef.data(), -1, c.rhs, &wc),
              0);
    std::vector<std::vector<int32_t>> got;
    for (int32_t q = 0; q < t->count; ++q) {
      std::vector<int32_t> v(t->members + t->beg[q], t->members + t->beg[q + 1]);
      got.push_back(v);
    }
    EXPECT_EQ(got, c.want);
    mipcliquetabfree(env, &t);
  }
}

TEST_F(CliqueWalks, AFullTableTakesNoMoreRows) {
  miptest::mipdef d;
  for (int j = 0; j < 4; ++j) d.addcol(1, 0, 1, 'B');
  mipsearch *s = setup(d);
  mipcliquetab *t = nullptr;
  ASSERT_EQ(mipcliquetabnew(&t, s, 2, 1), 0);
  const std::vector<int32_t> ind = {0, 1, 2, 3};
  const std::vector<double> coef = {1, 1, 1, 1};
  // Four times the limit reached: nothing more.
  t->foundmembers = 4;
  ASSERT_EQ(mipcliquetabfull(t), 2);
  ASSERT_EQ(mipcliquesfromrow(t, s, 4, ind.data(), coef.data(), -1, 1, &wc), 0);
  EXPECT_EQ(t->count, 0);
  // The same row is taken once the count is reset, so the refusal came from foundmembers and not
  // from the row. As 1 + 1 > 1, its four binaries form a single clique.
  t->foundmembers = 0;
  ASSERT_EQ(mipcliquesfromrow(t, s, 4, ind.data(), coef.data(), -1, 1, &wc), 0);
  EXPECT_EQ(t->count, 1);
  mipcliquetabfree(env, &t);
}

// Every clique the rows give holds at every feasible point of tiny models.
TEST_F(CliqueWalks, RowCliquesKeepEveryFeasiblePoint) {
  int checked = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    miptest::mipdef d = miptest::randommip(rng, 8, 4, 1);
    const auto pts = miptest::feasiblepoints(d);
    // Without presolve the search keeps the columns of d, so members index the enumerated points
    // directly.
    mipsearch *s = setup(d);
    mipcliquetab *t = nullptr;
    ASSERT_EQ(mipcliquetabnew(&t, s, 8, 100000), 0);
    ASSERT_EQ(mipcliquesfromrows(t, s, &wc), 0);
    for (int32_t c = 0; c < t->count; ++c) {
      for (const auto &x : pts) {
        double sum = 0.0;
        for (int64_t e = t->beg[c]; e < t->beg[c + 1]; ++e) {
          const int32_t lit = t->members[e];
          // A literal is worth x for a column and 1 - x for its complement; at most one may be
          // true, so the sum cannot pass 1.
          sum += lit >= 0 ? x[lit] : 1.0 - x[~lit];
        }
        EXPECT_LE(sum, 1.0) << "clique " << c;
      }
      ++checked;
    }
    mipcliquetabfree(env, &t);
  }
  // Without this bound the test would also pass if the rows gave no clique at all.
  EXPECT_GT(checked, 10);
}

}  // namespace
