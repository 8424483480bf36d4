// The polish of candidates that miss function rows, on the copy with their integer columns
// fixed solved by the nonlinear barrier, and the push of defined variables in the model the
// search stands for before its nonlinear rows were reformulated. Every stored point is checked
// by evaluating the rows again here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mip/mip.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solpolish.h"
#include "mip/solutions/solstore.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "searchenv.h"

namespace {

using namespace zelvon;
using miptest::mipdef;

double f(int type, double a, double x) {
  switch (type) {
    case NLF_EXP:
      return std::exp(x);
    case NLF_POW:
      return std::pow(x, a);
    case NLF_LOG:
      return std::log(x);
    default:
      return std::sin(x);
  }
}

// Largest violation of bounds, rows and integrality of a point of the linear part.
double linviol(const mipdef &d, const double *x) {
  double v = 0.0;
  for (size_t j = 0; j < d.obj.size(); ++j) {
    v = std::max({v, d.lb[j] - x[j], x[j] - d.ub[j]});
    if (d.vtype[j] != 'C') v = std::max(v, std::fabs(x[j] - std::round(x[j])));
  }
  for (const miptest::row &r : d.rows) {
    double a = 0.0;
    for (const auto &[j, c] : r.terms) a += c * x[j];
    const double e = r.sense == '<' ? a - r.rhs : r.sense == '>' ? r.rhs - a : std::fabs(a - r.rhs);
    v = std::max(v, e);
  }
  return v;
}

double objective(const mipdef &d, const double *x) {
  double o = 0.0;
  for (size_t j = 0; j < d.obj.size(); ++j) o += d.obj[j] * x[j];
  return o;
}

class SolPolish : public miptest::SearchEnv {
 protected:
  void TearDown() override {
    // The stand-in pre-translation models belong to the test, not to the searched model.
    for (ZLVmodel *m : linked) m->linkedcopy = nullptr;
    SearchEnv::TearDown();
  }
  mipsearch *setup(ZLVmodel *m) {
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    if (s != nullptr) searches.push_back(s);
    return s;
  }
  // Gives the searched model m the pre-translation model pre (its own columns, with the
  // nonlinear rows the search does not see).
  void link(ZLVmodel *m, ZLVmodel *pre) {
    m->linkedcopy = pre;
    linked.push_back(m);
  }
  std::vector<ZLVmodel *> linked;
};

// min -x - z over y = f(x), x + z <= r, z integer: a heuristic point off the function row by
// 1e-3 is polished with z fixed; the stored point meets the row and the linear part, and is no
// worse than the candidate (the fixed copy's optimum lies on x = r - z).

// The row y = exp(x) + x^2 (y column 1, x column 0) as a nonlinear row of the model.
void expsquarerow(ZLVmodel *m) {
  const std::vector<int32_t> op = {NLOP_PLUS, NLOP_EXP, NLOP_VARIABLE, NLOP_SQUARE,
                                   NLOP_VARIABLE};
  const std::vector<double> data = {0, 0, 0, 0, 0};
  const std::vector<int32_t> parent = {-1, 0, 1, 0, 3};
  ASSERT_EQ(nlrowaddv(m, nullptr, 6, '=', 1, -1, 5, op.data(), data.data(), parent.data()), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
}

TEST_F(SolPolish, CandidatesOffAFunctionRowArePolished) {
  struct funccase {
    int type;
    double a, xlo, xhi;
  };
  const funccase funcs[] = {
      {NLF_EXP, 0, 0, 2}, {NLF_POW, 2, 0, 2}, {NLF_LOG, 0, 0.5, 2}, {NLF_SIN, 0, 0, 1.5}};
  int polished = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](double a, double b) {
      return a + (b - a) * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    };
    const funccase &fc = funcs[seed % 4];
    mipdef d;
    d.addcol(-1, fc.xlo, fc.xhi, 'C');
    d.addcol(0, -10, 10, 'C');
    d.addcol(-1, 0, 3, 'I');
    const double z = std::floor(uniform(0, 3.99));
    const double r = z + uniform(fc.xlo + 0.2, fc.xhi);
    d.rows = {{{{0, 1.0}, {2, 1.0}}, '<', r}};
    ZLVmodel *m = build(d);
    ASSERT_EQ(nlrowaddv(m, nullptr, fc.type, '=', 1, 0, fc.a), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    mipsearch *s = setup(m);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->prob.nfr, 1);
    const double x0 = std::max(fc.xlo, r - z - uniform(0.05, 0.15));
    const double cand[3] = {x0, f(fc.type, fc.a, x0) + 1e-3, z};
    int improved = 0;
    ASSERT_EQ(solsubmit(s, nullptr, cand, SOL_HEURISTIC, &improved, &wc), 0) << "seed " << seed;
    if (improved == 0) continue;
    ++polished;
    const double *inc = mipincumbentx(s);
    ASSERT_NE(inc, nullptr);
    EXPECT_LE(std::fabs(inc[1] - f(fc.type, fc.a, inc[0])), 1e-6) << "seed " << seed;
    EXPECT_LE(linviol(d, inc), 1e-6) << "seed " << seed;
    EXPECT_EQ(inc[2], z) << "seed " << seed;
    EXPECT_LE(objective(d, inc), objective(d, cand) + 1e-9) << "seed " << seed;
  }
  EXPECT_GE(polished, 6);
}

// The pre-translation model holds y = exp(x) + x^2 as an expression row (the searched model's
// columns, without the row). A heuristic point off that row gets y pushed onto it when that
// neither raises the objective nor breaks the rows; otherwise it is not taken.
TEST_F(SolPolish, PushOfDefinedVariablesInThePreTranslationModel) {
  struct pushcase {
    const char *what;
    double ycost;   // objective coefficient of y
    double ycap;    // y <= ycap
    double x, dy;   // the candidate: x and the offset of y from the row
    int improved;
  };
  const double g1 = std::exp(1.0) + 1.0;
  const pushcase cases[] = {
      {"pushed, objective unchanged", 0.0, 20.0, 1.0, 2e-3, 1},
      {"pushed down, objective lower", 1.0, 20.0, 1.0, 2e-3, 1},
      {"pushed up would raise the objective", 1.0, 20.0, 1.0, -2e-3, 0},
      {"pushed up would break a row", 0.0, g1 - 1e-3, 1.0, -2e-3, 0},
      {"on the row", 0.0, 20.0, 1.0, 0.0, 1},
  };
  for (const pushcase &c : cases) {
    SCOPED_TRACE(c.what);
    mipdef d;
    d.addcol(-1, 0, 2, 'C');
    d.addcol(c.ycost, 0, 20, 'C');
    d.rows = {{{{1, 1.0}}, '<', c.ycap}};
    ZLVmodel *m = build(d);
    ZLVmodel *pre = build(d);
    ASSERT_NO_FATAL_FAILURE(expsquarerow(pre));
    mipsearch *s = setup(m);
    ASSERT_NE(s, nullptr);
    link(m, pre);
    ASSERT_EQ(solpretrans(s), pre);
    const double cand[2] = {c.x, std::exp(c.x) + c.x * c.x + c.dy};
    int improved = 0;
    ASSERT_EQ(solsubmit(s, nullptr, cand, SOL_HEURISTIC, &improved, &wc), 0);
    EXPECT_EQ(improved, c.improved);
    if (improved == 0) continue;
    const double *inc = mipincumbentx(s);
    ASSERT_NE(inc, nullptr);
    EXPECT_LE(std::fabs(inc[1] - (std::exp(inc[0]) + inc[0] * inc[0])), 1e-9);
    EXPECT_LE(linviol(d, inc), 1e-9);
    EXPECT_LE(objective(d, inc), objective(d, cand) + 1e-12);
  }
}

// A node's LP point is not pushed: one off the pre-translation row by less than the nonlinear
// tolerance (1e-4) that improves on the cutoff is taken, one off it by more is rejected.
TEST_F(SolPolish, NodePointsAgainstThePreTranslationModel) {
  struct leafcase {
    const char *what;
    double dy;
    int rejected;
  };
  const leafcase cases[] = {{"within the nonlinear tolerance", 5e-5, 0},
                            {"beyond it", 2e-3, 1}};
  for (const leafcase &c : cases) {
    SCOPED_TRACE(c.what);
    mipdef d;
    d.addcol(-1, 0, 2, 'C');
    d.addcol(0, 0, 20, 'C');
    ZLVmodel *m = build(d);
    ZLVmodel *pre = build(d);
    ASSERT_EQ(nlrowaddv(pre, nullptr, NLF_EXP, '=', 1, 0), 0);
    ASSERT_EQ(ZLVupdatemodel(pre), 0);
    mipsearch *s = setup(m);
    ASSERT_NE(s, nullptr);
    link(m, pre);
    const double x[2] = {1.5, std::exp(1.5) + c.dy};
    int improved = 0, rejected = 0;
    ASSERT_EQ(solsubmitleaf(s, nullptr, x, &improved, &rejected, &wc), 0);
    EXPECT_EQ(rejected, c.rejected);
    EXPECT_EQ(improved, 1 - c.rejected);
    if (improved != 0) {
      EXPECT_EQ(mipincumbentx(s)[1], x[1]);
    }
  }
}

}  // namespace

namespace {

// The polish on the pre-translation model, which holds y = exp(x) + x^2 as an expression row:
// min -x - z over x + z <= 2.5, z integer, with z fixed at the candidate's value. The answer
// mapped back meets the row and the linear part; a fixing without a feasible point counts a
// failure of the pre-translation target.
TEST_F(SolPolish, PolishOnThePreTranslationModel) {
  struct targetcase {
    const char *what;
    int target;
    double z;
    int ok;
    int fails;
  };
  const targetcase cases[] = {
      {"chosen", -1, 1.0, 1, 0},
      {"named", 1, 2.0, 1, 0},
      {"infeasible fixing", 1, 3.0, 0, 1},
  };
  for (const targetcase &c : cases) {
    SCOPED_TRACE(c.what);
    mipdef d;
    d.addcol(-1, 0, 2, 'C');
    d.addcol(0, 0, 20, 'C');
    d.addcol(-1, 0, 3, 'I');
    d.rows = {{{{0, 1.0}, {2, 1.0}}, '<', 2.5}};
    ZLVmodel *m = build(d);
    ZLVmodel *pre = build(d);
    ASSERT_NO_FATAL_FAILURE(expsquarerow(pre));
    mipsearch *s = setup(m);
    ASSERT_NE(s, nullptr);
    link(m, pre);
    const double x0 = std::max(0.0, 2.4 - c.z);
    const double cand[3] = {x0, std::exp(x0) + x0 * x0 + 0.01, c.z};
    double out[3] = {0, 0, 0};
    int ok = -1, tried = -1, status = -1;
    ASSERT_EQ(solpolish(s, cand, out, SOL_HEURISTIC, 0, c.target, &ok, &tried, &status, &wc), 0);
    EXPECT_EQ(tried, 1);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(s->qpolishfails, c.fails);
    if (ok == 0) continue;
    EXPECT_EQ(out[2], c.z);
    EXPECT_NEAR(out[0], 2.5 - c.z, 1e-6);
    EXPECT_LE(std::fabs(out[1] - (std::exp(out[0]) + out[0] * out[0])), 1e-6);
    EXPECT_LE(linviol(d, out), 1e-6);
  }
}

}  // namespace

namespace {

// The polish of a node's LP point (tag 0) is the search's heuristic work: its solves run in the
// heuristics' phase, in place of the phase around it, so that the phases still add up to the
// work spent; the polish of any other point leaves the heuristics' phase alone.
TEST_F(SolPolish, NodePointPolishesCountOnceInTheHeuristicsPhase) {
  for (const int32_t tag : {static_cast<int32_t>(SOL_NODELP), static_cast<int32_t>(SOL_HEURISTIC)}) {
    SCOPED_TRACE(tag == SOL_NODELP ? "node point" : "heuristic point");
    mipdef d;
    d.addcol(-1, 0, 2, 'C');
    d.addcol(0, 0, 20, 'C');
    d.addcol(-1, 0, 3, 'I');
    d.rows = {{{{0, 1.0}, {2, 1.0}}, '<', 2.5}};
    ZLVmodel *m = build(d);
    ZLVmodel *pre = build(d);
    ASSERT_NO_FATAL_FAILURE(expsquarerow(pre));
    mipsearch *s = setup(m);
    ASSERT_NE(s, nullptr);
    link(m, pre);
    const double cand[3] = {0.4, std::exp(0.4) + 0.16 + 0.01, 2.0};
    double out[3] = {0, 0, 0};
    int ok = 0, tried = 0, status = 0;
    stopwatch *watches = mipctrs(s).watch;
    mipswphase tree(watches, MIPSW_TREE, &wc);
    const double w0 = wc.work;
    const double heur0 = mipswread(s, MIPSW_HEUR, &wc);
    const double phases0 = mipswphasesum(watches, &wc);
    ASSERT_EQ(solpolish(s, cand, out, tag, 0, 1, &ok, &tried, &status, &wc), 0);
    EXPECT_EQ(tried, 1);
    EXPECT_EQ(ok, 1);
    const double spent = wc.work - w0;
    const double heur = mipswread(s, MIPSW_HEUR, &wc) - heur0;
    ASSERT_GT(spent, 0.0);
    // A phase counts one unit for each interval it runs: the heuristics' phase and the tree's
    // again after it.
    const double entered = tag == SOL_NODELP ? 2.0 : 0.0;
    EXPECT_NEAR(mipswphasesum(watches, &wc) - phases0, spent + entered, 1e-9 * spent);
    if (tag == SOL_NODELP) {
      EXPECT_GT(heur, 1.0);
      EXPECT_LE(heur, spent + 1.0);
    } else {
      EXPECT_EQ(heur, 0.0);
    }
    EXPECT_NEAR(s->qpolishwork, spent, 1e-9 * spent);
  }
}

// A pre-translation model whose only nonlinear parts are quadratic constraints (here
// x^2 + y^2 <= 4, which the searched model does not hold) checks the points of a model whose
// user form has quadratic constraints: a heuristic point that misses the circle by more than
// FeasibilityTol is not taken; a node's LP point is taken within the nonlinear tolerance and
// rejected beyond it. Without quadratic parts in the user's model the copy checks nothing.
TEST_F(SolPolish, QuadraticPreTranslationModelChecksPoints) {
  struct qcase {
    const char *what;
    bool usermodelq;  // the user's model has quadratic constraints
    bool nodepoint;
    double off;       // x^2 + y^2 - 4 at the point
    int improved;
  };
  const qcase cases[] = {
      {"heuristic point on the circle", true, false, 0.0, 1},
      {"heuristic point outside", true, false, 1e-3, 0},
      {"heuristic point outside, no quadratic user rows", false, false, 1e-3, 1},
      {"node point within the nonlinear tolerance", true, true, 5e-5, 1},
      {"node point beyond it", true, true, 2e-3, 0},
  };
  for (const qcase &c : cases) {
    SCOPED_TRACE(c.what);
    mipdef d;
    d.addcol(-1, 0, 3, 'C');
    d.addcol(-1, 0, 3, 'C');
    ZLVmodel *m = build(d);
    ZLVmodel *pre = build(d);
    miptest::addqrows(pre, {{{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 4.0}});
    ASSERT_EQ(ZLVupdatemodel(pre), 0);
    mipsearch *s = setup(m);
    ASSERT_NE(s, nullptr);
    link(m, pre);
    const ZLVmodel *user = s->unpresolved;
    if (c.usermodelq) s->unpresolved = pre;
    EXPECT_EQ(solpretrans(s) != nullptr, c.usermodelq);
    const double x = std::sqrt(2.0);
    const double point[2] = {x, std::sqrt(4.0 + c.off - 2.0)};
    int improved = 0, rejected = 0;
    if (c.nodepoint) {
      ASSERT_EQ(solsubmitleaf(s, nullptr, point, &improved, &rejected, &wc), 0);
      EXPECT_EQ(rejected, 1 - c.improved);
    } else {
      ASSERT_EQ(solsubmit(s, nullptr, point, SOL_HEURISTIC, &improved, &wc), 0);
    }
    EXPECT_EQ(improved, c.improved);
    s->unpresolved = user;
  }
}

}  // namespace
