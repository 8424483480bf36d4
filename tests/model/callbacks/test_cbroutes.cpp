// The user callback on every route of an LP solve: Presolve -1, 0, 1 and 2 (the presolved model
// is solved on a copy of the environment) with the primal and the dual simplex, synchronous and
// asynchronous. The callback is called at the presolve, simplex and log points with the user's
// model, its queries answer, and a termination requested from the callback, or from another
// thread while the callback holds the solve, ends the run with status 11.
#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "lpfixtures.h"
#include "modeltest.h"

namespace zelvon::test {
namespace {

struct cbrecord {
  ZLVmodel *user = nullptr;
  std::set<int> wheres;
  int calls = 0;
  int simplexcalls = 0;
  int foreignmodel = 0;  // calls whose model argument is not the user's model
  int badqueries = 0;    // simplex calls whose iteration count could not be read
  int terminateat = 0;   // terminate on this simplex call (0: never)
  bool holdforother = false;
  std::atomic<int> held{0};
  std::atomic<int> release{0};
  std::atomic<int> done{0};  // the optimize call has returned
};

int recordcb(ZLVmodel *model, void *cbdata, int where, void *usrdata) {
  auto *rec = static_cast<cbrecord *>(usrdata);
  rec->wheres.insert(where);
  ++rec->calls;
  if (model != rec->user) ++rec->foreignmodel;
  if (where != ZLV_CB_SIMPLEX) return 0;
  ++rec->simplexcalls;
  double iters = -1.0;
  if (ZLVcbget(cbdata, where, ZLV_CB_SPX_ITRCNT, &iters) != 0 || iters < 0.0) ++rec->badqueries;
  if (rec->simplexcalls == rec->terminateat) {
    if (rec->holdforother) {
      rec->held.store(1);
      while (rec->release.load() == 0) std::this_thread::yield();
    } else {
      ZLVterminate(model);
    }
  }
  return 0;
}

enum stopkind { STOP_NONE, STOP_CALLBACK, STOP_OTHERTHREAD };

struct route {
  int presolve;
  int method;
  bool async;
};

std::string routename(const route &r) {
  return "Presolve " + std::to_string(r.presolve) + " Method " + std::to_string(r.method) +
         (r.async ? " async" : " sync");
}

class ThreadsCallbackRoutes : public modelfixture {
 protected:
  // Solves the covering LP on one route with the callback recording; returns the status.
  int solve(const route &r, stopkind stop, cbrecord *rec) {
    ZLVmodel *model = keep(loadcoverlp(env, lp));
    EXPECT_NE(model, nullptr);
    if (model == nullptr) return -1;
    ZLVenv *menv = ZLVgetenv(model);
    EXPECT_EQ(ZLVsetintparam(menv, "Presolve", r.presolve), 0);
    EXPECT_EQ(ZLVsetintparam(menv, "Method", r.method), 0);
    rec->user = model;
    rec->terminateat = stop == STOP_NONE ? 0 : 3;
    rec->holdforother = stop == STOP_OTHERTHREAD;
    EXPECT_EQ(ZLVsetcallbackfunc(model, recordcb, rec), 0);
    std::thread other;
    if (stop == STOP_OTHERTHREAD) {
      other = std::thread([rec, model] {
        while (rec->held.load() == 0 && rec->done.load() == 0) std::this_thread::yield();
        ZLVterminate(model);
        rec->release.store(1);
      });
    }
    if (r.async) {
      EXPECT_EQ(ZLVoptimizeasync(model), 0);
      EXPECT_EQ(ZLVsync(model), 0);
    } else {
      EXPECT_EQ(ZLVoptimize(model), 0);
    }
    rec->done.store(1);
    if (other.joinable()) other.join();
    int status = -1;
    EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    if (status == ZLV_OPTIMAL) expectcoveroptimal(model, lp);
    return status;
  }

  const coverlp lp = makecoverlp(40, 50, 5);
};

const route ROUTES[] = {
    {-1, 0, false}, {-1, 1, false}, {0, 0, false}, {0, 1, false}, {1, 0, false},
    {1, 1, false},  {2, 0, false},  {2, 1, false}, {-1, 1, true}, {0, 0, true},
};

TEST_F(ThreadsCallbackRoutes, CalledAtTheSimplexAndLogPointsOnEveryRoute) {
  for (const route &r : ROUTES) {
    SCOPED_TRACE(routename(r));
    cbrecord rec;
    EXPECT_EQ(solve(r, STOP_NONE, &rec), ZLV_OPTIMAL);
    EXPECT_TRUE(rec.wheres.count(ZLV_CB_SIMPLEX) == 1);
    EXPECT_TRUE(rec.wheres.count(ZLV_CB_MESSAGE) == 1);
    // Presolve reports at its own point when it runs.
    EXPECT_EQ(rec.wheres.count(ZLV_CB_PRESOLVE), r.presolve != 0 ? 1u : 0u);
    // The simplex reaches the callback at every iteration of the solve.
    EXPECT_GE(rec.simplexcalls, 10);
    EXPECT_EQ(rec.foreignmodel, 0);
    EXPECT_EQ(rec.badqueries, 0);
    // The statistics line of a synchronous run counts every call made on whichever copy, up to
    // the delivery of that line itself.
    if (!r.async) {
      const std::string line = "User-callback calls " + std::to_string(rec.calls - 1) + ",";
      EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    log.clear();
  }
}

TEST_F(ThreadsCallbackRoutes, TerminateFromTheCallbackEndsTheRun) {
  for (const route &r : ROUTES) {
    SCOPED_TRACE(routename(r));
    cbrecord rec;
    EXPECT_EQ(solve(r, STOP_CALLBACK, &rec), ZLV_INTERRUPTED);
    EXPECT_EQ(rec.simplexcalls, 3);
  }
}

TEST_F(ThreadsCallbackRoutes, TerminateFromAnotherThreadEndsTheRun) {
  for (const route &r : ROUTES) {
    SCOPED_TRACE(routename(r));
    cbrecord rec;
    EXPECT_EQ(solve(r, STOP_OTHERTHREAD, &rec), ZLV_INTERRUPTED);
    EXPECT_EQ(rec.simplexcalls, 3);
  }
}

}  // namespace
}  // namespace zelvon::test
