// Combining component results: the full-space record holds a solution of the whole model put
// together from the groups' solutions, decides when it is worth submitting to the search, and
// collects the columns of groups solved to optimality, which the final step fixes in the
// search's global domain.
#pragma once

#include <cstdint>

#include "mip/components/compmodel.h"

namespace zelvon {

struct compfull {
  explicit compfull(ZLVenv *env)
      : x(envallocator<double>(env)),
        lb(envallocator<double>(env)),
        ub(envallocator<double>(env)),
        fixed(envallocator<int32_t>(env)) {}
  double workread = 0.0;  // work reading at creation, then at each submission
  compvec<double> x;      // the combined column vector
  int32_t complete = 0;   // every group has a solution
  int32_t changed = 0;    // x changed since its last submission
  compvec<double> lb;     // the current column bounds at creation, narrowed to fixings
  compvec<double> ub;
  compvec<int32_t> fixed;  // columns of groups solved to optimality
};

// Creates the record (the combined vector kept on the search is taken over). 0 or 10001.
int compfullnew(mipsearch *search, compfull **out, workctr *work);
void compfullfree(compfull **slot);
// Columns in no group sit at their best bound by their objective (a dual reduction: they occur
// in no binding row).
void compfixfree(mipsearch *search, const int32_t *label, compfull *full, workctr *work);
// Copies the incumbent's values of the grouped columns into the combined vector and marks the
// groups (marks: groups + 1 entries, by group number) whose part lies within the current
// bounds; *marked gets their number.
void compincumbent(mipsearch *search, compfull *full, int32_t groups, const int32_t *label,
                   int32_t *marks, int32_t *marked, workctr *work);
// After a group's solve (comp) or at the end (comp NULL): passes an infeasible or failed
// sub-model's status on, and submits the combined vector with objective v when it is complete,
// changed and worth it. 0 or an error code.
int compsubmit(mipsearch *search, const compinfo *comp, compfull *full, workctr *work, double v);
// Records the columns of a group solved to optimality at their values in the combined vector,
// unless some value left the search's current bounds since the group was built (then the group
// stays to the search). 1 when recorded.
int compfixopt(mipsearch *search, const compinfo *comp, compfull *full, workctr *work);
// Final step: submits the complete combined vector and fixes the recorded columns in the
// search's global domain. 0 or an error code.
int compfinish(mipsearch *search, compfull *full, workctr *work);
// Whether the combined vector is a solution of the whole model (bounds, rows, integrality).
int compfeasible(const mipsearch *search, const compfull *full);

}  // namespace zelvon
