// The open-node counts a MIP solve reports on the caller's model: a search stopped by its node
// limit reports the nodes it left open (OpenNodeCount and TOpen, the count of its queue below
// the cutoff), a search that proved the optimum reports none.
#include <gtest/gtest.h>

#include "enumerate.h"
#include "mip/node/nodexchange.h"
#include "miptest.h"
#include "model/model.h"

namespace {

using namespace zelvon;

class MipOpenCount : public miptest::MipEnv {};

TEST_F(MipOpenCount, NodeLimitStopReportsTheOpenNodes) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(11, 24, &best);
  ZLVmodel *m = build(d);
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 1), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 6), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_NODE_LIMIT);
  // The queue of the kept search, counted through a job model of the model.
  ZLVmodel *j = build(d);
  j->parentmodel = m;
  ASSERT_EQ(mdlnewmipinfo(j), 0);
  int64_t queued = -1;
  ASSERT_EQ(nodeparentopencount(j, &queued, 1e100), 0);
  ASSERT_GT(queued, 0);
  EXPECT_EQ(miptest::dblattr(m, "OpenNodeCount"), static_cast<double>(queued));
  EXPECT_EQ(miptest::dblattr(m, "TOpen"), static_cast<double>(queued));
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 1e100), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
  EXPECT_NEAR(miptest::dblattr(m, "ObjVal"), best, 1e-6);
  EXPECT_EQ(miptest::dblattr(m, "OpenNodeCount"), 0.0);
  EXPECT_EQ(miptest::dblattr(m, "TOpen"), 0.0);
}

}  // namespace
