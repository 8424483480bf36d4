// Dual-simplex hooks on the piecewise-linear segment state. A column with segments is a bounded
// column on its current segment; its reduced cost on segment k is d - cost + slope(k). The work
// area keeps a column at its upper bound with its reduced cost negated and its row-copy column
// negated, so a stored value at or above -tolerance is dual feasible for every nonbasic status.
#include "lp/pwl/pwldual.h"

#include <algorithm>
#include <cmath>

#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/pwl/pwlseg.h"
#include "model/model.h"
#include "runtime/numeric.h"

namespace zelvon {

namespace {

bool haspieces(const pwlseg *rec, int32_t j) {
  return rec != nullptr && rec->segcount != nullptr && j < rec->n && rec->segcount[j] > 0;
}

// Working slope of column j on its relative segment k.
double slopeof(const pwlseg *rec, int32_t j, int32_t k) {
  return rec->segslope[rec->segstart[j] + k] * rec->costmul;
}

// Right end of relative segment k of column j.
double endof(const pwlseg *rec, int32_t j, int32_t k) { return rec->segend[rec->segstart[j] + k]; }

template <typename T>
void flipto(spxwork *w, int32_t j, int32_t status) {
  T *dj = spxwidthof<T>(w).dj;
  dj[j] = -dj[j];
  w->vstat[j] = status;
  if (j < w->n) spxrowcopynegcol(w->rowcopy, w, j);
}

uint64_t *randomstate(spxwork *w) {
  static thread_local uint64_t local = 101;
  return w->model != nullptr ? &w->model->randstate : &local;
}

// Column j at the lower end of a segment with reduced cost d: the segment u at or below its
// current one whose lower neighbour prices at most tol (the first segment when none does). The
// returned value is the reduced cost on u.
template <typename T>
int32_t movedown(const pwlseg *rec, int32_t j, T d, T cost, T tol, T *du) {
  int32_t u = rec->curseg[j];
  while (u > 0 && d - cost + static_cast<T>(slopeof(rec, j, u - 1)) > tol) u--;
  *du = d - cost + static_cast<T>(slopeof(rec, j, u));
  return u;
}

}  // namespace

void pwldualnormal(ZLVmodel *model) {
  spxwork *w = model->lpwork;
  pwlseg *rec = w != nullptr ? w->pwl : nullptr;
  if (rec == nullptr) return;
  for (int32_t j = 0; j < rec->n; ++j) {
    if (!haspieces(rec, j)) continue;
    const int32_t c = rec->segcount[j];
    int32_t &st = w->vstat[j];
    if (st >= 0) {
      if (rec->curseg[j] >= c || rec->curseg[j] < 0) {
        pwlsegcost(w, j, std::clamp(rec->curseg[j], 0, c - 1));
      }
      continue;
    }
    if (rec->curseg[j] >= c) {
      pwlsegcost(w, j, c - 1);
      if (st == VSTAT_LOWER) {
        st = VSTAT_UPPER;
        spxrowcopynegcol(w->rowcopy, w, j);
      }
    } else if (st == VSTAT_UPPER && rec->curseg[j] < c - 1) {
      pwlsegcost(w, j, std::max(rec->curseg[j], -1) + 1);
      st = VSTAT_LOWER;
      spxrowcopynegcol(w->rowcopy, w, j);
    }
  }
  rec->state = 1;
}

template <typename T>
void pwldualfixw(spxwork *w, int flag, int32_t *count) {
  pwlseg *rec = w->pwl;
  T *dj = spxwidthof<T>(w).dj;
  const int32_t n = w->n, nm = w->n + w->m;
  const T tol = static_cast<T>(w->opttol);
  const double inf = w->infbound;
  int32_t c = 0;
  // Column j at its lower end with reduced cost d < -tol: up to the first segment above that
  // prices at least tol, else to the upper end of its last segment.
  auto moveup = [&](int32_t j, T d) {
    if (!haspieces(rec, j)) {
      flipto<T>(w, j, VSTAT_UPPER);
      if (w->ub[j] >= inf) c++;
      return;
    }
    const T cost = static_cast<T>(w->cost[j]);
    const int32_t last = rec->segcount[j] - 1;
    for (int32_t k = rec->curseg[j] + 1; k <= last; ++k) {
      const T dk = d - cost + static_cast<T>(slopeof(rec, j, k));
      if (dk >= tol) {
        pwlsegcost(w, j, k);
        dj[j] = dk;
        return;
      }
    }
    const T dl = d - cost + static_cast<T>(slopeof(rec, j, last));
    pwlsegcost(w, j, last);
    w->vstat[j] = VSTAT_UPPER;
    dj[j] = -dl;
    spxrowcopynegcol(w->rowcopy, w, j);
    if (endof(rec, j, last) >= inf) c++;
  };
  // Column j at its upper end with reduced cost d > tol (stored -d): down to the lower end of
  // the segment whose lower neighbour prices at most tol.
  auto fromupper = [&](int32_t j, T d) {
    if (!haspieces(rec, j)) {
      flipto<T>(w, j, VSTAT_LOWER);
      if (w->lb[j] <= -inf) c++;
      return;
    }
    T du = 0;
    const int32_t u = movedown<T>(rec, j, d, static_cast<T>(w->cost[j]), tol, &du);
    pwlsegcost(w, j, u);
    w->vstat[j] = VSTAT_LOWER;
    dj[j] = du;
    spxrowcopynegcol(w->rowcopy, w, j);
    if (u == 0 && w->lb[j] <= -inf) c++;
  };
  for (int32_t j = 0; j < n; ++j) {
    const int32_t st = w->vstat[j];
    if (st == VSTAT_UPPER) {
      const T t = dj[j];
      const bool act = w->ub[j] < inf ? t < -tol : (t < -tol || (flag != 0 && t < tol));
      if (act) {
        fromupper(j, -t);
      } else if (w->ub[j] >= inf) {
        c++;
      }
    } else if (st == VSTAT_LOWER) {
      const T d = dj[j];
      if (w->lb[j] <= -inf) {
        if (d < -tol || (flag != 0 && d < tol)) {
          moveup(j, d);
        } else {
          c++;
        }
      } else if (d >= -tol) {
        if (haspieces(rec, j) && rec->curseg[j] > 0) {
          T du = 0;
          const int32_t u = movedown<T>(rec, j, d, static_cast<T>(w->cost[j]), tol, &du);
          if (u != rec->curseg[j]) {
            pwlsegcost(w, j, u);
            dj[j] = du;
          }
        }
      } else {
        moveup(j, d);
      }
    } else if (st == VSTAT_FREE && (dj[j] > tol || dj[j] < -tol)) {
      c++;
    }
  }
  // Row logicals at lower with the wrong sign go to their upper end; one without a finite upper
  // end stays dual infeasible.
  for (int32_t i = n; i < nm; ++i) {
    if (w->vstat[i] != VSTAT_LOWER || dj[i] >= -tol) continue;
    w->vstat[i] = VSTAT_UPPER;
    dj[i] = -dj[i];
    if (w->ub[i] >= inf) c++;
  }
  *count = c;
}

int pwldualfix(spxwork *work, int flag, int32_t *count) {
  *count = 0;
  if (work == nullptr || work->pwl == nullptr) return 0;
  if (work->quad == 0) {
    pwldualfixw<double>(work, flag, count);
  } else {
    pwldualfixw<long double>(work, flag, count);
  }
  return 0;
}

template <typename T>
double pwlcostshift(spxwork *w, int32_t j, int flag, double x) {
  if (x >= 0) return 0.0;
  const double r = rngdbl(randomstate(w));
  const double ax = std::fabs(x);
  const double shift = (1 + r) * ax;
  const double tol = w->opttol;
  const double range = w->ub[j] - w->lb[j];
  const bool small = ax < 5e-4 * tol || (ax < 0.05 * tol && range * ax < 0.1 * tol);
  w->shiftstate = std::max(w->shiftstate, small ? 1 : 2);
  T *dj = spxwidthof<T>(w).dj;
  spxdualrec *dr = spxdualrecof(w);
  double *cs = dr != nullptr ? dr->costshift : nullptr;
  if (flag != 0) {
    dj[j] -= static_cast<T>(shift);
    if (cs != nullptr) cs[j] -= shift;
    w->shiftobj += w->lb[j] * shift;
  } else {
    dj[j] += static_cast<T>(shift);
    if (w->vstat[j] == VSTAT_LOWER) {
      if (cs != nullptr) cs[j] += shift;
      w->shiftobj -= w->lb[j] * shift;
    } else {
      if (cs != nullptr) cs[j] -= shift;
      w->shiftobj += w->ub[j] * shift;
    }
  }
  return shift;
}

template <typename T>
double pwlsegshift(spxwork *w, int32_t j, bool up, double x, double cap) {
  if (x >= 0) return 0.0;
  const double r = rngdbl(randomstate(w));
  const double ax = std::fabs(x);
  const double shift = std::min((1 + r) * ax, std::max(ax, cap));
  const double tol = w->opttol;
  const double range = w->ub[j] - w->lb[j];
  const bool small = ax < 5e-4 * tol || (ax < 0.05 * tol && range * ax < 0.1 * tol);
  w->shiftstate = std::max(w->shiftstate, small ? 1 : 2);
  // The change of the true reduced cost; a column at its upper end stores it negated.
  const double delta = up ? shift : -shift;
  const bool atupper = w->vstat[j] == VSTAT_UPPER;
  T *dj = spxwidthof<T>(w).dj;
  dj[j] += static_cast<T>(atupper ? -delta : delta);
  spxdualrec *dr = spxdualrecof(w);
  if (dr != nullptr && dr->costshift != nullptr) dr->costshift[j] += delta;
  w->shiftobj -= (atupper ? w->ub[j] : w->lb[j]) * delta;
  return shift;
}

int32_t pwlsegsearch(int32_t a, int32_t b, int32_t c, const double *slopes, double theta,
                     double alpha, double d, double cj, double tol) {
  const double dd = d - cj;
  const double e = theta * alpha;
  if (b < c) {
    const int32_t stop = std::max(a + c, a + b + 1);
    for (int32_t k = a + b; k < stop; ++k) {
      const double rc = slopes[k] + dd;
      if (alpha < 0 ? rc >= e - tol : rc <= e + tol) return k - a;
    }
    return std::max(c, b + 1);
  }
  const int32_t stop = std::min(a + c, a + b);
  for (int32_t k = a + b; k >= stop; --k) {
    const double rc = slopes[k] + dd;
    if (alpha < 0 ? -rc >= e - tol : rc <= e + tol) return k - a;
  }
  return std::min(c, b) - 1;
}

template void pwldualfixw<double>(spxwork *, int, int32_t *);
template void pwldualfixw<long double>(spxwork *, int, int32_t *);
template double pwlcostshift<double>(spxwork *, int32_t, int, double);
template double pwlcostshift<long double>(spxwork *, int32_t, int, double);
template double pwlsegshift<double>(spxwork *, int32_t, bool, double, double);
template double pwlsegshift<long double>(spxwork *, int32_t, bool, double, double);

}  // namespace zelvon
