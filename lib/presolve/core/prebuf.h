// A scoped array from the environment's counting allocator, freed on every exit path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/memory.h"

namespace zelvon {

template <typename T>
class prebuf {
 public:
  // n elements, zeroed when asked; get() is NULL when the allocation failed (n of 0 allocates
  // one element so that success and failure stay apart).
  prebuf(ZLVenv *env, int64_t n, bool zero = false) : env_(env) {
    const size_t count = static_cast<size_t>(n > 0 ? n : 1);
    p_ = static_cast<T *>(zero ? envcalloc(env, count, sizeof(T))
                               : envmalloc(env, count * sizeof(T)));
  }
  ~prebuf() { envfree(env_, p_); }
  prebuf(const prebuf &) = delete;
  prebuf &operator=(const prebuf &) = delete;
  T *get() const { return p_; }
  T &operator[](int64_t k) const { return p_[k]; }
  bool ok() const { return p_ != nullptr; }
  // Hands the array over to the caller.
  T *release() {
    T *p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  ZLVenv *env_;
  T *p_;
};

}  // namespace zelvon
