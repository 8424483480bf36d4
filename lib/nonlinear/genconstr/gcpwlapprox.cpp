// Point placement for the piecewise-linear approximation of y = f(x): curvature breaks and
// poles, the error-driven placement (each piece as long as the error allows, found by tangent
// and end searches on one stretch of constant curvature), and the equal-length placements (on
// the function, or between the tangents at the piece midpoints and the function, mixed by the
// ratio r: 0 under-, 1 over-estimating).
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "nonlinear/genconstr/gcpwl.h"
#include "nonlinear/genconstr/gcpwlint.h"
#include "presolve/core/prelimits.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

using std::numbers::pi;
// Distance of the points placed on either side of a pole.
constexpr double POLEGAP = 4.99e-7;
// Steps, widths and bands of the searches.
constexpr double SEARCHTOL = 1e-6;
// Points written between two progress and limit checks of the error-driven placement.
constexpr int64_t CHECKEVERY = 10001;

bool integral(double b) { return b - std::floor(b + 1e-10) <= 1e-10; }

// The argument at which a logarithm's first value is taken.
double evalpoint(const pwlfunc &f, double x) {
  return (f.kind == PWLF_LOG || f.kind == PWLF_LOGA) ? std::max(x, 1e-100) : x;
}

// A value for the placements; logarithms are taken at 1e-100 at least.
double fval(const pwlfunc &f, double x) { return f.val(evalpoint(f, x)); }

}  // namespace

double gcnextbreak(int32_t kind, int32_t plen, const double *p, double a, double x, double ub,
                   int32_t *status) {
  const double u = ub;
  const auto brk = [&](double b) {
    if (b < u - SEARCHTOL) {
      *status = 0;
      return b;
    }
    *status = 1;
    return u;
  };
  *status = 1;
  switch (kind) {
    case PWLF_POLY: {
      if (x >= u - SEARCHTOL || plen <= 3 || p[0] == 0) return u;
      const double c0 = p[0];
      const double c1 = p[1];
      if (plen == 4) {
        const double b = -c1 / (3 * c0);
        return x < b ? brk(b) : u;
      }
      if (plen == 5) {
        const double c2 = p[2];
        const double disc = 9 * c1 * c1 - 24 * c0 * c2;
        if (disc < 0) return u;
        const double s = std::sqrt(disc);
        const double t = 3 * c1;
        double r1 = (s - t) / 12 / c0;
        double r2 = -(t + s) / 12 / c0;
        if (std::fabs(r1 - r2) < 1e-10) return u;
        if (r2 < r1) std::swap(r1, r2);
        if (r1 > x) return brk(r1);
        if (r2 > x) return brk(r2);
        return u;
      }
      for (int32_t i = 1; i <= plen - 3; ++i) {
        if (p[i] != 0) {
          *status = -1;
          return u;
        }
      }
      const int32_t degree = plen - 1;
      if (degree % 2 == 1 && x < 0) return brk(0.0);
      return u;
    }
    case PWLF_POW:
      if (x < 0 && integral(a)) {
        const double n = std::floor(a + 0.5);
        if (n < 1) {
          if (u > 0) {
            *status = 2;
            return std::min(u, -POLEGAP);
          }
          return u;
        }
        if (u > 0) {
          *status = 0;
          return 0.0;
        }
      }
      return u;
    case PWLF_SIN:
      return brk(std::ceil(x / pi) * pi);
    case PWLF_COS:
      return brk(std::ceil(x / pi - 0.5) * pi + pi / 2);
    case PWLF_TAN: {
      const double k = std::ceil(x * 2 / pi);
      const double pt = k * pi / 2;
      const double frac = k / 2 - std::floor(k / 2);
      if (frac > 0.49 && frac < 0.51) {
        *status = pt < u ? 2 : 1;
        return std::min(u, pt - POLEGAP);
      }
      return brk(pt);
    }
    case PWLF_LOGISTIC:
      if (x < 0 && 0 < u) {
        *status = 0;
        return 0.0;
      }
      return u;
    case PWLF_EXP:
    case PWLF_EXPA:
    case PWLF_LOG:
    case PWLF_LOGA:
      return u;
    default:
      return 0.0;
  }
}

int pwlerrplace(ZLVenv *env, prewmodel *w, const pwlfunc &f, bool relative, double r, double error,
                double lb, double ub, double ylo, double yup, pwlsink *out) {
  const double ep = r >= 0 ? error / std::max(r, 1 - r) : error;
  const auto werr = [&](double fx) { return relative ? ep * std::max(1.0, std::fabs(fx)) : ep; };
  const double minlen = std::max({(ub - lb) * 1e-6, 1e-5, error});
  double trial = std::max(0.01, minlen);
  int32_t st = 1;
  double x0 = lb;
  double b = gcnextbreak(f.kind, f.plen, f.p, f.a, lb, ub, &st);
  if (b <= lb + SEARCHTOL) {
    if (st == 1 || st == -1) return 0;
    const double from = st == 2 ? b + 2 * POLEGAP : b;
    b = gcnextbreak(f.kind, f.plen, f.p, f.a, from + 1e-10, ub, &st);
    if (b <= from + SEARCHTOL) return 0;
    x0 = std::max(from, lb);
  }
  bool conv = f.d2(x0 + SEARCHTOL) >= 0;
  // Reference values at a point: the function and its value shifted by the error.
  double lo = 0;
  double up = 0;
  const auto fresh = [&](double x) {
    const double fx = fval(f, x);
    const double e = werr(fx);
    if (conv) {
      lo = std::max(fx - e, ylo);
      up = fx;
    } else {
      lo = fx;
      up = std::min(fx + e, yup);
    }
  };
  const auto ywrite = [&](double x) { return r < 0 ? fval(f, x) : lo + r * (up - lo); };
  int rc = 0;
  const auto write = [&](double x) {
    out->put(x, ywrite(x));
    if (out->n % CHECKEVERY == 0) {
      if ((rc = preprogress(env, w)) != 0) return false;
      if ((rc = prechecklimits(env, w, nullptr)) != 0) return false;
    }
    return true;
  };
  fresh(x0);
  double xk = x0;
  for (;;) {
    if (!write(xk)) return rc;
    if (xk >= ub - SEARCHTOL) break;
    const double py = conv ? lo : up;
    bool stretchend = false;
    double next;
    // The touching point t of the line from (xk, py) on f.
    double blo = xk;
    double bhi = b;
    double t = std::min(xk + trial, (xk + b) / 2);
    double s = 0;
    bool flat = false;
    for (;;) {
      const double ft = f.val(t);
      const double dt = f.d1(t);
      const double tau = std::max(std::fabs(dt), 0.001) * 1e-6;
      s = (ft - py) / (t - xk);
      bool beyond = conv ? s < dt - tau : s > dt + tau;
      bool before = conv ? s > dt + tau : s < dt - tau;
      if (st == -1) {
        const double d2 = f.d2(t);
        if (std::fabs(d2) < 1e-6) {
          flat = true;
          break;
        }
        if ((d2 >= 0) != conv) beyond = true, before = false;
      }
      double nt;
      if (beyond) {
        bhi = t;
        nt = (blo + t) / 2;
      } else if (before) {
        const double oldlo = blo;
        blo = t;
        nt = t + std::min((bhi - t) / 2, 2 * (t - oldlo));
      } else {
        break;
      }
      const double step = std::fabs(nt - t);
      t = nt;
      if (!(step > SEARCHTOL && xk + minlen < bhi)) break;
    }
    if (flat) {
      // The curvature vanishes at t: the stretch ends there.
      next = t;
      b = t;
      st = 0;
      fresh(next);
      stretchend = true;
    } else if (!(xk + minlen < bhi)) {
      next = std::min(xk + minlen, b);
      if (std::fabs(next - b) <= SEARCHTOL) next = b;
      fresh(next);
      stretchend = next == b;
    } else if (std::fabs(t - b) <= SEARCHTOL) {
      next = b;
      if (b > xk + minlen) {
        lo = up = f.val(b);
      } else {
        fresh(b);
      }
      stretchend = true;
    } else {
      trial = t - xk;
      const auto line = [&](double x) { return py + s * (x - xk); };
      double z = std::min(2 * t - xk, b);
      double zlo = t;
      double zhi = b;
      bool firsttrial = true;
      int lastdir = 1;
      bool zflat = false;
      for (;;) {
        const double fz = f.val(z);
        const double d = conv ? fz - line(z) : line(z) - fz;
        const double e = werr(fz);
        int dir;
        if (d > e + SEARCHTOL) {
          dir = -1;
        } else if (d < e - SEARCHTOL) {
          dir = 1;
        } else if (firsttrial) {
          break;
        } else {
          dir = lastdir;
        }
        if (st == -1) {
          const double d2 = f.d2(z);
          if (std::fabs(d2) < 1e-6) {
            zflat = true;
            break;
          }
          if ((d2 >= 0) != conv) dir = -1;
        }
        double nz;
        if (dir < 0) {
          zhi = z;
          nz = (zlo + z) / 2;
        } else {
          const double oldlo = zlo;
          zlo = z;
          nz = z + std::min((zhi - z) / 2, 2 * (z - oldlo));
        }
        if (std::fabs(nz - z) <= SEARCHTOL) break;
        z = nz;
        firsttrial = false;
        lastdir = dir;
      }
      if (zflat) {
        b = z;
        st = 0;
      }
      if (z >= b - SEARCHTOL) z = b;
      next = z;
      stretchend = z == b;
      const double fz = f.val(z);
      if (conv) {
        lo = std::min(fz, line(z));
        up = fz;
      } else {
        lo = fz;
        up = std::max(fz, line(z));
      }
    }
    if (next <= xk) {
      // No progress possible (a break at the current point): go on by the minimum length.
      next = std::min(xk + minlen, ub);
      fresh(next);
      stretchend = false;
    }
    xk = next;
    if (!stretchend || xk >= ub - SEARCHTOL) continue;
    if (st == 2) {
      // Just before a pole: write this point, start again just behind the pole.
      if (!write(xk)) return rc;
      xk = b + 2 * POLEGAP;
      b = gcnextbreak(f.kind, f.plen, f.p, f.a, xk + 1e-10, ub, &st);
      conv = f.d2(xk + SEARCHTOL) >= 0;
      fresh(xk);
      continue;
    }
    const double nb = gcnextbreak(f.kind, f.plen, f.p, f.a, b + SEARCHTOL, ub, &st);
    const bool nconv = f.d2(b + SEARCHTOL) >= 0;
    if (nconv != conv && r >= 0) {
      // The approximation jumps vertically where the curvature flips.
      if (!write(xk)) return rc;
      conv = nconv;
      fresh(xk);
    } else {
      conv = nconv;
    }
    b = nb;
  }
  return 0;
}

int gcpwlerrpoints(ZLVenv *env, prewmodel *w, int32_t kind, int32_t plen, const double *p,
                   int32_t relative, double a, double r, double error, double lb, double ub,
                   double ylo, double yup, double *xout, double *yout, int32_t cap,
                   int32_t *toosmall, int32_t *npts) {
  if (toosmall != nullptr) *toosmall = 0;
  pwlfunc f{kind, plen, p, a};
  pwlsink sink;
  if (xout != nullptr && yout != nullptr) {
    sink.ax = xout;
    sink.ay = yout;
    sink.cap = cap;
  }
  const int rc = pwlerrplace(env, w, f, relative != 0, r, error, lb, ub, ylo, yup, &sink);
  *npts = static_cast<int32_t>(std::min<int64_t>(sink.n, std::numeric_limits<int32_t>::max()));
  return rc;
}

namespace {

// Pieces of length len over [lo, hi]: a last remainder above 2e-6 makes its own short piece.
int64_t piececount(double lo, double hi, double len) {
  const double d = hi - lo;
  const double whole = std::floor(d / len);
  const int64_t k = static_cast<int64_t>(whole);
  const int64_t q = d - whole * len > 2e-6 ? k + 1 : k;
  return std::max<int64_t>(q, 1);
}

}  // namespace

void pwleqplace(const pwlfunc &f, double lo, double hi, double len, double pole, pwlsink *out) {
  if (std::isnan(pole) || pole <= lo || pole >= hi) {
    const int64_t q = piececount(lo, hi, len);
    for (int64_t j = 0; j < q; ++j) {
      const double x = lo + static_cast<double>(j) * len;
      out->put(x, fval(f, x));
    }
    out->put(hi, fval(f, hi));
    return;
  }
  // Split at the pole: both sides end next to it and meet there in a vertical jump.
  const double below = pole - POLEGAP;
  const double above = pole + POLEGAP;
  const int64_t q1 = piececount(lo, below, len);
  for (int64_t j = 0; j < q1; ++j) {
    const double x = lo + static_cast<double>(j) * len;
    out->put(x, fval(f, x));
  }
  out->put(pole, fval(f, below));
  out->put(pole, fval(f, above));
  const int64_t q2 = piececount(above, hi, len);
  for (int64_t j = q2 - 1; j >= 0; --j) {
    const double x = hi - static_cast<double>(j) * len;
    out->put(x, fval(f, x));
  }
}

void pwleqtangent(const pwlfunc &f, double lo, double hi, double len, double r, pwlsink *out) {
  int32_t st = 1;
  double x = lo;
  double b = gcnextbreak(f.kind, f.plen, f.p, f.a, x, hi, &st);
  while (b <= x + SEARCHTOL && x < hi - SEARCHTOL) {
    if (st == 1 || st == -1) {
      b = hi;
      break;
    }
    if (st == 2) x = b + SEARCHTOL;
    b = gcnextbreak(f.kind, f.plen, f.p, f.a, x + 1e-10, hi, &st);
  }
  bool conv = f.d2(x + SEARCHTOL) >= 0;
  // Tangents as (point, value, slope); the previous one is absent at a stretch's first point.
  struct tangent {
    bool has = false;
    double at = 0, val = 0, slope = 0;
    double operator()(double z) const { return val + slope * (z - at); }
  };
  const auto writept = [&](double z, const tangent &prev, const tangent &next) {
    const double fz = fval(f, z);
    double lo2 = fz;
    double up2 = fz;
    for (const tangent *t : {&prev, &next}) {
      if (!t->has) continue;
      if (conv) {
        lo2 = std::min(lo2, (*t)(z));
      } else {
        up2 = std::max(up2, (*t)(z));
      }
    }
    out->put(z, lo2 + r * (up2 - lo2));
  };
  tangent prev;
  const tangent none;
  for (;;) {
    double v = x + len;
    if (v >= b - SEARCHTOL) v = b;
    const double mid = (x + v) / 2;
    tangent t;
    t.has = true;
    t.at = mid;
    t.val = fval(f, mid);
    t.slope = f.d1(mid);
    writept(x, prev, t);
    prev = t;
    x = v;
    if (x >= hi - SEARCHTOL) {
      writept(x, prev, none);
      break;
    }
    const bool flips = st == -1 && ((f.d2(x) >= 0) != conv);
    if (x != b && !flips) continue;
    if (x == b && st == 2) {
      // Just before a pole: end the stretch, go on behind the pole.
      writept(x, prev, none);
      prev = none;
      x = b + SEARCHTOL;
      b = gcnextbreak(f.kind, f.plen, f.p, f.a, x + 1e-10, hi, &st);
      conv = f.d2(x + SEARCHTOL) >= 0;
      continue;
    }
    const bool nconv = f.d2(x + SEARCHTOL) >= 0;
    if (x == b) b = gcnextbreak(f.kind, f.plen, f.p, f.a, x + 1e-10, hi, &st);
    if (nconv != conv) {
      // The curvature flips: the point is written once per orientation.
      writept(x, prev, none);
      prev = none;
      conv = nconv;
    }
  }
}

}  // namespace zelvon
