// Renumbering the rows of the barrier work area into the factor's order and back.
#include <cstring>

#include "barrier/baralloc.h"
#include "barrier/ipm/barwork.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Moves row data to new positions, with perm[i] the new place of old row i: perm = {2, 0, 1} turns
// {a, b, c} into {b, c, a}. Row indices, row arrays and the dense list move first, and the
// row-to-column map is rebuilt last from the result. An error return leaves the arrays already
// handled in the new order.
template <typename T>
int permutearray(ZLVenv *env, T *a, const int32_t *perm, int32_t m) {
  if (a == nullptr || m <= 0) return 0;
  T *copy = baralloc<T>(env, m);
  if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::memcpy(copy, a, static_cast<size_t>(m) * sizeof(T));
  for (int32_t i = 0; i < m; ++i) a[perm[i]] = copy[i];
  envfree(env, copy);
  return 0;
}

}  // namespace

int barpermuterows(ZLVmodel *model, barwork *w, const int32_t *perm) {
  ZLVenv *env = model->env;
  const int32_t m = w->nsys;
  const int32_t n = w->ncols;
  for (int64_t q = 0; q < w->nnz; ++q) w->arowind[q] = perm[w->arowind[q]];
  int rc = permutearray(env, w->rhs, perm, m);
  if (rc == 0) rc = permutearray(env, w->rowsense, perm, m);
  if (rc == 0) rc = permutearray(env, w->y, perm, m);
  // Row entries follow the n column entries. The null test comes first because adding n would hide
  // a null pointer from permutearray.
  if (rc == 0 && w->x != nullptr) rc = permutearray(env, w->x + n, perm, m);
  if (rc == 0 && w->zl != nullptr) rc = permutearray(env, w->zl + n, perm, m);
  if (rc == 0 && w->varflags != nullptr) rc = permutearray(env, w->varflags + n, perm, m);
  if (rc != 0) return rc;
  if (w->rowperm == nullptr) {
    w->rowperm = baralloc<int32_t>(env, m);
    if (m > 0 && w->rowperm == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t i = 0; i < m; ++i) w->rowperm[i] = i;
  }
  // rowperm[new] holds the row's index before the first call, so repeated calls compose; the
  // example above gives {1, 2, 0}.
  rc = permutearray(env, w->rowperm, perm, m);
  if (rc != 0) return rc;
  const int32_t d = w->ndense;
  if (d > 0) {
    int32_t *copy = baralloc<int32_t>(env, d);
    if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::memcpy(copy, w->denselist, static_cast<size_t>(d) * sizeof(int32_t));
    // perm needs m + d entries: its tail orders the dense items, offset by m. The marks store list
    // positions and must be rewritten afterwards.
    for (int32_t i = 0; i < d; ++i) w->denselist[perm[m + i] - m] = copy[i];
    envfree(env, copy);
    for (int32_t i = 0; i < d; ++i) {
      const int32_t item = w->denselist[i];
      if (item < n) {
        w->colmark[item] = i;
      } else {
        w->groupmark[item - n] = i;
      }
    }
  }
  return barrowcolmap(model, w);
}

}  // namespace zelvon
