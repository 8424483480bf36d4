// Dense kernels of the basis factorization: the semi-dense Markowitz elimination on a dense array
// with short index lists, the dense LU with row pivoting (blocked and unblocked, rank-revealing),
// LAPACK dgetrf for large double blocks, and the driver that appends the dense pivots.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "lp/factor/lufactor.h"
#include "lp/factor/lufactorstate.h"
#include "lp/dual/spxwork.h"
#include "runtime/workctr.h"

// LAPACK's LU with partial pivoting, a Fortran routine: arguments go by address, the matrix is
// read by columns, the row exchanges come back 1-based in ipiv, and info is nonzero for a bad
// argument or an exactly zero pivot.
extern "C" void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv,
                        int *info);

namespace zelvon {

namespace {

// Dense blocks above this dimension are first given to LAPACK (double width only).
constexpr int32_t LU_LAPACKMINDIM = 1000;
// Work that may pile up in localwork before run() hands it to the work counter.
constexpr double LU_WORKPORTION = 1e8;

template <typename T>
T tabs(T v) {
  return v < 0 ? -v : v;
}

// Exchanges whole rows, so the multipliers stored left of the diagonal move with their row, as do
// the raw entries to the right. The caller exchanges rowlist alike.
template <typename T>
void swaprows(T *a, int32_t d, int32_t r1, int32_t r2) {
  if (r1 == r2) return;
  T *x = a + static_cast<int64_t>(r1) * d;
  T *y = a + static_cast<int64_t>(r2) * d;
  for (int32_t j = 0; j < d; j++) std::swap(x[j], y[j]);
}

// Exchanges whole columns, the finished U rows included; the caller exchanges collist alike.
template <typename T>
void swapcols(T *a, int32_t d, int32_t c1, int32_t c2) {
  if (c1 == c2) return;
  for (int32_t i = 0; i < d; i++) {
    T *r = a + static_cast<int64_t>(i) * d;
    std::swap(r[c1], r[c2]);
  }
}

// Left-looking elimination of columns [js, d - ndef): rows below js of those columns are raw,
// rows above js hold final U values. Dependent columns are exchanged with the last column not yet
// deferred. Returns the number of deferred columns.
template <typename T>
int32_t unblocked(int32_t d, T *a, int32_t *rowlist, int32_t *collist, int32_t js, double tol) {
  int32_t ndef = 0;
  int32_t j = js;
  auto A = [&](int32_t i, int32_t c) -> T & { return a[static_cast<int64_t>(i) * d + c]; };
  while (j < d - ndef) {
    // U part of column j: forward substitution over rows [js, j).
    for (int32_t t = js; t < j; t++) {
      T sum = A(t, j);
      // The rows go top down because each A(q, j) with q < t must be final already. L has an
      // unstored unit diagonal, hence no division here.
      for (int32_t q = 0; q < t; q++) sum -= A(t, q) * A(q, j);
      A(t, j) = sum;
    }
    // Lower part: rows [j, d).
    int32_t best = -1;
    T bestv = 0;
    for (int32_t i = j; i < d; i++) {
      T sum = A(i, j);
      for (int32_t q = 0; q < j; q++) sum -= A(i, q) * A(q, j);
      A(i, j) = sum;
      // The strict test keeps the upper row on a tie, and a column of zeros leaves best at -1.
      if (tabs(sum) > bestv) {
        bestv = tabs(sum);
        best = i;
      }
    }
    if (best < 0 || bestv < tol) {
      // With d = 6 and one column deferred already, last is 4. j does not advance, so the column
      // brought in is eliminated next. The deferred one keeps half-computed values, which
      // ludenseremainder() overwrites.
      int32_t last = d - 1 - ndef;
      ndef++;
      if (last != j) {
        swapcols(a, d, j, last);
        std::swap(collist[j], collist[last]);
        // The column brought in is raw below js and final above it: undo nothing.
      }
      continue;
    }
    if (best != j) {
      swaprows(a, d, j, best);
      std::swap(rowlist[j], rowlist[best]);
    }
    // The pivot is the largest entry of its column, so no multiplier exceeds 1 in size.
    T piv = A(j, j);
    for (int32_t i = j + 1; i < d; i++) A(i, j) /= piv;
    j++;
  }
  return ndef;
}

}  // namespace

// Factors the row-major block in place into U and, below the diagonal, a unit lower L, permuting
// rowlist and collist along. Returns the number of dependent columns, gathered at the end, or -1
// when a four-column panel has no pivot of at least tol. After -1 the block and rowlist are partly
// changed, and the caller must fill them anew.
template <typename T>
int32_t ludensekernel(int32_t d, T *block, int32_t *rowlist, int32_t *collist, T *, int blocked,
                      double tol) {
  if (d <= 0) return 0;
  if (!blocked || d <= 3) return unblocked(d, block, rowlist, collist, 0, tol);
  auto A = [&](int32_t i, int32_t c) -> T & { return block[static_cast<int64_t>(i) * d + c]; };
  int32_t j0 = 0;
  // For d = 10 the panels start at 0 and 4, and columns 8 and 9 are left to unblocked().
  for (; j0 + 4 <= d; j0 += 4) {
    int32_t j1 = j0 + 4;
    // The four columns, rows from j0 on, take the updates of all earlier columns.
    if (j0 > 0) {
      for (int32_t i = j0; i < d; i++) {
        // One pass over row i of L serves all four columns. Their entries in rows above j0 are
        // final U values, made by the last step of the earlier panels.
        T s0 = A(i, j0), s1 = A(i, j0 + 1), s2 = A(i, j0 + 2), s3 = A(i, j0 + 3);
        const T *li = &A(i, 0);
        for (int32_t q = 0; q < j0; q++) {
          T l = li[q];
          const T *uq = &A(q, j0);
          s0 -= l * uq[0];
          s1 -= l * uq[1];
          s2 -= l * uq[2];
          s3 -= l * uq[3];
        }
        A(i, j0) = s0;
        A(i, j0 + 1) = s1;
        A(i, j0 + 2) = s2;
        A(i, j0 + 3) = s3;
      }
    }
    // Factor them one by one with partial pivoting.
    for (int32_t j = j0; j < j1; j++) {
      int32_t best = -1;
      T bestv = 0;
      for (int32_t i = j; i < d; i++) {
        if (tabs(A(i, j)) > bestv) {
          bestv = tabs(A(i, j));
          best = i;
        }
      }
      if (best < 0 || bestv < tol) return -1;
      if (best != j) {
        swaprows(block, d, j, best);
        std::swap(rowlist[j], rowlist[best]);
      }
      T piv = A(j, j);
      for (int32_t i = j + 1; i < d; i++) {
        T l = A(i, j) / piv;
        A(i, j) = l;
        // The update stops at the end of the panel; columns from j1 on stay raw below the finished
        // rows.
        for (int32_t c = j + 1; c < j1; c++) A(i, c) -= l * A(j, c);
      }
    }
    // The four rows of the remaining columns become final U rows.
    for (int32_t t = j0; t < j1; t++) {
      T *ut = &A(t, 0);
      // q starts at 0, not j0, because these rows have taken no update yet in the columns from j1
      // on.
      for (int32_t q = 0; q < t; q++) {
        T l = ut[q];
        if (l == 0) continue;
        const T *uq = &A(q, 0);
        for (int32_t c = j1; c < d; c++) ut[c] -= l * uq[c];
      }
    }
  }
  if (j0 >= d) return 0;
  // The remaining columns, at most three, are final above j0 and raw below, as unblocked()
  // requires. Only these can be deferred on the blocked path.
  return unblocked(d, block, rowlist, collist, j0, tol);
}

namespace {

// ---- Dense remainder ------------------------------------------------------------------------

template <typename T>
struct densectx {
  lufstate<T> &s;
  int32_t d = 0;
  int32_t *rowlist = nullptr;
  int32_t *collist = nullptr;
  T *blk = nullptr;
};

// Orders the columns of the rest: empty positions first, then by increasing count.
template <typename T>
void denselists(lufstate<T> &s, int32_t d, int32_t *rowlist, int32_t *collist) {
  lufactor<T> *f = s.f;
  int32_t m = s.m;
  // A value of npiv or more in rowpiv or pospiv marks a line found empty. It has no real pivot yet
  // and still needs its place in the block.
  int32_t nr = 0, nc = 0;
  for (int32_t i = 0; i < m; i++)
    if (f->rowpiv[i] < 0 || f->rowpiv[i] >= s.npiv) rowlist[nr++] = i;
  // Positions already found empty.
  for (int32_t p = 0; p < m; p++)
    if (f->pospiv[p] >= s.npiv) collist[nc++] = p;
  if (s.dense) {
    for (int32_t t = 0; t < m && nc < d; t++) {
      // Each count list is a ring, so the walk ends on returning to its head. In the semi-dense
      // state the members are array columns, which sd_cols turns into positions.
      int32_t h = s.chead[t];
      if (h < 0) continue;
      int32_t x = h;
      do {
        collist[nc++] = s.sd_cols[x];
        x = s.cnext[x];
      } while (x != h);
    }
  } else {
    // In the sparse state the ring members are the positions themselves.
    for (int32_t t = 0; t < m && nc < d; t++) {
      int32_t h = s.chead[t];
      if (h < 0) continue;
      int32_t x = h;
      do {
        collist[nc++] = x;
        x = s.cnext[x];
      } while (x != h);
    }
  }
  // Any position not reached by the lists (defensive: keeps the block square).
  if (nc < d) {
    for (int32_t p = 0; p < m && nc < d; p++) {
      if (f->pospiv[p] >= 0) continue;
      bool seen = false;
      for (int32_t t = 0; t < nc && !seen; t++) seen = collist[t] == p;
      if (!seen) collist[nc++] = p;
    }
  }
}

// Fills the block from the active entries (nucleus records or the semi-dense array).
template <typename T>
void densefill(lufstate<T> &s, int32_t d, const int32_t *rowlist, const int32_t *collist, T *blk) {
  int64_t dd = static_cast<int64_t>(d) * d;
  for (int64_t t = 0; t < dd; t++) blk[t] = 0;
  // Only rows in rowlist get a valid entry in this scratch map, so the semi-dense branch skips
  // pivoted rows before reading it.
  int32_t *rmap = s.ipiv;  // constraint row -> block row
  for (int32_t i = 0; i < d; i++) rmap[rowlist[i]] = i;
  if (s.dense) {
    const T *sa = s.storval + s.sd_base;
    int32_t nc = s.sd_nc;
    for (int32_t j = 0; j < d; j++) {
      int32_t sj = s.colmap[collist[j]];
      // A position left out of the semi-dense array when it was built has no array column; its
      // block column stays zero.
      if (sj < 0) continue;
      for (int32_t si = 0; si < s.sd_nr; si++) {
        if (s.f->rowpiv[s.sd_rows[si]] >= 0 && s.f->rowpiv[s.sd_rows[si]] < s.npiv) continue;
        T v = sa[static_cast<int64_t>(si) * nc + sj];
        if (tabs(v) < s.droptol) continue;
        blk[static_cast<int64_t>(rmap[s.sd_rows[si]]) * d + j] = v;
      }
    }
  } else {
    lurecs<T> R{s.storidx, s.storval, s.wbase};
    for (int32_t j = 0; j < d; j++) {
      int32_t p = collist[j];
      if (s.f->pospiv[p] >= 0) continue;  // an empty position: zero column
      for (int32_t e = s.cfirst[p]; e >= 0; e = R.nextcol(e)) {
        if (R.pos(e) < 0) continue;
        int32_t r = R.row(e);
        blk[static_cast<int64_t>(rmap[r]) * d + j] = R.value(e);
      }
    }
  }
}

// The caller chooses the width with an ordinary if, so the call must compile for long double too,
// although it runs only for double.
template <typename T>
int32_t lapackattempt(int32_t, T *, int32_t *, int32_t *, double, bool *accepted) {
  *accepted = false;
  return 0;
}

// The outcome is in accepted; the return value is 0 on every path. After a refusal blk is
// overwritten but rowlist is untouched, since its exchanges come after the last test.
template <>
int32_t lapackattempt<double>(int32_t d, double *blk, int32_t *rowlist, int32_t *ipiv, double tol,
                              bool *accepted) {
  *accepted = false;
  auto transpose = [&]() {
    for (int32_t i = 0; i < d; i++)
      for (int32_t j = i + 1; j < d; j++)
        std::swap(blk[static_cast<int64_t>(i) * d + j], blk[static_cast<int64_t>(j) * d + i]);
  };
  // The block is stored by rows and dgetrf reads by columns. Without the transposes it would
  // factor the transposed block, and its exchanges would concern columns instead of rows.
  transpose();
  int dim = d, info = 0;
  dgetrf_(&dim, &dim, blk, &dim, ipiv, &info);
  transpose();
  if (info != 0) return 0;
  // dgetrf reports only exactly zero pivots, so pivots that are merely below tol are caught here.
  for (int32_t i = 0; i < d; i++)
    if (std::fabs(blk[static_cast<int64_t>(i) * d + i]) < tol) return 0;
  // ipiv is a sequence of exchanges, not a permutation, and must be applied in order. For ipiv =
  // {3, 3, 3} the list {7, 8, 9} becomes {9, 8, 7} and then {9, 7, 8}.
  for (int32_t i = 0; i < d; i++) {
    int32_t r = ipiv[i] - 1;
    if (r != i) std::swap(rowlist[i], rowlist[r]);
  }
  *accepted = true;
  return 0;
}

}  // namespace

// Ends the factorization densely: the d rows and columns without a pivot go into a block above
// wtop, which is factored and then appended as pivots with their U and L entries. The active
// entries below wtop stay intact, so the block can be filled a second time. Returns 0 or
// LU_STORAGESMALL.
template <typename T>
int ludenseremainder(lufstate<T> &s) {
  lufactor<T> *f = s.f;
  int32_t m = s.m;
  int32_t d = m - s.npiv;
  double dd = static_cast<double>(d);
  double half = dd * (dd + 1) / 2;
  int64_t base = s.wtop;
  int64_t blocksize = static_cast<int64_t>(d) * d;
  // L entries are pushed downward from lend while the block is still being read, so the gap must
  // hold both. For d = 4 that is 16 + 6 = 22, and 3 * half = 30 covers it; U gets at most 6
  // entries, within half = 10.
  double need = std::max(3.0 * half, static_cast<double>(blocksize) + dd * (dd - 1) / 2);
  if (static_cast<double>(s.lend - base) < need || static_cast<double>(s.uregion - s.ufill) < half)
    return LU_STORAGESMALL;
  workadd(s.wc, 0.3 * half * s.rate);
  // The row count-list links are free now; the column lists are still read for the order.
  int32_t *rowlist = s.stack;
  int32_t *collist = s.rprev;
  denselists(s, d, rowlist, collist);
  T *blk = s.storval + base;
  densefill(s, d, rowlist, collist, blk);
  double tol = s.droptol;
  int32_t ndep = -1;
  bool accepted = false;
  if (std::is_same_v<T, double> && d > LU_LAPACKMINDIM && static_cast<double>(m) < dd * dd) {
    // cprev can take LAPACK's exchanges because denselists() walks only chead and cnext, so a
    // second call still finds its lists.
    lapackattempt<T>(d, blk, rowlist, s.cprev, tol, &accepted);
    if (accepted) ndep = 0;
  } else {
    ndep = ludensekernel<T>(d, blk, rowlist, collist, s.tbuf, d > 3 ? 1 : 0, tol);
    accepted = ndep >= 0;
  }
  if (!accepted) {
    // Start again from the active entries with the rank-revealing unblocked variant; the row
    // list is restored to increasing row order first.
    denselists(s, d, rowlist, collist);
    densefill(s, d, rowlist, collist, blk);
    // The unblocked variant defers columns instead of giving up, so ndep is not negative from here
    // on.
    ndep = ludensekernel<T>(d, blk, rowlist, collist, s.tbuf, 0, tol);
  }
  auto A = [&](int32_t i, int32_t c) -> T & { return blk[static_cast<int64_t>(i) * d + c]; };
  // Dependent columns become unit columns.
  for (int32_t j = d - ndep; j < d; j++) {
    // This wipes the half-computed values of a deferred column. The pivot of 1 keeps U invertible,
    // and nsing tells the caller how many columns were treated so.
    for (int32_t i = 0; i < d; i++) A(i, j) = 0;
    A(j, j) = 1;
  }
  // Storage figure of the finished factor.
  int64_t densenz = 0;
  // Multipliers and U entries below tol become exact zeros, so they are neither counted here nor
  // pushed later.
  for (int64_t t = 0; t < blocksize; t++) {
    if (tabs(blk[t]) < tol) {
      blk[t] = 0;
    } else {
      densenz++;
    }
  }
  // L fills the storage from stortop downward: with stortop = 999 and lend = 900 it has 100
  // entries.
  int64_t lnzsofar = (f->stortop + 1) - s.lend;
  // The factor may take at most half of storcap. With 900 pivots, 5000 block entries, 2000 U
  // entries and 100 L entries, storcap must be at least 16000.
  if (2 * (static_cast<int64_t>(s.npiv) + densenz + s.ufill + lnzsofar) > f->storcap)
    return LU_STORAGESMALL;
  // The pivots of the block follow the sparse ones; empty-position marks are overwritten.
  s.wtop = base + blocksize;
  for (int32_t i = 0; i < d; i++) {
    T piv = A(i, i);
    s.pivot(rowlist[i], collist[i], piv);
    for (int32_t j = i + 1; j < d; j++) {
      T v = A(i, j);
      if (v != 0 && !s.pushu(collist[j], v)) return LU_STORAGESMALL;
    }
    for (int32_t r = i + 1; r < d; r++) {
      T v = A(r, i);
      if (v != 0 && !s.pushl(rowlist[r], v)) return LU_STORAGESMALL;
    }
  }
  // The empty rows and columns were part of d and have pivots now.
  s.nemptyrow = 0;
  s.nemptycol = 0;
  f->nsing = ndep;
  s.densedone = 1;
  return 0;
}

// ---- Semi-dense Markowitz -------------------------------------------------------------------

namespace {

// Markowitz elimination on an nr by nc array inside the factor's storage: build() fills it, then
// run() alternates search() and eliminate(). rcnt and ccnt hold the number of entries less one, so
// 0 is a singleton, -1 a line without entries and -2 a line that has left. A colmax of 0 means
// that the maximum must be computed again.
template <typename T>
struct semidense {
  lufstate<T> &s;
  int32_t nr = 0, nc = 0, q = 0;
  T *A = nullptr;
  int32_t *rl = nullptr;    // row index lists, q per row
  int32_t *cl = nullptr;    // column index lists, q per column
  int32_t *rlen = nullptr;  // list lengths, -1 when the line must be scanned
  int32_t *clen = nullptr;
  int32_t pivots = 0;
  int32_t emptycols = 0;
  double active = 0;

  T &a(int32_t i, int32_t j) { return A[static_cast<int64_t>(i) * nc + j]; }
  // A cancelled entry is overwritten with LU_SEMIDENSEZERO, not 0, so the index lists keep its
  // place; the strict comparison hides it from the walks.
  static bool isval(T v) { return tabs(v) > LU_SEMIDENSEZERO; }

  // The count selects the list, so a line must be taken out before its count changes and put back
  // by rowin() or colin() afterwards.
  void rowout(int32_t i) {
    if (s.rcnt[i] >= 0) lulistremove(s.rhead, s.rnext, s.rprev, i, s.rcnt[i]);
  }
  void colout(int32_t j) {
    if (s.ccnt[j] >= 0) lulistremove(s.chead, s.cnext, s.cprev, j, s.ccnt[j]);
  }
  // No count list below these indices holds a member.
  int32_t rlow = 0;
  int32_t clow = 0;

  void rowin(int32_t i) {
    if (s.rcnt[i] >= 0) {
      lulistadd(s.rhead, s.rnext, s.rprev, i, s.rcnt[i]);
      rlow = std::min(rlow, s.rcnt[i]);
    } else {
      // A line without entries is reported once, under its index in the basis, and -2 keeps it out
      // of later lists.
      s.rcnt[i] = -2;  // gone
      s.emptyrow(s.sd_rows[i]);
    }
  }
  void colin(int32_t j) {
    if (s.ccnt[j] >= 0) {
      lulistadd(s.chead, s.cnext, s.cprev, j, s.ccnt[j]);
      clow = std::min(clow, s.ccnt[j]);
    } else {
      s.ccnt[j] = -2;
      s.emptycol(s.sd_cols[j]);
      emptycols++;
    }
  }
  void addrow(int32_t i, int32_t j) {
    if (rlen[i] < 0) return;
    // With q = 5 a sixth index turns the length to -1, and the row is scanned from then on. No
    // value is lost, as the lists only index the array.
    if (rlen[i] == q) {
      rlen[i] = -1;
      return;
    }
    rl[static_cast<int64_t>(i) * q + rlen[i]++] = j;
  }
  void addcol(int32_t j, int32_t i) {
    if (clen[j] < 0) return;
    if (clen[j] == q) {
      clen[j] = -1;
      return;
    }
    cl[static_cast<int64_t>(j) * q + clen[j]++] = i;
  }
  // Live positions of a row or column, compacted first; fn(index).
  template <typename F>
  void forrow(int32_t i, F &&fn) {
    if (rlen[i] < 0) {
      for (int32_t j = 0; j < nc; j++)
        if (s.ccnt[j] >= -1 && isval(a(i, j))) fn(j);
      return;
    }
    int32_t *L = rl + static_cast<int64_t>(i) * q;
    int32_t k = 0;
    for (int32_t t = 0; t < rlen[i]; t++) {
      int32_t j = L[t];
      // eliminate() sets the pivot row and column to exact zero, so their indices drop out here.
      // The scanning branch instead skips columns that have left by their count.
      if (a(i, j) == 0) continue;
      L[k++] = j;
    }
    rlen[i] = k;
    for (int32_t t = 0; t < k; t++)
      if (isval(a(i, L[t]))) fn(L[t]);
  }
  template <typename F>
  void forcol(int32_t j, F &&fn) {
    if (clen[j] < 0) {
      for (int32_t i = 0; i < nr; i++)
        if (s.rcnt[i] >= -1 && isval(a(i, j))) fn(i);
      return;
    }
    int32_t *L = cl + static_cast<int64_t>(j) * q;
    int32_t k = 0;
    for (int32_t t = 0; t < clen[j]; t++) {
      int32_t i = L[t];
      if (a(i, j) == 0) continue;
      L[k++] = i;
    }
    clen[j] = k;
    for (int32_t t = 0; t < k; t++)
      if (isval(a(L[t], j))) fn(L[t]);
  }
  double colmaxof(int32_t j) {
    // Computed only on demand: eliminate() resets the maximum when the entry that may have set it
    // shrinks or goes.
    if (s.colmax[j] == 0) {
      double mx = 0;
      forcol(j, [&](int32_t i) { mx = std::max(mx, static_cast<double>(tabs(a(i, j)))); });
      s.colmax[j] = mx;
    }
    return s.colmax[j];
  }

  int build();
  int search(int32_t *pi, int32_t *pj, int32_t remaining);
  int eliminate(int32_t pi, int32_t pj);
  int run();
};

// Takes over the rows and columns that are neither pivoted nor marked empty, so nr and nc may
// differ. Builds the array, the index lists and new count lists. When storage is short it only
// records the wanted capacity in storcap and stortop and returns LU_STORAGESMALL; nothing is
// allocated here.
template <typename T>
int semidense<T>::build() {
  lufactor<T> *f = s.f;
  int32_t m = s.m;
  nr = 0;
  nc = 0;
  s.sd_rows = s.aux;
  s.sd_cols = s.list2;
  for (int32_t i = 0; i < m; i++) {
    s.rowmap[i] = -1;
    if (f->rowpiv[i] < 0) {
      s.rowmap[i] = nr;
      s.sd_rows[nr++] = i;
    }
  }
  for (int32_t p = 0; p < m; p++) {
    s.colmap[p] = -1;
    if (f->pospiv[p] < 0) {
      s.colmap[p] = nc;
      s.sd_cols[nc++] = p;
    }
  }
  int64_t d = std::max(nr, nc);
  // k is (d - 3) / 2 rounded down. For d = 20, k = 8 beats (d + 2) / 3 = 7, so q = 8 and the lists
  // take 320 of 400 places. For d = 7, k = 2 is below 3, so q = 3 and 63 places are reserved.
  int64_t k = (d * d - 3 * d) / (2 * d);
  int64_t idxspace;
  if (d > 6) {
    int64_t qq = std::max<int64_t>(k, (d + 2) / 3);
    idxspace = qq > k ? 3 * d + 2 * d * qq : d * d;
    q = static_cast<int32_t>(qq);
  } else if (k < 3) {
    q = 3;
    idxspace = 9 * d;
  } else {
    q = static_cast<int32_t>(k);
    idxspace = d * d;
  }
  q = std::max(q, 1);
  int64_t lists = static_cast<int64_t>(nr) * q + static_cast<int64_t>(nc) * q;
  idxspace = std::max(idxspace, lists);
  int64_t arr = static_cast<int64_t>(nr) * nc;
  // The values lie in storval and the index lists in storidx at the same offsets, so the larger of
  // the two needs counts, not their sum.
  int64_t region = std::max(idxspace, arr);
  double room = 0.3 * static_cast<double>(d) * d;
  int64_t base = s.wtop;
  // Each figure is a shortfall when positive: the array plus room for fill, the U region, and a
  // gap of m places below L.
  double sf1 = static_cast<double>(region) + room - static_cast<double>(s.lend - base);
  double sf2 = room - static_cast<double>(s.uregion - s.ufill);
  double sf3 = static_cast<double>(m) + static_cast<double>(base) - static_cast<double>(s.lend);
  if (sf1 > 0 || sf2 > 0 || sf3 > 0) {
    // With storcap = 1000 and a largest shortfall of 200 the request is 1680. The cap keeps the
    // conversion to int64_t in range.
    double grow = 1.4 * (static_cast<double>(f->storcap) + std::max({sf1, sf2, sf3}));
    int64_t cap = grow >= 9.2e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(grow);
    f->storcap = cap;
    f->stortop = cap;
    return LU_STORAGESMALL;
  }
  s.sd_base = base;
  s.sd_nr = nr;
  s.sd_nc = nc;
  s.sd_q = q;
  A = s.storval + base;
  rl = s.storidx + base;
  cl = rl + static_cast<int64_t>(nr) * q;
  // The lengths reuse rfirst and cfirst, so the column chains of the records must be read before
  // clen is cleared below.
  rlen = s.rfirst;
  clen = s.cfirst;
  // Records are read before the array overwrites them: the array lies above them.
  for (int64_t t = 0; t < arr; t++) A[t] = 0;
  lurecs<T> R{s.storidx, s.storval, s.wbase};
  for (int32_t j = 0; j < nc; j++) {
    int32_t p = s.sd_cols[j];
    for (int32_t e = s.cfirst[p]; e >= 0; e = R.nextcol(e)) {
      if (R.pos(e) < 0) continue;
      a(s.rowmap[R.row(e)], j) = R.value(e);
    }
  }
  // From here on rfirst/cfirst are the list lengths; counts and lists are rebuilt.
  for (int32_t i = 0; i < m; i++) {
    s.rhead[i] = -1;
    s.chead[i] = -1;
  }
  for (int32_t i = 0; i < nr; i++) {
    rlen[i] = 0;
    // Starting at -1 makes the count come out as the number of entries less one.
    s.rcnt[i] = -1;
  }
  for (int32_t j = 0; j < nc; j++) {
    clen[j] = 0;
    s.ccnt[j] = -1;
    s.colmax[j] = 0;
  }
  active = 0;
  for (int32_t i = 0; i < nr; i++) {
    for (int32_t j = 0; j < nc; j++) {
      T v = a(i, j);
      if (v == 0) continue;
      s.rcnt[i]++;
      s.ccnt[j]++;
      s.colmax[j] = std::max(s.colmax[j], static_cast<double>(tabs(v)));
      addrow(i, j);
      addcol(j, i);
      active++;
    }
  }
  // ludenseremainder() puts its block at wtop, so it must lie above the array it reads from.
  s.wtop = base + region;
  s.dense = 1;
  // Only now are the counts complete, and they decide which list a line joins.
  for (int32_t i = 0; i < nr; i++) rowin(i);
  for (int32_t j = 0; j < nc; j++) colin(j);
  s.addwork(static_cast<double>(arr) + 3.0 * active);
  return 0;
}

// Finds the pivot with the least (row entries - 1) * (column entries - 1), going through the count
// lists upward from the shortest lines and looking at a few lines only. Returns
// LU_NOSEMIDENSEPIVOT when no entry qualifies.
template <typename T>
int semidense<T>::search(int32_t *pi, int32_t *pj, int32_t remaining) {
  int32_t m = s.m;
  int32_t rmin = m, cmin = m;
  int32_t tmax = std::max(nr, nc);  // counts never reach the array's dimension
  for (int32_t t = rlow; t < tmax; t++)
    if (s.rhead[t] >= 0) {
      rmin = t;
      break;
    }
  for (int32_t t = clow; t < tmax; t++)
    if (s.chead[t] >= 0) {
      cmin = t;
      break;
    }
  // The lists below the first nonempty one are skipped next time, until rowin() or colin() lowers
  // the bound again.
  rlow = std::max(rlow, std::min(rmin, tmax));
  clow = std::max(clow, std::min(cmin, tmax));
  int32_t tmin = std::min(rmin, cmin);
  if (tmin >= m) return LU_NOSEMIDENSEPIVOT;
  // The number of lines examined: 4 while tmin is below 10, 5 at tmin = 10, 10 at tmin = 20, but
  // never more than the columns left.
  int32_t lim = (tmin / 2 < 5) ? 4 : tmin / 2;
  lim = std::min(lim, remaining);
  double bestcost = static_cast<double>(m) * m;
  double bestratio = 0;
  int32_t bi = -1, bj = -1;
  int32_t examined = 0;
  double lb = static_cast<double>(rmin) * cmin;
  bool stop = false;
  for (int32_t t = tmin; t < m && !stop; t++) {
    // At count t the shorter lines have been passed, so a further candidate costs at least t * t.
    // A best cost of 8 ends the search once t reaches 3.
    lb = std::max(lb, static_cast<double>(t) * t);
    for (int side = 0; side < 2 && !stop; side++) {
      int32_t *head = side == 0 ? s.chead : s.rhead;
      int32_t *next = side == 0 ? s.cnext : s.rnext;
      int32_t h = head[t];
      if (h < 0) continue;
      int32_t x = h;
      do {
        int32_t nx = next[x];
        bool holds = false;
        if (side == 0) {
          double cmax = colmaxof(x);
          if (cmax > 0)
            forcol(x, [&](int32_t i) {
              double v = static_cast<double>(tabs(a(i, x)));
              double cost = static_cast<double>(s.rcnt[i]) * t;
              // An entry must exceed utol times the column maximum; with utol = 0.1 and a maximum
              // of 8, a value of 0.5 is refused. On equal cost the larger ratio wins, and it
              // passes utol too because the ratio it beats did.
              if ((cost < bestcost && v > s.utol * cmax) ||
                  (cost == bestcost && v / cmax > bestratio)) {
                bi = i;
                bj = x;
                bestcost = cost;
                bestratio = v / cmax;
                holds = true;
              }
            });
        } else {
          double rmax = 0;
          // Row maxima are not cached, and a candidate found through a row is measured against
          // that row instead of its column.
          forrow(x, [&](int32_t j) { rmax = std::max(rmax, static_cast<double>(tabs(a(x, j)))); });
          if (rmax > 0) {
            forrow(x, [&](int32_t j) {
              double v = static_cast<double>(tabs(a(x, j)));
              double cost = static_cast<double>(s.ccnt[j]) * t;
              if ((cost < bestcost && v > s.utol * rmax) ||
                  (cost == bestcost && v / rmax > bestratio)) {
                bi = x;
                bj = j;
                bestcost = cost;
                bestratio = v / rmax;
                holds = true;
              }
            });
          }
        }
        examined++;
        if (examined >= lim || bestcost <= lb) {
          stop = true;
          // Turns the ring so that the next search begins at the line that gave the pivot or,
          // failing that, after the last line examined.
          if (bi >= 0) head[t] = holds ? x : nx;
          break;
        }
        x = nx;
      } while (x != h);
    }
  }
  s.addwork(6.0 * examined * (static_cast<double>(tmin) + 1));
  if (bi < 0) return LU_NOSEMIDENSEPIVOT;
  *pi = bi;
  *pj = bj;
  return 0;
}

// Takes one pivot: its row goes to U undivided, its column to L divided by the pivot, and the
// remaining entries are updated with counts, index lists and column maxima kept in step. Returns
// LU_STORAGESMALL when U or L has no room.
template <typename T>
int semidense<T>::eliminate(int32_t pi, int32_t pj) {
  T piv = a(pi, pj);
  int32_t r = s.rcnt[pi] + 1;
  int32_t c = s.ccnt[pj] + 1;
  rowout(pi);
  colout(pj);
  s.pivot(s.sd_rows[pi], s.sd_cols[pj], piv);
  // Pivot row pattern (U row) and pivot column pattern (L column).
  int32_t *J = s.stack;
  int32_t nj = 0;
  forrow(pi, [&](int32_t j) {
    if (j != pj) J[nj++] = j;
  });
  int32_t *I = s.ipiv;
  int32_t ni = 0;
  forcol(pj, [&](int32_t i) {
    if (i != pi) I[ni++] = i;
  });
  for (int32_t t = 0; t < nj; t++) {
    int32_t j = J[t];
    if (!s.pushu(s.sd_cols[j], a(pi, j))) return LU_STORAGESMALL;
    s.tbuf[j] = a(pi, j);
    colout(j);
    s.ccnt[j]--;
    // The entry leaving may have been the column's largest, so the cached maximum is dropped.
    if (static_cast<double>(tabs(a(pi, j))) + s.droptol >= s.colmax[j]) s.colmax[j] = 0;
  }
  int64_t lbeg = s.lend;
  for (int32_t t = 0; t < ni; t++) {
    int32_t i = I[t];
    T l = a(i, pj) / piv;
    if (!s.pushl(s.sd_rows[i], l)) return LU_STORAGESMALL;
    rowout(i);
    s.rcnt[i]--;
  }
  // Pivot row and column leave the array.
  for (int32_t j = 0; j < nc; j++) a(pi, j) = 0;
  // Exact zeros, not the placeholder, make forrow() and forcol() forget these indices.
  for (int32_t i = 0; i < nr; i++) a(i, pj) = 0;
  s.rcnt[pi] = -2;
  s.ccnt[pj] = -2;
  double fills = 0;
  int64_t lt = lbeg - 1;
  for (int32_t t = 0; t < ni; t++, lt--) {
    int32_t i = I[t];
    // The multipliers are read back from L, which grows downward: with lbeg = 500, that of I[0] is
    // at 499 and that of I[1] at 498.
    T l = s.storval[lt];
    for (int32_t u = 0; u < nj; u++) {
      int32_t j = J[u];
      T old = a(i, j);
      T nv = old - s.tbuf[j] * l;
      bool wasval = tabs(old) >= s.droptol;
      if (wasval) {
        if (tabs(nv) < s.droptol) {
          // A cancelled entry leaves the counts but keeps its list place through the placeholder.
          a(i, j) = static_cast<T>(LU_SEMIDENSEZERO);
          s.rcnt[i]--;
          s.ccnt[j]--;
          active--;
          if (static_cast<double>(tabs(old)) + s.droptol >= s.colmax[j]) s.colmax[j] = 0;
        } else {
          a(i, j) = nv;
          if (s.colmax[j] != 0 && static_cast<double>(tabs(nv)) > s.colmax[j])
            s.colmax[j] = static_cast<double>(tabs(nv));
          else if (tabs(nv) < tabs(old) &&
                   static_cast<double>(tabs(old)) + s.droptol >= s.colmax[j])
            s.colmax[j] = 0;
        }
      } else if (tabs(nv) >= s.droptol) {
        // Only an exact zero is new to the lists. A placeholder is still listed, and adding it
        // again would make the walks visit it twice.
        if (old == 0) {
          addrow(i, j);
          addcol(j, i);
        }
        a(i, j) = nv;
        s.rcnt[i]++;
        s.ccnt[j]++;
        active++;
        fills++;
        if (s.colmax[j] != 0 && static_cast<double>(tabs(nv)) > s.colmax[j])
          s.colmax[j] = static_cast<double>(tabs(nv));
      }
    }
  }
  // Pivot row and column leave together, with the pivot counted once: r = 3 and c = 4 remove 6
  // entries.
  active -= r + c - 1;
  for (int32_t t = 0; t < nj; t++) s.tbuf[J[t]] = 0;
  for (int32_t t = 0; t < ni; t++) rowin(I[t]);
  for (int32_t t = 0; t < nj; t++) colin(J[t]);
  s.addwork(10.0 + 4.0 * ni * nj + 2.0 * (ni + nj));
  pivots++;
  return 0;
}

// Eliminates until no column is left (LUF_DONE), the rest is dense enough for the dense kernels
// (LUF_DENSE), or build(), search() or eliminate() returns a nonzero code, which is passed on.
template <typename T>
int semidense<T>::run() {
  int rc = build();
  if (rc != 0) return rc;
  int32_t m = s.m;
  for (;;) {
    if (s.localwork > LU_WORKPORTION) {
      workadd(s.wc, s.localwork * s.rate);
      s.localwork = 0;
    }
    // Each column has left either with a pivot or as empty, so the difference is what remains.
    int32_t d = nc - pivots - emptycols;
    if (d <= 0) return LUF_DONE;
    double dd = static_cast<double>(d) * d;
    // For d = 100 and m = 2000, d * d = 10000 exceeds 4 * m = 8000, and the switch comes once more
    // than 3600 entries are active.
    if (active > 0.36 * dd && dd > 4.0 * m && d >= 51 && dd + m < 2e9 && active > 0.325 * dd) {
      workadd(s.wc, s.localwork * s.rate);
      s.localwork = 0;
      return LUF_DENSE;
    }
    int32_t pi = -1, pj = -1;
    rc = search(&pi, &pj, d);
    if (rc != 0) return rc;
    rc = eliminate(pi, pj);
    if (rc != 0) return rc;
  }
}

}  // namespace

// The helper object lives only for this call. What the dense finish needs later (sd_base, sd_nr,
// sd_nc, the maps and the column lists) stays in s.
template <typename T>
int lusemidense(lufstate<T> &s) {
  semidense<T> S{s};
  int rc = S.run();
  if (rc == LUF_DONE) {
    // Rows of the array left without entries are empty.
    for (int32_t i = 0; i < S.nr; i++)
      if (s.rcnt[i] >= -1) {
        s.rcnt[i] = -2;
        s.emptyrow(s.sd_rows[i]);
      }
  }
  return rc;
}

// The template bodies are in this source file, so other units can link only to the widths
// instantiated here.
template int32_t ludensekernel<double>(int32_t, double *, int32_t *, int32_t *, double *, int,
                                       double);
template int32_t ludensekernel<long double>(int32_t, long double *, int32_t *, int32_t *,
                                            long double *, int, double);
template int ludenseremainder<double>(lufstate<double> &);
template int ludenseremainder<long double>(lufstate<long double> &);
template int lusemidense<double>(lufstate<double> &);
template int lusemidense<long double>(lufstate<long double> &);

}  // namespace zelvon
