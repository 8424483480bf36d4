// Sparsification: multiples of long equality rows added to other rows where they cancel enough
// entries. Less-or-equal rows take part as pivots through temporary slack columns.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// The pass; a and b are the counters of the MIP search the caller serves (0 without one), read
// only by the automatic decision. The stopwatch may be NULL. 0 or an error code.
int presparsify(prewmodel *w, ZLVenv *env, stopwatch *watch, int32_t a, int32_t b);
// The number of nonzeros the combination rule would remove, from a private copy of the matrix
// holding nnz live entries (*estimate). 0, 1 (the copy outgrew its room: no estimate) or 10001.
int presparsifytrial(prewmodel *w, ZLVenv *env, stopwatch *watch, int64_t nnz, int64_t *estimate);

}  // namespace zelvon
