// The piecewise-linear approximation of one function constraint y = f(x) in the working model:
// the settings that govern it, the fixed and linear cases, the reduction of periodic functions
// to one period through an integer period count, the point placement, the compression of
// points beyond y's bounds and the encoding; and the piece budget of a translation.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

#include "env/params/partable.h"
#include "model/store/mdladd.h"
#include "nonlinear/genconstr/gcpwl.h"
#include "nonlinear/genconstr/gcpwlint.h"
#include "presolve/core/prelimits.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

using std::numbers::pi;
constexpr double TWOPI = 2 * pi;
// Intervals wider than one period (with a little slack) are reduced to one period.
constexpr double SINPERIODWIDTH = 6.283235307179586;
// The slack here is only 1e-10, against 5e-5 for SIN and COS.
constexpr double TANPERIODWIDTH = 3.141592653689793;
// x intervals at most this wide count as a fixed x.
constexpr double FIXEDWIDTH = 2e-6;
// An interval end at most this far from a pole is moved to 1e-10 beside it.
constexpr double POLETOL = 1e-6;
// Point lists longer than this check the limits before they are encoded.
constexpr int64_t LONGLIST = 1000000;
// The largest number of points of one translation.
constexpr int64_t PIECELIMIT = 200000000;
// Smallest piece length and error used when a stored option is not positive.
constexpr double MINLEN = 1e-5;
constexpr double MINERROR = 1e-6;

// How one constraint is approximated.
struct pwlmode {
  // len matters only when equal is true, relative and error only when it is false; a negative
  // ratio puts equal-length points on the function itself.
  bool equal = false;  // equal lengths, else error-driven
  double len = 0.0;
  bool relative = false;
  double error = 0.0;
  double ratio = -1.0;
};

// A parameter of 0 is read as -2, which resolvemode turns into error-driven placement with a
// relative error.
int paramfuncpieces(const ZLVenv *env) {
  const int32_t p = env->par[P_FuncPieces].i;
  return p == 0 ? -2 : p;
}

double spanfor(int32_t kind, double width) {
  if (kind == PWLF_SIN) return std::min(width, TWOPI);
  if (kind == PWLF_TAN) return std::min(width, pi);
  return width;
}

// A nonzero funcpieces on the constraint governs together with the constraint's own length, error
// and ratio; 0 hands the whole choice to the parameters, so the two sources are not mixed. From 2
// upwards the value is a piece count, 1 means a given length, and negative values select
// error-driven placement.
pwlmode resolvemode(const ZLVenv *env, const gcfuncdef &c, const gcpwlshared &shared, double lbx,
                    double ubx) {
  pwlmode m;
  const int32_t fp = c.funcpieces;
  const int32_t par = paramfuncpieces(env);
  m.error = fp != 0 ? c.funcpieceerror : env->par[P_FuncPieceError].d;
  m.ratio = fp != 0 ? c.funcpieceratio : env->par[P_FuncPieceRatio].d;
  if (fp >= 2) {
    m.equal = true;
    // An EXP constraint with x in [0, 10] and funcpieces 5 gets pieces of length 2.
    m.len = std::max(MINLEN, spanfor(c.kind, ubx - lbx) / fp);
  } else if (fp == 1) {
    m.equal = true;
    m.len = c.funcpiecelength;
  } else if (fp == 0 && par >= 1) {
    m.equal = true;
    // This length spreads the parameter's pieces over several constraints, so pwlbudget must have
    // filled shared before any constraint is encoded.
    m.len = shared.piecelen;
  } else {
    // Only a governing value of -1 means absolute error; the other negative values mean relative
    // error.
    m.relative = !(fp == -1 || (fp == 0 && par == -1));
  }
  // The negated comparison also catches NaN, which a plain "less than" would let through.
  if (!(m.len >= MINLEN)) m.len = MINLEN;
  if (!(m.error >= MINERROR)) m.error = MINERROR;
  return m;
}

// True when a is, within 1e-10, a whole number not above 0. For a = -2 the difference is 0 and
// floor(-1.5) = -2 is below 1; a = -1.5 fails the first test with a difference of 0.5, and a = 2
// fails the second.
bool polearg(double a) { return a - std::floor(a + 1e-10) <= 1e-10 && std::floor(a + 0.5) < 1; }

}  // namespace

// Logs the message, stores it as the error and returns the code, so callers can return the result
// directly.
int gcpwlmaxvalerror(ZLVenv *env, prewmodel *w) {
  char text[160];
  std::snprintf(text, sizeof(text),
                "Function values beyond FuncMaxVal (%g) in PWL translation of a function "
                "constraint",
                env->par[P_FuncMaxVal].d);
  logmsg(env, "Error: %s\n", text);
  pwlerror(env, w, ZLV_ERROR_INVALID_ARGUMENT, text);
  return ZLV_ERROR_INVALID_ARGUMENT;
}

namespace {

// Bases that the function kinds do not define: refused rather than approximated.
int checkbase(ZLVenv *env, prewmodel *w, const gcfuncdef &c) {
  if (c.kind != PWLF_EXPA && c.kind != PWLF_LOGA) return 0;
  // An infinite or NaN base is refused along with the non-positive ones.
  if (std::isfinite(c.a) && c.a > 0) return 0;
  const char *text = c.kind == PWLF_EXPA
                         ? "non-positive base for exponential function not supported"
                         : "non-positive base for log function not supported";
  logmsg(env, "Error: %s\n", text);
  pwlerror(env, w, ZLV_ERROR_INVALID_ARGUMENT, text);
  return ZLV_ERROR_INVALID_ARGUMENT;
}

// y within [v1, v2] for a fixed x. Values beyond FuncMaxVal that y's bounds exclude are an
// error: those bounds may be the limits the translation put on y.
int boundy(ZLVenv *env, prewmodel *w, int32_t y, double v1, double v2, int32_t *infeasible) {
  const double lo = std::min(v1, v2);
  const double hi = std::max(v1, v2);
  const double maxval = env->par[P_FuncMaxVal].d;
  const double tol = env->par[P_FeasibilityTol].d;
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    return gcpwlmaxvalerror(env, w);
  }
  const bool excluded = lo > w->ub[y] + tol || hi < w->lb[y] - tol;
  // Both conditions are needed. With FuncMaxVal at 1e6 and y at most 100, a value of 5000 goes on
  // and shows up as infeasibility, while 1e7 is reported as an error; a value of 1e7 that y's
  // bounds admit is accepted.
  if (excluded && std::max(std::fabs(lo), std::fabs(hi)) > maxval) {
    return gcpwlmaxvalerror(env, w);
  }
  // A contradiction is reported through *infeasible, not through the return code, and the upper
  // bound is left alone once raising the lower one has failed.
  if (pwlraiselb(env, w, y, lo, infeasible)) pwllowerub(env, w, y, hi, infeasible);
  return 0;
}

// Runs of points beyond y's bounds shrink to their ends; at vertical jumps, values far beyond
// the bounds are clamped when the segment beyond the jump stays out of the bounds anyway.
void compress(const ZLVenv *env, const prewmodel *w, int32_t y, pwlvec<double> *xs,
              pwlvec<double> *ys) {
  const size_t n = xs->size();
  if (n <= 2) return;
  const double tol = env->par[P_FeasibilityTol].d;
  const double lb = w->lb[y];
  const double ub = w->ub[y];
  const double bandlo = lb - 3 * tol;
  const double bandhi = ub + 3 * tol;
  // The band is three tolerances wider than y's bounds on both sides, so a point just outside a
  // bound still counts as inside and is neither dropped nor clamped.
  const auto side = [&](double v) { return v < bandlo ? -1 : (v > bandhi ? 1 : 0); };
  size_t k = 1;
  // With ub = 10 and values 5, 20, 30, 40, 8 only 30 is dropped. 20 and 40 stay because the
  // segments that cross the bound start or end there, and moving them would change the curve
  // inside the bounds. Packing in place works because k never passes i, so the neighbours read
  // here still hold their original values.
  for (size_t i = 1; i + 1 < n; ++i) {
    const int s = side((*ys)[i]);
    if (s != 0 && side((*ys)[i - 1]) == s && side((*ys)[i + 1]) == s) continue;
    (*xs)[k] = (*xs)[i];
    (*ys)[k] = (*ys)[i];
    ++k;
  }
  (*xs)[k] = (*xs)[n - 1];
  (*ys)[k] = (*ys)[n - 1];
  xs->resize(k + 1);
  ys->resize(k + 1);
  const size_t m = xs->size();
  // The clamp value stays a little outside the bound: ub = 10 gives 10 + 0.001 + 0.01 = 10.011.
  const double wlo = lb - 0.001 - 0.001 * std::fabs(lb);
  const double whi = ub + 0.001 + 0.001 * std::fabs(ub);
  // far is the neighbour of point i on the side away from the jump. Point i may move only if that
  // neighbour lies beyond the same bound or does not exist; otherwise the segment between them
  // enters the bounds and its slope there would change.
  const auto clampat = [&](size_t i, ptrdiff_t far) {
    const int s = side((*ys)[i]);
    if (s == 0) return;
    // The range tests must come first, since far may be -1 or m.
    const bool farout = far < 0 || static_cast<size_t>(far) >= m || side((*ys)[far]) == s;
    if (!farout) return;
    if (s > 0 && (*ys)[i] > whi) (*ys)[i] = whi;
    if (s < 0 && (*ys)[i] < wlo) (*ys)[i] = wlo;
  };
  for (size_t i = 0; i + 1 < m; ++i) {
    // Two points closer than this in x form a vertical jump; the left one is checked against its
    // left neighbour, the right one against its right neighbour.
    if ((*xs)[i + 1] - (*xs)[i] >= 1e-6) continue;
    clampat(i, static_cast<ptrdiff_t>(i) - 1);
    clampat(i + 1, static_cast<ptrdiff_t>(i) + 2);
  }
}

// The columns are added without coefficients; the row that ties them to x follows separately.
int pendcolumns(ZLVenv *env, mdlpendcols *cols, int32_t k, const double *lb, const double *ub,
                const char *types) {
  return mdlpendaddcols(env, cols, k, 0, 0, nullptr, nullptr, nullptr, nullptr, lb, ub, types, 'C');
}

int pendonerow(ZLVenv *env, mdlpendrows *rows, int32_t nz, const int32_t *ind, const double *val,
               double rhs) {
  const double zero = env->par[P_ZELV_PAR_ZERO].d;
  int64_t small = 0;
  // Coefficients smaller in size than ZELV_PAR_ZERO are counted here because the row call takes
  // their number as an argument.
  for (int32_t i = 0; i < nz; ++i) small += std::fabs(val[i]) < zero ? 1 : 0;
  const int64_t beg[2] = {0, nz};
  const char sense = '=';
  return mdlpendaddrows(env, nullptr, rows, 1, nz, small, beg, ind, val, &sense, nullptr, &rhs);
}

int checklong(ZLVenv *env, prewmodel *w, size_t n) {
  if (n <= static_cast<size_t>(LONGLIST)) return 0;
  if (int rc = preprogress(env, w); rc != 0) return rc;
  return prechecklimits(env, w, nullptr);
}

// The order of the cases matters: base check, fixed x, constant and linear polynomials, then the
// finite-bounds check, the period reduction, placement, compression and encoding. Each early case
// returns without placing a point.
int encodefunc(ZLVenv *env, prewmodel *w, const gcfuncdef &c, const gcpwlshared &shared,
               mdlpendcols *cols, mdlpendrows *rows, mdlpendsos *sos, int32_t *infeasible) {
  if (int rc = checkbase(env, w, c); rc != 0) return rc;
  const pwlfunc f{c.kind, c.plen, c.p, c.a};
  const int32_t x = c.xvar;
  const int32_t y = c.yvar;
  const double inf = pwlinfbound(env, w);
  double lo = w->lb[x];
  double hi = w->ub[x];
  if (hi - lo <= FIXEDWIDTH) {
    // Equal or slightly crossed bounds are evaluated once at the midpoint; otherwise y is held
    // between the values at the two ends.
    if (lo >= hi) {
      const double v = f.val((lo + hi) / 2);
      return boundy(env, w, y, v, v, infeasible);
    }
    return boundy(env, w, y, f.val(lo), f.val(hi), infeasible);
  }
  if (c.kind == PWLF_POLY && c.plen == 1) return boundy(env, w, y, c.p[0], c.p[0], infeasible);
  // p holds the slope and then the constant: p = {3, 5} gives the row y - 3x = 5. When x and y are
  // the same column the two coefficients are merged into (1 - 3)x = 5, so that the row names the
  // column once.
  if (c.kind == PWLF_POLY && c.plen == 2) {
    int32_t ind[2] = {y, x};
    double val[2] = {1.0, -c.p[0]};
    int32_t nz = 2;
    if (x == y) {
      val[0] = 1.0 - c.p[0];
      nz = 1;
    }
    return pendonerow(env, rows, nz, ind, val, c.p[1]);
  }
  // This check comes after the constant and linear cases because those need no finite interval,
  // whereas point placement does.
  if (lo <= -inf || hi >= inf) {
    return gcpwlmaxvalerror(env, w);
  }
  // The mode is resolved from the full x interval, before the reduction below replaces lo and hi.
  const pwlmode mode = resolvemode(env, c, shared, lo, hi);
  int rc = 0;

  // One period of SIN, COS and TAN: x = period * k + t with an integer k.
  int32_t arg = x;
  double pole = std::numeric_limits<double>::quiet_NaN();
  const bool trig = c.kind == PWLF_SIN || c.kind == PWLF_COS;
  if ((trig && hi - lo > SINPERIODWIDTH) || (c.kind == PWLF_TAN && hi - lo > TANPERIODWIDTH)) {
    const double period = trig ? TWOPI : pi;
    // For SIN with x in [7, 20], kl = floor(7 / 6.283) = 1 and t0 = 0.717, so k runs from 1 to 3
    // and t from 0.717 to 7. Starting t at t0 rather than 0 lets k = kl begin exactly at lo.
    const double kl = std::floor(lo / period);
    const double t0 = lo - kl * period;
    const double clb[2] = {kl, t0};
    const double cub[2] = {std::floor(hi / period), t0 + period};
    const char types[2] = {'I', 'C'};
    // The index of the first new column counts the pending columns too, and has to be read before
    // the two columns are added.
    const int32_t base = w->ncols + cols->count;
    if ((rc = pendcolumns(env, cols, 2, clb, cub, types)) != 0) return rc;
    const int32_t ind[3] = {x, base, base + 1};
    const double val[3] = {1.0, -period, -1.0};
    // The row is x - period * k - t = 0; from here on the approximation runs over t in place of x.
    if ((rc = pendonerow(env, rows, 3, ind, val, 0.0)) != 0) return rc;
    arg = base + 1;
    lo = t0;
    hi = t0 + period;
    // t0 lies in [0, pi), so the interval holds pi/2 when t0 is at most pi/2 and 3pi/2 otherwise:
    // t0 = 2 gives [2, 5.14], which contains 4.71.
    if (c.kind == PWLF_TAN) pole = t0 <= pi / 2 ? pi / 2 : 3 * pi / 2;
  } else if (c.kind == PWLF_TAN) {
    // Finds the first pole at or above lo. For lo = 2 the first try is 1.57, which is below lo, so
    // the pole becomes 4.71. It may lie beyond hi, in which case the interval contains none.
    pole = std::floor(lo / pi) * pi + pi / 2;
    if (pole < lo) pole += pi;
  } else if (c.kind == PWLF_POW && polearg(c.a) && lo < 0 && hi > 0) {
    pole = 0.0;
  }
  if (!std::isnan(pole)) {
    // The end is moved off the pole so that the function is not evaluated at it or across it.
    if (pole - lo >= 0 && pole - lo <= POLETOL) lo = pole + 1e-10;
    if (hi - pole >= 0 && hi - pole <= POLETOL) hi = pole - 1e-10;
  }

  pwlvec<double> xs{envallocator<double>(env)};
  pwlvec<double> ys{envallocator<double>(env)};
  pwlsink sink;
  sink.vx = &xs;
  sink.vy = &ys;
  if (!mode.equal) {
    // Of the three placements only this one takes y's bounds and can fail; all of them deliver
    // their points through the same sink.
    rc = pwlerrplace(env, w, f, mode.relative, mode.ratio, mode.error, lo, hi, w->lb[y], w->ub[y],
                     &sink);
    if (rc != 0) return rc;
  } else if (mode.ratio < 0) {
    pwleqplace(f, lo, hi, mode.len, pole, &sink);
  } else {
    pwleqtangent(f, lo, hi, mode.len, mode.ratio, &sink);
  }
  if (xs.size() < 2) {
    // Nothing to place (an interval that the breaks leave empty): y within the end values.
    return boundy(env, w, y, f.val(lo), f.val(hi), infeasible);
  }
  if ((rc = checklong(env, w, xs.size())) != 0) return rc;
  // Compression has to run before the size check below: huge values beyond y's bounds may be
  // dropped or clamped here, and only the points that remain must stay below the infinity bound.
  compress(env, w, y, &xs, &ys);
  for (double v : ys) {
    if (!std::isfinite(v) || std::fabs(v) >= inf) {
      return gcpwlmaxvalerror(env, w);
    }
  }
  rc = gcencodepwl(env, w, arg, y, static_cast<int32_t>(xs.size()), xs.data(), lo, hi, ys.data(),
                   cols, rows, sos, nullptr, nullptr, infeasible);
  if (rc != 0) return rc;
  return checklong(env, w, xs.size());
}

}  // namespace

int pwlfuncencode(ZLVenv *env, prewmodel *w, const gcfuncdef &c, const gcpwlshared &shared,
                  mdlpendcols *cols, mdlpendrows *rows, mdlpendsos *sos, int32_t *infeasible) {
  try {
    return encodefunc(env, w, c, shared, cols, rows, sos, infeasible);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int pwlbudget(ZLVenv *env, prewmodel *w, const gcfuncdef *defs, int32_t ndefs, gcpwlshared *shared,
              int64_t *counts) {
  // Clearing all counts first leaves 0 for the definitions skipped below.
  if (counts != nullptr) std::fill(counts, counts + ndefs, 0);
  const int32_t par = paramfuncpieces(env);
  const double parratio = env->par[P_FuncPieceRatio].d;
  const double parlen = std::max(env->par[P_FuncPieceLength].d, MINLEN);
  const auto spanof = [&](const gcfuncdef &c) {
    const double width = w->ub[c.xvar] - w->lb[c.xvar];
    if (c.kind == PWLF_SIN || c.kind == PWLF_COS) return std::min(width, TWOPI);
    if (c.kind == PWLF_TAN) return std::min(width, pi);
    return width;
  };
  // Additional points that a ratio of 0 or more may need. For a polynomial the number is plen - 3,
  // the most roots its second derivative can have: a cubic has plen 4 and gets 1.
  const auto extras = [](const gcfuncdef &c) -> int64_t {
    if (c.kind == PWLF_SIN || c.kind == PWLF_COS || c.kind == PWLF_TAN) return 2;
    if (c.kind == PWLF_POLY) return std::max(c.plen - 3, 0);
    return 0;
  };
  // These are the constant and linear polynomials, which encodefunc handles without points.
  const auto skipped = [](const gcfuncdef &c) { return c.kind == PWLF_POLY && c.plen <= 2; };
  const auto pieces = [](double s, double len) -> int64_t {
    const double q = std::floor(s / len);
    // The cap is tested before the cast because a huge or infinite quotient does not fit an
    // integer; PIECELIMIT + 1 alone pushes the total over the limit. A span of 10 with length 3
    // gives 3 + 4 = 7.
    return q >= static_cast<double>(PIECELIMIT) ? PIECELIMIT + 1 : static_cast<int64_t>(q) + 4;
  };
  // The group that shares the parameter's piece count.
  double groupspan = 0;
  bool group = false;
  for (int32_t i = 0; i < ndefs; ++i) {
    // A parameter of 2 or more is one piece count for all these constraints together: spans of 6
    // and 4 with a parameter of 10 give a common length of 1.
    if (!skipped(defs[i]) && defs[i].funcpieces == 0 && par >= 2) {
      groupspan += spanof(defs[i]);
      group = true;
    }
  }
  // Without such a group the parameter's own length is used, and this is what reaches
  // shared->piecelen when the parameter is 1.
  double grouplen = parlen;
  if (group) grouplen = groupspan < MINLEN ? MINLEN : std::max(MINLEN, groupspan / par);
  int64_t total = 0;
  int64_t largest = 0;
  for (int32_t i = 0; i < ndefs; ++i) {
    const gcfuncdef &c = defs[i];
    if (skipped(c)) continue;
    const double s = spanof(c);
    const int32_t fp = c.funcpieces;
    int64_t n = 0;
    if (fp == 1) {
      n = pieces(s, std::max(c.funcpiecelength, MINLEN));
      if (c.funcpieceratio >= 0 || parratio >= 0) n += extras(c);
    } else if (fp >= 2) {
      n = int64_t{fp} + 4;
      if (c.funcpieceratio >= 0) n += extras(c);
    } else if (fp == 0 && par >= 2) {
      n = pieces(s, grouplen);
      if (parratio >= 0) n += extras(c);
    } else if (fp == 0 && par == 1) {
      n = pieces(s, parlen);
      if (parratio >= 0) n += extras(c);
    } else {
      // Error-driven placement has no formula for its number of points, so the placement itself is
      // run with an empty sink that only counts.
      const bool own = fp != 0;
      const int32_t governing = own ? fp : par;
      const double error =
          std::max(own ? c.funcpieceerror : env->par[P_FuncPieceError].d, MINERROR);
      const double ratio = own ? c.funcpieceratio : parratio;
      double lb = w->lb[c.xvar];
      double ub = w->ub[c.xvar];
      // The interval is moved into the first period as encodefunc does, so that the count is taken
      // over the same stretch: lb = 7 becomes 0.717.
      if ((c.kind == PWLF_SIN || c.kind == PWLF_COS) && ub - lb > SINPERIODWIDTH) {
        lb -= std::floor(lb / TWOPI) * TWOPI;
        ub = lb + TWOPI;
      } else if (c.kind == PWLF_TAN && ub - lb > TANPERIODWIDTH) {
        lb -= std::floor(lb / pi) * pi;
        ub = lb + pi;
      }
      const pwlfunc f{c.kind, c.plen, c.p, c.a};
      pwlsink sink;
      const int rc = pwlerrplace(env, w, f, governing != -1, ratio, error, lb, ub, w->lb[c.yvar],
                                 w->ub[c.yvar], &sink);
      if (rc != 0) return rc;
      n = sink.n + 4;
    }
    if (counts != nullptr) counts[i] = n;
    total += n;
    largest = std::max(largest, n);
    // Stopping here spares the remaining definitions a costly placement once the limit is already
    // exceeded.
    if (total > PIECELIMIT) break;
  }
  if (total > PIECELIMIT) {
    logmsg(env, "Error: exceeding piece limit %d for function PWL tanslation\n",
           static_cast<int>(PIECELIMIT));
    pwlerror(env, w, ZLV_ERROR_INVALID_ARGUMENT, "GC function PWL translation");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // The shared values are written only on success. The cast is exact because the largest count
  // cannot exceed the total, which is at most 200000000 here.
  shared->piecelen = grouplen;
  shared->maxpts = static_cast<int32_t>(largest);
  return 0;
}

}  // namespace zelvon
