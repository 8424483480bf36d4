// Strong branching over parallel jobs (a given number of candidates, several threads, outside
// the parallel phase of the tree): the jobs' results are taken, the solves reach the
// enumerated optimum, and the same settings give the same tree every run whatever the timing
// of the jobs. The suite also runs in the thread-sanitizer build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "enumerate.h"
#include "mip/branch/branch.h"
#include "mip/mip.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using miptest::dblattr;
using miptest::intattr;
using miptest::mipdef;

struct jobcount {
  int rounds = 0;  // rounds split over jobs
  int taken = 0;   // of them, those whose results were taken
  int fewest = 1 << 30;
};

void countjobs(int32_t jobs, int32_t candidates, int taken, void *data) {
  auto *c = static_cast<jobcount *>(data);
  ++c->rounds;
  c->taken += taken;
  c->fewest = std::min<int>(c->fewest, candidates);
  EXPECT_GE(jobs, 2);
  EXPECT_LE(jobs, candidates);
}

class ThreadsStrongBranchJobs : public miptest::MipEnv {
 protected:
  void TearDown() override {
    zelvon::brsetjobobserver(nullptr, nullptr);
    miptest::MipEnv::TearDown();
  }
};

// A vertex cover (a row x_i + x_j >= 1 per edge) of an odd cycle of 21 nodes with 20 random
// chords: a root LP with many columns at 1/2, none of them with pseudocosts yet. The best
// value by enumeration.
mipdef vertexcover(unsigned seed, double *best) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> cost(10, 12);
  const int n = 21;
  std::uniform_int_distribution<int> pick(0, n - 1);
  mipdef d;
  for (int j = 0; j < n; ++j) d.addcol(cost(rng), 0, 1, 'B');
  auto edge = [&](int a, int b) { d.rows.push_back(miptest::row{{{a, 1.0}, {b, 1.0}}, '>', 1}); };
  for (int j = 0; j < n; ++j) edge(j, (j + 1) % n);
  for (int k = 0; k < 20; ++k) {
    const int a = pick(rng), b = pick(rng);
    if (a != b) edge(a, b);
  }
  *best = 1e100;
  for (const auto &x : miptest::feasiblepoints(d)) *best = std::min(*best, miptest::pointobjective(d, x));
  return d;
}

struct outcome {
  int status = 0;
  double nodes = 0, iters = 0;
  std::vector<double> x;
  bool operator==(const outcome &o) const {
    return status == o.status && nodes == o.nodes && iters == o.iters && x == o.x;
  }
};

outcome solve(ZLVmodel *m, int threads, int maxcands) {
  ZLVenv *e = ZLVgetenv(m);
  EXPECT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
  EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXCANDS", maxcands), 0);
  // Trials solve their LPs without an iteration limit (not one-pivot estimates).
  EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", -2), 0);
  EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  EXPECT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  EXPECT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  EXPECT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
  EXPECT_EQ(ZLVoptimize(m), 0);
  outcome o;
  o.status = intattr(m, "Status");
  o.nodes = dblattr(m, "NodeCount");
  o.iters = dblattr(m, "IterCount");
  if (intattr(m, "SolCount") > 0) o.x = miptest::solution(m);
  return o;
}

// Many runs of the same settings: the jobs' results are taken and every run explores the same
// tree, with the same iterations, to the same point at the enumerated optimum.
TEST_F(ThreadsStrongBranchJobs, SameTreeEveryRun) {
  jobcount count;
  zelvon::brsetjobobserver(countjobs, &count);
  for (unsigned seed : {3u, 8u}) {
    double best = 0;
    const mipdef d = vertexcover(seed, &best);
    for (int threads : {2, 4}) {
      outcome first;
      for (int rep = 0; rep < 12; ++rep) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads) + " run " +
                     std::to_string(rep));
        const int before = count.taken;
        ZLVmodel *m = build(d);
        const outcome o = solve(m, threads, 12);
        miptest::expectoptimal(m, best);
        EXPECT_GT(count.taken, before) << "no round was split over the jobs; nodes " << o.nodes;
        if (rep == 0) {
          first = o;
        } else {
          EXPECT_TRUE(o == first) << "nodes " << o.nodes << " vs " << first.nodes << ", iterations "
                                  << o.iters << " vs " << first.iters;
        }
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GE(count.fewest, 6);
  EXPECT_EQ(count.taken, count.rounds);
}

// What strong branching at a processed root leaves: the node's bound changes and the
// pseudocost observations of every column.
struct selection {
  std::vector<std::tuple<char, int32_t, double>> changes;
  std::vector<int32_t> counts;
  std::vector<double> sums;
};

selection selectatroot(ZLVmodel *m, jobcount *count) {
  using namespace zelvon;
  selection out;
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  if (s == nullptr) return out;
  mipworker *w = s->workers[0];
  w->work = &wc;
  mipnode *node = nullptr;
  EXPECT_EQ(nodecreate(nullptr, s, &node), 0);
  EXPECT_EQ(nodeprocess(node, w, &wc), 0);
  EXPECT_EQ(node->data->status, NODE_BRANCH);
  const int before = count->taken;
  if (node->data->status == NODE_BRANCH) {
    const int32_t first = node->nbdchg;
    int32_t col = -2;
    EXPECT_EQ(brselect(node, w, &col, &wc), 0);
    for (int32_t k = first; k < node->nbdchg; ++k) {
      out.changes.emplace_back(node->bdchg[k].sense, node->bdchg[k].col, node->bdchg[k].value);
    }
    const brpctable *pc = s->pc;
    for (int dir = 0; dir < 2; ++dir) {
      out.counts.insert(out.counts.end(), pc->cnt[dir], pc->cnt[dir] + pc->n);
      out.sums.insert(out.sums.end(), pc->sum[dir], pc->sum[dir] + pc->n);
    }
  }
  if (s->main->threads > 1) {
    EXPECT_EQ(count->taken, before + 1) << "the round was not split over the jobs";
  } else {
    EXPECT_EQ(count->taken, before);
  }
  ZLVenv *e = mipenv(s);
  noderelease(e, node, nullptr, NODE_GONE);
  mipfree(e, &s);
  return out;
}

// The jobs' results are the sequential round's: strong branching at the same root with one
// thread and with several makes the same fixings and records the same observations for every
// column. (The column chosen afterwards may differ: a parallel round counts the work of its
// longest job, not the sum, and later steps of the selection are rationed by work.)
TEST_F(ThreadsStrongBranchJobs, JobsGiveTheSequentialResults) {
  int fixings = 0;
  jobcount count;
  zelvon::brsetjobobserver(countjobs, &count);
  for (unsigned seed : {3u, 4u, 9u}) {
    double best = 0;
    const mipdef d = vertexcover(seed, &best);
    for (int cands : {7, 12}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " candidates " + std::to_string(cands));
      selection one;
      for (int threads : {1, 2, 4}) {
        ZLVmodel *m = build(d);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXCANDS", cands), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", -2), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
        // A cutoff lets trials cut children off and fix columns at the root.
        ASSERT_EQ(ZLVsetdblparam(e, "Cutoff", best + 12), 0);
        const selection sel = selectatroot(m, &count);
        if (threads == 1) {
          one = sel;
          fixings += static_cast<int>(sel.changes.size());
        } else {
          EXPECT_EQ(sel.changes, one.changes) << "threads " << threads;
          EXPECT_EQ(sel.counts, one.counts) << "threads " << threads;
          EXPECT_EQ(sel.sums, one.sums) << "threads " << threads;
        }
      }
    }
  }
  EXPECT_GT(fixings, 0);
}

// One thread, or strong branching with its automatic limits: no round goes to jobs, and the
// answers stay the enumerated ones.
TEST_F(ThreadsStrongBranchJobs, NoJobsWithoutThreadsOrAGivenCount) {
  jobcount count;
  zelvon::brsetjobobserver(countjobs, &count);
  double best = 0;
  const mipdef d = vertexcover(5, &best);
  for (const auto &[threads, maxcands] : {std::pair{1, 12}, std::pair{4, -1}}) {
    SCOPED_TRACE("threads " + std::to_string(threads) + " candidates " + std::to_string(maxcands));
    ZLVmodel *m = build(d);
    solve(m, threads, maxcands);
    miptest::expectoptimal(m, best);
  }
  EXPECT_EQ(count.rounds, 0);
}

// MIPLIB models with jobs at the root (trials with and without an iteration limit): the known
// optima, and a repeated run gives the same tree.
TEST_F(ThreadsStrongBranchJobs, MiplibModels) {
  struct optcase {
    const char *model;
    double optimum;
  } cases[] = {{"p0033", 3089}, {"lseu", 1120}, {"stein27", 18}};
  jobcount count;
  zelvon::brsetjobobserver(countjobs, &count);
  for (const optcase &c : cases) {
    if (!miptest::haveshared(c.model)) GTEST_SKIP() << "shared MIPLIB models not found";
    for (int itlimit : {-2, 30}) {
      outcome first;
      for (int rep = 0; rep < 2; ++rep) {
        SCOPED_TRACE(std::string(c.model) + " iteration limit " + std::to_string(itlimit) + " run " +
                     std::to_string(rep));
        ZLVmodel *m = read(c.model);
        ASSERT_NE(m, nullptr);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXCANDS", 20), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", itlimit), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        miptest::expectoptimal(m, c.optimum);
        outcome o;
        o.status = intattr(m, "Status");
        o.nodes = dblattr(m, "NodeCount");
        o.iters = dblattr(m, "IterCount");
        o.x = miptest::solution(m);
        if (rep == 0) {
          first = o;
        } else {
          EXPECT_TRUE(o == first) << "nodes " << o.nodes << " vs " << first.nodes;
        }
      }
    }
  }
  EXPECT_GT(count.taken, 0);
}

}  // namespace
