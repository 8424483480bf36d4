// A started master environment built directly, for runtime tests that run before the environment
// lifecycle exists. Parameters hold their table defaults; memory counting is off unless asked.
#pragma once

#include "runtime/runtime.h"

namespace zelvon::test {

// Creates a started master record (state 2) with an error buffer, default parameter values and
// the terminate and memory-limit flag pointers aimed at the record's own fields.
ZLVenv *maketestenv(bool countmemory = false);
void freetestenv(ZLVenv *env);

}  // namespace zelvon::test
