// The segment state of a simplex work area: build, load, segment moves and the start basis.
#include "lp/pwl/pwlseg.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxstartbasis.h"
#include "lp/pwl/pwldual.h"
#include "lp/factor/lusolve.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Only pointers are taken, so these arrays stay the model data's and pwlsegfree does not free
// them. pwlsegapply, pwlseginit and pwldualload call this again before reading segments, so the
// record follows the data they are handed.
void borrow(pwlseg *rec, const mdldata *d) {
  rec->segstart = d->segstart;
  rec->segcount = d->segcount;
  rec->segslope = d->segslope;
  rec->segicpt = d->segicpt;
  rec->segend = d->segend;
  rec->collb = d->lb;
}

// Basis headers also list indices from n up, and segcount has no entry for those; the test on n
// must therefore come before the array access.
bool haspieces(const pwlseg *rec, int32_t j) {
  return rec->segcount != nullptr && j < rec->n && rec->segcount[j] > 0;
}

// Working bounds and cost of column j on its relative segment s.
void loadseg(pwlseg *rec, int32_t j, int32_t s) {
  // The segments of all columns lie end to end, so k is an absolute index. With segstart 4 and s
  // 2, k is 6 and the column runs from segend[5] to segend[6].
  const int32_t k = rec->segstart[j] + s;
  rec->cost[j] = rec->segslope[k] * rec->costmul;
  // The first segment has no right end before it within the column; segend[k - 1] would belong to
  // another column, hence the column's own lower bound.
  rec->lb[j] = s == 0 ? rec->collb[j] : rec->segend[k - 1];
  rec->ub[j] = rec->segend[k];
}

double icptof(const pwlseg *rec, int32_t j, int32_t s) {
  return rec->segicpt[rec->segstart[j] + s] * rec->costmul;
}

// Column j onto relative segment s from whatever segment it is on (none: no intercept to drop).
void movetoseg(pwlseg *rec, int32_t j, int32_t s) {
  // Keeps objoffset equal to the sum of current intercepts without a pass over all columns. With
  // costmul 2, going from intercept 3 to intercept 5 changes it by -6 + 10 = 4.
  const int32_t old = rec->curseg[j];
  if (old >= 0) rec->objoffset -= icptof(rec, j, old);
  rec->objoffset += icptof(rec, j, s);
  rec->curseg[j] = s;
  loadseg(rec, j, s);
}

void loadlinear(pwlseg *rec, const mdldata *d, int32_t j) {
  rec->lb[j] = d->lb[j];
  rec->ub[j] = d->ub[j];
  // The cost multiplier applies to the first n columns alone; entries from n up take their cost as
  // stored.
  rec->cost[j] = j < rec->n ? d->obj[j] * rec->costmul : d->obj[j];
}

void pointwork(spxwork *work, pwlseg *rec) {
  // A view is saved only while the work area does not yet point at the record's array. Without the
  // test a second call would save the record's own array as the view, and pwlsegfree would put
  // back a pointer it then frees.
  if (work->lb != rec->lb) rec->viewlb = work->lb;
  if (work->ub != rec->ub) rec->viewub = work->ub;
  if (work->cost != rec->cost) rec->viewcost = work->cost;
  work->lb = rec->lb;
  work->ub = rec->ub;
  work->cost = rec->cost;
}

}  // namespace

// A value exactly on a breakpoint belongs to the segment below it. With right ends 2, 5, 9, v = 5
// gives 1, while 5.1 and 12 both give 2. The column must have at least one segment, or the result
// is -1.
int32_t pwlsegof(const pwlseg *rec, int32_t j, double v) {
  const int32_t b = rec->segstart[j], c = rec->segcount[j];
  for (int32_t s = 0; s < c - 1; ++s) {
    if (rec->segend[b + s] >= v) return s;
  }
  return c - 1;
}

int pwlsegstate(ZLVmodel *model) {
  spxwork *work = model->lpwork;
  ZLVenv *env = model->env;
  const mdldata *d = mdlsolvedata(model);
  if (work == nullptr || d == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (work->pwl != nullptr) return 0;
  auto *rec = static_cast<pwlseg *>(envcalloc(env, 1, sizeof(pwlseg)));
  if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  work->pwl = rec;
  const int32_t n = work->n, m = work->m;
  // The floor of 1 keeps every request above zero bytes for an empty model, so a null result below
  // does not stem from a zero size.
  const size_t nm = static_cast<size_t>(std::max(n + m, 1));
  const size_t nn = static_cast<size_t>(std::max(n, 1));
  rec->n = n;
  rec->m = m;
  rec->costmul = 1.0;
  rec->lb = static_cast<double *>(envmalloc(env, nm * sizeof(double)));
  rec->ub = static_cast<double *>(envmalloc(env, nm * sizeof(double)));
  rec->cost = static_cast<double *>(envmalloc(env, nm * sizeof(double)));
  rec->curseg = static_cast<int32_t *>(envmalloc(env, nn * sizeof(int32_t)));
  rec->savedseg = static_cast<int32_t *>(envmalloc(env, nn * sizeof(int32_t)));
  if (rec->lb == nullptr || rec->ub == nullptr || rec->cost == nullptr || rec->curseg == nullptr ||
      rec->savedseg == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  rec->npwl = d->npwlcols;
  borrow(rec, d);
  // This copy must precede pointwork, after which work->lb, ub and cost are the record's own
  // arrays. The entries below n are left for pwlsegapply to fill.
  for (int32_t i = n; i < n + m; ++i) {
    rec->lb[i] = work->lb[i];
    rec->ub[i] = work->ub[i];
    rec->cost[i] = work->cost[i];
  }
  for (int32_t j = 0; j < n; ++j) {
    rec->curseg[j] = -1;
    rec->savedseg[j] = -1;
  }
  pointwork(work, rec);
  rec->state = 0;
  return 0;
}

void pwlsegfree(spxwork *work) {
  if (work == nullptr || work->pwl == nullptr) return;
  pwlseg *rec = work->pwl;
  ZLVenv *env = work->env;
  // The views go back before the arrays are freed, and only where the work area still points at
  // the record's array; a pointer set elsewhere meanwhile is kept.
  if (work->lb == rec->lb) work->lb = rec->viewlb;
  if (work->ub == rec->ub) work->ub = rec->viewub;
  if (work->cost == rec->cost) work->cost = rec->viewcost;
  envfree(env, rec->lb);
  envfree(env, rec->ub);
  envfree(env, rec->cost);
  envfree(env, rec->curseg);
  envfree(env, rec->savedseg);
  envfree(env, rec);
  work->pwl = nullptr;
}

// State 0 takes two calls: the first loads every column in linear form and sets state -1, the next
// puts piecewise columns on their segments and sets state 1. Once the state is positive the call
// does nothing, so a caller wanting a reload must lower it first.
void pwlsegapply(spxwork *work, const mdldata *d) {
  pwlseg *rec = work->pwl;
  if (rec == nullptr || rec->state > 0) return;
  borrow(rec, d);
  pointwork(work, rec);
  const int32_t n = rec->n, m = rec->m;
  for (int32_t i = n; i < n + m; ++i) loadlinear(rec, d, i);
  if (rec->state == 0) {
    for (int32_t j = 0; j < n; ++j) {
      rec->curseg[j] = -1;
      loadlinear(rec, d, j);
    }
    rec->objoffset = 0;
    rec->state = -1;
    return;
  }
  double offset = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!haspieces(rec, j)) {
      rec->curseg[j] = -1;
      loadlinear(rec, d, j);
      continue;
    }
    const int32_t c = rec->segcount[j];
    // Turns "none chosen" (-1) into the first segment and pulls an index past the end back to the
    // last: with 3 segments, 7 becomes 2.
    rec->curseg[j] = std::clamp(rec->curseg[j], 0, c - 1);
    loadseg(rec, j, rec->curseg[j]);
    offset += icptof(rec, j, rec->curseg[j]);
  }
  rec->objoffset = offset;
  rec->state = 1;
}

// Column j must be on segment b already, since b's intercept is the one taken out; b + t is not
// range checked.
double pwlsetseg(pwlseg *rec, int32_t j, int32_t b, int32_t t) {
  const int32_t s = b + t;
  rec->objoffset += icptof(rec, j, s) - icptof(rec, j, b);
  rec->curseg[j] = s;
  loadseg(rec, j, s);
  return rec->objoffset;
}

double pwlsegcost(spxwork *work, int32_t j, int32_t s) {
  pwlseg *rec = work->pwl;
  movetoseg(rec, j, s);
  return rec->cost[j];
}

int32_t pwlsegbasic(spxwork *work, const double *xbabs, const int32_t *head) {
  pwlseg *rec = work->pwl;
  // A tenth of the feasibility tolerance lets a value resting on a breakpoint keep its segment:
  // with feastol 1e-6 it may overshoot by just under 1e-7.
  const double t = 0.1 * work->feastol;
  int32_t moved = 0;
  for (int32_t i = 0; i < rec->m; ++i) {
    const int32_t j = head[i];
    if (!haspieces(rec, j)) continue;
    const double v = xbabs[i];
    // Outside state 1 the working bounds may still be the linear ones, so the value is then
    // located from the breakpoints instead.
    if (rec->state == 1 && rec->curseg[j] >= 0 && v > rec->lb[j] - t && v < rec->ub[j] + t) {
      continue;
    }
    const int32_t s = pwlsegof(rec, j, v);
    if (s == rec->curseg[j]) continue;
    pwlsegcost(work, j, s);
    moved++;
  }
  rec->state = 1;
  return moved;
}

template <typename T>
void pwlseglist(spxwork *work, int32_t count, const int32_t *pos, const T *xb,
                const int32_t *head) {
  pwlseg *rec = work->pwl;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = head[pos[k]];
    if (!haspieces(rec, j)) continue;
    // Breakpoints are doubles, so an extended-precision value is rounded first and may land
    // exactly on a breakpoint, which counts as the lower segment.
    const int32_t s = pwlsegof(rec, j, static_cast<double>(xb[pos[k]]));
    if (s != rec->curseg[j]) pwlsegcost(work, j, s);
  }
}

template void pwlseglist<double>(spxwork *, int32_t, const int32_t *, const double *,
                                 const int32_t *);
template void pwlseglist<long double>(spxwork *, int32_t, const int32_t *, const long double *,
                                      const int32_t *);

void pwlsegsave(spxwork *work) {
  pwlseg *rec = work->pwl;
  if (rec == nullptr || rec->curseg == nullptr) return;
  std::copy(rec->curseg, rec->curseg + rec->n, rec->savedseg);
}

void pwlsegrestore(spxwork *work) {
  pwlseg *rec = work->pwl;
  if (rec == nullptr || rec->curseg == nullptr || rec->state == 0) return;
  for (int32_t j = 0; j < rec->n; ++j) {
    if (!haspieces(rec, j)) continue;
    const int32_t s = rec->savedseg[j];
    // A column without a stored segment (none chosen when the basis was stored) keeps its own.
    if (s < 0 || s >= rec->segcount[j] || s == rec->curseg[j]) continue;
    // In state -1 objoffset need not include this column's intercept, so movetoseg could subtract
    // one that was never added.
    if (rec->state == -1) {
      rec->curseg[j] = s;  // loaded with the others by pwlsegapply
    } else {
      movetoseg(rec, j, s);
    }
  }
}

bool pwlseginner(const spxwork *work, int32_t j) {
  const pwlseg *rec = work->pwl;
  if (rec == nullptr || !haspieces(rec, j) || rec->curseg[j] < 0) return false;
  const int32_t st = work->vstat[j], s = rec->curseg[j], c = rec->segcount[j];
  // An inner breakpoint is both the upper end of one segment and the lower end of the next. With 3
  // segments, lower on segment 1 qualifies; lower on 0 or upper on 2 is an outer end.
  return (st == VSTAT_LOWER && s > 0) || (st == VSTAT_UPPER && s < c - 1);
}

int pwlseginit(ZLVmodel *model, const int32_t *vbasis, const int32_t *cbasis, const double *x,
               const double *duals) {
  spxwork *work = model->lpwork;
  ZLVenv *env = model->env;
  const mdldata *d = mdlsolvedata(model);
  // Statuses come first because the placement below reads them and corrects those of nonbasic
  // columns. Without values the segments are left as they are.
  int rc = spxloadbasis(work, vbasis, cbasis, nullptr, nullptr);
  if (rc != 0) return rc;
  spxrowcopyreset(work->rowcopy);
  if (x == nullptr) return 0;
  if (work->pwl == nullptr && (rc = pwlsegstate(model)) != 0) return rc;
  pwlseg *rec = work->pwl;
  borrow(rec, d);
  const int32_t n = work->n, m = work->m;
  std::vector<double> y;
  if (duals != nullptr) {
    y.assign(duals, duals + m);
    for (int32_t i = 0; i < m; ++i) {
      if (work->rowscale != nullptr) y[i] *= work->objscale / work->rowscale[i];
      // '>' rows are held negated whether or not the model is scaled.
      if (work->rowsense != nullptr && work->rowsense[i] == '>') y[i] = -y[i];
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    if (!haspieces(rec, j)) {
      rec->curseg[j] = -1;
      continue;
    }
    // Values arrive in user scale while breakpoints are compared in the work area's: x = 6 with a
    // column scale of 2 becomes 3.
    const double v = work->colscale != nullptr ? x[j] / work->colscale[j] : x[j];
    const int32_t k0 = rec->segstart[j], c = rec->segcount[j];
    int32_t mseg = k0 + c;
    for (int32_t k = k0; k < k0 + c; ++k) {
      if (rec->segend[k] >= v) {
        mseg = k;
        break;
      }
    }
    // o numbers the breakpoint nearest v: 0 is the lower bound, i the right end of segment i - 1.
    // With bound 0 and ends 2, 5, 9, v = 4 lies in segment 1 and 8 > 5 + 2 gives o = 2; v = 3
    // gives o = 1. A tie goes to the lower one.
    int32_t o;
    if (mseg == k0 + c) {
      o = c;
    } else if (mseg == k0) {
      o = 2 * v > rec->collb[j] + rec->segend[k0] ? 1 : 0;
    } else {
      o = 2 * v > rec->segend[mseg] + rec->segend[mseg - 1] ? mseg - k0 + 1 : mseg - k0;
    }
    int32_t &st = work->vstat[j];
    if (o == 0) {
      rec->curseg[j] = 0;
      if (st < 0) st = VSTAT_LOWER;
    } else if (o == c) {
      rec->curseg[j] = c - 1;
      if (st < 0) st = VSTAT_UPPER;
    } else if (st < 0) {
      // The column sits on breakpoint o, which its status reads from one side: at upper it is the
      // end of segment o - 1, otherwise the start of segment o.
      if (st == VSTAT_UPPER) {
        rec->curseg[j] = o - 1;
      } else {
        st = VSTAT_LOWER;
        rec->curseg[j] = o;
      }
    } else {
      // A basic column more than feastol away from the breakpoint takes the side its value is on;
      // only closer values need the duals. Without duals the earlier segment stands, and
      // pwlsegapply clamps it.
      const double p = rec->segend[k0 + o - 1];
      if (v < p - work->feastol) {
        rec->curseg[j] = o - 1;
      } else if (v > p + work->feastol) {
        rec->curseg[j] = o;
      } else if (!y.empty()) {
        double a = 0;
        for (int64_t t = work->colbeg[j]; t < work->colbeg[j] + work->colcnt[j]; ++t) {
          a += work->colval[t] * y[work->colind[t]];
        }
        // A basic column's reduced cost should vanish, so the slope that best cancels a wins. With
        // slopes 1 and 4 and a = -3.5 the remainders are 2.5 and 0.5, which picks the upper
        // segment; a tie does too.
        const bool below =
            std::fabs(rec->segslope[k0 + o] + a) > std::fabs(rec->segslope[k0 + o - 1] + a);
        rec->curseg[j] = below ? o - 1 : o;
      }
    }
  }
  // A record already in state 1 would make pwlsegapply return at once and leave the old bounds and
  // costs in place.
  rec->state = -1;
  pwlsegapply(work, d);
  (void)env;
  return 0;
}

void pwldualload(ZLVmodel *model) {
  spxwork *work = model->lpwork;
  pwlseg *rec = work->pwl;
  const mdldata *d = mdlsolvedata(model);
  if (rec == nullptr || rec->state > 0) return;
  borrow(rec, d);
  if (rec->state == 0) {
    for (int32_t j = 0; j < rec->n; ++j) {
      if (!haspieces(rec, j)) {
        rec->curseg[j] = -1;
      } else {
        // A column without a finite upper bound starts on its last segment, others on their first.
        // Setting state -1 afterwards makes pwlsegapply load these choices instead of the linear
        // form.
        rec->curseg[j] = d->ub[j] >= work->infbound ? rec->segcount[j] - 1 : 0;
      }
    }
    rec->state = -1;
  }
  pwlsegapply(work, d);
}

void pwlsegsync(ZLVmodel *model) {
  pwlseg *rec = model->lpwork != nullptr ? model->lpwork->pwl : nullptr;
  if (rec != nullptr) pwldualnormal(model);
}

int pwlsegerror(const spxwork *work) { return work->pwl != nullptr ? work->pwl->errcode : 0; }

double pwlsegobjconst(const spxwork *work) {
  return work->pwl != nullptr ? work->pwl->objoffset : 0.0;
}

void pwlsegscale(spxwork *work, double s, double) {
  pwlseg *rec = work->pwl;
  if (rec == nullptr) return;
  // Factors accumulate: 0.5 followed by 4 leaves 2. The offset takes the same factor because it is
  // a sum of intercepts already multiplied by costmul.
  rec->costmul *= s;
  rec->objoffset *= s;
}

template <typename T>
T pwlpricemove(spxwork *work, int32_t j, T d, double tol) {
  pwlseg *rec = work->pwl;
  if (rec == nullptr || j >= rec->n || rec->segcount == nullptr ||
      rec->segcount[j] <= 0 || rec->curseg[j] < 0)
    return d;
  const int32_t st = work->vstat[j];
  const int32_t s = rec->curseg[j], c = rec->segcount[j], k0 = rec->segstart[j];
  if (st == VSTAT_LOWER && s > 0) {
    // The column's own cost enters its reduced cost as a plain term, so swapping it gives the
    // neighbour's: d = 3, cost 5 and slope 4 below give 2.
    const T below =
        d - static_cast<T>(rec->cost[j]) + static_cast<T>(rec->segslope[k0 + s - 1] * rec->costmul);
    if (below > static_cast<T>(tol)) {
      // Segment and status must change together: the lower end of s is the upper end of s - 1, so
      // the column's value stays put.
      pwlsetseg(rec, j, s, -1);
      work->vstat[j] = VSTAT_UPPER;
      return below;
    }
  } else if (st == VSTAT_UPPER && s < c - 1) {
    const T above =
        d - static_cast<T>(rec->cost[j]) + static_cast<T>(rec->segslope[k0 + s + 1] * rec->costmul);
    if (above < -static_cast<T>(tol)) {
      pwlsetseg(rec, j, s, 1);
      work->vstat[j] = VSTAT_LOWER;
      return above;
    }
  }
  return d;
}

template double pwlpricemove<double>(spxwork *, int32_t, double, double);
template long double pwlpricemove<long double>(spxwork *, int32_t, long double, double);

}  // namespace zelvon
