// Breakpoint steps inside a pass of the primal simplex on piecewise-linear terms.
#include "lp/pwl/pwlpass.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "lp/dual/spxrowcopy.h"
#include "lp/primal/spxprimalratio.h"
#include "lp/pwl/pwlpassint.h"
#include "lp/pwl/pwlseg.h"
#include "runtime/workctr.h"

namespace zelvon {

template <typename T>
T pwlpassreach(spxwork *work, int32_t q, T raw, T e) {
  pwlseg *rec = work->pwlpass;
  work->pwlstep = 0;
  work->pwlenter = 0;
  if (!pwlhaspieces(rec, q) || work->nsuperbasic > 0) return e;
  const int32_t st = pwlstatusof(work, q);
  if (st != VSTAT_LOWER && st != VSTAT_UPPER) return e;
  const int32_t s = rec->curseg[q], c = rec->segcount[q];
  const double w = pwlwithcost(work) ? 1.0 : 0.0;
  const double tol = pwlpricetol(work);
  int32_t k = s;
  double target;
  if (st == VSTAT_LOWER) {
    // Increasing: the rate on the next segment grows by the slope jump.
    double rate = static_cast<double>(raw);
    while (k < c - 1) {
      const double next = rate + w * (pwlslopeof(rec, q, k + 1) - pwlslopeof(rec, q, k));
      if (!(next < -tol)) break;
      rate = next;
      k++;
    }
    if (k == s) return e;
    target = pwlupperof(rec, q, k) - work->lb[q];
  } else {
    double rate = -static_cast<double>(raw);
    while (k > 0 && pwlenterable(work, rec, q, k - 1)) {
      const double next = rate + w * (pwlslopeof(rec, q, k) - pwlslopeof(rec, q, k - 1));
      if (!(next < -tol)) break;
      rate = next;
      k--;
    }
    if (k == s) return e;
    target = work->ub[q] - pwllowerof(rec, q, k);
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
  if (work->pwlstep == 0 || !pwlhaspieces(rec, q)) return;
  const int32_t s = rec->curseg[q];
  const double old = work->cost[q];
  pwlsetseg(rec, q, s, rec->stopseg - s);
  if (work->pricerule != 0 && pwlwithcost(work)) {
    spxwidthof<T>(work).dj[q] += static_cast<T>(work->cost[q] - old);
  }
}

template <typename T>
int32_t pwlpassmoves(spxwork *work, const T *y, workctr *wc) {
  pwlseg *rec = work->pwlpass;
  if (rec == nullptr || rec->segcount == nullptr) return 0;
  const double w = pwlwithcost(work) ? 1.0 : 0.0;
  const double tol = pwlpricetol(work);
  int32_t moves = 0;
  double units = 0;
  for (int32_t j = 0; j < rec->n; ++j) {
    if (!pwlhaspieces(rec, j)) continue;
    const int32_t st = work->vstat[j];
    const int32_t s = rec->curseg[j], c = rec->segcount[j];
    const bool down = st == VSTAT_LOWER && s > 0 && pwlenterable(work, rec, j, s - 1);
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
      if (!(d - w * (pwlslopeof(rec, j, s) - pwlslopeof(rec, j, s - 1)) > tol)) continue;
      pwlsetseg(rec, j, s, -1);
      work->vstat[j] = VSTAT_UPPER;
    } else {
      if (!(d + w * (pwlslopeof(rec, j, s + 1) - pwlslopeof(rec, j, s)) < -tol)) continue;
      pwlsetseg(rec, j, s, 1);
      work->vstat[j] = VSTAT_LOWER;
    }
    spxrowcopynegcol(work->rowcopy, work, j);
    moves++;
  }
  workadd(wc, (units + rec->n) * wc->rate);
  return moves;
}

template <typename T>
void pwlpassleave(spxwork *work, int32_t r) {
  pwlseg *rec = work->pwlpass;
  if (rec->leavepos != r) return;
  rec->leavepos = -1;
  spxwidth<T> &vw = spxwidthof<T>(work);
  const int32_t j = spxfactorof<T>(work)->basishead[r];
  const int32_t s = rec->curseg[j];
  if (!pwlhaspieces(rec, j) || rec->leaveseg == s) return;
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
    if (!pwlhaspieces(rec, j) || work->rowflag[i] == POS_FREE || col.val[k] == 0) continue;
    if (j == work->entervar) continue;
    const double v = static_cast<double>(vw.xb[i] - col.val[k] * theta) + work->lb[j];
    if (v > work->lb[j] - t && v < work->ub[j] + t) continue;
    int32_t s = pwlsegof(rec, j, v);
    if (s == 0 && !pwlenterable(work, rec, j, 0)) s = std::min(1, rec->segcount[j] - 1);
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
  if (r >= 0 && pwlhaspieces(rec, q) && work->nsuperbasic == 0 &&
      (was == VSTAT_LOWER || was == VSTAT_UPPER)) {
    const double from = was == VSTAT_LOWER ? work->lb[q] : work->ub[q];
    const double v = was == VSTAT_LOWER ? from + static_cast<double>(theta)
                                        : from - static_cast<double>(theta);
    if (!(v > work->lb[q] - t && v < work->ub[q] + t)) {
      int32_t s = pwlsegof(rec, q, v);
      if (s == 0 && !pwlenterable(work, rec, q, 0)) s = std::min(1, rec->segcount[q] - 1);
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

template <typename T>
void pwlpassplace(spxwork *work, const T *xabs) {
  pwlseg *rec = work->pwlpass;
  if (rec == nullptr || rec->segcount == nullptr) return;
  const int32_t *head = spxfactorof<T>(work)->basishead;
  spxprimalrec *p = work->primalrec;
  const double t = 0.1 * work->feastol;
  const double inf = work->infbound;
  bool moved = false;
  for (int32_t i = 0; i < work->m; ++i) {
    const int32_t j = head[i];
    if (j >= rec->n || rec->segcount[j] <= 0) continue;
    const double v = static_cast<double>(xabs[i]);
    const int32_t old = rec->curseg[j];
    if (old >= 0 && v > work->lb[j] - t && v < work->ub[j] + t) continue;
    int32_t s = pwlsegof(rec, j, v);
    if (s == 0 && !pwlenterable(work, rec, j, 0)) s = std::min(1, rec->segcount[j] - 1);
    if (s == old) continue;
    if (old < 0) {
      // No intercept of a segment to drop: the column ran with its plain bounds.
      rec->objoffset += rec->segicpt[rec->segstart[j] + s] * rec->costmul;
      pwlsetseg(rec, j, s, 0);
    } else {
      pwlsetseg(rec, j, old, s - old);
    }
    p->brange[i] = work->ub[j] < inf ? work->ub[j] - work->lb[j] : inf;
    // A column that ran without a finite lower bound was held free; on a segment it is
    // classified by its bounds like every other basic variable.
    if (work->rowflag[i] == POS_FREE && work->lb[j] > -inf) work->rowflag[i] = POS_INSIDE;
    moved = true;
  }
  if (rec->state != 1) {
    // Nonbasic columns without a segment (basic before the start basis was rebuilt) rest at a
    // plain bound: one at the column's lower bound goes onto the first segment, one at its upper
    // bound onto the last; their value, and so the basic solution, does not change. Others (fixed
    // or free ones) are placed by the caller after the pass.
    bool all = true;
    for (int32_t j = 0; j < rec->n; ++j) {
      if (rec->segcount[j] <= 0 || rec->curseg[j] >= 0) continue;
      const int32_t st = work->vstat[j], c = rec->segcount[j];
      int32_t s = -1;
      if (st == VSTAT_LOWER && work->lb[j] == pwllowerof(rec, j, 0)) {
        s = 0;
      } else if (st == VSTAT_UPPER && work->ub[j] == pwlupperof(rec, j, c - 1)) {
        s = c - 1;
      }
      if (s < 0) {
        all = false;
        continue;
      }
      rec->objoffset += rec->segicpt[rec->segstart[j] + s] * rec->costmul;
      pwlsetseg(rec, j, s, 0);
      moved = true;
    }
    if (all) rec->state = 1;
  }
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
  template void pwlpassleave<T>(spxwork *, int32_t);                                                \
  template void pwlpassafter<T>(spxwork *, T, workctr *);                \
  template void pwlpassplace<T>(spxwork *, const T *);
ZELVON_PWLPASS(double)
ZELVON_PWLPASS(long double)
#undef ZELVON_PWLPASS

}  // namespace zelvon
