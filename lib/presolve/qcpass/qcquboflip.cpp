// Complement symmetry of a binary quadratic objective: when f(1 - x) = f(x) for every binary x,
// the complement of an optimal point is optimal too, so one column may be fixed at 0. The
// record pushed on the transform complements a crushed point whose flag column is at 1.
#include <cstdint>

#include "barrier/psd/barpsd.h"
#include "model/model.h"
#include "presolve/qcpass/qcmembers.h"
#include "presolve/transform/pretrans.h"
#include "runtime/modelclass.h"

namespace zelvon {

namespace {

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

}  // namespace

int prequboflip(ZLVmodel *model, pretrans *trans, workctr *work) {
  if (model == nullptr || model->data == nullptr || trans == nullptr) return 0;
  int flip = 0;
  int rc = modelisquboflip(model, &flip);
  if (rc != 0 || flip == 0) return rc;
  int32_t col = -1;
  rc = barquboflipcol(model, &col, work);
  if (rc != 0 || col < 0) return rc;
  mdldata *d = model->data;
  // The record goes first: when it cannot be pushed the model is still as it was.
  rc = prerec23a(model->env, trans, col, d->numvars);
  if (rc != 0) return rc;
  int32_t kept = 0;
  for (int32_t k = 0; k < d->numqnzs; ++k) {
    if (d->qrow[k] == col || d->qcol[k] == col) continue;
    d->qrow[kept] = d->qrow[k];
    d->qcol[kept] = d->qcol[k];
    d->qval[kept] = d->qval[k];
    ++kept;
  }
  charge(work, 2.0 * d->numqnzs);
  d->numqnzs = kept;
  d->qobjstate = 0;
  d->objbndscache = -1;
  if (d->obj != nullptr) d->obj[col] = 0.0;
  d->ub[col] = 0.0;
  return 0;
}

}  // namespace zelvon
