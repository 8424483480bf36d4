// The derived index arrays of the model data: the row-wise copy of the constraint matrix (row
// starts and ends as 64-bit positions, column indices and the stored values, each row in column
// order), the SOS constraints of each column, the quadratic and bilinear constraints touching
// each column and the product-term index. They are a cache: built all together on demand and
// freed by every change of the model data.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// Frees the derived arrays and builds them from the current model data. 0, 10001 or 10025; a
// failed build leaves no derived array behind.
int statrowmatrix(ZLVmodel *model);
// Frees every derived array of the model data and clears its pointer.
void statfreerowmatrix(ZLVmodel *model);
void rowmatrixfree(ZLVenv *env, mdldata *data);

// Transposes the flagged items (flag > 0) of an item-to-index list: item k lists
// index[start[k] .. end) with end = ends[k], or start[k + 1] without an end array. Output: the
// starts (nindex + 1, zeroed allocation) and the ascending item lists of each index (NULL when
// empty). On failure nothing is allocated. 0 or 10001.
int stattranspose(ZLVenv *env, int32_t nindex, int32_t nitems, const int32_t *flags,
                  const int32_t *start, const int32_t *ends, const int32_t *index,
                  int32_t **outstart, int32_t **outlist);

// The per-column adjacency of the quadratic and bilinear constraints of the data; outputs that
// are NULL are not returned. 0, 10001 or 10025 (more than 2000000000 entries).
int statvaradjacency(ZLVenv *env, const mdldata *data, int32_t **beg, int32_t **cons,
                     int32_t **partner, double **coef);

// Canonical form of a quadratic term list in place: each term ordered (first <= second), equal
// terms merged, exact zeros removed; *count becomes the new length. 0 or 10001.
int statcanonquad(ZLVenv *env, int32_t *count, int32_t *first, int32_t *second, double *value);

}  // namespace zelvon
