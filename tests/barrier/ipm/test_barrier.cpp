// The barrier method end to end through ZLVoptimize: optimal objectives, primal and dual values
// of small LPs and QPs with known answers, the statuses (infeasible, unbounded, bounds that
// cross, iteration limit, cutoff), reproducibility, the automatic dual choice, and Netlib models
// against their optima.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "barharness.h"
#include "barrier/barsolve.h"
#include "barrier/ipm/barwork.h"
#include "barrier/ipm/ipm.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

using zelvon::test::sharedmodelfile;

namespace {

struct lpdef {
  const char *name;
  int sense;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string senses;
  std::vector<double> rhs;
  std::vector<std::tuple<int, int, double>> q;  // objective terms q * x_i * x_j
  int status;
  double objective;
  std::vector<double> x;   // expected primal values (empty: not checked)
  std::vector<double> pi;  // expected duals (empty: not checked)
};

class barrierrun {
 public:
  // With optimize false the model is only built (and updated), for a caller that solves it
  // itself.
  explicit barrierrun(const lpdef &d, std::vector<std::pair<const char *, double>> params = {},
                      bool optimize = true) {
    EXPECT_EQ(ZLVemptyenv(&env_), 0);
    ZLVsetintparam(env_, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env_), 0);
    const int n = static_cast<int>(d.obj.size());
    std::vector<double> obj = d.obj, lb = d.lb, ub = d.ub;
    EXPECT_EQ(ZLVnewmodel(env_, &model_, d.name, n, obj.data(), lb.empty() ? nullptr : lb.data(),
                          ub.empty() ? nullptr : ub.data(), nullptr, nullptr),
              0);
    for (size_t r = 0; r < d.rows.size(); ++r) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; ++j) {
        if (d.rows[r][j] != 0) {
          ind.push_back(j);
          val.push_back(d.rows[r][j]);
        }
      }
      EXPECT_EQ(ZLVaddconstr(model_, static_cast<int>(ind.size()), ind.data(), val.data(),
                             d.senses[r], d.rhs[r], nullptr),
                0);
    }
    for (auto [i, j, v] : d.q) {
      double value = v;
      EXPECT_EQ(ZLVaddqpterms(model_, 1, &i, &j, &value), 0);
    }
    ZLVsetintattr(model_, "ModelSense", d.sense);
    ZLVenv *menv = ZLVgetenv(model_);
    ZLVsetintparam(menv, "Method", 2);
    ZLVsetintparam(menv, "Crossover", 0);
    ZLVsetintparam(menv, "Presolve", 0);
    for (auto [name, value] : params) {
      if (ZLVgetparamtype(menv, name) == 2) {
        EXPECT_EQ(ZLVsetdblparam(menv, name, value), 0) << name;
      } else {
        EXPECT_EQ(ZLVsetintparam(menv, name, static_cast<int>(value)), 0) << name;
      }
    }
    if (!optimize) {
      error_ = ZLVupdatemodel(model_);
      return;
    }
    error_ = ZLVoptimize(model_);
    // Taken from the environment held before the call: ZLVgetenv itself clears the buffer.
    message_ = ZLVgeterrormsg(menv);
    ZLVgetintattr(model_, "Status", &status_);
  }
  ~barrierrun() {
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }
  barrierrun(const barrierrun &) = delete;
  barrierrun &operator=(const barrierrun &) = delete;
  int error() const { return error_; }
  int status() const { return status_; }
  ZLVmodel *model() const { return model_; }
  double dbl(const char *name) const {
    double v = NAN;
    ZLVgetdblattr(model_, name, &v);
    return v;
  }
  std::vector<double> dbls(const char *name, int count) const {
    std::vector<double> v(count, NAN);
    EXPECT_EQ(ZLVgetdblattrarray(model_, name, 0, count, v.data()), 0) << name;
    return v;
  }
  // The error message of the optimize call (later successful calls clear the buffer).
  const char *errormsg() const { return message_.c_str(); }

 private:
  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
  int error_ = 0;
  int status_ = 0;
  std::string message_;
};

const double INF = 1e100;

std::vector<lpdef> optimaltable() {
  return {
      // Two covering rows: x = (1.6, 1.2), duals 0.4 and 0.2.
      {"cover",
       1,
       {1, 1},
       {},
       {},
       {{1, 2}, {3, 1}},
       ">>",
       {4, 6},
       {},
       ZLV_OPTIMAL,
       2.8,
       {1.6, 1.2},
       {0.4, 0.2}},
      // The same as a maximisation of the negated objective.
      {"cover max",
       -1,
       {-1, -1},
       {},
       {},
       {{1, 2}, {3, 1}},
       ">>",
       {4, 6},
       {},
       ZLV_OPTIMAL,
       -2.8,
       {1.6, 1.2},
       {-0.4, -0.2}},
      // Upper bounds carry the optimum.
      {"boxes",
       1,
       {-1, -2},
       {0, 0},
       {1, 1},
       {{1, 1}},
       "<",
       {1.5},
       {},
       ZLV_OPTIMAL,
       -2.5,
       {0.5, 1},
       {-1}},
      // Free columns and an equality row; a fixed column and a negative lower bound.
      {"free",
       1,
       {1, 2, 0, 1},
       {-INF, -INF, 3, -5},
       {INF, INF, 3, INF},
       {{1, 1, 1, 0}, {1, -1, 0, 0}, {0, 0, 0, 1}},
       "=<>",
       {5, 0, -2},
       {},
       ZLV_OPTIMAL,
       1.0,
       {1, 1, 3, -2},
       {}},
      // A diagonal quadratic objective: x = y = 1/2.
      {"diagonal qp",
       1,
       {0, 0},
       {},
       {},
       {{1, 1}},
       "=",
       {1},
       {{0, 0, 0.5}, {1, 1, 0.5}},
       ZLV_OPTIMAL,
       0.25,
       {0.5, 0.5},
       {}},
      // A quadratic objective with a cross term: x = 1.5, y = 0.
      {"cross qp",
       1,
       {-3, 0},
       {-INF, 0},
       {},
       {{1, 1}},
       "<",
       {10},
       {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}},
       ZLV_OPTIMAL,
       -2.25,
       {1.5, 0},
       {}},
  };
}

TEST(Barrier, SmallModelsReachTheirOptimum) {
  for (const lpdef &d : optimaltable()) {
    SCOPED_TRACE(d.name);
    barrierrun run(d);
    ASSERT_EQ(run.error(), 0) << run.errormsg();
    ASSERT_EQ(run.status(), d.status);
    EXPECT_NEAR(run.dbl("ObjVal"), d.objective, 1e-7 * (1 + std::fabs(d.objective)));
    const int n = static_cast<int>(d.obj.size());
    const int m = static_cast<int>(d.rows.size());
    if (!d.x.empty()) {
      const std::vector<double> x = run.dbls("X", n);
      for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], d.x[j], 1e-6) << j;
    }
    if (!d.pi.empty()) {
      const std::vector<double> pi = run.dbls("Pi", m);
      for (int i = 0; i < m; ++i) EXPECT_NEAR(pi[i], d.pi[i], 1e-6) << i;
    }
    // Rows hold at the returned point.
    const std::vector<double> x = run.dbls("X", n);
    for (int i = 0; i < m; ++i) {
      double act = 0;
      for (int j = 0; j < n; ++j) act += d.rows[i][j] * x[j];
      if (d.senses[i] == '<') {
        EXPECT_LE(act, d.rhs[i] + 1e-6);
      } else if (d.senses[i] == '>') {
        EXPECT_GE(act, d.rhs[i] - 1e-6);
      } else {
        EXPECT_NEAR(act, d.rhs[i], 1e-6);
      }
    }
  }
}

// ObjVal of an interior solution without crossover is the objective of the returned X, also when
// the iteration limit stops the solve far from the optimum (where the primal and the dual
// objective differ); the dual objective stays in the record for crossover's gap test.
TEST(Barrier, ObjValIsTheObjectiveOfTheReturnedPoint) {
  struct objcase {
    int iterlimit;  // -1: default
    int presolve;
    int status;
  };
  const std::vector<objcase> cases = {
      {-1, 0, ZLV_OPTIMAL}, {-1, -1, ZLV_OPTIMAL}, {2, 0, ZLV_ITERATION_LIMIT}};
  for (const lpdef &d : optimaltable()) {
    for (const objcase &c : cases) {
      SCOPED_TRACE(std::string(d.name) + " limit " + std::to_string(c.iterlimit) + " presolve " +
                   std::to_string(c.presolve));
      std::vector<std::pair<const char *, double>> params = {{"Presolve", c.presolve}};
      if (c.iterlimit >= 0) params.push_back({"BarIterLimit", c.iterlimit});
      barrierrun run(d, params);
      ASSERT_EQ(run.error(), 0) << run.errormsg();
      const int n = static_cast<int>(d.obj.size());
      const std::vector<double> x = run.dbls("X", n);
      double objective = 0;
      for (int j = 0; j < n; ++j) objective += d.obj[j] * x[j];
      for (auto [i, j, v] : d.q) objective += v * x[i] * x[j];
      const double value = run.dbl("ObjVal");
      EXPECT_NEAR(value, objective, 1e-9 * (1 + std::fabs(objective)));
      const zelvon::mdlsolution *sol = run.model()->solution;
      ASSERT_NE(sol, nullptr);
      if (c.presolve != 0 && sol->hasdualobj == 0) continue;  // presolve solved it alone
      ASSERT_EQ(sol->hasdualobj, 1);
      const double gap = std::fabs(sol->dualobj - value);
      if (c.status == ZLV_OPTIMAL && run.status() == ZLV_OPTIMAL) {
        EXPECT_NEAR(value, d.objective, 1e-7 * (1 + std::fabs(d.objective)));
        EXPECT_LT(gap, 1e-6 * (1 + std::fabs(value)));
      } else if (c.status == ZLV_ITERATION_LIMIT) {
        EXPECT_EQ(run.status(), ZLV_ITERATION_LIMIT);
        EXPECT_GT(gap, 1e-6 * (1 + std::fabs(value)));
      }
    }
  }
}

TEST(Barrier, StatusesOfInfeasibleUnboundedAndLimitedSolves) {
  const lpdef infeasible{"infeasible",   1, {1, 1}, {}, {}, {{1, 1}, {1, 1}}, "><", {4, 2}, {},
                         ZLV_INFEASIBLE, 0, {},     {}};
  const lpdef unbounded{"unbounded",   1, {-1, -1}, {}, {}, {{1, -1}, {-1, 1}}, "<<", {2, 3}, {},
                        ZLV_UNBOUNDED, 0, {},       {}};
  const lpdef unboundedfree{"unbounded free",
                            1,
                            {-1, -1},
                            {-INF, -INF},
                            {},
                            {{1, -1}, {-1, 1}},
                            "<<",
                            {2, 3},
                            {},
                            ZLV_UNBOUNDED,
                            0,
                            {},
                            {}};
  const lpdef crossing{"crossing", 1,  {1, 1},         {0, 2}, {10, 1}, {{1, 1}}, "<",
                       {5},        {}, ZLV_INFEASIBLE, 0,      {},      {}};
  // Rows without entries whose right-hand side their zero activity misses (the QP ended
  // Sub-optimal after 40 iterations), beside a bounded model that is feasible without them.
  const lpdef emptyqp{"empty equality qp",
                      1,
                      {-2, -1, -4},
                      {-4, 0, -INF},
                      {INF, 4, 4},
                      {{0, 0, 0}},
                      "=",
                      {-1},
                      {{0, 0, 0.5}, {1, 1, 2}, {2, 2, 0.5}},
                      ZLV_INFEASIBLE,
                      0,
                      {},
                      {}};
  const lpdef emptylp{"empty rows lp", 1, {1, 1}, {}, {4, 4}, {{1, 1}, {0, 0}, {0, 0}, {0, 0}},
                      "><=>", {1, -1, 0, 2}, {}, ZLV_INFEASIBLE, 0, {}, {}};
  const lpdef emptyless{"empty row below zero", 1, {1, 1}, {}, {4, 4}, {{1, 1}, {0, 0}}, "><",
                        {1, -0.5}, {}, ZLV_INFEASIBLE, 0, {}, {}};
  // The same rows with right-hand sides that zero meets: optimal at x + y = 1.
  const lpdef emptymet{"empty rows met", 1, {1, 1}, {}, {4, 4}, {{1, 1}, {0, 0}, {0, 0}, {0, 0}},
                       "><=>", {1, 3, 0, -2}, {}, ZLV_OPTIMAL, 1, {}, {}};
  const lpdef cover = optimaltable()[0];
  struct statuscase {
    const lpdef *model;
    std::vector<std::pair<const char *, double>> params;
    int status;
  };
  const std::vector<statuscase> cases = {
      {&infeasible, {}, ZLV_INFEASIBLE},
      {&infeasible, {{"BarHomogeneous", 1}}, ZLV_INFEASIBLE},
      {&unbounded, {}, ZLV_UNBOUNDED},
      {&unboundedfree, {{"BarHomogeneous", 1}}, ZLV_UNBOUNDED},
      {&crossing, {}, ZLV_INFEASIBLE},
      {&emptyqp, {}, ZLV_INFEASIBLE},
      {&emptylp, {}, ZLV_INFEASIBLE},
      {&emptyless, {}, ZLV_INFEASIBLE},
      {&emptymet, {}, ZLV_OPTIMAL},
      {&cover, {{"BarIterLimit", 0}}, ZLV_ITERATION_LIMIT},
      {&cover, {{"Cutoff", 1.0}}, ZLV_CUTOFF},
  };
  for (const statuscase &c : cases) {
    SCOPED_TRACE(c.model->name);
    barrierrun run(*c.model, c.params);
    ASSERT_EQ(run.error(), 0) << run.errormsg();
    EXPECT_EQ(run.status(), c.status);
  }
}

// Unbounded models whose primal iterates run off along the ray while the dual residual cannot
// fall (no rows at all, or rows that leave a free direction of falling cost): they end
// Unbounded (or, without presolve, in numerical trouble), never with a point. Without rows every iterate is feasible and the iteration only
// moves along the ray, which ended "Sub-optimal" with the starting point before.
TEST(Barrier, UnboundedModelsWhoseIteratesRunAwayEndUnbounded) {
  const std::vector<lpdef> models = {
      {"no rows, free columns", -1, {5, 1}, {-INF, -INF}, {}, {}, "", {}, {}, ZLV_UNBOUNDED, 0,
       {}, {}},
      {"no rows, one free column", 1, {-3}, {-INF}, {}, {}, "", {}, {}, ZLV_UNBOUNDED, 0, {}, {}},
      {"no rows, bounded and free columns", 1, {2, -1, 4}, {0, -INF, -INF}, {INF, INF, 3}, {}, "",
       {}, {}, ZLV_UNBOUNDED, 0, {}, {}},
      {"no rows, upper bound only", -1, {-2, 0}, {-INF, 0}, {4, 1}, {}, "", {}, {}, ZLV_UNBOUNDED,
       0, {}, {}},
      // Rows that presolve takes away, leaving free columns without rows.
      {"equalities leave free columns", -1, {5, 1, -5, 0}, {-INF, -INF, -INF, -INF}, {},
       {{-1, 3, 0, 0}, {1, 0, -3, 0}}, "==", {1, 2}, {}, ZLV_UNBOUNDED, 0, {}, {}},
      {"empty row and a fixing row", -1, {-1, 0, -2, -2}, {-INF, -INF, -INF, 0}, {},
       {{0, 0, 0, 0}, {0, 0, 0, -4}}, "==", {0, -16}, {}, ZLV_UNBOUNDED, 0, {}, {}},
      {"rows fix all but a free column",
       -1,
       {1, 3, -1, -5},
       {-INF, 0, 0, 0},
       {INF, 5, 4, INF},
       {{0, 0, 0, 3}, {0, -4, -2, 0}, {0, 0, 0, -1}, {0, 3, -4, 5}, {0, 0, 5, 1}},
       "<===>",
       {4, -20, -1, 9, 9},
       {},
       ZLV_UNBOUNDED,
       0,
       {},
       {}},
      // min -x0 + 5x1 - x2 - x3 - x4 + 3x5: x3 = 1 and x2 can grow with x0 along the rows.
      {"rows with a free ray",
       1,
       {-1, 5, -1, -1, -1, 3, 0},
       {0, 0, 0, -INF, -INF, 0, 0},
       {INF, INF, INF, INF, 2, INF, INF},
       {{0, 0, 0, 4, 0, 0, 0},
        {0, 0, 2, -1, 3, 0, 4},
        {0, 3, -2, 0, 0, 1, 0},
        {1, 0, -3, 2, 0, 1, 0}},
       "=>>>",
       {4, 1, -1, -1},
       {},
       ZLV_UNBOUNDED,
       0,
       {},
       {}},
  };
  for (const lpdef &d : models) {
    for (auto [threads, presolve] : {std::pair{1, 0}, std::pair{0, 0}, std::pair{1, -1}}) {
      SCOPED_TRACE(std::string(d.name) + " threads " + std::to_string(threads) + " presolve " +
                   std::to_string(presolve));
      barrierrun run(d, {{"DualReductions", 0}, {"Threads", threads}, {"Presolve", presolve}});
      ASSERT_EQ(run.error(), 0) << run.errormsg();
      // Without presolve some of them end in numerical trouble (no verdict, no point); at
      // default presolve each one is decided.
      if (presolve == 0 && run.status() == ZLV_NUMERIC) continue;
      EXPECT_EQ(run.status(), ZLV_UNBOUNDED);
    }
  }
}

// Infeasible models whose objective also falls without limit along a ray of the rows: the ray
// alone shows only that the dual has no feasible point, so the barrier must not answer
// Unbounded; it answers Infeasible or Infeasible-or-unbounded. Each feasible twin (the
// contradicting row dropped) has a feasible point and is unbounded.
TEST(Barrier, InfeasibleModelsWithAnObjectiveRayAreNeverUnbounded) {
  struct raycase {
    lpdef infeasible;
    int dropped;  // row whose removal leaves a feasible, unbounded model (-1: no twin)
  };
  const std::vector<raycase> cases = {
      // An empty column with cost 1 and no lower bound beside two contradicting rows.
      {{"empty column", 1, {0, 0, 1}, {0, 0, -INF}, {INF, INF, 1}, {{1, 1, 0}, {1, 1, 0}},
        "><", {4, 2}, {}, ZLV_INFEASIBLE, 0, {}, {}},
       1},
      // A ray (1, 1, 0) of two rows, and a third column held between 4 and 2 by two rows.
      {{"ray beside a contradiction", 1, {-1, -1, 0}, {}, {},
        {{1, -1, 0}, {-1, 1, 0}, {0, 0, 1}, {0, 0, 1}}, "<<><", {2, 3, 4, 2}, {},
        ZLV_INFEASIBLE, 0, {}, {}},
       3},
      // The same as a maximisation with the ray in free columns.
      {{"free ray max", -1, {1, 1, 0}, {-INF, -INF, 0}, {}, {{1, -1, 0}, {-1, 1, 0}, {0, 0, 1},
        {0, 0, 1}}, "<<><", {2, 3, 4, 2}, {}, ZLV_INFEASIBLE, 0, {}, {}},
       3},
      // Six rows no point satisfies, bounded and free columns, and an empty column with cost 1
      // and no lower bound.
      {{"mixed", 1, {-3, -3, -1, 1, -3, -2, -3.5}, {1, -INF, 3, -INF, 2, -3, -INF},
        {INF, 1, INF, 1, 5, 1, INF},
        {{1, 0, -2, 0, 1, -2, 0.5},
         {3, 0, -6, 0, 3, -6, 1.5},
         {-1, 3, 0, 0, 1, -3, -0.5},
         {2, -6, 0, 0, -2, 6, 1},
         {-1, 0, 3, 0, 3, 3, -0.5},
         {-2, 0, 6, 0, 6, 6, -1}},
        "<<<<<<", {1, -3, 4, -6, 3, 4}, {}, ZLV_INFEASIBLE, 0, {}, {}},
       -1},
  };
  for (const raycase &c : cases) {
    for (int homogeneous : {-1, 0, 1}) {
      SCOPED_TRACE(std::string(c.infeasible.name) + " BarHomogeneous " +
                   std::to_string(homogeneous));
      {
        barrierrun run(c.infeasible, {{"BarHomogeneous", homogeneous}});
        ASSERT_EQ(run.error(), 0) << run.errormsg();
        EXPECT_NE(run.status(), ZLV_UNBOUNDED);
        EXPECT_NE(run.status(), ZLV_OPTIMAL);
        if (homogeneous == 1) {
          EXPECT_TRUE(run.status() == ZLV_INFEASIBLE || run.status() == ZLV_INF_OR_UNBD)
              << run.status();
        }
      }
      if (c.dropped < 0) continue;
      lpdef twin = c.infeasible;
      twin.rows.erase(twin.rows.begin() + c.dropped);
      twin.senses.erase(twin.senses.begin() + c.dropped);
      twin.rhs.erase(twin.rhs.begin() + c.dropped);
      barrierrun run(twin, {{"BarHomogeneous", homogeneous}});
      ASSERT_EQ(run.error(), 0) << run.errormsg();
      if (homogeneous != 1) {
        // The plain form may run off along the ray and end in numerical trouble before it
        // switches to the homogeneous form.
        EXPECT_TRUE(run.status() == ZLV_UNBOUNDED || run.status() == ZLV_NUMERIC) << run.status();
      } else {
        EXPECT_EQ(run.status(), ZLV_UNBOUNDED);
      }
    }
  }
}

// A row whose right-hand side is at or beyond 1e20 on its open side is free: the barrier
// without presolve solves the model as if the row were absent, with its dual 0 and its slack
// the distance of its activity to the right-hand side (below 1e30). max 3x - 6y, -5 <= x <= 0,
// y <= -1, -6.83 <= y <= 0.75 by rows: x = 0, y = -6.83, objective 40.98.
TEST(Barrier, RowsWithInfiniteRightHandSideAreFree) {
  for (double b : {1e20, 1e22, 1e25, 1e30, 1e100}) {
    for (char sense : {'>', '<'}) {
      for (int crossover : {0, -1}) {
        SCOPED_TRACE("rhs " + std::to_string(b) + " sense " + std::string(1, sense) +
                     " crossover " + std::to_string(crossover));
        // x + 3y >= -b, or its negation -x - 3y <= b.
        const double s = sense == '>' ? 1.0 : -1.0;
        lpdef d{"infinite rhs",
                -1,
                {3, -6},
                {-5, -INF},
                {0, -1},
                {{0, 1}, {0, -1}, {s, 3 * s}},
                std::string(">>") + sense,
                {-6.83, -0.75, -s * b},
                {},
                ZLV_OPTIMAL,
                40.98,
                {0, -6.83},
                {}};
        barrierrun run(d, {{"Crossover", crossover}});
        ASSERT_EQ(run.error(), 0) << run.errormsg();
        ASSERT_EQ(run.status(), ZLV_OPTIMAL);
        EXPECT_NEAR(run.dbl("ObjVal"), 40.98, 1e-6);
        const std::vector<double> x = run.dbls("X", 2);
        EXPECT_NEAR(x[0], 0, 1e-6);
        EXPECT_NEAR(x[1], -6.83, 1e-6);
        const std::vector<double> pi = run.dbls("Pi", 3);
        EXPECT_EQ(pi[2], 0.0);
        // A right-hand side of 1e30 or more is held as infinite, so is its slack.
        if (b < 1e30) {
          const std::vector<double> slack = run.dbls("Slack", 3);
          const double act = s * (x[0] + 3 * x[1]);
          EXPECT_NEAR(slack[2], -s * b - act, 1e-12 * b);
        }
      }
    }
  }
}

// A finite right-hand side far beyond every activity the column bounds allow: the row can never
// bind. max 3x - 6y, -5 <= x <= 0, -6.83 <= y <= -1, -y >= -0.75, x + 3y >= -b (optimum 40.98
// at x = 0, y = -6.83). A slack of b lies far beyond the starting point's reach, which once
// made such a feasible LP end infeasible for b between 3e19 and 1e20. The row's dual is 0 and
// its slack is its distance to the right-hand side.
TEST(Barrier, RowsOutOfReachOfTheBoundsNeverBind) {
  for (double b : {1e11, 1e19, 3e19, 5e19, 9e19}) {
    for (char sense : {'>', '<'}) {
      for (int crossover : {0, -1}) {
        SCOPED_TRACE("rhs " + std::to_string(b) + " sense " + std::string(1, sense) +
                     " crossover " + std::to_string(crossover));
        const double s = sense == '>' ? 1.0 : -1.0;
        const lpdef d{"unreachable rhs", -1,          {3, -6},
                      {-5, -6.83},      {0, -1},      {{0, -1}, {s, 3 * s}},
                      std::string(">") + sense,       {-0.75, -s * b},
                      {},               ZLV_OPTIMAL,  40.98,
                      {0, -6.83},       {}};
        barrierrun run(d, {{"Crossover", crossover}});
        ASSERT_EQ(run.error(), 0) << run.errormsg();
        ASSERT_EQ(run.status(), ZLV_OPTIMAL);
        EXPECT_NEAR(run.dbl("ObjVal"), 40.98, 1e-6);
        const std::vector<double> x = run.dbls("X", 2);
        EXPECT_NEAR(x[0], 0, 1e-6);
        EXPECT_NEAR(x[1], -6.83, 1e-6);
        EXPECT_EQ(run.dbls("Pi", 2)[1], 0.0);
        const double act = s * (x[0] + 3 * x[1]);
        EXPECT_NEAR(run.dbls("Slack", 2)[1], -s * b - act, 1e-12 * b);
      }
    }
  }
  // A right-hand side just as far out that the bounds do reach binds: max x, x + y <= 1e11,
  // 0 <= x <= 1e12, 0 <= y <= 1 (optimum 1e11 at y = 0).
  const lpdef reach{"reachable rhs", -1, {1, 0}, {0, 0}, {1e12, 1}, {{1, 1}}, "<", {1e11},
                    {}, ZLV_OPTIMAL, 1e11, {}, {}};
  barrierrun run(reach);
  ASSERT_EQ(run.error(), 0) << run.errormsg();
  ASSERT_EQ(run.status(), ZLV_OPTIMAL);
  EXPECT_NEAR(run.dbl("ObjVal"), 1e11, 1e-6 * 1e11);
  const std::vector<double> x = run.dbls("X", 2);
  EXPECT_LE(x[0] + x[1], 1e11 * (1 + 1e-9));
}

// A bounded LP whose right-hand side is near 1e19 has iterates far out with residuals small
// against their size, which is no ray: max x + 2y, x + y <= b, y - x <= 3, x, y >= 0 (optimum
// 1.5 b + 1.5) is never reported unbounded; it ends optimal at 1.5 b or sub-optimal.
TEST(Barrier, BoundedModelWithHugeRightHandSideIsNeverUnbounded) {
  for (double b : {1e19, 5e19}) {
    for (int crossover : {0, -1}) {
      SCOPED_TRACE("rhs " + std::to_string(b) + " crossover " + std::to_string(crossover));
      const lpdef d{"huge rhs", -1, {1, 2}, {0, 0}, {INF, INF}, {{1, 1}, {-1, 1}}, "<<",
                    {b, 3}, {}, ZLV_OPTIMAL, 1.5 * b, {}, {}};
      barrierrun run(d, {{"Crossover", crossover}});
      ASSERT_EQ(run.error(), 0) << run.errormsg();
      EXPECT_TRUE(run.status() == ZLV_OPTIMAL || run.status() == ZLV_SUBOPTIMAL) << run.status();
      if (run.status() == ZLV_OPTIMAL) {
        EXPECT_NEAR(run.dbl("ObjVal"), 1.5 * b, 1e-9 * b);
      }
    }
  }
}

// A feasible QP with badly scaled data (Hessian entries up to 5.5e8, rows with entries 1e-3
// against 30, boxes of width 0.1 to 1e5) drives the homogeneous form into what looks like a
// certificate of infeasibility; the barrier must not report it infeasible. x2 <= -2000 and
// 3e-4 x1 + 30 x3 <= -19.5 hold at x1 = -70000, x2 = -5000, x3 = -0.2.
TEST(Barrier, BadlyScaledFeasibleQpIsNeverInfeasible) {
  const lpdef d{"badly scaled",
                1,
                {4, -1.0006, -4.004, -56},
                {-3000, -70000, -5000, -0.2},
                {2000, 30000, -4999.9, 0.1},
                {{0, 0, 0.001, 0}, {0, 0.0003, 0, 30}},
                "<<",
                {-2, -19.5},
                {{0, 0, 1.22e6},
                 {0, 1, -2.26e7},
                 {0, 2, 4.14e6},
                 {0, 3, -40},
                 {1, 1, 2.77e8},
                 {1, 2, 399999.99999999595},
                 {1, 3, -200},
                 {2, 2, 5.69e6},
                 {2, 3, -132},
                 {3, 3, 0.0008}},
                ZLV_OPTIMAL,
                0,
                {},
                {}};
  for (int presolve : {0, -1}) {
    SCOPED_TRACE("presolve " + std::to_string(presolve));
    barrierrun run(d, {{"Presolve", presolve}});
    ASSERT_EQ(run.error(), 0) << run.errormsg();
    EXPECT_NE(run.status(), ZLV_INFEASIBLE);
    EXPECT_NE(run.status(), ZLV_INF_OR_UNBD);
  }
}

// The solve of a prepared model runs as well when its caller keeps no work counter: the
// optimal models reach their optimum, and an infeasible model with an objective ray (decided
// by a second solve on the same counter) ends infeasible.
TEST(Barrier, MainLoopRunsWithoutAWorkCounter) {
  std::vector<lpdef> cases = optimaltable();
  cases.push_back({"empty column", 1, {0, 0, 1}, {0, 0, -INF}, {INF, INF, 1},
                   {{1, 1, 0}, {1, 1, 0}}, "><", {4, 2}, {}, ZLV_INFEASIBLE, 0, {}, {}});
  for (const lpdef &d : cases) {
    SCOPED_TRACE(d.name);
    barrierrun run(d, {}, false);
    ASSERT_EQ(run.error(), 0);
    zelvon::barwork *w = nullptr;
    ASSERT_EQ(zelvon::barmainloop(run.model(), &w, nullptr), 0);
    zelvon::barworkfree(ZLVgetenv(run.model()), w);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(run.model(), "Status", &status), 0);
    if (d.status == ZLV_INFEASIBLE) {
      EXPECT_TRUE(status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) << status;
      continue;
    }
    ASSERT_EQ(status, d.status);
    EXPECT_NEAR(run.dbl("ObjVal"), d.objective, 1e-7 * (1 + std::fabs(d.objective)));
    if (!d.x.empty()) {
      const std::vector<double> x = run.dbls("X", static_cast<int>(d.obj.size()));
      for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], d.x[j], 1e-6) << j;
    }
  }
}

// A work area at a converged iterate of a one-row, one-column model (no complementarity left,
// objectives 1e-4 apart, residuals within their targets, three iterations in), over the
// caller's arrays, for the stop-test cases below.
void convergediterate(zelvon::barwork &w, std::vector<double> &x, std::vector<double> &rp,
                      std::vector<double> &rd, std::vector<char> &sense,
                      std::vector<double> &hist, std::vector<double> &histp) {
  w.nrows = w.nsys = 1;
  w.ncols = 1;
  w.x = x.data();
  w.rp = rp.data();
  w.rd = rd.data();
  w.objscale = 1;
  w.rowsense = sense.data();
  w.tau = 1;
  w.feastol = 1e-6;
  w.convtol = 1e-8;
  w.iter = 3;
  w.npairs = 2;
  w.pobj = 1;
  w.dobj = 1 - 1e-4;
  w.pres = w.presmax = 1e-7;
  w.ptarget = w.dtarget = 1e-6;
  w.prtarget = w.drtarget = 1e-7;
  w.cutoffval = 1e100;
  w.bestdobj = -1e100;
  w.bestiter = w.bestiteru = w.restartiter = w.lastgood = 3;
  w.histmu = w.histmuu = w.histdres = w.histdresu = hist.data();
  w.histpres = w.histpresu = histp.data();
  w.histpobj = w.histdobj = hist.data();
}

// The stop test calls an iterate optimal only when its rows hold in the caller's units. The same
// converged iterate (no complementarity left, objectives 1e-4 apart, residuals of the scaled
// rows within the targets) passes with a unit row scale factor, and not when the factor turns
// the row's residual into a violation beyond the feasibility tolerance; a '<' row's slack
// absorbs a residual of the right sign. The measure follows the row order of the work area.
TEST(Barrier, StopTestReadsTheRowsInTheCallersUnits) {
  zelvon::test::barmodel bm(1);
  ZLVmodel *model = bm.model();
  struct stopcase {
    const char *what;
    char sense;
    double rp, slack, scale;
    double violation;
  };
  const std::vector<stopcase> cases = {
      {"equality, unit scale", '=', 1e-7, 0, 1, 1e-7},
      {"equality, large coefficients", '=', 1e-7, 0, 1e-3, 1e-4},
      {"equality, residual of the other sign", '=', -1e-7, 0, 1e-3, 1e-4},
      {"'<' row above its right-hand side", '<', -1e-7, 0, 1e-3, 1e-4},
      {"'<' row with slack", '<', -1e-7, 1, 1e-3, 0},
      {"'<' row below its right-hand side", '<', 1e-7, 0, 1e-3, 0},
  };
  for (const stopcase &c : cases) {
    SCOPED_TRACE(c.what);
    zelvon::barwork w{};
    std::vector<double> x = {0, c.slack}, rp = {c.rp}, rd(2, 0.0), hist(4, 0.0), histp(4, 1e-7);
    std::vector<char> sense = {c.sense};
    const double scale = c.scale;
    convergediterate(w, x, rp, rd, sense, hist, histp);
    w.rowscale = &scale;
    w.bnorm2 = w.cnorm2 = 1;
    EXPECT_NEAR(zelvon::baruserviol(&w), c.violation, 1e-12);
    model->status = ZLV_LOADED;
    const int status = zelvon::barcheckstop(model, &w, nullptr);
    EXPECT_EQ(status == ZLV_OPTIMAL, c.violation <= 1e-6) << status;
  }
  // Two rows in the factor's order: position 0 holds model row 1.
  zelvon::barwork w{};
  std::vector<double> x = {0, 0, 0}, rp = {2e-7, 1e-7}, scale = {1e-3, 1e-2};
  std::vector<char> sense = {'=', '='};
  std::vector<int32_t> perm = {1, 0};
  w.nrows = 2;
  w.ncols = 1;
  w.x = x.data();
  w.rp = rp.data();
  w.rowsense = sense.data();
  w.rowscale = scale.data();
  w.rowperm = perm.data();
  w.tau = 0.5;
  // (2e-7 / 0.5) / 1e-2 and (1e-7 / 0.5) / 1e-3.
  EXPECT_NEAR(zelvon::baruserviol(&w), 2e-4, 1e-12);
  // Without rows nothing is violated.
  w.nrows = 0;
  w.rp = nullptr;
  EXPECT_EQ(zelvon::baruserviol(&w), 0.0);
  model->status = ZLV_LOADED;
}

// The violation measures of the stop test and of a Sub-optimal answer. A row the caller wrote is
// read in the caller's units; a row that defines a column of the separable form of the objective
// (one of the last rows) only against the size of its terms, as every row is in the relative
// measure. An upper bound passed by -rub - xu counts times the column's scale factor, and
// relative to the column's value in the relative measure.
TEST(Barrier, ViolationMeasuresOfRowsAndBounds) {
  struct rowcase {
    const char *what;
    int32_t ndefrows;
    double violation, relative;
  };
  // Row 50 x = b at x = 1000, residual 1e-8 in the scaled row, row scale factor 1e-3.
  const double terms = 1e-3 + 50 * 1000;
  const std::vector<rowcase> rows = {
      {"the caller's row", 0, 1e-8 / 1e-3, 1e-8 / terms},
      {"a definition row", 1, 1e-8 / terms, 1e-8 / terms},
  };
  for (const rowcase &c : rows) {
    SCOPED_TRACE(c.what);
    zelvon::barwork w{};
    std::vector<double> x = {1000, 0}, rp = {1e-8}, lb = {-1e31}, val = {50};
    std::vector<int64_t> beg = {0, 1};
    std::vector<int32_t> ind = {0};
    std::vector<char> sense = {'='};
    const double scale = 1e-3;
    w.nrows = w.nsys = 1;
    w.ncols = 1;
    w.ndefrows = c.ndefrows;
    w.x = x.data();
    w.lb = lb.data();
    w.rp = rp.data();
    w.rowsense = sense.data();
    w.rowscale = &scale;
    w.arowbeg = beg.data();
    w.acolind = ind.data();
    w.arowval = val.data();
    w.tau = 1;
    EXPECT_NEAR(zelvon::baruserviol(&w), c.violation, 1e-9 * c.violation);
    EXPECT_NEAR(zelvon::baruserviolrel(&w), c.relative, 1e-9 * c.relative);
  }
  struct boundcase {
    const char *what;
    double rub, xu;
    double violation;
  };
  // x = 1000 (scaled) of a column with scale factor 8: the caller's value is 8000.
  const std::vector<boundcase> bounds = {
      {"inside the bound", -1e-5, 1e-5, 0},
      {"past the bound", -3e-5, 1e-5, 2e-5 * 8},
  };
  for (const boundcase &c : bounds) {
    SCOPED_TRACE(c.what);
    zelvon::barwork w{};
    std::vector<double> x = {1000}, lb = {-1e31}, rub = {c.rub}, xu = {c.xu}, cs = {8};
    std::vector<uint8_t> flags = {zelvon::VF_UPPER};
    w.ncols = 1;
    w.x = x.data();
    w.lb = lb.data();
    w.rub = rub.data();
    w.xu = xu.data();
    w.varflags = flags.data();
    w.colscale = cs.data();
    w.clsup = 0;
    w.clsend = 1;
    w.tau = 1;
    EXPECT_NEAR(zelvon::baruserviol(&w), c.violation, 1e-9 * c.violation);
    EXPECT_NEAR(zelvon::baruserviolrel(&w), c.violation / (1 + 8000), 1e-9 * c.violation);
  }
}

// The stop test calls an iterate optimal only when its dual objective is a bound: a converged
// iterate (no complementarity left, objectives 1e-4 apart, rows within their targets) whose dual
// residual, weighted by the iterate, moves the dual objective by more than the gap tolerance is
// not optimal, however small the scaled dual residual is.
TEST(Barrier, StopTestNeedsADualObjectiveThatBounds) {
  zelvon::test::barmodel bm(1);
  ZLVmodel *model = bm.model();
  struct boundcase {
    const char *what;
    double x, rd;
    bool optimal;
  };
  const std::vector<boundcase> cases = {
      {"no dual residual", 1e5, 0, true},
      {"small residual at a small point", 1, 1e-9, true},
      {"small residual at a large point", 1e5, 1e-7, false},
      {"small residual of the other sign at a large point", 1e5, -1e-7, false},
  };
  for (const boundcase &c : cases) {
    SCOPED_TRACE(c.what);
    zelvon::barwork w{};
    std::vector<double> x = {c.x, 0}, rp = {1e-7}, rd = {c.rd, 0}, hist(4, 0.0), histp(4, 1e-7);
    std::vector<char> sense = {'='};
    convergediterate(w, x, rp, rd, sense, hist, histp);
    model->status = ZLV_LOADED;
    const int status = zelvon::barcheckstop(model, &w, nullptr);
    EXPECT_EQ(status == ZLV_OPTIMAL, c.optimal) << status;
  }
  model->status = ZLV_LOADED;
}

// A run whose best iterate was optimal by the measures relative to its size, and which went on
// because its complementarity was still falling, ends Sub-optimal (the final restore then takes
// that iterate as optimal) once it has spent five iterations past it without meeting the
// feasibility targets. The complementarity keeps falling by more than a tenth over ten
// iterations all the while, so the progress tests of the stall rule alone would go on. A best
// iterate that was not near-optimal, one before the last restart, fewer iterations, or a
// current iterate within the targets keep the run going; the stall switch to the homogeneous
// form never throws a near-optimal best iterate away.
TEST(Barrier, StopTestEndsARunThatLostFeasibilityAfterANearOptimalIterate) {
  zelvon::test::barmodel bm(1);
  ZLVmodel *model = bm.model();
  struct lostcase {
    const char *what;
    int32_t bestnear, since, restart;
    double presmax;
    int status;
  };
  const std::vector<lostcase> cases = {
      {"five iterations infeasible past a near-optimal best", 1, 5, 0, 1e-4, ZLV_SUBOPTIMAL},
      {"eight iterations infeasible past a near-optimal best", 1, 8, 0, 1e-4, ZLV_SUBOPTIMAL},
      {"four iterations past it", 1, 4, 0, 1e-4, ZLV_LOADED},
      {"best iterate not near-optimal", 0, 8, 0, 1e-4, ZLV_LOADED},
      {"restart since the best iterate", 1, 8, 14, 1e-4, ZLV_LOADED},
      {"current iterate within the targets", 1, 8, 0, 1e-7, ZLV_LOADED},
  };
  for (const lostcase &c : cases) {
    SCOPED_TRACE(c.what);
    zelvon::barwork w{};
    // Twenty iterations of history: complementarity 1e-3 throughout, now 1e-6.
    std::vector<double> x = {1, 0}, rp = {1e-7}, rd(2, 0.0), hist(21, 1e-3), histp(21, 1e-7);
    std::vector<char> sense = {'='};
    convergediterate(w, x, rp, rd, sense, hist, histp);
    double qd = 1;
    w.qdiag = &qd;
    w.iter = 20;
    hist[20] = w.mu = w.muu = 1e-6;
    histp[20] = w.pres = w.presmax = c.presmax;
    w.bestiter = w.bestiteru = 20 - c.since;
    w.restartiter = c.restart;
    w.lastgood = 20;
    w.bestnear = c.bestnear;
    model->status = ZLV_LOADED;
    EXPECT_EQ(zelvon::barcheckstop(model, &w, nullptr), c.status);
    // Neither the current nor the best iterate is optimal by the absolute measures: only a
    // near-optimal best iterate keeps the switch off.
    EXPECT_EQ(zelvon::barstallswitch(ZLVgetenv(model), &w), c.bestnear == 0);
  }
  model->status = ZLV_LOADED;
}

// A Sub-optimal end takes its best iterate as optimal when that iterate was optimal by measures
// relative to its own size as it was recorded: the residuals above their absolute targets but
// small against the largest primal value, and the objectives in agreement. Objectives 1e-4 apart
// (small complementarity does not close that gap), residuals large against the iterate or a
// dual objective that owes its value to the dual residual at a large point keep it Sub-optimal.
// The residuals are per unit tau and the magnitude of the step update is the homogeneous
// iterate's: at tau 1e-4 a magnitude of 100 is 1e6 per unit tau, one of 0.01 only 100.
TEST(Barrier, SubOptimalEndTakesABestIterateOptimalRelativeToItsSize) {
  zelvon::test::barmodel bm(1);
  ZLVenv *env = ZLVgetenv(bm.model());
  struct bestcase {
    const char *what;
    double dobj, pscale, x, rd, tau;
    int status;
  };
  const std::vector<bestcase> cases = {
      {"relative residuals small, objectives agree", 1, 1e6, 1, 0, 1, ZLV_OPTIMAL},
      {"objectives 1e-4 apart", 1 - 1e-4, 1e6, 1, 0, 1, ZLV_SUBOPTIMAL},
      {"residuals large against the iterate", 1, 0, 1, 0, 1, ZLV_SUBOPTIMAL},
      {"dual residual at a large point", 1, 1e6, 1e5, 1e-7, 1, ZLV_SUBOPTIMAL},
      {"small tau, magnitude large per unit tau", 1, 100, 1, 0, 1e-4, ZLV_OPTIMAL},
      {"small tau, magnitude small per unit tau", 1, 0.01, 1, 0, 1e-4, ZLV_SUBOPTIMAL},
  };
  for (const bestcase &c : cases) {
    SCOPED_TRACE(c.what);
    zelvon::barwork w{};
    // The homogeneous iterate: the point, its residuals and the dual residual times tau.
    std::vector<double> x = {c.x * c.tau, 0}, rp = {1e-7 * c.tau}, rd = {c.rd * c.tau, 0},
                        hist(4, 0.0), histp(4, 1e-7);
    std::vector<char> sense = {'='};
    convergediterate(w, x, rp, rd, sense, hist, histp);
    w.tau = c.tau;
    // The primal residual lies above ten times both of its absolute targets.
    w.pres = w.presmax = 1e-4;
    w.dobj = c.dobj;
    w.pscale = c.pscale;
    // The record keeps its own history and best iterate.
    std::vector<double> hpobj(4), hpres(4), hpresu(4), hdobj(4), hdres(4), hdresu(4), hmu(4),
        hmuu(4), lb = {0}, y = {0}, zl(2, 0.0), zu = {0}, bestx(2), besty(1), bestzl(2), bestzu(1);
    w.histcap = 4;
    w.histpobj = hpobj.data();
    w.histpres = hpres.data();
    w.histpresu = hpresu.data();
    w.histdobj = hdobj.data();
    w.histdres = hdres.data();
    w.histdresu = hdresu.data();
    w.histmu = hmu.data();
    w.histmuu = hmuu.data();
    w.lb = lb.data();
    w.y = y.data();
    w.zl = zl.data();
    w.zu = zu.data();
    w.bestx = bestx.data();
    w.besty = besty.data();
    w.bestzl = bestzl.data();
    w.bestzu = bestzu.data();
    w.bestiter = w.bestiteru = -1;
    w.bestpres = w.bestdres = w.bestmu = w.bestpresu = w.bestdresu = w.bestmuu = 1e100;
    ASSERT_EQ(zelvon::barrecord(env, &w, 1), 0);
    ASSERT_EQ(w.bestiter, 3);
    // The last iterate has moved off since (the stop test's stall rule ended the run).
    w.presmax = 1;
    EXPECT_EQ(zelvon::barfinalrestore(&w, ZLV_SUBOPTIMAL), c.status);
  }
}

// A QP without rows has its reduced costs like any other, with a separable objective and with
// a cross term (solved through a separable form of its own): min x^2 + y^2 (+ xy) - 7x + y, or
// the negated maximisation, over 0 <= x <= 2, y free. Separable: x = 2 with reduced cost
// 2x - 7 = -3, y = -0.5, objective -10.25; with xy: x = 2 with 2x + y - 7 = -4.5, y = -1.5,
// objective -12.25.
TEST(Barrier, QpWithoutRowsHasReducedCosts) {
  struct qcase {
    bool cross;
    double objective, y, rcx;
  };
  for (const qcase &c : {qcase{false, -10.25, -0.5, -3}, qcase{true, -12.25, -1.5, -4.5}}) {
    for (int sense : {1, -1}) {
      for (int crossover : {0, -1}) {
        SCOPED_TRACE(std::string(c.cross ? "cross term" : "separable") + " sense " +
                     std::to_string(sense) + " crossover " + std::to_string(crossover));
        const double s = sense;
        std::vector<std::tuple<int, int, double>> q{{0, 0, s}, {1, 1, s}};
        if (c.cross) q.emplace_back(0, 1, s);
        const lpdef d{"no rows", sense, {-7 * s, s}, {0, -INF}, {2, INF}, {}, "", {},
                      q, ZLV_OPTIMAL, c.objective * s, {2, c.y}, {}};
        barrierrun run(d, {{"Crossover", crossover}});
        ASSERT_EQ(run.error(), 0) << run.errormsg();
        ASSERT_EQ(run.status(), ZLV_OPTIMAL);
        EXPECT_NEAR(run.dbl("ObjVal"), c.objective * s, 1e-6);
        const std::vector<double> x = run.dbls("X", 2);
        EXPECT_NEAR(x[0], 2, 1e-6);
        EXPECT_NEAR(x[1], c.y, 1e-6);
        const std::vector<double> rc = run.dbls("RC", 2);
        EXPECT_NEAR(rc[0], c.rcx * s, 1e-6);
        EXPECT_NEAR(rc[1], 0, 1e-6);
      }
    }
  }
}

TEST(Barrier, NonConvexObjectiveIsRefused) {
  // [[1, 2], [2, 1]] is indefinite.
  const lpdef indefinite{"indefinite",
                         1,
                         {0, 0},
                         {},
                         {},
                         {{1, 1}},
                         "<",
                         {1},
                         {{0, 0, 0.5}, {1, 1, 0.5}, {0, 1, 2}},
                         0,
                         0,
                         {},
                         {}};
  barrierrun plain(indefinite, {{"NonConvex", 0}});
  EXPECT_EQ(plain.error(), ZLV_ERROR_Q_NOT_PSD);
  EXPECT_NE(std::string(plain.errormsg()).find("diagonal adjustment"), std::string::npos)
      << plain.errormsg();
  const lpdef negative{
      "negative", 1, {0, 0}, {}, {}, {{1, 1}}, "<", {1}, {{0, 0, -1e-6}, {1, 1, 1}}, 0, 0, {}, {}};
  barrierrun neg(negative, {{"NonConvex", 0}});
  EXPECT_EQ(neg.error(), ZLV_ERROR_Q_NOT_PSD);
  EXPECT_NE(std::string(neg.errormsg()).find("negative diagonal entry"), std::string::npos);
}

TEST(Barrier, SameThreadsGiveSameAnswerBitForBit) {
  const lpdef d = optimaltable()[3];
  double first = 0;
  for (int run = 0; run < 2; ++run) {
    barrierrun r(d, {{"Threads", 3}});
    ASSERT_EQ(r.status(), ZLV_OPTIMAL);
    const double v = r.dbl("ObjVal");
    if (run == 0) {
      first = v;
    } else {
      EXPECT_EQ(first, v);
    }
  }
}

// The barrier's callback point: iteration counts and objectives that the callback can query,
// and a callback that asks to stop ends the solve with its code.
struct barcbrecord {
  std::vector<int> iters;
  std::vector<double> pobj, compl_;
  int stopat = -1;
};

int barriercb(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  auto *r = static_cast<barcbrecord *>(usrdata);
  if (where != ZLV_CB_BARRIER) return 0;
  int it = -1;
  double p = NAN, c = NAN, d = NAN, pi = NAN, di = NAN;
  if (ZLVcbget(cbdata, where, ZLV_CB_BARRIER_ITRCNT, &it) != 0) return 1;
  ZLVcbget(cbdata, where, ZLV_CB_BARRIER_PRIMOBJ, &p);
  ZLVcbget(cbdata, where, ZLV_CB_BARRIER_DUALOBJ, &d);
  ZLVcbget(cbdata, where, ZLV_CB_BARRIER_PRIMINF, &pi);
  ZLVcbget(cbdata, where, ZLV_CB_BARRIER_DUALINF, &di);
  ZLVcbget(cbdata, where, ZLV_CB_BARRIER_COMPL, &c);
  r->iters.push_back(it);
  r->pobj.push_back(p);
  r->compl_.push_back(c);
  return it == r->stopat ? 7 : 0;
}

TEST(Barrier, CallbackSeesTheIterations) {
  const lpdef d = optimaltable()[0];
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  for (int stopat : {-1, 2}) {
    ZLVmodel *model = nullptr;
    std::vector<double> obj = d.obj;
    ASSERT_EQ(ZLVnewmodel(env, &model, "cb", 2, obj.data(), nullptr, nullptr, nullptr, nullptr), 0);
    for (size_t r = 0; r < d.rows.size(); ++r) {
      int ind[2] = {0, 1};
      double val[2] = {d.rows[r][0], d.rows[r][1]};
      ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, d.senses[r], d.rhs[r], nullptr), 0);
    }
    ZLVenv *menv = ZLVgetenv(model);
    ZLVsetintparam(menv, "Method", 2);
    ZLVsetintparam(menv, "Crossover", 0);
    ZLVsetintparam(menv, "Presolve", 0);
    barcbrecord rec;
    rec.stopat = stopat;
    ASSERT_EQ(ZLVsetcallbackfunc(model, barriercb, &rec), 0);
    const int rc = ZLVoptimize(model);
    ASSERT_FALSE(rec.iters.empty());
    for (size_t k = 1; k < rec.iters.size(); ++k) EXPECT_GT(rec.iters[k], rec.iters[k - 1]);
    if (stopat < 0) {
      EXPECT_EQ(rc, 0);
      EXPECT_NEAR(rec.pobj.back(), d.objective, 1e-6);
      EXPECT_LT(rec.compl_.back(), 1e-6);
    } else {
      EXPECT_EQ(rc, 7);
      EXPECT_EQ(rec.iters.back(), stopat);
    }
    ZLVfreemodel(model);
  }
  ZLVfreeenv(env);
}

// Netlib models against their known optima (skipped without the shared model set).
TEST(Barrier, NetlibSubsetAtKnownOptima) {
  struct netlibcase {
    const char *name;
    double optimum;
  };
  const std::vector<netlibcase> cases = {
      {"afiro", -4.6475314286e+02},  {"adlittle", 2.2549496316e+05},
      {"sc50a", -6.4575077059e+01},  {"blend", -3.0812149846e+01},
      {"e226", -1.1638929066e+01},   {"stocfor1", -4.1131976219e+04},
      {"pilot4", -2.5811392641e+03}, {"israel", -8.9664482186e+05},
      {"degen2", -1.4351780000e+03}, {"boeing1", -3.3521356751e+02},
      {"fit2p", 6.8464293232e+04},   {"25fv47", 5.5018458883e+03},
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
    ZLVsetintparam(menv, "Method", 2);
    ZLVsetintparam(menv, "Crossover", 0);
    ZLVsetintparam(menv, "Presolve", 0);
    ZLVsetintparam(menv, "Threads", 2);
    ASSERT_EQ(ZLVoptimize(model), 0);
    int status = 0;
    double obj = 0;
    ZLVgetintattr(model, "Status", &status);
    ZLVgetdblattr(model, "ObjVal", &obj);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_LE(std::fabs(obj - c.optimum), 1e-6 * (1 + std::fabs(c.optimum)));
    ZLVfreemodel(model);
  }
  ZLVfreeenv(env);
  if (found == 0) GTEST_SKIP() << "no Netlib models at " << dir;
}

// Crossover after the barrier, from the interior point and from the initial crossover basis
// (the optimum of the perturbed, partly fixed LP): an optimal basis at the known optimum, also
// where the optimal face is an edge (the barrier stops at its centre).
TEST(Barrier, CrossoverBasisGivesAnOptimalBasis) {
  struct netlibcase {
    const char *name;
    double optimum;
  };
  std::vector<netlibcase> cases = {
      {"afiro", -4.6475314286e+02}, {"adlittle", 2.2549496316e+05}, {"sc50a", -6.4575077059e+01},
      {"blend", -3.0812149846e+01}, {"israel", -8.9664482186e+05},  {"degen2", -1.4351780000e+03},
  };
  const std::string dir = std::string(ZELVON_SHARED_MODELS_DIR) + "/netlib/";
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  auto check = [&](ZLVmodel *model, double optimum, int basis, int presolve) {
    SCOPED_TRACE(::testing::Message() << "CrossoverBasis " << basis << " Presolve " << presolve);
    ZLVenv *menv = ZLVgetenv(model);
    ZLVreset(model, 0);
    ZLVsetintparam(menv, "Method", 2);
    ZLVsetintparam(menv, "Presolve", presolve);
    ZLVsetintparam(menv, "CrossoverBasis", basis);
    ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(menv);
    int status = 0, n = 0;
    double obj = NAN;
    ZLVgetintattr(model, "Status", &status);
    ZLVgetdblattr(model, "ObjVal", &obj);
    ZLVgetintattr(model, "NumVars", &n);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_LE(std::fabs(obj - optimum), 1e-6 * (1 + std::fabs(optimum)));
    std::vector<int> vbasis(static_cast<size_t>(n), 9);
    EXPECT_EQ(ZLVgetintattrarray(model, "VBasis", 0, n, vbasis.data()), 0);
  };
  for (const netlibcase &c : cases) {
    const std::string file = sharedmodelfile(dir, c.name);
    if (file.empty()) continue;
    SCOPED_TRACE(c.name);
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVreadmodel(env, file.c_str(), &model), 0);
    for (int basis : {0, 1}) {
      for (int presolve : {0, -1}) check(model, c.optimum, basis, presolve);
    }
    ZLVfreemodel(model);
  }
  // min x + y + z over x + y + z >= 1, x, y, z >= 0: a face of optima; the crossover basis
  // puts two of the three at zero.
  ZLVmodel *model = nullptr;
  double obj[3] = {1, 1, 1};
  ASSERT_EQ(ZLVnewmodel(env, &model, "face", 3, obj, nullptr, nullptr, nullptr, nullptr), 0);
  const int ind[3] = {0, 1, 2};
  const double one[3] = {1, 1, 1};
  ASSERT_EQ(ZLVaddconstr(model, 3, ind, one, '>', 1.0, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  for (int basis : {0, 1}) {
    check(model, 1.0, basis, 0);
    double x[3] = {NAN, NAN, NAN};
    ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, 3, x), 0);
    int zeros = 0;
    for (double v : x) zeros += std::fabs(v) < 1e-9 ? 1 : 0;
    EXPECT_EQ(zeros, 2) << x[0] << " " << x[1] << " " << x[2];
  }
  ZLVfreemodel(model);
  ZLVfreeenv(env);
}

}  // namespace

// The automatic dual choice by the shape of the LP: tall models (5n < m) are dualized; between
// 2n and 5n rows the equality rows against the free columns decide; wide models keep the primal.
TEST(Barrier, AutomaticDualChoiceFollowsTheShape) {
  struct shapecase {
    const char *name;
    int n, m, equalities, freecols;
    bool exactinf;  // the free columns are bounded by -1e30 and 1e30 exactly
    int choice;
  };
  const std::vector<shapecase> cases = {
      {"tall", 2, 11, 11, 0, false, 1},
      {"wide", 10, 19, 0, 0, false, 0},
      {"m = 5n, no equality", 4, 20, 0, 0, false, 1},
      {"m = 5n, 10 equalities, 5 free", 10, 50, 10, 5, false, 0},
      {"m = 5n, 10 equalities, 6 free", 10, 50, 10, 6, false, 1},
      {"m = 5n, 10 equalities, 6 free at 1e30", 10, 50, 10, 6, true, 1},
      {"m = 2n, one equality", 10, 20, 1, 0, false, 0},
      {"m = 2n, no equality", 10, 20, 0, 0, false, 1},
  };
  for (const shapecase &c : cases) {
    SCOPED_TRACE(c.name);
    zelvon::test::barmodel bm(c.n);
    ZLVmodel *model = bm.model();
    for (int j = 0; j < c.n; ++j) {
      const double lo = j < c.freecols ? (c.exactinf ? -1e30 : -1e100) : 0.0;
      const double up = j < c.freecols ? (c.exactinf ? 1e30 : 1e100) : 10.0;
      ASSERT_EQ(ZLVsetdblattrelement(model, "LB", j, lo), 0);
      ASSERT_EQ(ZLVsetdblattrelement(model, "UB", j, up), 0);
    }
    for (int i = 0; i < c.m; ++i) {
      const int ind[2] = {i % c.n, (i + 1) % c.n};
      const double val[2] = {1.0, 2.0};
      ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, i < c.equalities ? '=' : '<', 1.0, nullptr), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    int choice = -1;
    ASSERT_EQ(zelvon::barpredualauto(model, &choice), 0);
    EXPECT_EQ(choice, c.choice);
  }
}

// A tall LP (7 columns, 40 rows) with its optimum planted at x = 1: an odd cycle of pair rows
// x_j + x_{j+1} <= 2 carries it, and 33 rows of positive coefficients stay slack there. By
// default the barrier solves its dual; every PreDual setting, with and without crossover, ends
// at the optimum with the rows satisfied.
TEST(Barrier, TallModelSolvedThroughItsDual) {
  const int n = 7;
  lpdef tall{"tall", 1, std::vector<double>(n, -1.0), {}, {}, {}, "", {}, {}, ZLV_OPTIMAL,
             -7.0, std::vector<double>(n, 1.0), {}};
  for (int j = 0; j < n; ++j) {
    std::vector<double> row(n, 0.0);
    row[j] = row[(j + 1) % n] = 1.0;
    tall.rows.push_back(row);
    tall.senses += '<';
    tall.rhs.push_back(2.0);
  }
  std::mt19937 rng(20261227);
  std::uniform_real_distribution<double> coef(0.5, 3.0), room(0.5, 2.0);
  for (int r = 0; r < 33; ++r) {
    std::vector<double> row(n, 0.0);
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
      const int j = static_cast<int>((r * 3 + k * 5) % n);
      row[j] += coef(rng);
    }
    for (double v : row) sum += v;
    tall.rows.push_back(row);
    tall.senses += '<';
    tall.rhs.push_back(sum + room(rng));
  }
  {
    barrierrun probe(tall, {{"BarIterLimit", 0}});
    int choice = -1;
    ASSERT_EQ(zelvon::barpredualauto(probe.model(), &choice), 0);
    EXPECT_EQ(choice, 1);
  }
  for (int predual : {-1, 0, 1}) {
    for (int crossover : {0, -1}) {
      SCOPED_TRACE(::testing::Message() << "PreDual " << predual << " Crossover " << crossover);
      barrierrun run(tall, {{"PreDual", predual}, {"Crossover", crossover}, {"Presolve", -1}});
      ASSERT_EQ(run.error(), 0) << run.errormsg();
      ASSERT_EQ(run.status(), ZLV_OPTIMAL);
      EXPECT_NEAR(run.dbl("ObjVal"), -7.0, 1e-7);
      const std::vector<double> x = run.dbls("X", n);
      for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], 1.0, 1e-6) << j;
      for (size_t i = 0; i < tall.rows.size(); ++i) {
        double act = 0;
        for (int j = 0; j < n; ++j) act += tall.rows[i][j] * x[j];
        EXPECT_LE(act, tall.rhs[i] + 1e-6) << i;
      }
      const std::vector<double> pi = run.dbls("Pi", static_cast<int>(tall.rows.size()));
      for (size_t i = 0; i < tall.rows.size(); ++i) {
        const double expected = i < static_cast<size_t>(n) ? -0.5 : 0.0;
        EXPECT_NEAR(pi[i], expected, 1e-6) << i;
      }
    }
  }
}
