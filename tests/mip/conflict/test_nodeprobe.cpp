// Node probing in the tree: when a worker probes (the selection rule over its probing record)
// and whole solves with probing on and off that must end at the enumerated optimum.
#include <gtest/gtest.h>

#include <random>

#include "enumerate.h"
#include "mip/conflict/bndwork.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/symmetry/symmetry.h"
#include "runtime/memory.h"

namespace {

using namespace zelvon;

TEST(NodeProbeSelect, FollowsTheRecordAgainstTheShareOfWork) {
  struct selcase {
    const char *what;
    bool record;  // the worker has a probing record
    double calls, hits, work, total, tightrate;
    bool symactive;
    int expect;
  };
  const std::vector<selcase> cases = {
      {"no record yet: fractional columns", false, 0, 0, 0, 0, 0, false, 0},
      {"one earlier call: fractional columns", true, 1, 0, 50, 100, 0, false, 0},
      {"many calls without a hit: none", true, 1001, 0, 1, 1e9, 1, true, -1},
      {"cheap, few calls: fractional columns", true, 50, 0, 1, 1000, 0, false, 0},
      {"cheap, many calls: every integer column", true, 100, 1, 1, 1000, 0, false, 1},
      {"hits ten times the share: every integer column", true, 200, 100, 40, 1000, 0, false, 1},
      {"hits twice the share: fractional columns", true, 200, 20, 40, 1000, 0, false, 0},
      {"few hits, costly: none", true, 200, 2, 400, 1000, 0, false, -1},
      {"few hits, nodes often proved infeasible: fractional columns", true, 200, 2, 400, 1000, 0.5,
       false, 0},
      {"few hits, infeasible nodes rarer than the share: none", true, 200, 2, 400, 1000, 0.3, false,
       -1},
      {"few hits, symmetry active at the node: fractional columns", true, 200, 2, 400, 1000, 0, true,
       0},
  };
  for (const selcase &c : cases) {
    SCOPED_TRACE(c.what);
    mipworker w{};
    bndnodeconf conf;
    conf.probecalls = c.calls;
    conf.probehits = c.hits;
    conf.probework = c.work;
    if (c.record) w.conf = &conf;
    EXPECT_EQ(bndprobeselect(&w, c.total, c.tightrate, c.symactive), c.expect);
  }
}

TEST(NodeProbeSelect, CountsCallsThatCutOffThePointOrTheNode) {
  mipworker w{};
  bndnodeconf conf;
  w.conf = &conf;
  for (int status : {0, 1, 2, 0}) bndprobecount(&w, status, 2.5);
  EXPECT_EQ(conf.probecalls, 4);
  EXPECT_EQ(conf.probehits, 2);
  EXPECT_EQ(conf.probework, 10.0);
}

class TreeProbe : public miptest::MipEnv {};

// Random models of wide general integers and binaries (the rows limit them), solved with node
// probing on and off, one and three threads, presolve and cuts off so the tree does the work.
TEST_F(TreeProbe, SolvesKeepTheEnumeratedOptimum) {
  std::mt19937 rng(31415);
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = miptest::widemip(rng);
    const auto points = miptest::feasiblepoints(s);
    for (int probe : {0, 1}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE(probe * 10 + threads);
        ZLVmodel *m = build(s);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_NODEPROBE", probe), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
        miptest::expectenumeratedanswer(m, s, points);
      }
    }
  }
}

class OrbitProbe : public miptest::MipEnv {};

// Orbit probing after a node's LP. The node's symmetry handling runs again first; with more than
// one change from it the rows propagate in the probes, else only cliques and implications do.
// Group A: four binaries of cost 1 (all at 0.25 in the LP); group B (cost -1, its own orbit):
// three binaries in a packing row, b0 fixed at 0 at the node where the case says so.
TEST_F(OrbitProbe, FixesOneCandidateWhenTheSubOrbitCannotStayAtZero) {
  struct orbitcase {
    const char *what;
    bool pairs;    // A in the six rows a_i + a_j >= 1 (cliques of complements), else one row
                   // sum a >= 1
    bool bzero;    // b0 at 0 in the node
    int32_t slot;  // the symmetry handling's count
    int32_t changes;
    int status;
    bool fixed;  // a column of A fixed at 1
  };
  const std::vector<orbitcase> cases = {
      {"cliques alone prove the orbit cannot stay at 0", true, false, 0, 1, 1, true},
      {"one covering row: rows do not propagate after no change", false, false, 0, 0, 0, false},
      {"two changes of the symmetry handling: the covering row propagates", false, true, 2, 3, 1,
       true},
  };
  for (const orbitcase &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef s;
    for (int j = 0; j < 4; ++j) s.addcol(1.0, 0.0, 1.0, 'B');
    for (int j = 0; j < 3; ++j) s.addcol(-1.0, 0.0, 1.0, 'B');
    if (c.pairs) {
      for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) s.rows.push_back({{{i, 1.0}, {j, 1.0}}, '>', 1.0});
      }
    } else {
      s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '>', 1.0});
    }
    s.rows.push_back({{{4, 1.0}, {5, 1.0}, {6, 1.0}}, '<', 2.0});
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    ASSERT_EQ(symdetect(search, &search->sym, &wc), 0);
    ASSERT_NE(search->sym, nullptr);
    const int32_t n = search->prob.n;
    ASSERT_EQ(n, 7);
    ZLVenv *senv = mipenv(search);
    mipworker *w = search->workers[0];
    w->work = &wc;
    std::vector<double> lb(mipcurlb(search), mipcurlb(search) + n);
    std::vector<double> ub(mipcurub(search), mipcurub(search) + n);
    for (int32_t j = 0; j < 4; ++j) ASSERT_EQ(ub[j] - lb[j], 1.0);
    if (c.bzero) ub[4] = 0.0;
    propdomload(w->dom, lb.data(), ub.data(), &wc);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
    mipnodedata *d = node->data;
    ASSERT_EQ(nodelpinfonew(senv, node), 0);
    nodelpinfo *info = d->lp;
    info->sol = static_cast<double *>(envmalloc(senv, sizeof(double) * n));
    info->x = info->sol;
    for (int32_t j = 0; j < n; ++j) info->x[j] = j < 4 ? 0.25 : 0.5;
    info->cand = static_cast<int32_t *>(envmalloc(senv, sizeof(int32_t) * 4));
    for (int32_t j = 0; j < 4; ++j) info->cand[j] = j;
    info->ncand[0] = 4;
    d->orbits = static_cast<int32_t *>(envmalloc(senv, sizeof(int32_t) * n));
    ASSERT_NE(d->orbits, nullptr);
    // The sub-orbits come from the node's symmetry handling on its bounds, as the tree's orbital
    // fixing before the node LP leaves them; its changes are not made here, so the handling's
    // run inside the probe finds them.
    {
      std::vector<symbdchg> before(static_cast<size_t>(n));
      int32_t count = -5;
      ASSERT_EQ(symnode(search, d, w->dom->lb, w->dom->ub, d->orbits, before.data(), &count, &wc), 0);
      ASSERT_EQ(count, c.slot);
    }
    int32_t slot = -5;
    int status = -1;
    int32_t changes = -1;
    ASSERT_EQ(bndorbitprobe(node, w, &slot, &status, &changes, &wc), 0);
    EXPECT_EQ(slot, c.slot);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(status, c.status);
    // One column of A, in a sub-orbit of two or more, is at 1.
    int32_t raised = 0;
    for (int32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(w->dom->ub[j], 1.0) << j;
      if (w->dom->lb[j] == 0.0) continue;
      ++raised;
      ASSERT_NE(d->orbits, nullptr);
      int32_t members = 0;
      for (int32_t k = 0; k < 4; ++k) members += d->orbits[k] == d->orbits[j] ? 1 : 0;
      EXPECT_GE(members, 2) << j;
    }
    EXPECT_EQ(raised, c.fixed ? 1 : 0);
    if (c.bzero) {
      for (int32_t j = 4; j < 7; ++j) EXPECT_EQ(w->dom->ub[j], 0.0) << j;
    }
    nodefreelevel(senv, node, NODE_GONE);
    mipfree(env, &search);
  }
}

}  // namespace
