// The dual step: pivot row, bound-flipping ratio test with Harris tolerances, cost shifting,
// row rejection and the bookkeeping of the basis change.
#include "lp/dual/spxdualratio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "env/envlife/envrec.h"
#include "lp/services/lpfarkas.h"
#include "lp/factor/luftranenter.h"
#include "lp/factor/lusolve.h"
#include "lp/pwl/pwldual.h"
#include "lp/pwl/pwlsimplex.h"
#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxnumerics.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxratioshared.h"
#include "lp/dual/spxpricetasks.h"
#include "lp/dual/spxrefactor.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "runtime/logwriter.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double RT_ZEROALPHA = 1e-10;    // pivot-row values this small count as zero
constexpr double RT_TIE = 1e-10;          // breakpoints this close are tied
constexpr double RT_NOBOUND = -1e100;     // Harris bound before any candidate
constexpr double RT_TINYDJ = 1e-13;       // reduced costs this small are rounding noise
constexpr double RT_MINCOLPIVOT = 1e-13;  // smallest column pivot a basis change accepts

// Internal result of a ratio-test variant: a pivot (or a forced pivot onto itself) is ready.
constexpr int RT_PIVOT = -1;

template <typename T>
T tabs(T v) {
  return v < 0 ? -v : v;
}

int submip(const spxwork *w) { return w->env != nullptr ? w->env->submiplevel : 0; }

void charge(workctr *wc, double units) {
  if (wc != nullptr) wc->work += units * wc->rate;
}

uint64_t *rngstate(spxwork *w) {
  static thread_local uint64_t local = 101;
  return w->model != nullptr ? &w->model->randstate : &local;
}

int32_t rngmod(spxwork *w, uint32_t k) {
  return static_cast<int32_t>(static_cast<uint32_t>(rngint(rngstate(w))) % k);
}

// Small-Markowitz test: a threshold above 1/128 can still be raised usefully.
bool markowitzroom(const spxwork *w) { return w->markowitztol > 1.0 / 128; }

void raisemarkowitz(spxwork *w) {
  if (w->markowitztol < 0.125) {
    w->markowitztol = 0.125;
  } else if (w->markowitztol < 0.5) {
    w->markowitztol = 0.5;
  }
}

// A pending forced pivot of a warm start is given up (-1 after the last one).
void dropforced(spxwork *w) {
  if (w->forcedleft >= 1) {
    w->forcedleft -= 1;
    if (w->forcedleft == 0) w->forcedleft = -1;
  }
}

double varsize(const spxwork *w, int32_t j) {
  return j < w->n ? static_cast<double>(w->colcnt[j]) : 0.5;
}

// Pivot quality of a candidate: |alpha| against its column size and kind.
template <typename T>
double pivotscore(const spxkindinfo *kind, int32_t j, T alpha, double size) {
  const double kf = spxdualkindfactor(kind, j);
  return static_cast<double>(tabs(alpha)) / ((0.3 * kf + 0.7) * size);
}

// A nonbasic variable that may take part in the ratio test: structurals in the row copy
// (statuses -1, -2, -3), slacks only at a bound.
bool eligible(const spxwork *w, int32_t j) {
  const int32_t st = w->vstat[j];
  if (st >= 0 || st <= VSTAT_FIXED) return false;
  return j < w->n || st != VSTAT_FREE;
}

// Violation of row i with basic variable v beyond tolerance t (guarded: infinite bounds never
// count as violated); false when the row is feasible.
template <typename T>
bool rowviolation(const spxwork *w, int32_t i, int32_t v, double t, bool guarded, T *viol) {
  const T x = spxwidthof<T>(const_cast<spxwork *>(w)).xb[i];
  const double lo = w->lb[v];
  const double hi = w->ub[v];
  if (!(guarded && lo <= -w->infbound) && x < static_cast<T>(lo - t)) {
    *viol = static_cast<T>(lo) - x;
    return true;
  }
  if (!(guarded && hi >= w->infbound) && x > static_cast<T>(hi + t)) {
    *viol = x - static_cast<T>(hi);
    return true;
  }
  return false;
}

template <typename T>
double rowscore(const spxdualrec *dr, const spxkindinfo *kind, int32_t i, int32_t v, T viol) {
  double s = static_cast<double>(viol * viol) / dr->weights[i];
  if (dr->scaletype == 2) {
    s /= dr->rowest[i];
  } else if (dr->scaletype == 1) {
    s = s * dr->varfactor[v] / dr->rowest[i];
  }
  return s * spxdualkindfactor(kind, v);
}

// Re-tests row i after its basic value moved (full pricing: the list rules of the incremental
// update; partial pricing: the new-infeasibility budget).
template <typename T>
void retestrow(spxwork *w, spxdualrec *dr, const spxkindinfo *kind, int32_t i, double t,
               bool guarded) {
  char &fl = w->rowflag[i];
  if (fl >= SPX_ROWREJECTED) return;  // rejected rows wait for their release
  const int32_t v = spxfactorof<T>(w)->basishead[i];
  T viol = 0;
  const bool inf = rowviolation<T>(w, i, v, t, guarded, &viol);
  if (dr->fullmode > 0) {
    if (!inf) {
      fl = static_cast<char>(fl | SPX_ROWFEAS);
      return;
    }
    const double s = rowscore<T>(dr, kind, i, v, viol);
    dr->score[i] = s;
    if (fl == SPX_ROWLEAVING) {
      fl = SPX_ROWLISTED;
    } else if ((fl & 1) == 0) {
      if (s >= dr->threshold && dr->ncand < w->m) {
        dr->cand[dr->ncand++] = i;
        fl = SPX_ROWLISTED;
      } else {
        fl = SPX_ROWINFEAS;
      }
    }
  } else if (!inf) {
    fl = SPX_ROWFEAS;
  } else {
    fl = SPX_ROWLISTED;
    dr->ncand -= 1;
  }
}

// Visits the used positions of the pivot row (plain, or the segments of a parallel row).
template <typename F>
void forpositions(const spxwork *w, int32_t count, F &&fn) {
  if (w->pivnseg <= 0) {
    for (int32_t k = 0; k < count; k++) fn(k);
    return;
  }
  for (int32_t s = 0; s < w->pivnseg; s++) {
    const int32_t b = w->pivsegstart[s];
    const int32_t e = b + w->pivseglength[s];
    for (int32_t k = b; k < e; k++) fn(k);
  }
}

// Shifts the cost of var by shift (d += shift), booking it by the side of its bound.
template <typename T>
void bookshift(spxwork *w, spxdualrec *dr, int32_t var, T shift, bool withobj) {
  T *dj = spxwidthof<T>(w).dj;
  dj[var] += shift;
  const double s = static_cast<double>(shift);
  if (w->vstat[var] == VSTAT_UPPER) {
    dr->costshift[var] -= s;
    if (withobj) w->shiftobj += s * w->ub[var];
    if (w->ub[var] >= w->infbound) w->shiftstate = 2;
  } else {
    dr->costshift[var] += s;
    if (withobj) w->shiftobj -= s * w->lb[var];
    if (w->lb[var] <= -w->infbound) w->shiftstate = 2;
  }
}

void raiseshiftstate(spxwork *w, int32_t s) { w->shiftstate = std::max(w->shiftstate, s); }

// Kind of a small shift (to exactly zero reduced cost): 1 for a tiny one, else 2.
int32_t smallshiftkind(const spxwork *w, int32_t var, double shift) {
  const double range = w->ub[var] - w->lb[var];
  const double ot = w->opttol;
  if (shift < 5e-4 * ot || (shift < 0.05 * ot && range * shift < 0.1 * ot)) return 1;
  return 2;
}

// State of one dual step.
template <typename T>
struct ratiostep {
  spxwork *w;
  spxdualrec *dr;
  workctr *wc;
  spxkindinfo kind;
  int32_t r;  // leaving row
  int32_t v;  // leaving variable
  int up;     // leaves to its upper bound
  T u;        // primal infeasibility of the leaving row (negative)
  double tol;
  bool retry;  // a rejected row is being retried
  int32_t *cand;
  double *ratios;
  T *drops;
  int32_t nc = 0;     // candidates cand[0 .. nc)
  int32_t nflip = 0;  // flipped candidates cand[0 .. nflip)
  int32_t g0 = 0;     // breakpoint group cand[g0 .. nc)
  T harris = RT_NOBOUND;
  T e = 0;  // largest candidate pivot magnitude
  int32_t q = -1;
  int32_t qpos = -1;
  bool forcedself = false;
  bool columnwise = false;  // candidates in column order (the row's layout follows the threads)
};

template <typename T>
luvec<T> &pivotrow(spxwork *w) {
  return spxwidthof<T>(w).pivrow;
}

template <typename T>
void swapcand(ratiostep<T> &c, int32_t a, int32_t b) {
  std::swap(c.cand[a], c.cand[b]);
  std::swap(c.ratios[a], c.ratios[b]);
  std::swap(c.drops[a], c.drops[b]);
}

// Partial partition of the candidates, nearest breakpoint first (larger ratio; equal ratios by
// smaller drop), until the position k is found where u plus the drops of the k nearest stays
// below 0 and the next one makes it non-negative. Returns k, or -1 when all drops together leave
// the slope negative (*total = u plus all drops).
template <typename T>
int32_t partitionflips(ratiostep<T> &c, T *total, double *units) {
  auto before = [&](int32_t a, int32_t b) {
    return c.ratios[a] > c.ratios[b] || (c.ratios[a] == c.ratios[b] && c.drops[a] < c.drops[b]);
  };
  int32_t lo = 0;
  int32_t hi = c.nc;
  T acc = c.u;
  while (lo < hi) {
    *units += 3.0 * (hi - lo + 4);
    const int32_t mid = lo + (hi - lo) / 2;
    swapcand(c, mid, hi - 1);
    int32_t s = lo;
    T sb = 0;
    for (int32_t i = lo; i < hi - 1; i++) {
      if (before(i, hi - 1)) {
        swapcand(c, i, s);
        sb += c.drops[s];
        s++;
      }
    }
    swapcand(c, s, hi - 1);
    // acc is carried as tested, so it stays negative: added in another order it can round to 0
    // where the test saw a negative slope.
    const T beforegroup = acc + sb;
    if (beforegroup >= 0) {
      hi = s;
      continue;
    }
    const T through = beforegroup + c.drops[s];
    if (through >= 0) return s;
    acc = through;
    lo = s + 1;
  }
  // A group whose sum reached 0 may fall just short of it when its members are added one by
  // one. Its last breakpoint is then the crossing, as it is in exact arithmetic: the ones before
  // it are flipped, and it enters (it was passed, so its drop is finite). Only when every
  // candidate has been passed do all drops together leave the slope negative.
  if (hi < c.nc) return hi > 0 ? hi - 1 : 0;
  *total = acc;
  return -1;
}

// First pass of the bound-flipping test over the pivot row.
template <typename T>
void firstpass(ratiostep<T> &c, int32_t *best, T *bestdrop) {
  spxwork *w = c.w;
  luvec<T> &pr = pivotrow<T>(w);
  const T *dj = spxwidthof<T>(w).dj;
  const int32_t n = w->n;
  const T cap = 2 * tabs(c.u);
  const T slopelim = static_cast<T>(c.tol) - c.u;
  const bool artlate = w->artbound != 0 && w->iters > w->m;
  const T ot = static_cast<T>(w->opttol);
  T bestratio = RT_NOBOUND;
  *best = -1;
  *bestdrop = 0;
  double units = 0;
  forpositions(w, pr.count, [&](int32_t k) {
    units += 3;
    const T a = pr.val[k];
    if (tabs(a) <= static_cast<T>(RT_ZEROALPHA)) {
      pr.val[k] = 0;
      return;
    }
    if (a > 0) return;
    const int32_t j = pr.idx[k];
    if (!eligible(w, j)) return;
    c.e = std::max(c.e, -a);
    const T d = dj[j];
    const T q = d / a;
    if (q < c.harris) return;
    T drop;
    auto block = [&]() {
      if (d >= 0) c.harris = std::max(c.harris, (d + ot) / a);
    };
    if (j >= n) {
      drop = cap;
      block();
    } else if (artlate && w->vstat[j] == VSTAT_LOWER && w->ub[j] >= w->infbound) {
      drop = cap;
      block();
    } else {
      drop = -a * static_cast<T>(w->ub[j] - w->lb[j]);
      if (drop > slopelim) {
        block();
        drop = std::min(drop, cap);
      }
    }
    const int32_t i = c.nc++;
    c.cand[i] = k;
    c.ratios[i] = static_cast<double>(q);
    c.drops[i] = drop;
    if (q > bestratio + static_cast<T>(RT_TIE)) {
      *best = i;
      bestratio = q;
      *bestdrop = drop;
    } else if (q >= bestratio - static_cast<T>(RT_TIE)) {
      *bestdrop = std::min(*bestdrop, drop);
      if (q > bestratio) {
        *best = i;
        bestratio = q;
      }
    }
  });
  charge(c.wc, units);
  // A parallel row's tasks made this pass already (and charged it); one thread makes it once.
  if (w->pivnseg > 0 && c.wc != nullptr) w->facstart += units * c.wc->rate;
}

// Key of place t holding column j: sorted, the keys give the places in column order.
inline uint64_t placekey(int32_t j, int32_t t) {
  return (static_cast<uint64_t>(j) << 32) | static_cast<uint32_t>(t);
}

// Reorders places 0 .. count into the order of the sorted keys (each key's low word names the
// place its entry comes from). Each cycle of the permutation is followed once, its places marked
// in bit 31 of their keys (places are below 2^31): save(t) keeps place t aside, move(x, from)
// copies place from into place x, restore(x) puts the kept entry into place x.
template <typename Save, typename Move, typename Restore>
void applyorder(uint64_t *keys, int32_t count, Save &&save, Move &&move, Restore &&restore) {
  constexpr uint64_t DONE = uint64_t{1} << 31;
  constexpr uint64_t FROM = DONE - 1;
  for (int32_t t = 0; t < count; t++) {
    if ((keys[t] & DONE) != 0) continue;
    save(t);
    int32_t x = t;
    for (;;) {
      keys[x] |= DONE;
      const auto from = static_cast<int32_t>(keys[x] & FROM);
      if (from == t) {
        restore(x);
        break;
      }
      move(x, from);
      x = from;
    }
  }
}

// Sorts keys[0 .. count) unless they are in order already; returns the units, the same either
// way (whether a row's positions are in order depends on the row copy's layout).
double sortkeys(uint64_t *keys, int32_t count) {
  for (int32_t i = 1; i < count; i++) {
    if (keys[i - 1] > keys[i]) {
      std::sort(keys, keys + count);
      break;
    }
  }
  return count + 2.0 * count * std::log2(static_cast<double>(count) + 1);
}

// Puts the entries of a row vector in column order. The pivot row's positions follow the row
// copy's block layout, which changes with the thread count; what is summed over a row gathered
// from it (the norm and the column sum of the pricing update) must not.
template <typename T>
void vecincolumnorder(luvec<T> *vec, uint64_t *keys, workctr *wc) {
  const int32_t count = vec->count;
  if (count <= 1) return;
  for (int32_t t = 0; t < count; t++) keys[t] = placekey(vec->idx[t], t);
  double units = 2.0 * count + sortkeys(keys, count);
  int32_t idx0 = 0;
  T val0 = 0;
  applyorder(
      keys, count,
      [&](int32_t t) {
        idx0 = vec->idx[t];
        val0 = vec->val[t];
      },
      [&](int32_t x, int32_t from) {
        vec->idx[x] = vec->idx[from];
        vec->val[x] = vec->val[from];
      },
      [&](int32_t x) {
        vec->idx[x] = idx0;
        vec->val[x] = val0;
      });
  charge(wc, units + 2.0 * count);
}

// Puts the candidates in column order, drops the ones beyond the final Harris bound (no
// breakpoint past a blocking one can be reached) and finds the nearest breakpoint again in that
// order (ties to the lower column). The pivot row's positions follow the row copy's block layout,
// which changes with the thread count; in column order every later choice (tied breakpoints, the
// order in which flips are summed, the random cost shifts) is the same for every layout.
template <typename T>
void columnorder(ratiostep<T> &c, int32_t *best, T *bestdrop) {
  const luvec<T> &pr = pivotrow<T>(c.w);
  uint64_t *keys = c.dr->ratiokeys;
  const double bound = static_cast<double>(c.harris);
  int32_t nc = 0;
  for (int32_t i = 0; i < c.nc; i++) {
    if (c.ratios[i] < bound) continue;
    c.cand[nc] = c.cand[i];
    c.ratios[nc] = c.ratios[i];
    c.drops[nc] = c.drops[i];
    keys[nc] = placekey(pr.idx[c.cand[nc]], nc);
    nc++;
  }
  // Charged by the candidates kept: how many the first pass listed beyond the bound depends on
  // the order it met them in.
  double units = 3.0 * nc + sortkeys(keys, nc);
  c.nc = nc;
  int32_t cand0 = 0;
  double ratio0 = 0;
  T drop0 = 0;
  applyorder(
      keys, nc,
      [&](int32_t t) {
        cand0 = c.cand[t];
        ratio0 = c.ratios[t];
        drop0 = c.drops[t];
      },
      [&](int32_t x, int32_t from) {
        c.cand[x] = c.cand[from];
        c.ratios[x] = c.ratios[from];
        c.drops[x] = c.drops[from];
      },
      [&](int32_t x) {
        c.cand[x] = cand0;
        c.ratios[x] = ratio0;
        c.drops[x] = drop0;
      });
  *best = -1;
  *bestdrop = 0;
  double bestratio = RT_NOBOUND;
  for (int32_t i = 0; i < nc; i++) {
    const double q = c.ratios[i];
    const T drop = c.drops[i];
    if (q > bestratio + RT_TIE) {
      *best = i;
      bestratio = q;
      *bestdrop = drop;
    } else if (q >= bestratio - RT_TIE) {
      *bestdrop = std::min(*bestdrop, drop);
      if (q > bestratio) {
        *best = i;
        bestratio = q;
      }
    }
  }
  charge(c.wc, units + 3.0 * nc);
}

// Step ends without a usable pivot after the retry of a rejected row found only hopeless pivots.
template <typename T>
void hopelessrow(ratiostep<T> &c) {
  spxwork *w = c.w;
  const luvec<T> &pr = pivotrow<T>(w);
  if (spxhasupdates(w) && (w->endfac != 0 || markowitzroom(w))) {
    w->request = 5;
  } else if (w->artbound != 0) {
    w->recompute = 1;
  } else {
    bool reached = false;
    if ((w->endfac != 0 || c.u >= -100 * c.tol) && submip(w) <= 1 && w->flipretries < 10) {
      w->flipretries += 1;
      T s = c.u;
      for (int32_t i = 0; i < c.nc && !reached; i++) {
        const int32_t p = c.cand[i];
        const int32_t j = pr.idx[p];
        if (w->ub[j] >= w->infbound) continue;
        s += tabs(pr.val[p]) * static_cast<T>(w->ub[j] - w->lb[j]);
        if (s >= -c.tol) reached = true;
      }
      if (reached) w->request = 5;
    }
    if (!reached) {
      if (c.tol * 10 > -c.u && w->markowitztol < 0.3) {
        w->markowitztol = 0.5;
        w->request = 5;
      } else {
        w->status = 3;
      }
    }
  }
  spxendnopivot(w);
}

// The leaving row is rejected; a pending forced pivot is given up.
void rejectnow(spxwork *w, double rowpivot) {
  w->rowpivot = rowpivot;
  spxrejectrow(w);
  dropforced(w);
}

// The no-candidate outcome of the entering choice.
template <typename T>
void nocandidate(ratiostep<T> &c) {
  spxwork *w = c.w;
  spxdualnocandidate(w, static_cast<double>(tabs(c.u)),
                     static_cast<double>(tabs(spxwidthof<T>(w).xb[c.r])), c.tol);
  dropforced(w);
}

// Fallback when no candidate reaches the minimum pivot size: Harris pass in row order over the
// compacted row with every negative reduced cost shifted first. Kept positions into kept.
template <typename T>
int32_t fallbackpass(ratiostep<T> &c, double minpiv, int32_t **kept, T *bound) {
  spxwork *w = c.w;
  spxpivotrowcompact<T>(w, c.wc);
  w->shiftstate = 2;
  luvec<T> &pr = pivotrow<T>(w);
  const T *dj = spxwidthof<T>(w).dj;
  const T ot = static_cast<T>(w->opttol);
  c.nc = 0;
  c.nflip = 0;
  c.g0 = 0;
  for (int32_t k = 0; k < pr.count; k++) {
    if (pr.val[k] < -static_cast<T>(RT_ZEROALPHA) && eligible(w, pr.idx[k])) c.cand[c.nc++] = k;
  }
  // In column order: the pass below keeps candidates by a bound that grows as it goes.
  if (c.columnwise) {
    std::sort(c.cand, c.cand + c.nc, [&](int32_t a, int32_t b) { return pr.idx[a] < pr.idx[b]; });
  }
  *kept = c.nc <= w->n ? c.cand + (w->n + w->m) : c.cand;
  T limit = c.harris - static_cast<T>(100 * w->opttol / minpiv);
  int32_t nk = 0;
  *bound = RT_NOBOUND;
  for (int32_t i = 0; i < c.nc; i++) {
    const int32_t p = c.cand[i];
    const T a = pr.val[p];
    if (-a < static_cast<T>(minpiv)) continue;
    const int32_t j = pr.idx[p];
    if (dj[j] < -ot) spxcostshift<T>(w, j, a);
    const T l = (dj[j] + ot) / a;
    if (l > limit) {
      (*kept)[nk++] = p;
      limit = l;
      *bound = std::max(*bound, l);
    }
  }
  charge(c.wc, 3.0 * c.nc + nk);
  return nk;
}

// The kept list of a Harris pass over count candidates: behind the candidate positions when it
// fits there, else in place.
template <typename T>
int32_t *keptarea(ratiostep<T> &c, int32_t *positions, int32_t count) {
  return count <= c.w->n ? c.cand + (c.w->n + c.w->m) : positions;
}

// Keeps the flips that still lie strictly before the entering breakpoint.
template <typename T>
void filterflips(ratiostep<T> &c, T slack) {
  spxwork *w = c.w;
  const luvec<T> &pr = pivotrow<T>(w);
  const T *dj = spxwidthof<T>(w).dj;
  const T aq = pr.val[c.qpos];
  const T rq = dj[c.q] / aq;
  int32_t k = 0;
  for (int32_t i = 0; i < c.nflip; i++) {
    const int32_t p = c.cand[i];
    if (p == c.qpos) continue;
    const T a = pr.val[p];
    if (dj[pr.idx[p]] <= a * rq - slack) c.cand[k++] = p;
  }
  c.nflip = k;
}

// Bound-flipping ratio test: RT_PIVOT with c.q chosen, else the step's return value.
template <typename T>
int bfrttest(ratiostep<T> &c) {
  spxwork *w = c.w;
  spxdualrec *dr = c.dr;
  luvec<T> &pr = pivotrow<T>(w);
  T *dj = spxwidthof<T>(w).dj;
  const int32_t n = w->n;
  const T ot = static_cast<T>(w->opttol);
  const T cap = 2 * tabs(c.u);
  double units = 0;

  int32_t best = -1;
  T bestdrop = 0;
  if (dr->parready != 0) {
    c.nc = dr->parncand;
    best = dr->parbest;
    c.harris = static_cast<T>(dr->parbound);
    bestdrop = static_cast<T>(dr->parminstep);
    c.e = static_cast<T>(dr->paralphamax);
    dr->parready = 0;
  } else {
    firstpass(c, &best, &bestdrop);
  }
  if (c.columnwise) columnorder(c, &best, &bestdrop);

  if (c.retry) {
    const double e = static_cast<double>(c.e);
    if (e < 0.1 * w->pivottol) {
      hopelessrow(c);
      return 0;
    }
    if (e < 10 * w->pivottol) {
      spxendnopivot(w);
      w->status = SPX_CYCLING;
      logdebug(w->env, "switch to primal because the chance of primal infeasibility\n");
      dropforced(w);
      return 0;
    }
  }

  // Bound flips.
  if (c.nc > 0) {
    if (best < 0 || bestdrop + c.u >= 0) {
      if (best > 0) swapcand(c, 0, best);
    } else {
      T total = 0;
      int32_t k = partitionflips(c, &total, &units);
      bool artrepeat = false;
      if (k < 0 && total < -c.tol && w->artbound != 0) {
        artrepeat = true;
        for (int32_t i = 0; i < c.nc; i++) {
          const int32_t j = pr.idx[c.cand[i]];
          if (w->vstat[j] == VSTAT_UPPER && w->ub[j] >= w->infbound) c.drops[i] = cap;
        }
        k = partitionflips(c, &total, &units);
      }
      if (k < 0 && total >= -c.tol) k = c.nc - 1;  // the slope ends within the tolerance
      if (k < 0) {
        if (w->nfree > 0 && !artrepeat) {
          T amax = static_cast<T>(RT_ZEROALPHA);
          int32_t fpos = -1;
          // The largest free entry; of equal ones the last, or the lower column where the
          // row's order follows the threads.
          forpositions(w, pr.count, [&](int32_t p) {
            const T a = tabs(pr.val[p]);
            if (w->vstat[pr.idx[p]] != VSTAT_FREE || a < amax) return;
            if (a > amax || fpos < 0 || !c.columnwise || pr.idx[p] < pr.idx[fpos]) {
              amax = a;
              fpos = p;
            }
          });
          charge(c.wc, units);
          if (fpos >= 0) {
            c.nflip = 0;
            c.qpos = fpos;
            c.q = pr.idx[fpos];
            w->rowpivot = static_cast<double>(pr.val[fpos]);
            return RT_PIVOT;
          }
        }
        T s = c.u;
        for (int32_t i = 0; i < c.nc; i++) s += c.drops[i];
        charge(c.wc, units + c.nc);
        units = 0;
        if (spxhasupdates(w) &&
            (w->endfac != 0 || markowitzroom(w) || (submip(w) <= 1 && s >= -100 * c.tol))) {
          w->request = 5;
        } else if (w->artbound != 0) {
          w->recompute = 1;
        } else if (s <= 1e-16 * c.u * c.nc || c.nc < 2) {
          w->status = 3;
        } else {
          k = 0;  // all candidates form the breakpoint group
        }
        if (k < 0) {
          spxendnopivot(w);
          dropforced(w);
          return 0;
        }
      }
      c.nflip = k;
      c.g0 = k;
    }
  }
  charge(c.wc, units + 5.0 * c.nc);

  // Entering choice among the breakpoint group.
  if (c.nc == 0) {
    nocandidate(c);
    return 0;
  }
  const int32_t gc = c.nc - c.g0;
  int32_t *kept = nullptr;
  int32_t nk = 0;
  T hfinal = RT_NOBOUND;
  T small = RT_NOBOUND;
  double minpiv = 0;
  if (gc == 1) {
    c.qpos = c.cand[c.g0];
    c.q = pr.idx[c.qpos];
    if (w->vstat[c.q] != VSTAT_FREE) spxcostshift<T>(w, c.q, pr.val[c.qpos]);
  } else {
    if (c.nflip > 0 && dj[pr.idx[c.cand[c.g0]]] <= ot) {
      c.nflip = 0;  // degenerate breakpoint: flipping gains nothing
      c.g0 = 0;
    }
    const double e = static_cast<double>(c.e);
    const double pminimum =
        std::max({std::fabs(w->bestrejectpiv), 1e-13 * e, static_cast<double>(w->pivottol)});
    minpiv = pminimum;
    bool tooSmall = e < pminimum;
    if (!tooSmall) {
      int32_t *group = c.cand + c.g0;
      const int32_t count = c.nc - c.g0;
      kept = keptarea(c, group, count);
      T b = c.harris;
      nk = spxharrisfilter<T>(w, count, group, kept, &hfinal, &b, pminimum, &small, c.wc);
      if (nk == 0 && c.nflip > 0) {
        kept = keptarea(c, c.cand, c.nflip);
        hfinal = RT_NOBOUND;
        b = c.harris;
        nk = spxharrisfilter<T>(w, c.nflip, c.cand, kept, &hfinal, &b, pminimum, &small, c.wc);
        c.nflip = 0;
        c.g0 = 0;
      }
      if (nk == 0) nk = fallbackpass(c, pminimum, &kept, &hfinal);
      tooSmall = nk == 0;
    }
    if (tooSmall) {
      if (!c.retry && submip(w) <= 1) {
        rejectnow(w, -static_cast<double>(c.e) * std::min(static_cast<double>(tabs(c.u)), 0.01));
        return 0;
      }
      c.nflip = 0;
      c.g0 = 0;
      kept = keptarea(c, c.cand, c.nc);
      hfinal = RT_NOBOUND;
      T b = RT_NOBOUND;
      minpiv = 0;
      nk = spxharrisfilter<T>(w, c.nc, c.cand, kept, &hfinal, &b, 0.0, &small, c.wc);
      if (nk == 0) {
        rejectnow(w, 0.0);
        return 0;
      }
    }
    // Final choice: the best pivot within the Harris bound; repeated after a cost shift moved it.
    for (int32_t rep = 0;; rep++) {
      int32_t bp = -1;
      double bs = -1;
      for (int32_t t = 0; t < nk; t++) {
        const int32_t p = kept[t];
        const int32_t j = pr.idx[p];
        const T a = pr.val[p];
        if (dj[j] > a * hfinal) continue;
        const double sc = pivotscore(&c.kind, j, a, varsize(w, j));
        if (sc > bs) {
          bs = sc;
          bp = p;
        }
      }
      charge(c.wc, 4.0 * nk);
      if (bp < 0) {
        rejectnow(w, -static_cast<double>(c.e));
        return 0;
      }
      c.qpos = bp;
      c.q = pr.idx[bp];
      const int shifted = spxcostshift<T>(w, c.q, pr.val[bp]);
      if (!(shifted != 0 && dj[c.q] != 0) || rep >= 20) break;
      hfinal = RT_NOBOUND;
      T b = RT_NOBOUND;
      nk = spxharrisfilter<T>(w, nk, kept, kept, &hfinal, &b, minpiv, &small, c.wc);
      if (nk == 0) {
        rejectnow(w, -static_cast<double>(c.e));
        return 0;
      }
    }
  }

  T aq = pr.val[c.qpos];
  T rq = dj[c.q] / aq;

  // Non-degenerate flip: a flipped candidate with a clearly better pivot enters instead.
  if (w->nondegenflip != 0 && c.nflip > 0) {
    const double chosen = pivotscore(&c.kind, c.q, aq, varsize(w, c.q));
    double bs = chosen;
    int32_t bp = -1;
    for (int32_t i = 0; i < c.nflip; i++) {
      const int32_t p = c.cand[i];
      const int32_t j = pr.idx[p];
      const T a = pr.val[p];
      const T d = dj[j];
      const T gap = a * rq - d;
      if (d < 0 || gap < static_cast<T>(1000 * w->opttol)) continue;
      double size = varsize(w, j);
      if (w->numtrouble <= 9) size += std::pow(static_cast<double>(gap) / w->opttol, 0.25);
      const double sc = pivotscore(&c.kind, j, a, size);
      if (sc > bs) {
        bs = sc;
        bp = p;
      }
    }
    charge(c.wc, 4.0 * c.nflip);
    if (bp >= 0) {
      c.qpos = bp;
      c.q = pr.idx[bp];
      filterflips(c, T(0));
      aq = pr.val[c.qpos];
      rq = dj[c.q] / aq;
    }
    if (w->nondegenflip == 1) filterflips(c, static_cast<T>(0.001 * w->opttol));
  }

  // Small pivot while a rejected row is retried: the largest pivot among the candidates.
  if (w->vstat[c.q] != VSTAT_FREE && tabs(aq) < static_cast<T>(10 * w->pivottol) &&
      submip(w) <= 1 && c.retry) {
    logdebug(w->env, "small pivot %g\n", static_cast<double>(tabs(aq)));
    int32_t bi = -1;
    T amax = 0;
    for (int32_t i = 0; i < c.nc; i++) {
      if (i >= c.nflip && i < c.g0) continue;  // dropped flips are no candidates
      const int32_t p = c.cand[i];
      const T a = pr.val[p];
      if (i >= c.g0 && dj[pr.idx[p]] > a * rq) continue;
      if (tabs(a) > amax) {
        amax = tabs(a);
        bi = i;
      }
    }
    if (bi >= 0 && amax > 10 * tabs(aq)) {
      const int32_t p = c.cand[bi];
      const int32_t j = pr.idx[p];
      c.qpos = p;
      c.q = j;
      if (dj[j] < 0) {
        const T shift = -dj[j];
        raiseshiftstate(w, smallshiftkind(w, j, static_cast<double>(shift)));
        bookshift<T>(w, c.dr, j, shift, true);
        dj[j] = 0;
      }
      aq = pr.val[p];
      rq = dj[j] / aq;
      if (bi < c.nflip) filterflips(c, static_cast<T>(0.001 * w->opttol));
    }
  }

  // Acceptance.
  w->rowpivot = static_cast<double>(aq);
  const bool accepted = w->vstat[c.q] == VSTAT_FREE || tabs(aq) >= static_cast<T>(w->pivottol) ||
                        submip(w) > 1 || (c.retry && dr->fullmode > 0);
  if (!accepted) {
    rejectnow(w, w->rowpivot);
    return 0;
  }
  if (small > (ot + dj[c.q]) / aq) {
    raiseshiftstate(w, 1);
    w->objvalid = 0;
  }
  (void)n;
  return RT_PIVOT;
}

// The no-entry outcome of the plain test.
void plainnoentry(spxwork *w) {
  if (spxhasupdates(w) && (w->endfac != 0 || markowitzroom(w))) {
    w->request = 5;
  } else if (w->artbound != 0) {
    w->recompute = 1;
  } else {
    w->status = 3;
  }
  spxendnopivot(w);
}

// Plain two-pass ratio test.
template <typename T>
int plaintest(ratiostep<T> &c) {
  spxwork *w = c.w;
  spxpivotrowcompact<T>(w, c.wc);
  luvec<T> &pr = pivotrow<T>(w);
  T *dj = spxwidthof<T>(w).dj;
  const T ot = static_cast<T>(w->opttol);
  T h = static_cast<T>(-w->infbound);
  int32_t nl = 0;
  for (int32_t k = 0; k < pr.count; k++) {
    const T a = pr.val[k];
    if (a >= 0 || !eligible(w, pr.idx[k])) continue;
    const T d = dj[pr.idx[k]];
    if (d < a * h) {
      c.cand[nl++] = k;
      h = std::max(h, (d + ot) / a);
    }
  }
  charge(c.wc, 3.0 * pr.count);
  if (nl == 0) {
    plainnoentry(w);
    return 0;
  }
  int32_t bp = -1;
  T amin = 0;
  for (int32_t i = 0; i < nl; i++) {
    const int32_t p = c.cand[i];
    const T a = pr.val[p];
    if (dj[pr.idx[p]] / a <= h || a > amin) continue;
    // Equal pivots: the first, or the lower column where the row's order follows the threads.
    if (a < amin || (c.columnwise && pr.idx[p] < pr.idx[bp])) {
      amin = a;
      bp = p;
    }
  }
  charge(c.wc, 2.0 * nl);
  if (bp < 0) {
    spxendnopivot(w);
    dropforced(w);
    return 12;
  }
  const int32_t q = pr.idx[bp];
  if (tabs(amin) < static_cast<T>(w->pivottol)) {
    T s = c.u;
    for (int32_t k = 0; k < pr.count; k++) {
      const int32_t j = pr.idx[k];
      const int32_t st = w->vstat[j];
      if (pr.val[k] < static_cast<T>(-1e-11) && st <= VSTAT_LOWER && st >= VSTAT_FREE) {
        s += tabs(pr.val[k]) * static_cast<T>(w->ub[j] - w->lb[j]);
      }
    }
    if (s < static_cast<T>(-w->feastol)) {
      plainnoentry(w);
      return 0;
    }
    if (!(c.retry && c.dr->fullmode > 0)) {
      rejectnow(w, static_cast<double>(amin));
      return 0;
    }
  }
  const T d = dj[q];
  if (d < 0) {
    w->negdjpivots += 1;
    const double nd = static_cast<double>(-d);
    const double range = w->ub[q] - w->lb[q];
    T shift;
    if (nd < 0.001 * w->opttol || (nd < 0.1 * w->opttol && range * nd < 0.1 * w->opttol)) {
      shift = -d;
      raiseshiftstate(w, 1);
    } else {
      // The shift must turn the reduced cost non-negative, so it exceeds |d| by the random
      // margin (a margin alone, below |d|, would leave the entering cost dual infeasible).
      shift = -d * static_cast<T>(1.111 + 0.001 * rngmod(w, 500));
      raiseshiftstate(w, 2);
    }
    bookshift<T>(w, c.dr, q, shift, false);
  }
  c.q = q;
  c.qpos = bp;
  w->rowpivot = static_cast<double>(amin);
  return RT_PIVOT;
}

// Forced pivot of a warm start: the superbasic leaving variable v is driven out.
template <typename T>
int forcedtest(ratiostep<T> &c) {
  spxwork *w = c.w;
  spxpivotrowcompact<T>(w, c.wc);
  luvec<T> &pr = pivotrow<T>(w);
  T *dj = spxwidthof<T>(w).dj;
  const T ot = static_cast<T>(w->opttol);
  const T pt = static_cast<T>(w->pivottol);
  const T dv = tabs(dj[c.v]);
  T z = dv;
  const int32_t cap = 2 * w->n + w->m;
  int32_t nl = 0;
  int32_t ns = 0;  // set-aside entries, from the end of the candidate array
  for (int32_t k = 0; k < pr.count; k++) {
    const T a = pr.val[k];
    const int32_t j = pr.idx[k];
    if (a <= 0 || !eligible(w, j)) continue;
    if (dj[j] / a > z) continue;
    if (a > pt) {
      c.cand[nl++] = k;
      z = std::min(z, (dj[j] + ot) / a);
    } else {
      c.cand[cap - 1 - ns++] = k;
    }
  }
  charge(c.wc, 2.0 * pr.count + 4.0 * nl);
  c.nflip = 0;
  if (dv <= z) {
    c.forcedself = true;
    c.q = c.v;
    c.qpos = -1;
    w->rowpivot = 1;
    return RT_PIVOT;
  }
  int32_t bp = -1;
  T bar = pt;
  for (int32_t i = 0; i < nl; i++) {
    const int32_t p = c.cand[i];
    const T a = pr.val[p];
    if (dj[pr.idx[p]] / a <= z && a > bar) {
      bar = a;
      bp = p;
    }
  }
  if (bp < 0) {  // cannot happen when z fell below |dj[v]|; keep the variable in place
    c.forcedself = true;
    c.q = c.v;
    c.qpos = -1;
    w->rowpivot = 1;
    return RT_PIVOT;
  }
  const T rr = dj[pr.idx[bp]] / pr.val[bp];
  for (int32_t t = 0; t < ns; t++) {
    const int32_t p = c.cand[cap - 1 - t];
    const int32_t j = pr.idx[p];
    const T a = pr.val[p];
    if (dj[j] / a >= rr) continue;
    const T shift = (a * rr - dj[j]) * static_cast<T>(0.001 * (1000 + rngmod(w, 200)));
    raiseshiftstate(w, static_cast<double>(shift) < 0.001 * w->opttol ? 1 : 2);
    bookshift<T>(w, c.dr, j, shift, false);
  }
  c.q = pr.idx[bp];
  c.qpos = bp;
  w->rowpivot = static_cast<double>(pr.val[bp]);
  return RT_PIVOT;
}

// Completes the step with the chosen entering variable: objective change, cutoff test, factor
// side, numerics check, flips, statuses and the row copy.
template <typename T>
int completestep(ratiostep<T> &c, double pivottol0) {
  spxwork *w = c.w;
  luvec<T> &pr = pivotrow<T>(w);
  T *dj = spxwidthof<T>(w).dj;
  const int32_t n = w->n;
  const int32_t q = c.q;
  const int32_t v = c.v;

  T dsum = c.u;
  T chg = 0;
  for (int32_t i = 0; i < c.nflip; i++) {
    const int32_t p = c.cand[i];
    const int32_t j = pr.idx[p];
    if (j == q) continue;
    const T range = static_cast<T>(w->ub[j] - w->lb[j]);
    dsum -= pr.val[p] * range;
    chg += range * dj[j];
  }
  const T dq = dj[q];
  chg += dsum * dq / static_cast<T>(w->rowpivot);
  const double raw = static_cast<double>(chg);
  const double change = raw / w->objscale;
  if (std::fabs(w->rowpivot) < 1e-6 || c.u < -1e8) {
    w->objvalid = 0;
  } else {
    w->objprogress += raw * w->tiny;
    double limit = 100 * w->opttol;
    if (submip(w) <= 1 && w->objvalid != 0 && w->env != nullptr) {
      const int nf = w->env->par[P_NumericFocus].i;
      if (nf == 1) limit = w->opttol;
      if (nf > 1) limit = 0.1 * w->opttol;
    }
    if (w->objprogress > limit) w->objvalid = 0;
  }
  spxcutofftest(w, w->objval + change);
  if (w->status == 6) {
    w->objval += change;
    spxendnopivot(w);
    return 0;
  }

  if (c.forcedself) {
    w->forcedleft -= 1;
    if (w->forcedleft == 0) {
      w->forcedleft = -1;
      w->request = 10;
    }
    spxapplyflips<T>(w, c.nflip, c.cand, c.wc, dq);
    const T adv = tabs(dj[v]);
    for (int32_t k = 0; k < pr.count; k++) dj[pr.idx[k]] -= pr.val[k] * adv;
    dj[v] = 0;
    w->iters += 1;
    spxendnopivot(w);
    spxpivotrowcompact<T>(w, c.wc);
    w->pivottol = pivottol0;
    return 0;
  }

  // The leaving variable's own entry joins the row for the reduced-cost refresh.
  if (v < n) {
    pr.idx[pr.count] = v;
    pr.val[pr.count] = c.up ? T(-1) : T(1);
    pr.count++;
    if (w->pivnseg > 0) w->pivseglength[w->pivnseg - 1]++;
  }
  spxwidth<T> &vw = spxwidthof<T>(w);
  if (w->pricerule == 2 || w->pricerule == 3) {
    if (w->pivnseg > 0) {
      spxgatherrowseg<T>(w->vstat, &pr, w->pivnseg, w->pivsegstart, w->pivseglength, w->varflag,
                         c.up, &vw.col2out);
    } else {
      spxgatherrow<T>(w->vstat, &pr, w->varflag, c.up, &vw.col2out);
    }
    if (c.columnwise) vecincolumnorder(&vw.col2out, c.dr->ratiokeys, c.wc);
  }
  w->entervar = q;
  luftranenter<T>(w, c.wc, change);
  if (submip(w) <= 1) {
    const int rc = spxnumerics(w, c.up);
    if (rc != 0) return rc;
    if (w->entervar < 0) {
      if (w->leaverow < 0) dropforced(w);  // rejected
      spxendnopivot(w);
      w->pivottol = pivottol0;
      return 0;
    }
  }
  // A column pivot that is tiny or disagrees in sign with the row pivot would corrupt the
  // factor update; the row is rejected and another leaving row is tried instead of forcing the
  // pivot to a made-up magnitude.
  {
    const double b = c.up ? -w->rowpivot : w->rowpivot;
    const double f = w->vstat[q] == VSTAT_UPPER ? -w->colpivot : w->colpivot;
    if (std::fabs(w->colpivot) < RT_MINCOLPIVOT || !(b * f > 0)) {
      w->rowpivot *= 0.001;
      spxrejectrow(w);
      dropforced(w);
      w->pivottol = pivottol0;
      return 0;
    }
  }

  w->iters += 1;
  w->sdispiters += 1;
  if (dq > 0) {
    w->negdjpivots = 0;
  } else {
    w->negdjpivots += 1;
  }
  if (dq <= static_cast<T>(w->opttol)) w->degenpivots += 1;
  w->objval += change;
  spxapplyflips<T>(w, c.nflip, c.cand, c.wc, dq);
  w->leavevar = v;
  spxfactorof<T>(w)->basishead[c.r] = q;
  w->pivotflag = 0;
  if (w->forcedleft == 0) dj[v] = std::max(dj[v], static_cast<T>(-w->opttol));
  if (w->ub[v] - w->lb[v] <= w->fixtol) {
    w->vstat[v] = VSTAT_FIXED;
  } else {
    w->vstat[v] = c.up ? VSTAT_UPPER : VSTAT_LOWER;
    if (v < n) spxrowcopyaddcol(w->rowcopy, w, v, c.up ? -1 : 1);
  }
  const int32_t st = w->vstat[q];
  w->enterstat = st;
  if (st == VSTAT_UPPER) {
    w->enterval = w->ub[q];
  } else if (st == VSTAT_LOWER) {
    w->enterval = w->lb[q];
  } else {
    w->enterval = 0;
    if (st == VSTAT_FREE) w->nfree -= 1;
  }
  w->vstat[q] = c.r;
  if (q < n) spxrowcopydelcol(w->rowcopy, w, q);

  if (c.retry) {
    logdebug(w->env, "Selecting rejected Pvti with sopt->MaxVal = %16.12f\n",
             std::fabs(w->rowpivot));
    raisemarkowitz(w);
  }
  w->rowlen = spxpivotrowcompact<T>(w, c.wc);
  if (w->objvalid != 0 && w->shiftstate <= 1 && w->ntmpfix == 0) {
    w->objbound = std::max(w->objbound, w->objval);
  }
  w->pivottol = pivottol0;
  return 0;
}

// Sets to zero the pivot-row entries of free nonbasic columns that are round-off. A free column
// that lies, up to round-off, in the span of the free columns already basic has a solved column
// B^-1 a_j with entries only at free basic positions; its entries at the positions of bounded
// basics, and so in any leaving row, are noise. An entry is set to zero only when it and every
// entry of the column's solved column at a bounded basic are below the round-off bar of that
// column (solved here in the entering-column vectors, which are left zero); a free column
// entering on one would make the basis nearly singular. Returns the number of entries set to
// zero.
template <typename T>
int32_t dropfreeroundoff(ratiostep<T> &c) {
  spxwork *w = c.w;
  luvec<T> &pr = pivotrow<T>(w);
  const int32_t m = w->m, n = w->n;
  spxwidth<T> &vw = spxwidthof<T>(w);
  luvec<T> *in = &vw.colin, *out = &vw.colout;
  lufactor<T> *f = spxfactorof<T>(w);
  int32_t dropped = 0;
  bool used = false;
  forpositions(w, pr.count, [&](int32_t p) {
    const int32_t j = pr.idx[p];
    const T a = pr.val[p];
    if (j >= n || w->vstat[j] != VSTAT_FREE || tabs(a) <= static_cast<T>(RT_ZEROALPHA)) return;
    if (w->lb[j] > -w->infbound || w->ub[j] < w->infbound) return;
    if (!used) {
      for (int32_t i = 0; i <= m; i++) {
        in->val[i] = 0;
        out->val[i] = 0;
      }
      used = true;
    }
    const int64_t b = w->colbeg[j];
    in->count = w->colcnt[j];
    for (int32_t t = 0; t < in->count; t++) {
      in->idx[t] = w->colind[b + t];
      in->val[t] = static_cast<T>(w->colval[b + t]);
    }
    out->count = 0;
    luftran(f, in, out, 0, c.wc);
    // The largest entry overall and the largest at positions of bounded basics (a leaving row
    // is one of those).
    T colmax = 0, boundedmax = 0;
    auto consider = [&](int32_t i, T v) {
      colmax = std::max(colmax, tabs(v));
      if (w->lb[f->basishead[i]] > -w->infbound) boundedmax = std::max(boundedmax, tabs(v));
    };
    if (out->count < 0) {
      for (int32_t i = 0; i < m; i++) consider(i, out->val[i]);
    } else {
      for (int32_t t = 0; t < out->count; t++) consider(out->idx[t], out->val[t]);
    }
    for (int32_t i = 0; i <= m; i++) {
      in->val[i] = 0;
      out->val[i] = 0;
    }
    charge(c.wc, 2.0 * m);
    const T bar = spxfreeroundoffbar(colmax);
    if (tabs(a) >= bar || boundedmax >= bar) return;
    pr.val[p] = 0;
    dropped++;
  });
  if (used) {
    in->count = 0;
    out->count = 0;
  }
  return dropped;
}

// The best rejected row becomes the only candidate for a retry.
void retrybestreject(spxwork *w) {
  spxdualrec *dr = spxdualrecof(w);
  w->bestrejectpiv = 0;
  w->nreject = -w->nreject;
  dr->cand[0] = w->bestreject;
  w->rowflag[w->bestreject] = SPX_ROWLISTED;
  dr->ncand = 1;
  w->leaverow = w->bestreject;
}

}  // namespace

void spxdualnocandidate(spxwork *w, double rowinf, double ax, double tol) {
  if (rowinf < 0.9999999999 * tol) {
    if (spxhasupdates(w)) {
      w->request = 6;
    } else if (3e14 * tol > ax || tol >= 0.1) {
      w->status = 12;
    } else {
      w->feastol = std::min(0.1, 1e-14 * ax);
      w->request = 6;
    }
  } else if (spxhasupdates(w)) {
    w->request = 6;
  } else if (w->artbound != 0) {
    w->recompute = 1;
  } else {
    w->status = 3;
  }
  spxendnopivot(w);
}

template <typename T>
int spxdualratio(spxwork *work, int32_t *releasecount, workctr *wc) {
  spxdualrec *dr = spxdualrecof(work);
  spxwidth<T> &vw = spxwidthof<T>(work);
  const double pivottol0 = work->pivottol;

  // Row choice.
  work->leaverow = -1;
  for (;;) {
    spxdualselectrow<T>(work, wc);
    if (work->leaverow >= 0 || work->request != 0) break;
    if (work->nreject != 0 && *releasecount > 0) {
      spxrejectrelease<T>(work, *releasecount);
      *releasecount = 0;
      continue;
    }
    break;
  }
  if (work->leaverow < 0) {
    if (work->request != 0) return 0;
    if (work->nreject == 0) {
      spxdualoptcheck(work);
      return 0;
    }
    if (!spxhasupdates(work) && work->nreject > 0 && work->bestreject >= 0) {
      retrybestreject(work);
    } else {
      raisemarkowitz(work);
      work->request = 6;
      return 0;
    }
  }

  // Direction and infeasibility of the leaving row.
  ratiostep<T> c{};
  c.w = work;
  c.dr = dr;
  c.wc = wc;
  c.kind = spxkindof(work);
  c.r = work->leaverow;
  c.v = spxfactorof<T>(work)->basishead[c.r];
  const T xr = vw.xb[c.r];
  c.up = xr > static_cast<T>(work->ub[c.v]) ? 1 : 0;
  if (work->forcedleft >= 1) c.up = vw.dj[c.v] <= 0 ? 1 : 0;
  c.u = c.up ? static_cast<T>(work->ub[c.v]) - xr : xr - static_cast<T>(work->lb[c.v]);
  c.tol = spxrowtol(work);
  c.retry = work->nreject < 0;
  c.cand = dr->ratiocand;
  c.ratios = dr->ratios;
  c.drops = vw.sbval;
  c.harris = RT_NOBOUND;
  c.columnwise = spxrowlayoutvaries(work);

  int32_t nstruct = 0;
  if (spxdualpivotrow<T>(work, c.up, &nstruct, wc) == 2) return 0;

  // Free columns whose entries are round-off take no part in the test (the first pass of the
  // parallel pricing saw them, so it is made again here).
  if (work->nfree > 0 && dr->forcedflag == 0 && dropfreeroundoff(c) > 0) dr->parready = 0;

  int rc;
  if (dr->forcedflag != 0) {
    rc = forcedtest(c);
  } else {
    rc = work->pwratio == 0 ? plaintest(c) : bfrttest(c);
  }
  if (rc != RT_PIVOT) {
    work->pivottol = pivottol0;
    return rc;
  }
  return completestep(c, pivottol0);
}

template <typename T>
int spxdualratiopwl(spxwork *work, workctr *wc) {
  spxwidth<T> &vw = spxwidthof<T>(work);
  work->leaverow = -1;
  spxdualselectrow<T>(work, wc);
  if (work->leaverow < 0) {
    if (work->request != 0) return 0;
    if (work->nreject == 0) {
      spxdualoptcheck(work);
      return 2;
    }
    if (work->bestreject < 0) {
      spxrejectrelease<T>(work, 0);
      return 2;
    }
    retrybestreject(work);
  }
  const int32_t r = work->leaverow;
  const int32_t v = spxfactorof<T>(work)->basishead[r];
  int up = vw.xb[r] > static_cast<T>(work->ub[v]) ? 1 : 0;
  if (work->forcedleft >= 1) up = vw.dj[v] <= 0 ? 1 : 0;
  int32_t nstruct = 0;
  if (spxdualpivotrow<T>(work, up, &nstruct, wc) == 2) return 0;
  spxpivotrowcompact<T>(work, wc);
  const bool retrying = work->nreject < 0;
  const int rc = pwldualratio<T>(work, up, wc);
  if (retrying && work->leaverow < 0) spxrejectrelease<T>(work, 0);
  return rc;
}

template <typename T>
void spxretestrows(spxwork *work, int32_t count, const int32_t *rows) {
  spxdualrec *dr = spxdualrecof(work);
  const spxkindinfo kind = spxkindof(work);
  const double t = spxrowtol(work);
  const bool guarded = work->guarded != 0 || work->artbound != 0;
  for (int32_t k = 0; k < count; k++) retestrow<T>(work, dr, &kind, rows[k], t, guarded);
}

template <typename T>
int spxdualpivotrow(spxwork *work, int up, int32_t *structcount, workctr *wc) {
  spxwidth<T> &vw = spxwidthof<T>(work);
  lufactor<T> *f = spxfactorof<T>(work);
  spxdualrec *dr = spxdualrecof(work);
  const int32_t m = work->m;
  const int32_t n = work->n;
  const int32_t r = work->leaverow;
  const double drop = work->zerotol;

  luvec<T> &unit = vw.colin;
  unit.count = 1;
  unit.idx[0] = r;
  unit.val[0] = 1;
  lubtransave(f, &unit, &vw.col2out, wc);
  luvec<T> &rho = vw.col2out;

  spxrowcopy *copy = work->rowcopy;
  const bool active = spxrowcopyactive(copy);
  double fsum = 0;
  if (active) spxrowcopyclearnnz(copy);
  if (rho.count < 0) {
    int32_t k = 0;
    for (int32_t i = 0; i < m; i++) {
      const T x = rho.val[i];
      if (tabs(x) <= static_cast<T>(drop)) continue;
      rho.idx[k] = i;
      rho.val[k] = x;
      k++;
      if (!active) fsum += work->rowcnt[i];
    }
    rho.count = k;
    // The block counters of all kept rows in one pass over each block's lengths.
    if (active) fsum = static_cast<double>(spxrowcopylistnnz(copy, k, rho.idx));
    charge(wc, m + 2.0 * k);
  } else if (active) {
    fsum = static_cast<double>(spxrowcopylistnnz(copy, rho.count, rho.idx));
  } else {
    for (int32_t t = 0; t < rho.count; t++) fsum += work->rowcnt[rho.idx[t]];
  }
  if (rho.count == 0) {
    if (spxhasupdates(work)) {
      work->request = 6;
    } else {
      work->status = 12;
    }
    work->entervar = -1;
    return 2;
  }
  dr->rownnzsum += fsum;
  dr->parready = 0;
  dr->forcedflag = 0;
  const int32_t v = f->basishead[r];
  const T xr = vw.xb[r];
  const double tol = spxrowtol(work);
  if (work->forcedleft >= 1) {
    bool passes;
    bool infinite;
    if (vw.dj[v] <= 0) {
      infinite = work->ub[v] >= work->infbound;
      passes = xr > static_cast<T>(work->ub[v] + tol);
    } else {
      infinite = work->lb[v] <= -work->infbound;
      passes = xr < static_cast<T>(work->lb[v] - tol);
    }
    dr->forcedflag = (work->startx != nullptr || !passes || infinite) ? 1 : 0;
  }
  const int dense = 1.8 * fsum > n ? 1 : 0;
  luvec<T> &pr = vw.pivrow;
  if (active && (spxtasksetsize(work) == 0 || fsum <= 100 || spxrowcopyactiveblocks(copy) <= 1)) {
    spxrowcopypivotrow<T>(copy, work, dense, up, &rho, drop, &pr, structcount, wc);
    work->pivnseg = 0;
    // Each further block of the copy charged its fixed units once more; the refactorization
    // rule counts the row as a copy of one block forms it, whatever the thread count.
    if (wc != nullptr) {
      work->facstart += spxrowcopyblockunits(copy, rho.count, dense, false) * wc->rate;
    }
  } else if (active) {
    const T u = up ? static_cast<T>(work->ub[v]) - xr : xr - static_cast<T>(work->lb[v]);
    spxparpivotrow<T>(work, dense, up, &rho, structcount, wc, drop,
                      static_cast<double>(2 * tabs(u)), tol - static_cast<double>(u));
  } else {
    // Without a row copy the row comes from the whole row-wise matrix, oriented here.
    double units = 0;
    pr.count = 0;
    spxpivotrowmat<T>(0, work, work->rowbeg, work->rowcnt, work->rowind, work->rowval, drop, &rho,
                      &pr, &units);
    int32_t ns = 0;
    for (int32_t k = 0; k < pr.count; k++) {
      const int32_t j = pr.idx[k];
      const int32_t st = work->vstat[j];
      const bool upper = j < n ? (st == VSTAT_UPPER || st == VSTAT_UPPERFIXED)
                               : (work->artbound != 0 && st == VSTAT_UPPER);
      if (upper != (up != 0)) pr.val[k] = -pr.val[k];
      if (j < n) ns++;
    }
    charge(wc, units + 2.0 * pr.count);
    *structcount = ns;
    work->pivnseg = 0;
  }
  work->rowlen = *structcount;
  dr->lastrownnz = rho.count;
  return 0;
}

template <typename T>
void spxpivotrowmat(int dense, spxwork *work, const int64_t *rowbeg, const int32_t *rowcnt,
                    const int32_t *rowind, const double *rowval, double droptol,
                    const luvec<T> *rho, luvec<T> *out, double *outwork) {
  const int32_t m = work->m;
  const int32_t n = work->n;
  const int32_t nr = rho->count < 0 ? m : rho->count;
  auto rowof = [&](int32_t t) { return rho->count < 0 ? t : rho->idx[t]; };
  double units = 0;
  if (dense != 0) {
    if (out->count == 0) {
      for (int32_t j = 0; j < n + m; j++) out->val[j] = 0;
      units += n + m;
    }
    units += 3.0 * nr;
    for (int32_t t = 0; t < nr; t++) {
      const int32_t i = rowof(t);
      const T x = rho->val[t];
      out->val[n + i] = x;
      if (tabs(x) <= static_cast<T>(droptol)) continue;
      const int64_t b = rowbeg[i];
      for (int32_t k = 0; k < rowcnt[i]; k++) {
        out->val[rowind[b + k]] += x * static_cast<T>(rowval[b + k]);
      }
      units += 2.0 * rowcnt[i];
    }
    out->count = -1;
  } else {
    T *acc = spxwidthof<T>(work).sbval;
    int32_t *mark = work->sblist;
    int32_t nt = 0;
    units += 5.0 * nr;
    for (int32_t t = 0; t < nr; t++) {
      const int32_t i = rowof(t);
      const T x = rho->val[t];
      const int64_t b = rowbeg[i];
      for (int32_t k = 0; k < rowcnt[i]; k++) {
        const int32_t j = rowind[b + k];
        const T p = x * static_cast<T>(rowval[b + k]);
        if (mark[j] == 0) {
          mark[j] = 1;
          out->idx[nt++] = j;
          acc[j] = p;
        } else {
          acc[j] += p;
        }
      }
      units += 2.5 * rowcnt[i];
    }
    int32_t kept = 0;
    for (int32_t t = 0; t < nt; t++) {
      const int32_t j = out->idx[t];
      const T x = acc[j];
      mark[j] = 0;
      acc[j] = 0;
      if (tabs(x) > static_cast<T>(droptol)) {
        out->idx[kept] = j;
        out->val[kept] = x;
        kept++;
      }
    }
    units += 3.0 * nt;
    for (int32_t t = 0; t < nr; t++) {
      out->idx[kept] = n + rowof(t);
      out->val[kept] = rho->val[t];
      kept++;
    }
    units += 2.0 * nr;
    out->count = kept;
  }
  if (outwork != nullptr) *outwork = units;
}

template <typename T>
int spxcostshift(spxwork *work, int32_t var, [[maybe_unused]] T pivot) {
  T *dj = spxwidthof<T>(work).dj;
  spxdualrec *dr = spxdualrecof(work);
  const int32_t st = work->vstat[var];
  const T d = dj[var];
  const double ot = work->opttol;
  if (st == VSTAT_LOWER || st == VSTAT_UPPER) {
    if (d >= 0) return 0;
    if (d >= static_cast<T>(-RT_TINYDJ)) {
      dj[var] = 0;
      return 0;
    }
    const double nd = static_cast<double>(-d);
    const double range = work->ub[var] - work->lb[var];
    T shift;
    if (nd < 5e-4 * ot || (nd < 0.05 * ot && range * nd < 0.1 * ot)) {
      shift = static_cast<T>(1 + rngdbl(rngstate(work))) * (-d);
      raiseshiftstate(work, 1);
    } else {
      shift = static_cast<T>(1 + 0.001 * (111 + rngmod(work, 500))) * (-d);
      raiseshiftstate(work, 2);
    }
    bookshift<T>(work, dr, var, shift, true);
    return 1;
  }
  if (st == VSTAT_FREE) {
    dj[var] = 0;
    if (tabs(d) > static_cast<T>(RT_TINYDJ)) {
      raiseshiftstate(work, static_cast<double>(tabs(d)) < 5e-4 * ot ? 1 : 2);
      return 1;
    }
  }
  return 0;
}

template <typename T>
int32_t spxharrisfilter(spxwork *work, int32_t count, const int32_t *positions, int32_t *kept,
                        T *harris, T *bound, double minpiv, T *smallratio, workctr *wc) {
  luvec<T> &pr = pivotrow<T>(work);
  T *dj = spxwidthof<T>(work).dj;
  const T ot = static_cast<T>(work->opttol);
  int32_t nk = 0;
  for (int32_t t = 0; t < count; t++) {
    const int32_t p = positions[t];
    const int32_t j = pr.idx[p];
    const T a = pr.val[p];
    if (dj[j] < -ot) spxcostshift<T>(work, j, a);
    const T d = dj[j];
    const T l = (d + ot) / a;
    if (tabs(a) < static_cast<T>(minpiv)) {
      *smallratio = std::max(*smallratio, l);
      continue;
    }
    if (d / a > *bound) {
      kept[nk++] = p;
      *harris = std::max(*harris, l);
      if (d >= 0 && l > *bound) *bound = l;
    }
  }
  charge(wc, 3.0 * count + nk);
  return nk;
}

void spxrejectrow(spxwork *work) {
  spxdualrec *dr = spxdualrecof(work);
  const int32_t r = work->leaverow;
  if (dr != nullptr && dr->fullmode > 0) {
    if (std::abs(work->nreject) >= work->m) {
      if (work->quad != 0) {
        spxrejectrelease<long double>(work, 0);
      } else {
        spxrejectrelease<double>(work, 0);
      }
    }
    if (r >= 0) {
      work->rejectlist[std::abs(work->nreject)] = r;
      work->rowflag[r] = SPX_ROWREJECTED;
      work->nreject += work->nreject < 0 ? -1 : 1;
      const double x = -std::fabs(work->rowpivot);
      if (x < work->bestrejectpiv) {
        work->bestrejectpiv = x;
        work->bestreject = r;
      }
    }
  } else if (dr != nullptr && work->pricecursor >= dr->ninf) {
    const int32_t upd = std::max(luupdatecount(work), 0);
    if (0.5 * dr->ninf >= upd) {
      dr->fullmode = -1;
      work->request = 6;
    } else if (upd > 0) {
      work->request = 6;
    }
  }
  work->leaverow = -1;
  work->entervar = -1;
}

template <typename T>
void spxrejectrelease(spxwork *work, int32_t count) {
  spxdualrec *dr = spxdualrecof(work);
  const int32_t *head = spxfactorof<T>(work) != nullptr ? spxfactorof<T>(work)->basishead : nullptr;
  const spxkindinfo kind = spxkindof(work);
  const double t = spxrowtol(work);
  const bool guarded = work->guarded != 0 || work->artbound != 0;
  // A solve that ended before its pricing arrays were set up (bounds found inconsistent, say)
  // still releases the rows an earlier solve rejected: they return as infeasible rows without a
  // score, and the next pricing set-up scores them.
  const bool scored = dr != nullptr && dr->weights != nullptr && dr->score != nullptr &&
                      (dr->scaletype == 0 || dr->rowest != nullptr) &&
                      (dr->scaletype != 1 || dr->varfactor != nullptr);
  auto retest = [&](int32_t i, bool listfull) {
    T viol = 0;
    if (head == nullptr || !rowviolation<T>(work, i, head[i], t, guarded, &viol)) {
      work->rowflag[i] = SPX_ROWFEAS;
      return;
    }
    if (!scored) {
      work->rowflag[i] = SPX_ROWINFEAS;
      return;
    }
    const double s = rowscore<T>(dr, &kind, i, head[i], viol);
    dr->score[i] = s;
    if (listfull && dr->fullmode > 0 && s >= dr->threshold && dr->ncand < work->m) {
      work->rowflag[i] = SPX_ROWLISTED;
      dr->cand[dr->ncand++] = i;
    } else {
      work->rowflag[i] = SPX_ROWINFEAS;
    }
  };
  const int32_t nrej = std::abs(work->nreject);
  if (count > 0) {
    const int32_t k = std::min(count, nrej);
    for (int32_t t2 = 0; t2 < k; t2++) retest(work->rejectlist[t2], false);
    for (int32_t t2 = k; t2 < nrej; t2++) work->rejectlist[t2 - k] = work->rejectlist[t2];
    const int32_t left = nrej - k;
    work->nreject = work->nreject < 0 ? -left : left;
    return;
  }
  for (int32_t i = 0; i < work->m; i++) {
    if (work->rowflag[i] >= SPX_ROWREJECTED) retest(i, true);
  }
  work->nreject = 0;
  work->bestrejectpiv = 0;
  work->bestreject = -2;
}

template <typename T>
void spxapplyflips(spxwork *work, int32_t nflips, const int32_t *flippos, workctr *wc,
                   [[maybe_unused]] T enterdj) {
  if (nflips <= 0) return;
  spxwidth<T> &vw = spxwidthof<T>(work);
  luvec<T> &pr = vw.pivrow;
  T *dj = vw.dj;
  const int32_t m = work->m;
  const int32_t n = work->n;
  const T drop = static_cast<T>(work->zerotol);
  spxrowcopy *copy = work->rowcopy;
  const bool active = spxrowcopyactive(copy);
  work->sdispiters += nflips;

  double fnnz = 0;
  for (int32_t t = 0; t < nflips; t++) {
    const int32_t j = pr.idx[flippos[t]];
    fnnz += j < n ? work->colcnt[j] : 1;
  }
  const bool dense = m < 2 * fnnz;
  // The column sum: dense in colin, or accumulated by row in workvec with the marks and packed.
  luvec<T> &sum = vw.colin;
  T *acc = dense ? sum.val : vw.workvec;
  int32_t len = 0;
  if (dense) {
    for (int32_t i = 0; i < m; i++) acc[i] = 0;
  }
  for (int32_t t = 0; t < nflips; t++) {
    const int32_t p = flippos[t];
    const int32_t j = pr.idx[p];
    const bool toupper = work->vstat[j] == VSTAT_LOWER;
    const T step = static_cast<T>(toupper ? work->lb[j] - work->ub[j] : work->ub[j] - work->lb[j]);
    pr.val[p] = -pr.val[p];
    dj[j] = -dj[j];
    work->vstat[j] = toupper ? VSTAT_UPPER : VSTAT_LOWER;
    if (active) {
      if (dense) {
        spxrowcopyflipdense<T>(copy, acc, work, j, step);
      } else {
        len = spxrowcopyflipsparse<T>(copy, len, sum.idx, acc, work->markvec, work, step, j);
      }
      continue;
    }
    auto add = [&](int32_t i, T x) {
      if (!dense && work->markvec[i] == 0) {
        work->markvec[i] = 1;
        sum.idx[len++] = i;
        acc[i] = x;
      } else {
        acc[i] += x;
      }
    };
    if (j >= n) {
      add(j - n, step);
    } else {
      const int64_t b = work->colbeg[j];
      for (int32_t k = 0; k < work->colcnt[j]; k++) {
        add(work->colind[b + k], step * static_cast<T>(work->colval[b + k]));
      }
    }
  }
  if (dense) {
    sum.count = -1;
    charge(wc, 2.0 * 2 * m);
  } else {
    int32_t k = 0;
    for (int32_t t = 0; t < len; t++) {
      const int32_t i = sum.idx[t];
      const T x = acc[i];
      acc[i] = 0;
      work->markvec[i] = 0;
      if (tabs(x) > drop) {
        sum.idx[k] = i;
        sum.val[k] = x;
        k++;
      }
    }
    sum.count = k;
    charge(wc, 2.0 * 4 * fnnz);
  }
  luvec<T> &res = vw.col2in;
  luftran(spxfactorof<T>(work), &sum, &res, LU_SPIKENONE, wc);
  if (res.count < 0) {
    int32_t k = 0;
    for (int32_t i = 0; i < m; i++) {
      const T x = res.val[i];
      if (tabs(x) > drop) {
        res.idx[k] = i;
        res.val[k] = x;
        k++;
      }
    }
    res.count = k;
    charge(wc, m + static_cast<double>(k));
  }
  spxdualrec *dr = spxdualrecof(work);
  const spxkindinfo kind = spxkindof(work);
  const double t = spxrowtol(work);
  const bool guarded = work->guarded != 0 || work->artbound != 0;
  for (int32_t k = 0; k < res.count; k++) {
    const int32_t i = res.idx[k];
    vw.xb[i] += res.val[k];
    retestrow<T>(work, dr, &kind, i, t, guarded);
  }
  charge(wc, 7.0 * res.count);
}

template <typename T>
int32_t spxpivotrowcompact(spxwork *work, workctr *wc) {
  luvec<T> &pr = pivotrow<T>(work);
  const int32_t n = work->n;
  int32_t out = 0;
  int32_t ns = 0;
  double units = 0;
  forpositions(work, pr.count, [&](int32_t k) {
    units += 1;
    if (pr.val[k] == 0) return;
    const int32_t j = pr.idx[k];
    pr.idx[out] = j;
    pr.val[out] = pr.val[k];
    out++;
    if (j < n) ns++;
  });
  pr.count = out;
  work->pivnseg = 0;
  charge(wc, units);
  return ns;
}

template <typename T>
void spxgatherrowseg(const int32_t *vstat, const luvec<T> *row, int32_t nseg,
                     const int32_t *segstart, const int32_t *seglength, const char *varflag, int up,
                     luvec<T> *out) {
  int32_t c = 0;
  for (int32_t s = 0; s < nseg; s++) {
    for (int32_t k = segstart[s]; k < segstart[s] + seglength[s]; k++) {
      const int32_t j = row->idx[k];
      if (varflag[j] != 0) continue;
      T a = row->val[k];
      if (vstat[j] == VSTAT_UPPER || vstat[j] == VSTAT_UPPERFIXED) a = -a;
      if (up) a = -a;
      out->idx[c] = j;
      out->val[c] = a;
      c++;
    }
  }
  out->count = c;
}

template <typename T>
void spxgatherrow(const int32_t *vstat, const luvec<T> *row, const char *varflag, int up,
                  luvec<T> *out) {
  int32_t start = 0;
  int32_t len = row->count;
  spxgatherrowseg<T>(vstat, row, 1, &start, &len, varflag, up, out);
}

#define ZLV_DUALRATIO_INSTANCES(T)                                                              \
  template int spxdualratio<T>(spxwork *, int32_t *, workctr *);                                \
  template int spxdualratiopwl<T>(spxwork *, workctr *);                                        \
  template void spxretestrows<T>(spxwork *, int32_t, const int32_t *);                          \
  template int spxdualpivotrow<T>(spxwork *, int, int32_t *, workctr *);                        \
  template void spxpivotrowmat<T>(int, spxwork *, const int64_t *, const int32_t *,             \
                                  const int32_t *, const double *, double, const luvec<T> *,    \
                                  luvec<T> *, double *);                                        \
  template int spxcostshift<T>(spxwork *, int32_t, T);                                          \
  template int32_t spxharrisfilter<T>(spxwork *, int32_t, const int32_t *, int32_t *, T *, T *, \
                                      double, T *, workctr *);                                  \
  template void spxrejectrelease<T>(spxwork *, int32_t);                                        \
  template void spxapplyflips<T>(spxwork *, int32_t, const int32_t *, workctr *, T);            \
  template int32_t spxpivotrowcompact<T>(spxwork *, workctr *);                                 \
  template void spxgatherrowseg<T>(const int32_t *, const luvec<T> *, int32_t, const int32_t *, \
                                   const int32_t *, const char *, int, luvec<T> *);             \
  template void spxgatherrow<T>(const int32_t *, const luvec<T> *, const char *, int, luvec<T> *);

ZLV_DUALRATIO_INSTANCES(double)
ZLV_DUALRATIO_INSTANCES(long double)

#undef ZLV_DUALRATIO_INSTANCES

}  // namespace zelvon
