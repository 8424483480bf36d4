// Creation, sizing, re-creation and release of the LU factor record and its arrays.
#include "lp/factor/lufactor.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "lp/factor/lufactorstate.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int32_t LU_MAXPOSCAP = 2000000000;
// The first try already takes 0.75 of the estimate and the tenth about 0.056 of it.
constexpr int LU_SIZEATTEMPTS = 10;
constexpr double LU_SIZESTEP = 0.75;

// Allocation with a sticky failure flag: the first failure makes every later call a no-op.
struct allocator {
  ZLVenv *env;
  bool failed = false;
  // The old pointer is overwritten, not freed, so an array still owned must be released first. A
  // count below 1 gives null without counting as a failure, which lets callers test the flag once
  // after a whole series.
  template <typename P>
  void get(P *&dst, int64_t count) {
    dst = nullptr;
    if (failed || count < 1) return;
    dst = static_cast<P *>(envcalloc(env, static_cast<size_t>(count), sizeof(P)));
    if (dst == nullptr) failed = true;
  }
};

template <typename P>
void release(ZLVenv *env, P *&p) {
  envfree(env, p);
  p = nullptr;
}

// One place per pivot plus one per allowed update: m = 1000 with a limit of 100 gives 1100. The
// sum is formed in 64 bits, and beyond the bound the room for updates is given up.
int32_t poscapof(int32_t m, int32_t updlimit) {
  int64_t c = static_cast<int64_t>(m) + updlimit;
  return c > LU_MAXPOSCAP ? m : static_cast<int32_t>(c);
}

// Bytes of the front part of the workspace block (eta records, wlist, firsteta, saved row).
template <typename T>
int64_t fixedbytes(int32_t m, int32_t n, int32_t updlimit, int64_t *wlistoff, int64_t *firstoff,
                   int64_t *savedidxoff, int64_t *savedvaloff) {
  int64_t off = static_cast<int64_t>(updlimit) * static_cast<int64_t>(sizeof(lueta<T>));
  *wlistoff = off;
  // wlist holds 2 (m + n + 1) indices of 4 bytes each.
  off += 8 * (static_cast<int64_t>(m) + n + 1);
  *firstoff = off;
  off += 4 * static_cast<int64_t>(m);
  *savedidxoff = off;
  off += 4 * static_cast<int64_t>(m);
  int64_t align = static_cast<int64_t>(alignof(T) < 8 ? 8 : alignof(T));
  // Rounds up so that the saved row's values are aligned for T; with an alignment of 16, offset 40
  // becomes 48.
  off = (off + align - 1) / align * align;
  *savedvaloff = off;
  off += static_cast<int64_t>(sizeof(T)) * m;
  // The plain figure, with its floor for small update limits.
  int64_t u = 24 * static_cast<int64_t>(updlimit) + 8 * (static_cast<int64_t>(m) + n + 1) +
              (8 + static_cast<int64_t>(sizeof(T))) * m + static_cast<int64_t>(align);
  if (u < 48 * static_cast<int64_t>(m) + 2) u = 48 * static_cast<int64_t>(m) + 1;
  // Taking the larger figure guarantees that the last offset plus its array still lies inside the
  // front part.
  return off > u ? off : u;
}

}  // namespace

// The front part is rounded up to 16 bytes, 100 becoming 112. lusizefactor must set scratchstart
// with the same rounding; then the space behind it is exactly what lufactorize asks for, and it
// needs no separate allocation.
template <typename T>
int64_t luworkblocksize(int32_t m, int32_t n, int32_t updlimit) {
  int64_t a, b, c, d;
  int64_t fixed = fixedbytes<T>(m, n, updlimit, &a, &b, &c, &d);
  int64_t start = (fixed + 15) / 16 * 16;
  return start + lufscratchbytes<T>(m);
}

// Guesses the fill e from the mean number of nonzeros per column or row, with an exponent that
// falls as the dimension grows, then adds a share for the basis entries. For m = 100, n = 200, nnz
// = 1000 and allocfactor 1: d = 5, zf = 25, e = 2501 and the result is 1500 + 15006 = 16506.
double lustorageestimate(int32_t m, int32_t n, int64_t nnz, int32_t allocfactor, int32_t growth) {
  double a = allocfactor;
  double mm = m, nn = n, z = static_cast<double>(nnz);
  double e;
  bool case1 = m < n;
  if (case1) {
    double d = z / nn;
    double zf;
    if (m <= 499) {
      zf = d * d;
    } else if (m <= 2999) {
      zf = d * std::sqrt(d);
    } else if (m <= 9999 && mm > 4 * d) {
      // From 3000 to 9999 rows the growth is d to the power 1.25, held to a quarter of m.
      double q = d * std::sqrt(std::sqrt(d));
      zf = 0.25 * mm > q ? q : 0.25 * mm;
    } else {
      zf = d;
    }
    double c = static_cast<double>(m / 2 + 2);
    e = std::floor(std::min(c, zf) * mm) + 1;
  } else if (m >= 1) {
    double d = z / mm;
    double zf;
    if (n <= 499) {
      zf = d * d;
    } else if (n <= 2999) {
      zf = d * std::sqrt(d);
    } else if (n <= 9999) {
      zf = d * std::sqrt(std::sqrt(d));
    } else {
      zf = d;
    }
    e = std::floor(0.5 * z + std::min(static_cast<double>(n / 2), zf) * nn) + 1;
  } else {
    e = 101;
  }
  double fs;
  if (z > 10.0 * nn) {
    fs = 30.0 * mm * a + 6.0 * e;
  } else if (case1) {
    fs = 3.0 * mm * a * z / nn + 6.0 * e;
  } else {
    fs = 3.0 * mm * a * (z + mm) / (mm + nn + 1) + 6.0 * e;
  }
  // Each recorded growth enlarges the estimate by half, so a growth of 2 multiplies it by 2.25.
  if (growth > 0) fs *= std::pow(1.5, growth);
  return fs;
}

// Fills the record in three stages: the separate arrays, the workspace block, then the shared
// storage. On a failure nothing obtained before is freed here; it stays attached to the record.
template <typename T>
int lusizefactor(spxwork *work) {
  if (luallocfactor(work) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  lufactor<T> *f = spxfactorof<T>(work);
  ZLVenv *env = work->env;
  int32_t m = work->m;
  int32_t n = work->n;
  work->factorfresh = 0;
  f->work = work;
  f->m = m;
  f->droptol = work->zerotol;
  f->updlimit = work->luinterval;
  f->poscap = poscapof(m, f->updlimit);
  // The record holds no L or U yet, so a factorization has to come before any solve.
  f->refactorneeded = 1;
  f->savedidx = -1;
  f->updcount = 0;
  f->spikennz = 0;
  f->avgspikennz = 0;
  f->lnz = m;
  f->unz = m;
  f->nllevel = -1;
  f->nltlevel = -1;
  f->arraystate = 0;

  allocator A{env};
  // The level arrays are optional. The factorization builds levels when all four are present, and
  // otherwise leaves nllevel and nltlevel at -1.
  bool levels = env != nullptr && env->par[P_ZELV_PAR_SPXLHEIGHT].i != 0;
  // Start arrays need one entry more than there are pivots, to hold the end of the last row or
  // column.
  int64_t e = static_cast<int64_t>(m) + 1;
  if (m >= 1) {
    A.get(f->pivrow, m);
    A.get(f->pivpos, m);
    A.get(f->rowpiv, m);
  }
  A.get(f->pospiv, f->poscap);
  A.get(f->pivval, e);
  A.get(f->lcolstart, e);
  A.get(f->lrowstart, e);
  A.get(f->ucolstart, e);
  if (m >= 1) {
    A.get(f->ucolend, m);
    A.get(f->ucolmid, m);
  }
  A.get(f->urowstart, e);
  if (m >= 1) {
    A.get(f->urowend, m);
    A.get(f->urowmid, m);
    A.get(f->trirowlist, m);
    A.get(f->utype, m);
  }
  if (levels) {
    if (m >= 1) A.get(f->llevel, m);
    if (m >= 1) A.get(f->ltlevel, m);
    A.get(f->llevelstart, e);
    A.get(f->ltlevelstart, e);
  }
  if (m >= 1) {
    A.get(f->basishead, m);
    A.get(f->wmark, m);
    A.get(f->wval, m);
    A.get(f->wval2, m);
    A.get(f->spike.idx, m);
    A.get(f->spike.val, m);
  }
  f->spike.count = 0;
  if (A.failed) return ZLV_ERROR_OUT_OF_MEMORY;

  // Workspace block: eta records, wlist, firsteta, the saved row, then the scratch part.
  int64_t wlo, feo, sio, svo;
  // The same function yields the offsets and, through luworkblocksize, the size, so the two cannot
  // drift apart. A new array in the front part belongs in fixedbytes.
  int64_t fixed = fixedbytes<T>(m, n, f->updlimit, &wlo, &feo, &sio, &svo);
  int64_t size = luworkblocksize<T>(m, n, f->updlimit);
  if (size >= 1) {
    void *blk = envcalloc(env, static_cast<size_t>(size), 1);
    if (blk == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    char *b = static_cast<char *>(blk);
    f->workblock.block = blk;
    f->workblock.size = size;
    f->workblock.scratchstart = (fixed + 15) / 16 * 16;
    f->workblock.used = 0;
    // These pointers are views into the block. They must not be freed one by one; lufreefactor
    // releases the block as a whole.
    f->etas = f->updlimit > 0 ? reinterpret_cast<lueta<T> *>(b) : nullptr;
    f->wlist = reinterpret_cast<int32_t *>(b + wlo);
    f->firsteta = m > 0 ? reinterpret_cast<int32_t *>(b + feo) : nullptr;
    f->savedrow.idx = m > 0 ? reinterpret_cast<int32_t *>(b + sio) : nullptr;
    f->savedrow.val = m > 0 ? reinterpret_cast<T *>(b + svo) : nullptr;
    f->savedrow.count = 0;
    // Zero would claim that eta 0 holds the index, so the "none" value has to be written
    // explicitly.
    for (int32_t k = 0; k < m; k++) f->firsteta[k] = LU_NOETA;
  }

  // Shared storage, taken smaller when memory is short.
  int32_t growth = 0;
  if (work->model != nullptr && work->model->data != nullptr)
    growth = work->model->data->lugrowcount;
  double fs = lustorageestimate(m, n, work->nnz, work->allocs, growth);
  int attempt = 0;
  bool got = false;
  int64_t cap = 0;
  for (; attempt < LU_SIZEATTEMPTS && !got; attempt++) {
    double x = LU_SIZESTEP * fs;
    // The bound is 2 to the 63rd: a larger figure could not be converted to int64_t. Such a try
    // allocates nothing but still counts and shrinks the estimate.
    if (x < 9223372036854775808.0) {
      cap = static_cast<int64_t>(std::floor(x));
      int32_t *si = static_cast<int32_t *>(envmalloc(env, static_cast<size_t>(cap + 1) * 4));
      T *sv = si == nullptr
                  ? nullptr
                  : static_cast<T *>(envmalloc(env, static_cast<size_t>(cap + 1) * sizeof(T)));
      if (si != nullptr && sv != nullptr) {
        f->storidx = si;
        f->storval = sv;
        got = true;
        // Leaves before the loop's increment, so attempt stays 0 when the first size was granted
        // and the warning below is skipped.
        break;
      }
      // The index array may have been granted while the values were not; it is given back before a
      // smaller pair is tried.
      envfree(env, si);
    }
    fs = x;
  }
  if (!got) return ZLV_ERROR_OUT_OF_MEMORY;
  // The capacity counts entries while stortop is the last index. The estimate 16506 gives cap
  // 12379, hence 12380 entries. U rows fill from entry 0 upward and L columns from the top
  // downward.
  f->storcap = cap + 1;
  f->stortop = cap;
  f->storused = 0;
  f->growcount = 0;
  if (attempt > 0) {
    work->reducedstorage = 1;
    logmsg(env, "Warning: insufficient memory, speed may be affected.\n");
  }
  logdebug(env, "Column=%d, Row=%d, Nonzero=%d, FactSpace=%d\n", n, m, static_cast<int>(work->nnz),
           static_cast<int>(cap + 1));
  return 0;
}

// Replaces the arrays without keeping their contents, so the basis must be factored again
// afterwards. The basis header, work vectors, spike and workspace block are left as they are.
template <typename T>
int lureallocarrays(ZLVenv *env, int32_t m, lufactor<T> *f, int storflag) {
  f->arraystate = 0;
  if (storflag != 0) {
    release(env, f->storidx);
    release(env, f->storval);
    // The size comes from storcap as it stands, so a caller that wants more room must raise it
    // beforehand. With no capacity the pointers stay null, and lufactorize answers
    // LU_STORAGESMALL.
    if (f->storcap > 0) {
      f->storidx = static_cast<int32_t *>(envmalloc(env, static_cast<size_t>(f->storcap) * 4));
      f->storval = static_cast<T *>(envmalloc(env, static_cast<size_t>(f->storcap) * sizeof(T)));
      if (f->storidx == nullptr || f->storval == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  f->poscap = poscapof(m, f->updlimit);
  int64_t e = static_cast<int64_t>(m) + 1;
  // Any array still present is replaced (released arrays are absent already).
  release(env, f->pivrow);
  release(env, f->pivpos);
  release(env, f->rowpiv);
  release(env, f->pospiv);
  release(env, f->pivval);
  release(env, f->lcolstart);
  release(env, f->lrowstart);
  release(env, f->ucolstart);
  release(env, f->urowstart);
  release(env, f->ucolend);
  release(env, f->ucolmid);
  release(env, f->urowend);
  release(env, f->urowmid);
  release(env, f->trirowlist);
  release(env, f->utype);
  release(env, f->llevel);
  release(env, f->ltlevel);
  release(env, f->llevelstart);
  release(env, f->ltlevelstart);
  // After a refactorization these two share the memory of pivpos and pospiv, which has just been
  // released; kept, they would dangle.
  f->upos = nullptr;
  f->uidx = nullptr;
  allocator A{env};
  A.get(f->pivrow, m);
  A.get(f->pivpos, m);
  A.get(f->rowpiv, m);
  A.get(f->pospiv, f->poscap);
  A.get(f->pivval, e);
  A.get(f->lcolstart, e);
  A.get(f->lrowstart, e);
  A.get(f->ucolstart, e);
  A.get(f->urowstart, e);
  if (m >= 1) {
    A.get(f->ucolend, m);
    A.get(f->ucolmid, m);
    A.get(f->urowend, m);
    A.get(f->urowmid, m);
    A.get(f->trirowlist, m);
    A.get(f->utype, m);
    // The level arrays are taken here without asking the parameter, so a factor sized without them
    // has them from now on.
    A.get(f->llevel, m);
    A.get(f->ltlevel, m);
    A.get(f->llevelstart, e);
    A.get(f->ltlevelstart, e);
  }
  return A.failed ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

// Clears the caller's pointer before anything is released. upos and uidx are not freed, because
// they share the arrays of pivpos and pospiv.
template <typename T>
void lufreefactor(ZLVenv *env, lufactor<T> **fP) {
  if (fP == nullptr || *fP == nullptr) return;
  lufactor<T> *f = *fP;
  *fP = nullptr;
  release(env, f->basishead);
  release(env, f->pivrow);
  release(env, f->pivpos);
  release(env, f->rowpiv);
  release(env, f->pospiv);
  release(env, f->pivval);
  release(env, f->lcolstart);
  release(env, f->lrowstart);
  release(env, f->ucolstart);
  release(env, f->ucolmid);
  release(env, f->ucolend);
  release(env, f->urowstart);
  release(env, f->urowend);
  release(env, f->urowmid);
  release(env, f->trirowlist);
  release(env, f->utype);
  release(env, f->llevel);
  release(env, f->ltlevel);
  release(env, f->llevelstart);
  release(env, f->ltlevelstart);
  release(env, f->wmark);
  release(env, f->wval);
  release(env, f->wval2);
  release(env, f->spike.idx);
  release(env, f->spike.val);
  // The row and column pointers of L and U and the arrays of the etas point into these two, so
  // they need no release of their own.
  release(env, f->storidx);
  release(env, f->storval);
  // Covers the eta records, wlist, firsteta, the saved row and the scratch part together.
  envfree(env, f->workblock.block);
  envfree(env, f);
}

template int lusizefactor<double>(spxwork *);
template int lusizefactor<long double>(spxwork *);
template int lureallocarrays<double>(ZLVenv *, int32_t, lufactor<double> *, int);
template int lureallocarrays<long double>(ZLVenv *, int32_t, lufactor<long double> *, int);
template void lufreefactor<double>(ZLVenv *, lufactor<double> **);
template void lufreefactor<long double>(ZLVenv *, lufactor<long double> **);
template int64_t luworkblocksize<double>(int32_t, int32_t, int32_t);
template int64_t luworkblocksize<long double>(int32_t, int32_t, int32_t);

}  // namespace zelvon
