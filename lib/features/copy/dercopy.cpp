// The full copy of a model and the copy of its solution record.
#include "features/copy/copy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "env/params.h"
#include "env/subenv.h"
#include "model/mdldata.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

template <typename T>
T *allocarray(ZLVenv *env, int64_t n) {
  return static_cast<T *>(envmalloc(env, static_cast<size_t>(n > 0 ? n : 1) * sizeof(T)));
}

template <typename T>
int duparray(ZLVenv *env, const T *from, int64_t n, T **toP) {
  *toP = nullptr;
  if (from == nullptr || n <= 0) return 0;
  *toP = allocarray<T>(env, n);
  if (*toP == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::memcpy(*toP, from, sizeof(T) * static_cast<size_t>(n));
  return 0;
}

// Structure the copy does not carry yet.
bool copyable(const mdldata &d) {
  return d.numsos == 0 && d.numqconstrs == 0 && d.numbilinear == 0 && d.numgenconstrs == 0 &&
         d.numcones == 0 && d.numpwlobjvars == 0 && d.numnlconstrs == 0 && d.numnlrows == 0 &&
         d.numnlobjterms == 0 && d.numscenarios == 0 && d.numobj <= 1 && d.nl == nullptr;
}

// The problem arrays of the model data in the caller's form, as the loader takes them: the
// objective and the quadratic terms in the caller's sense, '>' rows with their own signs,
// scale factors divided out and negated columns restored.
struct callerform {
  ZLVenv *env;
  double *obj = nullptr;
  double *lb = nullptr;
  double *ub = nullptr;
  double *rhs = nullptr;
  double *val = nullptr;
  double *qval = nullptr;

  explicit callerform(ZLVenv *e) : env(e) {}
  ~callerform() {
    for (double *p : {obj, lb, ub, rhs, val, qval}) envfree(env, p);
  }
  callerform(const callerform &) = delete;
  callerform &operator=(const callerform &) = delete;

  int build(const mdldata &d, double inf) {
    const int32_t n = d.numvars;
    const int32_t m = d.numconstrs;
    int64_t nnzend = 0;
    for (int32_t j = 0; j < n; ++j) nnzend = std::max(nnzend, d.vbeg[j] + d.vlen[j]);
    obj = allocarray<double>(env, n);
    lb = allocarray<double>(env, n);
    ub = allocarray<double>(env, n);
    rhs = allocarray<double>(env, m);
    val = allocarray<double>(env, nnzend);
    qval = allocarray<double>(env, d.numqnzs);
    if (obj == nullptr || lb == nullptr || ub == nullptr || rhs == nullptr || val == nullptr ||
        qval == nullptr) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    const bool scaled = d.colscale != nullptr && d.rowscale != nullptr;
    const double objscale = scaled ? d.objscale : 1.0;
    const double sense = d.objsense < 0 ? -1.0 : 1.0;
    auto colf = [&](int32_t j) { return scaled ? d.colscale[j] : 1.0; };
    auto rowf = [&](int32_t i) { return scaled ? d.rowscale[i] : 1.0; };
    auto colsign = [&](int32_t j) { return mdlcolnegated(&d, j) ? -1.0 : 1.0; };
    auto rowsign = [&](int32_t i) {
      return d.greaterrows == 1 && d.sense[i] == '>' ? -1.0 : 1.0;
    };
    auto unscalebound = [inf](double v, double c) { return v > -inf && v < inf ? v * c : v; };
    for (int32_t j = 0; j < n; ++j) {
      const double c = colf(j);
      const double g = colsign(j);
      obj[j] = sense * g * (d.obj[j] / (c * objscale));
      const double l = unscalebound(d.lb[j], c);
      const double u = unscalebound(d.ub[j], c);
      lb[j] = g < 0 ? -u : l;
      ub[j] = g < 0 ? -l : u;
      for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
        const int32_t i = d.vind[p];
        val[p] = rowsign(i) * g * (d.vval[p] / (rowf(i) * c));
      }
    }
    for (int32_t i = 0; i < m; ++i) {
      const double r = d.rhs[i] > -inf && d.rhs[i] < inf ? d.rhs[i] / rowf(i) : d.rhs[i];
      rhs[i] = rowsign(i) * r;
    }
    for (int32_t k = 0; k < d.numqnzs; ++k) {
      const int32_t a = d.qrow[k];
      const int32_t b = d.qcol[k];
      qval[k] = sense * colsign(a) * colsign(b) * (d.qval[k] / (colf(a) * objscale * colf(b)));
    }
    return 0;
  }
};

int copywarmstart(ZLVenv *env, const mdlwarmstart *from, int32_t size, mdlwarmstart **toP) {
  *toP = nullptr;
  if (from == nullptr) return 0;
  auto *ws = static_cast<mdlwarmstart *>(envcalloc(env, 1, sizeof(mdlwarmstart)));
  if (ws == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *ws = *from;
  ws->basis = nullptr;
  ws->starts = nullptr;
  ws->norms = nullptr;
  ws->keptnorms = nullptr;
  int rc = duparray(env, from->basis, size, &ws->basis);
  if (rc == 0) rc = duparray(env, from->starts, size, &ws->starts);
  if (rc == 0) rc = duparray(env, from->norms, size, &ws->norms);
  if (rc != 0) {
    envfree(env, ws->basis);
    envfree(env, ws->starts);
    envfree(env, ws->norms);
    envfree(env, ws);
    return rc;
  }
  *toP = ws;
  return 0;
}

}  // namespace

int dercopysolution(ZLVenv *env, const mdlsolution *from, int32_t n, int32_t m,
                    mdlsolution **toP) {
  *toP = nullptr;
  if (from == nullptr) return 0;
  auto *sol = static_cast<mdlsolution *>(envcalloc(env, 1, sizeof(mdlsolution)));
  if (sol == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *sol = *from;
  sol->x = sol->slack = sol->pi = sol->rc = nullptr;
  sol->qcslack = sol->nlslack = sol->extra = nullptr;
  sol->numnl = 0;
  int rc = duparray(env, from->x, n, &sol->x);
  if (rc == 0) rc = duparray(env, from->slack, m, &sol->slack);
  if (rc == 0) rc = duparray(env, from->pi, m, &sol->pi);
  if (rc == 0) rc = duparray(env, from->rc, n, &sol->rc);
  if (rc != 0) {
    mdlclearsolution(env, sol);
    envfree(env, sol);
    return rc;
  }
  *toP = sol;
  return 0;
}

int dercopy(ZLVmodel *model, ZLVenv *env, ZLVmodel **copyP) {
  *copyP = nullptr;
  if (model == nullptr || model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  ZLVenv *source = env != nullptr ? env : model->env;
  const mdldata &d = *model->data;
  if (!copyable(d)) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Copy not available for this model type");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  callerform form(model->env);
  int rc = form.build(d, model->env->par[P_ZELV_PAR_INFBOUND].d);
  if (rc != 0) return rc;
  const double sense = d.objsense < 0 ? -1.0 : 1.0;
  const bool named = d.varname != nullptr || d.constrname != nullptr;
  ZLVmodel *copy = nullptr;
  rc = mdlloadcore(source, &copy, 1, 1, d.modelname, d.numvars, sense * d.objcon, d.numconstrs,
                   d.objsense, form.obj, d.sense, form.rhs, d.vbeg, d.vlen, d.vind, form.val,
                   form.lb, form.ub, d.vtype, d.numqnzs, d.qrow, d.qcol, form.qval, d.varname,
                   d.constrname, named ? 1 : 0, 0);
  if (rc != 0) return rc;
  // A full copy is no part of the running solve: its callers give it the callbacks it needs.
  envunlinkrun(copy->env);
  copy->data->state = d.state;
  copy->status = model->status;
  ZLVenv *cenv = copy->env;
  const int32_t size = model->warmstart != nullptr ? std::abs(model->warmstart->size) : 0;
  rc = copywarmstart(cenv, model->warmstart, size, &copy->warmstart);
  if (rc == 0) {
    rc = dercopysolution(cenv, model->solution, d.numvars, d.numconstrs, &copy->solution);
  }
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  *copyP = copy;
  return 0;
}

}  // namespace zelvon
