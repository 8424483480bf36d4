// The barrier expects the members of the second-order cones to lead the columns, cone by cone.
// A model whose cones lie elsewhere is solved as a copy with its columns reordered that way;
// the copy's result is mapped back column by column.
#include <algorithm>
#include <cstring>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/cones/barcone.h"
#include "env/attrs/attrresults.h"
#include "env/attrs/attrtable.h"
#include "lp/factor/scaling.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

// Compares position with column, so the order inside a cone counts as well: members {1,0} give 0
// although they are the leading columns. A model without cones gives 1.
int barconeslead(const ZLVmodel *model) {
  const mdldata *d = model->data;
  if (d->numcones <= 0) return 1;
  for (int32_t p = 0; p < d->conebeg[d->numcones]; ++p) {
    if (d->coneind[p] != p) return 0;
  }
  return 1;
}

// Builds the reordered copy and, on success, hands both it and the order array to the caller. On
// failure both outputs are null and whatever was built is freed. The model itself is changed too:
// it is unscaled first, so that the copy is made from unscaled data.
int barconelead(ZLVmodel *model, ZLVmodel **out, int32_t **orderP) {
  ZLVenv *env = model->env;
  *out = nullptr;
  *orderP = nullptr;
  sclunscalemodel(model, SCL_UNSCALEFULL);
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  const int32_t K = d->numcones;
  int32_t *order = baralloc<int32_t>(env, std::max(n, 1));  // new column -> model column
  if (order == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  ZLVmodel *sub = nullptr;
  int rc = 0;
  try {
    std::vector<int32_t> newpos(n, -1);
    int32_t at = 0;
    for (int32_t p = 0; p < d->conebeg[K]; ++p) {
      const int32_t j = d->coneind[p];
      // A column can take only one position, so a repeated member, even within the same cone, is
      // refused.
      if (newpos[j] >= 0) {
        setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0,
                      "A column is a member of more than one second-order cone");
        envfree(env, order);
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      newpos[j] = at;
      order[at++] = j;
    }
    // The other columns follow in their old order. With 4 columns and the cone {2,0}, order is
    // 2,0,1,3 and newpos, its inverse, is 1,2,0,3.
    for (int32_t j = 0; j < n; ++j) {
      if (newpos[j] < 0) {
        newpos[j] = at;
        order[at++] = j;
      }
    }
    std::vector<double> obj(n), lb(n), ub(n);
    std::vector<int64_t> vbeg(n);
    std::vector<int32_t> vlen(n);
    std::vector<char> vtype(n, 'C');
    for (int32_t t = 0; t < n; ++t) {
      const int32_t j = order[t];
      obj[t] = d->obj[j];
      lb[t] = d->lb[j];
      ub[t] = d->ub[j];
      // Only starts and lengths are permuted; the entries stay where they are in vind and vval,
      // which the copy is loaded from directly.
      vbeg[t] = d->vbeg[j];
      vlen[t] = d->vlen[j];
      if (d->vtype != nullptr) vtype[t] = d->vtype[j];
    }
    // The internal rows hold every '>' row negated.
    std::vector<char> sense(d->sense, d->sense + m);
    for (char &s : sense) {
      if (s == '>') s = '<';
    }
    rc = mdlloadcsc(env, &sub, 1, 0, d->modelname, n, d->objcon, m, 1, obj.data(), sense.data(),
                    d->rhs, vbeg.data(), vlen.data(), d->vind, d->vval, lb.data(), ub.data(),
                    vtype.data(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    // Stored quadratic values are twice the term coefficients of the minimisation.
    if (rc == 0 && d->numqnzs > 0) {
      std::vector<int32_t> qr(d->numqnzs), qc(d->numqnzs);
      std::vector<double> qv(d->numqnzs);
      for (int32_t t = 0; t < d->numqnzs; ++t) {
        // Terms name model columns, so they go through newpos, not order.
        qr[t] = newpos[d->qrow[t]];
        qc[t] = newpos[d->qcol[t]];
        qv[t] = d->qval[t] / 2;
      }
      rc = ZLVaddqpterms(sub, d->numqnzs, qr.data(), qc.data(), qv.data());
    }
    for (int32_t k = 0; rc == 0 && k < K; ++k) {
      std::vector<int> members;
      // Position p of the cone list became column p of the copy, so the members are the positions
      // themselves, with each cone's first member still first.
      for (int32_t p = d->conebeg[k]; p < d->conebeg[k + 1]; ++p) members.push_back(p);
      rc = ZLVaddcone(sub, static_cast<int>(members.size()), members.data());
    }
    if (rc == 0) rc = mdlupdate(sub);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  // An exception from the vectors arrives here as an error code, so one cleanup serves every
  // failure after the try block.
  if (rc != 0) {
    mdlfree(&sub);
    envfree(env, order);
    return rc;
  }
  *out = sub;
  *orderP = order;
  return 0;
}

// Replaces the model's result with that of the copy, whose columns are put back through order. If
// the copy has no solution record, only the status is carried over and the old result is cleared.
int barconeleadresult(ZLVmodel *model, ZLVmodel *sub, const int32_t *order) {
  ZLVenv *env = model->env;
  model->status = sub->status;
  if (model->solution == nullptr) {
    model->solution = static_cast<mdlsolution *>(envcalloc(env, 1, sizeof(mdlsolution)));
    if (model->solution == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    mdlclearsolution(env, model->solution);
  }
  // Attributes are unbound before the record is cleared and bound again only once the new arrays
  // are in place.
  attrunbindall(model);
  mdlsolution *to = model->solution;
  const mdlsolution *from = sub->solution;
  mdlclearsolution(env, to);
  if (from == nullptr) return 0;
  // The copy minimises the model's internal objective: values take the model's sense.
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  to->type = from->type;
  to->kind = from->kind;
  to->status = from->status;
  // 1e101 is passed on without the sign, since a later comparison with 1e101 would miss -1e101.
  // Any other value is negated for a maximisation: 5 becomes -5.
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
  auto cols = [&](const double *src, double **dst) {
    // An array the copy does not have is no error; the target is then left as it was cleared.
    if (src == nullptr || n <= 0) return 0;
    *dst = baralloc<double>(env, n);
    if (*dst == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    // Entry t belongs to model column order[t]: with order 2,0,1,3 the first value lands in column
    // 2.
    for (int32_t t = 0; t < n; ++t) (*dst)[order[t]] = src[t];
    return 0;
  };
  // Rows were not reordered in the copy, so their values are copied straight across.
  auto rows = [&](const double *src, double **dst) {
    if (src == nullptr || m <= 0) return 0;
    *dst = baralloc<double>(env, m);
    if (*dst == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::memcpy(*dst, src, static_cast<size_t>(m) * sizeof(double));
    return 0;
  };
  int rc = cols(from->x, &to->x);
  if (rc == 0) rc = cols(from->rc, &to->rc);
  if (rc == 0) rc = rows(from->slack, &to->slack);
  if (rc == 0) rc = rows(from->pi, &to->pi);
  if (rc != 0) return rc;
  attrbindcontres(model);
  return 0;
}

}  // namespace zelvon
