// Failures inside a MIP solve: the code ZLVoptimize returns and the message the caller reads on
// the user's environment and on the model must both describe the failure, whether the search
// runs in one thread or in the parallel tree, where the other workers are still busy when one
// of them fails and the worker lists hold nodes in every state.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "enumerate.h"
#include "miptest.h"

namespace {

using miptest::mipdef;

// What the callback does at a node of the tree (after the root, so that the parallel tree
// has started).
enum class cbfault { none, code, lazy, badcut };

struct cbstate {
  cbfault fault;
};

int faultycb(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  const auto *st = static_cast<const cbstate *>(usrdata);
  if (where != ZLV_CB_MIPNODE || st->fault == cbfault::none) return 0;
  double nodes = 0.0;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPNODE_NODCNT, &nodes) != 0) return 0;
  if (nodes < 2.0) return 0;
  int ind[1] = {0};
  double val[1] = {1.0};
  switch (st->fault) {
    case cbfault::code:
      return 12345;
    case cbfault::lazy:
      return ZLVcblazy(cbdata, 1, ind, val, '<', 1.0);
    case cbfault::badcut:
      ind[0] = 1000000;
      return ZLVcbcut(cbdata, 1, ind, val, '<', 1.0);
    case cbfault::none:
      break;
  }
  return 0;
}

struct errorcase {
  const char *name;
  cbfault fault;
  bool nonconvex;  // a non-convex quadratic objective (on two general integers), NonConvex 0
  int code;
  const char *text;  // the message holds this text
};

// A tree of some hundred nodes (two knapsack rows, weak bound), with the search's helpers off so
// that the tree starts right after the root.
ZLVmodel *treemodel(ZLVmodel *m, int threads, int seed) {
  ZLVenv *e = ZLVgetenv(m);
  EXPECT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
  EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  EXPECT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  EXPECT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  EXPECT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
  EXPECT_EQ(ZLVsetintparam(e, "Seed", seed), 0);
  return m;
}

class MipErrors : public miptest::MipEnv {};

TEST_F(MipErrors, MessageReachesTheUsersEnvironmentAndModel) {
  const errorcase cases[] = {
      {"callback code", cbfault::code, false, 12345, "Error number 12345"},
      {"lazy without LazyConstraints", cbfault::lazy, false, ZLV_ERROR_CALLBACK,
       "Must set LazyConstraints parameter"},
      {"cut on an unknown column", cbfault::badcut, false, ZLV_ERROR_CALLBACK, "Unknown variable"},
      {"non-convex objective", cbfault::none, true, ZLV_ERROR_Q_NOT_PSD, "Objective Q not PSD"},
  };
  double best = 0.0;
  const mipdef s = miptest::knapsacks(5, 18, -1, &best);
  for (const errorcase &c : cases) {
    for (int threads : {1, 2, 4}) {
      for (int seed = 0; seed < 3; ++seed) {
        SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads) + ", seed " +
                     std::to_string(seed));
        ZLVmodel *m = treemodel(build(s), threads, seed);
        cbstate st{c.fault};
        ASSERT_EQ(ZLVsetcallbackfunc(m, faultycb, &st), 0);
        if (c.nonconvex) {
          // On general integers: a product of binaries is linear, not a non-convex term.
          for (int j : {0, 1}) {
            ASSERT_EQ(ZLVsetcharattrelement(m, "VType", j, 'I'), 0);
            ASSERT_EQ(ZLVsetdblattrelement(m, "UB", j, 4.0), 0);
          }
          const int qrow[2] = {0, 1};
          const int qcol[2] = {1, 1};
          const double qval[2] = {-3.0, 1.0};
          ASSERT_EQ(ZLVaddqpterms(m, 2, qrow, qcol, qval), 0);
          ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "NonConvex", 0), 0);
        }
        EXPECT_EQ(ZLVoptimize(m), c.code);
        const std::string envtext = ZLVgeterrormsg(env);
        const std::string modeltext = ZLVgetmerrormsg(m);
        EXPECT_NE(envtext.find(c.text), std::string::npos) << envtext;
        EXPECT_NE(modeltext.find(c.text), std::string::npos) << modeltext;
        // The model is still usable: a solve without the fault reaches the optimum.
        st.fault = cbfault::none;
        if (!c.nonconvex) {
          ASSERT_EQ(ZLVoptimize(m), 0);
          miptest::expectoptimal(m, best);
          EXPECT_STREQ(ZLVgeterrormsg(env), "");
        }
      }
    }
  }
}

// The environment's memory goes through callbacks that count the blocks alive, so that a block
// the failed solve left behind shows once the model and the environment are freed.
struct blockcount {
  std::atomic<long> live{0};
};

void *countmalloc(size_t size, void *data) {
  void *p = std::malloc(size);
  if (p != nullptr) ++static_cast<blockcount *>(data)->live;
  return p;
}
void *countcalloc(size_t count, size_t size, void *data) {
  void *p = std::calloc(count, size);
  if (p != nullptr) ++static_cast<blockcount *>(data)->live;
  return p;
}
void *countrealloc(void *ptr, size_t size, void *data) {
  void *p = std::realloc(ptr, size);
  if (p != nullptr && ptr == nullptr) ++static_cast<blockcount *>(data)->live;
  return p;
}
void countfree(void *ptr, void *data) {
  if (ptr == nullptr) return;
  --static_cast<blockcount *>(data)->live;
  std::free(ptr);
}

class MipErrorsMemory : public miptest::MipEnv {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenvadvinternal(&env, -1, ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR,
                                     ZLV_VERSION_TECHNICAL, countmalloc, countcalloc,
                                     countrealloc, countfree, nullptr, nullptr, &blocks),
              0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    miptest::MipEnv::TearDown();
    EXPECT_EQ(blocks.live.load(), 0) << "blocks left after the environment was freed";
  }
  blockcount blocks;
};

// A failure in the tree gives back every node: the one in process when it hit as well as those
// in the queue and the workers' lists.
TEST_F(MipErrorsMemory, FailedSolveGivesBackItsNodes) {
  double best = 0.0;
  const mipdef s = miptest::knapsacks(5, 18, -1, &best);
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ZLVmodel *m = treemodel(build(s), threads, 0);
    cbstate st{cbfault::code};
    ASSERT_EQ(ZLVsetcallbackfunc(m, faultycb, &st), 0);
    EXPECT_EQ(ZLVoptimize(m), 12345);
  }
}

}  // namespace
