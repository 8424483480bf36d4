// Agreement memos and worker cutoffs: the fingerprints of fixings a search tried (noted in the
// node's pending record while the tree runs in parallel, merged at the flush), and the cutoff a
// worker's heuristics look below while it processes the node that buffered a checked point.
#include <gtest/gtest.h>

#include <vector>

#include "features/multiobj/scensearch.h"
#include "mip/cuts/nodepending.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/search/mipturns.h"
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
    agreeprint print{-1.0, 0};
    EXPECT_EQ(solagreehash(nullptr, s, c.x.data(), c.y.data(), c.kind, &print), 1);
    EXPECT_DOUBLE_EQ(print.value, c.expected);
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
  agreeprint known{};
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

// Runs the calling thread as worker 0 of a parallel tree of one worker over search s (which
// processes node) while the object lives: what the worker submits is buffered.
class parallelworker {
 public:
  parallelworker(ZLVenv *env, mipsearch *s, mipnode *node) : env_(env), s_(s) {
    EXPECT_EQ(mipturnsnew(env, 1, &s->turns), 0);
    bind_.main = s;
    bind_.turns = s->turns;
    bind_.index = 0;
    mipturnbind(&bind_);
    s->workers[0]->current = node;
    s->parallel.store(1);
  }
  ~parallelworker() {
    s_->parallel.store(0);
    s_->workers[0]->current = nullptr;
    mipturnunbind(&bind_);
    mipturnsfree(env_, &s_->turns);
  }
  parallelworker(const parallelworker &) = delete;
  parallelworker &operator=(const parallelworker &) = delete;

 private:
  ZLVenv *env_;
  mipsearch *s_;
  mipturnbinding bind_{};
};

// A point buffered in the parallel tree lowers the cutoff of the worker at its node (and the one
// it prunes by for the rest of the round) only when the flush is sure to accept it: a feasible
// integral point, from a heuristic or a leaf's LP, does; one that breaks a row or integrality
// leaves the search's cutoff. Every point waits in the node's pending record either way.
TEST_F(SolAgree, OnlyCheckedBufferedPointsLowerTheWorkerCutoff) {
  struct bufcase {
    const char *name;
    bool lp;
    std::vector<double> x;
    bool lowers;
  };
  const std::vector<bufcase> cases = {
      {"a feasible heuristic point", false, {1, 1, 0, 0}, true},
      {"a feasible LP point", true, {1, 1, 0, 0}, true},
      {"a heuristic point breaking the row", false, {1, 0, 0, 0}, false},
      {"an LP point breaking the row", true, {1, 0, 0, 0}, false},
      {"a fractional LP point", true, {1.5, 0.5, 0, 0}, false},
  };
  for (const bufcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = searchof(false);
    ASSERT_NE(s, nullptr);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    mipworker *w = s->workers[0];
    const double before = mipcutoffval(s);
    {
      parallelworker turn(env, s, node);
      int improved = 0, rejected = 0;
      if (c.lp) {
        ASSERT_EQ(solsubmitlp(s, node, c.x.data(), &improved, &rejected, &wc), 0);
      } else {
        ASSERT_EQ(solsubmitnode(s, node, c.x.data(), SOL_HEURISTIC, &improved, &wc), 0);
      }
      EXPECT_EQ(improved, 0);
      ASSERT_NE(node->data->pend, nullptr);
      EXPECT_EQ(node->data->pend->nsols, 1);
      // The flush has not run: the store's cutoff stays where it was, and only the worker that
      // buffered a point sure to be taken prunes by it until then.
      const double obj = mipprobobj(s->prob, c.x.data());
      EXPECT_EQ(s->store->cutoff.load(), before);
      EXPECT_EQ(mipcutoffval(s), c.lowers ? solcutofffromobj(s, obj) : before);
      EXPECT_EQ(nodeworkercutoff(w, s), c.lowers ? solcutofffromobj(s, obj) : before);
      // A heuristic point no better than the worker's cutoff is not buffered.
      if (c.lowers) {
        ASSERT_EQ(solsubmitnode(s, node, c.x.data(), SOL_HEURISTIC, &improved, &wc), 0);
        EXPECT_EQ(node->data->pend->nsols, 1);
      }
    }
    // Away from its node the worker looks below the search's cutoff again.
    EXPECT_EQ(nodeworkercutoff(w, s), mipcutoffval(s));
    noderelease(env, node, nullptr, NODE_GONE);
  }
}

// In a scenario model the worker's cutoff is the largest over the open scenarios of the smaller
// of the search's and the worker's cutoff of the scenario: a scenario without a point on either
// side keeps the search's cutoff, a closed scenario does not count. Two scenarios told by
// columns 0 and 1 of the four-column model; a buffered point lowers its own scenario's value.
TEST_F(SolAgree, WorkerCutoffsInAScenarioModelGoByScenario) {
  struct scencase {
    const char *name;
    double searchcut[2];
    double workercut[2];
    int32_t closed1;
    double expected;  // 0: the search's cutoff
  };
  const std::vector<scencase> cases = {
      {"a scenario without a point", {5, 1e100}, {1e100, 1e100}, 0, 0},
      {"the worker's point in the other scenario", {5, 1e100}, {1e100, 8}, 0, 8},
      {"the larger of the two scenarios", {5, 1e100}, {3, 8}, 0, 8},
      {"the search's cutoff of a scenario", {5, 6}, {3, 1e100}, 0, 6},
      {"a closed scenario does not count", {5, 1e100}, {3, 8}, 1, 3},
  };
  int32_t col[2] = {0, 1};
  int8_t val[2] = {SCEN_COLUMN, SCEN_COLUMN};
  int32_t orig[2] = {0, 1};
  double bound[2] = {-1e100, -1e100};
  for (const scencase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = searchof(false);
    ASSERT_NE(s, nullptr);
    solentry best[2] = {};
    double cutoffs[2] = {c.searchcut[0], c.searchcut[1]};
    for (int k = 0; k < 2; ++k) best[k].obj = cutoffs[k];
    solstore store{};
    store.scencount = 2;
    store.scen = best;
    store.scencutoff = cutoffs;
    int32_t closed[2] = {0, c.closed1};
    scensearch rec{};
    rec.count = 2;
    rec.col = col;
    rec.val = val;
    rec.orig = orig;
    rec.store = &store;
    rec.bound = bound;
    rec.closed = closed;
    s->scen = &rec;
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    mipworker *w = s->workers[0];
    double mine[2] = {c.workercut[0], c.workercut[1]};
    w->scencutoffs = mine;
    w->nscencutoffs = 2;
    w->cutoffset = 1;
    w->cutoffnode = node->number;
    w->cutoffbase = 1.0;  // read only without scenarios
    w->current = node;
    EXPECT_EQ(nodeworkercutoff(w, s), c.expected == 0 ? mipcutoffval(s) : c.expected);
    w->current = nullptr;
    w->scencutoffs = nullptr;
    w->nscencutoffs = 0;
    w->cutoffset = 0;
    // A point buffered at the node lowers the value of its scenario (0: column 0 is 1) only.
    {
      parallelworker turn(env, s, node);
      const std::vector<double> x = {1, 1, 0, 0};
      int improved = 0;
      ASSERT_EQ(solsubmitnode(s, node, x.data(), SOL_HEURISTIC, &improved, &wc), 0);
      ASSERT_EQ(w->nscencutoffs, 2);
      EXPECT_EQ(w->scencutoffs[0], solcutofffromobj(s, mipprobobj(s->prob, x.data())));
      EXPECT_EQ(w->scencutoffs[1], 1e100);
    }
    noderelease(env, node, nullptr, NODE_GONE);
    s->scen = nullptr;
  }
}

}  // namespace
