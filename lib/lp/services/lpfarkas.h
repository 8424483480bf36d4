// Certificates of an infeasible or unbounded simplex solve, read from the state the method left
// in the work area: the Farkas dual and proof value, and the unbounded ray. The width dispatch
// (spxfarkassel, spxunbdraysel, spxhasunbdray) is declared with the other solution services in
// spxsolget.h.
#pragma once

#include <cstdint>

#include "lp/services/lpbinv.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Called by the dual ratio test when it gives up its pivot: when the work area has just been
// found infeasible, remembers the leaving row's basic variable as the row of the proof.
void spxnoteproofrow(spxwork *work);

// The Farkas certificate. kind: the column with impossible bounds (>= 0), -1 for a dual
// simplex row, -2 for primal phase-1 infeasibility. dual (optional, capacity m) receives the
// Farkas dual in the caller's row space, proof the proof value. 0, 10005 when the work area
// holds no proof, or the code of the transposed solve.
template <typename T>
int spxfarkas(ZLVmodel *model, int32_t *kind, binvvec<T> *dual, double *proof, workctr *wc);

// The unbounded ray over the structural columns (capacity n), in the caller's terms: 0, 10001,
// or the code of the column solve.
template <typename T>
int spxunbdray(ZLVmodel *model, binvvec<T> *ray, workctr *wc);

}  // namespace zelvon
