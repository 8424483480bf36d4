// The row-wise copy of the nonbasic structural columns: the columns with status -1, -2 or -3
// stored row by row in 1 to 32 column blocks, kept current column by column as variables enter
// and leave the basis, and the kernels that multiply a row vector with it (the pivot row
// rho^T [A_N I] of the simplex methods, its per-block pieces for the parallel pricing tasks, the
// bound-flip column updates and the dense reduced-cost subtraction).
//
// The copy is double in both widths; the kernels of the extended instance read the same record
// and accumulate in long double. While the dual simplex owns the copy (uppersign -1) the columns
// at their upper bound are stored negated. The pivot-row output is the pivrow vector of the work
// area's width (n + m + 1 entries); its segment table lives in the work area (pivnseg,
// pivsegstart, pivseglength). Rows with one dominant magnitude may use a compressed layout: the
// entries of that magnitude carry no value, only a sign in bit 31 of their column word.
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"

namespace zelvon {

struct workctr;

inline constexpr int32_t ROWCOPY_MAXBLOCKS = 32;

struct spxrowcopy {
  int32_t filled;     // 1 while the copy is current; 0 after creation or a reset
  int32_t nrows;      // m
  int32_t ncols;      // n
  double uppersign;   // factor of the entries of columns at their upper bound (+1 or -1)
  int64_t *segbeg;    // nblocks x m segment starts (index b*m + i); with one block the work
                      // area's rowbeg (borrowed)
  int32_t *seglen;    // nblocks x m: entries in use per segment
  int64_t *entpos;    // per column-wise position: the entry that holds the nonzero
  int64_t *entsrc;    // per entry: its column-wise position
  int32_t *entcol;    // per entry: column; bit 31 is the sign of a value-free entry
  double *entval;     // per entry: signed value, 0 for a value-free entry
  int32_t nblocks;    // 1 .. 32
  int32_t *blockbeg;  // nblocks + 1 first columns; the last is n
  int64_t *blocknnz;  // per block: entries the next pivot row touches
  int32_t *domcount;  // dominant layout: valued entries at the front of each row's segment
  double *domval;     // dominant layout: dominant magnitude of each row (0 plain row)
  int32_t ownsegbeg;  // segbeg is owned (several blocks)
  uint32_t *rowmask;  // several blocks: per row, bit b set while segment (b, i) holds entries, so
                      // that the row kernels visit only the segments in use
  // Several blocks: a row-major image of the segments for the kernels that work row by row over
  // all blocks on one thread. Segment (b, i) is held again at index i * nblocks + b of mirbeg
  // (start) and mirlen (entries in use), its entries (same column words and values, same order)
  // in mircol/mirval from mirbeg on, the segments of one row next to each other: a row's
  // lengths are read from one small run and its entries from one run instead of one run per
  // block. In use (mirok 1) when every segment has room for at most 65535 entries and the
  // entries fit 32-bit positions; kept equal to the block-major arrays by every update. The
  // room behind each segment's entries holds value 0 with a column of the segment's block, so
  // that a dense product may run over a row's whole room at once.
  uint32_t *mirbeg;
  uint16_t *mirlen;
  int32_t *mircol;
  double *mirval;
  int32_t mirok;
  uint32_t mirend;  // end of the image (the last row's room ends here)
  // m + 1 entries: where each row's room starts in the image (the last is mirend). The products
  // that run over whole rows read a row's run from here: 4 bytes a row instead of a stride of
  // nblocks starts, which for a dense rho is a cache line or two per row.
  uint32_t *mirrow;
};

// View of the segmented pivot row of a work area: the vector and its segment table.
template <typename T>
struct segpivotrow {
  luvec<T> *vec;
  int32_t *nseg;
  int32_t *segstart;   // 33 entries
  int32_t *seglength;  // 33 entries
};
template <typename T>
inline segpivotrow<T> spxsegpivotrow(spxwork *work) {
  return {&spxwidthof<T>(work).pivrow, &work->pivnseg, work->pivsegstart, work->pivseglength};
}

// Builds an unfilled copy with min(max(requested, 1), n, 32) blocks into *slot unless the work
// area already has one: 0 or 10001 (slot left empty).
int spxrowcopycreate(spxwork *work, spxrowcopy **slot, int32_t requested);
// Rebuilds the contents from the current statuses; uppersign -1 with negupper, else +1.
void spxrowcopyfill(spxrowcopy *rowcopy, spxwork *work, int negupper, workctr *wc);
// Marks the copy stale (also declared in lp/spxmodel.h); NULL is ignored.
void spxrowcopyreset(spxrowcopy *rowcopy);
// Frees the copy in *slot with its owned arrays and clears the slot; NULL is accepted.
void spxrowcopyfree(ZLVenv *env, spxrowcopy **slot);
// (Declared in lp/spxwork.h.) Whether the copy exists and is filled.
bool spxrowcopyactive(const spxrowcopy *rowcopy);
// uppersign of an active copy, else 0.0.
double spxrowcopysign(const spxrowcopy *rowcopy);
// Switches an active copy to uppersign -1 (negupper) or +1, negating the columns at upper.
void spxrowcopysetsign(spxrowcopy *rowcopy, spxwork *work, int negupper);
// A current copy with uppersign +1 for the primal simplex (or none with PWL state or partial
// pricing): 0 or an error code.
int spxrowcopyensure(ZLVenv *env, spxwork *work, workctr *wc);
// (Declared in lp/spxwork.h.) Column j moved between status -1 and -2: negates its entries when
// the copy is active with uppersign -1.
void spxrowcopynegcol(spxrowcopy *rowcopy, spxwork *work, int32_t var);
// Columns at a bound whose range is within fixtol get status -4/-5 and leave the copy.
void spxrowcopydropfixed(spxrowcopy *rowcopy, spxwork *work);
// (Declared in lp/spxwork.h.) Removes column j (it entered the basis or was excluded).
void spxrowcopydelcol(spxrowcopy *rowcopy, spxwork *work, int32_t var);
// (Declared in lp/spxwork.h.) Inserts column j (it left the basis); sign -1 stores it negated
// when uppersign is -1.
void spxrowcopyaddcol(spxrowcopy *rowcopy, spxwork *work, int32_t var, int sign);
// Number of blocks.
int32_t spxrowcopyblocks(const spxrowcopy *rowcopy);
// Work counter of block b.
int64_t spxrowcopyblocknnz(const spxrowcopy *rowcopy, int32_t b);
// Number of blocks with a positive work counter.
int32_t spxrowcopyactiveblocks(const spxrowcopy *rowcopy);
// Sets every block's work counter to 0.
void spxrowcopyclearnnz(spxrowcopy *rowcopy);
// Adds the segment lengths of the k listed rows to the block counters; returns the total added.
int64_t spxrowcopylistnnz(spxrowcopy *rowcopy, int32_t k, const int32_t *rows);
// The same for one row.
int64_t spxrowcopyrownnz(spxrowcopy *rowcopy, int32_t row);
// Units a pivot row for a rho of k entries (dense: formed densely) charged beyond what a copy of
// one block charges for it: the fixed units of each further block, over all blocks, or with
// skipempty over the blocks with a positive work counter only (as the parallel row forms it).
// The refactorization rule takes them off, so that the thread count never moves it.
double spxrowcopyblockunits(const spxrowcopy *rowcopy, int32_t k, int dense, bool skipempty);

// Single-thread pivot row sigma * rho^T [A_N I] (sigma -1 with negate) over all blocks: rho
// listed (count >= 0); out gets the structural entries then the slacks (count = structural count
// + rho count); *structcount receives the structural count. dense selects dense accumulation.
template <typename T>
void spxrowcopypivotrow(spxrowcopy *rowcopy, spxwork *work, int dense, int negate,
                        const luvec<T> *rho, double droptol, luvec<T> *out, int32_t *structcount,
                        workctr *wc);
// Pivot row over a one-block copy (objective ranging); units go to *units when not NULL.
template <typename T>
void spxrowcopypivotrow1(int denseout, spxwork *work, spxrowcopy *rowcopy, const luvec<T> *rho,
                         luvec<T> *out, double *units, double droptol);
// Block b's part of the pivot row, written from position blockbeg[b] and recorded as segment s;
// returns its entry count and adds its units to *units.
template <typename T>
int32_t spxrowcopypivotblock(spxrowcopy *rowcopy, int32_t b, int32_t s, int dense, int negate,
                             const luvec<T> *rho, double droptol, segpivotrow<T> row, T *sentinel,
                             double *units);
// The parts of the listed blocks (increasing block order, each with a positive work counter) in
// one pass over rho: the entries, segments and units of spxrowcopypivotblock on each in turn,
// listed block q recorded as segment q with its units stored in units[q].
template <typename T>
void spxrowcopypivotblocks(spxrowcopy *rowcopy, int32_t nlist, const int32_t *blocks, int dense,
                           int negate, const luvec<T> *rho, double droptol, segpivotrow<T> row,
                           T *sentinel, double *units);
// The slack part, written from position n and recorded as segment s = (n, rho count).
template <typename T>
void spxrowcopypivotslack(spxrowcopy *rowcopy, spxwork *work, int32_t s, int negate,
                          const luvec<T> *rho, segpivotrow<T> row, double *units);
// Bound flip of column j by x: adds x * a_j to the dense row vector and negates j in the copy
// (a slack j >= n only adds x at row j - n).
template <typename T>
void spxrowcopyflipdense(spxrowcopy *rowcopy, T *vec, spxwork *work, int32_t var, T x);
// The same into a marked sparse accumulator (list, values by row, marks by row): returns the new
// list length.
template <typename T>
int32_t spxrowcopyflipsparse(spxrowcopy *rowcopy, int32_t len, int32_t *rows, T *values,
                             int32_t *marks, spxwork *work, T x, int32_t var);
// d[n + i] -= y_i and d[j] -= y_i * a_ij over the copy, for rows with |y_i| > droptol.
template <typename T>
void spxrowcopysubdense(spxrowcopy *rowcopy, T *d, const T *y, double droptol);

}  // namespace zelvon
