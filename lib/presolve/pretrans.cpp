// Presolve with the identity transform, and the transform's mappings.
#include "presolve/pretrans.h"

#include <cstring>

#include "lp/factor/scaling.h"
#include "model/mdldata.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// At least one element is requested even when n is 0, so a null result means the allocation failed
// and not that the array is empty.
template <typename T>
T *allocarray(ZLVenv *env, int64_t n) {
  return static_cast<T *>(envmalloc(env, static_cast<size_t>(n > 0 ? n : 1) * sizeof(T)));
}

// Rejects by structure counts, with more than one objective also ruled out. Integer variables and
// quadratic objective terms are not tested, so models with them pass.
bool presolvable(const mdldata &d) {
  return d.numsos == 0 && d.numqconstrs == 0 && d.numbilinear == 0 && d.numgenconstrs == 0 &&
         d.numcones == 0 && d.numpwlobjvars == 0 && d.numnlconstrs == 0 && d.numnlrows == 0 &&
         d.numnlobjterms == 0 && d.numscenarios == 0 && d.numobj <= 1 && d.nl == nullptr;
}

// The model in the caller's form, loaded into a new model on a private copy of the environment.
int identitycopy(ZLVmodel *model, ZLVmodel **copyP) {
  ZLVenv *env = model->env;
  // The dual data, when the model has some, is what gets presolved.
  const mdldata &d = model->altdata != nullptr ? *model->altdata : *model->data;
  const int32_t n = d.numvars;
  const int32_t m = d.numconstrs;
  // The stored objective is turned by the sense: with objsense -1, a stored coefficient 3 is
  // loaded as -3. The constant, the linear terms and the quadratic terms all need the same factor.
  const double sense = d.objsense < 0 ? -1.0 : 1.0;
  // Columns are given by start and length and may leave gaps, so the value buffer must reach the
  // furthest column end, not the sum of the lengths. Starts {0, 5} with lengths {3, 2} need 7
  // slots.
  int64_t nnzend = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (d.vbeg[j] + d.vlen[j] > nnzend) nnzend = d.vbeg[j] + d.vlen[j];
  }
  auto *obj = allocarray<double>(env, n);
  auto *rhs = allocarray<double>(env, m);
  auto *val = allocarray<double>(env, nnzend);
  auto *qval = allocarray<double>(env, d.numqnzs);
  int rc = 0;
  if (obj == nullptr || rhs == nullptr || val == nullptr || qval == nullptr) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  } else {
    // With greaterrows equal to 1, '>' rows are held negated. Right-hand side and coefficients
    // must flip together: -x - y with -2 becomes x + y with 2, which matches the '>' passed on
    // unchanged.
    auto negated = [&d](int32_t row) { return d.greaterrows == 1 && d.sense[row] == '>'; };
    for (int32_t j = 0; j < n; ++j) obj[j] = sense * d.obj[j];
    for (int32_t i = 0; i < m; ++i) rhs[i] = negated(i) ? -d.rhs[i] : d.rhs[i];
    for (int32_t j = 0; j < n; ++j) {
      for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
        val[p] = negated(d.vind[p]) ? -d.vval[p] : d.vval[p];
      }
    }
    for (int32_t k = 0; k < d.numqnzs; ++k) qval[k] = sense * d.qval[k];
    rc = mdlloadcore(env, copyP, 1, 0, d.modelname, n, sense * d.objcon, m, d.objsense, obj,
                     d.sense, rhs, d.vbeg, d.vlen, d.vind, val, d.lb, d.ub, d.vtype, d.numqnzs,
                     d.qrow, d.qcol, qval, nullptr, nullptr, 0, 0);
  }
  // Both outcomes come through here, including an allocation failure that left some of the four
  // buffers null.
  envfree(env, obj);
  envfree(env, rhs);
  envfree(env, val);
  envfree(env, qval);
  return rc;
}

int identitypresolve(ZLVmodel *model, int *statusP) {
  *statusP = 0;
  // Tested before anything is released, so a refused model keeps its earlier presolved model and
  // transform.
  if (!presolvable(*model->data)) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Presolve not available for this model type");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  ZLVenv *env = model->env;
  // Unscaling precedes the copy because identitycopy reads the model's arrays directly.
  sclunscalemodel(model, 0);
  mdlfree(&model->presolved);
  pretransfree(env, &model->pretrans);
  auto *trans = static_cast<pretrans *>(envcalloc(env, 1, sizeof(pretrans)));
  if (trans == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The same choice as in identitycopy, so the recorded sizes match the rows and columns of the
  // copy.
  const mdldata *active = model->altdata != nullptr ? model->altdata : model->data;
  trans->numvars = active->numvars;
  trans->numconstrs = active->numconstrs;
  ZLVmodel *copy = nullptr;
  int rc = identitycopy(model, &copy);
  // The transform is attached only once the copy exists; on failure it is freed here and the model
  // is left without one.
  if (rc != 0) {
    envfree(env, trans);
    return rc;
  }
  copy->ownermodel = model->ownermodel;
  model->presolved = copy;
  model->pretrans = trans;
  return 0;
}

// The length test keeps null pointers of empty vectors away from memcpy. The constant 0 lets
// callers return the result directly.
int copyvalues(const double *values, double *out, int32_t n) {
  if (n > 0) std::memcpy(out, values, sizeof(double) * static_cast<size_t>(n));
  return 0;
}

}  // namespace

void pretransfree(ZLVenv *env, pretrans **transP) {
  if (transP == nullptr || *transP == nullptr) return;
  envfree(env, *transP);
  *transP = nullptr;
}

// The three presolve entry points share identitypresolve; level, mode, flag and work limits have
// no influence on the result.
int prepresolve(ZLVmodel *model, int, void *, workctr *, int *statusP) {
  return identitypresolve(model, statusP);
}

int prepresolvec(ZLVmodel *model, int, void *, workctr *, int *statusP) {
  return identitypresolve(model, statusP);
}

int prelp(ZLVmodel *model, workctr *, int *statusP, int) {
  return identitypresolve(model, statusP);
}

int preuncrushx(ZLVenv *env, const pretrans *trans, const double *px, double *x, int ncols) {
  // The transform holds only sizes, so there is nothing to fall back on when px is null. With
  // ncols 0, null pointers are accepted.
  if (ncols > 0 && (px == nullptr || trans == nullptr)) {
    seterror(env, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No presolved solution to map back");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  return copyvalues(px, x, ncols);
}

int preuncrushlp(ZLVmodel *model, int, workctr *) {
  ZLVmodel *presolved = model->presolved;
  // Without a presolved solution this succeeds and leaves the model's own solution and status as
  // they were.
  if (presolved == nullptr || presolved->solution == nullptr) return 0;
  ZLVenv *env = model->env;
  const mdlsolution &from = *presolved->solution;
  if (model->solution == nullptr) {
    // The zero fill matters: null array pointers in the new record tell the loop below which
    // vectors to allocate.
    model->solution = static_cast<mdlsolution *>(envcalloc(env, 1, sizeof(mdlsolution)));
    if (model->solution == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlsolution &to = *model->solution;
  const int32_t n = model->data->numvars;
  const int32_t m = model->data->numconstrs;
  struct vec {
    const double *from;
    double **to;
    int32_t len;
  } vecs[] = {
      {from.x, &to.x, n}, {from.slack, &to.slack, m}, {from.pi, &to.pi, m}, {from.rc, &to.rc, n}};
  for (const vec &v : vecs) {
    if (v.from == nullptr) continue;
    // An array already in the record is reused, so it must hold at least v.len values.
    if (*v.to == nullptr) *v.to = allocarray<double>(env, v.len);
    if (*v.to == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    copyvalues(v.from, *v.to, v.len);
  }
  // The scalars and the status follow the vectors, so running out of memory in the loop leaves
  // them unchanged.
  to.kind = from.kind;
  to.status = from.status;
  to.objval = from.objval;
  to.objbound = from.objbound;
  to.itercount = from.itercount;
  to.pdhgitercount = from.pdhgitercount;
  model->status = presolved->status;
  return 0;
}

// Start vectors take their length from the transform, one value per column here and one per row in
// precrushdstart; trans is dereferenced unchecked and must not be null.
int precrushpstart(ZLVenv *, const pretrans *trans, const double *values, double *out) {
  return copyvalues(values, out, trans->numvars);
}

int precrushdstart(ZLVenv *, const pretrans *trans, const double *values, double *out) {
  return copyvalues(values, out, trans->numconstrs);
}

}  // namespace zelvon
