// Interval bounds, monotonicity and curvature of expressions in array form.
#include "nonlinear/dag/nlexprcurv.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/nlfunccurv.h"
#include "runtime/errors.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Magnitude from which a bound counts as infinite. Interval ends are clamped to +-1e30, so
// arithmetic on them must test for this value first instead of adding or inverting it as a number.
constexpr double INF = 1e30;
// Factors one rounding step either side of 1. Multiplying an ordinary nonzero value by one of them
// changes it by at least one representable step, while 0 stays 0.
constexpr double UP = 1.0000000000000002;
constexpr double DOWN = 0.9999999999999998;

// Adds units scaled by the counter's rate; a null counter switches the accounting off.
inline void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// Subtree ends of a pre-order expression into ends (n ints): the children of l are l + 1 and
// then each previous child's end, up to ends[l].
void subtreeends(int32_t n, const int32_t *parent, int32_t *ends) {
  // Every node starts as a leaf whose subtree ends right after it. The backward sweep then
  // finishes a node before its end is handed to its parent. With parents {-1, 0, 1, 0} the ends
  // become {4, 3, 3, 4}.
  for (int32_t i = 0; i < n; ++i) ends[i] = i + 1;
  for (int32_t i = n - 1; i >= 1; --i) {
    const int32_t p = parent[i];
    if (p >= 0 && p < i && ends[i] > ends[p]) ends[p] = ends[i];
  }
}

// Steps from one child to the next by jumping to the end of the current child's subtree, so
// operands come out from left to right. With ends {4, 3, 3, 4} node 0 yields 1 and 3. The return
// value is the operand count, 0 for a leaf.
int32_t gatherchildren(int32_t l, const int32_t *ends, int32_t *out) {
  int32_t k = 0;
  for (int32_t c = l + 1; c < ends[l]; c = ends[c]) out[k++] = c;
  return k;
}

// Moves a lower bound down and an upper bound up by one rounding step.
inline double outlow(double v) { return v > 0 ? v * DOWN : v * UP; }
inline double outhigh(double v) { return v > 0 ? v * UP : v * DOWN; }

// a + b for one end of a sum, moved outward when the sum is not exact.
double roundedsum(double a, double b, bool lower) {
  const double s = a + b;
  const double big = std::fabs(a) >= std::fabs(b) ? a : b;
  const double small = std::fabs(a) >= std::fabs(b) ? b : a;
  // Subtracting the larger term from the sum gives back the smaller one exactly when nothing was
  // rounded away. For 1 + 1e-17 the sum is 1 and the difference is 0, not 1e-17, so the bound is
  // moved outward; 0.5 + 0.25 is returned unchanged.
  if (s - big == small) return s;
  return lower ? outlow(s) : outhigh(s);
}

// Intersects [*lo, *hi] with [a, b], so a bound can only get tighter. The result may be empty (lo
// > hi); nothing is flagged here.
inline void meet(double *lo, double *hi, double a, double b) {
  if (a > *lo) *lo = a;
  if (b < *hi) *hi = b;
}

// Curvature of the negated operand: convex and concave trade places, and the other codes stay as
// they are.
inline int swapconv(int g) { return g == 0 ? 1 : g == 1 ? 0 : g; }
// Folds codes without a composition rule into "neither", notably the pole code 4, so that the
// rules below need only handle 0, 1, 2, 10, 11 and -1.
inline int normcode(int g) {
  return g == 0 || g == 1 || g == 10 || g == 11 || g == -1 ? g : NLCURV_NEITHER;
}

// Curvature of a + b. Undefined wins over everything, a constant or linear term leaves the other
// term's curvature alone, and two terms of the same curvature keep it. Convex plus concave gives
// 2; linear plus constant gives 10.
int sumrule(int a, int b) {
  a = normcode(a);
  b = normcode(b);
  if (a == -1 || b == -1) return -1;
  const bool alin = a == 10 || a == 11;
  const bool blin = b == 10 || b == 11;
  if (alin && blin) return a == 11 && b == 11 ? 11 : 10;
  if (alin) return b;
  if (blin) return a;
  if (a == b && (a == 0 || a == 1)) return a;
  return NLCURV_NEITHER;
}

// Curvature h of a univariate function composed with an operand of code g, the composition
// being nondecreasing (m = +1) or nonincreasing (m = -1) in the operand.
int compose(int h, int g, int m) {
  g = normcode(g);
  if (g == -1 || h == -1) return -1;
  // With a linear operand the outer curvature carries over directly, whatever the direction m is.
  if (g == 10) return normcode(h);
  if (g == 11) return 11;
  // A convex outer function stays convex over a convex operand only if it is nondecreasing, and
  // over a concave one only if it is nonincreasing. For exp(x^2), h = 0, g = 0 and m = 1 give 0;
  // the next line is the mirror image for concave functions.
  if (h == 0) return (g == 0 && m == 1) || (g == 1 && m == -1) ? 0 : NLCURV_NEITHER;
  if (h == 1) return (g == 1 && m == 1) || (g == 0 && m == -1) ? 1 : NLCURV_NEITHER;
  if (h == 10) return m == 1 ? g : m == -1 ? swapconv(g) : NLCURV_NEITHER;
  return NLCURV_NEITHER;
}

// Interval of an operand as nlexprmono reads it.
void operand(int32_t c, const double *collb, const double *colub, const double *nodelb,
             const double *nodeub, const int32_t *opcode, const double *data, int posmode,
             double *lo, double *hi) {
  if (opcode[c] == NLOP_CONSTANT) {
    *lo = *hi = data[c];
  } else if (opcode[c] == NLOP_VARIABLE) {
    const int32_t j = nlexprcol(data[c]);
    *lo = collb[j];
    *hi = colub[j];
  } else {
    // An operator's data entry is read as an order position in position mode only; in node mode
    // the interval sits at the node's own index.
    const int32_t k = posmode != 0 ? nlexprcol(data[c]) : c;
    *lo = nodelb[k];
    *hi = nodeub[k];
  }
}

// Monotonicity of x^e in x over [lo, hi].
int powmono(double e, double lo, double hi) {
  if (e >= 0.0) {
    // A fractional power is taken as defined on nonnegative x only, where it rises.
    if (!nlisintegral(e)) return 1;
    const int r = nlintexp(e);
    if (r % 2 != 0) return 1;
    // Even exponents rise right of 0 and fall left of it. Exponent 0 also arrives here and gets -1
    // on a nonnegative interval, which holds because a constant is nonincreasing too.
    if (lo >= 0.0) return r > 0 ? 1 : -1;
    if (hi <= 0.0) return -1;
    return 0;
  }
  // Negative exponents: decreasing on the positive side; on the negative side an odd power
  // decreases and an even one increases; across 0 neither.
  if (!nlisintegral(e)) return -1;
  const int r = nlintexp(e);
  if (lo >= 0.0) return -1;
  // The remainder of a negative odd number is -1 in C++, so the test must be against 0 and not
  // against 1. On the negative side x^-1 falls and x^-2 rises.
  if (hi <= 0.0) return r % 2 != 0 ? -1 : 1;
  return 0;
}

// Forward image of [xl, xu] under the function type into [*lo, *hi].
void funcimage(ZLVenv *env, int type, double a, double xl, double xu, double *lo, double *hi,
               int *infeasible) {
  // The call gets local copies clamped to +-1e30, so whatever it writes to the operand interval
  // never reaches the operand's node.
  double ylo = std::max(*lo, -INF);
  double yhi = std::min(*hi, INF);
  double x0 = std::max(xl, -INF);
  double x1 = std::min(xu, INF);
  nlfuncpropbnds(env, type, 0, nullptr, &x0, &x1, a, &ylo, &yhi, infeasible, 1, 0);
  // A contradiction returns before the merge and leaves the node's interval as it was; otherwise
  // the new image is intersected with it.
  if (*infeasible) return;
  *lo = std::max(*lo, ylo);
  *hi = std::min(*hi, yhi);
}

}  // namespace

// Yields the function type alone. The parameter that goes with it, exponent 2 or 0.5 for the
// powers and base 2 or 10 for the logarithms, has to come from the caller, as nlexprbounds does.
// Two-operand powers other than SIGNPOW are not mapped and give -1.
int opcodetogc(int32_t op) {
  switch (op) {
    case NLOP_SQUARE:
    case NLOP_SQRT:
      return NLF_POW;
    case NLOP_SIN:
      return NLF_SIN;
    case NLOP_COS:
      return NLF_COS;
    case NLOP_TAN:
      return NLF_TAN;
    case NLOP_EXP:
      return NLF_EXP;
    case NLOP_LOG:
      return NLF_LOG;
    case NLOP_LOG2:
    case NLOP_LOG10:
      return NLF_LOGA;
    case NLOP_LOGISTIC:
      return NLF_LOGISTIC;
    case NLOP_TANH:
      return NLF_TANH;
    case NLOP_SIGNPOW:
      return NLF_SIGNPOW;
    default:
      return -1;
  }
}

void nlprodbounds(int32_t n, double *oplb, double *opub, double *lo, double *hi, workctr *work) {
  // An empty product is 1.
  if (n <= 0) {
    meet(lo, hi, 1.0, 1.0);
    return;
  }
  double l = oplb[0];
  double u = opub[0];
  for (int32_t k = 1; k < n; ++k) {
    // Slot n carries the interval of the product so far and must be refreshed before both calls,
    // which combine it with operand k. This is why the arrays need n + 1 entries. A single operand
    // skips the loop and keeps its bounds unrounded.
    oplb[n] = l;
    opub[n] = u;
    double nl = bilintermbound(k, n, oplb, opub, 1.0, INF);
    double nu = bilintermbound(k, n, oplb, opub, -1.0, INF);
    nl = nl <= -INF ? -INF : nl * (nl < 0 ? UP : DOWN);
    // The call with -1.0 is read as the lower end of the negated product, so the upper end is its
    // negative, moved up. For [2, 3] times [4, 5] nu is -15 and becomes 15 * UP; a positive nu of
    // 6 becomes -6 * DOWN, again slightly higher.
    nu = nu <= -INF ? INF : nu * (nu < 0 ? -UP : -DOWN);
    l = std::max(nl, -INF);
    u = std::min(nu, INF);
  }
  meet(lo, hi, l, u);
  charge(work, 2.0 * n);
}

int nlexprbounds(ZLVenv *env, const nlexpr *expr, const double *collb, const double *colub,
                 int32_t *childstack, int32_t *childcount, double *nodelb, double *nodeub,
                 double *oplb, double *opub, double *rootlo, double *roothi, int *infeasible,
                 workctr *work) {
  *infeasible = 0;
  const int32_t n = expr->nnodes;
  if (n <= 0) return 0;
  const int32_t *op = expr->opcode;
  const double *data = expr->data;
  // From here on childcount holds subtree ends, not counts, and childstack is overwritten with the
  // operands of each node in turn.
  subtreeends(n, expr->parent, childcount);
  charge(work, 0.25 * n);
  // Parents precede their children in the arrays, so walking backward guarantees that every
  // operand interval is final when its parent reads it.
  for (int32_t l = n - 1; l >= 0; --l) {
    const int32_t k = gatherchildren(l, childcount, childstack);
    charge(work, 12.0 + 6.0 * k);
    double *lo = nodelb + l;
    double *hi = nodeub + l;
    auto clo = [&](int32_t i) { return nodelb[childstack[i]]; };
    auto chi = [&](int32_t i) { return nodeub[childstack[i]]; };
    switch (op[l]) {
      // Both ends take the value exactly, whatever the arrays held before. The power cases below
      // rely on this when they read a constant operand from its lower bound.
      case NLOP_CONSTANT:
        *lo = *hi = data[l];
        break;
      case NLOP_VARIABLE: {
        const int32_t j = nlexprcol(data[l]);
        meet(lo, hi, collb[j], colub[j]);
        break;
      }
      case NLOP_PLUS: {
        double sl = 0.0;
        double su = 0.0;
        // Each end turns infinite on its own: [-1e30, 3] + [1, 2] gives [-1e30, 5]. Once an end is
        // infinite its running sum is no longer updated or used.
        bool linf = false;
        bool uinf = false;
        for (int32_t i = 0; i < k; ++i) {
          if (clo(i) <= -INF) linf = true;
          if (chi(i) >= INF) uinf = true;
          // The first operand is taken as it is; later ones are added with a rounding step only
          // where the addition was inexact. Without operands both sums stay 0.
          if (!linf) sl = i == 0 ? clo(i) : roundedsum(sl, clo(i), true);
          if (!uinf) su = i == 0 ? chi(i) : roundedsum(su, chi(i), false);
        }
        meet(lo, hi, linf ? -INF : std::max(sl, -INF), uinf ? INF : std::min(su, INF));
        break;
      }
      case NLOP_MINUS: {
        // The lowest difference pairs the smallest minuend with the largest subtrahend: [1, 2] -
        // [3, 5] gives [-4, -1], each end then moved outward. Infinite operands are caught first
        // so that 1e30 never enters the subtraction.
        const double a = clo(0) <= -INF || chi(1) >= INF ? -INF : outlow(clo(0) - chi(1));
        const double b = chi(0) >= INF || clo(1) <= -INF ? INF : outhigh(chi(0) - clo(1));
        *lo = std::max(a, -INF);
        *hi = std::min(b, INF);
        break;
      }
      case NLOP_MULTIPLY:
        // The operands are copied because nlprodbounds needs them contiguous, with a free slot
        // behind them.
        for (int32_t i = 0; i < k; ++i) {
          oplb[i] = clo(i);
          opub[i] = chi(i);
        }
        nlprodbounds(k, oplb, opub, lo, hi, work);
        break;
      case NLOP_DIVIDE:
        // A quotient is bounded only if the denominator's interval excludes 0 strictly. It is then
        // a product with the reciprocal: a denominator in [2, 4] becomes roughly [0.25, 0.5]. If 0
        // belongs to the interval, the node keeps the bounds it had.
        if (clo(1) > 0 || chi(1) < 0) {
          oplb[0] = clo(0);
          opub[0] = chi(0);
          const double dl = clo(1);
          const double du = chi(1);
          // Reciprocal of the denominator, moved outward; an infinite end gives 0.
          oplb[1] = std::fabs(du) >= INF ? 0.0 : outlow(1.0 / du);
          opub[1] = std::fabs(dl) >= INF ? 0.0 : outhigh(1.0 / dl);
          nlprodbounds(2, oplb, opub, lo, hi, work);
        } else {
          meet(lo, hi, -INF, INF);
        }
        break;
      case NLOP_UMINUS:
        // Negation is exact in floating point, so no outward step is needed; [-2, 5] becomes [-5,
        // 2].
        meet(lo, hi, -chi(0), -clo(0));
        break;
      case NLOP_SQUARE:
      case NLOP_SQRT:
        funcimage(env, NLF_POW, op[l] == NLOP_SQUARE ? 2.0 : 0.5, clo(0), chi(0), lo, hi,
                  infeasible);
        break;
      case NLOP_SIN:
      case NLOP_COS:
      case NLOP_TAN:
      case NLOP_EXP:
      case NLOP_LOG:
      case NLOP_LOGISTIC:
      case NLOP_TANH:
        funcimage(env, opcodetogc(op[l]), 0.0, clo(0), chi(0), lo, hi, infeasible);
        break;
      case NLOP_LOG2:
      case NLOP_LOG10:
        funcimage(env, NLF_LOGA, op[l] == NLOP_LOG2 ? 2.0 : 10.0, clo(0), chi(0), lo, hi,
                  infeasible);
        break;
      case NLOP_POW:
      case NLOP_POWCONSTEXP:
      case NLOP_POWCONSTBASE:
        // The operands' opcodes decide which form applies, not which of the three power opcodes
        // the node has. Two constants take the first branch, with the second one as exponent.
        if (k >= 2 && op[childstack[1]] == NLOP_CONSTANT) {
          funcimage(env, NLF_POW, clo(1), clo(0), chi(0), lo, hi, infeasible);
        } else if (k >= 2 && op[childstack[0]] == NLOP_CONSTANT) {
          // A power of a non-positive base is no exponential function: leave the interval open.
          if (clo(0) > 0) {
            // With a constant base the roles change: the base becomes the function's parameter and
            // the exponent's interval its argument.
            funcimage(env, NLF_EXPA, clo(0), clo(1), chi(1), lo, hi, infeasible);
          } else {
            meet(lo, hi, -INF, INF);
          }
        } else {
          // The error return leaves intervals already computed for later nodes in the arrays and
          // does not touch the root interval.
          seterror(env, ZLV_ERROR_NOT_SUPPORTED, 1,
                   "Operation POW(VARIABLE, VARIABLE) is currently not supported");
          return ZLV_ERROR_NOT_SUPPORTED;
        }
        break;
      case NLOP_SIGNPOW:
        if (k >= 2 && op[childstack[1]] == NLOP_CONSTANT) {
          funcimage(env, NLF_SIGNPOW, clo(1), clo(0), chi(0), lo, hi, infeasible);
        } else {
          seterror(env, ZLV_ERROR_NOT_SUPPORTED, 1,
                   k >= 2 && op[childstack[0]] == NLOP_CONSTANT
                       ? "Operation SIGNPOW(CONSTANT, VARIABLE) is currently not supported"
                       : "Operation SIGNPOW(VARIABLE, VARIABLE) is currently not supported");
          return ZLV_ERROR_NOT_SUPPORTED;
        }
        break;
      default:
        meet(lo, hi, -INF, INF);
        break;
    }
    // Stops before the root bounds are merged; nodes in front of l have not been visited then, so
    // their intervals are not results.
    if (*infeasible) return 0;
  }
  *rootlo = std::max(*rootlo, nodelb[0]);
  *roothi = std::min(*roothi, nodeub[0]);
  return 0;
}

// cos is monotone exactly between neighbouring multiples of pi. The interval must fit into one
// such stretch [f pi, g pi] with g = f + 1; an even f means falling, an odd f rising. For [0.5,
// 3], f = 0 and g = 1 give -1; for [3, 4], f = 0 and g = 2 give 0.
int nlcosmono(double lo, double hi) {
  const double pi = std::numbers::pi;
  if (hi - lo > pi) return 0;
  // The 1e-13 lets an end that misses a multiple of pi by rounding count as lying on it. Without
  // it, an interval meant to start at pi could be assigned to the stretch before and be reported
  // as not monotone.
  const double f = std::floor(lo / pi + 1e-13);
  const double g = std::ceil(hi / pi - 1e-13);
  if (g - f != 1.0) return 0;
  return std::fmod(std::fabs(f), 2.0) != 0.0 ? 1 : -1;
}

int nlexprmono(int32_t op, const double *collb, const double *colub, const double *nodelb,
               const double *nodeub, int32_t nchild, const int32_t *children,
               const int32_t *opcode, const double *data, int posmode, workctr *work) {
  const double pi = std::numbers::pi;
  double lo = 0.0;
  double hi = 0.0;
  // Loads the interval of operand i into lo and hi, which the cases below then test.
  auto arg = [&](int32_t i) {
    operand(children[i], collb, colub, nodelb, nodeub, opcode, data, posmode, &lo, &hi);
  };
  switch (op) {
    case NLOP_PLUS:
    case NLOP_SQRT:
    case NLOP_EXP:
    case NLOP_LOG:
    case NLOP_LOG2:
    case NLOP_LOG10:
    case NLOP_LOGISTIC:
    case NLOP_TANH:
    case NLOP_SIGNPOW:
      return 1;
    // A difference rises in its first operand and falls in its second, so no single direction
    // describes it.
    case NLOP_MINUS:
      return 0;
    case NLOP_MULTIPLY: {
      charge(work, nchild);
      // Constant factors are gathered in p and the rest must all be the same term x, which makes
      // the product p * x^k. For -2 * x * x over [1, 3], p = -2 and k = 2; x^2 rises there, so the
      // answer is -1. Two different terms give 0.
      double p = 1.0;
      int32_t k = 0;
      int32_t first = -1;
      for (int32_t i = 0; i < nchild; ++i) {
        const int32_t c = children[i];
        if (opcode[c] == NLOP_CONSTANT) {
          p *= data[c];
          continue;
        }
        if (first < 0) {
          first = c;
        } else {
          // Operands are one term when they read the same column, or (position mode) the same
          // order position; distinct operator nodes of a tree are distinct terms.
          const bool same = opcode[c] == opcode[first] && data[c] == data[first] &&
                            (opcode[c] == NLOP_VARIABLE || posmode != 0);
          if (!same) return 0;
        }
        ++k;
      }
      if (k == 0) return 1;
      int r;
      // An odd power of x rises everywhere; an even one follows the sign of x and has no direction
      // across 0.
      if (k % 2 != 0) {
        r = 1;
      } else {
        operand(first, collb, colub, nodelb, nodeub, opcode, data, posmode, &lo, &hi);
        r = lo >= 0 ? 1 : hi <= 0 ? -1 : 0;
      }
      return p < 0 ? -r : r;
    }
    case NLOP_DIVIDE: {
      const bool cnum = opcode[children[0]] == NLOP_CONSTANT;
      const bool cden = opcode[children[1]] == NLOP_CONSTANT;
      if (cden) return data[children[1]] > 0 ? 1 : -1;
      if (!cnum) return 0;
      arg(1);
      // An interval that only touches 0 still counts as one sign; a strict crossing jumps over the
      // pole and has no direction.
      if (lo < 0 && hi > 0) return 0;
      // c / x with x of one sign: decreasing in x for c > 0, increasing for c < 0.
      const double c = data[children[0]];
      return c > 0 ? -1 : 1;
    }
    case NLOP_UMINUS:
      return -1;
    case NLOP_SQUARE:
      arg(0);
      return powmono(2.0, lo, hi);
    case NLOP_SIN: {
      arg(0);
      if (hi - lo > pi) return 0;
      // The same test as in nlcosmono, shifted by half a period step because sin turns at odd
      // multiples of pi / 2; the offsets differ from 0.5 by 1e-13 as rounding slack. For [-1, 1],
      // f = -1 and g = 0, and the odd f means rising.
      const double f = std::floor(lo / pi - 0.4999999999999);
      const double g = std::ceil(hi / pi - 0.5000000000001);
      if (g - f != 1.0) return 0;
      return std::fmod(std::fabs(f), 2.0) != 0.0 ? 1 : -1;
    }
    case NLOP_COS:
      arg(0);
      return nlcosmono(lo, hi);
    case NLOP_TAN:
      arg(0);
      if (hi - lo > pi) return 0;
      // tan rises between two neighbouring poles, so both ends must lie on the same branch. [-1,
      // 1] gives -1 for both floors and is monotone; [1, 2] gives -1 and 0 and crosses the pole at
      // pi / 2.
      return std::floor(lo / pi - 0.5) == std::floor(hi / pi - 0.5) ? 1 : 0;
    case NLOP_POW:
    case NLOP_POWCONSTEXP:
    case NLOP_POWCONSTBASE: {
      if (nchild < 2) return 0;
      if (opcode[children[1]] == NLOP_CONSTANT) {
        arg(0);
        return powmono(data[children[1]], lo, hi);
      }
      // A variable exponent: monotone only over a constant positive base.
      if (opcode[children[0]] != NLOP_CONSTANT) return 0;
      // 2^x rises and 0.5^x falls; base 1 is constant and counts as nondecreasing.
      return data[children[0]] >= 1.0 ? 1 : -1;
    }
    default:
      return 0;
  }
}

void nlexprmonoall(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
                   const double *collb, const double *colub, int32_t *childstack,
                   int32_t *childcount, const double *nodelb, const double *nodeub,
                   int32_t *codes, workctr *work) {
  if (n <= 0) return;
  subtreeends(n, parent, childcount);
  charge(work, 0.5 * n);
  for (int32_t l = n - 1; l >= 0; --l) {
    const int32_t k = gatherchildren(l, childcount, childstack);
    // The node intervals are only read, so they must already be those of nlexprbounds. The codes
    // written here are in turn what nlexprcurv expects as mono.
    codes[l] = nlexprmono(opcode[l], collb, colub, nodelb, nodeub, k, childstack, opcode, data,
                          0, work);
    charge(work, 4.0);
  }
}

void nlexprcurv(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
                const double *collb, const double *colub, int32_t *curv, int32_t *childstack,
                int32_t *childcount, const double *nodelb, const double *nodeub, int32_t *curv2,
                const int32_t *mono, int32_t *rootcode, workctr *work) {
  if (n <= 0) {
    if (rootcode != nullptr) *rootcode = NLCURV_UNDEF;
    return;
  }
  subtreeends(n, parent, childcount);
  // Operand codes are read from curv itself, so children must be finished before their parent.
  for (int32_t l = n - 1; l >= 0; --l) {
    const int32_t k = gatherchildren(l, childcount, childstack);
    charge(work, 10.0 + k);
    const int m = mono[l];
    auto cc = [&](int32_t i) { return curv[childstack[i]]; };
    // Value of an operand whose code is constant, taken from the lower end of its interval.
    auto cval = [&](int32_t i) { return nodelb[childstack[i]]; };
    int code = NLCURV_NEITHER;
    switch (opcode[l]) {
      case NLOP_CONSTANT:
        code = NLCURV_CONSTANT;
        break;
      case NLOP_VARIABLE: {
        const int32_t j = nlexprcol(data[l]);
        // A column whose bounds coincide up to 1e-13 acts as a number, which lets products and
        // quotients with it keep a curvature.
        code = colub[j] - collb[j] <= 1e-13 ? NLCURV_CONSTANT : NLCURV_LINEAR;
        break;
      }
      case NLOP_PLUS:
        // Constant is the neutral start of sumrule, so an empty sum is constant and a single
        // operand keeps its own code.
        code = NLCURV_CONSTANT;
        for (int32_t i = 0; i < k; ++i) code = sumrule(code, cc(i));
        break;
      case NLOP_MINUS:
        // a - b is treated as a + (-b), hence the swap on the second operand.
        code = sumrule(cc(0), swapconv(cc(1)));
        break;
      case NLOP_MULTIPLY: {
        double p = 1.0;
        int32_t others = 0;
        int other = NLCURV_CONSTANT;
        // At most one non-constant factor can keep a curvature, flipped when the constants
        // multiply to a negative number: -3 times a convex term is concave. Unlike nlexprmono, no
        // check is made for equal factors, so x * x written as a product is "neither".
        for (int32_t i = 0; i < k; ++i) {
          if (cc(i) == NLCURV_CONSTANT) {
            p *= cval(i);
          } else {
            ++others;
            other = cc(i);
          }
        }
        if (others >= 2) {
          code = NLCURV_NEITHER;
        } else if (others == 0 || std::fabs(p) <= 1e-13) {
          code = NLCURV_CONSTANT;
        } else {
          other = normcode(other);
          code = p < 0 ? swapconv(other) : other;
        }
        break;
      }
      case NLOP_DIVIDE: {
        const int cn = cc(0);
        const int cd = cc(1);
        // A constant over a linear denominator has a curvature only while the denominator's
        // interval stays strictly on one side of 0; across or touching 0 it is "neither".
        if (cn == NLCURV_CONSTANT && cd == NLCURV_LINEAR) {
          const double c = cval(0);
          const double dl = nodelb[childstack[1]];
          const double du = nodeub[childstack[1]];
          if (std::fabs(c) <= 1e-13) {
            code = NLCURV_CONSTANT;
          } else {
            // c / x is convex for x > 0 and concave for x < 0 when c > 0; a negative c swaps.
            code = dl > 0 ? 0 : du < 0 ? 1 : NLCURV_NEITHER;
            if (c < 0) code = swapconv(code);
          }
        } else if (cd == NLCURV_CONSTANT && std::fabs(cval(1)) > 1e-13) {
          // Division by a constant is scaling by r. A vanishing r makes the quotient constant, a
          // negative one swaps convex and concave.
          const double r = 1.0 / cval(1);
          if (std::fabs(r) <= 1e-13 || cn == NLCURV_CONSTANT) {
            code = NLCURV_CONSTANT;
          } else {
            code = normcode(cn);
            if (r < 0) code = swapconv(code);
          }
        } else {
          code = NLCURV_NEITHER;
        }
        break;
      }
      case NLOP_UMINUS:
        code = swapconv(normcode(cc(0)));
        break;
      case NLOP_SQUARE:
      case NLOP_EXP:
        // The direction m comes from the operand's interval, so the square of a convex operand is
        // convex where that operand is nonnegative and "neither" where it takes both signs.
        code = compose(0, cc(0), m);
        break;
      case NLOP_SQRT:
      case NLOP_LOG:
      case NLOP_LOG2:
      case NLOP_LOG10:
        code = compose(1, cc(0), m);
        break;
      case NLOP_SIN:
      case NLOP_COS: {
        int h = NLCURV_NEITHER;
        const int32_t c = childstack[0];
        // cos x equals sin(x + pi / 2), so one routine serves both with a phase shift. h starts as
        // "neither" and receives the curvature over the operand's interval before compose combines
        // it with the operand's own code.
        nlsincurv(&h, nodelb[l], nodeub[l], nodelb[c], nodeub[c],
                  opcode[l] == NLOP_COS ? std::numbers::pi / 2 : 0.0);
        code = compose(h, cc(0), m);
        break;
      }
      case NLOP_TAN:
      case NLOP_LOGISTIC:
      case NLOP_TANH: {
        int h = NLCURV_NEITHER;
        const int32_t c = childstack[0];
        if (opcode[l] == NLOP_TAN) {
          nltancurv(&h, nodelb[c], nodeub[c]);
        } else if (opcode[l] == NLOP_LOGISTIC) {
          nllogisticcurv(&h, nodelb[c], nodeub[c]);
        } else {
          nltanhcurv(&h, nodelb[c], nodeub[c]);
        }
        code = compose(h, cc(0), m);
        break;
      }
      case NLOP_POW:
      case NLOP_POWCONSTEXP:
      case NLOP_POWCONSTBASE: {
        if (k < 2) {
          code = NLCURV_UNDEF;
          break;
        }
        const int32_t b = childstack[0];
        const int32_t e = childstack[1];
        if (opcode[e] == NLOP_CONSTANT) {
          const double a = data[e];
          // The constant test comes before the pole test, so a base coded as constant never yields
          // the pole code.
          if (curv[b] == NLCURV_CONSTANT) {
            code = NLCURV_CONSTANT;
          } else if (a < 0 && nodelb[b] < 0 && nodeub[b] > 0) {
            code = NLCURV_POLE;
          } else {
            int h = NLCURV_NEITHER;
            nlpowcurv(&h, a, nodelb[b], nodeub[b]);
            code = compose(h, curv[b], m);
          }
        } else if (opcode[b] == NLOP_CONSTANT) {
          const double c = data[b];
          const int g = normcode(curv[e]);
          // A constant exponent settles the result before the sign of the base is looked at.
          if (g == NLCURV_CONSTANT) {
            code = NLCURV_CONSTANT;
          } else if (c > 0) {
            if (c == 1.0) {
              code = NLCURV_CONSTANT;
            } else if (g == NLCURV_UNDEF) {
              code = NLCURV_UNDEF;
            } else if (g == NLCURV_LINEAR) {
              code = NLCURV_CONVEX;
            } else {
              // c^g is exp(g ln c). For c > 1 a convex g stays convex in the exponent; for c < 1
              // the factor ln c is negative, so a concave g becomes convex. The remaining pairs
              // have no rule.
              code = (c > 1 && g == 0) || (c < 1 && g == 1) ? NLCURV_CONVEX : NLCURV_NEITHER;
            }
          } else {
            code = NLCURV_UNDEF;
          }
        } else {
          code = NLCURV_UNDEF;
        }
        break;
      }
      case NLOP_SIGNPOW:
      default:
        code = NLCURV_UNDEF;
        break;
    }
    // A node whose interval has shrunk to a point overrides every rule above, even an undefined
    // code. Parents then see a constant operand and read its value from the lower end.
    if (nodeub[l] - nodelb[l] <= 1e-13) code = NLCURV_CONSTANT;
    curv[l] = code;
    if (curv2 != nullptr) curv2[l] = code;
  }
  if (rootcode != nullptr) *rootcode = curv[0];
}

}  // namespace zelvon
