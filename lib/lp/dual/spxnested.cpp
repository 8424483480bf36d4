// The nested presolve-and-solve of a changed copy of the LP that the starts of the dual and the
// primal simplex run.
#include "lp/dual/spxnested.h"

#include "env/params/params.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "lp/driver/lpresult.h"
#include "lp/dual/spxsolve.h"
#include "lp/factor/lusolve.h"
#include "lp/factor/scaling.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "presolve/lp/prelp.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

spxnested::spxnested(ZLVmodel *model, workctr *wc) : model_(model), work_(model->lpwork), wc_(wc) {}

spxnested::~spxnested() {
  release();
  // An early exit leaves nothing unscaled; its own error has ended the start already.
  if (unscaled_) rescale();
}

bool spxnested::possible(const ZLVmodel *model) {
  const spxwork *w = model->lpwork;
  const mdldata *d = model->data;
  if (w == nullptr || d == nullptr || model->altdata != nullptr || model->derived1 != nullptr ||
      model->derived2 != nullptr || model->presolved != nullptr || model->pretrans != nullptr)
    return false;
  // The nested solve is a linear one.
  if (d->numqnzs > 0 || d->numqconstrs > 0 || d->numbilinear > 0 || d->numcones > 0) return false;
  // Piecewise-linear terms give the work area costs and bounds of its own.
  return w->cost == d->obj && w->lb == d->lb && w->ub == d->ub && w->rhs == d->rhs &&
         w->colval == d->vval && w->n == d->numvars && w->m == d->numconstrs;
}

void spxnested::unscale() {
  const mdldata *d = model_->data;
  scaled_ = d->rowscale != nullptr && d->colscale != nullptr;
  flipped_ = d->negcols == 1;
  if (!scaled_ && !flipped_) return;
  sclunscalemodel(model_, SCL_UNSCALESAVE);
  work_->colscale = nullptr;
  work_->rowscale = nullptr;
  work_->objscale = 1.0;
  unscaled_ = true;
}

int spxnested::rescale() {
  if (!unscaled_) return 0;
  unscaled_ = false;
  // The saved factors are adopted again, so the work area's row-wise matrix and row copy, built
  // on the scaled data, stay valid.
  const int rc = sclscalemodel(model_, scaled_ ? SCL_ONEPASS : SCL_NONE);
  if (rc != 0) return rc;
  const mdldata *d = model_->data;
  if (d->rowscale != nullptr && d->colscale != nullptr) {
    work_->rowscale = d->rowscale;
    work_->colscale = d->colscale;
    work_->objscale = d->objscale;
  }
  return 0;
}

int spxnested::presolve(int *status) {
  *status = 0;
  ZLVenv *env = model_->env;
  parsaver quiet(env);
  if (env->par[P_OutputFlag].i <= 2) {
    const int rc = quiet.setint(P_OutputFlag, -1);
    if (rc != 0) return rc;
  }
  mdldata *d = model_->data;
  const int32_t pwlvars = d->numpwlobjvars, pwlcols = d->npwlcols;
  d->numpwlobjvars = 0;
  d->npwlcols = 0;
  const int rc = prelp(model_, wc_, status, 0);
  d->numpwlobjvars = pwlvars;
  d->npwlcols = pwlcols;
  return rc;
}

ZLVmodel *spxnested::presolvedmodel() const { return model_->presolved; }

int spxnested::solve(int algo, int32_t kind) {
  ZLVmodel *p = model_->presolved;
  ZLVenv *penv = p->env;
  const double elapsed = wc_ != nullptr && wc_->starttime >= 0 ? walltime() - wc_->starttime : 0;
  int rc = mdlensurelpinfo(p);
  if (rc != 0) return rc;
  {
    // The nested solve presolves nothing again and knows no cutoff of the caller.
    parsaver nested(penv);
    rc = nested.setint(P_Presolve, 0);
    if (rc == 0) rc = nested.setdbl(P_Cutoff, 1e100);
    if (rc != 0) return rc;
    p->data->state = kind;
    // Its log goes on from the caller's: timing, iteration count and heading.
    mdllpinfo *lp = p->lpinfo;
    lp->carryover = 1;
    lp->itercount = 0;
    lp->loghead = work_->loghead;
    p->runtime = model_->env->par[P_OutputFlag].i >= 0 ? elapsed : 0.0;
    rc = spxsolve(p, algo, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, wc_);
  }
  ZLVenv *env = model_->env;
  if (env->cb != nullptr) env->cb->solvemodel = model_;
  return rc;
}

const spxwork *spxnested::subwork() const {
  return model_->presolved != nullptr ? model_->presolved->lpwork : nullptr;
}

int spxnested::substatus() const {
  return model_->presolved != nullptr ? model_->presolved->status : ZLV_LOADED;
}

double spxnested::subiters() const {
  const spxwork *s = subwork();
  return s != nullptr ? s->iterbase + s->iters : 0.0;
}

bool spxnested::trusted(double ratio) const {
  const spxwork *s = subwork();
  return s != nullptr && s->numtrouble == 0 && s->quad == work_->quad &&
         work_->feastol > ratio * s->feastol;
}

void spxnested::merge() {
  spxwork *s = model_->presolved != nullptr ? model_->presolved->lpwork : nullptr;
  if (s == nullptr) return;
  if (s->loghead != 0) work_->loghead = 1;
  lpstatblock block{};
  lpstatfromwork(&block, s);
  lpstattowork(work_, &block);
}

int spxnested::uncrush(int32_t *status, double *x, double *d) {
  return preuncrushbasis(model_, model_->data, model_->presolved, model_->pretrans, status, x, d);
}

void spxnested::release() {
  mdlfree(&model_->presolved);
  pretransfree(model_->env, &model_->pretrans);
}

}  // namespace zelvon
