// Estimates of the objective change when a basic column is forced down to a bound below its
// value or up to one above it: one dual simplex step with bound flipping along the column's
// tableau row, evaluated but not performed. Used by branching.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Estimates (>= 0, in the model's objective units; 1e100 when the direction is infeasible;
// 0 for both when no estimate exists) for moving column j from its value v down to b and up to
// c (all in the model's scale). Without a work area both are 0.
int spxtabrowsel(ZLVmodel *model, int32_t j, double *down, double *up, workctr *wc, double v,
                 double b, double c);
// As spxtabrowsel, with the work area's objective value added to both: bounds for the children.
int spxtabrowbounds(ZLVmodel *model, int32_t j, double *down, double *up, workctr *wc, double v,
                    double b, double c);

}  // namespace zelvon
