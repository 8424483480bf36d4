// Set-up of a dual simplex pass: resets, pricing options, starting basis, dual warm start and
// the pivots of the free columns into the basis.
#include "lp/dual/spxdualsetup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "lp/services/lpsolution.h"
#include "lp/factor/lufactor.h"
#include "lp/factor/lusolve.h"
#include "lp/dual/spxdualcrash.h"
#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxpricetasks.h"
#include "lp/dual/spxrefactor.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxstartbasis.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/update/warmstart.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Right-hand sides at or beyond this magnitude make a row's slack free during the free phase.
constexpr double SETUP_HUGERHS = 1e20;
// Default display interval of the free-variable line when none is set.
constexpr double SETUP_DISPLAYSTEP = 100.0;

template <typename T>
T tabs(T v) {
  return v < 0 ? -v : v;
}

// Allocates count entries of U into *slot unless it holds an array: false on failure.
template <typename U>
bool allocmissing(ZLVenv *env, U **slot, int64_t count) {
  if (*slot != nullptr) return true;
  *slot = static_cast<U *>(envmalloc(env, static_cast<size_t>(std::max<int64_t>(count, 1)) *
                                              sizeof(U)));
  return *slot != nullptr;
}

bool usercallback(const ZLVenv *env) {
  return env != nullptr && env->log.usercb != nullptr && env->internalcb.fn == nullptr;
}

// Brings the factor up to date, repeating while it asks to be called again.
template <typename T>
int refactorloop(spxwork *work, workctr *wc) {
  int rc;
  do {
    rc = lurefactor<T>(work, wc);
  } while (rc == 1);
  return rc;
}

// Callback and limit checks between two pivots of the free phase: an error code, or 0 with the
// status set by a limit.
int phasechecks(ZLVenv *env, spxwork *work, workctr *wc) {
  if (usercallback(env)) {
    const int rc = cbinvoke(env, nullptr, CB_WHERE_SIMPLEX, nullptr, 0, wc);
    if (rc != 0) return rc;
  }
  int r = limitcheck(env, wc);
  if (r == 0) r = spxchecklimits(work, wc);
  if (r != 0) work->status = r;
  return 0;
}

// Solves column j into colout (the spike is kept for the update) and returns the basis position
// of the largest entry among basic variables with a finite lower bound (first on ties), or -1;
// *alpha receives that entry and *colmax the largest magnitude of the whole solved column.
template <typename T>
int32_t freecolumnpivot(spxwork *work, int32_t j, T *alpha, T *colmax, workctr *wc) {
  const int32_t m = work->m;
  lufactor<T> *f = spxfactorof<T>(work);
  spxwidth<T> &vw = spxwidthof<T>(work);
  luvec<T> *in = &vw.colin, *out = &vw.colout;
  for (int32_t i = 0; i <= m; i++) {
    in->val[i] = 0;
    out->val[i] = 0;
  }
  const int64_t b = work->colbeg[j];
  in->count = work->colcnt[j];
  for (int32_t t = 0; t < in->count; t++) {
    in->idx[t] = work->colind[b + t];
    in->val[t] = static_cast<T>(work->colval[b + t]);
  }
  out->count = 0;
  luftran(f, in, out, 1, wc);
  out = &vw.colout;
  const double inf = work->infbound;
  int32_t best = -1;
  T bestabs = 0;
  *colmax = 0;
  auto consider = [&](int32_t r, T v) {
    *colmax = std::max(*colmax, tabs(v));
    if (work->lb[f->basishead[r]] <= -inf) return;
    if (best < 0 || tabs(v) > bestabs || (tabs(v) == bestabs && r < best)) {
      best = r;
      bestabs = tabs(v);
      *alpha = v;
    }
  };
  if (out->count < 0) {
    for (int32_t r = 0; r < m; r++) {
      if (out->val[r] != 0) consider(r, out->val[r]);
    }
  } else {
    for (int32_t t = 0; t < out->count; t++) consider(out->idx[t], out->val[t]);
  }
  work->colpivot = best >= 0 ? static_cast<double>(bestabs) : -1.0;
  return best;
}

// Makes free column j basic at position r with pivot element alpha and applies the pivot to the
// factor: 0, or an error code of the factor.
template <typename T>
int freecolumnenter(spxwork *work, int32_t j, int32_t r, T alpha, workctr *wc) {
  const int32_t n = work->n, m = work->m;
  lufactor<T> *f = spxfactorof<T>(work);
  luvec<T> &out = spxwidthof<T>(work).colout;
  work->colpivot = static_cast<double>(alpha);
  if (out.count < 0) {
    out.val[r] = 0;
  } else {
    for (int32_t t = 0; t < out.count; t++) {
      if (out.idx[t] != r) continue;
      out.idx[t] = out.idx[out.count - 1];
      out.val[t] = out.val[out.count - 1];
      out.count--;
      break;
    }
  }
  work->leaverow = r;
  work->entervar = j;
  work->vstat[j] = r;
  work->lb[j] = -work->infbound;
  work->ub[j] = work->infbound;
  const int32_t v = f->basishead[r];
  work->vstat[v] = work->ub[v] - work->lb[v] <= work->fixtol ? VSTAT_FIXED : VSTAT_LOWER;
  if (spxrowcopyactive(work->rowcopy)) {
    spxrowcopydelcol(work->rowcopy, work, j);
    if (v < n && work->vstat[v] == VSTAT_LOWER) spxrowcopyaddcol(work->rowcopy, work, v, 1);
  }
  f->basishead[r] = j;
  work->pivotflag = 0;
  work->iters += 1;
  work->sdispiters += 1;
  spxrefactortest(f->updcount, f->updlimit, f->lnz, f->unz, m, f->spikennz, f->netanz,
                  work->sqrtish, work, wc);
  if (work->request != 0 || work->leaverow >= 0) {
    const int rc = refactorloop<T>(work, wc);
    if (rc > 1) return rc;
  }
  work->leaverow = -1;
  work->entervar = -1;
  return 0;
}

// The free-variable log line after a pivot of the free phase.
void freephaselog(spxwork *work, workctr *wc) {
  double interval = work->sdispinterval;
  if (interval == 0) {
    if (work->request == 0) return;
    interval = SETUP_DISPLAYSTEP;
  }
  if (work->sdispiters - work->sdisplast >= interval) {
    work->sdisplast += interval;
    spxlogline(work, 1, 0, wc, work->iterbase + work->iters, 0.0, 0.0, 0.0);
  }
}

// Duals y (by row, into col2in's values) of the costs of the basic variables.
template <typename T>
T *basicduals(spxwork *work, workctr *wc) {
  const int32_t m = work->m;
  lufactor<T> *f = spxfactorof<T>(work);
  spxwidth<T> &vw = spxwidthof<T>(work);
  luvec<T> *in = &vw.col2in, *out = &vw.col2out;
  for (int32_t i = 0; i <= m; i++) out->val[i] = 0;
  for (int32_t k = 0; k < m; k++) in->val[k] = static_cast<T>(work->cost[f->basishead[k]]);
  in->count = -1;
  out->count = 0;
  lubtran(f, in, out, wc);
  T *y = vw.col2in.val;
  out = &vw.col2out;
  if (out->count < 0) {
    for (int32_t i = 0; i < m; i++) y[i] = out->val[i];
  } else {
    for (int32_t i = 0; i <= m; i++) y[i] = 0;
    for (int32_t t = 0; t < out->count; t++) y[out->idx[t]] = out->val[t];
  }
  return y;
}

// Whether the pivot alpha of a free column stands above the tolerance tol and above round-off
// against the largest entry of its solved column: a pivot judged against the absolute
// tolerance alone may take a column that the free basics span up to round-off, and the basis
// becomes nearly singular.
template <typename T>
bool freepivotholds(T alpha, T colmax, double tol) {
  return tabs(alpha) >= std::max(static_cast<T>(tol), spxfreeroundoffbar(colmax));
}

// The free-column phase: free nonbasic columns enter the basis, or end the set-up unbounded.
// Returns an error code, or 0 (status may be set).
template <typename T>
int freephase(ZLVenv *env, spxwork *work, int32_t *freelist, int32_t nlist, workctr *wc) {
  if (work->request != 0) {
    const int rc = refactorloop<T>(work, wc);
    if (rc > 1) return rc;
    if (work->status < -999) return 0;
    spxlogline(work, 1, 0, wc, work->iterbase + work->iters, 0.0, 0.0, 0.0);
    work->request = 0;
  }
  int32_t nretry = 0;
  for (int32_t k = 0; k < nlist; k++) {
    const int32_t j = freelist[k];
    int rc = phasechecks(env, work, wc);
    if (rc != 0) return rc;
    if (work->status != SPX_RUNNING) return 0;
    T alpha = 0, colmax = 0;
    const int32_t r = freecolumnpivot<T>(work, j, &alpha, &colmax, wc);
    work->leaverow = r;
    if (r < 0 || !freepivotholds(alpha, colmax, work->pivottol)) {
      freelist[nretry++] = j;
      work->leaverow = -1;
      continue;
    }
    rc = freecolumnenter<T>(work, j, r, alpha, wc);
    if (rc != 0) return rc;
    if (work->status < -999) return 0;
    freephaselog(work, wc);
    work->request = 0;
  }

  work->nfree = nretry;
  if (nretry == 0) return 0;
  work->request = 10;
  int rc = refactorloop<T>(work, wc);
  if (rc > 1) return rc;
  if (work->status < -999) return 0;
  work->request = 0;
  T *dj = spxwidthof<T>(work).dj;
  T *y = basicduals<T>(work, wc);
  for (int32_t k = 0; k < nretry; k++) {
    const int32_t j = freelist[k];
    T d = static_cast<T>(work->cost[j]);
    const int64_t b = work->colbeg[j], e = b + work->colcnt[j];
    for (int64_t t = b; t < e; t++) d -= static_cast<T>(work->colval[t]) * y[work->colind[t]];
    workadd(wc, static_cast<double>(e - b) * wc->rate);
    if (tabs(d) <= static_cast<T>(work->opttol)) {
      work->vstat[j] = VSTAT_FREE;
      continue;
    }
    rc = phasechecks(env, work, wc);
    if (rc != 0) return rc;
    if (work->status != SPX_RUNNING) return 0;
    T alpha = 0, colmax = 0;
    const int32_t r = freecolumnpivot<T>(work, j, &alpha, &colmax, wc);
    if (r < 0 || tabs(alpha) < static_cast<T>(0.01 * work->pivottol)) {
      work->entervar = j;
      dj[j] = d;
      work->status = ZLV_UNBOUNDED;
      return 0;
    }
    rc = freecolumnenter<T>(work, j, r, alpha, wc);
    if (rc != 0) return rc;
    work->nfree--;
    if (work->status < -999) return 0;
    freephaselog(work, wc);
    work->request = 0;
    y = basicduals<T>(work, wc);
  }
  return 0;
}

// Pricing options from NormAdjust: fullmode, scaletype and the reference arrays. 0 or 10001.
template <typename T>
int pricingoptions(ZLVenv *env, spxwork *work, spxdualrec *d, bool given) {
  const int32_t m = work->m, n = work->n;
  const double dm = m, dn = n, nnz = static_cast<double>(work->nnz);
  int32_t fullmode = 0, scaletype = 0;
  const mdldata *data = work->model != nullptr ? mdlsolvedata(work->model) : nullptr;
  switch (env->par[P_NormAdjust].i) {
    case 0:
      fullmode = 1;
      break;
    case 1:
      break;
    case 2:
      fullmode = 1;
      scaletype = 1;
      break;
    case 3:
      scaletype = 1;
      break;
    default:
      if (data != nullptr && data->state == 4) {
        fullmode = given || dm > std::max(10000.0, 0.05 * dn) ? 1 : 0;
        scaletype = n > 299999 ? 1 : 0;
      } else {
        scaletype = m >= 100 && n >= 100 && !(nnz > 20.0 * dn && nnz * dm > 10.0 * dn * dn);
        fullmode = given || (m >= 10001 && 100.0 * dm < dn) ? 1 : 0;
      }
      break;
  }
  d->fullmode = fullmode;
  d->scaletype = scaletype;
  lufactor<T> *f = spxfactorof<T>(work);
  if (fullmode == 1 && f != nullptr) {
    const int32_t limit = std::max(20, static_cast<int32_t>(std::pow(dm, 0.65)));
    if (limit < f->updlimit) f->updlimit = limit;
  }
  if (scaletype == 1) {
    if (d->rowest == nullptr && d->varfactor == nullptr) {
      if (!allocmissing(work->env, &d->rowest, m) ||
          !allocmissing(work->env, &d->varfactor, static_cast<int64_t>(n) + m))
        return ZLV_ERROR_OUT_OF_MEMORY;
      const double mean = n > 0 ? nnz / dn : 1.0;
      for (int32_t j = 0; j < n; j++) d->varfactor[j] = work->colcnt[j] + mean;
      for (int32_t i = 0; i < m; i++) d->varfactor[n + i] = mean + 1.0;
    }
  } else {
    envfree(work->env, d->rowest);
    envfree(work->env, d->varfactor);
    d->rowest = nullptr;
    d->varfactor = nullptr;
  }
  return 0;
}

// Reduced costs of the dual start vector and the forced leaving list. 0 or 10001.
template <typename T>
int dualwarmstart(ZLVmodel *model, spxwork *work) {
  const int32_t n = work->n, m = work->m;
  const mdlwarmstart *ws = model->warmstart;
  if (ws == nullptr || ws->starts == nullptr || ws->size < n + m) return 0;
  T *dj = spxwidthof<T>(work).dj;
  const double *y0 = ws->starts + n;
  for (int32_t i = 0; i < m; i++) {
    double y = work->rowsense[i] == '>' ? work->objsense * y0[i] : -work->objsense * y0[i];
    if (work->rowscale != nullptr) y = y * work->objscale / work->rowscale[i];
    dj[n + i] = static_cast<T>(y);
  }
  for (int32_t j = 0; j < n; j++) {
    T s = static_cast<T>(work->cost[j]);
    const int64_t b = work->colbeg[j], e = b + work->colcnt[j];
    for (int64_t t = b; t < e; t++) s += static_cast<T>(work->colval[t]) * dj[n + work->colind[t]];
    dj[j] = s;
  }
  if (!allocmissing(work->env, &work->dualstartmap, m)) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t count = 0;
  const T tol = static_cast<T>(0.1 * work->opttol);
  for (int32_t j = 0; j < n + m && count < m; j++) {
    if (work->vstat[j] >= 0 && tabs(dj[j]) > tol) work->dualstartmap[count++] = j;
  }
  work->forcedleft = count;
  logmsg(model->env, "Dual warm-start: %d superbasic variables.\n", count);
  model->warmstart->startstate = 0;
  return 0;
}

// Weights taken over from the primal pricing record, freed unless installed.
struct takenweights {
  ZLVenv *env;
  double *weights = nullptr;
  ~takenweights() { envfree(env, weights); }
};

bool hasdualstart(const ZLVmodel *model) {
  return model->warmstart != nullptr && lphasstartvecs(model) &&
         model->warmstart->startstate == 4;
}

}  // namespace

template <typename T>
int spxdualphase(ZLVmodel *model, int32_t *status, workctr *wc) {
  spxwork *work = model->lpwork;
  ZLVenv *env = model->env;
  const int32_t n = work->n, m = work->m;
  const bool given = status != nullptr;
  const double inf = work->infbound;

  // Pricing records. With exact norms asked for, the dual steepest-edge weights that a primal
  // pass kept in step with its basis are taken over; they are freed on every exit before they
  // are installed below.
  takenweights taken{work->env};
  spxprimalrec *p = work->primalrec;
  if (work->exactnorm >= 1 && (work->switchcount >= 2 || work->normtaken != 0) && p != nullptr &&
      p->dualweights != nullptr && work->normcount[0] > 0) {
    taken.weights = p->dualweights;
    p->dualweights = nullptr;
    work->normtaken = 1;
  }
  mdlfreelpwknorms(work);
  work->normcount[0] = 0;
  if (spxdualrecof(work) == nullptr) {
    const int rc = spxallocdualrec(work);
    if (rc != 0) return rc;
  }
  spxdualrec *d = spxdualrecof(work);

  // Per-pass resets; after repeated switches between the methods the perturbation shrinks.
  d->ncand = work->luinterval;
  d->mergesleft = 20;
  d->fullmode = 0;
  d->scaletype = 0;
  d->threshold = 0;
  d->avgcolnnz = 0;
  d->rownnzsum = 0;
  d->normnnzsum = 0;
  work->objvalid = 0;
  work->tiny = 1e-13;
  work->algo = 1;
  work->nreject = 0;
  work->bestreject = -1;
  work->bestrejectpiv = 0;
  work->shiftobj = 0;
  work->objbound = -1e100;
  work->bestobj = -1e100;
  work->loglines = 0;
  work->stalllines = 0;
  work->dvxwork = 0;
  work->guarded = 0;
  work->artbound = 0;
  work->pwratio = env->par[P_ZELV_PAR_SIMPLEXPWRATIO].i;
  work->cyclestart = -1.0;
  work->cyclevar = -1;
  work->cycleperiod = 0;
  work->cyclehits = 0;
  if (work->pivotflag == 0) work->facwork = 0;
  if (work->switchcount >= 2) {
    if (work->perturb > 1e-7) work->perturb = std::max(1e-7, 0.05 * work->perturb);
    work->shiftcountdown = 1000;
  } else if (work->switchcount == -1) {
    work->switchcount = 0;
    work->shiftcountdown = 1;
  } else {
    work->shiftcountdown = 1000;
  }
  if (work->nondegenflip == 0 && given) work->nondegenflip = -1;

  // Early exits: bad bounds, and a hot restart prepared by the main loop.
  if (work->chkbounds != 0 && spxbadbounds(model) != 0) return 0;
  if (work->recompute != 0) return 0;

  // Pricing options.
  int rc = pricingoptions<T>(env, work, d, given);
  if (rc != 0) return rc;

  // A factorization is requested. After repeated switches between the methods an active row
  // copy in the primal orientation is turned to the dual's (cheaper than a refill); otherwise it
  // is marked stale and filled again below.
  work->request = 1;
  if (work->switchcount >= 2 && spxrowcopysign(work->rowcopy) == 1.0) {
    spxrowcopysetsign(work->rowcopy, work, 1);
  } else {
    spxrowcopyreset(work->rowcopy);
  }

  // Pricing rule and arrays. A given basis without norms to start from prices by steepest edge
  // from unit weights (rule 3); a very wide LP keeps the exact rule.
  work->pricerule = work->pricing >= 0 ? work->pricing : 1;
  bool wide = false;
  if (given && work->pricerule == 1 && work->exactnorm <= 0 && mdlchkwarmvals(model) == 0) {
    if (work->exactnorm == -1 && n > 100.0 * m && n > 0.1 * static_cast<double>(m) * m) {
      wide = true;
    } else {
      work->pricerule = 3;
    }
  }
  if (work->exactnorm > 0 && (work->pricerule == 1 || given) && work->normtaken == 0 &&
      mdlchkwarmvals(model) == 0)
    work->exactnorm = 0;
  const bool weightstaken = taken.weights != nullptr;
  if (weightstaken) {
    envfree(work->env, d->weights);
    d->weights = taken.weights;
    taken.weights = nullptr;
  }
  const bool newweights = d->weights == nullptr;
  if (!allocmissing(work->env, &d->weights, m) || !allocmissing(work->env, &d->weights2, m) ||
      !allocmissing(work->env, &d->cand, m) || !allocmissing(work->env, &d->score, m) ||
      !allocmissing(work->env, &d->ratios, static_cast<int64_t>(n) + m) ||
      !allocmissing(work->env, &d->ratiokeys, static_cast<int64_t>(n) + m + 1) ||
      !allocmissing(work->env, &d->costshift, static_cast<int64_t>(n) + m))
    return ZLV_ERROR_OUT_OF_MEMORY;
  if (newweights)
    for (int32_t i = 0; i < m; i++) d->weights[i] = 1.0;
  std::memset(d->costshift, 0, static_cast<size_t>(n + m) * sizeof(double));

  // Starting basis: the given one when complete, else the slack basis with the crashes.
  lufactor<T> *f = spxfactorof<T>(work);
  work->nsuperbasic = 0;
  bool installed = false;
  bool crashed = false;  // the LP crash installed the basis
  if (given) {
    int32_t nfreecols = 0;
    const int32_t basic =
        spxsetvstat(work, status, work->normtaken != 0 ? nullptr : f->basishead, &nfreecols);
    work->slackstart = 0;
    if (nfreecols != 0 && work->iterbase + work->iters <= 0) work->normstate = 2;
    work->nfree = nfreecols;
    installed = basic == m;
    // Weights taken over with the basis they belong to: the first factorization renumbers them
    // with the basis and the first pricing keeps them.
    if (installed && weightstaken) work->normstate = 3;
  }
  if (!installed) {
    work->nfree = 0;
    work->slackstart = 1;
    const int32_t infinitelower = spxslackbasis(work, f->basishead);
    int32_t neq = 0;
    for (int32_t i = 0; i < m; i++) neq += work->rowsense[i] == '=' ? 1 : 0;
    work->ntmpfix = 0;
    int32_t pivots = 0;
    if (work->pwl == nullptr) {
      rc = spxlpcrash<T>(work, infinitelower, neq, &pivots, wc);
      if (rc != 0) return rc;
    }
    if (pivots > 0) {
      installed = true;
      crashed = true;
    } else {
      int32_t eqpivots = 0, ineqpivots = 0;
      rc = spxdualcrasheq<T>(work, &eqpivots);
      if (rc != 0) return rc;
      rc = spxineqcrash<T>(work, &ineqpivots);
      if (rc != 0) return rc;
      if (eqpivots + ineqpivots > 0) work->slackstart = 0;
      // Very wide LPs may start from the optimal basis of the auxiliary phase-1 problem.
      const int form = spxauxphase1form<T>(work, infinitelower);
      if (form != 0) {
        rc = spxdualaux<T>(model, form, &installed, wc);
        if (rc != 0) return rc;
      }
    }
  }

  // Dual warm start.
  if (hasdualstart(model)) {
    rc = dualwarmstart<T>(model, work);
    if (rc != 0) return rc;
  }

  // The ray re-solve of the LP driver starts over.
  if (env->par[P_InfUnbdInfo].i == 2 &&
      (work->status == 3 || work->status == 4 || work->status == 5))
    work->status = SPX_RUNNING;

  // Basis flags and row copy.
  work->wflags |= SPX_WSTARTED;
  if (work->slackstart == 0 && !installed) work->normstate = 1;
  if (work->rowcopy == nullptr) {
    rc = spxrowcopycreate(work, &work->rowcopy, spxpricetasks(env, work));
    if (rc != 0) return rc;
  }

  // Free-column phase: nonbasic free columns enter first, with Dantzig pricing. Slacks of
  // rows with a huge right-hand side lose their lower bound for the phase. It also follows the
  // LP crash, which leaves the free columns it could not place nonbasic: left there, they sit
  // at an infinite bound, the dual runs with artificial bounds and basic values near 1e30, and
  // the basis it reaches can be too ill-conditioned to meet the tolerances.
  if (!installed || crashed || work->normstate == 2) {
    const int32_t savedrule = work->pricerule;
    work->pricerule = 0;
    work->leaveweight = 0;
    int32_t *freelist = nullptr;
    int32_t nlist = 0;
    for (int32_t j = 0; j < n; j++) {
      if (work->lb[j] <= -inf && work->ub[j] >= inf && work->vstat[j] < 0) nlist++;
    }
    bool hugeeq = false;
    if (nlist > 0) {
      freelist = static_cast<int32_t *>(envmalloc(work->env, nlist * sizeof(int32_t)));
      if (freelist == nullptr) {
        work->pricerule = savedrule;
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
      nlist = 0;
      for (int32_t j = 0; j < n; j++) {
        if (work->lb[j] <= -inf && work->ub[j] >= inf && work->vstat[j] < 0) {
          work->vstat[j] = VSTAT_FREE;
          freelist[nlist++] = j;
        }
      }
      for (int32_t i = 0; i < m; i++) {
        if (work->rhs[i] < SETUP_HUGERHS) continue;
        if (work->rowsense[i] == '=') hugeeq = true;
        if (work->vstat[n + i] >= 0) work->lb[n + i] = -inf;
      }
      rc = freephase<T>(env, work, freelist, nlist, wc);
      envfree(work->env, freelist);
    } else {
      work->nfree = 0;
    }

    // An unbounded start with InfUnbdInfo prepares its ray on a fresh factor.
    const bool aggregated = model->derived1 != nullptr && model->derived2 == nullptr;
    if (rc == 0 && env->par[P_InfUnbdInfo].i != 0 && !aggregated && work->badvar < 0 &&
        work->status == ZLV_UNBOUNDED) {
      if (work->request == 1) {
        work->request = 10;
        work->status = SPX_RUNNING;
        rc = refactorloop<T>(work, wc);
        if (rc <= 1) rc = 0;
      }
      if (rc == 0 && work->status >= -999) {
        work->request = 0;
        work->status = ZLV_UNBOUNDED;
        for (int32_t i = 0; i < m; i++) d->weights[i] = 1.0;
        workadd(wc, m * wc->rate);
        work->recompute = 1;
        rc = spxdualprice<T>(work, wc);
        work->status = ZLV_UNBOUNDED;
      }
    }

    // End of the phase: bounds and pricing rule back. After many free-phase iterations the
    // weights are no longer exact, so steepest edge goes on from them as rule 3 unless exact
    // norms are asked for.
    work->pricerule = savedrule;
    for (int32_t i = 0; i < m; i++) {
      if (work->rhs[i] >= SETUP_HUGERHS && work->rhs[i] < inf && work->vstat[n + i] >= 0 &&
          work->lb[n + i] <= -inf)
        work->lb[n + i] = 0;
    }
    if (hugeeq) logmsg(env, "Warning: equalities with rhs larger than 1e+20\n");
    if (rc != 0) return rc;
    work->request = 1;
    if (work->status != SPX_RUNNING) return 0;
    if (work->iters > 0 && (given || work->iters > 0.3 * m + 100) && work->pricerule == 1 &&
        !wide && work->exactnorm < 1)
      work->pricerule = 3;
  }

  // Norms of a warm start into the weights, the warm start spent, the row copy filled.
  if (given && work->normstate == 2 && work->pricerule == 1 && !wide &&
      mdlchkwarmvals(model) != 0) {
    const double *norms = model->warmstart->norms;
    for (int32_t j = 0; j < n + m; j++) {
      if (work->vstat[j] >= 0) d->weights[work->vstat[j]] = norms[j];
    }
    work->normstate = 3;
  }
  mdlinvalwarmstart(model->env, model->warmstart);
  if (!spxrowcopyactive(work->rowcopy)) spxrowcopyfill(work->rowcopy, work, 1, wc);
  if (work->pricerule > 1) {
    for (int32_t j = 0; j < n + m; j++) work->varflag[j] = work->vstat[j] < 0 ? 1 : 0;
  }
  const mdldata *data = mdlsolvedata(model);
  const double nnz = data != nullptr ? static_cast<double>(data->numnzs) : work->nnz;
  workadd(wc, 2.0 * nnz * wc->rate);
  return 0;
}

int spxdualphasesel(ZLVmodel *model, int32_t *status, workctr *wc) {
  if (model->lpwork->quad == 1) return spxdualphase<long double>(model, status, wc);
  return spxdualphase<double>(model, status, wc);
}

template int spxdualphase<double>(ZLVmodel *, int32_t *, workctr *);
template int spxdualphase<long double>(ZLVmodel *, int32_t *, workctr *);

}  // namespace zelvon
