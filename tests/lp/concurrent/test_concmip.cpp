// Concurrent MIP through ZLVoptimize: instances split the threads and take seeds of their own,
// the model ends at the enumerated (or known) optimum with the header and winner lines, the
// pool holds each solution once, the set-up errors; and the values the instances share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "logcapture.h"
#include "lp/concurrent/concjob.h"
#include "lp/concurrent/concmip.h"
#include "model/store/mdlrec.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "sharedmodels.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// A seeded multi-row knapsack over n binaries: maximise sum p x with two '<' rows; its optimum
// by enumeration.
struct knapsack {
  int n = 0;
  std::vector<double> p, w1, w2;
  double c1 = 0, c2 = 0;
  // Draws interleave p, w1 and w2 for each item, so a seed and a size fix the whole instance. All
  // data are whole numbers from 1 to 40.
  explicit knapsack(unsigned seed, int size) : n(size) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(1, 40);
    double s1 = 0, s2 = 0;
    for (int j = 0; j < n; ++j) {
      p.push_back(d(rng));
      w1.push_back(d(rng));
      w2.push_back(d(rng));
      s1 += w1.back();
      s2 += w2.back();
    }
    // The rows have room for about half and a third of the total weight, rounded down, so taking
    // every item is never feasible. Weights adding up to 281 in the first row give c1 = 140.
    c1 = std::floor(s1 / 2);
    c2 = std::floor(s2 / 3);
  }
  // Tries all 2^n subsets, 16384 for n = 14, so n has to stay small and below the bit width of
  // unsigned. The sums are of small whole numbers and therefore exact, which is why the capacity
  // tests need no tolerance. The empty subset is always feasible, hence the start at 0.
  double optimum() const {
    double best = 0;
    for (unsigned mask = 0; mask < (1u << n); ++mask) {
      double a = 0, b = 0, v = 0;
      for (int j = 0; j < n; ++j) {
        // Bit j of the mask stands for item j: mask 5 (binary 101) takes items 0 and 2.
        if ((mask >> j) & 1u) {
          a += w1[j];
          b += w2[j];
          v += p[j];
        }
      }
      if (a <= c1 && b <= c2 && v > best) best = v;
    }
    return best;
  }
  // The caller owns the returned model and has to free it. The checks are EXPECT and not ASSERT
  // because ASSERT returns without a value, which a function with a result does not allow.
  ZLVmodel *build(ZLVenv *env) const {
    ZLVmodel *m = nullptr;
    std::vector<char> vt(n, 'B');
    EXPECT_EQ(ZLVnewmodel(env, &m, "knap", n, const_cast<double *>(p.data()), nullptr, nullptr,
                          vt.data(), nullptr),
              0);
    EXPECT_EQ(ZLVsetintattr(m, "ModelSense", -1), 0);
    std::vector<int> ind(n);
    for (int j = 0; j < n; ++j) ind[j] = j;
    EXPECT_EQ(ZLVaddconstr(m, n, ind.data(), const_cast<double *>(w1.data()), '<', c1, nullptr),
              0);
    EXPECT_EQ(ZLVaddconstr(m, n, ind.data(), const_cast<double *>(w2.data()), '<', c2, nullptr),
              0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
};

class ConcMipTest : public ::testing::Test {
 protected:
  quietenv qenv;
  // Initialised from qenv, so it must stay declared after it.
  ZLVenv *env = qenv.get();
  ZLVmodel *model = nullptr;
  logrec log;

  // Runs before the fixture's members are destroyed, so the model goes while its environment and
  // the log record still exist.
  void TearDown() override { ZLVfreemodel(model); }
  // Takes ownership of m and frees the model of the previous round. The callback is set on the
  // environment of the model itself, the one setint writes to. Clearing the lines keeps a header
  // or winner line of an earlier case from satisfying a later check.
  void take(ZLVmodel *m) {
    ZLVfreemodel(model);
    model = m;
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(ZLVgetenv(model), logcollect, &log), 0);
    log.lines.clear();
  }
  void setint(const char *name, int v) {
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), name, v), 0) << name;
  }
  double dbl(const char *name) {
    double v = -1;
    EXPECT_EQ(ZLVgetdblattr(model, name, &v), 0) << name;
    return v;
  }
  int intattr(const char *name) {
    // Neither a status nor an instance index checked here, so a failed read cannot pass for a
    // result.
    int v = -99;
    EXPECT_EQ(ZLVgetintattr(model, name, &v), 0) << name;
    return v;
  }
  // The point X satisfies the two rows and is binary.
  void checkpoint(const knapsack &k) {
    std::vector<double> x(k.n);
    ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, k.n, x.data()), 0);
    double a = 0, b = 0, v = 0;
    for (int j = 0; j < k.n; ++j) {
      EXPECT_NEAR(x[j], std::round(x[j]), 1e-6);
      a += k.w1[j] * x[j];
      b += k.w2[j] * x[j];
      v += k.p[j] * x[j];
    }
    EXPECT_LE(a, k.c1 + 1e-6);
    EXPECT_LE(b, k.c2 + 1e-6);
    // Recomputing the objective from X ties the two together: a point from one instance reported
    // with the objective of another would show up here.
    EXPECT_NEAR(v, dbl("ObjVal"), 1e-6);
  }
};

TEST_F(ConcMipTest, InstancesSplitTheThreadsAndReachTheOptimum) {
  struct row {
    unsigned seed;
    int instances;
    int threads;
    int each;
  };
  // The share is the quotient rounded down: 7 threads over 3 instances give 2 each, with one left
  // over.
  const row cases[] = {{1, 2, 4, 2}, {2, 3, 3, 1}, {3, 4, 8, 2}, {4, 3, 7, 2}};
  for (const row &c : cases) {
    const knapsack k(c.seed, 14);
    take(k.build(env));
    setint("ConcurrentMIP", c.instances);
    setint("Threads", c.threads);
    ASSERT_EQ(ZLVoptimize(model), 0);
    EXPECT_EQ(intattr("Status"), ZLV_OPTIMAL) << c.seed;
    // Profits are whole numbers, so two different objective values lie at least 1 apart and the
    // tolerance cannot let a second-best solution through.
    EXPECT_NEAR(dbl("ObjVal"), k.optimum(), 1e-6) << c.seed;
    // The model maximises, so a valid bound lies at or above the optimum.
    EXPECT_GE(dbl("ObjBound"), k.optimum() - 1e-6) << c.seed;
    checkpoint(k);
    char header[128];
    if (c.each >= 2) {
      std::snprintf(header, sizeof header,
                    "Concurrent MIP optimizer: %d concurrent instances (%d threads per instance)\n",
                    c.instances, c.each);
    } else {
      std::snprintf(header, sizeof header,
                    "Concurrent MIP optimizer: %d concurrent instances (1 thread per instance)\n",
                    c.instances);
    }
    EXPECT_TRUE(log.has(header)) << header;
    // Any instance may finish first, so only the range of the zero-based index is fixed; the log
    // line must then name the same one.
    const int winner = intattr("ConcurrentWinner");
    EXPECT_GE(winner, 0);
    EXPECT_LT(winner, c.instances);
    EXPECT_TRUE(log.has("Instance " + std::to_string(winner) + " was solved\n"));
    // Parameters of the caller stay as set.
    int v = 0;
    ASSERT_EQ(ZLVgetintparam(ZLVgetenv(model), "ConcurrentMIP", &v), 0);
    EXPECT_EQ(v, c.instances);
  }
}

TEST_F(ConcMipTest, PoolHoldsEverySolutionOnce) {
  const knapsack k(11, 12);
  take(k.build(env));
  setint("ConcurrentMIP", 3);
  setint("Threads", 3);
  // Room for many solutions, so that one found by several instances could appear twice if the
  // merge did not drop it.
  setint("PoolSolutions", 50);
  ASSERT_EQ(ZLVoptimize(model), 0);
  const int count = intattr("SolCount");
  ASSERT_GT(count, 0);
  std::vector<std::vector<double>> seen;
  for (int s = 0; s < count; ++s) {
    // Selects the pool entry that the next read of PoolNX returns.
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "SolutionNumber", s), 0);
    std::vector<double> x(k.n);
    ASSERT_EQ(ZLVgetdblattrarray(model, "PoolNX", 0, k.n, x.data()), 0);
    for (const auto &y : seen) EXPECT_NE(x, y) << "solution " << s << " pooled twice";
    seen.push_back(x);
  }
  // The first pool solution is the reported one.
  std::vector<double> x(k.n);
  ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, k.n, x.data()), 0);
  // Exact equality, without a tolerance.
  EXPECT_EQ(x, seen.front());
}

TEST_F(ConcMipTest, TooFewThreadsAndScenariosAreRefused) {
  const knapsack k(5, 8);
  take(k.build(env));
  setint("ConcurrentMIP", 3);
  setint("Threads", 2);
  // Three instances need at least one thread each, and only two are allowed.
  EXPECT_EQ(ZLVoptimize(model), ZLV_ERROR_INVALID_ARGUMENT);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test and
  // the message may go on after it.
  EXPECT_EQ(std::string(ZLVgeterrormsg(ZLVgetenv(model))).rfind(
                "Insufficient total thread count for concurrent MIP (\"Threads\" parameter set to "
                "2, total requested threads 3)",
                0),
            0u)
      << ZLVgeterrormsg(ZLVgetenv(model));

  // The optimize call sends scenario models to their own driver first; called directly, the
  // concurrent MIP refuses them before any copy is made.
  take(k.build(env));
  setint("ConcurrentMIP", 2);
  // Enough threads for two instances, so the thread count check cannot be the one that fails.
  setint("Threads", 4);
  ASSERT_EQ(ZLVsetintattr(model, "NumScenarios", 2), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  workctr work;
  workctrinit(&work, 1);
  EXPECT_EQ(concmipsolve(model, &work), ZLV_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(std::string(ZLVgeterrormsg(ZLVgetenv(model))),
            "Concurrent MIP with multiple scenarios not supported");
}

TEST_F(ConcMipTest, OptimalFirstSelectionEndsAtTheOptimum) {
  // Under optimal-first selection the logging instance also stops on the shared values; the
  // answer stays the enumerated optimum.
  for (unsigned seed : {21u, 22u, 23u}) {
    const knapsack k(seed, 14);
    take(k.build(env));
    setint("ConcurrentMIP", 2);
    setint("Threads", 4);
    setint("ZELV_PAR_CONCURRENTMODE", 1);
    ASSERT_EQ(ZLVoptimize(model), 0);
    EXPECT_EQ(intattr("Status"), ZLV_OPTIMAL);
    EXPECT_NEAR(dbl("ObjVal"), k.optimum(), 1e-6);
    checkpoint(k);
  }
}

// Builds the job table by hand and runs no solve, so each put and get can be followed by its
// numbers.
TEST(ConcMipShared, ValuesTakeTheBestOfEveryInstance) {
  quietenv qenv;
  ZLVenv *env = qenv.get();
  zmutex *mutex = nullptr;
  ASSERT_EQ(mutexcreate(env, &mutex), 0);
  concjob jobs[3];
  ZLVmodel copies[3] = {};
  ZLVmodel searchmodel = {};
  for (int j = 0; j < 3; ++j) {
    jobs[j].jobs = jobs;
    jobs[j].runmutex = mutex;
    jobs[j].count = 3;
    jobs[j].index = j;
    // The shared values are in minimisation form: the smallest objective and the largest bound
    // win, so these starts lose to any real value.
    jobs[j].bestobj = 1e100;
    jobs[j].bestbound = -1e100;
    copies[j].ownermodel = &copies[j];
    copies[j].concjoblink = &jobs[j];
  }
  double obj = 0, bd = 0;
  // A model of no run reads the neutral values.
  searchmodel.ownermodel = &searchmodel;
  concbestget(&searchmodel, &obj, &bd);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(bd, -1e100);
  // The search's model reaches its instance through its optimize owner.
  searchmodel.ownermodel = &copies[1];
  concbestput(&searchmodel, 50.0, 10.0);
  concbestget(&copies[2], &obj, &bd);
  EXPECT_EQ(obj, 50.0);
  EXPECT_EQ(bd, 10.0);
  concbestput(&copies[2], 60.0, 20.0);  // a worse incumbent, a better bound
  concbestget(&copies[0], &obj, &bd);
  EXPECT_EQ(obj, 50.0);
  EXPECT_EQ(bd, 20.0);
  // The objective 40 replaces 50, while the bound 15 is weaker than 20 and must leave it in place.
  concbestput(&copies[0], 40.0, 15.0);
  concbestget(&copies[1], &obj, &bd);
  EXPECT_EQ(obj, 40.0);
  EXPECT_EQ(bd, 20.0);
  mutexfree(env, mutex);
}

TEST(ConcMipMiplib, InstancesReachTheKnownOptima) {
  const auto optima = knownoptima("miplib3");
  quietenv qenv;
  struct row {
    const char *name;
    int instances;
    int threads;
  };
  const row cases[] = {{"p0033", 2, 4}, {"stein27", 3, 3}, {"p0201", 4, 8}, {"misc03", 2, 2}};
  for (const row &c : cases) {
    // Checked before the read, so a skip leaves no model behind to free.
    if (!sharedmodelexists("miplib", c.name)) GTEST_SKIP() << "no shared MIPLIB 3 models";
    ZLVmodel *m = nullptr;
    ASSERT_EQ(ZLVreadmodel(qenv.get(), sharedmodelpath("miplib", c.name).c_str(), &m), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ConcurrentMIP", c.instances), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", c.threads), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    int status = 0;
    double v = 0;
    ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
    ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &v), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL) << c.name;
    // Must stop the test here, as the lookup with at() below throws for a name that is not listed.
    ASSERT_TRUE(optima.count(c.name)) << c.name;
    EXPECT_TRUE(nearoptimum(v, optima.at(c.name), 1e-6)) << c.name << " " << v;
    ZLVfreemodel(m);
  }
}

}  // namespace
}  // namespace zelvon::test

namespace zelvon::test {
namespace {

// The instances race, share their values under the run's mutex and are stopped by the first
// to finish: run after run the answer is the same optimum (run under the thread sanitizer).
TEST(ThreadsConcurrentMip, RepeatedRunsGiveTheSameOptimum) {
  quietenv qenv;
  const knapsack k(31, 13);
  const double optimum = k.optimum();
  for (int run = 0; run < 20; ++run) {
    // A new model for each run, so no solution or basis of the run before can help the next.
    ZLVmodel *m = k.build(qenv.get());
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ConcurrentMIP", 3), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 6), 0);
    // Even runs use mode 0 and odd runs mode 1, ten of each.
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_CONCURRENTMODE", run % 2), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    int status = 0;
    double v = 0;
    ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
    ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &v), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL) << run;
    EXPECT_NEAR(v, optimum, 1e-6) << run;
    ZLVfreemodel(m);
  }
}

}  // namespace
}  // namespace zelvon::test
