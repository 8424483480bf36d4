// The argument records of the loopback server's routines: the wire's type codes, builders of
// reply values and readers of request values. The checked readers answer 0 (or NULL) for a value
// of another type; the unchecked ones for a value of another size, so a handler checks the
// layout first and then reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "worker.h"

namespace zelvonserver::args {

enum : int32_t {
  T_CHAR = 0,
  T_INT = 1,
  T_DOUBLE = 2,
  T_STRING = 3,
  T_INT64 = 4,
  T_SIZE = 5,
  T_BYTES = 6,
  T_INTARRAY = 7,
  T_DBLARRAY = 8,
  T_RAW8 = 9,
  T_INT64ARRAY = 10,
  T_SIZEARRAY = 11,
  T_HANDLE = 12,
  T_HANDLEARRAY = 13,
};

inline workerarg scalar(int32_t type, const void *v, size_t bytes) {
  return workerarg{type, 1, std::string(static_cast<const char *>(v), bytes)};
}
inline workerarg intv(int32_t v) { return scalar(T_INT, &v, 4); }
inline workerarg dblv(double v) { return scalar(T_DOUBLE, &v, 8); }
inline workerarg i64v(int64_t v) { return scalar(T_INT64, &v, 8); }

// A string value: the text with its terminating NUL (an empty text for NULL).
inline workerarg textv(const char *text) {
  std::string s = text != nullptr ? text : "";
  s.push_back('\0');
  const int64_t n = static_cast<int64_t>(s.size());
  return workerarg{T_STRING, n, s};
}
inline workerarg bytesv(const std::string &s) {
  return workerarg{T_BYTES, static_cast<int64_t>(s.size()), s};
}
// An array value of the given type code: the elements of v, or n elements from v (none when v
// is NULL or n negative).
template <typename T>
workerarg arr(int32_t type, const std::vector<T> &v) {
  workerarg a{type, static_cast<int64_t>(v.size()), std::string(v.size() * sizeof(T), '\0')};
  if (!v.empty()) std::memcpy(a.data.data(), v.data(), v.size() * sizeof(T));
  return a;
}
template <typename T>
workerarg arrn(int32_t type, const T *v, int64_t n) {
  if (v == nullptr || n < 0) n = 0;
  workerarg a{type, n, std::string(static_cast<size_t>(n) * sizeof(T), '\0')};
  if (n > 0) std::memcpy(a.data.data(), v, static_cast<size_t>(n) * sizeof(T));
  return a;
}

// Checked readers: an int or double scalar of its own type code (0 for any other value), a
// NUL-terminated string (NULL for any other value).
inline bool isint(const workerarg &a) {
  return a.type == T_INT && a.count == 1 && a.data.size() == 4;
}
inline bool isdbl(const workerarg &a) {
  return a.type == T_DOUBLE && a.count == 1 && a.data.size() == 8;
}
inline int32_t intof(const workerarg &a) {
  int32_t v = 0;
  if (isint(a)) std::memcpy(&v, a.data.data(), 4);
  return v;
}
inline double dblof(const workerarg &a) {
  double v = 0;
  if (isdbl(a)) std::memcpy(&v, a.data.data(), 8);
  return v;
}
inline const char *textof(const workerarg &a) {
  if (a.type != T_STRING || a.data.empty() || a.data.back() != '\0') return nullptr;
  return a.data.c_str();
}

// Unchecked readers for values whose shape the handler checked: the first bytes of the value.
inline int32_t ival(const workerarg &a) {
  int32_t v = 0;
  if (a.count == 1 && a.data.size() == 4) std::memcpy(&v, a.data.data(), 4);
  return v;
}
inline double dval(const workerarg &a) {
  double v = 0;
  if (a.count == 1 && a.data.size() == 8) std::memcpy(&v, a.data.data(), 8);
  return v;
}
inline int64_t lval(const workerarg &a) {
  int64_t v = 0;
  if (a.count == 1 && a.data.size() == 8) std::memcpy(&v, a.data.data(), 8);
  return v;
}
template <typename T>
const T *ptr(const workerarg &a) {
  return a.count > 0 ? reinterpret_cast<const T *>(a.data.data()) : nullptr;
}

}  // namespace zelvonserver::args
