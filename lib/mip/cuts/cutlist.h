// Operations on cut lists (the record is declared with the cut pool).
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/cuts/cutpool.h"

namespace zelvon {

// All fields zero.
void cutlistinit(cutlist *list);
// Frees every record, the column index and the hash; count and nnz 0, the pointer array stays.
void cutlistclear(ZLVenv *env, cutlist *list);
// Frees the pointer array, the column index and the hash; the records are not touched.
void cutlistfree(ZLVenv *env, cutlist *list);
// Frees the column index and the hash; records and pointer array stay.
void cutlistdropindex(ZLVenv *env, cutlist *list);
// Appends the cut, with dedupe first normalised and looked up (cutlistfind): a duplicate is not
// taken (*dup 1, may be NULL, and the caller frees the cut); a forced duplicate forces the held
// cut when that is no LP row. Cuts of the lazy-row type, keep cuts and (for the test) exact cuts
// go in as they are. On failure the list is unchanged. 0 or 10001.
int cutlistappend(ZLVenv *env, cutlist *list, mipcut *cut, int dedupe, int *dup);
// Whether the list holds a duplicate of cut: the same columns, coefficients and rhs within 1e-10
// (the sense is not compared; a local cut only repeats a local one). An empty cut is a duplicate
// exactly when it is trivially satisfied. *pos (may be NULL) the duplicate's position, -1 when
// there is none or it has no position. 0 or 10001.
int cutlistfind(ZLVenv *env, cutlist *list, mipcut *cut, int *dup, int32_t *pos);
// Rebuilds the column index over all cuts of the list for ncols columns and drops the hash. On
// failure the list keeps the index and hash it had. 0, 10001, or 10003 for a cut with a column
// outside 0 .. ncols - 1.
int cutlistcsr(ZLVenv *env, cutlist *list, int32_t ncols);

}  // namespace zelvon
