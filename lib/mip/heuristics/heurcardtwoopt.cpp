// Cardinality two-exchange search.
#include "mip/heuristics/heurcardtwoopt.h"

#include "mip/heuristics/heurtable.h"

namespace zelvon {

int heurcardtwooptcore(mipsearch *, mipnode *, double *, double *, workctr *, double) { return 0; }

int heurcardtwoopt(mipnode *, mipworker *, stopwatch *, double *, double *bestobj, workctr *,
                   double) {
  if (bestobj != nullptr) *bestobj = 1e100;
  return 0;
}

int heurcardtwooptentry(heurargs &args) {
  return heurcardtwoopt(args.node, args.worker, nullptr, nullptr, args.objout, args.work,
                        args.budget);
}

}  // namespace zelvon
