// Fixing columns and deleting rows of the working model, and the ordering of a model's rows
// with binary columns last.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct prewmodel;
struct workctr;

// Fixes column j at value (removed from the model when remove is set and its flags allow).
// 0, 3 (a piecewise-linear value outside the function's domain) or 10001; nothing changes on a
// non-zero result.
int prefixcol(ZLVenv *env, prewmodel *w, int32_t j, int remove, double value, double inf);
// Folds the quadratic objective of column j fixed at v: the diagonal term into the objective
// constant, the off-diagonal ones into the partners' costs (partners marked changed); j leaves
// every partner list.
void prefoldqobj(prewmodel *w, int32_t j, double v);
// Fixes column j when its range is negligible against the tolerance: 0, 3 or 10001.
int prefixcolnarrow(ZLVenv *env, prewmodel *w, int32_t j, double tol);
void predelrowneg(prewmodel *w, int32_t row);
void predelrow(prewmodel *w, int32_t row);
// Orders the entries of every row of the model data's row-wise copy: non-binary columns first
// by decreasing range effect, then binary ones by decreasing |coefficient|; each row's split
// position goes to the copy's split array. 0 or 10001.
int prerowsbinlast(ZLVmodel *model, const char *coltype, workctr *work);
// Scratch of prerowbinlast, one entry per column each.
struct prebinlastscratch {
  double *key;
  int64_t *perm;
  double *val;
};
// Orders one row; *nonbinary receives the number of non-binary entries (the split).
void prerowbinlast(int64_t len, int32_t *ind, double *val, const char *coltype, const double *lb,
                   const double *ub, prebinlastscratch *scratch, int64_t *nonbinary,
                   workctr *work);
int64_t prerowbinlast2(int64_t len, int32_t *ind, double *val, uint8_t *flags,
                       const char *coltype, workctr *work);
// The model's statistics record computed and cached.
int premodelstats(ZLVmodel *model);

}  // namespace zelvon
