// State of one LU factorization while it runs, shared by the sparse phases and the dense kernels.
//
// Storage during the factorization (indices into storidx/storval):
//   [0, uregion)       U rows, appended at ufill in pivot order (columns are basis positions
//                      until the assembly translates them),
//   [wbase, wtop)      the working region: the row-wise copy of the triangular phases, then the
//                      entry records of the nucleus or the arrays of the dense kernels,
//   [lend, stortop]    L columns written downward (rows are constraint rows until the assembly),
//                      column k in [lcolstart[k+1], lcolstart[k]).
#pragma once

#include <cstdint>
#include <cstring>

#include "lp/factor/lufactor.h"

namespace zelvon {

// Outcomes of the sparse and semi-dense eliminations (besides -1, 10014 and 10034).
inline constexpr int LUF_DONE = 0;
inline constexpr int LUF_DENSE = 2;  // the rest goes to the dense LU
inline constexpr int LUF_LIMIT = 3;  // a limit stopped the factorization (limitstatus set)

// Record states kept in the position field of a dead nucleus entry.
inline constexpr int32_t LUREC_DEADBOTH = -1;  // still linked in its row and its column list
inline constexpr int32_t LUREC_INROW = -2;     // still linked in its row list only
inline constexpr int32_t LUREC_INCOL = -3;     // still linked in its column list only

// Largest magnitude counted as zero by the semi-dense kernel, and its structural-zero marker.
inline constexpr double LU_SEMIDENSEZERO = 1e-100;

template <typename T>
struct lufstate {
  spxwork *work;
  lufactor<T> *f;
  ZLVenv *env;
  workctr *wc;
  double rate;

  int32_t m;
  int32_t n;
  const int64_t *colbeg;
  const int32_t *collen;
  const int32_t *rowind;
  const double *colval;
  const int32_t *head;
  double droptol;
  double utol;      // threshold tolerance
  double pivlimit;  // largest acceptable pivot magnitude in the sparse nucleus
  int32_t border;
  int64_t nnzb;  // nonzeros of the basis (a slack counts 1)

  int32_t *storidx;
  T *storval;
  T *wval;  // the factor's work vectors (all zero between uses)
  int32_t *wmark;
  int64_t uregion;
  int64_t ufill;
  int64_t wbase;
  int64_t wtop;
  int64_t lend;

  int32_t npiv;
  int32_t nemptyrow;
  int32_t nemptycol;
  double localwork;
  double estnnz;  // running estimate E of the active entries
  int32_t limitstatus;

  // Scratch arrays from the workspace block (m + 1 entries each).
  int32_t *rcnt;  // rows: count, or stored count (count - 1) in the nucleus
  int32_t *ccnt;  // positions: likewise
  int32_t *stack;
  int32_t *rfirst;  // first record of a row list / row map of the dense kernels
  int32_t *cfirst;
  int32_t *rnext;
  int32_t *rprev;
  int32_t *cnext;
  int32_t *cprev;
  int32_t *rhead;  // count lists, indexed by stored count
  int32_t *chead;
  int32_t *rowmap;
  int32_t *colmap;
  int32_t *list2;
  int32_t *ipiv;
  int32_t *aux;
  int64_t *rowstart;
  double *colmax;
  double *rowmax;
  T *tbuf;
  int32_t freerec;    // free list of nucleus records
  int32_t dense;      // 1 when the semi-dense kernel holds the active matrix
  int32_t densedone;  // the dense LU appended its pivots (the assembly check is done)

  // Semi-dense kernel state (valid while dense is 1).
  int32_t sd_nr;     // rows of the dense array
  int32_t sd_nc;     // columns of the dense array
  int64_t sd_base;   // first storage entry of the array and of the index lists
  int32_t sd_q;      // index list capacity
  int32_t *sd_rows;  // array row -> constraint row
  int32_t *sd_cols;  // array column -> basis position

  // Pivot bookkeeping.
  void pivot(int32_t row, int32_t pos, T val) {
    lufactor<T> *F = f;
    int32_t k = npiv++;
    F->pivrow[k] = row;
    F->pivpos[k] = pos;
    F->pivval[k] = val;
    F->rowpiv[row] = k;
    F->pospiv[pos] = k;
    F->urowstart[k] = ufill;
    F->lcolstart[k] = lend;
  }
  bool pushu(int32_t pos, T val) {
    if (ufill >= uregion) return false;
    storidx[ufill] = pos;
    storval[ufill] = val;
    ufill++;
    return true;
  }
  bool pushl(int32_t row, T val) {
    if (lend - 1 < wtop) return false;
    lend--;
    storidx[lend] = row;
    storval[lend] = val;
    return true;
  }
  // Rows and positions left without entries stand at the end of the pivot order.
  void emptyrow(int32_t row) {
    int32_t k = m - 1 - nemptyrow++;
    f->pivrow[k] = row;
    f->rowpiv[row] = k;
  }
  void emptycol(int32_t pos) {
    int32_t k = m - 1 - nemptycol++;
    f->pivpos[k] = pos;
    f->pospiv[pos] = k;
  }
  void addwork(double ops) { localwork += ops; }
};

// Entry records of the nucleus: two storage entries each. Entry b holds the row (index) and the
// value; entry b + 1 holds the position (index) and, packed in the value slot, the links.
template <typename T>
struct lurecs {
  int32_t *idx;
  T *val;
  int64_t base;
  static_assert(sizeof(T) >= 2 * sizeof(int32_t), "links are packed into a value slot");

  int64_t at(int32_t e) const { return base + 2 * static_cast<int64_t>(e); }
  int32_t &row(int32_t e) const { return idx[at(e)]; }
  int32_t &pos(int32_t e) const { return idx[at(e) + 1]; }
  T &value(int32_t e) const { return val[at(e)]; }
  int32_t link(int32_t e, int which) const {
    int32_t l[2];
    std::memcpy(l, reinterpret_cast<const char *>(&val[at(e) + 1]), sizeof l);
    return l[which];
  }
  void setlink(int32_t e, int which, int32_t v) const {
    int32_t l[2];
    char *slot = reinterpret_cast<char *>(&val[at(e) + 1]);
    std::memcpy(l, slot, sizeof l);
    l[which] = v;
    std::memcpy(slot, l, sizeof l);
  }
  int32_t nextrow(int32_t e) const { return link(e, 0); }
  int32_t nextcol(int32_t e) const { return link(e, 1); }
  void setnextrow(int32_t e, int32_t v) const { setlink(e, 0, v); }
  void setnextcol(int32_t e, int32_t v) const { setlink(e, 1, v); }
};

// Bytes of the factorization's scratch arrays for dimension m (taken from the workspace block).
template <typename T>
inline int64_t lufscratchbytes(int32_t m) {
  int64_t e = static_cast<int64_t>(m) + 1;
  return 16 * e * 4 + 3 * e * 8 + e * static_cast<int64_t>(sizeof(T)) + 24 * 16;
}

// The Markowitz nucleus with its singletons, bordered mode and density switches.
template <typename T>
int lunucleus(lufstate<T> &s);
// The semi-dense Markowitz elimination, entered from the nucleus.
template <typename T>
int lusemidense(lufstate<T> &s);
// Factors the rest of the active matrix densely and appends its pivots.
template <typename T>
int ludenseremainder(lufstate<T> &s);
// Count lists (circular, doubly linked) over rows or positions.
void lulistadd(int32_t *head, int32_t *next, int32_t *prev, int32_t x, int32_t c);
void lulistremove(int32_t *head, int32_t *next, int32_t *prev, int32_t x, int32_t c);

}  // namespace zelvon
