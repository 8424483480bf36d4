// Primitives that substitute a column, turn a column into a binary one, drop a negligible entry
// exactly, and make room for new SOS sets and quadratic constraints.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct prenode;
struct prewmodel;
struct workctr;

// x_j = a x_k + b: j leaves the model, k takes its entries. rowscratch has one entry pointer per
// row (all NULL on entry and on return); marks (one per row, or NULL) receives 1 for every row
// whose activities the caller recomputes, otherwise they are recomputed at once. 0 or 10001;
// on 10001 nothing has changed.
int precolsubst(prewmodel *w, ZLVenv *env, int32_t k, int32_t j, prenode **rowscratch,
                uint8_t *marks, double a, double b, int32_t *count, int64_t *fill);
// precolsubst when the substitution factors allow it (ZELV_PAR_AGGMULTLIMIT); *done = 1 when
// allowed (and, unless testonly, done).
int precolsubsttry(ZLVenv *env, prewmodel *w, int32_t j, int32_t k, prenode **rowscratch,
                   uint8_t *marks, double a, double b, int32_t *count, int64_t *fill,
                   int testonly, int *done);
// x_j = c + e y with y binary (c = l, e = u - l; reversed: c = u, e = l - u). 0 or 10001.
int precoltobin(ZLVenv *env, prewmodel *w, int32_t j, int reversed, workctr *work);
// Deletes the entry (its column field) when the new coefficient is negligible, removing the old
// coefficient's contributions from the row's activities.
void preactcoefupd(prewmodel *w, int32_t row, int32_t *colfield, int32_t j, const double *lb,
                   const double *ub, double newcoef, double oldcoef, double inf);
// Appends n SOS sets (starts relative to the first new member, n + 1 of them). 0 or 10001.
int preaddsos(ZLVenv *env, prewmodel *w, int32_t n, const int32_t *types, const int32_t *starts,
              const int32_t *members);
// Appends n empty quadratic constraints ('<', right-hand side 0). 0 or 10001.
int preaddqcons(ZLVenv *env, prewmodel *w, int32_t n);

}  // namespace zelvon
