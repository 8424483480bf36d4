// Concurrent crossover during a PDHG run: copies of the LP start crossover from early PDHG
// outputs on pooled workers while PDHG goes on; the first optimal basis stops the run and the
// model takes it over. The runs keep PDHG from ending early (tight tolerances, slowed checks) so
// that the answer comes from a copy, and check the planted optimum, a basis of the model's own size,
// its primal and dual feasibility, and the log line of the copy that won. Repeated runs exercise
// the hand-off between the PDHG thread, the crossover tasks and the driver's clean-up (run under
// the thread sanitizer by the Threads suites).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "env/params/partable.h"
#include "zelvon_c.h"

namespace {

// min (or max of the negation) c'x over A x = b, 0 <= x <= 10, with a planted optimum: x* has
// columns at 0, at 10 and between; c = A'y* + r with r >= 0 at 0, <= 0 at 10, 0 between.
struct smalllp {
  int n = 0, m = 0;
  std::vector<int> beg, len, ind;
  std::vector<double> val, obj, rhs, ub;
  double optimum = 0;
};

smalllp planted(int n, int m, uint32_t seed) {
  smalllp p;
  p.n = n;
  p.m = m;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> x(n), y(m);
  for (double &v : y) v = u(gen);
  p.rhs.assign(m, 0.0);
  p.ub.assign(n, 10.0);
  for (int j = 0; j < n; ++j) {
    p.beg.push_back(static_cast<int>(p.ind.size()));
    std::vector<int> rows;
    while (rows.size() < 3) {
      const int r = static_cast<int>(gen() % m);
      if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
    }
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

struct xovercase {
  const char *what;
  int threads;
  int sense;        // 1 minimise c'x, -1 maximise -c'x
  double crossover; // PDHGCrossover: launch factor 10^value
  bool concurrent;  // a copy's crossover gives the answer
  bool deterministic = false;  // copies race by work, not by time
};

struct outcome {
  int status = 0;
  double obj = NAN, pdhgiters = -1, maxviol = NAN, maxdualviol = NAN;
  int basic = -1;
  std::string log;
};

constexpr double ITERLIMIT = 20000;

int slowchecks(ZLVmodel *, void *cbdata, int where, void *) {
  if (where != ZLV_CB_PDHG) return 0;
  double iters = 0;
  if (ZLVcbget(cbdata, where, ZLV_CB_PDHG_ITRCNT, &iters) != 0) return 1;
  if (iters >= 1000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return 0;
}

outcome solve(const smalllp &p, const xovercase &c, const std::string &logfile) {
  outcome out;
  ZLVenv *env = nullptr;
  EXPECT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  EXPECT_EQ(ZLVstartenv(env), 0);
  std::vector<char> sense(p.m, '=');
  std::vector<double> obj = p.obj, rhs = p.rhs, ub = p.ub, val = p.val;
  if (c.sense < 0) {
    for (double &v : obj) v = -v;
  }
  std::vector<int> beg = p.beg, len = p.len, ind = p.ind;
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVloadmodel(env, &model, "planted", p.n, p.m, c.sense, 0.0, obj.data(), sense.data(),
                         rhs.data(), beg.data(), len.data(), ind.data(), val.data(), nullptr,
                         ub.data(), nullptr, nullptr, nullptr),
            0);
  ZLVenv *menv = ZLVgetenv(model);
  std::remove(logfile.c_str());
  ZLVsetintparam(menv, "LogToConsole", 0);
  ZLVsetstrparam(menv, "LogFile", logfile.c_str());
  ZLVsetintparam(menv, "OutputFlag", 1);
  ZLVsetintparam(menv, "Method", 6);
  ZLVsetintparam(menv, "Presolve", 0);
  ZLVsetintparam(menv, "Threads", c.threads);
  // Tight tolerances and a callback that slows every check after the first launch keep PDHG
  // from finishing before a copy's crossover does.
  ZLVsetdblparam(menv, "PDHGAbsTol", 1e-9);
  ZLVsetdblparam(menv, "PDHGRelTol", 0);
  ZLVsetdblparam(menv, "PDHGConvTol", 1e-9);
  ZLVsetdblparam(menv, "PDHGIterLimit", ITERLIMIT);
  ZLVsetdblparam(menv, "PDHGCrossover", c.crossover);
  if (c.deterministic) zelvon::parsetinternalint(menv, zelvon::P_ZELV_PAR_CROSSOVERDETERMINISTIC, 1);
  if (c.concurrent) {
    EXPECT_EQ(ZLVsetcallbackfunc(model, slowchecks, nullptr), 0);
  }
  EXPECT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(menv);
  ZLVgetintattr(model, "Status", &out.status);
  ZLVgetdblattr(model, "ObjVal", &out.obj);
  ZLVgetdblattr(model, "PDHGIterCount", &out.pdhgiters);
  std::vector<double> x(p.n), pi(p.m), rc(p.n);
  std::vector<int> vb(p.n), cb(p.m);
  if (ZLVgetdblattrarray(model, "X", 0, p.n, x.data()) == 0 &&
      ZLVgetdblattrarray(model, "Pi", 0, p.m, pi.data()) == 0 &&
      ZLVgetdblattrarray(model, "RC", 0, p.n, rc.data()) == 0 &&
      ZLVgetintattrarray(model, "VBasis", 0, p.n, vb.data()) == 0 &&
      ZLVgetintattrarray(model, "CBasis", 0, p.m, cb.data()) == 0) {
    // Primal: rows and bounds. Dual: c - A'pi = rc, with rc >= 0 at 0, <= 0 at 10 (as the
    // model's sense reads it), 0 between.
    std::vector<double> ax(p.m, 0.0), aty(p.n, 0.0);
    double viol = 0, dviol = 0;
    for (int j = 0; j < p.n; ++j) {
      viol = std::max({viol, -x[j], x[j] - 10});
      for (int k = p.beg[j]; k < p.beg[j] + p.len[j]; ++k) {
        ax[p.ind[k]] += p.val[k] * x[j];
        aty[j] += p.val[k] * pi[p.ind[k]];
      }
    }
    for (int i = 0; i < p.m; ++i) viol = std::max(viol, std::fabs(ax[i] - p.rhs[i]));
    for (int j = 0; j < p.n; ++j) {
      dviol = std::max(dviol, std::fabs(obj[j] - aty[j] - rc[j]));
      const double r = c.sense * rc[j];
      if (x[j] > 1e-6) dviol = std::max(dviol, r);
      if (x[j] < 10 - 1e-6) dviol = std::max(dviol, -r);
    }
    out.maxviol = viol;
    out.maxdualviol = dviol;
    out.basic = static_cast<int>(std::count(vb.begin(), vb.end(), 0) +
                                 std::count(cb.begin(), cb.end(), 0));
  }
  ZLVfreemodel(model);
  ZLVfreeenv(env);
  std::ifstream in(logfile);
  std::stringstream text;
  text << in.rdbuf();
  out.log = text.str();
  std::remove(logfile.c_str());
  return out;
}

const xovercase CASES[] = {
    // Four threads: two copies cross over beside PDHG; the first launch comes at once.
    {"four threads, minimise", 4, 1, 16, true},
    {"four threads, maximise", 4, -1, 16, true},
    // More threads give four copies.
    {"twelve threads", 12, 1, 16, true},
    // Three threads give no copy; neither does a launch factor of 0. Crossover follows the
    // run at its iteration limit.
    {"three threads", 3, 1, 16, false},
    {"launch factor 0", 4, 1, 0, false},
};

TEST(ThreadsPdhgCrossover, CopyGivesTheOptimalBasis) {
  const smalllp p = planted(60, 20, 5);
  const std::string logfile = ::testing::TempDir() + "pdhgxover.log";
  for (const xovercase &c : CASES) {
    SCOPED_TRACE(c.what);
    const outcome r = solve(p, c, logfile);
    EXPECT_EQ(r.status, ZLV_OPTIMAL);
    EXPECT_NEAR(r.obj, c.sense * p.optimum, 1e-7 * (1 + std::fabs(p.optimum)));
    EXPECT_EQ(r.basic, p.m);
    EXPECT_LE(r.maxviol, 1e-7);
    EXPECT_LE(r.maxdualviol, 1e-7);
    const bool bycopy = r.log.find("Crossover completed on thread ") != std::string::npos;
    EXPECT_EQ(bycopy, c.concurrent) << r.log;
    const bool withcopies = r.log.find("threads for concurrent crossover") != std::string::npos;
    EXPECT_EQ(withcopies, c.concurrent) << r.log;
    if (c.concurrent) {
      // The run stopped at the copy's finish, well before its iteration limit.
      EXPECT_LT(r.pdhgiters, ITERLIMIT);
      EXPECT_GE(r.pdhgiters, 1000);
    }
  }
}

TEST(ThreadsPdhgCrossover, RepeatedRunsAlwaysEndWithTheOptimum) {
  // Each run races its copies against each other and against PDHG's own end.
  const smalllp p = planted(40, 15, 11);
  const std::string logfile = ::testing::TempDir() + "pdhgxover-repeat.log";
  for (int run = 0; run < 6; ++run) {
    const xovercase c = {"repeat", run % 2 == 0 ? 4 : 12, run % 3 == 0 ? -1 : 1, 16, true};
    SCOPED_TRACE(::testing::Message() << "run " << run);
    const outcome r = solve(p, c, logfile);
    EXPECT_EQ(r.status, ZLV_OPTIMAL);
    EXPECT_NEAR(r.obj, c.sense * p.optimum, 1e-7 * (1 + std::fabs(p.optimum)));
    EXPECT_EQ(r.basic, p.m);
  }
}

// In deterministic mode the copy that reaches an optimal basis with the least work gives the
// answer whatever the timing: slowed checks, a thread count that changes how PDHG and the copies
// share the machine, and repeated runs all give the same copy, the same PDHG iteration count and
// the same objective bits.
std::string winnerline(const std::string &log) {
  const size_t at = log.find("Crossover completed on ");
  return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

TEST(ThreadsPdhgCrossover, DeterministicModeChoosesByWork) {
  const smalllp p = planted(60, 20, 5);
  const std::string logfile = ::testing::TempDir() + "pdhgxover-det.log";
  for (int threads : {4, 12}) {
    outcome first;
    for (int run = 0; run < 5; ++run) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, run " << run);
      xovercase c = {"deterministic", threads, 1, 16, true};
      c.deterministic = true;
      const outcome r = solve(p, c, logfile);
      EXPECT_EQ(r.status, ZLV_OPTIMAL);
      EXPECT_NEAR(r.obj, p.optimum, 1e-7 * (1 + std::fabs(p.optimum)));
      EXPECT_EQ(r.basic, p.m);
      EXPECT_LE(r.maxviol, 1e-7);
      EXPECT_LE(r.maxdualviol, 1e-7);
      EXPECT_NE(r.log.find("threads for concurrent crossover"), std::string::npos) << r.log;
      EXPECT_NE(winnerline(r.log), "") << r.log;
      if (run == 0) {
        first = r;
        continue;
      }
      EXPECT_EQ(winnerline(r.log), winnerline(first.log));
      EXPECT_EQ(r.pdhgiters, first.pdhgiters);
      EXPECT_EQ(r.obj, first.obj);
    }
  }
}

}  // namespace
