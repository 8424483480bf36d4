// Sifting: seeded wide LPs solved by the simplex driver with and without sifting must agree in
// status and objective, and the sifting solution must be primal feasible; also the sifting log
// line and the status restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "knownlp.h"
#include "lp/dual/spxsolve.h"
#include "lp/primal/sifting.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

void collect(const char *msg, void *data) {
  static_cast<std::vector<std::string> *>(data)->push_back(msg);
}

bool haslinestarting(const std::vector<std::string> &lines, const std::string &text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string &l) { return l.rfind(text, 0) == 0; });
}

// A feasible bounded LP: A >= 0 sparse, b = A x0 with x0 >= 0, costs > 0, x >= 0 and some
// finite upper bounds at or above x0.
struct widelp {
  int m = 0, n = 0;
  std::vector<int> vbeg, vlen, vind;
  std::vector<double> vval, obj, lb, ub, rhs;
  std::string sense;
};

struct lpcase {
  const char *name;
  int m, n;
  unsigned seed;
  double eqshare;  // share of '=' rows; the others alternate '<' and '>'
  int sifting;     // the Sifting setting of the sifting solve
};

void PrintTo(const lpcase &c, std::ostream *os) { *os << c.name; }

widelp makelp(const lpcase &c) {
  std::mt19937 rng(c.seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  widelp lp;
  lp.m = c.m;
  lp.n = c.n;
  std::vector<double> x0(c.n, 0.0);
  for (int j = 0; j < c.n; j++) {
    if (uni(rng) < 0.02) x0[j] = 0.5 + 2 * uni(rng);
  }
  std::vector<double> act(c.m, 0.0);
  std::vector<int> rows(c.m);
  for (int i = 0; i < c.m; i++) rows[i] = i;
  for (int j = 0; j < c.n; j++) {
    lp.vbeg.push_back(static_cast<int>(lp.vind.size()));
    // Every row gets a column of its own among the first m columns.
    const int len = 2 + static_cast<int>(uni(rng) * 4);
    std::vector<int> pick;
    if (j < c.m) pick.push_back(j);
    while (static_cast<int>(pick.size()) < len) {
      const int i = static_cast<int>(uni(rng) * c.m) % c.m;
      if (std::find(pick.begin(), pick.end(), i) == pick.end()) pick.push_back(i);
    }
    std::sort(pick.begin(), pick.end());
    for (int i : pick) {
      const double v = 0.1 + uni(rng);
      lp.vind.push_back(i);
      lp.vval.push_back(v);
      act[i] += v * x0[j];
    }
    lp.vlen.push_back(static_cast<int>(pick.size()));
    lp.obj.push_back(0.5 + uni(rng) * 10);
    lp.lb.push_back(0.0);
    lp.ub.push_back(uni(rng) < 0.2 ? x0[j] + 1 + uni(rng) : ZLV_INFINITY);
  }
  for (int i = 0; i < c.m; i++) {
    const char s = uni(rng) < c.eqshare ? '=' : (i % 2 == 0 ? '<' : '>');
    lp.sense.push_back(s);
    // Slack away from x0 for the inequality rows, on the feasible side.
    lp.rhs.push_back(s == '=' ? act[i] : (s == '<' ? act[i] + uni(rng) : act[i] - uni(rng)));
  }
  return lp;
}

struct solveresult {
  int status = -1;
  double obj = 0;
  std::vector<double> x;
  std::vector<std::string> log;
};

solveresult solve(ZLVenv *env, widelp &lp, int sifting) {
  solveresult out;
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVloadmodel(env, &model, "wide", lp.n, lp.m, 1, 0.0, lp.obj.data(), lp.sense.data(),
                         lp.rhs.data(), lp.vbeg.data(), lp.vlen.data(), lp.vind.data(),
                         lp.vval.data(), lp.lb.data(), lp.ub.data(), nullptr, nullptr, nullptr),
            0);
  if (model == nullptr) return out;
  ZLVenv *menv = ZLVgetenv(model);
  EXPECT_EQ(ZLVsetintparam(menv, "Sifting", sifting), 0);
  EXPECT_EQ(ZLVsetlogcallbackfuncenv(menv, collect, &out.log), 0);
  workctr wc;
  workctrinit(&wc, 1);
  // The dual simplex as requested method: the build decides on sifting only for it.
  EXPECT_EQ(spxsolve(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wc), 0);
  EXPECT_EQ(ZLVgetintattr(model, "Status", &out.status), 0);
  if (out.status == ZLV_OPTIMAL) {
    EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &out.obj), 0);
    out.x.assign(lp.n, 0.0);
    EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, lp.n, out.x.data()), 0);
  }
  ZLVfreemodel(model);
  return out;
}

// Largest violation of bounds and rows, relative to 1 + |rhs|.
double violation(const widelp &lp, const std::vector<double> &x) {
  double worst = 0;
  std::vector<double> act(lp.m, 0.0);
  for (int j = 0; j < lp.n; j++) {
    worst = std::max(worst, lp.lb[j] - x[j]);
    if (lp.ub[j] < ZLV_INFINITY) worst = std::max(worst, x[j] - lp.ub[j]);
    for (int k = lp.vbeg[j]; k < lp.vbeg[j] + lp.vlen[j]; k++) act[lp.vind[k]] += lp.vval[k] * x[j];
  }
  for (int i = 0; i < lp.m; i++) {
    double v = act[i] - lp.rhs[i];
    if (lp.sense[i] == '<') v = std::max(v, 0.0);
    if (lp.sense[i] == '>') v = std::max(-v, 0.0);
    worst = std::max(worst, std::fabs(v) / (1 + std::fabs(lp.rhs[i])));
  }
  return worst;
}

// The "Dual Obj" column of the pass lines. Sifting is a dual ascent: each pass steps from the
// current dual point towards the sub-problem's optimal duals only as far as every outside column
// stays priced out, so the dual objective never falls and stays a lower bound of the optimum.
// Pricing the outside columns with a wrong sign breaks this path even where the final simplex
// still repairs the answer.
std::vector<double> passdualobjectives(const std::vector<std::string> &log) {
  std::vector<double> values;
  bool inside = false;
  for (const std::string &line : log) {
    if (line.find("Iter     Pivots") != std::string::npos) {
      inside = true;
      continue;
    }
    if (line.rfind("Sifting complete", 0) == 0) inside = false;
    int pass = 0;
    double pivots = 0, dual = 0;
    char primal[32];
    if (inside &&
        std::sscanf(line.c_str(), " %d %lf %31s %lf", &pass, &pivots, primal, &dual) == 4) {
      values.push_back(dual);
    }
  }
  return values;
}

class SiftingSolve : public ::testing::TestWithParam<lpcase> {
 protected:
  ZLVenv *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override { ZLVfreeenv(env); }
};

TEST_P(SiftingSolve, AgreesWithThePlainDualAndIsFeasible) {
  const lpcase &c = GetParam();
  widelp lp = makelp(c);
  const solveresult plain = solve(env, lp, 0);
  const solveresult sift = solve(env, lp, c.sifting);
  ASSERT_EQ(plain.status, ZLV_OPTIMAL);
  EXPECT_FALSE(haslinestarting(plain.log, "Starting sifting"));
  EXPECT_TRUE(haslinestarting(sift.log, "Starting sifting"));
  EXPECT_TRUE(haslinestarting(sift.log, "Sifting complete"));
  ASSERT_EQ(sift.status, plain.status);
  EXPECT_NEAR(sift.obj, plain.obj, 1e-6 * std::max(1.0, std::fabs(plain.obj)));
  EXPECT_LE(violation(lp, sift.x), 1e-6);
  const std::vector<double> dual = passdualobjectives(sift.log);
  ASSERT_GE(dual.size(), 2u);
  const double tol = 1e-7 * (1 + std::fabs(plain.obj));  // the log prints 8 digits
  for (size_t k = 0; k < dual.size(); k++) {
    EXPECT_LE(dual[k], plain.obj + tol) << "pass " << k;
    if (k > 0) {
      EXPECT_GE(dual[k], dual[k - 1] - tol) << "pass " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    WideLPs, SiftingSolve,
    ::testing::Values(lpcase{"Rows50Inequalities", 50, 2000, 11, 0.0, 1},
                      lpcase{"Rows80Mixed", 80, 1500, 12, 0.5, 1},
                      lpcase{"Rows200Equalities", 200, 1200, 13, 1.0, 2},
                      lpcase{"Rows100Cols100000Automatic", 100, 100000, 14, 0.3, -1}),
    [](const ::testing::TestParamInfo<lpcase> &info) { return std::string(info.param.name); });

// The log line of a pass: the heading only before pass 0, and the unsolved primal objective
// written as infinity in either sense.
TEST(SiftingLog, HeadingAndInfinity) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  std::vector<std::string> lines;
  ASSERT_EQ(ZLVsetlogcallbackfuncenv(env, collect, &lines), 0);
  struct logcase {
    int32_t submethod, pass;
    double primal;
    const char *heading;  // nullptr: no heading
    const char *primaltext;
  };
  const logcase cases[] = {
      {1, 0, 1e100, "Starting sifting (using dual simplex for sub-problems)...\n", "infinity   "},
      {0, 0, -1e100, "Starting sifting (using primal simplex for sub-problems)...\n",
       "-infinity   "},
      {-1, 0, 1.5, "Starting sifting (using simplex for sub-problems)...\n", "1.5000000e+00"},
      {2, 3, 2.0, nullptr, "2.0000000e+00"},
  };
  for (const logcase &c : cases) {
    SCOPED_TRACE(c.pass);
    lines.clear();
    siftlogheader(env, c.submethod, c.pass, nullptr, 12, c.primal, -3.0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(haslinestarting(lines, "    Iter     Pivots"), c.heading != nullptr);
    if (c.heading != nullptr) {
      EXPECT_EQ(lines[1], c.heading);
    }
    const std::string &last = lines.back();
    EXPECT_NE(last.find(c.primaltext), std::string::npos) << last;
    EXPECT_NE(last.find("-3.0000000e+00"), std::string::npos) << last;
    EXPECT_EQ(last.substr(0, 8), "       " + std::to_string(c.pass));
  }
  ZLVfreeenv(env);
}

// Outside statuses lose their offset; the slacks of artificial rows become basic only while
// artificial columns remain (artificial state 0).
TEST(SiftingRestore, OffsetAndArtificialSlacks) {
  const int32_t n = 4, m = 2;
  const int32_t marks[m] = {1, 0};
  struct restorecase {
    int32_t artstate;
    std::vector<int32_t> expect;
  };
  const restorecase cases[] = {
      {0, {-1, -2, 0, -4, 0, -1}},
      {1, {-1, -2, 0, -4, -1, -1}},
  };
  for (const restorecase &c : cases) {
    SCOPED_TRACE(c.artstate);
    std::vector<int32_t> vstat = {-11, -12, 0, -4, -1, -1};
    siftrestorevstat(m, n, vstat.data(), c.artstate, marks);
    EXPECT_EQ(vstat, c.expect);
  }
}

// Sifting with the concurrent sub-method (automatic with two threads): every sub-problem goes to
// the concurrent LP optimizer, where the dual simplex from the start statuses and reduced costs
// races the primal simplex from the statuses; each solve reports its winner on the sub-problem
// log. The LP reaches its known optimum.
struct concurrentsift {
  int status = -1;
  double obj = 0;
  std::vector<double> x;
  std::vector<std::string> log;
};

concurrentsift siftconcurrently(ZLVenv *env, knownlp &lp, bool sublog) {
  concurrentsift out;
  ZLVmodel *model = loadknownlp(env, lp);
  if (model == nullptr) return out;
  ZLVenv *menv = ZLVgetenv(model);
  EXPECT_EQ(ZLVsetintparam(menv, "Sifting", 1), 0);
  EXPECT_EQ(ZLVsetintparam(menv, "SiftMethod", -1), 0);
  EXPECT_EQ(ZLVsetintparam(menv, "Threads", 2), 0);
  EXPECT_EQ(ZLVsetlogcallbackfuncenv(menv, collect, &out.log), 0);
  // A log level above the public range shows the sub-problems' own result lines.
  if (sublog) parsetinternalint(menv, P_OutputFlag, 3);
  workctr wc;
  workctrinit(&wc, 1);
  EXPECT_EQ(spxsolve(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wc), 0);
  EXPECT_EQ(ZLVgetintattr(model, "Status", &out.status), 0);
  if (out.status == ZLV_OPTIMAL) {
    EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &out.obj), 0);
    out.x.assign(lp.n, 0.0);
    EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, lp.n, out.x.data()), 0);
  }
  ZLVfreemodel(model);
  return out;
}

class SiftingConcurrent : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override { ZLVfreeenv(env); }
};

TEST_F(SiftingConcurrent, SubProblemsRaceTheTwoSimplexMethodsToTheKnownOptimum) {
  const knownlpshape shapes[] = {{50, 5000, 41, 0.3, 0.3, 0.2, 0.3, 0.0, 3, 0.2},
                                 {40, 8000, 42, 1.0, 0.0, 0.1, 0.5, 0.0, 4, 0.3}};
  for (const knownlpshape &shape : shapes) {
    knownlp lp = makeknownlp(shape);
    const concurrentsift r = siftconcurrently(env, lp, true);
    ASSERT_EQ(r.status, ZLV_OPTIMAL) << shape.seed;
    EXPECT_NEAR(r.obj, lp.optimum, 1e-7 * (1 + std::fabs(lp.optimum))) << shape.seed;
    EXPECT_LE(knownlpviolation(lp, r.x), 1e-7) << shape.seed;
    EXPECT_TRUE(haslinestarting(r.log, "Starting sifting (using simplex for sub-problems)"));
    EXPECT_TRUE(haslinestarting(r.log, "Sifting complete"));
    const auto winners = std::count_if(r.log.begin(), r.log.end(), [](const std::string &l) {
      return l == "Solved with dual simplex\n" || l == "Solved with primal simplex\n";
    });
    EXPECT_GE(winners, 1) << shape.seed;
  }
}

// The sifting pass waits for the concurrent jobs of each sub-problem: repeated solves, every one
// at the known optimum.
TEST(ThreadsSiftingConcurrent, RepeatedSolvesReachTheKnownOptimum) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  for (unsigned seed = 51; seed < 75; seed++) {
    knownlp lp = makeknownlp({30, 1500, seed, 0.3, 0.3, 0.2, 0.3, 0.0, 3, 0.2});
    const concurrentsift r = siftconcurrently(env, lp, false);
    ASSERT_EQ(r.status, ZLV_OPTIMAL) << seed;
    EXPECT_NEAR(r.obj, lp.optimum, 1e-7 * (1 + std::fabs(lp.optimum))) << seed;
    EXPECT_LE(knownlpviolation(lp, r.x), 1e-7) << seed;
    EXPECT_TRUE(haslinestarting(r.log, "Sifting complete")) << seed;
  }
  ZLVfreeenv(env);
}

}  // namespace
}  // namespace zelvon::test
