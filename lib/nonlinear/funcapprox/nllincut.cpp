// Linearisation cuts of function rows at a point (see nllincut.h).
#include "nonlinear/funcapprox/nllincut.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "env/params/params.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlfuncrelax.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Builds at most one linear cut for a function row at a given point. nlrowlincut reads the row,
// shifts a TAN interval to the base period, classifies the curvature and hands over to the routine
// for that class. Those routines narrow the interval to a stretch where tangents bound f, pick the
// graph point there nearest to the given point and write its tangent. The outputs start as
// NLCUT_NONE and are overwritten by an accepted cut alone, so an early return anywhere means no
// cut.
constexpr double PI = std::numbers::pi;

char reversed(char sense) { return sense == '<' ? '>' : sense == '>' ? '<' : sense; }

// fmod keeps the sign of q, so a negative remainder is lifted into 0..3: -3 gives 1.
int mod4(double q) {
  double r = std::fmod(q, 4.0);
  if (r < 0) r += 4.0;
  return static_cast<int>(r);
}

// The tangent of f at p (in the row's own x) with orientation s as the cut.
void tangentcut(int kind, int s, double p, double a, double *cx, double *cy, double *c,
                workctr *work) {
  workcharge(work, 5.0);
  const double v = nlfuncval(kind, 0, nullptr, p, a);
  const double d = nlfuncderiv(kind, 0, nullptr, p, a);
  // For x^-2 at p = 1 with s = -1: v = 1, d = -2, so ax = -2 and r = -3, which reads y >= 3 - 2x.
  const double ax = -s * d;
  const double r = s * v + ax * p;
  // Written as a negated condition so that a NaN is rejected too; the outputs then keep their old
  // values.
  if (!(std::fabs(d) >= 1e-6 && std::fabs(d) <= 1e6 && std::fabs(r) <= 1e20)) return;
  *cx = ax;
  *cy = s;
  *c = r;
}

// The inflection cut: a tangent on the part of the point's piece where the envelope is f.
void inflectcut(int kind, char sense, double a, double lbx, double ubx, double h, double xs,
                double ys, double *cx, double *cy, double *c, workctr *work) {
  // The inflection point is at 0. Side +1 means concave left of it and convex right of it;
  // LOGISTIC and TANH bend the other way.
  const int side = (kind == NLF_LOGISTIC || kind == NLF_TANH) ? -1 : 1;
  double D1, D2, T1, T2, H1, H2;
  nlapproxwindow(kind, &D1, &D2, &T1, &T2, &H1, &H2, work, a, lbx, ubx);
  if (!(H1 < ubx && lbx < H2)) return;
  if (lbx < -1e20 || ubx > 1e20) return;
  double anchor, T;
  bool right;
  // The tangent is anchored at the bound on the far side of 0, which must lie inside the value
  // window. Beyond its contact point the envelope is f itself, up to the slope limit T on the
  // point's side. A point at exactly 0 belongs to neither piece.
  if (xs > 0) {
    if (!(lbx - D1 > 1e-7)) return;
    anchor = lbx;
    T = T2;
    right = true;
  } else if (xs < 0 && D2 - ubx > 1e-7) {
    anchor = ubx;
    T = T1;
    right = false;
  } else {
    return;
  }
  // The right piece is convex for side +1 (a lower cut), concave for side -1.
  const int s = right ? -side : side;
  if ((s < 0 && sense == '<') || (s > 0 && sense == '>')) return;
  double t0 = right ? ubx : lbx;
  // A lower cut adjusts its start in mirrored coordinates: [-2, 3] becomes [-3, 2], and the result
  // is negated back.
  if (s < 0) {
    double m = -t0;
    nltangentstart(kind, &m, a, -ubx, -lbx);
    t0 = -m;
  } else {
    nltangentstart(kind, &t0, a, lbx, ubx);
  }
  double t = t0;
  if (nltangentthrough(kind, &t, t0, lbx, ubx, anchor, a) != 0) return;
  // The contact lies on the point's piece, across the inflection point from the anchor; a
  // solve that settled on the flat tail beside the anchor found none.
  if ((right && t < 0) || (!right && t > 0)) return;
  if (std::fabs(t - T) <= 1e-7) return;
  // Tangents are usable between the contact t and the slope limit T, so a contact beyond T leaves
  // no stretch to choose from.
  if ((right && !(t <= T)) || (!right && !(T <= t))) return;
  const double p = nlfuncnearest(kind, 0, nullptr, xs, ys, std::min(t, T), std::max(t, T), a);
  double ax, ay, az, rhs;
  nltangentrow(kind, s, 0, nullptr, &ax, &ay, &az, &rhs, p, h, a);
  workcharge(work, 5.0);
  // A nonzero az marks the neutral row, which the builder writes when slope or right-hand side is
  // out of range.
  if (az != 0.0) return;
  *cx = ax;
  *cy = ay;
  *c = rhs;
}

// The pole cut of an even negative power whose interval holds 0.
void polecut(char sense, double a, double lbx, double ubx, double xs, double ys, double *cx,
             double *cy, double *c, workctr *work) {
  double anchor = 0.0, t0 = 0.0, t = 0.0;
  if (nlpoletangent(sense, a, lbx, ubx, &anchor, &t0, &t) == 0) return;
  if (std::fabs(t0 - t) <= 1e-7) return;
  const double p = nlfuncnearest(NLF_POW, 0, nullptr, xs, ys, std::min(t0, t), std::max(t0, t), a);
  // Orientation -1 because each branch is convex and the cut bounds y from below.
  tangentcut(NLF_POW, -1, p, a, cx, cy, c, work);
}

}  // namespace

void nllincutconcave(double a, double lbx, double ubx, double h, double xs, double ys, int kind,
                     char sense, double *cx, double *cy, double *c, workctr *work) {
  // Preset to the full interval, since nlslopewindow leaves both untouched for kinds without a
  // window.
  double T1 = lbx, T2 = ubx;
  nlslopewindow(kind, &T1, &T2, work, a, 1e-6, lbx, ubx);
  if (sense == '>' || !(T2 - T1 > 1e-7)) return;
  const double t = nlfuncnearest(kind, 0, nullptr, xs, ys, T1, T2, a);
  const double v = nlfuncval(kind, 0, nullptr, t, a);
  const double d = nlfuncderiv(kind, 0, nullptr, t, a);
  // The shift h is folded into the right-hand side, so the cut holds in the row's unshifted x.
  const double r = v + d * (h - t);
  workcharge(work, 5.0);
  if (!(std::fabs(d) >= 1e-6 && std::fabs(d) <= 1e6 && std::fabs(r) <= 1e20)) return;
  *cx = -d;
  *cy = 1.0;
  *c = r;
}

void nllincutsinupper(int kind, double *cx, double *cy, double *c, int orientation,
                      workctr *work, double lbx, double ubx, double xs, double ys, double h) {
  const double L = lbx + h, U = ubx + h;
  const double xu = xs + h;  // the point in the shifted argument
  // Quarter turns congruent to 1 modulo 4 are the maxima of the sine. P1 is the first one at or
  // right of L: for L = pi the quotient is 2, 2 ^ 1 = 3 is added, and 5 gives 5pi/2. P2 is the
  // last one at or left of U: U = 2pi gives 4 - 3 = 1, so pi/2. The 1e-10 keeps a bound that sits
  // on a quarter turn from being rounded past it.
  double P1 = lbx <= -1e30 ? -1e30 : (std::ceil(2 * L / PI - 1e-10) +
                                      (mod4(std::ceil(2 * L / PI - 1e-10)) ^ 1)) * PI / 2;
  double P2 = ubx >= 1e30 ? 1e30 : (std::floor(2 * U / PI + 1e-10) -
                                    mod4(std::floor(2 * U / PI + 1e-10) - 1)) * PI / 2;
  // Without a maximum inside, clamping leaves P1 = U and P2 = L, so the test P2 - P1 below fails.
  P1 = std::clamp(P1, L, U);
  P2 = std::clamp(P2, L, U);
  auto nearestcut = [&](double from, double to) {
    const double p = nlfuncnearest(kind, 0, nullptr, xs, ys, from - h, to - h, 0.0);
    tangentcut(kind, orientation, p, 0.0, cx, cy, c, work);
  };
  if (P2 - P1 >= -1e-10) {
    double start = L, end = U;
    const bool lfinite = lbx > -1e30, ufinite = ubx < 1e30;
    // More than pi/2 left of the maximum the sine is convex, and the envelope there is the line
    // from the end L to its contact point. It equals the sine only from that contact on, so start
    // moves there; the right end is treated alike.
    if (lfinite && P1 - L > PI / 2) {
      double t = P1;
      if (nltangentthrough(NLF_SIN, &t, P1, L, P1, L, 0.0) != 0) return;
      start = t;
    }
    if (ufinite && U - P2 > PI / 2) {
      double t = P2;
      if (nltangentthrough(NLF_SIN, &t, P2, P2, U, U, 0.0) != 0) return;
      end = t;
    }
    if (std::fabs(P1 - P2) <= 1e-13) {
      if (xu >= start && xu <= end) nearestcut(start, end);
      return;
    }
    // Between two different maxima the envelope is the constant 1, so a point there gets no
    // tangent.
    if (xu >= start && xu <= P1) {
      nearestcut(start, P1);
    } else if (ufinite && xu >= P2 && xu <= end) {
      nearestcut(P2, end);
    }
    return;
  }
  // No maximum inside: the envelope follows the sine from the higher end H to the contact of the
  // tangent through the lower end G. Ends of nearly equal height give no clear choice of H.
  const double sL = std::sin(L), sU = std::sin(U);
  if (std::fabs(sL - sU) <= 1e-6) return;
  const double H = sL > sU ? L : U, G = sL > sU ? U : L;
  double t = H;
  if (nltangentthrough(NLF_SIN, &t, H, L, U, G, 0.0) != 0) return;
  const double lo = std::min(t, H), hi = std::max(t, H);
  if (xu >= lo - 1e-7 && xu <= hi + 1e-7) nearestcut(lo, hi);
}

void nllincutsin(char sense, double *cx, double *cy, double *c, workctr *work, double lbx,
                 double ubx, double xs, double ys) {
  if (*c == NLCUT_NONE && sense != '>') {
    nllincutsinupper(NLF_SIN, cx, cy, c, 1, work, lbx, ubx, xs, ys, 0.0);
  }
  // -sin(x) is sin(x + pi), so the upper envelope of the shifted sine marks where lower tangents
  // hold. An equality row reaches this only when the upper side gave no cut.
  if (*c == NLCUT_NONE && sense != '<') {
    nllincutsinupper(NLF_SIN, cx, cy, c, -1, work, lbx, ubx, xs, ys, PI);
  }
}

void nllincutcos(char sense, double *cx, double *cy, double *c, workctr *work, double lbx,
                 double ubx, double xs, double ys) {
  if (*c == NLCUT_NONE && sense != '>') {
    nllincutsinupper(NLF_COS, cx, cy, c, 1, work, lbx, ubx, xs, ys, PI / 2);
  }
  if (*c == NLCUT_NONE && sense != '<') {
    nllincutsinupper(NLF_COS, cx, cy, c, -1, work, lbx, ubx, xs, ys, 1.5 * PI);
  }
}

void nlrowlincut(ZLVenv *env, const nlrow *row, const double *lb, const double *ub,
                 const double *v, double *cx, double *cy, double *c, int force, workctr *work) {
  *cx = *cy = *c = NLCUT_NONE;
  int32_t kind = 0, y = -1, x = -1, n = 0;
  char sense = '=';
  double a = 0.0;
  const double *coef = nullptr;
  nlrowget(row, &kind, &sense, &y, &x, &a, &n, &coef);
  if (kind < NLF_EXP || kind > NLF_SIGNPOW || x < 0 || y < 0) return;
  double lbx = lb[x], ubx = ub[x];
  const double lby = lb[y], uby = ub[y];
  double xs = v[x];
  const double ys = v[y];
  if (ubx - lbx <= 1e-10) return;
  if ((kind == NLF_EXPA || kind == NLF_LOGA) && std::fabs(a - 1.0) <= 1e-10) return;
  if (force == 0 &&
      nlfuncviol(kind, sense, n, coef, xs, ys, a) <= env->par[P_FeasibilityTol].d) {
    return;
  }
  if (kind == NLF_EXP || kind == NLF_LOG) a = std::numbers::e;
  double h = 0.0;
  if (kind == NLF_TAN) {
    // Moves lbx into [-pi/2, pi/2): for [3, 4] the floor is 1, h = -pi, and the interval becomes
    // about [-0.14, 0.86]. The point must move along with the bounds.
    h = -std::floor(lbx / PI + 0.5) * PI;
    lbx += h;
    ubx += h;
    xs += h;
  }
  int cls = NLC_NONE;
  nlcurvclass(nullptr, kind, &cls, work, a, lby, uby, lbx, ubx);
  switch (cls) {
    case NLC_CONCAVE:
      nllincutconcave(a, lbx, ubx, h, xs, ys, kind, sense, cx, cy, c, work);
      return;
    case NLC_CONVEX: {
      // A lower cut of a convex f is the tangent cut of the concave routine with all signs
      // flipped. Temporaries are needed so that the no-cut marker is not negated; '=' is its own
      // reverse and still yields a cut.
      double tx = NLCUT_NONE, ty = NLCUT_NONE, tc = NLCUT_NONE;
      nllincutconcave(a, lbx, ubx, h, xs, ys, kind, reversed(sense), &tx, &ty, &tc, work);
      if (tc != NLCUT_NONE) {
        *cx = -tx;
        *cy = -ty;
        *c = -tc;
      }
      return;
    }
    case NLC_MIXED:
      if (kind == NLF_SIN) nllincutsin(sense, cx, cy, c, work, lbx, ubx, xs, ys);
      if (kind == NLF_COS) nllincutcos(sense, cx, cy, c, work, lbx, ubx, xs, ys);
      return;
    case NLC_INFLECT:
      inflectcut(kind, sense, a, lbx, ubx, h, xs, ys, cx, cy, c, work);
      return;
    case NLC_POWPOLE:
      if (kind == NLF_POW) polecut(sense, a, lbx, ubx, xs, ys, cx, cy, c, work);
      return;
    default:
      return;
  }
}

}  // namespace zelvon
