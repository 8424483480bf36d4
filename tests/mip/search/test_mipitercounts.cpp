// The iteration counts of a MIP solve sum the LPs of the whole search: the root relaxation, the
// node LPs and, in the parallel tree, the LPs every worker solved. A root or node LP solved by
// barrier shows in BarIterCount; a search whose LPs are all solved by simplex shows none.
#include <gtest/gtest.h>

#include <string>

#include "enumerate.h"
#include "miptest.h"

namespace {

using miptest::dblattr;
using miptest::intattr;
using miptest::mipdef;

class MipIterCounts : public miptest::MipEnv {};

struct countcase {
  int method;      // root relaxation
  int nodemethod;  // node LPs
  int threads;
  bool barrier;  // BarIterCount > 0 (0 otherwise)
};

TEST_F(MipIterCounts, InteriorIterationsOfRootAndNodes) {
  const countcase cases[] = {
      {2, -1, 1, true}, {2, 2, 1, true}, {1, 2, 1, true}, {1, 1, 1, false},
      {2, -1, 2, true}, {2, 2, 2, true}, {1, 2, 2, true}, {0, 1, 2, false},
  };
  double best = 0.0;
  const mipdef s = miptest::knapsacks(3, 18, -1, &best);
  for (const countcase &c : cases) {
    SCOPED_TRACE("Method " + std::to_string(c.method) + ", NodeMethod " +
                 std::to_string(c.nodemethod) + ", Threads " + std::to_string(c.threads));
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Method", c.method), 0);
    ASSERT_EQ(ZLVsetintparam(e, "NodeMethod", c.nodemethod), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", c.threads), 0);
    // The tree needs nodes: no presolve, cuts or heuristics to close it at the root.
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, best);
    EXPECT_GT(dblattr(m, "NodeCount"), 1.0);
    const int bar = intattr(m, "BarIterCount");
    if (c.barrier) {
      EXPECT_GT(bar, 0);
    } else {
      EXPECT_EQ(bar, 0);
    }
    EXPECT_EQ(dblattr(m, "PDHGIterCount"), 0.0);
    EXPECT_GT(dblattr(m, "IterCount"), 0.0);
  }
}

}  // namespace
