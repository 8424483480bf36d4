// The reproducers of the asynchronous and callback faults on Netlib models with default
// parameters (skipped when the shared model sets are absent): a callback that terminates on its
// third simplex call stops 25fv47, whose simplex reaches the callback at every iteration through
// the presolved model; scfxm3 solved in the background while another thread reads its counts,
// status, objective and solution, and terminated after 0 to 20 ms.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "../lp/sharedmodels.h"
#include "modeltest.h"

namespace zelvon::test {
namespace {

// Runs two Netlib LPs through the library, one with a counting callback and one in the background,
// and compares finished solves with known optima. Each test gets its model from a loader that
// returns null when the file is absent, which the test turns into a skip. The loader also
// registers the model with the base fixture, whose teardown frees it, so a test must not free it
// itself. The tests that solve a model again reset it first, so that the new run does not start
// from the old answer.
class AsyncNetlib : public modelfixture {
 protected:
  ZLVmodel *read(const char *name) {
    if (!sharedmodelexists("netlib", name)) return nullptr;
    ZLVmodel *model = nullptr;
    EXPECT_EQ(ZLVreadmodel(env, sharedmodelpath("netlib", name).c_str(), &model), 0);
    if (model != nullptr) {
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(model), "OutputFlag", 0), 0);
      keep(model);
    }
    return model;
  }

  double known(const char *name) { return knownoptima("netlib").at(name); }
};

struct simplexcount {
  int calls = 0;
  // Zero never matches, because the count is already 1 at the first comparison.
  int terminateat = 0;
};

int countsimplex(ZLVmodel *model, void *, int where, void *usrdata) {
  auto *count = static_cast<simplexcount *>(usrdata);
  // The short circuit leaves other callback kinds uncounted. With terminateat 3, calls 1 and 2
  // pass and the third asks for the stop; the return value stays 0, so the stop comes from
  // ZLVterminate alone.
  if (where == ZLV_CB_SIMPLEX && ++count->calls == count->terminateat) ZLVterminate(model);
  return 0;
}

TEST_F(AsyncNetlib, CallbackReachesEverySimplexIterationAndTerminates) {
  ZLVmodel *model = read("25fv47");
  if (model == nullptr) GTEST_SKIP() << "netlib models absent";
  simplexcount count;
  ASSERT_EQ(ZLVsetcallbackfunc(model, countsimplex, &count), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  int status = 0;
  double objval = 0.0;
  double iters = 0.0;
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
  EXPECT_TRUE(nearoptimum(objval, known("25fv47"))) << objval;
  ASSERT_EQ(ZLVgetdblattr(model, "IterCount", &iters), 0);
  EXPECT_GE(count.calls, iters);

  ASSERT_EQ(ZLVreset(model, 0), 0);
  // Assigned in place, since the model still holds the address of count as its callback data.
  count = simplexcount{0, 3};
  ASSERT_EQ(ZLVoptimize(model), 0);
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_INTERRUPTED);
  // A further simplex call after the termination request would raise this to 4.
  EXPECT_EQ(count.calls, 3);
}

TEST_F(AsyncNetlib, ReadersDuringABackgroundSolve) {
  ZLVmodel *model = read("scfxm3");
  if (model == nullptr) GTEST_SKIP() << "netlib models absent";
  int n = 0;
  ASSERT_EQ(ZLVgetintattr(model, "NumVars", &n), 0);
  std::atomic<int> stop{0};
  std::atomic<int> bad{0};
  ASSERT_EQ(ZLVoptimizeasync(model), 0);
  std::thread reader([&] {
    std::vector<double> x(n);
    while (stop.load() == 0) {
      int numvars = 0;
      int status = 0;
      double objval = 0.0;
      // Failures are tallied in an atomic and judged after the join.
      if (ZLVgetintattr(model, "NumVars", &numvars) != 0 || numvars != n) ++bad;
      if (ZLVgetintattr(model, "Status", &status) != 0 ||
          (status != ZLV_INPROGRESS && status != ZLV_OPTIMAL)) {
        ++bad;
      }
      if (ZLVgetdblattr(model, "ObjVal", &objval) != 0) ++bad;
      // X may be refused while the run lasts, whereas the objective read above has to succeed
      // every time.
      int rc = ZLVgetdblattrarray(model, "X", 0, n, x.data());
      if (rc != 0 && rc != ZLV_ERROR_OPTIMIZATION_IN_PROGRESS) ++bad;
    }
  });
  // A non-fatal check, because returning here would destroy a joinable thread and end the process.
  EXPECT_EQ(ZLVsync(model), 0);
  stop.store(1);
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  int status = 0;
  double objval = 0.0;
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
  EXPECT_TRUE(nearoptimum(objval, known("scfxm3"))) << objval;
}

TEST_F(AsyncNetlib, TerminatedAfterAFewMilliseconds) {
  ZLVmodel *model = read("scfxm3");
  if (model == nullptr) GTEST_SKIP() << "netlib models absent";
  for (int ms = 0; ms <= 20; ms += 5) {
    SCOPED_TRACE(ms);
    ASSERT_EQ(ZLVreset(model, 0), 0);
    ASSERT_EQ(ZLVoptimizeasync(model), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ZLVterminate(model);
    EXPECT_EQ(ZLVsync(model), 0);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    // Either outcome is valid, as the solve may finish before the request arrives.
    if (status == ZLV_OPTIMAL) {
      double objval = 0.0;
      ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
      EXPECT_TRUE(nearoptimum(objval, known("scfxm3"))) << objval;
    } else {
      EXPECT_EQ(status, ZLV_INTERRUPTED);
    }
  }
}

}  // namespace
}  // namespace zelvon::test
