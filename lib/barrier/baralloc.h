// Allocation helpers of the barrier code over the counting allocator: arrays of n elements
// (none for n <= 0) and a zeroed variant, and 64-byte alignment of raw blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/memory.h"

namespace zelvon {

template <typename T>
T *baralloc(ZLVenv *env, int64_t n) {
  if (n <= 0) return nullptr;
  return static_cast<T *>(envmalloc(env, static_cast<size_t>(n) * sizeof(T)));
}

template <typename T>
T *barcalloc(ZLVenv *env, int64_t n) {
  if (n <= 0) return nullptr;
  return static_cast<T *>(envcalloc(env, static_cast<size_t>(n), sizeof(T)));
}

template <typename T>
void barfree(ZLVenv *env, T *&p) {
  envfree(env, p);
  p = nullptr;
}

// The first 64-byte boundary at or after p.
template <typename T>
T *baralign64(void *p) {
  auto u = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<T *>((u + 63) & ~uintptr_t{63});
}

// Raises the environment's memory-limit flag, which limitcheck reads.
inline void barraisememflag(ZLVenv *env) {
  int32_t *flag = env->memlimitflagp != nullptr ? env->memlimitflagp : &env->memlimitflag;
  std::atomic_ref<int32_t>(*flag).store(1, std::memory_order_relaxed);
}

}  // namespace zelvon
