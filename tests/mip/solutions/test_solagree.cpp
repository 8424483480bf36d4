// Agreement memos and worker cutoffs: the fingerprints of fixings a search tried (noted in the
// node's pending record while the tree runs in parallel, merged at the flush), and the cutoff a
// worker's heuristics look below while it processes the node that buffered a checked point.
#include <gtest/gtest.h>

#include <vector>

#include "mip/cuts/nodepending.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class SolAgree : public miptest::MipEnv {
 protected:
  // Three integer columns and one continuous, one row; with sos an SOS1 over the continuous one
  // and an integer one.
  mipsearch *searchof(bool sos, const char *param = nullptr, int value = 0) {
    miptest::mipdef s;
    s.obj = {1, 2, 3, 1.37};
    s.lb = {0, 0, 0, 0};
    s.ub = {4, 4, 4, 4};
    s.vtype = "IIIC";
    s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 0.73}}, '>', 2.0});
    ZLVmodel *m = build(s);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    if (param != nullptr) {
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), param, value), 0);
    }
    if (sos) {
      int beg[] = {0};
      int ind[] = {2, 3};
      double wt[] = {1, 2};
      int type[] = {1};
      EXPECT_EQ(ZLVaddsos(m, 1, 2, type, beg, ind, wt), 0);
      EXPECT_EQ(ZLVupdatemodel(m), 0);
    }
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    searches.push_back(search);
    return search;
  }
  void TearDown() override {
    for (mipsearch *s : searches) mipfree(env, &s);
    MipEnv::TearDown();
  }
  workctr wc;
  std::vector<mipsearch *> searches;
};

// The fingerprint counts the columns where the two points agree exactly: integer columns always,
// a continuous one only in a model with SOS constraints and for kinds other than 2.
TEST_F(SolAgree, FingerprintCountsTheAgreeingColumns) {
  struct hashcase {
    const char *name;
    bool sos;
    int32_t kind;
    std::vector<double> x, y;
    double expected;
  };
  const std::vector<hashcase> cases = {
      {"nothing agrees", false, 0, {0, 1, 2, 0.5}, {1, 2, 3, 0.25}, 0.0},
      {"integer columns by their value",
       false,
       0,
       {1, 3, 2, 0.5},
       {1, 0, 2, 0.25},
       1.5 / 2 + 2.5 / 4},
      {"a continuous column without SOS counts nothing",
       false,
       0,
       {0, 0, 0, 0.5},
       {1, 1, 1, 0.5},
       0.0},
      {"a continuous column with SOS counts by its rounded thousandths",
       true,
       0,
       {0, 0, 0, 0.5004},
       {1, 1, 1, 0.5004},
       (500.0 + 0.5) / 5},
      {"kind 2 leaves continuous columns out", true, 2, {0, 0, 0, 0.5}, {1, 1, 1, 0.5}, 0.0},
  };
  for (const hashcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = searchof(c.sos);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->prob.vtype[3], 'C');
    double value = -1.0;
    EXPECT_EQ(solagreehash(nullptr, s, c.x.data(), c.y.data(), c.kind, &value), 1);
    EXPECT_DOUBLE_EQ(value, c.expected);
  }
}

// Outside the parallel phase a value goes to the search's memo of its kind; in the parallel phase
// to the node's pending record (made for it), where the node finds it at once, and the flush
// merges only the values the search did not hold. A memo stops taking values at one per column.
TEST_F(SolAgree, NodeValuesWaitForTheFlushAndMergeOnce) {
  mipsearch *s = searchof(false);
  ASSERT_NE(s, nullptr);
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
  const std::vector<double> lb = {1, 0, 2, 0}, ub = {1, 4, 2, 4};
  const std::vector<double> lb2 = {0, 3, 0, 0}, ub2 = {4, 3, 4, 4};
  int isnew = 0;
  ASSERT_EQ(solagreecheck(node, s, lb.data(), ub.data(), 0, &isnew), 0);
  EXPECT_EQ(isnew, 1);
  EXPECT_EQ(s->store->memo[0].count, 1);
  ASSERT_EQ(solagreecheck(node, s, lb.data(), ub.data(), 0, &isnew), 0);
  EXPECT_EQ(isnew, 0);
  // Another kind keeps its own list.
  ASSERT_EQ(solagreecheck(node, s, lb.data(), ub.data(), 1, &isnew), 0);
  EXPECT_EQ(isnew, 1);

  s->main->parallel.store(1);
  ASSERT_EQ(solagreecheck(node, s, lb2.data(), ub2.data(), 0, &isnew), 0);
  EXPECT_EQ(isnew, 1);
  ASSERT_NE(node->data->pend, nullptr);
  EXPECT_EQ(node->data->pend->memo[0].count, 1);
  EXPECT_EQ(s->store->memo[0].count, 1);
  ASSERT_EQ(solagreecheck(node, s, lb2.data(), ub2.data(), 0, &isnew), 0);
  EXPECT_EQ(isnew, 0);
  // A value the search holds already is not noted again; one the node noted twice (by a direct
  // note) still joins the memo only once per flush when the search held it before.
  double known = 0.0;
  EXPECT_EQ(solagreehash(node, s, lb.data(), ub.data(), 0, &known), 0);
  ASSERT_EQ(solagreenote(node, s, 0, known), 0);
  s->main->parallel.store(0);
  ASSERT_EQ(nodeflushmemos(s, node->data->pend), 0);
  EXPECT_EQ(node->data->pend->memo[0].count, 0);
  EXPECT_EQ(s->store->memo[0].count, 2);
  ASSERT_EQ(solagreecheck(nullptr, s, lb2.data(), ub2.data(), 0, &isnew), 0);
  EXPECT_EQ(isnew, 0);

  // Four columns: the memo takes four values at most.
  for (int k = 0; k < 6; ++k) {
    std::vector<double> x = {static_cast<double>(k), 0, 0, 0},
                        y = {static_cast<double>(k), 1, 1, 1};
    ASSERT_EQ(solagreecheck(nullptr, s, x.data(), y.data(), 2, &isnew), 0);
  }
  EXPECT_EQ(s->store->memo[2].count, 4);
  noderelease(env, node, nullptr, NODE_GONE);
}

// The worker cutoff: the search's cutoff until the worker buffers a checked point at the node it
// processes; at another node, in pool search and with ZELV_PAR_NOSOLCUTOFF the search's cutoff
// holds whatever the worker noted.
TEST_F(SolAgree, WorkerCutoffHoldsOnlyAtItsNode) {
  struct cutcase {
    const char *name;
    const char *param;
    int value;
    bool samenode;
    bool expectworker;
  };
  const std::vector<cutcase> cases = {
      {"at its node", nullptr, 0, true, true},
      {"at another node", nullptr, 0, false, false},
      {"pool search", "PoolSearchMode", 2, true, false},
      {"no solution cutoff", "ZELV_PAR_NOSOLCUTOFF", 1, true, false},
  };
  for (const cutcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = searchof(false, c.param, c.value);
    ASSERT_NE(s, nullptr);
    mipworker *w = nullptr;
    ASSERT_EQ(nodeworkernew(s, 0, &w, &wc), 0);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    w->current = node;
    EXPECT_EQ(nodeworkercutoff(w, s), mipcutoffval(s));
    w->cutoffset = 1;
    w->cutoffbase = 5.0;
    w->cutoffnode = c.samenode ? node->number : node->number + 1;
    EXPECT_EQ(nodeworkercutoff(w, s), c.expectworker ? 5.0 : mipcutoffval(s));
    EXPECT_EQ(nodeworkercutoff(nullptr, s), mipcutoffval(s));
    w->current = nullptr;
    noderelease(env, node, nullptr, NODE_GONE);
    nodeworkerfree(env, &w);
  }
}

}  // namespace
