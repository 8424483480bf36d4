// Unscaling of the model data: the factors are divided out again and either dropped or kept as
// saved factors, and negated columns are restored.
#include <algorithm>
#include <cstdint>

#include "env/params/params.h"
#include "lp/factor/scaling.h"
#include "lp/dual/spxwork.h"
#include "model/store/deactview.h"
#include "model/store/mdldata.h"
#include "model/store/rowmatrix.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Takes scaling out of a model's active data in place, so the arrays hold values in the user's
// units again. The entry function picks the data, lets the helpers divide the factors out, then
// settles what happens to the factors: a full unscale with scalestate 0 discards them, while other
// calls park them for reuse. Negated columns are turned back last, on values already unscaled.
bool isfinitebound(double v, double inf) { return v > -inf && v < inf; }

// Divides the factors out of matrix, objective, bounds, right-hand sides and the quadratic and
// piecewise-linear objective.
void divideout(mdldata *d, double inf) {
  const double *colf = d->colscale;
  const double *rowf = d->rowscale;
  const double s = d->objscale;
  for (int32_t j = 0; j < d->numvars; ++j) {
    const double c = colf[j];
    // Costs carry c * s while bounds carry 1 / c: with c = 4 and s = 0.5, a stored cost of 6
    // becomes 3 and a bound of 5 becomes 20.
    d->obj[j] /= c * s;
    // Infinite bounds stay untouched, since a factor below 1 would turn them into large finite
    // ones.
    if (d->lb[j] > -inf) d->lb[j] *= c;
    if (d->ub[j] < inf) d->ub[j] *= c;
    const int64_t end = d->vbeg[j] + d->vlen[j];
    for (int64_t k = d->vbeg[j]; k < end; ++k) d->vval[k] /= rowf[d->vind[k]] * c;
  }
  double *vrhs = sclviewrhs(d);
  for (int32_t i = 0; i < d->numconstrs; ++i) {
    const double r = rowf[i];
    if (isfinitebound(d->rhs[i], inf)) d->rhs[i] /= r;
    if (vrhs != nullptr && isfinitebound(vrhs[i], inf)) vrhs[i] /= r;
  }
  for (int32_t k = 0; k < d->numqnzs; ++k) d->qval[k] /= colf[d->qrow[k]] * s * colf[d->qcol[k]];
  if (d->npwlcols == 0 || d->segcount == nullptr || d->segstart == nullptr) return;
  for (int32_t j = 0; j < d->numvars; ++j) {
    const int32_t k = d->segcount[j];
    if (k == 0) continue;
    const int32_t b = d->segstart[j];
    const double c = colf[j];
    for (int32_t q = b; q < b + k; ++q) {
      if (d->segslope != nullptr) d->segslope[q] *= 1.0 / (c * s);
      // An intercept is an objective value, independent of the column's unit, so only s applies.
      if (d->segicpt != nullptr) d->segicpt[q] *= 1.0 / s;
    }
    if (d->segend == nullptr) continue;
    for (int32_t q = b; q <= b + k - 2; ++q) d->segend[q] *= c;
    // With one segment the loop above is empty and last equals b; only this final end may be
    // infinite.
    const int32_t last = std::max(b + k - 1, b);
    if (d->segend[last] < inf) d->segend[last] *= c;
  }
}

}  // namespace

void sclunscalemodel(ZLVmodel *model, int how) {
  if (model == nullptr) return;
  mdldata *d = sclactivedata(model);
  if (d == nullptr) return;
  ZLVenv *env = model->env;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const bool drop = how == SCL_UNSCALEFULL && d->scalestate == 0;
  mdldeactswap(d);
  if (drop) {
    mdlfreedata(env, &model->derived2);
    mdlfreelpwork(&model->lpwork);
  }
  if (d->rowscale != nullptr && d->colscale != nullptr) {
    divideout(d, inf);
    if (drop) {
      d->objscale = 1.0;
      d->sclmethod = SCL_NONE;
      envfree(env, d->colscale);
    } else {
      envfree(env, d->scalework);  // none is held while scaled; never leak one
      d->savedobjscale = d->objscale;
      d->objscale = 1.0;
      d->scalework = d->colscale;
      // The saved block is colscale alone, yet its length counts columns plus rows: 3 columns and
      // 2 rows give 5. The row factors must therefore share that allocation.
      d->scalevalid = d->numvars + d->numconstrs;
    }
    d->colscale = nullptr;
    d->rowscale = nullptr;
    if (d == model->data) {
      statfreerowmatrix(model);
    } else {
      rowmatrixfree(env, d);
    }
  } else if (drop) {
    // The data is already unscaled here, so a full drop only discards factors saved earlier.
    d->objscale = 1.0;
    d->sclmethod = SCL_NONE;
    envfree(env, d->scalework);
    d->scalework = nullptr;
    d->scalevalid = 0;
  }
  if (how <= SCL_UNSCALESAVE) {
    if (d->negcols == 1 && d->bndflags != nullptr) {
      for (int32_t j = 0; j < d->numvars; ++j) {
        if (d->bndflags[j] == BND_LOINF) sclnegatecolumn(d, j);
      }
    }
    // Cleared even when nothing was flipped, so a repeated call cannot negate the columns again.
    d->negcols = 0;
  }
  // Pairs with the swap above; a return added between the two would leave the data swapped.
  mdldeactswap(d);
}

}  // namespace zelvon
