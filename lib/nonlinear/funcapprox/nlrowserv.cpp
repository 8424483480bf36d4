// Questions about nonlinear rows at a point or over a box (see nlrowserv.h).
#include "nonlinear/funcapprox/nlrowserv.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "env/params/params.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlfuncprop.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlpolyanal.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Evaluates nonlinear rows at a point, propagates and tests them over a box, and proposes points
// at which to branch on an argument column. Most routines unpack the row with readrow and hand the
// fields to the function helpers; rows of type 6 carry an expression instead of one argument
// column and are skipped or handled apart. nlrowcolindex builds the column-to-row lists that
// nlrowclampdomain and nlrowbranchpoint walk, so it has to run before them. Two special values
// travel through the violation routines: NLROW_NOVALUE for a measure that could not be taken, and
// 1e100 for a row that cannot hold.
constexpr double PI = std::numbers::pi;

// The function of a row: its type, payload and the two columns.
struct rowfunc {
  int type = 0;
  char sense = '=';
  // Column of y, the side the sense applies to.
  int32_t res = -1;
  // Column of x; expression rows do not use it here.
  int32_t arg = -1;
  // Parameter of the function: the base for EXPA and LOGA, the exponent for POW and SIGNPOW.
  double a = 0.0;
  int n = 0;
  // Polynomial coefficients, highest power first, n of them. The array is borrowed from the row
  // and must not be freed.
  const double *coef = nullptr;
};

rowfunc readrow(const nlrow *row) {
  rowfunc f;
  int32_t type = 0;
  char sense = '=';
  int32_t res = -1, arg = -1;
  double a = 0.0;
  int32_t n = 0;
  const double *coef = nullptr;
  nlrowget(row, &type, &sense, &res, &arg, &a, &n, &coef);
  f.type = type;
  f.sense = sense;
  f.res = res;
  f.arg = arg;
  f.a = a;
  f.n = n;
  f.coef = coef;
  return f;
}

void charge(workctr *work, double units) {
  // Callers without a work counter pass null, and the charge is then dropped.
  if (work != nullptr) workadd(work, units * work->rate);
}

// The domain guards shared by the value and violation routines: false when x lies outside the
// domain of f.
bool indomain(const rowfunc &f, double x) {
  switch (f.type) {
    case NLF_LOG:
    case NLF_LOGA:
      // The small slack admits an argument that rounding has pushed just below 0, such as -5e-11.
      return x > -1e-10;
    case NLF_POW:
      // Tests for a fractional exponent: 2.5 leaves 0.5 and restricts x, whereas 3 - 1e-11 is
      // lifted to 3 by the slack and counts as an integer, which accepts any x. Negative
      // fractional exponents get the tighter limit.
      if (f.a - std::floor(f.a + 1e-10) > 1e-10) return f.a >= 0.0 ? x >= -1e-6 : x >= -1e-10;
      return true;
    case NLF_SIGNPOW:
      // This depends on the exponent alone: below 1 the row has no valid argument at all.
      return f.a >= 1.0;
    default:
      return true;
  }
}

// The polynomial range over [lo, hi] when it can be bounded, with the analysis of the row's
// polynomial (when it has one) narrowing it further.
void polyrange(const nlrow *row, const rowfunc &f, double lo, double hi, double *ylo,
               double *yhi) {
  *ylo = nlpolymin(f.n, f.coef, 1.0, lo, hi);
  *yhi = -nlpolymin(f.n, f.coef, -1.0, lo, hi);
  // The maximum above is the negated minimum of -p. These bounds need no analysis; nlpolyrange
  // then only tightens them.
  if (const nlpoly *p = nlrowpoly(row); p != nullptr) nlpolyrange(p, ylo, yhi, nullptr, lo, hi);
}

// The inflection points of the row's polynomial: those of its analysis; without one, the root
// of the second derivative of a cubic (none for other degrees).
int polyinflections(const nlrow *row, const rowfunc &f, double *pts) {
  // ninfl is -1 while the polynomial is not analysed, so 0 here means analysed and without
  // inflection points.
  if (const nlpoly *p = nlrowpoly(row); p != nullptr && p->ninfl >= 0) {
    for (int i = 0; i < p->ninfl; ++i) pts[i] = p->infl[i];
    return p->ninfl;
  }
  if (f.n != 4) return 0;
  // p = c0 x^3 + c1 x^2 + c2 x + c3: p'' = 6 c0 x + 2 c1.
  if (f.coef[0] == 0.0) return 0;
  // For x^3 - 6 x^2 this gives 6 / 3 = 2, where p'' = 6x - 12 vanishes.
  pts[0] = -f.coef[1] / (3.0 * f.coef[0]);
  return 1;
}

// Powers with slope magnitude c: x with a x^(a - 1) = c.
double slopeat(double a, double c) { return std::pow(c / a, 1.0 / (a - 1.0)); }

}  // namespace

// Returns 1 when the box alone guarantees the row, so that it could be dropped. y <= f(x) needs
// the upper bound of y at or under the smallest f, y >= f(x) needs the lower bound of y at or over
// the largest, and '=' needs both.
int nlrowimplied(ZLVenv *env, const nlrow *row, const double *lb, const double *ub,
                 workctr *work) {
  const rowfunc f = readrow(row);
  // Expression rows are not analysed here, and "not implied" is the answer that keeps them.
  if (f.type == 6) return 0;
  charge(work, 4.0);
  const double tol = env->par[P_FeasibilityTol].d;
  const double lx = lb[f.arg], ux = ub[f.arg];
  const double ly = lb[f.res], uy = ub[f.res];
  const bool wantlow = f.sense == '<' || f.sense == '=';
  const bool wantup = f.sense == '>' || f.sense == '=';
  // The argument is practically fixed, so one evaluation at the midpoint replaces the range
  // computation.
  if (ux - lx <= 1e-10) {
    const double v = nlfuncval(f.type, f.n, f.coef, 0.5 * (lx + ux), f.a);
    const bool below = uy - v <= tol;
    const bool above = ly - v >= -tol;
    return ((!wantlow || below) && (!wantup || above)) ? 1 : 0;
  }
  // The image of f over the argument's box, from propagation with an open result interval.
  auto image = [&](double *lo, double *hi) {
    // Starting from [ly, uy] would clip the image with the very bounds under test. The x bounds
    // are copies because propagation may tighten them.
    double ylo = -1e30, yhi = 1e30, xlo = lx, xhi = ux;
    int inf = 0;
    nlfuncpropbnds(env, f.type, f.n, f.coef, &xlo, &xhi, f.a, &ylo, &yhi, &inf, 1, 1);
    if (inf == 0 && f.type == NLF_POLY) {
      double plo = 0.0, phi = 0.0;
      polyrange(row, f, lx, ux, &plo, &phi);
      // Both intervals contain the image, so their intersection does as well.
      ylo = std::max(ylo, plo);
      yhi = std::min(yhi, phi);
    }
    *lo = ylo;
    *hi = yhi;
    return inf;
  };
  if (wantlow) {
    double L = 0.0, U = 0.0;
    // No image at all (the argument's box lies outside the domain of f): the row can never
    // hold, so it is not implied; dropping it would turn an infeasible model feasible.
    if (image(&L, &U) != 0) return 0;
    // An infinite bound must not cancel: with uy = -1e30 and L = -1e30 the difference would be 0
    // and the row would look implied. With -1e100 it is huge.
    if (L <= -1e30) L = -1e100;
    // The negated comparison also rejects a NaN difference.
    if (!(uy - L <= tol)) return 0;
  }
  if (wantup) {
    double L = 0.0, U = 0.0;
    if (image(&L, &U) != 0) return 0;
    // Mirror of the lower case, for ly = 1e30 against U = 1e30.
    if (U >= 1e30) U = 1e100;
    if (!(ly - U >= -tol)) return 0;
  }
  return 1;
}

// Signed distance f(x) - y: positive when the point lies under the curve. The sense plays no part.
double nlrowfuncat(const nlrow *row, double y, double x) {
  const rowfunc f = readrow(row);
  if (!indomain(f, x)) return 1e100;
  return nlfuncval(f.type, f.n, f.coef, x, f.a) - y;
}

void nlrowallviol(int32_t count, nlrow *const *rows, const double *point, double *out,
                  workctr *work) {
  for (int32_t i = 0; i < count; ++i) {
    const rowfunc f = readrow(rows[i]);
    // Stores the signed value of nlrowfuncat, not a violation by sense; expression rows get 0.
    out[i] = f.type == 6 ? 0.0 : nlrowfuncat(rows[i], point[f.res], point[f.arg]);
  }
  charge(work, 4.0 * count);
}

double nlrowviol(const nlrow *row, const double *point) {
  const rowfunc f = readrow(row);
  const double x = point[f.arg], y = point[f.res];
  // A missing value and an argument outside the domain give the same result; nlrowmaxviolrows
  // tells them apart afterwards.
  if (x == NLROW_NOVALUE || y == NLROW_NOVALUE || !indomain(f, x)) return NLROW_NOVALUE;
  return nlfuncviol(f.type, f.sense, f.n, f.coef, x, y, f.a);
}

double nlrowdeviation(const nlrow *row, const double *point) {
  const rowfunc f = readrow(row);
  const double x = point[f.arg], y = point[f.res];
  // Same guards as nlrowviol; only the measure taken by the helper below differs.
  if (x == NLROW_NOVALUE || y == NLROW_NOVALUE || !indomain(f, x)) return NLROW_NOVALUE;
  return nlfuncviolv(f.type, f.sense, f.n, f.coef, x, y, f.a);
}

int nlrowexprviol(ZLVenv *env, const nlrow *row, const double *point, double *out) {
  const rowfunc f = readrow(row);
  double e = 0.0;
  const int rc = nlexpreval(env, nlrowexpr(row), point, &e);
  if (rc != 0) return rc;
  // NaN compares false with everything, so v > best in a maximum search would pass over it. The
  // large value makes the row count as violated.
  if (std::isnan(e)) {
    *out = 1e100;
  } else if (f.sense == '<') {
    *out = std::max(e, 0.0);
  } else if (f.sense == '>') {
    *out = std::max(-e, 0.0);
  } else {
    *out = std::fabs(e);
  }
  return 0;
}

int nlrownlviol(ZLVenv *env, const nlrow *row, const double *point, double *out) {
  const rowfunc f = readrow(row);
  double v = 0.0;
  const int rc = nlexpreval(env, nlrowexpr(row), point, &v);
  if (rc != 0) return rc;
  const double y = point[f.res];
  if (v == NLROW_NOVALUE || y == NLROW_NOVALUE) {
    *out = NLROW_NOVALUE;
    return 0;
  }
  // The expression is the right-hand side here: y = 4 against v = 1 violates '<' and '=' by 3 and
  // satisfies '>'.
  const double e = y - v;
  if (std::isnan(e)) {
    *out = 1e100;
  } else if (f.sense == '<') {
    *out = std::max(e, 0.0);
  } else if (f.sense == '>') {
    *out = std::max(-e, 0.0);
  } else {
    *out = std::fabs(e);
  }
  return 0;
}

// Continues from the incoming *h, and each step feeds the next, so the order of the rows affects
// the result.
void nlrechash(int32_t count, nlrow *const *rows, uint64_t *h) {
  uint64_t v = *h;
  for (int32_t i = 0; i < count; ++i) {
    const nlrow *row = rows[i];
    const rowfunc f = readrow(row);
    v = nlhashint(v, f.type);
    // The cast fixes the signedness of the character, which for plain char depends on the
    // platform.
    v = nlhashint(v, static_cast<signed char>(nlrowsense(row)));
    v = nlhashint(v, static_cast<signed char>(nlrowsense2(row)));
    v = nlhashint(v, f.res);
    v = nlhashint(v, f.arg);
    if (f.type == 6) {
      if (const nlexpr *e = nlrowexpr(row); e != nullptr) nlexprhash(e, &v);
    } else if (f.type == NLF_POLY) {
      // Hashing the length first separates the coefficients from the data of the next row.
      v = nlhashint(v, f.n);
      for (int32_t k = 0; k < f.n; ++k) v = nlhashdouble(v, f.coef[k]);
    } else if (f.type == NLF_EXPA || f.type == NLF_LOGA || f.type == NLF_POW ||
               f.type == NLF_SIGNPOW) {
      // The parameter is hashed just for the types whose function depends on it.
      v = nlhashdouble(v, f.a);
    }
  }
  *h = v;
}

int nlrowmaxviolrows(ZLVenv *env, int32_t count, nlrow *const *rows, const double *point,
                     double *max, int32_t *index) {
  double best = 0.0;
  int32_t at = -1;
  for (int32_t i = 0; i < count; ++i) {
    double v = 0.0;
    if (nlrowtype(rows[i]) == 6) {
      const int rc = nlrownlviol(env, rows[i], point, &v);
      // An evaluation error returns before *max and *index are written.
      if (rc != 0) return rc;
    } else {
      v = nlrowviol(rows[i], point);
      // Both values present but the argument outside the function's domain: the row cannot
      // hold there, so it counts as violated (a point with log(x) = y at x < 0 is no solution).
      // Only a missing value is passed over.
      if (v == NLROW_NOVALUE) {
        const rowfunc f = readrow(rows[i]);
        if (point[f.arg] != NLROW_NOVALUE && point[f.res] != NLROW_NOVALUE) v = 1e100;
      }
    }
    if (v == NLROW_NOVALUE) continue;
    // The strict comparison keeps the first of equal violations. If no row exceeds 0, the maximum
    // stays 0 and the index -1.
    if (v > best) {
      best = v;
      at = i;
    }
  }
  *max = best;
  if (index != nullptr) *index = at;
  return 0;
}

int nlrowmaxviol(ZLVmodel *model, const double *point, double *max, int32_t *index) {
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(model, &count);
  return nlrowmaxviolrows(model->env, count, rows, point, max, index);
}

// Tightens the four bounds in place. With *infeasible set they may be partly updated and should
// not be used.
void nlrowprop(ZLVenv *env, const nlrow *row, const char *types, double *ly, double *uy,
               double *lx, double *ux, int *infeasible, workctr *) {
  const rowfunc f = readrow(row);
  *infeasible = 0;
  if (f.type == 6) return;
  if (f.sense == '=') {
    nlfuncpropbnds(env, f.type, f.n, f.coef, lx, ux, f.a, ly, uy, infeasible, 1, 1);
  } else {
    // An inequality bounds y from one side only: y <= f(x) needs f(x) >= lower(y) somewhere and
    // caps y by the largest value of f; y >= f(x) the mirror. The other side of y stays, so a
    // point below (above) the curve is never cut off.
    const bool below = f.sense == '<';
    // For y <= x^2 with x in [-2, 1] and y in [0, 10], propagation starts from [0, 1e30]. If it
    // caps yu at 4, the upper bound of y drops from 10 to 4 and the lower bound stays 0.
    double yl = below ? *ly : -1e30, yu = below ? 1e30 : *uy;
    nlfuncpropbnds(env, f.type, f.n, f.coef, lx, ux, f.a, &yl, &yu, infeasible, 1, 1);
    if (*infeasible != 0) return;
    if (below) {
      *uy = std::min(*uy, yu);
    } else {
      *ly = std::max(*ly, yl);
    }
  }
  if (*infeasible != 0) return;
  const double tol = env->par[P_FeasibilityTol].d;
  if (types != nullptr) {
    const double ift = env->par[P_IntFeasTol].d;
    auto round = [&](char t, double *lo, double *hi) {
      // Continuous and semi-continuous columns may take fractional values, so their bounds are not
      // rounded.
      if (t == 'C' || t == 'S') return;
      *lo = std::ceil(*lo - ift);
      *hi = std::floor(*hi + ift);
      // Bounds [0.3, 0.8] round to [1, 0]; the width of -1 shows that no integer fits.
      if (*hi - *lo < -tol) *infeasible = 1;
    };
    round(types[f.res], ly, uy);
    round(types[f.arg], lx, ux);
    if (*infeasible != 0) return;
  }
  if (f.type == NLF_POLY) {
    double plo = 0.0, phi = 0.0;
    // Runs after propagation and rounding, so the range is taken over the already tightened x box.
    polyrange(row, f, *lx, *ux, &plo, &phi);
    // The sense decides which side may move: y <= p(x) says nothing about the lower bound of y,
    // and y >= p(x) nothing about the upper. Infinite ranges are ignored.
    if (f.sense != '<' && plo > -1e30 && plo > *ly) *ly = plo;
    if (f.sense != '>' && phi < 1e30 && phi < *uy) *uy = phi;
    if (*uy - *ly < -tol) *infeasible = 1;
  }
}

int nlrowboundsok(ZLVenv *env, const nlrow *row, const double *lb, const double *ub,
                  workctr *work) {
  const rowfunc f = readrow(row);
  charge(work, 4.0);
  if (f.type == 6) return 1;
  // Works on copies, so the caller's bounds stay as they are; the null types below switch off the
  // integer rounding.
  double ly = lb[f.res], uy = ub[f.res], lx = lb[f.arg], ux = ub[f.arg];
  int inf = 0;
  nlrowprop(env, row, nullptr, &ly, &uy, &lx, &ux, &inf, nullptr);
  return inf == 0 ? 1 : 0;
}

// Builds two compressed lists, rows by result column and rows by argument column; rows of column j
// sit at positions beg[j] to beg[j+1]-1. The caller owns the four arrays, and after a failure all
// four are null. An expression row appears once per occurrence of a column, so duplicates are
// possible.
int nlrowcolindex(ZLVenv *env, int32_t ncols, int32_t count, nlrow *const *rows,
                  int32_t **resbeg, int32_t **resrows, int32_t **argbeg, int32_t **argrows) {
  *resbeg = *resrows = *argbeg = *argrows = nullptr;
  const size_t nb = static_cast<size_t>(ncols) + 1;
  int32_t *rb = static_cast<int32_t *>(envcalloc(env, nb, sizeof(int32_t)));
  int32_t *ab = static_cast<int32_t *>(envcalloc(env, nb, sizeof(int32_t)));
  int32_t *rr = count > 0 ? static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * count))
                          : nullptr;
  auto fail = [&]() {
    envfree(env, rb);
    envfree(env, ab);
    envfree(env, rr);
    return ZLV_ERROR_OUT_OF_MEMORY;
  };
  if (rb == nullptr || ab == nullptr || (count > 0 && rr == nullptr)) return fail();
  // Visits the argument columns of row i.
  auto eachargument = [&](int32_t i, auto &&visit) {
    const nlexpr *e = nlrowexpr(rows[i]);
    if (nlrowtype(rows[i]) == 6) {
      if (e == nullptr) return;
      for (int32_t k = 0; k < e->nnodes; ++k) {
        if (e->opcode[k] == NLOP_VARIABLE) visit(nlexprcol(e->data[k]));
      }
    } else {
      visit(nlrowargvar(rows[i]));
    }
  };
  int64_t nargs = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Counts go one slot to the right so that the running sum yields begins. Result columns 2, 0,
    // 2 with three columns give counts 0, 1, 0, 2 and begins 0, 1, 1, 3.
    ++rb[nlrowresvar(rows[i]) + 1];
    eachargument(i, [&](int32_t j) {
      ++ab[j + 1];
      ++nargs;
    });
  }
  for (int32_t j = 0; j < ncols; ++j) {
    rb[j + 1] += rb[j];
    ab[j + 1] += ab[j];
  }
  int32_t *ar = nullptr;
  // Without arguments the row list stays null, and the begins are all 0.
  if (nargs > 0) {
    ar = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(nargs)));
    if (ar == nullptr) return fail();
  }
  // Fill in row order with running positions, then shift the begins back.
  for (int32_t i = 0; i < count; ++i) {
    rr[rb[nlrowresvar(rows[i])]++] = i;
    // This must visit the same columns as the counting pass, or the positions would run into the
    // next column's range.
    eachargument(i, [&](int32_t j) { ar[ab[j]++] = i; });
  }
  // After the fill each entry holds the begin of the next column: 1, 1, 3, 3 in the example shifts
  // back to 0, 1, 1, 3. Going downward reads each entry before it is overwritten.
  for (int32_t j = ncols; j > 0; --j) {
    rb[j] = rb[j - 1];
    ab[j] = ab[j - 1];
  }
  rb[0] = 0;
  ab[0] = 0;
  *resbeg = rb;
  *resrows = rr;
  *argbeg = ab;
  *argrows = ar;
  return 0;
}

void nlrowclampdomain(nlrow *const *rows, const int32_t *argbeg, const int32_t *argrows,
                      int32_t column, double *value, double lo, double hi, workctr *work) {
  double D = -1e30, U = 1e30;
  for (int32_t k = argbeg[column]; k < argbeg[column + 1]; ++k) {
    const rowfunc f = readrow(rows[argrows[k]]);
    if (f.type == 6) continue;
    double flo = -1e30, fhi = 1e30;
    // Intersects the domains of the functions that use the column, each asked at the original
    // value.
    nlfuncrange(f.type, &flo, &fhi, f.a, *value);
    D = std::max(D, flo);
    U = std::min(U, fhi);
  }
  charge(work, 3.0 * argbeg[column + 1]);
  double v = *value;
  if (v < D) v = D;
  if (v > U) v = U;
  // The box is applied last and wins over the domain: -3 with domain x >= 0 and box [-5, -1] moves
  // to 0 and then to -1.
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  *value = v;
}

void nlrowbranchpoint(nlrow *const *rows, const int32_t *argbeg, const int32_t *argrows,
                      int32_t column, double *value, double lo, double hi, workctr *work) {
  const double x = *value;
  if (std::fabs(x) >= 1e6) return;
  // D and U close in on x from below and above, starting at the box and moving to the nearest
  // special point of the rows.
  double D = std::max(lo, -1e6), U = std::min(hi, 1e6);
  for (int32_t k = argbeg[column]; k < argbeg[column + 1]; ++k) {
    const nlrow *row = rows[argrows[k]];
    if (nlrowtype(row) == 6) continue;
    D = std::max(D, nlrowspecialpoint(x, row, -1, work));
    U = std::min(U, nlrowspecialpoint(x, row, 1, work));
    charge(work, 2.0);
  }
  const double w = hi - lo;
  // The nearer side is tried, with ties going up, and taken only if it keeps 5% of the width from
  // the bound. In [0, 10] with x = 4 and an inflection at 5, U = 5 is under 9.5 and becomes the
  // value. If the nearer side fails, the value stays.
  if (U - x <= x - D) {
    if (!(U > hi - 0.05 * w - 1e-10)) *value = U;
  } else {
    if (!(D < lo + 0.05 * w + 1e-10)) *value = D;
  }
}

double nlrowspecialpoint(double x, const nlrow *row, int dir, workctr *work) {
  const rowfunc f = readrow(row);
  // With this sentinel the max and min in nlrowbranchpoint leave D and U unchanged.
  const double none = dir * 1e100;
  const double a = f.a;
  // The candidate p on the wrong side of x gives x itself.
  auto side = [&](double p) {
    if (dir > 0) return p >= x ? p : x;
    return p <= x ? p : x;
  };
  // Of two candidates (below, above) the one in direction dir.
  auto pick = [&](double below, double above) { return side(dir > 0 ? above : below); };
  switch (f.type) {
    case NLF_POLY: {
      double pts[2];
      const int k = polyinflections(row, f, pts);
      charge(work, k);
      if (dir > 0) {
        // Returning the first hit gives the nearest point only when the points are in ascending
        // order.
        for (int i = 0; i < k; ++i) {
          if (pts[i] > x) return pts[i];
        }
      } else {
        for (int i = k - 1; i >= 0; --i) {
          if (pts[i] < x) return pts[i];
        }
      }
      return none;
    }
    case NLF_EXP:
      // The slope of e^x is 1e-6 at about -13.8 and 1e6 at about 13.8; outside that span the curve
      // is nearly flat or very steep.
      return pick(std::log(1e-6), std::log(1e6));
    case NLF_EXPA: {
      if (std::fabs(a - 1.0) <= 1e-10) return none;
      const double la = std::log(a);
      // Solves a^x ln(a) = c for c = 1e-6 and 1e6. For a < 1 the slope is negative and the steep
      // end lies on the left, so the next case swaps the limits.
      if (a > 1.0) return pick(std::log(1e-6 / la) / la, std::log(1e6 / la) / la);
      return pick(std::log(-1e6 / la) / la, std::log(-1e-6 / la) / la);
    }
    case NLF_LOG:
      // The slope is 1/x, so it is 1e6 at x = 1e-6 and 1e-6 at x = 1e6.
      return pick(1e-6, 1e6);
    case NLF_LOGA: {
      const double la = std::log(a);
      if (a >= 1.0) return pick(1e-6 / la, 1e6 / la);
      return pick(-1e-6 / la, -1e6 / la);
    }
    case NLF_POW:
    case NLF_SIGNPOW: {
      // A linear power has no special point; returning x gives a distance of 0, so a branching
      // point inside the box stays where it is.
      if (std::fabs(a - 1.0) <= 1e-10) return x;
      if (f.type == NLF_POW && std::fabs(a) <= 1e-10) return x;
      const bool integral = a - std::floor(a + 1e-10) <= 1e-10;
      if (f.type == NLF_SIGNPOW || (integral && a > 0.0)) {
        // For a = 2 the slope reaches 1e6 at (1e6 / 2)^1 = 500000. The origin separates the two
        // branches, so a point to its left moves up to 0 and not to P.
        const double P = slopeat(a, 1e6);
        if (dir > 0) return x > 0.0 ? side(P) : side(0.0);
        return x < 0.0 ? side(-P) : side(0.0);
      }
      if (a < 0.0) {
        // For a = -1 this gives m = 1000, where the curve is nearly flat, and M = 0.001, where it
        // is very steep. Negative x uses the mirrored pair.
        const double m = std::pow(-1e-6 / a, 1.0 / (a - 1.0));
        const double M = std::pow(-1e6 / a, 1.0 / (a - 1.0));
        if (x >= 0.0) return pick(M, m);
        return pick(-m, -M);
      }
      if (a > 1.0) return pick(slopeat(a, 1e-6), slopeat(a, 1e6));
      // For 0 < a < 1 the slope falls as x grows, so the steep limit is the lower one.
      return pick(slopeat(a, 1e6), slopeat(a, 1e-6));
    }
    case NLF_SIN:
      // Inflection points of sine are the multiples of pi: x = 4 gives 3.14 below and 6.28 above.
      // The slack lets an x already on a multiple stay there.
      return pick(std::floor(x / PI + 1e-10) * PI, std::ceil(x / PI - 1e-10) * PI);
    case NLF_COS:
      // The same search shifted by half a period step: x = 2 gives pi/2 below and 3 pi/2 above.
      return pick((std::floor(x / PI - 0.4999999999) + 0.5) * PI,
                  (std::ceil(x / PI - 0.5000000001) + 0.5) * PI);
    case NLF_TAN: {
      const double h = PI / 2.0;
      // Steps of pi/2 catch both the inflection points and the poles of the tangent.
      return pick(std::floor(x / h + 1e-10) * h, std::ceil(x / h - 1e-10) * h);
    }
    case NLF_LOGISTIC: {
      if ((dir > 0 && 0.0 >= x) || (dir < 0 && 0.0 <= x)) return 0.0;
      // The slope 1 / (2 + 2 cosh x) equals 1e-6 when cosh x = 499999; the logarithm is the
      // inverse cosh, about 13.8.
      return side(dir * std::log(499999.0 + std::sqrt(499999.0 * 499999.0 - 1.0)));
    }
    case NLF_TANH: {
      if ((dir > 0 && 0.0 >= x) || (dir < 0 && 0.0 <= x)) return 0.0;
      // The slope 1 - tanh^2 equals 1e-6 at tanh = sqrt(0.999999), which is x of about 7.6.
      return side(dir * std::atanh(std::sqrt(0.999999)));
    }
    default:
      return none;
  }
}

// Gives the step from x to a point where f takes the target value. A step of 0 can be a real
// answer, so callers must look at *valid.
double nlrowargstep(const nlrow *row, int dir, int *valid, char vtype, double target, double x) {
  const rowfunc f = readrow(row);
  *valid = 0;
  // The range test relies on the numeric order of the type constants; types outside it get no
  // step.
  if (f.type < NLF_EXP || f.type > NLF_SIGNPOW) return 0.0;
  const double v = nlfuncinverse(f.type, x, target, f.a);
  if (v == NLF_UNDEF) return 0.0;
  // For a column that is not continuous the new argument must be integral within 1e-10; it is
  // rejected otherwise, not rounded.
  if (vtype != 'C' && std::fabs(v - std::round(v)) > 1e-10) return 0.0;
  const double d = v - x;
  // dir 1 forbids a decrease and -1 an increase; other values accept both.
  if ((d > 0.0 && dir == -1) || (d < 0.0 && dir == 1)) return 0.0;
  *valid = 1;
  return d;
}

}  // namespace zelvon
