// Node probing in the tree: when a worker probes (the selection rule over its probing record)
// and whole solves with probing on and off that must end at the enumerated optimum.
#include <gtest/gtest.h>

#include <random>

#include "enumerate.h"
#include "mip/conflict/bndwork.h"
#include "mip/mip.h"
#include "mip/node/mipworker.h"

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

}  // namespace
