// The MinRel heuristic: the violation columns each row sense gets, the threshold of its
// infeasibility proof, and on seeded tiny models (every row sense) that a feasible model gives a
// stored point that meets the model, an infeasible one the proof, a point no better than the
// incumbent nothing, and that the sub-solve's lines reach the search's log.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "env/params/params.h"
#include "heurnode.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurminrel.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"

namespace {

using namespace zelvon;

class MinRel : public heurtest::HeurRoot {
 protected:
  // A search on d with MinRelNodes 500 and a fresh root-like node (not processed).
  void prepare(const miptest::mipdef &d, brtest::rootnode *r, mipnode **node,
               miptest::logrec *log = nullptr) {
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "MinRelNodes", 500), 0);
    if (log != nullptr) miptest::capturelog(m, log);
    ASSERT_NO_FATAL_FAILURE(searchwithnode(m, r, node));
    (*node)->data->isroot = 1;
  }
};

TEST(MinRelRules, ViolationColumnsAndProofThreshold) {
  struct colcase {
    char sense;
    int32_t count;
    double first, second;
  };
  const std::vector<colcase> cols = {{'<', 1, -1.0, 0.0}, {'>', 1, 1.0, 0.0}, {'=', 2, -1.0, 1.0}};
  for (const colcase &c : cols) {
    SCOPED_TRACE(c.sense);
    double coef[2] = {0.0, 0.0};
    ASSERT_EQ(heurminrelcols(c.sense, coef), c.count);
    EXPECT_EQ(coef[0], c.first);
    if (c.count == 2) {
      EXPECT_EQ(coef[1], c.second);
    }
  }
  struct proofcase {
    double bound;
    bool proof;
  };
  const std::vector<proofcase> proofs = {{1e-4, true}, {0.99e-4, false}, {1.0, true},
                                         {0.0, false}, {-1e100, false},  {5e-7, false}};
  for (const proofcase &c : proofs) EXPECT_EQ(heurminrelproof(c.bound), c.proof) << c.bound;
}

// Seeded tiny models with rows of every sense: a feasible model gives a stored point that meets
// it (and the line of the find), an infeasible one proves so; nothing claims infeasibility of a
// feasible model.
TEST_F(MinRel, FeasibleModelsGiveAPointInfeasibleOnesTheProof) {
  int feasible = 0, infeasible = 0;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 gen(seed);
    const miptest::mipdef d = miptest::randommip(gen, 6, 4, 2);
    const auto points = miptest::feasiblepoints(d);
    brtest::rootnode r;
    mipnode *node = nullptr;
    miptest::logrec log;
    ASSERT_NO_FATAL_FAILURE(prepare(d, &r, &node, &log));
    int32_t infeas = -1;
    double obj = 0.0;
    ASSERT_EQ(heurminrel(node, r.w, &infeas, &obj, &r.wc, 1e100), 0);
    EXPECT_TRUE(log.contains("Exploring 500 nodes in MinRel heuristic"));
    if (points.empty()) {
      ++infeasible;
      EXPECT_EQ(infeas, 1);
      EXPECT_EQ(obj, 1e100);
      EXPECT_TRUE(log.contains("Model proven infeasible by MinRel heuristic"));
    } else {
      ++feasible;
      EXPECT_EQ(infeas, 0);
      ASSERT_LT(obj, 1e100);
      EXPECT_EQ(mipbestsolobj(r.s), obj);
      EXPECT_GE(obj, heurtest::bestof(d, points) - 1e-6);
      ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(r.s, d));
      EXPECT_TRUE(log.contains("Feasible solution found by MinRel heuristic at node"));
    }
    noderelease(env, node, nullptr, NODE_GONE);
  }
  EXPECT_GE(feasible, 5);
  EXPECT_GE(infeasible, 2);
}

// 2 x + 2 y = 1 has LP points but no integer one: the sub-MIP's bound (a violation of 1) is the
// proof.
TEST_F(MinRel, IntegerInfeasibleEqualityIsProven) {
  miptest::mipdef d;
  d.addcol(1, 0, 3, 'I');
  d.addcol(1, 0, 3, 'I');
  d.rows.push_back({{{0, 2.0}, {1, 2.0}}, '=', 1.0});
  brtest::rootnode r;
  mipnode *node = nullptr;
  ASSERT_NO_FATAL_FAILURE(prepare(d, &r, &node));
  int32_t infeas = 0;
  double obj = 0.0;
  ASSERT_EQ(heurminrel(node, r.w, &infeas, &obj, &r.wc, 1e100), 0);
  EXPECT_EQ(infeas, 1);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(r.s->store->count, 0);
  noderelease(env, node, nullptr, NODE_GONE);
}

// With the optimum as incumbent, whatever MinRel finds is no better: nothing is stored, nothing
// reported.
TEST_F(MinRel, PointNotBelowTheCutoffIsDropped) {
  const miptest::mipdef d = heurtest::cover(4, 2.0);
  brtest::rootnode r;
  mipnode *node = nullptr;
  ASSERT_NO_FATAL_FAILURE(prepare(d, &r, &node));
  ASSERT_TRUE(heurtest::giveincumbent(r.s, {1, 1, 0, 0}, &r.wc));
  int32_t infeas = 0;
  double obj = 0.0;
  ASSERT_EQ(heurminrel(node, r.w, &infeas, &obj, &r.wc, 1e100), 0);
  EXPECT_EQ(infeas, 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(r.s->store->count, 1);
  noderelease(env, node, nullptr, NODE_GONE);
}

int pollcount(ZLVmodel *, void *, int, void *usrdata) {
  ++*static_cast<int *>(usrdata);
  return 0;
}

// With OutputFlag 0 and a user callback on the model, the sub-solve polls that callback (through
// the progress callback on the sub-model); without either, nothing is installed.
TEST_F(MinRel, SubSolvePollsTheUserCallback) {
  for (const bool withcb : {true, false}) {
    SCOPED_TRACE(withcb);
    // 2 x + 2 y = 1: the violation sub-MIP needs a tree to prove its bound of 1.
    miptest::mipdef d;
    d.addcol(1, 0, 3, 'I');
    d.addcol(1, 0, 3, 'I');
    d.rows.push_back({{{0, 2.0}, {1, 2.0}}, '=', 1.0});
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "MinRelNodes", 500), 0);
    int calls = 0;
    brtest::rootnode r;
    mipnode *node = nullptr;
    ASSERT_NO_FATAL_FAILURE(searchwithnode(m, &r, &node));
    // On the search's environment, where a run of the user's model puts its callback.
    if (withcb) {
      ASSERT_EQ(ZLVsetcallbackfuncenv(mipenv(r.s), pollcount, &calls), 0);
    }
    node->data->isroot = 1;
    ASSERT_EQ(mipenv(r.s)->par[P_OutputFlag].i, 0);
    const int before = calls;
    int32_t infeas = 0;
    double obj = 0.0;
    ASSERT_EQ(heurminrel(node, r.w, &infeas, &obj, &r.wc, 1e100), 0);
    EXPECT_EQ(infeas, 1);
    if (withcb) {
      EXPECT_GT(calls, before);
    } else {
      EXPECT_EQ(calls, 0);
    }
    noderelease(env, node, nullptr, NODE_GONE);
  }
}

TEST_F(MinRel, EntryIsRegisteredAndPassesTheFlag) {
  const heurrow *row = heurlookup(HEUR_MINREL);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->entry, &heurminrelentry);
  miptest::mipdef d;
  d.addcol(1, 0, 1, 'B');
  d.rows.push_back({{{0, 1.0}}, '>', 2.0});
  brtest::rootnode r;
  mipnode *node = nullptr;
  ASSERT_NO_FATAL_FAILURE(prepare(d, &r, &node));
  int32_t infeas = 0;
  double obj = 0.0;
  heurargs a;
  a.node = node;
  a.worker = r.w;
  a.infeasout = &infeas;
  a.objout = &obj;
  a.budget = 1e100;
  a.work = &r.wc;
  ASSERT_EQ(row->entry(a), 0);
  EXPECT_EQ(infeas, 1);
  noderelease(env, node, nullptr, NODE_GONE);
}

}  // namespace

namespace {

// What the scheduler ran MinRel with: its budget and the MinRelNodes in force during the call.
struct minrelcall {
  double budget;
  int32_t nodes;
};
std::vector<minrelcall> minrelcalls;
int minrelrecorder(zelvon::heurargs &a) {
  if (a.id == zelvon::HEUR_MINREL) {
    minrelcalls.push_back(
        {a.budget, zelvon::mipenv(a.node->data->search)->par[zelvon::P_MinRelNodes].i});
  }
  if (a.objout != nullptr) *a.objout = 1e100;
  return 0;
}

// The root's last scheduler call runs MinRel while no incumbent exists: under MinRelNodes when
// that is positive, or under a pending request of the main search lent to MinRelNodes for the
// call when that is -1.
TEST_F(MinRel, SchedulerGates) {
  struct gatecase {
    const char *name;
    int32_t nodes;   // MinRelNodes
    double request;  // the main search's pending request
    bool incumbent;
    bool runs;
    int32_t during;  // MinRelNodes during the call
  };
  const std::vector<gatecase> cases = {
      {"MinRelNodes 0", 0, 0.0, false, false, 0},
      {"MinRelNodes 500", 500, 0.0, false, true, 500},
      {"MinRelNodes 500 with an incumbent", 500, 0.0, true, false, 0},
      {"automatic without request", -1, 0.0, false, false, 0},
      {"automatic with a request of 300", -1, 300.0, false, true, 300},
  };
  std::vector<heurrow> rows;
  for (int32_t k = 0; k < HEUR_NUMIDS; ++k) rows.push_back({k, "recorder", minrelrecorder});
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(heurtest::cover(4, 2.0));
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "MinRelNodes", c.nodes), 0);
    brtest::rootnode r;
    mipnode *node = nullptr;
    ASSERT_NO_FATAL_FAILURE(searchwithnode(m, &r, &node));
    node->data->isroot = 1;
    if (c.incumbent) {
      ASSERT_TRUE(heurtest::giveincumbent(r.s, {1, 1, 1, 1}, &r.wc));
    }
    r.s->heur.minrelreq = c.request;
    minrelcalls.clear();
    heurtableoverride(rows.data(), HEUR_NUMIDS);
    const int rc = heurschedat(node, r.w, 1, 0.0, &r.wc);
    heurtableoverride(nullptr, 0);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(minrelcalls.size(), c.runs ? 1u : 0u);
    if (c.runs) {
      EXPECT_EQ(minrelcalls[0].budget, 1e100);
      EXPECT_EQ(minrelcalls[0].nodes, c.during);
    }
    EXPECT_EQ(mipenv(r.s)->par[P_MinRelNodes].i, c.nodes);
    noderelease(env, node, nullptr, NODE_GONE);
  }
}

}  // namespace
