// Approximation engines of function rows (see nlapproxeng.h).
#include "nonlinear/funcapprox/nlapproxeng.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlfuncrelax.h"
#include "nonlinear/funcapprox/nlpolyanal.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Relaxes a curve y = f(x) over a box by rows ax*x + ay*y + az*z <= rhs, appended at *row so that
// several builders can add to one set. The general engine first reduces a function to one it can
// treat, by swapping x and y or shifting the argument, then picks a builder by curvature class and
// finally maps the rows back. Sine, cosine and polynomials split the interval themselves but use
// the same tangent and secant helpers. Several constructions exist for one side only, and the
// other side comes from changing signs afterwards. Those passes leave a row alone when its az is
// not 0, as it is a neutral one.
constexpr double PI = std::numbers::pi;

// '=' maps to itself, so an equation keeps both its sides through a reversal.
char reversed(char sense) { return sense == '<' ? '>' : sense == '>' ? '<' : sense; }

// The residue of q modulo 4 in 0..3.
int mod4(double q) {
  // fmod keeps the sign of q, so negative quarter counts need the shift by 4: q = -1 gives -1,
  // then 3.
  double r = std::fmod(q, 4.0);
  if (r < 0) r += 4.0;
  return static_cast<int>(r);
}

}  // namespace

// Tangents are confined to the slope window [T1, T2], while the secant needs both ends inside the
// value window [D1, D2]. A wider interval gets no secant at all, because one between cut ends
// would not hold over the whole interval. The convex case also comes through here and negates the
// rows afterwards.
void nlapproxconcave(int kind, char sense, double *ax, double *ay, double *az, double *rhs,
                     int *row, workctr *work, double a, double lo, double hi, double h) {
  double D1, D2, T1, T2, H1, H2;
  nlapproxwindow(kind, &D1, &D2, &T1, &T2, &H1, &H2, work, a, lo, hi);
  if (!(H1 < hi && lo < H2)) return;
  if (sense != '>' && T2 - T1 > 1e-7) {
    nltangentfan(4, kind, 1, 0, nullptr, row, 1, 1, ax, ay, az, rhs, work, T1, T2, h, a);
  }
  if (sense != '<' && lo >= D1 && hi <= D2) {
    const int k = (*row)++;
    nlsecantrow(kind, -1, 0, nullptr, &ax[k], &ay[k], &az[k], &rhs[k], lo, hi, h, a);
    workcharge(work, 5.0);
  }
}

// For side +1 the upper envelope next to hi is the line from (hi, f(hi)) that touches the concave
// piece at t, and left of t it is f itself, which the tangents cover. For x^3 on [-3, 2] the line
// from (2, 8) touches at t = -1 with slope 3, and the tangents cover [-3, -1]. Side -1 is the
// mirror image with lo as the anchor.
void nlapproxinflect(int kind, int side, double *ax, double *ay, double *az, double *rhs,
                     int *row, workctr *work, double a, double lo, double hi, double h, double T,
                     double D) {
  const double anchor = side > 0 ? hi : lo;
  double t0 = side > 0 ? std::max({lo, -D, -hi}) : std::min({hi, -D, -lo});
  nltangentstart(kind, &t0, a, lo, hi);
  // The line starts from the function value at the anchor, so an anchor more than 1e-7 beyond the
  // value window gets no rows at all.
  if (!(side * (anchor - D) <= 1e-7)) return;
  double t = t0;
  if (nltangentthrough(kind, &t, t0, lo, hi, anchor, a) != 0) return;
  // The contact lies on the concave piece, across the inflection point from the anchor; a
  // solve that settled on the flat tail beside the anchor (where the gap vanishes numerically)
  // found none.
  if (side * t > 0) return;
  const int k = (*row)++;
  nlsecantrow(kind, 1, 0, nullptr, &ax[k], &ay[k], &az[k], &rhs[k], std::min(t, anchor),
              std::max(t, anchor), h, a);
  workcharge(work, 5.0);
  // The tangents stop at the slope-window end T. The bridging row is already the tangent at t, so
  // the flag for that end is 0 in both calls.
  const double E = side > 0 ? std::max(lo, T) : std::min(hi, T);
  if (side * (t - E) > 1e-7) {
    if (side > 0) {
      nltangentfan(3, kind, 1, 0, nullptr, row, 1, 0, ax, ay, az, rhs, work, E, t, h, a);
    } else {
      nltangentfan(3, kind, 1, 0, nullptr, row, 0, 1, ax, ay, az, rhs, work, t, E, h, a);
    }
  }
}

namespace {

// Class 3 of the general engine: the bridging construction on both sides, and the cap rows of
// LOGISTIC and TANH whose interval reaches beyond the value window.
void inflectrows(int kind, char sense, double *ax, double *ay, double *az, double *rhs, int *row,
                 workctr *work, double a, double lbx, double ubx, double h) {
  double D1, D2, T1, T2, H1, H2;
  nlapproxwindow(kind, &D1, &D2, &T1, &T2, &H1, &H2, work, a, lbx, ubx);
  if (!(H1 < ubx && lbx < H2)) return;
  // LOGISTIC and TANH are convex left of 0 and concave right of it; the other kinds are handled
  // the opposite way, like tan on its central branch.
  const int side = (kind == NLF_LOGISTIC || kind == NLF_TANH) ? -1 : 1;
  if (sense != '>') {
    nlapproxinflect(kind, side, ax, ay, az, rhs, row, work, a, lbx, ubx, h, side > 0 ? T1 : T2,
                    side > 0 ? D2 : D1);
  }
  if (sense != '<') {
    // With x' = -x and y' = -y the lower side of an odd function is an upper side.
    const int first = *row;
    // The mirrored interval is [-ubx, -lbx], so the window ends trade places and change sign. The
    // shift changes sign too, since -(x + h) = -x - h.
    nlapproxinflect(kind, side, ax, ay, az, rhs, row, work, a, -ubx, -lbx, -h,
                    side > 0 ? -T2 : -T1, side > 0 ? -D1 : -D2);
    // Putting x' = -x and y' = -y into a row flips both coefficients and leaves rhs. For LOGISTIC
    // y' is 1 - y, and moving its constant 1 to the right takes 1 off rhs.
    for (int k = first; k < *row; ++k) {
      if (az[k] != 0.0) continue;
      ax[k] = -ax[k];
      ay[k] = -ay[k];
      workcharge(work, 3.0);
      // The logistic function is odd about (0, 1/2): f(-x) = 1 - f(x).
      if (kind == NLF_LOGISTIC && ay[k] == -1.0) rhs[k] -= 1.0;
    }
  }
  if (kind == NLF_LOGISTIC || kind == NLF_TANH) {
    // This line joins (lbx, f(lbx)) to (0, 1) and stays above f, which never exceeds 1. For
    // LOGISTIC with lbx = -200, f is about 0 and the slope is (0 - 1) / -200 = 0.005.
    if (sense != '>' && lbx + 1e-7 < -100) {
      const double f = nlfuncval(kind, 0, nullptr, lbx, a);
      const double m = (f - 1.0) / lbx;
      const int k = (*row)++;
      nltangentrowslope(1, &ax[k], &ay[k], &az[k], &rhs[k], lbx, m, f, 0.0);
      workcharge(work, 5.0);
    }
    // The lower counterpart runs from (ubx, f(ubx)) to the function's lower limit at x = 0, which
    // is 0 for LOGISTIC and -1 for TANH; hence the two slope formulas.
    if (sense != '<' && ubx - 1e-7 > 100) {
      const double f = nlfuncval(kind, 0, nullptr, ubx, a);
      const double m = kind == NLF_LOGISTIC ? f / ubx : (f + 1.0) / ubx;
      const int k = (*row)++;
      nltangentrowslope(-1, &ax[k], &ay[k], &az[k], &rhs[k], ubx, m, f, 0.0);
      workcharge(work, 5.0);
    }
  }
}

// Class 4 of the general engine: the lower side of an even negative power across its pole.
void polerows(char sense, double *ax, double *ay, double *az, double *rhs, int *row,
              workctr *work, double a, double lbx, double ubx) {
  double anchor = 0.0, t0 = 0.0, t = 0.0;
  // The function rises to infinity at the pole, so a line from the anchor on one branch to a
  // contact on the other passes below it. Without a contact this class gets no row.
  if (nlpoletangent(sense, a, lbx, ubx, &anchor, &t0, &t) == 0) return;
  const int k = (*row)++;
  nlsecantrow(NLF_POW, -1, 0, nullptr, &ax[k], &ay[k], &az[k], &rhs[k], std::min(t, anchor),
              std::max(t, anchor), 0.0, a);
  workcharge(work, 5.0);
  if (std::fabs(t0 - t) > 1e-7) {
    nltangentfan(3, NLF_POW, -1, 0, nullptr, row, 0, 1, ax, ay, az, rhs, work, std::min(t0, t),
                 std::max(t0, t), 0.0, a);
  }
}

}  // namespace

// Once the switch on kind has run, a, lbx, ubx, fkind and fsense describe the reduced function
// rather than the caller's. known skips the classification where the rewriting already fixes the
// class, and first marks where this call's rows begin, so that the final swap leaves earlier rows
// alone.
void nlapproxgeneral(int kind, char sense, double *ax, double *ay, double *az, double *rhs,
                     double a, double lby, double uby, double lbx, double ubx, int *row,
                     workctr *work) {
  const int first = *row;
  int fkind = kind;
  char fsense = sense;
  double h = 0.0;
  bool inverse = false;
  int cls = NLC_NONE;
  bool known = false;
  switch (kind) {
    case NLF_EXP:
      a = std::numbers::e;
      break;
    case NLF_EXPA:
      if (std::fabs(a - 1.0) <= 1e-10) return;
      break;
    case NLF_LOG:
    case NLF_LOGA: {
      if (kind == NLF_LOGA && std::fabs(a - 1.0) <= 1e-10) return;
      // y (sense) log_a x is x (sense') a^y: the roles of x and y swap.
      const double base = kind == NLF_LOG ? std::numbers::e : a;
      fkind = kind == NLF_LOG ? NLF_EXP : NLF_EXPA;
      a = base;
      // With a base above 1, a^y increases, so y <= log_a x means x >= a^y. With a base below 1 it
      // decreases, y <= log_a x means x <= a^y, and the sense stays.
      if (base > 1.0) fsense = reversed(sense);
      inverse = true;
      lbx = lby;
      ubx = uby;
      cls = NLC_CONVEX;
      known = true;
      break;
    }
    case NLF_POW:
      // The 1e-10 inside floor lets an exponent a hair under an integer count as that integer. A
      // fractional exponent has no real value left of 0, so the interval is cut there.
      if (a - std::floor(a + 1e-10) > 1e-10) lbx = std::max(lbx, 0.0);
      if (a < 0) {
        // For a negative exponent an interval end at the pole is moved 1e-10 off it, towards the
        // side the interval lies on. An interval with 0 well inside keeps its ends and is left to
        // the classification.
        if (lbx >= -1e-10) lbx = std::max(lbx, 1e-10);
        if (ubx <= 1e-10) ubx = std::min(ubx, -1e-10);
      }
      if (lbx >= 0 && a > 1e-10 && a < 0.9999999999) {
        // y (sense) x^a is x (reversed sense) y^(1/a) with y >= 0.
        inverse = true;
        fsense = reversed(sense);
        // For example y <= x^0.5 becomes x >= y^2. The new argument is y, so its interval comes
        // from the y bounds, cut at 0 because the root is never negative.
        a = 1.0 / a;
        lbx = std::max(lby, 0.0);
        ubx = uby;
        cls = NLC_CONVEX;
        known = true;
      }
      break;
    case NLF_TAN: {
      // Moves the interval by whole periods so that lbx lands in [-pi/2, pi/2). For [3, 4], k is
      // floor(0.955 + 0.5) = 1, which gives about [-0.14, 0.86] with h = -pi, and the helpers use
      // h to write the rows in the unshifted x.
      const double k = std::floor(lbx / PI + 0.5);
      lbx -= k * PI;
      ubx -= k * PI;
      h = -k * PI;
      break;
    }
    default:
      break;
  }
  if (!known) nlcurvclass(nullptr, fkind, &cls, work, a, lby, uby, lbx, ubx);
  switch (cls) {
    case NLC_CONVEX: {
      const int from = *row;
      // A convex function has its tangents below and its secant above, the reverse of a concave
      // one, so the sense goes in reversed and all three entries are negated afterwards. For y >=
      // x^2 the tangent at 1 arrives as -2x + y <= -1 and becomes 2x - y <= 1.
      nlapproxconcave(fkind, reversed(fsense), ax, ay, az, rhs, row, work, a, lbx, ubx, h);
      for (int k = from; k < *row; ++k) {
        if (az[k] != 0.0) continue;
        ax[k] = -ax[k];
        ay[k] = -ay[k];
        rhs[k] = -rhs[k];
        workcharge(work, 4.0);
      }
      break;
    }
    case NLC_CONCAVE:
      nlapproxconcave(fkind, fsense, ax, ay, az, rhs, row, work, a, lbx, ubx, h);
      break;
    case NLC_INFLECT:
      inflectrows(fkind, fsense, ax, ay, az, rhs, row, work, a, lbx, ubx, h);
      break;
    case NLC_POWPOLE:
      if (fkind == NLF_POW) polerows(fsense, ax, ay, az, rhs, row, work, a, lbx, ubx);
      break;
    case NLC_LINEAR: {
      // Rows are written here only for x^1 and x^0, as y <= x or y <= 1 and their opposites;
      // another function classed as linear gets none.
      const bool identity =
          (fkind == NLF_POW || fkind == NLF_SIGNPOW) && std::fabs(a - 1.0) <= 1e-10;
      const bool one = fkind == NLF_POW && std::fabs(a) <= 1e-10;
      if (!identity && !one) break;
      if (fsense != '>') {
        const int k = (*row)++;
        ax[k] = identity ? -1.0 : 0.0;
        ay[k] = 1.0;
        az[k] = 0.0;
        rhs[k] = identity ? 0.0 : 1.0;
        workcharge(work, 4.0);
      }
      if (fsense != '<') {
        const int k = (*row)++;
        ax[k] = identity ? 1.0 : 0.0;
        ay[k] = -1.0;
        az[k] = 0.0;
        rhs[k] = identity ? 0.0 : -1.0;
        workcharge(work, 4.0);
      }
      break;
    }
    default:
      break;
  }
  if (inverse) {
    // Back from the rows in (y, x) to rows in (x, y), normalised to ay = +-1.
    for (int k = first; k < *row; ++k) {
      if (az[k] != 0.0) continue;
      // Example for y <= x^0.5: the tangent of x >= y^2 at y = 1 is 2y - x <= 1, stored with 2 in
      // ax and -1 in ay. Swapped and divided by 2 it reads -0.5x + y <= 0.5, the tangent of the
      // root at x = 1.
      std::swap(ax[k], ay[k]);
      const double s = std::fabs(ay[k]);
      // A row that hardly involves y cannot be scaled to ay = +-1. The tangent of y^2 at y = 0,
      // which says x >= 0, is such a row and stays as it is.
      if (s > 1e-10) {
        ax[k] /= s;
        ay[k] /= s;
        rhs[k] /= s;
      }
      workcharge(work, 5.0);
    }
  }
}

// Works in the shifted argument from L to U and tries four cases in turn: a single half wave, a
// tiny interval about a zero, an interval with a crest inside, and one without. A tangent solve
// that fails only drops the rows that depend on it.
void nlapproxsinupper(double *ax, double *ay, double *az, double *rhs, int *row, workctr *work,
                      double lby, double uby, double lbx, double ubx, double h) {
  if (ubx - lbx <= PI / 2 && uby - lby <= 1e-6) return;
  // Written as a negated test so that NaN bounds are refused along with infinite and huge ones,
  // for which the wave counts below would mean nothing.
  if (!(std::fabs(lbx) <= 1e10 && std::fabs(ubx) <= 1e10)) return;
  const double L = lbx + h, U = ubx + h;
  const double sL = std::sin(L), sU = std::sin(U);
  if (ubx - lbx <= PI) {
    // m and l are the half-wave numbers around the interval, with 1e-9 of slack for ends that sit
    // on a zero up to rounding. [0.5, 2.5] gives 0 and 1, an even half wave where the sine is
    // concave and gets tangents. [3.5, 6] gives 1 and 2, an odd one where it is convex and the
    // secant is the upper envelope.
    const double m = std::floor(L / PI + 1e-9);
    const double l = std::ceil(U / PI - 1e-9);
    if (l - m == 1.0) {
      workcharge(work, 4.0);
      const double smid = std::sin(0.5 * (L + U));
      // An end let in by the slack may lie just across the zero, which shows as a sign opposite to
      // the one at the midpoint.
      const bool exL = smid >= 0 ? sL < -1e-13 : sL > 1e-13;
      const bool exU = smid >= 0 ? sU < -1e-13 : sU > 1e-13;
      if (std::fmod(std::fabs(m), 2.0) == 0.0) {
        nltangentfan(4, NLF_SIN, 1, 0, nullptr, row, exL ? 0 : 1, exU ? 0 : 1, ax, ay, az, rhs,
                     work, L, U, h, 0.0);
      } else if (!exL && !exU) {
        const int k = (*row)++;
        nlsecantrow(NLF_SIN, 1, 0, nullptr, &ax[k], &ay[k], &az[k], &rhs[k], L, U, h, 0.0);
        workcharge(work, 5.0);
      } else {
        const double Lp = exL ? m * PI : L, Up = exU ? l * PI : U;
        const double mp = (sU - sL) / (Up - Lp);
        const int k = (*row)++;
        nltangentrowslope(1, &ax[k], &ay[k], &az[k], &rhs[k], Lp, mp, sL, h);
        workcharge(work, 11.0);
      }
      return;
    }
  }
  if (ubx - lbx <= 0.07 && std::fabs(sL) <= 0.035 && std::fabs(sU) <= 0.035) {
    // A narrow interval about a zero: |sin'| <= 1 bounds the sine by a line of slope +-1.
    const int k = (*row)++;
    // The line must start at the end it falls away from least: with slope 1 from L, sin x <= sin L
    // + (x - L) holds for every x right of L, and with slope -1 the same holds left of U.
    if (sU >= sL) {
      nltangentrowslope(1, &ax[k], &ay[k], &az[k], &rhs[k], L, 1.0, sL, h);
    } else {
      nltangentrowslope(1, &ax[k], &ay[k], &az[k], &rhs[k], U, -1.0, sU, h);
    }
    workcharge(work, 7.0);
    return;
  }
  const double q1 = std::ceil(2 * L / PI - 1e-10);
  const double q2 = std::floor(2 * U / PI + 1e-10);
  // P1 is the first crest at or after L and P2 the last at or before U, as crests sit at quarter
  // numbers of residue 1. For L = 2 and U = 9, q1 = 2 has residue 2, 2 ^ 1 = 3 and 2 + 3 = 5; q2 =
  // 5 stays 5. Both crests are 5 pi / 2, about 7.85.
  double P1 = (q1 + (mod4(q1) ^ 1)) * PI / 2;
  double P2 = (q2 - mod4(q2 - 1)) * PI / 2;
  // With no crest inside, clamping puts P1 at U and P2 at L, so the test P1 <= P2 below fails and
  // the last case takes over.
  P1 = std::clamp(P1, L, U);
  P2 = std::clamp(P2, L, U);
  if (P1 <= P2) {
    // Within a quarter wave before the crest the sine is concave and tangents are enough. Further
    // out L lies on or before a trough, so a line from L bridges it and touches the rise at t.
    if (P1 - L <= PI / 2) {
      nltangentfan(2, NLF_SIN, 1, 0, nullptr, row, 1, 0, ax, ay, az, rhs, work, L, P1, h, 0.0);
    } else {
      double t = P1;
      if (nltangentthrough(NLF_SIN, &t, P1, L, P1, L, 0.0) == 0) {
        const int k = (*row)++;
        nlsecantrow(NLF_SIN, 1, 0, nullptr, &ax[k], &ay[k], &az[k], &rhs[k], L, t, h, 0.0);
        workcharge(work, 5.0);
        if (P1 - t > 1e-7) {
          nltangentfan(1, NLF_SIN, 1, 0, nullptr, row, 0, 0, ax, ay, az, rhs, work, t, P1, h,
                       0.0);
        }
      }
    }
    if (U - P2 <= PI / 2) {
      nltangentfan(2, NLF_SIN, 1, 0, nullptr, row, 0, 1, ax, ay, az, rhs, work, P2, U, h, 0.0);
    } else {
      double t = P2;
      if (nltangentthrough(NLF_SIN, &t, P2, P2, U, U, 0.0) == 0) {
        const int k = (*row)++;
        nlsecantrow(NLF_SIN, 1, 0, nullptr, &ax[k], &ay[k], &az[k], &rhs[k], t, U, h, 0.0);
        workcharge(work, 5.0);
        if (t - P2 > 1e-7) {
          nltangentfan(1, NLF_SIN, 1, 0, nullptr, row, 0, 0, ax, ay, az, rhs, work, P2, t, h,
                       0.0);
        }
      }
    }
    return;
  }
  if (std::fabs(sL - sU) <= 1e-6) return;
  // Without a crest the curve can only dip between the ends. The line starts at the lower end G
  // and touches the concave part near the higher end H; if the contact is H itself, the row is the
  // plain secant and no tangents follow.
  const double H = sL > sU ? L : U, G = sL > sU ? U : L;
  double t = H;
  if (nltangentthrough(NLF_SIN, &t, H, L, U, G, 0.0) != 0) return;
  const int k = (*row)++;
  nlsecantrow(NLF_SIN, 1, 0, nullptr, &ax[k], &ay[k], &az[k], &rhs[k], std::min(G, t),
              std::max(G, t), h, 0.0);
  workcharge(work, 5.0);
  if (std::fabs(t - H) > 1e-7) {
    if (H < t) {
      nltangentfan(3, NLF_SIN, 1, 0, nullptr, row, 1, 0, ax, ay, az, rhs, work, H, t, h, 0.0);
    } else {
      nltangentfan(3, NLF_SIN, 1, 0, nullptr, row, 0, 1, ax, ay, az, rhs, work, t, H, h, 0.0);
    }
  }
}

namespace {

// Upper rows with shift hup, lower rows as upper rows of sin(x + hlo) = -sin(x + hup).
void sinrows(char sense, double *ax, double *ay, double *az, double *rhs, int *row,
             workctr *work, double lby, double uby, double lbx, double ubx, double hup,
             double hlo) {
  if (sense != '>') nlapproxsinupper(ax, ay, az, rhs, row, work, lby, uby, lbx, ubx, hup);
  if (sense != '<') {
    const int first = *row;
    // The variable bounded here is -y, so its bounds are -uby and -lby, and afterwards only ay has
    // to change sign.
    nlapproxsinupper(ax, ay, az, rhs, row, work, -uby, -lby, lbx, ubx, hlo);
    for (int k = first; k < *row; ++k) {
      if (az[k] != 0.0) continue;
      ay[k] = -ay[k];
      workcharge(work, 2.0);
    }
  }
}

}  // namespace

void nlapproxsin(char sense, double *ax, double *ay, double *az, double *rhs, int *row,
                 workctr *work, double lby, double uby, double lbx, double ubx) {
  sinrows(sense, ax, ay, az, rhs, row, work, lby, uby, lbx, ubx, 0.0, PI);
}

void nlapproxcos(char sense, double *ax, double *ay, double *az, double *rhs, int *row,
                 workctr *work, double lby, double uby, double lbx, double ubx) {
  // cos x is sin(x + pi/2) and -cos x is sin(x + 3 pi/2); the two shifts must stay pi apart for
  // sinrows.
  sinrows(sense, ax, ay, az, rhs, row, work, lby, uby, lbx, ubx, PI / 2, 4.71238898038469);
}

namespace {

// The tail of a polynomial as a POLY of five coefficients, and its rows.
struct polytail {
  // Highest degree first with the constant in c[4]; 2x^2 + 3 is {0, 0, 2, 0, 3}.
  double c[5] = {0, 0, 0, 0, 0};
  double f(double x) const { return nlfuncval(NLF_POLY, 5, c, x, 0.0); }
};

}  // namespace

// Only the part up to degree 4 is treated by its shape; higher monomials are worked into the
// finished rows at the end. Secants and anchors use the true bounds lbx and ubx, tangents the
// possibly narrower window [lo, hi]. Curvature code 1 stands for a concave piece, whose tangents
// are upper rows.
void nlapproxpoly(const nlpoly *poly, char sense, double *ax, double *ay, double *az,
                  double *rhs, double lby, double uby, double lbx, double ubx, int *row,
                  workctr *work) {
  workcharge(work, 5.0);
  int32_t len = 0;
  const double *coef = nullptr;
  nlpolyget(poly, &len, &coef);
  if (len <= 0) return;
  polytail T;
  for (int j = 0; j < 5 && j < len; ++j) T.c[4 - j] = coef[len - 1 - j];
  const double *tc = T.c;
  const bool up = sense != '>', down = sense != '<';
  if (len < 3) {
    nlapproxaddline(T.c[3], T.c[4], sense, ax, ay, az, rhs, row, work);
    workcharge(work, 2.0);
    return;
  }
  int32_t k = 0;
  const double *p = nullptr, *bitan = nullptr;
  const int32_t *curv = nullptr;
  nlpolyanaget(poly, nullptr, nullptr, nullptr, nullptr, &k, &p, &curv, &bitan);
  if (k < 0 || curv == nullptr) return;
  const int first = *row;
  workcharge(work, 10.0);
  int cls = NLC_MIXED;
  nlpolycurv(poly, &cls, 1, work, lbx, ubx);
  double M = 0.0;
  int K = 0;
  for (int j = 0; j <= 4; ++j) {
    const double cj = std::fabs(T.c[4 - j]);
    if (cj <= 1e-10) continue;
    M = std::max(M, cj);
    if (j >= 1) K = j;
  }
  workcharge(work, 6.0);
  double lo = lbx, hi = ubx;
  if (cls != NLC_LINEAR && K >= 2) {
    // R limits the tangent points so that K * M * R^(K-1), an estimate of the steepest slope, is
    // 1e6. For x^2, K = 2 and M = 1 give R = 500000. K = 1 would divide by zero in the exponent,
    // hence the K >= 2 test.
    const double R = std::pow(1.0 / (K * 1e-6 * M), 1.0 / (K - 1));
    lo = std::max(lbx, -R);
    hi = std::min(ubx, R);
  }
  if (hi - lo <= 1e-6) return;
  // Where the only inflection point is a double root of the second derivative the tail keeps
  // its curvature across it: treat it as the one class it has.
  int cL = -1, cR = -1;
  double pin = 0.0;
  if (cls == NLC_MIXED) {
    // curv[0] belongs to the piece left of p[0], curv[1] to the next and curv[2] to the one right
    // of p[1]; the tests on k come first because they guard the reads of p.
    const bool in0 = k >= 1 && lbx < p[0] && p[0] < ubx;
    const bool in1 = k == 2 && lbx < p[1] && p[1] < ubx;
    if (in0 && !in1) {
      pin = p[0];
      cL = curv[0];
      cR = curv[1];
    } else if (in1 && !in0) {
      pin = p[1];
      cL = curv[1];
      cR = curv[2];
    }
    if (cL >= 0 && cL == cR && cL != NLC_LINEAR) cls = cL;
  }
  auto secant = [&](int s, double p1, double p2) {
    const int r = (*row)++;
    nlsecantrow(NLF_POLY, s, 5, tc, &ax[r], &ay[r], &az[r], &rhs[r], p1, p2, 0.0, 0.0);
    workcharge(work, 5.0);
  };
  auto fan = [&](int count, int s, int inl, int inr, double p1, double p2) {
    nltangentfan(count, NLF_POLY, s, 5, tc, row, inl, inr, ax, ay, az, rhs, work, p1, p2, 0.0,
                 0.0);
  };
  auto contact = [&](double x0, double from, double to, double start) {
    double t = start;
    // Only the coefficients of degree 4, 3 and 2 are passed, as adding a straight line to a
    // function does not move the point where a tangent touches it.
    nlpolytangentpt(x0, from, to, T.c[0], T.c[1], T.c[2], &t, work);
    return t;
  };
  if (cls == NLC_CONVEX) {
    if (up) secant(1, lbx, ubx);
    if (down) fan(4, -1, 1, 1, lo, hi);
  } else if (cls == NLC_CONCAVE) {
    if (up) fan(4, 1, 1, 1, lo, hi);
    if (down) secant(-1, lbx, ubx);
  } else if (cls == NLC_LINEAR) {
    nlapproxaddline(T.c[3], T.c[4], sense, ax, ay, az, rhs, row, work);
    workcharge(work, 2.0);
  } else if (cL >= 0) {
    // One inflection point inside: a bridge from the far end to the piece of the wanted
    // curvature, and tangents on that piece.
    auto rightanchor = [&](int s) {
      // The anchor value is needed at the true bound, so a window that cuts off ubx rules this
      // construction out. leftanchor does the same for lbx.
      if (!(ubx <= hi)) return;
      const double t = contact(ubx, lbx, pin, lbx);
      secant(s, t, ubx);
      if (t - lo > 1e-7) fan(3, s, 1, 0, lo, t);
    };
    auto leftanchor = [&](int s) {
      if (!(lo <= lbx)) return;
      const double t = contact(lbx, pin, ubx, ubx);
      secant(s, lbx, t);
      if (hi - t > 1e-7) fan(3, s, 0, 1, t, hi);
    };
    // The contact must lie on the piece whose curvature suits the side, so the anchor is the
    // opposite end. x^3 on [-3, 2] takes its upper line from 2 with contact -1 and its lower line
    // from -3 with contact 1.5.
    if (cL == 1 && up) rightanchor(1);
    if (cL == 0 && cR == 1 && down) rightanchor(-1);
    if (cL == 0 && cR == 1 && up) leftanchor(1);
    if (cL == 1 && down) leftanchor(-1);
  } else if (k == 2 && lbx < p[0] && p[1] < ubx) {
    const double p0 = p[0], p1 = p[1];
    const int outer = curv[0];
    const int so = outer == 1 ? 1 : -1;
    const bool outerwanted = so > 0 ? up : down;
    if (outerwanted) {
      const double b0 = bitan[0], b1 = bitan[1];
      // One line touching both outer pieces spans the middle, and the wider remainder gets two
      // tangents, the other one. For x^4 - 2x^2 on [-2, 3] the contacts are -1 and 1, the row is y
      // >= -1, and the remainders of length 1 and 2 get one and two tangents.
      if (b0 != 1e101 && b1 != 1e101 && b0 >= lbx && b1 <= ubx) {
        const double f0 = T.f(b0), f1 = T.f(b1);
        const int r = (*row)++;
        nltangentrowslope(so, &ax[r], &ay[r], &az[r], &rhs[r], b0, (f1 - f0) / (b1 - b0), f0,
                          0.0);
        workcharge(work, 5.0);
        const double left = b0 - lo, right = hi - b1;
        const int nleft = right >= left ? 1 : 2, nright = right >= left ? 2 : 1;
        if (left > 1e-7) fan(nleft, so, 1, 0, lo, b0);
        if (right > 1e-7) fan(nright, so, 0, 1, b1, hi);
      } else if (b0 >= lbx) {
        // The bitangent does not fit the box here, so a line from ubx touches the left outer piece
        // instead; the last branch mirrors this from lbx.
        const double t = contact(ubx, lbx, p0, lbx);
        secant(so, t, ubx);
        if (t - lo > 1e-7) fan(3, so, 1, 0, lo, t);
      } else {
        const double t = contact(lbx, p1, ubx, ubx);
        secant(so, lbx, t);
        if (hi - t > 1e-7) fan(3, so, 0, 1, t, hi);
      }
    }
    const int sm = curv[1] == 1 ? 1 : -1;
    const bool middlewanted = sm > 0 ? up : down;
    if (middlewanted && lo <= lbx && ubx <= hi) {
      const double fl = T.f(lbx), fu = T.f(ubx);
      const double t1 = contact(lbx, p0, p1, p1);
      // Extends the line from lbx through its contact t1 up to ubx. If it ends on the inner side
      // of f(ubx), one secant over the whole box is the envelope. Otherwise the middle piece
      // sticks out and gets a bridge on each side: for x^4 - 2x^2 on [-1.2, 1.2] the line touches
      // near -0.19 and reaches about 0.94, above f(1.2) = -0.81.
      const double reach = fl + (T.f(t1) - fl) / (t1 - lbx) * (ubx - lbx);
      if ((sm > 0 && reach <= fu) || (sm < 0 && reach >= fu)) {
        secant(sm, lbx, ubx);
      } else {
        const double t2 = contact(ubx, p0, p1, p0);
        secant(sm, lbx, t1);
        secant(sm, t2, ubx);
        if (t2 - t1 > 1e-7) fan(2, sm, 0, 0, t1, t2);
      }
    }
  }
  // A tail of five coefficients holds everything up to len 5. From 6 on the rows cover only the
  // tail until the remaining monomials are added, which is why all rows since first go through
  // this step.
  if (len >= 6) {
    nlpolyaddmonomials(lby, uby, lbx, ubx, sense, len, coef, first, *row, ax, ay, az, rhs, work);
    for (int r = first; r < *row; ++r) {
      if (std::fabs(ax[r]) <= 1e-13) ax[r] = 0.0;
      workcharge(work, 1.0);
    }
  }
}

}  // namespace zelvon
