// Upkeep of the implication list as the search's bounds move: dropping the implications that no
// longer tighten anything, dropping those on fixed variables, compacting, fixing the binaries of
// refuted literals, and the limit flag. Checked against tables of hand-made cases, against the
// entries expected from a snapshot on seeded random lists, and against the enumerated points of
// tiny models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "enumerate.h"
#include "searchenv.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

using entry = std::tuple<int32_t, int32_t, int32_t, char, double>;  // z, v, y, sense, b

std::vector<entry> entries(const mipsearch *s) {
  std::vector<entry> out;
  for (const mipimpliclist *l : {s->impl, s->slackimpl}) {
    if (l == nullptr) continue;
    for (int32_t k = 0; k < l->count; ++k) {
      const mipimplic &im = l->list[k];
      out.emplace_back(im.binary, im.value, im.col, im.sense, im.bound);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The indexes of the column binaries' list cover every entry once, in their order.
void expectindexed(const mipsearch *s) {
  const mipimpliclist *l = s->impl;
  const int32_t n = s->prob.n;
  const int32_t nv = n + s->prob.m;
  ASSERT_EQ(l->indexed, l->count);
  ASSERT_NE(l->colbeg, nullptr);
  ASSERT_EQ(l->colbeg[0], 0);
  ASSERT_EQ(l->colbeg[nv], l->count);
  for (int32_t j = 0; j < nv; ++j) {
    for (int32_t k = l->colbeg[j]; k < l->colbeg[j + 1]; ++k) {
      EXPECT_EQ(l->list[k].col, j);
      EXPECT_EQ(l->list[k].sense, k < l->colmid[j] ? '<' : '>');
    }
  }
  std::vector<int> seen(static_cast<size_t>(l->count), 0);
  for (int32_t slot = 0; slot < 2 * n; ++slot) {
    for (int32_t q = l->binbeg[slot]; q < l->binbeg[slot + 1]; ++q) {
      const mipimplic &im = l->list[l->binidx[q]];
      EXPECT_EQ(im.binary, slot < n ? slot : slot - n);
      EXPECT_EQ(im.value, slot < n ? 1 : 0);
      ++seen[l->binidx[q]];
    }
  }
  for (int c : seen) EXPECT_EQ(c, 1);
}

class ImplicUpkeep : public miptest::SearchEnv {
 protected:
  // A search on the model as it stands (no presolve), freed at tear-down.
  mipsearch *setup(const miptest::mipdef &d) { return setupsearch(d, "Presolve", 0); }
  // Binaries x0, x1, x2 and continuous y3, y4 in [0, 10], no rows: the list starts empty.
  mipsearch *small() {
    miptest::mipdef d;
    for (int j = 0; j < 3; ++j) d.addcol(1, 0, 1, 'B');
    for (int j = 0; j < 2; ++j) d.addcol(1, 0, 10, 'C');
    return setup(d);
  }
};

TEST_F(ImplicUpkeep, DropKeepsWhatStillTightens) {
  struct dropcase {
    const char *name;
    char sense;
    double b;
    char move;  // bound of y3 moved before the drop: '<' upper, '>' lower
    double to;
    bool kept;
  };
  const std::vector<dropcase> cases = {
      {"upper bound still above the implied one", '<', 4.0, '<', 6.0, true},
      {"upper bound reached the implied one", '<', 4.0, '<', 4.0, false},
      {"upper bound within 1e-6 of it", '<', 4.0, '<', 4.0 + 5e-7, false},
      {"upper bound 2e-6 above it", '<', 4.0, '<', 4.0 + 2e-6, true},
      {"lower bound still below", '>', 6.0, '>', 5.0, true},
      {"lower bound reached it", '>', 6.0, '>', 6.0, false},
      {"lower bound within 1e-6 of it", '>', 6.0, '>', 6.0 - 5e-7, false},
      {"the other side moved", '>', 6.0, '<', 8.0, true},
  };
  for (const dropcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = small();
    ASSERT_EQ(mipaddimplic(s, 0, 1, 3, c.sense, c.b), 0);
    ASSERT_EQ(mipaddimplic(s, 1, 0, 4, '<', 2.0), 0);  // untouched
    ASSERT_EQ(s->impl->count, 2);
    ASSERT_EQ(mipimplicclean(env, s, &wc), 0);
    ASSERT_EQ(mipchgbound(s, 3, c.move, &wc, c.to), 0);
    ASSERT_EQ(mipimplicdrop(s, &wc), 0);
    EXPECT_EQ(s->impl->count, c.kept ? 2 : 1);
    EXPECT_EQ(std::count_if(s->impl->list, s->impl->list + s->impl->count,
                            [](const mipimplic &im) { return im.col == 4; }),
              1);
    expectindexed(s);
    EXPECT_EQ(s->impl->flags & 1, 0);
  }
}

TEST_F(ImplicUpkeep, DroppingEverythingEmptiesTheListAndTheLookupComesBack) {
  mipsearch *s = small();
  ASSERT_EQ(mipaddimplic(s, 0, 1, 3, '<', 4.0), 0);
  ASSERT_EQ(mipaddimplic(s, 2, 0, 4, '>', 3.0), 0);
  ASSERT_EQ(mipimplicclean(env, s, &wc), 0);
  ASSERT_NE(s->impl->hbucket, nullptr);
  ASSERT_EQ(mipchgbound(s, 3, '<', &wc, 3.0), 0);
  ASSERT_EQ(mipchgbound(s, 4, '>', &wc, 3.0), 0);
  ASSERT_EQ(mipimplicdrop(s, &wc), 0);
  EXPECT_EQ(s->impl->count, 0);
  EXPECT_EQ(s->impl->hbucket, nullptr);
  expectindexed(s);
  // A later addition builds the lookup again: a repeat only strengthens.
  ASSERT_EQ(mipaddimplic(s, 1, 1, 3, '<', 1.0), 0);
  ASSERT_NE(s->impl->hbucket, nullptr);
  ASSERT_EQ(mipaddimplic(s, 1, 1, 3, '<', 0.5), 0);
  ASSERT_EQ(s->impl->count, 1);
  EXPECT_EQ(s->impl->list[0].bound, 0.5);
}

TEST_F(ImplicUpkeep, NearTheLimitNoAdditionIsKeptWithoutAnLpPoint) {
  mipsearch *s = small();
  ASSERT_EQ(mipaddimplic(s, 0, 1, 3, '<', 4.0), 0);
  EXPECT_EQ(mipimplicfull(s), 0);
  // Within n entries of the limit after a drop: the flag is set and, with no LP point in the
  // search, no addition is violated.
  s->impl->limit = s->impl->count + s->prob.n;
  ASSERT_EQ(mipimplicdrop(s, &wc), 0);
  EXPECT_EQ(s->impl->flags & 1, 1);
  EXPECT_EQ(mipimplicfull(s), 1);
  ASSERT_EQ(mipaddimplic(s, 1, 1, 4, '<', 4.0), 0);
  EXPECT_EQ(s->impl->count, 1);
  // Room again: the next drop clears it.
  s->impl->limit = s->impl->count + s->prob.n + 1;
  ASSERT_EQ(mipimplicdrop(s, &wc), 0);
  EXPECT_EQ(mipimplicfull(s), 0);
  ASSERT_EQ(mipaddimplic(s, 1, 1, 4, '<', 4.0), 0);
  EXPECT_EQ(s->impl->count, 2);
  // At the limit itself the list is full whatever the flag.
  s->impl->limit = s->impl->count;
  EXPECT_EQ(mipimplicfull(s), 1);
}

TEST_F(ImplicUpkeep, FixedVariables) {
  struct fixcase {
    const char *name;
    int either;
    bool fixz, fixy;
    bool kept;
  };
  const std::vector<fixcase> cases = {
      {"either: binary fixed", 1, true, false, false},
      {"either: variable fixed", 1, false, true, false},
      {"either: both fixed", 1, true, true, false},
      {"either: none fixed", 1, false, false, true},
      {"both: binary fixed", 0, true, false, true},
      {"both: variable fixed", 0, false, true, true},
      {"both: both fixed", 0, true, true, false},
  };
  for (const fixcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = small();
    // x0 = 1 gives y3 <= 4; x1 = 0 gives y4 >= 2 (never touched).
    ASSERT_EQ(mipaddimplic(s, 0, 1, 3, '<', 4.0), 0);
    ASSERT_EQ(mipaddimplic(s, 1, 0, 4, '>', 2.0), 0);
    ASSERT_EQ(mipimplicclean(env, s, &wc), 0);
    // x0 fixed at 0 leaves y3 alone; y3 fixed at 1 leaves the implication satisfied.
    if (c.fixz) {
      ASSERT_EQ(mipchgbound(s, 0, '<', &wc, 0.0), 0);
    }
    if (c.fixy) {
      ASSERT_EQ(mipchgbound(s, 3, '=', &wc, 1.0), 0);
    }
    ASSERT_EQ(mipimplicdropfixed(env, s, c.either, &wc), 0);
    EXPECT_EQ(s->impl->count, c.kept ? 2 : 1);
    expectindexed(s);
  }
}

TEST_F(ImplicUpkeep, RefutedLiteralsFixTheirBinaries) {
  struct refcase {
    const char *name;
    int32_t v;
    char sense;
    double b;
    char move;
    double to;
    double lb0, ub0;  // x0 afterwards
    int infeasible;
  };
  // The implication on y3 is added after y3's bound moved, so that propagation has not used it.
  const std::vector<refcase> cases = {
      {"x0 = 1 needs y3 >= 6, y3 <= 5", 1, '>', 6.0, '<', 5.0, 0, 0, 0},
      {"x0 = 0 needs y3 >= 6, y3 <= 5", 0, '>', 6.0, '<', 5.0, 1, 1, 0},
      {"x0 = 1 needs y3 <= 2, y3 >= 3", 1, '<', 2.0, '>', 3.0, 0, 0, 0},
      {"x0 = 0 needs y3 <= 2, y3 >= 3", 0, '<', 2.0, '>', 3.0, 1, 1, 0},
      {"short of the tolerance", 1, '>', 5.0 + 1e-7, '<', 5.0, 0, 1, 0},
      {"the bound is met", 1, '>', 5.0, '<', 5.0, 0, 1, 0},
  };
  for (const refcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = small();
    ASSERT_EQ(mipchgbound(s, 3, c.move, &wc, c.to), 0);
    // Added by hand past the strength test: the list may hold what was strong when added.
    ASSERT_EQ(mipaddimplic(s, 0, c.v, 3, c.sense, 4.0), 0);
    mipimplic *im = s->impl->list;
    ASSERT_EQ(s->impl->count, 1);
    im->bound = c.b;
    int infeasible = -1;
    ASSERT_EQ(mipimplicfix(s, &wc, &infeasible), 0);
    EXPECT_EQ(infeasible, c.infeasible);
    EXPECT_EQ(mipcurlb(s)[0], c.lb0);
    EXPECT_EQ(mipcurub(s)[0], c.ub0);
  }
  // Both literals refuted: the search domain is infeasible.
  mipsearch *s = small();
  ASSERT_EQ(mipchgbound(s, 3, '<', &wc, 5.0), 0);
  ASSERT_EQ(mipaddimplic(s, 0, 1, 3, '<', 4.0), 0);
  ASSERT_EQ(mipaddimplic(s, 0, 0, 3, '<', 4.0), 0);
  ASSERT_EQ(s->impl->count, 2);
  ASSERT_EQ(mipchgbound(s, 3, '>', &wc, 4.5), 0);
  // x0 at either value would need y3 <= 4: propagation over the tail does not know them yet.
  int infeasible = -1;
  ASSERT_EQ(mipimplicfix(s, &wc, &infeasible), 0);
  EXPECT_EQ(infeasible, 1);
}

// Seeded random lists over binaries, integers and continuous columns with random bound moves:
// after each upkeep step the lists hold exactly the entries of the snapshot that the step keeps,
// indexed and reachable through the lookup.
TEST_F(ImplicUpkeep, RandomListsHoldExactlyWhatTheStepKeeps) {
  int checked = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const int nb = 5;
    const int ny = 4;
    miptest::mipdef d;
    for (int j = 0; j < nb; ++j) d.addcol(1, 0, 1, 'B');
    for (int j = 0; j < ny; ++j) d.addcol(1, 0, 20, j % 2 == 0 ? 'C' : 'I');
    mipsearch *s = setup(d);
    std::uniform_int_distribution<int> zpick(0, nb - 1);
    std::uniform_int_distribution<int> ypick(nb, nb + ny - 1);
    std::uniform_int_distribution<int> bit(0, 1);
    std::uniform_int_distribution<int> val(0, 20);
    for (int k = 0; k < 40; ++k) {
      const char sense = bit(rng) != 0 ? '<' : '>';
      ASSERT_EQ(mipaddimplic(s, zpick(rng), bit(rng), ypick(rng), sense, val(rng)), 0);
      if (k == 20) {
        ASSERT_EQ(mipimplicclean(env, s, &wc), 0);
      }
    }
    // Bounds move: columns tighten, a few binaries are fixed (propagation follows the indexed
    // implications).
    for (int k = 0; k < 3; ++k) {
      const int32_t y = ypick(rng);
      const double lo = mipcurlb(s)[y];
      const double up = mipcurub(s)[y];
      if (up - lo < 2) continue;
      ASSERT_EQ(mipchgbound(s, y, bit(rng) != 0 ? '<' : '>', &wc, bit(rng) != 0 ? up - 2 : lo + 2),
                0);
    }
    if (bit(rng) != 0) {
      ASSERT_EQ(mipchgbound(s, zpick(rng), '=', &wc, bit(rng)), 0);
    }
    if (mipdominfeas(s) != 0) {
      continue;
    }
    const double *lb = mipcurlb(s);
    const double *ub = mipcurub(s);
    auto fixed = [&](int32_t v) { return ub[v] - lb[v] <= 1e-10; };
    const int step = static_cast<int>(seed % 3);
    std::vector<entry> want;
    const std::vector<entry> before = entries(s);
    for (const entry &e : before) {
      const auto [z, v, y, sense, b] = e;
      bool keep = true;
      if (step == 0) keep = sense == '<' ? !(b > ub[y] - 1e-6) : !(lb[y] + 1e-6 > b);
      if (step == 1) keep = !fixed(z) && !fixed(y);
      if (step == 2) keep = !(fixed(z) && fixed(y));
      if (keep) want.push_back(e);
    }
    if (step == 0) {
      ASSERT_EQ(mipimplicdrop(s, &wc), 0);
    } else {
      ASSERT_EQ(mipimplicdropfixed(env, s, step == 1 ? 1 : 0, &wc), 0);
    }
    ASSERT_EQ(entries(s), want);
    // A step that dropped something leaves the list indexed; otherwise the clean does.
    if (want.size() == before.size()) {
      ASSERT_EQ(mipimplicclean(env, s, &wc), 0);
    }
    expectindexed(s);
    // The lookup finds every entry: a repeat at its own bound adds nothing.
    for (const entry &e : want) {
      const auto [z, v, y, sense, b] = e;
      ASSERT_EQ(mipaddimplic(s, z, v, y, sense, b), 0);
    }
    EXPECT_EQ(entries(s), want);
    checked += static_cast<int>(want.size());
  }
  EXPECT_GT(checked, 200);
}

// Tiny models with their rows' implications, and the implications read off their enumerated
// points: after random fixings, the refuted literals fixed and the list upkept, every kept
// implication holds at every feasible point within the search's bounds, and none is refuted,
// redundant or on a fixed variable.
TEST_F(ImplicUpkeep, NoInvalidImplicationSurvivesAFixing) {
  int checked = 0;
  for (unsigned seed = 1; seed <= 80; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const int nb = 5;
    const int ni = 3;
    miptest::mipdef d;
    std::uniform_int_distribution<int> coef(-4, 5);
    for (int j = 0; j < nb; ++j) d.addcol(coef(rng), 0, 1, 'B');
    for (int j = 0; j < ni; ++j) d.addcol(coef(rng), -2, 4, 'I');
    for (int i = 0; i < 4; ++i) {
      miptest::row r;
      int sum = 0;
      for (int j = 0; j < nb + ni; ++j) {
        const int a = coef(rng);
        if (a == 0 || (j >= nb && i % 2 == 0 && j != nb + i / 2)) continue;
        r.terms.push_back({j, static_cast<double>(a)});
        sum += std::abs(a);
      }
      if (r.terms.empty()) continue;
      r.sense = i == 3 ? '>' : '<';
      r.rhs = r.sense == '<' ? sum / 3 : -sum / 3;
      d.rows.push_back(r);
    }
    const auto pts = miptest::feasiblepoints(d);
    if (pts.size() < 3) continue;
    mipsearch *s = setup(d);
    ASSERT_EQ(mipdominfeas(s), 0);
    const int32_t n = s->prob.n;
    // Implications read off the points: the range of each integer column at each literal.
    for (int z = 0; z < nb; ++z) {
      for (int v = 0; v < 2; ++v) {
        for (int y = nb; y < n; ++y) {
          double lo = 1e30;
          double up = -1e30;
          for (const auto &x : pts) {
            if (x[z] != v) continue;
            lo = std::min(lo, x[y]);
            up = std::max(up, x[y]);
          }
          if (lo > up) continue;
          ASSERT_EQ(mipaddimplic(s, z, v, y, '>', lo), 0);
          ASSERT_EQ(mipaddimplic(s, z, v, y, '<', up), 0);
        }
      }
    }
    ASSERT_EQ(mipimplicclean(env, s, &wc), 0);
    // Fix two binaries at the values of a random feasible point, and tighten a column to its
    // range over the points that remain.
    const auto &x0 = pts[std::uniform_int_distribution<size_t>(0, pts.size() - 1)(rng)];
    const int z1 = std::uniform_int_distribution<int>(0, nb - 1)(rng);
    const int z2 = (z1 + 1 + std::uniform_int_distribution<int>(0, nb - 2)(rng)) % nb;
    ASSERT_EQ(mipchgbound(s, z1, '=', &wc, x0[z1]), 0);
    ASSERT_EQ(mipchgbound(s, z2, '=', &wc, x0[z2]), 0);
    ASSERT_EQ(mipdominfeas(s), 0);
    // Each pass fixes what the bounds refute; the fixings may refute more for the next.
    for (int pass = 0; pass < 5; ++pass) {
      int infeasible = -1;
      ASSERT_EQ(mipimplicfix(s, &wc, &infeasible), 0);
      ASSERT_EQ(infeasible, 0);  // x0 is still feasible
    }
    ASSERT_EQ(mipimplicdrop(s, &wc), 0);
    ASSERT_EQ(mipimplicdropfixed(env, s, 1, &wc), 0);
    const double *lb = mipcurlb(s);
    const double *ub = mipcurub(s);
    std::vector<const std::vector<double> *> inside;
    for (const auto &x : pts) {
      bool in = true;
      for (int j = 0; j < n; ++j) in = in && x[j] >= lb[j] - 1e-9 && x[j] <= ub[j] + 1e-9;
      if (in) inside.push_back(&x);
    }
    ASSERT_FALSE(inside.empty());
    const double tol = 1e-6;
    for (const entry &e : entries(s)) {
      const auto [z, v, y, sense, b] = e;
      // Implications of row slacks are not checked against the points.
      if (z >= n || y >= n) continue;
      EXPECT_GT(ub[z] - lb[z], 1e-10);
      EXPECT_GT(ub[y] - lb[y], 1e-10);
      // Not redundant, not refuted.
      if (sense == '<') {
        EXPECT_LE(b, ub[y] - 1e-6);
        EXPECT_GE(b, lb[y] - 1e-5);
      } else {
        EXPECT_GE(b, lb[y] + 1e-6);
        EXPECT_LE(b, ub[y] + 1e-5);
      }
      for (const auto *x : inside) {
        if ((*x)[z] != v) continue;
        if (sense == '<') {
          EXPECT_LE((*x)[y], b + tol);
        } else {
          EXPECT_GE((*x)[y], b - tol);
        }
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);
}

}  // namespace
