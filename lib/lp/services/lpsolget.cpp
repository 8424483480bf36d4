// Reading the solution of the last continuous solve.
#include "lp/services/lpsolget.h"

#include "lp/services/spxsolget.h"
#include "lp/dual/spxwork.h"
#include "model/update/mdlupdate.h"
#include "env/params/params.h"
#include "zelvon_c.h"

#include <cmath>

namespace zelvon {

namespace {

// Calls fn(k, j) for the k-th addressed object j of n objects.
template <typename Fn>
void foreachitem(int32_t n, int start, int length, const int *list, Fn fn) {
  // A negative length ignores start and list and visits all n objects, so k equals j.
  if (length < 0) {
    for (int32_t j = 0; j < n; ++j) fn(j, j);
    return;
  }
  // A list takes precedence over start. Without one, start 3 and length 2 give fn(0, 3) and fn(1,
  // 4); length 0 calls nothing. Indices are passed on as given, so range tests belong to fn.
  for (int k = 0; k < length; ++k) fn(k, list != nullptr ? list[k] : start + k);
}

// The data test matters as much as the record: the readers use model->data straight after a
// non-null result without testing it again.
const mdlsolution *solrecord(const ZLVmodel *model) {
  return model->data != nullptr ? model->solution : nullptr;
}

// An objsense of zero counts as minimisation. It reads model->data, so call it only once solrecord
// has returned a record.
double sense(const ZLVmodel *model) { return model->data->objsense < 0 ? -1.0 : 1.0; }

// Whether the model's simplex work area holds the duals of its last solve.
bool heldbywork(ZLVmodel *model) {
  return model->data != nullptr && model->status != ZLV_LOADED && model->lpwork != nullptr &&
         spxholdssol(model, LPSOL_DUAL) != 0;
}

}  // namespace

int lphassol(ZLVmodel *model, int kind) {
  if (model->data == nullptr || model->status == ZLV_LOADED) return 0;
  // For a single part, a "no" from the work area falls through to the solution record. For kind 0
  // and LPSOL_ALL the work area's answer is final.
  if (model->lpwork != nullptr) {
    if (kind == 0) return spxholdssol(model, LPSOL_PRIMAL) || spxholdssol(model, LPSOL_DUAL);
    if (kind == LPSOL_ALL) {
      return spxholdssol(model, LPSOL_BASIS) && spxholdssol(model, LPSOL_PRIMAL) &&
             spxholdssol(model, LPSOL_DUAL);
    }
    if (spxholdssol(model, kind)) return 1;
  }
  const mdlsolution *sol = model->solution;
  if (sol == nullptr) return 0;
  switch (kind) {
    case 0:
      return sol->x != nullptr || sol->pi != nullptr;
    case LPSOL_PRIMAL:
      return sol->x != nullptr;
    case LPSOL_DUAL:
      return sol->pi != nullptr;
    // The record stores no basis, so LPSOL_BASIS ends here, and so does LPSOL_ALL, which includes
    // it.
    default:
      return 0;
  }
}

int lpgetx(ZLVmodel *model, int start, int length, const int *list, double *values) {
  const mdlsolution *sol = solrecord(model);
  if (sol == nullptr || sol->x == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  // Results are packed by position, not by index: list {4, 1} puts x[4] in values[0] and x[1] in
  // values[1].
  foreachitem(model->data->numvars, start, length, list,
              [&](int k, int j) { values[k] = sol->x[j]; });
  return 0;
}

int lpgetslack(ZLVmodel *model, int start, int length, const int *list, double *values) {
  const mdlsolution *sol = solrecord(model);
  if (sol == nullptr || sol->slack == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int32_t m = model->data->numconstrs;
  bool missing = false;
  // The count passed is m, so a negative length covers the linear rows only. Quadratic slacks need
  // explicit indices: with m = 5, index 7 reads qcslack[2].
  foreachitem(m, start, length, list, [&](int k, int i) {
    if (i < m) {
      values[k] = sol->slack[i];
    } else if (sol->qcslack != nullptr) {
      values[k] = sol->qcslack[i - m];
    } else {
      // The walk continues after a miss, so entries that do exist are still written even though
      // the call returns an error.
      missing = true;
    }
  });
  return missing ? ZLV_ERROR_DATA_NOT_AVAILABLE : 0;
}

int lpgetpi(ZLVmodel *model, int start, int length, const int *list, double *values) {
  const mdlsolution *sol = solrecord(model);
  if (sol == nullptr || sol->pi == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int32_t m = model->data->numconstrs;
  const int32_t nqc = model->data->numqconstrs;
  // The record holds y with Pi = -sense y: a stored 2 reads as -2 when minimising and as 2 when
  // maximising.
  const double factor = -sense(model);
  // The quadratic-constraint part exists once QCP duals were computed into the same array.
  const bool qcpart = sol->qcpi != nullptr && sol->qcpi == sol->pi + m;
  bool missing = false;
  foreachitem(m, start, length, list, [&](int k, int i) {
    if (i < m) {
      values[k] = sol->pi[i] * factor;
    } else if (qcpart && i < m + nqc) {
      values[k] = sol->qcpi[i - m] * factor;
    } else {
      missing = true;
    }
  });
  return missing ? ZLV_ERROR_DATA_NOT_AVAILABLE : 0;
}

int lpgetrc(ZLVmodel *model, int start, int length, const int *list, double *values) {
  const mdlsolution *sol = solrecord(model);
  if (sol == nullptr || sol->rc == nullptr) {
    // Right after a solve of the simplex itself the reduced costs are still held by its work
    // area, which has written no solution record yet.
    if (heldbywork(model)) return spxgetrcsel(model, start, length, list, values);
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  // Unlike the duals, reduced costs carry no extra minus: a stored 3 stays 3 when minimising and
  // reads as -3 when maximising.
  const double factor = sense(model);
  foreachitem(model->data->numvars, start, length, list,
              [&](int k, int j) { values[k] = sol->rc[j] * factor; });
  return 0;
}

int lpgetbasislist(ZLVmodel *model, int count, const int *list, int *vbasis) {
  const mdldata *d = model->data;
  if (d == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (model->lpwork != nullptr && spxholdssol(model, LPSOL_BASIS)) {
    // count must not be negative here, because spxgetbasissel takes a negative length as a request
    // for every column.
    return spxgetbasissel(model, 0, count, list, vbasis);
  }
  if (mdlhaswarmbasis(model)) {
    const int32_t *basis = model->warmstart->basis;
    for (int k = 0; k < count; ++k) {
      const int32_t b = basis[list[k]];
      // Any nonnegative entry is basic. Stored codes -4 to -6 shift by 3, so -5 becomes -2, while
      // -1 to -3 pass through unchanged.
      vbasis[k] = b >= 0 ? 0 : (b <= -4 && b >= -6 ? b + 3 : b);
    }
    return 0;
  }
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}

int lpgetbasis(ZLVmodel *model, int *vbasis, int *cbasis) {
  const mdldata *d = model->data;
  if (d == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  if (model->lpwork != nullptr && spxholdssol(model, LPSOL_BASIS)) {
    if (vbasis != nullptr) {
      // Length -1 fetches all columns in one call, so the duals that settle the side of fixed
      // columns are solved for at most once.
      const int rc = spxgetbasissel(model, 0, -1, nullptr, vbasis);
      if (rc != 0) return rc;
    }
    if (cbasis != nullptr) {
      // In the KKT work area of a QP the row slacks follow x, y and d.
      const int32_t off = model->lpwork->qprec != nullptr ? 2 * n + m : n;
      // A nonnegative status is a position in the basis, so it is reduced to 0; every negative
      // status becomes -1. In the KKT layout with n = 3 and m = 2, row 0 is at 2 * 3 + 2 = 8.
      for (int32_t i = 0; i < m; ++i) cbasis[i] = model->lpwork->vstat[off + i] >= 0 ? 0 : -1;
    }
    return 0;
  }
  if (mdlhaswarmbasis(model)) {
    const int32_t *basis = model->warmstart->basis;
    if (vbasis != nullptr) {
      for (int32_t j = 0; j < n; ++j) {
        const int32_t b = basis[j];
        vbasis[j] = b >= 0 ? 0 : (b <= -4 && b >= -6 ? b + 3 : b);
      }
    }
    if (cbasis != nullptr) {
      // Row entries follow the n column entries in the warm-start basis: with n = 4, row 1 is
      // basis[5].
      for (int32_t i = 0; i < m; ++i) cbasis[i] = basis[n + i] >= 0 ? 0 : -1;
    }
    return 0;
  }
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}

int lpsolviolated(ZLVmodel *model) {
  if (lphassol(model, LPSOL_PRIMAL) == 0 || model->lpinfo == nullptr) return 0;
  // This must run before the quality block is read. With both outputs null it returns at once if
  // the stored measures are still valid, and otherwise recomputes them into lpinfo.
  if (spxsolquality(model, nullptr, nullptr) != 0) return 0;
  const lpqualblock &q = model->lpinfo->quality;
  const ZLVenv *env = model->env;
  // fmax returns the other operand when one is NaN, so a single undefined measure does not hide
  // the other.
  const double primal = std::fmax(q.vio[QUAL_BOUNDVIO], q.vio[QUAL_CONSTRVIO]);
  // The comparison is strict: a violation equal to the tolerance passes. A primal violation
  // decides the answer before the duals are looked at.
  if (primal > env->par[P_FeasibilityTol].d) return 1;
  // DualVio at -1 or below: the solution holds no duals to measure.
  const double dual = q.vio[QUAL_DUALVIO];
  return dual > -1.0 && dual > env->par[P_OptimalityTol].d ? 1 : 0;
}

}  // namespace zelvon
