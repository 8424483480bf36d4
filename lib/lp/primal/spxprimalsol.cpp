// The primal basic solution: update after a pivot, full recomputation with its checks, and the
// random shifts of basic values.
#include "lp/primal/spxprimalsol.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "lp/factor/lusolve.h"
#include "lp/dual/spxbasiscol.h"
#include "lp/primal/spxprimalprice.h"
#include "lp/primal/spxprimalratio.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxwork.h"
#include "lp/cleanup/spxintwatch.h"
#include "model/store/mdlrec.h"
#include "model/model.h"
#include "runtime/logwriter.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr int SPX_XBOVERFLOW = 10034;  // basic solution above the growth limit
constexpr int SPX_NUMERIC = 12;
constexpr int SPX_NUMTROUBLE = -1002;
// The floor keeps R above zero for an all-zero right-hand side, so the quotient res / R and the
// growth limit G * R both stay meaningful.
constexpr double CR_MINRHS = 1e-9;        // floor of the right-hand side's size R
constexpr double CR_DISCARDINF = 1e30;    // infeasibility that discards an outside basis
constexpr double CR_FEASTOLMAX = 0.001;   // feastol grows by 10 while below this
constexpr int32_t CR_RESIDFAILS = 6;      // failed residual checks before reacting
constexpr double CR_PERTURBGROWTH = 1e6;  // perturbvalue stops growing at this multiple
constexpr double CR_MARKOWITZSAFE = 0.5;  // Markowitz tolerance after a discard

template <typename T>
T tabs(T v) {
  return v < 0 ? -v : v;
}

// A null counter is accepted and charges nothing; otherwise the units are scaled by the counter's
// own rate.
void charge(workctr *wc, double units) {
  if (wc != nullptr) wc->work += units * wc->rate;
}

// True in the iteration whose running total equals perturbiter, and then just until the first
// shift: both shift routines raise shiftstate by 2, and spxprimalshiftdeg also sets perturbiter to
// -1.
bool shiftduenow(const spxwork *w) {
  return w->shiftstate == 0 && w->iterbase + w->iters == static_cast<double>(w->perturbiter);
}

bool inttracking(const spxwork *w) { return w->intbasis >= 2 && w->vtype != nullptr; }

int32_t param(const spxwork *w, int idx) { return w->env != nullptr ? w->env->par[idx].i : 0; }

// Random state of the model, seeded from the iteration count for the shifts and restored after.
struct shiftseed {
  // Seeding from the iteration count makes the draws of a shift repeatable for a given iteration.
  // Without a model the generator runs on the local state and nothing has to be restored. The
  // object must live as long as the draws, because its destructor puts the old seed back.
  spxwork *w;
  int64_t old = 0;
  uint64_t local = 0;
  explicit shiftseed(spxwork *work) : w(work) {
    const auto it = static_cast<int64_t>(work->iters);
    if (work->model != nullptr) {
      mdlsetseed(work->model, it, &old);
    } else {
      local = static_cast<uint64_t>(it);
    }
  }
  ~shiftseed() {
    if (w->model != nullptr) mdlsetseed(w->model, old, nullptr);
  }
  uint32_t next() {
    return static_cast<uint32_t>(rngint(w->model != nullptr ? &w->model->randstate : &local));
  }
  // A copy would restore the old seed a second time, possibly over a state that has moved on
  // since.
  shiftseed(const shiftseed &) = delete;
  shiftseed &operator=(const shiftseed &) = delete;
};

}  // namespace

// Moving a basic value by s is paid for on the right-hand side: rowcorr gains s times the
// variable's column, so a later solve with b + rowcorr reproduces the shifted value. A logical
// variable j >= n has a unit column, hence the single entry at row j - n. The objective effect is
// gathered in shiftobj with the opposite sign: cost 2 and s 0.5 lower it by 1.
template <typename T>
void spxprimalrecordshift(spxwork *w, int32_t j, T s) {
  T *rowcorr = spxprimalvalsof<T>(w->primalrec).rowcorr;
  w->shiftobj -= w->cost[j] * static_cast<double>(s);
  if (j >= w->n) {
    rowcorr[j - w->n] += s;
    return;
  }
  const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
  for (int64_t t = b; t < e; ++t) rowcorr[w->colind[t]] += s * static_cast<T>(w->colval[t]);
}

namespace {

template <typename T>
void recordshift(spxwork *w, int32_t j, T s) {
  spxprimalrecordshift<T>(w, j, s);
}

// Appends (pos, val) to v (sparse).
template <typename T>
void append(luvec<T> *v, int32_t pos, T val) {
  // There is no capacity check and equal positions are not merged; callers append each position at
  // most once and provide the room.
  v->idx[v->count] = pos;
  v->val[v->count] = val;
  ++v->count;
}

// Update of the basic solution after a pivot or bound flip. Partial pricing records the
// phase-1 cost changes in col2out (with the leaving position first); the weighted variant
// collects them in colin and applies them to the reduced costs.
template <typename T>
int crushupdate(spxwork *w, bool weighted, workctr *wc) {
  // On a pivot the caller has already set vstat of the leaving variable to its new bound and
  // brange[r] to the range of the entering one, since both are read that way below. The entering
  // column in colout must carry no entry for position r, because the loop over it does not skip r
  // and would overwrite the new xb[r].
  spxprimalrec *p = w->primalrec;
  spxwidth<T> &vw = spxwidthof<T>(w);
  lufactor<T> *f = spxfactorof<T>(w);
  const T big = static_cast<T>(p->bigm);
  const double eps = w->feastol, inf = w->infbound;
  const int32_t q = w->entervar;
  const int32_t r = w->leaverow;
  T *xb = vw.xb;
  char *flag = w->rowflag;
  const double *brange = p->brange;
  int32_t delta = 0;

  int32_t before = 0;
  const bool track = inttracking(w);
  // This runs before any basic value changes. An earlier fraction count can be carried forward
  // just for a phase 2 step with pivflag 2; otherwise -1 requests a fresh count at the end.
  if (track) {
    if (w->phase1 == 0 && p->pivflag == 2 && w->intfrac >= 0) {
      before = spxintwatchbefore(w);
    } else {
      w->intfrac = -1;
    }
  }

  luvec<T> *changes = weighted ? &vw.colin : &vw.col2out;
  changes->count = 0;
  T step;
  // No variable leaves: the entering variable travels to its opposite bound, or a superbasic one
  // goes from its current value to the bound in its direction. The step is a length, as colout is
  // already oriented along the movement.
  if (r < 0) {
    if (w->enterstat < 0) {
      step = static_cast<T>(w->ub[q] - w->lb[q]);
    } else {
      const double v = w->sbcandval[w->enterstat];
      step = static_cast<T>(w->enterdir == 0 ? w->ub[q] - v : v - w->lb[q]);
    }
  } else {
    const int32_t j = w->leavevar;
    const char leftcode = flag[r];
    // A leaving variable that was infeasible carried a phase 1 cost of +big above its upper bound
    // or -big below its lower one. It now sits at a bound, so that cost is taken out and the
    // infeasibility count drops by one.
    if (leftcode == POS_ABOVE || leftcode == POS_BELOW) {
      delta = -1;
      if (weighted) vw.dj[j] += leftcode == POS_ABOVE ? -big : big;
    }
    // This is the target of the leaving variable, measured from its lower bound like xb: 0 at the
    // lower bound, the full range otherwise.
    const T g = w->vstat[j] == VSTAT_LOWER ? T(0) : static_cast<T>(w->ub[j] - w->lb[j]);
    const T colpivot = static_cast<T>(w->colpivot);
    const T theta = (xb[r] - g) / colpivot;
    // theta is the signed change of the entering variable, while xb[r] needs its distance from the
    // lower bound, so the starting point is added. With xb[r] = 3, g = 0 and colpivot = -2, theta
    // is -1.5; entering from the upper bound of a range of 4 gives xb[r] = 2.5, and step becomes
    // 1.5 for enterdir 1. Without a finite lower bound the value itself is stored.
    T offset = 0;
    if (w->enterstat == VSTAT_UPPER || w->enterstat == VSTAT_UPPERFIXED) {
      offset = static_cast<T>(w->ub[q] - w->lb[q]);
    } else if (w->enterstat >= 0) {
      const double l = w->lb[q] > -inf ? w->lb[q] : 0.0;
      offset = static_cast<T>(w->sbcandval[w->enterstat] - l);
    }
    xb[r] = theta + offset;
    flag[r] = w->lb[q] <= -inf ? POS_FREE : poscode<T>(xb[r], brange[r], eps, inf);
    T first = static_cast<T>(p->dq);
    T enterchange = 0;
    // The entering variable may itself land outside its bounds; it then takes a phase 1 cost and
    // counts as infeasible.
    if (flag[r] == POS_BELOW) enterchange = -big;
    if (flag[r] == POS_ABOVE) enterchange = big;
    if (enterchange != 0) {
      first += enterchange;
      delta += 1;
    }
    if (!weighted) {
      if (first != 0) append(changes, r, first);
    } else if (enterchange != 0) {
      vw.dj[q] += enterchange;
      // A cost change of the entering variable reaches the other reduced costs along the pivot
      // row, scaled by 1 / colpivot. Setting liststate back to 1 after the call makes the second
      // update further down run as well. If the list is not current, both states are cleared
      // instead.
      if (p->liststate == 1) {
        spxpriceupdate<T>(w, wc, enterchange / colpivot);
        p->liststate = 1;
        if (p->dualstate > 0) p->dualstate = 2;
      } else {
        p->dualstate = 0;
        p->liststate = 0;
      }
    }
    step = w->enterdir == 1 ? -theta : theta;
  }

  // Move the other basic variables along the entering column and reclassify them.
  luvec<T> *col = &vw.colout;
  const bool dense = col->count < 0;
  const int32_t size = dense ? w->m : col->count;
  const T zerotol = static_cast<T>(w->zerotol);
  for (int32_t k = 0; k < size; ++k) {
    const T a = col->val[k];
    // Written as a negated comparison so that an undefined entry is skipped too.
    if (dense && !(tabs(a) > zerotol)) continue;
    const int32_t i = dense ? k : col->idx[k];
    xb[i] -= a * step;
    T change = 0;
    const char old = flag[i];
    // The old phase 1 cost is removed first and the new one added after reclassification, so
    // change holds the net effect. From 'B' to 'N' gives +big and delta -1; from 'B' to 'A' gives
    // 2 * big with delta unchanged; staying at 'B' gives 0 and no entry.
    if (old == POS_ABOVE) {
      change -= big;
      --delta;
    } else if (old == POS_BELOW) {
      change += big;
      --delta;
    }
    if (old != POS_FREE) flag[i] = poscode<T>(xb[i], brange[i], eps, inf);
    if (flag[i] == POS_BELOW) {
      change -= big;
      ++delta;
    } else if (flag[i] == POS_ABOVE) {
      change += big;
      ++delta;
    }
    if (change != 0) append(changes, i, change);
  }
  if (weighted) charge(wc, (dense ? 3.0 * w->m : 6.0 * size) + 4.0 * changes->count);

  if (!weighted && r < 0 && changes->count > 0 && p->dualstate != 0) p->dualstate = 2;
  w->phase1 += delta;
  // The last infeasibility has gone, so duals built with phase 1 costs no longer apply.
  if (w->phase1 == 0 && delta < 0) p->dualstate = 0;

  if (weighted && changes->count > 0) {
    for (int32_t t = 0; t < changes->count; ++t) {
      const int32_t j = f->basishead[changes->idx[t]];
      if (j >= w->n && j != w->leavevar) vw.dj[j] += changes->val[t];
    }
    // All cost changes share one transposed solve: its result gives a combined row, which updates
    // the reduced costs with factor 1. This costs one row pass however many basic variables
    // changed their code.
    if (p->liststate == 1) {
      lubtran<T>(f, changes, &vw.col2out, wc);
      spxpivotrowcopy<T>(w, &vw.col2out, &vw.pivrow, wc);
      spxpriceupdate<T>(w, wc, T(1));
      p->liststate = 1;
      if (p->dualstate > 0) p->dualstate = 2;
    } else {
      p->dualstate = 0;
      p->liststate = 0;
    }
    // colin served as scratch here and is handed back empty; the unweighted variant leaves its
    // list in col2out.
    changes->count = 0;
  }

  if (track) {
    // phase1 is the updated count here. The incremental count applies if the state before the step
    // was recorded, a full count if intfrac is -1; while infeasibilities remain there is no valid
    // count.
    if (w->phase1 == 0) {
      const int rc = w->intfrac == -1 ? spxintwatchcount(w) : spxintwatchafter(w, before);
      if (rc != 0) return rc;
    } else {
      w->intfrac = -1;
    }
  }
  return 0;
}

// Installs the slack basis in place of a rejected outside basis.
template <typename T>
int crushdiscard(spxwork *w, bool weighted, workctr *wc) {
  spxprimalrec *p = w->primalrec;
  lufactor<T> *f = spxfactorof<T>(w);
  const int32_t n = w->n, m = w->m;
  const double inf = w->infbound;
  w->ntmpfix = 0;
  f->refactorneeded = 1;
  for (int32_t j = 0; j < n; ++j) {
    const bool haslb = w->lb[j] > -inf;
    const bool hasub = w->ub[j] < inf;
    if (haslb) {
      w->vstat[j] = w->ub[j] - w->lb[j] <= w->fixtol ? VSTAT_FIXED : VSTAT_LOWER;
    } else if (hasub) {
      // Only an upper bound: the column starts there, never at an infinite lower bound, which
      // would put an infinite value into the right-hand side of the next recomputation.
      w->vstat[j] = VSTAT_UPPER;
    } else {
      w->vstat[j] =
          w->colcnt[j] > 0 || std::fabs(w->cost[j]) > w->opttol ? VSTAT_FREE : VSTAT_TEMPFIXED;
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    // A nonnegative vstat is the basis position of a basic variable, so vstat and basishead must
    // be set as inverses of each other.
    w->vstat[n + i] = i;
    f->basishead[i] = n + i;
    p->brange[i] = w->ub[n + i] - w->lb[n + i];
    // This is a placeholder that clears any old code, 'F' included; the next recomputation
    // classifies the position from its value.
    w->rowflag[i] = POS_INSIDE;
  }
  if (weighted) {
    for (int32_t j = 0; j < n + m; ++j) {
      p->weights[j] = j < n ? 1.0 : 0.0;
      w->varflag[j] = j < n ? 1 : 0;
    }
    charge(wc, 3.0 * n + 6.0 * m);
  }
  // With iters above 0, another non-finite solution ends in status 12 instead of a second discard,
  // and clearing normstate likewise switches off the discard by infeasibility size.
  w->iters += 1;
  w->request = 1;
  w->normstate = 0;
  w->leaverow = -1;
  w->markowitztol = std::max(CR_MARKOWITZSAFE, w->markowitztol);
  w->pivotflag = 0;
  logmsg(w->env, "Warning: Primal crushed basis discarded.\n");
  if (weighted) return spxrowcopyensure(w->env, w, wc);
  return 0;
}

// Target Markowitz tolerance of a factor with solution size X against right-hand side R and
// relative residual rho, from base b.
double markowitztarget(double X, double R, double rho, double b) {
  // The tests run from worst to mildest, so the first hit is the strictest. X = 5e8 with R = 1 and
  // no residual passes the 1e8 test and gives at least 0.125. The base can raise a milder result
  // but is at most 0.5, so the first line needs no maximum.
  if (X > 1e10 * R || rho > 1e-8) return 0.5;
  if (X > 1e9 * R || rho > 4e-9) return std::max(b, 0.25);
  if (X > 1e8 * R || rho > 1e-9) return std::max(b, 0.125);
  if (X > 1e7 * R || rho > 4e-10) return std::max(b, 0.0625);
  if (X > 1e6 * R || rho > 1e-10) return std::max(b, 0.03125);
  return b;
}

// Markowitz base of a basis believed feasible that showed total infeasibility S.
double markowitzbase(int32_t oldphase1, double S) {
  // A basis that was already infeasible says nothing about the factor, so it gets the smallest
  // base. Otherwise, the larger the unexpected infeasibility, the stricter the base: S = 0.05
  // gives 0.125.
  if (oldphase1 != 0 || !(S > 1e-4)) return 1e-4;
  if (S > 1) return 0.5;
  if (S > 0.1) return 0.25;
  if (S > 0.01) return 0.125;
  if (S > 0.001) return 0.0625;
  return 0.03125;
}

// Full recomputation of xb = B^-1 (b + rowcorr - N x_N) with its checks. *early is set on the
// returns that leave a pending request alone.
template <typename T>
int crushfull(spxwork *w, bool weighted, workctr *wc, bool *early) {
  spxprimalrec *p = w->primalrec;
  spxwidth<T> &vw = spxwidthof<T>(w);
  lufactor<T> *f = spxfactorof<T>(w);
  const int32_t n = w->n, m = w->m;
  const double inf = w->infbound;
  const bool shiftdue = shiftduenow(w);
  *early = false;

  // The growth test compares X with the smaller of G * G and G * R. For a warm basis before the
  // first iteration with dinfcount 0, G is 1e16, so R = 100 allows values up to 1e18.
  const double G = w->iterbase + w->iters == 0 && (w->warmbasis == 1 || w->warmbasis == 2)
                       ? w->dinfcount * inf + 1e16
                       : (w->dinfcount + 1.0) * 1e99;

  // Right-hand side.
  luvec<T> *rhs = &vw.col2in;
  T *rv = rhs->val;
  const bool shifted = w->shiftstate != 0;
  const T *rowcorr = spxprimalvalsof<T>(p).rowcorr;
  for (int32_t i = 0; i < m; ++i) {
    rv[i] = static_cast<T>(w->rhs[i]);
    if (shifted) rv[i] += rowcorr[i];
  }
  // The value arrays are used up to and including index m, so each needs m + 1 entries.
  rv[m] = 0;
  double units = (shifted ? 3.0 : 2.0) * m;
  auto subtract = [&](int32_t j, double v) {
    if (j >= n) {
      rv[j - n] -= static_cast<T>(v);
      return;
    }
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    for (int64_t t = b; t < e; ++t) rv[w->colind[t]] -= static_cast<T>(v * w->colval[t]);
    units += 2.0 * (w->colcnt[j] + 1);
  };
  if (!weighted) {
    for (int32_t k = 0; k < w->nsuperbasic; ++k) {
      if (w->sbcandval[k] != 0) subtract(w->sbcand[k], w->sbcandval[k]);
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    const int32_t st = w->vstat[j];
    double v = 0;
    if (st == VSTAT_UPPER || st == VSTAT_UPPERFIXED) v = w->ub[j];
    if (st == VSTAT_LOWER || st == VSTAT_FIXED) v = w->lb[j];
    if (v != 0) subtract(j, v);
  }
  units += 2.0 * n;
  rhs->count = -1;
  // R is measured after all nonbasic contributions are subtracted, so it describes the system that
  // is really solved.
  T R = static_cast<T>(CR_MINRHS);
  for (int32_t i = 0; i < m; ++i) R = std::max(R, tabs(rv[i]));
  units += m;

  // Solve, keeping the right-hand side for the residual check when it is due.
  const int32_t lpstats = param(w, P_ZELV_PAR_LPSTATS);
  // Every fifth refactorization checks the residual, at counts 4, 9, 14 and so on. A check
  // requested through lpstats alone still counts towards residfails, but leaves rho at 0 and so
  // does not influence the Markowitz tolerance.
  const bool fifth = w->refactors % 5 == 4;
  const bool resid = fifth || lpstats == 2 || lpstats == -3;
  T *saved = vw.sbval;
  if (resid) {
    for (int32_t i = 0; i < m; ++i) saved[i] = rv[i];
    units += 2.0 * m;
  }
  luvec<T> *out = &vw.colin;
  out->count = 0;
  luftran<T>(f, rhs, out, 0, wc);
  // A dense result by basis position in out.
  if (out->count >= 0) {
    // A sparse result is spread over the right-hand side's array, which then trades places with
    // out. The code below can thus index x by basis position in either case.
    T *d = rhs->val;
    for (int32_t i = 0; i <= m; ++i) d[i] = 0;
    for (int32_t t = 0; t < out->count; ++t) d[out->idx[t]] = out->val[t];
    std::swap(rhs->val, out->val);
    out->count = -1;
  }
  T *x = out->val;
  x[m] = 0;
  T X = 0;
  bool finite = true;
  for (int32_t i = 0; i < m; ++i) {
    // The maximum alone would miss an undefined entry, since std::max keeps its first argument
    // when the comparison fails; the flag catches it and X is then set to infinity.
    if (!std::isfinite(x[i])) finite = false;
    X = std::max(X, tabs(x[i]));
  }
  if (!finite) X = static_cast<T>(HUGE_VAL);
  units += m;

  double rho = 0;
  if (resid) {
    T *bx = vw.workvec;
    // The product is compared with the saved right-hand side while x still holds full variable
    // values; after the lower bounds are subtracted below, it would no longer match. workvec is
    // zeroed again entry by entry.
    spxbasismul<T>(w, x, bx);
    T res = 0;
    for (int32_t i = 0; i < m; ++i) {
      res = std::max(res, tabs(saved[i] - bx[i]));
      bx[i] = 0;
    }
    lpstatadd(spxnumstatrec(w, 8), static_cast<double>(res));
    if (res > static_cast<T>(w->feastol)) w->residfails++;
    if (fifth) rho = static_cast<double>(res / R);
  }

  // Take the solution over by exchanging arrays; the solve vectors are left cleared.
  std::swap(vw.xb, out->val);
  for (int32_t i = 0; i <= m; ++i) {
    out->val[i] = 0;
    rhs->val[i] = 0;
  }
  out->count = 0;
  rhs->count = 0;
  T *xb = vw.xb;

  const double Xd = static_cast<double>(X), Rd = static_cast<double>(R);
  // Growth limit on a finite solution; infinite or undefined values are judged below (status
  // 12 during the solve, a discard of the basis before its first iteration).
  if (finite && (Xd > G * G || Xd > G * Rd)) {
    if (weighted) charge(wc, units);
    *early = true;
    return SPX_XBOVERFLOW;
  }
  for (int32_t i = 0; i < m; ++i) {
    const double l = w->lb[f->basishead[i]];
    // Basic variables without a finite lower bound keep their plain value.
    if (l > -inf) xb[i] -= static_cast<T>(l);
  }
  units += 3.0 * m;

  if (w->residfails >= CR_RESIDFAILS) {
    // Repeated residuals above feastol loosen it, for example from 1e-5 to 1e-4, and the count
    // starts again. Once it has reached the cap, the solve stops with the trouble status if quad
    // is 0 and the Quad parameter is -1.
    if (w->feastol < CR_FEASTOLMAX) {
      w->feastol *= 10;
      w->residfails = 0;
    } else if (w->quad == 0 && param(w, P_Quad) == -1) {
      w->status = SPX_NUMTROUBLE;
    }
  }
  // A full recomputation skips the pivot update, so the entering variable gets its 'F' here. This
  // must precede the classification loop, which passes over positions marked 'F'.
  if (w->entervar >= 0 && w->leaverow >= 0 && !(w->lb[w->entervar] > -inf) &&
      w->vstat[w->entervar] >= 0) {
    w->rowflag[w->vstat[w->entervar]] = POS_FREE;
  }

  // Classify and measure the infeasibility.
  const double eps = w->feastol;
  int32_t k = 0;
  double S = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowflag[i] == POS_FREE) continue;
    const char c = poscode<T>(xb[i], p->brange[i], eps, inf);
    w->rowflag[i] = c;
    if (c == POS_BELOW) {
      ++k;
      S -= static_cast<double>(xb[i]);
    } else if (c == POS_ABOVE) {
      ++k;
      S += static_cast<double>(xb[i]) - p->brange[i];
    }
  }
  units += 3.0 * m;
  if (weighted) charge(wc, units);

  // Once iterations have been made, a non-finite solution is a numerical failure; before the first
  // one it falls through to the discard below.
  if (w->iters > 0 && !finite) {
    w->status = SPX_NUMERIC;
    *early = true;
    return 0;
  }
  if ((w->normstate == 1 && S > CR_DISCARDINF) || !finite) {
    *early = true;
    return crushdiscard<T>(w, weighted, wc);
  }
  w->normstate = 0;

  // Factor quality: tighten the Markowitz tolerance after growth, residuals or a lost feasibility.
  const int32_t oldphase1 = w->phase1;
  if (Xd > 1e20 * Rd || rho > 1) w->numtrouble += 50;
  const double target = markowitztarget(Xd, Rd, rho, markowitzbase(oldphase1, S));
  if (target > w->markowitztol) {
    w->markowitztol = target;
    logmsg(w->env, "Warning: Markowitz tolerance tightened to %g\n", target);
  }

  // Shifts.
  if (shiftdue) {
    // Degeneracy shifts leave k alone, as they move just values at a bound and keep them within
    // the range.
    spxprimalshiftdeg<T>(w);
    w->shifttestdegen = w->degenpivots;
    w->shifttestiter = w->iters;
  } else if (w->shiftstart == 1) {
    w->shiftstart = 0;
    // The shift is skipped for a start that is already primal feasible and dual feasible within
    // opttol. In the other case spxprimalshiftinf brings each infeasible value inside its range,
    // so k is 0 either way.
    if (!(k == 0 && w->iters == 0 && w->startstate != 0 && w->dualinf <= w->opttol)) {
      spxprimalshiftinf<T>(w);
    }
    k = 0;
  } else if (w->refactors % (w->shiftstate + 2) == 1 && w->nsuperbasic == 0 &&
             (weighted ? (w->switchcount < 3 || w->shiftstate < 2)
                       : (w->perturbvalue > 0 && !(w->request >= 3 && w->request <= 8)))) {
    // A shift follows when degenerate pivots exceed 90 percent of the iterations since the last
    // test: 91 of 100 suffice, 90 do not. The modulus above grows with shiftstate, from every
    // second refactorization to every fourth after one shift, and both counters restart whether or
    // not a shift is made.
    if ((w->iters - w->shifttestiter) * 0.9 < w->degenpivots - w->shifttestdegen &&
        (!weighted || w->perturbvalue > 0)) {
      spxprimalshiftdeg<T>(w);
    }
    w->shifttestdegen = w->degenpivots;
    w->shifttestiter = w->iters;
  }

  if (!weighted && oldphase1 == 0) lpstatadd(spxnumstatrec(w, 10), S);
  // Reaching feasibility ends the phase 1 costs, so duals computed with them are dropped. This
  // uses the count from before the recomputation and must come after the shifts, which can set k
  // to 0.
  if (oldphase1 != 0 && k == 0) p->dualstate = 0;
  w->phase1 = k;
  w->request = 0;

  if (inttracking(w)) {
    if (k == 0) return spxintwatchcount(w);
    w->intfrac = -1;
  }
  return 0;
}

}  // namespace

template <typename T>
int spxprimalcrush(spxwork *work, workctr *wc) {
  // With pivots since the last factorization, the solution is updated unless a shift is due. On a
  // fresh factor it is recomputed unless densityhint is positive and no shift is due. Request 9
  // forces a recomputation in any case. Without an entering variable the update path does nothing.
  const spxprimalrec *p = work->primalrec;
  const bool due = shiftduenow(work);
  const bool full = (p->pivcount != 0 && due) ||
                    (p->pivcount == 0 && (p->densityhint <= 0 || due)) || work->request == 9;
  bool early = false;
  int rc = 0;
  if (full) {
    rc = crushfull<T>(work, false, wc, &early);
  } else if (work->entervar >= 0) {
    rc = crushupdate<T>(work, false, wc);
  }
  // Early returns keep the request, so that the one placed by a discard reaches the caller.
  if (!early && p->pivcount == 0) work->request = 0;
  return rc;
}

template <typename T>
int spxprimalcrushw(spxwork *work, workctr *wc) {
  // The weighted variant recomputes on every fresh factor, whatever densityhint says. The early
  // flag is not needed: crushfull clears the request itself on its normal path.
  const spxprimalrec *p = work->primalrec;
  if (p->pivcount != 0 && !shiftduenow(work) && work->entervar >= 0) {
    return crushupdate<T>(work, true, wc);
  }
  bool early = false;
  return crushfull<T>(work, true, wc, &early);
}

template <typename T>
void spxprimalshiftinf(spxwork *work) {
  spxprimalrec *p = work->primalrec;
  const int32_t m = work->m;
  const lufactor<T> *f = spxfactorof<T>(work);
  T *xb = spxwidthof<T>(work).xb;
  // Raised before any shift is recorded, because a recomputation adds rowcorr only while
  // shiftstate is nonzero.
  work->shiftstate += 2;
  shiftseed seed(work);
  const double pv = work->perturbvalue, eps = work->feastol;
  for (int32_t i = 0; i < m; ++i) {
    const char c = work->rowflag[i];
    if (c != POS_BELOW && c != POS_ABOVE) continue;
    const double r = p->brange[i];
    // The offset from the violated bound lies in [0, h). Capping h at half the range keeps the new
    // value in its own half: with perturbvalue 0.01, range 0.004 and m = 10, h is 0.002 and a draw
    // of 5 gives 0.001.
    const double h = std::min(pv, r / 2);
    const double qh = static_cast<double>(seed.next() % static_cast<uint32_t>(m)) / m * h;
    const T old = xb[i];
    if (c == POS_BELOW) {
      xb[i] = static_cast<T>(qh);
      work->rowflag[i] = qh > eps ? POS_INSIDE : POS_LOWER;
    } else {
      xb[i] = static_cast<T>(r - qh);
      work->rowflag[i] = qh > eps ? POS_INSIDE : POS_UPPER;
    }
    // For a zero range h is 0, so the value lands exactly on the bound and the code chosen above
    // is replaced by 'X'.
    if (r == 0) work->rowflag[i] = POS_FIXED;
    const T s = xb[i] - old;
    if (s != 0) recordshift<T>(work, f->basishead[i], s);
  }
}

template <typename T>
void spxprimalshiftdeg(spxwork *work) {
  spxprimalrec *p = work->primalrec;
  const int32_t m = work->m;
  const lufactor<T> *f = spxfactorof<T>(work);
  T *xb = spxwidthof<T>(work).xb;
  work->shiftstate += 2;
  {
    shiftseed seed(work);
    const double pv = work->perturbvalue;
    for (int32_t i = 0; i < m; ++i) {
      const char c = work->rowflag[i];
      if (c != POS_LOWER && c != POS_UPPER) continue;
      // The draw lies in [m, 2m - 1], so the shift is at least perturbvalue and below twice that,
      // never zero for a positive value. With m = 4 and a remainder of 2, it is 1.5 times
      // perturbvalue.
      const double draw = m + static_cast<double>(seed.next() % static_cast<uint32_t>(m));
      const T s = static_cast<T>(c == POS_LOWER ? draw * pv / m : -(draw * pv / m));
      // A shift that would pass the opposite bound is dropped whole, so a narrow range leaves the
      // variable where it is.
      const bool fits = c == POS_LOWER ? xb[i] + s <= static_cast<T>(p->brange[i]) : xb[i] + s >= 0;
      if (!fits) continue;
      xb[i] += s;
      work->rowflag[i] = POS_INSIDE;
      recordshift<T>(work, f->basishead[i], s);
    }
  }
  // Later shifts get larger by a factor of 3 until the value reaches 1e6 times the parameter.
  // Without an environment the base is 0 and a positive value stays as it is.
  const double base = work->env != nullptr ? work->env->par[P_PerturbValue].d : 0.0;
  if (work->perturbvalue < CR_PERTURBGROWTH * base) work->perturbvalue *= 3;
  work->perturbiter = -1;
}

#define ZLV_PRIMALSOL_INST(T)                            \
  template int spxprimalcrush<T>(spxwork *, workctr *);  \
  template int spxprimalcrushw<T>(spxwork *, workctr *); \
  template void spxprimalshiftinf<T>(spxwork *);         \
  template void spxprimalrecordshift<T>(spxwork *, int32_t, T); \
  template void spxprimalshiftdeg<T>(spxwork *);
// The template bodies live in this source file, so a further number type needs its own line here
// to link.
ZLV_PRIMALSOL_INST(double)
ZLV_PRIMALSOL_INST(long double)
#undef ZLV_PRIMALSOL_INST

}  // namespace zelvon
