// The search's partner map of column substitutions: which relation each column keeps when
// several are offered, the binary relation taken the other way round, cycles refused, and the
// count of substitutions a restart may remove (SOS members excepted).
#include <gtest/gtest.h>

#include <vector>

#include "searchenv.h"
#include "mip/cuts/mipcolsubst.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"

namespace {

using namespace zelvon;

// Offers relations x_j = a * x_k + b to a search through mipaddcolsubst, then reads the partner
// map back with mipcolsubstof, along with the count in substremovable. The map belongs to the
// search, and what it already holds decides whether a later offer is taken, so each case starts
// with a new search and makes its offers in order.
class ColSubst : public miptest::SearchEnv {};

// Binaries 0, 1, 2, a continuous 3 in [0, 10], an integer 4 in [0, 5].
miptest::mipdef substmodel() {
  miptest::mipdef s;
  s.obj = {1, 1, 1, 1, 1};
  s.lb = {0, 0, 0, 0, 0};
  s.ub = {1, 1, 1, 10, 5};
  s.vtype = "BBBCI";
  return s;
}

struct offer {
  int32_t k, j;
  double a, b;
  // 0 for an offer that is turned down; this is a normal outcome, for which mipaddcolsubst still
  // returns 0.
  int recorded;
};
struct partnerof {
  int32_t j, k;
  double a, b;
};

TEST_F(ColSubst, PartnerMapRules) {
  struct substcase {
    const char *name;
    std::vector<offer> offers;
    std::vector<partnerof> partners;  // columns not listed have none
    int32_t removable;
  };
  // With x_0 already tied to x_1, the offer x_0 = -x_2 + 1 is stored the other way as x_2 = -x_0 +
  // 1, which needs column 2 to be binary and still without a partner. In the cycle case the
  // partners run from 0 to 1 to 2, and tying 2 back to 0 would leave no column to end on.
  const std::vector<substcase> cases = {
      {"first relation recorded", {{4, 3, 2, 1, 1}}, {{3, 4, 2, 1}}, 1},
      {"a second relation for a continuous column is dropped",
       {{4, 3, 2, 1, 1}, {0, 3, 1, 0, 0}},
       {{3, 4, 2, 1}},
       1},
      {"the same pair again is dropped", {{1, 0, 1, 0, 1}, {1, 0, -1, 1, 0}}, {{0, 1, 1, 0}}, 1},
      {"a taken binary passes the relation to its binary partner",
       {{1, 0, 1, 0, 1}, {2, 0, -1, 1, 1}},
       {{0, 1, 1, 0}, {2, 0, -1, 1}},
       2},
      {"no swap when the other binary has a partner",
       {{1, 0, 1, 0, 1}, {0, 2, 1, 0, 1}, {2, 0, -1, 1, 0}},
       {{0, 1, 1, 0}, {2, 0, 1, 0}},
       2},
      {"no swap to a column that is not binary",
       {{1, 0, 1, 0, 1}, {4, 0, 1, 0, 0}},
       {{0, 1, 1, 0}},
       1},
      {"a cycle of partners is refused", {{1, 0, 1, 0, 1}, {2, 1, 1, 0, 1}, {0, 2, 1, 0, 0}},
       {{0, 1, 1, 0}, {1, 2, 1, 0}},
       2},
      {"a column tied to itself is refused", {{3, 3, 1, 0, 0}}, {}, 0},
  };
  for (const substcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *search = setupsearch(substmodel());
    for (const offer &o : c.offers) {
      int recorded = -1;
      ASSERT_EQ(mipaddcolsubst(search, o.k, o.j, &recorded, o.a, o.b), 0);
      EXPECT_EQ(recorded, o.recorded) << "offer " << o.k << " -> " << o.j;
    }
    for (int32_t j = 0; j < 5; ++j) {
      double a = 0;
      double b = 0;
      const int32_t k = mipcolsubstof(search, j, &a, &b);
      int32_t want = -1;
      for (const partnerof &p : c.partners) {
        if (p.j != j) continue;
        want = p.k;
        EXPECT_EQ(a, p.a) << "column " << j;
        EXPECT_EQ(b, p.b) << "column " << j;
      }
      EXPECT_EQ(k, want) << "column " << j;
    }
    EXPECT_EQ(search->substremovable, c.removable);
  }
}

TEST_F(ColSubst, SosMembersAreNotRemovable) {
  struct soscase {
    const char *name;
    int type;
    double b;
    int32_t removable;
  };
  // With b = 0, x_3 = 2 * x_4 is nonzero exactly when x_4 is; with b = 1 that link is lost. The
  // relation is recorded in all three cases, and just the removable count differs.
  const std::vector<soscase> cases = {
      {"type 1 member with zero offset", 1, 0, 1},
      {"type 1 member with an offset", 1, 1, 0},
      {"type 2 member", 2, 0, 0},
  };
  for (const soscase &c : cases) {
    SCOPED_TRACE(c.name);
    // The set has to be in the model before mipsetup reads it, so the search is made by hand here.
    ZLVmodel *m = build(substmodel());
    const int beg[] = {0};
    const int ind[] = {3, 4};
    const double weight[] = {1, 2};
    ASSERT_EQ(ZLVaddsos(m, 1, 2, &c.type, beg, ind, weight), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    searches.push_back(search);
    ASSERT_EQ(search->prob.nsos, 1);
    int recorded = 0;
    ASSERT_EQ(mipaddcolsubst(search, 4, 3, &recorded, 2, c.b), 0);
    EXPECT_EQ(recorded, 1);
    EXPECT_EQ(search->substremovable, c.removable);
  }
}

}  // namespace
