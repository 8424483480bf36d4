// The model statistics record: sixteen doubles that the model handle keeps once computed (the
// coefficient-statistics attributes are bound to them), in pairs of largest and smallest
// absolute value.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

inline constexpr int STAT_MAXOBJCOEFF = 0;   // objective coefficients
inline constexpr int STAT_MAXQOBJCOEFF = 2;  // quadratic objective coefficients
inline constexpr int STAT_MAXBOUND = 4;      // finite nonzero bounds
inline constexpr int STAT_MAXRHS = 6;        // right-hand sides
inline constexpr int STAT_MAXCOEFF = 8;      // matrix coefficients
inline constexpr int STAT_MAXQCCOEFF = 10;   // quadratic terms of quadratic constraints
inline constexpr int STAT_MAXQCLCOEFF = 12;  // linear terms of quadratic constraints
inline constexpr int STAT_MAXQCRHS = 14;     // right-hand sides of quadratic constraints
inline constexpr int STAT_COUNT = 16;

// Computes the record when missing and hands out the statistics in the order largest and
// smallest objective coefficient, quadratic objective coefficient, right-hand side, bound,
// matrix coefficient, quadratic-constraint coefficient, linear coefficient of quadratic
// constraints and quadratic-constraint right-hand side. 0, 10001 or 10005 without model data.
int attrgetmodelstats(ZLVmodel *model, double out[STAT_COUNT]);

}  // namespace zelvon
