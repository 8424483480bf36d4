// Counted memory: the allocation wrappers every subsystem uses, the per-master byte counters
// behind MemLimit and SoftMemLimit, and the bookkeeping that brackets one optimization run.
//
// Each thread collects its allocation changes in its own record (a pool worker's, or the
// master's shared record for every other thread) and publishes them to the master's counter
// only beyond +-4 MiB, at the end of a pooled task, and at the start and end of every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;

// A thread's pending delta is published once it reaches this many bytes (either sign).
inline constexpr int64_t MEM_PUBLISHSTEP = 4194305;
// Header in front of blocks served by a user malloc callback: the accounted size, then 8 unused
// bytes.
inline constexpr size_t MEM_HEADERSIZE = 16;
// Limits at or beyond this value mean "no limit".
inline constexpr double MEM_NOLIMIT = 1e100;

// Size 0 gives NULL. Without an environment: the C library, uncounted and without header.
void *envmalloc(ZLVenv *env, size_t size);
// Zeroed; size 0 gives NULL.
void *envcalloc(ZLVenv *env, size_t count, size_t size);
// Size 0 frees the block and gives NULL; NULL pointer allocates. On failure the old block
// stays valid and the counters unchanged.
void *envrealloc(ZLVenv *env, void *ptr, size_t size);
// NULL is ignored.
void envfree(ZLVenv *env, void *ptr);
void envfreeblock(ZLVenv *env, void *ptr);

// Publishes the record's pending delta to the master counters now.
void memusageflush(ZLVenv *env, workerrec *rec);
// 1 when bytes more would pass MemLimit (SoftMemLimit), counting what is in use and the
// calling thread's pending delta.
int overmemlimit(ZLVenv *env, size_t bytes);
int oversoftmemlimit(ZLVenv *env, size_t bytes);

// Bracket one optimization run on a model.
void runbegin(ZLVmodel *model, workctr *wc);
void runend(ZLVmodel *model, workctr *wc);

// Standard allocator over the counting wrappers, for std containers that grow with the model.
// A failed allocation throws std::bad_alloc; callers catch it and report 10001.
template <typename T>
struct envallocator {
  using value_type = T;
  static_assert(alignof(T) <= alignof(std::max_align_t), "blocks are only malloc-aligned");

  ZLVenv *env = nullptr;

  envallocator() = default;
  explicit envallocator(ZLVenv *e) : env(e) {}
  template <typename U>
  envallocator(const envallocator<U> &other) : env(other.env) {}  // NOLINT: rebinding

  T *allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
    void *p = envmalloc(env, n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t) { envfree(env, p); }

  template <typename U>
  bool operator==(const envallocator<U> &other) const {
    return env == other.env;
  }
};

}  // namespace zelvon
