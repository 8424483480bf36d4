// The simplex work area: its build from the model data (views, parameter copies, counters, owned
// arrays, scaling, the row-wise matrix and the factor), the width-dependent vectors, the
// sub-record allocations and the release, plus the small services of the work area that the
// factor layer calls.
#include "lp/dual/spxwork.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "lp/cleanup/spxintwatch.h"
#include "lp/factor/lusolve.h"
#include "lp/factor/scaling.h"
#include "lp/qp/qpx.h"
#include "lp/dual/spxmodel.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/factor/transpose.h"
#include "lp/pwl/pwlseg.h"
#include "model/callbacks/callback.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Allocation of owned arrays with one failure flag; count 0 gives NULL without failing.
struct spxalloc {
  ZLVenv *env;
  // The flag is only ever raised, so a caller can issue a run of requests and test it once at the
  // end.
  bool failed = false;
  template <typename T>
  void get(T *&p, int64_t count, bool zero = false) {
    // Clearing first means a request with count 0 leaves a defined null pointer, and the flag
    // stays down because nothing was refused.
    p = nullptr;
    if (count <= 0) return;
    p = static_cast<T *>(zero ? envcalloc(env, static_cast<size_t>(count), sizeof(T))
                              : envmalloc(env, static_cast<size_t>(count) * sizeof(T)));
    if (p == nullptr) failed = true;
  }
};

// Pointers and count are reset along with the release, so the vector reads as empty and can be
// filled again by a later allocation.
template <typename T>
void freevec(ZLVenv *env, luvec<T> *v) {
  envfree(env, v->idx);
  envfree(env, v->val);
  v->idx = nullptr;
  v->val = nullptr;
  v->count = 0;
}

// The width record itself is embedded in the work area and stays; only its arrays go, each pointer
// being nulled after its release.
template <typename T>
void freewidth(ZLVenv *env, spxwidth<T> *w) {
  for (T **p : {&w->xb, &w->workvec, &w->dj, &w->sentinelbuf, &w->zerobuf, &w->sbval}) {
    envfree(env, *p);
    *p = nullptr;
  }
  for (luvec<T> *v : {&w->colin, &w->colout, &w->col2in, &w->col2out, &w->pivrow}) {
    freevec(env, v);
  }
}

// Frees the other width's vectors and allocates this width's for the work area's sizes.
template <typename T>
int spxvecs(spxwork *work) {
  ZLVenv *env = work->env;
  // Whichever width is being built, the other one's arrays go first, so after this call only one
  // width holds vectors.
  if constexpr (sizeof(T) == sizeof(double)) {
    freewidth(env, &work->vx);
  } else {
    freewidth(env, &work->vd);
  }
  spxwidth<T> &w = spxwidthof<T>(work);
  // Arrays this width still holds from an earlier call are dropped too, otherwise the requests
  // below would overwrite their pointers and leak them.
  freewidth(env, &w);
  // The cast makes the sum 64-bit, so n + m cannot overflow before it is used as an array size.
  const int64_t m = work->m, nm = static_cast<int64_t>(work->n) + work->m;
  spxalloc A{env};
  for (luvec<T> *v : {&w.colin, &w.colout, &w.col2in, &w.col2out}) {
    A.get(v->idx, m + 1, true);
    A.get(v->val, m + 1, true);
    v->count = 0;
  }
  // The pivot row spans columns and slacks, hence n + m places, while the four column vectors
  // above are indexed by row.
  A.get(w.pivrow.idx, nm + 1, true);
  A.get(w.pivrow.val, nm + 1, true);
  w.pivrow.count = 0;
  A.get(w.xb, m + 1, true);
  A.get(w.workvec, m + 1, true);
  A.get(w.dj, nm, true);
  A.get(w.zerobuf, nm, true);
  A.get(w.sbval, nm, true);
  // No zeroing is requested because the fill on the next line writes each entry.
  A.get(w.sentinelbuf, nm);
  if (w.sentinelbuf != nullptr) std::fill(w.sentinelbuf, w.sentinelbuf + nm, T(1e-200));
  // A failure here does not unwind: arrays already obtained stay attached to the work area, and
  // releasing that work area frees them.
  return A.failed ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

// The arrays callback must run before the record is freed, because the array pointers are stored
// inside the record. Nulling the slot makes a second call return at once.
template <typename R>
void freerec(ZLVenv *env, R **rec, void (*arrays)(ZLVenv *, R *)) {
  if (*rec == nullptr) return;
  arrays(env, *rec);
  envfree(env, *rec);
  *rec = nullptr;
}

// The record's pointers are left dangling, so this is meant to run through freerec, which frees
// the record right afterwards.
void dualarrays(ZLVenv *env, spxdualrec *d) {
  envfree(env, d->weights);
  envfree(env, d->weights2);
  envfree(env, d->density);
  envfree(env, d->density2);
  envfree(env, d->infeaslist);
  envfree(env, d->ratiocand);
  // The arrays have different element types, so they are cast to void pointers to share one loop.
  for (void *p : {static_cast<void *>(d->costshift), static_cast<void *>(d->cand),
                  static_cast<void *>(d->score), static_cast<void *>(d->ratios),
                  static_cast<void *>(d->ratiokeys),
                  static_cast<void *>(d->varfactor), static_cast<void *>(d->densescore),
                  static_cast<void *>(d->keptrow), static_cast<void *>(d->keptscore)}) {
    envfree(env, p);
  }
}

// Both widths' arrays are released whatever width is current, so the caller need not know which
// one the record was used with. As with dualarrays, the pointers are not cleared.
void primalarrays(ZLVenv *env, spxprimalrec *p) {
  envfree(env, p->posbound);
  envfree(env, p->posbound2);
  envfree(env, p->posnorms);
  envfree(env, p->posnorms2);
  envfree(env, p->varflags);
  envfree(env, p->plist);
  envfree(env, p->bandthr);
  envfree(env, p->ratioidx);
  for (void *a : {static_cast<void *>(p->vd.duals), static_cast<void *>(p->vd.rowcorr),
                  static_cast<void *>(p->vd.ratioval), static_cast<void *>(p->vx.duals),
                  static_cast<void *>(p->vx.rowcorr), static_cast<void *>(p->vx.ratioval)}) {
    envfree(env, a);
  }
}

// Called through freerec, which discards the record next; the pointers are therefore not reset.
void qparrays(ZLVenv *env, spxqprec *q) {
  envfree(env, q->histvar);
  envfree(env, q->histpartner);
  envfree(env, q->histcode);
  envfree(env, q->mark);
  envfree(env, q->weights);
  envfree(env, q->cand);
  envfree(env, q->candratio);
  envfree(env, q->pendind);
  envfree(env, q->pendval);
  envfree(env, q->state);
}

// Sifting decision of the build.
int32_t siftdecision(const spxwork *w, ZLVenv *env, const mdldata *d, int algo) {
  const int32_t S = env->par[P_Sifting].i;
  // This setting is answered before any size test and is the only way to get -1.
  if (S == -2) return -1;
  const double n = w->n, m = w->m;
  const bool pwl = d->numpwlobjvars > 0;
  // These conditions bind even when the parameter asks for sifting with 1 or 2. With m = 300, for
  // example, n must be at least max(1000, 1500) = 1500, otherwise the result is 0.
  if (algo != 1 || w->startstate != 0 || pwl || S == 0 || w->m < 2 ||
      n < std::max(1000.0, 5.0 * m)) {
    return 0;
  }
  if (S == 1 || S == 2) return 1;
  if (n >= 20000 && n >= 50 * m) {
    // For m = 1000 the two limits are 150000 and about 40000 * 3.98 = 159200, so the second one
    // decides.
    if (n > std::max(60000.0, 150 * m) && n > 40 * m * std::pow(m, 0.2)) return 1;
    int32_t e = 0;
    for (int32_t i = 0; i < w->m; i++) e += d->sense[i] == '=' ? 1 : 0;
    // Equality rows raise both limits. With m = 1000 and no equalities the limits are both 50000;
    // with e = 600 they are 2 * 50000 = 100000 and about 50000 * 3.6 = 180000.
    if (n >= (std::floor(2.0 * e / m) + 1) * std::max(20000.0, 50 * m) &&
        n >= 50 * m * std::pow(e + 1.0, 0.2)) {
      return 1;
    }
  }
  // A result of 8 from spxdistinctvals means more than seven different nonzero right-hand sides.
  // Mode 2 also needs more than one thread, and it is reached only when the tests for mode 1 have
  // not returned.
  if (n > std::max(60000.0, 25 * m) && threadcount(env) > 1 && spxdistinctvals(w->m, d->rhs) == 8) {
    return 2;
  }
  return 0;
}

// Refactorization interval from ZELV_PAR_LUINTERVAL or the row count and NumericFocus.
int32_t luintervalof(ZLVenv *env, int32_t m, int algo) {
  // A nonzero parameter is taken as it is, without the lower and upper limits applied below.
  if (env->par[P_ZELV_PAR_LUINTERVAL].i != 0) return env->par[P_ZELV_PAR_LUINTERVAL].i;
  const int32_t focus = env->par[P_NumericFocus].i;
  double F = focus;
  if (algo == 2) F = focus == 0 ? 1.0 : focus + 0.5;
  // The exponent shrinks as F grows, giving shorter intervals. For m = 10000 and focus 0, algo 1
  // gives 10000^0.7, truncated to 630, while algo 2 uses F = 1 and gets 10000^0.6, truncated to
  // 251. Focus 3 with algo 1 gives 39. Results under 20 are raised to 20.
  const double v = std::trunc(std::pow(static_cast<double>(m), 0.7 - 0.1 * F));
  if (v < 20) return 20;
  if (focus == 1) return static_cast<int32_t>(std::min(v, 1000.0));
  if (focus >= 2) return static_cast<int32_t>(std::min(v, 100.0));
  return static_cast<int32_t>(std::min(v, 2e9));
}

// Objective analysis of the n column costs.
void analyseobjective(spxwork *w) {
  w->objnnz = 0;
  // This start value remains when there is no nonzero cost, so a reader should look at objnnz
  // first.
  w->objminabs = 1e100;
  w->objnzcol = -1;
  bool allequal = w->n > 0;
  for (int32_t j = 0; j < w->n; j++) {
    const double c = w->cost[j];
    if (c != 0) {
      w->objnnz++;
      w->objminabs = std::min(w->objminabs, std::fabs(c));
      // The first nonzero stores its index and the next one resets it to -1. Costs (0, 5, 0) end
      // with 1, and (3, 0, 3) ends with -1.
      w->objnzcol = w->objnnz == 1 ? j : -1;
    }
    // A zero cost rules out the all-equal case even when each cost is zero, so -2 below implies a
    // common nonzero cost.
    if (c == 0 || c != w->cost[0]) allequal = false;
  }
  if (w->objnnz != 1) w->objnzcol = -1;
  // With a single column the index 0 stored above is kept, hence the test for n > 1. Costs (3, 3,
  // 3) end with -2.
  if (allequal && w->n > 1) w->objnzcol = -2;
}

// Parameter copies and counters of every build (new and existing work areas).
void copysettings(spxwork *w, ZLVmodel *model, ZLVenv *env, const mdldata *d, int algo,
                  bool existing) {
  const parslot *par = env->par;
  w->dispinterval = par[P_DisplayInterval].i;
  if (existing) w->lastlogtime = -1.0;
  w->lastlogiter = -1.0;
  w->allocs = par[P_ZELV_PAR_SIMPLEXALLOCS].i;
  w->switchcount = par[P_ZELV_PAR_PRIMDUALSWITCH].i;
  w->ovfrestarts = 0;
  w->shiftcountdown = 1000;
  // A perturbation value of zero replaces the iteration setting by -1.
  w->perturbiter = par[P_PerturbValue].d != 0 ? par[P_ZELV_PAR_PERTURBITER].i : -1;
  w->infbound = par[P_ZELV_PAR_INFBOUND].d;
  w->feastol = par[P_FeasibilityTol].d;
  w->opttol = par[P_OptimalityTol].d;
  w->pivottol = par[P_ZELV_PAR_PIVOTTOL].d;
  w->bigtol = par[P_ZELV_PAR_BIGTOL].d;
  w->zerotol = par[P_ZELV_PAR_ZERO].d;
  // The drop tolerance is not a parameter of its own; it starts equal to the zero tolerance.
  w->vecdroptol = w->zerotol;
  w->markowitztol = par[P_MarkowitzTol].d;
  const double fixpar = par[P_ZELV_PAR_FIXTOL].d;
  // The result lies between 0 and the feasibility tolerance: a setting of -1 gives 0, and 1e-3
  // with a feasibility tolerance of 1e-6 gives 1e-6.
  w->fixtol = fixpar < 0 ? 0.0 : std::min(fixpar, par[P_FeasibilityTol].d);
  // For such a model the user's cutoff is replaced by 1e100, a value so large that it acts as
  // none, and exactnorm is switched off further down.
  const bool aggregated = model->derived1 != nullptr && model->derived2 == nullptr;
  w->cutoff = aggregated ? 1e100 : par[P_Cutoff].d;
  w->cutoffmax = std::max(w->cutoff, env->internaldbl);
  w->pricing = par[P_SimplexPricing].i;
  w->pwratio = par[P_ZELV_PAR_SIMPLEXPWRATIO].i;
  w->logflag = par[P_OutputFlag].i;
  w->rootlog = env->rootlogmark;
  w->iterlimit = par[P_IterationLimit].d;
  w->algo = algo;
  w->dualmode = algo == 0 ? 0 : 1;
  w->endfac = par[P_ZELV_PAR_SIMPLEXENDFAC].i;
  w->nondegenflip = par[P_ZELV_PAR_NONDEGENFLIP].i;
  w->warmbasis = par[P_ZELV_PAR_WARMBASIS].i;
  w->normtaken = 0;
  w->exactnorm = par[P_ZELV_PAR_EXACTNORM].i;
  // A positive setting survives only with algo 1 or -1, pricing -1 or 1, and a model that is not
  // aggregated. Zero and negative settings pass through unchanged.
  if (w->exactnorm > 0 && ((algo != 1 && algo != -1) ||
                           (w->pricing != -1 && w->pricing != 1) || aggregated)) {
    w->exactnorm = 0;
  }
  const int32_t blk = par[P_ZELV_PAR_LU2X2BLOCK].i;
  // 1 maps to the always mode, 0 to -1, and each other setting to 0.
  w->lu2x2mode = blk == 1 ? LU_2X2ALWAYS : (blk == 0 ? -1 : 0);
  w->tempfixlimit = par[P_ZELV_PAR_STMPFIXES].i;

  // Reduced-cost fixing of an existing work area.
  if (existing && w->rcfixstate != 0) {
    const int32_t rcfix = par[P_ZELV_PAR_RCFIX].i;
    // Once the state is 0, the enclosing test keeps later calls on this work area from turning the
    // fixing on again, so the two arrays can be released here.
    if (rcfix < 2) {
      w->rcfixstate = 0;
      envfree(env, w->rcfixa);
      envfree(env, w->rcfixb);
      w->rcfixa = w->rcfixb = nullptr;
    } else {
      // Same coding as in buildnew: 3 becomes -2 and 2 becomes -1. The arrays are kept.
      w->rcfixstate = rcfix == 3 ? -2 : -1;
    }
  }

  // The decision reads the work area's m, n and startstate, so these must be set before
  // copysettings is called.
  w->siftmode = siftdecision(w, env, d, algo);

  // Perturbation.
  const double pv = par[P_PerturbValue].d;
  // perturb is the working value and may be enlarged below or in buildnew, while perturbvalue
  // keeps the parameter as given.
  w->perturb = pv;
  if (d->state == 2) {
    w->datakind2 = 1;
  } else if (d->state == 1 && algo == 1 && pv <= 2e-4) {
    // With a parameter of 2e-4, 5000 rows give 0.002 and 20000 rows give 0.005.
    w->perturb = pv * (w->m <= 10000 ? 10.0 : 25.0);
  }
  w->perturbvalue = pv;
  w->costscale = 1.0;

  // Counters.
  w->sdispinterval = par[P_ZELV_PAR_SDISPINTERVAL].i;
  // The last display is placed one full interval before iteration 0; an interval of 5 gives -5.
  w->sdisplast = w->sdispinterval == 0 ? -100.0 : -w->sdispinterval;
  w->tiny = 1e-13;
  w->objvalid = 0;
  w->objjump = 0;
  w->nsuperbasic = 0;
  w->refactors = 0;
  w->shiftstate = 0;
  w->degenpivots = w->shifttestdegen = w->negdjpivots = 0;
  w->iters = w->sdispiters = w->shifttestiter = w->cutoffiter = 0;
  w->recompute = 0;
  w->objbound = -1e100;
  w->phase1 = -1;
  w->status = SPX_RUNNING;
  w->badvar = -1;
  w->unbdvar = -1;
  w->chkbounds = 1;
}

// Owned arrays, scaling, row-wise matrix and factor of a new work area (steps after the views).
int buildnew(spxwork *w, ZLVmodel *model, ZLVenv *env, mdldata *d, int algo, workctr *wc) {
  const parslot *par = env->par;
  const int32_t m = d->numconstrs, n = d->numvars;
  const int64_t nm = static_cast<int64_t>(n) + m;
  spxalloc A{env};

  // Set before the first allocation, because mdlfreelpwork releases the owned arrays only when
  // this is nonzero, and a failed build depends on that.
  w->ownsarrays = 1;
  w->model = model;
  w->m = m;
  w->n = n;
  w->objsense = d->objsense;
  // From here to rowsense the fields point into the model data. They are not copies, and
  // mdlfreelpwork does not release them.
  w->cost = d->obj;
  w->rhs = d->rhs;
  w->lb = d->lb;
  w->ub = d->ub;
  w->colbeg = d->vbeg;
  w->colcnt = d->vlen;
  w->colind = d->vind;
  w->colval = d->vval;
  w->rowsense = d->sense;
  w->nnz = 0;
  for (int32_t j = 0; j < n; j++) w->nnz += d->vlen[j];
  // Needs cost and n from the lines above, and must precede the perturbation test below, which
  // reads objnnz and objnzcol.
  analyseobjective(w);

  // A single dense objective column favours a larger perturbation.
  const double pv = par[P_PerturbValue].d;
  // Requiring perturb to be still 2e-4 leaves alone a value that copysettings has already
  // enlarged.
  if (algo == 1 && w->iterbase == 0 && pv == 2e-4 && w->perturb == 2e-4 && w->objnnz == 1 &&
      w->objnzcol >= 0 && d->vlen[w->objnzcol] > 1000) {
    w->perturb = 0.005;
  }

  w->request = 1;
  w->normstate = 0;
  // For m = 10000 this is 10000^0.45, truncated to 63.
  w->sqrtish = static_cast<int32_t>(std::pow(static_cast<double>(m), 0.45));
  w->ntmpfix = 0;
  A.get(w->tmpfixlist, w->tempfixlimit, true);

  w->border = 0;  // the model data keeps no column groups that would form a block
  // Starts above n, so a count of columns will always compare as smaller.
  w->intfracbest = n + 1;
  w->intfrac = -1;
  w->intfraciter = -1.0;
  w->intbasis = std::max(0, par[P_ZELV_PAR_INTBASIS].i);
  if (w->intbasis > 0) {
    w->vtype = d->vtype;
    if (w->intbasis >= 3) A.get(w->intbasisarr, nm, true);
    if (d->numpwlobjvars == 0 && w->vtype != nullptr) {
      const int32_t rcfix = par[P_ZELV_PAR_RCFIX].i;
      w->rcfixstate = rcfix == 2 ? -1 : (rcfix == 3 ? -2 : 0);
      if (w->rcfixstate != 0) {
        A.get(w->rcfixa, n, true);
        A.get(w->rcfixb, n, true);
      }
    }
  }
  w->firstcutrow = 2000000000;  // the model data names no cut rows

  A.get(w->rejectlist, m, true);
  A.get(w->vstat, nm, true);
  A.get(w->vstatsave, nm, true);
  A.get(w->varflag, nm, true);
  // The extra place means that a model without rows still gets a real array, whereas rejectlist,
  // sized by m alone, is then null.
  A.get(w->rowflag, m + 1, true);
  A.get(w->sblist, nm, true);
  A.get(w->basishead2, m + 1, true);
  A.get(w->markvec, m + 1, true);
  // One test covers each request made through A so far, including the temporary fixing list and
  // the integer arrays. The caller releases what was obtained.
  if (A.failed) return ZLV_ERROR_OUT_OF_MEMORY;

  w->luinterval = luintervalof(env, m, algo);
  // The same test set work->quad in spxbuildwork, so the vectors match the width that
  // lusizefactorsel picks later.
  int rc = par[P_Quad].i == 1 ? spxvecsext(w) : spxvecsdbl(w);
  if (rc != 0) return rc;

  w->objcon = d->objcon;
  w->shiftobj = 0;
  // A KKT system carries the bounds of its slacks (the reduced costs and the row slacks).
  // An inequality whose right-hand side is at or beyond the infinite bound (the model data keeps
  // every inequality as '<') is a free row, as presolve reads it: its slack is free.
  for (int32_t i = 0; i < m && !qpxiskkt(d); i++) {
    const bool freerow = d->sense[i] != '=' && d->rhs[i] >= w->infbound;
    // The slack ranges are [0, 0] for an equality, [0, infbound] for an ordinary inequality and
    // [-infbound, infbound] for a free row. The writes go through the views into the model data,
    // whose lb, ub and cost arrays must therefore have n + m places.
    w->lb[n + i] = freerow ? -w->infbound : 0.0;
    w->ub[n + i] = d->sense[i] == '=' ? 0.0 : w->infbound;
    w->cost[n + i] = 0.0;
  }

  // Scaling: the derived LP data carries its own.
  w->objscale = 1.0;
  // Scaling is computed only when a scale vector is missing, so data that already carries both
  // vectors is not scaled a second time.
  if (model->derived2 == nullptr && (d->rowscale == nullptr || d->colscale == nullptr)) {
    workadd(wc, 2.0 * static_cast<double>(w->nnz) * wc->rate);
    rc = sclscalemodel(model, par[P_ScaleFlag].i);
    if (rc != 0) return rc;
  }
  // Tested again because the call above may have supplied the vectors. If they are still missing,
  // and there is no derived2, objscale stays 1.
  if (d->rowscale != nullptr && d->colscale != nullptr) {
    w->rowscale = d->rowscale;
    w->colscale = d->colscale;
    w->objscale = d->objscale;
  } else if (model->derived2 != nullptr) {
    w->objscale = model->derived2->objscale;
  }
  // Scaling may have stored columns negated and reallocated nothing; the views stay valid.

  if (model->derived2 == nullptr) {
    // Runs after the scaling, which may change stored column values; a row-wise matrix taken
    // earlier would not agree with the columns.
    rc = spxrowkeepbuild(w, wc);
    if (rc != 0) return rc;
  }

  rc = lusizefactorsel(w);
  if (rc != 0) return rc;
  return 0;
}

}  // namespace

// Counts the different nonzero values, comparing exactly and stopping early: 0 to 7 is the true
// count, and 8 means more than seven. The values (0, 3, 3, 5, 3) give 2.
int32_t spxdistinctvals(int32_t count, const double *values) {
  double stored[7];
  int32_t k = 0;
  int32_t t = 0;
  while (t < count && values[t] == 0) t++;
  if (t == count) return 0;
  stored[k++] = values[t];
  double last = values[t];
  for (t++; t < count; t++) {
    const double v = values[t];
    // Zeros are not counted, and a repeat of the previous value skips the search, which keeps long
    // runs cheap.
    if (v == 0 || v == last) continue;
    last = v;
    bool found = false;
    for (int32_t s = 0; s < k && !found; s++) found = stored[s] == v;
    if (found) continue;
    // The eighth different value ends the scan before it is stored, so seven places are enough.
    if (k == 7) return 8;
    stored[k++] = v;
  }
  return k;
}

// Replaces both candidate arrays; their old contents are not carried over.
int spxsbcandalloc(ZLVenv *env, spxwork *work, int32_t count) {
  envfree(env, work->sbcand);
  envfree(env, work->sbcandval);
  work->sbcand = static_cast<int32_t *>(envmalloc(env, count * sizeof(int32_t)));
  work->sbcandval = static_cast<double *>(envmalloc(env, count * sizeof(double)));
  if (work->sbcand != nullptr && work->sbcandval != nullptr) return 0;
  // If either request failed, the other array is given back, so callers find both arrays or
  // neither. The candidate count is zeroed as well, so that no count refers to null arrays.
  envfree(env, work->sbcand);
  envfree(env, work->sbcandval);
  work->sbcand = nullptr;
  work->sbcandval = nullptr;
  work->nsuperbasic = 0;
  return ZLV_ERROR_OUT_OF_MEMORY;
}

void lpstatadd(lpstatrec *rec, double v) {
  // The first value sets all the fields, so the record needs only a zero count beforehand.
  if (rec->count == 0) {
    rec->min = rec->max = rec->sum = rec->last = v;
    rec->count = 1;
    return;
  }
  if (v < rec->min) {
    // One value cannot be below min and above max at once, so the second test is needed only when
    // the first fails. Adding 4, 2 and 7 gives min 2, max 7, sum 13 and last 7.
    rec->min = v;
  } else if (v > rec->max) {
    rec->max = v;
  }
  rec->sum += v;
  rec->count++;
  rec->last = v;
}

// These two wrappers make the file-local template callable from other files, one per width.
int spxvecsdbl(spxwork *work) { return spxvecs<double>(work); }
int spxvecsext(spxwork *work) { return spxvecs<long double>(work); }

// An existing work area only has its width checked and its settings and counters reloaded. A new
// one is allocated, given the same settings, completed by buildnew and attached to the model last.
int spxbuildwork(ZLVmodel *model, int algo, workctr *wc) {
  mdldata *d = mdlsolvedata(model);
  ZLVenv *env = model->env;
  if (d == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (env->cb != nullptr) env->cb->solvemodel = model;

  spxwork *w = model->lpwork;
  const bool existing = w != nullptr;
  const int32_t quadpar = env->par[P_Quad].i;
  if (existing) {
    // Parameter 1 asks for extended width and 0 for double; other settings keep the width the work
    // area already has.
    int rc = spxsetwidth(w, quadpar == 1 ? 1 : (quadpar == 0 ? 0 : w->quad));
    if (rc != 0) return rc;
  } else {
    // Zeroed memory matters: pointers that a failed build never reached are null when
    // mdlfreelpwork walks over them.
    w = static_cast<spxwork *>(envcalloc(env, 1, sizeof(spxwork)));
    if (w == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    w->env = env;
    w->quad = quadpar == 1 ? 1 : 0;
    // Set here as well as in buildnew, because copysettings runs first and uses the sizes for the
    // sifting and perturbation choices.
    w->m = d->numconstrs;
    w->n = d->numvars;
    w->leaverow = -1;
    w->entervar = -1;
    w->unbdvar = -1;
    w->cyclevar = -1;
    w->forcedleft = 0;
    w->wflags = 0;
    w->slackstart = 1;  // vstat holds no basis yet: the first start builds the slack basis
  }

  // A solve handed over by the network simplex continues its log and iteration count.
  mdllpinfo *lp = model->lpinfo;
  if (lp != nullptr && lp->carryover != 0) {
    w->lastlogtime = model->runtime;
    w->iterbase = std::trunc(lp->itercount);
    w->loghead = lp->loghead;
    // Clearing the mark makes the handover count once; the next build starts again from iteration
    // base 0.
    lp->carryover = 0;
  } else {
    w->lastlogtime = 0;
    w->iterbase = 0;
  }
  // Must come before copysettings, which overwrites opttol. At this point opttol still holds the
  // previous solve's value, so the flag is dropped when the tolerance is tightened, say from 1e-6
  // to 1e-9, and kept when it is loosened.
  if (w->opttol > env->par[P_OptimalityTol].d) w->wflags &= ~SPX_WDJFRESH;

  copysettings(w, model, env, d, algo, existing);
  workadd(wc, 50.0 * wc->rate);
  // The views, owned arrays, scaling and factor of an existing work area are reused as they stand.
  if (existing) return 0;

  int rc = buildnew(w, model, env, d, algo, wc);
  if (rc != 0) {
    // The unfinished work area is known only to the local pointer, so model->lpwork stays null
    // after a failure.
    mdlfreelpwork(&w);
    return rc;
  }
  // Attached before spxbadbounds, which receives the model and not the work area.
  model->lpwork = w;
  spxbadbounds(model);
  workadd(wc, 3.0 * (static_cast<double>(w->n) + w->m) * wc->rate);
  return 0;
}

// The slot ends up null, so this and the two functions below may be called repeatedly or when no
// record exists.
void mdlfreelpwkprice(spxwork *work) {
  freerec(work->env, &work->dualrec, dualarrays);
}
void mdlfreelpwknorms(spxwork *work) {
  freerec(work->env, &work->primalrec, primalarrays);
}
void mdlfreelpwkqp(spxwork *work) {
  freerec(work->env, &work->qprec, qparrays);
}
// Releases the factors of both widths, since either may be present.
void mdlfreelpwklu(spxwork *work) {
  lufreefactor(work->env, &work->factor);
  lufreefactor(work->env, &work->factorext);
}

void mdlfreelpwork(spxwork **workP) {
  if (workP == nullptr || *workP == nullptr) return;
  spxwork *work = *workP;
  *workP = nullptr;
  // Read out first because the releases below need it up to the last one, which frees the work
  // area itself.
  ZLVenv *env = work->env;
  pwlsegfree(work);
  mdlfreelpwklu(work);
  spxrowcopyfree(env, &work->rowcopy);
  envfree(env, work->signmark);
  envfree(env, work->basishead2);  // swapped with the factor's header on renumbering
  // With ownsarrays at 0, only the items released above and the work area itself are freed here.
  if (work->ownsarrays != 0) {
    // Work areas assembled by hand (strong branching, tests) keep their arrays themselves.
    mdlfreelpwkprice(work);
    mdlfreelpwknorms(work);
    mdlfreelpwkqp(work);
    freewidth(env, &work->vd);
    freewidth(env, &work->vx);
    for (void *p :
         {static_cast<void *>(work->vstat),        static_cast<void *>(work->vstatsave),
          static_cast<void *>(work->startx),       static_cast<void *>(work->rowbeg),
          static_cast<void *>(work->rowcnt),       static_cast<void *>(work->rowind),
          static_cast<void *>(work->rowval),       static_cast<void *>(work->rejectlist),
          static_cast<void *>(work->rowflag),      static_cast<void *>(work->sblist),
          static_cast<void *>(work->varflag),   static_cast<void *>(work->sbcand),
          static_cast<void *>(work->sbcandval),    static_cast<void *>(work->tmpfixlist),
          static_cast<void *>(work->dualstartmap), static_cast<void *>(work->intbasisarr),
          static_cast<void *>(work->rcfixa),       static_cast<void *>(work->rcfixb),
          static_cast<void *>(work->adaptflags),   static_cast<void *>(work->markvec),
          static_cast<void *>(work->shiftvars),    static_cast<void *>(work->shiftvals)}) {
      envfree(env, p);
    }
    spxintwatchfree(work);
    void *block = work->extrablocks;
    while (block != nullptr) {
      // Each block keeps the address of the next one in its first bytes, so the link has to be
      // read before the block is freed.
      void *next = *static_cast<void **>(block);
      envfree(env, block);
      block = next;
    }
  }
  envfree(env, work);
}

void spxcolsignchanged(spxwork *work, int32_t j) {
  // Slack indices, from n upwards, are ignored along with negative ones.
  if (work == nullptr || j < 0 || j >= work->n) return;
  work->snaphot = 0;  // reduced costs and perhaps the factor no longer hold the column's sign
  work->rowserial = 0;
  // The row-wise copy, when present, is updated in place: for each row the column touches, its
  // entry is searched and negated.
  if (work->rowbeg != nullptr && work->rowval != nullptr) {
    for (int64_t t = work->colbeg[j]; t < work->colbeg[j] + work->colcnt[j]; ++t) {
      const int32_t i = work->colind[t];
      const int64_t b = work->rowbeg[i], e = b + work->rowcnt[i];
      for (int64_t s = b; s < e; ++s) {
        if (work->rowind[s] == j) {
          work->rowval[s] = -work->rowval[s];
          break;
        }
      }
    }
  }
  if (work->vstat != nullptr) {
    // Negating a column mirrors its range, so the bound it rests on changes sides. A column at the
    // lower bound of [0, 5] now rests at the upper bound of [-5, 0].
    int32_t &st = work->vstat[j];
    if (st == VSTAT_LOWER) {
      st = VSTAT_UPPER;
    } else if (st == VSTAT_UPPER) {
      st = VSTAT_LOWER;
    }
    // The bounds are the column's new ones: a status at an infinite bound moves to the other.
    const double inf = work->infbound;
    // The order of the two tests matters: an upper status with no finite upper bound first becomes
    // lower, and the next line then checks the lower bound, ending in free when neither bound is
    // finite.
    if (st == VSTAT_UPPER && !(work->ub[j] < inf)) st = VSTAT_LOWER;
    if (st == VSTAT_LOWER && !(work->lb[j] > -inf)) st = work->ub[j] < inf ? VSTAT_UPPER : VSTAT_FREE;
  }
  // A basic column's sign is part of the basis matrix: the factor no longer describes it.
  if (work->vstat != nullptr && work->vstat[j] >= 0) work->factorfresh = 0;
  // Done for basic and nonbasic columns alike.
  spxrowcopyreset(work->rowcopy);
}

int luallocfactor(spxwork *work) {
  // Only the current width's factor is replaced; a factor of the other width is left in place.
  if (work->quad == 0) {
    lufreefactor(work->env, &work->factor);
    work->factor =
        static_cast<lufactor<double> *>(envcalloc(work->env, 1, sizeof(lufactor<double>)));
    return work->factor == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  }
  lufreefactor(work->env, &work->factorext);
  work->factorext =
      static_cast<lufactor<long double> *>(envcalloc(work->env, 1, sizeof(lufactor<long double>)));
  return work->factorext == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

int spxallocdualrec(spxwork *work) {
  // slot is a reference to the work area's field, so the assignments and releases below act on the
  // work area directly.
  spxdualrec *&slot = work->dualrec;  // one record for both widths: its arrays are double
  freerec(work->env, &slot, dualarrays);
  slot = static_cast<spxdualrec *>(envcalloc(work->env, 1, sizeof(spxdualrec)));
  if (slot == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Two places per column and one per row, computed in 64 bits.
  const int64_t count = 2 * static_cast<int64_t>(work->n) + work->m;
  if (count > 0) {
    slot->ratiocand = static_cast<int32_t *>(envcalloc(work->env, count, sizeof(int32_t)));
    if (slot->ratiocand == nullptr) {
      // Also nulls the work area's field, so a failure leaves no half-built record behind.
      freerec(work->env, &slot, dualarrays);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  return 0;
}

int spxallocprimalrec(spxwork *work) {
  spxprimalrec *&slot = work->primalrec;
  freerec(work->env, &slot, primalarrays);
  // The record starts zeroed, with null array pointers, and no arrays are allocated here.
  slot = static_cast<spxprimalrec *>(envcalloc(work->env, 1, sizeof(spxprimalrec)));
  return slot == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

int spxallocqprec(spxwork *work) {
  spxqprec *&slot = work->qprec;
  freerec(work->env, &slot, qparrays);
  slot = static_cast<spxqprec *>(envcalloc(work->env, 1, sizeof(spxqprec)));
  return slot == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

int lusizefactorsel(spxwork *work) {
  return work->quad != 0 ? lusizefactor<long double>(work) : lusizefactor<double>(work);
}

bool spxrefactorquit(spxwork *work) {
  // With the parameter set, the answer is true as soon as one iteration has been made, whatever
  // the factor's state.
  if (work->env != nullptr && work->env->par[P_ZELV_PAR_REFACTORQUIT].i != 0 && work->iters > 0)
    return true;
  // A missing factor counts as state 0 and therefore does not ask to quit; only state 2 of the
  // current width's factor does.
  int32_t state = work->quad != 0 ? (work->factorext ? work->factorext->arraystate : 0)
                                       : (work->factor ? work->factor->arraystate : 0);
  return state == 2;
}


}  // namespace zelvon
