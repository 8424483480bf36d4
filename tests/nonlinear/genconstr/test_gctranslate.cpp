// Models with general constraints solved at default settings through the C interface: a table
// of small fixtures with optima worked by hand, refusals with their codes, and a property test
// that compares the optimum and status of seeded random models with full enumeration. Every
// returned point is checked against the model's rows, bounds, integrality and general
// constraints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace {

constexpr double INF = ZLV_INFINITY;

// One general constraint as the test states it.
struct gc {
  int kind;  // 0 MAX, 1 MIN, 2 ABS, 3 AND, 4 OR, 5 NORM, 7 INDICATOR, 8 PWL, 10 EXP
  // (PWL and EXP: res is y, vars[0] is x)
  int res = -1;
  std::vector<int> vars;
  double constant = 0.0;  // MAX/MIN constant, NORM type, INDICATOR right-hand side
  int binval = 1;
  std::vector<double> vals;  // INDICATOR coefficients, PWL ordinates
  char sense = '<';
  std::vector<double> xpts;  // PWL abscissae
};

struct row {
  std::vector<double> coef;  // dense
  char sense;
  double rhs;
};

struct fixture {
  const char *what;
  std::vector<double> lb, ub;
  std::string types;  // empty: all continuous
  std::vector<double> obj;
  int modelsense;  // 1 minimise, -1 maximise
  std::vector<row> rows;
  std::vector<gc> gcs;
  int status;     // expected status, or an error code of ZLVoptimize when above 10000
  double objval;  // for status 2
  const char *message = nullptr;  // expected error message (prefix) for an error code
};

// Largest violation of a general constraint at x, with the violation measures of the system
// (a 0-norm counts values beyond 1e-5, an indicator is on when its column exceeds 0.5).
double gcviol(const gc &g, const std::vector<double> &x) {
  const double r = g.res >= 0 ? x[g.res] : 0.0;
  switch (g.kind) {
    case 0:
    case 1: {
      double m = g.constant;
      for (int v : g.vars) m = g.kind == 0 ? std::max(m, x[v]) : std::min(m, x[v]);
      return std::fabs(r - m);
    }
    case 2:
      return std::fabs(r - std::fabs(x[g.vars[0]]));
    case 3:
    case 4: {
      double m = g.kind == 3 ? 1.0 : 0.0;
      for (int v : g.vars) m = g.kind == 3 ? std::min(m, x[v]) : std::max(m, x[v]);
      return std::fabs(r - m);
    }
    case 5: {
      double nv = 0.0;
      for (int v : g.vars) {
        const double a = std::fabs(x[v]);
        if (g.constant == 0.0) {
          nv += a > 1e-5 ? 1.0 : 0.0;
        } else if (g.constant == 1.0) {
          nv += a;
        } else if (g.constant == 2.0) {
          nv += a * a;
        } else {
          nv = std::max(nv, a);
        }
      }
      if (g.constant == 2.0) nv = std::sqrt(nv);
      return std::fabs(r - nv);
    }
    case 7: {
      const bool on = (x[g.res] > 0.5 ? 1 : 0) == g.binval;
      if (!on) return 0.0;
      double t = -g.constant;
      for (size_t k = 0; k < g.vars.size(); ++k) t += g.vals[k] * x[g.vars[k]];
      if (g.sense == '<') return std::max(0.0, t);
      if (g.sense == '>') return std::max(0.0, -t);
      return std::fabs(t);
    }
    case 8: {
      // The nearest ordinate at x: on a segment, or any ordinate at a jump; linear beyond the
      // end points.
      const double xv = x[g.vars[0]];
      const std::vector<double> &px = g.xpts;
      const std::vector<double> &py = g.vals;
      const size_t n = px.size();
      double best = 1e100;
      for (size_t k = 0; k + 1 < n; ++k) {
        const bool first = k == 0;
        const bool last = k + 2 == n;
        if (px[k + 1] - px[k] <= 1e-9) {
          if (std::fabs(xv - px[k]) <= 1e-9) {
            best = std::min({best, std::fabs(r - py[k]), std::fabs(r - py[k + 1])});
          }
          continue;
        }
        if ((xv < px[k] && !first) || (xv > px[k + 1] && !last)) continue;
        const double f = py[k] + (xv - px[k]) * (py[k + 1] - py[k]) / (px[k + 1] - px[k]);
        best = std::min(best, std::fabs(r - f));
      }
      return best;
    }
    case 10:
      return std::fabs(r - std::exp(x[g.vars[0]]));
    default:
      return 1e100;
  }
}

// A model of the fixture in its own environment (output off).
class gcsolve {
 public:
  explicit gcsolve(const fixture &f) : f_(f) {
    EXPECT_EQ(ZLVemptyenv(&env_), 0);
    ZLVsetintparam(env_, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env_), 0);
    const int n = static_cast<int>(f.lb.size());
    std::vector<double> obj = f.obj, lb = f.lb, ub = f.ub;
    std::vector<char> types(f.types.begin(), f.types.end());
    EXPECT_EQ(ZLVnewmodel(env_, &model_, "gc", n, obj.data(), lb.data(), ub.data(),
                          types.empty() ? nullptr : types.data(), nullptr),
              0);
    for (const row &r : f.rows) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; ++j) {
        if (r.coef[j] != 0) ind.push_back(j), val.push_back(r.coef[j]);
      }
      EXPECT_EQ(ZLVaddconstr(model_, static_cast<int>(ind.size()), ind.data(), val.data(), r.sense,
                             r.rhs, nullptr),
                0);
    }
    int count = 0;
    for (const gc &g : f.gcs) {
      const std::string name = "g" + std::to_string(count++);
      const int nv = static_cast<int>(g.vars.size());
      const int *v = g.vars.data();
      int rc = 0;
      switch (g.kind) {
        case 0:
          rc = ZLVaddgenconstrMax(model_, name.c_str(), g.res, nv, v, g.constant);
          break;
        case 1:
          rc = ZLVaddgenconstrMin(model_, name.c_str(), g.res, nv, v, g.constant);
          break;
        case 2:
          rc = ZLVaddgenconstrAbs(model_, name.c_str(), g.res, v[0]);
          break;
        case 3:
          rc = ZLVaddgenconstrAnd(model_, name.c_str(), g.res, nv, v);
          break;
        case 4:
          rc = ZLVaddgenconstrOr(model_, name.c_str(), g.res, nv, v);
          break;
        case 5:
          rc = ZLVaddgenconstrNorm(model_, name.c_str(), g.res, nv, v, g.constant);
          break;
        case 7:
          rc = ZLVaddgenconstrIndicator(model_, name.c_str(), g.res, g.binval, nv, v, g.vals.data(),
                                        g.sense, g.constant);
          break;
        case 8:
          rc = ZLVaddgenconstrPWL(model_, name.c_str(), v[0], g.res,
                                  static_cast<int>(g.xpts.size()), g.xpts.data(), g.vals.data());
          break;
        case 10:
          rc = ZLVaddgenconstrExp(model_, name.c_str(), v[0], g.res,
                                  g.sense == 'N' ? "FuncNonlinear=1" : "FuncNonlinear=0");
          break;
        default:
          rc = -1;
      }
      EXPECT_EQ(rc, 0) << f.what;
    }
    ZLVsetintattr(model_, "ModelSense", f.modelsense);
    EXPECT_EQ(ZLVupdatemodel(model_), 0);
  }
  ~gcsolve() {
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }
  gcsolve(const gcsolve &) = delete;
  gcsolve &operator=(const gcsolve &) = delete;

  ZLVmodel *model() const { return model_; }
  ZLVenv *env() const { return env_; }
  int optimize() { return ZLVoptimize(model_); }
  int status() {
    int s = -1;
    ZLVgetintattr(model_, "Status", &s);
    return s;
  }
  double objval() {
    double v = 1e100;
    ZLVgetdblattr(model_, "ObjVal", &v);
    return v;
  }
  std::vector<double> x() {
    std::vector<double> v(f_.lb.size(), 1e100);
    EXPECT_EQ(ZLVgetdblattrarray(model_, "X", 0, static_cast<int>(v.size()), v.data()), 0);
    return v;
  }

  // The largest violation of x in bounds, integrality, rows and general constraints, and the
  // gap between the objective at x and the reported value.
  void checkpoint(const std::vector<double> &xv, double reported, const std::string &what) {
    const fixture &f = f_;
    const size_t n = f.lb.size();
    double worst = 0.0;
    for (size_t j = 0; j < n; ++j) {
      worst = std::max({worst, f.lb[j] - xv[j], xv[j] - f.ub[j]});
      if (!f.types.empty() && f.types[j] != 'C') {
        worst = std::max(worst, std::fabs(xv[j] - std::round(xv[j])));
      }
    }
    for (const row &r : f.rows) {
      double a = -r.rhs;
      for (size_t j = 0; j < n; ++j) a += r.coef[j] * xv[j];
      worst = std::max(worst, r.sense == '<' ? a : r.sense == '>' ? -a : std::fabs(a));
    }
    EXPECT_LE(worst, 1e-6) << what << ": bounds or rows";
    std::string point;
    for (double v : xv) point += " " + std::to_string(v);
    for (size_t k = 0; k < f.gcs.size(); ++k) {
      EXPECT_LE(gcviol(f.gcs[k], xv), 1e-5)
          << what << ": general constraint " << k << " at" << point;
    }
    double o = 0.0;
    for (size_t j = 0; j < n; ++j) o += f.obj[j] * xv[j];
    EXPECT_NEAR(o, reported, 1e-6 * (1 + std::fabs(o))) << what << ": objective at X";
  }

 private:
  const fixture &f_;
  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
};

row r(std::vector<double> coef, char sense, double rhs) { return row{std::move(coef), sense, rhs}; }

gc make(int kind, int res, std::vector<int> vars, double constant) {
  gc g;
  g.kind = kind;
  g.res = res;
  g.vars = std::move(vars);
  g.constant = constant;
  return g;
}
gc gmax(int res, std::vector<int> vars, double c = -INF) {
  return make(0, res, std::move(vars), c);
}
gc gmin(int res, std::vector<int> vars, double c = INF) { return make(1, res, std::move(vars), c); }
gc gabs(int res, int arg) { return make(2, res, {arg}, 0.0); }
gc gand(int res, std::vector<int> vars) { return make(3, res, std::move(vars), 0.0); }
gc gor(int res, std::vector<int> vars) { return make(4, res, std::move(vars), 0.0); }
gc gnorm(int res, std::vector<int> vars, double which) {
  return make(5, res, std::move(vars), which);
}
gc gind(int bin, int val, std::vector<int> vars, std::vector<double> vals, char sense, double rhs) {
  gc g = make(7, bin, std::move(vars), rhs);
  g.binval = val;
  g.vals = std::move(vals);
  g.sense = sense;
  return g;
}

gc gpwl(int y, int x, std::vector<double> xs, std::vector<double> ys) {
  gc g = make(8, y, {x}, 0.0);
  g.xpts = std::move(xs);
  g.vals = std::move(ys);
  return g;
}
// y = exp(x), approximated (or, with nonlinear set, handled as a nonlinear constraint).
gc gexp(int y, int x, bool nonlinear) {
  gc g = make(10, y, {x}, 0.0);
  g.sense = nonlinear ? 'N' : 'A';
  return g;
}

void runfixture(const fixture &f, int presolve = -1) {
  SCOPED_TRACE(std::string(f.what) + " at Presolve " + std::to_string(presolve));
  gcsolve s(f);
  ZLVsetintparam(s.env(), "Presolve", presolve);
  const int rc = s.optimize();
  if (f.status > 10000) {
    EXPECT_EQ(rc, f.status);
    if (f.message != nullptr) {
      const std::string msg = ZLVgeterrormsg(s.env());
      EXPECT_EQ(msg.rfind(f.message, 0), 0u) << msg;
    }
    return;
  }
  ASSERT_EQ(rc, 0) << ZLVgeterrormsg(s.env());
  ASSERT_EQ(s.status(), f.status);
  if (f.status != ZLV_OPTIMAL) return;
  bool approx = false;
  for (const gc &g : f.gcs) approx = approx || g.kind >= 9;
  EXPECT_NEAR(s.objval(), f.objval, approx ? 3e-3 : 1e-6);
  s.checkpoint(s.x(), s.objval(), f.what);
}

// x1, x2 in [0, 3], y, z in [0, 1] unless said. Column order as listed per fixture.
const std::vector<fixture> &fixtures() {
  // clang-format off
  static const std::vector<fixture> table = {
      // y = max(x1, x2), y + z >= 3.5: y can only reach 2.5 through an operand.
      {"max pushed up", {0, 0, 0, 0}, {3, 3, INF, 1}, "", {1, 1, 0, 0}, 1,
       {r({0, 0, 1, 1}, '>', 3.5)}, {gmax(2, {0, 1})}, ZLV_OPTIMAL, 2.5},
      // The same with z in [0, 10] at cost 2, so that no bound of y follows from the row:
      // only the side y <= max(x1, x2) holds y at 3; without it y = 3.5 costs nothing.
      {"max pushed up by the row", {0, 0, 0, 0}, {3, 3, INF, 10}, "", {1, 1, 0, 2}, 1,
       {r({0, 0, 1, 1}, '>', 3.5)}, {gmax(2, {0, 1})}, ZLV_OPTIMAL, 4},
      {"max pushed up, infeasible", {0, 0, 0, 0}, {3, 3, INF, 1}, "", {1, 1, 0, 0}, 1,
       {r({0, 0, 1, 1}, '>', 5)}, {gmax(2, {0, 1})}, ZLV_INFEASIBLE, 0},
      // max y - x1 - x2 with y = max(x1, x2): 0 (y free above would be unbounded).
      {"max maximised", {0, 0, 0}, {3, 3, INF}, "", {-1, -1, 1}, -1, {}, {gmax(2, {0, 1})},
       ZLV_OPTIMAL, 0},
      // y = max(x1, x2, 1), min y: 1.
      {"max with constant", {0, 0, -INF}, {3, 3, INF}, "", {0, 0, 1}, 1, {},
       {gmax(2, {0, 1}, 1.0)}, ZLV_OPTIMAL, 1},
      // y = min(x1, x2), y + z >= 3.5, min x1 + x2: both at least 2.5.
      {"min pushed up", {0, 0, -INF, 0}, {3, 3, INF, 1}, "", {1, 1, 0, 0}, 1,
       {r({0, 0, 1, 1}, '>', 3.5)}, {gmin(2, {0, 1})}, ZLV_OPTIMAL, 5},
      // y = min(x1, x2, 2), max y: 2; with x1 <= 1 the minimum is 1.
      {"min with constant", {0, 0, -INF}, {3, 3, INF}, "", {0, 0, 1}, -1, {},
       {gmin(2, {0, 1}, 2.0)}, ZLV_OPTIMAL, 2},
      {"min with constant, bounded operand", {0, 0, -INF}, {1, 3, INF}, "", {0, 0, 1}, -1, {},
       {gmin(2, {0, 1}, 2.0)}, ZLV_OPTIMAL, 1},
      // y = min(x1, x2) minimised: y - x1 - x2 at least... min y - x1: y = x1 at best, 0 - 3.
      {"min minimised", {0, 0, -INF}, {3, 3, INF}, "", {0, -1, 1}, 1, {}, {gmin(2, {0, 1})},
       ZLV_OPTIMAL, -3},
      // y = |x|, x in [-3, 2], max y: 3.
      {"abs maximised", {-3, 0}, {2, INF}, "", {0, 1}, -1, {}, {gabs(1, 0)}, ZLV_OPTIMAL, 3},
      // y = |x| with x <= -1, min y: 1.
      {"abs minimised", {-3, 0}, {2, INF}, "", {0, 1}, 1, {r({1, 0}, '<', -1)}, {gabs(1, 0)},
       ZLV_OPTIMAL, 1},
      // y = and(z1, z2, z3), max 4y - z1 - z2 - z3: 1.
      {"and", {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB", {-1, -1, -1, 4}, -1, {},
       {gand(3, {0, 1, 2})}, ZLV_OPTIMAL, 1},
      // y = and(z1, z2) with z1 + z2 >= 1, min -y + z1 + z2: both on, -1 + 2 = 1.
      {"and minimised", {0, 0, 0}, {1, 1, 1}, "BBB", {1, 1, -3}, 1, {r({1, 1, 0}, '>', 1)},
       {gand(2, {0, 1})}, ZLV_OPTIMAL, -1},
      // y = or(z1, z2), z1 + z2 >= 1, min 3y + z1 + z2: 4.
      {"or", {0, 0, 0}, {1, 1, 1}, "BBB", {1, 1, 3}, 1, {r({1, 1, 0}, '>', 1)},
       {gor(2, {0, 1})}, ZLV_OPTIMAL, 4},
      // max 2y - z1 - z2 with y = or(z1, z2): 1.
      {"or maximised", {0, 0, 0}, {1, 1, 1}, "BBB", {-1, -1, 2}, -1, {}, {gor(2, {0, 1})},
       ZLV_OPTIMAL, 1},
      // b = 1 -> x + y >= 4, x, y in [0, 5], min x + 2y - 5b: -1.
      {"indicator on 1", {0, 0, 0}, {5, 5, 1}, "CCB", {1, 2, -5}, 1, {},
       {gind(2, 1, {0, 1}, {1, 1}, '>', 4)}, ZLV_OPTIMAL, -1},
      // b = 0 -> x + y >= 4, min x + 2y + 5b: 4 (b = 0); with 3b: 3 (b = 1, x = y = 0).
      {"indicator on 0", {0, 0, 0}, {5, 5, 1}, "CCB", {1, 2, 5}, 1, {},
       {gind(2, 0, {0, 1}, {1, 1}, '>', 4)}, ZLV_OPTIMAL, 4},
      {"indicator on 0, switched", {0, 0, 0}, {5, 5, 1}, "CCB", {1, 2, 3}, 1, {},
       {gind(2, 0, {0, 1}, {1, 1}, '>', 4)}, ZLV_OPTIMAL, 3},
      // b = 1 -> x <= 0 (x in [0, 5]), max x + 2b with x + b <= 5: b = 1 gives 2, b = 0 gives 5.
      {"indicator without slack", {0, 0}, {5, 1}, "CB", {1, 2}, -1, {r({1, 1}, '<', 5)},
       {gind(1, 1, {0}, {1}, '<', 0)}, ZLV_OPTIMAL, 5},
      // b = 1 -> x = 2, max x + b with x <= 4: b = 0, x = 4.
      {"indicator equality", {0, 0}, {4, 1}, "CB", {1, 1}, -1, {},
       {gind(1, 1, {0}, {1}, '=', 2)}, ZLV_OPTIMAL, 4},
      // b = 1 -> x = 2, max -x + 3b: b = 1 forces x = 2: 1; b = 0: x = 0: 0.
      {"indicator equality on", {0, 0}, {4, 1}, "CB", {-1, 3}, -1, {},
       {gind(1, 1, {0}, {1}, '=', 2)}, ZLV_OPTIMAL, 1},
      // 1-norm of (x1, x2), x in [-2, 2]^2, x1 + x2 = 1, max y: 3.
      {"1-norm maximised", {-2, -2, 0}, {2, 2, INF}, "", {0, 0, 1}, -1, {r({1, 1, 0}, '=', 1)},
       {gnorm(2, {0, 1}, 1)}, ZLV_OPTIMAL, 3},
      {"1-norm minimised", {-2, -2, 0}, {2, 2, INF}, "", {0, 0, 1}, 1, {r({1, 1, 0}, '=', 1)},
       {gnorm(2, {0, 1}, 1)}, ZLV_OPTIMAL, 1},
      // infinity norm, same rows: min y 0.5, max y 2.
      {"inf-norm minimised", {-2, -2, 0}, {2, 2, INF}, "", {0, 0, 1}, 1, {r({1, 1, 0}, '=', 1)},
       {gnorm(2, {0, 1}, INF)}, ZLV_OPTIMAL, 0.5},
      {"inf-norm maximised", {-2, -2, 0}, {2, 2, INF}, "", {0, 0, 1}, -1,
       {r({1, 1, 0}, '=', 1)}, {gnorm(2, {0, 1}, INF)}, ZLV_OPTIMAL, 2},
      // 0-norm, same rows: max y 2, min y 1.
      {"0-norm maximised", {-2, -2, 0}, {2, 2, INF}, "", {0, 0, 1}, -1, {r({1, 1, 0}, '=', 1)},
       {gnorm(2, {0, 1}, 0)}, ZLV_OPTIMAL, 2},
      {"0-norm minimised", {-2, -2, 0}, {2, 2, INF}, "", {0, 0, 1}, 1, {r({1, 1, 0}, '=', 1)},
       {gnorm(2, {0, 1}, 0)}, ZLV_OPTIMAL, 1},
      // 0-norm with small values: x1 + x2 = 1e-4, x >= 0, has both operands non-zero (beyond
      // 1e-5), which an encoding that counts only from 1e-3 on cannot reach.
      {"0-norm of small values", {0, 0, 0}, {2, 2, INF}, "", {0, 0, 1}, -1,
       {r({1, 1, 0}, '=', 1e-4)}, {gnorm(2, {0, 1}, 0)}, ZLV_OPTIMAL, 2},
      // 2-norm minimised: the translation gives x1^2 + x2^2 - y^2 <= 0, a cone the barrier
      // solves (optimum sqrt(1/2) at x = (1/2, 1/2)). The maximised side (y^2 - x1^2 - x2^2 <= 0)
      // is not convex and an integer operand leaves a discrete model: both stay on the discrete
      // route, whose search refuses quadratic constraints.
      {"2-norm", {-2, -2, 0}, {2, 2, INF}, "", {0, 0, 1}, 1, {r({1, 1, 0}, '=', 1)},
       {gnorm(2, {0, 1}, 2)}, ZLV_OPTIMAL, std::sqrt(0.5)},
      // The norm's equality is not convex: the search splits its products. On the segment
      // x1 + x2 = 1 in the box the norm is largest at the ends (-1, 2) and (2, -1).
      {"2-norm maximised", {-2, -2, 0}, {2, 2, INF}, "", {0, 0, 1}, -1, {r({1, 1, 0}, '=', 1)},
       {gnorm(2, {0, 1}, 2)}, ZLV_OPTIMAL, std::sqrt(5.0)},
      // With x1 integer the nearest points are (0, 1) and (1, 0).
      {"2-norm of an integer", {-2, -2, 0}, {2, 2, INF}, "ICC", {0, 0, 1}, 1,
       {r({1, 1, 0}, '=', 1)}, {gnorm(2, {0, 1}, 2)}, ZLV_OPTIMAL, 1},
      // A 2-norm that nothing else involves needs no quadratic constraint.
      {"2-norm left alone", {-2, -2, 0}, {2, 2, INF}, "", {1, 0, 0}, 1, {r({1, 1, 0}, '=', 1)},
       {gnorm(2, {0, 1}, 2)}, ZLV_OPTIMAL, -1},
      // Two constraints sharing a column: y1 = max(x1, x2), y2 = |y1 - 3| through d = y1 - 3.
      {"max then abs", {0, 0, 0, -INF, 0}, {3, 3, INF, INF, INF}, "", {0, 0, 0, 0, 1}, -1,
       {r({0, 0, 1, -1, 0}, '=', 3)}, {gmax(2, {0, 1}), gabs(4, 3)}, ZLV_OPTIMAL, 3},
      // y = pwl((0,0), (1,1), (2,0)), x in [0, 2], max y: 1.
      {"pwl", {0, -INF}, {2, INF}, "", {0, 1}, -1, {}, {gpwl(1, 0, {0, 1, 2}, {0, 1, 0})},
       ZLV_OPTIMAL, 1},
      // y = pwl((0,0), (1,1), (1,2), (2,2)), max y - x: 1 at the jump.
      {"pwl with a jump", {0, -INF}, {2, INF}, "", {-1, 1}, -1, {},
       {gpwl(1, 0, {0, 1, 1, 2}, {0, 1, 2, 2})}, ZLV_OPTIMAL, 1},
      // y = pwl((0,0), (1,1), (2,0)), x in [-10, 10], min y: -10 along the first ray.
      {"pwl rays", {-10, -INF}, {10, INF}, "", {0, 1}, 1, {}, {gpwl(1, 0, {0, 1, 2}, {0, 1, 0})},
       ZLV_OPTIMAL, -10},
      // y = exp(x), x in [0, 1], approximated, max 2x - y: 2 ln 2 - 2 within the piece error.
      {"exp approximated", {0, -INF}, {1, INF}, "", {2, -1}, -1, {}, {gexp(1, 0, false)},
       ZLV_OPTIMAL, 2 * std::log(2.0) - 2},
      // The same handled nonlinearly: a function row of the global search.
      {"exp nonlinear", {0, -INF}, {1, INF}, "", {2, -1}, -1, {}, {gexp(1, 0, true)},
       ZLV_OPTIMAL, 2 * std::log(2.0) - 2},
  };
  // clang-format on
  return table;
}

TEST(GcTranslateFixtures, SolveToHandOptima) {
  for (const fixture &f : fixtures()) runfixture(f);
}

TEST(GcTranslateFixtures, PresolveOff) {
  for (const fixture &f : fixtures()) runfixture(f, 0);
}

TEST(GcTranslateRefusals, NonBinaryColumns) {
  // An AND operand retyped to an integer column in [0, 5], and an indicator column made
  // continuous, after their constraints were added: the translation refuses them with the
  // column named instead of retyping them to binary.
  struct retype {
    const char *what;
    fixture f;
    int col;
    char type;
    double ub;
  };
  // clang-format off
  const std::vector<retype> table = {
      {"and over integer", {"and", {0, 0, 0}, {1, 1, 1}, "BBB", {0, 0, 1}, -1, {},
       {gand(2, {0, 1})}, ZLV_ERROR_INVALID_ARGUMENT, 0}, 1, 'I', 5},
      {"indicator on continuous", {"indicator", {0, 0}, {4, 1}, "CB", {1, 1}, -1, {},
       {gind(1, 1, {0}, {1}, '<', 2)}, ZLV_ERROR_INVALID_ARGUMENT, 0}, 1, 'C', 1},
  };
  // clang-format on
  for (const retype &c : table) {
    SCOPED_TRACE(c.what);
    gcsolve s(c.f);
    ASSERT_EQ(ZLVsetcharattrelement(s.model(), "VType", c.col, c.type), 0);
    ASSERT_EQ(ZLVsetdblattrelement(s.model(), "UB", c.col, c.ub), 0);
    ASSERT_EQ(ZLVupdatemodel(s.model()), 0);
    const int rc = s.optimize();
    if (rc == 0) {
      ADD_FAILURE() << "optimize succeeded with status " << s.status();
      continue;
    }
    EXPECT_EQ(rc, ZLV_ERROR_INVALID_ARGUMENT);
    const std::string msg = ZLVgeterrormsg(s.env());
    EXPECT_EQ(msg, "General constraint \"g0\" needs binary column C" + std::to_string(c.col) +
                       ", which is not binary");
  }
}

TEST(GcTranslateRefusals, LargeConstantIsAnError) {
  // y = max(x, 5e30) with y free: the constant lies beyond the solver's infinity, which is an
  // input error, not a proof of infeasibility.
  fixture f{"large constant",
            {0, -INF},
            {3, INF},
            "",
            {0, 1},
            1,
            {},
            {gmax(1, {0}, 5e30)},
            ZLV_ERROR_INVALID_ARGUMENT,
            0,
            "General constraint \"g0\" with infinite constant"};
  runfixture(f);
}

// Random small models over integer columns in [-3, 3] and binaries, with general constraints
// of the exact kinds and one or two rows, against full enumeration.
struct randommodel {
  fixture f;
  int nint;
  int nbin;
};

randommodel makerandom(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  randommodel m;
  m.nint = 3 + pick(2);
  m.nbin = 2 + pick(2);
  const int n = m.nint + m.nbin;
  fixture &f = m.f;
  f.what = "random";
  for (int j = 0; j < n; ++j) {
    const bool b = j >= m.nint;
    f.lb.push_back(b ? 0 : -3);
    f.ub.push_back(b ? 1 : 3);
    f.types.push_back(b ? 'B' : 'I');
    f.obj.push_back(pick(7) - 3);
  }
  f.modelsense = pick(2) == 0 ? 1 : -1;
  auto intcol = [&]() { return pick(m.nint); };
  auto bincol = [&]() { return m.nint + pick(m.nbin); };
  const int ngc = 1 + pick(3);
  std::vector<int> used;  // result columns, each defined once
  auto freshres = [&](bool binary) {
    for (int tries = 0; tries < 20; ++tries) {
      const int c = binary ? bincol() : intcol();
      if (std::find(used.begin(), used.end(), c) == used.end()) {
        used.push_back(c);
        return c;
      }
    }
    return -1;
  };
  for (int k = 0; k < ngc; ++k) {
    const int kind = std::vector<int>{0, 1, 2, 3, 4, 5, 5, 5, 7, 7}[pick(10)];
    gc g;
    g.kind = kind;
    if (kind == 7) {
      g.res = bincol();
      g.binval = pick(2);
      const int nv = 1 + pick(2);
      for (int q = 0; q < nv; ++q) {
        // Distinct columns: a repeated one is refused at add.
        const int c = intcol();
        if (std::find(g.vars.begin(), g.vars.end(), c) != g.vars.end()) continue;
        g.vars.push_back(c);
        g.vals.push_back(pick(5) - 2);
      }
      g.sense = "<>="[pick(3)];
      g.constant = pick(7) - 3;
      f.gcs.push_back(g);
      continue;
    }
    const bool binary = kind == 3 || kind == 4;
    g.res = freshres(binary);
    if (g.res < 0) continue;
    const int nv = kind == 2 ? 1 : 1 + pick(3);
    for (int q = 0; q < nv; ++q) {
      const int c = binary ? bincol() : intcol();
      if (c != g.res) g.vars.push_back(c);
    }
    // Now and then the result is an operand of itself.
    if (kind != 2 && pick(8) == 0) g.vars.push_back(g.res);
    if (g.vars.empty()) {
      used.pop_back();
      continue;
    }
    if (kind == 0) g.constant = pick(3) == 0 ? pick(7) - 3 : -INF;
    if (kind == 1) g.constant = pick(3) == 0 ? pick(7) - 3 : INF;
    if (kind == 5) g.constant = std::vector<double>{0, 1, INF}[pick(3)];
    f.gcs.push_back(g);
  }
  const int nrows = 1 + pick(2);
  for (int i = 0; i < nrows; ++i) {
    row rw{std::vector<double>(n, 0.0), "<>="[pick(3) == 2 && pick(2) == 0 ? 2 : pick(2)],
           static_cast<double>(pick(7) - 3)};
    for (int q = 0; q < 3; ++q) rw.coef[pick(n)] = pick(5) - 2;
    f.rows.push_back(rw);
  }
  return m;
}

// The model in a line per part, for failure messages.
std::string describe(const fixture &f) {
  std::string out = f.modelsense > 0 ? "min" : "max";
  for (size_t j = 0; j < f.obj.size(); ++j) {
    out += " " + std::to_string(static_cast<int>(f.obj[j])) + "x" + std::to_string(j) +
           (f.types.empty() ? 'C' : f.types[j]);
  }
  for (const row &rw : f.rows) {
    out += "\n row";
    for (size_t j = 0; j < rw.coef.size(); ++j) {
      if (rw.coef[j] != 0)
        out += " " + std::to_string(static_cast<int>(rw.coef[j])) + "x" + std::to_string(j);
    }
    out += std::string(" ") + rw.sense + " " + std::to_string(rw.rhs);
  }
  for (const gc &g : f.gcs) {
    out += "\n gc kind " + std::to_string(g.kind) + " res x" + std::to_string(g.res) + " of";
    for (size_t k = 0; k < g.vars.size(); ++k) {
      out += " x" + std::to_string(g.vars[k]);
      if (g.kind == 7) out += "*" + std::to_string(static_cast<int>(g.vals[k]));
    }
    out += " c " + std::to_string(g.constant);
    if (g.kind == 7) out += std::string(" ") + g.sense + " binval " + std::to_string(g.binval);
  }
  return out;
}

// The best objective over all integer points (status 3 when none is feasible).
void enumerate(const fixture &f, int *status, double *best) {
  const size_t n = f.lb.size();
  std::vector<double> x(n);
  *status = ZLV_INFEASIBLE;
  *best = 0.0;
  std::function<void(size_t)> rec = [&](size_t j) {
    if (j == n) {
      for (const row &rw : f.rows) {
        double a = -rw.rhs;
        for (size_t c = 0; c < n; ++c) a += rw.coef[c] * x[c];
        if ((rw.sense == '<' && a > 1e-9) || (rw.sense == '>' && a < -1e-9) ||
            (rw.sense == '=' && std::fabs(a) > 1e-9)) {
          return;
        }
      }
      for (const gc &g : f.gcs) {
        if (gcviol(g, x) > 1e-9) return;
      }
      double o = 0.0;
      for (size_t c = 0; c < n; ++c) o += f.obj[c] * x[c];
      if (*status != ZLV_OPTIMAL || o * f.modelsense < *best * f.modelsense) *best = o;
      *status = ZLV_OPTIMAL;
      return;
    }
    for (double v = f.lb[j]; v <= f.ub[j]; v += 1.0) {
      x[j] = v;
      rec(j + 1);
    }
  };
  rec(0);
}

TEST(GcTranslateProperty, RandomModelsMatchEnumeration) {
  int optimal = 0;
  int infeasible = 0;
  for (uint32_t seed = 1; seed <= 1200; ++seed) {
    randommodel m = makerandom(seed);
    const fixture &f = m.f;
    if (f.gcs.empty()) continue;
    // Presolve off for every third seed, PreCrush on for every other triple: the encodings of
    // both sides and those of one side with a postsolve record.
    const int presolve = seed % 3 == 0 ? 0 : -1;
    const int precrush = (seed / 3) % 2;
    SCOPED_TRACE("seed " + std::to_string(seed) + " Presolve " + std::to_string(presolve) +
                 " PreCrush " + std::to_string(precrush) + "\n" + describe(f));
    int status = 0;
    double best = 0.0;
    enumerate(f, &status, &best);
    gcsolve s(f);
    ZLVsetintparam(s.env(), "Presolve", presolve);
    ZLVsetintparam(s.env(), "PreCrush", precrush);
    ASSERT_EQ(s.optimize(), 0) << ZLVgeterrormsg(s.env());
    const int got = s.status();
    if (status == ZLV_INFEASIBLE) {
      EXPECT_TRUE(got == ZLV_INFEASIBLE || got == ZLV_INF_OR_UNBD) << "status " << got;
      ++infeasible;
      continue;
    }
    ASSERT_EQ(got, ZLV_OPTIMAL);
    EXPECT_NEAR(s.objval(), best, 1e-6);
    s.checkpoint(s.x(), s.objval(), "seed " + std::to_string(seed));
    ++optimal;
  }
  EXPECT_GT(optimal, 300);
  EXPECT_GT(infeasible, 30);
}

TEST(GcTranslateProperty, ContinuousOperandsRelaxTheIntegerModels) {
  // The same random models with the integer columns made continuous (binaries stay): every
  // integer point stays feasible, so the optimum is at least as good as the enumerated one, and
  // every returned point must satisfy the model.
  int optimal = 0;
  for (uint32_t seed = 1; seed <= 600; ++seed) {
    randommodel m = makerandom(seed);
    fixture &f = m.f;
    if (f.gcs.empty()) continue;
    int status = 0;
    double best = 0.0;
    enumerate(f, &status, &best);
    for (int j = 0; j < m.nint; ++j) f.types[j] = 'C';
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + describe(f));
    gcsolve s(f);
    ZLVsetintparam(s.env(), "PreCrush", static_cast<int>(seed % 2));
    ASSERT_EQ(s.optimize(), 0) << ZLVgeterrormsg(s.env());
    const int got = s.status();
    if (status == ZLV_OPTIMAL) {
      ASSERT_EQ(got, ZLV_OPTIMAL);
    }
    if (got != ZLV_OPTIMAL) continue;
    if (status == ZLV_OPTIMAL) {
      EXPECT_LE(s.objval() * f.modelsense, best * f.modelsense + 1e-6);
    }
    s.checkpoint(s.x(), s.objval(), "seed " + std::to_string(seed));
    ++optimal;
  }
  EXPECT_GT(optimal, 200);
}

}  // namespace
