// What the sub-model reductions share: the work budget of a sub-solve, the environment links of
// a sub-model, and the solve that hands back a point checked in the original numbers.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// Work budget of a sub-solve: per sub-model nonzero, plus at the top level a fixed amount and a
// share of the reduction's stopwatch (more per nonzero when it has no limit).
double presubbudget(const ZLVmodel *sub, const ZLVenv *env, const stopwatch *watch,
                    double toplevel);

// The sub-model's environment stops with the caller's run and relays polling to the user's
// callback instead of reporting to it. 0 or the error of the relay.
int presublinkenv(ZLVmodel *sub, prewmodel *w, ZLVenv *env);

// Solves sub; *status receives its Status (1 when the solve failed before one was set). For an
// optimal solve x (numvars values) receives its point in the original numbers, with integral
// values rounded (round 1: always, round 0: only when that keeps the point feasible and no
// worse), and *status becomes 12 when the point violates FeasibilityTol or IntFeasTol of env.
// 0 or the error of the solve or of the attribute queries.
int presubsolvecheck(ZLVmodel *sub, ZLVenv *env, workctr *work, int round, double *x, int *status);

}  // namespace zelvon
