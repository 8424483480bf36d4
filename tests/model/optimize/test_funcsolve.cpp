// Models with univariate nonlinear functions solved to their global optima through the
// branch-and-cut search: each function row is relaxed by approximation rows that follow the
// node's bounds, violated rows are split on their argument. Every optimum here is worked by hand
// (calculus on one variable, or enumeration of the integer points); the best bound must never
// pass it.
#include <cmath>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "globalsolve.h"
#include "nonlinear/expr/nlexpr.h"

namespace zelvon::test {
namespace {

class FuncSolve;

struct fcase {
  const char *what;
  double optimum;  // of the minimisation
  std::function<ZLVmodel *(FuncSolve *)> build;
};

// An expression in array form, root first: opcodes, data and parents.
struct nlform {
  std::vector<int> op;
  std::vector<double> data;
  std::vector<int> parent;
  int add(int opcode, double value, int par) {
    op.push_back(opcode);
    data.push_back(value);
    parent.push_back(par);
    return static_cast<int>(op.size()) - 1;
  }
};

class FuncSolve : public globalsolvefixture {
 public:
  // y = f(x) for a unary operator f, as the nonlinear constraint y - f(x) = 0; for NLOP_POW
  // f(x) = x^a.
  static void funcrow(ZLVmodel *m, int opcode, int x, int y, double a = 0.0) {
    nlform e;
    const int root = e.add(NLOP_MINUS, 0, -1);
    e.add(NLOP_VARIABLE, y, root);
    const int f = e.add(opcode, 0, root);
    e.add(NLOP_VARIABLE, x, f);
    if (opcode == NLOP_POW) e.add(NLOP_CONSTANT, a, f);
    ASSERT_EQ(ZLVaddnlconstr(m, static_cast<int>(e.op.size()), e.op.data(), e.data.data(),
                             e.parent.data(), '=', 0.0, nullptr),
              0);
  }
};

std::vector<fcase> functable() {
  return {
      // exp(x) - 2x is smallest at x = ln 2.
      {"min exp(x) - 2x on [0.1, 4]", 2.0 - 2.0 * std::log(2.0),
       [](FuncSolve *t) {
         const double obj[] = {-2, 1}, lb[] = {0.1, -10}, ub[] = {4, 100};
         ZLVmodel *m = t->model(2, obj, lb, ub, nullptr);
         FuncSolve::funcrow(m, NLOP_EXP, 0, 1);
         return m;
       }},
      // sin has its minimum -1 at 3 pi / 2 inside [0, 6].
      {"min sin(x) on [0, 6]", -1.0,
       [](FuncSolve *t) {
         const double obj[] = {0, 1}, lb[] = {0, -2}, ub[] = {6, 2};
         ZLVmodel *m = t->model(2, obj, lb, ub, nullptr);
         FuncSolve::funcrow(m, NLOP_SIN, 0, 1);
         return m;
       }},
      // log(x) - x / 2 is largest at x = 2.
      {"max log(x) - x/2 on [0.1, 10]", -(std::log(2.0) - 1.0),
       [](FuncSolve *t) {
         const double obj[] = {0.5, -1}, lb[] = {0.1, -10}, ub[] = {10, 10};
         ZLVmodel *m = t->model(2, obj, lb, ub, nullptr);
         FuncSolve::funcrow(m, NLOP_LOG, 0, 1);
         return m;
       }},
      // An integer argument: exp(x) - 2.7x over x in {0, ..., 5} is smallest at x = 1.
      {"min exp(x) - 2.7x, x integer in [0, 5]", std::exp(1.0) - 2.7,
       [](FuncSolve *t) {
         const double obj[] = {-2.7, 1}, lb[] = {0, -10}, ub[] = {5, 200};
         const char vt[] = {'I', 'C'};
         ZLVmodel *m = t->model(2, obj, lb, ub, vt);
         FuncSolve::funcrow(m, NLOP_EXP, 0, 1);
         return m;
       }},
      // A bound of the result rounds an integer argument up: log(x) >= 1.5 leaves x >= e^1.5,
      // so x = 5 is the least integer argument and log 5 the least result.
      {"min log(x) with log(x) >= 1.5, x integer in [1, 10]", std::log(5.0),
       [](FuncSolve *t) {
         const double obj[] = {0, 1}, lb[] = {1, 1.5}, ub[] = {10, 10};
         const char vt[] = {'I', 'C'};
         ZLVmodel *m = t->model(2, obj, lb, ub, vt);
         FuncSolve::funcrow(m, NLOP_LOG, 0, 1);
         return m;
       }},
      // The bound of the result limits the argument: exp(x) <= 5 gives x <= ln 5.
      {"max x with exp(x) <= 5", -std::log(5.0),
       [](FuncSolve *t) {
         const double obj[] = {-1, 0}, lb[] = {-3, 0}, ub[] = {3, 5};
         ZLVmodel *m = t->model(2, obj, lb, ub, nullptr);
         FuncSolve::funcrow(m, NLOP_EXP, 0, 1);
         return m;
       }},
      // A function of a square: max x with y = x^2 and exp(y) + x <= e + 1 ends at x = 1 (the
      // left side grows with x). Reduced costs of the root once fixed bounds that cut it off.
      {"max x with exp(x^2) + x <= e + 1", -1.0,
       [](FuncSolve *t) {
         const double obj[] = {-1, 0}, lb[] = {0, -10}, ub[] = {2, 10};
         ZLVmodel *m = t->model(2, obj, lb, ub, nullptr);
         FuncSolve::qc(m, {1}, {1}, {0}, {0}, {-1}, '=', 0.0);
         nlform e;
         const int root = e.add(NLOP_PLUS, 0, -1);
         e.add(NLOP_VARIABLE, 1, e.add(NLOP_EXP, 0, root));
         e.add(NLOP_VARIABLE, 0, root);
         EXPECT_EQ(ZLVaddnlconstr(m, static_cast<int>(e.op.size()), e.op.data(), e.data.data(),
                                  e.parent.data(), '<', std::exp(1.0) + 1, nullptr),
                   0);
         return m;
       }},
      // sqrt(x) + sqrt(y) >= 2 is not convex; x + y is smallest at x = y = 1.
      {"min x + y with sqrt(x) + sqrt(y) >= 2", 2.0,
       [](FuncSolve *t) {
         const double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {4, 4};
         ZLVmodel *m = t->model(2, obj, lb, ub, nullptr);
         nlform e;
         const int root = e.add(NLOP_PLUS, 0, -1);
         for (int j = 0; j < 2; ++j) e.add(NLOP_VARIABLE, j, e.add(NLOP_SQRT, 0, root));
         EXPECT_EQ(ZLVaddnlconstr(m, static_cast<int>(e.op.size()), e.op.data(), e.data.data(),
                                  e.parent.data(), '>', 2.0, nullptr),
                   0);
         return m;
       }},
      // Water filling: max sum log(1 + c_i x_i) over sum x_i <= 3 with c = 1, 2, 3 (the optimum
      // from the optimality conditions, waterfilling() below).
      {"water filling with three logarithms", 0.0,
       [](FuncSolve *t) {
         const double obj[] = {0, 0, 0, -1, -1, -1}, lb[] = {0, 0, 0, -10, -10, -10},
                      ub[] = {4, 4, 4, 10, 10, 10};
         ZLVmodel *m = t->model(6, obj, lb, ub, nullptr);
         for (int i = 0; i < 3; ++i) {
           // y_i = log(1 + (i + 1) x_i)
           nlform e;
           const int root = e.add(NLOP_MINUS, 0, -1);
           e.add(NLOP_VARIABLE, 3 + i, root);
           const int f = e.add(NLOP_LOG, 0, root);
           const int sum = e.add(NLOP_PLUS, 0, f);
           e.add(NLOP_CONSTANT, 1, sum);
           const int prod = e.add(NLOP_MULTIPLY, 0, sum);
           e.add(NLOP_CONSTANT, i + 1, prod);
           e.add(NLOP_VARIABLE, i, prod);
           EXPECT_EQ(ZLVaddnlconstr(m, static_cast<int>(e.op.size()), e.op.data(), e.data.data(),
                                    e.parent.data(), '=', 0.0, nullptr),
                     0);
         }
         FuncSolve::row(m, {0, 1, 2}, {1, 1, 1}, '<', 3);
         return m;
       }},
      // A steep function: exp(x) - 1e4 x is smallest at x = ln(1e4); beyond x = 11.5 the slope
      // of exp passes 1e5.
      {"min exp(x) - 1e4 x on [0, 14]", 1e4 - 1e4 * std::log(1e4),
       [](FuncSolve *t) {
         const double obj[] = {-1e4, 1}, lb[] = {0, 0}, ub[] = {14, 1e7};
         ZLVmodel *m = t->model(2, obj, lb, ub, nullptr);
         FuncSolve::funcrow(m, NLOP_EXP, 0, 1);
         return m;
       }},
      // An integer argument of a logarithm: 0.3 x - log(x) over x in {1, ..., 10} is smallest at
      // x = 3 (0.9 - ln 3 against 1.2 - ln 4 at x = 4).
      {"min 0.3x - log(x), x integer in [1, 10]", 0.9 - std::log(3.0),
       [](FuncSolve *t) {
         const double obj[] = {0.3, -1}, lb[] = {1, -10}, ub[] = {10, 10};
         const char vt[] = {'I', 'C'};
         ZLVmodel *m = t->model(2, obj, lb, ub, vt);
         FuncSolve::funcrow(m, NLOP_LOG, 0, 1);
         return m;
       }},
      // The argument ends fixed by branching on an integer: y = exp(x) <= 60 with x integer in
      // [0, 5] leaves x = 4 at most, and y is then exp(4) exactly.
      {"max exp(x) <= 60, x integer", -std::exp(4.0),
       [](FuncSolve *t) {
         const double obj[] = {0, -1}, lb[] = {0, 0}, ub[] = {5, 1000};
         const char vt[] = {'I', 'C'};
         ZLVmodel *m = t->model(2, obj, lb, ub, vt);
         FuncSolve::funcrow(m, NLOP_EXP, 0, 1);
         FuncSolve::row(m, {1}, {1.0}, '<', 60.0);
         return m;
       }},
      // A chain: y = exp(x), z = exp(y) (up to exp(exp(3)), far beyond 1e6) and w = log(z),
      // so w = exp(x); exp(x) - 5x is smallest at x = ln 5.
      {"min log(exp(exp(x))) - 5x on [0, 3]", 5.0 - 5.0 * std::log(5.0),
       [](FuncSolve *t) {
         const double obj[] = {-5, 0, 0, 1}, lb[] = {0, 0, 0, -100}, ub[] = {3, 100, 1e10, 100};
         ZLVmodel *m = t->model(4, obj, lb, ub, nullptr);
         FuncSolve::funcrow(m, NLOP_EXP, 0, 1);
         FuncSolve::funcrow(m, NLOP_EXP, 1, 2);
         FuncSolve::funcrow(m, NLOP_LOG, 2, 3);
         return m;
       }},
  };
}

// The water-filling optimum: levels x_i = max(0, 1/mu - 1/c_i) summing to 3, found by bisection
// on mu.
double waterfilling() {
  const double c[] = {1, 2, 3};
  double lo = 1e-9, hi = 3;
  for (int k = 0; k < 200; ++k) {
    const double mu = 0.5 * (lo + hi);
    double s = 0;
    for (double ci : c) s += std::max(0.0, 1 / mu - 1 / ci);
    (s > 3 ? lo : hi) = mu;
  }
  double v = 0;
  for (double ci : c) v += std::log(1 + ci * std::max(0.0, 1 / lo - 1 / ci));
  return -v;
}

// Solves every case of the table with the thread counts given (0: the default), checking the
// optimum, the bound and the violation.
void solvetable(FuncSolve *t, const std::vector<int> &threadcounts) {
  for (int threads : threadcounts) {
    for (fcase c : functable()) {
      if (std::string(c.what).rfind("water", 0) == 0) c.optimum = waterfilling();
      SCOPED_TRACE(std::string(c.what) + " threads " + std::to_string(threads));
      ZLVmodel *m = c.build(t);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "OutputFlag", 0), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", threads), 0);
      ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(ZLVgetenv(m));
      int status = 0;
      ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
      EXPECT_EQ(status, ZLV_OPTIMAL);
      double obj = 0, bound = 0, vio = 1;
      int sense = 1;
      ASSERT_EQ(ZLVgetintattr(m, "ModelSense", &sense), 0);
      ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
      ASSERT_EQ(ZLVgetdblattr(m, "ObjBound", &bound), 0);
      EXPECT_NEAR(sense * obj, c.optimum, 1e-4 * (1 + std::fabs(c.optimum)));
      // Nodes within MIPGap of the incumbent leave the tree, and the bound then reads the
      // incumbent's value: it may pass the optimum by the gap, never by more.
      EXPECT_LE(sense * bound, c.optimum + 1e-4 * (1 + std::fabs(c.optimum)));
      ASSERT_EQ(ZLVgetdblattr(m, "MaxVio", &vio), 0);
      EXPECT_LE(vio, 1e-5);
    }
  }
}

// One thread and the default: several threads also run copies of the root.
TEST_F(FuncSolve, FunctionRowsReachTheirGlobalOptima) { solvetable(this, {1, 0}); }

class ThreadsFuncSolve : public FuncSolve {};

TEST_F(ThreadsFuncSolve, RepeatedParallelSolvesReachGlobalOptima) {
  for (int rep = 0; rep < 6; ++rep) solvetable(this, {4});
}

// Seeded tiny models min c x + d f(x) over a box of x (continuous or integer), with y = f(x) and
// bounds of y that do not bind: the optimum found must match the best of a fine grid over the
// box (the true optimum is at most the grid's best and, f being smooth, below it only by the
// grid's second-order error; over integers the grid is exact), and the bound may not pass it. Splits that lost a feasible point would end above the grid.
TEST_F(FuncSolve, SeededFunctionModelsMatchAGridSearch) {
  struct fn {
    int opcode;
    double lo, hi;  // where the argument's box is drawn
    double (*f)(double);
    double a = 0.0;  // the exponent of NLOP_POW
  };
  const std::vector<fn> fns = {
      {NLOP_EXP, -3, 3, [](double x) { return std::exp(x); }},
      {NLOP_LOG, 0.05, 8, [](double x) { return std::log(x); }},
      {NLOP_SIN, -7, 7, [](double x) { return std::sin(x); }},
      {NLOP_COS, -7, 7, [](double x) { return std::cos(x); }},
      {NLOP_LOGISTIC, -6, 6, [](double x) { return 1 / (1 + std::exp(-x)); }},
      {NLOP_TANH, -4, 4, [](double x) { return std::tanh(x); }},
      {NLOP_POW, 0.05, 4, [](double x) { return std::pow(x, 1.5); }, 1.5},
      {NLOP_POW, -2, 2, [](double x) { return x * x * x; }, 3.0},
      {NLOP_POW, 0.2, 5, [](double x) { return 1 / x; }, -1.0},
      {NLOP_SQRT, 0.01, 6, [](double x) { return std::sqrt(x); }},
  };
  uint64_t seed = 2027;
  auto next = [&]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
  };
  // The second half takes an integer argument over a box with integer ends: the grid is then
  // the integers of the box.
  for (int k = 0; k < 40; ++k) {
    const fn &g = fns[static_cast<size_t>(k) % fns.size()];
    const bool integral = k >= 20;
    double a = g.lo + (g.hi - g.lo) * next();
    double b = g.lo + (g.hi - g.lo) * next();
    if (a > b) std::swap(a, b);
    if (b - a < 0.5) b = std::min(g.hi, a + 0.5);
    if (integral) {
      a = std::ceil(a);
      b = std::max(a + 1.0, std::floor(b));
    }
    const double c = -2 + 4 * next();
    const double d = next() < 0.5 ? -1.0 : 1.0;
    double best = 1e100, fmin = 1e100, fmax = -1e100;
    const int steps = integral ? static_cast<int>(b - a) : 200000;
    for (int q = 0; q <= steps; ++q) {
      const double x = a + (b - a) * q / steps;
      const double v = g.f(x);
      fmin = std::min(fmin, v);
      fmax = std::max(fmax, v);
      best = std::min(best, c * x + d * v);
    }
    SCOPED_TRACE(testing::Message() << "opcode " << g.opcode << " (" << g.a << ") on [" << a << ", " << b
                                    << "], c " << c << ", d " << d);
    const double obj[] = {c, d}, lb[] = {a, fmin - 1}, ub[] = {b, fmax + 1};
    const char vt[] = {integral ? 'I' : 'C', 'C'};
    ZLVmodel *m = model(2, obj, lb, ub, vt);
    funcrow(m, g.opcode, 0, 1, g.a);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(ZLVgetenv(m));
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    double val = 0, bound = 0;
    ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &val), 0);
    ASSERT_EQ(ZLVgetdblattr(m, "ObjBound", &bound), 0);
    const double tol = 1e-4 * (1 + std::fabs(best));
    EXPECT_NEAR(val, best, tol);
    EXPECT_LE(bound, best + tol);
  }
}

// The search over function rows stops at its limits and on an interrupt, with a status that
// says so; what it reports then is sound: an incumbent meets the rows, and the bound does not
// pass the optimum. The model, min sum_k sin(x_k) + c_k x_k over five boxes [0, 20], needs a
// tree of some thousand nodes without presolve, cuts and heuristics; it is separable, so its
// optimum is the sum of the five best values of a fine grid.
int interruptatnode(ZLVmodel *model, void *, int where, void *usrdata) {
  if (where != ZLV_CB_MIPNODE) return 0;
  int *count = static_cast<int *>(usrdata);
  if (++*count == 3) ZLVterminate(model);
  return 0;
}

TEST_F(FuncSolve, LimitsAndInterruptsEndTheSearch) {
  constexpr int K = 5;
  const double c[K] = {0.013, -0.021, 0.034, -0.008, 0.017};
  double optimum = 0;
  for (int k = 0; k < K; ++k) {
    double best = 1e100;
    for (int q = 0; q <= 2000000; ++q) best = std::min(best, std::sin(20.0 * q / 2000000) + c[k] * 20.0 * q / 2000000);
    optimum += best;
  }
  struct lcase {
    const char *what;
    const char *param;  // NULL: none; "interrupt": ZLVterminate at the third node callback
    double value;
    bool integer;  // an int parameter
    int status;
  };
  const lcase cases[] = {
      {"node limit", "NodeLimit", 1, false, ZLV_NODE_LIMIT},
      {"solution limit", "SolutionLimit", 1, true, ZLV_SOLUTION_LIMIT},
      {"time limit", "TimeLimit", 0, false, ZLV_TIME_LIMIT},
      {"work limit", "WorkLimit", 0, false, ZLV_WORK_LIMIT},
      {"interrupt", "interrupt", 0, false, ZLV_INTERRUPTED},
      {"no limit", nullptr, 0, false, ZLV_OPTIMAL},
  };
  const double tol = 1e-4 * (1 + std::fabs(optimum));
  for (const lcase &lc : cases) {
    SCOPED_TRACE(lc.what);
    // Columns x_k (0 to 4) and y_k = sin(x_k) (5 to 9).
    std::vector<double> obj(2 * K), lb(2 * K), ub(2 * K);
    for (int k = 0; k < K; ++k) {
      obj[k] = c[k];
      ub[k] = 20;
      obj[K + k] = 1;
      lb[K + k] = -1;
      ub[K + k] = 1;
    }
    ZLVmodel *m = model(2 * K, obj.data(), lb.data(), ub.data(), nullptr);
    for (int k = 0; k < K; ++k) funcrow(m, NLOP_SIN, k, K + k);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    int nodes = 0;
    if (lc.param != nullptr && std::string(lc.param) == "interrupt") {
      ASSERT_EQ(ZLVsetcallbackfunc(m, interruptatnode, &nodes), 0);
    } else if (lc.param != nullptr && lc.integer) {
      ASSERT_EQ(ZLVsetintparam(e, lc.param, static_cast<int>(lc.value)), 0);
    } else if (lc.param != nullptr) {
      ASSERT_EQ(ZLVsetdblparam(e, lc.param, lc.value), 0);
    }
    ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(e);
    int status = 0, solcount = 0;
    ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, lc.status);
    ASSERT_EQ(ZLVgetintattr(m, "SolCount", &solcount), 0);
    double bound = 0;
    ASSERT_EQ(ZLVgetdblattr(m, "ObjBound", &bound), 0);
    EXPECT_LE(bound, optimum + tol);
    if (solcount > 0) {
      double val = 0, vio = 1;
      ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &val), 0);
      EXPECT_GE(val, optimum - tol);
      ASSERT_EQ(ZLVgetdblattr(m, "MaxVio", &vio), 0);
      EXPECT_LE(vio, 1e-5);
      if (status == ZLV_OPTIMAL) {
        EXPECT_NEAR(val, optimum, tol);
      }
    } else {
      EXPECT_NE(status, ZLV_OPTIMAL);
    }
  }
}

// Unbounded and bounded models whose relaxation has a ray: a ray that leaves every function
// row's columns where they are, from a point that meets the rows, proves the model unbounded;
// a model that is bounded (its relaxation may still be unbounded over an open box) ends at its
// optimum.
TEST_F(FuncSolve, RaysProveUnboundedModelsOnly) {
  constexpr double inf = ZLV_INFINITY;
  struct ucase {
    const char *what;
    int status;
    double optimum;  // of the minimisation, for an optimal one
    std::function<ZLVmodel *(FuncSolve *)> build;
  };
  const ucase cases[] = {
      // y = exp(x) on [0, 1] meets z >= 0 only through nothing: -z falls without end.
      {"min -z with y = exp(x) beside it", ZLV_UNBOUNDED, 0.0,
       [](FuncSolve *t) {
         const double obj[] = {0, 0, -1}, lb[] = {0, -10, 0}, ub[] = {1, 10, inf};
         ZLVmodel *m = t->model(3, obj, lb, ub, nullptr);
         FuncSolve::funcrow(m, NLOP_EXP, 0, 1);
         return m;
       }},
      // The ray of z and w along z - w <= y, with an integer n that the ray leaves alone.
      {"min -z - w with z - w <= exp(x) and an integer", ZLV_UNBOUNDED, 0.0,
       [](FuncSolve *t) {
         const double obj[] = {0, 0, -1, -1, 1}, lb[] = {-1, -10, 0, 0, 0},
                      ub[] = {1, 10, inf, inf, 3};
         const char vt[] = {'C', 'C', 'C', 'C', 'I'};
         ZLVmodel *m = t->model(5, obj, lb, ub, vt);
         FuncSolve::funcrow(m, NLOP_EXP, 0, 1);
         FuncSolve::row(m, {2, 3, 1}, {1, -1, -1}, '<', 0.0);
         FuncSolve::row(m, {4, 0}, {1, 1}, '>', 0.5);
         return m;
       }},
      // exp(x) - 2x over an open x is bounded below by its value 2 - 2 ln 2 at ln 2, while the
      // approximation rows over an open box may leave the relaxation unbounded.
      {"min exp(x) - 2x over all x", ZLV_OPTIMAL, 2.0 - 2.0 * std::log(2.0),
       [](FuncSolve *t) {
         const double obj[] = {-2, 1}, lb[] = {-inf, -inf}, ub[] = {inf, inf};
         ZLVmodel *m = t->model(2, obj, lb, ub, nullptr);
         FuncSolve::funcrow(m, NLOP_EXP, 0, 1);
         return m;
       }},
      // z <= log(x) with x <= 5 bounds z: max z + x reaches log 5 + 5.
      {"max z + x with z <= log(x), x <= 5, z free", ZLV_OPTIMAL, -(std::log(5.0) + 5.0),
       [](FuncSolve *t) {
         const double obj[] = {-1, 0, -1}, lb[] = {0.01, -inf, -inf}, ub[] = {5, inf, inf};
         ZLVmodel *m = t->model(3, obj, lb, ub, nullptr);
         FuncSolve::funcrow(m, NLOP_LOG, 0, 1);
         FuncSolve::row(m, {2, 1}, {1, -1}, '<', 0.0);
         return m;
       }},
  };
  for (const ucase &c : cases) {
    for (int threads : {1, 0}) {
      SCOPED_TRACE(std::string(c.what) + " threads " + std::to_string(threads));
      ZLVmodel *m = c.build(this);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "OutputFlag", 0), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", threads), 0);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "NodeLimit", 20000), 0);
      // Presolve would decide the open column itself: the search's proof is what is checked.
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(ZLVgetenv(m));
      int status = 0;
      ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
      EXPECT_EQ(status, c.status);
      if (c.status == ZLV_OPTIMAL && status == ZLV_OPTIMAL) {
        double obj = 0;
        int sense = 1;
        ASSERT_EQ(ZLVgetintattr(m, "ModelSense", &sense), 0);
        ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
        EXPECT_NEAR(sense * obj, c.optimum, 1e-4 * (1 + std::fabs(c.optimum)));
      }
    }
  }
}

}  // namespace
}  // namespace zelvon::test
