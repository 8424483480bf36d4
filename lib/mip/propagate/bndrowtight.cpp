// Implied bounds from one row side with linear, square and bilinear terms.
#include "mip/propagate/bndrowtight.h"

#include <algorithm>
#include <cmath>

#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double COEFINF = 1e100;

inline void charge(workctr *work, double units) {
  if (work != nullptr) workadd(work, units * work->rate);
}

// The interval of c * y for y in [l, u], with +-1e100 for an end that an infinite bound leaves
// open.
void scaledrange(double c, double l, double u, double inf, double *lo, double *hi) {
  double a = l <= -inf ? (c > 0 ? -COEFINF : COEFINF) : c * l;
  double b = u >= inf ? (c > 0 ? COEFINF : -COEFINF) : c * u;
  if (c == 0.0) a = b = 0.0;
  *lo = std::min(a, b);
  *hi = std::max(a, b);
}

// Sums that bound an activity, rounded outward when inexact (the two-sum test): down for a
// lower bound, up for an upper bound.
constexpr double ULP = 2.220446049250313e-16;
inline bool exactsum(double x, double y, double s) {
  return std::fabs(x) >= std::fabs(y) ? y == s - x : x == s - y;
}
inline double sumdown(double x, double y) {
  const double s = x + y;
  if (exactsum(x, y, s)) return s;
  return s > 0 ? s * (1.0 - ULP) : s * (1.0 + ULP);
}
inline double sumup(double x, double y) {
  const double s = x + y;
  if (exactsum(x, y, s)) return s;
  return s > 0 ? s * (1.0 + ULP) : s * (1.0 - ULP);
}
// An end of a coefficient interval: once open (+-1e100) it stays open.
inline double widenlo(double a, double lo) { return a <= -COEFINF || lo <= -COEFINF ? -COEFINF : sumdown(a, lo); }
inline double widenhi(double a, double hi) { return a >= COEFINF || hi >= COEFINF ? COEFINF : sumup(a, hi); }

// What the aggregation of one row side found: the finite parts of its least and (when asked)
// largest activity, the columns owning every infinite contribution to the least (owners 0, 1
// or 2 of them; -1 when the contributions have no common column), and the count of infinite
// contributions to the largest.
struct aggside {
  double minsum = 0.0;
  double maxsum = 0.0;
  int32_t ninf = 0;
  int32_t owner[2] = {-1, -1};
  int32_t nowner = 0;
  int32_t maxinf = 0;
  int32_t ncols = 0;
  bool binary = false;
};

// An infinite contribution of the term over columns i and j (i == j: one column): the owners
// become those of the earlier ones that this term holds too.
void addowner(aggside &a, int32_t i, int32_t j) {
  if (a.ninf++ == 0) {
    a.owner[0] = i;
    a.owner[1] = j;
    a.nowner = i == j ? 1 : 2;
    return;
  }
  int32_t keep[2];
  int32_t k = 0;
  for (int32_t t = 0; t < a.nowner; ++t) {
    if (a.owner[t] == i || a.owner[t] == j) keep[k++] = a.owner[t];
  }
  a.nowner = k;
  for (int32_t t = 0; t < k; ++t) a.owner[t] = keep[t];
}

// Gathers the side's terms per column (steps shared by both aggregating forms). maxc and pos are
// filled only when withmax is set.
aggside aggregate(const double *lb, const double *ub, const char *types, int32_t nlin,
                  const int32_t *lind, const double *lval, double inf, double d, int32_t nq,
                  const int32_t *qrow, const int32_t *qcol, const double *qval, int32_t *cols,
                  double *sq, double *alo, double *ahi, double *minc, double *maxc, int32_t *pos,
                  bool withmax, workctr *work) {
  aggside a;
  // Clearing marks a column as not listed yet (an empty interval), so that each one is listed
  // once.
  for (int32_t k = 0; k < nq; ++k) {
    alo[qrow[k]] = alo[qcol[k]] = 1.0;
    ahi[qrow[k]] = ahi[qcol[k]] = -1.0;
  }
  for (int32_t k = 0; k < nlin; ++k) {
    alo[lind[k]] = 1.0;
    ahi[lind[k]] = -1.0;
  }
  charge(work, 8.0 * nq + 4.0 * nlin);
  auto touch = [&](int32_t j) {
    if (!(alo[j] > ahi[j])) return;
    cols[a.ncols++] = j;
    alo[j] = ahi[j] = sq[j] = minc[j] = 0.0;
    if (withmax) {
      maxc[j] = 0.0;
      pos[j] = -1;
    }
    if (types != nullptr && types[j] != 'C' && lb[j] >= 0.0 && ub[j] <= 1.0) a.binary = true;
  };
  auto addmin = [&](int32_t i, int32_t j, double mn) {
    if (mn <= ACT_NOBOUND) {
      addowner(a, i, j);
      return;
    }
    a.minsum = sumdown(a.minsum, mn);
    minc[i] = sumdown(minc[i], mn);
    if (j != i) minc[j] = sumdown(minc[j], mn);
  };
  // The largest contribution of a term is minus the least of its negation.
  auto addmax = [&](int32_t i, int32_t j, double negmn) {
    if (!withmax) return;
    if (negmn <= ACT_NOBOUND) {
      ++a.maxinf;
      return;
    }
    a.maxsum = sumup(a.maxsum, -negmn);
    maxc[i] = sumup(maxc[i], -negmn);
    if (j != i) maxc[j] = sumup(maxc[j], -negmn);
  };
  for (int32_t k = 0; k < nq; ++k) {
    const int32_t i = qrow[k];
    const int32_t j = qcol[k];
    const double c = d * qval[k];
    touch(i);
    touch(j);
    charge(work, 13.0);
    if (i == j) {
      sq[i] += c;
      addmin(i, i, sqtermbound(i, lb, ub, c, inf));
      addmax(i, i, sqtermbound(i, lb, ub, -c, inf));
      continue;
    }
    double lo;
    double hi;
    scaledrange(c, lb[j], ub[j], inf, &lo, &hi);
    alo[i] = widenlo(alo[i], lo);
    ahi[i] = widenhi(ahi[i], hi);
    scaledrange(c, lb[i], ub[i], inf, &lo, &hi);
    alo[j] = widenlo(alo[j], lo);
    ahi[j] = widenhi(ahi[j], hi);
    addmin(i, j, bilintermbound(i, j, lb, ub, c, inf));
    addmax(i, j, bilintermbound(i, j, lb, ub, -c, inf));
  }
  for (int32_t k = 0; k < nlin; ++k) {
    const int32_t j = lind[k];
    const double c = d * lval[k];
    touch(j);
    charge(work, 5.0);
    alo[j] = widenlo(alo[j], c);
    ahi[j] = widenhi(ahi[j], c);
    if (withmax) pos[j] = k;
    addmin(j, j, termbound(j, lb, ub, c, inf));
    addmax(j, j, termbound(j, lb, ub, -c, inf));
  }
  return a;
}

// Bounds the listed columns from the side's least activity (step shared by both forms).
void tightencols(const aggside &a, const double *lb, const double *ub, const char *types,
                 double inf, double inttol, double d, double rhs, const int32_t *cols,
                 const double *sq, const double *alo, const double *ahi, const double *minc,
                 int *infeasible, int32_t *count, int32_t *outcol, double *outlb, double *outub,
                 workctr *work) {
  if (a.ninf > 0 && a.nowner == 0) return;
  const double r = sumdown(a.minsum, -d * rhs);
  auto tighten = [&](int32_t x) {
    charge(work, 10.0);
    bndrowtightenvar(types, lb, ub, x, infeasible, count, inf, inttol, sq[x], alo[x], ahi[x],
                     sumdown(r, -minc[x]), outcol, outlb, outub);
  };
  if (a.ninf == 0) {
    for (int32_t k = 0; k < a.ncols && *infeasible == 0; ++k) tighten(cols[k]);
    return;
  }
  // Every infinite contribution is the owners': only they are bounded, by the finite rest.
  for (int32_t t = 0; t < a.nowner && *infeasible == 0; ++t) {
    const int32_t x = a.owner[t];
    if (lb[x] <= -inf || ub[x] >= inf || alo[x] <= -COEFINF || ahi[x] >= COEFINF) tighten(x);
  }
}

}  // namespace

int32_t bndrowtighten(const double *lb, const double *ub, const char *types, int strengthen,
                      int32_t lincap, int32_t *nlin, double inf, double inttol, double d,
                      int32_t *lind, double *lval, int32_t nq, const int32_t *qrow,
                      const int32_t *qcol, const double *qval, double *rhs, int32_t *cols,
                      double *sq, double *alo, double *ahi, double *minc, double *maxc,
                      int32_t *pos, int *infeasible, int *redundant, int32_t *count,
                      int32_t *outcol, double *outlb, double *outub, int32_t *nstrength,
                      workctr *work) {
  *infeasible = 0;
  *count = 0;
  if (nstrength != nullptr) *nstrength = 0;
  if (redundant != nullptr) {
    *redundant = 0;
    // The largest activity of the side is minus the least of its negation.
    const double low = qrowminact(*nlin, lind, lval, nq, qrow, qcol, qval, lb, ub, work, -d);
    const double top = low <= ACT_NOBOUND ? COEFINF : -low;
    if (d * *rhs - top >= -1e-6) {
      *redundant = 1;
      return 0;
    }
  }
  const bool withmax = strengthen != 0 && maxc != nullptr && pos != nullptr;
  const aggside a = aggregate(lb, ub, types, *nlin, lind, lval, inf, d, nq, qrow, qcol, qval,
                              cols, sq, alo, ahi, minc, maxc, pos, withmax, work);
  const bool strong = withmax && a.binary;
  if (a.ninf > 0 && a.nowner == 0 && !strong) return *count;
  tightencols(a, lb, ub, types, inf, inttol, d, *rhs, cols, sq, alo, ahi, minc, infeasible, count,
              outcol, outlb, outub, work);
  if (!strong || *infeasible != 0 || a.maxinf > 0) return *count;
  // Strengthening over the side's form: sum of d-scaled terms <= r.
  double r = d * *rhs;
  double top = a.maxsum;
  int32_t changed = 0;
  for (int32_t k = 0; k < a.ncols; ++k) {
    const int32_t b = cols[k];
    if (types == nullptr || types[b] == 'C' || lb[b] < 0.0 || ub[b] > 1.0) continue;
    charge(work, 10.0);
    // The largest activity of the other terms, less r: the side's room at b = 0.
    const double delta = sumup(sumup(top, -r), -maxc[b]);
    double shift = 0.0;
    bool withrhs = false;
    if (delta <= -0.001) {
      shift = delta;
      withrhs = true;
    } else {
      const double at1 = sumup(sumup(sq[b], ahi[b]), delta);
      if (at1 <= -0.001) shift = -at1;
    }
    if (shift == 0.0) continue;
    if (pos[b] < 0) {
      if (*nlin >= lincap) continue;
      pos[b] = *nlin;
      lind[*nlin] = b;
      lval[*nlin] = 0.0;
      ++*nlin;
    }
    const double c = d * lval[pos[b]];
    const double cnew = c + shift;
    // b's largest linear contribution moves from max(c lb, c ub) to that of the new coefficient.
    const double was = std::max(c * lb[b], c * ub[b]);
    const double now = std::max(cnew * lb[b], cnew * ub[b]);
    lval[pos[b]] = d * cnew;
    alo[b] += shift;
    ahi[b] += shift;
    maxc[b] = sumup(maxc[b], now - was);
    top = sumup(top, now - was);
    if (withrhs) r += shift;
    ++changed;
  }
  // The list without its vanished coefficients.
  int32_t kept = 0;
  for (int32_t k = 0; k < *nlin; ++k) {
    if (std::fabs(lval[k]) <= 1e-13) continue;
    lind[kept] = lind[k];
    lval[kept] = lval[k];
    ++kept;
  }
  charge(work, 2.0 * *nlin);
  *nlin = kept;
  *rhs = d * r;
  if (nstrength != nullptr) *nstrength = changed;
  return *count;
}

int32_t bndrowtightenq(const double *lb, const double *ub, const char *types, int32_t nlin,
                       const int32_t *lind, const double *lval, double inf, double inttol,
                       double rhs, double d, int32_t nq, const int32_t *qrow, const int32_t *qcol,
                       const double *qval, int32_t *cols, double *sq, double *alo, double *ahi,
                       double *minc, int *infeasible, int32_t *count, int32_t *outcol,
                       double *outlb, double *outub, workctr *work) {
  *infeasible = 0;
  *count = 0;
  const aggside a = aggregate(lb, ub, types, nlin, lind, lval, inf, d, nq, qrow, qcol, qval, cols,
                              sq, alo, ahi, minc, nullptr, nullptr, false, work);
  tightencols(a, lb, ub, types, inf, inttol, d, rhs, cols, sq, alo, ahi, minc, infeasible, count,
              outcol, outlb, outub, work);
  return *count;
}

void bndrowtightenvar(const char *types, const double *lb, const double *ub, int32_t x,
                      int *infeasible, int32_t *count, double inf, double inttol, double q,
                      double alo, double ahi, double t, int32_t *outcol, double *outlb,
                      double *outub) {
  const bool integral = types != nullptr && types[x] != 'C';
  const double l = lb[x];
  const double u = ub[x];
  double L = -inf;
  double U = inf;
  ahi = std::max(alo, ahi);
  if (std::fabs(q) <= 1e-13) {
    if (alo > 1e-6) {
      // a x <= -t with a > 0: x <= -t / a for the actual a, at most the largest of these.
      U = t < 0 ? -t / alo : (ahi < COEFINF ? -t / ahi : 0.0);
      if (integral) U = std::floor(U + inttol);
    } else if (ahi < -1e-6) {
      L = t < 0 ? -t / ahi : (alo > -COEFINF ? -t / alo : 0.0);
      if (integral) L = std::ceil(L - inttol);
    } else if (t > 1e-6) {
      // The coefficient may be 0, which t > 0 forbids: x has to leave a neighbourhood of 0,
      // reaching x <= ubar (with a positive a) or x >= lbar (with a negative one).
      double ubar = ahi > 1e-10 && ahi < COEFINF ? -t / ahi : (ahi >= COEFINF ? 0.0 : -inf);
      double lbar = alo < -1e-10 && alo > -COEFINF ? -t / alo : (alo <= -COEFINF ? 0.0 : inf);
      if (integral) {
        if (ubar > -inf) ubar = std::floor(ubar + inttol);
        if (lbar < inf) lbar = std::ceil(lbar - inttol);
      }
      L = l <= ubar + 1e-6 && ubar > -inf ? -inf : lbar;
      U = u >= lbar - 1e-6 && lbar < inf ? inf : ubar;
    } else {
      return;
    }
  } else {
    if (q * t > 0) {
      // No real root while |a| < r.
      const double r = 2.0 * std::sqrt(q * t);
      if (q < 0 && alo < r && ahi > -r) return;
      if (alo > -r + 1e-6) alo = std::max(alo, r);
      if (ahi < r - 1e-6) ahi = std::min(ahi, -r);
      if (alo > ahi + 1e-6) {
        if (q > 0) *infeasible = 1;
        return;
      }
      ahi = std::max(alo, ahi);
    }
    // When q and t share their sign both roots have the sign of -a / q, and both come from the
    // same end of the interval: for q > 0 (x between the roots) the end farthest from 0, which
    // widens the gap most; for q < 0 (x outside the roots) the end nearest to 0, whose gap is
    // the one every coefficient of the interval excludes.
    if (q > 0 && t > 0) {
      if (alo > 0) alo = ahi;
      if (ahi < 0) ahi = alo;
    } else if (q < 0 && t < 0) {
      if (alo > 0) ahi = alo;
      if (ahi < 0) alo = ahi;
    }
    // An open end of the coefficient interval bounds nothing on its side; for q < 0 (x outside
    // the roots) it leaves no gap to exclude.
    const bool open = alo <= -COEFINF || alo >= COEFINF || ahi <= -COEFINF || ahi >= COEFINF;
    if (q < 0 && open) return;
    double left = -inf;
    double right = inf;
    if (ahi > -COEFINF && ahi < COEFINF) {
      const double h = ahi / (2.0 * q);
      left = -(std::sqrt(std::max(h * h - t / q, 0.0)) + h);
    }
    if (alo > -COEFINF && alo < COEFINF) {
      const double h = alo / (2.0 * q);
      right = std::sqrt(std::max(h * h - t / q, 0.0)) - h;
    }
    if (q > 0) {
      L = integral && left > -inf ? std::ceil(left - inttol) : left;
      U = integral && right < inf ? std::floor(right + inttol) : right;
    } else {
      if (!(l > -inf || u < inf)) return;
      if (integral) {
        left = std::floor(left + inttol);
        right = std::ceil(right - inttol);
      }
      L = l <= left + 1e-6 && left > -inf ? -inf : right;
      U = u >= right - 1e-6 && right < inf ? inf : left;
    }
  }
  double nl = std::max(L, l);
  double nu = std::min(U, u);
  if (nu - nl < -1e-6) {
    *infeasible = 1;
    return;
  }
  if (std::fabs(nl) >= 1e12 || nl <= -1e8 || nl <= l || (nu - nl > 1e-13 && nl <= l + 1e-6)) {
    nl = l;
  }
  if (std::fabs(nu) >= 1e12 || nu >= 1e8 || nu >= u || (nu - nl > 1e-13 && nu >= u - 1e-6)) {
    nu = u;
  }
  if (nl > l + 1e-6 || nu < u - 1e-6) {
    outcol[*count] = x;
    outlb[*count] = nl;
    outub[*count] = nu;
    ++*count;
  }
}

void bndrowtightenq2(const double *lb, const double *ub, const char *types, int32_t nlin,
                     const int32_t *lind, const double *lval, double inf, double inttol, double rhs,
                     double minact, double maxact, double d, int32_t nq, const int32_t *qrow,
                     const int32_t *qcol, const double *qval, int32_t mininf, int32_t maxinf,
                     int *infeasible, int *redundant, int32_t *count, int32_t *outcol,
                     double *outlb, double *outub, workctr *work) {
  *infeasible = 0;
  const double side = d * rhs;
  if (redundant != nullptr) {
    *redundant = 0;
    // The largest activity of the side (d times the row's).
    double top;
    const double pre = d < 0 ? minact : maxact;
    const int32_t preinf = d < 0 ? mininf : maxinf;
    if (pre != 1e101) {
      top = preinf > 0 ? COEFINF : d * pre;
    } else {
      int32_t c = 0;
      top = -qrowactcount(nlin, lind, lval, nq, qrow, qcol, qval, lb, ub, &c, -d, work);
      if (c > 0) top = COEFINF;
    }
    if (top - side <= 1e-6) {
      *redundant = 1;
      return;
    }
  }
  // The least activity of the side with its count of infinite contributions.
  double a;
  int32_t ninf;
  const double pre = d > 0 ? minact : maxact;
  if (pre != 1e101) {
    a = d * pre;
    ninf = d > 0 ? mininf : maxinf;
  } else {
    a = qrowactcount(nlin, lind, lval, nq, qrow, qcol, qval, lb, ub, &ninf, d, work);
  }
  if (ninf > 1) return;
  const double r = a - side;
  for (int32_t k = 0; k < nq && *infeasible == 0; ++k) {
    const int32_t i = qrow[k];
    const int32_t j = qcol[k];
    const double c = d * qval[k];
    const double own = qtermbound(i, j, lb, ub, c, inf);
    const bool infinite = own <= ACT_NOBOUND;
    charge(work, 7.0);
    if (ninf == 1 ? !infinite : infinite) continue;
    const double t = ninf == 1 ? r : r - own;
    if (i == j) {
      bndrowtightenvar(types, lb, ub, i, infeasible, count, inf, inttol, c, 0.0, 0.0, t, outcol,
                       outlb, outub);
      continue;
    }
    double lo;
    double hi;
    scaledrange(c, lb[j], ub[j], inf, &lo, &hi);
    bndrowtightenvar(types, lb, ub, i, infeasible, count, inf, inttol, 0.0, lo, hi, t, outcol,
                     outlb, outub);
    if (*infeasible != 0) break;
    scaledrange(c, lb[i], ub[i], inf, &lo, &hi);
    bndrowtightenvar(types, lb, ub, j, infeasible, count, inf, inttol, 0.0, lo, hi, t, outcol,
                     outlb, outub);
  }
  for (int32_t k = 0; k < nlin && *infeasible == 0; ++k) {
    const int32_t j = lind[k];
    const double c = d * lval[k];
    const double own = termbound(j, lb, ub, c, inf);
    const bool infinite = own <= ACT_NOBOUND;
    charge(work, 4.0);
    if (ninf == 1 ? !infinite : infinite) continue;
    bndrowtightenvar(types, lb, ub, j, infeasible, count, inf, inttol, 0.0, c, c,
                     ninf == 1 ? r : r - own, outcol, outlb, outub);
  }
}

double bndpresolvefn(const double *lb, const double *ub, int32_t nlin, const int32_t *lind,
                     const double *lval, int32_t nq, double inf, const int32_t *qrow,
                     const int32_t *qcol, const double *qval, double *sq, double *alo, double *ahi,
                     char *seen, workctr *work) {
  auto unbounded = [&](int32_t j) { return lb[j] <= -inf || ub[j] >= inf; };
  for (int32_t k = 0; k < nq; ++k) {
    charge(work, 14.0);
    const int32_t i = qrow[k];
    const int32_t j = qcol[k];
    if ((unbounded(i) && !(lb[j] == 0.0 && ub[j] == 0.0)) ||
        (unbounded(j) && !(lb[i] == 0.0 && ub[i] == 0.0))) {
      return COEFINF;
    }
  }
  for (int32_t k = 0; k < nlin; ++k) {
    charge(work, 7.0);
    if (unbounded(lind[k])) return COEFINF;
  }
  // The row's columns with their square coefficient and linear-coefficient interval.
  auto touch = [&](int32_t j) {
    if (seen[j] != 0) return;
    seen[j] = 1;
    sq[j] = alo[j] = ahi[j] = 0.0;
  };
  for (int32_t k = 0; k < nq; ++k) {
    touch(qrow[k]);
    touch(qcol[k]);
  }
  for (int32_t k = 0; k < nlin; ++k) touch(lind[k]);
  for (int32_t k = 0; k < nq; ++k) {
    charge(work, 13.0);
    const int32_t i = qrow[k];
    const int32_t j = qcol[k];
    if (i == j) {
      sq[i] += qval[k];
      continue;
    }
    double lo;
    double hi;
    scaledrange(qval[k], lb[j], ub[j], inf, &lo, &hi);
    alo[i] += lo;
    ahi[i] += hi;
    scaledrange(qval[k], lb[i], ub[i], inf, &lo, &hi);
    alo[j] += lo;
    ahi[j] += hi;
  }
  for (int32_t k = 0; k < nlin; ++k) {
    alo[lind[k]] += lval[k];
    ahi[lind[k]] += lval[k];
  }
  // Per column the range of q x^2 + a x over its bounds and the interval of a: linear in a, so
  // at a's ends; in x at its bounds or the vertex -a / (2 q).
  double best = 0.0;
  auto range = [&](int32_t j) {
    if (seen[j] == 0) return;
    seen[j] = 0;
    charge(work, 12.0);
    const double q = sq[j];
    double mn = COEFINF;
    double mx = -COEFINF;
    for (const double a : {alo[j], ahi[j]}) {
      double xs[3] = {lb[j], ub[j], lb[j]};
      int nx = 2;
      if (q != 0.0) {
        const double v = -a / (2.0 * q);
        if (v > lb[j] && v < ub[j]) xs[nx++] = v;
      }
      for (int s = 0; s < nx; ++s) {
        const double f = q * xs[s] * xs[s] + a * xs[s];
        mn = std::min(mn, f);
        mx = std::max(mx, f);
      }
    }
    best = std::max(best, mx - mn);
  };
  for (int32_t k = 0; k < nq; ++k) {
    range(qrow[k]);
    range(qcol[k]);
  }
  for (int32_t k = 0; k < nlin; ++k) range(lind[k]);
  return best;
}

}  // namespace zelvon
