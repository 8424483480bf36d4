// The separable form of a quadratic objective: Q = L D L' is factored and every column of L that
// couples several variables becomes a free variable y_k = sum L_jk x_j defined by an equality
// row, so that x'Qx = sum D_k y_k^2; the barrier solves that model and its result is copied back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "barrier/psd/barpsd.h"
#include "env/attrs/attrresults.h"
#include "env/attrs/attrtable.h"
#include "lp/factor/scaling.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "zelvon_c.h"

namespace zelvon {

bool barqonconemembers(const mdldata *d) {
  if (d->numcones <= 0 || d->numqnzs <= 0) return false;
  std::vector<char> member(static_cast<size_t>(d->numvars), 0);
  for (int32_t p = 0; p < d->conebeg[d->numcones]; ++p) member[d->coneind[p]] = 1;
  for (int32_t k = 0; k < d->numqnzs; ++k) {
    if (member[d->qrow[k]] != 0 || member[d->qcol[k]] != 0) return true;
  }
  return false;
}

int barqsepreform(ZLVmodel *model, workctr *counter) {
  ZLVenv *env = model->env;
  sclunscalemodel(model, SCL_UNSCALEFULL);
  mdlfree(&model->barmodel);
  mdldata *d = model->data;
  barwork *w = nullptr;
  barfactor *f = nullptr;
  int rc = barfactorsym(model, &w, &f, 0, d->numqnzs, d->qrow, d->qcol, d->qval, counter);
  if (rc != 0) return rc;
  if (f == nullptr) return 0;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  ZLVmodel *sub = nullptr;
  try {
    // The model's internal arrays: minimisation, '>' rows already negated.
    std::vector<char> sense(d->sense, d->sense + m);
    for (char &s : sense) {
      if (s == '>') s = '<';
    }
    rc = mdlloadcsc(env, &sub, 1, 0, d->modelname, n, d->objcon, m, 1, d->obj, sense.data(), d->rhs,
                    d->vbeg, d->vlen, d->vind, d->vval, d->lb, d->ub, d->vtype, 0, nullptr, nullptr,
                    nullptr, nullptr, nullptr, 0);
    // The cones stay on their columns.
    for (int32_t c = 0; rc == 0 && c < d->numcones; ++c) {
      rc = ZLVaddcone(sub, d->conebeg[c + 1] - d->conebeg[c], d->coneind + d->conebeg[c]);
    }
    int32_t p = 0;
    for (int32_t k = 0; k < f->dim; ++k) p += f->pivots[k] != 0.0 ? 1 : 0;
    if (rc == 0 && p > 0) {
      std::vector<double> lbs(p, -1e100);
      rc = ZLVaddvars(sub, p, 0, nullptr, nullptr, nullptr, nullptr, lbs.data(), nullptr, nullptr,
                      nullptr);
    }
    if (rc == 0) rc = mdlupdate(sub);
    // A square term on a cone member goes onto a free copy y = x of the member.
    std::vector<char> member(static_cast<size_t>(n), 0);
    for (int32_t q = 0; d->numcones > 0 && q < d->conebeg[d->numcones]; ++q) {
      member[d->coneind[q]] = 1;
    }
    std::vector<int32_t> qcols;
    std::vector<double> qvals;
    std::vector<int32_t> rows(f->dim + 1);
    std::vector<double> vals(f->dim + 2);
    int32_t added = 0;
    for (int32_t k = 0; rc == 0 && k < f->dim; ++k) {
      double pivot = 0;
      int32_t cnt = 0;
      barpsdcolumn(k, w, f, &cnt, &pivot, rows.data(), vals.data());
      if (pivot == 0.0) continue;
      if (cnt == 1 && member[rows[0]] == 0) {
        qcols.push_back(rows[0]);
      } else {
        const int32_t y = n + added++;
        rows[cnt] = y;
        vals[cnt] = -1.0;
        rc = ZLVaddconstr(sub, cnt + 1, rows.data(), vals.data(), '=', 0.0, nullptr);
        qcols.push_back(y);
      }
      qvals.push_back(pivot / 2);
    }
    if (rc == 0 && !qcols.empty()) {
      rc = ZLVaddqpterms(sub, static_cast<int>(qcols.size()), qcols.data(), qcols.data(),
                         qvals.data());
    }
    if (rc == 0 && added < p) {
      std::vector<int32_t> unused;
      for (int32_t y = n + added; y < n + p; ++y) unused.push_back(y);
      rc = ZLVdelvars(sub, static_cast<int>(unused.size()), unused.data());
    }
    if (rc == 0) rc = mdlupdate(sub);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  barpsdfree(env, w, f);
  if (rc != 0) {
    mdlfree(&sub);
    return rc;
  }
  model->barmodel = sub;
  return 0;
}

int barqsepresult(ZLVmodel *model) {
  ZLVmodel *sub = model->barmodel;
  ZLVenv *env = model->env;
  model->status = sub->status;
  if (model->solution == nullptr) {
    model->solution = static_cast<mdlsolution *>(envcalloc(env, 1, sizeof(mdlsolution)));
    if (model->solution == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    mdlclearsolution(env, model->solution);
  }
  attrunbindall(model);
  mdlsolution *to = model->solution;
  const mdlsolution *from = sub->solution;
  mdlclearsolution(env, to);
  if (from == nullptr) return 0;
  // The sub-model minimises the model's internal objective: values take the model's sense.
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  to->type = from->type;
  to->kind = from->kind;
  to->status = from->status;
  to->objval = from->objval != 1e101 ? sense * from->objval : from->objval;
  to->primalobj = sense * from->primalobj;
  to->dualobj = sense * from->dualobj;
  to->hasdualobj = from->hasdualobj;
  to->primalinf = from->primalinf;
  to->dualinf = from->dualinf;
  to->doubtful = from->doubtful;
  to->objbound = from->objbound != 1e101 ? sense * from->objbound : from->objbound;
  to->itercount = from->itercount;
  to->isconvex = from->isconvex;
  const int32_t n = model->data->numvars;
  const int32_t m = model->data->numconstrs;
  // An array that the sub-model holds is copied even when the model has no entries for it (no
  // rows): the record tells by the arrays being there that it holds primal and dual values.
  auto copy = [&](double *const &src, double **dst, int32_t len) {
    if (src == nullptr) return 0;
    *dst = baralloc<double>(env, std::max(len, 1));
    if (*dst == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    if (len > 0) std::memcpy(*dst, src, static_cast<size_t>(len) * sizeof(double));
    return 0;
  };
  int rc = copy(from->x, &to->x, n);
  if (rc == 0) rc = copy(from->rc, &to->rc, n);
  if (rc == 0) rc = copy(from->slack, &to->slack, m);
  if (rc == 0) rc = copy(from->pi, &to->pi, m);
  if (rc != 0) return rc;
  attrbindcontres(model);
  return 0;
}

}  // namespace zelvon
