// The row-wise copy of the nonbasic columns: creation with the dominant-magnitude scan, fill and
// block partition, column updates, block counters and the row-vector kernels.
#include "lp/dual/spxrowcopy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr uint32_t SIGNBIT = 0x80000000u;
constexpr double SENTINEL = 1e-200;

inline int32_t colof(int32_t word) {
  return static_cast<int32_t>(static_cast<uint32_t>(word) & ~SIGNBIT);
}
inline bool negflag(int32_t word) { return (static_cast<uint32_t>(word) & SIGNBIT) != 0; }

inline void charge(workctr *wc, double units) {
  if (wc != nullptr) workadd(wc, units * wc->rate);
}

template <typename P>
bool getarray(ZLVenv *env, P *&p, int64_t count, bool zero) {
  p = nullptr;
  if (count <= 0) return true;
  p = static_cast<P *>(zero ? envcalloc(env, static_cast<size_t>(count), sizeof(P))
                            : envmalloc(env, static_cast<size_t>(count) * sizeof(P)));
  return p != nullptr;
}

// Block of column j: the partition has equal widths, the last block possibly shorter or empty.
inline int32_t blockof(const spxrowcopy *rc, int32_t j) {
  if (rc->nblocks <= 1) return 0;
  return j / rc->blockbeg[1];
}

// Values of the entries in use of segment (b, i), calling fn(column, value) in storage order.
template <typename F>
inline int64_t forsegment(const spxrowcopy *rc, int32_t b, int32_t i, F &&fn) {
  const int64_t idx = static_cast<int64_t>(b) * rc->nrows + i;
  const int32_t len = rc->seglen[idx];
  if (len == 0) return 0;  // with several blocks many segments are empty: skip the start
  const int64_t base = rc->segbeg[idx];
  const int32_t nvalued = rc->domval != nullptr ? rc->domcount[i] : len;
  for (int64_t p = base; p < base + nvalued; p++) fn(colof(rc->entcol[p]), rc->entval[p]);
  if (nvalued < len) {
    const double dv = rc->domval[i];
    for (int64_t p = base + nvalued; p < base + len; p++) {
      const int32_t word = rc->entcol[p];
      fn(colof(word), negflag(word) ? -dv : dv);
    }
  }
  return len;
}

// Distance from segment (b, i)'s block-major start to its row-major image (0 without one).
inline int64_t mirshift(const spxrowcopy *rc, int32_t b, int32_t i) {
  if (rc->mirok == 0) return 0;
  return static_cast<int64_t>(rc->mirbeg[static_cast<int64_t>(i) * rc->nblocks + b]) -
         rc->segbeg[static_cast<int64_t>(b) * rc->nrows + i];
}

// Entry p of a segment whose row-major image lies shift away: column word and value again.
inline void mirror(spxrowcopy *rc, int64_t p, int64_t shift) {
  if (rc->mirok == 0) return;
  rc->mircol[p + shift] = rc->entcol[p];
  rc->mirval[p + shift] = rc->entval[p];
}

// Moves an entry within one segment (shift: that segment's distance to its row-major image).
void moveentry(spxrowcopy *rc, int64_t from, int64_t to, int64_t shift) {
  if (from == to) return;
  rc->entcol[to] = rc->entcol[from];
  rc->entval[to] = rc->entval[from];
  rc->entsrc[to] = rc->entsrc[from];
  rc->entpos[rc->entsrc[to]] = to;
  mirror(rc, to, shift);
}

inline bool valuefree(const spxrowcopy *rc, int32_t i, double a) {
  return rc->domval != nullptr && rc->domval[i] != 0 && std::fabs(a) == rc->domval[i];
}

// Whether nonzero k (row i) of a column of block b is held by the copy: a column that is not
// in the copy leaves stale positions, which the update operations must not act on.
inline bool holds(const spxrowcopy *rc, int32_t b, int32_t i, int64_t k) {
  const int64_t idx = static_cast<int64_t>(b) * rc->nrows + i;
  const int64_t p = rc->entpos[k];
  return p >= rc->segbeg[idx] && p < rc->segbeg[idx] + rc->seglen[idx] && rc->entsrc[p] == k;
}

// Places nonzero k (row i, value a) of column j of block b with the column's factor f.
void insertentry(spxrowcopy *rc, int32_t b, int32_t i, int32_t j, int64_t k, double a, double f) {
  const int64_t idx = static_cast<int64_t>(b) * rc->nrows + i;
  const int64_t base = rc->segbeg[idx];
  const int32_t len = rc->seglen[idx];
  const int64_t shift = mirshift(rc, b, i);
  int64_t p;
  if (valuefree(rc, i, a)) {
    p = base + len;
    rc->entcol[p] = a * f < 0 ? static_cast<int32_t>(static_cast<uint32_t>(j) | SIGNBIT) : j;
    rc->entval[p] = 0.0;
  } else if (rc->domval != nullptr) {
    const int32_t dc = rc->domcount[i];
    if (dc < len) moveentry(rc, base + dc, base + len, shift);
    p = base + dc;
    rc->entcol[p] = j;
    rc->entval[p] = a * f;
    rc->domcount[i] = dc + 1;
  } else {
    p = base + len;
    rc->entcol[p] = j;
    rc->entval[p] = a * f;
  }
  rc->seglen[idx] = len + 1;
  if (rc->rowmask != nullptr) rc->rowmask[i] |= 1u << b;
  if (rc->mirok != 0) {
    rc->mirlen[static_cast<int64_t>(i) * rc->nblocks + b] = static_cast<uint16_t>(len + 1);
  }
  rc->entsrc[p] = k;
  rc->entpos[k] = p;
  mirror(rc, p, shift);
}

void insertcolumn(spxrowcopy *rc, const spxwork *work, int32_t j, double f) {
  const int32_t b = blockof(rc, j);
  const int64_t end = work->colbeg[j] + work->colcnt[j];
  for (int64_t k = work->colbeg[j]; k < end; k++) {
    insertentry(rc, b, work->colind[k], j, k, work->colval[k], f);
  }
}

void negatecolumn(spxrowcopy *rc, const spxwork *work, int32_t j) {
  const int64_t end = work->colbeg[j] + work->colcnt[j];
  const int32_t b = rc->mirok != 0 ? blockof(rc, j) : 0;
  for (int64_t k = work->colbeg[j]; k < end; k++) {
    const int64_t p = rc->entpos[k];
    if (rc->entval[p] != 0) {
      rc->entval[p] = -rc->entval[p];
    } else {
      rc->entcol[p] = static_cast<int32_t>(static_cast<uint32_t>(rc->entcol[p]) ^ SIGNBIT);
    }
    if (rc->mirok != 0) mirror(rc, p, mirshift(rc, b, work->colind[k]));
  }
}

// Compressed layout for rows dominated by one magnitude: false only when out of memory.
bool dominantscan(spxrowcopy *rc, spxwork *work) {
  const int32_t m = work->m, n = work->n;
  if (n == 0) return true;
  ZLVenv *env = work->env;
  if (!getarray(env, rc->domcount, m, true) || !getarray(env, rc->domval, m, true)) {
    envfree(env, rc->domcount);
    envfree(env, rc->domval);
    rc->domcount = nullptr;
    rc->domval = nullptr;
    return false;
  }
  const double c = static_cast<double>(m + n) / n;
  int64_t qualifying = 0, dominant = 0;
  for (int32_t i = 0; i < m; i++) {
    const int32_t len = work->rowcnt[i];
    if (len == 0 || c * len < 128) continue;
    double mags[4] = {0, 0, 0, 0};
    int32_t counts[4] = {0, 0, 0, 0};
    int32_t kept = 0;
    bool plain = false;
    for (int64_t t = work->rowbeg[i]; t < work->rowbeg[i] + len && !plain; t++) {
      const double a = std::fabs(work->rowval[t]);
      int32_t s = 0;
      while (s < kept && mags[s] != a) s++;
      if (s < kept) {
        counts[s]++;
      } else if (kept < 4) {
        mags[kept] = a;
        counts[kept++] = 1;
      } else {
        plain = true;
      }
    }
    if (plain) continue;
    int32_t best = 0;
    for (int32_t s = 1; s < kept; s++) {
      if (counts[s] > counts[best]) best = s;
    }
    if (c * counts[best] >= 128 && counts[best] >= 0.9 * len) {
      rc->domval[i] = mags[best];
      rc->domcount[i] = counts[best];
      qualifying++;
      dominant += counts[best];
    }
  }
  if (qualifying < m / 8 || dominant < work->nnz / 8) {
    envfree(env, rc->domcount);
    envfree(env, rc->domval);
    rc->domcount = nullptr;
    rc->domval = nullptr;
  }
  return true;
}

// Block partition of a copy with several blocks and the segment starts: returns the units.
double partition(spxrowcopy *rc, const spxwork *work) {
  const int32_t n = work->n, m = work->m;
  const int32_t L = rc->nblocks;
  const int32_t w = (n - 1) / L + 1;
  const int32_t nb = std::min(L, n / w + 1);
  rc->nblocks = nb;
  for (int32_t b = 0; b < nb; b++) rc->blockbeg[b] = b * w;
  rc->blockbeg[nb] = n;
  const int64_t total = static_cast<int64_t>(nb) * m;
  std::fill(rc->segbeg, rc->segbeg + total, int64_t{0});
  for (int32_t j = 0; j < n; j++) {
    const int64_t off = static_cast<int64_t>(j / w) * m;
    const int64_t end = work->colbeg[j] + work->colcnt[j];
    for (int64_t k = work->colbeg[j]; k < end; k++) rc->segbeg[off + work->colind[k]]++;
  }
  rc->mirok = 0;
  if (rc->mirbeg != nullptr) {
    // The row-major image: row by row, a row's segments in block order.
    rc->mirok = 1;
    uint32_t at = 0;
    for (int32_t i = 0; i < m; i++) {
      rc->mirrow[i] = at;
      for (int32_t b = 0; b < nb; b++) {
        const int64_t room = rc->segbeg[static_cast<int64_t>(b) * m + i];
        if (room > UINT16_MAX) rc->mirok = 0;
        rc->mirbeg[static_cast<int64_t>(i) * nb + b] = at;
        rc->mirlen[static_cast<int64_t>(i) * nb + b] = 0;
        std::fill(rc->mircol + at, rc->mircol + at + room, rc->blockbeg[b]);
        std::fill(rc->mirval + at, rc->mirval + at + room, 0.0);
        at += static_cast<uint32_t>(room);
      }
    }
    rc->mirend = at;
    rc->mirrow[m] = at;
  }
  int64_t sum = 0;
  for (int64_t t = 0; t < total; t++) {
    const int64_t cnt = rc->segbeg[t];
    rc->segbeg[t] = sum;
    sum += cnt;
  }
  return static_cast<double>(m) * nb + 2.0 * n + static_cast<double>(work->nnz);
}

// One block's segments with the copy's arrays read once, so that the kernels keep them in
// registers while they write the output arrays (which the compiler cannot prove apart from the
// record's fields).
struct blockview {
  const int64_t *beg;       // segment starts of the block, by row
  const int32_t *len;       // segment lengths of the block, by row
  const int32_t *col;       // entcol
  const double *val;        // entval
  const double *domval;     // dominant layout, else null
  const int32_t *domcount;  // dominant layout, else null
};

inline blockview viewof(const spxrowcopy *rc, int32_t b) {
  const int64_t off = static_cast<int64_t>(b) * rc->nrows;
  return {rc->segbeg + off, rc->seglen + off, rc->entcol, rc->entval, rc->domval, rc->domcount};
}

// forsegment over a view: the entries in use of row i's segment in storage order.
template <typename F>
inline int32_t forseg(const blockview &v, int32_t i, F &&fn) {
  const int32_t len = v.len[i];
  if (len == 0) return 0;
  const int64_t base = v.beg[i];
  const int32_t *col = v.col + base;
  const double *val = v.val + base;
  const int32_t nvalued = v.domval != nullptr ? v.domcount[i] : len;
  for (int32_t p = 0; p < nvalued; p++) fn(colof(col[p]), val[p]);
  if (nvalued < len) {
    const double dv = v.domval[i];
    for (int32_t p = nvalued; p < len; p++) fn(colof(col[p]), negflag(col[p]) ? -dv : dv);
  }
  return len;
}

// Block b's structural part of sigma * rho^T A_N, written from position pos of idx/val: returns
// the position after the last entry written and adds the units.
template <typename T>
int32_t pivblock(const spxrowcopy *rc, int32_t b, int dense, T sigma, const luvec<T> *rho,
                 double droptol, int32_t *idx, T *val, int32_t pos, T *sentinel, double *units) {
  const int32_t k = rho->count;
  const int32_t first = rc->blockbeg[b], last = rc->blockbeg[b + 1];
  const blockview v = viewof(rc, b);
  const int32_t *const ridx = rho->idx;
  const T *const rval = rho->val;
  if (k == 1) {
    const int32_t i = ridx[0];
    const T r = rval[0];
    const bool keepall = std::fabs(r) >= 1;
    const int32_t len = forseg(v, i, [&](int32_t j, double a) {
      const T prod = static_cast<T>(a) * r * sigma;
      if (keepall || std::fabs(prod) > droptol) {
        idx[pos] = j;
        val[pos] = prod;
        pos++;
      }
    });
    *units += 5.0 + 2.0 * len + (keepall ? 2.0 : 3.0) * len;
    return pos;
  }
  const double bnnz = static_cast<double>(rc->blocknnz[b]);
  if (dense != 0) {
    std::fill(val + first, val + last, T(0));
    for (int32_t t = 0; t < k; t++) {
      const T r = rval[t];
      forseg(v, ridx[t], [&](int32_t j, double a) { val[j] += r * static_cast<T>(a); });
    }
    for (int32_t j = first; j < last; j++) {
      const T s = val[j];
      if (std::fabs(s) > droptol) {
        idx[pos] = j;
        val[pos] = sigma * s;
        pos++;
      }
    }
    *units += 2.5 * (last - first) + 3.0 * k + 2.0 * bnnz;
    return pos;
  }
  const T mark = static_cast<T>(SENTINEL);
  int32_t *const touched = idx + pos;
  int32_t ntouched = 0;
  for (int32_t t = 0; t < k; t++) {
    const T r = rval[t];
    forseg(v, ridx[t], [&](int32_t j, double a) {
      if (sentinel[j] == mark) touched[ntouched++] = j;
      sentinel[j] += r * static_cast<T>(a);
    });
  }
  for (int32_t q = 0; q < ntouched; q++) {
    const int32_t j = touched[q];
    const T s = sentinel[j];
    sentinel[j] = mark;
    if (std::fabs(s) > droptol) {
      idx[pos] = j;
      val[pos] = sigma * s;
      pos++;
    }
  }
  *units += 6.0 * k + 3.5 * bnnz + 3.0 * ntouched;
  return pos;
}

// The parts of several blocks of the pivot row for a rho of k != 1 entries in one pass over rho
// (rows outer, blocks inner) instead of one pass per block: every column still receives its
// products in rho's order, so the sums, the entries and their order within each block are those
// of pivblock on each block in turn. Plain layout only (a copy with several blocks never has the
// dominant one). Listed block q (increasing block order) is written from first[q] = its own
// first column, or with compact right after the previous listed block's entries (pos0 for the
// first): no block's output overtakes what is still to be read. Its end goes to end[q] and its
// units, computed as pivblock computes them, to u[q].
// Sums of the row-major lengths of the listed rows per block, for a fixed block count (the
// sums stay in registers).
template <int NB>
void sumlengths(const uint16_t *mirlen, int32_t k, const int32_t *rows, uint32_t *out) {
  uint32_t acc[NB] = {};
  for (int32_t t = 0; t < k; t++) {
    const uint16_t *const lens = mirlen + static_cast<int64_t>(rows[t]) * NB;
    for (int32_t b = 0; b < NB; b++) acc[b] += lens[b];
  }
  for (int32_t b = 0; b < NB; b++) out[b] = acc[b];
}

// Segment (b, i) as start and length, read from the block-major arrays or from the row-major
// table when the copy has one.
struct blockmajor {
  const int64_t *segbeg;
  const int32_t *seglen;
  int64_t m;
  const int32_t *col;
  const double *val;
  static constexpr bool hasrowrun = false;
  void rowrun(int32_t, int64_t *, int64_t *) const {}
  void get(int32_t b, int32_t i, int64_t *beg, int64_t *stop) const {
    const int64_t s = b * m + i;
    *beg = segbeg[s];
    *stop = *beg + seglen[s];
  }
};
struct rowmajor {
  const uint32_t *mirbeg;
  const uint16_t *mirlen;
  int64_t nb;
  const int32_t *col;
  const double *val;
  void get(int32_t b, int32_t i, int64_t *beg, int64_t *stop) const {
    const int64_t s = i * nb + b;
    *beg = mirbeg[s];
    *stop = *beg + mirlen[s];
  }
  // Row i's whole room: its segments' entries and, between them, room of value 0.
  static constexpr bool hasrowrun = true;
  const uint32_t *rowstart;
  void rowrun(int32_t i, int64_t *beg, int64_t *stop) const {
    *beg = rowstart[i];
    *stop = rowstart[i + 1];
  }
};

template <typename T, typename S>
void pivblocksby(const spxrowcopy *rc, const S &segs, int32_t nl, const int32_t *blocks, int dense,
                 T sigma, const luvec<T> *rho, double droptol, int32_t *idx, T *val, bool compact,
                 int32_t pos0, int32_t *first, int32_t *end, T *sentinel, double *u) {
  const int32_t k = rho->count;
  const int32_t *const ridx = rho->idx;
  const T *const rval = rho->val;
  const int32_t *const entcol = segs.col;
  const double *const entval = segs.val;
  const int32_t *const blockbeg = rc->blockbeg;
  // Only the listed blocks' segments in use are visited (the listed blocks are all that hold
  // entries in rho's rows).
  const uint32_t *const mask = rc->rowmask;
  uint32_t listed = 0;
  for (int32_t q = 0; q < nl; q++) listed |= 1u << blocks[q];
  int32_t pos = pos0;
  if (dense != 0) {
    for (int32_t q = 0; q < nl; q++) {
      std::fill(val + blockbeg[blocks[q]], val + blockbeg[blocks[q] + 1], T(0));
    }
    // With every block that holds entries of rho's rows listed, a row's whole room in the
    // row-major image is one run: its unused room adds a zero to a column of its own block (a
    // zeroed accumulator, or an unlisted block's range that is no part of the output), which
    // leaves every sum as it is.
    bool wholerows = false;
    if constexpr (S::hasrowrun) {
      uint32_t held = 0;
      for (int32_t b = 0; b < rc->nblocks; b++) {
        if (rc->blocknnz[b] > 0) held |= 1u << b;
      }
      wholerows = (held & ~listed) == 0;
    }
    for (int32_t t = 0; t < k; t++) {
      const int32_t i = ridx[t];
      const T r = rval[t];
      if (wholerows) {
        int64_t base, stop;
        segs.rowrun(i, &base, &stop);
        for (int64_t p = base; p < stop; p++) {
          val[colof(entcol[p])] += r * static_cast<T>(entval[p]);
        }
        continue;
      }
      for (uint32_t bits = mask[i] & listed; bits != 0; bits &= bits - 1) {
        int64_t base, stop;
        segs.get(__builtin_ctz(bits), i, &base, &stop);
        for (int64_t p = base; p < stop; p++) {
          val[colof(entcol[p])] += r * static_cast<T>(entval[p]);
        }
      }
    }
    for (int32_t q = 0; q < nl; q++) {
      const int32_t b = blocks[q];
      const int32_t f = blockbeg[b], l = blockbeg[b + 1];
      if (!compact) pos = f;
      first[q] = pos;
      for (int32_t j = f; j < l; j++) {
        const T s = val[j];
        if (std::fabs(s) > droptol) {
          idx[pos] = j;
          val[pos] = sigma * s;
          pos++;
        }
      }
      end[q] = pos;
      u[q] = 2.5 * (l - f) + 3.0 * k + 2.0 * static_cast<double>(rc->blocknnz[b]);
    }
    return;
  }
  // Each block lists its touched columns in its own column range, which has room for all of
  // them; the compaction below writes at or before the position it reads.
  const T mark = static_cast<T>(SENTINEL);
  int32_t *touched[ROWCOPY_MAXBLOCKS];
  int32_t ntouched[ROWCOPY_MAXBLOCKS];
  int32_t listof[ROWCOPY_MAXBLOCKS];
  for (int32_t q = 0; q < nl; q++) {
    listof[blocks[q]] = q;
    touched[q] = idx + blockbeg[blocks[q]];
    ntouched[q] = 0;
  }
  for (int32_t t = 0; t < k; t++) {
    const int32_t i = ridx[t];
    const T r = rval[t];
    for (uint32_t bits = mask[i] & listed; bits != 0; bits &= bits - 1) {
      const int32_t b = __builtin_ctz(bits);
      int64_t base, stop;
      segs.get(b, i, &base, &stop);
      const int32_t q = listof[b];
      int32_t *const list = touched[q];
      int32_t nt = ntouched[q];
      for (int64_t p = base; p < stop; p++) {
        const int32_t j = colof(entcol[p]);
        if (sentinel[j] == mark) list[nt++] = j;
        sentinel[j] += r * static_cast<T>(entval[p]);
      }
      ntouched[q] = nt;
    }
  }
  for (int32_t q = 0; q < nl; q++) {
    const int32_t b = blocks[q];
    if (!compact) pos = blockbeg[b];
    first[q] = pos;
    const int32_t *const list = touched[q];
    for (int32_t t = 0; t < ntouched[q]; t++) {
      const int32_t j = list[t];
      const T s = sentinel[j];
      sentinel[j] = mark;
      if (std::fabs(s) > droptol) {
        idx[pos] = j;
        val[pos] = sigma * s;
        pos++;
      }
    }
    end[q] = pos;
    u[q] = 6.0 * k + 3.5 * static_cast<double>(rc->blocknnz[b]) + 3.0 * ntouched[q];
  }
}

template <typename T>
void pivblocks(const spxrowcopy *rc, int32_t nl, const int32_t *blocks, int dense, T sigma,
               const luvec<T> *rho, double droptol, int32_t *idx, T *val, bool compact,
               int32_t pos0, int32_t *first, int32_t *end, T *sentinel, double *u) {
  if (rc->mirok != 0) {
    pivblocksby(rc,
                rowmajor{rc->mirbeg, rc->mirlen, rc->nblocks, rc->mircol, rc->mirval, rc->mirrow},
                nl, blocks, dense, sigma, rho, droptol, idx,
                val, compact, pos0, first, end, sentinel, u);
  } else {
    pivblocksby(rc, blockmajor{rc->segbeg, rc->seglen, rc->nrows, rc->entcol, rc->entval}, nl, blocks, dense, sigma, rho,
                droptol, idx, val, compact, pos0, first, end, sentinel, u);
  }
}

// Slack part sigma * rho written from position pos (no drop test): returns the position after.
template <typename T>
int32_t pivslack(const spxrowcopy *rc, const spxwork *work, T sigma, const luvec<T> *rho,
                 int32_t *idx, T *val, int32_t pos, double *units) {
  const int32_t k = rho->count, n = work->n;
  const int32_t start = pos;
  for (int32_t t = 0; t < k; t++) {
    idx[pos] = n + rho->idx[t];
    val[pos] = sigma * rho->val[t];
    pos++;
  }
  *units += 5.5 * k;
  if (work->artbound != 0 && rc->uppersign == -1.0) {
    for (int32_t p = start; p < pos; p++) {
      if (work->vstat[idx[p]] == VSTAT_UPPER) val[p] = -val[p];
    }
    *units += 4.0 * k;
  }
  return pos;
}

}  // namespace

int spxrowcopycreate(spxwork *work, spxrowcopy **slot, int32_t requested) {
  if (work->rowcopy != nullptr) return 0;
  *slot = nullptr;
  ZLVenv *env = work->env;
  const int32_t m = work->m, n = work->n;
  auto *rc = static_cast<spxrowcopy *>(envcalloc(env, 1, sizeof(spxrowcopy)));
  if (rc == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  rc->nrows = m;
  rc->ncols = n;
  rc->uppersign = 1.0;
  int32_t k = std::min(requested, n);
  if (k < 2) k = 1;
  rc->nblocks = std::min(k, ROWCOPY_MAXBLOCKS);
  bool ok = getarray(env, rc->blockbeg, rc->nblocks + 1, true) &&
            getarray(env, rc->blocknnz, rc->nblocks, true);
  if (ok) {
    if (rc->nblocks == 1) {
      rc->segbeg = work->rowbeg;
      ok = getarray(env, rc->seglen, m, true);
    } else {
      rc->ownsegbeg = 1;
      const int64_t segs = static_cast<int64_t>(rc->nblocks) * m;
      ok = getarray(env, rc->segbeg, segs, true) && getarray(env, rc->seglen, segs, true) &&
           getarray(env, rc->rowmask, m, true);
      // Entry positions below 2^32 fit the row-major segment table.
      if (ok && work->nnz <= static_cast<int64_t>(UINT32_MAX)) {
        ok = getarray(env, rc->mirbeg, segs, true) && getarray(env, rc->mirlen, segs, true) &&
             getarray(env, rc->mirrow, static_cast<int64_t>(m) + 1, true) &&
             getarray(env, rc->mircol, work->nnz, false) &&
             getarray(env, rc->mirval, work->nnz, false);
      }
    }
  }
  const int64_t span = n < 1 ? 1 : std::max<int64_t>(1, work->colbeg[n - 1] + work->colcnt[n - 1]);
  ok = ok && getarray(env, rc->entpos, span, true) &&
       getarray(env, rc->entsrc, work->nnz, false) && getarray(env, rc->entcol, work->nnz, false) &&
       getarray(env, rc->entval, work->nnz, false);
  if (ok && rc->nblocks == 1) ok = dominantscan(rc, work);
  if (!ok) {
    spxrowcopyfree(env, &rc);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *slot = rc;
  return 0;
}

void spxrowcopyfill(spxrowcopy *rc, spxwork *work, int negupper, workctr *wc) {
  const int32_t n = work->n, m = work->m;
  rc->uppersign = negupper != 0 ? -1.0 : 1.0;
  if (rc->domcount != nullptr) std::fill(rc->domcount, rc->domcount + m, 0);
  std::fill(rc->seglen, rc->seglen + static_cast<int64_t>(rc->nblocks) * m, 0);
  if (rc->rowmask != nullptr) std::fill(rc->rowmask, rc->rowmask + m, 0u);
  double units = 0;
  if (rc->nblocks > 1) {
    units += partition(rc, work);
  } else {
    rc->blockbeg[0] = 0;
    rc->blockbeg[1] = n;
  }
  for (int32_t j = 0; j < n; j++) {
    const int32_t st = work->vstat[j];
    if (st != VSTAT_LOWER && st != VSTAT_UPPER && st != VSTAT_FREE) continue;
    insertcolumn(rc, work, j, st == VSTAT_UPPER ? rc->uppersign : 1.0);
  }
  rc->filled = 1;
  charge(wc, units + 2.0 * static_cast<double>(work->nnz));
}

void spxrowcopyreset(spxrowcopy *rc) {
  if (rc != nullptr) rc->filled = 0;
}

void spxrowcopyfree(ZLVenv *env, spxrowcopy **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  spxrowcopy *rc = *slot;
  if (rc->ownsegbeg != 0) envfree(env, rc->segbeg);
  for (void *p : {static_cast<void *>(rc->seglen), static_cast<void *>(rc->entpos),
                  static_cast<void *>(rc->entsrc), static_cast<void *>(rc->entcol),
                  static_cast<void *>(rc->entval), static_cast<void *>(rc->blockbeg),
                  static_cast<void *>(rc->blocknnz), static_cast<void *>(rc->domcount),
                  static_cast<void *>(rc->domval), static_cast<void *>(rc->rowmask),
                  static_cast<void *>(rc->mirbeg), static_cast<void *>(rc->mirlen),
                  static_cast<void *>(rc->mircol), static_cast<void *>(rc->mirval),
                  static_cast<void *>(rc->mirrow)}) {
    envfree(env, p);
  }
  envfree(env, rc);
  *slot = nullptr;
}

bool spxrowcopyactive(const spxrowcopy *rc) { return rc != nullptr && rc->filled == 1; }

double spxrowcopysign(const spxrowcopy *rc) { return spxrowcopyactive(rc) ? rc->uppersign : 0.0; }

void spxrowcopysetsign(spxrowcopy *rc, spxwork *work, int negupper) {
  if (!spxrowcopyactive(rc)) return;
  const double target = negupper != 0 ? -1.0 : 1.0;
  if (rc->uppersign == target) return;
  rc->uppersign = -1.0;
  for (int32_t j = 0; j < work->n; j++) {
    if (work->vstat[j] == VSTAT_UPPER) negatecolumn(rc, work, j);
  }
  rc->uppersign = target;
}

int spxrowcopyensure(ZLVenv *env, spxwork *work, workctr *wc) {
  if (work->pwl != nullptr || work->pricerule == 0) {
    spxrowcopyfree(env, &work->rowcopy);
    return 0;
  }
  spxrowcopy *rc = work->rowcopy;
  if (work->switchcount >= 2 && spxrowcopyactive(rc) && rc->uppersign == -1.0) {
    spxrowcopysetsign(rc, work, 0);
    return 0;
  }
  if (rc == nullptr) {
    const int err = spxrowcopycreate(work, &work->rowcopy, 1);
    if (err != 0) {
      spxrowcopyfree(env, &work->rowcopy);
      return err;
    }
    spxrowcopyfill(work->rowcopy, work, 0, wc);
    return 0;
  }
  spxrowcopyreset(rc);
  spxrowcopyfill(rc, work, 0, wc);
  return 0;
}

void spxrowcopynegcol(spxrowcopy *rc, spxwork *work, int32_t var) {
  if (spxrowcopyactive(rc) && rc->uppersign == -1.0) negatecolumn(rc, work, var);
}

void spxrowcopydropfixed(spxrowcopy *rc, spxwork *work) {
  if (!spxrowcopyactive(rc)) return;
  for (int32_t j = 0; j < work->n; j++) {
    const int32_t st = work->vstat[j];
    if ((st == VSTAT_LOWER || st == VSTAT_UPPER) && work->ub[j] - work->lb[j] <= work->fixtol) {
      work->vstat[j] = st == VSTAT_LOWER ? VSTAT_FIXED : VSTAT_UPPERFIXED;
      spxrowcopydelcol(rc, work, j);
    }
  }
}

void spxrowcopydelcol(spxrowcopy *rc, spxwork *work, int32_t var) {
  if (!spxrowcopyactive(rc)) return;
  const int32_t b = blockof(rc, var);
  const int64_t end = work->colbeg[var] + work->colcnt[var];
  for (int64_t k = work->colbeg[var]; k < end; k++) {
    const int32_t i = work->colind[k];
    if (!holds(rc, b, i, k)) continue;
    const int64_t p = rc->entpos[k];
    const int64_t idx = static_cast<int64_t>(b) * rc->nrows + i;
    const int64_t base = rc->segbeg[idx];
    const int32_t len = rc->seglen[idx];
    const int64_t shift = mirshift(rc, b, i);
    if (rc->domval == nullptr || valuefree(rc, i, work->colval[k])) {
      moveentry(rc, base + len - 1, p, shift);
    } else {
      const int32_t dc = rc->domcount[i];
      moveentry(rc, base + dc - 1, p, shift);
      if (dc < len) moveentry(rc, base + len - 1, base + dc - 1, shift);
      rc->domcount[i] = dc - 1;
    }
    rc->seglen[idx] = len - 1;
    if (len == 1 && rc->rowmask != nullptr) rc->rowmask[i] &= ~(1u << b);
    if (rc->mirok != 0) {
      rc->mirlen[static_cast<int64_t>(i) * rc->nblocks + b] = static_cast<uint16_t>(len - 1);
      rc->mirval[base + len - 1 + shift] = 0.0;  // the freed room adds nothing
    }
  }
}

void spxrowcopyaddcol(spxrowcopy *rc, spxwork *work, int32_t var, int sign) {
  if (!spxrowcopyactive(rc)) return;
  const int64_t k0 = work->colbeg[var];
  if (work->colcnt[var] > 0 && holds(rc, blockof(rc, var), work->colind[k0], k0)) return;
  insertcolumn(rc, work, var, rc->uppersign == -1.0 ? static_cast<double>(sign) : 1.0);
}

int32_t spxrowcopyblocks(const spxrowcopy *rc) { return rc->nblocks; }

int64_t spxrowcopyblocknnz(const spxrowcopy *rc, int32_t b) { return rc->blocknnz[b]; }

int32_t spxrowcopyactiveblocks(const spxrowcopy *rc) {
  int32_t count = 0;
  for (int32_t b = 0; b < rc->nblocks; b++) count += rc->blocknnz[b] > 0 ? 1 : 0;
  return count;
}

void spxrowcopyclearnnz(spxrowcopy *rc) {
  std::fill(rc->blocknnz, rc->blocknnz + rc->nblocks, int64_t{0});
}

int64_t spxrowcopylistnnz(spxrowcopy *rc, int32_t k, const int32_t *rows) {
  const int32_t nb = rc->nblocks;
  const int64_t m = rc->nrows;
  const int32_t *const seglen = rc->seglen;
  int64_t *const blocknnz = rc->blocknnz;
  int64_t total = 0;
  if (rc->mirok != 0) {
    // Every block's length of each row from the row-major lengths, without branches (a row's
    // lengths lie next to each other; an empty segment adds 0). A block's sum never exceeds
    // its entries, which fit 32 bits when the image is in use.
    uint32_t acc[ROWCOPY_MAXBLOCKS] = {};
    switch (nb) {
      case 2: sumlengths<2>(rc->mirlen, k, rows, acc); break;
      case 3: sumlengths<3>(rc->mirlen, k, rows, acc); break;
      case 4: sumlengths<4>(rc->mirlen, k, rows, acc); break;
      case 5: sumlengths<5>(rc->mirlen, k, rows, acc); break;
      case 6: sumlengths<6>(rc->mirlen, k, rows, acc); break;
      case 7: sumlengths<7>(rc->mirlen, k, rows, acc); break;
      case 8: sumlengths<8>(rc->mirlen, k, rows, acc); break;
      default:
        for (int32_t t = 0; t < k; t++) {
          const uint16_t *const lens = rc->mirlen + static_cast<int64_t>(rows[t]) * nb;
          for (int32_t b = 0; b < nb; b++) acc[b] += lens[b];
        }
    }
    for (int32_t b = 0; b < nb; b++) {
      blocknnz[b] += acc[b];
      total += acc[b];
    }
    return total;
  }
  if (rc->rowmask != nullptr) {
    // Only the segments in use: most of a short row's segments are empty.
    const uint32_t *const mask = rc->rowmask;
    for (int32_t t = 0; t < k; t++) {
      const int32_t i = rows[t];
      for (uint32_t bits = mask[i]; bits != 0; bits &= bits - 1) {
        const int32_t b = __builtin_ctz(bits);
        const int32_t len = seglen[b * m + i];
        blocknnz[b] += len;
        total += len;
      }
    }
    return total;
  }
  for (int32_t b = 0; b < nb; b++) {
    const int32_t *len = seglen + b * m;
    int64_t sum = 0;
    for (int32_t t = 0; t < k; t++) sum += len[rows[t]];
    blocknnz[b] += sum;
    total += sum;
  }
  return total;
}

int64_t spxrowcopyrownnz(spxrowcopy *rc, int32_t row) { return spxrowcopylistnnz(rc, 1, &row); }

double spxrowcopyblockunits(const spxrowcopy *rc, int32_t k, int dense, bool skipempty) {
  // Fixed units of one block's part of a pivot row, as the row kernels charge them.
  const double fixed = k == 1 ? 5.0 : (dense != 0 ? 3.0 * k : 6.0 * k);
  if (!skipempty) return (rc->nblocks - 1) * fixed;
  int32_t used = 0;
  double emptywidth = 0;
  for (int32_t b = 0; b < rc->nblocks; b++) {
    if (rc->blocknnz[b] > 0) {
      used++;
    } else {
      emptywidth += rc->blockbeg[b + 1] - rc->blockbeg[b];
    }
  }
  // One block spans the empty blocks' columns too (a dense part clears all of them).
  return (used - 1) * fixed - (dense != 0 && k != 1 ? 2.5 * emptywidth : 0.0);
}

template <typename T>
void spxrowcopypivotrow(spxrowcopy *rc, spxwork *work, int dense, int negate, const luvec<T> *rho,
                        double droptol, luvec<T> *out, int32_t *structcount, workctr *wc) {
  const T sigma = negate != 0 ? T(-1) : T(1);
  T *sentinel = spxwidthof<T>(work).sentinelbuf;
  double units = 0;
  int32_t pos = 0;
  const int32_t k = rho->count;
  if (rc->rowmask != nullptr && k != 1 && rc->domval == nullptr) {
    // All blocks in one pass; the units are added block by block as the loop below adds them.
    int32_t blocks[ROWCOPY_MAXBLOCKS] = {}, first[ROWCOPY_MAXBLOCKS], end[ROWCOPY_MAXBLOCKS];
    double u[ROWCOPY_MAXBLOCKS];
    int32_t nl = 0;
    for (int32_t b = 0; b < rc->nblocks; b++) {
      if (rc->blocknnz[b] != 0) blocks[nl++] = b;
    }
    pivblocks(rc, nl, blocks, dense, sigma, rho, droptol, out->idx, out->val, true, 0, first, end,
              sentinel, u);
    for (int32_t b = 0, q = 0; b < rc->nblocks; b++) {
      if (q < nl && blocks[q] == b) {
        units += u[q++];
      } else if (dense != 0) {
        units += 2.5 * (rc->blockbeg[b + 1] - rc->blockbeg[b]) + 3.0 * k;
      } else {
        units += 6.0 * k;
      }
    }
    pos = nl > 0 ? end[nl - 1] : 0;
    *structcount = pos;
    pos = pivslack(rc, work, sigma, rho, out->idx, out->val, pos, &units);
    out->count = pos;
    charge(wc, units);
    return;
  }
  for (int32_t b = 0; b < rc->nblocks; b++) {
    if (rc->nblocks > 1 && rc->blocknnz[b] == 0) {
      // None of rho's rows has an entry in this block: only its units remain.
      if (k == 1) {
        units += 5.0;
      } else if (dense != 0) {
        units += 2.5 * (rc->blockbeg[b + 1] - rc->blockbeg[b]) + 3.0 * k;
      } else {
        units += 6.0 * k;
      }
      continue;
    }
    pos = pivblock(rc, b, dense, sigma, rho, droptol, out->idx, out->val, pos, sentinel, &units);
  }
  *structcount = pos;
  pos = pivslack(rc, work, sigma, rho, out->idx, out->val, pos, &units);
  out->count = pos;
  charge(wc, units);
}

template <typename T>
void spxrowcopypivotrow1(int denseout, spxwork *work, spxrowcopy *rc, const luvec<T> *rho,
                         luvec<T> *out, double *units, double droptol) {
  const int32_t n = work->n, m = work->m;
  double u = 0;
  if (denseout != 0) {
    if (out->count == 0) {
      std::fill(out->val, out->val + (static_cast<int64_t>(n) + m), T(0));
      u += static_cast<double>(n) + m;
    }
    out->count = -1;
    T *val = out->val;
    if (rho->count < 0) {
      double len = 0;
      for (int32_t i = 0; i < m; i++) {
        const T r = rho->val[i];
        if (std::fabs(r) <= droptol) continue;
        len += forsegment(rc, 0, i, [&](int32_t j, double a) { val[j] += r * static_cast<T>(a); });
      }
      for (int32_t i = 0; i < m; i++) val[n + i] = rho->val[i];
      u += 3.0 * m + 2.0 * len + m;
    } else {
      const int32_t k = rho->count;
      double len = 0;
      for (int32_t t = 0; t < k; t++) {
        const T r = rho->val[t];
        len += forsegment(rc, 0, rho->idx[t],
                          [&](int32_t j, double a) { val[j] += r * static_cast<T>(a); });
      }
      for (int32_t t = 0; t < k; t++) val[n + rho->idx[t]] = rho->val[t];
      u += 3.0 * k + 2.0 * len + 2.5 * k;
    }
  } else {
    T *acc = spxwidthof<T>(work).sbval;
    int32_t *mark = work->sblist;
    const int32_t k = rho->count;
    int32_t touched = 0;
    double len = 0;
    for (int32_t t = 0; t < k; t++) {
      const T r = rho->val[t];
      len += forsegment(rc, 0, rho->idx[t], [&](int32_t j, double a) {
        if (mark[j] == 0) {
          mark[j] = 1;
          out->idx[touched++] = j;
          acc[j] = r * static_cast<T>(a);
        } else {
          acc[j] += r * static_cast<T>(a);
        }
      });
    }
    int32_t pos = 0;
    for (int32_t t = 0; t < touched; t++) {
      const int32_t j = out->idx[t];
      mark[j] = 0;
      if (std::fabs(acc[j]) > droptol) {
        out->idx[pos] = j;
        out->val[pos] = acc[j];
        pos++;
      }
    }
    for (int32_t t = 0; t < k; t++) {
      out->idx[pos] = n + rho->idx[t];
      out->val[pos] = rho->val[t];
      pos++;
    }
    out->count = pos;
    u += 5.0 * k + 2.5 * len + 3.0 * touched + 2.0 * k;
  }
  if (units != nullptr) *units = u;
}

template <typename T>
int32_t spxrowcopypivotblock(spxrowcopy *rc, int32_t b, int32_t s, int dense, int negate,
                             const luvec<T> *rho, double droptol, segpivotrow<T> row, T *sentinel,
                             double *units) {
  const T sigma = negate != 0 ? T(-1) : T(1);
  const int32_t first = rc->blockbeg[b];
  const int32_t end = pivblock(rc, b, dense, sigma, rho, droptol, row.vec->idx, row.vec->val, first,
                               sentinel, units);
  row.segstart[s] = first;
  row.seglength[s] = end - first;
  return end - first;
}

template <typename T>
void spxrowcopypivotblocks(spxrowcopy *rc, int32_t nlist, const int32_t *blocks, int dense,
                           int negate, const luvec<T> *rho, double droptol, segpivotrow<T> row,
                           T *sentinel, double *units) {
  const T sigma = negate != 0 ? T(-1) : T(1);
  if (rho->count == 1 || rc->domval != nullptr || rc->rowmask == nullptr) {
    for (int32_t q = 0; q < nlist; q++) {
      units[q] = 0;
      spxrowcopypivotblock(rc, blocks[q], q, dense, negate, rho, droptol, row, sentinel, &units[q]);
    }
    return;
  }
  int32_t first[ROWCOPY_MAXBLOCKS], end[ROWCOPY_MAXBLOCKS];
  pivblocks(rc, nlist, blocks, dense, sigma, rho, droptol, row.vec->idx, row.vec->val, false, 0,
            first, end, sentinel, units);
  for (int32_t q = 0; q < nlist; q++) {
    row.segstart[q] = first[q];
    row.seglength[q] = end[q] - first[q];
  }
}

template <typename T>
void spxrowcopypivotslack(spxrowcopy *rc, spxwork *work, int32_t s, int negate, const luvec<T> *rho,
                          segpivotrow<T> row, double *units) {
  const T sigma = negate != 0 ? T(-1) : T(1);
  pivslack(rc, work, sigma, rho, row.vec->idx, row.vec->val, work->n, units);
  row.segstart[s] = work->n;
  row.seglength[s] = rho->count;
}

template <typename T>
void spxrowcopyflipdense(spxrowcopy *rc, T *vec, spxwork *work, int32_t var, T x) {
  if (var >= work->n) {
    vec[var - work->n] += x;
    return;
  }
  const int64_t end = work->colbeg[var] + work->colcnt[var];
  for (int64_t k = work->colbeg[var]; k < end; k++) {
    vec[work->colind[k]] += x * static_cast<T>(work->colval[k]);
  }
  negatecolumn(rc, work, var);
}

template <typename T>
int32_t spxrowcopyflipsparse(spxrowcopy *rc, int32_t len, int32_t *rows, T *values, int32_t *marks,
                             spxwork *work, T x, int32_t var) {
  auto add = [&](int32_t i, T v) {
    if (marks[i] == 0) {
      marks[i] = 1;
      rows[len++] = i;
      values[i] = v;
    } else {
      values[i] += v;
    }
  };
  if (var >= work->n) {
    add(var - work->n, x);
    return len;
  }
  const int64_t end = work->colbeg[var] + work->colcnt[var];
  for (int64_t k = work->colbeg[var]; k < end; k++) {
    add(work->colind[k], x * static_cast<T>(work->colval[k]));
  }
  negatecolumn(rc, work, var);
  return len;
}

template <typename T>
void spxrowcopysubdense(spxrowcopy *rc, T *d, const T *y, double droptol) {
  const int32_t n = rc->ncols;
  for (int32_t i = 0; i < rc->nrows; i++) {
    const T yi = y[i];
    if (std::fabs(yi) <= droptol) continue;
    d[n + i] -= yi;
    if (rc->mirok != 0) {
      // Row i's segments from the row-major image (one run of entries).
      const int64_t s0 = static_cast<int64_t>(i) * rc->nblocks;
      for (uint32_t bits = rc->rowmask[i]; bits != 0; bits &= bits - 1) {
        const int64_t s = s0 + __builtin_ctz(bits);
        const int64_t beg = rc->mirbeg[s], stop = beg + rc->mirlen[s];
        for (int64_t p = beg; p < stop; p++) {
          d[colof(rc->mircol[p])] -= yi * static_cast<T>(rc->mirval[p]);
        }
      }
      continue;
    }
    if (rc->rowmask != nullptr) {
      for (uint32_t bits = rc->rowmask[i]; bits != 0; bits &= bits - 1) {
        forsegment(rc, __builtin_ctz(bits), i,
                   [&](int32_t j, double a) { d[j] -= yi * static_cast<T>(a); });
      }
      continue;
    }
    for (int32_t b = 0; b < rc->nblocks; b++) {
      forsegment(rc, b, i, [&](int32_t j, double a) { d[j] -= yi * static_cast<T>(a); });
    }
  }
}

#define ZLV_ROWCOPY_INSTANCES(T)                                                                   \
  template void spxrowcopypivotrow<T>(spxrowcopy *, spxwork *, int, int, const luvec<T> *, double, \
                                      luvec<T> *, int32_t *, workctr *);                           \
  template void spxrowcopypivotrow1<T>(int, spxwork *, spxrowcopy *, const luvec<T> *, luvec<T> *, \
                                       double *, double);                                          \
  template int32_t spxrowcopypivotblock<T>(spxrowcopy *, int32_t, int32_t, int, int,               \
                                           const luvec<T> *, double, segpivotrow<T>, T *,          \
                                           double *);                                              \
  template void spxrowcopypivotblocks<T>(spxrowcopy *, int32_t, const int32_t *, int, int,         \
                                         const luvec<T> *, double, segpivotrow<T>, T *, double *); \
  template void spxrowcopypivotslack<T>(spxrowcopy *, spxwork *, int32_t, int, const luvec<T> *,   \
                                        segpivotrow<T>, double *);                                 \
  template void spxrowcopyflipdense<T>(spxrowcopy *, T *, spxwork *, int32_t, T);                  \
  template int32_t spxrowcopyflipsparse<T>(spxrowcopy *, int32_t, int32_t *, T *, int32_t *,       \
                                           spxwork *, T, int32_t);                                 \
  template void spxrowcopysubdense<T>(spxrowcopy *, T *, const T *, double);

ZLV_ROWCOPY_INSTANCES(double)
ZLV_ROWCOPY_INSTANCES(long double)

#undef ZLV_ROWCOPY_INSTANCES

}  // namespace zelvon
