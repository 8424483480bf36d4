// Partial pricing of the primal simplex.
#include "lp/primal/spxprimalpartial.h"

#include <algorithm>
#include <cmath>

#include "lp/primal/spxprimaldual.h"
#include "lp/pwl/pwlseg.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Chooses the entering variable from a freshly priced subset of the nonbasic variables and
// maintains the order in which they are priced. spxpartprice brings the duals up to date and scans
// by partmode; spxpartrebuild prices anew, counts dual infeasibilities and reorders. Both modes
// store their order in plist, but with different meanings: a permutation of the variables in
// window mode, a next-variable link in bucket mode. dj keeps the last sign-adjusted reduced cost,
// negative being attractive for a variable at a bound. wlist is borrowed as scratch, and its users
// zero the entries they filled.
constexpr int32_t kClasses = 101;
// Free variables get the highest class, so both orders place them at the front, where pricecand
// takes the first one it meets.
constexpr int32_t kFreeClass = 100;

double pricetol(const spxwork *work) {
  const spxprimalrec *p = work->primalrec;
  return work->phase1 != 0 ? p->bigm * p->p1scale : work->opttol;
}

// Basic variables carry their basis position (0 or more) in vstat, so they fail this test just as
// fixed ones do.
bool priced(int32_t st) { return st == VSTAT_LOWER || st == VSTAT_UPPER || st == VSTAT_FREE; }

// Cost term of the reduced costs. A pure penalty phase 1 prices every path, the partial rebuild
// of the moving window included, with the penalty costs alone: the duals hold no true costs
// then, and mixing them in would let the rebuild see no dual infeasibility on a phase-1 basis
// that can still improve, ending phase 1 early and reporting a feasible LP infeasible.
double costterm(const spxwork *work, int32_t j) {
  if (work->phase1 != 0 && work->primalrec->costson == 0) return 0.0;
  return work->cost[j];
}

// d_j = c'_j - a_j^T y (-y_i for the slack of row i); *units receives 2 per column entry.
template <typename T>
T reducedcost(const spxwork *work, const T *y, int32_t j, double *units) {
  const int32_t n = work->n;
  if (j >= n) return -y[j - n];
  T d = static_cast<T>(costterm(work, j));
  const int64_t beg = work->colbeg[j];
  for (int64_t k = beg; k < beg + work->colcnt[j]; k++)
    d -= static_cast<T>(work->colval[k]) * y[work->colind[k]];
  *units += 2.0 * work->colcnt[j];
  return d;
}

template <typename T>
T magnitude(const spxwork *work, int32_t j, T dp) {
  // The 0.01 keeps the divisor positive for an empty column. Only indices below normcols are
  // scaled.
  const T v = std::fabs(dp);
  return j < work->primalrec->normcols ? v / static_cast<T>(work->colcnt[j] + 0.01) : v;
}

// Moving-window class 0 .. 100 of a sign-adjusted reduced cost.
template <typename T>
int32_t windowclass(const spxwork *work, int32_t j, T dp) {
  const T v = magnitude(work, j, dp);
  int e = 0;
  if (v >= T(33554432)) {
    e = 25;
  } else if (v < T(2.980232238769532e-08)) {
    e = -25;
  } else {
    // frexp returns e with v in [2^(e-1), 2^e), so each class spans a factor of two. For dp = -3,
    // e is 2 and the class 77; for dp = +3 it is 23. Magnitudes below 2^-25 land in class 50 with
    // either sign.
    std::frexp(v, &e);
  }
  return dp >= 0 ? 25 - e : 75 + e;
}

template <typename T>
bool infeasible(int32_t st, T d, double tol) {
  // A free variable counts as infeasible whatever its reduced cost, matching pricecand, which
  // accepts it without a tolerance test.
  return st == VSTAT_FREE || (st == VSTAT_UPPER && d > tol) || (st == VSTAT_LOWER && d < -tol);
}

void countinf(spxwork *work, double a) {
  work->dinfcount++;
  work->dualinf += a;
  work->dinfmax = std::max(work->dinfmax, a);
}

// Priced candidate: the free choice (returns true: stop), or the best score kept in *best.
template <typename T>
bool pricecand(spxwork *work, int32_t j, int32_t st, T d, T *best, int32_t *found, double tol,
               bool halftest, bool *counted) {
  T *dj = spxwidthof<T>(work).dj;
  *counted = false;
  if (st == VSTAT_FREE) {
    work->entervar = j;
    work->enterdir = d > 0 ? 1 : 0;
    dj[j] = -std::fabs(d);
    return true;
  }
  const T dp = st == VSTAT_UPPER ? -d : d;
  // dj[j] still holds the value from the previous pricing here. With halftest the candidate must
  // retain more than half of it: stored -8, a new -5 passes (-10 < -8) but -3 does not (-6). The
  // fresh value is stored below either way, so -3 passes next time if it has not changed.
  if (dp < -tol && (!halftest || 2 * dp < dj[j])) {
    *counted = true;
    (*found)++;
    const T score =
        j < work->primalrec->normcols ? dp / static_cast<T>(work->colcnt[j] + 0.01) : dp;
    // The strict comparison keeps the earlier candidate on a tie, so the list order decides
    // between equal scores.
    if (score < *best) {
      work->entervar = j;
      *best = score;
    }
  }
  dj[j] = dp;
  return false;
}

template <typename T>
void scanwindow(spxwork *work, double tol, double *units) {
  spxprimalrec *p = work->primalrec;
  const T *y = spxprimalvalsof<T>(p).duals;
  const int32_t nm = work->n + work->m;
  // Scans plist from scanstart and marks each counted candidate by complementing its entry. The
  // complement is negative even for variable 0, so the marks need no extra array.
  const int32_t start = p->scanstart;
  const int32_t scanlen = std::min(p->scanlen, nm);
  int32_t pos = start, found = 0;
  T best = 0;
  if (start < scanlen) {
    for (;;) {
      const int32_t j = p->plist[pos];
      const int32_t st = work->vstat[j];
      *units += 2;
      if (priced(st)) {
        *units += 6;
        const T d = pwlpricemove<T>(work, j, reducedcost(work, y, j, units), tol);
        bool counted = false;
        // The status is read again instead of reusing st, so that a status changed by pwlpricemove
        // is respected.
        if (pricecand(work, j, work->vstat[j], d, &best, &found, tol, true, &counted)) break;
        if (counted) p->plist[pos] = ~j;
      }
      // The scan goes on past listcount until something is found. With listcount 20 and a
      // candidate already found, it stops after 22 entries.
      if (pos - start > p->listcount && found > 0) break;
      if (++pos == scanlen) break;
    }
  }
  if (pos >= nm) {
    // Nothing moves; the marks are only cleared so the list stays a permutation.
    for (int32_t t = start; t < nm; t++) {
      if (p->plist[t] < 0) p->plist[t] = ~p->plist[t];
    }
    // The list is used up: the next call starts at nm, scans nothing and reports no candidate.
    p->scanstart = nm;
    return;
  }
  // The found entries move to the end of the window [start, pos] in scan order, the others
  // before them in their order, so that the next window starts with the found ones.
  const int32_t newstart = pos - found + 1;
  int32_t *buf = spxfactorof<T>(work)->wlist;
  int32_t nb = 0;
  int32_t w = start;
  for (int32_t t = start; t <= pos; t++) {
    const int32_t e = p->plist[t];
    if (e < 0) {
      buf[nb++] = ~e;
    } else {
      // w never passes t, so compacting in place overwrites no unread entry.
      p->plist[w++] = e;
    }
  }
  for (int32_t t = 0; t < nb; t++) {
    p->plist[w++] = buf[t];
    buf[t] = 0;
  }
  *units += 4.0 * (pos - newstart + 1);
  p->scanstart = newstart;
}

template <typename T>
void scanbuckets(spxwork *work, double tol, double *units) {
  spxprimalrec *p = work->primalrec;
  const T *y = spxprimalvalsof<T>(p).duals;
  const T *dj = spxwidthof<T>(work).dj;
  int32_t top = kFreeClass;
  while (top > p->bstop && p->bhead[top] < 0) top--;
  *units += 100;
  if (top <= 0) return;
  int32_t vhead = -1, vtail = -1;
  int32_t b = top, j = p->bhead[top];
  int32_t stopb = top, rest = -1;
  int32_t walked = 0, found = 0;
  T best = 0;
  for (;;) {
    while (j < 0 && b > 1) j = p->bhead[--b];
    if (j < 0) {
      stopb = b;
      rest = -1;
      break;
    }
    // The link must be read before j is moved to the chain of visited variables, which overwrites
    // plist[j].
    const int32_t next = p->plist[j];
    const int32_t st = work->vstat[j];
    *units += 5;
    walked++;
    bool stop = false;
    if (priced(st)) {
      const T d = pwlpricemove<T>(work, j, reducedcost(work, y, j, units), tol);
      bool counted = false;
      stop = pricecand(work, j, work->vstat[j], d, &best, &found, tol, false, &counted);
    }
    p->plist[j] = -1;
    if (vtail >= 0) {
      p->plist[vtail] = j;
    } else {
      vhead = j;
    }
    vtail = j;
    if (stop || (walked - 1 >= p->listcount && found > 0)) {
      stopb = b;
      rest = next;
      break;
    }
    j = next;
  }
  p->examined += walked;
  // The unvisited remainder of the stopping bucket keeps its old tail; if nothing remains, the
  // tail must be -1 too, because spxpartappend tests the tail for emptiness.
  const int32_t resttail = rest >= 0 ? p->btail[stopb] : -1;
  for (int32_t k = stopb + 2; k <= top; k++) p->bhead[k] = p->btail[k] = -1;
  const int32_t period = std::max(p->listcount, 1);
  if (stopb == kFreeClass) {
    p->bhead[stopb] = rest;
    p->btail[stopb] = resttail;
  } else if (spxfactorof<T>(work)->updcount % period == period - 1) {
    // Promotion: every bucket below the stopping one moves up by one class.
    p->bhead[stopb + 1] = rest;
    p->btail[stopb + 1] = resttail;
    // Runs downwards so that each bucket is copied before it is overwritten.
    for (int32_t k = stopb - 1; k >= 1; k--) {
      p->bhead[k + 1] = p->bhead[k];
      p->btail[k + 1] = p->btail[k];
    }
    p->bhead[1] = p->btail[1] = -1;
  } else {
    p->bhead[stopb + 1] = p->btail[stopb + 1] = -1;
    p->bhead[stopb] = rest;
    p->btail[stopb] = resttail;
  }
  // Visited variables are filed by their new reduced costs only after the shift, which would
  // otherwise overwrite or promote them. The entering variable and those no longer at a bound are
  // left out of the buckets.
  for (int32_t v = vhead; v >= 0;) {
    const int32_t next = p->plist[v];
    *units += 6;
    const int32_t st = work->vstat[v];
    if (v != work->entervar && (st == VSTAT_LOWER || st == VSTAT_UPPER)) {
      spxpartappend(p, spxpartbucket<T>(v, p->normcols, work->colcnt, std::fabs(dj[v]), dj[v]), v);
    }
    v = next;
  }
}

template <typename T>
void rebuildbuckets(spxwork *work, double tol, double *units) {
  spxprimalrec *p = work->primalrec;
  const T *y = spxprimalvalsof<T>(p).duals;
  T *dj = spxwidthof<T>(work).dj;
  const int32_t n = work->n, nm = n + work->m;
  // Class 0 means "in no bucket"; spxpartbucket returns at least 1, so the value is free for this
  // use.
  int32_t *cls = spxfactorof<T>(work)->wlist;
  for (int32_t j = 0; j < nm; j++) {
    const int32_t st = work->vstat[j];
    cls[j] = 0;
    *units += j < n ? 7 : 4;
    if (!priced(st)) {
      dj[j] = 0;
      continue;
    }
    double cu = 0;
    const T d = reducedcost(work, y, j, &cu);
    if (j < n) *units += 1.5 * cu;
    if (infeasible(st, d, tol)) countinf(work, static_cast<double>(std::fabs(d)));
    const T dp = st == VSTAT_UPPER ? -d : d;
    dj[j] = dp;
    cls[j] = st == VSTAT_FREE ? kFreeClass
                              : spxpartbucket<T>(j, p->normcols, work->colcnt, std::fabs(dp), dp);
  }
  for (int32_t k = 0; k < kClasses; k++) p->bhead[k] = p->btail[k] = -1;
  for (int32_t j = 0; j < nm; j++) {
    if (cls[j] != 0) {
      spxpartappend(p, cls[j], j);
      *units += 5;
      cls[j] = 0;
    }
  }
  // Restarts the wear count that spxpartprice compares with 3 (n + m).
  p->examined = 0;
}

template <typename T>
void rebuildwindow(spxwork *work, double tol, double *units) {
  spxprimalrec *p = work->primalrec;
  const T *y = spxprimalvalsof<T>(p).duals;
  T *dj = spxwidthof<T>(work).dj;
  const int32_t n = work->n, m = work->m, nm = n + m;
  int32_t *cls = spxfactorof<T>(work)->wlist;  // class by variable
  int32_t *sorted = cls + nm;                  // counting-sort output
  int32_t hist[kClasses] = {};
  auto price = [&](int32_t j) {
    const int32_t st = work->vstat[j];
    if (!priced(st)) {
      dj[j] = 0;
      cls[j] = 0;
      return;
    }
    double cu = 0;
    const T d = reducedcost(work, y, j, &cu);
    *units += cu;
    if (infeasible(st, d, tol)) countinf(work, static_cast<double>(std::fabs(d)));
    const T dp = st == VSTAT_UPPER ? -d : d;
    dj[j] = dp;
    cls[j] = st == VSTAT_FREE ? kFreeClass : windowclass(work, j, dp);
  };
  int32_t len;
  // The budget grows with each partial rebuild until it exceeds nm and forces a full one. With m =
  // 100, scanstart = 40 and rebuilds = 1 it is 3 * 100 * 2 = 600, and 900 the next time if
  // scanstart stays below m.
  const int64_t budget =
      3 * static_cast<int64_t>(std::max(m, p->scanstart)) * (static_cast<int64_t>(p->rebuilds) + 1);
  if (p->scanstart > 0 && budget <= nm) {
    p->rebuilds++;
    len = 0;
    // Stops early only after budget infeasibilities, so a count of zero means the whole list was
    // priced. After an early stop the sums cover just the priced prefix, and dj beyond it is old.
    while (len < nm && work->dinfcount < budget) {
      const int32_t j = p->plist[len++];
      price(j);
      hist[cls[j]]++;
    }
    *units += 8.0 * len + 6.0 * len + 2;
  } else {
    p->rebuilds = 1;
    // This branch does not read plist, so it can build the permutation whatever plist held before.
    for (int32_t j = 0; j < nm; j++) {
      price(j);
      hist[cls[j]]++;
    }
    len = nm;
    *units += 101 + 5.0 * m + 3.0 * nm;
  }
  // Counting sort of plist[0, len) by class, highest first.
  int32_t at[kClasses];
  int32_t s = 0;
  for (int32_t k = kFreeClass; k >= 0; k--) {
    // First output position of each class: two entries in class 77 and one in class 60 give at[77]
    // = 0 and at[60] = 2.
    at[k] = s;
    s += hist[k];
  }
  if (len == nm) {
    // Full rebuild: in index order, later indices first within a class.
    for (int32_t j = nm - 1; j >= 0; j--) sorted[at[cls[j]]++] = j;
  } else {
    // Only the prefix is reordered among itself, so plist remains a permutation.
    for (int32_t t = 0; t < len; t++) sorted[at[cls[p->plist[t]]]++] = p->plist[t];
  }
  int32_t top = -1;
  for (int32_t k = kFreeClass; k >= 0 && top < 0; k--) {
    if (hist[k] > 0) top = k;
  }
  for (int32_t t = 0; t < len; t++) {
    p->plist[t] = sorted[t];
    sorted[t] = 0;
  }
  for (int32_t j = 0; j < nm; j++) cls[j] = 0;
  if (work->dinfcount > 0) {
    // The window covers the best nonempty class and the seven below it, for example 70 to 77.
    // Class 0, which also holds the variables not priced, stays out.
    const int32_t lowest = top <= 7 ? 1 : top - 7;
    int32_t scan = 0;
    for (int32_t k = kFreeClass; k >= lowest; k--) scan += hist[k];
    // From here dinfcount is the window length, at least m, and no longer the number of
    // infeasibilities.
    work->dinfcount = std::max(m, scan);
    p->scanstart = 0;
    p->scanlen = work->dinfcount;
  }
}

}  // namespace

// Does not unlink j from another bucket; the caller must have detached it first. Head and tail of
// an empty bucket are both -1.
void spxpartappend(spxprimalrec *p, int32_t b, int32_t j) {
  p->plist[j] = -1;
  if (p->btail[b] >= 0) {
    p->plist[p->btail[b]] = j;
  } else {
    p->bhead[b] = j;
  }
  p->btail[b] = j;
}

template <typename T>
int32_t spxpartbucket(int32_t j, int32_t normcols, const int32_t *colcnt, T v, T s) {
  if (j < normcols) v /= static_cast<T>(colcnt[j] + 0.01);
  int e = 0;
  if (v >= T(17179500000.0)) {
    e = 34;
  } else if (v < T(3.051758e-05)) {
    e = -15;
  } else {
    // For v = 3, e is 2: class 67 if attractive, 33 if not. The clamps on e keep the result within
    // 1 to 99, clear of the free class.
    std::frexp(v, &e);
  }
  return s >= 0 ? 35 - e : 65 + e;
}

template <typename T>
void spxpartprice(spxwork *work, T *dsel, workctr *wc) {
  spxprimalrec *p = work->primalrec;
  if (p->dualstate != 1) spxpiupdate<T>(work, wc);
  const double tol = pricetol(work);
  double units = 0;
  work->entervar = -1;
  // The residual is measured afresh by every pricing pass: a value left by an earlier pass (the
  // weighted pricing of an earlier solve, another basis) says nothing about these duals.
  work->basicdjmax = 0;
  // With n + m = 1000 the buckets count as worn once more than 3000 variables have been walked
  // since the last rebuild.
  if (p->partmode == 2 && p->examined > 3 * (work->n + work->m)) {
    *dsel = static_cast<T>(-tol);  // the buckets are worn out: the loop rebuilds
    return;
  }
  if (p->partmode == 2) {
    scanbuckets<T>(work, tol, &units);
  } else {
    scanwindow<T>(work, tol, &units);
  }
  workadd(wc, units * wc->rate);
  const T *dj = spxwidthof<T>(work).dj;
  *dsel = work->entervar >= 0 ? dj[work->entervar] : static_cast<T>(-tol);
  // The reduced cost of a basic variable is zero for exact duals, so its size in the leaving row
  // measures their error. The phase-1 penalty on that row is added because reducedcost does not
  // include it.
  if (work->leaverow >= 0 && p->dualstate == 1 && work->pwl == nullptr) {
    const int32_t r = work->leaverow;
    const int32_t h = spxfactorof<T>(work)->basishead[r];
    const char flag = work->rowflag != nullptr ? work->rowflag[r] : 'N';
    double cu = 0;
    T d = reducedcost(work, spxprimalvalsof<T>(p).duals, h, &cu);
    d += static_cast<T>(flag == 'A' ? p->bigm : flag == 'B' ? -p->bigm : 0.0);
    work->basicdjmax = static_cast<double>(std::fabs(d));
  }
}

template <typename T>
void spxpartrebuild(spxwork *work, workctr *wc) {
  spxprimalrec *p = work->primalrec;
  const double tol = pricetol(work);
  // countinf only accumulates, so the totals must be cleared before either rebuild.
  work->dinfcount = 0;
  work->dualinf = 0;
  work->dinfmax = 0;
  double units = 0;
  if (p->partmode == 2) {
    rebuildbuckets<T>(work, tol, &units);
    if (work->dinfcount > 0) {
      // A scanstart of 0 also sends a later rebuildwindow into its full branch, which matters
      // because plist now holds links.
      p->scanstart = 0;
      p->scanlen = work->dinfcount;
    }
  } else {
    rebuildwindow<T>(work, tol, &units);
  }
  workadd(wc, units * wc->rate);
}

// The template bodies live in this source file, so both arithmetic types are instantiated here for
// callers elsewhere.
#define ZELVON_PRIMALPARTIAL(T)                             \
  template void spxpartprice<T>(spxwork *, T *, workctr *); \
  template void spxpartrebuild<T>(spxwork *, workctr *);    \
  template int32_t spxpartbucket<T>(int32_t, int32_t, const int32_t *, T, T);
ZELVON_PRIMALPARTIAL(double)
ZELVON_PRIMALPARTIAL(long double)
#undef ZELVON_PRIMALPARTIAL

}  // namespace zelvon
