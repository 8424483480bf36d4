// What a node LP reads for the whole search in a round of the parallel tree (the outcome of the
// root LP, an unbounded root) is the worker's own until the driver takes it over after the round
// in worker order; the other workers read the search's values as the round found them. Real
// threads bound as workers run side by side, so the suite also runs in the thread-sanitizer
// build.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/search/mipturns.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "miptest.h"
#include "threadbind.h"

namespace {

using namespace zelvon;

class ThreadsRoundStatus : public miptest::MipEnv {
 protected:
  static constexpr int32_t W = 3;

  // A set-up search of a small covering model with W worker records.
  mipsearch *setup() {
    miptest::mipdef d;
    d.obj = {1, 2, 3, 1};
    d.lb.assign(4, 0.0);
    d.ub.assign(4, 1.0);
    d.vtype = "BBBB";
    d.rows.push_back(miptest::row{{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '>', 1.0});
    model = build(d);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(model), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(model, nullptr, &s, &wc), 0);
    if (s == nullptr) return nullptr;
    if (miptest::addworkers(s, W, &wc) != 0) {
      ADD_FAILURE() << "worker records";
      return s;
    }
    s->workercount = W;
    return s;
  }

  ZLVmodel *model = nullptr;
  workctr wc;
};

TEST_F(ThreadsRoundStatus, RootLpReadOutsWaitForTheDriver) {
  struct rootcase {
    const char *name;
    int lpstatus;
    double value;
    int outcome;  // the root outcome after the round
    int status;   // the search's status after the round
  };
  const rootcase cases[] = {
      {"optimal root", ZLV_OPTIMAL, -5.0, ZLV_OPTIMAL, MIP_RUNNING},
      {"unbounded root", ZLV_UNBOUNDED, -MIP_INF, ZLV_UNBOUNDED, ZLV_UNBOUNDED},
  };
  for (const rootcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->workerrecs, W);
    ZLVenv *env = mipenv(s);
    // The search goes on and its root LP has not ended yet; in the round worker 0 processes a
    // root, the others other nodes.
    s->status.store(MIP_RUNNING);
    s->rootoutcome = -1;
    mipnode *root = nullptr;
    mipnode *plain = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    ASSERT_EQ(nodecreate(nullptr, s, &plain), 0);
    root->data->isroot = 1;
    plain->data->isroot = 0;
    ASSERT_EQ(mipturnsnew(env, W, &s->turns), 0);
    for (int32_t k = 0; k < W; ++k) {
      s->workers[k]->stopstatus = MIP_RUNNING;
      s->workers[k]->restartlevel = 0;
      s->workers[k]->work = &wc;
    }
    mipboundsroundstart(s, W);
    s->parallel.store(1);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int32_t k = 0; k < W; ++k) {
      threads.emplace_back([&, k] {
        mipturnbinding b = miptest::workerbinding(s, k);
        mipturnbind(&b);
        double bound = 0.0;
        if (k == 0) {
          if (miplpreadstatus(model, s, root, c.lpstatus, c.value, MIP_UNDEF, &bound) !=
              c.lpstatus) {
            wrong++;
          }
          // The worker sees what it read at once.
          if (miprootoutcome(s) != c.outcome || mipstatusnow(s) != c.status) wrong++;
        } else {
          for (int i = 0; i < 500; ++i) {
            // Before a bounded root relaxation an undecided answer at a node stays undecided.
            if (miplpreadstatus(model, s, plain, ZLV_INF_OR_UNBD, -MIP_INF, MIP_UNDEF, &bound) !=
                ZLV_INF_OR_UNBD) {
              wrong++;
            }
            if (miprootoutcome(s) != -1 || mipstatusnow(s) != MIP_RUNNING) wrong++;
          }
        }
        mipturnunbind(&b);
      });
    }
    for (auto &t : threads) t.join();
    s->parallel.store(0);
    EXPECT_EQ(wrong.load(), 0);
    // Nothing of it reached the search during the round.
    EXPECT_EQ(s->rootoutcome, -1);
    EXPECT_EQ(s->status.load(), MIP_RUNNING);
    for (int32_t k = 0; k < W; ++k) mipworkertakeover(s, s->workers[k]);
    EXPECT_EQ(s->rootoutcome, c.outcome);
    EXPECT_EQ(s->status.load(), c.status);
    for (int32_t k = 0; k < W; ++k) {
      EXPECT_EQ(s->workers[k]->stopstatus, MIP_RUNNING);
      EXPECT_EQ(s->workers[k]->rootoutcome, MIPW_NOROOTOUTCOME);
    }
    // Outside a round the read-out writes the search's values directly.
    s->rootoutcome = -1;
    s->status.store(MIP_RUNNING);
    double bound = 0.0;
    EXPECT_EQ(miplpreadstatus(model, s, root, c.lpstatus, c.value, MIP_UNDEF, &bound), c.lpstatus);
    EXPECT_EQ(s->rootoutcome, c.outcome);
    EXPECT_EQ(s->status.load(), c.status);
    mipturnsfree(env, &s->turns);
    noderelease(env, root, nullptr, NODE_GONE);
    noderelease(env, plain, nullptr, NODE_GONE);
    mipfree(env, &s);
  }
}

}  // namespace
