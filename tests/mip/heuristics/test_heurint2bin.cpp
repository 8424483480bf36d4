// The integer-to-binary heuristic: which columns it restricts and to what box, the size test of
// the presolved copy, and at a node with a hand-made LP point: a model of few general integers
// does nothing, a node without LP point does nothing, the automatic mode with few candidates
// does nothing, and the forced and automatic modes store a feasible point that is optimal for
// the model where the optimum lies in {0, 1}.
#include <gtest/gtest.h>

#include <vector>

#include "env/params/params.h"
#include "heurnode.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurint2bin.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"

namespace {

using namespace zelvon;

class Int2Bin : public heurtest::HeurNode {};

TEST(Int2BinRules, CandidatesBoxesAndSize) {
  struct candcase {
    const char *name;
    char type;
    double lb, ub, x;
    bool cand;
    double newlb, newub;
  };
  const std::vector<candcase> cands = {
      {"[-3, 7] at 0.4 gets [0, 1]", 'I', -3, 7, 0.4, true, 0, 1},
      {"[1, 9] at 1.0 gets [1, 1]", 'I', 1, 9, 1.0, true, 1, 1},
      {"just below 0 within 1e-6", 'I', 0, 5, -1e-6, true, 0, 1},
      {"above 1.000001", 'I', 0, 5, 1.00001, false, 0, 0},
      {"range 1 is no candidate", 'I', 0, 1, 0.5, false, 0, 0},
      {"binary is no candidate", 'B', 0, 1, 0.5, false, 0, 0},
      {"continuous is no candidate", 'C', 0, 5, 0.5, false, 0, 0},
  };
  for (const candcase &c : cands) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(heurint2bincand(c.type, c.lb, c.ub, c.x), c.cand);
    if (c.cand) {
      double l = 0.0, u = 0.0;
      heurint2binbox(c.lb, c.ub, &l, &u);
      EXPECT_EQ(l, c.newlb);
      EXPECT_EQ(u, c.newub);
    }
  }
  // 5/7 of 700 nonzeros is 500; a third of 30 rows is 10.
  EXPECT_TRUE(heurint2bintoolarge(10, 500, 30, 700));
  EXPECT_FALSE(heurint2bintoolarge(10, 499, 30, 700));
  EXPECT_FALSE(heurint2bintoolarge(9, 700, 30, 700));
}

// n general integers in [0, 5] of cost 1 with sum x >= 2 and x0 + x1 <= 1: the optimum 2 lies
// in {0, 1}; the LP point 0.5 everywhere.
miptest::mipdef generalcover(int n) {
  miptest::mipdef d = heurtest::cover(n, 2.0, 5.0, 'I');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
  return d;
}

TEST_F(Int2Bin, ForcedAndAutomaticModesFindTheOptimum) {
  struct modecase {
    const char *name;
    int32_t nodes;  // ZELV_PAR_INT2BINNODES
    int32_t focus;  // MIPFocus (1 skips the size test)
  };
  const std::vector<modecase> modes = {{"forced", 100, 0}, {"automatic", -1, 1}};
  for (const modecase &c : modes) {
    SCOPED_TRACE(c.name);
    const miptest::mipdef d = generalcover(6);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    mipenv(s)->par[P_ZELV_PAR_INT2BINNODES].i = c.nodes;
    mipenv(s)->par[P_MIPFocus].i = c.focus;
    ASSERT_NO_FATAL_FAILURE(setlp(s, std::vector<double>(6, 0.5), {}, 3.0));
    double obj = 0.0;
    ASSERT_EQ(runentry(s, HEUR_INT2BIN, nullptr, 0, 0.0, 0, &obj), 0);
    EXPECT_EQ(obj, 2.0);
    ASSERT_EQ(s->store->count, 1);
    ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
  }
}

TEST_F(Int2Bin, NothingWithoutItsStructure) {
  // Few general integers: the binary cover.
  {
    mipsearch *s = setup(heurtest::cover(6, 2.0));
    ASSERT_NE(s, nullptr);
    mipenv(s)->par[P_ZELV_PAR_INT2BINNODES].i = 100;
    ASSERT_NO_FATAL_FAILURE(setlp(s, std::vector<double>(6, 0.5), {}, 3.0));
    const double work = wc.work;
    ASSERT_EQ(heurint2bin(node, s->workers[0], &wc, 1e12), 0);
    EXPECT_EQ(wc.work, work);
    EXPECT_EQ(s->store->count, 0);
  }
  // No LP point at the node.
  {
    mipsearch *s = setup(generalcover(6));
    ASSERT_NE(s, nullptr);
    mipenv(s)->par[P_ZELV_PAR_INT2BINNODES].i = 100;
    ASSERT_EQ(heurint2bin(node, s->workers[0], &wc, 1e12), 0);
    EXPECT_EQ(s->store->count, 0);
  }
  // Automatic mode with LP values beyond 1: fewer than half the columns are candidates.
  {
    mipsearch *s = setup(generalcover(6));
    ASSERT_NE(s, nullptr);
    mipenv(s)->par[P_MIPFocus].i = 1;
    ASSERT_NO_FATAL_FAILURE(setlp(s, {0.5, 0.5, 2.0, 2.0, 2.0, 2.0}, {}, 3.0));
    ASSERT_EQ(heurint2bin(node, s->workers[0], &wc, 1e12), 0);
    EXPECT_EQ(s->store->count, 0);
  }
}

TEST_F(Int2Bin, EntryIsRegistered) {
  const heurrow *row = heurlookup(HEUR_INT2BIN);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->entry, &heurint2binentry);
}

}  // namespace
