// Progress measure, budgets, the limit check after every reduction and the progress line.
#include "presolve/core/prelimits.h"

#include <algorithm>
#include <cmath>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "model/callbacks/callback.h"
#include "nonlinear/genconstr/gccols.h"
#include "nonlinear/genconstr/gcpresolve.h"
#include "presolve/core/presearch.h"
#include "presolve/core/prewmodel.h"
#include "runtime/logwriter.h"

namespace zelvon {

// The initializer is positional and the fields share one type, so a swapped pair would compile
// unnoticed. Keep the order equal to that of presnap.
void prepasssnap(const prewmodel *w, presnap *s) {
  *s = presnap{w->ncols,    w->nrows,   w->nsos,     w->nqc,      w->ndelcols,   w->ndelrows,
               w->nineqtoeq, w->ncoefmod, w->nbndtight, w->nint2bin, w->ndelsos,   w->nsosred,
               w->ndelqc,   w->nqcred,  w->nsemired, w->ndelgencons, w->ndelnlcons};
}

// Live size is the total minus the deleted count, as rows and columns can also be added. Going
// from 100 rows with 10 deleted to 104 with 30 deleted is 90 to 74, a drop of 16.
double prepassprogress(const prewmodel *w, const presnap *s) {
  auto drop = [](int64_t then, int64_t now) { return static_cast<double>(std::max<int64_t>(then - now, 0)); };
  // Shares are taken of the live size at the snapshot, at least 1 so that an empty model does not
  // divide by zero.
  const double lr = std::max<int64_t>(
      1, (int64_t{s->nrows} + s->nsos + s->nqc) - (int64_t{s->ndelrows} + s->ndelsos + s->ndelqc));
  const double lc = std::max<int64_t>(1, int64_t{s->ncols} - s->ndelcols);
  const double dr = drop(int64_t{s->nrows} - s->ndelrows, int64_t{w->nrows} - w->ndelrows);
  const double ds = drop(int64_t{s->nsos} - s->ndelsos, int64_t{w->nsos} - w->ndelsos);
  const double dq = drop(int64_t{s->nqc} - s->ndelqc, int64_t{w->nqc} - w->ndelqc);
  const double dc = drop(int64_t{s->ncols} - s->ndelcols, int64_t{w->ncols} - w->ndelcols);
  const double nz = static_cast<double>(std::max<int64_t>(1, w->nnz));
  auto grew = [](int32_t then, int32_t now) { return static_cast<double>(now - then); };
  // Two inequalities turned into equations weigh as much as one removed row; a reduced SOS counts
  // a thousandth.
  const double rowpart = dr + ds + dq + grew(s->ndelgencons, w->ndelgencons) +
                         grew(s->ndelnlcons, w->ndelnlcons) +
                         0.5 * grew(s->nineqtoeq, w->nineqtoeq) + 0.001 * grew(s->nsosred, w->nsosred);
  const double small = 0.1 * grew(s->ncoefmod, w->ncoefmod) +
                       0.0001 * (grew(s->nbndtight, w->nbndtight) + grew(s->nint2bin, w->nint2bin) +
                                 grew(s->nqcred, w->nqcred) + grew(s->nsemired, w->nsemired));
  // Row and column shares add up: 10 of 200 rows and 5 of 100 columns give 0.1. The result can
  // exceed 1.
  return std::max(0.0, rowpart / lr + dc / lc + small / nz);
}

void presetbudgets(ZLVenv *env, const mdldata *d, const presearch *search, prewmodel *w,
                   stopwatch *watches, int level) {
  const parslot *par = env->par;
  // a measures the model's size, with quadratic, SOS, bilinear and general constraint data added
  // to the nonzeros.
  double a = static_cast<double>(w->nnz) + d->numqnzs;
  if (d->numsos > 0) a += d->sosbeg[d->numsos];
  if (d->numqconstrs > 0) a += 2.0 * (d->qclbeg[d->numqconstrs] + d->qcqbeg[d->numqconstrs]);
  if (d->numbilinear > 0) a += 2.0 * (d->numbilinear + d->bilinbeg[d->numbilinear]);
  if (d->numgenconstrs > 0) a += static_cast<double>(gcsizesum(d));
  double b;
  // Any of these settings replaces the size-based budget by PRE_NOVALUE.
  if (par[P_Presolve].i == 2 || par[P_PrePasses].i > 1 || par[P_ZELV_PAR_PREPROBE].i > 1 ||
      par[P_PreSparsify].i > 0) {
    b = PRE_NOVALUE;
  } else {
    // A size of 1e6 gives 5e8 units with Presolve at 1 and 2.5e9 otherwise.
    b = a * (par[P_Presolve].i == 1 ? 500.0 : 2500.0);
  }
  if (search != nullptr) {
    // Within a search the budget is at least half the work done so far, until the second term
    // stops at 1e11: total work 1e10 allows 5e9.
    const double c = search->totalwork;
    b = std::max(b, 0.1 * c + std::min(0.4 * c, 1e11));
  }
  b += 1e7;
  // Budgets are work units of the record's charges; the stopwatches count ticks.
  const double rate = w->work != nullptr && w->work->rate > 0 ? w->work->rate : 1.0;
  auto set = [&](int k, double units) { swsetlimit(&watches[k], std::min(units * rate, 1e300)); };
  // Every watch gets the base budget first; the lines below overwrite some of them, so they must
  // come later.
  for (int k = 0; k < PRE_NBUDGETS; ++k) set(k, b);
  for (int k : {7, 12, 14, 15, 16, 17, 18, 20, 23}) set(k, 0.5 * b);
  set(24, 2 * b);
  set(21, 4 * b);
  if (w->probeemphasis != 0 || level >= 3) {
    for (int k : {8, 9, 10}) set(k, 3 * b);
  }
}

// Without a work record nothing can be measured, and the budget counts as left.
bool prebudgetleft(const stopwatch *watch, const workctr *work) {
  if (work == nullptr) return true;
  return swfraction(watch, &work->work) < 0.5;
}

namespace {

// Restarts of a MIP search after presolve are possible at all.
bool restartallowed(const ZLVenv *env) {
  const parslot *par = env->par;
  return par[P_ZELV_PAR_MIPLIM].d < PRE_NOVALUE && par[P_Presolve].i != 0 &&
         par[P_ZELV_PAR_PREMAKEEQ].d == 0;
}

}  // namespace

int prechecklimits(ZLVenv *env, prewmodel *w, int32_t *restart) {
  if (restart != nullptr) {
    *restart = 0;
    if (env->par[P_ZELV_PAR_PRERESTART].i != 0 && w->nldag == nullptr && restartallowed(env)) {
      // The added 10000 keeps small models out: with up to 50000 columns, even deleting all of
      // them does not exceed the threshold. At 100000 columns, more than 90000 must be gone.
      const double cols = 0.8 * w->ncols + 10000;
      const double dels = double(w->ndelsos) + w->ndelrows + w->ndelqc + w->ndelgencons + w->ndelnlcons;
      const double all =
          0.8 * (double(w->nsos) + w->nrows + w->nqc + w->ngencons + w->nnlcons) + 10000;
      if (w->ndelcols > cols || dels > all) *restart = 1;
    }
  }
  if (w->work != nullptr) {
    // A limit status returns at once, before the work budget test and the callback poll.
    const int status = limitcheck(env, w->work);
    if (status != 0) return status;
    // A spent budget is not a status: the function still returns 0, so callers have to look at
    // prelimit as well.
    if (w->work->work - w->workstart > w->workbudget) w->prelimit = -1;
  }
  envpollcallback(env, w->work);
  return 0;
}

int preprogress(ZLVenv *env, prewmodel *w) {
  // At least 1, since the interval is a divisor below.
  const double interval = std::max(env->par[P_DisplayInterval].i, 1);
  const double *reading = w->work != nullptr ? &w->work->work : nullptr;
  if (reading != nullptr) {
    double t = w->gcmode != 0 ? swsnapshot(&w->timer, w->work) : swsecondslazy(&w->timer, reading);
    // Prints when time enters a new interval: with interval 5, going from 4.9 to 5.1 prints, from
    // 5.1 to 9.9 does not.
    if (std::floor(t / interval) > std::floor(w->lastprogress / interval)) {
      // The lazy reading decides whether a line is due; a snapshot supplies the time that is shown
      // and stored.
      if (w->gcmode == 0) t = swsnapshot(&w->timer, w->work);
      w->lastprogress = t;
      if (w->gcmode != 0) {
        logmsg(env, "Preprocessing general constraints (presolve time = %.0fs)...", t);
      } else {
        logmsg(env, "%s removed %d rows and %d columns (presolve time = %.0fs)...",
               env->rootlogmark != 0 ? "Root relaxation presolve" : "Presolve", w->ndelrows,
               w->ndelcols, t);
      }
      logmsg(env, "\n");
    }
  }
  // Runs on each call, whether or not a line was printed.
  return cbinvoke(env, nullptr, CB_WHERE_PRESOLVE, nullptr, 0, w->work);
}

}  // namespace zelvon
