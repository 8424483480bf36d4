// Asynchronous optimization and calls from other threads: the launch of a background run (many
// tiny solves, none may hang), termination from another thread at any moment, what every
// attribute read answers while the run lasts, readers in a second thread, fresh error texts, and
// environment copies taken while other threads write the source. The suites named Threads* also
// run under the thread sanitizer (make test builds them in build-tsan).
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "env/envlife/envlife.h"
#include "lpfixtures.h"
#include "modeltest.h"

namespace zelvon::test {
namespace {

class ThreadsAsync : public modelfixture {
 protected:
  ZLVmodel *quiet(ZLVmodel *model) {
    EXPECT_NE(model, nullptr);
    if (model != nullptr) {
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(model), "OutputFlag", 0), 0);
    }
    return keep(model);
  }
};

TEST_F(ThreadsAsync, TinySolveLaunchedManyTimesNeverHangs) {
  ZLVmodel *model = quiet(tinylp(env));
  ASSERT_NE(model, nullptr);
  for (int run = 0; run < 500; ++run) {
    ASSERT_EQ(ZLVoptimizeasync(model), 0) << "run " << run;
    ASSERT_EQ(ZLVsync(model), 0) << "run " << run;
    int status = 0;
    double objval = 0.0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    ASSERT_EQ(status, ZLV_OPTIMAL) << "run " << run;
    ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
    ASSERT_NEAR(objval, TINYLP_OPTIMUM, 1e-9) << "run " << run;
  }
  EXPECT_EQ(ZLVsync(model), 0);  // nothing left to collect
}

// Terminate at any moment of a run with the default presolve (the presolved model works on a
// copy of the environment): the run ends interrupted, or optimal with a certificate.
TEST_F(ThreadsAsync, TerminateFromAnotherThreadAtAnyMoment) {
  const coverlp lp = makecoverlp(150, 200, 7);
  ZLVmodel *model = quiet(loadcoverlp(env, lp));
  ASSERT_NE(model, nullptr);
  int interrupted = 0;
  for (int delay = 0; delay <= 20; delay += 2) {
    SCOPED_TRACE(delay);
    // Each run starts afresh (a solved model would answer at once, an interrupted one resume).
    ASSERT_EQ(ZLVreset(model, 0), 0);
    ASSERT_EQ(ZLVoptimizeasync(model), 0);
    std::thread stopper([model, delay] {
      std::this_thread::sleep_for(std::chrono::microseconds(100 * delay));
      ZLVterminate(model);
    });
    stopper.join();
    EXPECT_EQ(ZLVsync(model), 0);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    if (status == ZLV_INTERRUPTED) {
      ++interrupted;
    } else {
      ASSERT_EQ(status, ZLV_OPTIMAL);
      expectcoveroptimal(model, lp);
    }
  }
  // The first delays come before the solve can have finished.
  EXPECT_GT(interrupted, 0);
}

// A callback that holds the background run at its eighth simplex call until the test opens the
// gate, so that every read below happens while the run is surely in progress.
struct holdstate {
  std::atomic<int> calls{0};
  std::atomic<int> held{0};
  std::atomic<int> gate{0};
};

int holdateighth(ZLVmodel *, void *, int where, void *usrdata) {
  auto *hold = static_cast<holdstate *>(usrdata);
  if (where != ZLV_CB_SIMPLEX) return 0;
  if (hold->calls.fetch_add(1) + 1 == 8) {
    hold->held.store(1);
    while (hold->gate.load() == 0) std::this_thread::yield();
  }
  return 0;
}

enum readkind { READ_INT, READ_DBL, READ_STR, READ_DBLARRAY, READ_INTARRAY, READ_STRARRAY };

struct readrow {
  const char *name;
  readkind kind;
  int code;             // what the read returns during the run
  const char *message;  // a part of the error text after a failing read
};

constexpr const char *INPROGRESS = "optimization is in progress";

// Every kind of attribute read during an asynchronous run: the model counts and the progress
// values are answered, Status says in progress, everything else is refused.
const readrow DURINGRUN[] = {
    {"NumConstrs", READ_INT, 0, nullptr},
    {"NumVars", READ_INT, 0, nullptr},
    {"NumSOS", READ_INT, 0, nullptr},
    {"NumQConstrs", READ_INT, 0, nullptr},
    {"NumGenConstrs", READ_INT, 0, nullptr},
    {"NumNZs", READ_INT, 0, nullptr},
    {"DNumNZs", READ_DBL, 0, nullptr},
    {"NumQNZs", READ_INT, 0, nullptr},
    {"NumQCNZs", READ_INT, 0, nullptr},
    {"NumIntVars", READ_INT, 0, nullptr},
    {"NumBinVars", READ_INT, 0, nullptr},
    {"NumPWLObjVars", READ_INT, 0, nullptr},
    {"Status", READ_INT, 0, nullptr},
    {"ObjVal", READ_DBL, 0, nullptr},
    {"ObjBound", READ_DBL, 0, nullptr},
    {"ObjBoundC", READ_DBL, 0, nullptr},
    {"RunVTime", READ_DBL, 0, nullptr},
    {"NodeCount", READ_DBL, 0, nullptr},
    {"OpenNodeCount", READ_DBL, 0, nullptr},
    {"TOpen", READ_DBL, 0, nullptr},
    {"IterCount", READ_DBL, 0, nullptr},
    {"IterCount0", READ_DBL, 0, nullptr},
    {"BarIterCount", READ_INT, 0, nullptr},
    {"NLBarIterCount", READ_INT, 0, nullptr},
    {"PDHGIterCount", READ_DBL, 0, nullptr},
    {"Runtime", READ_DBL, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"ModelSense", READ_INT, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"ObjCon", READ_DBL, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"ModelName", READ_STR, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"SolCount", READ_INT, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"MaxCoeff", READ_DBL, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"Bogus", READ_INT, ZLV_ERROR_UNKNOWN_ATTRIBUTE, "Unknown attribute 'Bogus'"},
    {"NumVars", READ_DBL, ZLV_ERROR_UNKNOWN_ATTRIBUTE, "Incorrect type for attribute 'NumVars'"},
    {"X", READ_DBLARRAY, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"RC", READ_DBLARRAY, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"Obj", READ_DBLARRAY, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"LB", READ_DBLARRAY, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"Pi", READ_DBLARRAY, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"Slack", READ_DBLARRAY, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"RHS", READ_DBLARRAY, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"VBasis", READ_INTARRAY, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"VarName", READ_STRARRAY, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, INPROGRESS},
    {"Bogus", READ_DBLARRAY, ZLV_ERROR_UNKNOWN_ATTRIBUTE, "Unknown attribute 'Bogus'"},
    {"ObjVal", READ_DBLARRAY, ZLV_ERROR_UNKNOWN_ATTRIBUTE, "scalar attribute 'ObjVal'"},
    {"X", READ_INTARRAY, ZLV_ERROR_UNKNOWN_ATTRIBUTE, "is of type double"},
};

struct readresult {
  int code = 0;
  int i = 0;
  double d = 0.0;
};

readresult readone(ZLVmodel *model, const readrow &row) {
  readresult r;
  std::vector<double> dbls(4);
  std::vector<int> ints(4);
  std::vector<char *> strs(4);
  char *str = nullptr;
  switch (row.kind) {
    case READ_INT:
      r.code = ZLVgetintattr(model, row.name, &r.i);
      break;
    case READ_DBL:
      r.code = ZLVgetdblattr(model, row.name, &r.d);
      break;
    case READ_STR:
      r.code = ZLVgetstrattr(model, row.name, &str);
      break;
    case READ_DBLARRAY:
      r.code = ZLVgetdblattrarray(model, row.name, 0, 2, dbls.data());
      break;
    case READ_INTARRAY:
      r.code = ZLVgetintattrarray(model, row.name, 0, 2, ints.data());
      break;
    case READ_STRARRAY:
      r.code = ZLVgetstrattrarray(model, row.name, 0, 2, strs.data());
      break;
  }
  return r;
}

TEST_F(ThreadsAsync, EveryAttributeReadDuringARun) {
  const coverlp lp = makecoverlp(40, 50, 11);
  ZLVmodel *model = quiet(loadcoverlp(env, lp));
  ASSERT_NE(model, nullptr);
  holdstate hold;
  ASSERT_EQ(ZLVsetcallbackfunc(model, holdateighth, &hold), 0);
  ASSERT_EQ(ZLVoptimizeasync(model), 0);
  // Wait until the run is held (or has ended without reaching the eighth call: a failure, not a
  // hang).
  int state = ZLV_INPROGRESS;
  while (hold.held.load() == 0 && state == ZLV_INPROGRESS) {
    std::this_thread::yield();
    ASSERT_EQ(ZLVgetintattr(model, "Status", &state), 0);
  }
  if (hold.held.load() == 0) {
    EXPECT_EQ(ZLVsync(model), 0);
    FAIL() << "the run ended before its eighth simplex call";
  }

  int nnz = 0;
  for (const auto &row : lp.rows) nnz += static_cast<int>(row.size());
  for (const readrow &row : DURINGRUN) {
    SCOPED_TRACE(std::string(row.name) + " kind " + std::to_string(row.kind));
    readresult r = readone(model, row);
    EXPECT_EQ(r.code, row.code);
    if (row.message != nullptr) {
      EXPECT_NE(std::string(ZLVgetmerrormsg(model)).find(row.message), std::string::npos)
          << ZLVgetmerrormsg(model);
    }
    if (r.code != 0) continue;
    const std::string name = row.name;
    if (name == "NumConstrs") {
      EXPECT_EQ(r.i, lp.m);
    } else if (name == "NumVars" && row.kind == READ_INT) {
      EXPECT_EQ(r.i, lp.n);
    } else if (name == "NumNZs") {
      EXPECT_EQ(r.i, nnz);
    } else if (name == "DNumNZs") {
      EXPECT_EQ(r.d, nnz);
    } else if (name == "Status") {
      EXPECT_EQ(r.i, ZLV_INPROGRESS);
    } else if (name == "NumSOS" || name == "NumIntVars" || name == "BarIterCount") {
      EXPECT_EQ(r.i, 0);
    } else if (name == "NodeCount" || name == "PDHGIterCount") {
      EXPECT_EQ(r.d, 0.0);
    } else if (name == "IterCount") {
      EXPECT_GE(r.d, 0.0);
    } else if (name == "ObjVal") {
      // Seven simplex calls have reported their objective before the run was held.
      EXPECT_TRUE(std::isfinite(r.d));
      EXPECT_LT(std::fabs(r.d), 1e100);
    }
  }
  // Writes and the other calls of the interface are refused while the run lasts.
  EXPECT_EQ(ZLVsetdblattrelement(model, "Obj", 0, 1.0), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(ZLVsetintattr(model, "ModelSense", -1), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(ZLVisattravailable(model, "Status"), 1);
  EXPECT_EQ(ZLVisattravailable(model, "IterCount"), 1);
  EXPECT_EQ(ZLVisattravailable(model, "X"), 0);
  EXPECT_EQ(ZLVisattravailable(model, "Runtime"), 0);
  int datatype = -1;
  EXPECT_EQ(ZLVgetattrinfo(model, "X", &datatype, nullptr, nullptr), 0);
  EXPECT_EQ(datatype, 2);

  hold.gate.store(1);
  ASSERT_EQ(ZLVsync(model), 0);
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  EXPECT_STREQ(ZLVgetmerrormsg(model), "");  // a successful read clears the text again
  expectcoveroptimal(model, lp);
}

// Status right after the asynchronous start answers (in progress or already optimal), and the
// error text after a failing read is that read's own (the background run's first steps may have
// cleared it since, as every successful call does), never the text of an earlier call.
TEST_F(ThreadsAsync, StatusAfterStartAndNoStaleErrorTexts) {
  ZLVmodel *model = quiet(tinylp(env));
  ASSERT_NE(model, nullptr);
  auto owntext = [model](const char *name) {
    const std::string text = ZLVgetmerrormsg(model);
    return text.empty() || text.find(name) != std::string::npos;
  };
  for (int run = 0; run < 50; ++run) {
    ASSERT_EQ(ZLVoptimizeasync(model), 0);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0) << ZLVgetmerrormsg(model);
    EXPECT_TRUE(status == ZLV_INPROGRESS || status == ZLV_OPTIMAL) << status;
    int value = 0;
    EXPECT_EQ(ZLVgetintattr(model, "Bogus", &value), ZLV_ERROR_UNKNOWN_ATTRIBUTE);
    EXPECT_TRUE(owntext("'Bogus'")) << ZLVgetmerrormsg(model);
    EXPECT_EQ(ZLVgetintattr(model, "Other", &value), ZLV_ERROR_UNKNOWN_ATTRIBUTE);
    EXPECT_TRUE(owntext("'Other'")) << ZLVgetmerrormsg(model);
    EXPECT_EQ(ZLVgetintattr(model, "NumVars", &value), 0);
    EXPECT_EQ(value, 2);
    ASSERT_EQ(ZLVsync(model), 0);
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_STREQ(ZLVgetmerrormsg(model), "");
  }
}

// A second thread reads counts, status, objective and the solution in a loop while the run
// lasts: every answer is one that the run allows, and nothing races (under the sanitizer).
TEST_F(ThreadsAsync, ReadersInAnotherThreadDuringRuns) {
  const coverlp lp = makecoverlp(60, 80, 3);
  ZLVmodel *model = quiet(loadcoverlp(env, lp));
  ASSERT_NE(model, nullptr);
  for (int run = 0; run < 5; ++run) {
    std::atomic<int> stop{0};
    std::atomic<int> bad{0};
    std::atomic<long> reads{0};
    ASSERT_EQ(ZLVoptimizeasync(model), 0);
    std::thread reader([&] {
      std::vector<double> x(lp.n);
      while (stop.load() == 0) {
        int numvars = 0;
        int status = 0;
        double objval = 0.0;
        if (ZLVgetintattr(model, "NumVars", &numvars) != 0 || numvars != lp.n) ++bad;
        int rc = ZLVgetintattr(model, "Status", &status);
        if (rc != 0 || (status != ZLV_INPROGRESS && status != ZLV_OPTIMAL)) ++bad;
        rc = ZLVgetdblattr(model, "ObjVal", &objval);
        if (rc != 0 && rc != ZLV_ERROR_DATA_NOT_AVAILABLE) ++bad;
        rc = ZLVgetdblattrarray(model, "X", 0, lp.n, x.data());
        if (rc != 0 && rc != ZLV_ERROR_OPTIMIZATION_IN_PROGRESS) ++bad;
        ++reads;
      }
    });
    while (reads.load() < 50) std::this_thread::yield();
    EXPECT_EQ(ZLVsync(model), 0);
    stop.store(1);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    expectcoveroptimal(model, lp);
  }
}

int syncinsidecallback(ZLVmodel *model, void *, int where, void *usrdata) {
  if (where == ZLV_CB_SIMPLEX) *static_cast<int *>(usrdata) = ZLVsync(model);
  return 0;
}

TEST_F(ThreadsAsync, SyncDuringASynchronousSolveIsRefused) {
  ZLVmodel *model = quiet(tinylp(env));
  ASSERT_NE(model, nullptr);
  int code = -1;
  ASSERT_EQ(ZLVsetcallbackfunc(model, syncinsidecallback, &code), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Presolve", 0), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  EXPECT_EQ(code, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
}

// Copies of an environment taken while another thread terminates, sets error codes and holds
// the error lock on the source: each copy starts with its own clear termination state.
TEST_F(ThreadsAsync, EnvironmentCopiedWhileOtherThreadsWriteIt) {
  ZLVmodel *model = quiet(tinylp(env));
  ASSERT_NE(model, nullptr);
  ZLVenv *source = ZLVgetenv(model);
  std::atomic<int> stop{0};
  std::thread writer([&] {
    while (stop.load() == 0) {
      ZLVterminate(model);
      int value = 0;
      ZLVgetintattr(model, "Bogus", &value);
    }
  });
  for (int k = 0; k < 2000; ++k) {
    ZLVenv *copy = nullptr;
    ASSERT_EQ(envcopy(source, &copy, 0), 0);
    EXPECT_EQ(copy->terminate, 0);
    EXPECT_EQ(copy->terminatep, &copy->terminate);
    envrelease(&copy);
  }
  stop.store(1);
  writer.join();
}

}  // namespace
}  // namespace zelvon::test
