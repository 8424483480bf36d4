// One solve of the NL barrier: builds the barrier problem and its evaluation, lays out the
// vectors, allocates the work area, computes the starting point, analyses the KKT system, runs
// the iteration loop and reports the last iterate or the best feasible one.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/baralloc.h"
#include "barrier/factor/barfactor.h"
#include "nonlinear/barrier/nlbar.h"
#include "nonlinear/expr/nlevalstate.h"
#include "runtime/logwriter.h"
#include "zelvon_c.h"

namespace zelvon {

// The slack, p and n blocks each have m entries, used or not, so a row number indexes them
// directly. For nx = 3 and m = 2, the primal offsets are x 0, s 3, p 5, n 7 with length 9, the
// dual offsets are y 0, zl 2, zu 5 with length 8, and the residual blocks start at 0, 3, 5, 7, 10,
// 13 and 15 with length 17.
void nlbarlayoutinit(const nlbarprob *prob, nlbarlayout *l) {
  const int64_t nx = prob->nx, m = prob->m;
  const int64_t nlo = prob->nlo, ntwo = prob->ntwo;
  l->plen = nx + 3 * m;
  l->px = 0;
  l->pxlo = 0;
  l->pxtwo = nlo;
  l->pxfree = nlo + ntwo;
  l->ps = nx;
  l->pp = nx + m;
  l->pn = nx + 2 * m;
  l->dlen = m + 2 * nx;
  l->dy = 0;
  l->dzl = m;
  l->dzu = m + nx;
  l->rlen = 4 * m + 3 * nx;
  l->rd = 0;
  l->rc = nx;
  l->rs = nx + m;
  l->rzl = nx + 2 * m;
  l->rzu = 2 * nx + 2 * m;
  l->rp = 3 * nx + 2 * m;
  l->rn = 3 * nx + 3 * m;
}

// The holder is set to null after the release, so a second call does nothing. An array added to
// worknew must be added to this list as well.
void nlbarworkfree(ZLVenv *env, nlbarwork **holder) {
  if (holder == nullptr || *holder == nullptr) return;
  nlbarwork *w = *holder;
  for (double *a : {w->cvec1,     w->cvec2,      w->jty,      w->primal, w->trial,  w->dual,
                    w->resid,     w->dprimal,    w->ddual,    w->corrp1, w->corrp2, w->corrd1,
                    w->corrd2,    w->bestprimal, w->bestdual, w->xref,   w->proxw,  w->proxgrad,
                    w->residcopy, w->crhs,       w->csol,     w->cres}) {
    envfree(env, a);
  }
  envfree(env, w);
  *holder = nullptr;
}

namespace {

int worknew(ZLVenv *env, const nlbarprob *prob, const nlbarlayout *l, nlbarwork **out) {
  *out = nullptr;
  auto *w = barcalloc<nlbarwork>(env, 1);
  if (w == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int64_t nx = prob->nx, nxm = int64_t{prob->nx} + prob->m;
  bool ok = true;
  // A failed request only clears ok and the remaining requests still run. So each pointer in the
  // record has been assigned by the time nlbarworkfree walks the list.
  auto get = [&](double *&a, int64_t n) {
    a = barcalloc<double>(env, n);
    if (n > 0 && a == nullptr) ok = false;
  };
  get(w->cvec1, nxm);
  get(w->cvec2, nxm);
  get(w->jty, nx);
  get(w->primal, l->plen);
  get(w->trial, l->plen);
  get(w->dual, l->dlen);
  get(w->resid, l->rlen);
  get(w->dprimal, l->plen);
  get(w->ddual, l->dlen);
  get(w->corrp1, l->plen);
  get(w->corrp2, l->plen);
  get(w->corrd1, l->dlen);
  get(w->corrd2, l->dlen);
  get(w->bestprimal, l->plen);
  get(w->bestdual, l->dlen);
  get(w->xref, nx);
  get(w->proxw, nx);
  get(w->proxgrad, nx);
  get(w->residcopy, l->rlen);
  get(w->crhs, nxm);
  get(w->csol, nxm);
  get(w->cres, nxm);
  if (!ok) {
    nlbarworkfree(env, &w);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // The value 1e100 means that no feasible point has been kept yet. nlbarmainplan tests bestobj
  // against it before it reports the best point.
  w->bestobj = 1e100;
  w->bestviol = 1e100;
  w->struggle = NLBAR_NOMARK;
  w->tolmark = NLBAR_NOMARK;
  *out = w;
  return 0;
}

}  // namespace

// Columns start at x0, and the slacks follow from the row values there, so the evaluation has to
// come before the slack loop. Entries without a bound or an inequality keep the zero of the
// initial fill.
void nlbarinitpoint(ZLVmodel *model, const nlbarprob *prob, nlbareval *eval, const nlbarlayout *l,
                    nlbarwork *, double *primal, double *dual, workctr *work) {
  std::fill(primal, primal + l->plen, 0.0);
  std::fill(dual, dual + l->dlen, 0.0);
  if (prob->nx > 0) std::memcpy(primal + l->px, prob->x0, sizeof(double) * prob->nx);
  nlbarevalcur(model, prob, primal, eval, work);
  const double push = model->env->par[P_NLBarStartPush].d;
  for (int32_t j = prob->neq; j < prob->m; ++j) {
    // The slack takes up the distance to the right-hand side but is never below the push. With b =
    // 5, a row value of 3 gives a slack of 2, while a row value of 7 gives the push and leaves the
    // row violated at the start.
    primal[l->ps + j] = std::max(prob->b[j] - eval->rowval[j], push);
    dual[l->dy + j] = 10.0;
  }
  for (int32_t i = 0; i < prob->nlower; ++i) {
    dual[l->dzl + i] = 10.0;
    if (i >= prob->nlo) dual[l->dzu + i] = 10.0;
  }
  workcharge(work, 0.5 * static_cast<double>(l->plen + l->dlen));
}

// Phase 1 replaces the objective by the proximal term, so the last argument to nlbarlagderiv is
// 0.0 there and 1.0 otherwise. The proximal gradient is kept in the work area.
void nlbarevalderivs(ZLVmodel *model, const nlbarprob *prob, nlbarwork *w, const double *primal,
                     double *dual, nlbareval *eval, workctr *work) {
  if (w->phase == 1) {
    for (int32_t i = 0; i < prob->nx; ++i) {
      // The last nd columns are the defined ones and get no proximal pull: with nx = 5 and nd = 2,
      // only columns 0 to 2 have one. Indexing primal by i works because the x block starts at
      // offset 0.
      w->proxgrad[i] =
          i < prob->nx - prob->nd ? w->zeta * w->proxw[i] * (primal[i] - w->xref[i]) : 0.0;
    }
    nlbarlagderiv(model, prob, primal, dual, eval, work, 0.0);
  } else {
    nlbarlagderiv(model, prob, primal, dual, eval, work, 1.0);
  }
}

int nlbarmain(ZLVmodel *model, int *status, double *xout, double *slack, double *rowdual,
              double *redcost, int *itercount, double *objval, double *pres, double *dres,
              workctr *work) {
  // Without a plan no columns are treated as defined, so nd and the number of levels are zero
  // throughout.
  return nlbarmainplan(model, nullptr, status, xout, slack, rowdual, redcost, itercount, objval,
                       pres, dres, work);
}

// Errors travel in rc and the outcome of the solve in model->status. Each stage runs only if the
// ones before it succeeded, and control always reaches the restore and release block at the end,
// so no early return may be added in between.
int nlbarmainplan(ZLVmodel *model, const nlbarplan *plan, int *status, double *xout, double *slack,
                  double *rowdual, double *redcost, int *itercount, double *objval, double *pres,
                  double *dres, workctr *work) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  // Both parameters are changed in the shared environment during the solve and put back before
  // returning.
  const int savedkkt = env->par[P_ZELV_PAR_BARKKT].i;
  const int savedoutput = env->par[P_OutputFlag].i;
  workctr localwork;
  if (work == nullptr) {
    workctrinit(&localwork, 0);
    work = &localwork;
  }
  if (itercount != nullptr) *itercount = 0;
  if (objval != nullptr) *objval = 1e100;
  model->status = ZLV_LOADED;
  if (pres != nullptr && dres != nullptr) *pres = *dres = 1e100;

  // All holders start as null so that the release calls at the end can run whichever stage failed.
  nlevalstate *state = nullptr;
  nlbarsrc *src = nullptr;
  nlbarprob *prob = nullptr;
  nlbareval *eval = nullptr;
  nlbarlayout *layout = nullptr;
  nlbarwork *w = nullptr;
  nlbarkktrec *kkt = nullptr;
  double reportviol = 1e100;
  int rc = 0;
  if (d->numnlrows > 0) rc = nlevalnew(env, d->numvars, d->numnlrows, d->nlrows, 1, &state);
  if (rc == 0) rc = nlbarsrcnew(model, state, plan, &src);
  if (rc == 0) {
    rc = nlbarprobnew(env, src->ncols, src->nrows, src->ndefined, src->nlevels, src->jaccount,
                      src->hesscount, &prob);
  }
  if (rc == 0) rc = nlbarevalnew(env, src->ncols, src->nrows, src->jaccount, src->hesscount, &eval);
  if (rc == 0) {
    // The problem record only borrows the evaluation state. nlbarprobfree does not release it;
    // this function does.
    prob->nleval = state;
    rc = nlbarprobsetup(model, src, prob, eval, work);
  }
  // Set-up has copied the bounds, start values and plan data into prob, so the summary can go
  // before the larger allocations.
  nlbarsrcfree(env, &src);
  if (rc == 0) {
    layout = barcalloc<nlbarlayout>(env, 1);
    if (layout == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) {
    nlbarlayoutinit(prob, layout);
    rc = worknew(env, prob, layout, &w);
  }
  // Set-up can return 0 with a changed status. The solve is then skipped, and kkt stays null.
  if (rc == 0 && model->status == ZLV_LOADED) {
    for (auto &sw : w->watch) swinit(&sw, 0);
    // Time and work spent by the caller before this point count towards the total. A negative
    // start time means there is no earlier time to add.
    const double since = work->starttime >= 0 ? walltime() - work->starttime : 0.0;
    swaddtime(&w->watch[NLBW_TOTAL], since, work->work);
    bool crossed = false;
    // Only kept columns are tested. Bounds that cross by no more than the fixing tolerance made
    // the column fixed in nlbarprobsetup, so it is not in lb and ub.
    for (int32_t i = 0; i < prob->nx; ++i) crossed = crossed || prob->lb[i] > prob->ub[i];
    if (crossed) {
      model->status = ZLV_INFEASIBLE;
    } else {
      rc = nlbarkktrecnew(model, prob->nx, prob->m, prob->nd, 2 * (eval->jnz + eval->hnz), &kkt);
    }
  }
  if (rc == 0 && kkt != nullptr) {
    nlbarinitpoint(model, prob, eval, layout, w, w->primal, w->dual, work);
    swstart(&w->watch[NLBW_DERIV], &work->work, 0);
    // The Jacobian and Hessian values must exist before the fill, and the fill before the
    // analysis, which takes the matrix in kkt->vals.
    nlbarevalderivs(model, prob, w, w->primal, w->dual, eval, work);
    swstop(&w->watch[NLBW_DERIV], work);
    // The derivative evaluation may have changed the status, so it is tested again before the
    // costly analysis.
    if (model->status == ZLV_LOADED) {
      swstart(&w->watch[NLBW_FILL], &work->work, 0);
      nlbarkktfill(kkt, eval->jnz, eval->jrow, eval->jcol, eval->jval, eval->hnz, 0.0, eval->hrow,
                   eval->hcol, eval->hval, nullptr, work);
      swstop(&w->watch[NLBW_FILL], work);
      env->par[P_ZELV_PAR_BARKKT].i = 2;
      swstart(&w->watch[NLBW_ANALYSE], &work->work, 0);
      rc =
          barkktanalyze(kkt->factor, model, kkt->colstart, kkt->rowidx, kkt->diag, kkt->vals, work);
      swstop(&w->watch[NLBW_ANALYSE], work);
    }
    if (rc == 0 && model->status == ZLV_LOADED) {
      double fnnz = 0.0, fops = 0.0;
      int32_t threads = 0;
      barkktstats(kkt->factor, &fnnz, &fops, nullptr, nullptr, nullptr, nullptr, &threads);
      logmsg(env, "\nNL barrier statistics:\n");
      logmsg(env, "  Hessian NZ  : %.3e\n", static_cast<double>(eval->hnz));
      logmsg(env, "  Jacobian NZ : %.3e\n", static_cast<double>(eval->jnz));
      logmsg(env, "  Factor NZ   : %.3e\n", fnnz + prob->nx + prob->m);
      logmsg(env, "  Factor Ops  : %.3e\n", fops);
      logmsg(env, "  Threads     : %d\n", threads);
      rc = nlbariterate(model, prob, eval, layout, w, kkt, work);
    }
  }
  // nlbarprobnew sets nx to -1, and it becomes nonnegative only once nlbarprobsetup has classified
  // the columns.
  if (rc == 0 && w != nullptr && prob->nx >= 0) {
    // The reported point: the last iterate when it is the answer, else the best feasible one.
    const int st = model->status;
    const double feastol = env->par[P_FeasibilityTol].d;
    // An interrupted solve reports its last iterate only if that iterate is within the feasibility
    // tolerance; otherwise the stored best point is used.
    const bool current = st == ZLV_OPTIMAL || st == ZLV_LOCALLY_OPTIMAL ||
                         (st == ZLV_INTERRUPTED && feastol > w->violation);
    const double *primal = nullptr;
    const double *dual = nullptr;
    if (current && kkt != nullptr) {
      primal = w->primal;
      dual = w->dual;
      // Dividing by objscale undoes the scaling: a scaled value of 5 with objscale 0.01 is
      // reported as 500.
      if (objval != nullptr) *objval = eval->obj / prob->objscale;
      reportviol = w->violation;
      if (redcost != nullptr && pres != nullptr && dres != nullptr) {
        *pres = w->pres2;
        *dres = w->dres2;
      }
    } else if (w->bestobj < 1e100) {
      primal = w->bestprimal;
      dual = w->bestdual;
      if (objval != nullptr) *objval = w->bestobj / prob->objscale;
      reportviol = w->bestviol;
      if (redcost != nullptr && pres != nullptr && dres != nullptr) {
        *pres = w->bestpres2;
        *dres = w->bestdres2;
      }
      // A feasible point is at hand, so a verdict of local infeasibility or numerical trouble
      // becomes suboptimal. Other statuses stay as they are.
      if (st == ZLV_LOCALLY_INFEASIBLE || st == ZLV_NUMERIC) model->status = ZLV_SUBOPTIMAL;
    }
    if (primal != nullptr) {
      if (xout != nullptr) nlbarxout(prob, primal + layout->px, xout);
      // Slacks are written only if reduced costs are requested too, and an error from nlbardualout
      // becomes the return code.
      if (redcost != nullptr) {
        if (slack != nullptr) nlbarslackout(prob, primal + layout->ps, slack);
        rc = nlbardualout(model, prob, layout, eval, primal, dual, rowdual, redcost, work);
      }
    }
  }
  if (env->par[P_ZELV_PAR_NLPNOISE].i > 0) {
    // Output is forced on for this one line, so the saved flag must be restored after it, not
    // before.
    env->par[P_OutputFlag].i = 1;
    const double obj = objval != nullptr ? *objval : 1e100;
    logmsg(env, "NLbar: status %d, obj %.6e, iters %d, viol %.2e\n", model->status,
           (prob != nullptr ? prob->objsense : 1.0) * obj, w != nullptr ? w->iteration : 0,
           reportviol);
  }
  env->par[P_ZELV_PAR_BARKKT].i = savedkkt;
  env->par[P_OutputFlag].i = savedoutput;
  if (itercount != nullptr) *itercount = w != nullptr ? w->iteration : 0;
  if (status != nullptr) *status = model->status;
  nlbarkktrecfree(env, &kkt);
  nlbarworkfree(env, &w);
  envfree(env, layout);
  nlbarevalfree(env, &eval);
  nlbarprobfree(env, &prob);
  // The evaluation state goes last, after the problem record that points to it.
  nlevalfree(env, &state);
  return rc;
}

}  // namespace zelvon
