// A second factor holding the exact state of a first one: basis header, pivot order, L, U, the
// update file and the saved BTRAN row. Strong branching keeps such a copy of the optimal factor
// and puts it back after every trial, in place of a refactorization of the same basis.
#include <algorithm>
#include <cstring>

#include "lp/factor/lufactor.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Copies count entries of src into dst, making dst anew unless fits says that it already has
// count entries; a NULL src (or no entries) leaves dst NULL.
template <typename P>
bool copyarray(ZLVenv *env, P *&dst, bool fits, const P *src, int64_t count) {
  if (src == nullptr || count < 1) {
    envfree(env, dst);
    dst = nullptr;
    return true;
  }
  if (dst == nullptr || !fits) {
    envfree(env, dst);
    dst = static_cast<P *>(envmalloc(env, static_cast<size_t>(count) * sizeof(P)));
    if (dst == nullptr) return false;
  }
  std::memcpy(dst, src, static_cast<size_t>(count) * sizeof(P));
  return true;
}

// A pointer of src into [base, base + count] taken to the same offset from newbase; a pointer
// outside the range is not in use and becomes NULL.
template <typename P>
P *rebase(const P *p, const P *base, int64_t count, P *newbase) {
  if (p == nullptr || base == nullptr || p < base || p > base + count) return nullptr;
  return newbase + (p - base);
}

}  // namespace

template <typename T>
int lucopyfactor(ZLVenv *env, const lufactor<T> *src, lufactor<T> **dstP) {
  if (src == nullptr || dstP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  // A factor whose arrays were released holds no state to copy.
  if (src->arraystate != 0) return ZLV_ERROR_INVALID_ARGUMENT;
  lufactor<T> *dst = *dstP;
  if (dst == nullptr) {
    dst = static_cast<lufactor<T> *>(envcalloc(env, 1, sizeof(lufactor<T>)));
    if (dst == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    dst->work = src->work;
    dst->m = -1;
    *dstP = dst;
  }
  // dst's arrays have src's sizes when it was made for the same rows and position capacity
  // (the level arrays only when dst has them).
  const bool same = dst->m == src->m && dst->poscap == src->poscap;
  const bool samelevels = same && dst->llevel != nullptr;
  const int64_t m = src->m;
  const int64_t e = m + 1;
  bool ok = true;
  ok = ok && copyarray(env, dst->basishead, same, src->basishead, m);
  ok = ok && copyarray(env, dst->pivrow, same, src->pivrow, m);
  ok = ok && copyarray(env, dst->pivpos, same, src->pivpos, m);
  ok = ok && copyarray(env, dst->rowpiv, same, src->rowpiv, m);
  ok = ok && copyarray(env, dst->pospiv, same, src->pospiv, src->poscap);
  ok = ok && copyarray(env, dst->pivval, same, src->pivval, e);
  ok = ok && copyarray(env, dst->lcolstart, same, src->lcolstart, e);
  ok = ok && copyarray(env, dst->lrowstart, same, src->lrowstart, e);
  ok = ok && copyarray(env, dst->ucolstart, same, src->ucolstart, e);
  ok = ok && copyarray(env, dst->urowstart, same, src->urowstart, e);
  ok = ok && copyarray(env, dst->ucolmid, same, src->ucolmid, m);
  ok = ok && copyarray(env, dst->ucolend, same, src->ucolend, m);
  ok = ok && copyarray(env, dst->urowend, same, src->urowend, m);
  ok = ok && copyarray(env, dst->urowmid, same, src->urowmid, m);
  ok = ok && copyarray(env, dst->trirowlist, same, src->trirowlist, m);
  ok = ok && copyarray(env, dst->utype, same, src->utype, m);
  ok = ok && copyarray(env, dst->llevel, samelevels, src->llevel, m);
  ok = ok && copyarray(env, dst->ltlevel, samelevels, src->ltlevel, m);
  ok = ok && copyarray(env, dst->llevelstart, samelevels, src->llevelstart, e);
  ok = ok && copyarray(env, dst->ltlevelstart, samelevels, src->ltlevelstart, e);
  // Work arrays are zero between uses in src, so the copies are zero too.
  ok = ok && copyarray(env, dst->wmark, same, src->wmark, m);
  ok = ok && copyarray(env, dst->wval, same, src->wval, m);
  ok = ok && copyarray(env, dst->wval2, same, src->wval2, m);
  ok = ok && copyarray(env, dst->spike.idx, same, src->spike.idx, m);
  ok = ok && copyarray(env, dst->spike.val, same, src->spike.val, m);
  if (!ok) return ZLV_ERROR_OUT_OF_MEMORY;

  // Storage of at least src's capacity; only the entries in use (factor and etas) are copied.
  int64_t stor = dst->storcap;
  if (stor < src->storcap || dst->storidx == nullptr || dst->storval == nullptr) {
    envfree(env, dst->storidx);
    envfree(env, dst->storval);
    dst->storidx = static_cast<int32_t *>(envmalloc(env, static_cast<size_t>(src->storcap) * 4));
    dst->storval = static_cast<T *>(envmalloc(env, static_cast<size_t>(src->storcap) * sizeof(T)));
    stor = src->storcap;
    if (dst->storidx == nullptr || dst->storval == nullptr) {
      envfree(env, dst->storidx);
      envfree(env, dst->storval);
      dst->storidx = nullptr;
      dst->storval = nullptr;
      dst->storcap = 0;
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  const int64_t used = std::max<int64_t>(0, std::min(src->storused, src->storcap));
  if (used > 0) {
    std::memcpy(dst->storidx, src->storidx, static_cast<size_t>(used) * 4);
    std::memcpy(dst->storval, src->storval, static_cast<size_t>(used) * sizeof(T));
  }

  // Workspace block of src's size; its fixed front part (etas, wlist, firsteta, saved row) is
  // copied, the scratch part is filled by a factorization before use.
  void *blk = dst->workblock.block;
  if (dst->workblock.size != src->workblock.size || blk == nullptr) {
    envfree(env, blk);
    blk = nullptr;
    dst->workblock.block = nullptr;
    if (src->workblock.size >= 1) {
      blk = envcalloc(env, static_cast<size_t>(src->workblock.size), 1);
      if (blk == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  char *nb = static_cast<char *>(blk);
  const char *ob = static_cast<const char *>(src->workblock.block);
  if (nb != nullptr && ob != nullptr) {
    std::memcpy(nb, ob, static_cast<size_t>(src->workblock.scratchstart));
  }

  // The plain fields from src; then dst's own arrays and the pointers into them.
  const lufactor<T> keep = *dst;
  *dst = *src;
  dst->work = keep.work;
  dst->basishead = keep.basishead;
  dst->pivrow = keep.pivrow;
  dst->pivpos = keep.pivpos;
  dst->rowpiv = keep.rowpiv;
  dst->pospiv = keep.pospiv;
  dst->pivval = keep.pivval;
  dst->lcolstart = keep.lcolstart;
  dst->lrowstart = keep.lrowstart;
  dst->ucolstart = keep.ucolstart;
  dst->urowstart = keep.urowstart;
  dst->ucolmid = keep.ucolmid;
  dst->ucolend = keep.ucolend;
  dst->urowend = keep.urowend;
  dst->urowmid = keep.urowmid;
  dst->trirowlist = keep.trirowlist;
  dst->utype = keep.utype;
  dst->llevel = keep.llevel;
  dst->ltlevel = keep.ltlevel;
  dst->llevelstart = keep.llevelstart;
  dst->ltlevelstart = keep.ltlevelstart;
  dst->wmark = keep.wmark;
  dst->wval = keep.wval;
  dst->wval2 = keep.wval2;
  dst->spike.idx = keep.spike.idx;
  dst->spike.val = keep.spike.val;
  dst->storidx = keep.storidx;
  dst->storval = keep.storval;
  dst->storcap = stor;
  // The top of the storage is factorization scratch: a larger copy keeps all of its room.
  if (stor != src->storcap) dst->stortop = stor - 1;
  dst->workblock.block = nb;

  const int64_t sc = src->storcap;
  dst->urowcol = rebase<int32_t>(src->urowcol, src->storidx, sc, dst->storidx);
  dst->urowval = rebase<T>(src->urowval, src->storval, sc, dst->storval);
  dst->lcolrow = rebase<int32_t>(src->lcolrow, src->storidx, sc, dst->storidx);
  dst->lcolval = rebase<T>(src->lcolval, src->storval, sc, dst->storval);
  dst->ucolrow = rebase<int32_t>(src->ucolrow, src->storidx, sc, dst->storidx);
  dst->ucolval = rebase<T>(src->ucolval, src->storval, sc, dst->storval);
  dst->lrowcol = rebase<int32_t>(src->lrowcol, src->storidx, sc, dst->storidx);
  dst->lrowval = rebase<T>(src->lrowval, src->storval, sc, dst->storval);
  // After a refactorization upos and uidx are the pivot-position arrays themselves.
  dst->upos = src->upos == src->pivpos ? dst->pivpos : nullptr;
  dst->uidx = src->uidx == src->pospiv ? dst->pospiv : nullptr;
  auto inblock = [&](const void *p) -> void * {
    if (p == nullptr || ob == nullptr || nb == nullptr) return nullptr;
    const char *c = static_cast<const char *>(p);
    if (c < ob || c >= ob + src->workblock.size) return nullptr;
    return nb + (c - ob);
  };
  dst->etas = static_cast<lueta<T> *>(inblock(src->etas));
  dst->wlist = static_cast<int32_t *>(inblock(src->wlist));
  dst->firsteta = static_cast<int32_t *>(inblock(src->firsteta));
  dst->savedrow.idx = static_cast<int32_t *>(inblock(src->savedrow.idx));
  dst->savedrow.val = static_cast<T *>(inblock(src->savedrow.val));
  // The etas' arrays lie in the storage.
  for (int32_t k = 0; k < src->netas && dst->etas != nullptr; ++k) {
    dst->etas[k].idx = rebase<int32_t>(src->etas[k].idx, src->storidx, sc, dst->storidx);
    dst->etas[k].val = rebase<T>(src->etas[k].val, src->storval, sc, dst->storval);
  }
  return 0;
}

template int lucopyfactor<double>(ZLVenv *, const lufactor<double> *, lufactor<double> **);
template int lucopyfactor<long double>(ZLVenv *, const lufactor<long double> *,
                                       lufactor<long double> **);

}  // namespace zelvon
