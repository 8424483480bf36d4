// The MIP search context kept by a model's presolved model. Least version: only the stopwatch
// that measures the search's run exists so far; the branch-and-cut driver fills in the rest.
#pragma once

#include "env/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct mipsearch {
  stopwatch runwatch;  // resumed by runbegin, stopped by runend
};

// Releases the search and clears the pointer; NULL is ignored.
void mipfree(ZLVenv *env, mipsearch **searchP);

}  // namespace zelvon
