// A list of cut records: a growable array of record pointers with its running nonzero count, an
// optional column index over its leading cuts and an optional hash over the rest, both serving
// the duplicate test of a cut about to be appended.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/cuts/cutpool.h"

namespace zelvon {

struct hashtab;

struct cutlist {
  int32_t count;
  // Capacity: the pointer array has cap + 1 slots, the last a scratch slot for lookups.
  int32_t cap;
  int64_t nnz;  // entries of all cuts
  int32_t mark;  // first position not yet handed on; the cuts before it count as old
  mipcut **cuts;
  int32_t rebuilds;  // calls of cutlistcsr
  // Column index of the cuts 0 .. ncovered - 1 over indexcols columns: for column j the entries
  // colstart[j] .. colstart[j + 1] - 1 give the position of the cut (colcut) and its coefficient
  // (colval), in cut order.
  int32_t ncovered;
  int32_t indexcols;
  int64_t *colstart;
  int32_t *colcut;
  double *colval;
  // Hash over the positions of the hashable cuts from ncovered on, made at the first lookup
  // that needs it.
  hashtab *hash;
};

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
