// The KKT system of a QP as model data, and the translation of a VBasis/CBasis basis into its
// statuses.
#include <algorithm>
#include <cstring>

#include "env/params/params.h"
#include "lp/dual/spxwork.h"
#include "lp/qp/qpx.h"
#include "lp/qp/qpxint.h"
#include "model/store/mdldata.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Largest KKT dimension n+m the engine takes on.
constexpr int64_t kMaxKktSize = 1000000000;

template <typename T>
bool alloc(ZLVenv *env, T *&p, int64_t count, bool zero) {
  p = nullptr;
  // An empty array counts as success with a null pointer, so a QP without any matrix entries is
  // not mistaken for an allocation failure.
  if (count <= 0) return true;
  const size_t bytes = static_cast<size_t>(count) * sizeof(T);
  p = static_cast<T *>(zero ? envcalloc(env, static_cast<size_t>(count), sizeof(T))
                            : envmalloc(env, bytes));
  return p != nullptr;
}

}  // namespace

const mdldata *qpxbasedata(const ZLVmodel *model) {
  return model->derived1 != nullptr ? model->derived1 : model->data;
}

int qpxkktbuild(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdlfreedata(env, &model->derived2);
  const mdldata *q = qpxbasedata(model);
  const int32_t n = q->numvars, m = q->numconstrs;
  // The sum is formed in 64 bits because n + m may exceed int32_t. The size limit then keeps 2 *
  // nm at 2000000000 or less, which still fits the 32-bit colcap and variable indices.
  const int64_t nm = static_cast<int64_t>(n) + m;
  if (nm > kMaxKktSize) return ZLV_ERROR_OUT_OF_MEMORY;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;

  int64_t annz = 0;
  for (int32_t j = 0; j < n; ++j) annz += q->vlen[j];
  int64_t offdiag = 0;
  for (int32_t k = 0; k < q->numqnzs; ++k) offdiag += q->qrow[k] != q->qcol[k] ? 1 : 0;
  // Off-diagonal triplets and all entries of A are stored twice. One diagonal and one off-diagonal
  // triplet with three entries in A give 2 + 1 + 6 = 9.
  const int64_t nnz = q->numqnzs + offdiag + 2 * annz;

  int rc = mdldatanew(env, &model->derived2);
  if (rc != 0) return rc;
  mdldata *k = model->derived2;
  k->state = QPX_KKTSTATE;
  k->numvars = static_cast<int32_t>(nm);
  k->numconstrs = static_cast<int32_t>(nm);
  k->numnzs = nnz;
  k->colcap = static_cast<int32_t>(2 * nm);
  k->rowcap = static_cast<int32_t>(nm);
  k->nnzcap = nnz;
  k->negcols = -1;
  k->objsense = q->objsense;
  k->objcon = q->objcon;
  if (q->objscale != 0) k->objscale = q->objscale;
  bool ok = alloc(env, k->obj, 2 * nm, true) && alloc(env, k->vlen, 2 * nm, true) &&
            alloc(env, k->vbeg, 2 * nm + 1, true) && alloc(env, k->vind, nnz, false) &&
            alloc(env, k->vval, nnz, false) && alloc(env, k->rhs, nm, false) &&
            alloc(env, k->sense, nm, false) && alloc(env, k->lb, 2 * nm, false) &&
            alloc(env, k->ub, 2 * nm, false);
  // On failure the partly filled record stays in the derived2 slot, where the next build's
  // mdlfreedata finds it.
  if (!ok) return ZLV_ERROR_OUT_OF_MEMORY;

  // Entry counts: a quadratic triplet (i, j) sits in column j, and also in column i when it is
  // off the diagonal; a_ij sits in column j (model row) and in column n+i (stationarity row).
  int32_t *len = k->vlen;
  for (int32_t t = 0; t < q->numqnzs; ++t) {
    len[q->qcol[t]]++;
    if (q->qrow[t] != q->qcol[t]) len[q->qrow[t]]++;
  }
  for (int32_t j = 0; j < n; ++j) {
    len[j] += q->vlen[j];
    for (int64_t p = q->vbeg[j]; p < q->vbeg[j] + q->vlen[j]; ++p) len[n + q->vind[p]]++;
  }
  int64_t *beg = k->vbeg;
  for (int64_t c = 0; c < nm; ++c) beg[c + 1] = beg[c] + len[c];
  // The counts have served their purpose in the column starts, so len restarts at zero as the fill
  // cursor of put and ends at the same counts. The slack columns from nm on keep length 0.
  std::fill(len, len + nm, 0);
  auto put = [&](int64_t col, int32_t row, double value) {
    const int64_t at = beg[col] + len[col]++;
    k->vind[at] = row;
    k->vval[at] = value;
  };
  // -H first in every column (the crash reads the diagonal there), then the matrix parts.
  for (int32_t t = 0; t < q->numqnzs; ++t) {
    const int32_t i = q->qrow[t], j = q->qcol[t];
    const double v = q->qval[t];
    if (i == j) {
      put(j, j, -v);
    } else {
      // A triplet stands for v/2 * x_i * x_j in the objective, so off the diagonal H holds half of
      // v on each side. A triplet (0, 1) with value 6 puts -3 in both columns, whereas a diagonal
      // 6 is stored whole as -6.
      put(i, j, -0.5 * v);
      put(j, i, -0.5 * v);
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t p = q->vbeg[j]; p < q->vbeg[j] + q->vlen[j]; ++p) {
      const int32_t i = q->vind[p];
      put(j, n + i, q->vval[p]);
      put(n + i, j, q->vval[p]);
    }
  }

  qpxkktdata(k, q, inf);
  return 0;
}

// Needs a system built from a QP of the same n and m, since the arrays are written in place
// without a size check.
void qpxkktdata(mdldata *k, const mdldata *q, double inf) {
  const int32_t n = q->numvars, m = q->numconstrs;
  const int64_t nm = static_cast<int64_t>(n) + m;
  k->objsense = q->objsense;
  k->objcon = q->objcon;
  for (int32_t j = 0; j < n; ++j) {
    k->rhs[j] = q->obj[j];
    k->sense[j] = '=';
    k->lb[j] = q->lb[j];
    k->ub[j] = q->ub[j];
    k->lb[nm + j] = -inf;  // d_j
    k->ub[nm + j] = inf;
  }
  for (int32_t i = 0; i < m; ++i) {
    const bool eq = q->sense[i] == '=';
    k->rhs[n + i] = q->rhs[i];
    k->sense[n + i] = q->sense[i];
    k->lb[n + i] = -inf;  // y_i
    // An inequality has y_i <= 0 and s_i >= 0, for '<' and '>' alike; an equality frees y_i and
    // fixes s_i at 0.
    k->ub[n + i] = eq ? inf : 0.0;
    k->lb[nm + n + i] = 0.0;  // s_i
    k->ub[nm + n + i] = eq ? 0.0 : inf;
  }
}

// Compares only what can differ between QPs of one size; the bounds of d_j, for instance, are the
// same for each. H and A are not compared, so true says nothing about the matrix.
bool qpxkktcurrent(const mdldata *k, const mdldata *q, double inf) {
  const int32_t n = q->numvars, m = q->numconstrs;
  const int64_t nm = static_cast<int64_t>(n) + m;
  if (k->numvars != nm || k->objsense != q->objsense || k->objcon != q->objcon) return false;
  for (int32_t j = 0; j < n; ++j) {
    if (k->rhs[j] != q->obj[j] || k->lb[j] != q->lb[j] || k->ub[j] != q->ub[j]) return false;
  }
  for (int32_t i = 0; i < m; ++i) {
    const bool eq = q->sense[i] == '=';
    if (k->rhs[n + i] != q->rhs[i] || k->sense[n + i] != q->sense[i] ||
        k->ub[n + i] != (eq ? inf : 0.0) || k->ub[nm + n + i] != (eq ? 0.0 : inf)) {
      return false;
    }
  }
  return true;
}

void qpxsetbasis(ZLVmodel *model, const int32_t *vbasis, const int32_t *cbasis) {
  spxwork *w = model->lpwork;
  const mdldata *q = qpxbasedata(model);
  const int32_t n = q->numvars, m = q->numconstrs;
  const int32_t nm = n + m;
  const double inf = w->infbound;
  int32_t *st = w->vstat;
  for (int32_t j = 0; j < n; ++j) {
    int32_t s = vbasis[j];
    // A nonbasic code is fitted to the bounds in the work area: with bounds 0 and infinity,
    // VSTAT_UPPER becomes VSTAT_LOWER. With two finite, distinct bounds the caller's code stays.
    if (s < 0) {
      const double lo = w->lb[j], up = w->ub[j];
      if (up - lo <= w->fixtol) {
        s = VSTAT_FIXED;
      } else if (up >= inf) {
        s = lo > -inf ? VSTAT_LOWER : VSTAT_FREE;
      } else if (lo <= -inf) {
        s = VSTAT_UPPER;
      }
    }
    st[j] = s;
    // The complement gets the opposite role. The 0 merely marks d_j as basic and is shared by many
    // variables; qpxnormalise later hands out distinct positions.
    st[nm + j] = s >= 0 ? VSTAT_FREE : 0;
  }
  for (int32_t i = 0; i < m; ++i) {
    const bool eq = q->sense[i] == '=';
    int32_t s = cbasis[i];
    if (s < 0 && eq) s = VSTAT_FIXED;
    st[nm + n + i] = s;
    // With s_i basic, y_i rests at zero: as a free variable for an equality, otherwise at its
    // upper bound, which is 0.
    st[n + i] = s < 0 ? 0 : (eq ? VSTAT_FREE : VSTAT_UPPER);
  }
  // qpxsimplex reads a zero here as a given start; with another value it would not pass these
  // statuses on as one.
  w->slackstart = 0;
}

}  // namespace zelvon
