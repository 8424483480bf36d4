// The slam heuristic: twenty randomised roundings of the node's LP point in propagation domains;
// a column whose rounded value the domain cannot reach is set to it all the same, so every round
// gives a full assignment of the integer columns. The integer columns that came out alike in all
// twenty rounds are fixed and the rest is solved as a sub-MIP. It runs only in copies of the
// model that a worker-thread job solves (ZELV_PAR_SLAMHEUR 1 on all-binary models).
#pragma once

#include <cstdint>

#include "mip/heuristics/heurfwd.h"

namespace zelvon {

// Runs the heuristic at node. 10001 when memory runs out or a domain cannot be created, else
// the result of the sub-MIP solve.
int heurslam(mipnode *node, workctr *work);
// As heurslam; *objout (may be NULL) receives the best objective the sub-MIP found.
int heurslamrun(mipnode *node, double *objout, workctr *work);

// The base value of a column with LP value x and bounds lb, ub: lb for a fixed column, else the
// nearest integer when x is fractional (beyond 1e-5), else one below x when that is within the
// bounds, else x.
double heurslambase(double x, double lb, double ub);
// The box value of an integer column after the rounds: up and down count the rounds that gave
// base + 1 and base. fixed is set when one of the counts equals rounds; the value is then base
// when up < down, else base + 1.
double heurslamfix(double base, int32_t up, int32_t down, int32_t rounds, bool *fixed);

}  // namespace zelvon
