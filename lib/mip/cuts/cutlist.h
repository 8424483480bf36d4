// Operations on cut lists (the record is declared with the cut pool).
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/cuts/cutpool.h"

namespace zelvon {

struct mipsearch;
struct workctr;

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
// The duplicate test of cutlistfind that writes nothing (no hash is made, no scratch slot
// used; the cuts beyond the column index are compared one by one), for a list that other
// threads read at the same time: 1 with *pos (may be NULL) the duplicate's position, else 0.
int cutlistholds(const cutlist *list, const mipcut *cut, int32_t *pos);
// Rebuilds the column index over all cuts of the list for ncols columns and drops the hash. On
// failure the list keeps the index and hash it had. 0, 10001, or 10003 for a cut with a column
// outside 0 .. ncols - 1.
int cutlistcsr(ZLVenv *env, cutlist *list, int32_t ncols);
// A new cut (cutnew with these fields), normalised over the search's column types and appended
// without a duplicate test: the private lists of separators collect their cuts this way. On
// failure the record is freed and the list is unchanged. 0 or 10001.
int cutlistaddnew(mipsearch *search, int32_t nnz, const int32_t *ind, const double *val,
                  char sense, int32_t type, double rhs, double scale, int32_t rank, int32_t force,
                  int32_t keep, cutlist *list, workctr *work);
// Whether the cut has an entry on a column at or beyond limit or on column removed.
bool cutoncols(const mipcut *cut, int32_t limit, int32_t removed);
// Drops every cut with a column at or beyond limit or equal to removed (-1 none), for a list
// whose column set shrank to limit columns. The remaining cuts keep their order; with refersonly
// (the pool's active list, which owns no records) the kept cuts get their new listpos and the
// dropped ones listpos -1, otherwise the dropped records are freed. The mark follows its cut and
// stays within the count. When a cut was dropped the column index and the hash are freed.
void cutlistprunecols(ZLVenv *env, cutlist *list, int32_t limit, int32_t removed, int refersonly);
// Drops the outer-approximation cuts (type CUT_OA) from the list in the same way.
void cutlistdropoa(ZLVenv *env, cutlist *list, int refersonly);
// 1 when a cut of the list (with onlyinactive only those that are no LP rows) is violated at x
// by more than tol: activity minus rhs, either way for an equation, in the units of the row as
// first given (a cut that normalisation divided by a large norm is not let off by that norm).
int cutlistviolated(const cutlist *list, int onlyinactive, const double *x, double tol);
// The same test over count cut records.
int cutsviolated(mipcut *const *cuts, int32_t count, int onlyinactive, const double *x,
                 double tol);

}  // namespace zelvon
