// The hint heuristics: the periodic hint rounding hands an order of the columns (hinted columns
// first, by priority and by how close the LP value lies to the hint) with target values to the
// fix-and-propagate trial; the hint dive fixes growing shares of the columns to those targets
// in a propagation domain, solving a copy of the node's LP after each step, runs the rounding
// heuristics at the dive node and completes what is left free by a sub-MIP.
#pragma once

#include <cstdint>

#include "mip/heuristics/heurfwd.h"

namespace zelvon {

struct mipsearch;
struct propdomain;

// The ordered free columns (bounds lb, ub) with their targets: hinted columns by priority, then
// by |x - hint| relative to their range (one less with a reduced cost rc above 1e-6 when rc is
// not NULL), then the non-continuous unhinted ones, least fractional first; each key carries a
// draw of 1e-4 x rngdbl. A hinted column takes its hint (rounded unless continuous), an unhinted
// one its rounded LP value, clamped to its bounds. *count the list's length; order and target
// hold room for every column.
void heurhintorder(const mipsearch *s, const double *x, const double *rc, uint64_t *rng,
                   const double *lb, const double *ub, int32_t *count, int32_t *order,
                   double *target, workctr *work);

// Moves the listed columns to their targets (heursetvalue) in order, passing over continuous and
// fixed ones, until the domain fixes wanted columns, the list ends, a move fails or the domain
// stops; *result the last move's result.
void heurhintfix(propdomain *dom, int32_t wanted, int32_t count, const int32_t *order,
                 const double *target, int *result, workctr *work);

// The periodic hint rounding at node: the fix-and-propagate trial over the hint order with
// fixing fraction 0.9 (0.8 on the root's final call, final 1). objout (may be NULL) the best
// objective found (1e100 none). 0, 10001 or the trial's error.
int heurperiodround(mipnode *node, mipworker *worker, uint64_t *rng, int final, double *objout,
                    workctr *work);

// The hint dive from node. objout as above. 0, 10001 or a callee's error.
int heurhints(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, workctr *work);

// The table's entry of identifier 17: the dive in mode 0, the periodic rounding in mode
// HEURMODE_PERIODROUND with args.flag the final flag.
int heurhintsentry(heurargs &args);

}  // namespace zelvon
