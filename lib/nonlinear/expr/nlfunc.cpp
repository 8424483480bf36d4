/*
 * Evaluates the functions selected by a type number, with first and second derivatives, and
 * inverts them and their slopes in closed form. The routines switch on the type and share small
 * helpers: Horner loops, a saturating logistic, a guarded power and a search for sine and cosine
 * preimages near a reference point. The violation and nearest-point routines build on the value
 * and inverse routines, so a change to an inverse also shifts feasibility results. A missing
 * inverse travels as the marker NLF_UNDEF, to be tested before calculating with it.
 */
#include "nonlinear/expr/nlfunc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace zelvon {

namespace {

using std::numbers::pi;
constexpr double TWOPI = 2.0 * pi;
// Tolerance of the integral test of exponents and of the "near zero" tests of powers and bases.
constexpr double EXPTOL = 1e-10;
// Smallest argument of a logarithm in values, and in derivatives.
constexpr double LOGMINVAL = 1e-100;
constexpr double LOGMINDER = 1e-10;
// Bases within this distance of zero are poles of negative powers.
constexpr double POLETOL = 1e-100;
// Values at or below this are taken as zero by the inverses of EXP, EXPA, POW and LOGISTIC.
constexpr double INVZERO = 1e-10;
// Open end of the LOGISTIC and TANH value ranges used by their inverses.
constexpr double INVONE = 0.9999999999;
// Slack of the value range [-1, 1] of sine and cosine in their inverses.
constexpr double TRIGSLACK = 1.0000000001;
// Beyond this magnitude of x the logistic function is taken as 0 or 1.
constexpr double LOGISTICSAT = 30.0;
// Exponents and slopes this close to a special value take its case.
constexpr double SPECIALTOL = 1e-13;
// Value bound of the safe ranges.
constexpr double RANGEVAL = 1e6;
constexpr double RANGEINF = 1e30;
// Half-width of a TAN range around the branch centre: pi/2 less 1e-6.
constexpr double TANHALFWIDTH = 1.5707953267948966;
// Cap of the EXP value argument.
constexpr double EXPCAP = 100.0;

double clampinf(double v) {
  if (v > NLF_INF) return NLF_INF;
  if (v < -NLF_INF) return -NLF_INF;
  return v;
}

// Horner over the n coefficients, highest degree first.
double polyval(int n, const double *coef, double x) {
  if (n < 1 || coef == nullptr) return 0.0;
  double v = coef[0];
  for (int i = 1; i < n; ++i) v = v * x + coef[i];
  return v;
}

// coef[i] belongs to x^(n-1-i), so Horner runs on (n-1-i)*coef[i] and stops before the constant
// term. {2, 3, 4} at x = 5 gives 4, then 4*5+3 = 23.
double polyderiv(int n, const double *coef, double x) {
  if (n < 2 || coef == nullptr) return 0.0;
  double v = (n - 1) * coef[0];
  for (int i = 1; i <= n - 2; ++i) v = v * x + (n - 1 - i) * coef[i];
  return v;
}

double polyderiv2(int n, const double *coef, double x) {
  if (n < 3 || coef == nullptr) return 0.0;
  double v = static_cast<double>(n - 1) * (n - 2) * coef[0];
  for (int i = 1; i <= n - 3; ++i)
    v = v * x + static_cast<double>(n - 1 - i) * (n - 2 - i) * coef[i];
  return v;
}

double logistic(double x) {
  if (x > LOGISTICSAT) return 1.0;
  if (x < -LOGISTICSAT) return 0.0;
  return 1.0 / (1.0 + std::exp(-x));
}

double logvalue(double x) {
  // log(-1) yields NaN as the out-of-domain result. Zero gives the finite -1e100, and positive
  // arguments are floored at 1e-100, whose logarithm is about -230.3.
  if (x < 0) return std::log(-1.0);
  if (x == 0) return -NLF_INF;
  return std::log(std::max(x, LOGMINVAL));
}

// Inverse of sine (issine) or cosine for y relative to x0: the two base solutions in [0, 2 pi)
// moved by the same multiple of 2 pi, the first also one period up when that is nearer to x0.
double trigpoint(int issine, double x0, double y) {
  if (std::fabs(y) > TRIGSLACK) return NLF_UNDEF;
  const double t = std::acos(std::fmin(1.0, std::fmax(-1.0, y)));
  double s1, s2;
  if (!issine) {
    s1 = t;
    s2 = TWOPI - t;
  } else if (t <= pi / 2) {
    s1 = pi / 2 - t;
    s2 = t + pi / 2;
  } else {
    s1 = t + pi / 2;
    s2 = 5 * pi / 2 - t;
  }
  // k moves s1 into (x0 - 2 pi, x0]. For cosine with y = 0 and x0 = 10, s1 = 1.571 moves to 7.854
  // and s2 = 4.712 to 10.996; the second is nearer and is returned.
  const double k = std::ceil((s1 - x0) / TWOPI);
  const double s1k = s1 - TWOPI * k;
  const double c1 = (x0 - s1k > s1k + TWOPI - x0) ? s1k + TWOPI : s1k;
  const double s2k = s2 - TWOPI * k;
  return (std::fabs(s2k - x0) < std::fabs(c1 - x0)) ? s2k : c1;
}

double square(double v) { return v * v; }

}  // namespace

// The inner shift lets values just below an integer count: 2.99999999995 is floored to 3, the
// difference is negative and the test holds. NaN gives 0.
int nlisintegral(double b) { return (b - std::floor(b + EXPTOL) <= EXPTOL) ? 1 : 0; }

int nlintexp(double b) {
  const double r = std::floor(b + 0.5);
  // The negated comparisons also catch NaN, which returns INT_MIN; casting NaN or a value outside
  // the int range would be undefined behaviour.
  if (!(r > INT_MIN)) return INT_MIN;
  if (!(r < INT_MAX)) return INT_MAX;
  return static_cast<int>(r);
}

double nlguardpow(double x, double b) {
  if (std::fabs(b) <= EXPTOL) return 1.0;
  double v;
  if (nlisintegral(b)) {
    const int n = nlintexp(b);
    // At the pole of a negative power the sign follows x and the parity: x = -1e-120 gives -1e100
    // for b = -3 and 1e100 for b = -2. Zero counts as the positive side.
    if (n > 0 || std::fabs(x) > POLETOL) {
      v = std::pow(x, static_cast<double>(n));
    } else if (x >= 0) {
      v = NLF_INF;
    } else {
      v = (n % 2 != 0) ? -NLF_INF : NLF_INF;
    }
  } else if (x <= 0) {
    v = (b < 0) ? NLF_INF : 0.0;
  } else {
    v = std::pow(x, b);
  }
  return clampinf(v);
}

double nlfuncval(int type, int n, const double *coef, double x, double a) {
  switch (type) {
    case NLF_POLY:
      return polyval(n, coef, x);
    case NLF_EXP:
      return std::exp(std::min(x, EXPCAP));
    case NLF_EXPA:
      return std::pow(a, x);
    case NLF_LOG:
      return logvalue(x);
    case NLF_LOGA: {
      if (x < 0) return std::log(-1.0);
      if (x == 0) return -NLF_INF;
      const double u = std::max(x, LOGMINVAL);
      if (a == 2) return std::log2(u);
      if (a == 10) return std::log10(u);
      if (a == 1) return 0.0;
      return std::log(u) / std::log(a);
    }
    case NLF_POW:
      return nlguardpow(x, a);
    case NLF_SIN:
      return std::sin(x);
    case NLF_COS:
      return std::cos(x);
    case NLF_TAN:
      return std::tan(x);
    case NLF_TANH:
      return std::tanh(x);
    case NLF_LOGISTIC:
      return logistic(x);
    case NLF_SIGNPOW: {
      // s*x is abs(x), so pow gets no negative base, which would give NaN for fractional
      // exponents: x = -3, a = 2 returns -9.
      const double s = (x < 0) ? -1.0 : 1.0;
      return s * std::pow(s * x, a);
    }
    default:
      return 0.0;
  }
}

double nlfuncderiv(int type, int n, const double *coef, double x, double a) {
  switch (type) {
    case NLF_POLY:
      return polyderiv(n, coef, x);
    case NLF_EXP:
      return std::exp(x);
    case NLF_EXPA:
      return std::pow(a, x) * std::log(a);
    case NLF_LOG:
      return 1.0 / std::max(x, LOGMINDER);
    case NLF_LOGA:
      if (a == 1) return 0.0;
      return 1.0 / (std::max(x, LOGMINDER) * std::log(a));
    case NLF_POW:
      return a * nlguardpow(x, a - 1);
    case NLF_SIN:
      return std::cos(x);
    case NLF_COS:
      return -std::sin(x);
    case NLF_TAN:
      return 1.0 / std::max(square(std::cos(x)), EXPTOL);
    case NLF_LOGISTIC: {
      const double s = logistic(x);
      return s * (1 - s);
    }
    case NLF_TANH:
      return 1 - square(std::tanh(x));
    case NLF_SIGNPOW:
      return a * std::pow(std::fabs(x), a - 1);
    default:
      return 0.0;
  }
}

double nlfuncderiv2(int type, int n, const double *coef, double x, double a) {
  switch (type) {
    case NLF_POLY:
      return polyderiv2(n, coef, x);
    case NLF_EXP:
      return std::exp(x);
    case NLF_EXPA:
      return square(std::log(a)) * std::pow(a, x);
    case NLF_LOG:
      return -1.0 / square(std::max(x, LOGMINDER));
    case NLF_LOGA:
      if (a == 1) return 0.0;
      return -1.0 / (std::log(a) * square(std::max(x, LOGMINDER)));
    case NLF_POW:
      return a * (a - 1) * nlguardpow(x, a - 2);
    case NLF_SIN:
      return -std::sin(x);
    case NLF_COS:
      return -std::cos(x);
    case NLF_TAN: {
      double c = std::pow(std::cos(x), 3);
      // The cube is held away from zero with its sign kept, because the curvature changes sign
      // across a pole.
      if (std::fabs(c) < EXPTOL) c = (c < 0) ? -EXPTOL : EXPTOL;
      return 2 * std::sin(x) / c;
    }
    case NLF_LOGISTIC: {
      const double s = logistic(x);
      return s * (1 - s) * (1 - 2 * s);
    }
    case NLF_TANH: {
      const double t = std::tanh(x);
      return -2 * t * (1 - t * t);
    }
    case NLF_SIGNPOW: {
      // The order matters at x = 0: exponents up to 1 return 0 first, a = 2 takes 0 between the
      // one-sided curvatures -2 and 2, a below 2 gives 1e100, and a above 2 goes on to a power of
      // 0.
      if (a - 1 <= SPECIALTOL) return 0.0;
      if (x == 0) {
        if (std::fabs(a - 2) <= SPECIALTOL) return 0.0;
        if (a < 2) return NLF_INF;
      }
      const double s = (x < 0) ? -1.0 : 1.0;
      return s * a * (a - 1) * std::pow(std::fabs(x), a - 2);
    }
    default:
      return 0.0;
  }
}

double nlfuncinverse(int type, double x0, double y, double a) {
  switch (type) {
    case NLF_EXP:
      return (y > INVZERO) ? std::log(y) : NLF_UNDEF;
    case NLF_EXPA:
      if (a == 1) return (std::fabs(y - 1) <= EXPTOL) ? x0 : NLF_UNDEF;
      return (y > INVZERO) ? std::log(y) / std::log(a) : NLF_UNDEF;
    case NLF_LOG:
      return std::exp(y);
    case NLF_LOGA:
      return std::pow(a, y);
    case NLF_POW: {
      if (std::fabs(a) <= EXPTOL) return NLF_UNDEF;
      const int integral = nlisintegral(a);
      const int n = nlintexp(a);
      if (y >= 0) {
        if (!(a > 0 || y > INVZERO)) return NLF_UNDEF;
        // Even exponents have two roots and the sign of x0 picks one: a = 2, y = 9, x0 = -1 gives
        // -3.
        const double r = std::pow(y, 1 / a);
        return (integral && n % 2 == 0 && x0 < 0) ? -r : r;
      }
      // Odd exponents reach negative values: a = 3, y = -8 gives -2. With a negative exponent, x0
      // must also be negative and y clear of 0.
      if (integral && n % 2 != 0 && (a > 0 || (x0 < 0 && y < -INVZERO))) {
        return -std::pow(-y, 1.0 / n);
      }
      return NLF_UNDEF;
    }
    case NLF_SIN:
      return trigpoint(1, x0, y);
    case NLF_COS:
      return trigpoint(0, x0, y);
    case NLF_TAN: {
      const double t = std::atan(y);
      // Shifts the solution by whole periods to the first one at or above x0: y = 0, x0 = 4 gives
      // 2 pi, not the nearer pi.
      return t - pi * std::floor((t - x0) / pi);
    }
    case NLF_LOGISTIC:
      if (y > INVZERO && y < INVONE) return std::log(y / (1 - y));
      return NLF_UNDEF;
    case NLF_TANH:
      if (std::fabs(y) < INVONE) return 0.5 * std::log((1 + y) / (1 - y));
      return NLF_UNDEF;
    case NLF_SIGNPOW:
      return (y >= 0) ? std::pow(y, 1 / a) : -std::pow(-y, 1 / a);
    default:
      return NLF_UNDEF;
  }
}

double nlfuncslopept(int type, double x0, double s, double a) {
  switch (type) {
    case NLF_EXP:
      return (s > INVZERO) ? std::log(s) : NLF_UNDEF;
    case NLF_EXPA: {
      if (std::fabs(a) <= EXPTOL || a == 1) return NLF_UNDEF;
      const double q = s / std::log(a);
      return (q > INVZERO) ? std::log(q) / std::log(a) : NLF_UNDEF;
    }
    case NLF_LOG:
      return (s > INVZERO) ? 1 / s : NLF_UNDEF;
    case NLF_LOGA:
      return (s > INVZERO) ? 1 / (s * std::log(a)) : NLF_UNDEF;
    case NLF_POW:
      // From a*x^(a-1) = s, the power a-1 is inverted at s/a: a = 3, s = 12, x0 = -1 gives -2.
      return nlfuncinverse(NLF_POW, x0, s / a, a - 1);
    case NLF_SIN:
      return trigpoint(0, x0, s);
    case NLF_COS:
      return trigpoint(1, x0, -s);
    case NLF_TAN: {
      if (s < 1) return NLF_UNDEF;
      // 1/cos(x)^2 = s leaves cos(x) = c or -c; both are inverted and the point nearer to x0 wins.
      // Slopes below 1 do not occur.
      const double c = std::sqrt(1 / s);
      const double pa = trigpoint(0, x0, c);
      const double pb = trigpoint(0, x0, -c);
      return (std::fabs(pb - x0) < std::fabs(pa - x0)) ? pb : pa;
    }
    case NLF_LOGISTIC: {
      // The logistic slope peaks at 1/4 in x = 0. Values in the slack above that must return 0
      // before the root of 1 - 4s sees a negative number. s = 0.1875 gives ln(1.125/0.375) = ln 3,
      // signed by the side of x0.
      if (s <= INVZERO || s - 0.25 > 1e-8) return NLF_UNDEF;
      if (0.25 - s <= SPECIALTOL) return 0.0;
      const double z = std::log((1 - 2 * s + std::sqrt(1 - 4 * s)) / (2 * s));
      return (x0 > 0) ? z : -z;
    }
    case NLF_TANH: {
      if (s <= INVZERO || s - 1 > 1e-8) return NLF_UNDEF;
      if (1 - s <= SPECIALTOL) return 0.0;
      const double r = std::sqrt(1 - s);
      const double z = 0.5 * std::log((1 + r) / (1 - r));
      return (x0 > 0) ? z : -z;
    }
    case NLF_SIGNPOW: {
      if (s < 0) return NLF_UNDEF;
      const double r = nlfuncinverse(NLF_POW, std::fabs(x0), s / a, a - 1);
      // The marker keeps its sign so that callers recognise it.
      if (r == NLF_UNDEF) return NLF_UNDEF;
      return (x0 < 0) ? -r : r;
    }
    default:
      return NLF_UNDEF;
  }
}

double nlfuncviol(int type, char sense, int n, const double *coef, double x, double y, double a) {
  double dom = 0.0;
  double xd = x;
  if (((type == NLF_LOG || type == NLF_LOGA) && x < 0) ||
      (type == NLF_POW && !nlisintegral(a) && x < 0)) {
    // An x outside the domain is moved to its edge at 0, and the distance moved is added to the
    // result.
    dom = -x;
    xd = 0.0;
  }
  const double d = y - nlfuncval(type, n, coef, xd, a);
  double v;
  if (std::isnan(d)) {
    // An undefined value never counts as met.
    v = NLF_INF;
  } else if (sense == '<') {
    v = std::max(d, 0.0);
  } else if (sense == '=') {
    v = std::fabs(d);
  } else {
    v = std::max(-d, 0.0);
  }
  if (type != NLF_POLY) {
    // A steep curve makes the vertical gap look large: for x^2 with x = 3, y = 10 and '<' the gap
    // is 1, the preimage 3.1623 and the result 0.1623. A relation that is met keeps v = 0, as h
    // cannot be below it.
    const double xi = nlfuncinverse(type, xd, y, a);
    if (xi == NLF_UNDEF) return v + dom;
    const double h = std::fabs(xi - xd);
    return ((h < v) ? h : v) + dom;
  }

  // Polynomials: damped Newton steps towards the curve from (x, y), then regula falsi on a
  // bracket when the last point lies on the other side; the best distance seen counts.
  double best = v;
  const double d0 = y - polyval(n, coef, x);
  double xk = x;
  double xl = x;
  for (int step = 0; step < 5; ++step) {
    double g = polyderiv(n, coef, xk);
    // At a flat point the step would vanish, so the slope is taken a little aside; with n below 3
    // the slope is constant.
    if (std::fabs(g) <= 1e-6 && n >= 3) g = polyderiv(n, coef, xk + 0.1 * std::sqrt(std::fabs(d0)));
    // In the first step this leads to the foot of the perpendicular on the tangent: g = 2 and d0 =
    // 5 move x by 10/5 = 2.
    const double xn = xk + g * d0 / (g * g + 1);
    // xl also records a step that fails the test below, since an overshoot to the other side of y
    // supplies the bracket.
    xl = xn;
    const double dist = std::sqrt(square(polyval(n, coef, xn) - y) + square(xn - x));
    if (!(dist < best)) break;
    best = dist;
    xk = xn;
  }
  const double fx = polyval(n, coef, x);
  const double fl = polyval(n, coef, xl);
  if ((fl - y) * (fx - y) < 0) {
    double xa = x, fa = fx, xb = xl, fb = fl;
    for (int step = 0; step < 5; ++step) {
      if (fb == fa) break;
      const double xm = xa + (y - fa) * (xb - xa) / (fb - fa);
      const double pm = polyval(n, coef, xm);
      best = std::fmin(best, std::sqrt(square(pm - y) + square(xm - x)));
      if (std::fabs(pm - y) <= 1e-10) break;
      // Replacing the end on the same side of y as pm keeps the crossing between xa and xb.
      if ((fa < y) == (pm < y)) {
        xa = xm;
        fa = pm;
      } else {
        xb = xm;
        fb = pm;
      }
    }
  }
  return best + dom;
}

double nlfuncviolv(int type, char sense, int n, const double *coef, double x, double y, double a) {
  const double v = nlfuncviol(type, sense, n, coef, x, y, a);
  if (type == NLF_POLY || v <= 1e-8) return v;
  // The plain gap uses the x as given, outside the domain too; if it is NaN, the comparison fails
  // and v is returned.
  const double plain = std::fabs(y - nlfuncval(type, n, coef, x, a));
  return (plain > v) ? plain : v;
}

double nlfuncnearest(int type, int n, const double *coef, double x, double y, double xlo,
                     double xhi, double a) {
  auto clampx = [xlo, xhi](double v) { return (v < xlo) ? xlo : std::fmin(v, xhi); };
  // Two candidates compete, x and the preimage of y, both clamped to the box. For x^2 at (1, 9) in
  // [0, 2] they are 1 and 2 with squared distances 64 and 26, so 2 is returned.
  const double xc = clampx(x);
  const double xi = nlfuncinverse(type, x, y, a);
  if (xi == NLF_UNDEF) return xc;
  const double xic = clampx(xi);
  const double d1 = square(y - nlfuncval(type, n, coef, xc, a)) + square(x - xc);
  const double d2 = square(y - nlfuncval(type, n, coef, xic, a)) + square(x - xic);
  return (d2 < d1) ? xic : xc;
}

void nlfuncrange(int type, double *lo, double *hi, double a, double x) {
  switch (type) {
    case 6:  // NL rows: no restriction
    case NLF_POLY:
    case NLF_SIN:
    case NLF_COS:
    case NLF_LOGISTIC:
    case NLF_TANH:
      *lo = -RANGEINF;
      *hi = RANGEINF;
      return;
    case NLF_EXP:
      *lo = -RANGEINF;
      *hi = nlfuncinverse(NLF_EXP, 0, RANGEVAL, a);
      return;
    case NLF_EXPA:
      // a^x grows towards +infinity for a > 1 and towards -infinity for a < 1; a base of 1 (or an
      // invalid base) has no side to guard.
      *lo = -RANGEINF;
      *hi = RANGEINF;
      if (a > 1) {
        *hi = nlfuncinverse(NLF_EXPA, 0, RANGEVAL, a);
      } else if (a > 0 && a < 1) {
        *lo = nlfuncinverse(NLF_EXPA, 0, RANGEVAL, a);
      }
      return;
    case NLF_LOG:
    case NLF_LOGA:
      *lo = LOGMINDER;
      *hi = RANGEINF;
      return;
    case NLF_POW: {
      if (!nlisintegral(a)) {
        *lo = (a > 0) ? 0.0 : LOGMINDER;
        *hi = RANGEINF;
        return;
      }
      const int n = nlintexp(a);
      if (n > 0) {
        const double r = std::pow(RANGEVAL, 1 / a);
        *lo = -r;
        *hi = r;
        return;
      }
      *lo = -RANGEINF;
      *hi = RANGEINF;
      // x^0 is the constant 1: nothing to guard.
      if (n == 0) return;
      // A negative power has two branches, and the sign of x selects the one to stay on: a = -2
      // gives [0.001, 1e30] for x > 0 and [-1e30, -0.001] otherwise.
      if (x > 0) {
        *lo = std::pow(RANGEVAL, 1 / a);
      } else {
        *hi = -std::pow(RANGEVAL, 1.0 / n);
      }
      return;
    }
    case NLF_SIGNPOW: {
      const double r = std::fmin(std::pow(RANGEVAL, 1 / a), RANGEINF);
      *lo = -r;
      *hi = r;
      return;
    }
    case NLF_TAN: {
      // k is the tangent branch nearest to x: x = 4 gives k = 1 and a range around pi.
      const double k = std::floor(x / pi + 0.5);
      *lo = k * pi - TANHALFWIDTH;
      *hi = k * pi + TANHALFWIDTH;
      return;
    }
    default:
      return;
  }
}

}  // namespace zelvon
