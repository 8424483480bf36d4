// The primal simplex main routine and the start of a primal solve.
#include "lp/primal/spxprimal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "env/params/params.h"
#include "lp/services/lpsolution.h"
#include "lp/factor/lusolve.h"
#include "lp/factor/scaling.h"
#include "lp/dual/spxprecision.h"
#include "lp/primal/spxprimalbulk.h"
#include "lp/primal/spxprimalcrash.h"
#include "lp/primal/spxprimalloop.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxstartbasis.h"
#include "model/stats/stats.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Start values within this many feasibility tolerances of a bound do not make a column
// superbasic.
constexpr double kStartValueTolFactor = 10.0;
// Rows from which the ratio test prefers structural columns and partial pricing divides by the
// column length.
constexpr int32_t kLargeRowCount = 500;
// Rows from which the start runs the bulk pivot pass.
constexpr int32_t kBulkRowCount = 10001;
// Number of score bands of the weighted pricing.
constexpr int kBands = 60;

// Allocates *slot with count entries of its element type unless it is already allocated.
template <typename P>
bool allocmissing(ZLVenv *env, P **slot, int64_t count) {
  if (*slot != nullptr) return true;
  if (count <= 0) count = 1;
  *slot = static_cast<P *>(envmalloc(env, static_cast<size_t>(count) * sizeof(P)));
  return *slot != nullptr;
}

// Position code of a basic variable: 'F' without a finite lower bound, else 'N'.
char basiccode(const spxwork *work, int32_t j) {
  return work->lb[j] <= -work->infbound ? 'F' : 'N';
}

// Bound range of basis position r from the variable in it.
template <typename R>
void setbrange(const spxwork *work, R *brange, int32_t r, int32_t j) {
  brange[r] = work->ub[j] >= work->infbound ? static_cast<R>(work->infbound)
                                            : static_cast<R>(work->ub[j] - work->lb[j]);
}

// Counters, partial-pricing mode and pricing rule of the pricing record.
void pricingsetup(ZLVenv *env, spxwork *work, spxprimalrec *rec, int32_t kindword) {
  const int32_t m = work->m, n = work->n;
  const parslot *par = env->par;
  rec->pivcount = 0;
  rec->pivflag = 1;
  rec->costson = 1;
  rec->listcount = 10;
  rec->scanstart = 0;
  rec->rebuilds = 1;
  rec->bigm = par[P_ZELV_PAR_BIGM].d;
  rec->p1scale = 1e-7;
  rec->partmode = par[P_ZELV_PAR_PRIMALPARTIAL].i;
  rec->sizehint =
      n == 0 ? 1.0 : 0.05 * m * std::pow(static_cast<double>(m) * static_cast<double>(m) / n, 0.35);

  // Bucket partial pricing pays off on wide sparse LPs started from the slack basis or from
  // many superbasic start values.
  rec->densityhint = 0;
  if (rec->partmode == 0) {
    rec->partmode = 1;
    if (work->nnz >= 1 && m > 0) {
      const double nd = n;
      const double d = std::floor(
          nd * nd /
          (static_cast<double>(std::max<int64_t>(work->nnz, n)) * static_cast<double>(m)));
      const bool fromstart = work->startx != nullptr && work->nsuperbasic >= 5.0 * m;
      const bool fromslack =
          work->startx == nullptr && work->switchcount <= 1 && work->nsuperbasic == 0;
      if (d >= 2 && work->pricing <= 0 && (fromstart || fromslack)) {
        rec->partmode = 2;
        rec->densityhint = static_cast<int32_t>(std::min(d, 2e9));
      }
    }
  }

  if (work->pricing >= 0) {
    work->pricerule = work->pricing;
  } else {
    work->pricerule = 0;
    if (work->startstate != 0) {
      if (work->numtrouble > 0) {
        work->pricerule = 1;
      } else if (n < 3.0 * m) {
        work->pricerule = 2;
      }
    } else if (work->switchcount > 2) {
      work->pricerule = work->numtrouble > 0 ? 1 : 2;
    } else if (work->switchcount == 2) {
      work->pricerule = 2;
    }
  }
  if (work->nsuperbasic != 0) work->pricerule = 0;

  if (m >= kLargeRowCount) {
    rec->normcols = n;
    rec->ratioparam = work->numtrouble > 0 || kindword == 1 ? 0 : n;
  } else {
    rec->normcols = 0;
    rec->ratioparam = 0;
  }
}

// The record's arrays (allocated once per record) and the band thresholds. brange
// comes with its second buffer: the factor renumbers it into that one at every refactorization.
template <typename T>
int recordarrays(ZLVenv *env, spxwork *work, spxprimalrec *rec) {
  const int64_t m = work->m, nm = static_cast<int64_t>(work->n) + work->m;
  spxprimalvals<T> &vals = spxprimalvalsof<T>(rec);
  if (!allocmissing(env, &vals.duals, m + 1) || !allocmissing(env, &rec->plist, nm) ||
      !allocmissing(env, &rec->brange, m + 1) || !allocmissing(env, &rec->posbound2, m + 1) ||
      !allocmissing(env, &vals.rowcorr, m + 1) || !allocmissing(env, &rec->weights, nm) ||
      !allocmissing(env, &rec->bandthr, kBands))
    return ZLV_ERROR_OUT_OF_MEMORY;
  if (m > 0 &&
      (!allocmissing(env, &rec->ratioidx, 2 * m) || !allocmissing(env, &vals.ratioval, 2 * m)))
    return ZLV_ERROR_OUT_OF_MEMORY;
  // The record keeps its weights: the factor renumbers xb and the held entering column with the
  // basis, so that partial pricing may update the basic solution across a refactorization.
  rec->refweights = 1;
  // Band k holds the scores in (2^e 2^(k-1), 2^e 2^k], 2^e the power of two just above opttol.
  using B = std::remove_pointer_t<decltype(rec->bandthr)>;
  int e = 0;
  std::frexp(work->opttol, &e);
  rec->bandthr[0] = 0;
  for (int k = 1; k < kBands - 1; k++) rec->bandthr[k] = static_cast<B>(std::ldexp(1.0, e + k - 1));
  rec->bandthr[kBands - 1] = std::numeric_limits<B>::infinity();
  work->dvxwork = 0;
  work->dvxratios = 0;
  work->dvxcount = 1;
  for (int64_t i = 0; i <= m; i++) vals.rowcorr[i] = 0;
  return 0;
}

// The model's start vectors become superbasic candidates. 0 or 10001.
int startvectors(ZLVmodel *model, spxwork *work) {
  const int32_t n = work->n, m = work->m;
  mdlwarmstart *ws = model->warmstart;
  if (ws == nullptr || ws->starts == nullptr || ws->startstate != 3 || !lphasstartvecs(model))
    return 0;
  ZLVenv *env = model->env;
  double *x = static_cast<double *>(
      envmalloc(env, static_cast<size_t>(std::max(n + m, 1)) * sizeof(double)));
  if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const mdldata *d = mdlsolvedata(model);
  for (int32_t j = 0; j < n; j++) {
    x[j] = ws->starts[j];
    if (d != nullptr && d->negcols == 1 && mdlcolnegated(d, j)) x[j] = -x[j];
  }
  int rc = m > 0 ? statrowslack(model, x, x + n, 0) : 0;
  if (rc == 0) {
    if (work->colscale != nullptr) {
      for (int32_t j = 0; j < n; j++) x[j] /= work->colscale[j];
    }
    if (work->rowscale != nullptr) {
      for (int32_t i = 0; i < m; i++) x[n + i] *= work->rowscale[i];
    }
    rc = spxsuperbasiclist(env, work, x, kStartValueTolFactor * env->par[P_FeasibilityTol].d);
  }
  envfree(env, x);
  if (rc != 0) return rc;
  logmsg(env, "Primal warm-start: %d superbasic variables.\n", work->nsuperbasic);
  ws->startstate = 0;
  return 0;
}

}  // namespace

template <typename T>
void spxprimalslackbasis(spxwork *work) {
  const int32_t n = work->n, m = work->m;
  const double inf = work->infbound;
  work->slackstart = 1;
  work->pivotflag = 0;
  for (int32_t j = 0; j < n; j++) {
    const double lb = work->lb[j], ub = work->ub[j];
    if (lb <= -inf && ub >= inf) {
      const bool parked = work->colcnt[j] == 0 && std::fabs(work->cost[j]) <= work->opttol;
      work->vstat[j] = parked ? VSTAT_TEMPFIXED : VSTAT_FREE;
    } else if (ub - lb <= work->fixtol) {
      work->vstat[j] = VSTAT_FIXED;
    } else if (lb <= -inf) {
      // Only an upper bound: the column starts at that bound. At its infinite lower bound its
      // value, the basic solution and every residual computed from it would be meaningless.
      work->vstat[j] = VSTAT_UPPER;
    } else {
      work->vstat[j] = VSTAT_LOWER;
    }
  }
  int32_t *head = spxfactorof<T>(work)->basishead;
  for (int32_t i = 0; i < m; i++) {
    work->vstat[n + i] = i;
    head[i] = n + i;
    work->rowflag[i] = 'N';
  }
}

int spxsuperbasiclist(ZLVenv *env, spxwork *work, const double *x, double tol) {
  const int32_t nm = work->n + work->m;
  const double inf = work->infbound;
  auto qualifies = [&](int32_t j) {
    switch (work->vstat[j]) {
      case VSTAT_FREE:
        return std::fabs(x[j]) > tol || work->lb[j] > -inf;
      case VSTAT_UPPER:
        return work->ub[j] - x[j] > tol;
      case VSTAT_LOWER:
        return x[j] - work->lb[j] > tol;
      default:
        return false;
    }
  };
  int32_t count = 0;
  for (int32_t j = 0; j < nm; j++) count += qualifies(j) ? 1 : 0;
  if (count == 0) return 0;
  const int rc = spxsbcandalloc(env, work, count);
  if (rc != 0) return rc;
  int32_t k = 0;
  for (int32_t j = 0; j < nm; j++) {
    if (!qualifies(j)) continue;
    work->sbcand[k] = j;
    work->sbcandval[k++] = x[j];
    work->vstat[j] = VSTAT_FREE;
  }
  work->nsuperbasic = count;
  return 0;
}

template <typename T>
int spxprimalwarm(ZLVmodel *model, int32_t *basis, workctr *wc) {
  spxwork *work = model->lpwork;
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  const int32_t n = work->n, m = work->m;
  const mdldata *data = mdlsolvedata(model);
  const int32_t kindword = data != nullptr ? data->state : 0;
  const bool pwlterms = data != nullptr && data->numpwlobjvars > 0;

  // Dual norms are taken over from the dual pricing record when exact norms are asked for.
  double *taken = nullptr;
  if (work->exactnorm >= 1 && work->dualrec != nullptr && work->dualrec->weights != nullptr) {
    taken = work->dualrec->weights;
    work->dualrec->weights = nullptr;
    work->normtaken = 1;
  }
  mdlfreelpwkprice(work);
  if (work->primalrec == nullptr) {
    const int rc = spxallocprimalrec(work);
    if (rc != 0) {
      spxrowcopyfree(env, &work->rowcopy);
      envfree(env, taken);
      return rc;
    }
  }
  spxprimalrec *rec = work->primalrec;
  if (taken != nullptr) {
    if (rec->dualweights != taken) envfree(env, rec->dualweights);
    rec->dualweights = taken;
    // The weights stay in step with the basis positions, which every refactorization
    // renumbers, so that a later dual pass can go on with them.
    if (!allocmissing(env, &rec->posnorms2, m)) {
      spxrowcopyfree(env, &work->rowcopy);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    work->normcount[0] = 1;
  } else {
    work->normcount[0] = 0;
  }

  // Per-solve resets; repeated trouble or switches shorten the refactorization interval
  // and the perturbation.
  work->objbound = -1e100;
  if (par[P_ZELV_PAR_LUINTERVAL].i == 0 && work->luinterval > 100 &&
      (work->numtrouble > 9 || work->recoveries > 0))
    work->luinterval = 100;
  if (work->switchcount >= 2 && work->perturbvalue > 1e-7)
    work->perturbvalue = std::max(1e-7, 0.05 * work->perturbvalue);
  work->switchcount = std::abs(work->switchcount);
  work->shiftobj = 0;
  work->objvalid = 0;
  work->algo = 0;
  work->request = 1;
  work->enterstat = -1;
  work->loglines = 0;
  work->stalllines = 0;
  work->nreject = 0;
  work->cyclestart = -1.0;
  work->cyclevar = -1;
  work->cycleperiod = 0;
  work->cyclehits = 0;
  if (work->pivotflag == 0) work->facwork = 0;
  work->pivottol = std::min(work->pivottol, std::max(work->opttol, par[P_ZELV_PAR_PIVOTTOL].d));
  work->intfrac = -1;

  // Pricing record, partial-pricing mode, pricing rule, ratio-test preference.
  pricingsetup(env, work, rec, kindword);

  // Crossed or missing bounds end the start with the status they imply.
  if (work->chkbounds != 0 && spxbadbounds(model) != 0) return 0;

  // Record arrays.
  int rc = recordarrays<T>(env, work, rec);
  if (rc != 0) {
    spxrowcopyfree(env, &work->rowcopy);
    return rc;
  }

  // The given basis, or the slack basis when none or an incomplete one is given.
  lufactor<T> *f = spxfactorof<T>(work);
  bool complete = false;
  if (basis != nullptr) {
    work->slackstart = 0;
    const int32_t basic =
        spxsetvstat(work, basis, work->normtaken != 0 ? nullptr : f->basishead, nullptr);
    for (int32_t j = 0; j < n + m; j++) {
      if (work->vstat[j] >= 0) work->rowflag[work->vstat[j]] = basiccode(work, j);
    }
    complete = basic == m;
  }
  if (!complete) spxprimalslackbasis<T>(work);
  for (int32_t r = 0; r < m; r++) setbrange(work, rec->brange, r, f->basishead[r]);

  // A slack basis is improved by the crash.
  if (!complete) rc = spxprimalcrash<T>(model, wc);

  // Start vectors of the model.
  if (rc == 0) rc = startvectors(model, work);

  // Finish. The presolve-based start has scaled the model again on every exit.
  if (work->status == 3 && par[P_InfUnbdInfo].i == 2) work->status = SPX_RUNNING;
  if (rc != 0) {
    spxrowcopyfree(env, &work->rowcopy);
    return rc;
  }
  work->wflags |= SPX_WSTARTED;
  if (basis == nullptr) {
    if (work->nsuperbasic == 0 && m >= kBulkRowCount && rec->partmode != 2 && kindword != 1 &&
        !pwlterms)
      rc = spxprimalbulk<T>(work, wc);
    if (work->slackstart == 0) work->normstate = 1;
  }
  if (work->pricerule != 0) {
    if (work->nsuperbasic > 0) rec->listcount = 0;
    using W = std::remove_pointer_t<decltype(rec->weights)>;
    for (int32_t j = 0; j < n + m; j++) {
      const bool nonbasic = work->vstat[j] < 0;
      rec->weights[j] = static_cast<W>(nonbasic ? 1 : 0);
      work->varflag[j] = nonbasic ? 1 : 0;
    }
  }
  workadd(wc, 2.0 * (static_cast<double>(n) + m) * wc->rate);
  if (rc == 0) rc = spxrowcopyensure(env, work, wc);
  if (rc != 0) spxrowcopyfree(env, &work->rowcopy);
  return rc;
}

template <typename T>
int spxprimal(ZLVmodel *model, workctr *wc) {
  spxwork *work = model->lpwork;
  const int32_t n = work->n;

  // Start from the work area's basis unless the slack basis is due, then the loop.
  int rc = spxprimalwarm<T>(model, work->slackstart == 0 ? work->vstat : nullptr, wc);
  if (rc != 0) return rc;
  work->wflags |= SPX_WSTARTED;
  work->leaverow = -3;
  work->entervar = -1;
  work->unbdvar = -1;
  if (work->status == SPX_RUNNING) {
    rc = spxprimalloop<T>(work, wc);
    if (rc != 0) return rc;
  }

  // Objective of an optimal basis from the nonbasic bounds and the basic values.
  if (work->status == ZLV_OPTIMAL) {
    const T *xb = spxwidthof<T>(work).xb;
    T sigma = 0;
    for (int32_t j = 0; j < n; j++) {
      const T c = static_cast<T>(work->cost[j]);
      const int32_t s = work->vstat[j];
      if (s == VSTAT_LOWER || s == VSTAT_FIXED) {
        sigma += c * static_cast<T>(work->lb[j]);
      } else if (s == VSTAT_UPPER || s == VSTAT_UPPERFIXED) {
        sigma += c * static_cast<T>(work->ub[j]);
      } else if (s >= 0) {
        sigma +=
            work->lb[j] > -work->infbound ? c * (xb[s] + static_cast<T>(work->lb[j])) : c * xb[s];
      }
    }
    const double scale = work->objscale != 0 ? work->objscale : 1.0;
    work->objval = static_cast<double>(sigma) / scale + work->objcon;
    work->objbound = work->objval;
  }

  // A hand-over to the dual: a solve that only needs a feasible basis drops the objective.
  if (work->status == SPX_CYCLING) {
    if (work->datakind2 != 0) {
      for (int32_t j = 0; j < n; j++) work->cost[j] = 0;
    }
    work->switchcount += 1;
  }
  return 0;
}

int spxprimalsel(ZLVmodel *model, workctr *wc) {
  const spxwork *w = model->lpwork;
  if (w != nullptr && w->quad == 1) return spxprimal<long double>(model, wc);
  return spxprimal<double>(model, wc);
}

int spxprimalwarmsel(ZLVmodel *model, int32_t *basis, workctr *wc) {
  const spxwork *w = model->lpwork;
  if (w != nullptr && w->quad == 1) return spxprimalwarm<long double>(model, basis, wc);
  return spxprimalwarm<double>(model, basis, wc);
}

template int spxprimal<double>(ZLVmodel *, workctr *);
template int spxprimal<long double>(ZLVmodel *, workctr *);
template int spxprimalwarm<double>(ZLVmodel *, int32_t *, workctr *);
template int spxprimalwarm<long double>(ZLVmodel *, int32_t *, workctr *);
template void spxprimalslackbasis<double>(spxwork *);
template void spxprimalslackbasis<long double>(spxwork *);

}  // namespace zelvon
