// Polynomial analysis of POLY function rows (see nlpolyanal.h).
#include "nonlinear/funcapprox/nlpolyanal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlapproxeng.h"
#include "nonlinear/funcapprox/nlfuncrelax.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Analyses a polynomial through its terms of degree four and below, and relaxes the higher ones
// monomial by monomial. nlpolyanalyse stores stationary points, inflection points, the curvature
// of the pieces between them and the contacts of a bitangent in the nlpoly, which owns these
// arrays. nlpolyrange and nlpolycurv read that result, so it must exist first; counts of -1 mark a
// polynomial without one. For six or more coefficients nlpolyrange adds interval bounds of the
// higher monomials, and nlpolyaddmonomials adds their relaxations to rows already built for the
// tail.
constexpr double ZERO = 1e-10;
constexpr double DISC = 1e-13;
constexpr double MISSING = 1e101;

// The tail coefficients A..E of a polynomial with n coefficients, highest degree first.
struct tail {
  double A = 0, B = 0, C = 0, D = 0, E = 0;
  double val(double x) const { return (((A * x + B) * x + C) * x + D) * x + E; }
  double d2(double x) const { return (12 * A * x + 6 * B) * x + 2 * C; }
};

// Degrees the polynomial lacks become 0: coefficients {2, 0, 5} give C = 2, D = 0, E = 5 and A = B
// = 0.
tail tailof(int n, const double *c) {
  tail t;
  auto at = [&](int k) { return n - 1 - k >= 0 ? c[n - 1 - k] : 0.0; };
  t.E = at(0);
  t.D = at(1);
  t.C = at(2);
  t.B = at(3);
  t.A = at(4);
  return t;
}

bool nonzero(double v) { return std::fabs(v) > ZERO; }

// The results equal NLC_CONCAVE (1) and NLC_CONVEX (0); a zero second derivative counts as convex.
int piececlass(double d2) { return d2 < 0 ? 1 : 0; }

// The kind of a stationary point from the second derivative s there; with s near zero the
// third derivative t decides whether it is a saddle, else the fourth (leading) one.
int statkindof(double s, double t, double lead) {
  // -1 stands for a minimum, 1 for a maximum and 0 for a saddle.
  if (s > ZERO) return -1;
  if (s < -ZERO) return 1;
  if (std::fabs(t) > ZERO) return 0;
  return lead > ZERO ? -1 : 1;
}

// The real roots of a·x^2 + b·x + c with the discriminant tolerance of the analysis.
int quadroots(double a, double b, double c, double *r) {
  // Needs a nonzero a and room for two roots. A discriminant within 1e-13 of zero counts as one
  // double root, so rounding neither loses nor splits it.
  const double d = b * b - 4 * a * c;
  if (d > DISC) {
    const double s = std::sqrt(d);
    const double r1 = (-b - s) / (2 * a), r2 = (-b + s) / (2 * a);
    r[0] = std::min(r1, r2);
    r[1] = std::max(r1, r2);
    return 2;
  }
  if (d >= -DISC) {
    r[0] = -b / (2 * a);
    return 1;
  }
  return 0;
}

template <typename T>
T *alloc(ZLVenv *env, int32_t n) {
  // At least one element is requested even for n = 0, so a null result can be read as a failed
  // allocation.
  return static_cast<T *>(envmalloc(env, static_cast<size_t>(std::max(n, 1)) * sizeof(T)));
}

}  // namespace

void nlpolyclear(ZLVenv *env, nlpoly *poly) {
  if (poly == nullptr) return;
  envfree(env, poly->stat);
  envfree(env, poly->statval);
  envfree(env, poly->statkind);
  envfree(env, poly->infl);
  envfree(env, poly->curv);
  envfree(env, poly->bitan);
  poly->stat = poly->statval = poly->infl = poly->bitan = nullptr;
  poly->statkind = poly->curv = nullptr;
  // -1 differs from a count of 0, which means analysed with no such points.
  poly->nstat = -1;
  poly->ninfl = -1;
}

// The returned arrays still belong to poly and stay valid until the next nlpolyclear or
// nlpolyanalyse on it. Null output pointers are skipped.
void nlpolyanaget(const nlpoly *poly, int32_t *nstat, const double **statpt,
                  const double **statval, const int32_t **statkind, int32_t *ninfl,
                  const double **inflpt, const int32_t **curv, const double **bitan) {
  if (nstat != nullptr) *nstat = poly->nstat;
  if (statpt != nullptr) *statpt = poly->stat;
  if (statval != nullptr) *statval = poly->statval;
  if (statkind != nullptr) *statkind = poly->statkind;
  if (ninfl != nullptr) *ninfl = poly->ninfl;
  if (inflpt != nullptr) *inflpt = poly->infl;
  if (curv != nullptr) *curv = poly->curv;
  if (bitan != nullptr) *bitan = poly->bitan;
}

void nlcubicroots(double a3, double a2, double a1, double a0, int *count, double *roots,
                  workctr *work) {
  workcharge(work, 4.0);
  int k = 0;
  if (a3 == 0.0) {
    // Not a cubic: the roots of the lower degree.
    if (a2 != 0.0) {
      k = quadroots(a2, a1, a0, roots);
    } else if (a1 != 0.0) {
      roots[k++] = -a0 / a1;
    }
    *count = k;
    return;
  }
  // With no constant term 0 is a root, and the quadratic left after dividing by x gives the
  // others. 0 is added only if the quadratic did not already yield it.
  if (std::fabs(a0) <= DISC) {
    k = quadroots(a3, a2, a1, roots);
    bool zero = false;
    for (int i = 0; i < k; ++i) zero = zero || std::fabs(roots[i]) <= ZERO;
    if (!zero) roots[k++] = 0.0;
    if (k == 3) std::sort(roots, roots + 3);
    *count = k;
    return;
  }
  // Substituting x = u - b/3 removes the square term and leaves u^3 + p·u + q. For x^3 - 6x^2 +
  // 11x - 6 this gives p = -1, q = 0, shift = 2, and the roots 1, 2, 3.
  const double b = a2 / a3, c = a1 / a3, d = a0 / a3;
  const double p = c - b * b / 3;
  const double q = 2 * b * b * b / 27 - b * c / 3 + d;
  const double shift = -b / 3;
  const double disc = q * q / 4 + p * p * p / 27;
  if (disc < -ZERO) {
    // A negative disc forces p < 0, so the square root and the division are defined. The clamp
    // keeps rounding from pushing the argument outside the domain of acos.
    const double r = 2 * std::sqrt(-p / 3);
    const double arg = std::clamp(3 * q / (p * r), -1.0, 1.0);
    const double phi = std::acos(arg) / 3;
    for (int i = 0; i < 3; ++i) {
      roots[i] = r * std::cos(phi - 2 * std::numbers::pi * i / 3) + shift;
    }
    k = 3;
  } else if (disc > ZERO) {
    const double s = std::sqrt(disc);
    roots[0] = std::cbrt(-q / 2 + s) + std::cbrt(-q / 2 - s) + shift;
    k = 1;
  } else if (std::fabs(p) > ZERO && std::fabs(q) > ZERO) {
    // One simple root 2u and one double root -u: u^3 - 3u + 2 has q = 2, so -2 and 1. The double
    // root is reported once.
    const double u = std::cbrt(-q / 2);
    roots[0] = 2 * u + shift;
    roots[1] = -u + shift;
    k = 2;
  } else {
    roots[0] = shift;
    k = 1;
  }
  std::sort(roots, roots + k);
  *count = k;
}

int nlpolyanalyse(ZLVenv *env, nlpoly *poly, workctr *work) {
  // Fewer than three coefficients means at most linear: nothing is computed and existing fields
  // are left alone.
  if (poly == nullptr || poly->count < 3) return 0;
  nlpolyclear(env, poly);
  workcharge(work, 10.0);
  const tail T = tailof(poly->count, poly->coefs);
  const double A = T.A, B = T.B, C = T.C, D = T.D;
  double infl[2] = {0, 0};
  int curv[3] = {10, 10, 10};
  int ninfl = 0;
  if (nonzero(A)) {
    // The discriminant of f'' = 12A·x^2 + 6B·x + 2C, whose real roots bound the curvature pieces.
    const double delta = 36 * B * B - 96 * A * C;
    if (delta > DISC) {
      const double s = std::sqrt(delta);
      const double r1 = (-6 * B - s) / (24 * A), r2 = (-6 * B + s) / (24 * A);
      infl[0] = std::min(r1, r2);
      infl[1] = std::max(r1, r2);
      ninfl = 2;
      // f'' keeps its sign between its roots, so one sample per piece settles the class. For x^4 -
      // 6x^2 the roots are -1 and 1, and the samples 36, -12, 36 give convex, concave, convex.
      curv[0] = piececlass(T.d2(infl[0] - 1));
      curv[1] = piececlass(T.d2(0.5 * (infl[0] + infl[1])));
      curv[2] = piececlass(T.d2(infl[1] + 1));
    } else if (delta >= -DISC) {
      infl[0] = -B / (4 * A);
      ninfl = 1;
      curv[0] = piececlass(T.d2(infl[0] - 1));
      curv[1] = piececlass(T.d2(infl[0] + 1));
    } else {
      // Without real roots f'' has one sign everywhere; it is read at x = 0, or at x = 1 when the
      // value at 0 is too small to trust.
      curv[0] = (2 * C < -ZERO || (std::fabs(2 * C) <= ZERO && 12 * A + 6 * B + 2 * C < 0)) ? 1 : 0;
    }
  } else if (nonzero(B)) {
    infl[0] = -2 * C / (6 * B);
    ninfl = 1;
    curv[0] = piececlass(T.d2(infl[0] - 1));
    curv[1] = piececlass(T.d2(infl[0] + 1));
  } else if (nonzero(C)) {
    curv[0] = C < 0 ? 1 : 0;
  }
  // A line touching a quartic at two points differs from it by A·(x - r1)^2·(x - r2)^2. Matching
  // the cubic and square terms gives this quadratic for r1 and r2: x^4 - 6x^2 leads to x^2 - 3, so
  // the contacts are -sqrt(3) and sqrt(3).
  double bitan[2] = {MISSING, MISSING};
  if (ninfl == 2) {
    double r[2];
    const int k = quadroots(1.0, B / (2 * A), C / (2 * A) - B * B / (8 * A * A), r);
    for (int i = 0; i < k; ++i) bitan[i] = r[i];
  }
  double stat[3];
  int kind[3];
  int nstat = 0;
  if (nonzero(A)) {
    // The stationary points are the roots of f' = 4A·x^3 + 3B·x^2 + 2C·x + D, at most three, which
    // is the size of stat and kind.
    nlcubicroots(4 * A, 3 * B, 2 * C, D, &nstat, stat, work);
    for (int i = 0; i < nstat; ++i) {
      kind[i] = statkindof(T.d2(stat[i]), 24 * A * stat[i] + 6 * B, 24 * A);
    }
  } else if (nonzero(B)) {
    const double delta = 4 * C * C - 12 * B * D;
    if (delta > DISC) {
      const double s = std::sqrt(delta);
      const double r1 = (-2 * C - s) / (6 * B), r2 = (-2 * C + s) / (6 * B);
      stat[0] = std::min(r1, r2);
      stat[1] = std::max(r1, r2);
      nstat = 2;
    } else if (delta >= -DISC) {
      stat[0] = -2 * C / (6 * B);
      nstat = 1;
    }
    for (int i = 0; i < nstat; ++i) {
      const double s = 6 * B * stat[i] + 2 * C;
      kind[i] = s > ZERO ? -1 : s < -ZERO ? 1 : 0;
    }
  } else if (nonzero(C)) {
    stat[0] = -D / (2 * C);
    kind[0] = 2 * C <= 0 ? 1 : -1;
    nstat = 1;
  }
  poly->stat = alloc<double>(env, nstat);
  poly->statval = alloc<double>(env, nstat);
  poly->statkind = alloc<int32_t>(env, nstat);
  poly->infl = alloc<double>(env, ninfl);
  poly->curv = alloc<int32_t>(env, ninfl + 1);
  poly->bitan = alloc<double>(env, 2);
  if (poly->stat == nullptr || poly->statval == nullptr || poly->statkind == nullptr ||
      poly->infl == nullptr || poly->curv == nullptr || poly->bitan == nullptr) {
    // Clearing releases whichever arrays were obtained and sets the counts back to -1, so a
    // failure never leaves a partial analysis behind.
    nlpolyclear(env, poly);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int i = 0; i < nstat; ++i) {
    poly->stat[i] = stat[i];
    poly->statval[i] = T.val(stat[i]);
    poly->statkind[i] = kind[i];
  }
  for (int i = 0; i < ninfl; ++i) poly->infl[i] = infl[i];
  for (int i = 0; i <= ninfl; ++i) poly->curv[i] = curv[i];
  poly->bitan[0] = bitan[0];
  poly->bitan[1] = bitan[1];
  poly->nstat = nstat;
  poly->ninfl = ninfl;
  return 0;
}

// Finds a contact t strictly inside (lo, hi) of a tangent through the graph point at x0, and
// leaves *t unchanged if there is none. Linear and constant terms cancel from f(t) + f'(t)·(x0 -
// t) = f(x0), so A, B and C suffice. For x^3 and x0 = -1 the equation is 2t^3 + 3t^2 - 1 = 0 with
// roots -1 and 0.5. x0 itself always solves it, which is why the bounds are exclusive.
void nlpolytangentpt(double x0, double lo, double hi, double A, double B, double C, double *t,
                     workctr *work) {
  workcharge(work, 10.0);
  double roots[8];
  int k = 0;
  if (std::fabs(A) <= ZERO) {
    nlcubicroots(2 * B, C - 3 * B * x0, -2 * C * x0, (B * x0 + C) * x0 * x0, &k, roots, work);
  } else {
    const double q4 = 3 * A, q3 = 2 * B - 4 * A * x0, q2 = C - 3 * B * x0, q1 = -2 * C * x0;
    const double q0 = (A * x0 * x0 + B * x0 + C) * x0 * x0;
    // A vanishing constant term makes 0 a root, and the cubic left after dividing by t supplies
    // the rest.
    if (std::fabs(q0) <= DISC) {
      nlcubicroots(q4, q3, q2, q1, &k, roots, work);
      bool zero = false;
      for (int i = 0; i < k; ++i) zero = zero || std::fabs(roots[i]) <= ZERO;
      if (!zero) roots[k++] = 0.0;
    } else {
      // Ferrari: the depressed quartic u^4 + p·u^2 + q·u + r with t = u - b/4.
      const double b = q3 / q4, c = q2 / q4, d = q1 / q4, e = q0 / q4;
      const double p = c - 3 * b * b / 8;
      const double q = d - b * c / 2 + b * b * b / 8;
      const double r = e - b * d / 4 + b * b * c / 16 - 3 * b * b * b * b / 256;
      const double shift = -b / 4;
      auto addquad = [&](double qa, double qb, double qc) {
        double qr[2];
        const double dd = qb * qb - 4 * qa * qc;
        if (dd < -DISC) return;
        if (dd <= DISC) {
          qr[0] = -qb / (2 * qa);
          roots[k++] = qr[0] + shift;
          return;
        }
        const double s = std::sqrt(dd);
        qr[0] = (-qb - s) / (2 * qa);
        qr[1] = (-qb + s) / (2 * qa);
        roots[k++] = qr[0] + shift;
        if (std::fabs(qr[1] - qr[0]) > ZERO) roots[k++] = qr[1] + shift;
      };
      // Without a linear term the quartic is a quadratic in u^2: negative solutions have no real
      // u, and u = 0 is stored once.
      if (std::fabs(q) <= ZERO) {
        double s[2];
        const int ns = quadroots(1.0, p, r, s);
        for (int i = 0; i < ns; ++i) {
          if (s[i] < 0) continue;
          const double u = std::sqrt(s[i]);
          roots[k++] = -u + shift;
          if (u > ZERO) roots[k++] = u + shift;
        }
      } else {
        // A positive root m of the resolvent 8m^3 + 8p·m^2 + (2p^2 - 8r)·m - q^2 = 0 splits
        // the quartic into two quadratics.
        double mr[3];
        int nm = 0;
        nlcubicroots(8.0, 8 * p, 2 * p * p - 8 * r, -q * q, &nm, mr, work);
        double m = 0.0;
        // The largest root is taken because w = sqrt(2m) must be real and nonzero for the
        // divisions below.
        for (int i = 0; i < nm; ++i) m = std::max(m, mr[i]);
        if (m > 0) {
          const double w = std::sqrt(2 * m);
          addquad(1.0, -w, p / 2 + m + q / (2 * w));
          addquad(1.0, w, p / 2 + m - q / (2 * w));
        }
      }
    }
  }
  if (k > 2) std::sort(roots, roots + k);
  for (int i = 0; i < k; ++i) {
    if (roots[i] > lo && roots[i] < hi) {
      *t = roots[i];
      return;
    }
  }
}

// Tightens [*lower, *upper] to the values over [lo, hi] and never widens it. The extremes of the
// tail lie at the ends or at stationary points inside.
void nlpolyrange(const nlpoly *poly, double *lower, double *upper, workctr *work, double lo,
                 double hi) {
  if (poly == nullptr || poly->nstat < 0) return;
  const int n = poly->count;
  const double *c = poly->coefs;
  workcharge(work, 2.0 * n + poly->nstat);
  const tail T = tailof(n, c);
  double v = std::min(T.val(lo), T.val(hi));
  double u = std::max(T.val(lo), T.val(hi));
  for (int i = 0; i < poly->nstat; ++i) {
    const double p = poly->stat[i];
    // The 1e-7 margin may admit a point just outside the interval, which can only loosen the
    // bounds.
    if (p < lo - 1e-7 || p > hi + 1e-7) continue;
    if (poly->statkind[i] == -1) v = std::min(v, poly->statval[i]);
    if (poly->statkind[i] == 1) u = std::max(u, poly->statval[i]);
  }
  // Huge or NaN values give up before anything is written; the running bounds are local, so the
  // returns in the loop below also leave the outputs as they were.
  if (!(u <= 1e30) || !(v >= -1e30)) return;
  // Each monomial of degree five or more is bounded on its own and the bounds are added up, which
  // is valid but can be loose. On [-1, 2], -2x^5 gives E = 2 and F = -64, so [-64, 2]; x^6 spans 0
  // and gives [0, 64].
  for (int i = 0; i + 5 < n; ++i) {
    const double ci = c[i];
    if (ci == 0.0) continue;
    const int e = n - 1 - i;
    const double E = ci * std::pow(lo, e), F = ci * std::pow(hi, e);
    if (!(std::fabs(E) <= 1e30) || !(std::fabs(F) <= 1e30)) return;
    double tl, tu;
    if (e % 2 != 0) {
      tl = ci > 0 ? E : F;
      tu = ci > 0 ? F : E;
    } else if (lo >= 0 || hi <= 0) {
      tl = std::min(E, F);
      tu = std::max(E, F);
    } else if (ci > 0) {
      tl = 0;
      tu = std::max(E, F);
    } else {
      tl = std::min(E, F);
      tu = 0;
    }
    v += tl;
    u += tu;
  }
  *lower = std::max(*lower, v);
  *upper = std::min(*upper, u);
}

void nlpolycurv(const nlpoly *poly, int *cls, int force, workctr *work, double lo, double hi) {
  workcharge(work, 1.0);
  if (poly == nullptr || poly->count < 3) {
    *cls = NLC_LINEAR;
    return;
  }
  // The stored pieces describe the tail alone, so with higher terms present they count only when
  // force asks for the tail's class.
  if ((poly->count >= 6 && force == 0) || poly->ninfl < 0 || poly->curv == nullptr) {
    *cls = NLC_MIXED;
    return;
  }
  const double *p = poly->infl;
  const int32_t *cv = poly->curv;
  if (poly->ninfl == 0) {
    *cls = cv[0];
  } else if (poly->ninfl == 1) {
    *cls = hi <= p[0] ? cv[0] : lo >= p[0] ? cv[1] : NLC_MIXED;
  } else {
    // The interval must fit within one piece, though it may end on an inflection point. For x^4 -
    // 6x^2, [-0.5, 0.5] is concave while [0, 2] contains 1 and is mixed.
    if (hi <= p[0]) {
      *cls = cv[0];
    } else if (lo >= p[1]) {
      *cls = cv[2];
    } else if (p[0] <= lo && hi <= p[1]) {
      *cls = cv[1];
    } else {
      *cls = NLC_MIXED;
    }
  }
}

// Appends the line y = m·x + k at *count. An equality takes two rows, so the arrays need room for
// both: m = 2, k = 1 gives -2x + y <= 1 and 2x - y <= -1.
void nlapproxaddline(double m, double k, char sense, double *ax, double *ay, double *az,
                     double *rhs, int *count, workctr *work) {
  if (sense == '<' || sense == '=') {
    const int r = (*count)++;
    ax[r] = -m;
    ay[r] = 1.0;
    az[r] = 0.0;
    rhs[r] = k;
    workcharge(work, 4.0);
  }
  if (sense == '>' || sense == '=') {
    const int r = (*count)++;
    ax[r] = m;
    ay[r] = -1.0;
    az[r] = 0.0;
    rhs[r] = -k;
    workcharge(work, 4.0);
  }
}

// Extends rows first..last-1, which relax the tail, to the whole polynomial. An upper bound of the
// tail plus an upper bound of each higher monomial bounds the sum from above, and likewise from
// below.
void nlpolyaddmonomials(double lby, double uby, double lbx, double ubx, char sense, int len,
                        const double *coef, int first, int last, double *ax, double *ay,
                        double *az, double *rhs, workctr *work) {
  if (len < 6) return;
  for (int i = 0; i + 5 < len; ++i) {
    const double ci = coef[i];
    if (ci == 0.0) continue;
    const double e = len - 1 - i;
    double mx[NLAPPROX_MAXROWS], my[NLAPPROX_MAXROWS], mz[NLAPPROX_MAXROWS], mr[NLAPPROX_MAXROWS];
    for (int k = 0; k < NLAPPROX_MAXROWS; ++k) nlapproxneutral(&mx[k], &my[k], &mz[k], &mr[k]);
    int mcount = 0;
    nlapproxgeneral(NLF_POW, sense, mx, my, mz, mr, e, lby, uby, lbx, ubx, &mcount, work);
    workcharge(work, 8.0);
    int mup[NLAPPROX_MAXROWS], mlo[NLAPPROX_MAXROWS], nmup = 0, nmlo = 0;
    // Scaled by |c|, a row of x^e relaxes c·x^e from the same side for c > 0 and from the
    // other side for c < 0 (its ay negated).
    for (int k = 0; k < mcount; ++k) {
      if (mz[k] != 0.0) continue;
      // With c = -2 the row y <= 3x + 1, held as (-3, 1, 1), becomes (-6, -1, 2), that is c·y >=
      // -6x - 2.
      mx[k] *= std::fabs(ci);
      mr[k] *= std::fabs(ci);
      if (ci < 0) my[k] = -my[k];
      if (my[k] > 0) {
        mup[nmup++] = k;
      } else {
        mlo[nmlo++] = k;
      }
    }
    // Collected anew for each monomial, because the previous merge may have turned rows neutral
    // and those must stay out.
    int pup[NLAPPROX_MAXROWS], plo[NLAPPROX_MAXROWS], npup = 0, nplo = 0;
    for (int k = first; k < last; ++k) {
      if (az[k] != 0.0) continue;
      if (ay[k] > 0) {
        pup[npup++] = k;
      } else {
        plo[nplo++] = k;
      }
    }
    auto merge = [&](const int *prow, int np, const int *mrow, int nm) {
      if (np == 0) return;
      // A monomial without a row on this side has no bound to add, so the tail's rows alone would
      // not be valid for the sum and are neutralised.
      if (nm == 0) {
        for (int j = 0; j < np; ++j) {
          nlapproxneutral(&ax[prow[j]], &ay[prow[j]], &az[prow[j]], &rhs[prow[j]]);
        }
        return;
      }
      for (int j = 0; j < np; ++j) {
        // Any pairing of rows on the same side is valid. Equal counts are matched one to one;
        // otherwise the first monomial row serves all. ay is not added, since the row still
        // describes a single y.
        const int m = np == nm ? mrow[j] : mrow[0];
        ax[prow[j]] += mx[m];
        rhs[prow[j]] += mr[m];
      }
    };
    merge(pup, npup, mup, nmup);
    merge(plo, nplo, mlo, nmlo);
  }
}

}  // namespace zelvon
