/*
 * Narrows an x and a y interval so that they agree with y = f(x). The driver nlfuncpropbnds works
 * on copies: it probes intervals that are nearly points, checks and clips against domain and
 * range, maps x forward to an image, maps y back to a preimage, and intersects the results with
 * the caller's bounds at the end. The order is binding for sine: nlfunccheck shifts x by -pi/2,
 * the image and preimage then treat sine as cosine, and the driver shifts back. The infeasible
 * flag is set along the way but not cleared.
 */
#include "nonlinear/expr/nlfuncprop.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "nonlinear/expr/nlfunc.h"

namespace zelvon {

namespace {

using std::numbers::pi;
constexpr double TWOPI = 2.0 * pi;
// Interval ends at or beyond this magnitude are infinite.
constexpr double BIG = 1e30;
// Tolerance of the tests of exponents and bases against 0 and 1.
constexpr double EXPTOL = 1e-10;
// An interval of at most this width counts as a point; it is also the widening that gives a
// fixed interval room, and the smallest argument of logarithms and negative powers.
constexpr double FIXWIDTH = 1e-10;
// Width below which an interval counts as nearly fixed.
constexpr double NEARFIXWIDTH = 2e-10;
// Fixed tolerance of the probes of fixed intervals.
constexpr double PROBETOL = 1e-6;
// Threshold of the power bounds near a pole at zero.
constexpr double POLEGAP = 1e-9;
// Smallest argument handed to a logarithm in the image of LOG.
constexpr double LOGMIN = 1e-100;
// Open end of the LOGISTIC and TANH value ranges used by their preimages.
constexpr double INVZERO = 1e-10;
constexpr double INVONE = 0.9999999999;
// Half of pi plus the slack used to detect a pole of the tangent.
constexpr double TANPOLEGAP = 1e-10;

// Raises *lo to v and lowers *hi to v; a NaN bound changes nothing.
void raise(double *lo, double v) {
  if (v > *lo) *lo = v;
}
void lower(double *hi, double v) {
  if (v < *hi) *hi = v;
}

int isfraclt0(double a) { return !nlisintegral(a) && a < 0; }

// 1/a is an odd integer (a an odd root).
int isoddroot(double a) {
  // For a = 1/3 the reciprocal is 3, so negative arguments have a real root: -8 maps to -2.
  // powpreimage produces such exponents when it inverts odd powers.
  const double r = 1 / a;
  return nlisintegral(r) && nlintexp(r) % 2 != 0;
}

// Divides by abs(ln a) unless v is an infinite marker.
double perlog(double v, double a) {
  // A marker of size 1e100 is kept as it is, because scaling could make it look like a finite
  // bound. The sign of ln a is left to the callers, which swap and negate the ends for a below 1.
  if (std::fabs(v) >= NLF_INF) return v;
  return v / std::fabs(std::log(a));
}

double logimagelo(double xl) { return (xl < LOGMIN) ? -NLF_INF : std::log(xl); }
double logimagehi(double xu) {
  if (xu <= 0) return -NLF_INF;
  if (xu >= BIG) return NLF_INF;
  return std::log(xu);
}
double expinvlo(double yl) { return (yl < LOGMIN) ? -NLF_INF : std::log(yl); }
double expinvhi(double yu) {
  if (yu <= 0) return -NLF_INF;
  if (yu >= BIG) return NLF_INF;
  return std::log(yu);
}

// Minimum of cos over [l, h].
double mincos(double l, double h) {
  if (h < l) h = l;
  if (h - l <= EXPTOL) return std::cos(l);
  if (h - l >= TWOPI) return -1;
  const double k = std::floor(l / TWOPI);
  // Both ends are moved so that l falls into [0, 2 pi). Cosine falls to pi, rises to 2 pi and
  // falls again, so an interval across the peak at 2 pi has its minimum at the end farther from
  // it: [5, 7] gives cos(5) = 0.284, not cos(7) = 0.754.
  const double lr = l - TWOPI * k;
  const double hr = h - TWOPI * k;
  if (lr < pi) return (hr < pi) ? std::cos(hr) : -1;
  if (hr < TWOPI) return std::cos(lr);
  if (hr < 3 * pi) return (hr - TWOPI < TWOPI - lr) ? std::cos(lr) : std::cos(hr);
  return -1;
}

double sp(int n, const double *coef, double s, double x) {
  return s * nlfuncval(NLF_POLY, n, coef, x, 0);
}

// Lower bound of s * p at an end: its value, or the given marker when the end is infinite.
double endval(int n, const double *coef, double s, double x, int infinite, double mark) {
  return infinite ? mark : sp(n, coef, s, x);
}

// Bounds x by y^(1/a). An even power has roots of both signs: a = 2 with y in [4, 9] cuts x in
// [-10, 10] to [-3, 3], but x in [-10, -1] to [-3, -2]. The hole between -2 and 2 cannot be
// expressed by one interval. An exponent near 0 says nothing about x.
void powpreimage(double *xl, double *xu, double a, double yl, double yu) {
  if (std::fabs(a) <= EXPTOL) return;
  const double r = 1 / a;
  const double lo = nlpowlower(r, yl, yu);
  const double hi = nlpowupper(r, yl, yu);
  const int even = nlisintegral(a) && nlintexp(a) % 2 == 0;
  if (*xl >= 0 || !even) {
    raise(xl, lo);
    lower(xu, hi);
  } else {
    raise(xl, -hi);
    lower(xu, (*xu > 0) ? hi : -lo);
  }
}

void cospreimage(double *xl, double *xu, double tol, double yl, double yu) {
  // acos is steep at -1 and 1, so ends within tol of them are opened. With tol = 1e-6, y = 1 still
  // admits arguments up to about 0.0014 from the peak instead of a single point.
  double ylo = std::fmin(yl, 1 - tol);
  if (ylo <= -1 + tol) ylo = -1;
  double yhi = std::fmax(yu, -1 + tol);
  if (yhi >= 1 - tol) yhi = 1;
  if (ylo == -1 && yhi == 1) return;
  // In one period [0, 2 pi) the admissible arguments are [t2, t1] and [2 pi - t1, 2 pi - t2].
  const double t1 = std::acos(ylo);
  const double t2 = std::acos(yhi);
  if (*xl > -BIG) {
    const double k = std::floor(*xl / TWOPI);
    const double r = *xl - TWOPI * k;
    double rn;
    if (r < pi) {
      // An end in the gap between the two arcs jumps to the next arc. For y in [0, 0.5] the arcs
      // are [1.047, 1.571] and [4.712, 5.236], so a lower end of 2 moves to 4.712 and, below, an
      // upper end of 4 moves to 1.571.
      rn = (r <= t1 + tol) ? std::fmax(r, t2) : TWOPI - t1;
    } else {
      rn = std::fmax(r, TWOPI - t1);
    }
    raise(xl, rn + TWOPI * k);
  }
  if (*xu < BIG) {
    const double k = std::floor(*xu / TWOPI);
    const double r = *xu - TWOPI * k;
    double rn;
    if (r >= pi) {
      rn = (r < TWOPI - (t1 + tol)) ? t1 : std::fmin(r, TWOPI - t2);
    } else {
      rn = std::fmin(r, t1);
    }
    lower(xu, rn + TWOPI * k);
  }
}

void tanpreimage(double *xl, double *xu, double yl, double yu) {
  // Each end moves within its own branch of the tangent.
  if (*xl > -BIG) {
    // k is the branch whose centre is nearest and c the offset from it. With xl = 3 and yl = 0, k
    // = 1 and c = -0.1416, so the end rises to pi.
    const double k = std::floor(*xl / pi + 0.5);
    const double c = *xl - k * pi;
    const double t = std::atan(yl);
    if (t > c) *xl += t - c;
  }
  if (*xu < BIG) {
    const double k = std::floor(*xu / pi + 0.5);
    const double c = *xu - k * pi;
    const double t = std::atan(yu);
    if (c > t) *xu -= c - t;
  }
}

void signpowpreimage(double *xl, double *xu, double a, double yl, double yu) {
  if (yl >= 0) {
    powpreimage(xl, xu, a, yl, yu);
    return;
  }
  if (std::fabs(a) <= EXPTOL) {
    if (yu <= 0) {
      const double ml = std::fmax(-*xu, 0.0);
      const double mh = std::fmax(-*xl, 0.0);
      *xl = -mh;
      *xu = -ml;
    }
    return;
  }
  const double r = 1 / a;
  if (yu <= 0) {
    // The mirrored problem -y = (-x)^a on x <= 0.
    const double ml = std::fmax(-*xu, 0.0);
    // For a = 2 and y in [-9, -4] the mirrored roots are 2 and 3, which returns x in [-3, -2].
    const double mh = std::fmax(-*xl, 0.0);
    const double lo = nlpowlower(r, -yu, -yl);
    const double hi = nlpowupper(r, -yu, -yl);
    *xl = -std::fmin(mh, hi);
    *xu = -std::fmax(ml, lo);
    return;
  }
  // With zero inside the y interval each side is bounded by itself: a = 2 and y in [-4, 9] give x
  // in [-2, 3].
  lower(xu, nlpowupper(r, 0, yu));
  raise(xl, -nlpowupper(r, 0, -yl));
}

// Clamps both ends into [-1e30, 1e30]; a NaN end becomes the clamp on its side.
void clampends(double *lo, double *hi) {
  // The negated tests are what catches NaN. Markers of size 1e100 shrink to 1e30 here, the size
  // that counts as infinite for interval ends.
  if (!(*lo >= -BIG)) *lo = -BIG;
  if (*lo > BIG) *lo = BIG;
  if (!(*hi <= BIG)) *hi = BIG;
  if (*hi < -BIG) *hi = -BIG;
}

// Working copy of a pair of bounds; a negative width means the ends have crossed, which the driver
// accepts up to the tolerance and then closes with tomid.
struct interval {
  double lo, hi;
  double width() const { return hi - lo; }
  void tomid() { lo = hi = 0.5 * (lo + hi); }
  void widen(double d) {
    lo -= d;
    hi += d;
  }
};

}  // namespace

// With tol = 1e-6, meeting [0, 1] with [1.0000005, 2] crosses by 5e-7 and yields the point
// 1.00000025. A NaN in a or b leaves the old end in place, since fmax and fmin return the other
// argument.
void nlintervalmeet(double *lo, double *hi, int *infeasible, double a, double b, double tol) {
  if (a - *hi > tol || *lo - b > tol) {
    *infeasible = 1;
    return;
  }
  double l = std::fmax(a, *lo);
  double h = std::fmin(b, *hi);
  if (l > h) l = h = 0.5 * (l + h);
  *lo = l;
  *hi = h;
}

void nlfuncclip(int type, double *xl, double *xu, double *yl, double *yu, int *infeasible,
                double tol, double a) {
  switch (type) {
    case NLF_EXP:
    case NLF_EXPA:
      raise(yl, 0);
      break;
    case NLF_LOG:
    case NLF_LOGA:
      // Every positive argument has a logarithm: raising the lower end beyond 0 would cut off
      // arguments below the raise (and very negative values of the logarithm).
      raise(xl, 0);
      break;
    case NLF_POW:
      if (nlisintegral(a)) {
        const int n = nlintexp(a);
        if (n % 2 != 0) {
          if (*xl >= 0) {
            raise(yl, 0);
          } else if (*xu <= 0) {
            lower(yu, 0);
          }
        } else {
          raise(yl, 0);
        }
        // A negative integer power has a pole at 0; exponents within 1e-10 of 0 are the
        // constant 1 and have none.
        if (n < 0) {
          // An interval that touches the pole from one side is moved off it by 1e-10; one with 0
          // in its interior cannot be split and stays.
          if (*xu <= 0) {
            lower(xu, -FIXWIDTH);
          } else if (*xl >= 0) {
            raise(xl, FIXWIDTH);
          }
        }
      } else if (a < 0) {
        raise(xl, FIXWIDTH);
        raise(yl, nlisintegral(1 / a) ? 0.0 : FIXWIDTH);
        // The power has a value only for x > 0.
        if (*xu <= 0) *infeasible = 1;
      } else {
        raise(xl, 0);
        raise(yl, 0);
      }
      break;
    case NLF_SIN:
    case NLF_COS:
    case NLF_TANH:
      *yl = std::fmin(1.0, std::fmax(-1.0, *yl));
      *yu = std::fmin(1.0, std::fmax(-1.0, *yu));
      break;
    case NLF_LOGISTIC:
      *yl = std::fmin(1.0, std::fmax(0.0, *yl));
      *yu = std::fmin(1.0, std::fmax(0.0, *yu));
      break;
    default:
      break;
  }
  // Crossings are judged before the ends are closed below, otherwise an empty interval would pass
  // as a point.
  if (*xu - *xl < -tol) *infeasible = 1;
  if (*yu - *yl < -tol) *infeasible = 1;
  if (*yl > *yu) *yu = *yl;
  if (*xl > *xu) *xu = *xl;
}

// Looks for intervals that miss the domain or range by more than tol, and must do so before
// clipping: nlfuncclip would turn a sine value interval [2, 3] into [1, 1] and see no crossing.
void nlfunccheck(int type, double *xl, double *xu, double *yl, double *yu, int *infeasible,
                 double tol, double a) {
  int bad = 0;
  switch (type) {
    case NLF_EXP:
    case NLF_EXPA:
      bad = *yu < -tol;
      break;
    case NLF_LOG:
    case NLF_LOGA:
      bad = *xu < -tol;
      break;
    case NLF_POW:
      if (!nlisintegral(a)) {
        bad = *xu < -tol || *yu < -tol;
      } else {
        const int n = nlintexp(a);
        if (n % 2 == 0) {
          bad = *yu < -tol;
        } else if (n > 0) {
          bad = (*xl >= 0 && *yu < -tol) || (*xu <= 0 && *yl > tol);
        }
      }
      break;
    case NLF_SIGNPOW:
      bad = (*xl >= 0 && *yu < -tol) || (*xu <= 0 && *yl > tol);
      break;
    case NLF_SIN:
      // sin(x) = cos(x - pi/2), so from here on x is in cosine terms. Infinite ends stay put to
      // keep their marker value. A second call on the same interval would shift it again.
      if (*xl > -BIG) *xl -= pi / 2;
      if (*xu < BIG) *xu -= pi / 2;
      bad = *yl - 1 > tol || *yu + 1 < -tol;
      break;
    case NLF_COS:
    case NLF_TANH:
      bad = *yl - 1 > tol || *yu + 1 < -tol;
      break;
    case NLF_LOGISTIC:
      bad = *yl - 1 > tol || *yu < -tol;
      break;
    default:
      break;
  }
  if (bad) *infeasible = 1;
  nlfuncclip(type, xl, xu, yl, yu, infeasible, tol, a);
}

// Lower bound of s*p on [lo, hi]; s = -1 gives the negated maximum. Up to degree 3 the candidates
// are the ends and the stationary points, while higher degrees return -1e100, which bounds
// nothing. At least one coefficient is required.
double nlpolymin(int n, const double *coef, double s, double lo, double hi) {
  // Leading zero coefficients lower the degree.
  while (n > 1 && coef[0] == 0) {
    ++coef;
    --n;
  }
  const int loinf = lo <= -BIG;
  const int hiinf = hi >= BIG;
  switch (n) {
    case 1:
      return s * coef[0];
    case 2: {
      const double c = s * coef[0];
      double t;
      if (c > 0 && !loinf) {
        t = c * lo;
      } else if (c <= 0 && !hiinf) {
        t = c * hi;
      } else {
        return -NLF_INF;
      }
      return t + s * coef[1];
    }
    case 3: {
      const double c = s * coef[0];
      if (c < 0) {
        return std::fmin(endval(n, coef, s, lo, loinf, -NLF_INF),
                         endval(n, coef, s, hi, hiinf, -NLF_INF));
      }
      // In the convex case an infinite end cannot hold the minimum, so it is marked +1e100. For
      // x^2 - 4x + 1 on [0, 5] the ends give 1 and 6 and the vertex at 2 gives -3.
      double m =
          std::fmin(endval(n, coef, s, lo, loinf, NLF_INF), endval(n, coef, s, hi, hiinf, NLF_INF));
      const double vertex = -coef[1] / (2 * coef[0]);
      if (lo <= vertex && vertex <= hi) m = std::fmin(m, sp(n, coef, s, vertex));
      return m;
    }
    case 4: {
      const double c = s * coef[0];
      double m = std::fmin(endval(n, coef, s, lo, loinf, (c > 0) ? -NLF_INF : NLF_INF),
                           endval(n, coef, s, hi, hiinf, (c < 0) ? -NLF_INF : NLF_INF));
      // The derivative divided by 3*coef[0] is x^2 + t*x + coef[2]/(3*coef[0]), with roots -t/2 -+
      // sqrt(u). For x^3 - 3x, t = 0 and u = 1 give the points -1 and 1. A negative u means a
      // monotone cubic.
      const double t = 2 * coef[1] / (3 * coef[0]);
      const double u = t * t / 4 - coef[2] / (3 * coef[0]);
      if (u >= 0) {
        const double su = std::sqrt(u);
        for (double p : {-t / 2 - su, -t / 2 + su}) {
          if (lo <= p && p <= hi) m = std::fmin(m, sp(n, coef, s, p));
        }
      }
      return m;
    }
    default:
      return -NLF_INF;
  }
}

// Lower bound of x^a over [lo, hi], by the shape of the power: sign, parity and whether a is an
// odd root. m stands in for hi so that slightly crossed ends still describe a point.
double nlpowlower(double a, double lo, double hi) {
  const double m = std::fmax(lo, hi);
  double v;
  if (std::fabs(a) <= EXPTOL) {
    v = 1;
  } else if (std::fabs(a - 1) <= EXPTOL) {
    v = (lo > -BIG) ? lo : -NLF_INF;
  } else if (nlisintegral(a)) {
    const int n = nlintexp(a);
    const double nd = n;
    const int odd = n % 2 != 0;
    if (n > 0 && odd) {
      v = (lo <= -BIG) ? -NLF_INF : std::pow(lo, nd);
    } else if (n > 0) {
      if (lo <= 0 && 0 <= m) {
        v = 0;
      } else if (lo <= 0) {
        v = std::pow(m, nd);
      } else {
        v = std::pow(lo, nd);
      }
    } else if (odd) {
      // An odd negative power falls on either side of its pole, so the minimum is at the upper
      // end: [2, 4] with n = -1 gives 0.25. With 0 inside there is no lower bound.
      if (lo <= 0 && 0 <= m) {
        v = -NLF_INF;
      } else if (m >= BIG) {
        v = 0;
      } else {
        v = std::pow(m, nd);
      }
    } else {
      // An even negative power is smallest at the end farthest from 0: [-4, 2] with n = -2 gives
      // 1/16.
      v = std::pow(std::fmax(-lo, m), nd);
    }
  } else if (isoddroot(a)) {
    if (a > 0) {
      if (lo <= -BIG) {
        v = -NLF_INF;
      } else if (lo < 0) {
        v = -std::pow(-lo, a);
      } else {
        v = std::pow(lo, a);
      }
    } else if (m < 0) {
      v = -std::pow(-m, a);
    } else if (lo < 0) {
      v = -NLF_INF;
    } else if (m >= BIG) {
      v = 0;
    } else {
      v = std::pow(m, a);
    }
  } else if (a > 0) {
    v = std::pow(std::fmax(lo, 0.0), a);
  } else {
    const double w = std::fmax(std::fmax(m, lo), FIXWIDTH);
    v = (w >= BIG) ? 0 : std::pow(w, a);
  }
  return (v < -NLF_INF) ? -NLF_INF : v;
}

double nlpowupper(double a, double lo, double hi) {
  const double m = std::fmax(lo, hi);
  double v;
  if (std::fabs(a) <= EXPTOL) {
    v = 1;
  } else if (std::fabs(a - 1) <= EXPTOL) {
    v = (hi < BIG) ? hi : NLF_INF;
  } else if (nlisintegral(a)) {
    const int n = nlintexp(a);
    const double nd = n;
    const int odd = n % 2 != 0;
    if (n > 0 && odd) {
      v = (m >= BIG) ? NLF_INF : std::pow(m, nd);
    } else if (n > 0) {
      const double w = std::fmax(-lo, m);
      v = (w >= BIG) ? NLF_INF : std::pow(w, nd);
    } else if (odd) {
      // The supremum of a falling branch is at its lower end: [2, 4] with n = -1 gives 0.5 and
      // [-4, -2] gives -0.25. Intervals that come within 1e-9 of the pole count as unbounded.
      if (lo > POLEGAP) {
        v = std::pow(lo, nd);
      } else if (m < -POLEGAP) {
        v = (lo <= -BIG) ? 0 : std::pow(lo, nd);
      } else {
        v = NLF_INF;
      }
    } else {
      if (lo > POLEGAP) {
        v = std::pow(lo, nd);
      } else if (m < -POLEGAP) {
        v = std::pow(m, nd);
      } else {
        v = NLF_INF;
      }
    }
  } else if (isoddroot(a)) {
    if (a > 0) {
      if (m >= BIG) {
        v = NLF_INF;
      } else if (m >= 0) {
        v = std::pow(m, a);
      } else {
        v = -std::pow(-m, a);
      }
    } else if (lo > POLEGAP) {
      v = std::pow(lo, a);
    } else if (m > 0) {
      v = NLF_INF;
    } else if (lo <= -BIG) {
      v = 0;
    } else {
      v = -std::pow(-lo, a);
    }
  } else if (a > 0) {
    const double w = std::fmax(std::fmax(hi, lo), 0.0);
    v = (w >= BIG) ? NLF_INF : std::pow(w, a);
  } else {
    // A fractional negative power falls for x > 0, so its largest value is at lo, unbounded once
    // lo is at or below 1e-10.
    v = (lo > FIXWIDTH) ? std::pow(lo, a) : NLF_INF;
  }
  return (v > NLF_INF) ? NLF_INF : v;
}

void nlfuncimage(int type, int n, const double *coef, double *yl, double *yu, double a, double xl,
                 double xu) {
  switch (type) {
    case NLF_POLY:
      raise(yl, nlpolymin(n, coef, 1, xl, xu));
      // The maximum of p is minus the minimum of -p, so one routine serves both ends.
      lower(yu, -nlpolymin(n, coef, -1, xl, xu));
      break;
    case NLF_EXP:
      raise(yl, (xl <= -BIG) ? -NLF_INF : std::exp(xl));
      lower(yu, (xu >= BIG) ? NLF_INF : std::exp(xu));
      break;
    case NLF_EXPA:
      if (a > 1) {
        raise(yl, (xl <= -BIG) ? 0 : std::pow(a, xl));
        lower(yu, (xu >= BIG) ? NLF_INF : std::pow(a, xu));
      } else if (a < 1) {
        raise(yl, (xu >= BIG) ? 0 : std::pow(a, xu));
        lower(yu, (xl <= -BIG) ? NLF_INF : std::pow(a, xl));
      } else {
        raise(yl, 1);
        lower(yu, 1);
      }
      break;
    case NLF_LOG:
      raise(yl, logimagelo(xl));
      lower(yu, logimagehi(xu));
      break;
    case NLF_LOGA:
      if (a > 1) {
        raise(yl, perlog(logimagelo(xl), a));
        lower(yu, perlog(logimagehi(xu), a));
      } else if (a < 1) {
        // For a below 1 the logarithm falls, so the ends trade places and signs: a = 0.5 and x in
        // [1, 8] give y in [-3, 0].
        raise(yl, perlog(-logimagehi(xu), a));
        lower(yu, perlog(-logimagelo(xl), a));
      }
      break;
    case NLF_POW:
      raise(yl, nlpowlower(a, xl, xu));
      if (isfraclt0(a)) raise(yl, FIXWIDTH);
      lower(yu, nlpowupper(a, xl, xu));
      break;
    case NLF_SIN:
    case NLF_COS:
      raise(yl, mincos(xl, xu));
      // cos(x + pi) = -cos(x), so the maximum comes from the same minimum search. Sine arrives
      // here already shifted by nlfunccheck.
      lower(yu, -mincos(xl + pi, xu + pi));
      break;
    case NLF_TAN: {
      // The tangent is monotone within one branch, so finite bounds need both ends inside the
      // branch of xl: [3, 4] gives k = 1 and about [-0.143, 1.158], while [1, 2] reaches the pole
      // at pi/2 and bounds nothing.
      const double k = std::round(xl / pi);
      if (xu - xl >= pi || xl - k * pi <= -(pi / 2 + TANPOLEGAP) ||
          xu - k * pi >= pi / 2 - TANPOLEGAP) {
        raise(yl, -NLF_INF);
        lower(yu, NLF_INF);
      } else {
        raise(yl, std::tan(xl - k * pi));
        lower(yu, std::tan(xu - k * pi));
      }
      break;
    }
    case NLF_LOGISTIC:
      raise(yl, (xl <= -BIG) ? 0 : nlfuncval(NLF_LOGISTIC, 0, nullptr, xl, 0));
      lower(yu, nlfuncval(NLF_LOGISTIC, 0, nullptr, xu, 0));
      break;
    case NLF_TANH:
      raise(yl, (xl <= -BIG) ? -1 : std::tanh(xl));
      lower(yu, (xu >= BIG) ? 1 : std::tanh(xu));
      break;
    case NLF_SIGNPOW:
      raise(yl, (xl <= -BIG) ? -NLF_INF : nlfuncval(NLF_SIGNPOW, 0, nullptr, xl, a));
      lower(yu, (xu >= BIG) ? NLF_INF : nlfuncval(NLF_SIGNPOW, 0, nullptr, xu, a));
      break;
    default:
      break;
  }
}

void nlfuncpreimage(int type, double *xl, double *xu, double tol, double a, double yl, double yu) {
  switch (type) {
    case NLF_EXP:
      raise(xl, expinvlo(yl));
      lower(xu, expinvhi(yu));
      break;
    case NLF_EXPA:
      if (a > 1) {
        raise(xl, perlog(expinvlo(yl), a));
        lower(xu, perlog(expinvhi(yu), a));
      } else if (a < 1) {
        raise(xl, perlog(-expinvhi(yu), a));
        lower(xu, perlog(-expinvlo(yl), a));
      }
      break;
    case NLF_LOG:
      raise(xl, (yl <= -BIG) ? -NLF_INF : std::exp(yl));
      lower(xu, (yu >= BIG) ? NLF_INF : std::exp(yu));
      break;
    case NLF_LOGA:
      // A base of 1 makes the value 0 for every positive x: the preimage is the whole domain.
      if (a > 1) {
        raise(xl, (yl <= -BIG) ? 0 : std::pow(a, yl));
        lower(xu, (yu >= BIG) ? NLF_INF : std::pow(a, yu));
      } else if (a < 1) {
        raise(xl, (yu >= BIG) ? 0 : std::pow(a, yu));
        lower(xu, (yl <= -BIG) ? NLF_INF : std::pow(a, yl));
      }
      break;
    case NLF_POW:
      powpreimage(xl, xu, a, yl, yu);
      break;
    case NLF_SIN:
    case NLF_COS:
      cospreimage(xl, xu, tol, yl, yu);
      break;
    case NLF_TAN:
      tanpreimage(xl, xu, yl, yu);
      break;
    case NLF_LOGISTIC:
      // A value end within 1e-10 of 0 or 1 gives no bound, as the inverse grows without limit
      // there.
      if (yl > INVZERO && yl < INVONE) raise(xl, std::log(yl / (1 - yl)));
      if (yu > INVZERO && yu < INVONE) lower(xu, std::log(yu / (1 - yu)));
      break;
    case NLF_TANH:
      if (std::fabs(yl) < INVONE) raise(xl, 0.5 * std::log((1 + yl) / (1 - yl)));
      if (std::fabs(yu) < INVONE) lower(xu, 0.5 * std::log((1 + yu) / (1 - yu)));
      break;
    case NLF_SIGNPOW:
      signpowpreimage(xl, xu, a, yl, yu);
      break;
    default:
      break;
  }
}

void nlfuncpropbnds(ZLVenv *env, int type, int n, const double *coef, double *xlo, double *xhi,
                    double a, double *ylo, double *yhi, int *infeasible, int forward,
                    int backward) {
  const double tol = env->par[P_FeasibilityTol].d;
  if (*xhi - *xlo < -tol || *yhi - *ylo < -tol) {
    *infeasible = 1;
    return;
  }
  if (*infeasible) return;
  // A fractional negative power has a value only for x > 0, also when x is fixed.
  if (type == NLF_POW && isfraclt0(a) && *xhi <= 0) {
    *infeasible = 1;
    return;
  }

  interval x{*xlo, *xhi};
  interval y{*ylo, *yhi};
  // The probes widen and clip these copies, so x and y stay as given for the later steps.
  // probeflag only absorbs the probes' verdict and is not read.
  interval xp = x;
  interval yp = y;
  int probeflag = 0;
  int imagefixed = 0;
  int skipforward = 0;
  int skipbackward = 0;

  const int xfixed = x.width() <= FIXWIDTH;
  const int yfixed = y.width() <= FIXWIDTH;
  if (xfixed) {
    xp.widen(FIXWIDTH);
    nlfuncclip(type, &xp.lo, &xp.hi, &yp.lo, &yp.hi, &probeflag, PROBETOL, a);
    const double f1 = nlfuncval(type, n, coef, xp.lo, a);
    const double f2 = nlfuncval(type, n, coef, xp.hi, a);
    if (std::isinf(f1) || std::isinf(f2)) return;
    // The image of a fixed x counts as a point when f changes by at most 1e-6 across the widened
    // interval. For exp that holds at x = 0, with a change of 2e-10, but not at x = 20, with about
    // 0.097.
    imagefixed = f1 != NLF_UNDEF && f2 != NLF_UNDEF && !std::isnan(f1) && !std::isnan(f2) &&
                 std::fabs(f2 - f1) <= PROBETOL;
  }
  if (yfixed) {
    yp.widen(FIXWIDTH);
    nlfuncclip(type, &xp.lo, &xp.hi, &yp.lo, &yp.hi, &probeflag, PROBETOL, a);
    // The probe ends of x serve as reference points, so that functions with several preimages are
    // inverted near the current x.
    const double g1 = nlfuncinverse(type, xp.lo, yp.lo, a);
    const double g2 = nlfuncinverse(type, xp.hi, yp.hi, a);
    if (std::isinf(g1) || std::isinf(g2)) return;
    const int preimagefixed = g1 != NLF_UNDEF && g2 != NLF_UNDEF && !std::isnan(g1) &&
                              !std::isnan(g2) && std::fabs(g2 - g1) <= PROBETOL;
    // Both nearly fixed: only the relation at the midpoints is tested. The intervals keep their
    // ends, since a midpoint can cut off the true value, and a steep function of it (a root near
    // 0) magnifies the cut beyond any tolerance.
    if (imagefixed && preimagefixed) {
      x.tomid();
      y.tomid();
      if (nlfuncviol(type, '=', n, coef, x.lo, y.lo, a) > tol) *infeasible = 1;
      return;
    }
    // y is already a point here, so the forward pass has nothing to gain; the same holds for x and
    // the backward pass below.
    if (preimagefixed && !imagefixed) skipforward = 1;
  }
  if (imagefixed) skipbackward = 1;

  // The probes above need x unshifted, as they call nlfuncval and nlfuncinverse with the sine
  // type; the steps below need the shifted x.
  nlfunccheck(type, &x.lo, &x.hi, &y.lo, &y.hi, infeasible, tol, a);
  if (*infeasible) return;

  int forwardran = 0;
  int backwardran = 0;
  if (forward && !skipforward) {
    nlfuncimage(type, n, coef, &y.lo, &y.hi, a, x.lo, x.hi);
    clampends(&y.lo, &y.hi);
    if (y.width() < -tol) {
      *infeasible = 1;
      return;
    }
    if (y.lo > y.hi) y.tomid();
    // A y interval that has collapsed while x is still wide gets 1e-10 of room on both sides, so
    // the backward pass does not work from a single rounded point.
    if (x.width() > FIXWIDTH && y.width() <= NEARFIXWIDTH) {
      y.widen(FIXWIDTH);
      nlfuncclip(type, &x.lo, &x.hi, &y.lo, &y.hi, infeasible, tol, a);
    }
    forwardran = 1;
  }
  if (backward && !skipbackward) {
    const double ywidth = y.width();
    // Uses y as narrowed by the forward pass, which can give a tighter preimage than the caller's
    // bounds.
    nlfuncpreimage(type, &x.lo, &x.hi, tol, a, y.lo, y.hi);
    clampends(&x.lo, &x.hi);
    if (x.width() < -tol) {
      *infeasible = 1;
      return;
    }
    if (x.lo > x.hi) x.tomid();
    if (ywidth > FIXWIDTH && x.width() <= NEARFIXWIDTH) {
      x.widen(FIXWIDTH);
      nlfuncclip(type, &x.lo, &x.hi, &y.lo, &y.hi, infeasible, tol, a);
    }
    backwardran = 1;
  }
  // Undoes the sine shift of nlfunccheck before x is compared with the caller's bounds; without it
  // the two would differ by pi/2.
  if (type == NLF_SIN) {
    if (x.lo > -BIG) x.lo += pi / 2;
    if (x.hi < BIG) x.hi += pi / 2;
  }
  // Intersecting, not copying, keeps the widened copies from loosening the caller's bounds. An
  // interval whose pass did not run is left alone, even if clipping changed its copy.
  if (forwardran) nlintervalmeet(ylo, yhi, infeasible, y.lo, y.hi, tol);
  if (backwardran) nlintervalmeet(xlo, xhi, infeasible, x.lo, x.hi, tol);
}

}  // namespace zelvon
