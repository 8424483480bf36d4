// The set-value step of the fixing heuristics: moves one column of a propagation domain onto a
// target value, propagating every bound change and falling back to the neighbouring value when
// the first choice proves infeasible.
#pragma once

#include <cstdint>

namespace zelvon {

struct propdomain;
struct workctr;

// Moves column col of dom onto value. A target of magnitude above 1e10 changes nothing. A
// column whose range exceeds 1 is first narrowed by propagated bound changes to within one unit
// of the target ([value - 1, value], or [lb, lb + 1] for a target on or within one unit above
// its lower bound); then the column is fixed on the target's side (the upper bound lowered to
// the target, or the lower bound raised to it when the target is at or above the upper bound),
// and when that proves infeasible the change is undone and the column fixed at the other end of
// its range instead. The target is not rounded: only the domain's own cleaning of bound values
// applies. Every change left in the domain is committed. Returns 0 when the column sits at a
// feasible position of the domain (or nothing was done), else the infeasible flag of the last
// bound change; the domain is then infeasible and the caller backtracks.
int heursetvalue(propdomain *dom, int32_t col, workctr *work, double value);

}  // namespace zelvon
