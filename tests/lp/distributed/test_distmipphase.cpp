// The distributed phase of distributed MIP in its separable steps: the length of the next cycle
// (growth, shrinking, the caps by the cost of a node, the floors of both modes), the hand-over
// of the ramp-up's nodes to real worker searches, what the workers' statuses at the end of a
// cycle decide, the status the phase ends with, and the collection of one worker's results;
// then the whole phase over two loopback workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lp/distributed/distmip.h"
#include "features/copy/copy.h"
#include "lp/distributed/distphase.h"
#include "mip/node/nodequeue.h"
#include "mip/node/nodexchange.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/model.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"
#include "../../remote/rest/loopserver.h"
#include "../../mip/enumerate.h"
#include "../../mip/miptest.h"

namespace {

using namespace zelvon;

struct intervalcase {
  std::string name;
  int timemode;
  double interval;
  int running;
  int n;
  double prevtarget;
  double minopen;
  double cost;
  double expected;
};

TEST(DistPhaseInterval, NextCycleLength) {
  const std::vector<intervalcase> cases = {
      // Every worker reached its soft limit: the cycle doubles, or grows by half when the
      // last node target was more than twice the smallest open count.
      {"grows", 0, 1e9, 0, 4, 1000, 600, 1e5, 2e9},
      {"grows slowly when nodes run short", 0, 1e9, 0, 4, 1000, 400, 1e5, 1.5e9},
      // Above the lower step a cycle holds at most 100000 nodes' worth of work.
      {"cheap nodes cap at the lower step", 0, 1e9, 0, 4, 1000, 600, 1e3, 1e9},
      // Above the upper step at most 5000 nodes' worth.
      {"upper step", 0, 8e9, 0, 4, 1000, 600, 1e5, 1e10},
      {"costly nodes pass the upper step", 0, 8e9, 0, 4, 1000, 600, 4e6, 1.6e10},
      // Workers that ran out of nodes: half, or a quarter when more than a third did.
      {"one of four ended early", 0, 1e9, 1, 4, 1000, 600, 1e5, 5e8},
      {"two of four ended early", 0, 1e9, 2, 4, 1000, 600, 1e5, 2.5e8},
      {"work floor", 0, 2e8, 2, 4, 1000, 600, 1e5, 1e8},
      {"seconds grow", 1, 1.0, 0, 4, 1000, 600, 1e-3, 2.0},
      {"seconds, one of four ended early", 1, 1.0, 1, 4, 1000, 600, 1e-3, 0.5},
      {"seconds, two of four ended early", 1, 1.0, 2, 4, 1000, 600, 1e-3, 0.25},
      {"seconds floor", 1, 0.3, 2, 4, 1000, 600, 1e-3, 0.1},
      {"cheap nodes cap at one second", 1, 1.0, 0, 4, 1000, 600, 1e-6, 1.0},
      {"upper step of ten seconds", 1, 8.0, 0, 4, 1000, 600, 1e-3, 10.0},
  };
  for (const intervalcase &c : cases) {
    EXPECT_DOUBLE_EQ(distnextinterval(c.interval, c.running, c.n, c.prevtarget, c.minopen,
                                      c.cost, c.timemode),
                     c.expected)
        << c.name;
  }
}

struct statuscase {
  std::string name;
  std::vector<int> statuses;
  int expected;
};

TEST(DistPhaseStatus, WhatTheWorkersStatusesDecide) {
  const std::vector<statuscase> cases = {
      {"all at the soft limit", {ZLV_NODE_LIMIT, ZLV_TIME_LIMIT, ZLV_WORK_LIMIT}, ZLV_LOADED},
      {"all exhausted", {ZLV_OPTIMAL, ZLV_INFEASIBLE, ZLV_CUTOFF}, ZLV_OPTIMAL},
      {"one still running", {ZLV_OPTIMAL, ZLV_INPROGRESS}, ZLV_LOADED},
      {"one just started", {ZLV_OPTIMAL, ZLV_LOADED}, ZLV_LOADED},
      {"one at the soft limit", {ZLV_OPTIMAL, ZLV_WORK_LIMIT}, ZLV_LOADED},
      // A worker that stopped for another reason left its nodes unexplored: no proof.
      {"solution limit", {ZLV_OPTIMAL, ZLV_SOLUTION_LIMIT}, ZLV_SOLUTION_LIMIT},
      {"memory limit", {ZLV_MEM_LIMIT, ZLV_OPTIMAL}, ZLV_MEM_LIMIT},
      {"interrupted", {ZLV_INTERRUPTED, ZLV_NODE_LIMIT}, ZLV_INTERRUPTED},
      {"numeric", {ZLV_NUMERIC, ZLV_OPTIMAL}, ZLV_NUMERIC},
  };
  for (const statuscase &c : cases) {
    EXPECT_EQ(distcyclestatus(c.statuses.data(), static_cast<int>(c.statuses.size())),
              c.expected)
        << c.name;
  }
}

struct finalcase {
  std::string name;
  int status;
  double bestobj;
  double cutoff;
  int expected;
};

TEST(DistPhaseStatus, StatusTheRunEndsWith) {
  const std::vector<finalcase> cases = {
      {"tree done with an incumbent", ZLV_OPTIMAL, 5.0, 1e100, ZLV_OPTIMAL},
      {"tree done without one", ZLV_OPTIMAL, 1e100, 1e100, ZLV_INFEASIBLE},
      {"tree done without one under a cutoff", ZLV_OPTIMAL, 1e100, 10.0, ZLV_CUTOFF},
      {"node limit", ZLV_NODE_LIMIT, 5.0, 1e100, ZLV_NODE_LIMIT},
      {"time limit", ZLV_TIME_LIMIT, 1e100, 1e100, ZLV_TIME_LIMIT},
      {"interrupted", ZLV_INTERRUPTED, 5.0, 1e100, ZLV_INTERRUPTED},
      {"work limit", ZLV_WORK_LIMIT, 5.0, 1e100, ZLV_WORK_LIMIT},
      {"a worker's solution limit stays", ZLV_SOLUTION_LIMIT, 5.0, 1e100, ZLV_SOLUTION_LIMIT},
      {"a worker's memory limit stays", ZLV_MEM_LIMIT, 1e100, 1e100, ZLV_MEM_LIMIT},
      {"left while running", ZLV_LOADED, 5.0, 1e100, ZLV_INTERRUPTED},
  };
  for (const finalcase &c : cases) {
    EXPECT_EQ(distfinalstatus(c.status, c.bestobj, c.cutoff), c.expected) << c.name;
  }
}

class DistPhaseWorkers : public miptest::MipEnv {
 protected:
  // A worker stopped at a node limit and its job model (parent link on the worker, a result
  // record with the worker's open counts).
  ZLVmodel *job(const miptest::mipdef &d, double nodelimit, double heuristics = 0) {
    ZLVmodel *w = build(d);
    ZLVenv *e = ZLVgetenv(w);
    EXPECT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "Heuristics", heuristics), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "NodeLimit", nodelimit), 0);
    EXPECT_EQ(ZLVoptimize(w), 0);
    ZLVmodel *j = build(d);
    j->parentmodel = w;
    EXPECT_EQ(mdlnewmipinfo(j), 0);
    if (const mipsearch *s = nodejobsearch(j); s != nullptr) {
      j->mipinfo->opennodecount = j->mipinfo->topen = mipqueuednodes(s);
    }
    return j;
  }
  static double queued(ZLVmodel *J) { return mipqueuednodes(nodejobsearch(J)); }
};

// Five hand-over nodes over three workers: the first two get two each, the third one; each
// worker's own nodes are dropped first, and every buffer is freed and its slot cleared.
TEST_F(DistPhaseWorkers, HandOverSpreadsNodesRoundRobin) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(7, 40, &best);
  ZLVmodel *source = job(d, 40);
  ASSERT_GE(queued(source), 5);
  std::vector<uint64_t> bytes(5);
  std::vector<unsigned char *> buffers(5);
  std::vector<double> bounds(5);
  for (int k = 0; k < 5; ++k) {
    int32_t count = 1;
    ASSERT_EQ(nodeexport(source, &count, &bytes[k], &buffers[k], &bounds[k]), 0);
    ASSERT_EQ(count, 1);
  }
  std::vector<ZLVmodel *> workers = {job(d, 20), job(d, 20), job(d, 20)};
  for (ZLVmodel *w : workers) ASSERT_GT(queued(w), 2) << "each worker holds nodes of its own";
  std::vector<double> open(3, -1);
  ASSERT_EQ(disthandover(source->env, 3, workers.data(), 5, bytes.data(), buffers.data(),
                         open.data()),
            0);
  EXPECT_EQ(open, (std::vector<double>{2, 2, 1}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(queued(workers[i]), open[i]) << "worker " << i;
    // Worker i holds nodes i and i + 3; the exported nodes came best first.
    EXPECT_EQ(nodequeueminbd(nodejobsearch(workers[i])->main->queue), bounds[i]) << "worker " << i;
  }
  for (unsigned char *b : buffers) EXPECT_EQ(b, nullptr);
}

// One worker's results: counts only rise, the rest is stored; a better objective is taken,
// and below the cutoff it becomes the cutoff and raises the flag; a worker without a solution
// is no error.
TEST_F(DistPhaseWorkers, CollectsOneWorkersResults) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(7, 40, &best);
  ZLVmodel *w = job(d, 30, 0.5)->parentmodel;
  ASSERT_GT(miptest::intattr(w, "SolCount"), 0);
  const double nodes = miptest::dblattr(w, "NodeCount");
  const double iters = miptest::dblattr(w, "IterCount");
  const double obj = miptest::dblattr(w, "ObjVal");
  ASSERT_GT(nodes, 0);
  ASSERT_GT(iters, 0);
  struct objcase {
    std::string name;
    double bestobj;
    double cutoff;
    double bestafter;
    double cutoffafter;
    int flag;
  };
  const std::vector<objcase> cases = {
      {"better than both", obj + 5, obj + 5, obj, obj, 1},
      {"better, cutoff already lower", obj + 5, obj - 1, obj, obj - 1, 0},
      {"not better by 1e-10", obj + 5e-11, obj + 5e-11, obj + 5e-11, obj + 5e-11, 0},
      {"worse", obj - 2, obj - 2, obj - 2, obj - 2, 0},
  };
  for (const objcase &c : cases) {
    SCOPED_TRACE(c.name);
    double n = nodes + 100, vtime = -1, open = -1, it = 0, bound = 0;
    double bestobj = c.bestobj, cutoff = c.cutoff;
    int flag = 0;
    ASSERT_EQ(distjobstats(w, &n, &vtime, &open, &it, &bound, &bestobj, &cutoff, &flag), 0);
    EXPECT_EQ(n, nodes + 100);
    EXPECT_EQ(it, iters);
    EXPECT_EQ(vtime, miptest::dblattr(w, "RunVTime"));
    EXPECT_EQ(open, miptest::dblattr(w, "TOpen"));
    EXPECT_EQ(bound, miptest::dblattr(w, "ObjBoundC"));
    EXPECT_EQ(bestobj, c.bestafter);
    EXPECT_EQ(cutoff, c.cutoffafter);
    EXPECT_EQ(flag, c.flag);
  }

  // Two binaries that must sum to 3: no solution, no error.
  miptest::mipdef none;
  none.addcol(1, 0, 1, 'B');
  none.addcol(1, 0, 1, 'B');
  none.rows.push_back({{{0, 1}, {1, 1}}, '=', 3});
  ZLVmodel *m = build(none);
  ASSERT_EQ(ZLVoptimize(m), 0);
  double n = 0, vtime = 0, open = 0, it = 0, bound = 0, bestobj = 1e100, cutoff = 1e100;
  int flag = 0;
  EXPECT_EQ(distjobstats(m, &n, &vtime, &open, &it, &bound, &bestobj, &cutoff, &flag), 0);
  EXPECT_EQ(bestobj, 1e100);
  EXPECT_EQ(flag, 0);
}

// The phase end to end over two loopback workers: a ramp-up job stopped after a few nodes hands
// its open nodes over, and the two workers finish its tree together in cycles: the run proves
// the optimum of a dynamic program, and the ramp-up's node count is carried on.
class DistPhaseLoopback : public ::testing::Test {
 protected:
  void TearDown() override {
    for (ZLVmodel *m : models_) ZLVfreemodel(m);
    for (ZLVenv *e : envs_) ZLVfreeenv(e);
    server_.stop();
  }
  ZLVenv *worker() {
    ZLVenv *e = nullptr;
    EXPECT_EQ(ZLVemptyenv(&e), 0);
    envs_.push_back(e);
    EXPECT_EQ(ZLVsetintparam(e, "OutputFlag", 0), 0);
    EXPECT_EQ(ZLVsetstrparam(e, "ComputeServer", server_.hostport().c_str()), 0);
    EXPECT_EQ(ZLVsetstrparam(e, "ServerPassword", "phase-pw"), 0);
    EXPECT_EQ(ZLVstartenv(e), 0) << ZLVgeterrormsg(e);
    return e;
  }
  // The ramp-up job on the first of two fresh workers, its nodes handed over, the phase run.
  void runphase(ZLVmodel *user, double best, int presolve);
  zelvon::test::loopserver server_;
  std::vector<ZLVenv *> envs_;
  std::vector<ZLVmodel *> models_;
};

TEST_F(DistPhaseLoopback, TwoWorkersFinishTheHandedOverTree) {
  server_.start({"--password", "phase-pw"});
  ASSERT_GT(server_.port(), 0);
  ZLVenv *ue = nullptr;
  ASSERT_EQ(ZLVemptyenv(&ue), 0);
  envs_.push_back(ue);
  ASSERT_EQ(ZLVsetintparam(ue, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(ue), 0);
  // The knapsack in minimization form, as the job models solve it.
  double best = 0;
  miptest::mipdef d = miptest::dpknapsacks(7, 40, &best);
  for (double &c : d.obj) c = -c;
  const int n = static_cast<int>(d.obj.size());
  std::vector<double> lb(n, 0.0), ub(n, 1.0);
  std::string vtype(n, 'B');
  ZLVmodel *user = nullptr;
  ASSERT_EQ(ZLVnewmodel(ue, &user, "user", n, d.obj.data(), lb.data(), ub.data(), vtype.data(),
                        nullptr),
            0);
  models_.push_back(user);
  for (const miptest::row &r : d.rows) {
    std::vector<int> ind;
    std::vector<double> val;
    for (const auto &[j, a] : r.terms) {
      ind.push_back(j);
      val.push_back(a);
    }
    ASSERT_EQ(ZLVaddconstr(user, static_cast<int>(ind.size()), ind.data(), val.data(), r.sense,
                           r.rhs, nullptr),
              0);
  }
  ASSERT_EQ(ZLVupdatemodel(user), 0);
  // Cycles by work (virtual time) and by seconds.
  // Cycles by work (virtual time) and by seconds; a ramp-up search on the model's own columns
  // and one on its presolved model (the workers then solve that model).
  for (int mode : {0, 1}) {
    for (int presolve : {0, 1}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", presolve " + std::to_string(presolve));
      ASSERT_EQ(ZLVsetintparam(ue, "ZELV_PAR_DISTRIBUTEDMODE", mode), 0);
      ASSERT_NO_FATAL_FAILURE(runphase(user, best, presolve));
    }
  }
}

void DistPhaseLoopback::runphase(ZLVmodel *user, double best, int presolve) {
  ZLVenv *ue = ZLVgetenv(user);
  std::vector<ZLVenv *> workers = {worker(), worker()};
  std::vector<ZLVmodel *> jobs(2, nullptr);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(dercopy(user, workers[i], &jobs[i]), 0) << ZLVgeterrormsg(ue);
    ZLVenv *je = ZLVgetenv(jobs[i]);
    ASSERT_EQ(ZLVsetintparam(je, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(je, "Presolve", presolve), 0);
    ASSERT_EQ(ZLVsetdblparam(je, "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetintparam(je, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(je, "MIPGap", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(je, "NodeLimit", 10), 0);
  }
  // The ramp-up job stops at its node limit with its search kept.
  ASSERT_EQ(ZLVoptimize(jobs[0]), 0) << ZLVgeterrormsg(ZLVgetenv(jobs[0]));
  ASSERT_EQ(miptest::intattr(jobs[0], "Status"), ZLV_NODE_LIMIT);
  double nodetotal = miptest::dblattr(jobs[0], "NodeCount");
  double itertotal = miptest::dblattr(jobs[0], "IterCount");
  const double rampnodes = nodetotal;
  double bestobj = 1e100;
  if (miptest::intattr(jobs[0], "SolCount") > 0) bestobj = miptest::dblattr(jobs[0], "ObjVal");
  // Its open nodes, one per buffer in the user's environment.
  std::vector<uint64_t> bytes;
  std::vector<unsigned char *> buffers;
  std::vector<double> bounds;
  for (;;) {
    int32_t one = 1;
    uint64_t size = 0;
    unsigned char *buf = nullptr;
    double bound = 0;
    ASSERT_EQ(nodeexport(jobs[0], &one, &size, &buf, &bound), 0);
    if (one == 0) break;
    auto *mine = static_cast<unsigned char *>(envmalloc(ue, size));
    std::memcpy(mine, buf, size);
    envfree(ZLVgetenv(jobs[0]), buf);
    bytes.push_back(size);
    buffers.push_back(mine);
    bounds.push_back(bound);
  }
  ASSERT_GE(buffers.size(), 2u);
  workctr limits{};
  workctrinit(&limits, 1);
  double idle = 0, linetime = 0, bestbound = -1e100, bestboundc = -1e100;
  int status = ZLV_LOADED;
  const int rc = distmipphase(user, 0, 2, workers.data(), jobs.data(),
                              static_cast<int>(buffers.size()), &nodetotal, &itertotal, &idle,
                              &linetime, &status, &bestobj, &bestbound, &bestboundc,
                              bytes.data(), buffers.data(), bounds.data(), &limits);
  for (unsigned char *&b : buffers) {
    EXPECT_EQ(b, nullptr);
    envfree(ue, b);
  }
  for (ZLVmodel *j : jobs) {
    if (j != nullptr) models_.push_back(j);
  }
  ASSERT_EQ(rc, 0) << ZLVgeterrormsg(ue);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  EXPECT_NEAR(bestobj, -best, 1e-6);
  EXPECT_NEAR(bestbound, -best, 1e-6);
  EXPECT_GT(nodetotal, rampnodes);
}

}  // namespace
