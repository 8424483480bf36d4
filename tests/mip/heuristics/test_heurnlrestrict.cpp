// The nonlinear restriction heuristic: which rows become secant rows (convex epigraphs and
// concave hypographs of one argument column), where the breakpoints go (hand-worked sample
// indices, with and without a coupled linear row that cuts the graph), the boundary search
// along the graph, and a whole solve in which the heuristic alone finds a point of a convex
// model that meets the original rows, close to the optimum worked by calculus.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurnlrestrict.h"
#include "mip/heuristics/heurtable.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "model/store/mdldata.h"
#include "model/store/rowmatrix.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

// Columns of the builder's test model.
enum : int { X, Y, Z, V, U, W, P1, P2, P3, Q, F, NCOLS };

void capture(const char *line, void *data) { static_cast<std::string *>(data)->append(line); }

// A secant row a x + b y <= c as the build added it.
struct secant {
  double a, b, c;
  int x, y;
};

class NlRestrictBuild : public miptest::MipEnv {
 protected:
  // The model: x in [0, 2], y in [-10, 100], z in [-100, 0], v in [0, 6], u in [0.5, 3],
  // w, p1..p3 in [0, 1], q in [0, 1e9], f in [-1e100, 1]; rows as the case adds them.
  ZLVmodel *model(const std::function<void(ZLVmodel *)> &rows) {
    miptest::mipdef def;
    def.obj.assign(NCOLS, 0.0);
    def.lb = {0, -10, -100, 0, 0.5, 0, 0, 0, 0, 0, -1e100};
    def.ub = {2, 100, 0, 6, 3, 1, 1, 1, 1, 1e9, 1};
    def.vtype = std::string(NCOLS, 'C');
    ZLVmodel *m = build(def);
    rows(m);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    EXPECT_EQ(statrowmatrix(m), 0);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "LogToConsole", 0), 0);
    e->par[P_OutputFlag].i = 1;
    e->log.logcb = capture;
    e->log.logcbdata = &log;
    return m;
  }

  // The rows from index first on, with their two entries, the argument column's first.
  std::vector<secant> secants(ZLVmodel *m, int first, int argcol = X) {
    EXPECT_EQ(statrowmatrix(m), 0);
    const mdldata &d = *m->data;
    std::vector<secant> out;
    for (int r = first; r < d.numconstrs; ++r) {
      EXPECT_EQ(d.sense[r], '<');
      EXPECT_EQ(d.rowend[r] - d.rowbeg[r], 2);
      secant s{0, 0, d.rhs[r], d.rowind[d.rowbeg[r]], d.rowind[d.rowbeg[r] + 1]};
      s.a = d.rowval[d.rowbeg[r]];
      s.b = d.rowval[d.rowbeg[r] + 1];
      if (s.x != argcol) {
        std::swap(s.x, s.y);
        std::swap(s.a, s.b);
      }
      out.push_back(s);
    }
    return out;
  }

  std::string log;
};

// Adds y (sense) f(x) of a function type.
void funcrow(ZLVmodel *m, int type, char sense, int y, int x) {
  ASSERT_EQ(nlrowaddv(m, nullptr, type, sense, y, x, 0.0), 0);
}

// Adds the NL row z (sense) exp(x) - y, plus w when withw.
void nlrowexp(ZLVmodel *m, char sense, bool withw) {
  std::vector<int32_t> op, parent;
  std::vector<double> data;
  auto add = [&](int32_t o, double v, int32_t p) {
    op.push_back(o);
    data.push_back(v);
    parent.push_back(p);
    return static_cast<int32_t>(op.size()) - 1;
  };
  int32_t top = -1;
  if (withw) top = add(NLOP_PLUS, 0, -1);
  const int32_t minus = add(NLOP_MINUS, 0, top);
  const int32_t ex = add(NLOP_EXP, 0, minus);
  add(NLOP_VARIABLE, X, ex);
  add(NLOP_VARIABLE, Y, minus);
  if (withw) add(NLOP_VARIABLE, W, top);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLROW_NL, sense, Z, -1, static_cast<int32_t>(op.size()),
                      op.data(), data.data(), parent.data()),
            0);
}

void linrow(ZLVmodel *m, const std::vector<std::pair<int, double>> &terms, char sense,
            double rhs) {
  std::vector<int> ind;
  std::vector<double> val;
  for (const auto &t : terms) {
    ind.push_back(t.first);
    val.push_back(t.second);
  }
  ASSERT_EQ(ZLVaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs,
                         nullptr),
            0);
}

// The shared knot of consecutive secants s and t.
double knot(const secant &s, const secant &t) {
  return (s.c * t.b - t.c * s.b) / (s.a * t.b - t.a * s.b);
}

// Which rows become secants, how many, and what happens to the result columns.
TEST_F(NlRestrictBuild, RowsThatDescribeConvexSetsBecomeSecants) {
  struct bcase {
    const char *what;
    std::function<void(ZLVmodel *)> rows;
    int brkpts;
    int nlleft;   // nonlinear rows after the build
    int added;    // secant rows
    int argcol;   // the secants' columns
    int rescol;
  };
  const std::vector<bcase> table = {
      {"y >= exp(x): 40 samples, 6 breakpoints", [](ZLVmodel *m) { funcrow(m, NLF_EXP, '>', Y, X); },
       4, 0, 5, X, Y},
      {"y = exp(x) stays", [](ZLVmodel *m) { funcrow(m, NLF_EXP, '=', Y, X); }, 4, 1, 0, X, Y},
      {"y <= exp(x) is not convex and stays", [](ZLVmodel *m) { funcrow(m, NLF_EXP, '<', Y, X); },
       4, 1, 0, X, Y},
      {"sin over [0, 6] has no single curvature",
       [](ZLVmodel *m) { funcrow(m, NLF_SIN, '>', Y, V); }, 4, 1, 0, V, Y},
      {"y <= log(u) is concave: secants", [](ZLVmodel *m) { funcrow(m, NLF_LOG, '<', Y, U); }, 4,
       0, 5, U, Y},
      {"z >= exp(x) - y: secants in x and y", [](ZLVmodel *m) { nlrowexp(m, '>', false); }, 4, 0,
       5, X, Y},
      {"z >= exp(x) - y + w has two other columns and stays",
       [](ZLVmodel *m) { nlrowexp(m, '>', true); }, 4, 1, 0, X, Y},
      // Samples spread over an unbounded argument would give secants of infinite size.
      {"y >= exp(f) over an unbounded f stays",
       [](ZLVmodel *m) { funcrow(m, NLF_EXP, '>', Y, F); }, 4, 1, 0, F, Y},
      {"100 breakpoints: 1000 samples, 102 breakpoints",
       [](ZLVmodel *m) { funcrow(m, NLF_EXP, '>', Y, X); }, 100, 0, 101, X, Y},
      {"200 breakpoints: still 1000 samples, 202 breakpoints",
       [](ZLVmodel *m) { funcrow(m, NLF_EXP, '>', Y, X); }, 200, 0, 201, X, Y},
  };
  for (const bcase &c : table) {
    SCOPED_TRACE(c.what);
    log.clear();
    ZLVmodel *m = model(c.rows);
    const int rows0 = m->data->numconstrs;
    workctr wc;
    workctrinit(&wc, 0);
    ASSERT_EQ(heurnlrestrictbuild(m->env, m, c.brkpts, &wc), 0);
    EXPECT_EQ(m->data->numnlrows, c.nlleft);
    const std::vector<secant> s = secants(m, rows0, c.argcol);
    ASSERT_EQ(static_cast<int>(s.size()), c.added);
    const bool restricted = c.added > 0;
    EXPECT_EQ(log.find("*** Deleted 1 nl constraints and fixed corresponding resvars to zero. ***\n") !=
                  std::string::npos,
              restricted);
    if (!restricted) {
      EXPECT_EQ(log.find("Deleted"), std::string::npos);
      continue;
    }
    const bool nl = c.rows != nullptr && std::string(c.what).rfind("z >=", 0) == 0;
    // The function row's result column keeps its bounds: the secants bound it. The NL row's own
    // result column is fixed at 0.
    EXPECT_EQ(m->data->lb[Y], -10.0);
    EXPECT_EQ(m->data->ub[Y], 100.0);
    EXPECT_EQ(m->data->lb[Z], nl ? 0.0 : -100.0);
    EXPECT_EQ(m->data->ub[Z], 0.0);
    const double lo = m->data->lb[c.argcol], hi = m->data->ub[c.argcol];
    const int samples = std::min(10 * c.brkpts, 1000);
    const double step = (hi - lo) / (samples - 1);
    auto f = [&](double x) { return c.argcol == U ? std::log(x) : std::exp(x); };
    const bool convex = c.argcol == X;
    for (size_t t = 0; t < s.size(); ++t) {
      EXPECT_EQ(s[t].x, c.argcol);
      EXPECT_EQ(s[t].y, c.rescol);
      // Convex epigraph: y bounded below (b < 0); concave hypograph: y bounded above.
      EXPECT_EQ(s[t].b < 0.0, convex);
      // Every shared knot lies on the graph at a sample point.
      if (t + 1 < s.size()) {
        const double k = knot(s[t], s[t + 1]);
        const double steps = (k - lo) / step;
        EXPECT_NEAR(steps, std::round(steps), 1e-6) << k;
        EXPECT_NEAR((s[t].c - s[t].a * k) / s[t].b, f(k), 1e-8);
      }
    }
    // The restriction lies inside the row: at every point of a fine grid the secants keep y on
    // the row's side of the graph, and they touch the graph at both ends of the range.
    for (int g = 0; g <= 2000; ++g) {
      const double x = lo + (hi - lo) * g / 2000.0;
      double bound = convex ? -1e300 : 1e300;
      for (const secant &r : s) {
        const double v = (r.c - r.a * x) / r.b;
        bound = convex ? std::max(bound, v) : std::min(bound, v);
      }
      if (convex) {
        EXPECT_GE(bound, f(x) - 1e-9) << x;
      } else {
        EXPECT_LE(bound, f(x) + 1e-9) << x;
      }
      if (g == 0 || g == 2000) {
        EXPECT_NEAR(bound, f(x), 1e-9);
      }
    }
  }
}

// With 4 breakpoints and 40 samples x_k = 2k/39 of y >= exp(x), the breakpoints are the samples
// 0, 5, 15, 24, 34, 39 when no coupled row counts: the two ends and four points spread over the
// 38 others at ranks floor((2i + 1) 38 / 8). A coupled row x + y <= 6 that the graph leaves at
// x* (x* + exp(x*) = 6, between samples 29 and 30) moves sample 30 onto x* and takes it: the
// breakpoints become 0, 7, 19, x*, 32, 39 and the pair (19, x*) from a satisfied to a violated
// point gives no secant. Coupled rows with more than five entries, with sense '=', or whose
// other column has a needed bound beyond 1e8 change nothing.
TEST_F(NlRestrictBuild, BreakpointsFollowTheCoupledRows) {
  const double h = 2.0 / 39.0;
  double xstar = 1.5;
  for (int it = 0; it < 60; ++it) xstar -= (xstar + std::exp(xstar) - 6.0) / (1.0 + std::exp(xstar));
  struct ccase {
    const char *what;
    std::function<void(ZLVmodel *)> coupling;
    std::vector<double> knots;  // shared knots of consecutive secants, in order
    int added;
  };
  const std::vector<double> plain = {5 * h, 15 * h, 24 * h, 34 * h};
  const std::vector<ccase> table = {
      {"no coupled row", [](ZLVmodel *) {}, plain, 5},
      {"six entries",
       [](ZLVmodel *m) {
         linrow(m, {{X, 1}, {Y, 1}, {W, 1}, {P1, 1}, {P2, 1}, {P3, 1}}, '<', 6);
       },
       plain, 5},
      {"sense =", [](ZLVmodel *m) { linrow(m, {{X, 1}, {Y, 1}}, '=', 6); }, plain, 5},
      {"other column's bound beyond 1e8",
       [](ZLVmodel *m) { linrow(m, {{X, 1}, {Y, 1}, {Q, -1}}, '<', 6); }, plain, 5},
      {"x + y <= 6 cuts the graph", [](ZLVmodel *m) { linrow(m, {{X, 1}, {Y, 1}}, '<', 6); },
       {7 * h, 32 * h}, 4},
      {"as '>' row: -x - y >= -6", [](ZLVmodel *m) { linrow(m, {{X, -1}, {Y, -1}}, '>', -6); },
       {7 * h, 32 * h}, 4},
  };
  for (const ccase &c : table) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = model([&](ZLVmodel *mm) {
      c.coupling(mm);
      funcrow(mm, NLF_EXP, '>', Y, X);
    });
    const int rows0 = m->data->numconstrs;
    workctr wc;
    workctrinit(&wc, 0);
    ASSERT_EQ(heurnlrestrictbuild(m->env, m, 4, &wc), 0);
    const std::vector<secant> s = secants(m, rows0);
    ASSERT_EQ(static_cast<int>(s.size()), c.added);
    if (c.added == 5) {
      for (size_t t = 0; t < 4; ++t) EXPECT_NEAR(knot(s[t], s[t + 1]), c.knots[t], 1e-9);
      continue;
    }
    // Secants (0, 7), (7, 19), (x*, 32), (32, 39).
    EXPECT_NEAR(knot(s[0], s[1]), c.knots[0], 1e-9);
    EXPECT_NEAR(knot(s[2], s[3]), c.knots[1], 1e-9);
    // The third secant starts on the graph at the boundary of the coupled row: its chord
    // meets the graph between samples 29 and 31, where a x + b exp(x) - c changes sign.
    const secant &b = s[2];
    const double tol = m->env->par[P_FeasibilityTol].d;
    auto g = [&](double x) { return b.a * x + b.b * std::exp(x) - b.c; };
    double lo = 29 * h, hi = 31 * h;
    ASSERT_LT(g(lo) * g(hi), 0.0);
    for (int it = 0; it < 100; ++it) {
      const double mid = 0.5 * (lo + hi);
      (g(mid) * g(lo) > 0.0 ? lo : hi) = mid;
    }
    EXPECT_NEAR(lo, xstar, 1e-6);
    EXPECT_LE(std::fabs(lo + std::exp(lo) - 6.0), 10 * tol);
  }
}

// The boundary search along y = clamp(X f(x)) between a violating and a satisfying point of
// the linear row aA x + aR y + K <= rhs.
TEST(NlRestrictBoundary, HandWorkedBoundaries) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  nlrow *expr = nullptr, *line = nullptr;
  ASSERT_EQ(nlrownew(env, &expr, nullptr, NLF_EXP, '>', 1, 0, 0.0), 0);
  ASSERT_EQ(nlrownew(env, &line, nullptr, NLF_POW, '>', 1, 0, 1.0), 0);  // y = x
  double xstar = 1.5;
  for (int it = 0; it < 60; ++it) xstar -= (xstar + std::exp(xstar) - 6.0) / (1.0 + std::exp(xstar));
  const double e2 = std::exp(2.0);
  struct kcase {
    const char *what;
    const nlrow *row;
    double X, lbR, ubR, aA, aR, K, rhs, tol, x1, y1, x2, y2;
    int rc;
    double x, y, xtol;
  };
  const std::vector<kcase> table = {
      // y = x, x + y <= 2: the interpolation lands on x = 1 exactly.
      {"interpolation hit", line, 1, -10, 10, 1, 1, 0, 2, 1e-9, 2, 2, 0, 0, 0, 1, 1, 0},
      // x + exp(x) <= 6 from (2, e^2) and (0, 1): the boundary within the tolerance.
      {"bisection to x*", expr, 1, -10, 100, 1, 1, 0, 6, 1e-6, 2, e2, 0, 1, 0, xstar,
       std::exp(xstar), 1e-6},
      // With no tolerance no point is an exact hit: the feasible end after the halvings.
      {"feasible end without an exact hit", expr, 1, -10, 100, 1, 1, 0, 6, 0, 2, e2, 0, 1, 0,
       xstar, std::exp(xstar), 1e-8},
      // The curve is clamped at y <= 3: x + min(3, e^x) <= 4.5 holds up to x = 1.5.
      {"clamped curve", expr, 1, -10, 3, 1, 1, 0, 4.5, 1e-9, 2, 3, 0, 1, 0, 1.5, 3, 1e-8},
      // K and the other sign: -x - exp(x) + 10 <= 4 (x + e^x >= 6) from (0, 1) to (2, e^2).
      {"reversed row", expr, 1, -10, 100, -1, -1, 10, 4, 1e-6, 0, 1, 2, e2, 0, xstar,
       std::exp(xstar), 1e-6},
      {"first end satisfies the row", expr, 1, -10, 100, 1, 1, 0, 6, 1e-6, 0, 1, 2, e2, 10003, 0,
       0, 0},
      {"second end violates the row", expr, 1, -10, 100, 1, 1, 0, 6, 1e-6, 2, e2, 1.9, 6.6, 10003,
       0, 0, 0},
      {"same abscissa", line, 1, -10, 10, 0, 1, 0, 0, 0, 1, 5, 1, -5, 10003, 0, 0, 0},
      {"activity difference 1e-11", line, 1, -10, 10, 1, 0, 0, 0, 0, 1e-11, 0, 0, 0, 10014, 0, 0,
       0},
      {"activity difference 1e11", line, 1, -1e12, 1e12, 1, 0, 0, 0, 0, 1e11, 0, 0, 0, 10014, 0,
       0, 0},
  };
  for (const kcase &c : table) {
    SCOPED_TRACE(c.what);
    double scratch[2] = {0, 0};
    double out[2] = {-7, -7};
    ASSERT_EQ(nlrestrictboundary(env, c.row, scratch, 0, c.X, out, c.lbR, c.ubR, c.aA, c.aR, c.K,
                                 c.rhs, c.tol, c.x1, c.y1, c.x2, c.y2),
              c.rc);
    if (c.rc != 0) continue;
    EXPECT_NEAR(out[0], c.x, c.xtol);
    EXPECT_NEAR(out[1], c.y, 3 * c.xtol + 1e-12);
    // The result is on the curve and satisfies the row.
    const double y = std::max(c.lbR, std::min(c.ubR, c.X * (c.row == line ? out[0] : std::exp(out[0]))));
    EXPECT_DOUBLE_EQ(out[1], y);
    EXPECT_LE(c.aA * out[0] + c.aR * out[1] + c.K - c.rhs, c.tol);
  }
  nlrowfree(env, &expr);
  nlrowfree(env, &line);
  ZLVfreeenv(env);
}

// A nonlinear model that is not continuous, and a budget that is not positive, leave the run
// before any copy is made.
TEST_F(NlRestrictBuild, OnlyContinuousModelsAreRestricted) {
  struct ncase {
    const char *what;
    std::function<void(ZLVmodel *)> change;
    double budget;
  };
  const std::vector<ncase> table = {
      {"integer column", [](ZLVmodel *m) { ASSERT_EQ(ZLVsetcharattrelement(m, "VType", W, 'I'), 0); },
       1e100},
      {"general constraint", [](ZLVmodel *m) { ASSERT_EQ(ZLVaddgenconstrAbs(m, nullptr, P1, P2), 0); },
       1e100},
      {"no budget", [](ZLVmodel *) {}, 0.0},
  };
  for (const ncase &c : table) {
    SCOPED_TRACE(c.what);
    log.clear();
    ZLVmodel *m = model([&](ZLVmodel *mm) {
      funcrow(mm, NLF_EXP, '>', Y, X);
      c.change(mm);
    });
    double obj = 1e100;
    workctr wc;
    workctrinit(&wc, 0);
    // No search is needed: the run ends before it reads the node.
    ASSERT_EQ(heurnlrestrict(nullptr, nullptr, m, &obj, &wc, c.budget), 0);
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(m->data->numnlrows, 1);
    EXPECT_EQ(log.find("Deleted"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------------
// A whole solve with the restriction heuristic as the only heuristic.

struct nlrun {
  int calls = 0;
  int found = 0;
  double obj = 1e100;
};
nlrun *currentrun = nullptr;

int recordingentry(heurargs &a) {
  const int rc = heurnlrestrictentry(a);
  if (currentrun != nullptr) {
    ++currentrun->calls;
    if (a.objout != nullptr && *a.objout < 1e100) {
      ++currentrun->found;
      currentrun->obj = std::min(currentrun->obj, *a.objout);
    }
  }
  return rc;
}

struct firstsol {
  std::vector<double> x;
  double obj = 1e100;
};

int firstsolution(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != ZLV_CB_MIPSOL) return 0;
  auto *rec = static_cast<firstsol *>(usrdata);
  if (!rec->x.empty()) return 0;
  rec->x.assign(2, 0.0);
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, rec->x.data()) != 0) return 1;
  return ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_OBJ, &rec->obj);
}

class NlRestrictSolve : public miptest::MipEnv {
 protected:
  void TearDown() override {
    heurtableoverride(nullptr, 0);
    currentrun = nullptr;
    MipEnv::TearDown();
  }
};

// min y - 2x with exp(x) - y <= 0 and x + y <= 6, x in [0, 2]: the optimum is at x = ln 2 with
// value 2 - 2 ln 2. The restricted copy is a linear program over secants that lie above the
// graph, so the first solution the search reports (the heuristic's, the only one running) meets
// the row, and its value lies within the secants' gap of the optimum.
TEST_F(NlRestrictSolve, FindsAFeasiblePointOfAConvexModel) {
  const double optimum = 2.0 - 2.0 * std::log(2.0);
  for (const int brkpts : {4, 10}) {
    SCOPED_TRACE(brkpts);
    miptest::mipdef def;
    def.obj = {-2, 1};
    def.lb = {0, -10};
    def.ub = {2, 100};
    def.vtype = "CC";
    def.rows = {{{{0, 1.0}, {1, 1.0}}, '<', 6.0}};
    ZLVmodel *m = build(def);
    const int op[] = {NLOP_MINUS, NLOP_EXP, NLOP_VARIABLE, NLOP_VARIABLE};
    const double data[] = {0, 0, 0, 1};
    const int parent[] = {-1, 0, 1, 0};
    ASSERT_EQ(ZLVaddnlconstr(m, 4, op, data, parent, '<', 0.0, nullptr), 0);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_RESTRICTION", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_RESTRICTIONBRKPTS", brkpts), 0);
    ASSERT_EQ(ZLVsetintparam(e, "MIPFocus", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    firstsol first;
    ASSERT_EQ(ZLVsetcallbackfunc(m, firstsolution, &first), 0);
    static const heurrow rows[] = {{HEUR_NLRESTRICT, "nonlinear restriction", recordingentry}};
    heurtableoverride(rows, 1);
    nlrun run;
    currentrun = &run;
    ASSERT_EQ(ZLVoptimize(m), 0);
    heurtableoverride(nullptr, 0);
    currentrun = nullptr;
    EXPECT_GE(run.calls, 1);
    ASSERT_GE(run.found, 1);
    ASSERT_EQ(first.x.size(), 2u);
    const double x = first.x[0], y = first.x[1];
    const double tol = 1e-6;
    EXPECT_LE(std::exp(x) - y, tol);
    EXPECT_LE(x + y, 6.0 + tol);
    EXPECT_GE(x, -tol);
    EXPECT_LE(x, 2.0 + tol);
    EXPECT_GE(y - 2 * x, optimum - 1e-6);
    EXPECT_LE(y - 2 * x, optimum + 0.05);
    EXPECT_NEAR(first.obj, y - 2 * x, 1e-6);
    // The search goes on to the optimum.
    double objval = 0.0;
    ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &objval), 0);
    EXPECT_NEAR(objval, optimum, 1e-4);
  }
}


// The scheduler runs the heuristic only with the switch on, MIPFocus 1, Heuristics above 0 and a
// nonlinear row in the search's model, and hands it the nonlinear model of the main search's
// model with the budget 1e100.
struct gatecall {
  int calls = 0;
  ZLVmodel *model = nullptr;
  double budget = 0.0;
};
gatecall *currentgate = nullptr;

int gateentry(heurargs &a) {
  if (currentgate != nullptr) {
    ++currentgate->calls;
    currentgate->model = a.model;
    currentgate->budget = a.budget;
  }
  return 0;
}

TEST_F(NlRestrictSolve, SchedulerGate) {
  struct gcase {
    const char *what;
    int restriction, focus;
    double heuristics;
    bool nlrow, runs;
  };
  const std::vector<gcase> table = {
      {"all conditions", 1, 1, 0.05, true, true},
      {"switch off", 0, 1, 0.05, true, false},
      {"MIPFocus 0", 1, 0, 0.05, true, false},
      {"Heuristics 0", 1, 1, 0.0, true, false},
      {"no nonlinear row", 1, 1, 0.05, false, false},
  };
  static const heurrow rows[] = {{HEUR_NLRESTRICT, "gate", gateentry}};
  for (const gcase &c : table) {
    SCOPED_TRACE(c.what);
    miptest::mipdef def;
    def.obj = {-2, 1};
    def.lb = {0, -10};
    def.ub = {2, 100};
    def.vtype = "CC";
    def.rows = {{{{0, 1.0}, {1, 1.0}}, '<', 6.0}};
    ZLVmodel *m = build(def);
    if (c.nlrow) {
      ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '>', 1, 0, 0.0), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_RESTRICTION", c.restriction), 0);
    ASSERT_EQ(ZLVsetintparam(e, "MIPFocus", c.focus), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", c.heuristics), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    mipworker *w = nullptr;
    mipnode *node = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    ASSERT_EQ(nodeworkernew(search, 0, &w, &wc), 0);
    ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
    node->data->isroot = 1;
    // A stand-in for the nonlinear model the presolve keeps: the scheduler hands it on.
    ZLVmodel *kept = search->model->linkedcopy;
    search->model->linkedcopy = m;
    heurtableoverride(rows, 1);
    gatecall call;
    currentgate = &call;
    EXPECT_EQ(heurschedat(node, w, 1, 0.0, &wc), 0);
    heurtableoverride(nullptr, 0);
    currentgate = nullptr;
    search->model->linkedcopy = kept;
    EXPECT_EQ(call.calls > 0, c.runs);
    if (c.runs) {
      EXPECT_EQ(call.model, m);
      EXPECT_EQ(call.budget, 1e100);
      EXPECT_GE(search->heur.calls[HEUR_NLRESTRICT], 1.0);
    }
    noderelease(env, node, nullptr, NODE_GONE);
    nodeworkerfree(env, &w);
    mipfree(env, &search);
  }
}

}  // namespace
