// Filing split rows into the GUB part table; the row split itself comes from the clique table.
#pragma once

#include <cstdint>
#include <functional>

#include "presolve/gubprobe/gubctx.h"

namespace zelvon {

// Splits working-model row row into clique parts: their count, per part its sense ('=' when it
// holds a whole partitioning clique) and start (count + 1 starts), the literal codes and the
// row's coefficients of their columns. 0 or an error code.
using pregubsplitfn = std::function<int(int32_t row, int32_t *nparts, char *sense, int32_t *beg,
                                        int32_t *lit, double *val)>;

// Marks the listed rows that may be split (selected by rowmap, at least three entries, a finite
// maximum or an '=' row with a finite minimum), splits them in list order and files their kept
// parts, each distinct part once. 0, 10001 or the code of a progress or limit check.
int pregubpartsfromsplits(ZLVenv *env, prewmodel *w, const int32_t *rowmap, int32_t nlisted,
                          const int32_t *listed, const pregubsplitfn &split, pregubparts *parts,
                          workctr *work);

}  // namespace zelvon
