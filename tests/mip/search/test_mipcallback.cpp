// The MIP progress callback: it is invoked while the tree runs, what it reads is consistent with
// the optimum, and a callback that asks the search to stop ends it as interrupted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "miptest.h"

namespace {

using miptest::dblattr;
using miptest::intattr;

class MipCallback : public miptest::MipEnv {};

// A two-row knapsack of 14 items that needs a tree without cuts, with its optimum by enumeration.
miptest::mipdef twoknapsack(double *best) {
  miptest::mipdef s;
  s.sense = -1;
  const double w1[14] = {23, 31, 29, 44, 53, 38, 63, 85, 89, 82, 12, 17, 27, 41};
  const double w2[14] = {41, 12, 37, 26, 19, 55, 33, 47, 21, 64, 38, 29, 51, 17};
  const double v[14] = {92, 57, 49, 68, 60, 43, 67, 84, 87, 72, 21, 30, 38, 55};
  s.rows.push_back({{}, '<', 263});
  s.rows.push_back({{}, '<', 197});
  for (int j = 0; j < 14; ++j) {
    s.addcol(v[j], 0, 1, 'B');
    s.rows[0].terms.push_back({j, w1[j]});
    s.rows[1].terms.push_back({j, w2[j]});
  }
  *best = -1;
  for (int mask = 0; mask < (1 << 14); ++mask) {
    double a = 0, b = 0, c = 0;
    for (int j = 0; j < 14; ++j) {
      if ((mask >> j) & 1) {
        a += w1[j];
        b += w2[j];
        c += v[j];
      }
    }
    if (a <= 263 && b <= 197) *best = std::max(*best, c);
  }
  return s;
}

struct progress {
  double best = 0.0;     // the enumerated optimum (a maximum)
  int calls = 0;
  double lastnodes = -1.0;
  bool nodesfell = false;
  bool boundbelow = false;      // a bound below the optimum (not a bound of a maximum)
  bool incumbentabove = false;  // an incumbent above the optimum (not a feasible value)
  int stopafter = -1;           // ask the search to stop once this many nodes are explored
  ZLVmodel *model = nullptr;
};

int onprogress(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != ZLV_CB_MIP) return 0;
  auto *p = static_cast<progress *>(usrdata);
  ++p->calls;
  double nodes = 0, bound = 0, incumbent = 0;
  int sols = 0;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIP_NODCNT, &nodes) != 0) return 1;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIP_OBJBND, &bound) != 0) return 1;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIP_OBJBST, &incumbent) != 0) return 1;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIP_SOLCNT, &sols) != 0) return 1;
  if (nodes < p->lastnodes) p->nodesfell = true;
  p->lastnodes = nodes;
  if (bound < p->best - 1e-6) p->boundbelow = true;
  if (sols > 0 && incumbent > p->best + 1e-6) p->incumbentabove = true;
  if (p->stopafter >= 0 && nodes >= p->stopafter) ZLVterminate(p->model);
  return 0;
}

TEST_F(MipCallback, ProgressIsReportedWhileTheTreeRuns) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE("Threads " + std::to_string(threads));
    double best = 0;
    ZLVmodel *m = build(twoknapsack(&best));
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    progress p;
    p.best = best;
    p.model = m;
    ASSERT_EQ(ZLVsetcallbackfunc(m, onprogress, &p), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(intattr(m, "Status"), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(m, "ObjVal"), best, 1e-6);
    ASSERT_GT(dblattr(m, "NodeCount"), 1) << "the fixture no longer needs a tree";
    EXPECT_GT(p.calls, 1);
    EXPECT_FALSE(p.nodesfell);
    EXPECT_FALSE(p.boundbelow);
    EXPECT_FALSE(p.incumbentabove);
  }
}

TEST_F(MipCallback, AStopAskedFromTheProgressCallbackInterruptsTheSearch) {
  double best = 0;
  ZLVmodel *m = build(twoknapsack(&best));
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  progress p;
  p.best = best;
  p.model = m;
  p.stopafter = 2;
  ASSERT_EQ(ZLVsetcallbackfunc(m, onprogress, &p), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  EXPECT_EQ(intattr(m, "Status"), ZLV_INTERRUPTED);
  // The search stops at the node after the request, not when the tree ends.
  EXPECT_LE(dblattr(m, "NodeCount"), 10);
}

// A callback need not be thread-safe: the parallel tree enters it from the calling thread only,
// at every "where" point, while its workers poll nothing themselves.
struct callers {
  std::thread::id caller;
  std::atomic<int> calls{0};
  std::atomic<int> elsewhere{0};
};

int oncall(ZLVmodel *, void *, int, void *usrdata) {
  auto *c = static_cast<callers *>(usrdata);
  c->calls++;
  if (std::this_thread::get_id() != c->caller) c->elsewhere++;
  return 0;
}

class ThreadsMipCallback : public miptest::MipEnv {};

TEST_F(ThreadsMipCallback, CallbacksAreEnteredFromTheCallingThreadOnly) {
  double best = 0;
  const miptest::mipdef def = twoknapsack(&best);
  // Polls are spaced in time: a few solves give the workers' polling points their chances.
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ZLVmodel *m = build(def);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    callers c;
    c.caller = std::this_thread::get_id();
    ASSERT_EQ(ZLVsetcallbackfunc(m, oncall, &c), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(intattr(m, "Status"), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(m, "ObjVal"), best, 1e-6);
    ASSERT_GT(dblattr(m, "NodeCount"), 1) << "the fixture no longer needs a tree";
    EXPECT_GT(c.calls.load(), 0);
    EXPECT_EQ(c.elsewhere.load(), 0);
  }
}

}  // namespace
