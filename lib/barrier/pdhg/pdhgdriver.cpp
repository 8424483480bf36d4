// The PDHG driver: scaling of the model data for the method (with an exact copy of the unscaled
// data when asked), the set-up of the work record and the threads, bound strengthening, the run
// on T threads, the result in the model's solution record, the crossover hand-off, the final
// messages and the restoration of the model data; and the work factor of the method.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/barsolve.h"
#include "barrier/pdhg.h"
#include "barrier/pdhg/pdhgwork.h"
#include "env/attrs/attrresults.h"
#include "env/attrs/attrtable.h"
#include "env/params/partable.h"
#include "lp/driver/lpsolve.h"
#include "lp/factor/scaling.h"
#include "model/store/mdldata.h"
#include "model/model.h"
#include "model/store/rowmatrix.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Right-hand sides of at least this size are left out of the norm in pdhgdriver.
constexpr double INF = 1e30;
// Used twice: it selects the fitted coefficients, and up to this many nonzeros the driver runs on
// a single thread.
constexpr int64_t PDHG_LARGENONZEROS = 150000;

// Coefficients of the fitted work factor; the set is chosen by the nonzero count.
struct pdhgworkfit {
  // a is the overall scale and e1 its power in the thread ratio. c is the nonzero count where the
  // curve bends and e2 moves that bend with the threads; g1 is the power below the bend, g2 the
  // one above.
  double a, e1, c, e2, g1, g2;
};
constexpr pdhgworkfit PDHG_SMALLFIT = {0.1359, 0.4677, 3840, -0.3055, 0.184, 0};
constexpr pdhgworkfit PDHG_LARGEFIT = {0.2904, 1.202, 397600, 1.403, 0.4876, 0.2943};

// The exact unscaled values: matrix values, lower bounds, upper bounds, objective, right-hand
// sides.
struct savedcopy {
  // One block holds the five parts back to back. An empty vector means that nothing is saved.
  std::vector<double> values;
};

void savedata(const mdldata *d, savedcopy *s) {
  const int32_t n = d->numvars, m = d->numconstrs;
  int64_t nz = 0;
  // Takes the furthest column end, not the sum of lengths, because columns may have gaps between
  // them: starts 0 and 10 with lengths 4 and 5 need 15 values, not 9.
  for (int32_t j = 0; j < n; ++j) nz = std::max<int64_t>(nz, d->vbeg[j] + d->vlen[j]);
  s->values.resize(static_cast<size_t>(nz) + 3 * static_cast<size_t>(n) + m);
  double *p = s->values.data();
  std::memcpy(p, d->vval, sizeof(double) * nz);
  std::memcpy(p + nz, d->lb, sizeof(double) * n);
  std::memcpy(p + nz + n, d->ub, sizeof(double) * n);
  std::memcpy(p + nz + 2 * n, d->obj, sizeof(double) * n);
  std::memcpy(p + nz + 3 * n, d->rhs, sizeof(double) * m);
}

// Back to the data as it was before the scaling; the model keeps no factors afterwards.
void restoredata(ZLVmodel *model, savedcopy *s) {
  // Makes a second call do nothing, which lets pdhgdriver call this after a good run and again in
  // its clean-up.
  if (s->values.empty()) return;
  // Unscaling comes first because it also removes the factors; the copy then overwrites the
  // values, so no rounding from scaling and unscaling remains.
  sclunscalemodel(model, SCL_UNSCALEFULL);
  mdldata *d = model->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  // The number of matrix values is not stored but follows from the total size, so the model must
  // have the same numbers of variables and rows as when it was saved.
  const size_t nz = s->values.size() - 3 * static_cast<size_t>(n) - m;
  const double *p = s->values.data();
  std::memcpy(d->vval, p, sizeof(double) * nz);
  std::memcpy(d->lb, p + nz, sizeof(double) * n);
  std::memcpy(d->ub, p + nz + n, sizeof(double) * n);
  std::memcpy(d->obj, p + nz + 2 * n, sizeof(double) * n);
  std::memcpy(d->rhs, p + nz + 3 * n, sizeof(double) * m);
  s->values.clear();
  s->values.shrink_to_fit();
}

// One pass of bound tightening over the rows on the working bounds.
void bndstrength(ZLVmodel *model, pdhgwork *w, workctr *counter) {
  // Reads the rows and right-hand sides of the scaled model but changes just the bounds in w; the
  // model's own bounds stay as they are.
  const mdldata *d = model->data;
  const double B = model->env->par[P_ZELV_PAR_INFBOUND].d;
  const int32_t m = d->numconstrs;
  for (int32_t i = 0; i < m; ++i) {
    // An equality is handled as two inequalities, first negated (f = -1) and then as it stands.
    for (int pass = 0; pass < (d->sense[i] == '=' ? 2 : 1); ++pass) {
      const double f = d->sense[i] == '=' && pass == 0 ? -1.0 : 1.0;
      // h becomes the smallest activity of the row minus its right-hand side, summed over finite
      // bounds, and c counts the terms whose bound is infinite. The row can be met within the
      // bounds when c is 0 and h is at most 0.
      double h = -f * d->rhs[i];
      int32_t c = 0;
      for (int64_t e = d->rowbeg[i]; e < d->rowend[i]; ++e) {
        const int32_t j = d->rowind[e];
        const double o = f * d->rowval[e];
        const double bound = o > 0 ? w->lb[j] : w->ub[j];
        if (std::fabs(bound) >= B) {
          if (o != 0) ++c;
        } else {
          h += o * bound;
        }
      }
      if (counter != nullptr) {
        workadd(counter,
                2.0 * static_cast<double>(d->rowend[i] - d->rowbeg[i]) * workrate(counter));
      }
      for (int64_t e = d->rowbeg[i]; e < d->rowend[i]; ++e) {
        const int32_t j = d->rowind[e];
        const double o = f * d->rowval[e];
        if (c == 0) {
          // All terms are finite, so a column may use up the slack -h by itself. For 2x + y <= 4
          // with both lower bounds 0, h is -4 and x gets the upper bound 0 + 4 / 2 = 2. A positive
          // h is cut to 0, so a bound is not pushed past its opposite one.
          const double dd = std::min(h, 0.0) / o;
          if (o > 1e-8) {
            // The bound changed is the one that did not enter h, so h stays valid for the
            // remaining columns of the row.
            w->ub[j] = std::min(w->ub[j], w->lb[j] - dd);
          } else if (o < -1e-8) {
            w->lb[j] = std::max(w->lb[j], w->ub[j] - dd);
          }
        } else if (c == 1) {
          // With a single infinite term just that column can be bounded, since h holds the sum of
          // the others. For x + y <= 5 with x unbounded below and y >= 1, h is -4 and x gets the
          // upper bound 4.
          if (o > 1e-8 && w->lb[j] <= -B) {
            w->ub[j] = std::min(w->ub[j], -h / o);
          } else if (o < -1e-8 && w->ub[j] >= B) {
            w->lb[j] = std::max(w->lb[j], -h / o);
          }
        } else {
          // Two or more infinite terms imply no bound, so the values are merely held within 1e100
          // in size.
          w->lb[j] = std::max(w->lb[j], -1e100);
          w->ub[j] = std::min(w->ub[j], 1e100);
        }
      }
    }
  }
}

}  // namespace

void pdhgworkfactor(ZLVenv *env, int64_t nonzeros, double *out) {
  double own = env->par[P_ZELV_PAR_PDHGWORKSCALE].d;
  if (own > 0) {
    out[0] = own;
    return;
  }
  const pdhgworkfit &fit = nonzeros < PDHG_LARGENONZEROS ? PDHG_SMALLFIT : PDHG_LARGEFIT;
  // Fewer than 8 threads count as 8, so s is at least 1; 16 threads give 2.
  double s = std::max(threadcount(env), 8) / 8.0;
  double n = static_cast<double>(std::max<int64_t>(nonzeros, 1));
  double base = fit.c * std::pow(s, fit.e2);
  // Below the bend the factor rises as the matrix shrinks: with s = 1 and 480 nonzeros base / n is
  // 8, and 0.1359 * 8^0.184 gives about 0.199.
  out[0] = fit.a * std::pow(s, fit.e1) * std::pow(std::max(base / n, 1.0), fit.g1) *
           std::pow(std::max(n / base, 1.0), fit.g2);
}

// Copies the returned point and its measures from the work record into the model's solution. It
// must run while the scale factors still exist, because the vectors are in scaled terms until
// sclsoltoorig converts them.
int pdhgsaveresult(ZLVmodel *model, pdhgwork *w) {
  ZLVenv *env = model->env;
  if (model->solution == nullptr) {
    model->solution = static_cast<mdlsolution *>(envcalloc(env, 1, sizeof(mdlsolution)));
    if (model->solution == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    mdlclearsolution(env, model->solution);
  }
  // Result attributes are unbound before the record behind them is cleared and bound again once
  // the new arrays are filled. A failed allocation returns in between, with them still unbound.
  attrunbindall(model);
  mdlsolution *sol = model->solution;
  mdlclearsolution(env, sol);
  const mdldata *d = model->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  sol->pdhgitercount = static_cast<double>(w->pdhgiters + w->poweriters);
  sol->itercount = 0;
  // The value reported is the objective of the returned point: at the method's tolerances the
  // dual objective can lie 1e-4 away from it, far more than after a barrier solve (which
  // reports its dual objective there).
  sol->primalobj = w->repsign * w->pobj;
  sol->objval = w->repsign * w->pobj;
  // An infinite bound in the direction of the objective sense: the method reports no proven bound.
  sol->objbound = w->repsign * 1e100;
  sol->primalinf = w->presinf;
  sol->dualinf = w->dresinf;
  sol->kind = 6;
  sol->status = model->status;
  sol->isconvex = 1;
  // A point is stored only for the statuses that have one.
  const int s = model->status;
  const bool point = s != ZLV_INFEASIBLE && s != ZLV_INF_OR_UNBD && s != ZLV_UNBOUNDED;
  if (n > 0 && point) {
    sol->x = baralloc<double>(env, n);
    sol->rc = baralloc<double>(env, n);
    // Allocating at least one entry keeps the null test below meaningful for a model without rows.
    sol->slack = baralloc<double>(env, std::max(m, 1));
    sol->pi = baralloc<double>(env, std::max(m, 1));
    if (sol->x == nullptr || sol->rc == nullptr || sol->slack == nullptr || sol->pi == nullptr) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t j = 0; j < n; ++j) {
      sol->x[j] = w->xout[j];
      // Reduced costs and slacks come from the products A'y and Ax held in w, so aty and ax must
      // belong to yout and xout.
      sol->rc[j] = d->obj[j] - w->aty[j];
    }
    for (int32_t i = 0; i < m; ++i) {
      sol->slack[i] = d->rhs[i] - w->ax[i];
      sol->pi[i] = w->yout[i];
    }
    sclsoltoorig(model);
  }
  attrbindcontres(model);
  return 0;
}

// Runs in stages that are skipped once rc is nonzero, after which one common clean-up releases
// whatever was created. The exits in the symmetry block come before that and therefore pop the
// work phase themselves. A limit or an infeasible model is reported through model->status with
// return code 0.
int pdhgdriver(ZLVmodel *model, workctr *counter) {
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  int32_t savedkind = 0;
  double savedfactor = 0;
  workphasepushalg(env, counter, WORK_PDHG, model->data, &savedkind, &savedfactor);
  std::vector<stopwatch> timers(PDHG_NTIMERS);
  for (stopwatch &t : timers) swinit(&t, 1);
  // The reduced LP of symmetry is not solved here: a built reduction is dropped and the model
  // itself solved.
  if (par[P_ZELV_PAR_PRESYMMPASSES].i > 0) {
    int status = 0, orbits = 0;
    int rc = lpsymredbuild(model, counter, &status, &orbits);
    // A limit reached while building the reduction ends the solve at once, without an error.
    if (rc == 0 && (status == ZLV_TIME_LIMIT || status == ZLV_INTERRUPTED ||
                    status == ZLV_WORK_LIMIT || status == ZLV_MEM_LIMIT)) {
      if (model->solution != nullptr) model->solution->status = status;
      model->status = status;
      workphasepop(counter, &savedkind, &savedfactor);
      return 0;
    }
    lpsymredfree(model);
    if (rc != 0) {
      workphasepop(counter, &savedkind, &savedfactor);
      return rc;
    }
  }
  if (model->solution != nullptr) mdlclearsolution(env, model->solution);
  model->status = ZLV_LOADED;
  // Scaling, with the exact unscaled data kept when asked.
  savedcopy saved;
  int haveunscaled = 0;
  int rc = 0;
  // A model that already has factors is used as it is. No copy is taken then, so the clean-up does
  // not restore anything.
  if (model->data->colscale == nullptr) {
    const int flag = par[P_ScaleFlag].i;
    const int mode = flag != -1 ? flag : SCL_EQUILIBRATE;
    if (par[P_ZELV_PAR_PDHGSAVEMATRIX].i == 1 && flag != 2) {
      // The copy has to be taken before sclscalemodel changes the values.
      savedata(model->data, &saved);
      haveunscaled = 1;
    }
    rc = sclscalemodel(model, mode);
  }
  // Built after scaling, so that the row values used in bound strengthening match the scaled
  // columns and bounds.
  if (rc == 0) rc = statrowmatrix(model);
  pdhgwork *w = nullptr;
  pdhgstepctl step{};
  pdhgpartition part{};
  zbarrier *barrier = nullptr;
  zmutex *mutex = nullptr;
  termnode node{};
  bool pushed = false;
  std::vector<pdhgthread> threads;
  std::vector<double> slots;
  std::atomic<int32_t> result{0};
  // Collects the vectors allocated for w, so one loop in the clean-up can free them wherever the
  // set-up stopped.
  std::vector<double *> arrays;
  if (rc == 0) {
    w = static_cast<pdhgwork *>(envcalloc(env, 1, sizeof(pdhgwork)));
    if (w == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  const mdldata *d = model->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  int32_t T = 1;
  if (rc == 0) {
    // The record comes from zeroed raw memory, so its atomics are constructed in place here and
    // destroyed by hand before it is freed.
    new (&w->startflag) std::atomic<int32_t>(0);
    new (&w->xdone) std::atomic<int32_t>(0);
    if (par[P_PDHGGPU].i == 1) logmsg(env, "Not a GPU build - %s\n", "running on CPU instead");
    w->repsign = d->objsense < 0 ? -1.0 : 1.0;
    if (env->rootlogmark == -1) w->repsign = -w->repsign;
    int64_t nz = 0;
    for (int32_t j = 0; j < n; ++j) nz += d->vlen[j];
    T = nz < PDHG_LARGENONZEROS + 1 ? 1 : std::max(threadcount(env), 1);
    auto vec = [&](double **p, int64_t len, bool zero) {
      // An empty vector is a null pointer and no failure. A failed allocation sets rc and the
      // remaining requests still run; the work on the vectors starts after a check of rc.
      if (len <= 0) {
        *p = nullptr;
        return;
      }
      *p = zero ? barcalloc<double>(env, len) : baralloc<double>(env, len);
      if (*p == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
      arrays.push_back(*p);
    };
    vec(&w->lb, n, false);
    vec(&w->ub, n, false);
    vec(&w->colunscale, n, false);
    vec(&w->rowunscale, m, false);
    vec(&w->scratch, int64_t{n} + m, true);
    for (double **p : {&w->x, &w->xout, &w->xrefl, &w->xanchor, &w->lambda, &w->aty, &w->xlast}) {
      vec(p, n, true);
    }
    for (double **p : {&w->y, &w->yout, &w->yrefl, &w->yanchor, &w->ax, &w->powvec, &w->ylast}) {
      vec(p, m, true);
    }
    if (rc == 0) {
      for (int32_t j = 0; j < n; ++j) {
        w->lb[j] = d->lb[j];
        w->ub[j] = d->ub[j];
        // Reciprocals of the scale factors, or 1 for an unscaled model.
        w->colunscale[j] = d->colscale != nullptr ? 1.0 / d->colscale[j] : 1.0;
      }
      for (int32_t i = 0; i < m; ++i) {
        w->rowunscale[i] = d->rowscale != nullptr ? 1.0 / d->rowscale[i] : 1.0;
      }
      step.hcount = 0;
      step.hwcur = step.hwanchor = 0.5;
      w->stepctl = &step;
      double c2 = 0, b2 = 0;
      // The reciprocals take the scaling back out, so both norms are those of the unscaled data.
      for (int32_t j = 0; j < n; ++j)
        c2 += (d->obj[j] * w->colunscale[j]) * (d->obj[j] * w->colunscale[j]);
      // Norms over the finite right-hand sides: an infinite one would void the relative test.
      for (int32_t i = 0; i < m; ++i) {
        if (std::fabs(d->rhs[i]) >= INF) continue;
        b2 += (d->rhs[i] * w->rowunscale[i]) * (d->rhs[i] * w->rowunscale[i]);
      }
      w->cnorm = std::sqrt(c2);
      w->bnorm = std::sqrt(b2);
      w->nbounded = pdhgcountbounded(model, w);
      // The starting weight between primal and dual is the ratio of the norms, for example 6 / 3 =
      // 2, or 1 if either is zero and the ratio would be useless.
      w->omega = w->omegabest = w->cnorm > 0 && w->bnorm > 0 ? w->cnorm / w->bnorm : 1.0;
      w->balbest = 1e100;
      w->powtol = 1e-4;
      // Without nonzeros the power iteration has no norm to find (a step size of 0 would never
      // move the iterate): such an LP runs with the step size of one without rows or columns.
      if (m > 0 && n > 0 && nz > 0) {
        w->powres = 1e100;
        w->eta = 0;
      } else {
        w->powres = 0;
        w->eta = 1;
      }
      w->lastlog = -1e100;
      w->stallbest = 1e100;
      w->timers = timers.data();
      w->rngstate = model->randstate + static_cast<uint64_t>(par[P_Seed].i);
      if (counter != nullptr) {
        workadd(counter, (9.0 * n + 5.0 * m + static_cast<double>(nz)) * workrate(counter));
      }
      // Bound strengthening.
      const int bs = par[P_ZELV_PAR_PDHGBNDSTRENGTH].i;
      // A negative setting means two passes; each further pass starts from the bounds the previous
      // one left.
      const int passes = bs < 0 ? 2 : bs;
      for (int p = 0; p < passes; ++p) bndstrength(model, w, counter);
      // Stops at the first bound that differs from the model's.
      for (int32_t j = 0; j < n && w->tightened == 0; ++j) {
        if (w->lb[j] != d->lb[j] || w->ub[j] != d->ub[j]) w->tightened = 1;
      }
    }
  }
  if (rc == 0) rc = mutexcreate(env, &mutex);
  if (rc == 0) {
    // Registers xdone as a terminate flag through a plain integer pointer. pushed records this, so
    // the clean-up does not pop a flag that belongs to someone else.
    termflagpush(env, &node, reinterpret_cast<int32_t *>(&w->xdone));
    pushed = true;
    w->nthreads = T;
    rc = pdhgxsetup(w, model, haveunscaled, mutex);
    // pdhgxsetup may change the thread count. The barrier, the slots, the partition and the thread
    // records are sized after this and have to agree on T.
    T = w->nthreads;
  }
  if (rc == 0) rc = barriercreate(T, &barrier);
  if (rc == 0) {
    slots.assign(static_cast<size_t>(T), 0.0);
    w->partition = &part;
    rc = pdhgmatpart(&part, model, barrier, T);
  }
  if (rc == 0) {
    // Sized once before the tasks start, because they hold pointers to its elements and a later
    // resize could move them.
    threads.resize(static_cast<size_t>(T));
    for (int32_t t = 0; t < T; ++t) {
      pdhgthread &th = threads[t];
      th.model = model;
      th.work = w;
      th.task = nullptr;
      th.barrier = barrier;
      th.slots = slots.data();
      // The calling thread alone gets the counter; the others receive null.
      th.workcnt = t == 0 ? counter : nullptr;
      th.index = t;
      th.count = T;
      th.result = &result;
      // Cuts rows and columns into T contiguous ranges without gaps. 10 rows on 3 threads start at
      // 0, 3 and 6 with 3, 3 and 4 rows; the 64-bit product keeps t * m from overflowing.
      th.rowfirst = static_cast<int32_t>(static_cast<int64_t>(t) * m / T);
      th.rowcount = static_cast<int32_t>(static_cast<int64_t>(t + 1) * m / T) - th.rowfirst;
      th.colfirst = static_cast<int32_t>(static_cast<int64_t>(t) * n / T);
      th.colcount = static_cast<int32_t>(static_cast<int64_t>(t + 1) * n / T) - th.colfirst;
    }
    if (w->xcopy != nullptr) {
      logmsg(env, "Start PDHG using %d threads with up to %d threads for concurrent crossover\n",
             T, w->xmax);
    } else {
      logmsg(env, "Start PDHG using %d threads\n", T);
    }
    bool failed = false;
    for (int32_t t = 1; t < T && !failed; ++t) {
      threads[t].task = taskrun(env, pdhgiteratetask, &threads[t]);
      if (threads[t].task == nullptr) failed = true;
    }
    if (failed) {
      // The barrier counts T threads, so an incomplete set must not begin to iterate. The flag
      // becomes -1 instead of 1, and the release store publishes the error code written before it.
      result.store(ZLV_ERROR_OUT_OF_MEMORY, std::memory_order_relaxed);
      w->startflag.store(-1, std::memory_order_release);
    } else {
      w->startflag.store(1, std::memory_order_release);
      pdhgiterate(&threads[0]);
    }
    // The tasks use records and vectors owned by this call, so they must end before the result is
    // read or anything is freed.
    for (int32_t t = 1; t < T; ++t) taskwait(env, threads[t].task);
    rc = result.load(std::memory_order_relaxed);
  }
  bool handedoff = false;
  if (rc == 0) {
    rc = pdhgsaveresult(model, w);
    if (rc == 0) {
      // The hand-off takes place once per work record: here after a saved result, or in the
      // clean-up with a nonzero code when this point was not reached.
      rc = pdhgxover(w, model, 0, counter);
      handedoff = true;
    }
    // A copy's crossover result is taken over after the clean-up and logs its own summary.
    if (rc == 0 && w->xchoice < 0) {
      logmsg(env, "\n");
      const double s = barseconds(counter);
      const double W = counter != nullptr ? counter->work * 1e-9 : 0.0;
      const mdlsolution *sol = model->solution;
      if (model->status == ZLV_OPTIMAL) {
        // After the hand-off the solution record may be gone; the counts and the objective are
        // then read from lpinfo.
        if (sol != nullptr) {
          logmsg(env, "PDHG solved model in %.0f iterations and %.2f seconds (%.2f work units)\n",
                 sol->pdhgitercount, s, W);
          logmsg(env, "Optimal objective %.8e\n", sol->primalobj);
        } else {
          logmsg(env,
                 "PDHG with crossover solved model in %.0f iterations and %.2f seconds (%.2f "
                 "work units)\n",
                 model->lpinfo != nullptr ? model->lpinfo->pdhgitercount : 0.0, s, W);
          logmsg(env, "Optimal objective %.8e\n",
                 model->lpinfo != nullptr ? model->lpinfo->objval : 0.0);
        }
      } else {
        if (sol != nullptr) {
          logmsg(env, "PDHG performed %.0f iterations in %.2f seconds (%.2f work units)\n",
                 sol->pdhgitercount, s, W);
        } else {
          logmsg(env,
                 "PDHG performed %.0f iterations in %.2f seconds (%.2f work units) before "
                 "crossover\n",
                 model->lpinfo != nullptr ? model->lpinfo->pdhgitercount : 0.0, s, W);
        }
      }
      if (model->status != ZLV_LOADED) {
        // Written again because pdhgsaveresult stored the status as it was before the hand-off.
        if (model->solution != nullptr) model->solution->status = model->status;
        switch (model->status) {
          case ZLV_ITERATION_LIMIT:
            logmsg(env, "Iteration limit reached\n");
            break;
          case ZLV_TIME_LIMIT:
            logmsg(env, "Time limit reached\n");
            break;
          case ZLV_NUMERIC:
            logmsg(env, "Numerical trouble encountered\n");
            break;
          case ZLV_SUBOPTIMAL:
            // The run stopped when its measures no longer improved: the point it returns.
            logmsg(env, "Sub-optimal termination - objective %.8e\n",
                   sol != nullptr ? sol->primalobj : w->repsign * w->pobj);
            break;
          case ZLV_WORK_LIMIT:
            logmsg(env, "Work limit reached\n");
            break;
          case ZLV_MEM_LIMIT:
            logmsg(env, "Memory limit reached\n");
            break;
          case ZLV_INFEASIBLE:
            logmsg(env, "Model is infeasible\n");
            break;
          case ZLV_UNBOUNDED:
            logmsg(env, "Model is unbounded\n");
            break;
          case ZLV_INF_OR_UNBD:
            logmsg(env, "Model is infeasible or unbounded\n");
            break;
          default:
            break;
        }
      }
      logmsg(env, "\n");
    }
    if (rc == 0 && haveunscaled != 0) restoredata(model, &saved);
  }
  // Clean-up: only the terminate flag pushed here is popped.
  if (pushed) termflagpop(env);
  if (w != nullptr && !handedoff) pdhgxover(w, model, rc != 0 ? rc : -1, counter);
  pdhgmatpartfree(env, &part);
  // From here on the vectors of w are gone while the record itself lives on, so the calls below
  // that still receive w must not use them.
  for (double *p : arrays) envfree(env, p);
  barrierfree(barrier);
  // Covers the runs that failed before the restoration above; after a good run the copy is already
  // empty.
  if (haveunscaled != 0) restoredata(model, &saved);
  // The row copy was built before the restoration and may hold scaled values, so it must not
  // outlive this call.
  statfreerowmatrix(model);
  // Every task has ended and the model data is back as it was: only now may a copy's result
  // become the model's.
  if (w != nullptr) {
    if (rc == 0) rc = pdhgxadopt(w, model, counter);
    pdhgxfreecopy(w);
  }
  // Released after pdhgxfreecopy, since the mutex was handed to pdhgxsetup along with the work
  // record.
  if (mutex != nullptr) mutexfree(env, mutex);
  if (w != nullptr) {
    w->startflag.~atomic();
    w->xdone.~atomic();
    envfree(env, w);
  }
  workphasepop(counter, &savedkind, &savedfactor);
  return rc;
}

}  // namespace zelvon
