// Bound propagation over the expression DAG: hand-worked intervals, integer owners,
// infeasibility, and a sampling check that no feasible point is cut off.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "dagtest.h"
#include "nonlinear/dag/nldagprop.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlrow.h"

namespace zelvon::test {
namespace {

class nldagproptest : public dagfixture {
 protected:
  void order() {
    dag->ordercount = dag->nodecount;
    for (int32_t i = 0; i < dag->nodecount; ++i) dag->order[i] = i;
  }
  void bounds(int32_t j, double l, double u) {
    w->lb[j] = l;
    w->ub[j] = u;
  }
};

TEST_F(nldagproptest, SumOfIntervals) {
  bounds(0, 1, 2);
  bounds(1, 3, 4);
  bounds(2, -1e30, 1e30);
  const int32_t kids[2] = {var(0), var(1)};
  int32_t n = -1;
  ASSERT_EQ(nldagaddnode(env, dag, NLDAG_PLUS, '=', 2, kids, 2, &n, nullptr), 0);
  order();
  ASSERT_EQ(nldagprop(env, w, nullptr), 0);
  EXPECT_DOUBLE_EQ(node(n)->lb, 4);
  EXPECT_DOUBLE_EQ(node(n)->ub, 6);
  EXPECT_DOUBLE_EQ(w->lb[2], 4);
  EXPECT_DOUBLE_EQ(w->ub[2], 6);
}

TEST_F(nldagproptest, BackwardThroughFactor) {
  // The owner z in [0, 1] gives the node its interval in the forward sweep.
  bounds(0, -5, 5);
  bounds(1, 0, 1);
  int32_t n = -1;
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_MULTIPLY, '=', 1, 2.0, var(0), 1, 0, &n, nullptr), 0);
  order();
  ASSERT_EQ(nldagprop(env, w, nullptr), 0);
  EXPECT_DOUBLE_EQ(w->lb[0], 0);
  EXPECT_DOUBLE_EQ(w->ub[0], 0.5);
}

TEST_F(nldagproptest, QuotientOverZeroLearnsNothing) {
  bounds(0, 1, 2);
  bounds(1, -1, 1);
  int32_t n = -1;
  ASSERT_EQ(nldagaddbinary(env, dag, NLDAG_DIVIDE, '=', -1, var(0), var(1), &n, nullptr), 0);
  order();
  ASSERT_EQ(nldagprop(env, w, nullptr), 0);
  EXPECT_EQ(node(n)->lb, -1e30);
  EXPECT_EQ(node(n)->ub, 1e30);
  EXPECT_EQ(w->lb[0], 1);
  EXPECT_EQ(w->ub[0], 2);
}

TEST_F(nldagproptest, IntegerOwnerRoundsInward) {
  bounds(0, 0.1, 1.35);
  bounds(1, 0.1, 1.35);
  w->coltype[2] = 'I';
  const int32_t kids[2] = {var(0), var(1)};
  int32_t n = -1;
  ASSERT_EQ(nldagaddnode(env, dag, NLDAG_PLUS, '=', 2, kids, 2, &n, nullptr), 0);
  order();
  ASSERT_EQ(nldagprop(env, w, nullptr), 0);
  EXPECT_EQ(w->lb[2], 1);
  EXPECT_EQ(w->ub[2], 2);
}

TEST_F(nldagproptest, OwnerOutsideIntervalIsInfeasible) {
  bounds(0, 3, 4);
  bounds(1, 0, 2);
  int32_t n = -1;
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_PLUS, '=', 1, 0.0, var(0), 1, 0, &n, nullptr), 0);
  order();
  EXPECT_EQ(nldagprop(env, w, nullptr), 3);
  EXPECT_EQ(w->infcol, 1);
}

TEST_F(nldagproptest, NonPositiveExponentialBaseIsNotInfeasible) {
  bounds(0, 0, 3);
  int32_t n = -1;
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_EXPA, '=', 1, 2.0, var(0), 1, 0, &n, nullptr), 0);
  node(n)->value = 0.0;  // as a pass could leave it
  order();
  EXPECT_EQ(nldagprop(env, w, nullptr), 0);
  EXPECT_EQ(w->infidx, -1);
}

// x = 0.99 y and y = 0.99 x shrink [0, 1] by about 2% a round without end: the rounds stop at
// their limit, long before the bounds reach 0.
TEST_F(nldagproptest, RoundLimitEndsSlowShrinking) {
  bounds(0, 0, 1);
  bounds(1, 0, 1);
  int32_t a = -1, b = -1;
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_MULTIPLY, '=', 0, 0.99, var(1), 1, 0, &a, nullptr), 0);
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_MULTIPLY, '=', 1, 0.99, var(0), 1, 0, &b, nullptr), 0);
  order();
  ASSERT_EQ(nldagprop(env, w, nullptr), 0);
  EXPECT_LT(w->ub[0], 0.99);
  EXPECT_GT(w->ub[0], 1e-3);
  EXPECT_EQ(w->lb[0], 0);
}

// Random expressions with random bounds on their result: after propagation every sampled point
// that satisfies the original relation lies inside the tightened column bounds.
TEST_F(nldagproptest, FeasiblePointsStayInside) {
  std::mt19937 rng(11);
  auto unit = [&] { return std::uniform_real_distribution<double>(0, 1)(rng); };
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::function<tree(int)> make = [&](int depth) -> tree {
    if (depth == 0 || pick(4) == 0) return pick(4) == 0 ? C(1 + pick(3)) : V(pick(3));
    static const int32_t unary[] = {NLOP_SQUARE, NLOP_EXP,  NLOP_SIN,      NLOP_COS, NLOP_LOG,
                                    NLOP_SQRT,   NLOP_TANH, NLOP_LOGISTIC, NLOP_UMINUS};
    switch (pick(7)) {
      case 0: return N(NLOP_PLUS, {make(depth - 1), make(depth - 1)});
      case 1: return N(NLOP_MULTIPLY, {make(depth - 1), make(depth - 1), make(depth - 1)});
      case 2: return N(NLOP_MINUS, {make(depth - 1), make(depth - 1)});
      case 3: return N(NLOP_DIVIDE, {make(depth - 1), make(depth - 1)});
      case 4: return N(NLOP_POW, {make(depth - 1), C(pick(2) ? 3.0 : -1.0)});
      default: return N(unary[pick(9)], {make(depth - 1)});
    }
  };
  int kept = 0, tightened = 0;
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE(round);
    nldagfree(env, &w->nldag);
    nlrowprefree(env, w);
    const double lo[3] = {-2 + unit(), -1 + unit(), 0.5 * unit()};
    const double hi[3] = {lo[0] + 3 * unit() + 0.1, lo[1] + 2 * unit() + 0.1, lo[2] + 2};
    for (int j = 0; j < 3; ++j) bounds(j, lo[j], hi[j]);
    const tree t = make(4);
    const arrays a = flat(t);
    // Result bounds around sampled values so that the relation cuts something off.
    std::vector<double> sample;
    std::vector<std::vector<double>> pts;
    for (int p = 0; p < 400; ++p) {
      std::vector<double> x(NCOLS, 0.0);
      for (int j = 0; j < 3; ++j) x[static_cast<size_t>(j)] = lo[j] + unit() * (hi[j] - lo[j]);
      double v = 0;
      ASSERT_EQ(nlevalarrays(env, a.n(), a.opcode.data(), a.data.data(), a.parent.data(), x.data(), &v, nullptr), 0);
      if (!std::isfinite(v) || std::fabs(v) > 1e8) continue;
      x[3] = v;
      pts.push_back(x);
      sample.push_back(v);
    }
    if (sample.size() < 10) continue;
    std::sort(sample.begin(), sample.end());
    const double yl = sample[sample.size() / 4], yu = sample[3 * sample.size() / 4];
    bounds(3, yl, yu);
    nlrowlist *list = nullptr;
    ASSERT_EQ(nlrowlistnew(env, &list, 1), 0);
    ASSERT_EQ(nlrowlistaddv(env, list, nullptr, NLROW_NL, '=', 3, -1, a.n(), a.opcode.data(), a.data.data(), a.parent.data()), 0);
    ASSERT_EQ(nlrowlistappend(env, list, w), 0);
    nlrowlistfree(env, &list);
    ASSERT_EQ(nldagbuild(env, w, nullptr), 0);
    if (w->nldag == nullptr) continue;  // the expression folded to a constant or a column
    dag = w->nldag;
    // Feasible samples exist (a quarter to three quarters of the values), so no infeasibility.
    ASSERT_EQ(nldagprop(env, w, nullptr), 0);
    for (int j = 0; j < 3; ++j) tightened += w->lb[j] > lo[j] || w->ub[j] < hi[j];
    for (const std::vector<double> &x : pts) {
      if (x[3] < yl || x[3] > yu) continue;
      for (int j = 0; j < 4; ++j) {
        EXPECT_GE(x[static_cast<size_t>(j)], w->lb[j] - 1e-9 * (1 + std::fabs(w->lb[j]))) << "column " << j;
        EXPECT_LE(x[static_cast<size_t>(j)], w->ub[j] + 1e-9 * (1 + std::fabs(w->ub[j]))) << "column " << j;
      }
      ++kept;
    }
  }
  EXPECT_GT(kept, 1000);
  EXPECT_GT(tightened, 3);  // the relation does cut the argument boxes
}

}  // namespace
}  // namespace zelvon::test
