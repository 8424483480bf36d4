// The model data in the caller's form.
#include "lp/driver/lpmodeldata.h"

#include <cmath>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "model/store/mdlnames.h"
#include "runtime/logwriter.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Calls fn(k, j) for the k-th addressed object j of n objects.
template <typename Fn>
void foreachitem(int32_t n, int start, int length, const int *list, Fn fn) {
  // A negative length ignores both start and list and visits all n objects with k equal to j; a
  // length of 0 calls fn not even once.
  if (length < 0) {
    for (int32_t j = 0; j < n; ++j) fn(j, j);
    return;
  }
  // The list wins over start when both are given. Indices are used as they come, so the caller
  // must keep them within the arrays that fn reads.
  for (int k = 0; k < length; ++k) fn(k, list != nullptr ? list[k] : start + k);
}

double colscale(const mdldata *data, int j) {
  return data->colscale != nullptr ? data->colscale[j] : 1.0;
}

// The caller's lower (lower = true) or upper bound of column j.
double callerbound(const ZLVmodel *model, int j, bool lower) {
  // Infinity is tested on the stored number before any scaling, so an infinite bound comes back as
  // exactly plus or minus ZLV_INFINITY and never as a scaled value. For a negated column with
  // scale 2, a stored lower bound of -3 gives the caller's upper bound 3 * 2 = 6.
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

// The values receive the stored pointers themselves, not copies, so they are good only as long as
// the model keeps its tags.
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
  // An objscale of 0 counts as unscaled, which keeps the division below defined.
  const double objscale = data->objscale != 0.0 ? data->objscale : 1.0;
  foreachitem(data->numvars, start, length, list, [&](int k, int j) {
    // Bounds are multiplied by the column scale, so costs are divided by it and cost times value
    // stays the same. A stored 12 with column scale 2 and objscale 3 gives 2; under objsense -1
    // the caller sees -2. A negated column flips the sign once more.
    double c = data->obj[j] / (colscale(data, j) * objscale);
    if (mdlcolnegated(data, j)) c = -c;
    values[k] = c * data->objsense;
  });
  return 0;
}

int lpgetrhs(ZLVmodel *model, int start, int length, const int *list, double *values) {
  const mdldata *data = model->data;
  if (data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  // Scaling leaves right-hand sides at or beyond the infinite bound as they are: they come back
  // unchanged too.
  const double inf = model->env->par[P_ZELV_PAR_INFBOUND].d;
  foreachitem(data->numconstrs, start, length, list, [&](int k, int i) {
    double b = data->rhs[i];
    if (data->rowscale != nullptr && b > -inf && b < inf) {
      b /= data->rowscale[i];
    }
    // The stored sense keeps its '>' although the row's numbers are negated, so the sign is turned
    // back here. A stored -8 with row scale 2 becomes -4 and is returned as 4.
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

int lpinputstatus(ZLVmodel *model) {
  const mdldata *data = model->data;
  // A model without data is not an error here, unlike in the readers above: there is simply
  // nothing to find.
  if (data == nullptr) return 0;
  ZLVenv *env = model->env;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double feastol = env->par[P_FeasibilityTol].d;
  char name[MDL_NAMEBUFSIZE];
  // With InfUnbdInfo the simplex decides crossed bounds itself, with its Farkas certificate.
  const int numvars = env->par[P_InfUnbdInfo].i != 0 ? 0 : data->numvars;
  for (int j = 0; j < numvars; ++j) {
    const double lb = callerbound(model, j, true), ub = callerbound(model, j, false);
    // Bounds crossed by no more than the feasibility tolerance pass: with 1e-6, bounds 1 and
    // 0.9999999 are accepted, while 1 and 0.9 are reported. Written as a negated test, a NaN
    // difference passes too.
    if (!(lb - ub > feastol)) continue;
    // A failed name lookup only empties the name in the warning; the verdict stands.
    if (mdlcolname(model, j, name) != 0) name[0] = '\0';
    logmsg(env, "Warning: variable %s has bad bounds, lower = %g and upper = %g\n", name, lb, ub);
    return ZLV_INFEASIBLE;
  }
  for (int i = 0; i < data->numconstrs; ++i) {
    double b = 0.0;
    // Reads the single row i as a range of length 1. The result code can be ignored because its
    // one error, absent data, was ruled out above.
    lpgetrhs(model, i, 1, nullptr, &b);
    const char s = data->sense[i];
    // The test works on the caller's signs, since lpgetrhs has already undone the negation of '>'
    // rows. An infinite value on the other side, such as '<' with plus infinity, leaves the row
    // without effect and passes.
    const bool unsatisfiable =
        (s == '<' && b <= -inf) || (s == '>' && b >= inf) || (s == '=' && std::fabs(b) >= inf);
    if (!unsatisfiable) continue;
    if (mdlrowname(model, i, name) != 0) name[0] = '\0';
    logmsg(env, "Warning: constraint %s cannot be satisfied: sense '%c' with right-hand side %g\n",
           name, s, b);
    return ZLV_INFEASIBLE;
  }
  return 0;
}

}  // namespace zelvon
