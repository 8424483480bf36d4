// How far a point is from satisfying the general constraints of a model: the violation of one
// general constraint, kind by kind, and the largest one over the model. Violations are absolute
// (0 for a satisfied constraint) and no tolerance is applied here; the callers (start trials,
// solution checks, quality reports) compare them with their own. A point holds one value per
// column; 1e101 marks an undefined value, and a violation that reads one is itself 1e101.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct gcentry;

// An operand of a 0-norm counts as non-zero from this magnitude on; an encoding of the 0-norm
// that must not cut off points this measure accepts uses the same threshold.
inline constexpr double GC_NORM0_NONZERO = 1e-5;
// Breakpoints of a piecewise-linear constraint closer than this in x form a jump.
inline constexpr double GC_PWL_JUMP = 1e-6;

// The violation of one general constraint at x, with lb and ub the column bounds (read by PWL
// only). 0, or 10001 when an NL expression cannot be evaluated for lack of memory.
int gcevalviol(ZLVenv *env, const gcentry *entry, const double *x, const double *lb,
               const double *ub, double *viol);

// The largest defined violation over the applied general constraints of the model (the model
// data's bounds for PWL) and the first constraint attaining it, or 0 and -1 when every
// violation is 0 or undefined; index may be null. An evaluation error ends the scan with its
// code, the outputs holding what was found before.
int gcviolation(ZLVmodel *model, const double *x, double *maxviol, int32_t *index);

}  // namespace zelvon
