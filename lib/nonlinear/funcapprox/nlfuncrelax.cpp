// Curvature classes, row counts, safe windows, row builders and the contact-point solver of the
// function-row relaxations (see nlfuncrelax.h).
#include "nonlinear/funcapprox/nlfuncrelax.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/funcapprox/nlpolyanal.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Sorts a function over an interval into a curvature class, turns class and sense into a number of
// rows, and builds tangent and secant rows of the form s·y - s·m·x <= rhs. A Newton solver finds
// the point whose tangent passes through a given anchor, and the window functions bound the
// arguments where slopes and values keep a workable size. Nothing is kept between calls: results
// go out through pointers, and some paths leave them unwritten, so callers initialise them or
// check the return value. nlapproxcount sets rows to neutral first, so a row that no builder fills
// later does not bind.
constexpr double PI = std::numbers::pi;
// The smallest step of a tangent grid (in x or in angle).
constexpr double MINSTEP = 9.999999999999999e-06;

// Meant for integers held in a double, where the fabs lets negative ones work too; a fractional
// value such as 2.5 counts as not even.
bool iseven(double m) { return std::fmod(std::fabs(m), 2.0) == 0.0; }

// The slope becomes the x coefficient beside a y coefficient of ±1, so this bounds the spread of
// coefficients in a row. NaN fails both comparisons and is therefore rejected, and so is a
// horizontal line.
bool validslope(double m) { return std::fabs(m) >= 1e-6 && std::fabs(m) <= 1e6; }

// Writes the row of the line through (p, v) with slope m; false (and the neutral row) when the
// row fails the validity test.
bool lineout(int s, double *ax, double *ay, double *az, double *rhs, double p, double m, double v,
             double h) {
  // The line lives in the shifted argument x + h, hence p - h below. With s = 1, p = 2, m = 4, v =
  // 4, h = 0 this gives cx = -4 and r = -4, the row -4x + y <= -4, that is y <= 4x - 4; s = -1
  // gives y >= 4x - 4.
  const double cx = -s * m;
  const double r = s * v + (p - h) * cx;
  // The negated comparison also catches a NaN right-hand side, which a plain r > 1e20 would let
  // through.
  if (!validslope(m) || !(std::fabs(r) <= 1e20)) {
    nlapproxneutral(ax, ay, az, rhs);
    return false;
  }
  *ax = cx;
  *ay = s;
  *az = 0.0;
  *rhs = r;
  return true;
}

// The exponent the solver uses for a power: the nearest integer.
double solverexp(int kind, double a) {
  // Halves round upwards: 2.5 becomes 3 and -2.5 becomes -2. Other kinds keep their exponent as
  // given.
  return kind == NLF_POW ? std::floor(a + 0.5) : a;
}

// The kinds the contact solver accepts. None of them needs polynomial coefficients, which is why
// the solver can pass 0 and nullptr to the evaluators.
bool solverkind(int kind) {
  return kind == NLF_POW || kind == NLF_SIN || kind == NLF_TAN || kind == NLF_LOGISTIC ||
         kind == NLF_TANH || kind == NLF_SIGNPOW;
}

}  // namespace

// ---- Curvature classes ----

void nlcurvpow(int *cls, double a, double lbx, double ubx) {
  if (std::fabs(a) <= 1e-10 || std::fabs(a - 1.0) <= 1e-10) {
    *cls = NLC_LINEAR;
    return;
  }
  // A fractional exponent is classed as on x >= 0 whatever lbx is. The 1e-10 inside floor makes an
  // exponent a hair below an integer count as that integer. Examples: a = 0.5 is concave, a = -1
  // on [1, 2] is convex.
  if (a - std::floor(a + 1e-10) > 1e-10 || lbx >= -1e-10) {
    *cls = (a >= 0.0 && a <= 1.0) ? NLC_CONCAVE : NLC_CONVEX;
    return;
  }
  // From here the exponent is an integer up to rounding and the interval reaches below 0, so
  // parity decides: x^3 on [-2, 0] is concave and on [-2, 2] inflected, x^2 is convex on both, and
  // x^-2 on [-1, 1] has a pole inside.
  const double n = std::floor(a + 0.5);
  const bool odd = !iseven(n);
  if (ubx <= 1e-10) {
    *cls = odd ? NLC_CONCAVE : NLC_CONVEX;
  } else if (n < 0) {
    *cls = NLC_POWPOLE;
  } else {
    *cls = odd ? NLC_INFLECT : NLC_CONVEX;
  }
}

// Classifies sin(x + h) by testing whether the interval fits in one half wave between neighbouring
// multiples of pi. The y bounds matter only for the first test, where a short interval with an
// almost fixed result counts as linear.
void nlcurvsin(int *cls, double lby, double uby, double lbx, double ubx, double h) {
  if (ubx - lbx <= PI / 2 && uby - lby <= 1e-6) {
    *cls = NLC_LINEAR;
    return;
  }
  // Beyond 1e10 the division by pi leaves too few digits to place the ends within a half wave, and
  // an interval longer than pi cannot fit in one.
  if (std::fabs(lbx) > 1e10 || std::fabs(ubx) > 1e10 || ubx - lbx > PI) {
    *cls = NLC_MIXED;
    return;
  }
  // m is the multiple of pi at or below the lower end, l the one at or above the upper end; the
  // 1e-9 lets an end sitting on a multiple up to rounding count as on it. With h = 0, [0.5, 3]
  // gives m = 0, l = 1 (concave), [4, 6] gives 1 and 2 (convex), [3, 4] gives 0 and 2 (mixed).
  const double m = std::floor((lbx + h) / PI + 1e-9);
  const double l = std::ceil((ubx + h) / PI - 1e-9);
  if (l - m != 1.0) {
    *cls = NLC_MIXED;
    return;
  }
  // On [m pi, (m + 1) pi] the sine is non-negative (concave) for even m.
  *cls = iseven(m) ? NLC_CONCAVE : NLC_CONVEX;
}

// Measures both ends from r, the multiple of pi nearest to lbx, which is the inflection point of
// that branch; the poles lie pi/2 to either side. [0.2, 1] is convex, [2, 3] has r = pi and is
// concave, [-1, 1] is inflected, and [1, 2] has d = 2 > pi/2 and so crosses a pole.
void nlcurvtan(int *cls, double lbx, double ubx) {
  const double r = PI * std::floor(lbx / PI + 0.5);
  const double d = ubx - r;
  if (lbx - r >= -1e-10 && d <= PI / 2) {
    *cls = NLC_CONVEX;
  } else if (d <= 1e-10) {
    *cls = NLC_CONCAVE;
  } else if (ubx - lbx > PI || d > PI / 2) {
    *cls = NLC_TANPOLE;
  } else {
    *cls = NLC_INFLECT;
  }
}

// The curve bends upwards left of 0 and downwards right of it. The upper end is tested first, so
// an interval shrunk to 0 counts as convex.
void nlcurvlogistic(int *cls, double lbx, double ubx) {
  *cls = ubx <= 1e-10 ? NLC_CONVEX : lbx >= -1e-10 ? NLC_CONCAVE : NLC_INFLECT;
}

// tanh changes its curvature at 0 in the same direction as the logistic function, so the same rule
// applies.
void nlcurvtanh(int *cls, double lbx, double ubx) { nlcurvlogistic(cls, lbx, ubx); }

// The classes follow the curvature for exponents above 1: concave left of 0, convex right of it.
// For a = 2, [-2, 0] is concave, [0, 2] convex and [-1, 2] inflected.
void nlcurvsignpow(int *cls, double a, double lbx, double ubx) {
  if (std::fabs(a - 1.0) <= 1e-10) {
    *cls = NLC_LINEAR;
  } else if (ubx <= 1e-10) {
    *cls = NLC_CONCAVE;
  } else if (lbx < -1e-10) {
    *cls = NLC_INFLECT;
  } else {
    *cls = NLC_CONVEX;
  }
}

// Picks the rule for the kind. An unknown kind leaves *cls as it was, so the caller must set it
// beforehand; nlapproxcount starts from NLC_NONE and then ends with no rows.
void nlcurvclass(const nlpoly *poly, int kind, int *cls, workctr *work, double a, double lby,
                 double uby, double lbx, double ubx) {
  switch (kind) {
    case NLF_POLY:
      nlpolycurv(poly, cls, 0, work, lbx, ubx);
      return;
    case NLF_EXP:
    case NLF_EXPA:
      *cls = NLC_CONVEX;
      return;
    case NLF_LOG:
      *cls = NLC_CONCAVE;
      return;
    // A base below 1 turns the logarithm upside down: to base 0.5 it equals -log2(x), which is
    // convex.
    case NLF_LOGA:
      *cls = a > 1.0 ? NLC_CONCAVE : NLC_CONVEX;
      return;
    case NLF_POW:
      nlcurvpow(cls, a, lbx, ubx);
      return;
    case NLF_SIN:
      nlcurvsin(cls, lby, uby, lbx, ubx, 0.0);
      return;
    case NLF_COS: {
      // The sine rule with the quarter period folded into the offsets.
      if (ubx - lbx <= PI / 2 && uby - lby <= 1e-6) {
        *cls = NLC_LINEAR;
        return;
      }
      if (std::fabs(lbx) > 1e10 || std::fabs(ubx) > 1e10 || ubx - lbx > PI) {
        *cls = NLC_MIXED;
        return;
      }
      // cos(x) = sin(x + pi/2), so the offset adds 0.5 to each quotient, combined here with the
      // 1e-9 tolerance (+ below, - above). [-1, 1] gives m = 0, l = 1 (concave); [2, 4] gives 1
      // and 2 (convex).
      const double m = std::floor(lbx / PI + 0.500000001);
      const double l = std::ceil(ubx / PI + 0.499999999);
      if (l - m != 1.0) {
        *cls = NLC_MIXED;
        return;
      }
      *cls = iseven(m) ? NLC_CONCAVE : NLC_CONVEX;
      return;
    }
    case NLF_TAN:
      nlcurvtan(cls, lbx, ubx);
      return;
    case NLF_LOGISTIC:
      nlcurvlogistic(cls, lbx, ubx);
      return;
    case NLF_TANH:
      nlcurvtanh(cls, lbx, ubx);
      return;
    case NLF_SIGNPOW:
      nlcurvsignpow(cls, a, lbx, ubx);
      return;
    default:
      return;
  }
}

// ---- Row count ----

void nlapproxneutral(double *ax, double *ay, double *az, double *rhs) {
  *ax = 1.0;
  *ay = 1.0;
  *az = -1.0;
  *rhs = 0.0;
}

// Fixes how many rows a function row gets and resets exactly those to neutral. Entries past *count
// are not touched, and the arrays need room for up to 8.
void nlapproxcount(const nlpoly *poly, int kind, char sense, int *flags, double *ax, double *ay,
                   double *az, double *rhs, double a, double lby, double uby, double lbx,
                   double ubx, int *count, workctr *work) {
  int c = sense == '=' ? 2 : 1;
  // An interval this short is not classified: it keeps one row per side of the sense, as a linear
  // function does.
  if (ubx - lbx > 1e-7) {
    int cls = NLC_NONE;
    nlcurvclass(poly, kind, &cls, work, a, lby, uby, lbx, ubx);
    switch (cls) {
      case NLC_CONVEX:
        // For convex f, y <= f(x) is relaxed by a single chord above the curve, while y >= f(x)
        // takes several tangents below it; an equality needs both, 1 + 4 = 5. The concave case
        // mirrors this.
        c = sense == '<' ? 1 : sense == '>' ? 4 : 5;
        break;
      case NLC_CONCAVE:
        c = sense == '>' ? 1 : sense == '<' ? 4 : 5;
        break;
      case NLC_MIXED:
      case NLC_INFLECT:
      case NLC_POWPOLE:
      case NLC_TANPOLE:
        // Without one curvature over the interval either side may need several rows, so each side
        // gets 4.
        c = sense == '=' ? 8 : 4;
        break;
      case NLC_LINEAR:
        break;
      default:
        c = 0;
        break;
    }
  }
  for (int k = 0; k < c; ++k) {
    flags[k] = 1;
    nlapproxneutral(&ax[k], &ay[k], &az[k], &rhs[k]);
  }
  *count = c;
  workcharge(work, 5.0 * c);
}

// ---- Row builders ----

void nltangentrowslope(int s, double *ax, double *ay, double *az, double *rhs, double p, double m,
                       double v, double h) {
  // The caller supplies slope and value here instead of having them evaluated. The verdict of
  // lineout is dropped, so a failed row shows only as the neutral one.
  lineout(s, ax, ay, az, rhs, p, m, v, h);
}

// Tangent at p, where p is a value of the shifted argument x + h. For x^2 at p = 3 with s = -1 and
// h = 0, v = 9 and m = 6 give 6x - y <= 9, that is y >= 6x - 9.
void nltangentrow(int kind, int s, int n, const double *coef, double *ax, double *ay, double *az,
                  double *rhs, double p, double h, double a) {
  const double v = nlfuncval(kind, n, coef, p, a);
  const double m = nlfuncderiv(kind, n, coef, p, a);
  lineout(s, ax, ay, az, rhs, p, m, v, h);
}

// Chord through the curve at p1 and p2. For x^2 on [1, 3] with s = 1 the slope is 4 and the row
// -4x + y <= -3. If p1 equals p2 the slope is not finite and lineout writes the neutral row.
void nlsecantrow(int kind, int s, int n, const double *coef, double *ax, double *ay, double *az,
                 double *rhs, double p1, double p2, double h, double a) {
  const double f1 = nlfuncval(kind, n, coef, p1, a);
  const double f2 = nlfuncval(kind, n, coef, p2, a);
  const double m = (f2 - f1) / (p2 - p1);
  // Anchor at the end with the smaller numbers, so that the right-hand side stays accurate.
  if (std::fabs(p1) > std::fabs(p2) && std::fabs(f1) > std::fabs(f2)) {
    lineout(s, ax, ay, az, rhs, p2, m, f2, h);
  } else {
    lineout(s, ax, ay, az, rhs, p1, m, f1, h);
  }
}

// Writes up to count tangents from index *row onwards and advances *row past each one, neutral
// ones included. It may write fewer: one on a nearly affine piece, at most the two ends on a very
// short one. The rows left over keep what the caller put there.
void nltangentfan(int count, int kind, int s, int n, const double *coef, int *row, int inclleft,
                  int inclright, double *ax, double *ay, double *az, double *rhs, workctr *work,
                  double p1, double p2, double h, double a) {
  workcharge(work, 3.0);
  const double f1 = nlfuncval(kind, n, coef, p1, a);
  const double f2 = nlfuncval(kind, n, coef, p2, a);
  const double mid = 0.5 * (p1 + p2);
  if (std::fabs(p1) < 1e30 && std::fabs(p2) < 1e30 && std::fabs(f1) < 1e30 &&
      std::fabs(f2) < 1e30 &&
      std::fabs(nlfuncval(kind, n, coef, mid, a) - 0.5 * (f1 + f2)) < 1e-6) {
    // Nearly affine: one tangent where the slope equals the chord's, raised a little.
    workcharge(work, 7.0);
    const double chord = (f2 - f1) / (p2 - p1);
    double p = (kind == NLF_POLY || !std::isfinite(chord)) ? NLF_UNDEF
                                                           : nlfuncslopept(kind, mid, chord, a);
    // A point of that slope outside the interval (another branch of a periodic kind) or an
    // interval of length 0 (no chord) take the midpoint.
    if (p == NLF_UNDEF || !(p >= p1 && p <= p2)) p = mid;
    const int k = *row;
    const double v = nlfuncval(kind, n, coef, p, a);
    const double m = nlfuncderiv(kind, n, coef, p, a);
    if (lineout(s, &ax[k], &ay[k], &az[k], &rhs[k], p, m, v, h)) rhs[k] += 1e-9;
    *row = k + 1;
    return;
  }
  // The grid includes both ends even when an end gets no row, so each excluded end adds a point.
  // With count = 4 and only the right end excluded, m = 5 and the first four points give rows.
  const int m = count + (1 - (inclleft != 0)) + (1 - (inclright != 0));
  if (m < 2) return;
  double grid[NLAPPROX_MAXROWS + 2];
  if (m > NLAPPROX_MAXROWS + 2) return;
  bool twoends = false;
  bool equalx = kind == NLF_POLY;
  if (!equalx) {
    workcharge(work, 4.0);
    // Equal steps in the angle of the slope put more tangents where the curve turns faster. For
    // x^2 on [0, 1] with m = 4 the angles run from 0 to 1.107 in steps of 0.369, so the inner
    // slopes are about 0.387 and 0.910 and the points 0.193 and 0.455.
    const double th1 = std::atan(nlfuncderiv(kind, n, coef, p1, a));
    const double th2 = std::atan(nlfuncderiv(kind, n, coef, p2, a));
    const double step = (th2 - th1) / (m - 1);
    // The step is negative when the slope falls, hence the fabs. A step that is tiny or NaN leaves
    // just the two ends, since inner tangents would nearly coincide.
    if (!(std::fabs(step) >= MINSTEP)) {
      twoends = true;
    } else {
      for (int i = 1; i < m - 1 && !equalx; ++i) {
        workcharge(work, 5.0);
        const double q = nlfuncslopept(kind, mid, std::tan(th1 + i * step), a);
        // A point outside the interval (or none) means the slope is not monotone there: fall
        // back to equal steps in x.
        if (q == NLF_UNDEF || !(q >= p1 - 1e-9 && q <= p2 + 1e-9)) {
          equalx = true;
        } else {
          grid[i] = q;
        }
      }
    }
  }
  // Overwrites any inner points the angle loop had stored before it gave up, so the two spacings
  // never mix.
  if (equalx && !twoends) {
    const double step = (p2 - p1) / (m - 1);
    if (!(std::fabs(step) >= MINSTEP)) {
      twoends = true;
    } else {
      for (int i = 1; i < m - 1; ++i) grid[i] = p1 + i * step;
    }
  }
  workcharge(work, 2.0 * (m - 1));
  // With only the ends in use the right end moves to index 1, leaving no unset grid entry inside
  // the loop's range; m >= 2 makes that index valid.
  int last = m - 1;
  if (twoends) last = 1;
  grid[0] = p1;
  grid[last] = p2;
  for (int i = 0; i <= last; ++i) {
    if (i == 0 && inclleft == 0) continue;
    if (i == last && inclright == 0) continue;
    const int k = *row;
    nltangentrow(kind, s, n, coef, &ax[k], &ay[k], &az[k], &rhs[k], grid[i], h, a);
    *row = k + 1;
    workcharge(work, 5.0);
  }
}

// ---- Contact-point solver ----

double nltangentgap(int kind, double t, double x0, double a) {
  if (!solverkind(kind)) return NLF_UNDEF;
  // The gap is the height at x0 of the tangent drawn at t, minus the function there; it is zero
  // when that tangent passes through the curve at x0. For x^3 with x0 = 2 and t = -1: -1 + 3·3 - 8
  // = 0.
  const double e = solverexp(kind, a);
  return nlfuncval(kind, 0, nullptr, t, e) + nlfuncderiv(kind, 0, nullptr, t, e) * (x0 - t) -
         nlfuncval(kind, 0, nullptr, x0, e);
}

// Derivative of the gap in t: the two first-derivative terms cancel, leaving f''(t)·(x0 - t).
double nltangentgapderiv(int kind, double t, double x0, double a) {
  if (!solverkind(kind)) return NLF_UNDEF;
  return nlfuncderiv2(kind, 0, nullptr, t, solverexp(kind, a)) * (x0 - t);
}

// Newton iteration on nltangentgap from t0, held within [lo, hi]; lo must not exceed hi, because
// std::clamp requires it. *t stays untouched when a check before the iteration fails, but is
// written once the iteration has been reached, even if the result is NLTAN_FAILED.
int nltangentthrough(int kind, double *t, double t0, double lo, double hi, double x0, double a) {
  if (!solverkind(kind)) return NLTAN_FAILED;
  double P = 0.0;
  if (kind == NLF_SIN || kind == NLF_TAN) {
    if (std::fabs(t0) > 1e10) return NLTAN_FAILED;
    // Moves the whole problem by full periods next to 0, where the evaluations lose fewer digits;
    // P is added back at the end. For the sine, t0 = 7 gives P = 2 pi and a start near 0.717.
    P = kind == NLF_SIN ? 2 * PI * std::floor(t0 / (2 * PI)) : PI * std::floor(t0 / PI + 0.5);
    if (std::fabs(P) > 1e8) return NLTAN_FAILED;
    if (P != 0.0) {
      t0 -= P;
      lo -= P;
      hi -= P;
      x0 -= P;
    }
  }
  double tau = 1e-12;
  // The closer the anchor lies to a pole, the larger the tangent's values and their rounding
  // errors, so the tolerance is relaxed in steps; within 1e-7 of the pole no solve is attempted.
  if (kind == NLF_TAN) {
    const double d1 = std::fabs(x0 + PI / 2), d2 = std::fabs(x0 - PI / 2);
    if (d1 <= 1e-7 || d2 <= 1e-7) return NLTAN_FAILED;
    if (d1 <= 1e-5 || d2 <= 1e-5) {
      tau = 1e-8;
    } else if (d1 > 1e-3 && d2 > 1e-3) {
      tau = 1e-12;
    } else {
      tau = 1e-9;
    }
  }
  const double g0 = nltangentgap(kind, t0, x0, a);
  // Large gaps or derivatives carry rounding errors well above 1e-12, so the tolerance grows with
  // them, at lower thresholds for higher exponents.
  if (kind == NLF_POW || kind == NLF_SIGNPOW) {
    const double d0 = nltangentgapderiv(kind, t0, x0, a);
    const double ag = std::fabs(g0), ad = std::fabs(d0);
    if (ag > 1e5 || ad > 1e5 || (a >= 3 && (ag > 5000 || ad > 5000)) ||
        (a >= 5 && (ag > 500 || ad > 500))) {
      tau = 1e-8;
    }
    if (kind == NLF_SIGNPOW) {
      // Replaces whatever the test above chose. A start gap of 2000 with a = 1.5 gives 1e-8 and
      // then 1e-7.
      tau = ag > 1000 ? 1e-8 : 1e-10;
      if (a < 2 && ag > 1) tau *= 10;
    }
  }
  double x = t0;
  int rc = 0;
  double g = g0;
  if (std::fabs(g0) > tau) {
    for (int it = 0; it < 50; ++it) {
      const double d = nltangentgapderiv(kind, x, x0, a);
      const double step = g / d;
      // At a bound with the next step pointing outwards, the bound itself is returned as a success
      // although the gap is not zero there. This test and its twin for hi must precede the
      // flatness test, which would report a failure instead.
      if (std::fabs(x - lo) <= tau && step > 0) {
        x = lo;
        break;
      }
      if (std::fabs(x - hi) <= tau && step < 0) {
        x = hi;
        break;
      }
      // With a derivative this small the step is meaningless.
      if (std::fabs(d) <= tau) {
        rc = NLTAN_FAILED;
        break;
      }
      const double xn = std::clamp(x - step, lo, hi);
      const double gn = nltangentgap(kind, xn, x0, a);
      // The gap changed sign against the start, so the step passed the root; the new point is
      // accepted only if it is already close, within 100 tau.
      if ((g0 > 0 && gn < 0) || (g0 < 0 && gn > 0)) {
        x = xn;
        if (!(std::fabs(gn) <= 100 * tau)) rc = NLTAN_FAILED;
        break;
      }
      // The iteration has stopped moving, which alone does not prove a root, so the gap must also
      // be within 10 tau.
      if (std::fabs(x - xn) <= tau) {
        x = xn;
        if (!(std::fabs(gn) <= 10 * tau)) rc = NLTAN_FAILED;
        break;
      }
      x = xn;
      g = gn;
      if (!(std::fabs(g) > tau)) break;
    }
  }
  // The anchor itself is always a (double) root of the gap, but never the contact a caller
  // wants: its tangent bridges nothing, and the pieces beside it have the wrong curvature.
  if (rc == 0 && std::fabs(x - x0) <= 1e-9 * std::max(1.0, std::fabs(x0))) rc = NLTAN_FAILED;
  *t = x + P;
  return rc;
}

int nlpoletangent(char sense, double a, double lbx, double ubx, double *anchor, double *t0,
                  double *t) {
  const double n = std::floor(a + 0.5);
  if (std::fmod(std::fabs(n), 2.0) != 0.0 || sense == '<') return 0;
  // For |x| <= r the power |x|^(a-1) is at least 1e-6, which keeps slopes above the limit of
  // validslope. a = -2 gives r = 100.
  const double r = std::pow(1e6, 1.0 / (1.0 - a));
  if (!(-r <= lbx && ubx <= r)) return 0;
  // The anchor is the end nearer the pole, and the search starts on the other side at 2.5 times
  // its distance, or at the far bound if that is closer. For a = -2 on [-1, 4] the anchor is -1,
  // the start 2.5 and the contact 2. Ends symmetric within 1e-7 give no such tangent.
  if (lbx + ubx > 1e-7) {
    *anchor = lbx;
    *t0 = std::min(ubx, -2.5 * lbx);
  } else if (lbx + ubx < -1e-7) {
    *anchor = ubx;
    *t0 = std::max(lbx, -2.5 * ubx);
  } else {
    return 0;
  }
  *t = *t0;
  // If the contact would lie beyond the far bound, the solver stops there and reports success: on
  // [-1, 1.5] with a = -2, *t is 1.5.
  if (nltangentthrough(NLF_POW, t, *t0, lbx, ubx, *anchor, a) != 0) return 0;
  // The contact lies on the branch across the pole.
  return *t * *anchor < 0 ? 1 : 0;
}

// Adjusts a start point for nltangentthrough; kinds not listed keep theirs.
void nltangentstart(int kind, double *t, double a, double lo, double hi) {
  switch (kind) {
    case NLF_POW: {
      const double n = std::floor(a + 0.5);
      // Keeps the start from lying far out on the left branch. For a = 3 and hi = 2 a start of
      // -100 becomes -4/3, close to the contact -1 of the anchor 2.
      if (n > 0 && !iseven(n)) *t = std::max(*t, (1 - a) * hi / a);
      return;
    }
    case NLF_TAN:
      // Steps off a pole at ±pi/2, where value and slope blow up.
      if (std::fabs(*t + PI / 2) <= 1e-6) {
        *t += 1e-4;
      } else if (std::fabs(*t - PI / 2) <= 1e-6) {
        *t -= 1e-4;
      }
      return;
    case NLF_LOGISTIC:
    case NLF_TANH: {
      // Keeps the start out of the flat tail, where the second derivative nearly vanishes and
      // Newton steps fail. lo = -50, hi = 8 gives q = 50 and a start of at most 5.64; the cap of
      // 100 limits it to 6.64.
      const double q = std::min(std::max(-lo, hi), 100.0);
      if (q >= 2) *t = std::min(*t, std::log2(q));
      return;
    }
    case NLF_SIGNPOW:
      *t = std::max(*t, (a - 1) * (-hi) / a);
      return;
    default:
      return;
  }
}

// ---- Safe windows ----

void nlslopewinexp(int kind, double *T1, double *T2, workctr *work, double a, double eps,
                   double lbx, double ubx) {
  workcharge(work, 2.0);
  if (kind == NLF_EXP) a = std::numbers::e;
  if (std::fabs(a - 1.0) <= 1e-10) return;
  const double L = kind == NLF_EXP ? 1.0 : std::log(a);
  double t1, t2;
  // Solves |L|·a^x = eps and = 1/eps for x. For base e and eps = 1e-6 the window is about [-13.8,
  // 13.8]. A base below 1 has its steep side on the left, so the two limits swap. After the cut
  // with [lbx, ubx] the window can be empty, with T1 above T2.
  if (a > 1.0) {
    t1 = std::log(eps / L) / L;
    t2 = std::log(1.0 / (eps * L)) / L;
  } else {
    t1 = std::log(-1.0 / (eps * L)) / L;
    t2 = std::log(-eps / L) / L;
  }
  *T1 = std::max(t1, lbx);
  *T2 = std::min(t2, ubx);
}

void nlslopewinpow(double *T1, double *T2, workctr *work, double a, double eps, double lbx,
                   double ubx) {
  workcharge(work, 2.0);
  if (std::fabs(a - 1.0) <= 1e-10 || std::fabs(a) <= 1e-10) return;
  // Inverts |a|·|x|^(a-1) = slope. For a = 2 and eps = 1e-6 the window is [5e-7, 5e5]. For a < 1
  // the exponent e is negative and the steep end lies next to 0, which is why the branches swap
  // eps and 1/eps.
  const double e = 1.0 / (a - 1.0);
  double t1, t2;
  if (lbx >= 0) {
    if (a >= 0 && a <= 1) {
      t1 = std::pow(1.0 / (eps * a), e);
      t2 = std::pow(eps / a, e);
    } else if (a < 0) {
      t1 = std::pow(-1.0 / (eps * a), e);
      t2 = std::pow(-eps / a, e);
    } else {
      t1 = std::pow(eps / a, e);
      t2 = std::pow(1.0 / (eps * a), e);
    }
  } else if (ubx <= 0) {
    if (a <= 0) {
      t1 = -std::pow(-eps / a, e);
      t2 = -std::pow(-1.0 / (eps * a), e);
    } else {
      t1 = -std::pow(1.0 / (eps * a), e);
      t2 = -std::pow(eps / a, e);
    }
  } else {
    // With 0 inside the interval the flat part lies in the middle and cannot be cut away, so only
    // the steep limit applies, equally on both sides.
    const double n = std::floor(a + 0.5);
    if (a <= 0 || n <= 1) return;
    const double r = std::pow(1.0 / (eps * n), 1.0 / (n - 1));
    t1 = -r;
    t2 = r;
  }
  *T1 = std::max(t1, lbx);
  *T2 = std::min(t2, ubx);
}

// The slope window of one kind for one eps, before narrowing; false for kinds without one.
bool nlslopewindow(int kind, double *T1, double *T2, workctr *work, double a, double eps,
                 double lbx, double ubx) {
  switch (kind) {
    case NLF_EXP:
    case NLF_EXPA:
      if (kind == NLF_EXPA && std::fabs(a - 1.0) <= 1e-10) return false;
      nlslopewinexp(kind, T1, T2, work, a, eps, lbx, ubx);
      return true;
    case NLF_LOG:
    case NLF_LOGA: {
      if (kind == NLF_LOGA && std::fabs(a - 1.0) <= 1e-10) return false;
      const double L = std::fabs(kind == NLF_LOG ? 1.0 : std::log(a));
      *T1 = std::max(eps / L, lbx);
      *T2 = std::min(1.0 / (eps * L), ubx);
      return true;
    }
    case NLF_POW:
      if (std::fabs(a) <= 1e-10 || std::fabs(a - 1.0) <= 1e-10 || (lbx < 0 && 0 < ubx && a < 0)) {
        return false;
      }
      nlslopewinpow(T1, T2, work, a, eps, lbx, ubx);
      return true;
    case NLF_TAN: {
      // The slope 1/cos² is at least 1, so only the upper limit 1/eps matters; it is reached where
      // cos equals sqrt(eps).
      const double r = PI * std::floor(lbx / PI + 0.5);
      const double d = std::acos(std::sqrt(eps));
      *T1 = std::max(r - d, lbx);
      *T2 = std::min(r + d, ubx);
      return true;
    }
    case NLF_LOGISTIC:
    case NLF_TANH: {
      double d;
      if (kind == NLF_LOGISTIC) {
        // Closed solution of e^x/(1 + e^x)² = eps for the two values in use, about 13.8 for 1e-6
        // and 6.9 for 1e-3. Any eps other than exactly 1e-6 gets the second one.
        d = eps == 1e-6 ? std::log(499999.0 + std::sqrt(249999000000.0))
                        : std::log(499.0 + std::sqrt(249000.0));
      } else {
        const double q = std::sqrt(1.0 - eps);
        d = 0.5 * std::log((1 + q) / (1 - q));
      }
      *T1 = std::max(-d, lbx);
      *T2 = std::min(d, ubx);
      return true;
    }
    case NLF_SIGNPOW: {
      if (!(a > 1.0)) return false;
      const double e = 1.0 / (a - 1.0);
      const double small = std::pow(eps / a, e), big = std::pow(1.0 / (eps * a), e);
      double t1, t2;
      if (lbx >= 0) {
        t1 = small;
        t2 = big;
      } else if (ubx <= 0) {
        t1 = -big;
        t2 = -small;
      } else {
        t1 = -big;
        t2 = big;
      }
      *T1 = std::max(t1, lbx);
      *T2 = std::min(t2, ubx);
      return true;
    }
    default:
      return false;
  }
}

// Yields three windows: D, where argument and value stay moderate, mostly up to 1e8; T, where the
// slope does; and H, the hull of both. T is cut to [lbx, ubx] where the kind has a slope window,
// while the D limits set per kind are not, so D can reach past the bounds.
void nlapproxwindow(int kind, double *D1, double *D2, double *T1, double *T2, double *H1,
                    double *H2, workctr *work, double a, double lbx, double ubx) {
  double d1 = lbx, d2 = ubx, t1 = lbx, t2 = ubx;
  switch (kind) {
    case NLF_EXP:
    case NLF_EXPA: {
      const double base = kind == NLF_EXP ? std::numbers::e : a;
      if (std::fabs(base - 1.0) <= 1e-10) break;
      const double L = kind == NLF_EXP ? 1.0 : std::log(base);
      if (base > 1.0) {
        d1 = -1e8;
        // e^x reaches 1e8 at about 18.4; a base below 1 has a negative L, so its limit falls on
        // the left.
        d2 = std::log(1e8) / L;
      } else {
        d1 = std::log(1e8) / L;
        d2 = 1e8;
      }
      break;
    }
    case NLF_LOG:
    case NLF_LOGA:
      if (kind == NLF_LOGA && std::fabs(a - 1.0) <= 1e-10) break;
      d1 = 1e-10;
      d2 = 1e8;
      break;
    case NLF_POW: {
      if (std::fabs(a) <= 1e-10 || std::fabs(a - 1.0) <= 1e-10 || (lbx < 0 && 0 < ubx && a < 0)) {
        break;
      }
      if (lbx >= 0) {
        if (a > 1) {
          d1 = 0;
          d2 = std::pow(1e8, 1 / a);
        } else if (a >= 0) {
          d1 = 0;
          d2 = 1e8;
        } else {
          d1 = std::pow(1e8, 1 / a);
          d2 = 1e8;
        }
      } else if (ubx <= 0) {
        if (a > 0) {
          d1 = -std::pow(1e8, 1 / a);
          d2 = 0;
        } else {
          d1 = -1e8;
          d2 = -std::pow(1e8, 1 / a);
        }
      } else {
        const double n = std::floor(a + 0.5);
        if (n >= 1) {
          d1 = -std::pow(1e8, 1 / n);
          d2 = std::pow(1e8, 1 / n);
        }
      }
      break;
    }
    case NLF_TAN: {
      const double r = PI * std::floor(lbx / PI + 0.5);
      // Only an interval within one branch gets limits, each 1e-7 short of the pole; otherwise D
      // stays at the bounds.
      if (ubx - lbx <= PI && ubx - r <= PI / 2) {
        d1 = r - 1.5707962267948965;
        d2 = r + 1.5707962267948965;
      }
      break;
    }
    case NLF_LOGISTIC:
    case NLF_TANH:
      if (lbx < 0 && 0 < ubx) {
        d1 = -100;
        d2 = 100;
      } else {
        d1 = -1e8;
        d2 = 1e8;
      }
      break;
    case NLF_SIGNPOW:
      if (a > 1.0) {
        const double r = std::pow(1e8, 1 / a);
        d1 = lbx >= 0 ? 0.0 : -r;
        d2 = ubx <= 0 ? 0.0 : r;
      }
      break;
    default:
      break;
  }
  double u1 = lbx, u2 = ubx;
  // The first call sets the wide window, the second a narrower one for eps = 1e-3, adopted side by
  // side only where more than MINSTEP remains. For exp, [-20, 20] ends at about [-6.9, 6.9], while
  // [-20, -8] keeps [-13.8, -8] because its slopes all lie below 1e-3.
  if (nlslopewindow(kind, &t1, &t2, work, a, 1e-6, lbx, ubx) &&
      nlslopewindow(kind, &u1, &u2, work, a, 1e-3, lbx, ubx) && t2 - t1 > MINSTEP) {
    if (t2 - u1 > MINSTEP) t1 = std::max(t1, u1);
    if (u2 - t1 > MINSTEP) t2 = std::min(t2, u2);
  }
  *D1 = d1;
  *D2 = d2;
  *T1 = t1;
  *T2 = t2;
  *H1 = std::min(d1, t1);
  *H2 = std::max(d2, t2);
}

int nlopcodekind(int32_t opcode) {
  // Indexed by opcode, so the entries must follow the order of the NLOP values. Entries missing
  // after a growth of NLOP_COUNT would become 0, not -1.
  static constexpr int table[NLOP_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                  NLF_SIN, NLF_COS, NLF_TAN, NLF_POW, NLF_EXP,
                                                  NLF_LOG, NLF_LOGA, NLF_LOGA, NLF_LOGISTIC,
                                                  NLF_TANH, NLF_SIGNPOW, NLF_POW, NLF_EXPA};
  if (opcode < 0 || opcode >= NLOP_COUNT) return -1;
  return table[opcode];
}

}  // namespace zelvon
