// The factor record: construction, destruction, per-thread records and the value storage.
#include "barrier/factor/barfactor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "barrier/baralloc.h"
#include "barrier/factor/barblas.h"
#include "barrier/ipm/barwork.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Frees the buffers but keeps the array of records. The scratch pointers are reset so that a later
// call, such as barfactorfree after barthreadrelease, does not meet the released block.
void freethreadbuffers(ZLVenv *env, barfactor *f) {
  if (f->threadrecs == nullptr) return;
  for (int32_t t = 0; t < f->nthreadrecs; ++t) {
    barthreadrec &r = f->threadrecs[t];
    barfree(env, r.workvec);
    envfree(env, r.scratchraw);
    r.scratchraw = nullptr;
    r.scratch = nullptr;
  }
  barblasthreadfree();
}

}  // namespace

// The record starts zeroed, so barfactorfree can dismantle it from whatever point construction
// fails. On failure the caller's pointer stays null.
int barfactornew(ZLVenv *env, int indefinite, int32_t n, barfactor **out) {
  *out = nullptr;
  auto *f = static_cast<barfactor *>(envcalloc(env, 1, sizeof(barfactor)));
  if (f == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  f->dim = n;
  f->posblock = n;
  f->nthreads = std::max(1, threadcount(env));
  f->minpivot = 1e100;
  int rc = 0;
  if (n > 0) {
    f->colrows = barcalloc<int32_t *>(env, n);
    f->collen = barcalloc<int32_t>(env, n);
    f->pivots = barcalloc<double>(env, n);
    f->invpivots = barcalloc<double>(env, n);
    f->asmdiag = barcalloc<double>(env, n);
    if (indefinite != 0) f->pivorder = barcalloc<int32_t>(env, n);
    f->colstate = static_cast<std::atomic<int32_t> *>(
        envmalloc(env, static_cast<size_t>(n) * sizeof(std::atomic<int32_t>)));
    if (f->colstate != nullptr) {
      // The memory is raw, so the atomics are constructed in place before use.
      for (int32_t j = 0; j < n; ++j) new (&f->colstate[j]) std::atomic<int32_t>(PANEL_FRESH);
    }
    if (f->colrows == nullptr || f->collen == nullptr || f->pivots == nullptr ||
        f->invpivots == nullptr || f->asmdiag == nullptr ||
        (indefinite != 0 && f->pivorder == nullptr) || f->colstate == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  // Needed for an empty factor as well, hence outside the n > 0 branch.
  if (rc == 0) rc = mutexcreate(env, &f->schedlock);
  if (rc != 0) {
    barfactorfree(env, f);
    return rc;
  }
  *out = f;
  return 0;
}

void barfactorfree(ZLVenv *env, barfactor *f) {
  if (f == nullptr) return;
  barfree(env, f->itemstart);
  barfree(env, f->itempanel);
  barfree(env, f->itemoffset);
  barfree(env, f->pfstart);
  barfree(env, f->pfrows);
  barfree(env, f->pfbeta);
  barfree(env, f->pfvals);
  barfree(env, f->substore);
  envfree(env, f->valstore);
  barfree(env, f->snwidth);
  barfree(env, f->panel);
  barfree(env, f->collen);
  barfree(env, f->pivots);
  barfree(env, f->invpivots);
  barfree(env, f->asmdiag);
  barfree(env, f->pivorder);
  barfree(env, f->diagadj);
  barfree(env, f->colrows);
  barfree(env, f->colvals);
  barfree(env, f->updstart);
  barfree(env, f->updsn);
  barfree(env, f->updpos);
  barfree(env, f->taskfirst);
  barfree(env, f->taskend);
  envfree(env, f->colstate);
  barfree(env, f->groupfirstrow);
  barfree(env, f->groupmembers);
  barfree(env, f->groupstart);
  barfree(env, f->groupsize);
  barfree(env, f->panelgroupstart);
  barfree(env, f->panelgroups);
  // The matrix arrays belong to the record just for an explicit source; for another source they
  // are left alone.
  if (f->source == FACTOR_EXPLICIT) {
    barfree(env, f->mcolstart);
    barfree(env, f->mrowidx);
    barfree(env, f->mvals);
    barfree(env, f->mdiag);
  }
  barfree(env, f->invperm);
  barfree(env, f->perm);
  mutexfree(env, f->schedlock);
  // Must precede freeing threadrecs, through which the buffers are reached.
  freethreadbuffers(env, f);
  envfree(env, f->threadrecs);
  if (f->kktfactor != nullptr) barkktfree(f->kktfactor, env);
  envfree(env, f);
}

// Can be called again, for instance after the panels or groups change, since the buffer sizes
// depend on both; old buffers go first. After a failure the records remain, zeroed where not yet
// filled, so the usual release handles them.
int barthreadsetup(ZLVmodel *model, barwork *work, barfactor *f, workctr *counter) {
  ZLVenv *env = model != nullptr ? model->env : nullptr;
  const int32_t n = f->dim;
  if (f->threadrecs != nullptr) {
    freethreadbuffers(env, f);
    envfree(env, f->threadrecs);
    f->threadrecs = nullptr;
  }
  f->nthreads = std::max(1, f->nthreads);
  f->nthreadrecs = 0;
  f->threadrecs = static_cast<barthreadrec *>(envcalloc(env, f->nthreads, sizeof(barthreadrec)));
  if (f->threadrecs == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  f->nthreadrecs = f->nthreads;
  int32_t widest = 1;
  if (f->panel != nullptr) {
    for (int32_t j = 0; j < n; ++j) widest = std::max(widest, f->panel[j]);
  }
  // Length of the part cleared below: with n = 1000 and a widest panel of 40, it is max(480, 1000,
  // 1600) = 1600.
  f->scratchlen = std::max<int64_t>({480, n, static_cast<int64_t>(widest) * widest});
  for (int32_t t = 0; t < f->nthreads; ++t) {
    barthreadrec &r = f->threadrecs[t];
    r.model = model;
    r.work = work;
    r.factor = f;
    r.index = t;
    r.counter = counter;
    r.minpivot = 1e100;
  }
  // Matches the split in groupupdate: the scaled values fill the first max(n, FACTOR_ACCMIN)
  // entries, copied values and products the rest. Copies take up to 64 * maxgroupwidth, leaving
  // 240 * maxgroupwidth for a product of h rows, enough while h is at most 240.
  const int64_t second = std::max<int64_t>(n, FACTOR_ACCMIN) + 304 * int64_t{f->maxgroupwidth};
  const int64_t total = FACTOR_DENSEWORK + second;
  for (int32_t t = 0; t < f->nthreads; ++t) {
    barthreadrec &r = f->threadrecs[t];
    if (n > 0) {
      r.workvec = baralloc<double>(env, n);
      if (r.workvec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    // The 56 spare bytes allow rounding an 8-byte aligned address up to a multiple of 64.
    r.scratchraw = envmalloc(env, static_cast<size_t>(total) * sizeof(double) + 56);
    if (r.scratchraw == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    r.scratch = baralign64<double>(r.scratchraw);
    std::memset(r.scratch + FACTOR_DENSEWORK, 0,
                static_cast<size_t>(f->scratchlen) * sizeof(double));
  }
  // Fixes the library's thread count here, ahead of the first kernel call.
  barblasinit();
  return 0;
}

// The records survive without buffers; barthreadsetup has to run before they are used again.
void barthreadrelease(ZLVenv *env, barfactor *f) { freethreadbuffers(env, f); }

// Places the columns one after another in a single block and leaves the values uninitialized. nnz
// must be at least the sum of collen.
int barfactoralloc(ZLVenv *env, barfactor *f) {
  envfree(env, f->valstore);
  f->valstore = nullptr;
  barfree(env, f->colvals);
  const int32_t n = f->dim;
  if (n <= 0) return 0;
  f->colvals = barcalloc<void *>(env, n);
  if (f->colvals == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Eight bytes are reserved per entry even in single precision, so the block's size does not
  // depend on the precision.
  f->valstore = envmalloc(env, static_cast<size_t>(std::max<int64_t>(f->nnz, 1)) * 8 + 56);
  if (f->valstore == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  char *base = baralign64<char>(f->valstore);
  const size_t width = f->singleprec != 0 ? sizeof(float) : sizeof(double);
  int64_t offset = 0;
  for (int32_t j = 0; j < n; ++j) {
    // The pointers do depend on it: lengths 3, 2, 1 give byte offsets 0, 24, 40 in double and 0,
    // 12, 20 in float. After a change of singleprec they must be set again.
    f->colvals[j] = base + static_cast<size_t>(offset) * width;
    offset += f->collen[j];
  }
  return 0;
}

}  // namespace zelvon
