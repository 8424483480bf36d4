// Work arrays of one heuristic call, allocated through the environment's counting allocator and
// released when the call returns, whatever path it takes.
#pragma once

#include <cstddef>

#include "env/envlife/envrec.h"
#include "runtime/memory.h"

namespace zelvon {

template <typename T>
class heurarray {
 public:
  heurarray(ZLVenv *env, size_t count, bool zeroed) : env_(env) {
    if (count == 0) count = 1;
    ptr_ = static_cast<T *>(zeroed ? envcalloc(env, count, sizeof(T))
                                   : envmalloc(env, count * sizeof(T)));
  }
  ~heurarray() { envfree(env_, ptr_); }
  heurarray(const heurarray &) = delete;
  heurarray &operator=(const heurarray &) = delete;

  bool ok() const { return ptr_ != nullptr; }
  T *get() const { return ptr_; }
  T &operator[](size_t k) const { return ptr_[k]; }

 private:
  ZLVenv *env_;
  T *ptr_;
};

}  // namespace zelvon
