// The row-wise copy of the constraint matrix.
#include "model/rowmatrix.h"

#include <cstddef>

#include "runtime/memory.h"

namespace zelvon {

// The arrays are released and their pointers nulled, so a second call finds only null pointers.
// statrowmatrix relies on that when it starts by dropping the old copy.
void rowmatrixfree(ZLVenv *env, mdldata *data) {
  if (data == nullptr) return;
  envfree(env, data->rowbeg);
  envfree(env, data->rowend);
  envfree(env, data->rowextra);
  envfree(env, data->rowind);
  envfree(env, data->rowval);
  data->rowbeg = nullptr;
  data->rowend = nullptr;
  data->rowextra = nullptr;
  data->rowind = nullptr;
  data->rowval = nullptr;
}

void statfreerowmatrix(ZLVmodel *model) {
  if (model != nullptr) rowmatrixfree(model->env, model->data);
}

int statrowmatrix(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  // The old copy goes first, so on ZLV_ERROR_OUT_OF_MEMORY the model data holds no row-wise
  // arrays. rowextra also stays null after a successful build.
  rowmatrixfree(env, d);
  const size_t m = d->numconstrs > 0 ? static_cast<size_t>(d->numconstrs) : 0;
  int64_t nnz = 0;
  for (int32_t j = 0; j < d->numvars; ++j) nnz += d->vlen[j];
  const size_t n = static_cast<size_t>(nnz);
  auto *beg = static_cast<int64_t *>(envcalloc(env, m, sizeof(int64_t)));
  auto *end = static_cast<int64_t *>(envcalloc(env, m, sizeof(int64_t)));
  auto *ind = static_cast<int32_t *>(envmalloc(env, n * sizeof(int32_t)));
  auto *val = static_cast<double *>(envmalloc(env, n * sizeof(double)));
  // A null pointer counts as failure only when its array needs at least one element, so a model
  // without rows or entries still succeeds.
  if ((m > 0 && (beg == nullptr || end == nullptr)) ||
      (n > 0 && (ind == nullptr || val == nullptr))) {
    envfree(env, beg);
    envfree(env, end);
    envfree(env, ind);
    envfree(env, val);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Count the entries of each row in end[], turn the counts into starts, then fill the rows
  // column by column so that each row lists its columns in increasing order.
  for (int32_t j = 0; j < d->numvars; ++j) {
    for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) ++end[d->vind[k]];
  }
  int64_t pos = 0;
  for (size_t i = 0; i < m; ++i) {
    beg[i] = pos;
    pos += end[i];
    end[i] = beg[i];
  }
  for (int32_t j = 0; j < d->numvars; ++j) {
    for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
      // end[row] serves as the write cursor and finishes one past the row's last entry. With
      // column 0 in rows 0 and 1 and column 1 in row 1, the counts {1,2} give beg {0,1}, ind
      // {0,0,1} and end {1,3}.
      int64_t at = end[d->vind[k]]++;
      ind[at] = j;
      val[at] = d->vval[k];
    }
  }
  d->rowbeg = beg;
  d->rowend = end;
  d->rowind = ind;
  d->rowval = val;
  return 0;
}

}  // namespace zelvon
