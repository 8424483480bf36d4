// Policies between simplex iterations: when to refactorize the basis (update limit, fill and
// work rules), shortening the refactorization interval after numerical trouble, the dual
// optimality test, the objective cutoff test, and reduced-cost fixing of integer columns.
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"

namespace zelvon {

struct workctr;

// Refactorization rule after a basis change: u updates of limit ulimit, the two nonzero counts
// of the last factorization, m rows, the accumulated spike count spikennz and the update count
// etannz of the factor, and the update count fillfrom from which the fill rule applies. Sets
// request to 2 (limit reached) or 10 (fill or work rule) or leaves it; wc may be NULL.
void spxrefactortest(int32_t u, int32_t ulimit, int64_t nnz1, int64_t nnz2, int32_t m,
                     int64_t spikennz, int32_t etannz, int32_t fillfrom, spxwork *work,
                     workctr *wc);
// Shortens the refactorization interval (luinterval and the update limit of the width-T factor)
// unless ZELV_PAR_LUINTERVAL fixes it.
template <typename T>
void spxshrinkluint(spxwork *work);
// (spxshrinkluintsel, declared in spxwork.h, calls the instance of the work area's width.)

// Dual optimality test when no primal infeasible row is left: sets status (2 optimal, 5
// unbounded at an artificial bound), or asks for a refactorization / recomputation first.
void spxdualoptcheck(spxwork *work);
// Objective cutoff test of the dual simplex with objective z (internal minimisation form):
// may set request 2 or status 6 with objbound = z. Returns z.
double spxcutofftest(spxwork *work, double z);
// Reduced-cost fixing of integer columns against the cutoff: a negative count passes over all
// structural columns, else the count columns of list. wc may be NULL.
void spxrcfix(spxwork *work, int32_t count, const int32_t *list, workctr *wc);
// Turns a column flipped by the scaling back (bounds, cost and matrix entries negated) when its
// model-data upper bound is below limit.
void spxunflipcol(spxwork *work, int32_t j, double limit);

}  // namespace zelvon
