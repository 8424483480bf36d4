// The parallel tree is reproducible: with the same settings (Seed and Threads included) two
// solves explore the same nodes, spend the same simplex iterations and end at the same point,
// whatever the timing of the threads; and every thread count ends at the same optimum. A worker
// that decided anything on a value another worker was changing at the time shows here as a
// different node or iteration count. The suite also runs in the thread-sanitizer build.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "miptest.h"

namespace {

using miptest::dblattr;
using miptest::intattr;
using miptest::mipdef;

class ThreadsDeterministic : public miptest::MipEnv {};

// What a solve leaves that must not change between two runs with the same settings.
struct outcome {
  int status = 0;
  double nodes = 0;
  double iters = 0;
  double obj = 0;
  std::vector<double> x;
};

outcome outcomeof(ZLVmodel *m) {
  outcome o;
  o.status = intattr(m, "Status");
  o.nodes = dblattr(m, "NodeCount");
  o.iters = dblattr(m, "IterCount");
  if (intattr(m, "SolCount") > 0) {
    o.obj = dblattr(m, "ObjVal");
    o.x = miptest::solution(m);
  }
  return o;
}

void expectsame(const outcome &a, const outcome &b) {
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.iters, b.iters);
  EXPECT_EQ(a.obj, b.obj);
  EXPECT_EQ(a.x, b.x);
}

struct setting {
  const char *name;
  bool tree;  // presolve, cuts and heuristics off: the tree does the work
  int seed;
};

const setting settings[] = {
    {"default", false, 0},
    {"default, Seed 7", false, 7},
    {"tree", true, 0},
    {"tree, Seed 3", true, 3},
};

void apply(ZLVmodel *m, const setting &c, int threads) {
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Seed", c.seed), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
  if (c.tree) {
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  }
}

struct smallcase {
  std::string name;
  mipdef def;
  double best;
};

// Knapsack pairs (weak LP bounds, trees of hundreds of nodes) and random models with general
// integers and rows of every sense; the optima come from enumeration.
std::vector<smallcase> smallcases() {
  std::vector<smallcase> cases;
  for (unsigned seed : {21u, 22u}) {
    smallcase c;
    c.name = "knapsacks " + std::to_string(seed);
    c.def = miptest::knapsacks(seed, 18, -1, &c.best);
    cases.push_back(c);
  }
  std::mt19937 rng(4711);
  for (int trial = 0; trial < 2; ++trial) {
    smallcase c;
    c.name = "random " + std::to_string(trial);
    c.def = miptest::randommip(rng, 9 + trial, 4, 2);
    const auto points = miptest::feasiblepoints(c.def);
    c.best = 1e100;
    for (const auto &x : points) {
      double v = 0;
      for (size_t j = 0; j < x.size(); ++j) v += c.def.obj[j] * x[j];
      c.best = std::min(c.best, v);
    }
    if (points.empty()) continue;
    cases.push_back(c);
  }
  return cases;
}

TEST_F(ThreadsDeterministic, SameSettingsTwiceGiveTheSameTree) {
  for (const smallcase &c : smallcases()) {
    for (const setting &st : settings) {
      for (int threads : {2, 4, 8}) {
        SCOPED_TRACE(c.name + ", " + st.name + ", threads " + std::to_string(threads));
        outcome first;
        for (int rep = 0; rep < 2; ++rep) {
          ZLVmodel *m = build(c.def);
          apply(m, st, threads);
          ASSERT_EQ(ZLVoptimize(m), 0);
          miptest::expectoptimal(m, c.best);
          if (rep == 0) {
            first = outcomeof(m);
          } else {
            expectsame(first, outcomeof(m));
          }
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST_F(ThreadsDeterministic, EveryThreadCountReachesTheOptimum) {
  for (const smallcase &c : smallcases()) {
    for (const setting &st : settings) {
      for (int threads : {1, 2, 4, 8}) {
        SCOPED_TRACE(c.name + ", " + st.name + ", threads " + std::to_string(threads));
        ZLVmodel *m = build(c.def);
        apply(m, st, threads);
        ASSERT_EQ(ZLVoptimize(m), 0);
        miptest::expectoptimal(m, c.best);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// A 4-thread tree solved many times: the same tree every time (and, in the thread-sanitizer
// build, no data race between the workers taking turns).
TEST_F(ThreadsDeterministic, FourThreadTreeRepeated) {
  double best = 0;
  const mipdef s = miptest::knapsacks(31, 18, -1, &best);
  outcome first;
  for (int rep = 0; rep < 20; ++rep) {
    SCOPED_TRACE("repetition " + std::to_string(rep));
    ZLVmodel *m = build(s);
    apply(m, settings[2], 4);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, best);
    if (rep == 0) {
      first = outcomeof(m);
      EXPECT_GT(first.nodes, 20);  // a tree the workers share
    } else {
      expectsame(first, outcomeof(m));
    }
    if (HasFatalFailure()) return;
  }
}

// The same for the other thread counts, fewer and more workers than processors (the sanitizer
// build runs it too): every repetition ends, at the optimum, with the first one's tree.
TEST_F(ThreadsDeterministic, ThreadCountsTreeRepeated) {
  double best = 0;
  const mipdef s = miptest::knapsacks(31, 18, -1, &best);
  for (int threads : {2, 3, 8}) {
    outcome first;
    for (int rep = 0; rep < 5; ++rep) {
      SCOPED_TRACE("threads " + std::to_string(threads) + " repetition " + std::to_string(rep));
      ZLVmodel *m = build(s);
      apply(m, settings[2], threads);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, best);
      if (rep == 0) {
        first = outcomeof(m);
      } else {
        expectsame(first, outcomeof(m));
      }
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(ThreadsDeterministic, MiplibModels) {
  struct optcase {
    const char *model;
    double optimum;
  } cases[] = {{"p0033", 3089}, {"stein27", 18}, {"lseu", 1120}};
  for (const optcase &c : cases) {
    if (!miptest::haveshared(c.model)) GTEST_SKIP() << "shared MIPLIB models not found";
    for (int threads : {1, 2, 4, 8}) {
      outcome first;
      const int reps = threads == 1 ? 1 : 2;
      for (int rep = 0; rep < reps; ++rep) {
        SCOPED_TRACE(std::string(c.model) + " threads " + std::to_string(threads) + " repetition " +
                     std::to_string(rep));
        ZLVmodel *m = read(c.model);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", threads), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        miptest::expectoptimal(m, c.optimum);
        if (rep == 0) {
          first = outcomeof(m);
        } else {
          expectsame(first, outcomeof(m));
        }
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
