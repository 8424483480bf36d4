// The NL barrier on small nonlinear programs with published or hand-worked optima: the answer
// to 1e-6, the first-order conditions at the answer checked with central differences of the
// problem's own functions, a local optimum of a non-convex program, and the limits.
#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "barrier/nlbartest.h"
#include "nonlinear/barrier/nlpdriver.h"
#include "nonlinear/nlbarcbinfo.h"

namespace zelvon::test {
namespace {

using pointfn = std::function<double(const std::vector<double> &)>;

struct nlpcase {
  const char *name;
  std::function<void(ZLVmodel *)> build;
  std::vector<double> xstar;
  double fstar;
  pointfn f;               // objective in the model's sense
  std::vector<pointfn> g;  // the rows in the barrier's model order, as stored
  // Status of a solve to local optimality: optimal where the convexity test proves the model
  // convex, first-order optimal where the model's form hides its convexity (a nonlinear
  // equation, a composition of functions of opposite curvature).
  int localstatus = ZLV_OPTIMAL;
};

std::ostream &operator<<(std::ostream &os, const nlpcase &c) { return os << c.name; }

constexpr double INF = ZLV_INFINITY;

// Whether the table's models take their nonlinear parts as constraints of the public interface
// (result - expression, sense, 0) instead of nonlinear rows of the model data: the optimize
// call at default settings reads the former.
bool publicrows = false;

// The row result sense expression.
void exprrow(ZLVmodel *m, int32_t result, char sense, const tree &t) {
  if (!publicrows) {
    addexprrow(m, result, sense, t);
    return;
  }
  const arrays a = flat(N(NLOP_MINUS, {V(result), t}));
  ASSERT_EQ(ZLVaddnlconstr(m, a.n(), a.opcode.data(), a.data.data(), a.parent.data(), sense, 0.0,
                           nullptr),
            0);
}

// The function row result sense f(argument), a the exponent of POW and SIGNPOW.
void funcrow(ZLVmodel *m, int type, char sense, int32_t result, int32_t argument,
             double a = 0.0) {
  if (!publicrows) {
    ASSERT_EQ(nlrowaddv(m, nullptr, type, sense, result, argument, a), 0);
    return;
  }
  const tree x = V(argument);
  switch (type) {
    case NLF_EXP:
      exprrow(m, result, sense, N(NLOP_EXP, {x}));
      break;
    case NLF_TANH:
      exprrow(m, result, sense, N(NLOP_TANH, {x}));
      break;
    case NLF_POW:
      exprrow(m, result, sense, N(NLOP_POW, {x, C(a)}));
      break;
    case NLF_SIGNPOW:
      exprrow(m, result, sense, N(NLOP_SIGNPOW, {x, C(a)}));
      break;
    default:
      FAIL() << "function type " << type;
  }
}

void vars(ZLVmodel *m, std::initializer_list<std::array<double, 3>> cols) {
  for (const auto &c : cols)
    ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, c[0], c[1], c[2], 'C', nullptr), 0);
}

const std::vector<nlpcase> &cases() {
  static const std::vector<nlpcase> table = {
      // Projection of (1, 2) onto the unit disk.
      {"disk_projection",
       [](ZLVmodel *m) {
         vars(m, {{-2, -INF, INF}, {-4, -INF, INF}});
         const int q[2] = {0, 1};
         const double one[2] = {1, 1};
         ASSERT_EQ(ZLVaddqpterms(m, 2, q, q, one), 0);
         ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", 5.0), 0);
         ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 2, q, q, one, '<', 1.0, nullptr), 0);
       },
       {1 / std::sqrt(5.0), 2 / std::sqrt(5.0)},
       6 - 2 * std::sqrt(5.0),
       [](const std::vector<double> &x) {
         return (x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2);
       },
       {[](const std::vector<double> &x) { return x[0] * x[0] + x[1] * x[1]; }}},
      // min e^x - 2x over y >= e^x: x = ln 2.
      {"exp_epigraph",
       [](ZLVmodel *m) {
         vars(m, {{-2, -INF, INF}, {1, -INF, INF}});
         funcrow(m, NLF_EXP, '>', 1, 0);
       },
       {std::log(2.0), 2.0},
       2 - 2 * std::log(2.0),
       [](const std::vector<double> &x) { return x[1] - 2 * x[0]; },
       {[](const std::vector<double> &x) { return std::exp(x[0]) - x[1]; }}},
      // min x^2 + (y - 3)^2 over y >= e^x: the row is inactive at (0, 3); read as an equation
      // it would move the answer to y = e^x.
      {"inactive_exp_epigraph",
       [](ZLVmodel *m) {
         vars(m, {{0, -INF, INF}, {-6, -INF, INF}});
         const int q[2] = {0, 1};
         const double one[2] = {1, 1};
         ASSERT_EQ(ZLVaddqpterms(m, 2, q, q, one), 0);
         ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", 9.0), 0);
         funcrow(m, NLF_EXP, '>', 1, 0);
       },
       {0, 3},
       0,
       [](const std::vector<double> &x) { return x[0] * x[0] + (x[1] - 3) * (x[1] - 3); },
       {[](const std::vector<double> &x) { return std::exp(x[0]) - x[1]; }}},
      // The same with y = e^x as an equation.
      {"exp_equation",
       [](ZLVmodel *m) {
         vars(m, {{-2, -INF, INF}, {1, -INF, INF}});
         funcrow(m, NLF_EXP, '=', 1, 0);
       },
       {std::log(2.0), 2.0},
       2 - 2 * std::log(2.0),
       [](const std::vector<double> &x) { return x[1] - 2 * x[0]; },
       {[](const std::vector<double> &x) { return std::exp(x[0]) - x[1]; }},
       ZLV_LOCALLY_OPTIMAL},
      // A chain of equations: z = e^x, y = z^2 with min y - 4x: e^(2x) = 2, x = ln 2 / 2.
      {"equation_chain",
       [](ZLVmodel *m) {
         vars(m, {{-4, -INF, INF}, {0, -INF, INF}, {1, -INF, INF}});
         funcrow(m, NLF_EXP, '=', 1, 0);
         funcrow(m, NLF_POW, '=', 2, 1, 2.0);
       },
       {0.5 * std::log(2.0), std::sqrt(2.0), 2.0},
       2.0 - 2.0 * std::log(2.0),
       [](const std::vector<double> &x) { return x[2] - 4 * x[0]; },
       {[](const std::vector<double> &x) { return std::exp(x[0]) - x[1]; },
        [](const std::vector<double> &x) { return x[1] * x[1] - x[2]; }},
       ZLV_LOCALLY_OPTIMAL},
      // min tanh(x) + 0.1 x^2: 1 - tanh(x)^2 + 0.2 x = 0 has its one root near x = -1.29602.
      {"tanh_equation",
       [](ZLVmodel *m) {
         vars(m, {{0, -5, 5}, {1, -INF, INF}});
         const int q[1] = {0};
         const double v[1] = {0.1};
         ASSERT_EQ(ZLVaddqpterms(m, 1, q, q, v), 0);
         funcrow(m, NLF_TANH, '=', 1, 0);
       },
       {-1.2960200356501548, -0.8606950638117828},
       -0.69272827053112,
       [](const std::vector<double> &x) { return x[1] + 0.1 * x[0] * x[0]; },
       {[](const std::vector<double> &x) { return std::tanh(x[0]) - x[1]; }},
       ZLV_LOCALLY_OPTIMAL},
      // min y - 3x with y = x |x|^2 on [-0.5, 3]: 3 x^2 = 3 at x = 1, value -2.
      {"signpow_equation",
       [](ZLVmodel *m) {
         vars(m, {{-3, -0.5, 3}, {1, -INF, INF}});
         funcrow(m, NLF_SIGNPOW, '=', 1, 0, 3.0);
       },
       {1.0, 1.0},
       -2.0,
       [](const std::vector<double> &x) { return x[1] - 3 * x[0]; },
       {[](const std::vector<double> &x) { return x[0] * std::fabs(x[0]) * std::fabs(x[0]) - x[1]; }},
       ZLV_LOCALLY_OPTIMAL},
      // min x1 + x2 with x1 x2 >= 1 on the positive quadrant.
      {"product_at_least_one",
       [](ZLVmodel *m) {
         vars(m, {{1, 0, INF}, {1, 0, INF}});
         const int r[1] = {0}, c[1] = {1};
         const double v[1] = {1};
         ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, r, c, v, '>', 1.0, nullptr), 0);
       },
       {1, 1},
       2,
       [](const std::vector<double> &x) { return x[0] + x[1]; },
       {[](const std::vector<double> &x) { return x[0] * x[1]; }}},
      // Hock-Schittkowski 21.
      {"hs21",
       [](ZLVmodel *m) {
         vars(m, {{0, 2, 50}, {0, -50, 50}});
         const int q[2] = {0, 1};
         const double v[2] = {0.01, 1};
         ASSERT_EQ(ZLVaddqpterms(m, 2, q, q, v), 0);
         ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", -100.0), 0);
         const double a[2] = {10, -1};
         ASSERT_EQ(ZLVaddconstr(m, 2, q, a, '>', 10.0, nullptr), 0);
       },
       {2, 0},
       -99.96,
       [](const std::vector<double> &x) { return 0.01 * x[0] * x[0] + x[1] * x[1] - 100; },
       // A greater-than row is stored negated.
       {[](const std::vector<double> &x) { return -(10 * x[0] - x[1]); }}},
      // Hock-Schittkowski 35.
      {"hs35",
       [](ZLVmodel *m) {
         vars(m, {{-8, 0, INF}, {-6, 0, INF}, {-4, 0, INF}});
         const int r[5] = {0, 1, 2, 0, 0}, c[5] = {0, 1, 2, 1, 2};
         const double v[5] = {2, 2, 1, 2, 2};
         ASSERT_EQ(ZLVaddqpterms(m, 5, r, c, v), 0);
         ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", 9.0), 0);
         const int ind[3] = {0, 1, 2};
         const double a[3] = {1, 1, 2};
         ASSERT_EQ(ZLVaddconstr(m, 3, ind, a, '<', 3.0, nullptr), 0);
       },
       {4.0 / 3, 7.0 / 9, 4.0 / 9},
       1.0 / 9,
       [](const std::vector<double> &x) {
         return 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] +
                x[2] * x[2] + 2 * x[0] * x[1] + 2 * x[0] * x[2];
       },
       {[](const std::vector<double> &x) { return x[0] + x[1] + 2 * x[2]; }}},
      // min y >= log(e^x1 + e^x2) on x1 + x2 = 2, through an expression row.
      {"logsumexp",
       [](ZLVmodel *m) {
         vars(m, {{0, -INF, INF}, {0, -INF, INF}, {1, -INF, INF}});
         const int ind[2] = {0, 1};
         const double a[2] = {1, 1};
         ASSERT_EQ(ZLVaddconstr(m, 2, ind, a, '=', 2.0, nullptr), 0);
         exprrow(m, 2, '>',
                    N(NLOP_LOG, {N(NLOP_PLUS, {N(NLOP_EXP, {V(0)}), N(NLOP_EXP, {V(1)})})}));
       },
       {1, 1, 1 + std::log(2.0)},
       1 + std::log(2.0),
       [](const std::vector<double> &x) { return x[2]; },
       {[](const std::vector<double> &x) { return x[0] + x[1]; },
        [](const std::vector<double> &x) {
          return std::log(std::exp(x[0]) + std::exp(x[1])) - x[2];
        }},
       ZLV_LOCALLY_OPTIMAL},
      // An upper-bounded-only column at its bound and a fixed column in a row:
      // min (x - 7)^2 + 3z, x <= 5, z = 2, x + z <= 6.5.
      {"upper_only_and_fixed",
       [](ZLVmodel *m) {
         vars(m, {{-14, -INF, 5}, {3, 2, 2}});
         const int q[1] = {0};
         const double v[1] = {1};
         ASSERT_EQ(ZLVaddqpterms(m, 1, q, q, v), 0);
         ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", 49.0), 0);
         const int ind[2] = {0, 1};
         const double a[2] = {1, 1};
         ASSERT_EQ(ZLVaddconstr(m, 2, ind, a, '<', 6.5, nullptr), 0);
       },
       {4.5, 2},
       12.25,
       [](const std::vector<double> &x) { return (x[0] - 7) * (x[0] - 7) + 3 * x[1]; },
       {[](const std::vector<double> &x) { return x[0] + x[1]; }}},
      // A second-order cone: min t with sqrt(u^2 + v^2) <= t and u + v = 2.
      {"cone",
       [](ZLVmodel *m) {
         vars(m, {{1, 0, INF}, {0, -INF, INF}, {0, -INF, INF}});
         const int ind[2] = {1, 2};
         const double a[2] = {1, 1};
         ASSERT_EQ(ZLVaddconstr(m, 2, ind, a, '=', 2.0, nullptr), 0);
         const int members[3] = {0, 1, 2};
         ASSERT_EQ(ZLVaddcone(m, 3, members), 0);
       },
       {std::sqrt(2.0), 1, 1},
       std::sqrt(2.0),
       [](const std::vector<double> &x) { return x[0]; },
       {[](const std::vector<double> &x) { return x[1] + x[2]; },
        [](const std::vector<double> &x) { return x[1] * x[1] + x[2] * x[2] - x[0] * x[0]; }}},
  };
  return table;
}

const nlpcase &named(const char *name) {
  for (const nlpcase &c : cases()) {
    if (std::string(c.name) == name) return c;
  }
  throw std::runtime_error(name);
}

double centraldiff(const pointfn &fn, std::vector<double> x, size_t j) {
  const double h = 1e-6 * std::max(1.0, std::fabs(x[j]));
  x[j] += h;
  const double up = fn(x);
  x[j] -= 2 * h;
  const double down = fn(x);
  return (up - down) / (2 * h);
}

class NlpTable : public nlbarfixture, public ::testing::WithParamInterface<nlpcase> {};

TEST_P(NlpTable, SolvesToKnownOptimumWithFirstOrderConditions) {
  const nlpcase &c = GetParam();
  ZLVmodel *m = newmodel();
  c.build(m);
  update(m);
  ASSERT_EQ(nlbarmodelrows(m->data), static_cast<int64_t>(c.g.size()));
  const nlbarrun r = solve(m);
  ASSERT_EQ(r.rc, 0) << log;
  EXPECT_EQ(r.status, ZLV_LOCALLY_OPTIMAL) << log;
  ASSERT_EQ(r.x.size(), c.xstar.size());
  for (size_t j = 0; j < c.xstar.size(); ++j) EXPECT_NEAR(r.x[j], c.xstar[j], 1e-6) << "x" << j;
  EXPECT_NEAR(r.obj, c.fstar, 1e-6);
  EXPECT_NEAR(r.obj, c.f(r.x), 1e-9);
  // Stationarity: the reduced cost of each column is the gradient of the Lagrangian.
  for (size_t j = 0; j < r.x.size(); ++j) {
    double lag = centraldiff(c.f, r.x, j);
    for (size_t k = 0; k < c.g.size(); ++k) lag += r.rowdual[k] * centraldiff(c.g[k], r.x, j);
    EXPECT_NEAR(r.redcost[j], lag, 1e-5) << "column " << j;
  }
  // Complementarity of rows and bounds, and the signs of the multipliers.
  const mdldata *d = m->data;
  std::vector<double> lb(c.g.size()), ub(c.g.size());
  nlbarrowbounds(d, lb.data(), ub.data());
  for (size_t k = 0; k < c.g.size(); ++k) {
    const double v = c.g[k](r.x);
    EXPECT_LE(v, ub[k] + 1e-6) << "row " << k;
    EXPECT_GE(v, lb[k] - 1e-6) << "row " << k;
    if (lb[k] < ub[k]) {
      const double gap = ub[k] < 1e30 ? ub[k] - v : v - lb[k];
      EXPECT_NEAR(r.rowdual[k] * gap, 0.0, 1e-6) << "row " << k;
      EXPECT_GE(r.rowdual[k] * (ub[k] < 1e30 ? 1.0 : -1.0), -1e-8) << "row " << k;
    }
  }
  for (size_t j = 0; j < r.x.size(); ++j) {
    const double l = d->lb[j], u = d->ub[j];
    if (l == u) continue;
    if (l > -1e30 && u >= 1e30) {
      EXPECT_GE(r.redcost[j], -1e-8) << "column " << j;
    }
    if (l <= -1e30 && u < 1e30) {
      EXPECT_LE(r.redcost[j], 1e-8) << "column " << j;
    }
    const double dist = std::min(l > -1e30 ? r.x[j] - l : 1e30, u < 1e30 ? u - r.x[j] : 1e30);
    if (dist < 1e30) {
      EXPECT_NEAR(r.redcost[j] * dist, 0.0, 1e-6) << "column " << j;
    } else {
      EXPECT_NEAR(r.redcost[j], 0.0, 1e-8) << "column " << j;
    }
  }
  EXPECT_LT(r.pres, 1e-6);
  EXPECT_LT(r.dres, 1e-6);
  // The same through the driver, which computes result columns of equations from their rows;
  // outside the local path a first-order optimum is reported optimal.
  nlbarrun s = r;
  s.rc = nlpdriver(m, &s.status, s.x.data(), s.slack.data(), s.rowdual.data(), s.redcost.data(),
                   &s.iterations, &s.obj, &s.pres, &s.dres, nullptr);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.status, ZLV_OPTIMAL) << log;
  for (size_t j = 0; j < c.xstar.size(); ++j) EXPECT_NEAR(s.x[j], c.xstar[j], 1e-6) << "x" << j;
  EXPECT_NEAR(s.obj, c.fstar, 1e-6);
  for (size_t j = 0; j < s.x.size(); ++j) {
    double lag = centraldiff(c.f, s.x, j);
    for (size_t k = 0; k < c.g.size(); ++k) lag += s.rowdual[k] * centraldiff(c.g[k], s.x, j);
    EXPECT_NEAR(s.redcost[j], lag, 1e-5) << "column " << j << " through the driver";
  }
}

// The same programs through the optimize call with local optimality asked for: the answer is
// reported optimal only where the convexity test proves it global; the point is checked
// against the known optimum and against the rows it must satisfy.
TEST_P(NlpTable, LocalOptimizeReachesKnownOptimum) {
  const nlpcase &c = GetParam();
  ZLVmodel *m = newmodel();
  c.build(m);
  update(m);
  std::vector<double> lb(c.g.size()), ub(c.g.size());
  nlbarrowbounds(m->data, lb.data(), ub.data());
  ASSERT_EQ(ZLVsetintparam(m->env, "OptimalityTarget", 1), 0);
  ASSERT_EQ(ZLVoptimize(m), 0) << log;
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
  EXPECT_EQ(status, c.localstatus) << log;
  const int n = static_cast<int>(c.xstar.size());
  std::vector<double> x(n);
  ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, n, x.data()), 0) << log;
  for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], c.xstar[j], 1e-6) << "x" << j;
  double obj = 0.0;
  ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, c.fstar, 1e-6);
  EXPECT_NEAR(c.f(x), c.fstar, 1e-6);
  for (size_t k = 0; k < c.g.size(); ++k) {
    const double v = c.g[k](x);
    EXPECT_LE(v, ub[k] + 1e-6) << "row " << k;
    EXPECT_GE(v, lb[k] - 1e-6) << "row " << k;
  }
  for (int j = 0; j < n; ++j) {
    EXPECT_GE(x[j], m->data->lb[j] - 1e-6) << "x" << j;
    EXPECT_LE(x[j], m->data->ub[j] + 1e-6) << "x" << j;
  }
}

// The same programs at default settings: the optimize call proves each answer globally
// optimal, to the known optimum within 1e-6.
TEST_P(NlpTable, DefaultOptimizeReachesKnownOptimum) {
  const nlpcase &c = GetParam();
  ZLVmodel *m = newmodel();
  publicrows = true;
  c.build(m);
  publicrows = false;
  update(m);
  ASSERT_EQ(ZLVoptimize(m), 0) << log;
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL) << log;
  const int n = static_cast<int>(c.xstar.size());
  std::vector<double> x(n);
  ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, n, x.data()), 0) << log;
  for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], c.xstar[j], 1e-6) << "x" << j;
  double obj = 0.0;
  ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, c.fstar, 1e-6);
  EXPECT_NEAR(c.f(x), c.fstar, 1e-6);
  double vio = 1.0;
  ASSERT_EQ(ZLVgetdblattr(m, "MaxVio", &vio), 0);
  EXPECT_LE(vio, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Convex, NlpTable, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

class NlbarSolve : public nlbarfixture {};

// A global search whose node relaxations all stay unbounded runs on all threads until its node
// limit, the threads freeing blocks that others allocated: every byte it took is given back,
// which the fixture's memory count checks when the model is freed. Every column of the
// logsumexp program is free; without the bound tightening at the nodes no node's bounds carry
// the branchings through the exponentials, so no relaxation ever becomes bounded.
TEST_F(NlbarSolve, NodeLimitOverUnboundedRelaxationsReturnsMemory) {
  ZLVmodel *m = newmodel();
  publicrows = true;
  named("logsumexp").build(m);
  publicrows = false;
  update(m);
  ASSERT_EQ(ZLVsetintparam(m->env, "ZELV_PAR_NODEPRE", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(m->env, "NodeLimit", 3000), 0);
  ASSERT_EQ(ZLVoptimize(m), 0) << log;
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_NODE_LIMIT) << log;
}

// sin over [2, 9] from the default start near 5.5 descends to the local minimum at 3 pi / 2.
TEST_F(NlbarSolve, NonConvexEndsAtLocalOptimum) {
  ZLVmodel *m = newmodel();
  vars(m, {{0, 2, 9}, {1, -INF, INF}});
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_SIN, '=', 1, 0), 0);
  update(m);
  const nlbarrun r = solve(m);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, ZLV_LOCALLY_OPTIMAL);
  EXPECT_NEAR(r.x[0], 1.5 * M_PI, 1e-6);
  EXPECT_NEAR(r.obj, -1.0, 1e-9);
}

// Non-convex programs with a local optimum that is not the global one. Asked for local
// optimality the optimize call ends at a stationary point that is a local minimum and says
// locally optimal, never optimal; at default settings it ends at the global optimum, which a
// fine grid over the box confirms (its best point is within the grid's step of the optimum, and
// the reported bound does not pass the grid's best).
TEST_F(NlbarSolve, NonConvexProgramsMakeNoWrongGlobalClaim) {
  struct ncase {
    const char *what;
    double lo, hi;
    std::function<void(ZLVmodel *)> objective;  // y >= f(x) as a row on columns x, y
    double (*f)(double);
    double (*slope)(double);
    double (*curve)(double);
  };
  const ncase cases[] = {
      // sin(x) - x / 10: minima at cos x = 1/10, near 4.81 (-1.48) and 11.10 (-2.10, global);
      // the descent from the middle of the box goes left.
      {"sin(x) - x/10 on [0, 12]", 0, 12,
       [](ZLVmodel *m) {
         exprrow(m, 1, '>', N(NLOP_MINUS, {N(NLOP_SIN, {V(0)}), N(NLOP_MULTIPLY, {C(0.1), V(0)})}));
       },
       [](double x) { return std::sin(x) - 0.1 * x; },
       [](double x) { return std::cos(x) - 0.1; },
       [](double x) { return -std::sin(x); }},
      // (x^2 - 1)^2 + x / 5: minima near 0.97 (0.19) and -1.02 (-0.20, global); the descent
      // from the middle 0.5 goes right.
      {"(x^2 - 1)^2 + x/5 on [-1.5, 2.5]", -1.5, 2.5,
       [](ZLVmodel *m) {
         exprrow(m, 1, '>',
                 N(NLOP_PLUS, {N(NLOP_SQUARE, {N(NLOP_MINUS, {N(NLOP_SQUARE, {V(0)}), C(1)})}),
                               N(NLOP_MULTIPLY, {C(0.2), V(0)})}));
       },
       [](double x) { return (x * x - 1) * (x * x - 1) + 0.2 * x; },
       [](double x) { return 4 * x * (x * x - 1) + 0.2; },
       [](double x) { return 12 * x * x - 4; }},
  };
  for (const ncase &c : cases) {
    SCOPED_TRACE(c.what);
    double best = 1e100;
    const int steps = 1000000;
    for (int q = 0; q <= steps; ++q) best = std::min(best, c.f(c.lo + (c.hi - c.lo) * q / steps));
    for (const int target : {1, -1}) {
      SCOPED_TRACE(target == 1 ? "local" : "default");
      ZLVmodel *m = newmodel();
      vars(m, {{0, c.lo, c.hi}, {1, -INF, INF}});
      publicrows = true;
      c.objective(m);
      publicrows = false;
      update(m);
      if (target == 1) {
        ASSERT_EQ(ZLVsetintparam(m->env, "OptimalityTarget", 1), 0);
      }
      ASSERT_EQ(ZLVoptimize(m), 0) << log;
      int status = 0;
      ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
      double x[2] = {0, 0}, obj = 0.0;
      ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 2, x), 0) << log;
      ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, x[1], 1e-9);
      EXPECT_GE(x[1], c.f(x[0]) - 1e-6);
      if (target == 1) {
        EXPECT_EQ(status, ZLV_LOCALLY_OPTIMAL) << log;
        // A local minimum inside the box: the slope vanishes and the curvature is positive.
        EXPECT_NEAR(c.slope(x[0]), 0.0, 1e-5);
        EXPECT_GT(c.curve(x[0]), 0.0);
        EXPECT_NEAR(obj, c.f(x[0]), 1e-6);
      } else {
        EXPECT_EQ(status, ZLV_OPTIMAL) << log;
        EXPECT_NEAR(obj, best, 1e-4 * (1 + std::fabs(best)));
        double bound = 0.0;
        ASSERT_EQ(ZLVgetdblattr(m, "ObjBound", &bound), 0);
        EXPECT_LE(bound, best + 1e-4 * (1 + std::fabs(best)));
      }
    }
  }
}

TEST_F(NlbarSolve, IterationLimitHonoured) {
  for (int limit : {0, 1, 3}) {
    SCOPED_TRACE(limit);
    ZLVmodel *m = newmodel();
    named("disk_projection").build(m);
    update(m);
    ASSERT_EQ(ZLVsetintparam(m->env, "NLBarIterLimit", limit), 0);
    log.clear();
    const nlbarrun r = solve(m);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.status, ZLV_ITERATION_LIMIT);
    EXPECT_EQ(r.iterations, limit);
    EXPECT_NE(log.find("Iter     Objective      Primal"), std::string::npos) << log;
    EXPECT_NE(log.find("   0  "), std::string::npos) << log;
  }
}

TEST_F(NlbarSolve, CrossedBoundsAreInfeasible) {
  ZLVmodel *m = newmodel();
  vars(m, {{1, 1, 0}});
  update(m);
  const nlbarrun r = solve(m);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, ZLV_INFEASIBLE);
  EXPECT_EQ(r.iterations, 0);
  EXPECT_EQ(r.x[0], 1e101) << "no point is reported";
}

TEST_F(NlbarSolve, UndefinedAtStartIsNumeric) {
  ZLVmodel *m = newmodel();
  vars(m, {{0, -1, 1}, {1, -INF, INF}});
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_LOG, '=', 1, 0), 0);
  update(m);
  const double start[2] = {-0.5, 0.0};
  ASSERT_EQ(ZLVsetdblattrarray(m, "PStart", 0, 2, start), 0);
  update(m);
  const nlbarrun r = solve(m);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, ZLV_NUMERIC);
  EXPECT_EQ(r.iterations, 0);
  EXPECT_NE(log.find("Warning: a nonlinear function could not be evaluated at starting point\n"),
            std::string::npos)
      << log;
}

TEST_F(NlbarSolve, StatisticsBlockAndNoiseLine) {
  ZLVmodel *m = newmodel();
  named("disk_projection").build(m);
  update(m);
  ASSERT_EQ(ZLVsetintparam(m->env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVsetintparam(m->env, "ZELV_PAR_NLPNOISE", 1), 0);
  log.clear();
  const nlbarrun r = solve(m);
  ASSERT_EQ(r.status, ZLV_LOCALLY_OPTIMAL);
  EXPECT_EQ(log.find("NL barrier statistics"), std::string::npos) << "log muted";
  EXPECT_NE(log.find("NLbar: status 18, obj 1.527864e+00"), std::string::npos) << log;
  EXPECT_EQ(m->env->par[P_OutputFlag].i, 0) << "output flag restored";
}

// x^2 <= -1 has no solution: the multiplier grows while the row infeasibility stalls, the run
// switches into the feasibility-relaxation phase and ends first-order infeasible.
TEST_F(NlbarSolve, InfeasibleRowEndsInRelaxationPhase) {
  for (const double threshold : {0.001, 1e100}) {
    SCOPED_TRACE(threshold);
    ZLVmodel *m = newmodel();
    vars(m, {{1, -INF, INF}});
    const int q[1] = {0};
    const double one[1] = {1};
    ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, q, q, one, '<', -1.0, nullptr), 0);
    update(m);
    ASSERT_EQ(ZLVsetdblparam(m->env, "ZELV_PAR_NLBARFEASRELAXTHRESH", threshold), 0);
    ASSERT_EQ(ZLVsetintparam(m->env, "NLBarIterLimit", 300), 0);
    log.clear();
    const nlbarrun r = solve(m);
    ASSERT_EQ(r.rc, 0);
    const bool relaxed = log.find("* ") != std::string::npos;
    if (threshold < 1e100) {
      EXPECT_EQ(r.status, ZLV_LOCALLY_INFEASIBLE) << log;
      EXPECT_TRUE(relaxed) << log;
    } else {
      EXPECT_NE(r.status, ZLV_LOCALLY_OPTIMAL);
      EXPECT_FALSE(relaxed) << log;
    }
    EXPECT_EQ(r.x[0], 1e101) << "no feasible point to report";
  }
}

// A run stopped by the iteration limit reports the best feasible iterate it passed.
TEST_F(NlbarSolve, IterationLimitReportsBestFeasiblePoint) {
  ZLVmodel *m = newmodel();
  const nlpcase &hs35 = named("hs35");
  hs35.build(m);
  update(m);
  ASSERT_EQ(ZLVsetintparam(m->env, "NLBarIterLimit", 4), 0);
  const nlbarrun r = solve(m);
  ASSERT_EQ(r.status, ZLV_ITERATION_LIMIT);
  if (r.obj >= 1e100) GTEST_SKIP() << "no feasible iterate within the limit";
  EXPECT_LE(hs35.g[0](r.x), 3.0 + 1e-6);
  for (double v : r.x) EXPECT_GE(v, 0.0);
  EXPECT_NEAR(r.obj, hs35.f(r.x), 1e-9);
  EXPECT_GE(r.obj, 1.0 / 9 - 1e-9);
}

// The callback queries of where 11 read the work area.
TEST_F(NlbarSolve, CallbackQueriesReadWorkArea) {
  nlbarwork w{};
  w.iteration = 7;
  w.logobj = 1.25;
  w.rowinf = 2e-3;
  w.dresmax = 4e-5;
  w.avgcompl = 8e-7;
  int it = -1;
  double v = 0.0;
  ASSERT_EQ(nlbarcbinfo(&w, ZLV_CB_NLBAR_ITRCNT, &it), 0);
  EXPECT_EQ(it, 7);
  const std::pair<int, double> doubles[] = {{ZLV_CB_NLBAR_OBJ, 1.25},
                                            {ZLV_CB_NLBAR_PRIMINF, 2e-3},
                                            {ZLV_CB_NLBAR_DUALINF, 4e-5},
                                            {ZLV_CB_NLBAR_COMPL, 8e-7}};
  for (const auto &[what, want] : doubles) {
    ASSERT_EQ(nlbarcbinfo(&w, what, &v), 0);
    EXPECT_EQ(v, want) << what;
  }
  EXPECT_EQ(nlbarcbinfo(&w, 11006, &v), ZLV_ERROR_CALLBACK);
  EXPECT_EQ(nlbarcbinfo(nullptr, ZLV_CB_NLBAR_OBJ, &v), ZLV_ERROR_CALLBACK);
}

}  // namespace
}  // namespace zelvon::test
