// The first-order method (PDHG): the pure rules (restart kinds, the range balancing, the
// termination test, the callback values), small LPs with their statuses (optimal, infeasible and
// unbounded by certificate), the callback point, the refusal of quadratic models, Netlib models
// against their optima (and through crossover to an optimal basis), bit-identical reruns on
// several threads for an LP with a planted optimum, and answers with their duals after presolve,
// in the LP's own form and in its dual forms.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "barharness.h"
#include "barrier/pdhg.h"
#include "barrier/pdhg/pdhgwork.h"
#include "model/model.h"
#include "zelvon_c.h"

using zelvon::test::sharedmodelfile;

namespace {

using namespace zelvon;

TEST(Pdhg, RestartKinds) {
  pdhgstepctl step{};
  pdhgwork w{};
  w.stepctl = &step;
  auto kind = [&](int64_t p, int64_t k, double fpres, double start, double prev, int last) {
    w.pdhgiters = p;
    step.hcount = k;
    w.fpres = fpres;
    w.fpresstart = start;
    w.fpresprev = prev;
    w.restartkind = last;
    return pdhgrestartkind(&w, 10, 10);
  };
  EXPECT_EQ(kind(99, 0, 1, 1, 1, 0), 0);
  EXPECT_EQ(kind(100, 0, 1, 1, 1, 0), 1);
  EXPECT_EQ(kind(200, 10, 0, 1, 1, 0), 5);
  EXPECT_EQ(kind(200, 10, 0.2, 1, 1, 0), 2);
  EXPECT_EQ(kind(200, 10, 0.4, 1, 0.3, 0), 3);
  EXPECT_EQ(kind(200, 10, 0.4, 1, 0.5, 0), 0);
  EXPECT_EQ(kind(200, 72, 0.9, 1, 1, 0), 4);
  EXPECT_EQ(kind(200, 71, 0.9, 1, 1, 0), 0);
  // Kind 6 for long runs, and never twice in a row.
  const double p = 1e6, N = 50000;
  const auto k6 = static_cast<int64_t>(std::ceil(0.36 * (std::pow(p, 0.85) + N - std::pow(N, 0.85))));
  EXPECT_EQ(kind(static_cast<int64_t>(p), k6, 0.9, 1, 1, 0), 6);
  EXPECT_EQ(kind(static_cast<int64_t>(p), k6, 0.9, 1, 1, 6), 0);
}

TEST(Pdhg, DeterministicCrossoverChoosesTheLeastWork) {
  struct choicecase {
    const char *what;
    std::vector<double> work;
    std::vector<int> optimal;
    double cap;
    int32_t expect;
  };
  const std::vector<choicecase> cases = {
      {"least work wins", {30, 10, 20}, {1, 1, 1}, 1e100, 1},
      {"a copy without an optimal basis never", {30, 10, 20}, {1, 0, 1}, 1e100, 2},
      {"equal work goes to the lower slot", {20, 10, 10}, {1, 1, 1}, 1e100, 1},
      {"work above the cap is out", {30, 10, 20}, {1, 1, 1}, 9, -1},
      {"work at the cap is in", {30, 10, 20}, {1, 1, 1}, 10, 1},
      {"no copy", {}, {}, 1e100, -1},
  };
  for (const choicecase &c : cases) {
    SCOPED_TRACE(c.what);
    bool optimal[PDHG_MAXSLOTS] = {};
    for (size_t s = 0; s < c.optimal.size(); ++s) optimal[s] = c.optimal[s] != 0;
    EXPECT_EQ(pdhgxleastwork(static_cast<int32_t>(c.work.size()), c.work.data(), optimal, c.cap),
              c.expect);
  }
}

TEST(Pdhg, BalancingRule) {
  // Costs 1, 1, 8, 1, 1 over two threads: the heavy item closes the first range.
  std::vector<int64_t> prefix{0, 1, 2, 10, 11, 12};
  std::vector<double> ones(5, 1.0);
  std::vector<int32_t> b(3);
  pdhgbalance(5, 2, prefix.data(), ones.data(), b.data());
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[2], 5);
  EXPECT_LE(b[1], 3);
  // Every item in exactly one range, ranges in order, for many shapes.
  std::mt19937 gen(3);
  for (int t = 0; t < 200; ++t) {
    const int count = 1 + static_cast<int>(gen() % 40);
    const int T = 1 + static_cast<int>(gen() % 9);
    std::vector<int64_t> pre(count + 1, 0);
    std::vector<double> w(count);
    for (int i = 0; i < count; ++i) {
      pre[i + 1] = pre[i] + static_cast<int64_t>(gen() % 5);
      w[i] = (gen() % 4) * 0.5;
    }
    std::vector<int32_t> bounds(T + 1);
    pdhgbalance(count, T, pre.data(), w.data(), bounds.data());
    EXPECT_EQ(bounds[0], 0);
    EXPECT_EQ(bounds[T], count);
    for (int k = 0; k < T; ++k) EXPECT_LE(bounds[k], bounds[k + 1]);
  }
}

class lpfixture {
 public:
  lpfixture(const std::vector<double> &obj, const std::vector<std::vector<double>> &rows,
            const std::string &senses, const std::vector<double> &rhs, int sense = 1) {
    EXPECT_EQ(ZLVemptyenv(&env_), 0);
    ZLVsetintparam(env_, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env_), 0);
    const int n = static_cast<int>(obj.size());
    std::vector<double> c = obj;
    EXPECT_EQ(ZLVnewmodel(env_, &model_, "lp", n, c.data(), nullptr, nullptr, nullptr, nullptr),
              0);
    ZLVsetintattr(model_, "ModelSense", sense);
    for (size_t r = 0; r < rows.size(); ++r) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; ++j) {
        if (rows[r][j] != 0) {
          ind.push_back(j);
          val.push_back(rows[r][j]);
        }
      }
      EXPECT_EQ(ZLVaddconstr(model_, static_cast<int>(ind.size()), ind.data(), val.data(),
                             senses[r], rhs[r], nullptr),
                0);
    }
    menv_ = ZLVgetenv(model_);
    ZLVsetintparam(menv_, "Method", 6);
    ZLVsetintparam(menv_, "Presolve", 0);
    ZLVsetintparam(menv_, "Crossover", 0);
  }
  ~lpfixture() {
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }
  lpfixture(const lpfixture &) = delete;
  lpfixture &operator=(const lpfixture &) = delete;
  ZLVmodel *model() const { return model_; }
  ZLVenv *env() const { return menv_; }
  int optimize() { return ZLVoptimize(model_); }
  int status() const {
    int s = 0;
    ZLVgetintattr(model_, "Status", &s);
    return s;
  }
  double objval() const {
    double v = NAN;
    ZLVgetdblattr(model_, "ObjVal", &v);
    return v;
  }

 private:
  ZLVenv *env_ = nullptr;
  ZLVenv *menv_ = nullptr;
  ZLVmodel *model_ = nullptr;
};

TEST(Pdhg, TerminationTestAndCallbackValues) {
  lpfixture lp({1, 1}, {{1, 2}, {3, 1}}, ">>", {4, 6});
  ASSERT_EQ(ZLVupdatemodel(lp.model()), 0);
  pdhgstepctl step{};
  pdhgwork w{};
  w.stepctl = &step;
  ZLVmodel *m = lp.model();
  m->status = ZLV_LOADED;
  w.presinf = w.dresinf = 1;
  w.gaprel = 1;
  w.prel = w.drel = 1;
  w.iters = 10;
  // PDHGIterLimit 0 stops at once with the iteration limit.
  ASSERT_EQ(ZLVsetdblparam(lp.env(), "PDHGIterLimit", 0), 0);
  EXPECT_EQ(pdhgstatus(m, &w, nullptr, 1.0), ZLV_ITERATION_LIMIT);
  ASSERT_EQ(ZLVsetdblparam(lp.env(), "PDHGIterLimit", 1e100), 0);
  EXPECT_EQ(pdhgstatus(m, &w, nullptr, 1.0), ZLV_LOADED);
  // The absolute test; with PDHGRelTol 0 the relative one is off.
  w.presinf = w.dresinf = 1e-7;
  w.gaprel = 1e-7;
  EXPECT_EQ(pdhgstatus(m, &w, nullptr, 1.0), ZLV_OPTIMAL);
  EXPECT_EQ(pdhgstatus(m, &w, nullptr, 0.01), ZLV_LOADED);
  w.presinf = w.dresinf = 1;
  w.prel = w.drel = 1e-7;
  EXPECT_EQ(pdhgstatus(m, &w, nullptr, 1.0), ZLV_OPTIMAL);
  ASSERT_EQ(ZLVsetdblparam(lp.env(), "PDHGRelTol", 0), 0);
  EXPECT_EQ(pdhgstatus(m, &w, nullptr, 1.0), ZLV_LOADED);
  // A huge objective is numerical trouble.
  w.pobj = 1e101;
  EXPECT_EQ(pdhgstatus(m, &w, nullptr, 1.0), ZLV_NUMERIC);
  m->status = ZLV_INFEASIBLE;
  EXPECT_EQ(pdhgstatus(m, &w, nullptr, 1.0), ZLV_INFEASIBLE);
  // Callback values.
  w.iters = 42;
  w.pobj = 3;
  w.dobj = 2;
  w.repsign = -1;
  w.pres2 = 0.5;
  w.dres2 = 0.25;
  w.compl_ = 0.125;
  const double want[] = {42, -3, -2, 0.5, 0.25, 0.125};
  for (int k = 0; k < 6; ++k) {
    double v = NAN;
    EXPECT_EQ(pdhgcbget(&w, 10001 + k, &v), 0);
    EXPECT_EQ(v, want[k]);
  }
  double v = 7;
  EXPECT_EQ(pdhgcbget(&w, 10007, &v), ZLV_ERROR_CALLBACK);
  EXPECT_EQ(v, 7);
  m->status = ZLV_LOADED;
}

TEST(Pdhg, SmallLpsEndWithTheirStatus) {
  {
    lpfixture lp({1, 1}, {{1, 2}, {3, 1}}, ">>", {4, 6});
    ASSERT_EQ(lp.optimize(), 0);
    EXPECT_EQ(lp.status(), ZLV_OPTIMAL);
    EXPECT_NEAR(lp.objval(), 2.8, 1e-5);
  }
  {
    // The same as a maximisation of the negated objective.
    lpfixture lp({-1, -1}, {{1, 2}, {3, 1}}, ">>", {4, 6}, -1);
    ASSERT_EQ(lp.optimize(), 0);
    EXPECT_EQ(lp.status(), ZLV_OPTIMAL);
    EXPECT_NEAR(lp.objval(), -2.8, 1e-5);
  }
  {
    lpfixture lp({1, 1}, {{1, 1}, {1, 1}}, "><", {4, 2});
    ASSERT_EQ(lp.optimize(), 0);
    EXPECT_EQ(lp.status(), ZLV_INFEASIBLE);
  }
  {
    lpfixture lp({-1, -1}, {{1, -1}, {-1, 1}}, "<<", {2, 3});
    ASSERT_EQ(lp.optimize(), 0);
    EXPECT_EQ(lp.status(), ZLV_UNBOUNDED);
  }
  {
    // A finite iteration limit ends with status 7.
    lpfixture lp({1, 1}, {{1, 2}, {3, 1}}, ">>", {4, 6});
    ASSERT_EQ(ZLVsetdblparam(lp.env(), "PDHGIterLimit", 50), 0);
    ASSERT_EQ(lp.optimize(), 0);
    EXPECT_EQ(lp.status(), ZLV_ITERATION_LIMIT);
  }
}

// LPs without an optimum end with the status their certificate proves (or, for the last case,
// the iteration limit), print its status line, and store no point for a proof; an iteration
// limit keeps its point.
struct proofcase {
  const char *name;
  std::vector<double> obj;
  std::vector<std::vector<double>> rows;
  std::string senses;
  std::vector<double> rhs;
  std::vector<double> lb, ub;  // empty: [0, inf)
  int sense;
  std::vector<int> statuses;   // any of these is right
  double iterlimit;
};

const char *statusline(int status) {
  switch (status) {
    case ZLV_INFEASIBLE:
      return "Model is infeasible\n";
    case ZLV_INF_OR_UNBD:
      return "Model is infeasible or unbounded\n";
    case ZLV_UNBOUNDED:
      return "Model is unbounded\n";
    case ZLV_ITERATION_LIMIT:
      return "Iteration limit reached\n";
    default:
      return "(none)";
  }
}

TEST(Pdhg, LpsWithoutOptimumEndWithTheirProofAndStatusLine) {
  const double inf = ZLV_INFINITY;
  const std::vector<proofcase> cases = {
      {"contradicting rows", {1, 1}, {{1, 1}, {1, 1}}, "><", {4, 2}, {}, {}, 1, {ZLV_INFEASIBLE}, 1e6},
      {"contradicting rows, maximised", {1, 1}, {{1, 1}, {1, 1}}, "><", {4, 2}, {}, {}, -1,
       {ZLV_INFEASIBLE}, 1e6},
      {"equality beyond the bounds", {1, 2}, {{1, 1}}, "=", {3}, {0, 0}, {1, 1}, 1,
       {ZLV_INFEASIBLE}, 1e6},
      {"free columns in a cycle", {0, 0}, {{1, -1}, {-1, 1}}, ">>", {1, 1}, {-inf, -inf},
       {inf, inf}, 1, {ZLV_INFEASIBLE}, 1e6},
      {"badly scaled rows", {1, 1}, {{1e4, 1e-3}, {1, 0}}, "><", {1e4, 0.5}, {0, 0}, {inf, 1}, 1,
       {ZLV_INFEASIBLE}, 1e6},
      {"unbounded along a free column", {1, -1}, {{1, 1}}, ">", {1}, {0, -inf}, {inf, inf}, 1,
       {ZLV_UNBOUNDED}, 1e6},
      {"unbounded between two rows", {-1, -1}, {{1, -1}, {-1, 1}}, "<<", {2, 3}, {}, {}, 1,
       {ZLV_UNBOUNDED}, 1e6},
      {"unbounded maximisation", {1, 1}, {{1, -1}}, "<", {1}, {}, {}, -1, {ZLV_UNBOUNDED}, 1e6},
      {"infeasible rows and an unbounded column", {-1, 0}, {{0, 1}, {0, 1}}, "><", {1, 0}, {}, {},
       1, {ZLV_INFEASIBLE, ZLV_INF_OR_UNBD}, 1e6},
      {"iteration limit", {1, 1}, {{1, 2}, {3, 1}}, ">>", {4, 6}, {}, {}, 1,
       {ZLV_ITERATION_LIMIT}, 50},
  };
  // One file per process: the suite may run in several builds at once.
  const std::string logfile =
      ::testing::TempDir() + "pdhg_proof_" + std::to_string(getpid()) + ".log";
  // Symmetric cases run once on the orbit-reduced LP (which may have no nonzeros left) and once
  // on the LP itself; the log file is read on the LP itself.
  for (const proofcase &c : cases) for (int symmetry : {-1, 0}) {
    SCOPED_TRACE(std::string(c.name) + (symmetry == 0 ? ", no symmetry" : ""));
    lpfixture lp(c.obj, c.rows, c.senses, c.rhs, c.sense);
    const int n = static_cast<int>(c.obj.size());
    for (int j = 0; j < static_cast<int>(c.lb.size()); ++j) {
      ASSERT_EQ(ZLVsetdblattrelement(lp.model(), "LB", j, c.lb[j]), 0);
      ASSERT_EQ(ZLVsetdblattrelement(lp.model(), "UB", j, c.ub[j]), 0);
    }
    std::remove(logfile.c_str());
    ZLVsetintparam(lp.env(), "LogToConsole", 0);
    ZLVsetstrparam(lp.env(), "LogFile", logfile.c_str());
    ZLVsetintparam(lp.env(), "OutputFlag", 1);
    ASSERT_EQ(ZLVsetdblparam(lp.env(), "PDHGIterLimit", c.iterlimit), 0);
    ASSERT_EQ(ZLVsetintparam(lp.env(), "Symmetry", symmetry), 0);
    ASSERT_EQ(lp.optimize(), 0);
    const int s = lp.status();
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), s), c.statuses.end())
        << "status " << s;
    ZLVsetstrparam(lp.env(), "LogFile", "");
    std::string log;
    if (FILE *f = std::fopen(logfile.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, f) != nullptr) log += buf;
      std::fclose(f);
    }
    if (symmetry == 0) {
      EXPECT_NE(log.find(statusline(s)), std::string::npos) << log;
    }
    std::vector<double> x(n);
    const bool point = ZLVgetdblattrarray(lp.model(), "X", 0, n, x.data()) == 0;
    EXPECT_EQ(point, s == ZLV_ITERATION_LIMIT);
  }
}

struct cbrecord {
  std::vector<double> iters;
  int stopafter = -1;
};

int pdhgcb(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  auto *r = static_cast<cbrecord *>(usrdata);
  if (where != ZLV_CB_PDHG) return 0;
  double it = -1, p = NAN;
  if (ZLVcbget(cbdata, where, ZLV_CB_PDHG_ITRCNT, &it) != 0) return 1;
  if (ZLVcbget(cbdata, where, ZLV_CB_PDHG_PRIMOBJ, &p) != 0) return 1;
  r->iters.push_back(it);
  return r->stopafter >= 0 && static_cast<int>(r->iters.size()) > r->stopafter ? 9 : 0;
}

TEST(Pdhg, CallbackSeesTheIterationsAndStops) {
  for (int stop : {-1, 2}) {
    lpfixture lp({1, 1}, {{1, 2}, {3, 1}}, ">>", {4, 6});
    cbrecord rec;
    rec.stopafter = stop;
    ASSERT_EQ(ZLVsetcallbackfunc(lp.model(), pdhgcb, &rec), 0);
    const int rc = lp.optimize();
    ASSERT_FALSE(rec.iters.empty());
    for (size_t k = 1; k < rec.iters.size(); ++k) EXPECT_GE(rec.iters[k], rec.iters[k - 1]);
    EXPECT_EQ(rc, stop < 0 ? 0 : 9);
  }
}

TEST(Pdhg, QuadraticModelIsRefusedWithAnError) {
  lpfixture lp({1, 1}, {{1, 2}, {3, 1}}, ">>", {4, 6});
  int i = 0;
  double q = 1;
  ASSERT_EQ(ZLVaddqpterms(lp.model(), 1, &i, &i, &q), 0);
  ASSERT_EQ(ZLVupdatemodel(lp.model()), 0);
  lp.model()->status = ZLV_LOADED;
  EXPECT_EQ(pdhgsolve(lp.model(), nullptr), ZLV_ERROR_NOT_SUPPORTED);
}

TEST(Pdhg, NetlibSubsetAtKnownOptima) {
  struct netlibcase {
    const char *name;
    double optimum;
  };
  const std::vector<netlibcase> cases = {
      {"afiro", -4.6475314286e+02},   {"sc50a", -6.4575077059e+01},  {"sc50b", -7.0000000000e+01},
      {"adlittle", 2.2549496316e+05}, {"blend", -3.0812149846e+01},  {"kb2", -1.7499001299e+03},
      {"sc105", -5.2202061212e+01},   {"share2b", -4.1573224074e+02}, {"stocfor1", -4.1131976219e+04},
      {"scagr7", -2.3313898243e+06},  {"israel", -8.9664482186e+05}, {"e226", -1.1638929066e+01},
      {"lotfi", -2.5264706062e+01},
  };
  const std::string dir = std::string(ZELVON_SHARED_MODELS_DIR) + "/netlib/";
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  int found = 0;
  for (const netlibcase &c : cases) {
    const std::string file = sharedmodelfile(dir, c.name);
    if (file.empty()) continue;
    ++found;
    SCOPED_TRACE(c.name);
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVreadmodel(env, file.c_str(), &model), 0);
    ZLVenv *menv = ZLVgetenv(model);
    ZLVsetintparam(menv, "Method", 6);
    ZLVsetintparam(menv, "Crossover", 0);
    ZLVsetintparam(menv, "Presolve", 0);
    ZLVsetdblparam(menv, "PDHGRelTol", 1e-8);
    ZLVsetdblparam(menv, "PDHGAbsTol", 1e-8);
    ZLVsetdblparam(menv, "PDHGConvTol", 1e-8);
    ASSERT_EQ(ZLVoptimize(model), 0);
    int status = 0;
    double obj = 0;
    ZLVgetintattr(model, "Status", &status);
    ZLVgetdblattr(model, "ObjVal", &obj);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_LE(std::fabs(obj - c.optimum), 1e-5 * (1 + std::fabs(c.optimum))) << obj;
    ZLVfreemodel(model);
  }
  ZLVfreeenv(env);
  if (found == 0) GTEST_SKIP() << "no Netlib models at " << dir;
}

TEST(Pdhg, CrossoverTurnsTheAnswerIntoAnOptimalBasis) {
  struct netlibcase {
    const char *name;
    double optimum;
  };
  const std::vector<netlibcase> cases = {
      {"afiro", -4.6475314286e+02}, {"sc50a", -6.4575077059e+01}, {"adlittle", 2.2549496316e+05},
      {"blend", -3.0812149846e+01}, {"share2b", -4.1573224074e+02},
  };
  const std::string dir = std::string(ZELVON_SHARED_MODELS_DIR) + "/netlib/";
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  int found = 0;
  for (const netlibcase &c : cases) {
    const std::string file = sharedmodelfile(dir, c.name);
    if (file.empty()) continue;
    ++found;
    for (int presolve : {0, -1}) {
      SCOPED_TRACE(::testing::Message() << c.name << " presolve " << presolve);
      ZLVmodel *model = nullptr;
      ASSERT_EQ(ZLVreadmodel(env, file.c_str(), &model), 0);
      ZLVenv *menv = ZLVgetenv(model);
      ZLVsetintparam(menv, "Method", 6);
      ZLVsetintparam(menv, "Presolve", presolve);
      ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(menv);
      int status = 0, rows = 0, cols = 0;
      double obj = 0;
      ZLVgetintattr(model, "Status", &status);
      ZLVgetdblattr(model, "ObjVal", &obj);
      ZLVgetintattr(model, "NumConstrs", &rows);
      ZLVgetintattr(model, "NumVars", &cols);
      EXPECT_EQ(status, ZLV_OPTIMAL);
      EXPECT_LE(std::fabs(obj - c.optimum), 1e-8 * (1 + std::fabs(c.optimum))) << obj;
      // A basis: exactly as many basic variables (columns and slacks) as rows.
      std::vector<int> vb(cols), cb(rows);
      ASSERT_EQ(ZLVgetintattrarray(model, "VBasis", 0, cols, vb.data()), 0);
      ASSERT_EQ(ZLVgetintattrarray(model, "CBasis", 0, rows, cb.data()), 0);
      const auto basic = std::count(vb.begin(), vb.end(), 0) + std::count(cb.begin(), cb.end(), 0);
      EXPECT_EQ(basic, rows);
      ZLVfreemodel(model);
    }
  }
  ZLVfreeenv(env);
  if (found == 0) GTEST_SKIP() << "no Netlib models at " << dir;
}

// min c'x over A x = b, 0 <= x <= 10, with a planted optimum: x* has columns at 0, at 10 and
// between; y* is random; c = A'y* + r with r >= 0 on columns at 0, <= 0 at 10 and 0 between.
struct plantedlp {
  int n, m;
  std::vector<int> beg, len, ind;
  std::vector<double> val, obj, rhs, ub;
  double optimum = 0;
};

plantedlp planted(int n, int m, int perc, uint32_t seed) {
  plantedlp p{n, m, {}, {}, {}, {}, {}, {}, {}};
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> x(n), y(m);
  for (double &v : y) v = u(gen);
  p.rhs.assign(m, 0.0);
  p.ub.assign(n, 10.0);
  for (int j = 0; j < n; ++j) {
    p.beg.push_back(static_cast<int>(p.ind.size()));
    std::vector<int> rows;
    while (static_cast<int>(rows.size()) < perc) {
      const int r = static_cast<int>(gen() % m);
      if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
    }
    // One dense row forces the ranges to follow measured times.
    if (j % 2 == 0 && std::find(rows.begin(), rows.end(), 0) == rows.end()) rows.push_back(0);
    std::sort(rows.begin(), rows.end());
    double aty = 0;
    for (int r : rows) {
      const double a = u(gen) + (u(gen) > 0 ? 1.5 : -1.5);
      p.ind.push_back(r);
      p.val.push_back(a);
      aty += a * y[r];
    }
    p.len.push_back(static_cast<int>(rows.size()));
    const int kind = static_cast<int>(gen() % 3);
    x[j] = kind == 0 ? 0.0 : kind == 1 ? 10.0 : 5 + 4 * u(gen);
    const double r = kind == 0 ? 0.5 + std::fabs(u(gen)) : kind == 1 ? -0.5 - std::fabs(u(gen)) : 0;
    p.obj.push_back(aty + r);
  }
  for (int j = 0; j < n; ++j) {
    for (int k = p.beg[j]; k < p.beg[j] + p.len[j]; ++k) p.rhs[p.ind[k]] += p.val[k] * x[j];
    p.optimum += p.obj[j] * x[j];
  }
  return p;
}

TEST(Pdhg, ThreadsGiveTheSameBitsAndThePlantedOptimum) {
  // Above 150000 nonzeros the run takes the Threads parameter.
  const plantedlp p = planted(15000, 4000, 10, 17);
  ASSERT_GT(p.ind.size(), 150000u);
  for (int threads : {2, 4}) {
    double first = NAN;
    double firstiters = -1;
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(::testing::Message() << "threads " << threads << " run " << run);
      ZLVenv *env = nullptr;
      ASSERT_EQ(ZLVemptyenv(&env), 0);
      ZLVsetintparam(env, "OutputFlag", 0);
      ASSERT_EQ(ZLVstartenv(env), 0);
      ZLVmodel *model = nullptr;
      std::vector<char> sense(p.m, '=');
      std::vector<double> obj = p.obj, rhs = p.rhs, ub = p.ub, val = p.val;
      std::vector<int> beg = p.beg, len = p.len, ind = p.ind;
      ASSERT_EQ(ZLVloadmodel(env, &model, "planted", p.n, p.m, 1, 0.0, obj.data(), sense.data(),
                             rhs.data(), beg.data(), len.data(), ind.data(), val.data(), nullptr,
                             ub.data(), nullptr, nullptr, nullptr),
                0);
      ZLVenv *menv = ZLVgetenv(model);
      ZLVsetintparam(menv, "Method", 6);
      ZLVsetintparam(menv, "Crossover", 0);
      ZLVsetintparam(menv, "Presolve", 0);
      ZLVsetintparam(menv, "Threads", threads);
      ZLVsetdblparam(menv, "PDHGRelTol", 1e-5);
      ASSERT_EQ(ZLVoptimize(model), 0);
      int status = 0;
      double objv = NAN, iters = -1;
      ZLVgetintattr(model, "Status", &status);
      ZLVgetdblattr(model, "ObjVal", &objv);
      ZLVgetdblattr(model, "PDHGIterCount", &iters);
      EXPECT_EQ(status, ZLV_OPTIMAL);
      EXPECT_NEAR(objv, p.optimum, 1e-3 * (1 + std::fabs(p.optimum)));
      if (run == 0) {
        first = objv;
        firstiters = iters;
      } else {
        EXPECT_EQ(objv, first);
        EXPECT_EQ(iters, firstiters);
      }
      ZLVfreemodel(model);
      ZLVfreeenv(env);
    }
  }
}

}  // namespace

// The dual values of an optimal answer (Crossover 0, with and without presolve): every column
// has c - A'Pi - RC = 0, the row duals and reduced costs have the signs of the optimality
// conditions (a minimisation: Pi >= 0 on '>' rows, <= 0 on '<' rows, Pi x slack = 0; a positive
// RC only at a lower bound, a negative one only at an upper bound), and where the duals are
// unique they match the hand-computed ones.
struct dualcase {
  const char *name;
  std::vector<double> obj;
  std::vector<std::vector<double>> rows;
  std::string senses;
  std::vector<double> rhs;
  std::vector<double> lb, ub;  // empty: [0, inf)
  int sense;
  double optimum;
  std::vector<double> pi, rc;  // empty: not unique, only the conditions are checked
};

void checkduals(ZLVmodel *model, const dualcase &c, double tol) {
  const int n = static_cast<int>(c.obj.size());
  const int m = static_cast<int>(c.rows.size());
  std::vector<double> x(n), rc(n), pi(m), slack(m), lb(n), ub(n);
  ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x.data()), 0);
  ASSERT_EQ(ZLVgetdblattrarray(model, "RC", 0, n, rc.data()), 0);
  ASSERT_EQ(ZLVgetdblattrarray(model, "Pi", 0, m, pi.data()), 0);
  ASSERT_EQ(ZLVgetdblattrarray(model, "Slack", 0, m, slack.data()), 0);
  ASSERT_EQ(ZLVgetdblattrarray(model, "LB", 0, n, lb.data()), 0);
  ASSERT_EQ(ZLVgetdblattrarray(model, "UB", 0, n, ub.data()), 0);
  // Conditions in minimisation form: a maximisation turns every sign.
  const double s = c.sense < 0 ? -1.0 : 1.0;
  for (int j = 0; j < n; ++j) {
    double r = c.obj[j] - rc[j];
    for (int i = 0; i < m; ++i) r -= c.rows[i][j] * pi[i];
    EXPECT_NEAR(r, 0.0, tol) << "column " << j;
    // A positive reduced cost holds the column at its lower bound, a negative one at its upper
    // bound (complementarity within the tolerance).
    const double d = s * rc[j];
    if (d > tol) {
      EXPECT_GT(lb[j], -1e30) << "column " << j;
      EXPECT_LE((x[j] - lb[j]) * d, tol) << "column " << j;
    }
    if (d < -tol) {
      EXPECT_LT(ub[j], 1e30) << "column " << j;
      EXPECT_LE((ub[j] - x[j]) * -d, tol) << "column " << j;
    }
  }
  for (int i = 0; i < m; ++i) {
    const double y = s * pi[i];
    if (c.senses[i] == '>') {
      EXPECT_GE(y, -tol) << "row " << i;
    }
    if (c.senses[i] == '<') {
      EXPECT_LE(y, tol) << "row " << i;
    }
    if (c.senses[i] != '=') {
      EXPECT_LE(std::fabs(y * slack[i]), tol) << "row " << i;
    }
  }
  for (int i = 0; i < static_cast<int>(c.pi.size()); ++i) EXPECT_NEAR(pi[i], c.pi[i], tol);
  for (int j = 0; j < static_cast<int>(c.rc.size()); ++j) EXPECT_NEAR(rc[j], c.rc[j], tol);
}

// Hand-solved LPs whose duals are unique.
std::vector<dualcase> handdualcases() {
  const double inf = ZLV_INFINITY;
  // clang-format off
  return {
      {"free-below column and a bounded one", {2, 1}, {{2, -3}, {-1, -3}}, ">>", {3, 2},
       {-inf, -1}, {5, 2}, 1, -1, {1, 0}, {0, 4}},
      {"two '>' rows", {1, 1}, {{1, 2}, {3, 1}}, ">>", {4, 6}, {}, {}, 1, 2.8, {0.4, 0.2}, {0, 0}},
      {"the same maximised", {-1, -1}, {{1, 2}, {3, 1}}, ">>", {4, 6}, {}, {}, -1, -2.8,
       {-0.4, -0.2}, {0, 0}},
      {"'<' rows of a maximisation", {3, 2}, {{1, 1}, {1, 3}}, "<<", {4, 6}, {}, {}, -1, 12,
       {3, 0}, {0, -1}},
      {"an equality and an upper bound", {-1, -2}, {{1, 1}}, "=", {3}, {0, 0}, {inf, 1}, 1, -4,
       {-1}, {0, -1}},
      {"a row of negative coefficients", {1, 3}, {{-1, -1}, {1, -1}}, "<>", {-2, 0}, {}, {}, 1,
       2, {-1, 0}, {0, 2}},
  };
  // clang-format on
}

TEST(Pdhg, OptimalAnswersCarryTheirDuals) {
  const std::vector<dualcase> cases = handdualcases();
  for (const dualcase &c : cases) for (int presolve : {0, -1}) {
    SCOPED_TRACE(std::string(c.name) + (presolve == 0 ? ", Presolve 0" : ", presolve"));
    lpfixture lp(c.obj, c.rows, c.senses, c.rhs, c.sense);
    for (int j = 0; j < static_cast<int>(c.lb.size()); ++j) {
      ASSERT_EQ(ZLVsetdblattrelement(lp.model(), "LB", j, c.lb[j]), 0);
      ASSERT_EQ(ZLVsetdblattrelement(lp.model(), "UB", j, c.ub[j]), 0);
    }
    ASSERT_EQ(ZLVsetintparam(lp.env(), "Presolve", presolve), 0);
    ASSERT_EQ(lp.optimize(), 0);
    ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
    EXPECT_NEAR(lp.objval(), c.optimum, 1e-4 * (1 + std::fabs(c.optimum)));
    checkduals(lp.model(), c, 1e-3);
  }
}

// Seeded small LPs (3 to 8 columns, some free or one-sided): every optimal answer without
// crossover, with and without presolve and through either dual form, has the simplex optimum and
// duals that satisfy the optimality conditions of the model's own bounds.
TEST(Pdhg, RandomSmallLpsCarryTheirDuals) {
  const double inf = ZLV_INFINITY;
  std::mt19937 gen(20261228);
  int optimal = 0;
  for (int k = 0; k < 80; ++k) {
    const int n = 3 + static_cast<int>(gen() % 6), m = 2 + static_cast<int>(gen() % 5);
    dualcase c;
    c.name = "random";
    c.sense = gen() % 2 == 0 ? 1 : -1;
    std::vector<double> x0(n);
    for (int j = 0; j < n; ++j) {
      const int kind = static_cast<int>(gen() % 4);
      const double lo = -static_cast<double>(gen() % 3), hi = 1.0 + static_cast<double>(gen() % 4);
      c.lb.push_back(kind == 1 || kind == 3 ? -inf : lo);
      c.ub.push_back(kind == 2 || kind == 3 ? inf : hi);
      x0[j] = kind == 3 ? static_cast<double>(gen() % 5) - 2.0 : (kind == 1 ? hi - 1 : lo + 1);
      c.obj.push_back(static_cast<double>(gen() % 9) - 4.0);
    }
    for (int i = 0; i < m; ++i) {
      std::vector<double> row(n);
      double act = 0;
      for (int j = 0; j < n; ++j) {
        row[j] = gen() % 3 == 0 ? 0.0 : static_cast<double>(gen() % 7) - 3.0;
        act += row[j] * x0[j];
      }
      const int s = static_cast<int>(gen() % 3);
      c.senses.push_back(s == 0 ? '<' : (s == 1 ? '>' : '='));
      c.rhs.push_back(s == 0 ? act + static_cast<double>(gen() % 3)
                             : (s == 1 ? act - static_cast<double>(gen() % 3) : act));
      c.rows.push_back(row);
    }
    // The optimum from the dual simplex; LPs without one are left out.
    double optimum = 0;
    {
      lpfixture lp(c.obj, c.rows, c.senses, c.rhs, c.sense);
      for (int j = 0; j < n; ++j) {
        ASSERT_EQ(ZLVsetdblattrelement(lp.model(), "LB", j, c.lb[j]), 0);
        ASSERT_EQ(ZLVsetdblattrelement(lp.model(), "UB", j, c.ub[j]), 0);
      }
      ASSERT_EQ(ZLVsetintparam(lp.env(), "Method", 1), 0);
      ASSERT_EQ(lp.optimize(), 0);
      if (lp.status() != ZLV_OPTIMAL) continue;
      optimum = lp.objval();
    }
    ++optimal;
    // Presolve off, on, and on through the entry's own chain with each dual form.
    for (int variant : {0, 1, 2, 3}) {
      const int presolve = variant == 0 ? 0 : -1;
      const int predual = variant >= 2 ? variant - 1 : 0;
      SCOPED_TRACE(::testing::Message() << "LP " << k << (presolve == 0 ? ", Presolve 0" : "")
                                        << ", PreDual " << predual);
      lpfixture lp(c.obj, c.rows, c.senses, c.rhs, c.sense);
      for (int j = 0; j < n; ++j) {
        ASSERT_EQ(ZLVsetdblattrelement(lp.model(), "LB", j, c.lb[j]), 0);
        ASSERT_EQ(ZLVsetdblattrelement(lp.model(), "UB", j, c.ub[j]), 0);
      }
      ASSERT_EQ(ZLVsetintparam(lp.env(), "Presolve", presolve), 0);
      if (predual != 0) {
        ASSERT_EQ(ZLVsetintparam(lp.env(), "ZELV_PAR_CONTOPT", 0), 0);
        ASSERT_EQ(ZLVsetintparam(lp.env(), "PreDual", predual), 0);
        ASSERT_EQ(ZLVsetintparam(lp.env(), "Threads", 2), 0);
      }
      ASSERT_EQ(lp.optimize(), 0);
      ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
      EXPECT_NEAR(lp.objval(), optimum, 1e-4 * (1 + std::fabs(optimum)));
      checkduals(lp.model(), c, 1e-3);
    }
  }
  EXPECT_GE(optimal, 30);
}

// With presolve and no crossover, by the entry's own chain and by the continuous driver, the LP
// is solved in its own form (PreDual 0) or in its dual form when PreDual asks for it: PreDual 1
// presolves the dual in the LP's place, PreDual 2 presolves both and keeps the better. Every way
// the answer is the LP's own optimum, with row duals and reduced costs of the signs of the
// optimality conditions, and the dual data is gone afterwards. Among the cases are LPs that
// presolve removes entirely (the answer comes from the transform), one whose dual is kept, and
// an infeasible one.
TEST(Pdhg, PresolvedFormsGiveTheOptimumWithTheirDuals) {
  const double inf = ZLV_INFINITY;
  std::vector<dualcase> cases = handdualcases();
  cases.push_back({"shifted lower bounds", {1, 2, -1}, {{1, 1, 1}, {1, -1, 0}}, "><", {6, 1},
                   {1, 2, -3}, {inf, inf, 2}, 1, 4, {1, 0}, {0, 1, -2}});
  cases.push_back(
      {"removed by presolve", {1, 2}, {{1, 0}, {0, 1}}, ">>", {3, 4}, {}, {}, 1, 11, {1, 2}, {0, 0}});
  const std::string logfile =
      ::testing::TempDir() + "pdhg_dualform_" + std::to_string(getpid()) + ".log";
  for (const dualcase &c : cases)
    for (int predual : {0, 1, 2})
      for (int contopt : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + ", PreDual " + std::to_string(predual) +
                     (contopt != 0 ? ", continuous driver" : ""));
        lpfixture lp(c.obj, c.rows, c.senses, c.rhs, c.sense);
        for (int j = 0; j < static_cast<int>(c.lb.size()); ++j) {
          ASSERT_EQ(ZLVsetdblattrelement(lp.model(), "LB", j, c.lb[j]), 0);
          ASSERT_EQ(ZLVsetdblattrelement(lp.model(), "UB", j, c.ub[j]), 0);
        }
        ASSERT_EQ(ZLVsetintparam(lp.env(), "ZELV_PAR_CONTOPT", contopt), 0);
        ASSERT_EQ(ZLVsetintparam(lp.env(), "Presolve", -1), 0);
        ASSERT_EQ(ZLVsetintparam(lp.env(), "PreDual", predual), 0);
        ASSERT_EQ(ZLVsetintparam(lp.env(), "Threads", 2), 0);
        std::remove(logfile.c_str());
        ZLVsetintparam(lp.env(), "LogToConsole", 0);
        ZLVsetstrparam(lp.env(), "LogFile", logfile.c_str());
        ZLVsetintparam(lp.env(), "OutputFlag", 1);
        ASSERT_EQ(lp.optimize(), 0);
        ZLVsetstrparam(lp.env(), "LogFile", "");
        ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
        EXPECT_NEAR(lp.objval(), c.optimum, 1e-4 * (1 + std::fabs(c.optimum)));
        checkduals(lp.model(), c, 1e-3);
        EXPECT_EQ(lp.model()->altdata, nullptr);
        // The last objective line of the log is the LP's optimum.
        std::string log, last;
        if (FILE *f = std::fopen(logfile.c_str(), "r")) {
          char buf[512];
          while (std::fgets(buf, sizeof buf, f) != nullptr) {
            log += buf;
            if (std::strncmp(buf, "Optimal objective", 17) == 0) last = buf;
          }
          std::fclose(f);
        }
        ASSERT_FALSE(last.empty()) << log;
        EXPECT_NEAR(std::atof(last.c_str() + 17), c.optimum, 1e-4 * (1 + std::fabs(c.optimum)))
            << log;
      }
  std::remove(logfile.c_str());
  // Many rows over few columns: presolving both forms keeps the dual (its presolved model has a
  // row per column of the LP), and the answer is the dual simplex's optimum with valid duals.
  {
    std::mt19937 gen(7);
    dualcase c;
    c.name = "many rows";
    c.sense = 1;
    c.obj = {1, 2, 3};
    for (int i = 0; i < 6000; ++i) {
      std::vector<double> row(3);
      for (double &a : row) a = 1.0 + static_cast<double>(gen() % 1000) / 1000.0;
      c.rows.push_back(row);
      c.senses.push_back('>');
      c.rhs.push_back(1.0 + static_cast<double>(gen() % 100) / 100.0);
    }
    double optimum = 0;
    {
      lpfixture lp(c.obj, c.rows, c.senses, c.rhs, c.sense);
      ASSERT_EQ(ZLVsetintparam(lp.env(), "Method", 1), 0);
      ASSERT_EQ(lp.optimize(), 0);
      ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
      optimum = lp.objval();
    }
    lpfixture lp(c.obj, c.rows, c.senses, c.rhs, c.sense);
    ASSERT_EQ(ZLVsetintparam(lp.env(), "ZELV_PAR_CONTOPT", 0), 0);
    ASSERT_EQ(ZLVsetintparam(lp.env(), "Presolve", -1), 0);
    ASSERT_EQ(ZLVsetintparam(lp.env(), "PreDual", 2), 0);
    ASSERT_EQ(ZLVsetintparam(lp.env(), "Threads", 2), 0);
    std::remove(logfile.c_str());
    ZLVsetintparam(lp.env(), "LogToConsole", 0);
    ZLVsetstrparam(lp.env(), "LogFile", logfile.c_str());
    ZLVsetintparam(lp.env(), "OutputFlag", 1);
    ASSERT_EQ(lp.optimize(), 0);
    ZLVsetstrparam(lp.env(), "LogFile", "");
    ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
    EXPECT_NEAR(lp.objval(), optimum, 1e-4 * (1 + std::fabs(optimum)));
    checkduals(lp.model(), c, 1e-3);
    EXPECT_EQ(lp.model()->altdata, nullptr);
    int rows = -1;
    if (FILE *f = std::fopen(logfile.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, f) != nullptr) {
        if (std::strncmp(buf, "Presolved: ", 11) == 0) rows = std::atoi(buf + 11);
      }
      std::fclose(f);
    }
    EXPECT_GE(rows, 0);
    EXPECT_LE(rows, 3);
    std::remove(logfile.c_str());
  }
  // A verdict on the dual form is the LP's own: an infeasible LP is not reported optimal.
  for (int predual : {1, 2}) {
    SCOPED_TRACE("infeasible, PreDual " + std::to_string(predual));
    lpfixture lp({1, 1}, {{1, 1}, {1, 1}}, "><", {4, 2});
    ASSERT_EQ(ZLVsetintparam(lp.env(), "ZELV_PAR_CONTOPT", 0), 0);
    ASSERT_EQ(ZLVsetintparam(lp.env(), "Presolve", -1), 0);
    ASSERT_EQ(ZLVsetintparam(lp.env(), "PreDual", predual), 0);
    ASSERT_EQ(lp.optimize(), 0);
    EXPECT_TRUE(lp.status() == ZLV_INFEASIBLE || lp.status() == ZLV_INF_OR_UNBD) << lp.status();
    EXPECT_EQ(lp.model()->altdata, nullptr);
  }
}
