// Table entries of the rounding trials and the neighbourhood of the incumbent, which keep their
// own argument lists: each entry hands the table's arguments on.
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"

namespace zelvon {

int heurfracroundrow(heurargs &a) {
  return heurfracround(a.node, a.worker, a.objout, a.work, a.fraction, a.budget);
}

// Identifier 12 carries the integral rounding; the bound rounding (HEURMODE_BOUNDROUND) is not
// part of this search and finds nothing.
int heurintroundrow(heurargs &a) {
  if (a.mode == HEURMODE_BOUNDROUND) return 0;
  return heurintround(a.node, a.worker, a.objout, a.work, a.fraction);
}

// Identifier 23: the neighbourhood in mode 0 or 1 (mode 1 fixes by the search's adaptive
// fraction and feeds its adjustment counter).
int heurrinsrow(heurargs &a) {
  return heurrins(a.node, a.worker, a.rng, a.mode, a.counter, a.objout, a.fraction, a.budget,
                  a.work);
}

}  // namespace zelvon
