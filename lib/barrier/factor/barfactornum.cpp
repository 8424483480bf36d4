// The numeric factorization: the entry with its single-precision attempt, the driver that sets
// the pivot rules and refinement level, the parallel worker loop that claims tasks and resumes
// suspended panels, the inertia count and the extraction of one column of L.
#include <algorithm>
#include <cmath>

#include "barrier/cones/barcone.h"
#include "barrier/factor/barblas.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "env/envlife/subenv.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Produces the numeric factor by letting worker threads claim tasks, which are runs of adjacent
// panels, until the last one is finished. Control goes from barfactornum, which may repeat a weak
// single-precision result in double, through barfactorsuper, which sets the rules for the run, to
// barfactortasks, which resets the panel states, starts the workers and merges their pivot
// statistics. The workers share colstate and nexttask, and a task is claimed by changing the state
// of its last panel under schedlock. A return of 0 alone does not mean a complete factor: limits
// are reported through model->status, so callers must test both.
constexpr double SINGLE_REDO_RATIO = 1e-8;

ZLVenv *envof(const barthreadrec *r) { return r->model != nullptr ? r->model->env : nullptr; }

// The state of a task is the state of its last panel. With taskend 16 and a last panel of width 3,
// panel[15] is -2, so the answer is column 13.
int32_t lastpanel(const barfactor *f, int32_t task) {
  return barblockfirst(f->panel, f->taskend[task] - 1);
}

// Limit and forecast checks of a worker; a non-zero answer stops it.
int workerstop(barthreadrec *r, workctr *own) {
  ZLVenv *env = envof(r);
  if (env == nullptr) return 0;
  // Only thread 0, which runs on the calling thread, polls the callback.
  if (r->index == 0) envpollcallback(env, own);
  workclockreset(own);
  const int s = limitcheck(env, own);
  if (s != 0) return s;
  if (r->work != nullptr && r->work->workfcst > env->par[P_ZELV_PAR_VTIMELIMIT].d) {
    return ZLV_INTERRUPTED;
  }
  return 0;
}

void factorworker(void *arg) {
  auto *r = static_cast<barthreadrec *>(arg);
  barfactor *f = r->factor;
  r->minpivot = 1e100;
  r->nreg = 0;
  r->n2x2 = 0;
  workctr own{};
  // The checks work on a private copy, so the workers do not write to the caller's counter at the
  // same time.
  if (r->counter != nullptr) workctrcopy(&own, r->counter);
  for (;;) {
    const int s = r->counter != nullptr ? workerstop(r, &own) : 0;
    if (s != 0) {
      // Limits are stored negated because positive values mean errors; barfactortasks separates
      // the two by sign.
      if (r->status == 0) r->status = -s;
      break;
    }
    mutexlock(f->schedlock);
    int32_t next = f->nexttask;
    mutexunlock(f->schedlock);
    const int32_t start = next;
    while (next < f->ntasks &&
           f->colstate[lastpanel(f, next)].load(std::memory_order_acquire) == PANEL_DONE) {
      ++next;
    }
    if (next != start) {
      mutexlock(f->schedlock);
      // The scan ran without the lock, so another worker may have moved nexttask further. It may
      // only grow, since the tasks before it are taken as finished.
      if (next > f->nexttask) f->nexttask = next;
      mutexunlock(f->schedlock);
    }
    if (next >= f->ntasks) break;
    int32_t claimed = -1;
    int32_t state = PANEL_FRESH;
    for (int32_t t = next; t < f->ntasks && claimed < 0; ++t) {
      const int32_t lp = lastpanel(f, t);
      const int32_t seen = f->colstate[lp].load(std::memory_order_acquire);
      if (seen == PANEL_CLAIMED || seen == PANEL_DONE) continue;
      // A suspended panel is worth claiming only once the panel it waits for is finished.
      if (seen >= 0 && f->colstate[seen].load(std::memory_order_acquire) != PANEL_DONE) continue;
      mutexlock(f->schedlock);
      // The state is read again under the lock because another worker may have claimed the task
      // since the first look. This second test is what gives a task to one worker only.
      const int32_t now = f->colstate[lp].load(std::memory_order_acquire);
      const bool ok = now == PANEL_FRESH ||
                      (now >= 0 && f->colstate[now].load(std::memory_order_acquire) == PANEL_DONE);
      if (ok) {
        f->colstate[lp].store(PANEL_CLAIMED, std::memory_order_relaxed);
        claimed = t;
        // The state before the claim is kept, as it tells barpanelfactor whether to start afresh
        // or which panel to resume from.
        state = now;
      }
      mutexunlock(f->schedlock);
    }
    if (claimed >= 0) {
      const int32_t a = f->taskfirst[claimed];
      const int32_t b = f->taskend[claimed];
      for (int32_t p = a; p < b; p += f->panel[p]) {
        if (p != lastpanel(f, claimed)) {
          barpanelfactor(r->model, r->work, f, p, PANEL_FRESH, r);
          // Panels inside a task of several panels need nothing outside it; should one still
          // wait, it is resumed here once its source is finished.
          for (int32_t w = f->colstate[p].load(std::memory_order_acquire); w >= 0;
               w = f->colstate[p].load(std::memory_order_acquire)) {
            while (f->colstate[w].load(std::memory_order_acquire) != PANEL_DONE) spinpause(1);
            barpanelfactor(r->model, r->work, f, p, w, r);
          }
        } else {
          barpanelfactor(r->model, r->work, f, p, a == p ? state : PANEL_FRESH, r);
        }
      }
      continue;
    }
    mutexlock(f->schedlock);
    // With more than one task open, an idle worker stays, because a panel suspended now may become
    // ready for it later.
    const bool last = f->nexttask >= f->ntasks - 1;
    mutexunlock(f->schedlock);
    if (last) {
      // Leave only when the one task left is being worked on by someone else.
      const int32_t lp = lastpanel(f, f->ntasks - 1);
      if (f->colstate[lp].load(std::memory_order_acquire) == PANEL_CLAIMED ||
          f->colstate[lp].load(std::memory_order_acquire) == PANEL_DONE) {
        break;
      }
    }
    spinpause(1);
  }
  // The loop is left only through break, so each worker passes here, the calling thread included.
  barblasthreadfree();
}

bool allfinished(const barfactor *f) {
  for (int32_t p = 0; p < f->dim; p += f->panel[p]) {
    if (f->colstate[p].load(std::memory_order_acquire) != PANEL_DONE) return false;
  }
  return true;
}

}  // namespace

int barfactortasks(ZLVmodel *model, barfactor *f) {
  ZLVenv *env = model != nullptr ? model->env : nullptr;
  f->nexttask = 0;
  // No worker runs yet, so relaxed stores are enough. Each column is reset, although only the
  // entries at first columns of panels are used as states.
  for (int32_t j = 0; j < f->dim; ++j) f->colstate[j].store(PANEL_FRESH, std::memory_order_relaxed);
  const int32_t threads = std::max(1, f->nthreads);
  for (int32_t t = 0; t < threads; ++t) {
    barthreadrec &r = f->threadrecs[t];
    // Neutral values let the merge below include a record whose task could not be started.
    r.status = 0;
    r.minpivot = 1e100;
    r.nreg = 0;
    r.n2x2 = 0;
    r.task = nullptr;
  }
  for (int32_t t = 1; t < threads; ++t) {
    barthreadrec &r = f->threadrecs[t];
    r.task = taskrun(env, factorworker, &r);
    // The other workers still run to the end and are waited for; the error is returned only after
    // that.
    if (r.task == nullptr) r.status = ZLV_ERROR_OUT_OF_MEMORY;
  }
  factorworker(&f->threadrecs[0]);
  f->minpivot = 1e100;
  f->nregpiv = 0;
  f->n2x2piv = 0;
  int error = 0;
  int limit = 0;
  for (int32_t t = 0; t < threads; ++t) {
    barthreadrec &r = f->threadrecs[t];
    if (r.task != nullptr) taskwait(env, r.task);
    r.task = nullptr;
    f->minpivot = std::min(f->minpivot, r.minpivot);
    f->nregpiv += r.nreg;
    f->n2x2piv += r.n2x2;
    if (r.status > 0) error = r.status;
    if (r.status < 0) limit = -r.status;
  }
  if (error != 0) return error;
  if (model != nullptr && f->threadrecs[0].counter != nullptr) {
    workctr *wc = f->threadrecs[0].counter;
    workclockreset(wc);
    const int s = limitcheck(env, wc);
    if (s != 0 && model->status == ZLV_LOADED) model->status = s;
  }
  // A factor that is not complete is never handed on as one.
  if (!allfinished(f) && model != nullptr && model->status == ZLV_LOADED) {
    // A status set earlier is kept. Otherwise the limit a worker met is reported, or
    // ZLV_INTERRUPTED if none left a code.
    model->status = limit != 0 ? limit : ZLV_INTERRUPTED;
  }
  return 0;
}

void barinertia(barfactor *f) {
  int32_t pos = 0, neg = 0, zero = 0;
  for (int32_t i = 0; i < f->dim; ++i) {
    const double d = f->pivots[i];
    const double e = f->invpivots[i];
    // A nonzero pivot with a zero inverse opens a 2x2 block, whose off-diagonal entry lies in the
    // next invpivots slot. Anything else is a 1x1 pivot, and magnitudes up to 1e-100 count as
    // zero.
    if (d == 0.0 || e != 0.0 || i + 1 >= f->dim) {
      if (d > 1e-100) {
        ++pos;
      } else if (d < -1e-100) {
        ++neg;
      } else {
        ++zero;
      }
      continue;
    }
    const double b = f->pivots[i + 1];
    const double off = f->invpivots[i + 1];
    // A positive determinant means two eigenvalues of the sign of d, otherwise one of each is
    // counted. For d = 1, b = 1 and off = 2, 1 > 4 fails, giving one positive and one negative.
    if (d * b > off * off) {
      if (d > 0) {
        pos += 2;
      } else {
        neg += 2;
      }
    } else {
      ++pos;
      ++neg;
    }
    ++i;
  }
  f->npospiv = pos;
  f->nnegpiv = neg;
  f->nzeropiv = zero;
}

int barfactorsuper(ZLVmodel *model, barwork *work, barfactor *f, workctr *counter) {
  ZLVenv *env = model != nullptr ? model->env : nullptr;
  if (counter != nullptr) workadd(counter, f->factorwork * workrate(counter));
  if (env != nullptr && env->par[P_ZELV_PAR_BARKKT].i != 0 && f->source == FACTOR_NORMAL &&
      work != nullptr) {
    return barkktbuild(model, work, f, counter);
  }
  if (work != nullptr && f->source == FACTOR_NORMAL) {
    // posblock and densemode steer the pivot rule in barpivotldl, so they must be set before the
    // workers start.
    f->posblock = work->nsys;
    f->densemode = work->ndense > 0 && env->par[P_ZELV_PAR_BARDENSEGS].i <= 0 ? 1 : 0;
    if (work->careful != 0 || work->ncones > 0) {
      f->refinemode = 2;
    } else if (work->nfree > 0 || work->ndense > 0) {
      f->refinemode = 1;
    } else {
      // Setting 0 again also removes a raise to 1 left by an earlier factorization.
      f->refinemode = 0;
    }
  } else if (work == nullptr) {
    f->refinemode = 0;
  }
  for (int32_t t = 0; t < f->nthreads; ++t) f->threadrecs[t].counter = counter;
  const int rc = barfactortasks(model, f);
  if (rc != 0) return rc;
  if (model != nullptr && model->status != ZLV_LOADED) return 0;
  // Small relative pivots cost accuracy, so refinement is switched on, much earlier in single
  // precision. A ratio of 1e-5 turns it on for float values but not for double.
  if (f->refinemode == 0 && (f->minpivot < 1e-10 || (f->singleprec != 0 && f->minpivot < 1e-3))) {
    f->refinemode = 1;
  }
  if (f->augmented != 0 && work != nullptr && work->ndense > 0) {
    const int pf = barpfdense(model, work, f, counter);
    if (pf != 0) return pf;
    if (model != nullptr && model->status != ZLV_LOADED) return 0;
  }
  if (f->pivorder != nullptr) barinertia(f);
  return 0;
}

int barfactornum(ZLVmodel *model, barwork *work, barfactor *f, workctr *counter) {
  if (f->singleprec == 0) return barfactorsuper(model, work, f, counter);
  int rc = barfactorsuper(model, work, f, counter);
  // A ratio below 1e-8 is too small for float values. A NaN pivot also leads here, because the
  // kernels record it as ratio 0.
  if (rc != 0 || f->minpivot >= SINGLE_REDO_RATIO) return rc;
  if (model != nullptr && model->status != ZLV_LOADED) return 0;
  // The flag stays 0, so later calls go straight to double. It must change before barfactoralloc,
  // which sizes the values by it.
  f->singleprec = 0;
  rc = barfactoralloc(model != nullptr ? model->env : nullptr, f);
  if (rc != 0) return rc;
  return barfactorsuper(model, work, f, counter);
}

// Writes column j of L with its unit diagonal first, then the entries above 1e-10 in magnitude.
// rows and vals need room for collen[first] - (j - first) entries.
int barfactorcolumn(const barfactor *f, int32_t j, int32_t *count, int32_t *rows, double *vals) {
  const int32_t first = barblockfirst(f->panel, j);
  const int32_t w = f->panel[first];
  const int32_t c = f->collen[first];
  const int32_t *list = f->colrows[first];
  const int32_t i0 = j - first;
  int32_t k = 0;
  rows[k] = j;
  vals[k] = 1.0;
  ++k;
  for (int32_t i = i0 + 1; i < c; ++i) {
    // The panel is packed by rows, a triangle and then full rows. For width 3, row 4 starts at 9:
    // six triangle entries plus one full row.
    const int64_t at = barpanelrowoffset(i, w) + i0;
    const double v = f->singleprec != 0 ? static_cast<const float *>(f->colvals[first])[at]
                                        : static_cast<const double *>(f->colvals[first])[at];
    if (std::fabs(v) > 1e-10) {
      rows[k] = list[i];
      vals[k] = v;
      ++k;
    }
  }
  *count = k;
  return 0;
}

}  // namespace zelvon
