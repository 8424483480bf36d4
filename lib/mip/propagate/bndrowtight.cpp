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

}  // namespace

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
    // The roots of the widest case: towards 0 when q and t share their sign.
    if ((q > 0 && t > 0) || (q < 0 && t < 0)) {
      if (alo > 0) alo = ahi;
      if (ahi < 0) ahi = alo;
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
