// Settings of a sub-model's private environment before its optimize: the sub-MIP settings every
// sub-solve starts from, and the reset of the termination limits alone.
#pragma once

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

// Turns sub, the private environment of a sub-model that the search under parent builds, into a
// sub-MIP environment: every parameter back to its default, then the tolerances and a few
// switches inherited from parent, quiet output (-1: not even a message callback), one thread,
// the node limit, a seed advanced from the one sub had, the sub-MIP level (1, or 2 when
// restricted or below a level-2 parent), the smaller of sub's cutoff and the cutoff argument,
// and sub's own time and work limits with the work limit lowered to the caller's work plus the
// budget. Writes the parameter storage directly: no range check, no log line, no changed flag.
void submipenvinit(ZLVenv *sub, const ZLVenv *parent, int restricted, const workctr *work,
                   double nodelimit, double budget, double cutoff);

// Resets the termination limits of env (gaps, stop values, iteration, node, solution, time and
// work limits, the start and improvement phases, the pool settings) to their defaults, in a fixed
// order; the first non-zero code of a reset is returned and the later ones are left as they are.
int submipresetlims(ZLVenv *env);

}  // namespace zelvon
