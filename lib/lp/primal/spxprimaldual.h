// Dual values and reduced costs of the primal simplex: y = B^-T c_B from the basis costs of the
// composite phase-1 objective (or its update after a pivot), kept in the primal pricing record,
// and the full computation of every reduced cost d = c - A^T y with the count of the dual
// infeasibilities that the optimality test decides on.
//
// Vectors of the work area: svec1 = colout (input colin), svec2 = col2out (the update vector),
// svec3 = colin, svec4 = col2in, as in the dual code. A full recomputation exchanges the value
// arrays of svec4 and the record's duals.
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"

namespace zelvon {

struct workctr;

// Brings the record's duals up to date: with dualstate 2 the update vector in svec2 is
// transformed by BTRAN and added, otherwise y is recomputed from the basis costs. Leaves
// dualstate 1.
template <typename T>
void spxpiupdate(spxwork *work, workctr *wc);
// As spxpiupdate, but with dualstate 2 svec2 already holds the transformed update; a full
// recomputation also marks the candidate list stale (liststate 0).
template <typename T>
void spxpiupdatevec(spxwork *work, workctr *wc);
// Reduced costs of all n + m variables into dj from the duals y (true costs when withcost is
// set, else none): 0 for every status other than -1, -2, -3. *count, *sum and *max receive the
// number, sum and largest magnitude of the dual infeasibilities at tolerance tol. wc may be NULL.
template <typename T>
void spxcomputedj(spxwork *work, int withcost, const int32_t *vstat, T *dj, const T *y,
                  int32_t *count, double tol, double *sum, double *max, workctr *wc);

// Basis cost of the variable h at a basis position with code flag under the composite phase-1
// objective of the work area (penalty bigm on 'A' and 'B').
double spxprimalbasiscost(const spxwork *work, int32_t h, char flag);

}  // namespace zelvon
