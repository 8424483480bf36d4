// The dual simplex through the public interface: a table of classic small LPs with exactly known
// answers (degenerate, cycling-prone, exponential-path, free and upper-bound-only columns, all row
// senses, both objective senses, unbounded and infeasible), each solution checked against the
// optimality conditions; thread counts and seeds that must not change the answer; and an
// ill-conditioned equality system that only extended arithmetic solves accurately.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;
constexpr double TOL = 1e-6;  // relative tolerance of every check below

double reltol(double v) { return TOL * (1.0 + std::fabs(v)); }

// An LP with dense rows, as the caller states it.
struct lpdata {
  int modelsense = 1;  // 1 minimise, -1 maximise
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;

  int numvars() const { return static_cast<int>(obj.size()); }
  int numconstrs() const { return static_cast<int>(rows.size()); }
};

struct lpcase {
  std::string name;
  lpdata lp;
  int status;      // expected final status
  double optimum;  // expected objective when the status is optimal
};

// Test names print the case name, not the bytes of the record.
void PrintTo(const lpcase &c, std::ostream *os) { *os << c.name; }

// The same LP with the other objective sense: max -c x has the optimum -(min c x).
lpcase mirrored(lpcase c) {
  c.name += c.lp.modelsense > 0 ? "AsMax" : "AsMin";
  c.lp.modelsense = -c.lp.modelsense;
  for (double &v : c.lp.obj) v = -v;
  c.optimum = -c.optimum;
  return c;
}

// min x1+2x2+3x3+4x4 s.t. x1+x2+x3+x4 >= 2.5, 0 <= x <= 1. Filling the cheapest columns first
// gives x = (1, 1, 0.5, 0) with 1 + 2 + 1.5 = 4.5; the dual y = 3 of the row prices
// rc = (-2, -1, 0, 1), and 2.5*3 - 2 - 1 = 4.5 proves it. One ratio test flips two bounds.
lpcase boundflipping() {
  return {"BoundFlipping",
          {1, {1, 2, 3, 4}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, 1, 1, 1}}, ">", {2.5}},
          ZLV_OPTIMAL,
          4.5};
}

// Beale's cycling example in the form
//   min -3/4 x1 + 150 x2 - 1/50 x3 + 6 x4
//   s.t. 1/4 x1 -  60 x2 - 1/25 x3 + 9 x4 <= 0
//        1/2 x1 -  90 x2 - 1/50 x3 + 3 x4 <= 0
//                              x3        <= 1,   x >= 0.
// x = (1/25, 0, 1, 0) gives -3/100 - 2/100 = -1/20. Duals of the three rows y = (0, -3/2, -1/20)
// make the reduced costs of x1, x3 zero and those of x2, x4 equal 150 - 135 = 15 and
// 6 + 9/2 = 21/2, both >= 0; b'y = -1/20, so -1/20 is optimal. Both rhs 0 make it degenerate.
lpcase beale() {
  return {"BealeCycling",
          {1,
           {-0.75, 150, -0.02, 6},
           {0, 0, 0, 0},
           {INF, INF, INF, INF},
           {{0.25, -60, -0.04, 9}, {0.5, -90, -0.02, 3}, {0, 0, 1, 0}},
           "<<<",
           {0, 0, 1}},
          ZLV_OPTIMAL,
          -0.05};
}

// Klee-Minty cube of dimension n and base b (rows and columns counted from 0):
//   max sum_j b^(n-1-j) x_j  s.t.  sum_{j<i} 2 b^(i-j) x_j + x_i <= r_i,  x >= 0,
// with r_i = 100^i for b = 10 (n = 3: max 100x1 + 10x2 + x3, x1 <= 1, 20x1 + x2 <= 100,
// 200x1 + 20x2 + x3 <= 10000) and r_i = 5^(i+1) for b = 2, the other classic scaling (n = 3:
// max 4x1 + 2x2 + x3, x1 <= 5, 4x1 + x2 <= 25, 8x1 + 4x2 + x3 <= 125). x = (0, ..., 0, r_{n-1})
// is feasible; the dual y = (0, ..., 0, 1) >= 0 prices column j < n-1 at
// b^(n-1-j) - 2 b^(n-1-j) < 0 (maximisation, column at its lower bound) and has b'y = r_{n-1}.
// So the optimum is r_{n-1}: 10000 and 125 for n = 3, 1e10 for n = 6 with base 10.
lpcase kleeminty(int n, bool base10) {
  lpcase c{std::string("KleeMinty") + std::to_string(n) + (base10 ? "Base10" : "Base2"),
           {-1, {}, {}, {}, {}, "", {}},
           ZLV_OPTIMAL,
           0.0};
  const double base = base10 ? 10.0 : 2.0;
  for (int j = 0; j < n; j++) {
    c.lp.obj.push_back(std::pow(base, n - 1 - j));
    c.lp.lb.push_back(0);
    c.lp.ub.push_back(INF);
  }
  for (int i = 0; i < n; i++) {
    std::vector<double> row(n, 0.0);
    for (int j = 0; j < i; j++) row[j] = 2.0 * std::pow(base, i - j);
    row[i] = 1.0;
    c.lp.rows.push_back(row);
    c.lp.sense += '<';
    c.lp.rhs.push_back(base10 ? std::pow(100.0, i) : std::pow(5.0, i + 1));
  }
  c.optimum = c.lp.rhs.back();
  return c;
}

// Transportation, supplies (15, 25, 40) as '<' rows, demands (15, 30, 35) as '>' rows, costs
//        D1 D2 D3
//   S1    4  6  8
//   S2    6  5  9
//   S3    9  7  7
// Supply 1 equals demand 1, so every basis is degenerate. Plan x11 = 15, x22 = 25, x32 = 5,
// x33 = 35 costs 60 + 125 + 35 + 245 = 465. Potentials u = (-4, -2, 0) (supplies, <= 0) and
// v = (8, 7, 7) (demands, >= 0) satisfy u_i + v_j <= c_ij in all nine cells (tight in 11, 21,
// 22, 32, 33) and give 15(-4) + 25(-2) + 40(0) + 15(8) + 30(7) + 35(7) = 465: the optimum.
lpcase transportation() {
  const double cost[3][3] = {{4, 6, 8}, {6, 5, 9}, {9, 7, 7}};
  const double supply[3] = {15, 25, 40}, demand[3] = {15, 30, 35};
  lpcase c{"DegenerateTransportation", {1, {}, {}, {}, {}, "", {}}, ZLV_OPTIMAL, 465};
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      c.lp.obj.push_back(cost[i][j]);
      c.lp.lb.push_back(0);
      c.lp.ub.push_back(INF);
    }
  }
  for (int i = 0; i < 3; i++) {
    std::vector<double> row(9, 0.0);
    for (int j = 0; j < 3; j++) row[3 * i + j] = 1;
    c.lp.rows.push_back(row);
    c.lp.sense += '<';
    c.lp.rhs.push_back(supply[i]);
  }
  for (int j = 0; j < 3; j++) {
    std::vector<double> row(9, 0.0);
    for (int i = 0; i < 3; i++) row[3 * i + j] = 1;
    c.lp.rows.push_back(row);
    c.lp.sense += '>';
    c.lp.rhs.push_back(demand[j]);
  }
  return c;
}

// 4x4 assignment with '=' rows and costs
//   1 1 3 4 / 1 1 2 3 / 3 4 2 5 / 2 1 1 1.
// The assignment polytope has integral vertices, so the LP optimum is the best permutation; of
// the 24, two cost 5 (identity and 2-1-3-4), the next costs 7. Potentials u = (1, 1, 2, 0),
// v = (0, 0, 0, 1) are below every cost and sum to 5. n positive values in a basis of 2n - 1
// (with one redundant row) make it degenerate; the two optima make it dual degenerate.
lpcase assignment() {
  const double cost[4][4] = {{1, 1, 3, 4}, {1, 1, 2, 3}, {3, 4, 2, 5}, {2, 1, 1, 1}};
  lpcase c{"DegenerateAssignment", {1, {}, {}, {}, {}, "", {}}, ZLV_OPTIMAL, 5};
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      c.lp.obj.push_back(cost[i][j]);
      c.lp.lb.push_back(0);
      c.lp.ub.push_back(1);
    }
  }
  for (int k = 0; k < 8; k++) {
    std::vector<double> row(16, 0.0);
    for (int l = 0; l < 4; l++) row[k < 4 ? 4 * k + l : 4 * l + (k - 4)] = 1;
    c.lp.rows.push_back(row);
    c.lp.sense += '=';
    c.lp.rhs.push_back(1);
  }
  return c;
}

// min x + y - w s.t. x + 2y >= 9, 2x + y + w >= 2; x, y free, w <= 2 with no lower bound.
// x = -3, y = 6, w = 2 is feasible with objective 1. The duals (1/3, 1/3) >= 0 make the reduced
// costs of the free columns zero and give w the reduced cost -4/3 (at its upper bound); the dual
// objective 9/3 + 2/3 + 2(-4/3) = 1 proves the optimum 1.
lpcase freecolumns() {
  return {"FreeAndUpperOnlyColumns",
          {1, {1, 1, -1}, {-INF, -INF, -INF}, {INF, INF, 2}, {{1, 2, 0}, {2, 1, 1}}, ">>", {9, 2}},
          ZLV_OPTIMAL,
          1.0};
}

// min -x1 - x2 s.t. x1 - x2 <= 1, -x1 + x2 <= 1, x >= 0: the ray (1, 1) stays feasible and
// lowers the objective without end.
lpcase unboundedray() {
  return {"Unbounded",
          {1, {-1, -1}, {0, 0}, {INF, INF}, {{1, -1}, {-1, 1}}, "<<", {1, 1}},
          ZLV_UNBOUNDED,
          0.0};
}

// min x1 s.t. x1 - x2 = 0 with both columns free: x1 = x2 = -t for any t.
lpcase unboundedfree() {
  return {"UnboundedFreeColumns",
          {1, {1, 0}, {-INF, -INF}, {INF, INF}, {{1, -1}}, "=", {0}},
          ZLV_UNBOUNDED,
          0.0};
}

// x1 + x2 <= 1 and x1 + x2 >= 3 contradict each other.
lpcase infeasiblerows() {
  return {"InfeasibleRows",
          {1, {1, 1}, {0, 0}, {INF, INF}, {{1, 1}, {1, 1}}, "<>", {1, 3}},
          ZLV_INFEASIBLE,
          0.0};
}

// x1 + x2 + x3 = 4 cannot be met with 0 <= x <= 1.
lpcase infeasiblebounds() {
  return {"InfeasibleBounds",
          {1, {1, -1, 2}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}}, "=", {4}},
          ZLV_INFEASIBLE,
          0.0};
}

// 120 free columns over 20 equality rows, column j in rows j % 20 and (j + 1) % 20: large and
// free enough for the crash of the dual simplex, whose first basis (one turn of columns around
// the rows, an even cycle) is singular. With b = A 1 and c = A^T y for y = (1, ..., 20) every
// feasible point has the objective y^T b = 12 x 210 = 2520.
lpcase crashedcycle() {
  const int m = 20, n = 120;
  lpdata lp;
  lp.modelsense = 1;
  lp.obj.assign(n, 0);
  lp.lb.assign(n, -INF);
  lp.ub.assign(n, INF);
  lp.rows.assign(m, std::vector<double>(n, 0));
  lp.sense.assign(m, '=');
  lp.rhs.assign(m, 0);
  for (int j = 0; j < n; j++) {
    const int r0 = j % m, r1 = (j + 1) % m;
    lp.rows[r0][j] = 1;
    lp.rows[r1][j] = 1;
    lp.obj[j] = (r0 + 1) + (r1 + 1);
    lp.rhs[r0] += 1;
    lp.rhs[r1] += 1;
  }
  return {"CrashedSingularCycle", lp, ZLV_OPTIMAL, 2520.0};
}

// A covering LP with positive costs and nonnegative columns, so bounded: 33 binaries-as-[0, 1]
// columns, four columns without upper bounds (x33 >= 2) that pay 250 per unit for the capacity
// rows 1 and 3, equalities that fix or link single columns. At the slack start the dual simplex
// meets leaving rows whose breakpoints tie with drops 2, 8/3 and 10/3 against an infeasibility
// of 8, next to the slack of a capacity row (no upper bound) at the same breakpoint: the drops
// meet the infeasibility only up to round-off, and a column without an upper bound must never be
// flipped for it (that run ended "Unbounded"). Optimum 670: x1 = x2 = 1 (30), x33 = 2 (500), row
// 8 cheapest through x15 = x17 = 1 (50), row 9 through x16 = x28 = x29 = 1 (90).
lpcase tiedflipsums() {
  lpdata lp;
  lp.modelsense = 1;
  lp.obj = {30, 15, 15, 25, 30, 10, 25, 15, 30, 10, 10, 25, 10, 15, 15, 25, 30, 25, 5, 15, 15, 5, 20, 25, 15, 15, 25, 15, 30, 30, 25, 5, 30, 250, 250, 250, 250};
  lp.lb = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  lp.ub = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, INF, INF, INF, INF};
  const std::vector<std::vector<std::pair<int, double>>> terms = {
      {{33, -25}},
      {{3, 25}, {4, 30}, {5, 10}, {34, -25}},
      {{35, -25}},
      {{6, 25}, {7, 15}, {8, 30}, {36, -25}},
      {{36, -25}},
      {{1, 1}},
      {{2, 1}},
      {{0, -1}, {4, 1}},
      {{3, -1}, {6, -1}, {15, -1}},
      {{4, -1}, {8, -1}, {16, -1}},
      {{15, 1}, {17, -1}},
      {{18, -1}},
      {{19, -1}},
      {{20, -1}},
      {{21, -1}},
      {{22, -1}},
      {{23, -1}},
      {{24, -1}},
      {{25, -1}},
      {{26, -1}},
      {{27, -1}},
      {{16, 1}, {28, -1}},
      {{9, 1}},
      {{10, 1}},
      {{11, 1}},
      {{12, 1}},
      {{13, 1}},
      {{14, 1}},
      {{23, 1}},
      {{25, 1}},
      {{26, 1}},
      {{27, 1}},
      {{28, 1}, {29, -1}},
      {{30, -1}},
      {{31, -1}},
      {{32, -1}},
  };
  lp.sense = "<<<<<===============================";
  lp.rhs = {0, 0, 0, 0, 0, 1, 1, 0, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const int n = static_cast<int>(lp.obj.size());
  for (const auto &row : terms) {
    lp.rows.emplace_back(n, 0.0);
    for (const auto &[j, v] : row) lp.rows.back()[j] = v;
  }
  return {"TiedFlipSums", lp, ZLV_OPTIMAL, 670.0};
}

std::vector<lpcase> classiccases() {
  std::vector<lpcase> base = {
      boundflipping(),    beale(),          kleeminty(3, true), kleeminty(3, false),
      kleeminty(6, true), transportation(), assignment(),       freecolumns(),
      unboundedray(),     unboundedfree(),  infeasiblerows(),   infeasiblebounds(),
      crashedcycle(),     tiedflipsums()};
  std::vector<lpcase> all;
  for (const lpcase &c : base) {
    all.push_back(c);
    all.push_back(mirrored(c));
  }
  return all;
}

// What one solve left behind.
struct lpresult {
  int rc = -1;
  int status = 0;
  double objval = 0, itercount = 0;
  std::vector<double> x, slack, pi, redcost;
  std::vector<int> vbasis, cbasis;
};

// A started, silent environment and the routines that load and solve an LP through it.
class spxapifixture : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;

  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override { ZLVfreeenv(env); }

  // Loads the LP into a new model: columns first, then the rows in sparse form.
  ZLVmodel *load(const lpdata &lp) {
    ZLVmodel *model = nullptr;
    std::vector<double> obj = lp.obj, lb = lp.lb, ub = lp.ub;
    EXPECT_EQ(ZLVnewmodel(env, &model, "dual", lp.numvars(), obj.data(), lb.data(), ub.data(),
                          nullptr, nullptr),
              0);
    if (model == nullptr) return nullptr;
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (const auto &row : lp.rows) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int j = 0; j < lp.numvars(); j++) {
        if (row[j] == 0) continue;
        ind.push_back(j);
        val.push_back(row[j]);
      }
    }
    EXPECT_EQ(ZLVaddconstrs(model, lp.numconstrs(), static_cast<int>(ind.size()), beg.data(),
                            ind.data(), val.data(), lp.sense.data(), lp.rhs.data(), nullptr),
              0);
    EXPECT_EQ(ZLVsetintattr(model, "ModelSense", lp.modelsense), 0);
    EXPECT_EQ(ZLVupdatemodel(model), 0);
    return model;
  }

  // Dual simplex without presolve; infeasible and unbounded stay apart (no dual reductions,
  // certificates requested).
  static void setsolveparams(ZLVmodel *model, int threads, int seed, int quad) {
    ZLVenv *menv = ZLVgetenv(model);
    ASSERT_NE(menv, nullptr);
    ASSERT_EQ(ZLVsetintparam(menv, "Method", 1), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "DualReductions", 0), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "InfUnbdInfo", 1), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "Threads", threads), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "Seed", seed), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "Quad", quad), 0);
  }

  // Solves a fresh copy of the LP and reads status, objective, iterations and, when optimal,
  // the primal and dual values and the basis.
  // Integer parameters set after the defaults above (e.g. Method 0 for the primal simplex).
  std::vector<std::pair<const char *, int>> extra;

  lpresult solve(const lpdata &lp, int threads = 1, int seed = 0, int quad = -1) {
    lpresult r;
    ZLVmodel *model = load(lp);
    if (model == nullptr) return r;
    setsolveparams(model, threads, seed, quad);
    for (const auto &[name, value] : extra) {
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(model), name, value), 0) << name;
    }
    r.rc = ZLVoptimize(model);
    EXPECT_EQ(r.rc, 0) << ZLVgetmerrormsg(model);
    if (r.rc == 0) {
      EXPECT_EQ(ZLVgetintattr(model, "Status", &r.status), 0);
      EXPECT_EQ(ZLVgetdblattr(model, "IterCount", &r.itercount), 0);
    }
    if (r.rc == 0 && r.status == ZLV_OPTIMAL) {
      const int n = lp.numvars(), m = lp.numconstrs();
      r.x.resize(n);
      r.redcost.resize(n);
      r.vbasis.resize(n);
      r.slack.resize(m);
      r.pi.resize(m);
      r.cbasis.resize(m);
      EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &r.objval), 0);
      EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, n, r.x.data()), 0);
      EXPECT_EQ(ZLVgetdblattrarray(model, "RC", 0, n, r.redcost.data()), 0);
      EXPECT_EQ(ZLVgetintattrarray(model, "VBasis", 0, n, r.vbasis.data()), 0);
      EXPECT_EQ(ZLVgetdblattrarray(model, "Slack", 0, m, r.slack.data()), 0);
      EXPECT_EQ(ZLVgetdblattrarray(model, "Pi", 0, m, r.pi.data()), 0);
      EXPECT_EQ(ZLVgetintattrarray(model, "CBasis", 0, m, r.cbasis.data()), 0);
    }
    EXPECT_EQ(ZLVfreemodel(model), 0);
    return r;
  }
};

// Optimality conditions of an optimal answer in the caller's form, where RC = c - A'Pi and
// Slack = rhs - Ax for every row sense: primal feasibility, the signs of RC and Pi by basis
// status, row sense and objective sense, complementary slackness, and strong duality
// c'x = b'Pi + sum_j RC_j * (the bound its sign points at).
void checkkkt(const lpdata &lp, const lpresult &r) {
  const int n = lp.numvars(), m = lp.numconstrs();
  const double s = lp.modelsense;
  ASSERT_EQ(static_cast<int>(r.x.size()), n);

  long double primalobj = 0;
  for (int j = 0; j < n; j++) primalobj += static_cast<long double>(lp.obj[j]) * r.x[j];
  EXPECT_NEAR(static_cast<double>(primalobj), r.objval, reltol(r.objval)) << "c'x vs ObjVal";

  int basic = 0;
  for (int j = 0; j < n; j++) {
    SCOPED_TRACE("column " + std::to_string(j));
    const double x = r.x[j], d = r.redcost[j];
    if (lp.lb[j] > -INF) {
      EXPECT_GE(x, lp.lb[j] - reltol(lp.lb[j]));
    }
    if (lp.ub[j] < INF) {
      EXPECT_LE(x, lp.ub[j] + reltol(lp.ub[j]));
    }
    // Reduced costs are compared relative to the size of the terms they come from.
    long double apij = 0, size = std::fabs(lp.obj[j]);
    for (int i = 0; i < m; i++) {
      apij += static_cast<long double>(lp.rows[i][j]) * r.pi[i];
      size += std::fabs(static_cast<long double>(lp.rows[i][j]) * r.pi[i]);
    }
    const double dtol = TOL * (1.0 + static_cast<double>(size));
    EXPECT_NEAR(d, static_cast<double>(lp.obj[j] - apij), dtol) << "RC = c - A'Pi";
    switch (r.vbasis[j]) {
      case 0:
        basic++;
        EXPECT_NEAR(d, 0.0, dtol);
        break;
      case -1:
        ASSERT_GT(lp.lb[j], -INF) << "nonbasic at an infinite lower bound";
        EXPECT_NEAR(x, lp.lb[j], reltol(lp.lb[j]));
        EXPECT_GE(s * d, -dtol);
        break;
      case -2:
        ASSERT_LT(lp.ub[j], INF) << "nonbasic at an infinite upper bound";
        EXPECT_NEAR(x, lp.ub[j], reltol(lp.ub[j]));
        EXPECT_LE(s * d, dtol);
        break;
      case -3:
        EXPECT_NEAR(d, 0.0, dtol);
        break;
      default:
        ADD_FAILURE() << "VBasis " << r.vbasis[j];
    }
    // A nonzero reduced cost holds the column at the bound it points at.
    if (s * d > dtol) {
      EXPECT_NEAR(x, lp.lb[j], reltol(lp.lb[j]));
    }
    if (s * d < -dtol) {
      EXPECT_NEAR(x, lp.ub[j], reltol(lp.ub[j]));
    }
  }

  long double dualobj = 0;
  for (int i = 0; i < m; i++) {
    SCOPED_TRACE("row " + std::to_string(i));
    long double ax = 0;
    for (int j = 0; j < n; j++) ax += static_cast<long double>(lp.rows[i][j]) * r.x[j];
    const double activity = static_cast<double>(ax), b = lp.rhs[i], y = r.pi[i];
    EXPECT_NEAR(r.slack[i], b - activity, reltol(b)) << "Slack = rhs - Ax";
    switch (lp.sense[i]) {
      case '<':
        EXPECT_LE(activity, b + reltol(b));
        EXPECT_LE(s * y, TOL);
        break;
      case '>':
        EXPECT_GE(activity, b - reltol(b));
        EXPECT_GE(s * y, -TOL);
        break;
      default:
        EXPECT_NEAR(activity, b, reltol(b));
    }
    if (r.cbasis[i] == 0) {
      basic++;
      EXPECT_NEAR(y, 0.0, TOL);
    } else {
      EXPECT_EQ(r.cbasis[i], -1);
      EXPECT_NEAR(activity, b, reltol(b)) << "nonbasic row not tight";
    }
    EXPECT_NEAR(y * (b - activity), 0.0, reltol(b)) << "complementary slackness";
    dualobj += static_cast<long double>(b) * y;
  }
  EXPECT_EQ(basic, m) << "basic variables";

  for (int j = 0; j < n; j++) {
    const double d = r.redcost[j];
    if (std::fabs(d) <= TOL) {
      dualobj += static_cast<long double>(d) * r.x[j];
      continue;
    }
    const double bound = s * d > 0 ? lp.lb[j] : lp.ub[j];
    ASSERT_LT(std::fabs(bound), INF) << "reduced cost of column " << j << " points at no bound";
    dualobj += static_cast<long double>(d) * bound;
  }
  EXPECT_NEAR(static_cast<double>(dualobj), r.objval, reltol(r.objval)) << "strong duality";
}

class DualSimplexTest : public spxapifixture, public ::testing::WithParamInterface<lpcase> {};

TEST_P(DualSimplexTest, ReachesTheKnownAnswer) {
  const lpcase &c = GetParam();
  const lpresult r = solve(c.lp);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.status, c.status);
  if (c.status != ZLV_OPTIMAL) return;
  EXPECT_NEAR(r.objval, c.optimum, reltol(c.optimum));
  checkkkt(c.lp, r);
}

TEST_P(DualSimplexTest, ThreadCountKeepsTheAnswer) {
  const lpcase &c = GetParam();
  const lpresult one = solve(c.lp, 1);
  ASSERT_EQ(one.rc, 0);
  for (int threads : {4, 8}) {
    SCOPED_TRACE(threads);
    const lpresult many = solve(c.lp, threads);
    ASSERT_EQ(many.rc, 0);
    ASSERT_EQ(many.status, one.status);
    if (c.status != ZLV_OPTIMAL) continue;
    EXPECT_NEAR(many.objval, one.objval, reltol(one.objval));
    checkkkt(c.lp, many);
  }
}

TEST_P(DualSimplexTest, SameSeedRepeatsBitForBit) {
  const lpcase &c = GetParam();
  const lpresult first = solve(c.lp, 1, 7), second = solve(c.lp, 1, 7);
  ASSERT_EQ(first.rc, 0);
  ASSERT_EQ(second.rc, 0);
  EXPECT_EQ(second.status, first.status);
  EXPECT_EQ(std::memcmp(&second.itercount, &first.itercount, sizeof(double)), 0)
      << first.itercount << " vs " << second.itercount;
  EXPECT_EQ(std::memcmp(&second.objval, &first.objval, sizeof(double)), 0)
      << first.objval << " vs " << second.objval;
}

// The primal simplex reaches the same answers under every pricing rule (automatic, partial
// without weights, steepest edge, devex, steepest edge with unit start) and every
// partial-pricing mode.
TEST_P(DualSimplexTest, PrimalSimplexReachesTheKnownAnswer) {
  const lpcase &c = GetParam();
  for (int pricing : {-1, 0, 1, 2, 3}) {
    for (int partial : {0, 1, 2}) {
      SCOPED_TRACE(::testing::Message()
                   << "SimplexPricing " << pricing << ", partial mode " << partial);
      extra = {{"Method", 0}, {"SimplexPricing", pricing}, {"ZELV_PAR_PRIMALPARTIAL", partial}};
      const lpresult r = solve(c.lp);
      ASSERT_EQ(r.rc, 0);
      ASSERT_EQ(r.status, c.status);
      if (c.status != ZLV_OPTIMAL) continue;
      EXPECT_NEAR(r.objval, c.optimum, reltol(c.optimum));
      checkkkt(c.lp, r);
    }
  }
  extra.clear();
}

// Without scaling both methods reach the same answers, with the same optimality conditions.
TEST_P(DualSimplexTest, UnscaledSolvesReachTheKnownAnswer) {
  const lpcase &c = GetParam();
  for (int method : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "Method " << method);
    extra = {{"Method", method}, {"ScaleFlag", 0}};
    const lpresult r = solve(c.lp);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.status, c.status);
    if (c.status != ZLV_OPTIMAL) continue;
    EXPECT_NEAR(r.objval, c.optimum, reltol(c.optimum));
    checkkkt(c.lp, r);
  }
  extra.clear();
}

INSTANTIATE_TEST_SUITE_P(Classic, DualSimplexTest, ::testing::ValuesIn(classiccases()),
                         [](const ::testing::TestParamInfo<lpcase> &info) {
                           return info.param.name;
                         });

// A transportation LP of 20 supplies and 40 demands with integral costs over its 0/1 matrix, so
// that ratio-test breakpoints tie all the time, and finite capacities, so that bounds flip. The
// costs are planted: potentials u_i <= 0 (supply rows, '<') and v_j >= 0 (demand rows, '>'), a
// northwest-corner plan x, c_ij = u_i + v_j on the plan's cells and u_i + v_j + r_ij, r_ij in
// {0, 1, 2, 3}, elsewhere. Every reduced cost c_ij - u_i - v_j is then >= 0 and zero where x is
// positive, so x is optimal and its cost c'x is the optimum.
struct plantedlp {
  lpdata lp;
  double optimum = 0;
};

plantedlp plantedtransportation() {
  constexpr int S = 20, D = 40;
  uint32_t state = 12345;
  auto next = [&](uint32_t k) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % k;
  };
  std::vector<double> supply(S), demand(D), u(S), v(D);
  double total = 0;
  for (int i = 0; i < S; i++) {
    supply[i] = 10 + next(30);
    total += supply[i];
    u[i] = -static_cast<double>(next(10));
  }
  double left = total;
  for (int j = 0; j < D; j++) {
    demand[j] = j + 1 < D ? std::min(left, 1.0 + next(2 * total / D)) : left;
    left -= demand[j];
    v[j] = 10 + next(10);
  }
  std::vector<std::vector<double>> x(S, std::vector<double>(D, 0.0));
  std::vector<double> s = supply, d = demand;
  for (int i = 0, j = 0; i < S && j < D;) {
    const double q = std::min(s[i], d[j]);
    x[i][j] = q;
    s[i] -= q;
    d[j] -= q;
    if (s[i] == 0) {
      i++;
    } else {
      j++;
    }
  }
  plantedlp p;
  lpdata &lp = p.lp;
  for (int i = 0; i < S; i++) {
    for (int j = 0; j < D; j++) {
      const double c = u[i] + v[j] + (x[i][j] > 0 ? 0 : next(4));
      lp.obj.push_back(c);
      lp.lb.push_back(0);
      lp.ub.push_back(std::max(x[i][j], 5.0 + next(20)));
      p.optimum += c * x[i][j];
    }
  }
  for (int i = 0; i < S; i++) {
    std::vector<double> row(S * D, 0.0);
    for (int j = 0; j < D; j++) row[i * D + j] = 1;
    lp.rows.push_back(row);
    lp.sense += '<';
    lp.rhs.push_back(supply[i]);
  }
  for (int j = 0; j < D; j++) {
    std::vector<double> row(S * D, 0.0);
    for (int i = 0; i < S; i++) row[i * D + j] = 1;
    lp.rows.push_back(row);
    lp.sense += '>';
    lp.rhs.push_back(demand[j]);
  }
  return p;
}

// The pricing tasks split the pivot row by column blocks (one block at Threads 1, up to eight
// otherwise); tied breakpoints and the sums of flipped bounds must not follow that layout: every
// thread count takes the pivots of Threads 1 (the same iterations, the same optimal basis).
class TiedPivotsTest : public spxapifixture {};

TEST_F(TiedPivotsTest, ThreadCountTakesThePivotsOfOneThread) {
  const plantedlp p = plantedtransportation();
  const lpresult one = solve(p.lp, 1);
  ASSERT_EQ(one.rc, 0);
  ASSERT_EQ(one.status, ZLV_OPTIMAL);
  EXPECT_NEAR(one.objval, p.optimum, reltol(p.optimum));
  checkkkt(p.lp, one);
  for (int threads : {0, 2, 8}) {
    SCOPED_TRACE(::testing::Message() << "Threads " << threads);
    const lpresult many = solve(p.lp, threads);
    ASSERT_EQ(many.rc, 0);
    ASSERT_EQ(many.status, ZLV_OPTIMAL);
    EXPECT_NEAR(many.objval, p.optimum, reltol(p.optimum));
    EXPECT_EQ(many.itercount, one.itercount);
    EXPECT_EQ(many.vbasis, one.vbasis);
    EXPECT_EQ(many.cbasis, one.cbasis);
  }
}

// A_ij = binomial(i + j, i), i, j = 0..n-1, is the symmetric Pascal matrix: determinant 1, so
// A x = A 1 has the unique solution x = 1, but its condition number grows like 16^n (n = 14:
// about 4e14 in the infinity norm). min sum x over A x = b with x free has the single feasible
// point x = 1 and objective n; every column is basic there, so x is B^-1 b as the factor gives
// it. Double arithmetic loses about cond * 1e-16 of x, extended about cond * 5e-20. (With x >= 0
// instead, points other than x = 1 lie within the feasibility tolerance of the system.)
class PascalSystemTest : public spxapifixture {
 protected:
  static constexpr int N = 14;

  static lpdata pascal() {
    lpdata lp;
    std::vector<std::vector<double>> a(N, std::vector<double>(N));
    for (int i = 0; i < N; i++) {
      for (int j = 0; j < N; j++) a[i][j] = i == 0 || j == 0 ? 1 : a[i - 1][j] + a[i][j - 1];
    }
    for (int j = 0; j < N; j++) {
      lp.obj.push_back(1);
      lp.lb.push_back(-INF);
      lp.ub.push_back(INF);
    }
    for (int i = 0; i < N; i++) {
      double b = 0;  // integer sums below 2^53: exact
      for (int j = 0; j < N; j++) b += a[i][j];
      lp.rows.push_back(a[i]);
      lp.sense += '=';
      lp.rhs.push_back(b);
    }
    return lp;
  }

  // Largest deviation |x_j - 1|, or infinity when the solve gave no optimal answer.
  static long double error(const lpresult &r) {
    if (r.rc != 0 || r.status != ZLV_OPTIMAL) return INFINITY;
    long double worst = 0;
    for (double x : r.x) worst = std::fmax(worst, std::fabs(static_cast<long double>(x) - 1.0L));
    return worst;
  }

  // Largest row residual |A x - b|, evaluated in extended arithmetic.
  static long double residual(const lpdata &lp, const lpresult &r) {
    if (r.rc != 0 || r.status != ZLV_OPTIMAL) return INFINITY;
    long double worst = 0;
    for (int i = 0; i < lp.numconstrs(); i++) {
      long double ax = 0;
      for (int j = 0; j < lp.numvars(); j++) ax += static_cast<long double>(lp.rows[i][j]) * r.x[j];
      worst = std::fmax(worst, std::fabs(ax - lp.rhs[i]));
    }
    return worst;
  }
};

TEST_F(PascalSystemTest, ExtendedArithmeticIsVisiblyMoreAccurate) {
  const lpdata lp = pascal();
  const lpresult dbl = solve(lp, 1, 0, 0), ext = solve(lp, 1, 0, 1);
  ASSERT_EQ(ext.rc, 0);
  ASSERT_EQ(ext.status, ZLV_OPTIMAL);
  const long double dblerr = error(dbl), exterr = error(ext);
  SCOPED_TRACE(::testing::Message() << "|x-1| double " << static_cast<double>(dblerr)
                                    << ", extended " << static_cast<double>(exterr)
                                    << "; |Ax-b| double " << static_cast<double>(residual(lp, dbl))
                                    << ", extended " << static_cast<double>(residual(lp, ext)));
  EXPECT_LT(exterr, 1e-3L);        // about cond * 5e-20 = 2e-5 expected
  if (std::isinf(dblerr)) return;  // double failed where extended succeeded
  // Both answered. A pivot order in which every factor entry stays an integer lets double hit
  // x = 1 exactly; then extended must be exact too. Otherwise extended must win tenfold.
  if (dblerr == 0) {
    EXPECT_EQ(exterr, 0.0L);
  } else {
    EXPECT_LE(10 * exterr, dblerr);
  }
}

}  // namespace
}  // namespace zelvon::test
