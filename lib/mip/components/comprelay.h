// The progress relay of the components driver's sweeps: while one group's sub-model is solved,
// the relay holds the sums over the other groups (objective, bounds, nodes, iterations, open
// nodes, integrality violations) from which the parent search's counts follow, a column vector
// of the whole model, and the current group's own values, which the callback installed on the
// sub-model (compcallback) raises as the sub-model runs. The callback also posts a start that
// waits for the sub-model and stops the sub-model when the parent search stops.
#pragma once

#include <cstdint>

#include "mip/components/compmodel.h"

namespace zelvon {

struct compfull;

struct comprelay {
  explicit comprelay(ZLVenv *env) : x(envallocator<double>(env)) {}
  mipsearch *s = nullptr;
  workctr *work = nullptr;
  void *cbdata = nullptr;    // the sub-model's callback record while its callback runs
  compinfo *cur = nullptr;   // the group being solved (X buffer, start, index map, columns)
  int32_t newvalues = 0;     // a parent query wrote the group's node values into x
  int32_t startpending = 1;  // of the group being solved: 0 while its start waits
  compvec<double> x;         // column values of the whole model
  // The objective constant, the objective of the columns in no group and of released groups.
  double offset = 0.0;
  double basenodes = 0.0;  // groups + the parent's explored nodes + nodes of released groups
  double baseiters = 0.0;  // the parent's iterations + those of released groups
  double baseopen = 0.0;   // the parent's open nodes
  // Sums over the groups other than the current one, each from its base.
  double sumobj = 0.0;
  double sumbound = 0.0;
  double sumboundc = 0.0;
  double sumcur = 0.0;
  double sumnodes = 0.0;
  double sumiters = 0.0;
  double sumintvio = 0.0;
  double sumopen = 0.0;
  // The current group's values, raised by its callback.
  int32_t index = -1;
  int32_t nodestatus = 0;
  double open = 0.0;
  double curobj = 0.0;
  double iters = 0.0;
  double bound = 0.0;
  double boundc = 0.0;
  double nodes = 0.0;
};

// Creates the relay over the n groups comps (label: the group of every column, combined: the
// combined vector): base counts from the parent, values of the columns (the combined vector's,
// or the initial value for a group without a solution), each group's current objective and,
// for a group without a solution, its integrality violations. 0 or 10001.
int comprelaynew(mipsearch *search, comprelay **slot, const int32_t *label,
                 const double *combined, compinfo *const *comps, int32_t n, workctr *work);
void comprelayfree(ZLVenv *env, comprelay **slot);
// Before group cur's solve: the sums over the other groups not released, and the current
// values from the group's record.
void comprelaysum(comprelay *relay, compinfo *const *comps, int32_t n, int32_t cur,
                  workctr *work);
// Offers the incumbent's part to the group as a start posted at the sub-model's first node,
// unless the combined vector is complete and the incumbent is no better than the group's best
// with the others' sum. 0 or 10001.
int compstartinc(compinfo *comp, mipsearch *search, comprelay *relay, compfull *full,
                 workctr *work);
// After group comp's solve: the parent's iteration and node counts follow the group's and the
// others' sums, then the combined vector is submitted (compsubmit) with the group's best plus
// the others' objective sum, and the root's pending solutions are flushed. 0 or an error code.
int compaftersolve(mipsearch *search, compinfo *comp, comprelay *relay, compfull *full,
                   workctr *work);
// The callback compoptimize installs on a group's sub-model (usrdata: the relay).
int compcallback(ZLVmodel *sub, void *cbdata, int where, void *usrdata);

}  // namespace zelvon
