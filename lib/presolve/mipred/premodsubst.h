// Substitution of an integer column by its residue class: a column x with a x = c (mod b) in
// every integer solution is replaced, in its own slot, by x = e + b x' with x' integer.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct prewmodel;

// a x = c (mod b), b > 1. *done becomes 1 once the column was rewritten. Returns 0, 3 when the
// new bounds cross (the column is the infeasible column), 10001 before any change when the
// record cannot be pushed, or the code of the fixing when the new bounds meet.
int premodsubstcol(prewmodel *w, ZLVenv *env, int32_t col, int32_t a, int32_t b, int32_t c,
                   int *done);

}  // namespace zelvon
