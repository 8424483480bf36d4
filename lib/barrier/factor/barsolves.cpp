// Forward and backward substitution with the factor over runs of panels, their parallel
// drivers over the factor's task list, and the plain L*D*L' solve.
#include <algorithm>
#include <cmath>

#include "barrier/factor/barfactor.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

constexpr int32_t SPIN_CAP = 200001;
constexpr int32_t SPIN_YIELD = 9999;

// The acquire load pairs with the release stores in fwdrun and bwdrun: once PANEL_DONE is seen,
// the values of x written before it are visible too.
void waitdone(const barfactor *f, int32_t panel) {
  int32_t spins = 0;
  while (f->colstate[panel].load(std::memory_order_acquire) != PANEL_DONE) {
    // The counter stops at the cap, so a long wait cannot overflow it. From the 10000th spin on,
    // spinpause gets 1.
    if (spins < SPIN_CAP) ++spins;
    spinpause(spins > SPIN_YIELD ? 1 : 0);
  }
}

// Sums in double even for a single-precision factor. A width of 0 gives 0, which the first row of
// a triangle relies on.
template <typename T>
double rowdot(const T *row, const double *x, int32_t w) {
  double s0 = 0, s1 = 0;
  int32_t c = 0;
  for (; c + 1 < w; c += 2) {
    s0 += static_cast<double>(row[c]) * x[c];
    s1 += static_cast<double>(row[c + 1]) * x[c + 1];
  }
  if (c < w) s0 += static_cast<double>(row[c]) * x[c];
  return s0 + s1;
}

// Solves with L for the panels in [a, b). A range of one panel pulls what it needs from earlier
// panels and waits for them. A longer range is a task that no outside column updates, or the whole
// matrix, so it pushes its results forward within the range and waits for nothing.
template <typename T>
void fwdrun(barfactor *f, int32_t a, int32_t b, double *solvemax, double *x) {
  double perm[FACTOR_MAXPANEL];
  for (int32_t o = a; o < b;) {
    const int32_t w = f->panel[o];
    const int32_t c = f->collen[o];
    const int32_t *rows = f->colrows[o];
    const T *pv = static_cast<const T *>(f->colvals[o]);
    if (o == a && b == o + w) {
      // Pull the contributions of every panel below this one.
      auto pull = [&](int32_t e, int32_t gpos) {
        const int32_t we = f->panel[e];
        const int32_t ce = f->collen[e];
        const int32_t *erows = f->colrows[e];
        const T *ev = static_cast<const T *>(f->colvals[e]);
        int32_t fend = gpos;
        while (fend < ce && erows[fend] < o + w) ++fend;
        // Without rows in the target panel there is nothing to subtract, and the wait is skipped.
        if (fend == gpos) return;
        waitdone(f, e);
        for (int32_t i = gpos; i < fend; ++i) {
          x[erows[i]] -= rowdot(ev + barpanelrowoffset(i, we), x + e, we);
        }
      };
      for (int64_t k = f->updstart[o]; k < f->updstart[o + 1]; ++k) {
        const int32_t sn = f->updsn[k];
        const int32_t snend = sn + f->snwidth[sn];
        // updpos counts from the supernode's first column, and the list of a panel that starts e -
        // sn columns later is shorter by as much. Position 5 in a supernode at column 4 is
        // position 3 for the panel at column 6.
        for (int32_t e = sn; e < snend; e += f->panel[e]) pull(e, f->updpos[k] - (e - sn));
      }
      // Earlier panels of the same supernode are not in the update lists; column o sits at
      // position o - e of their row lists.
      for (int32_t e = barblockfirst(f->snwidth, o); e < o; e += f->panel[e]) pull(e, o - e);
    }
    if (f->pivorder != nullptr) {
      // Gathered through a buffer, since moving in place would overwrite entries that are still to
      // be read. bwdrun scatters them back.
      for (int32_t i = 0; i < w; ++i) perm[i] = x[f->pivorder[o + i]];
      for (int32_t i = 0; i < w; ++i) x[o + i] = perm[i];
    }
    for (int32_t i = 0; i < w; ++i) {
      // The diagonal of L is an implied 1, so row i needs just the i values before it.
      double v = x[o + i] - rowdot(pv + barpanelrowoffset(i, w), x + o, i);
      // A pivot with value and inverse both zero marks a dropped position: its solution is set to
      // 0 and the size of what remained there is recorded in solvemax.
      if (f->pivots[o + i] == 0.0 && f->invpivots[o + i] == 0.0) {
        *solvemax = std::max(*solvemax, std::fabs(v));
        v = 0.0;
      }
      x[o + i] = v;
    }
    // The panel's own x is final here. The pushes below touch other rows of this range, which no
    // other thread reads before their own panel is done.
    f->colstate[o].store(PANEL_DONE, std::memory_order_release);
    int32_t i = w;
    // The rows are ascending, so testing the fourth one covers the group.
    for (; i + 3 < c && rows[i + 3] < b; i += 4) {
      const double d0 = rowdot(pv + barpanelrowoffset(i, w), x + o, w);
      const double d1 = rowdot(pv + barpanelrowoffset(i + 1, w), x + o, w);
      const double d2 = rowdot(pv + barpanelrowoffset(i + 2, w), x + o, w);
      const double d3 = rowdot(pv + barpanelrowoffset(i + 3, w), x + o, w);
      x[rows[i]] -= d0;
      x[rows[i + 1]] -= d1;
      x[rows[i + 2]] -= d2;
      x[rows[i + 3]] -= d3;
    }
    for (; i < c && rows[i] < b; ++i) x[rows[i]] -= rowdot(pv + barpanelrowoffset(i, w), x + o, w);
    o += w;
  }
}

// Solves with the transpose of L from the last panel of [a, b) down to the first. Rows inside the
// range were finished earlier in this loop; rows at or beyond b belong to other tasks and have to
// be waited for.
template <typename T>
void bwdrun(barfactor *f, int32_t a, int32_t b, double *x) {
  double perm[FACTOR_MAXPANEL];
  int32_t o = barblockfirst(f->panel, b - 1);
  while (o >= a) {
    const int32_t w = f->panel[o];
    const int32_t c = f->collen[o];
    const int32_t *rows = f->colrows[o];
    const T *pv = static_cast<const T *>(f->colvals[o]);
    int32_t owner = -1;
    for (int32_t i = c - 1; i >= w; --i) {
      const int32_t row = rows[i];
      if (row >= b) {
        const int32_t panel = barblockfirst(f->panel, row);
        // The rows run downwards, so those of one panel are adjacent and one wait per panel is
        // enough.
        if (panel != owner) {
          waitdone(f, panel);
          owner = panel;
        }
      }
      const T *l = pv + barpanelrowoffset(i, w);
      const double xr = x[row];
      for (int32_t j = 0; j < w; ++j) x[o + j] -= static_cast<double>(l[j]) * xr;
    }
    for (int32_t i = w - 1; i >= 1; --i) {
      const T *l = pv + barpanelrowoffset(i, w);
      const double xi = x[o + i];
      for (int32_t j = 0; j < i; ++j) x[o + j] -= static_cast<double>(l[j]) * xi;
    }
    if (f->pivorder != nullptr) {
      for (int32_t i = 0; i < w; ++i) perm[i] = x[o + i];
      for (int32_t i = 0; i < w; ++i) x[f->pivorder[o + i]] = perm[i];
    }
    // Set after the scatter, because other panels may read x as soon as the state changes.
    f->colstate[o].store(PANEL_DONE, std::memory_order_release);
    // Column 0 has no panel before it to look up.
    if (o == 0) break;
    o = barblockfirst(f->panel, o - 1);
  }
}

// Tasks are handed out in ascending order under the lock. A panel waits just for lower columns,
// whose tasks have been taken already, so the workers cannot block one another in a circle.
void fwdworker(void *arg) {
  auto *r = static_cast<barthreadrec *>(arg);
  barfactor *f = r->factor;
  for (;;) {
    mutexlock(f->schedlock);
    const int32_t i = f->nexttask++;
    mutexunlock(f->schedlock);
    if (i >= f->ntasks) break;
    barpanelfwd(f, f->taskfirst[i], f->taskend[i], &r->solvemax, r->vector);
  }
}

// The counter starts at ntasks and stands one above the task index, so p = 1 is task 0. The
// descending order serves the waits on higher columns.
void bwdworker(void *arg) {
  auto *r = static_cast<barthreadrec *>(arg);
  barfactor *f = r->factor;
  for (;;) {
    mutexlock(f->schedlock);
    const int32_t p = f->nexttask--;
    mutexunlock(f->schedlock);
    if (p < 1) break;
    barpanelbwd(f, f->taskfirst[p - 1], f->taskend[p - 1], r->vector);
  }
}

// The previous sweep left the panels marked PANEL_DONE; without the reset, the waits of the next
// sweep would pass too early.
void resetstates(barfactor *f) {
  for (int32_t j = 0; j < f->dim; ++j) f->colstate[j].store(PANEL_FRESH, std::memory_order_relaxed);
}

// The calling thread works as worker 0. If a thread fails to start, the others still drain the
// shared task counter, so the sweep completes and the failure shows just in that record's status.
void runworkers(ZLVmodel *model, barfactor *f, double *x, threadfn fn) {
  ZLVenv *env = model != nullptr ? model->env : nullptr;
  for (int32_t t = 0; t < f->nthreads; ++t) {
    barthreadrec &r = f->threadrecs[t];
    r.vector = x;
    r.solvemax = 0.0;
    r.status = 0;
    r.task = nullptr;
  }
  for (int32_t t = 1; t < f->nthreads; ++t) {
    barthreadrec &r = f->threadrecs[t];
    r.task = taskrun(env, fn, &r);
    if (r.task == nullptr) r.status = ZLV_ERROR_OUT_OF_MEMORY;
  }
  fn(&f->threadrecs[0]);
  for (int32_t t = 1; t < f->nthreads; ++t) {
    barthreadrec &r = f->threadrecs[t];
    if (r.task != nullptr) taskwait(env, r.task);
    r.task = nullptr;
  }
}

}  // namespace

void barpanelfwd(barfactor *f, int32_t a, int32_t b, double *solvemax, double *x) {
  if (f->singleprec != 0) {
    fwdrun<float>(f, a, b, solvemax, x);
  } else {
    fwdrun<double>(f, a, b, solvemax, x);
  }
}

void barpanelbwd(barfactor *f, int32_t a, int32_t b, double *x) {
  if (f->singleprec != 0) {
    bwdrun<float>(f, a, b, x);
  } else {
    bwdrun<double>(f, a, b, x);
  }
}

// Solves with L in place. One thread runs the whole matrix as a single range without the task
// counter; otherwise the largest dropped value over the workers ends up in solvemax.
void barsolvefwd(ZLVmodel *model, barfactor *f, double *x) {
  f->solvemax = 0.0;
  if (f->dim <= 0) return;
  f->nexttask = 0;
  resetstates(f);
  if (f->nthreads <= 1 || f->threadrecs == nullptr) {
    barpanelfwd(f, 0, f->dim, &f->solvemax, x);
    return;
  }
  runworkers(model, f, x, fwdworker);
  for (int32_t t = 0; t < f->nthreads; ++t) {
    f->solvemax = std::max(f->solvemax, f->threadrecs[t].solvemax);
  }
}

void barsolvebwd(ZLVmodel *model, barfactor *f, double *x) {
  if (f->dim <= 0) return;
  f->nexttask = f->ntasks;
  resetstates(f);
  if (f->nthreads <= 1 || f->threadrecs == nullptr) {
    barpanelbwd(f, 0, f->dim, x);
    return;
  }
  runworkers(model, f, x, bwdworker);
}

// b and x may be the same array. Positions whose inverse pivot is 0 leave the diagonal step as 0.
void barldlsolve(ZLVmodel *model, barfactor *f, const double *b, double *x) {
  if (b != x) {
    for (int32_t i = 0; i < f->dim; ++i) x[i] = b[i];
  }
  barsolvefwd(model, f, x);
  for (int32_t i = 0; i < f->dim; ++i) x[i] *= f->invpivots[i];
  barsolvebwd(model, f, x);
}

}  // namespace zelvon
