// Reduced-cost refresh of the dual simplex, written once for both widths.
#include "lp/dual/spxdualrefresh.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "lp/factor/lusolve.h"
#include "lp/pwl/pwlsimplex.h"
#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxrefactor.h"
#include "lp/dual/spxrowcopy.h"
#include "model/model.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

// Work of scaling the segment data along with the costs: the segment state scales its slopes
// and intercepts through one factor, so no segment is visited.
int64_t pwlsegcount(const spxwork *) { return 0; }

namespace {

// Hand-over requests of the refresh.
constexpr int32_t SPX_TOSIFTING = -1003;
constexpr int32_t SPX_TOPRIMAL = SPX_CYCLING;  // -1004: continue with the other method

template <typename T>
T tabs(T v) {
  return v < 0 ? -v : v;
}

// The cost-shift array of the work area's dual pricing record, NULL when there is none.
double *costshiftof(spxwork *w) {
  spxdualrec *d = spxdualrecof(w);
  return d != nullptr ? d->costshift : nullptr;
}

// Moves a nonbasic variable between its lower (-1) and upper (-2) bound: the stored reduced
// cost changes sign, and so do the column's entries in the row copy.
template <typename T>
void flipbound(spxwork *w, int32_t j, int32_t newstat) {
  T *dj = spxwidthof<T>(w).dj;
  dj[j] = -dj[j];
  w->vstat[j] = newstat;
  if (j < w->n) spxrowcopynegcol(w->rowcopy, w, j);
}

// Multiplies the structural costs, every reduced cost, the cost shifts (when shifts is set), the
// objective scales and the piecewise-linear cost data by s; units receives the work.
template <typename T>
void scalecosts(spxwork *w, double s, bool shifts, double *units) {
  const int32_t n = w->n, nm = w->n + w->m;
  T *dj = spxwidthof<T>(w).dj;
  for (int32_t j = 0; j < n; j++) w->cost[j] *= s;
  for (int32_t j = 0; j < nm; j++) dj[j] *= static_cast<T>(s);
  *units += w->m + 2.0 * n;
  double *cs = costshiftof(w);
  if (shifts && cs != nullptr) {
    for (int32_t j = 0; j < nm; j++) cs[j] *= s;
    *units += nm;
  }
  w->objscale *= s;
  if (w->model != nullptr) {
    mdldata *d = mdlsolvedata(w->model);
    if (d != nullptr) d->objscale *= s;
  }
  if (w->pwl != nullptr) {
    pwlsegscale(w, s, 1.0 / s);
    *units += 2.0 * n + static_cast<double>(pwlsegcount(w));
  }
}

// The model's random state, or a local one for a work area without a model.
uint64_t *randstateof(spxwork *w, uint64_t *local) {
  return w->model != nullptr ? &w->model->randstate : local;
}

// The last pivot applied to the reduced costs: d += theta * alpha over the pivot row.
template <typename T>
void lastpivotupdate(spxwork *w, workctr *wc) {
  spxwidth<T> &v = spxwidthof<T>(w);
  T *dj = v.dj;
  const int32_t q = w->entervar;
  if (q < 0 || w->rowpivot == 0) return;
  const T theta = -dj[q] / static_cast<T>(w->rowpivot);
  if (theta == 0) return;
  const luvec<T> &row = v.pivrow;
  if (row.count >= 0) {
    for (int32_t t = 0; t < row.count; t++) dj[row.idx[t]] += theta * row.val[t];
    workadd(wc, 3.0 * row.count * wc->rate);
  } else {
    const int32_t nm = w->n + w->m;
    for (int32_t j = 0; j < nm; j++) dj[j] += theta * row.val[j];
    workadd(wc, 3.0 * nm * wc->rate);
  }
  const int32_t lv = w->leavevar;
  if (lv >= 0 && w->vstat[lv] == VSTAT_UPPER) dj[lv] = -dj[lv];
  if (w->rcfixstate > 1 && tabs(static_cast<double>(theta)) > 100.0 * w->opttol && w->quad == 0 &&
      w->objvalid != 0 && w->shiftstate < 2 && w->ntmpfix == 0 && row.count >= 0) {
    spxrcfix(w, w->rowlen, row.idx, wc);
  }
}

// Empties a solve vector of the work area (m + 1 values).
template <typename T>
void clearvec(luvec<T> *vec, int32_t m) {
  for (int32_t i = 0; i <= m; i++) vec->val[i] = 0;
  vec->count = 0;
}

// Largest infeasibility of the stored reduced costs: -dj at a bound, |dj| when free.
template <typename T>
double largestdualinf(const spxwork *w, const T *dj) {
  const int32_t nm = w->n + w->m;
  double v = 0;
  for (int32_t j = 0; j < nm; j++) {
    const int32_t st = w->vstat[j];
    if (st == VSTAT_LOWER || st == VSTAT_UPPER) {
      v = std::max(v, -static_cast<double>(dj[j]));
    } else if (st == VSTAT_FREE) {
      v = std::max(v, tabs(static_cast<double>(dj[j])));
    }
  }
  return v;
}

}  // namespace

template <typename T>
int32_t spxdualflippass(spxwork *w) {
  T *dj = spxwidthof<T>(w).dj;
  const int32_t nm = w->n + w->m;
  const T tol = static_cast<T>(w->opttol);
  int32_t c = 0;
  for (int32_t j = 0; j < nm; j++) {
    const int32_t st = w->vstat[j];
    const T d = dj[j];
    if (st == VSTAT_FREE) {
      if (d > tol) {
        w->vstat[j] = VSTAT_LOWER;
      } else if (d < -tol) {
        flipbound<T>(w, j, VSTAT_UPPER);
      } else {
        continue;
      }
      c++;
      w->switchcount = std::max(w->switchcount, 1);
      continue;
    }
    if (st == VSTAT_UPPER && d < -tol) {
      flipbound<T>(w, j, VSTAT_LOWER);
    } else if (st == VSTAT_LOWER && d < -tol) {
      flipbound<T>(w, j, VSTAT_UPPER);
    }
    if (w->vstat[j] == VSTAT_UPPER && w->ub[j] >= w->infbound) c++;
  }
  return c;
}

template <typename T>
int32_t spxdualartpass(spxwork *w) {
  T *dj = spxwidthof<T>(w).dj;
  const int32_t nm = w->n + w->m;
  const T tol = static_cast<T>(w->opttol);
  int32_t c = 0;
  for (int32_t j = 0; j < nm; j++) {
    const int32_t st = w->vstat[j];
    const T d = dj[j];
    if (st == VSTAT_UPPER) {
      if (w->ub[j] >= w->infbound) {
        if (d > tol) {
          c++;
        } else {
          flipbound<T>(w, j, VSTAT_LOWER);
        }
      } else if (d < -tol) {
        flipbound<T>(w, j, VSTAT_LOWER);
      }
    } else if (st == VSTAT_LOWER && d < -tol) {
      flipbound<T>(w, j, VSTAT_UPPER);
      if (w->ub[j] >= w->infbound) c++;
    }
  }
  if (c > 0) {
    if (w->switchcount == 0) {
      w->artbound = c;
    } else {
      w->status = SPX_TOPRIMAL;
    }
  }
  return c;
}

template <typename T>
int32_t spxdualshiftpass(spxwork *w, int32_t *shifted) {
  T *dj = spxwidthof<T>(w).dj;
  double *cs = costshiftof(w);
  const int32_t nm = w->n + w->m;
  const T tol = static_cast<T>(w->opttol);
  const bool pwl = w->pwl != nullptr;
  int32_t c = 0;
  for (int32_t j = 0; j < nm; j++) {
    const int32_t st = w->vstat[j];
    const T d = dj[j];
    if (cs != nullptr) {
      if (st == VSTAT_FREE && tabs(d) > tol) {
        cs[j] -= static_cast<double>(d);
        dj[j] = 0;
        w->shiftstate = std::max(w->shiftstate, 2);
        w->switchcount = std::max(w->switchcount, 1);
        (*shifted)++;
      } else if ((st == VSTAT_LOWER || st == VSTAT_UPPER) && d < -tol) {
        if (st == VSTAT_LOWER) {
          cs[j] -= static_cast<double>(d);
        } else {
          cs[j] += static_cast<double>(d);
        }
        dj[j] = 0;
        w->shiftstate = std::max(w->shiftstate, 2);
        (*shifted)++;
      }
    }
    if (st == VSTAT_UPPER && w->ub[j] >= w->infbound) c++;
    if (pwl && j < w->n && st == VSTAT_LOWER && w->lb[j] <= -w->infbound) c++;
  }
  return c;
}

template <typename T>
void spxdualstartshift(spxwork *w) {
  T *dj = spxwidthof<T>(w).dj;
  double *cs = costshiftof(w);
  if (cs == nullptr) return;
  const int32_t nm = w->n + w->m;
  const T tol = static_cast<T>(w->opttol);
  uint64_t local = 0;
  uint64_t *state = randstateof(w, &local);
  for (int32_t j = 0; j < nm; j++) {
    const int32_t st = w->vstat[j];
    if (!(st == VSTAT_LOWER || st == VSTAT_UPPER || st >= 0) || !(dj[j] < -tol)) continue;
    const int32_t r = rngint(state);
    const double delta = 0.001 * ((r % 500) + 111) * tabs(static_cast<double>(dj[j]));
    dj[j] += static_cast<T>(delta);
    // The objective correction is taken at finite bounds only: a shift at an infinite bound
    // does not move the objective of a point that can never sit there.
    if (st == VSTAT_LOWER) {
      cs[j] += delta;
      if (std::fabs(w->lb[j]) < w->infbound) w->shiftobj -= delta * w->lb[j];
    } else {
      cs[j] -= delta;
      if (std::fabs(w->ub[j]) < w->infbound) w->shiftobj += delta * w->ub[j];
    }
    w->shiftstate = std::max(w->shiftstate, 2);
  }
}

template <typename T>
void spxdualperturb(spxwork *w) {
  T *dj = spxwidthof<T>(w).dj;
  double *cs = costshiftof(w);
  const int32_t n = w->n, nm = w->n + w->m;
  const double itcount = w->iterbase + w->iters;
  w->shiftstate = 3;
  w->objvalid = 0;
  w->bestobj = -1e100;
  uint64_t local = static_cast<uint64_t>(itcount);
  int64_t saved = 0;
  if (w->model != nullptr) mdlsetseed(w->model, static_cast<int64_t>(itcount), &saved);
  uint64_t *state = randstateof(w, &local);
  const double base = 0.002 * w->perturb;
  const spxkindinfo kind = spxkindof(w);
  const T tol = static_cast<T>(w->opttol);
  for (int32_t j = 0; j < nm; j++) {
    int32_t st = w->vstat[j];
    if (st >= 0) continue;
    const int32_t r = rngint(state);
    if (cs == nullptr || (st != VSTAT_LOWER && st != VSTAT_UPPER)) continue;
    if (st == VSTAT_UPPER && w->ub[j] >= w->infbound) {
      if (dj[j] > tol) continue;
      flipbound<T>(w, j, VSTAT_LOWER);
      st = VSTAT_LOWER;
    }
    const double count = j < n ? static_cast<double>(w->colcnt[j]) : 1.0;
    const double wt =
        w->numtrouble >= 3 ? count : count * (0.3 * spxdualkindfactor(&kind, j) + 0.7);
    const double delta = ((r % 250) + 1) * base * std::log2(wt + 1.0);
    dj[j] += static_cast<T>(delta);
    if (st == VSTAT_LOWER) {
      cs[j] += delta;
      if (std::fabs(w->lb[j]) < w->infbound) w->shiftobj -= delta * w->lb[j];
    } else {
      cs[j] -= delta;
      w->shiftobj += delta * w->ub[j];
    }
  }
  if (w->model != nullptr) mdlsetseed(w->model, saved, nullptr);
  w->perturbiter = -1;
  if (--w->shiftcountdown == 0) w->switchcount = 1;
  const double cap = w->perturbvalue == 0.0002 ? 0.01 : 1000.0 * w->perturbvalue;
  w->perturb = std::min(3.0 * w->perturb, cap);
}

template <typename T>
void spxdualrefresh(spxwork *w, workctr *wc) {
  lufactor<T> *f = spxfactorof<T>(w);
  spxwidth<T> &v = spxwidthof<T>(w);
  T *dj = v.dj;
  const int32_t n = w->n, m = w->m, nm = n + m;
  const double itcount = w->iterbase + w->iters;
  const int32_t updates = f != nullptr ? f->updcount : 0;
  const bool due = w->shiftstate == 0 && w->perturbiter == itcount;

  // Between refactorizations only the last pivot is applied.
  if (updates != 0 && w->recompute != 1 && !due) {
    lastpivotupdate<T>(w, wc);
    return;
  }
  if (f == nullptr) return;

  double units = 0;
  double *cs = costshiftof(w);
  const bool wasart = w->artbound != 0;
  const int32_t request = w->request;
  ZLVenv *env = w->env;

  // Shifts are removed for a clean-up, and before concluding optimality.
  if (w->recompute != 0 || (request == 4 && w->shiftstate != 0 && w->switchcount == 0)) {
    if (--w->shiftcountdown == 0) w->switchcount = 1;
    w->shiftstate = 0;
    w->perturb *= 0.1;
    if (w->perturb != 0 && w->perturb < 1e-7) w->perturb = 1e-7;
    w->objvalid = 0;
    w->shiftobj = 0;
    if (cs != nullptr) std::fill(cs, cs + nm, 0.0);
    if (w->costscale > 1) {
      const double s = w->costscale;
      for (int32_t j = 0; j < n; j++) w->cost[j] /= s;
      for (int32_t j = 0; j < nm; j++) dj[j] /= static_cast<T>(s);
      w->objscale /= s;
      if (w->model != nullptr) {
        mdldata *d = mdlsolvedata(w->model);
        if (d != nullptr) d->objscale /= s;
      }
      units += m + 2.0 * n;
      if (w->pwl != nullptr) {
        pwlsegscale(w, 1.0 / s, s);
        units += 2.0 * n + 2.0 * static_cast<double>(pwlsegcount(w));
      }
      w->costscale = 1;
    }
  }
  const bool shift = w->shiftstate != 0 && cs != nullptr;

  // Duals y = B^-T c_B and reduced costs d = c - A'y.
  const int32_t *head = f->basishead;
  // colin and col2in: col2out still holds tau of a pending pivot, which the pricing's weight
  // update reads after this refresh (colout, the entering column, is kept as well).
  luvec<T> *in = &v.colin, *out = &v.col2in;
  clearvec(out, m);
  for (int32_t k = 0; k < m; k++) {
    const int32_t h = head[k];
    in->val[k] = static_cast<T>(w->cost[h]) + (shift ? static_cast<T>(cs[h]) : T(0));
  }
  in->val[m] = 0;
  units += shift ? 3.0 * m : 2.0 * m;
  const int32_t nforced = w->dualstartmap != nullptr ? std::max(w->forcedleft, 0) : 0;
  for (int32_t t = 0; t < nforced; t++) {
    const int32_t x = w->dualstartmap[t];
    v.sbval[x] = dj[x];
    if (w->vstat[x] >= 0) in->val[w->vstat[x]] -= dj[x];
  }
  units += nforced;
  in->count = -1;
  lubtran(f, in, out, wc);
  // y by row: the dense result in place, or a listed one scattered into the consumed input.
  T *y = out->val;
  if (out->count >= 0) {
    y = in->val;
    for (int32_t i = 0; i <= m; i++) y[i] = 0;
    for (int32_t t = 0; t < out->count; t++) y[out->idx[t]] = out->val[t];
  }

  for (int32_t j = 0; j < n; j++) {
    const int32_t st = w->vstat[j];
    const T c = static_cast<T>(w->cost[j]) + (shift ? static_cast<T>(cs[j]) : T(0));
    dj[j] = st >= 0 ? T(0) : (st == VSTAT_UPPER ? -c : c);
  }
  for (int32_t i = 0; i < m; i++) dj[n + i] = shift ? static_cast<T>(cs[n + i]) : T(0);
  units += shift ? 2.0 * m + 3.0 * n : m + 2.0 * n;
  if (spxrowcopyactive(w->rowcopy) && spxrowcopysign(w->rowcopy) == -1.0) {
    spxrowcopysubdense<T>(w->rowcopy, dj, y, w->zerotol);
  } else {
    // Without a dual-oriented row copy the columns of the copy (statuses -1 to -3) are priced
    // column by column, at-upper columns negated.
    const T drop = static_cast<T>(w->zerotol);
    for (int32_t j = 0; j < n; j++) {
      const int32_t st = w->vstat[j];
      if (st >= 0 || st < VSTAT_FREE) continue;
      T s = 0;
      const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
      for (int64_t t = b; t < e; t++) {
        const T yi = y[w->colind[t]];
        if (tabs(yi) > drop) s += yi * static_cast<T>(w->colval[t]);
      }
      dj[j] -= st == VSTAT_UPPER ? -s : s;
    }
    for (int32_t i = 0; i < m; i++) {
      if (tabs(y[i]) > drop) dj[n + i] -= y[i];
    }
  }
  for (int32_t t = 0; t < nforced; t++) {
    const int32_t x = w->dualstartmap[t];
    dj[x] = v.sbval[x];
  }
  if (w->artbound != 0) {
    for (int32_t i = 0; i < m; i++) {
      if (w->vstat[n + i] == VSTAT_UPPER) dj[n + i] = -dj[n + i];
    }
    units += 0.5 * nm;
  }

  // Accuracy of the duals on the basic columns; repeated misses loosen opttol up to 0.001, then
  // discard the start for the numerical recovery.
  const int32_t lpstats = env != nullptr ? env->par[P_ZELV_PAR_LPSTATS].i : 0;
  const bool byrule = w->refactors % 5 == 4 || request == 4 || request == 6;
  if ((byrule || lpstats == 2 || lpstats == -3) && w->forcedleft == 0) {
    double resid = 0;
    for (int32_t k = 0; k < m; k++) {
      const int32_t h = head[k];
      const T cb = static_cast<T>(w->cost[h]) + (shift ? static_cast<T>(cs[h]) : T(0));
      T ya = 0;
      if (h >= n) {
        ya = y[h - n];
      } else {
        const int64_t b = w->colbeg[h], e = b + w->colcnt[h];
        for (int64_t t = b; t < e; t++) ya += y[w->colind[t]] * static_cast<T>(w->colval[t]);
      }
      resid = std::max(resid, static_cast<double>(tabs(cb - ya)));
    }
    w->tiny = resid;
    lpstatadd(spxnumstatrec(w, 9), resid);
    if (byrule) {
      if (resid > w->opttol) w->dresfails++;
      if (w->dresfails > 5) {
        if (w->opttol >= 0.001) {
          if (w->quad == 0 && env != nullptr && env->par[P_Quad].i == -1) {
            w->status = SPX_STARTDISCARDED;
          }
        } else {
          w->opttol *= 10;
          w->dresfails = 0;
        }
      }
    }
  }
  clearvec(in, m);
  clearvec(out, m);

  // Repair of dual infeasibilities: by the artificial bounds, bound flips or cost shifts.
  const bool pwl = w->pwl != nullptr;
  int32_t c = 0, s = 0;
  if (wasart && (w->recompute != 0 || request == 4)) {
    if (pwl) {
      pwldualfix(w, 1, &c);
    } else {
      c = spxdualartpass<T>(w);
      units += nm + 2.0 * n;
    }
  } else if (request == 1 && w->shiftstart != 0) {
    w->shiftstart = 0;
    spxdualstartshift<T>(w);
    units += nm;
  } else if (request == 1 || w->recompute != 0 || (request == 4 && w->switchcount == 0)) {
    if (pwl) {
      pwldualfix(w, 0, &c);
    } else {
      c = spxdualflippass<T>(w);
    }
    units += 1.5 * n;
  } else {
    c = spxdualshiftpass<T>(w, &s);
    units += 1.5 * n;
    if (pwl) units += n + c;
  }

  // Perturbation decision: when due, or when degenerate pivots dominate or the objective stalls.
  int32_t period;
  if (w->switchcount > 2) {
    period = w->shiftstate > 2 ? 10000 : 5;
  } else {
    period = w->shiftstate > 2 ? 5 : 2;
  }
  if (due || (w->recompute == 0 && w->forcedleft == 0 && w->refactors % period == 1)) {
    bool perturbnow = due;
    if (!due && w->perturb > 0 && w->artbound <= c) {
      const double fdeg = w->objminabs < 1e-6 ? 0.97 : 0.9;
      const bool degenerate =
          w->degenpivots - w->shifttestdegen > fdeg * (w->iters - w->shifttestiter);
      const bool stalled =
          w->objvalid != 0 &&
          w->objval < (std::min(std::fabs(w->objval), 1e10) + 1) * w->zerotol + w->bestobj;
      perturbnow = degenerate || stalled;
    }
    if (!perturbnow && w->objvalid != 0) w->bestobj = w->objval;
    w->shifttestdegen = w->degenpivots;
    w->shifttestiter = w->iters;

    // Perturbing; tiny dual infeasibilities first scale the costs up so that the perturbation is
    // not lost in them.
    if (perturbnow) {
      if (w->shiftstate == 3 && w->perturb >= 0.01) {
        w->status = SPX_TOPRIMAL;
        workadd(wc, units * wc->rate);
        return;
      }
      if (w->shiftstate < 2 && w->objscale >= 1) {
        const double vmax = largestdualinf<T>(w, dj);
        units += m + 2.0 * n;
        double t = 0;
        if (128.0 * vmax < w->opttol) {
          t = 128;
        } else if (vmax >= w->opttol) {
          t = 64;
        }
        if (t != 0) {
          scalecosts<T>(w, t, w->shiftstate != 0, &units);
          w->costscale *= t;
        }
      }
      spxdualperturb<T>(w);
    }
  }

  // Closing bookkeeping: Markowitz tolerance after many shifts, the artificial bound count and the
  // hand-over to sifting.
  if (s > 0) {
    w->negdjpivots = 0;
    if (s > 10 && w->iters > 0 && request != 4 && w->recompute == 0 && w->markowitztol < 0.125) {
      w->markowitztol *= 2;
    }
  }
  if (wasart && c == 0) {
    w->shiftobj = 0;
    if (w->request == 4 && w->switchcount < 2) w->request = 8;
  }
  w->artbound = c;
  if (w->nondegenflip == 0 && (w->shiftstate > 2 || 3.0 * w->iters > m || w->numtrouble != 0)) {
    w->nondegenflip = -1;
  }
  if (w->siftmode >= 1 && c == 0 && w->forcedleft == 0 && !(request >= 4 && request <= 8)) {
    bool handover = true;
    if (w->siftmode == 2) {
      if (w->iters > 0.2 * m) {
        w->siftmode = -2;
        handover = false;
      } else if (w->shiftstate < 3) {
        handover = false;
      }
    }
    if (handover && env != nullptr && env->par[P_Sifting].i == -1) {
      int32_t small = 0;
      for (int32_t j = 0; j < n; j++) {
        if (w->vstat[j] >= VSTAT_UPPER && dj[j] < T(1e-4)) small++;
      }
      const int32_t q = w->objnzcol;
      const bool onefull = w->objnnz == 1 && q >= 0 && q < n && w->colcnt[q] == m;
      if (4.5 * small > n || (itcount > 0.5 * m && onefull)) {
        w->siftmode = 0;
        handover = false;
      }
    }
    if (handover) w->status = SPX_TOSIFTING;
  }

  // Work of the full recomputation (the solve charged its own).
  workadd(wc, units * wc->rate);
}

#define ZLV_INSTANTIATE_REFRESH(T)                                        \
  template void spxdualrefresh<T>(spxwork * work, workctr * wc);          \
  template int32_t spxdualflippass<T>(spxwork * work);                    \
  template int32_t spxdualartpass<T>(spxwork * work);                     \
  template int32_t spxdualshiftpass<T>(spxwork * work, int32_t * shifted); \
  template void spxdualstartshift<T>(spxwork * work);                     \
  template void spxdualperturb<T>(spxwork * work);
ZLV_INSTANTIATE_REFRESH(double)
ZLV_INSTANTIATE_REFRESH(long double)
#undef ZLV_INSTANTIATE_REFRESH

}  // namespace zelvon
