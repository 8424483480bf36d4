// Set-up of a dual simplex pass: the per-pass resets of the work area and the dual pricing
// record, the pricing options and rule, the starting basis (a given basis, or the slack basis
// improved by the starting-basis crashes), the reduced costs of a dual warm start with its forced
// leaving list, the pivots that bring the free columns into the basis, and the row copy.
//
// Vectors of the work area used here: colin holds the column of a free variable (svec1), colout
// its FTRAN result (svec2, read by the factor update); col2in/col2out carry the costs of the
// basic variables and the duals y of the retry loop (svec3/svec4).
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Prepares the model's work area of width T for the iterations of the dual simplex. status is
// the work area's own vstat when it holds a usable basis, else NULL. 0 (a status found on the
// way stays in the work area's status), 10001, or the error code of a nested call.
template <typename T>
int spxdualphase(ZLVmodel *model, int32_t *status, workctr *wc);
// Calls the instance of spxdualphase of the work area's width.
int spxdualphasesel(ZLVmodel *model, int32_t *status, workctr *wc);

}  // namespace zelvon
