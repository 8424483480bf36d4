// Test helper: the thread binding that makes a test thread run a worker of a search's tree.
#pragma once

#include <cstdint>

#include "mip/search/mipsearch.h"
#include "mip/search/mipturns.h"

namespace miptest {

// The binding for worker index of main's tree; the caller keeps it at a fixed place and passes
// it to mipturnbind.
inline zelvon::mipturnbinding workerbinding(const zelvon::mipsearch *main, int32_t index) {
  zelvon::mipturnbinding b{};
  b.main = main;
  b.turns = main->turns;
  b.index = index;
  return b;
}

}  // namespace miptest
