// The model data in the caller's form.
#include "lp/driver/lpmodeldata.h"

#include "env/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Calls fn(k, j) for the k-th addressed object j of n objects.
template <typename Fn>
void foreachitem(int32_t n, int start, int length, const int *list, Fn fn) {
  if (length < 0) {
    for (int32_t j = 0; j < n; ++j) fn(j, j);
    return;
  }
  for (int k = 0; k < length; ++k) fn(k, list != nullptr ? list[k] : start + k);
}

double colscale(const mdldata *data, int j) {
  return data->colscale != nullptr ? data->colscale[j] : 1.0;
}

// The caller's lower (lower = true) or upper bound of column j.
double callerbound(const ZLVmodel *model, int j, bool lower) {
  const mdldata *data = model->data;
  const double inf = model->env->par[P_ZELV_PAR_INFBOUND].d;
  const double scale = colscale(data, j);
  if (mdlcolnegated(data, j)) {
    // Stored as -x: the stored lower bound is the negated upper bound, the lower one is infinite.
    if (lower) return -ZLV_INFINITY;
    double lb = data->lb[j];
    return lb <= -inf ? ZLV_INFINITY : -lb * scale;
  }
  if (lower) {
    double lb = data->lb[j];
    return lb <= -inf ? -ZLV_INFINITY : lb * scale;
  }
  double ub = data->ub[j];
  return ub >= inf ? ZLV_INFINITY : ub * scale;
}

int gettags(char *const *tags, int32_t n, int start, int length, const int *list, char **values) {
  foreachitem(n, start, length, list,
              [&](int k, int j) { values[k] = tags != nullptr ? tags[j] : nullptr; });
  return 0;
}

}  // namespace

int lpgetlb(ZLVmodel *model, int start, int length, const int *list, double *values) {
  if (model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  foreachitem(model->data->numvars, start, length, list,
              [&](int k, int j) { values[k] = callerbound(model, j, true); });
  return 0;
}

int lpgetub(ZLVmodel *model, int start, int length, const int *list, double *values) {
  if (model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  foreachitem(model->data->numvars, start, length, list,
              [&](int k, int j) { values[k] = callerbound(model, j, false); });
  return 0;
}

int lpgetobj(ZLVmodel *model, int start, int length, const int *list, double *values) {
  const mdldata *data = model->data;
  if (data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const double objscale = data->objscale != 0.0 ? data->objscale : 1.0;
  foreachitem(data->numvars, start, length, list, [&](int k, int j) {
    double c = data->obj[j] / (colscale(data, j) * objscale);
    if (mdlcolnegated(data, j)) c = -c;
    values[k] = c * data->objsense;
  });
  return 0;
}

int lpgetrhs(ZLVmodel *model, int start, int length, const int *list, double *values) {
  const mdldata *data = model->data;
  if (data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  foreachitem(data->numconstrs, start, length, list, [&](int k, int i) {
    double b = data->rhs[i];
    if (data->rowscale != nullptr && b > -ZLV_INFINITY && b < ZLV_INFINITY) {
      b /= data->rowscale[i];
    }
    values[k] = data->sense[i] == '>' ? -b : b;
  });
  return 0;
}

int lpgetvtag(ZLVmodel *model, int start, int length, const int *list, char **values) {
  if (model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return gettags(model->data->vtag, model->data->numvars, start, length, list, values);
}

int lpgetctag(ZLVmodel *model, int start, int length, const int *list, char **values) {
  if (model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return gettags(model->data->ctag, model->data->numconstrs, start, length, list, values);
}

int lpgetqctag(ZLVmodel *model, int start, int length, const int *list, char **values) {
  if (model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return gettags(model->data->qctag, model->data->numqconstrs, start, length, list, values);
}

}  // namespace zelvon
