// Interval bounds, monotonicity and curvature of expressions: hand-worked cases, and sampled
// checks on seeded random expressions (every sampled node value lies in its interval, a node
// said to be monotone is so in sampled operand pairs, a root said to be convex or concave obeys
// the midpoint inequality on sampled segments).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "../expr/exprtest.h"
#include "nonlinear/dag/nlexprcurv.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/nlfunccurv.h"

namespace zelvon::test {
namespace {

// The three analyses build on each other: the monotonicity pass reads the intervals that the
// bounds pass filled in, and the curvature pass reads both. Tests call analyse for the whole chain
// or a single helper directly.
class nlcurvtest : public exprfixture {
 protected:
  struct result {
    std::vector<double> lo, hi;
    std::vector<int32_t> mono, curv;
    int32_t root = -99;
    int infeasible = 0;
    int rc = 0;
  };
  result analyse(const arrays &a, const std::vector<double> &lb, const std::vector<double> &ub) {
    const int32_t n = a.n();
    result r;
    // -1e30 and 1e30 stand for an unbounded interval. The fill value 7 below is none of the
    // monotonicities -1, 0 and 1, so an entry that was not written can be told from a real answer.
    r.lo.assign(n, -1e30);
    r.hi.assign(n, 1e30);
    r.mono.assign(n, 7);
    r.curv.assign(n, 7);
    std::vector<int32_t> stack(n), counts(n);
    std::vector<double> ol(n + 1), ou(n + 1);
    // The expression borrows the arrays of a instead of copying them. The casts only satisfy its
    // non-const pointers, so a must outlive the call.
    nlexpr e{n, const_cast<int32_t *>(a.opcode.data()), const_cast<int32_t *>(a.parent.data()),
             const_cast<double *>(a.data.data()), 1};
    double rl = -1e30;
    double rh = 1e30;
    r.rc = nlexprbounds(env, &e, lb.data(), ub.data(), stack.data(), counts.data(), r.lo.data(),
                        r.hi.data(), ol.data(), ou.data(), &rl, &rh, &r.infeasible, nullptr);
    // After a refusal or an infeasible box, mono and curv still hold 7 and root is still -99.
    // Callers have to look at rc and infeasible before they use them.
    if (r.rc != 0 || r.infeasible) return r;
    nlexprmonoall(n, a.opcode.data(), a.data.data(), a.parent.data(), lb.data(), ub.data(),
                  stack.data(), counts.data(), r.lo.data(), r.hi.data(), r.mono.data(), nullptr);
    nlexprcurv(n, a.opcode.data(), a.data.data(), a.parent.data(), lb.data(), ub.data(),
               r.curv.data(), stack.data(), counts.data(), r.lo.data(), r.hi.data(), nullptr,
               r.mono.data(), &r.root, nullptr);
    return r;
  }
};

const tree X = V(0);
const tree Y = V(1);

// The root codes seen here are 0 for convex, 1 for concave and 10 for linear. exp(-x^2) expects 2,
// as it is neither over [-1, 3]: its second derivative (4x^2 - 2)exp(-x^2) is -2 at x = 0 and
// positive at x = 2. x^-1 expects 4 when its pole lies inside the interval.
TEST_F(nlcurvtest, HandWorkedCodes) {
  struct item {
    const char *what;
    tree t;
    double lo, hi;
    int root;
  };
  const std::vector<item> cases = {
      {"x + 5", N(NLOP_PLUS, {X, C(5)}), -1, 3, 10},
      {"5 + x", N(NLOP_PLUS, {C(5), X}), -1, 3, 10},
      {"-2 x^2", N(NLOP_MULTIPLY, {C(-2), N(NLOP_SQUARE, {X})}), -1, 3, 1},
      {"exp(x)", N(NLOP_EXP, {X}), -1, 3, 0},
      {"exp(-x^2)", N(NLOP_EXP, {N(NLOP_UMINUS, {N(NLOP_SQUARE, {X})})}), -1, 3, 2},
      {"log(x)", N(NLOP_LOG, {X}), 1, 3, 1},
      {"1/x, x > 0", N(NLOP_DIVIDE, {C(1), X}), 1, 3, 0},
      {"-1/x, x > 0", N(NLOP_DIVIDE, {C(-1), X}), 1, 3, 1},
      {"x^-1 across 0", N(NLOP_POW, {X, C(-1)}), -1, 3, 4},
      {"2^x", N(NLOP_POW, {C(2), X}), -1, 3, 0},
      {"sqrt(x)", N(NLOP_SQRT, {X}), 0, 3, 1},
      {"sin x over [0.1, 3]", N(NLOP_SIN, {X}), 0.1, 3, 1},
      {"x / 2", N(NLOP_DIVIDE, {X, C(2)}), -1, 3, 10},
      {"x - x^2", N(NLOP_MINUS, {X, N(NLOP_SQUARE, {X})}), -1, 3, 1},
  };
  for (const item &c : cases) {
    const arrays a = flat(c.t);
    // lo and hi bound x only; y gets [-1, 1] although no tree of this table uses it.
    const result r = analyse(a, {c.lo, -1}, {c.hi, 1});
    ASSERT_EQ(r.rc, 0) << c.what;
    EXPECT_EQ(r.root, c.root) << c.what;
  }
}

TEST_F(nlcurvtest, MonotonicityTable) {
  struct item {
    const char *what;
    tree t;
    double lo, hi;
    int mono;
  };
  // 1 means nondecreasing, -1 nonincreasing and 0 no answer. tan on [1, 2] has its pole at about
  // 1.57, hence 0. In a product the answer concerns a shared operand: -3 x x falls from -3 to -12
  // on [1, 2], whereas x y 3 has two different variables and gets 0. x^-2 on [-3, -1] rises from
  // 1/9 to 1.
  const std::vector<item> cases = {
      {"x^3 on [-2, -1]", N(NLOP_POW, {X, C(3)}), -2, -1, 1},
      {"x^2 on [-2, -1]", N(NLOP_POW, {X, C(2)}), -2, -1, -1},
      {"x^2 on [-1, 1]", N(NLOP_POW, {X, C(2)}), -1, 1, 0},
      {"sin on [0.1, 1.5]", N(NLOP_SIN, {X}), 0.1, 1.5, 1},
      {"cos on [3.2, 6.2]", N(NLOP_COS, {X}), 3.2, 6.2, 1},
      {"cos on [0.1, 3.1]", N(NLOP_COS, {X}), 0.1, 3.1, -1},
      {"tan on [1, 2]", N(NLOP_TAN, {X}), 1.0, 2.0, 0},
      {"x y 3", N(NLOP_MULTIPLY, {X, Y, C(3)}), 1, 2, 0},
      {"-3 x x", N(NLOP_MULTIPLY, {C(-3), X, X}), 1, 2, -1},
      {"2 / x, x > 0", N(NLOP_DIVIDE, {C(2), X}), 1, 2, -1},
      {"x^-2 on [-3, -1]", N(NLOP_POW, {X, C(-2)}), -3, -1, 1},
      {"x^y", N(NLOP_POW, {X, Y}), 1, 2, 0},
  };
  for (const item &c : cases) {
    const arrays a = flat(c.t);
    const int32_t n = a.n();
    std::vector<double> lb = {c.lo, 1}, ub = {c.hi, 2};
    // The operands in this table are all leaves, whose ranges come from the column bounds or the
    // constants, so the node intervals can stay unbounded.
    std::vector<double> nl(n, -1e30), nu(n, 1e30);
    std::vector<int32_t> kids;
    // Node 0 is the root, so its operands are the nodes whose parent is 0.
    for (int32_t i = 1; i < n; ++i) {
      if (a.parent[i] == 0) kids.push_back(i);
    }
    EXPECT_EQ(nlexprmono(a.opcode[0], lb.data(), ub.data(), nl.data(), nu.data(),
                         static_cast<int32_t>(kids.size()), kids.data(), a.opcode.data(),
                         a.data.data(), 0, nullptr),
              c.mono)
        << c.what;
  }
}

TEST_F(nlcurvtest, BoundsOfSumEndAtInfinity) {
  const arrays a = flat(N(NLOP_PLUS, {X, Y}));
  // The upper bound 1e30 of x counts as infinite, so the sum has to end at 1e30 too, while its
  // lower end 0 + 0 stays finite.
  const result r = analyse(a, {0, 0}, {1e30, 1});
  EXPECT_EQ(r.hi[0], 1e30);
  EXPECT_EQ(r.lo[0], 0.0);
  // [1, 2] + [3, 4] is [4, 6].
  const result s = analyse(a, {1, 3}, {2, 4});
  EXPECT_DOUBLE_EQ(s.lo[0], 4.0);
  EXPECT_DOUBLE_EQ(s.hi[0], 6.0);
}

// The bounds pass already refuses a variable exponent, so analyse returns before the later passes.
// The direct call in the monotonicity table, in contrast, answers 0 for x^y.
TEST_F(nlcurvtest, PowerOfTwoVariablesIsRefused) {
  const arrays a = flat(N(NLOP_POW, {X, Y}));
  const result r = analyse(a, {1, 1}, {2, 2});
  EXPECT_EQ(r.rc, ZLV_ERROR_NOT_SUPPORTED);
  EXPECT_NE(message().find("POW(VARIABLE, VARIABLE)"), std::string::npos);
}

TEST_F(nlcurvtest, CurvatureHelpers) {
  // -5 is no curvature code, so the first helper has to write its result for the check to pass.
  int c = -5;
  nlpowcurv(&c, 2, -1, 1);
  EXPECT_EQ(c, 0);
  // The second derivative 6x is negative on [-2, -1], which makes the cube concave there.
  nlpowcurv(&c, 3, -2, -1);
  EXPECT_EQ(c, 1);
  nlpowcurv(&c, 0.5, 0, 4);
  EXPECT_EQ(c, 1);
  nltancurv(&c, 0.1, 1.0);
  EXPECT_EQ(c, 0);
  nltancurv(&c, -1.0, -0.1);
  EXPECT_EQ(c, 1);
  nllogisticcurv(&c, -3, -1);
  EXPECT_EQ(c, 0);
  nlsincurv(&c, -1, 1, 0.1, 3.0, 0.0);
  EXPECT_EQ(c, 1);
  // The last argument shifts the phase: sin(x + pi/2) is cos(x), which changes from concave to
  // convex at pi/2, inside [0.1, 3], so neither code 0 nor 1 fits.
  nlsincurv(&c, -1, 1, 0.1, 3.0, std::numbers::pi / 2);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(nlcosmono(0.1, 3.1), -1);
}

// Random expressions over three columns.
struct gen {
  std::mt19937_64 rng;
  double u(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
  // Gives 0 to n - 1; n must be positive because of the remainder.
  int pick(int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }
  // Operands are drawn inside braced lists, which C++ evaluates from left to right, so the draws
  // reach the tree in a fixed order. No log, square root or variable exponent is generated, which
  // keeps each function within its domain.
  tree make(int depth) {
    if (depth == 0 || pick(4) == 0) {
      // Constants are rounded to quarters, for example 1.37 to 5.48, then 5, then 1.25, so exact
      // values such as 0 and 1 do occur.
      return pick(4) == 0 ? C(std::round(u(-3, 3) * 4) / 4) : V(pick(3));
    }
    switch (pick(14)) {
      case 0: return N(NLOP_PLUS, {make(depth - 1), make(depth - 1)});
      case 1: return N(NLOP_MINUS, {make(depth - 1), make(depth - 1)});
      case 2: return N(NLOP_MULTIPLY, {make(depth - 1), make(depth - 1)});
      case 3: return N(NLOP_MULTIPLY, {C(u(-2, 2)), make(depth - 1)});
      // The divisor 4 + t^2 is at least 4, so the quotient has no pole.
      case 4: return N(NLOP_DIVIDE, {make(depth - 1), N(NLOP_PLUS, {C(4), N(NLOP_SQUARE, {make(depth - 1)})})});
      case 5: return N(NLOP_UMINUS, {make(depth - 1)});
      case 6: return N(NLOP_SQUARE, {make(depth - 1)});
      case 7: return N(NLOP_SIN, {make(depth - 1)});
      case 8: return N(NLOP_COS, {make(depth - 1)});
      case 9: return N(NLOP_EXP, {N(NLOP_MULTIPLY, {C(0.3), make(depth - 1)})});
      case 10: return N(NLOP_TANH, {make(depth - 1)});
      case 11: return N(NLOP_LOGISTIC, {make(depth - 1)});
      case 12: return N(NLOP_POW, {make(depth - 1), C(static_cast<double>(1 + pick(3)))});
      default: return N(NLOP_PLUS, {make(depth - 1), C(u(-1, 1)), make(depth - 1)});
    }
  }
};

// Returns the value of the root and leaves the value of each node in nodes, which is resized here
// and may be reused between calls.
double evalat(const arrays &a, const std::vector<double> &x, std::vector<double> *nodes) {
  const int32_t n = a.n();
  std::vector<double> stack(n);
  std::vector<int32_t> counters(n, 0);
  double v = 0;
  nodes->assign(n, 0.0);
  nlevalnodes(n, a.opcode.data(), a.data.data(), a.parent.data(), x.data(), &v, stack.data(),
              counters.data(), nodes->data(), nullptr);
  return v;
}

TEST_F(nlcurvtest, SampledValuesAgreeWithTheAnalyses) {
  gen g{std::mt19937_64(20270101)};
  int convexchecked = 0;
  int monochecked = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const arrays a = flat(g.make(4));
    const int32_t n = a.n();
    std::vector<double> lb(3), ub(3);
    for (int j = 0; j < 3; ++j) {
      // Bounds fall on multiples of one half, so a box often ends exactly at 0. The width lies
      // between 0.5 and 3.5, so no column is fixed.
      lb[j] = std::round(g.u(-3, 2) * 2) / 2;
      ub[j] = lb[j] + 0.5 + std::round(g.u(0, 3) * 2) / 2;
    }
    const result r = analyse(a, lb, ub);
    ASSERT_EQ(r.rc, 0);
    if (r.infeasible) continue;
    auto point = [&] {
      std::vector<double> x(3);
      for (int j = 0; j < 3; ++j) x[j] = g.u(lb[j], ub[j]);
      return x;
    };
    std::vector<double> nodes;
    for (int s = 0; s < 60; ++s) {
      const std::vector<double> x = point();
      evalat(a, x, &nodes);
      for (int32_t l = 0; l < n; ++l) {
        const double v = nodes[l];
        // Values that overflowed or came close to it say nothing about the intervals and are left
        // out.
        if (!std::isfinite(v) || std::fabs(v) >= 1e100) continue;
        const double tol = 1e-9 * (1 + std::fabs(v));
        ASSERT_GE(v, r.lo[l] - tol) << "trial " << trial << " node " << l;
        ASSERT_LE(v, r.hi[l] + tol) << "trial " << trial << " node " << l;
      }
    }
    // Monotonicity: vary one operand of a node inside its interval, the others fixed.
    for (int32_t l = 0; l < n; ++l) {
      const int32_t op = a.opcode[l];
      // A monotonicity of 0 claims nothing, so there is nothing to sample.
      if (op < NLOP_PLUS || r.mono[l] == 0) continue;
      std::vector<int32_t> kids;
      // Operands are stored after their parent, so the search can start at l + 1.
      for (int32_t i = l + 1; i < n; ++i) {
        if (a.parent[i] == l) kids.push_back(i);
      }
      const int32_t k = static_cast<int32_t>(kids.size());
      auto ival = [&](int32_t c, double *lo, double *hi) {
        // A constant gets an interval of width zero, so the draw below gives back the constant
        // itself.
        if (a.opcode[c] == NLOP_CONSTANT) {
          *lo = *hi = a.data[c];
        } else if (a.opcode[c] == NLOP_VARIABLE) {
          *lo = lb[nlexprcol(a.data[c])];
          *hi = ub[nlexprcol(a.data[c])];
        } else {
          *lo = std::max(r.lo[c], -50.0);
          *hi = std::min(r.hi[c], 50.0);
        }
      };
      for (int s = 0; s < 20; ++s) {
        std::vector<double> v1(k + 1), v2(k + 1);
        const bool product = op == NLOP_MULTIPLY;
        double common1 = 0, common2 = 0;
        int32_t vary = g.pick(k);
        for (int32_t i = 0; i < k; ++i) {
          double lo, hi;
          ival(kids[i], &lo, &hi);
          v1[i] = v2[i] = g.u(lo, hi);
          // For a product, monotonicity is about one operand shared by the non-constant factors,
          // as in -3 x x. These factors therefore move together from common1 to common2, drawn
          // once from the first such factor's interval. Moving a single factor would test a
          // different claim.
          if (product && a.opcode[kids[i]] != NLOP_CONSTANT) {
            if (common1 == 0 && common2 == 0) {
              common1 = g.u(lo, hi);
              common2 = g.u(lo, hi);
            }
            v1[i] = common1;
            v2[i] = common2;
          } else if (!product && i == vary) {
            v2[i] = g.u(lo, hi);
          }
        }
        if (op == NLOP_POW || op == NLOP_SIGNPOW) {
          v1[1] = v2[1] = a.data[kids[1]];
        }
        // nlopapply takes writable operands, so it gets copies, and v1 and v2 keep the points
        // needed for d.
        std::vector<double> w1 = v1, w2 = v2;
        const double f1 = nlopapply(op, k, w1.data());
        const double f2 = nlopapply(op, k, w2.data());
        if (!std::isfinite(f1) || !std::isfinite(f2)) continue;
        const int32_t moved = product ? -1 : vary;
        const double d = product ? common2 - common1 : v2[moved] - v1[moved];
        const double tol = 1e-9 * (1 + std::fabs(f1) + std::fabs(f2));
        // With monotonicity -1 and an operand moving from 1 to 2, d times mono is -1, so the value
        // may not rise by more than tol. If the operand did not move, d is 0 and neither branch
        // applies.
        if (d * r.mono[l] > 0) {
          EXPECT_GE(f2 - f1, -tol) << "trial " << trial << " node " << l << " op " << op;
        } else if (d * r.mono[l] < 0) {
          EXPECT_LE(f2 - f1, tol) << "trial " << trial << " node " << l << " op " << op;
        }
        ++monochecked;
      }
    }
    // Curvature of the root on sampled segments.
    const int code = r.root;
    // Other codes promise neither convexity nor concavity, so the midpoint test does not apply to
    // them.
    if (code != 0 && code != 1 && code != 10) continue;
    for (int s = 0; s < 40; ++s) {
      const std::vector<double> x1 = point();
      const std::vector<double> x2 = point();
      std::vector<double> xm(3);
      for (int j = 0; j < 3; ++j) xm[j] = 0.5 * (x1[j] + x2[j]);
      const double f1 = evalat(a, x1, &nodes);
      const double f2 = evalat(a, x2, &nodes);
      const double fm = evalat(a, xm, &nodes);
      if (!std::isfinite(f1) || !std::isfinite(f2) || !std::isfinite(fm)) continue;
      const double tol = 1e-9 * (1 + std::fabs(f1) + std::fabs(f2));
      // A convex function lies at or below its chord: x^2 at -1 and 3 gives a chord value of 5
      // against 1 at the midpoint. Code 10 runs both checks, which forces equality within tol.
      const double chord = 0.5 * (f1 + f2);
      if (code == 0 || code == 10) {
        EXPECT_LE(fm, chord + tol) << "trial " << trial;
      }
      if (code == 1 || code == 10) {
        EXPECT_GE(fm, chord - tol) << "trial " << trial;
      }
      ++convexchecked;
    }
  }
  // Many samples are skipped above, so these counts make sure that the test does not pass without
  // having compared anything.
  EXPECT_GT(convexchecked, 200);
  EXPECT_GT(monochecked, 200);
}

}  // namespace
}  // namespace zelvon::test
