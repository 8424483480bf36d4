// Repeated concurrent runs on a small generated LP, meant for the ThreadSanitizer build as well:
// the concurrent optimizer of the LP driver and the one over concurrent environments (plain and
// deterministic), runs stopped by a tiny work limit or by a callback that terminates at a random
// point, user-made concurrent environments and the concurrent crossover. Every run ends with
// the reference optimum or the stopping status, and the parameters come back unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "logcapture.h"
#include "lp/crossover/crossover.h"
#include "lp/dual/spxwork.h"
#include "lp/services/lpsolution.h"
#include "model/store/mdlrec.h"
#include "model/model.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr int REPEATS = 25;

// Terminates the model at a random callback of the job that calls back.
struct stopper {
  std::mt19937 rng;
  int calls = 0;
};
int stopsomewhere(ZLVmodel *model, void *, int where, void *usrdata) {
  if (where != ZLV_CB_SIMPLEX && where != ZLV_CB_POLLING) return 0;
  auto *s = static_cast<stopper *>(usrdata);
  if (++s->calls > 1 && s->rng() % 5 == 0) ZLVterminate(model);
  return 0;
}

class ConcStressTest : public ::testing::Test {
 protected:
  quietenv qenv;
  ZLVmodel *model = nullptr;
  double reference = 0;
  logrec log;

  // A covering LP: min c x, A x >= b, 0 <= x <= 10 with A >= 0 sparse and random; feasible and
  // bounded by construction, with enough columns for a concurrent run.
  void SetUp() override {
    const int m = 150, n = 520;  // concurrent runs start at 500 columns
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::vector<double> obj(n), lb(n, 0.0), ub(n, 10.0);
    for (double &c : obj) c = 1 + 9 * uni(rng);
    ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "cover", n, obj.data(), lb.data(), ub.data(), nullptr,
                          nullptr),
              0);
    for (int i = 0; i < m; i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; j++) {
        if (uni(rng) < 0.03 || j % m == i) {
          ind.push_back(j);
          val.push_back(1 + 4 * uni(rng));
        }
      }
      ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), '>',
                             5 + 20 * uni(rng), nullptr),
                0);
    }
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    setint("OutputFlag", 0);
    setint("Method", 1);
    ASSERT_EQ(ZLVoptimize(model), 0);
    ASSERT_EQ(status(), ZLV_OPTIMAL);
    reference = objval();
    setint("Method", -1);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(menv(), logcollect, &log), 0);
    setint("OutputFlag", 1);
  }
  void TearDown() override { ZLVfreemodel(model); }

  ZLVenv *menv() { return ZLVgetenv(model); }
  void setint(const char *name, int v) { ASSERT_EQ(ZLVsetintparam(menv(), name, v), 0) << name; }
  int getint(const char *name) {
    int v = -99;
    EXPECT_EQ(ZLVgetintparam(menv(), name, &v), 0);
    return v;
  }
  int status() {
    int s = 0;
    EXPECT_EQ(ZLVgetintattr(model, "Status", &s), 0);
    return s;
  }
  double objval() {
    double v = 0;
    EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &v), 0);
    return v;
  }
  bool atreference() {
    return std::fabs(objval() - reference) <= 1e-7 * (1 + std::fabs(reference));
  }
};

TEST_F(ConcStressTest, RepeatedConcurrentSolves) {
  // ConcurrentMethod -1 runs the dual simplex and the barrier on four threads, 0 adds the
  // primal simplex.
  for (int method : {3, 4}) {
    for (int inlpdriver : {0, 1}) {
      for (int concmethod : {-1, 0}) {
        SCOPED_TRACE(testing::Message() << "Method " << method << " in LP driver " << inlpdriver
                                        << " ConcurrentMethod " << concmethod);
        setint("Method", method);
        setint("Threads", 4);
        setint("ConcurrentMethod", concmethod);
        setint("ZELV_PAR_PLPCONCURRENT", inlpdriver);
        for (int run = 0; run < REPEATS; run++) {
          ASSERT_EQ(ZLVreset(model, 0), 0);
          log.lines.clear();
          ASSERT_EQ(ZLVoptimize(model), 0) << run;
          ASSERT_EQ(status(), ZLV_OPTIMAL) << run;
          EXPECT_TRUE(atreference()) << run << " " << objval() << " vs " << reference;
          EXPECT_TRUE(log.startswith(method == 3 ? "Concurrent LP optimizer"
                                                 : "Deterministic concurrent LP optimizer"))
              << run;
          EXPECT_EQ(getint("Method"), method);
        }
      }
    }
  }
}

TEST_F(ConcStressTest, RepeatedStopsEndEveryJob) {
  stopper s{std::mt19937(5)};
  for (int inlpdriver : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "in LP driver " << inlpdriver);
    setint("Method", 3);
    setint("Threads", 4);
    setint("ZELV_PAR_PLPCONCURRENT", inlpdriver);
    for (int run = 0; run < REPEATS; run++) {
      ASSERT_EQ(ZLVreset(model, 0), 0);
      ASSERT_EQ(ZLVsetdblparam(menv(), "WorkLimit", 1e-7), 0);
      ASSERT_EQ(ZLVoptimize(model), 0) << run;
      EXPECT_EQ(status(), ZLV_WORK_LIMIT) << run;
      ASSERT_EQ(ZLVsetdblparam(menv(), "WorkLimit", ZLV_INFINITY), 0);

      ASSERT_EQ(ZLVreset(model, 0), 0);
      s.calls = 0;
      ASSERT_EQ(ZLVsetcallbackfunc(model, stopsomewhere, &s), 0);
      ASSERT_EQ(ZLVoptimize(model), 0) << run;
      const int st = status();
      EXPECT_TRUE(st == ZLV_INTERRUPTED || (st == ZLV_OPTIMAL && atreference()))
          << run << " " << st;
      ASSERT_EQ(ZLVsetcallbackfunc(model, nullptr, nullptr), 0);
    }
  }
}

TEST_F(ConcStressTest, RepeatedUserConcurrentEnvironments) {
  setint("Method", 3);
  setint("Threads", 3);
  ZLVenv *e0 = ZLVgetconcurrentenv(model, 0);
  ZLVenv *e1 = ZLVgetconcurrentenv(model, 1);
  ZLVenv *e2 = ZLVgetconcurrentenv(model, 2);
  ASSERT_TRUE(e0 != nullptr && e1 != nullptr && e2 != nullptr);
  ASSERT_EQ(ZLVsetintparam(e0, "Method", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e1, "Method", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e2, "Method", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e2, "Presolve", 0), 0);
  for (int run = 0; run < REPEATS; run++) {
    ASSERT_EQ(ZLVreset(model, 0), 0);
    ASSERT_EQ(ZLVoptimize(model), 0) << run;
    ASSERT_EQ(status(), ZLV_OPTIMAL) << run;
    EXPECT_TRUE(atreference()) << run;
  }
  ZLVdiscardconcurrentenvs(model);
}

// The concurrent crossover from the record of an optimal solve, deterministic and not.
TEST_F(ConcStressTest, RepeatedConcurrentCrossover) {
  workctr wc{};
  workctrinit(&wc, 1);
  for (int det : {-1, 0}) {
    SCOPED_TRACE(det);
    for (int run = 0; run < REPEATS; run++) {
      ASSERT_EQ(ZLVreset(model, 0), 0);
      setint("Method", 1);
      setint("Threads", 4);
      ASSERT_EQ(ZLVoptimize(model), 0);
      mdlfreesolution(model);
      ASSERT_EQ(lpsavesol(model), 0);
      mdlsolution *sol = model->solution;
      sol->primalobj = sol->objval;
      sol->primalinf = 0;
      sol->dualinf = 0;
      mdlfreelpwork(&model->lpwork);
      parsetinternalint(model->env, P_ZELV_PAR_CROSSOVERTHREADS, 4);
      parsetinternalint(model->env, P_ZELV_PAR_CROSSOVERDETERMINISTIC, det);
      parsetinternalint(model->env, P_Crossover, 5);
      log.lines.clear();
      ASSERT_EQ(xostart(model, 4, &wc), 0) << run;
      EXPECT_TRUE(log.startswith("Winner crossover method")) << run;
      EXPECT_EQ(model->status, ZLV_OPTIMAL) << run;
      EXPECT_NEAR(model->lpinfo->objval, reference, 1e-7 * (1 + std::fabs(reference))) << run;
      EXPECT_EQ(model->env->par[P_Crossover].i, 5);
      parsetinternalint(model->env, P_Crossover, -1);
    }
  }
}

}  // namespace
}  // namespace zelvon::test
