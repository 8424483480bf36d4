// The lurking-bound heuristic: the search domain's conditional bounds, applied all at once in
// order of decreasing threshold to a propagation domain of the search's bounds, restrict the
// problem to a box that every solution below the smallest applied threshold lies in. The box is
// solved as a sub-MIP; an infeasible or bounded restriction raises the search's best bound.
#pragma once

#include <cstdint>

namespace zelvon {

struct heurargs;
struct mipnode;
struct mipsearch;
struct workctr;

// The lurking-bound heuristic at node. *objout (may be NULL) is set to 1e100 and receives the
// sub-MIP's best objective. 0, 10001 or the sub-MIP's error.
int heurlurkbd(mipnode *node, double *objout, workctr *work);

// The bound the restriction proves, from its outcome: status (3 the restriction holds no point
// below the cutoff, 2 the sub-MIP solved it with best objective obj, 8, 9 or 16 it stopped on a
// limit with objective bound bound), F the smallest threshold applied and cap the best known
// objective, or the search's cutoff when lower (1e100 none). Every solution below F lies in the
// restriction, so the bound is never above F, never above what the restriction holds (obj, or
// the cutoff its solve ran under) and never above a known solution. -1e100 when it proves none.
double heurlurkbdproof(int status, double F, double obj, double bound, double cap);

// Identifier 38: heurlurkbd.
int heurlurkbdentry(heurargs &args);

}  // namespace zelvon
