// Row activities, their incremental update under bound changes, and implied bounds.
#include "presolve/core/preactivity.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

namespace {

// Calls f(column, coefficient) for every live entry of row i; returns the entries visited.
template <typename F>
int64_t eachrowentry(const prewmodel *w, int32_t i, F f) {
  // Both storages mark a dead entry by a negative column index. Dead entries count as visited,
  // because the result feeds the work charge and passing them costs a step as well.
  int64_t visited = 0;
  if (precsrmatrix(w)) {
    for (int64_t p = w->crowbeg[i]; p < w->crowbeg[i] + w->crowlen[i]; ++p) {
      ++visited;
      if (w->crowind[p] >= 0) f(w->crowind[p], w->crowval[p]);
    }
    return visited;
  }
  for (const prenode *n = w->rowhead[i]; n != nullptr; n = n->nextinrow) {
    ++visited;
    if (n->col >= 0) f(n->col, n->coef);
  }
  return visited;
}

// Calls f(row, coefficient) for every live entry of column j.
template <typename F>
int64_t eachcolentry(const prewmodel *w, int32_t j, F f) {
  int64_t visited = 0;
  if (precsrmatrix(w)) {
    for (int64_t p = w->ccolbeg[j]; p < w->ccolbeg[j] + w->ccollen[j]; ++p) {
      ++visited;
      if (w->ccolind[p] >= 0) f(w->ccolind[p], w->ccolval[p]);
    }
    return visited;
  }
  for (const prenode *n = w->colhead[j]; n != nullptr; n = n->nextincol) {
    ++visited;
    if (n->col >= 0) f(n->row, n->coef);
  }
  return visited;
}

void chargework(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// Exchanges one contribution on the maximum (or minimum) side of row i: the old value leaves
// (an infinite one as a count), the new one enters.
void exchangemax(prewmodel *w, int32_t i, double oldv, bool oldinf, double newv, bool newinf) {
  // The finite sum and the count of infinite contributions are kept apart. When an upper bound
  // drops from infinity to 5 under coefficient 2, the count falls by one, the sum gains 10 and
  // oldv is ignored.
  if (oldinf) {
    --w->rowmaxinf[i];
  } else {
    w->rowmaxact[i] = preaddmax(w->rowmaxact[i], -oldv);
  }
  if (newinf) {
    ++w->rowmaxinf[i];
  } else {
    w->rowmaxact[i] = preaddmax(w->rowmaxact[i], newv);
  }
}

void exchangemin(prewmodel *w, int32_t i, double oldv, bool oldinf, double newv, bool newinf) {
  if (oldinf) {
    --w->rowmininf[i];
  } else {
    w->rowminact[i] = preaddmin(w->rowminact[i], -oldv);
  }
  if (newinf) {
    ++w->rowmininf[i];
  } else {
    w->rowminact[i] = preaddmin(w->rowminact[i], newv);
  }
}

}  // namespace

// Gives the activities without the right-hand side, unlike the stored ones. A negative coefficient
// swaps the roles of the bounds: for 2 x - 3 y with x in [0, 4] and y >= 1 the maximum is 8 - 3 =
// 5, and the minimum is 0 plus one infinite contribution.
void prerowact1(const prewmodel *w, int32_t row, int32_t *mininf, double *minsum,
                int32_t *maxinf, double *maxsum, double inf, workctr *work) {
  int32_t nmin = 0;
  int32_t nmax = 0;
  double smin = 0.0;
  double smax = 0.0;
  const double *lb = w->lb;
  const double *ub = w->ub;
  const int64_t visited = eachrowentry(w, row, [&](int32_t j, double a) {
    if (a > 0) {
      if (ub[j] >= inf) {
        ++nmax;
      } else {
        smax = preaddmax(smax, a * ub[j]);
      }
      if (lb[j] <= -inf) {
        ++nmin;
      } else {
        smin = preaddmin(smin, a * lb[j]);
      }
    } else {
      if (lb[j] <= -inf) {
        ++nmax;
      } else {
        smax = preaddmax(smax, a * lb[j]);
      }
      if (ub[j] >= inf) {
        ++nmin;
      } else {
        smin = preaddmin(smin, a * ub[j]);
      }
    }
  });
  chargework(work, 7.0 * static_cast<double>(visited));
  *mininf = nmin;
  *minsum = smin;
  *maxinf = nmax;
  *maxsum = smax;
}

// Stored activities are relative to the right-hand side: 2 x <= 6 with x in [0, 4] gets maximum 2
// and minimum -6. With no infinite count, a maximum of at most 0 means a less-or-equal row holds
// for all bounds. If rows is null, all rows are meant and count is ignored.
void prerowact(prewmodel *w, ZLVenv *, int32_t count, const int32_t *rows) {
  const int32_t n = rows != nullptr ? count : w->nrows;
  const double inf = w->infbound;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = rows != nullptr ? rows[k] : k;
    if (w->rowcnt[i] < 0) continue;
    double minsum = 0.0;
    double maxsum = 0.0;
    prerowact1(w, i, &w->rowmininf[i], &minsum, &w->rowmaxinf[i], &maxsum, inf, w->work);
    const double r = w->rhs[i];
    double mx = preaddmax(maxsum, -r);
    double mn = preaddmin(minsum, -r);
    // Rounding could leave a minimum just above zero or a maximum just below it, which would read
    // as a verdict on the row; within the band both become 0. The band is empty for a zero
    // right-hand side.
    const double band = PRE_TINY * std::fabs(r);
    if (mn > 0 && mn < band) mn = 0.0;
    if (mx < 0 && mx > -band) mx = 0.0;
    w->rowmaxact[i] = mx;
    w->rowminact[i] = mn;
  }
  prework(w, 8.0 * n);
}

// Storing the new bounds is left to the caller. l and u must be the bounds the activities were
// built with, or the wrong contribution is taken out. For a = -2 and a lower bound going from 0 to
// 1 it is the maximum that moves, down by 2.
void preactbndupd(prewmodel *w, int32_t col, double l, double u, double nl, double nu,
                  double inf) {
  const bool lchg = nl != l;
  const bool uchg = nu != u;
  if (!lchg && !uchg) return;
  const bool li = l <= -inf;
  const bool nli = nl <= -inf;
  const bool ui = u >= inf;
  const bool nui = nu >= inf;
  const int64_t visited = eachcolentry(w, col, [&](int32_t i, double a) {
    if (a > 0) {
      if (lchg) exchangemin(w, i, a * l, li, a * nl, nli);
      if (uchg) exchangemax(w, i, a * u, ui, a * nu, nui);
    } else {
      if (lchg) exchangemax(w, i, a * l, li, a * nl, nli);
      if (uchg) exchangemin(w, i, a * u, ui, a * nu, nui);
    }
  });
  prework(w, 6.0 * static_cast<double>(visited));
}

// Asks whether a single row already forces the bound within the tolerance. The row -x + y <= 0
// with x in [1, 10] and y in [2, 5] has minimum -8, so x >= 10 - 8 = 2 and the lower bound 1 is
// implied.
bool precolbndimplied(prewmodel *w, ZLVenv *env, int32_t col, int lower, workctr *work,
                      double minmag) {
  const double inf = w->infbound;
  const double c = lower != 0 ? w->lb[col] : -w->ub[col];
  const double b = lower != 0 ? w->ub[col] : -w->lb[col];
  const double sgn = lower != 0 ? 1.0 : -1.0;
  double tol = env->par[P_FeasibilityTol].d;
  if (env->par[P_NumericFocus].i != 0) tol *= 0.01;
  // When b is infinite the column itself supplies one infinite contribution, so a row qualifies
  // with a count of exactly 1 and its sum is already free of the column. Otherwise the count must
  // be 0, and b takes the column's share back out.
  const int32_t k = b >= inf ? 1 : 0;
  const double big = b < inf ? b : 0.0;
  bool implied = false;
  int64_t walked = 0;
  for (const prenode *e = w->colhead[col]; e != nullptr && !implied; e = e->nextincol) {
    if (e->col < 0 || std::fabs(e->coef) < minmag) continue;
    ++walked;
    // The upper test is the lower test of the negated column: coefficients change sign, the
    // row's activities stay the same.
    const double a = sgn * e->coef;
    const int32_t i = e->row;
    int32_t cnt;
    double act;
    if (a < 0) {
      cnt = w->rowmininf[i];
      act = w->rowminact[i];
    } else {
      // With a positive coefficient a less-or-equal row limits the column from above alone; an
      // equality also gives a lower bound, through its maximum.
      if (w->sense[i] != '=') continue;
      cnt = w->rowmaxinf[i];
      act = w->rowmaxact[i];
    }
    if (cnt == k && c - tol <= big - act / a) implied = true;
  }
  chargework(work, 8.0 * static_cast<double>(walked));
  return implied;
}

// Tightens *lo and *hi in place, so calls for several rows accumulate. If the column supplies the
// single infinite contribution, the sum is the rest of the row; with none, adding l or u cancels
// the column's share. For 2 x + 3 y <= 12 with x, y >= 0 the minimum is -12 and x <= 0 + 12 / 2 =
// 6.
void prerowimplbnd(const prewmodel *w, int32_t, double a, int32_t i, double l, double u,
                   double inf, double *lo, double *hi) {
  const bool eq = w->sense[i] == '=';
  if (a > 1e-9) {
    if (w->rowmininf[i] == 1 && l <= -inf) {
      *hi = std::min(*hi, -w->rowminact[i] / a);
    } else if (w->rowmininf[i] == 0) {
      *hi = std::min(*hi, l - w->rowminact[i] / a);
    }
    if (eq) {
      if (w->rowmaxinf[i] == 1 && u >= inf) {
        *lo = std::max(*lo, -w->rowmaxact[i] / a);
      } else if (w->rowmaxinf[i] == 0) {
        *lo = std::max(*lo, u - w->rowmaxact[i] / a);
      }
    }
  } else if (a < -1e-9) {
    if (w->rowmininf[i] == 1 && u >= inf) {
      *lo = std::max(*lo, -w->rowminact[i] / a);
    } else if (w->rowmininf[i] == 0) {
      *lo = std::max(*lo, u - w->rowminact[i] / a);
    }
    if (eq) {
      if (w->rowmaxinf[i] == 1 && l <= -inf) {
        *hi = std::min(*hi, -w->rowmaxact[i] / a);
      } else if (w->rowmaxinf[i] == 0) {
        *hi = std::min(*hi, l - w->rowmaxact[i] / a);
      }
    }
  }
}

void precolimplbnd(prewmodel *w, int32_t col, int mode, int onerow, int32_t row, double *lower,
                   double inf, double coef, double *upper) {
  double lo = -inf;
  double hi = inf;
  const double l = w->lb[col];
  const double u = w->ub[col];
  const bool integer = w->coltype != nullptr && w->coltype[col] != 'C';
  if ((mode & 1) != 0) {
    if (onerow != 0) {
      prerowimplbnd(w, col, coef, row, l, u, inf, &lo, &hi);
      prework(w, 3.0);
    } else {
      const int64_t visited = eachcolentry(w, col, [&](int32_t i, double a) {
        prerowimplbnd(w, col, a, i, l, u, inf, &lo, &hi);
      });
      prework(w, 7.0 * static_cast<double>(visited));
    }
    if (integer) {
      lo = std::ceil(lo - w->intfeastol);
      hi = std::floor(hi + w->intfeastol);
    }
  }
  if ((mode & 2) != 0 && w->colflags[col] < 4) {
    const double c = w->obj[col];
    // p is the lowest value from which the rows with a negative coefficient hold whatever the
    // other columns do; without a negative cost nothing is gained above it. q mirrors this for
    // positive coefficients. For cost 1, x in [0, 10] and -2 x + y <= 0 with y in [0, 6], the
    // maximum is 6 and p = 0 + 6 / 2 = 3.
    double p = c > -PRE_ZERO ? l : inf;
    double q = c < PRE_ZERO ? u : -inf;
    int64_t visited = 0;
    for (const prenode *e = w->colhead[col]; e != nullptr; e = e->nextincol) {
      if (e->col < 0) continue;
      ++visited;
      const int32_t i = e->row;
      const double a = e->coef;
      if (w->sense[i] == '=') {
        p = inf;
        q = -inf;
        break;
      }
      if (a > PRE_TINY) {
        if (w->rowmaxinf[i] == 0) {
          double v = u - w->rowmaxact[i] / a;
          if (integer) v = std::floor(v + PRE_TINY);
          q = std::min(q, v);
        } else {
          q = -inf;
        }
      } else if (a < -PRE_TINY) {
        if (w->rowmaxinf[i] == 0) {
          double v = l - w->rowmaxact[i] / a;
          if (integer) v = std::ceil(v - PRE_TINY);
          p = std::max(p, v);
        } else {
          p = inf;
        }
      }
    }
    prework(w, 4.0 * static_cast<double>(visited));
    // Zero has to stay allowed for a column in a special ordered set, so p is kept from falling
    // below 0 and q from rising above it.
    if ((w->colflags[col] & (PRE_FSOS1 | PRE_FSOS2)) != 0) {
      p = std::max(p, 0.0);
      q = std::min(q, 0.0);
    }
    // This needs a cost near zero, for otherwise p stays inf or q stays -inf. The values from p to
    // q then suit all rows of the column, and it is set to the one nearest zero: p = 2, q = 5
    // gives 2, and p = -1, q = 4 gives 0.
    if (p < q) {
      if (p > 0 || q < 0) {
        const double v = std::fabs(p) < std::fabs(q) ? p : q;
        p = q = v;
      } else {
        p = q = 0.0;
      }
    }
    lo = std::max(lo, q);
    hi = std::min(hi, p);
  }
  *lower = lo;
  // Crossing bounds come back as the single point *lower, not as an empty interval.
  if (upper != nullptr) *upper = std::max(hi, lo);
}

void prerowstats(prewmodel *w, int32_t row, double *maxmult, double *minmult, double *maxabs,
                 double *minabs, double limit, double *divisor, int32_t *qcount) {
  double big = 0.0;
  double small = 1e101;
  double mmin = 1.0;
  double mmax = 1.0;
  double d = 1e100;
  int32_t q = 0;
  bool fail = false;
  int64_t visited = 0;
  for (const prenode *e = w->rowhead[row]; e != nullptr; e = e->nextinrow) {
    ++visited;
    if (e->col < 0) continue;
    const int32_t j = e->col;
    const double a = std::fabs(e->coef);
    big = std::max(big, a);
    small = std::min(small, a);
    mmin = std::min(mmin, w->colminmult[j]);
    mmax = std::max(mmax, w->colmaxmult[j]);
    // One multiplier outside [1 / limit, limit] ends the walk. The row then gets 2 * limit and 0.5
    // / limit, which lie outside that range themselves, and maxabs and minabs cover just the
    // entries read.
    if (mmin < 1.0 / limit || mmax > limit) {
      fail = true;
      break;
    }
    if (divisor != nullptr && d > 0) {
      if (w->coltype == nullptr || w->coltype[j] == 'C') {
        d = -1.0;
      } else {
        d = std::min(d, a);
      }
    }
    if ((w->colflags[j] & (PRE_FQCQUAD | PRE_FQCLIN)) != 0) ++q;
  }
  prework(w, 4.0 * static_cast<double>(visited));
  maxabs[row] = big;
  minabs[row] = small;
  if (qcount != nullptr) qcount[row] = q;
  if (fail) {
    maxmult[row] = 2 * limit;
    minmult[row] = 0.5 / limit;
    if (divisor != nullptr) divisor[row] = -1.0;
    return;
  }
  maxmult[row] = mmax;
  minmult[row] = mmin;
  if (divisor == nullptr) return;
  auto whole = [](double x) { return x - std::floor(x + PRE_ZERO) <= PRE_ZERO; };
  // The smallest coefficient magnitude is accepted if it divides all coefficients and the
  // right-hand side: 3 x + 6 y <= 9 gives 3. It is no general common divisor, as 4 x + 6 y <= 8
  // gives -1.
  if (d > 0 && d < 1e100) {
    bool ok = whole(w->rhs[row] / d);
    int64_t checked = 0;
    for (const prenode *e = w->rowhead[row]; e != nullptr && ok; e = e->nextinrow) {
      if (e->col < 0) continue;
      ++checked;
      ok = whole(e->coef / d);
    }
    prework(w, 3.0 * static_cast<double>(checked));
    divisor[row] = ok ? d : -1.0;
  } else {
    divisor[row] = -1.0;
  }
}

bool precolqnonneg(const prewmodel *w, int32_t col) {
  if (w->lb[col] < -PRE_ZERO) return false;
  const int32_t allowed = PRE_FSOS1 | PRE_FSOS2 | PRE_FSEMI | PRE_FQOBJ | PRE_FPRIO;
  const int32_t f = w->colflags[col];
  if ((f & ~allowed) != 0) return false;
  if ((f & PRE_FSEMI) != 0 && w->lb[col] > PRE_TINY) return false;
  if ((f & PRE_FQOBJ) == 0 || w->qdiag == nullptr) return true;
  // With nonnegative diagonal and product coefficients and partners that stay at or above zero,
  // raising the column from a nonnegative value does not lower its quadratic objective terms.
  if (w->qdiag[col] < 0) return false;
  const int32_t beg = w->qbeg[col];
  for (int32_t p = beg; p < beg + w->qcnt[col]; ++p) {
    prework(w, 3.0);
    if (w->qval[p] < 0 || w->lb[w->qind[p]] < -PRE_ZERO) return false;
  }
  return true;
}

}  // namespace zelvon
