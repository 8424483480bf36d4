// The two matrix builders of working-model construction and the structure classes they find:
// 1 (+-1 entries, long columns, mostly '=' rows), 4 (network-like), 5 (covering), 6 (packing),
// 10 (coefficients within [1, 2]), 11 (unit objective granularity over few terms).
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct prewmodel;

// Linked lists on the pool's first nodes; rowstart gets m + 2 starts. Also the objective
// granularity (objgcd, objoffset). 0 or 10001.
int prelistbuild(ZLVenv *env, prewmodel *w, const mdldata *d, int64_t *rowstart);
// Compressed row and column copies: 0, 3 (the network test proved infeasibility), -1000 (the
// model data's LP method hint is set instead) or 10001.
int precompressbuild(ZLVmodel *model, const mdldata *d, prewmodel *w, int64_t *rowstart);

}  // namespace zelvon
