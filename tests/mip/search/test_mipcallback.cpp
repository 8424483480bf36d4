// The MIP progress callback: it is invoked while the tree runs, what it reads is consistent with
// the optimum, and a callback that asks the search to stop ends it as interrupted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "miptest.h"
#include "model/callbacks/callback.h"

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

// On the worker side of a remote run the callback gets work-sync notifications; the first of a
// search comes once its tree starts from the root (no restart before it). With an interval no
// run reaches, that first one is the only one.
struct syncrec {
  int first = 0;      // first notifications
  int mipbefore = 0;  // MIP callbacks before the first notification
  int mip = 0;
};

int onsync(ZLVmodel *, void *, int where, void *usrdata) {
  auto *r = static_cast<syncrec *>(usrdata);
  if (where == zelvon::CB_WORKSYNC_FIRST) {
    if (r->first == 0) r->mipbefore = r->mip;
    r->first++;
  }
  if (where == ZLV_CB_MIP) r->mip++;
  return 0;
}

TEST_F(MipCallback, WorkSyncStartsWithTheTreeOnTheWorkerSide) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE("Threads " + std::to_string(threads));
    double best = 0;
    ZLVmodel *m = build(twoknapsack(&best));
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    e->par[zelvon::P_ZELV_PAR_CSSYNCWORKINTERVAL].d = 1e99;
    syncrec r;
    ASSERT_EQ(ZLVsetcallbackfunc(m, onsync, &r), 0);
    env->remoterole = -1;  // the master is the worker side of a remote run
    const int rc = ZLVoptimize(m);
    env->remoterole = 0;
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(intattr(m, "Status"), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(m, "ObjVal"), best, 1e-6);
    ASSERT_GT(dblattr(m, "NodeCount"), 1) << "the fixture no longer needs a tree";
    EXPECT_EQ(r.first, 1);
    // The root's own LP steps reported before it.
    EXPECT_GT(r.mipbefore, 0);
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

// Every root LP step reports to the MIP callback: a stop asked at the first report the root
// makes ends the search before its first cut pass (no cut in the LP), where
// the search without the stop cuts and branches.
struct rootstop {
  ZLVmodel *model = nullptr;
  bool stop = false;
  int rootcalls = 0;  // MIP calls before the first node was explored
};

int onrootstop(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != ZLV_CB_MIP) return 0;
  auto *c = static_cast<rootstop *>(usrdata);
  double nodes = 0;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIP_NODCNT, &nodes) != 0) return 1;
  if (nodes > 0) return 0;
  ++c->rootcalls;
  if (c->stop) ZLVterminate(c->model);
  return 0;
}

TEST_F(MipCallback, EveryRootLpStepReportsToTheMipCallback) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop at the first report" : "no stop");
    double best = 0;
    ZLVmodel *m = build(twoknapsack(&best));
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    rootstop c;
    c.model = m;
    c.stop = stop;
    ASSERT_EQ(ZLVsetcallbackfunc(m, onrootstop, &c), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    if (stop) {
      EXPECT_EQ(intattr(m, "Status"), ZLV_INTERRUPTED);
      EXPECT_EQ(c.rootcalls, 1);
      EXPECT_FALSE(log.contains("Cutting planes:"));
      continue;
    }
    ASSERT_EQ(intattr(m, "Status"), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(m, "ObjVal"), best, 1e-6);
    ASSERT_TRUE(log.contains("Cutting planes:")) << "the fixture no longer cuts at the root";
    // The first LP step, one per cut pass, and the root's node report after the passes.
    EXPECT_GE(c.rootcalls, 3);
  }
}

// Integers x, y >= 0 maximising x + y under x - y <= 2: the relaxation is unbounded along (1, 1).
// The lazy row 2x + 3y <= 17.5 bounds it; the optimum is 7 at (4, 3) (y = 3 allows x <= 4, every
// other y less). The lazy row -x + y <= 5 runs along the ray and leaves the model unbounded.
struct lazyrow {
  double a, b, rhs;
};
constexpr lazyrow BOUNDING{2, 3, 17.5};
constexpr lazyrow ALONG{-1, 1, 5};

miptest::mipdef rayfixture() {
  miptest::mipdef s;
  s.sense = -1;
  s.addcol(1, 0, 1e100, 'I');
  s.addcol(1, 0, 1e100, 'I');
  s.rows.push_back({{{0, 1}, {1, -1}}, '<', 2});
  return s;
}

// The lazy callback: at a node it gives the row when the node's relaxation point violates it or
// its ray breaks it, at a solution when the solution violates it.
struct raylazy {
  lazyrow row;
  int rays = 0;       // MIPNODE calls that saw an unbounded relaxation
  bool raygood = true;  // every ray seen points along (1, 1)
  int given = 0;
};

int onraylazy(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  auto *c = static_cast<raylazy *>(usrdata);
  const int ind[2] = {0, 1};
  const double val[2] = {c->row.a, c->row.b};
  double x[2] = {0, 0};
  bool give = false;
  if (where == ZLV_CB_MIPNODE) {
    int status = 0;
    if (ZLVcbget(cbdata, where, ZLV_CB_MIPNODE_STATUS, &status) != 0) return 1;
    if (status != ZLV_OPTIMAL && status != ZLV_UNBOUNDED) return 0;
    if (ZLVcbget(cbdata, where, ZLV_CB_MIPNODE_REL, x) != 0) return 1;
    if (status == ZLV_UNBOUNDED) {
      ++c->rays;
      if (!(x[0] > 1e-9 && std::fabs(x[0] - x[1]) <= 1e-9 * x[0])) c->raygood = false;
      give = c->row.a * x[0] + c->row.b * x[1] > 1e-9;
    } else {
      give = c->row.a * x[0] + c->row.b * x[1] > c->row.rhs + 1e-6;
    }
  } else if (where == ZLV_CB_MIPSOL) {
    if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x) != 0) return 1;
    give = c->row.a * x[0] + c->row.b * x[1] > c->row.rhs + 1e-6;
  }
  if (give) {
    if (ZLVcblazy(cbdata, 2, ind, val, '<', c->row.rhs) != 0) return 1;
    ++c->given;
  }
  return 0;
}

// A root relaxation that is unbounded without the lazy constraints is no answer: the MIPNODE
// callback sees it with its ray and may give the row that bounds it, and the model's own lazy
// rows that the ray breaks enter the relaxation. Only a lazy row along the ray leaves the model
// unbounded.
TEST_F(MipCallback, UnboundedRootRelaxationIsBoundedByLazyConstraints) {
  const struct {
    const char *what;
    int lazyattr;  // 0: the row comes from the callback, else the row's Lazy value
    lazyrow row;
    int status;
  } cases[] = {
      {"callback", 0, BOUNDING, ZLV_OPTIMAL},     {"Lazy 1", 1, BOUNDING, ZLV_OPTIMAL},
      {"Lazy 3", 3, BOUNDING, ZLV_OPTIMAL},       {"callback along the ray", 0, ALONG, ZLV_UNBOUNDED},
      {"Lazy 1 along the ray", 1, ALONG, ZLV_UNBOUNDED},
  };
  for (const auto &c : cases) {
    for (int presolve : {-1, 0}) {
      for (int threads : {1, 4}) {
        SCOPED_TRACE(std::string(c.what) + ", Presolve " + std::to_string(presolve) +
                     ", Threads " + std::to_string(threads));
        miptest::mipdef d = rayfixture();
        if (c.lazyattr != 0) d.rows.push_back({{{0, c.row.a}, {1, c.row.b}}, '<', c.row.rhs});
        ZLVmodel *m = build(d);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
        // No start heuristic: the callback sees only the search's points.
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PREPREHEUR", 0), 0);
        raylazy cb;
        cb.row = c.row;
        if (c.lazyattr != 0) {
          ASSERT_EQ(ZLVsetintattrelement(m, "Lazy", 1, c.lazyattr), 0);
        } else {
          ASSERT_EQ(ZLVsetintparam(e, "LazyConstraints", 1), 0);
          ASSERT_EQ(ZLVsetcallbackfunc(m, onraylazy, &cb), 0);
        }
        ASSERT_EQ(ZLVoptimize(m), 0);
        if (c.status == ZLV_UNBOUNDED) {
          // Presolve may tell it first, without dual reductions as infeasible or unbounded.
          const int status = intattr(m, "Status");
          EXPECT_TRUE(status == ZLV_UNBOUNDED || (presolve != 0 && status == ZLV_INF_OR_UNBD)) << status;
          EXPECT_EQ(cb.given, 0);
          continue;
        }
        miptest::expectoptimal(m, 7.0);
        if (c.lazyattr != 0) continue;
        const std::vector<double> x = miptest::solution(m);
        EXPECT_LE(c.row.a * x[0] + c.row.b * x[1], c.row.rhs + 1e-6);
        EXPECT_GE(cb.rays, 1);
        EXPECT_TRUE(cb.raygood);
      }
    }
  }
}

}  // namespace
