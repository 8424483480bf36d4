// Small array helpers shared by the multi-objective and the scenario store.
#pragma once

#include <cstdint>
#include <cstring>

#include "env/envlife/envrec.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

// Reallocates *array to n entries (at least one); 10001 leaves it as it was.
template <typename T>
int regrowarray(ZLVenv *env, T **array, int32_t n) {
  auto *p =
      static_cast<T *>(envrealloc(env, *array, sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *array = p;
  return 0;
}

// Resizes an array from old to n entries, filling new ones with value.
template <typename T>
int resizearray(ZLVenv *env, T **array, int32_t old, int32_t n, T value) {
  const bool had = *array != nullptr;
  if (had && n <= old) return 0;
  int rc = regrowarray(env, array, n);
  if (rc != 0) return rc;
  for (int32_t k = had && old > 0 ? old : 0; k < n; ++k) (*array)[k] = value;
  return 0;
}

inline char *storestrdup(ZLVenv *env, const char *text) {
  const size_t len = std::strlen(text);
  auto *copy = static_cast<char *>(envmalloc(env, len + 1));
  if (copy != nullptr) std::memcpy(copy, text, len + 1);
  return copy;
}

inline void freestrings(ZLVenv *env, char ***namesP, int32_t count) {
  if (*namesP == nullptr) return;
  for (int32_t i = 0; i < count; ++i) envfree(env, (*namesP)[i]);
  envfree(env, *namesP);
  *namesP = nullptr;
}

}  // namespace zelvon
