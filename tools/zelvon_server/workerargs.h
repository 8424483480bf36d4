// The argument records of the loopback server's routines: the wire's type codes, builders of
// reply values and readers of request values. Readers answer 0 (or NULL) for a value of another
// shape, so a handler checks the layout first and then reads.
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
  T_BYTES = 6,
  T_INTARRAY = 7,
  T_DBLARRAY = 8,
  T_INT64ARRAY = 10,
};

inline workerarg scalar(int32_t type, const void *v, size_t bytes) {
  return workerarg{type, 1, std::string(static_cast<const char *>(v), bytes)};
}
inline workerarg intv(int32_t v) { return scalar(T_INT, &v, 4); }
inline workerarg dblv(double v) { return scalar(T_DOUBLE, &v, 8); }
inline workerarg i64v(int64_t v) { return scalar(T_INT64, &v, 8); }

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
