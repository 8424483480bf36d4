// Width changes of the simplex work area, numerical recovery, objective rescaling, the bounds
// check, and the factor readers of the dispatch layer.
#include "lp/dual/spxprecision.h"

#include <algorithm>
#include <cmath>

#include "env/attrs/attrresults.h"
#include "env/params/params.h"
#include "lp/factor/lusolve.h"
#include "lp/dual/spxmodel.h"
#include "lp/pwl/pwlseg.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The factor the readers look at: the double one when present, else the extended one.
template <typename F>
auto readfactor(const spxwork *work, F &&read, int32_t none) -> int32_t {
  // The callable is instantiated for both factor record types, so a field it reads must exist in
  // each. A null work area counts as holding no factor.
  if (work == nullptr) return none;
  if (work->factor != nullptr) return read(work->factor);
  if (work->factorext != nullptr) return read(work->factorext);
  return none;
}

// Per-pass state reset after a recovery.
void resetpass(spxwork *w) {
  w->tiny = 1e-13;
  w->objvalid = 0;
  w->nsuperbasic = 0;
  w->shiftstate = 0;
  w->degenpivots = w->shifttestdegen = w->negdjpivots = 0;
  // Folded in before iters is cleared, so iterbase + iters keeps the total over passes.
  // spxnumrecover relies on that sum to tell a solve that has not iterated yet.
  w->iterbase += w->iters;
  w->iters = 0;
  w->shifttestiter = w->cutoffiter = 0;
  w->phase1 = -1;
  w->status = SPX_RUNNING;
  w->badvar = -1;
  w->unbdvar = -1;
  w->recompute = 0;
  w->pivotflag = 0;
  w->refactors = 0;
  spxrowcopyreset(w->rowcopy);
}

}  // namespace

int spxsetwidth(spxwork *work, int32_t quad) {
  if (quad == work->quad) return 0;
  work->quad = quad;
  int rc = quad == 1 ? spxvecsext(work) : spxvecsdbl(work);
  if (rc != 0) return rc;
  // The old factor belongs to the other width, so it is dropped before the factor for the new
  // width is sized.
  mdlfreelpwklu(work);
  rc = lusizefactorsel(work);
  if (rc != 0) return rc;
  logmsg(work->env, quad == 1 ? "Switch to quad precision\n" : "Switch to double precision\n");
  return 0;
}

// Moves a running solve to extended precision. Of the double reduced costs, only the first
// forcedleft entries listed in dualstartmap are carried over. kept is owned here from the detach
// on and is freed on both exits.
int spxtoquad(spxwork *work, workctr *wc) {
  ZLVenv *env = work->env;
  double *kept = work->vd.dj;  // detached, so that the width change does not free it
  work->vd.dj = nullptr;
  work->wflags &= ~(SPX_WBASICSOL | SPX_WDJFRESH);
  spxcostrescale(work);
  logmsg(env, "Warning: switch to quad precision\n");
  work->quad = 1;
  int rc = spxvecsext(work);
  if (rc == 0) {
    mdlfreelpwklu(work);
    rc = lusizefactorsel(work);
  }
  if (rc != 0) {
    envfree(env, kept);
    return rc;
  }
  work->slackstart = 0;
  work->status = SPX_RUNNING;
  int32_t savedid = 0;
  double savedfactor = 0;
  workphasepush(wc, 3, &savedid, &savedfactor, workalgfactor(env, 3, work->n, work->m, work->nnz));
  if (kept != nullptr && work->dualstartmap != nullptr) {
    for (int32_t k = 0; k < work->forcedleft; k++) {
      const int32_t v = work->dualstartmap[k];
      work->vx.dj[v] = static_cast<long double>(kept[v]);
    }
  }
  envfree(env, kept);
  return 0;
}

// Shrinks all costs by a power of two when the largest cost of a basic column (vstat >= 0) exceeds
// 1e8. Returns 1 if it scaled, else 0, also when the work area has no scale factors.
int spxcostrescale(spxwork *work) {
  if (work->colscale == nullptr || work->rowscale == nullptr) return 0;
  double c = 0;
  for (int32_t j = 0; j < work->n; j++) {
    if (work->vstat[j] >= 0) c = std::max(c, std::fabs(work->cost[j]));
  }
  if (c <= 1e8) return 0;
  // Brings the largest basic cost into [5e6, 1e7): for c = 1e9, c * 2e-7 is 200, ilogb gives 7 and
  // a = 1/128, so c becomes 7812500. A power of two changes only the exponents, so the costs gain
  // no round-off.
  const double a = std::ldexp(1.0, -std::ilogb(c * 2e-7));
  for (int32_t j = 0; j < work->n; j++) work->cost[j] *= a;
  work->objscale *= a;
  // The model data records the same factor, since spxnested::rescale loads the work area's
  // objscale from there.
  if (work->model != nullptr) {
    mdldata *d = mdlsolvedata(work->model);
    if (d != nullptr) d->objscale *= a;
  }
  return 1;
}

// Prepares another pass after numerical trouble: picks the remedy and the algorithm, chooses the
// starting basis, then clears the pass state. A null algo is allowed; the choice is then not
// reported.
int spxnumrecover(spxwork *work, int *algo, workctr *wc) {
  ZLVenv *env = work->env;
  int a = algo != nullptr ? *algo : -1;
  if (work->exactnorm > 0) work->exactnorm = 0;
  work->normtaken = 0;
  bool skip = false;
  if (work->iterbase + work->iters == 0) {
    if (work->warmbasis == 1) return LU_SINGULARSTART1;
    if (work->warmbasis == 2) {
      work->slackstart = 1;
      skip = true;
    }
  }
  // The call itself rescales, and a return of 1 is remedy enough for this round. Only when nothing
  // was scaled does the other algorithm or extended precision come into play.
  if (!skip && spxcostrescale(work) == 0) {
    if (work->savedkind >= SPX_SAVEDCALLER && work->opttol < 0.001 && work->feastol < 0.001) {
      a = work->savedalgo == 0 ? 1 : 0;
    } else if (work->quad == 0 && env->par[P_Quad].i == -1) {
      const int rc = spxtoquad(work, wc);
      if (rc != 0) return rc;
    }
  }
  // A count of exactly 3 starts from the slack basis with the caller's tolerances instead of the
  // saved basis. It must follow spxtoquad, which clears slackstart.
  if (work->recoveries == 3) {
    work->slackstart = 1;
    work->perturb = work->perturbvalue = env->par[P_PerturbValue].d;
    work->feastol = env->par[P_FeasibilityTol].d;
    work->opttol = env->par[P_OptimalityTol].d;
  } else if (work->iters > 0 && work->savedkind > 0) {
    work->slackstart = 0;
    const int32_t nm = work->n + work->m;
    for (int32_t j = 0; j < nm; j++) work->vstat[j] = work->vstatsave[j];
    pwlsegrestore(work);
    if (work->savedkind == SPX_SAVEDFEAS) work->shiftstart = 1;
  }
  // A kind above SPX_SAVEDFEAS is dropped after this use and the algorithm chosen above stands. A
  // lower positive kind stays and brings back the algorithm saved with it.
  if (work->savedkind > SPX_SAVEDFEAS) {
    work->savedkind = SPX_SAVEDNONE;
  } else if (work->savedkind > 0) {
    a = work->savedalgo;
  }
  if (algo != nullptr) *algo = a;
  // Comes last because it zeroes iters, which the tests above read.
  resetpass(work);
  return 0;
}

// Stops at the first column with unusable bounds and returns the status set for it, or 0 when none
// is found.
int spxbadbounds(ZLVmodel *model) {
  spxwork *w = model->lpwork;
  w->chkbounds = 0;
  const double inf = w->infbound;
  for (int32_t j = 0; j < w->n; j++) {
    const double l = w->lb[j], u = w->ub[j];
    // Bounds crossed by no more than feastol pass: with feastol 1e-6, lower 1 and upper 1 - 1e-7
    // are accepted.
    const bool crossed = u - l < -w->feastol;
    if (!crossed && l < inf && u > -inf) continue;
    // An uncrossed column pushed to an infinite bound is unbounded only if its cost improves in
    // that direction, such as lower at +inf with cost -1. A zero cost gives infeasible.
    if (!crossed && ((l >= inf && w->cost[j] < 0) || (u <= -inf && w->cost[j] > 0))) {
      w->status = ZLV_UNBOUNDED;
    } else {
      w->status = ZLV_INFEASIBLE;
      w->objval = w->objsense * 1e100;
      w->objbound = w->objsense * 1e100;
    }
    w->badvar = j;
    const mdldata *d = mdlsolvedata(model);
    const char *name = d != nullptr && d->varname != nullptr ? d->varname[j] : nullptr;
    if (name != nullptr) {
      logmsg(w->env, "Warning: variable %s has bad bounds, lower = %g and upper = %g\n", name, l,
             u);
    } else {
      logmsg(w->env, "Warning: variable C%d has bad bounds, lower = %g and upper = %g\n", j, l, u);
    }
    mdlfreelpwkprice(w);
    mdlfreelpwknorms(w);
    if (model->lpinfo != nullptr) {
      model->lpinfo->itercount = 0;
      model->lpinfo->baritercount = 0;
      model->lpinfo->pdhgitercount = 0;
      model->runtime = 0;
      attrbindlpres(model);
    }
    return w->status;
  }
  return 0;
}

int32_t luupdatecount(const spxwork *work) {
  // The -1 for a missing factor fails the "> 0" test in spxnumerics, so no refactorization is
  // requested there.
  return readfactor(
      work, [](const auto *f) { return f->updcount; }, -1);
}

int32_t lustateword(const spxwork *work) {
  return readfactor(
      work, [](const auto *f) { return f->arraystate; }, 0);
}

int32_t luslackflag(const spxwork *work) {
  // The factor only decides whether there is an answer; the value comes from the work area's
  // slackstart.
  return readfactor(
      work, [work](const auto *) { return work->slackstart; }, -1);
}

}  // namespace zelvon
