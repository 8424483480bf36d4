// Breakpoint steps inside a pass of the primal simplex on piecewise-linear terms.
#include "lp/pwl/pwlpass.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "lp/dual/spxrowcopy.h"
#include "lp/primal/spxprimalratio.h"
#include "lp/pwl/pwlseg.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

bool haspieces(const pwlseg *rec, int32_t j) {
  return rec != nullptr && rec->segcount != nullptr && j >= 0 && j < rec->n &&
         rec->segcount[j] > 0 && rec->curseg[j] >= 0;
}

// Whether the phase's objective carries the true costs (phase 2, or phase 1 pricing them with the
// penalties), and the pricing tolerance of the phase.
bool withcost(const spxwork *work) {
  return work->phase1 == 0 || work->primalrec->costson != 0;
}
double pricetolof(const spxwork *work) {
  const spxprimalrec *p = work->primalrec;
  return work->phase1 != 0 ? p->bigm * p->p1scale : work->opttol;
}

double slopeof(const pwlseg *rec, int32_t j, int32_t s) {
  return rec->segslope[rec->segstart[j] + s] * rec->costmul;
}
double lowerof(const pwlseg *rec, int32_t j, int32_t s) {
  return s == 0 ? rec->collb[j] : rec->segend[rec->segstart[j] + s - 1];
}
double upperof(const pwlseg *rec, int32_t j, int32_t s) {
  return rec->segend[rec->segstart[j] + s];
}

// Segment s lies within the working range: a first segment without a finite lower end is never
// entered by a step (a basic column without a finite lower bound would count as free in the
// pass); the pass loop places such columns between passes with a finite stand-in.
bool enterable(const spxwork *work, const pwlseg *rec, int32_t j, int32_t s) {
  return lowerof(rec, j, s) > -work->infbound;
}

// Status of q with a rejection for a small pivot undone (the primal lowers a rejected
// candidate's status by 6 for the rest of its iteration).
int32_t statusof(const spxwork *work, int32_t q) {
  const int32_t st = work->vstat[q];
  return st < -6 ? st + 6 : st;
}

}  // namespace

template <typename T>
T pwlpassreach(spxwork *work, int32_t q, T raw, T e) {
  pwlseg *rec = work->pwlpass;
  work->pwlstep = 0;
  work->pwlenter = 0;
  if (!haspieces(rec, q) || work->nsuperbasic > 0) return e;
  const int32_t st = statusof(work, q);
  if (st != VSTAT_LOWER && st != VSTAT_UPPER) return e;
  const int32_t s = rec->curseg[q], c = rec->segcount[q];
  const double w = withcost(work) ? 1.0 : 0.0;
  const double tol = pricetolof(work);
  int32_t k = s;
  double target;
  if (st == VSTAT_LOWER) {
    // Increasing: the rate on the next segment grows by the slope jump.
    double rate = static_cast<double>(raw);
    while (k < c - 1) {
      const double next = rate + w * (slopeof(rec, q, k + 1) - slopeof(rec, q, k));
      if (!(next < -tol)) break;
      rate = next;
      k++;
    }
    if (k == s) return e;
    target = upperof(rec, q, k) - work->lb[q];
  } else {
    double rate = -static_cast<double>(raw);
    while (k > 0 && enterable(work, rec, q, k - 1)) {
      const double next = rate + w * (slopeof(rec, q, k) - slopeof(rec, q, k - 1));
      if (!(next < -tol)) break;
      rate = next;
      k--;
    }
    if (k == s) return e;
    target = work->ub[q] - lowerof(rec, q, k);
  }
  rec->stopseg = k;
  rec->stopdist = static_cast<double>(e);
  // A last segment without a far end makes the distance infinite, as for a plain column.
  if (!(target < work->infbound)) target = work->infbound;
  work->pwlstep = target;
  return static_cast<T>(target);
}

template <typename T>
void pwlpassflip(spxwork *work, int32_t q) {
  pwlseg *rec = work->pwlpass;
  if (work->pwlstep == 0 || !haspieces(rec, q)) return;
  const int32_t s = rec->curseg[q];
  const double old = work->cost[q];
  pwlsetseg(rec, q, s, rec->stopseg - s);
  if (work->pricerule != 0 && withcost(work)) {
    spxwidthof<T>(work).dj[q] += static_cast<T>(work->cost[q] - old);
  }
}

template <typename T>
int32_t pwlpassmoves(spxwork *work, const T *y, workctr *wc) {
  pwlseg *rec = work->pwlpass;
  if (rec == nullptr || rec->segcount == nullptr) return 0;
  const double w = withcost(work) ? 1.0 : 0.0;
  const double tol = pricetolof(work);
  int32_t moves = 0;
  double units = 0;
  for (int32_t j = 0; j < rec->n; ++j) {
    if (!haspieces(rec, j)) continue;
    const int32_t st = work->vstat[j];
    const int32_t s = rec->curseg[j], c = rec->segcount[j];
    const bool down = st == VSTAT_LOWER && s > 0 && enterable(work, rec, j, s - 1);
    const bool up = st == VSTAT_UPPER && s < c - 1;
    if (!down && !up) continue;
    T a = 0;
    const int64_t b = work->colbeg[j];
    for (int32_t t = 0; t < work->colcnt[j]; ++t) {
      a += static_cast<T>(work->colval[b + t]) * y[work->colind[b + t]];
    }
    units += 2.0 * work->colcnt[j];
    const double d = w * work->cost[j] - static_cast<double>(a);
    if (down) {
      if (!(d - w * (slopeof(rec, j, s) - slopeof(rec, j, s - 1)) > tol)) continue;
      pwlsetseg(rec, j, s, -1);
      work->vstat[j] = VSTAT_UPPER;
    } else {
      if (!(d + w * (slopeof(rec, j, s + 1) - slopeof(rec, j, s)) < -tol)) continue;
      pwlsetseg(rec, j, s, 1);
      work->vstat[j] = VSTAT_LOWER;
    }
    spxrowcopynegcol(work->rowcopy, work, j);
    moves++;
  }
  workadd(wc, (units + rec->n) * wc->rate);
  return moves;
}

namespace {

// The lowest and highest values a basic column may take within a pass: its outer ends, where a
// first segment without a finite lower end counts as ending at its breakpoint.
double floorof(const spxwork *work, const pwlseg *rec, int32_t j) {
  if (rec->collb[j] > -work->infbound) return rec->collb[j];
  return rec->curseg[j] > 0 ? lowerof(rec, j, 1) : work->lb[j];
}
double ceilof(const pwlseg *rec, int32_t j) { return upperof(rec, j, rec->segcount[j] - 1); }

// A breakpoint passed along the edge: the step at which it is reached, the rise of the rate,
// the basis position (-1 for the entering column) and the segment the variable leaves onto.
struct crossing {
  double step;
  double rise;
  int32_t pos;
  int32_t seg;
};

}  // namespace

template <typename T>
int32_t pwlpassratio(spxwork *work, int32_t m, const int32_t *basishead, const luvec<T> *alpha,
                     T dq, T delta, T tau, T inf, T *e, T *xb, double *brange,
                     const char *rowflag, int32_t *candidx, T *candval, T *theta, T *pivot,
                     workctr *wc) {
  pwlseg *rec = work->pwlpass;
  rec->leavepos = -1;
  const bool dense = alpha->count < 0;
  const int32_t size = dense ? m : alpha->count;
  auto posof = [&](int32_t k) { return dense ? k : alpha->idx[k]; };
  // Columns with segments take part in the two-pass test with their outer ends as bounds: their
  // values and ranges are put on that footing for the test and restored after.
  struct saved {
    int32_t pos;
    T x;
    double r;
  };
  std::vector<saved> keep;
  for (int32_t k = 0; k < size; ++k) {
    const int32_t i = posof(k);
    const int32_t j = basishead[i];
    if (!haspieces(rec, j) || rowflag[i] == POS_FREE || alpha->val[k] == 0) continue;
    const double lo = floorof(work, rec, j), hi = ceilof(rec, j);
    if (!(lo > -work->infbound)) continue;
    keep.push_back({i, xb[i], brange[i]});
    xb[i] += static_cast<T>(work->lb[j] - lo);
    brange[i] = hi < work->infbound ? hi - lo : work->infbound;
  }
  T cap = *e;
  int32_t hard = spxprimalratiofeas<T>(work, m, work->primalrec->ratioparam, work->colcnt,
                                       basishead, alpha, delta, tau, inf, cap, xb, brange, rowflag,
                                       candidx, candval, theta, pivot, wc);
  for (const saved &sv : keep) {
    xb[sv.pos] = sv.x;
    brange[sv.pos] = sv.r;
  }
  const T hardstep = hard >= 0 ? *theta : (cap < inf ? cap : inf);
  const double limit = static_cast<double>(hardstep);

  // The breakpoints before the block, with the rise of the rate at each.
  std::vector<crossing> cross;
  const double w = 1.0;
  const double pivtol = work->pivottol;
  int32_t q = work->entervar;
  if (haspieces(rec, q) && work->nsuperbasic == 0) {
    const int32_t s = rec->curseg[q];
    if (statusof(work, q) == VSTAT_LOWER) {
      for (int32_t k = s; k + 1 < rec->segcount[q]; ++k) {
        const double d = upperof(rec, q, k) - work->lb[q];
        if (!(d < limit)) break;
        cross.push_back({d, w * (slopeof(rec, q, k + 1) - slopeof(rec, q, k)), -1, k});
      }
    } else if (statusof(work, q) == VSTAT_UPPER) {
      for (int32_t k = s; k > 0 && enterable(work, rec, q, k - 1); --k) {
        const double d = work->ub[q] - lowerof(rec, q, k);
        if (!(d < limit)) break;
        cross.push_back({d, w * (slopeof(rec, q, k) - slopeof(rec, q, k - 1)), -1, k});
      }
    }
  }
  for (int32_t k = 0; k < size; ++k) {
    const int32_t i = posof(k);
    const int32_t j = basishead[i];
    const double a = static_cast<double>(alpha->val[k]);
    if (!haspieces(rec, j) || rowflag[i] == POS_FREE || !(std::fabs(a) >= pivtol)) continue;
    const int32_t s = rec->curseg[j], c = rec->segcount[j];
    const double v = static_cast<double>(xb[i]) + work->lb[j];
    if (a > 0) {
      // Falling: the lower ends of its segment and those below.
      for (int32_t t = s; t > 0 && enterable(work, rec, j, t - 1); --t) {
        const double d = (v - lowerof(rec, j, t)) / a;
        if (!(d < limit)) break;
        cross.push_back({std::max(d, 0.0), a * w * (slopeof(rec, j, t) - slopeof(rec, j, t - 1)),
                         i, t});
      }
    } else {
      for (int32_t t = s; t + 1 < c; ++t) {
        const double d = (v - upperof(rec, j, t)) / a;
        if (!(d < limit)) break;
        cross.push_back({std::max(d, 0.0),
                         -a * w * (slopeof(rec, j, t + 1) - slopeof(rec, j, t)), i, t});
      }
    }
  }
  workadd(wc, (4.0 * size + 3.0 * static_cast<double>(cross.size())) * wc->rate);
  if (!cross.empty()) {
    std::sort(cross.begin(), cross.end(), [](const crossing &x, const crossing &y) {
      return x.step < y.step || (x.step == y.step && x.pos < y.pos);
    });
    double rate = -std::fabs(static_cast<double>(dq));
    const double tol = work->opttol;
    for (const crossing &x : cross) {
      rate += x.rise;
      if (rate < -tol) continue;
      // The rate stops falling here: the step ends on this breakpoint.
      if (x.pos < 0) {
        const int32_t s = rec->curseg[q];
        *e = static_cast<T>(x.step);
        *theta = static_cast<T>(x.step);
        *pivot = 0;
        if (x.seg == s) {
          work->pwlstep = 0;  // its own segment's end: a plain flip
        } else {
          rec->stopseg = x.seg;
          rec->stopdist = static_cast<double>(*e);
          work->pwlstep = x.step;
        }
        return -1;
      }
      int32_t at = -1;
      for (int32_t k = 0; k < size && at < 0; ++k) {
        if (posof(k) == x.pos) at = k;
      }
      rec->leavepos = x.pos;
      rec->leaveseg = x.seg;
      *theta = static_cast<T>(x.step);
      *pivot = static_cast<T>(std::fabs(static_cast<double>(alpha->val[at])));
      return at;
    }
  }
  if (hard >= 0) {
    // A column with segments that blocks at an outer end leaves on the segment there.
    const int32_t i = posof(hard);
    const int32_t j = basishead[i];
    if (haspieces(rec, j)) {
      const double a = static_cast<double>(alpha->val[hard]);
      rec->leavepos = i;
      if (a > 0) {
        rec->leaveseg = rec->collb[j] > -work->infbound ? 0 : std::min(rec->curseg[j], 1);
      } else {
        rec->leaveseg = rec->segcount[j] - 1;
      }
    }
    return hard;
  }
  *e = cap;
  *theta = cap;
  *pivot = 0;
  return -1;
}

template <typename T>
void pwlpassleave(spxwork *work, int32_t r) {
  pwlseg *rec = work->pwlpass;
  if (rec->leavepos != r) return;
  rec->leavepos = -1;
  spxwidth<T> &vw = spxwidthof<T>(work);
  const int32_t j = spxfactorof<T>(work)->basishead[r];
  const int32_t s = rec->curseg[j];
  if (!haspieces(rec, j) || rec->leaveseg == s) return;
  const double old = work->lb[j];
  pwlsetseg(rec, j, s, rec->leaveseg - s);
  vw.xb[r] += static_cast<T>(old - work->lb[j]);
  spxprimalrec *p = work->primalrec;
  p->brange[r] = work->ub[j] < work->infbound ? work->ub[j] - work->lb[j] : work->infbound;
  // Its value reaches the new segment only with the step: inside it, as far as the status of
  // the leaving variable and the update's count of infeasible positions go.
  work->rowflag[r] = POS_INSIDE;
  p->dualstate = 0;
  p->liststate = 0;
}

template <typename T>
void pwlpassafter(spxwork *work, T theta, workctr *wc) {
  pwlseg *rec = work->pwlpass;
  spxwidth<T> &vw = spxwidthof<T>(work);
  const luvec<T> &col = vw.colout;
  const int32_t *head = spxfactorof<T>(work)->basishead;
  spxprimalrec *p = work->primalrec;
  const bool dense = col.count < 0;
  const int32_t size = dense ? work->m : col.count;
  const double t = 0.1 * work->feastol;
  bool moved = false;
  // A pivot without a blocking row (a free column brought in at its largest entry) has no step
  // here: the update computes it, and the pass places the columns afterwards.
  if (!(static_cast<double>(theta) < work->infbound)) return;
  for (int32_t k = 0; k < size; ++k) {
    const int32_t i = dense ? k : col.idx[k];
    const int32_t j = head[i];
    if (!haspieces(rec, j) || work->rowflag[i] == POS_FREE || col.val[k] == 0) continue;
    if (j == work->entervar) continue;
    const double v = static_cast<double>(vw.xb[i] - col.val[k] * theta) + work->lb[j];
    if (v > work->lb[j] - t && v < work->ub[j] + t) continue;
    int32_t s = pwlsegof(rec, j, v);
    if (s == 0 && !enterable(work, rec, j, 0)) s = std::min(1, rec->segcount[j] - 1);
    const int32_t old = rec->curseg[j];
    if (s == old) continue;
    const double lb = work->lb[j];
    pwlsetseg(rec, j, old, s - old);
    vw.xb[i] += static_cast<T>(lb - work->lb[j]);
    p->brange[i] = work->ub[j] < work->infbound ? work->ub[j] - work->lb[j] : work->infbound;
    moved = true;
  }
  // The entering column of a pivot goes onto the segment of its new value.
  const int32_t q = work->entervar, r = work->leaverow;
  const int32_t was = work->enterstat;
  if (r >= 0 && haspieces(rec, q) && work->nsuperbasic == 0 &&
      (was == VSTAT_LOWER || was == VSTAT_UPPER)) {
    const double from = was == VSTAT_LOWER ? work->lb[q] : work->ub[q];
    const double v = was == VSTAT_LOWER ? from + static_cast<double>(theta)
                                        : from - static_cast<double>(theta);
    if (!(v > work->lb[q] - t && v < work->ub[q] + t)) {
      int32_t s = pwlsegof(rec, q, v);
      if (s == 0 && !enterable(work, rec, q, 0)) s = std::min(1, rec->segcount[q] - 1);
      const int32_t old = rec->curseg[q];
      if (s != old) {
        pwlsetseg(rec, q, old, s - old);
        const double range = work->ub[q] - work->lb[q];
        // The update places it at (its old status's offset) + step above the lower bound.
        work->pwlenter = from - work->lb[q] - (was == VSTAT_UPPER ? range : 0.0);
        p->brange[r] = work->ub[q] < work->infbound ? range : work->infbound;
        moved = true;
      }
    }
  }
  workadd(wc, 3.0 * size * wc->rate);
  if (moved) {
    p->dualstate = 0;
    p->liststate = 0;
  }
}

double pwlpassoffset(const spxwork *work) {
  return work->pwlpass != nullptr ? work->pwlpass->objoffset : 0.0;
}

#define ZELVON_PWLPASS(T)                                                 \
  template T pwlpassreach<T>(spxwork *, int32_t, T, T);                    \
  template void pwlpassflip<T>(spxwork *, int32_t);                        \
  template int32_t pwlpassmoves<T>(spxwork *, const T *, workctr *);       \
  template int32_t pwlpassratio<T>(spxwork *, int32_t, const int32_t *, const luvec<T> *, T, T, T, \
                                   T, T *, T *, double *, const char *, int32_t *, T *, T *, T *, \
                                   workctr *);                                                     \
  template void pwlpassleave<T>(spxwork *, int32_t);                                                \
  template void pwlpassafter<T>(spxwork *, T, workctr *);
ZELVON_PWLPASS(double)
ZELVON_PWLPASS(long double)
#undef ZELVON_PWLPASS

}  // namespace zelvon
