// The LU factor of the simplex basis: its record, the solve vectors, the workspace block, and the
// routines that size, compute and refresh it.
//
// Everything inside the factor is numbered by pivot (the elimination order); rows and basis
// positions are translated only at the factor's boundary (rowpiv/pivrow, pospiv/pivpos). L, U and
// the update file share one index storage and one value storage. One implementation serves both
// arithmetic widths: every template here is instantiated for double and for long double.
//
// Storage regions of a finished factor, from entry 0 of storidx/storval:
//   1. U rows (urowcol/urowval point to entry 0; urowstart counts from there),
//   2. L columns (lcolrow/lcolval point behind the U rows; lcolstart counts from there),
//   3. the U column copy (ucolrow/ucolval; ucolstart/ucolmid/ucolend count from there),
//   4. the L row copy (lrowcol/lrowval; lrowstart counts from there),
// and from storused on the row etas of the update file (their arrays point into the storage).
#pragma once

#include <cstddef>
#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct spxwork;
struct workctr;

// No eta holds the index (firsteta), and the "always" value of the 2x2-block mode.
inline constexpr int32_t LU_NOETA = 2000000000;
inline constexpr int32_t LU_2X2ALWAYS = 2000000000;

// Results of the LU layer besides the interface's error codes.
inline constexpr int LU_STORAGESMALL = -1;        // storage too small: grow and factor again
inline constexpr int LU_REFACTOR = 1;             // update refused, a refactorization is requested
inline constexpr int LU_NUMTROUBLE = 12;          // the method ends with numerical trouble
inline constexpr int LU_SINGULARSTART1 = 100001;  // singular start basis (warm-basis kind 1)
inline constexpr int LU_SINGULARSTART2 = 100002;  // singular start basis (warm-basis kind 2)
inline constexpr int LU_NOSEMIDENSEPIVOT = 10014;
inline constexpr int LU_NOSTABLEFACTOR = 10034;

// A solve vector: count >= 0 entries packed in idx/val, or count -1 for a dense vector whose value
// of index i is val[i]. Capacity m in both arrays.
template <typename T>
struct luvec {
  int32_t count;
  int32_t *idx;
  T *val;
};

// A vector with an index list and values scattered by index (zero off the list).
template <typename T>
struct luscvec {
  int32_t count;
  int32_t *idx;
  T *val;
};

// One row eta of the update file: row pos of the factor is replaced by itself minus the sum of
// val[t] times component idx[t]. The arrays point into the factor's shared storage.
template <typename T>
struct lueta {
  int32_t pos;
  int32_t len;
  int32_t *idx;
  T *val;
};

// The factor's workspace block. The front part holds, at fixed offsets, the eta records, wlist,
// firsteta and the saved BTRAN row; the factorization takes its temporary arrays from the part
// behind scratchstart (used counts the bytes taken, from scratchstart on).
struct luworkblock {
  int64_t size;  // bytes
  int64_t used;  // bytes
  void *block;
  int64_t scratchstart;  // bytes of the fixed front part
};

template <typename T>
struct lufactor {
  spxwork *work;  // the work area the factor belongs to
  int32_t m;
  double droptol;

  // Basis header and pivot order.
  int32_t *basishead;  // variable per basis position (j >= n: slack of row j - n)
  int32_t *pivrow;     // pivot -> row
  int32_t *pivpos;     // pivot -> basis position; upos after a refactorization
  int32_t *rowpiv;     // row -> pivot
  int32_t *pospiv;     // basis position -> pivot (poscap entries); uidx after a refactorization
  T *pivval;           // U diagonal per pivot (m + 1 entries)

  // L column-wise: column k in [lcolstart[k], lcolstart[k+1]) of lcolrow/lcolval.
  int64_t *lcolstart;
  int32_t *lcolrow;
  T *lcolval;
  // L row-wise: row k in [lrowstart[k], lrowstart[k+1]) of lrowcol/lrowval.
  int64_t *lrowstart;
  int32_t *lrowcol;
  T *lrowval;

  // U column-wise (off-diagonal): nucleus rows in [ucolstart, ucolmid), triangular rows in
  // [ucolmid, ucolend).
  int64_t *ucolstart;
  int64_t *ucolmid;
  int64_t *ucolend;
  int32_t *ucolrow;
  T *ucolval;
  // U row-wise (off-diagonal): row k in [urowstart[k], urowend[k]), room up to urowmid[k].
  int64_t *urowstart;
  int64_t *urowend;
  int64_t *urowmid;
  int32_t *urowcol;
  T *urowval;

  // Shared storage.
  int32_t *storidx;
  T *storval;
  int64_t storcap;
  int64_t stortop;
  int64_t storused;
  int64_t uregion;  // entries reserved for U rows during the last factorization

  // Pivot-order segments.
  int32_t lfirst;     // [0, lfirst): row singletons (L column, empty U row)
  int32_t utrifirst;  // [lfirst, utrifirst): free slacks (no L, no U)
  int32_t ucolfirst;  // = ntri after a factorization: first column of the U column copy
  int32_t lnuc;       // [ntri, lnuc): later column singletons; nucleus from lnuc on
  int32_t ntri;       // [utrifirst, ntri): slacks and column singletons of the basis
  int32_t nsing;      // dependent positions of the last factorization (last pivots)

  // Statistics for the solves.
  int32_t densefac;
  double ustat1;
  double ustat2;
  int32_t *llevel;
  int32_t *llevelstart;
  int32_t *ltlevel;
  int32_t *ltlevelstart;
  int32_t nllevel;  // -1: no levels
  int32_t nltlevel;
  int64_t lnz;  // entries of L including the unit diagonal
  int64_t unz;  // entries of U including the diagonal

  // U positions (Forrest-Tomlin form).
  int32_t *upos;  // pivot -> U position
  int32_t *uidx;  // U position -> pivot, -1 vacated
  int32_t unpos;  // positions in use
  int32_t ntrirow;
  int32_t *trirowlist;
  int32_t *utype;  // -2 nucleus, -1 triangular without row entries, k >= 0 place in trirowlist
  int32_t ulastcol;

  int32_t refactorneeded;
  int32_t updcount;
  int32_t updlimit;
  int32_t poscap;
  int64_t spikennz;
  int32_t avgspikennz;
  int32_t growcount;
  int32_t arraystate;  // 0 arrays present; 1 or 2 released

  // Update file.
  lueta<T> *etas;
  int32_t netas;
  int32_t netanz;
  int32_t *firsteta;  // per pivot, LU_NOETA when none

  // Work arrays, all zero between uses.
  int32_t *wlist;  // 2 (m + n + 1)
  int32_t *wmark;  // m
  T *wval;         // m
  T *wval2;        // m

  luscvec<T> spike;
  luvec<T> savedrow;  // arrays inside the workspace block
  int32_t savedidx;   // -1 none

  double opcount;
  int32_t shiftmode;
  double shiftcost;
  double shiftlimit;

  luworkblock workblock;
};

// Creates the factor of the work area (double or extended slot by its precision) with all arrays
// sized for it: 0 or 10001.
template <typename T>
int lusizefactor(spxwork *work);
// Re-creates the per-row arrays of a factor whose arrays were released (and the storage when
// storflag is nonzero): 0 or 10001.
template <typename T>
int lureallocarrays(ZLVenv *env, int32_t m, lufactor<T> *f, int storflag);
// Makes *dstP (created when NULL) hold the exact state of src: basis header, pivot order, L, U,
// the update file and the saved row, so that solves with either give the same results and
// either can take further updates. dst's own work area is kept. Arrays of dst are reused when
// they have src's sizes. 0, 10001, or 10003 for a factor whose arrays were released.
template <typename T>
int lucopyfactor(ZLVenv *env, const lufactor<T> *src, lufactor<T> **dstP);
// Frees a factor with every array it owns and clears the pointer; NULL is ignored.
template <typename T>
void lufreefactor(ZLVenv *env, lufactor<T> **fP);
// Storage estimate of the sizing, before the 0.75 steps (exposed for tests).
double lustorageestimate(int32_t m, int32_t n, int64_t nnz, int32_t allocfactor, int32_t growth);
// Workspace block bytes of a factor of m rows over n columns with the given update limit.
template <typename T>
int64_t luworkblocksize(int32_t m, int32_t n, int32_t updlimit);

// Factors the basis given by basishead. Returns 0 (complete, or stopped by a limit with
// *limitstatus set), -1 (storage too small), 10014 or 10034; *nsing dependent positions stand at
// the end of the pivot order as unit pivots. Storage, workspace block and work vectors are the
// factor's; wmark and wval are all zero again on every return.
template <typename T>
int lufactorize(spxwork *work, int32_t border, int32_t m, int32_t n, const int64_t *colbeg,
                const int32_t *collen, const int32_t *rowind, const double *colval, double droptol,
                double markowitztol, const int32_t *basishead, lufactor<T> *f, int32_t *nsing,
                int32_t *limitstatus, workctr *wc);

// Dense LU with row pivoting of a d x d block (entry (active row i, column j) at i * d + j), rows
// and columns listed in rowlist/collist and permuted with the block. Returns the number of
// dependent columns (deferred to the end), or -1 when the blocked variant met a column whose
// largest candidate is below tol.
template <typename T>
int32_t ludensekernel(int32_t d, T *block, int32_t *rowlist, int32_t *collist, T *work, int blocked,
                      double tol);

// Brings the factor up to date after a basis change (update, or refactorization on request).
// Results: 0, 1 (call again), 12, 100001, 100002, 10001, 10014, 10034 or a limit status.
template <typename T>
int lurefactor(spxwork *work, workctr *wc);
// The update path of lurefactor (Forrest-Tomlin); same results.
template <typename T>
int luupdate(spxwork *work, workctr *wc);
// Repair of a singular basis in the QP simplex: 1 when a basis of the right size was restored.
int luqprepair(spxwork *work);

}  // namespace zelvon
