// The piecewise-linear primal simplex: the route choice, and the route of passes of the primal
// simplex on the current segments with breakpoint moves between them.
#include "lp/pwl/pwlprimal.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lp/factor/lusolve.h"
#include "lp/primal/spxprimal.h"
#include "runtime/logwriter.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

bool haspieces(const pwlseg *rec, int32_t j) {
  return rec->segcount != nullptr && j < rec->n && rec->segcount[j] > 0;
}

}  // namespace

int pwlsegready(ZLVmodel *model, pwlseg **rec) {
  spxwork *work = model->lpwork;
  int rc = 0;
  if (work->pwl == nullptr && (rc = pwlsegstate(model)) != 0) return rc;
  *rec = work->pwl;
  // Reload the working arrays, keeping the segments.
  if ((*rec)->state == 0) pwlsegapply(work, mdlsolvedata(model));
  return 0;
}

void pwlplacenonbasic(spxwork *work, pwlseg *rec) {
  // Start values (superbasic candidates, status free) place their column on the segment that
  // holds the value, clamped into the column's range; the column stays free at that value.
  std::vector<double> start;
  for (int32_t k = 0; k < work->nsuperbasic; ++k) {
    const int32_t j = work->sbcand[k];
    if (j >= rec->n || !haspieces(rec, j) || work->vstat[j] != VSTAT_FREE) continue;
    if (start.empty()) start.assign(static_cast<size_t>(rec->n), std::nan(""));
    start[j] = work->sbcandval[k];
  }
  for (int32_t j = 0; j < rec->n; ++j) {
    if (!haspieces(rec, j) || rec->curseg[j] >= 0 || work->vstat[j] >= 0) continue;
    const int32_t c = rec->segcount[j], b = rec->segstart[j];
    const int32_t st = work->vstat[j];
    if (!start.empty() && !std::isnan(start[j])) {
      const double v = std::clamp(start[j], rec->collb[j], rec->segend[b + c - 1]);
      rec->curseg[j] = pwlsegof(rec, j, v);
    } else if (st == VSTAT_UPPER || st == VSTAT_UPPERFIXED) {
      rec->curseg[j] = c - 1;
    } else if (st == VSTAT_FREE || st == VSTAT_TEMPFIXED) {
      int32_t best = 0;
      for (int32_t s = 1; s < c - 1; ++s) {
        if (std::fabs(rec->segend[b + s]) < std::fabs(rec->segend[b + best])) best = s;
      }
      rec->curseg[j] = best + 1;
      work->vstat[j] = VSTAT_LOWER;
    } else {
      rec->curseg[j] = 0;
    }
  }
}

void pwlloadplaced(spxwork *work, pwlseg *rec, const mdldata *d) {
  std::vector<int32_t> unplaced;
  for (int32_t j = 0; j < rec->n; ++j) {
    if (haspieces(rec, j) && rec->curseg[j] < 0) unplaced.push_back(j);
  }
  rec->state = -1;
  pwlsegapply(work, d);
  for (const int32_t j : unplaced) {
    rec->objoffset -= rec->segicpt[rec->segstart[j] + rec->curseg[j]] * rec->costmul;
    rec->curseg[j] = -1;
    rec->lb[j] = d->lb[j];
    rec->ub[j] = d->ub[j];
    rec->cost[j] = d->obj[j] * rec->costmul;
  }
  rec->state = unplaced.empty() ? 1 : -2;
}

namespace {

// y = B^-T cb (cb by basis position) into y (by row).
template <typename T>
void basisduals(spxwork *work, const std::vector<double> &cb, std::vector<double> &y,
                workctr *wc) {
  const int32_t m = work->m;
  spxwidth<T> &vw = spxwidthof<T>(work);
  luvec<T> *in = &vw.colin;
  luvec<T> *out = &vw.col2in;
  for (int32_t i = 0; i < m; ++i) in->val[i] = static_cast<T>(cb[i]);
  in->count = -1;
  lubtran(spxfactorof<T>(work), in, out, wc);
  y.assign(static_cast<size_t>(m), 0.0);
  if (out->count < 0) {
    for (int32_t i = 0; i < m; ++i) y[i] = static_cast<double>(out->val[i]);
  } else {
    for (int32_t t = 0; t < out->count; ++t) y[out->idx[t]] = static_cast<double>(out->val[t]);
  }
  std::fill(out->val, out->val + m, T(0));
  std::fill(in->val, in->val + m, T(0));
  out->count = 0;
  in->count = 0;
}

double colprod(const spxwork *work, int32_t j, const std::vector<double> &y) {
  if (j >= work->n) return y[j - work->n];
  double a = 0;
  for (int64_t t = work->colbeg[j]; t < work->colbeg[j] + work->colcnt[j]; ++t) {
    a += work->colval[t] * y[work->colind[t]];
  }
  return a;
}

// Moves nonbasic columns at a breakpoint to the neighbouring segment when the rate r_j of the
// objective being lowered (reduced cost d_j on the current segment) favours it. phase1: the rate
// is the infeasibility's, which does not depend on the segment.
int32_t breakpointmoves(spxwork *work, pwlseg *rec, const std::vector<double> &y, bool phase1,
                        double tol) {
  int32_t moves = 0;
  for (int32_t j = 0; j < rec->n; ++j) {
    if (!haspieces(rec, j)) continue;
    const int32_t st = work->vstat[j];
    if (st >= 0 || st == VSTAT_FREE || st == VSTAT_TEMPFIXED) continue;
    const int32_t s = rec->curseg[j], c = rec->segcount[j], b = rec->segstart[j];
    const double a = colprod(work, j, y);
    const double d = phase1 ? -a : rec->cost[j] - a;
    const double base = phase1 ? 0.0 : rec->cost[j];
    const bool atlower = st == VSTAT_LOWER || st == VSTAT_FIXED || st == VSTAT_UPPERFIXED;
    const bool atupper = st == VSTAT_UPPER || st == VSTAT_FIXED || st == VSTAT_UPPERFIXED;
    if (atlower && s > 0) {
      const double below = phase1 ? d : d - base + rec->segslope[b + s - 1] * rec->costmul;
      if (below > tol) {
        pwlsetseg(rec, j, s, -1);
        work->vstat[j] = VSTAT_UPPER;
        moves++;
        continue;
      }
    }
    if (atupper && s < c - 1) {
      const double above = phase1 ? d : d - base + rec->segslope[b + s + 1] * rec->costmul;
      if (above < -tol) {
        pwlsetseg(rec, j, s, 1);
        work->vstat[j] = VSTAT_LOWER;
        moves++;
      }
    }
  }
  return moves;
}

template <typename T>
void absolutevalues(spxwork *work, const int32_t *head, std::vector<double> &xabs) {
  const T *xb = spxwidthof<T>(work).xb;
  xabs.resize(static_cast<size_t>(work->m));
  for (int32_t i = 0; i < work->m; ++i) {
    const int32_t j = head[i];
    double v = static_cast<double>(xb[i]);
    if (work->lb[j] > -work->infbound) v += work->lb[j];
    xabs[i] = v;
  }
}

double nonbasicvalueof(const spxwork *work, int32_t j) {
  const int32_t s = work->vstat[j];
  if (s == VSTAT_LOWER || s == VSTAT_FIXED) return work->lb[j];
  if (s == VSTAT_UPPER || s == VSTAT_UPPERFIXED) return work->ub[j];
  return 0.0;
}

// Finite stand-ins for the missing lower bound of columns that have only an upper one (a first
// segment that starts at minus infinity, or a linear column of such a model: column negation is
// off for models with segments). The passes of the primal simplex take a basic variable without
// a finite lower bound for a free one, so such a column gets the lower bound ub - size for a pass;
// a column that ends at that bound and would go further gets a thousand times the room.
struct standin {
  std::vector<double> size;   // room below the upper bound, 0 before the first use
  std::vector<double> value;  // the stand-in while one is in place, else 0
  std::vector<char> on;
  static constexpr double kFirst = 1e6;
  static constexpr double kGrowth = 1e3;
  static constexpr double kLast = 1e16;

  explicit standin(int32_t n) : size(n, 0.0), value(n, 0.0), on(n, 0) {}
  // Puts the stand-ins in place before a pass.
  void apply(spxwork *work) {
    for (int32_t j = 0; j < work->n; ++j) {
      if (on[j] != 0 && work->lb[j] != value[j]) on[j] = 0;  // reloaded since
      if (on[j] != 0 || work->lb[j] > -work->infbound || work->ub[j] >= work->infbound) continue;
      if (size[j] == 0) size[j] = kFirst * (1 + std::fabs(work->ub[j]));
      value[j] = work->ub[j] - size[j];
      work->lb[j] = value[j];
      on[j] = 1;
    }
  }
  // Columns held at their stand-in whose rate d (by column) asks them to go lower: more room.
  // Returns the number widened, or -1 when one has run out of room.
  int32_t widen(spxwork *work, const std::vector<double> &rate, double tol) {
    int32_t widened = 0;
    for (int32_t j = 0; j < work->n; ++j) {
      if (on[j] == 0 || work->lb[j] != value[j] || work->vstat[j] != VSTAT_LOWER) continue;
      if (rate[j] <= tol) continue;
      if (size[j] * kGrowth > kLast * (1 + std::fabs(work->ub[j]))) return -1;
      size[j] *= kGrowth;
      value[j] = work->ub[j] - size[j];
      work->lb[j] = value[j];
      widened++;
    }
    return widened;
  }
  // Takes the stand-ins away, except where a column rests at one (its value there is a point of
  // the optimal face: its rate is 0).
  void release(spxwork *work) {
    for (int32_t j = 0; j < work->n; ++j) {
      if (on[j] == 0 || work->lb[j] != value[j]) continue;
      if (work->vstat[j] == VSTAT_LOWER) continue;
      work->lb[j] = -work->infbound;
      on[j] = 0;
    }
  }
};

// Every pass of the primal simplex starts without bound shifts and judges degeneracy by its own
// pivots. A dual pass before it (the dual's end point handed over for confirmation) leaves its
// cost-shift state in the same word, and the primal reads that word as shifted bounds: at its
// optimum it would hand the point back to the dual to remove shifts it never made, with no
// iteration done. The dual's degenerate pivots would likewise count as the pass's own and
// perturb an optimal basis at its first factorization. The primal's row corrections are zeroed
// at its start, so nothing else of a shift survives.
void freshshifts(spxwork *work) {
  work->shiftstate = 0;
  work->shifttestiter = work->iters;
  work->shifttestdegen = work->degenpivots;
}

}  // namespace

int pwlprimalroute = 1;

template <typename T>
int pwlprimal(ZLVmodel *model, workctr *wc) {
  return pwlprimalroute == 1 ? pwlprimalown<T>(model, wc) : pwlprimalpasses<T>(model, wc);
}

template <typename T>
int pwlprimalpasses(ZLVmodel *model, workctr *wc) {
  spxwork *work = model->lpwork;
  const mdldata *d = mdlsolvedata(model);
  pwlseg *rec = nullptr;
  int rc = pwlsegready(model, &rec);
  if (rc != 0) return rc;
  pwlplacenonbasic(work, rec);
  pwlloadplaced(work, rec, d);

  const int32_t m = work->m, n = work->n;
  int64_t segments = 0;
  for (int32_t j = 0; j < n; ++j) segments += haspieces(rec, j) ? rec->segcount[j] : 0;
  const int64_t maxpasses = std::min<int64_t>(100000, 50 + 4 * segments);
  std::vector<double> xabs, cb(static_cast<size_t>(m)), y, rate(static_cast<size_t>(n));
  standin room(n);
  const int32_t *head = nullptr;
  for (int64_t pass = 0;; ++pass) {
    if (pass > 0) {
      work->slackstart = 0;
      work->status = SPX_RUNNING;
    }
    freshshifts(work);
    room.apply(work);
    work->pwl = nullptr;
    work->pwlpass = rec;
    work->pwlstep = 0;
    rc = spxprimal<T>(model, wc);
    work->pwlpass = nullptr;
    work->pwl = rec;
    if (rc != 0) return rc;
    const int32_t st = work->status;
    if (st != ZLV_OPTIMAL && st != ZLV_INFEASIBLE && st != ZLV_UNBOUNDED) break;
    head = spxfactorof<T>(work)->basishead;
    absolutevalues<T>(work, head, xabs);
    if (rec->state != 1) {
      // Columns that ran with their plain bounds: basic ones go to the segment of their value,
      // nonbasic ones by their status; the pass is repeated on the segments.
      rec->state = -2;
      pwlsegbasic(work, xabs.data(), head);
      pwlplacenonbasic(work, rec);
      pwlloadplaced(work, rec, d);
      continue;
    }
    if (st == ZLV_UNBOUNDED) break;
    if (pwlsegbasic(work, xabs.data(), head) > 0) continue;
    // Duals of the objective (optimal pass) or of the infeasibility (infeasible pass), and the
    // rate at which each column lowers it when it increases.
    const bool phase1 = st == ZLV_INFEASIBLE;
    const double t = work->feastol;
    for (int32_t i = 0; i < m; ++i) {
      const int32_t j = head[i];
      if (!phase1) {
        cb[i] = work->cost[j];
      } else {
        cb[i] = xabs[i] < work->lb[j] - t ? -1.0 : (xabs[i] > work->ub[j] + t ? 1.0 : 0.0);
      }
    }
    basisduals<T>(work, cb, y, wc);
    const double tol = phase1 ? 1e-9 : work->opttol;
    for (int32_t j = 0; j < n; ++j) rate[j] = (phase1 ? 0.0 : work->cost[j]) - colprod(work, j, y);
    const int32_t widened = room.widen(work, rate, tol);
    if (widened < 0) {
      // The objective (or the infeasibility) falls without bound below every stand-in.
      work->status = phase1 ? ZLV_INFEASIBLE : ZLV_UNBOUNDED;
      break;
    }
    const int32_t moves = breakpointmoves(work, rec, y, phase1, tol);
    if (moves == 0 && widened == 0) break;
    if (pass >= maxpasses) {
      logdebug(work->env, "Piecewise-linear primal: no progress after %lld passes\n",
               static_cast<long long>(pass));
      work->status = ZLV_NUMERIC;
      break;
    }
  }

  // Basic values are absolute while the work area carries a segment state.
  head = spxfactorof<T>(work)->basishead;
  T *xb = spxwidthof<T>(work).xb;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t j = head[i];
    if (work->lb[j] > -work->infbound) xb[i] += static_cast<T>(work->lb[j]);
  }
  room.release(work);
  if (work->status == ZLV_OPTIMAL) {
    T sigma = 0;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t s = work->vstat[j];
      const double v = s >= 0 ? static_cast<double>(xb[s]) : nonbasicvalueof(work, j);
      sigma += static_cast<T>(work->cost[j]) * static_cast<T>(v);
    }
    sigma += static_cast<T>(rec->objoffset);
    const double scale = work->objscale != 0 ? work->objscale : 1.0;
    work->objval = static_cast<double>(sigma) / scale + work->objcon;
    work->objbound = work->objval;
  }
  return 0;
}

int pwlprimalsel(ZLVmodel *model, workctr *wc) {
  const spxwork *w = model->lpwork;
  if (w != nullptr && w->quad == 1) return pwlprimal<long double>(model, wc);
  return pwlprimal<double>(model, wc);
}

template int pwlprimal<double>(ZLVmodel *, workctr *);
template int pwlprimal<long double>(ZLVmodel *, workctr *);
template int pwlprimalpasses<double>(ZLVmodel *, workctr *);
template int pwlprimalpasses<long double>(ZLVmodel *, workctr *);

}  // namespace zelvon
