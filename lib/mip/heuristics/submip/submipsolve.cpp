// The sub-MIP solve of a box (for now through the plain copy solve of heurfixprop.cpp).
#include "mip/heuristics/submip/submip.h"

#include "mip/heuristics/heur.h"

namespace zelvon {

int submipsolve(int32_t id, mipnode *node, mipworker *worker, const double *lb, const double *ub,
                int cutmode, double budget, int restricted, double *stats, double *objout,
                int *statusout, double *nodesout, double *boundout, workctr *work) {
  (void)cutmode;
  (void)restricted;
  (void)stats;
  if (boundout != nullptr) *boundout = -1e100;
  return submipsolve(id, node, worker, lb, ub, budget, objout, statusout, nodesout, work);
}

}  // namespace zelvon
