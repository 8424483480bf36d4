// Primal and dual vectors between the scaled internal form of the model data and the user form:
// by the scale factors, the column negation and the sign convention of '>' rows and duals.
#include <cmath>
#include <cstdint>

#include "lp/factor/scaling.h"

#include "env/envlife/envrec.h"
#include "env/params/params.h"

namespace zelvon {

namespace {

bool isscaled(const mdldata *d) {
  return d != nullptr && d->colscale != nullptr && d->rowscale != nullptr;
}

// Scaling leaves a right-hand side at or beyond the infinite bound as it is, so the row's slack,
// measured from it, keeps the caller's units too.
bool unscaledrhs(const ZLVmodel *model, int32_t i) {
  const double inf = model->env->par[P_ZELV_PAR_INFBOUND].d;
  return !(std::fabs(model->data->rhs[i]) < inf);
}

}  // namespace

void sclvecstoscaled(ZLVmodel *model, double *x, double *t, double *d, double *y) {
  const mdldata *data = model->data;
  if (!isscaled(data)) return;
  const double *colf = data->colscale;
  const double *rowf = data->rowscale;
  const double s = data->objscale;
  for (int32_t j = 0; j < data->numvars; ++j) {
    if (x != nullptr) x[j] /= colf[j];
    if (d != nullptr) d[j] *= colf[j] * s;
  }
  for (int32_t i = 0; i < data->numconstrs; ++i) {
    if (t != nullptr && !unscaledrhs(model, i)) t[i] *= rowf[i];
    if (y != nullptr) y[i] *= s / rowf[i];
  }
}

void sclvecstoorig(ZLVmodel *model, double *x, double *t, double *d, double *y) {
  const mdldata *data = model->data;
  if (!isscaled(data)) return;
  const double *colf = data->colscale;
  const double *rowf = data->rowscale;
  const double sinv = 1.0 / data->objscale;
  for (int32_t j = 0; j < data->numvars; ++j) {
    if (x != nullptr) x[j] *= colf[j];
    if (d != nullptr) d[j] /= colf[j] * data->objscale;
  }
  for (int32_t i = 0; i < data->numconstrs; ++i) {
    if (t != nullptr && !unscaledrhs(model, i)) t[i] /= rowf[i];
    if (y != nullptr) y[i] *= rowf[i] * sinv;
  }
}

void sclnegrowvec(ZLVmodel *model, double *y) {
  if (y == nullptr || model->data == nullptr) return;
  for (int32_t i = 0; i < model->data->numconstrs; ++i) y[i] = -y[i];
}

void sclflipnegcols(const mdldata *data, double *x, double *t, double *d, double *y) {
  if (data->negcols == 1 && data->bndflags != nullptr) {
    for (int32_t j = 0; j < data->numvars; ++j) {
      if (data->bndflags[j] != BND_LOINF) continue;
      if (x != nullptr) x[j] = -x[j];
      if (d != nullptr) d[j] = -d[j];
    }
  }
  if (data->sense == nullptr) return;
  for (int32_t i = 0; i < data->numconstrs; ++i) {
    if (data->sense[i] != '>') continue;
    if (t != nullptr) t[i] = -t[i];
    if (y != nullptr) y[i] = -y[i];
  }
}

void sclsoltoorig(ZLVmodel *model) {
  mdlsolution *sol = model->solution;
  if (sol == nullptr || sol->x == nullptr || model->data == nullptr) return;
  sclvecstoorig(model, sol->x, sol->slack, sol->rc, sol->pi);
  sclnegrowvec(model, sol->pi);
  sclflipnegcols(model->data, sol->x, sol->slack, sol->rc, sol->pi);
}

void sclsoltoscaled(ZLVmodel *model) {
  mdlsolution *sol = model->solution;
  if (sol == nullptr || sol->x == nullptr || model->data == nullptr) return;
  sclvecstoscaled(model, sol->x, sol->slack, sol->rc, sol->pi);
  sclnegrowvec(model, sol->pi);
  sclflipnegcols(model->data, sol->x, sol->slack, sol->rc, sol->pi);
}

}  // namespace zelvon
