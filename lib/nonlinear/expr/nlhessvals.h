// Values of the Hessian of the Lagrangian's nonlinear part: one weighted Hessian-vector product
// per expression row and colour (forward over reverse mode), the split of all products into
// blocks of about equal work, and the parallel evaluation in work items on pooled threads that
// take blocks from one counter shared under the state's mutex.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlevalstate.h"
#include "runtime/workctr.h"

namespace zelvon {

// For an expression in array form, a point x and a direction d (both per column), writes lambda
// times component j of the Hessian times d into out[j] for every column j of the expression
// (out is zeroed at those columns first). pairs and morepairs hold n (value, tangent) pairs each,
// childcount n ints that are zero on entry and on exit.
void nlhessvec(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
               const double *x, const double *d, double lambda, double *pairs, double *morepairs,
               int32_t *childcount, double *out);
// The same with its scratch allocated and freed around the call: 0 or 10001.
int nlhessvecalloc(ZLVenv *env, int32_t n, const int32_t *opcode, const double *data,
                   const int32_t *parent, const double *x, double lambda, const double *d,
                   double *out);

// Blocks and work items of a state whose pattern is built; c is the largest node count. 0,
// 10001 or 10025.
int nlevalblocks(ZLVenv *env, nlevalstate *state, nlrow *const *rows, int32_t ncols, int32_t c);
// The weighted Hessian values of all expression rows at x into out (indexed like the pattern
// entries), in parallel. Returns the number of entries computed; a limit or a failed thread
// start is reported through the model's status.
int64_t nlevalpar(ZLVmodel *model, nlevalstate *state, nlrow *const *rows, const double *x,
                  const double *weights, double *out, workctr *work);
// The body of one work item: 0 or the limit code that ended it.
int nlevalparworker(nlevalitem *item);

}  // namespace zelvon
