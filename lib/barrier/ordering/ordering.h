// Fill-reducing ordering of the matrices the barrier factors: the choice of dense columns and the
// pattern of the normal equations, multilevel vertex separators, approximate minimum degree with
// vertex classes and exact factor column counts, and the ordering driver that keeps the cheapest
// of a quick ordering and randomized nested-dissection orderings run as parallel tasks.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct barwork;
struct barfactor;

// Vertex classes of the minimum-degree ordering, eliminated one class after the other.
inline constexpr int32_t ORD_ORDINARY = -1;
inline constexpr int32_t ORD_SECOND = -2;  // dense rows and separator vertices
inline constexpr int32_t ORD_THIRD = -3;   // dense items

// ---- dense columns and the normal-equations pattern (ordpattern.cpp) ----
int orddensecols(ZLVmodel *model, barwork *work, workctr *counter);
int ordpatternbuild(ZLVmodel *model, barwork *work, workctr *counter);
void ordpatternfree(ZLVenv *env, barwork *work);

// ---- graph partitioning (ordpartition.cpp) ----
// Splits the graph into parts 0 and 1 and a separator 2 (every edge stays inside a part or
// touches the separator). Matching mode 3: first neighbour, else smallest degree.
int ordpartition(ZLVenv *env, int32_t n, const int64_t *starts, const int32_t *adj, int32_t *part,
                 int32_t matching, uint64_t *seed, workctr *counter);

// ---- minimum degree and counts (ordmindegree.cpp) ----
// perm: on input the class of each vertex (-1, -2, -3), on output its position. nnz and ops
// receive the estimated counts; ops -1 when the estimate passed the cutoff.
int ordmindegree(double cutoff, ZLVenv *env, ZLVmodel *model, int32_t n, const int64_t *starts,
                 const int32_t *adj, int32_t *perm, int64_t *nnz, double *ops, int32_t *status,
                 uint64_t *seed, int32_t taskidx, stopwatch *sw, double *lastreport,
                 workctr *counter);
int ordetree(ZLVenv *env, int32_t n, const int64_t *starts, const int32_t *adj, int32_t *parent,
             int32_t *postorder);
// Exact nonzeros (diagonal included) and operation count (sum of squared column counts) of the
// Cholesky factor of the graph under perm (original index -> position; null = identity).
int ordcolcounts(ZLVenv *env, int32_t n, const int64_t *starts, const int32_t *adj,
                 const int32_t *perm, int64_t *nnz, double *ops);

// ---- the driver (ordcompute.cpp) ----
int ordcompute(ZLVmodel *model, barwork *work, barfactor *factor, int memcheck, int64_t *nnz,
               double *ops, stopwatch *sw, workctr *counter);
void ordprogress(ZLVenv *env, stopwatch *sw, double *lastreport, workctr *counter);

}  // namespace zelvon
