// The attribute name index of an environment: canonical attribute names mapped to their rows,
// built when the environment starts and shared by its copies.
#pragma once

#include "env/envlife/envrec.h"

namespace zelvon {

// Builds the index and stores the attribute count in the environment; 10001 without memory.
int attrnameindex(ZLVenv *env);

}  // namespace zelvon
