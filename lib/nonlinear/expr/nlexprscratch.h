// A scratch array of the expression routines, taken from the environment's counting allocator
// and returned when it goes out of scope.
#pragma once

#include <cstddef>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/memory.h"

namespace zelvon {

template <typename T>
class nlexprscratch {
 public:
  // n entries, zeroed when asked; ok() is false when the allocation failed.
  nlexprscratch(ZLVenv *env, int32_t n, bool zeroed) : env_(env) {
    const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
    p_ = static_cast<T *>(zeroed ? envcalloc(env, count, sizeof(T))
                                 : envmalloc(env, count * sizeof(T)));
    ok_ = count == 0 || p_ != nullptr;
  }
  ~nlexprscratch() { envfree(env_, p_); }
  nlexprscratch(const nlexprscratch &) = delete;
  nlexprscratch &operator=(const nlexprscratch &) = delete;

  bool ok() const { return ok_; }
  T *get() { return p_; }
  T &operator[](int32_t i) { return p_[i]; }

 private:
  ZLVenv *env_;
  T *p_ = nullptr;
  bool ok_ = false;
};

}  // namespace zelvon
