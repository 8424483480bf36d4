// Row sets: growable collections of sparse rows over the columns of a model, in compressed row
// form, with an optional occurrence list per column. Rows are never inserted or removed in
// place: additions are queued as pending rows and removals as marks, and one synchronisation
// applies both (removals first), so that readers always see a consistent matrix with matching
// column lists. The set stores a kind and a tag per row for its caller and never interprets a
// row. All memory goes through the environment's counting allocator.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct workctr;

struct miprowset {
  int32_t ncols;    // columns with occurrence lists; indices at or above it are listed nowhere
  int32_t nrows;    // rows in the compressed arrays (pending rows not included)
  int32_t rowcap;   // rows the row arrays can hold
  int64_t nzcap;    // entries the index and coefficient arrays can hold
  double *rhs;      // per row
  int64_t *rowbeg;  // rowcap + 1: row r occupies [rowbeg[r], rowbeg[r + 1])
  int32_t *ind;
  double *val;
  int32_t *kind;    // per row, the caller's
  // Column lists (colbeg NULL when the set has none): column k's occurrences lie from colbeg[k]
  // on, colcnt[k] of them in increasing row order, with free room up to colbeg[k + 1]; the last
  // start is the extent of the list arrays.
  int64_t *colbeg;
  int32_t *colcnt;
  int32_t *colrow;
  double *colval;   // coefficients of the occurrences; NULL when the set keeps none
  int32_t *tag;     // per row; NULL when the set keeps no tags
  // Pending rows, in the order they were added; each owns its index and coefficient arrays
  // (none for an empty row).
  int32_t npend;
  int32_t pendcap;
  int64_t pendnnz;
  double *pendrhs;
  int32_t *pendlen;
  int32_t **pendind;
  double **pendval;
  int32_t *pendkind;
  int32_t *pendtag;  // NULL without tags
  // Rows marked for removal, in marking order; a negative mark flags a marked row (the
  // synchronisation leaves scratch numbers in the others).
  int32_t nremove;
  int32_t removecap;
  int32_t *removelist;
  int32_t *mark;  // rowcap
};

// Creates an empty set in *out: column lists for ncols columns (none at all when ncols is
// negative), with coefficients in them when colcoefs is set, with row tags when tags is set.
// 0, or 10001 with nothing stored.
int miprowsetnew(ZLVenv *env, miprowset **out, int32_t ncols, int colcoefs, int tags);
// Frees the set and its pending rows and clears *setP; NULL is ignored.
void miprowsetfree(ZLVenv *env, miprowset **setP);
// Rows and entries of the synchronised matrix (0 for none).
int32_t miprowsetlen(const miprowset *set);
int64_t miprowsetnnz(const miprowset *set);
// The row arrays; every out address may be NULL (tags NULL without tags).
void miprowsetarrays(const miprowset *set, const double **rhs, const int64_t **beg,
                     const int32_t **ind, const double **val, const int32_t **kind,
                     const int32_t **tag);
// One row: right-hand side, length, first index and coefficient, kind and tag (-1 without
// tags); every out address may be NULL.
void miprowsetrow(const miprowset *set, int32_t row, double *rhs, int32_t *len,
                  const int32_t **ind, const double **val, int32_t *kind, int32_t *tag);
// One column list: occurrence count, first row index and first coefficient (NULL when the set
// keeps none); every out address may be NULL.
void miprowsetcol(const miprowset *set, int32_t col, int32_t *count, const int32_t **rows,
                  const double **val);
// Queues a copy of the row; visible after the next synchronisation. 0 or 10001.
int miprowsetadd(ZLVenv *env, miprowset *set, int32_t len, const int32_t *ind, const double *val,
                 int32_t kind, double rhs, int32_t tag, workctr *work);
// Marks a row of the synchronised matrix for removal (a marked row is queued once). 0 or 10001.
int miprowsetmark(ZLVenv *env, miprowset *set, int32_t row);
// Removes the marked rows, appends the pending ones after the remaining rows and brings the
// column lists up to date, borrowing free room from up to two neighbours on each side of a
// column before it lays all lists out again. 0 or 10001 (the set then partly updated).
int miprowsetsync(ZLVenv *env, miprowset *set, workctr *work);
// Lays every column list out again from the rows, with two free slots after each. 0 or 10001.
int miprowsetrebuildcols(ZLVenv *env, miprowset *set, workctr *work);

}  // namespace zelvon
