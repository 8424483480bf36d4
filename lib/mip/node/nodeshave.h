// Bound shaving: global bounds of non-binary columns moved inward where propagation over the
// global bounds proves that a column cannot take values near one of its bounds.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipnode;
struct mipworker;
struct propdomain;
struct workctr;

// Shaves the columns whose LP value at the node lies inside their bounds and whose inference
// statistics are not yet reliable; what it proves goes to the search's global bounds. The
// node's status becomes 4 (infeasible) when the global bounds hold no point. 0 or 10001.
int nodeshave(mipnode *node, mipworker *worker, workctr *work);
// Raises L and lowers U (columns lo .. hi) to the bounds the domain changed since its last
// commit: the values a feasible trial reached.
void nodeshavetrack(const propdomain *dom, int32_t lo, int32_t hi, double *L, double *U, workctr *work);

}  // namespace zelvon
