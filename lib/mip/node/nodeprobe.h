// Node probing: branching candidates of a node fixed tentatively both ways on domains over the
// search's global bounds. What the probes prove holds for the whole search: a direction that
// propagation finds infeasible fixes the column the other way, bounds that both directions imply
// hold globally, and the least objective of each direction gives conditional bounds. Every probe
// also feeds the inference table (how many columns a direction fixes).
#pragma once

#include <cstdint>

namespace zelvon {

struct mipnode;
struct mipsearch;
struct mipworker;
struct propdomain;
struct workctr;

// Probes the unreliable binary candidates of the node's LP point, then the members of the SOS
// constraints that point violates, under a work budget that grows with what probing finds. The
// node's status becomes 4 (infeasible) when the global bounds hold no point. 0 or 10001.
int nodeprobe(mipnode *node, mipworker *worker, workctr *work);
// Conditional bounds of binary j from its two probes: points with an objective below the least
// objective of the down probe (d0) have j = 1, below that of the up probe (d1) j = 0. 0 or 10001.
int nodeprobecondbds(int32_t j, mipsearch *search, const propdomain *d0, const propdomain *d1);
// Bounds that both probes imply, over the columns that both changed: the weaker of the two
// becomes the global bound when it tightens it by more than IntFeasTol. *binaries and *others
// count the columns changed, *changed is set when anything was. 0 or an error code.
int nodeprobecommon(mipsearch *search, const propdomain *d0, const propdomain *d1, int32_t *binaries,
                    int32_t *others, int *changed, workctr *work);

}  // namespace zelvon
