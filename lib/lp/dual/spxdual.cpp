// The dual simplex pass: set-up, the iteration loop (factor update or refactorization, reduced-cost
// refresh, pricing, progress line, callback and limits, the ratio loop, the cycling watch and the
// refactorization rule), the automatic pricing-rule switches and the end-of-pass clean-up.
#include "lp/dual/spxdual.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "lp/factor/luftranenter.h"
#include "lp/factor/lusolve.h"
#include "lp/pwl/pwlsimplex.h"
#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxdualratio.h"
#include "lp/dual/spxdualrefresh.h"
#include "lp/dual/spxdualsetup.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxpricetasks.h"
#include "lp/dual/spxrefactor.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxstartbasis.h"
#include "lp/services/spxsolget.h"
#include "model/callbacks/callback.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A start value counts as off its bound beyond this margin.
constexpr double kOffBoundMargin = 1e-9;
// MarkowitzTol from which refactorizing cannot help a disagreeing pivot any more.
constexpr double kTightMarkowitzTol = 0.5;
// Weights beyond these limits (rule 1, rule 3) are reset to unit weights.
constexpr double kWeightLimitExact = 1e30;
constexpr double kWeightLimitUnit = 1e20;
// Limit of the devex test that never fires.
constexpr double kNoDevex = 1e100;
// The limit checks of the ratio loops run on every this many repetitions.
constexpr int kLimitEvery = 4;

// Resets the reference framework (nonbasic variables in it) and sets every weight to 1.
void resetframework(spxwork *work, spxdualrec *rec) {
  const int32_t nm = work->n + work->m;
  for (int32_t j = 0; j < nm; j++) work->varflag[j] = work->vstat[j] >= 0 ? 0 : 1;
  if (rec->weights != nullptr) {
    for (int32_t i = 0; i < work->m; i++) rec->weights[i] = 1.0;
  }
}

// The automatic switches between pricing rules, evaluated at every third refactorization.
void pricingswitch(spxwork *work) {
  spxdualrec *rec = spxdualrecof(work);
  if (rec == nullptr) return;
  ZLVenv *env = work->env;
  const int32_t m = work->m, n = work->n;
  const double md = m, iters = work->iters;
  const bool intinfo = work->vtype != nullptr;
  const int32_t rule = work->pricerule;

  if (rule == 1 && iters > md + 1000 && 100.0 * md > n) {
    logdebug(env, "simplex pricing changes from 1 to 3\n");
    work->pricerule = 3;
    rec->rownnzsum = 0;
    rec->normnnzsum = 0;
    resetframework(work, rec);
    return;
  }
  if ((rule == 1 || rule == 3) && rec->rownnzsum >= std::trunc(md / 10) + 10 && iters <= 3.0 * md &&
      n <= 3.0 * md) {
    double limit;
    if (intinfo) {
      limit = m >= 5000 ? 3.0 : kNoDevex;
    } else if (m < 15000) {
      limit = kNoDevex;
    } else {
      if (rule == 1 && iters >= 0.25 * md && iters < md / 3) {
        limit = 4.0;
      } else if (rule == 1 && iters < 0.25 * md) {
        limit = kNoDevex;
      } else {
        limit = 3.0;
      }
      if (work->shiftstate == 3) limit += 1.0;
    }
    logdebug(env, "Norm_Num = %g, Row_Num=%g\n", rec->normnnzsum, rec->rownnzsum);
    if (rec->normnnzsum > limit * rec->rownnzsum) {
      logdebug(env, "simplex pricing changes from %d to devex\n", rule);
      work->pricerule = 2;
      resetframework(work, rec);
    }
    return;
  }
  if ((rule == 1 || rule == 3) && !intinfo && work->request != 1) {
    const double wlimit = rule == 1 ? kWeightLimitExact : kWeightLimitUnit;
    bool bad = false;
    for (int32_t i = 0; i < m && !bad && rec->weights != nullptr; i++) {
      const double w = rec->weights[i];
      bad = w > wlimit || std::isnan(w);
    }
    if (bad) {
      work->pricerule = 3;
      rec->rownnzsum = 0;
      rec->normnnzsum = 0;
      resetframework(work, rec);
    }
  } else if (rule == 2) {
    if ((work->switchcount >= 3 && work->numtrouble > 0) || iters > 3.0 * md) {
      resetframework(work, rec);
      work->pricing = -2;
      work->pricerule = 3;
      logdebug(env, "simplex pricing changes to steepest edge\n");
    }
  }
}

// The refactorization rule on the counters of the width-T factor.
template <typename T>
void refactorrule(spxwork *work, workctr *wc) {
  const lufactor<T> *f = spxfactorof<T>(work);
  if (f == nullptr) return;
  spxrefactortest(f->updcount, f->updlimit, f->lnz, f->unz, work->m, f->spikennz, f->netanz,
                  work->sqrtish, work, wc);
}

// limitcheck, then the simplex limits; a nonzero result becomes the status.
void checklimits(ZLVenv *env, spxwork *work, workctr *wc) {
  int r = limitcheck(env, wc);
  if (r == 0) r = spxchecklimits(work, wc);
  if (r != 0) work->status = r;
}

// The cycling watch after a pivot of the ratio loop; lurefactor decides on the hits.
void cyclewatch(spxwork *work) {
  if (work->cyclevar == -2) {
    work->cyclevar = work->entervar;
    work->cyclestart = work->iters;
    work->cycleperiod = 0;
    return;
  }
  if (work->cyclevar < 0 || work->entervar != work->cyclevar) return;
  const int32_t d = static_cast<int32_t>(std::trunc(work->iters - work->cyclestart));
  if (work->cycleperiod == 0) {
    work->cycleperiod = d;
  } else if (d % work->cycleperiod == 0) {
    work->cyclehits++;
  }
}

// Objective of an optimal pass over the structural columns; *stopcol is the first column at an
// infinite bound (-1 when none), which stops the sum.
template <typename T>
double structobjective(spxwork *work, int32_t *stopcol) {
  const T *xb = spxwidthof<T>(work).xb;
  const double inf = work->infbound;
  double sum = 0;
  *stopcol = -1;
  for (int32_t j = 0; j < work->n; j++) {
    const int32_t st = work->vstat[j];
    double x = 0;
    if (st >= 0) {
      x = static_cast<double>(xb[st]);
    } else if (st == VSTAT_UPPER || st == VSTAT_UPPERFIXED) {
      if (work->ub[j] >= inf) {
        *stopcol = j;
        return sum;
      }
      x = work->ub[j];
    } else if (st == VSTAT_LOWER || st == VSTAT_FIXED) {
      if (work->lb[j] <= -inf) {
        *stopcol = j;
        return sum;
      }
      x = work->lb[j];
    }
    sum += work->cost[j] * x;
  }
  return sum;
}

// Allocates *slot (count entries, at least one) when it is still null; false when out of memory.
template <typename U>
bool allocmissing(ZLVenv *env, U **slot, int64_t count) {
  if (*slot != nullptr) return true;
  *slot = static_cast<U *>(
      envmalloc(env, static_cast<size_t>(std::max<int64_t>(count, 1)) * sizeof(U)));
  return *slot != nullptr;
}

// Whether every nonbasic status holds under the current bounds as it is: at a finite bound, free
// only while both bounds are infinite, a fixed status only on a fixed range.
bool hotstatuses(const spxwork *work) {
  const double inf = work->infbound;
  for (int32_t j = 0; j < work->n + work->m; j++) {
    const int32_t st = work->vstat[j];
    const double lb = work->lb[j], ub = work->ub[j];
    bool ok = true;
    switch (st) {
      case VSTAT_LOWER: ok = lb > -inf; break;
      case VSTAT_UPPER: ok = ub < inf; break;
      case VSTAT_FREE: ok = lb <= -inf && ub >= inf; break;
      case VSTAT_FIXED: ok = lb > -inf && ub - lb <= work->fixtol; break;
      default: ok = st >= 0; break;
    }
    if (!ok) return false;
  }
  return true;
}

// Before a hand-over: nonbasic variables at an infinite bound move to their other bound.
void leaveinfinitebounds(spxwork *work, int32_t from) {
  const int32_t n = work->n, nm = work->n + work->m;
  const double inf = work->infbound;
  for (int32_t j = from; j < n; j++) {
    if (work->vstat[j] == VSTAT_LOWER && work->lb[j] <= -inf) {
      work->vstat[j] = VSTAT_UPPER;
    } else if (work->vstat[j] == VSTAT_UPPER && work->ub[j] >= inf) {
      work->vstat[j] = VSTAT_LOWER;
    } else {
      continue;
    }
    spxrowcopynegcol(work->rowcopy, work, j);
  }
  for (int32_t j = n; j < nm; j++) {
    if (work->vstat[j] == VSTAT_UPPER && work->ub[j] >= inf) work->vstat[j] = VSTAT_LOWER;
  }
}

// Cost shifts at the end of an optimal or unbounded pass: small ones are accepted after enough
// switches, anything else hands the basis over to the primal simplex.
void acceptshifts(spxwork *work) {
  spxdualrec *rec = spxdualrecof(work);
  const int32_t nm = work->n + work->m;
  double *shift = rec != nullptr ? rec->costshift : nullptr;
  auto zeroshifts = [&] {
    if (shift != nullptr) {
      for (int32_t j = 0; j < nm; j++) shift[j] = 0;
    }
  };
  bool accept = false;
  if (work->switchcount >= 11 && work->shiftstate == 1) {
    const double t = work->switchcount >= 21 ? 1e-9 : 1e-10;
    accept = true;
    for (int32_t j = 0; j < nm && shift != nullptr && accept; j++) {
      accept = std::fabs(shift[j]) <= t;
    }
  } else {
    accept = nm == 0;
  }
  work->shiftstate = 0;
  if (accept) {
    zeroshifts();
  } else {
    work->status = SPX_CYCLING;
  }
}

// Undoes the cost scaling of the reduced-cost refresh.
template <typename T>
void undocostscale(ZLVmodel *model, spxwork *work) {
  const double old = work->costscale;
  const double s = 1.0 / old;
  for (int32_t j = 0; j < work->n; j++) work->cost[j] *= s;
  T *dj = spxwidthof<T>(work).dj;
  const int32_t nm = work->n + work->m;
  if (dj != nullptr) {
    for (int32_t j = 0; j < nm; j++) dj[j] *= static_cast<T>(s);
  }
  work->objscale *= s;
  mdldata *data = mdlsolvedata(model);
  if (data != nullptr) data->objscale *= s;
  work->costscale = 1.0;
  if (work->pwl != nullptr) pwlsegscale(work, s, old);
}

// Objective and primal infeasibility of the progress line while artificial bounds are in force.
// The work area's figures then hold the artificial bounds themselves (of the order of
// ZELV_PAR_INFBOUND) and say nothing to a reader; the line shows the basic solution with every
// variable at an artificial bound taken at 0 instead. The solves use vectors of their own and an
// untimed work counter, so printing a line changes neither the work area nor the solve's work.
template <typename T>
void artificialfigures(spxwork *work, double *obj, double *pinf) {
  const int32_t m = work->m, n = work->n;
  const double inf = work->infbound;
  const spxdualrec *d = work->dualrec;
  const bool shifted = work->shiftstate != 0 && d != nullptr && d->costshift != nullptr;
  spxreadvec<T> in(work->env, m), out(work->env, m);
  if (!in.ok() || !out.ok()) return;  // keep the work area's figures
  auto value = [&](int32_t j) {
    const int32_t s = work->vstat[j];
    double x = 0;
    if (s == VSTAT_LOWER || s == VSTAT_FIXED) x = work->lb[j];
    if (s == VSTAT_UPPER || s == VSTAT_UPPERFIXED) x = work->ub[j];
    return std::fabs(x) >= inf ? 0.0 : x;
  };
  auto cost = [&](int32_t j) { return work->cost[j] + (shifted ? d->costshift[j] : 0.0); };
  double sum = 0;
  for (int32_t i = 0; i < m; i++) in.v.val[i] = static_cast<T>(work->rhs[i]);
  for (int32_t j = 0; j < n + m; j++) {
    if (work->vstat[j] >= 0) continue;
    const double x = value(j);
    if (x == 0) continue;
    if (j < n) {
      sum += cost(j) * x;
      const int64_t b = work->colbeg[j];
      for (int32_t k = 0; k < work->colcnt[j]; k++) {
        in.v.val[work->colind[b + k]] -= static_cast<T>(x * work->colval[b + k]);
      }
    } else {
      in.v.val[j - n] -= static_cast<T>(x);
    }
  }
  in.v.count = -1;
  workctr scratch;
  workctrinit(&scratch, 0);
  if (scratch.rate == 0) scratch.rate = 1.0;
  lufactor<T> *f = spxfactorof<T>(work);
  luftran(f, &in.v, &out.v, 0, &scratch);
  std::vector<double> xb(m, 0.0);
  out.todense(m, xb.data());
  double infeas = 0;
  for (int32_t i = 0; i < m; i++) {
    const int32_t v = f->basishead[i];
    const double x = xb[i];
    if (v < n) sum += cost(v) * x;
    if (work->lb[v] > -inf && x < work->lb[v] - work->feastol) infeas += work->lb[v] - x;
    if (work->ub[v] < inf && x > work->ub[v] + work->feastol) infeas += x - work->ub[v];
  }
  *obj = (sum + work->shiftobj) / work->objscale + work->objcon;
  *pinf = infeas;
}

}  // namespace

template <typename T>
int spxdual(ZLVmodel *model, workctr *wc) {
  spxwork *work = model->lpwork;
  ZLVenv *env = model->env;
  const mdldata *data = mdlsolvedata(model);
  int rc = 0;

  // Hot restart: an earlier pass left reduced costs, factor, pricing record and row copy.
  bool hot = false;
  const mdlwarmstart *ws = model->warmstart;
  if (ws != nullptr && ws->starts != nullptr && ws->size > 0) {
    if (spxdualrecof(work) != nullptr && spxfactorof<T>(work) != nullptr &&
        spxrowcopyactive(work->rowcopy) && work->iterbase + work->iters == 0 && work->nfree >= 0 &&
        (work->wflags & SPX_WDJFRESH) != 0 && (work->endfac == 0 || luupdatecount(work) == 0)) {
      spxrowcopydropfixed(work->rowcopy, work);
      work->recompute = 1;
      hot = true;
    }
  } else {
    work->recompute = 0;
    // Hot start after a snapshot restore: the restored factor (with its updates), reduced costs
    // and weights describe the restored statuses, which the caller's new bounds keep valid;
    // the basic values are recomputed from the factor on the first turn, nothing is
    // refactorized.
    spxdualrec *d = spxdualrecof(work);
    if (work->snaphot != 0 && d != nullptr && d->weights != nullptr && spxfactorof<T>(work) != nullptr &&
        spxfactorof<T>(work)->arraystate == 0 && work->rowcopy != nullptr &&
        work->iterbase + work->iters == 0 && work->nfree >= 0 && work->ntmpfix == 0 &&
        work->nsuperbasic == 0 && (work->wflags & SPX_WDJFRESH) != 0 && work->pwl == nullptr &&
        hotstatuses(work)) {
      // The arrays of a dual pass as its set-up allocates them.
      const int64_t m = work->m, nm = static_cast<int64_t>(work->n) + work->m;
      if (!allocmissing(work->env, &d->weights2, m) || !allocmissing(work->env, &d->cand, m) ||
          !allocmissing(work->env, &d->score, m) || !allocmissing(work->env, &d->ratios, nm) ||
          !allocmissing(work->env, &d->ratiokeys, nm + 1) ||
          !allocmissing(work->env, &d->costshift, nm)) {
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
      // The row copy filled afresh from the statuses (the same copy however the statuses were
      // reached), no pivot pending.
      spxrowcopyreset(work->rowcopy);
      spxrowcopyfill(work->rowcopy, work, 1, wc);
      work->leaverow = -1;
      work->entervar = -1;
      // The restored reduced costs hold no cost shifts; a trial since the save may have left
      // some behind.
      work->shiftstate = 0;
      std::fill(d->costshift, d->costshift + work->n + work->m, 0.0);
      // The refactorization rule counts the work since the restored factor from here.
      work->facstart = wc->work;
      if (work->pricerule > 1) {
        for (int32_t j = 0; j < work->n + work->m; j++) work->varflag[j] = work->vstat[j] < 0 ? 1 : 0;
      }
      work->recompute = 1;
      hot = true;
    }
  }
  work->snaphot = 0;

  // Piecewise-linear terms (never present without them in the model data).
  if (data != nullptr && data->npwlcols > 0) {
    if (work->pwl == nullptr) rc = pwlsegstate(model);
    if (rc != 0) goto cleanup;
    pwldualload(model);
  }

  // Set-up, with the work area's basis when the factor holds a usable one.
  rc = spxdualphasesel(model, luslackflag(work) == 0 ? work->vstat : nullptr, wc);
  if (rc != 0) goto cleanup;

  // Parallel pricing tasks.
  {
    const int32_t tasks = spxpricetasksdual(env, work);
    if (tasks >= 2) {
      rc = spxtasksetcreate(work, &work->taskset, tasks);
      if (rc == 0 && spxrowcopyactive(work->rowcopy)) {
        rc = spxblocklistcreate(env, &work->blocklist, spxrowcopyblocks(work->rowcopy));
      }
      if (rc == 0) rc = spxtasksetstart(work);
      if (rc != 0) goto cleanup;
    }
  }

  // Columns at their upper bound are held negated while the dual runs.
  if (spxrowcopyactive(work->rowcopy) && spxrowcopysign(work->rowcopy) != -1) {
    spxrowcopysetsign(work->rowcopy, work, 1);
  }
  work->wflags |= SPX_WSTARTED;
  if (work->pwl != nullptr) pwlsegsync(model);

  // The iterations: refactorize when due, refresh duals, price the leaving row, log, poll, then
  // the ratio test and the pivot.
  for (bool firstturn = true; work->status == SPX_RUNNING; firstturn = false) {
    if (!(hot && firstturn)) {
      if (work->leaverow >= 0 || work->request != 0) {
        int r;
        do {
          r = lurefactor<T>(work, wc);
        } while (r == 1);
        if (r > 1) {
          rc = r;
          goto cleanup;
        }
        if (work->status < -999) break;
        if (work->request != 0 && work->pricing == -1 && work->refactors % 3 == 0 &&
            work->exactnorm != 1) {
          pricingswitch(work);
        }
      }
      spxdualrefresh<T>(work, wc);
      work->wflags |= SPX_WDJFRESH;
      if (work->status == SPX_CYCLING) break;
    }

    rc = spxdualprice<T>(work, wc);
    if (rc != 0) goto cleanup;
    work->wflags |= SPX_WBASICSOL;

    if (work->recompute == 0) {
      const double since = work->sdispiters - work->sdisplast;
      const bool due = work->sdispinterval == 0 ? luupdatecount(work) == 0 && since >= 100
                                                : since >= work->sdispinterval;
      if (due) {
        work->sdisplast = work->sdispiters;
        const double iter = work->iterbase + work->iters;
        double obj = work->objval;
        double pinf = work->priminf;
        if (work->artbound != 0 && spxloglinedue(work, 0, wc, iter) != 0) {
          artificialfigures<T>(work, &obj, &pinf);
        }
        if (work->forcedleft > 0 && pinf < work->feastol) {
          pinf = (work->forcedleft + 1) * work->feastol;
        }
        spxlogline(work, 0, 0, wc, iter, work->objsense * obj, pinf, work->dualinf);
        spxsavebasis(work, 1);
      }
    }

    if (env->log.usercb != nullptr && env->internalcb.fn == nullptr) {
      rc = cbinvoke(env, nullptr, CB_WHERE_SIMPLEX, nullptr, 0, wc);
      if (rc != 0) goto cleanup;
    }

    checklimits(env, work, wc);
    if (work->status == SPX_CYCLING) break;
    work->entervar = -1;
    spxwidthof<T>(work).colout.count = 0;

    if (work->request != 0 || work->recompute != 0) continue;
    if (work->status != SPX_RUNNING) {
      refactorrule<T>(work, wc);
      continue;
    }

    rc = spxdualratioloop<T>(env, work, wc);
    if (rc != 0) goto cleanup;
    if (work->request == 0 && work->recompute == 0 && work->status == SPX_RUNNING &&
        work->forcedleft == 0) {
      cyclewatch(work);
    }

    if (work->forcedleft == -1) {
      // The forced leaving rows of a dual warm start have run out.
      work->forcedleft = 0;
      if (work->startx != nullptr) {
        rc = spxdualmarksb(env, work);
        if (rc != 0) goto cleanup;
      }
      if (work->startx != nullptr && work->nsuperbasic > 0) {
        work->pricerule = 0;
        work->status = SPX_CYCLING;
        break;
      }
      work->request = 10;
      continue;
    }
    if (work->request != 0 || work->recompute != 0) continue;
    refactorrule<T>(work, wc);
  }

  // End of the pass: the objective of an optimal basis, or the cycling remedies.
  {
    work->recompute = 0;
    int32_t stopcol = -1;
    double sum = 0;
    if (work->status == 2) {
      sum = structobjective<T>(work, &stopcol);
      if (stopcol >= 0) work->status = SPX_CYCLING;
    }
    if (work->status == SPX_CYCLING && !spxrefactorquit(work)) {
      work->shiftstate = 0;
      leaveinfinitebounds(work, stopcol >= 0 ? stopcol : 0);
    }
    if ((work->status == 2 || work->status == 5) && work->shiftstate != 0) acceptshifts(work);
    if (work->status == SPX_CYCLING) {
      work->switchcount++;
      if (spxrefactorquit(work)) work->status = SPX_STOPREFACTOR;
    }
    if (work->status == 2) {
      if (work->pwl != nullptr) sum += pwlsegobjconst(work);
      work->objval = sum / work->objscale + work->objcon;
      logdebug(env, "Iteration: %7.0f    Optimal Objective = %16.7e\n",
               work->iterbase + work->iters, work->objsense * work->objval);
    } else if (work->logflag >= 3) {
      logdebug(env, "result = %d\n", work->status);
    }
  }

cleanup:
  // Always: tasks joined, rejected rows released, cost scaling undone.
  if (spxtasksetsize(work) != 0) spxtasksetstop(work);
  spxtasksetfree(env, &work->taskset);
  spxblocklistfree(env, &work->blocklist);
  spxrejectrelease<T>(work, 0);
  if (work->costscale > 1.0) undocostscale<T>(model, work);
  return rc;
}

void spxdualleaveartificial(spxwork *work) { leaveinfinitebounds(work, 0); }

template <typename T>
int spxdualratioloop(ZLVenv *env, spxwork *work, workctr *wc) {
  if (work->pwl != nullptr) return spxdualpwlratioloop<T>(env, work, wc);
  int32_t released = work->nreject;
  int r = 0;
  for (int k = 1;; k++) {
    r = spxdualratio<T>(work, &released, wc);
    if (r != 0) break;
    if (k % kLimitEvery == 0) checklimits(env, work, wc);
    if (work->leaverow != -1 || work->request != 0 || work->status != SPX_RUNNING) break;
    if (work->recompute != 0) break;
  }
  if (work->nreject < 0) {
    spxrejectrelease<T>(work, 0);
  } else {
    work->bestrejectpiv = 0;
    work->bestreject = -1;
  }
  return r;
}

template <typename T>
int spxdualpwlratioloop(ZLVenv *env, spxwork *work, workctr *wc) {
  for (int k = 1;; k++) {
    const int r = spxdualratiopwl<T>(work, wc);
    if (r == 1) {
      const int code = pwlsegerror(work);
      return code != 0 ? code : LU_NUMTROUBLE;
    }
    if (r == 2) return 0;
    if (k % kLimitEvery == 0) checklimits(env, work, wc);
    if (work->leaverow != -1) {
      if (work->request != 0) return 0;
      break;
    }
    if (work->request != 0) return 0;
    if (work->status != SPX_RUNNING) break;
    if (work->recompute != 0) return 0;
  }
  // The ratio test has made the pivot's factor side and bookkeeping.
  return 0;
}

int spxdualmarksb(ZLVenv *env, spxwork *work) {
  const int32_t n = work->n, nm = work->n + work->m;
  const double *x = work->startx;
  int32_t *mark = work->sblist;  // zero between uses
  int32_t count = 0;
  for (int32_t j = 0; j < nm; j++) {
    const int32_t st = work->vstat[j];
    bool off;
    if (j < n) {
      off = (st == VSTAT_LOWER && x[j] > work->lb[j] + kOffBoundMargin) ||
            (st == VSTAT_UPPER && x[j] < work->ub[j] - kOffBoundMargin);
    } else {
      off = st == VSTAT_LOWER && x[j] > kOffBoundMargin;
    }
    if (off) {
      mark[j] = 1;
      count++;
    }
  }
  if (count == 0) return 0;

  const int rc = spxsbcandalloc(env, work, count);
  const bool failed = rc != 0;
  int32_t k = 0;
  for (int32_t j = 0; j < nm; j++) {
    if (mark[j] == 0) continue;
    mark[j] = 0;
    if (failed) continue;
    work->vstat[j] = VSTAT_FREE;
    work->sbcand[k] = j;
    work->sbcandval[k] = x[j];
    k++;
  }
  if (failed) return rc;
  work->nsuperbasic = count;
  return 0;
}

template int spxdual<double>(ZLVmodel *model, workctr *wc);
template int spxdual<long double>(ZLVmodel *model, workctr *wc);
template int spxdualratioloop<double>(ZLVenv *env, spxwork *work, workctr *wc);
template int spxdualratioloop<long double>(ZLVenv *env, spxwork *work, workctr *wc);
template int spxdualpwlratioloop<double>(ZLVenv *env, spxwork *work, workctr *wc);
template int spxdualpwlratioloop<long double>(ZLVenv *env, spxwork *work, workctr *wc);

}  // namespace zelvon
