/*
 * Checks a union-find whose sets are stored in one array of links, through small hand-traced cases
 * and a long random run against a plain table of roots. A link of 0 marks an item that no union
 * has touched. Any other value is the parent's index plus one, so a touched root links to itself.
 * The fixture supplies the touched list and the work counter that the tests inspect next to the
 * links. Unions fill the touched list, grouping may extend it, and a reset uses it to return the
 * links to 0, so the order of these calls matters.
 */
#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "containertest.h"
#include "runtime/unionfind.h"
#include "runtime/workctr.h"

namespace zelvon::test {
namespace {

// The structure writes into the fixture's touched vector, so that vector must not be resized while
// a structure made from it is in use. Calling make again reassigns it.
class UnionfindTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    workctrinit(&wc, 0);
  }
  unionfind *make(int32_t n, int32_t *links = nullptr, bool withtouched = true) {
    // At least one element keeps data() usable when n is 0. The -1 filler can't be mistaken for an
    // item index.
    touched.assign(std::max(n, 1), -1);
    unionfind *uf = nullptr;
    EXPECT_EQ(ufcreate(env, &uf, n, links, withtouched ? touched.data() : nullptr), 0);
    return uf;
  }
  struct grouping {
    std::vector<int32_t> starts, items;
  };
  // Group k covers items[starts[k]] up to but excluding items[starts[k + 1]]. The buffers are
  // sized for the worst case of n singleton groups and then cut to what was filled.
  grouping roots(unionfind *uf, int32_t all) {
    grouping g;
    g.starts.assign(uf->n + 1, -1);
    g.items.assign(std::max(uf->n, 1), -1);
    int32_t ngroups = -1;
    ufroots(uf, all, &ngroups, g.starts.data(), g.items.data(), &wc);
    g.starts.resize(ngroups + 1);
    // The last start is the end of the last group, so it equals the number of items listed. With
    // no groups starts is {0} and items becomes empty.
    g.items.resize(g.starts.back());
    return g;
  }
  std::vector<int32_t> touched;
  workctr wc{};
};

TEST_F(UnionfindTest, FreshStructureHasSingletons) {
  unionfind *uf = make(6);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(uffind(uf, i), i);
  EXPECT_EQ(uftouched(uf), 0);
  uffree(env, &uf);
  EXPECT_EQ(uf, nullptr);
  // Freeing again through the nulled pointer, and freeing through a null address, must both be
  // harmless.
  uffree(env, &uf);
  uffree(env, nullptr);
}

TEST_F(UnionfindTest, FirstArgumentsRootSurvives) {
  unionfind *uf = make(10);
  ufunion(uf, 3, 5);
  EXPECT_EQ(uffind(uf, 5), 3);
  EXPECT_EQ(uffind(uf, 3), 3);
  // The surviving root 3 is listed as well as 5, although its set membership looks the same from
  // outside.
  EXPECT_EQ(uftouched(uf), 2);
  EXPECT_EQ(std::vector<int32_t>(touched.begin(), touched.begin() + 2),
            (std::vector<int32_t>{3, 5}));
  ufunion(uf, 5, 3);  // same set: nothing changes
  EXPECT_EQ(uffind(uf, 5), 3);
  EXPECT_EQ(uftouched(uf), 2);

  ufunion(uf, 1, 2);
  ufunion(uf, 4, 2);  // root 1 goes under root 4
  EXPECT_EQ(uffind(uf, 2), 4);
  EXPECT_EQ(uffind(uf, 1), 4);
  // Item 1 was a root and now hangs under 4, stored as 4 + 1 = 5.
  EXPECT_EQ(uf->links[1], 5);
  uffree(env, &uf);
}

TEST_F(UnionfindTest, FindHalvesThePath) {
  unionfind *uf = make(6);
  // Chain 5 -> 4 -> 3 -> 2 -> 1 -> 0 built by hand.
  for (int32_t i = 1; i < 6; ++i) uf->links[i] = i;
  // Root 0 links to itself, stored as 0 + 1. Leaving it 0 would give the same root but not the
  // form a union produces.
  uf->links[0] = 1;
  EXPECT_EQ(uffind(uf, 5), 0);
  // 5 now points at 3 and 3 at 1; the others are unchanged.
  EXPECT_EQ(uf->links[5], 4);
  // The walk from 5 skips to grandparent 3, then from 3 to grandparent 1, so 2 and 4 are passed
  // over and keep their links.
  EXPECT_EQ(uf->links[3], 2);
  EXPECT_EQ(uf->links[4], 4);
  EXPECT_EQ(uf->links[2], 2);
  EXPECT_EQ(uffind(uf, 4), 0);
  uffree(env, &uf);
}

TEST_F(UnionfindTest, ResetClearsTouchedLinksAndCharges) {
  unionfind *uf = make(20);
  ufunion(uf, 1, 2);
  ufunion(uf, 2, 3);
  ufunion(uf, 10, 1);
  int32_t listed = uftouched(uf);
  // The three unions touch 1, 2, 3 and 10, and an item is listed once however many unions it takes
  // part in. The reset therefore charges 2 * 4 = 8.
  EXPECT_EQ(listed, 4);
  ufreset(uf, &wc);
  EXPECT_EQ(wc.work, 2.0 * listed);
  EXPECT_EQ(uftouched(uf), 0);
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(uf->links[i], 0);
  uffree(env, &uf);
}

TEST_F(UnionfindTest, RootsOfTouchedItems) {
  unionfind *uf = make(10);
  ufunion(uf, 3, 5);
  ufunion(uf, 7, 8);
  grouping g = roots(uf, 0);
  EXPECT_EQ(g.starts, (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(g.items, (std::vector<int32_t>{3, 5, 7, 8}));
  EXPECT_EQ(wc.work, 16.0);
  uffree(env, &uf);
}

TEST_F(UnionfindTest, RootsOfAllItems) {
  unionfind *uf = make(4);
  ufunion(uf, 2, 0);
  grouping g = roots(uf, 1);
  // The groups follow ascending roots: {1}, then {0, 2} under root 2, then {3}. Their sizes 1, 2
  // and 1 give the starts 0, 1, 3, 4.
  EXPECT_EQ(g.starts, (std::vector<int32_t>{0, 1, 3, 4}));
  EXPECT_EQ(g.items, (std::vector<int32_t>{1, 0, 2, 3}));
  // The union touched just 2 and 0. Asking for all items adds the other two to the list.
  EXPECT_EQ(uftouched(uf), 4);
  uffree(env, &uf);
}

TEST_F(UnionfindTest, CallerOwnedLinksAreUsedAndKept) {
  std::vector<int32_t> links(8, 0);
  unionfind *uf = make(8, links.data(), false);
  EXPECT_EQ(uf->links, links.data());
  ufunion(uf, 6, 2);
  EXPECT_EQ(uffind(uf, 2), 6);
  EXPECT_EQ(links[2], 7);
  EXPECT_EQ(uftouched(uf), 0);  // no touched list
  uffree(env, &uf);
  EXPECT_EQ(links[2], 7);  // still the caller's
}

TEST_F(UnionfindTest, EmptyAndFailedCreation) {
  unionfind *uf = make(0);
  EXPECT_EQ(uf->links, nullptr);
  grouping g = roots(uf, 1);
  EXPECT_EQ(g.starts, (std::vector<int32_t>{0}));
  uffree(env, &uf);
  for (int64_t budget = 0; budget < 2; ++budget) {
    allowallocs(budget);
    // A non-null starting value shows that a failed creation clears the caller's pointer itself.
    // Both budgets, 0 and 1 allocations, must end this way.
    uf = reinterpret_cast<unionfind *>(&wc);
    EXPECT_EQ(ufcreate(env, &uf, 100, nullptr, nullptr), ZLV_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(uf, nullptr);
  }
  unlimitedallocs();
}

// Random unions on one reused structure against explicit component roots: after union(a, b)
// every member of b's set takes the root of a's set.
TEST_F(UnionfindTest, RandomUnionsMatchExplicitRoots) {
  const int32_t n = 300;
  std::mt19937 rng(12345);
  unionfind *uf = make(n);
  for (int round = 0; round < 30; ++round) {
    std::vector<int32_t> root(n);
    for (int32_t i = 0; i < n; ++i) root[i] = i;
    std::set<int32_t> changed;
    // The span runs from 5 to 299, so some rounds leave most items untouched and repeat unions
    // within a few sets.
    int32_t span = 5 + static_cast<int32_t>(rng() % (n - 5));  // small problems use few items
    int unions = static_cast<int>(rng() % 200);
    for (int op = 0; op < unions; ++op) {
      int32_t a = static_cast<int32_t>(rng() % span), b = static_cast<int32_t>(rng() % span);
      int32_t ra = root[a], rb = root[b];
      ufunion(uf, a, b);
      if (ra != rb) {
        changed.insert(ra);
        changed.insert(rb);
        for (int32_t &r : root) {
          if (r == rb) r = ra;
        }
      }
      // Probing between unions shortens paths while the sets are still growing, which must not
      // change any root. Items beyond the span must remain their own roots.
      int32_t probe = static_cast<int32_t>(rng() % n);
      ASSERT_EQ(uffind(uf, probe), root[probe]);
    }
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(uffind(uf, i), root[i]);
    // Touched items are exactly those with a non-zero link.
    std::set<int32_t> listed(touched.begin(), touched.begin() + uftouched(uf));
    ASSERT_EQ(static_cast<size_t>(uftouched(uf)), listed.size());
    ASSERT_EQ(listed, changed);
    // These checks have to come before the grouping below, which may add untouched items to the
    // list.
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(uf->links[i] != 0, listed.count(i) == 1);

    int32_t all = static_cast<int32_t>(rng() % 2);
    grouping g = roots(uf, all);
    std::vector<int32_t> members;
    for (int32_t i = 0; i < n; ++i) {
      if (all || changed.count(i)) members.push_back(i);
    }
    ASSERT_EQ(g.items.size(), members.size());
    std::vector<int32_t> seen;
    for (size_t grp = 0; grp + 1 < g.starts.size(); ++grp) {
      ASSERT_LT(g.starts[grp], g.starts[grp + 1]);
      int32_t r = root[g.items[g.starts[grp]]];
      if (grp > 0) {
        ASSERT_LT(root[g.items[g.starts[grp - 1]]], r);  // ascending roots
      }
      for (int32_t k = g.starts[grp]; k < g.starts[grp + 1]; ++k) {
        ASSERT_EQ(root[g.items[k]], r);
        seen.push_back(g.items[k]);
      }
    }
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen, members);

    double before = wc.work;
    // The count is read after the grouping because a call with all set enlarges the list, and the
    // reset charges for the enlarged one.
    int32_t k = uftouched(uf);
    ufreset(uf, &wc);
    ASSERT_EQ(wc.work - before, 2.0 * k);
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(uf->links[i], 0);
  }
  uffree(env, &uf);
}

}  // namespace
}  // namespace zelvon::test
