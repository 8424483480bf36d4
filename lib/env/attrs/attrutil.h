// Small helpers shared by the attribute handlers: writing a scalar result and walking the
// objects a handler call addresses (a range, an index list, or with a negative length every
// object of the kind).
#pragma once

#include <cstdint>

#include "env/attrs/attrinterface.h"
#include "env/attrs/attrtable.h"

namespace zelvon {

template <typename T>
inline void attrputscalar(void *out, T value) {
  *static_cast<T *>(out) = value;
}

// The objects of one handler call: count objects, the k-th being item(k).
struct attritems {
  int start;
  int count;
  const int *list;
  int item(int k) const { return list != nullptr ? list[k] : start + k; }
};

inline attritems attritemsof(ZLVmodel *model, int32_t kind, int start, int length,
                             const int *list) {
  if (length < 0) return {0, attrkindcount(model, kind), nullptr};
  return {start, length, list};
}

}  // namespace zelvon
