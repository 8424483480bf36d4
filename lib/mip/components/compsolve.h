// Disconnected components: under the current global bounds the search's model may fall apart
// into groups of free columns that no binding row connects. compsolve labels them, solves every
// group as a sub-MIP of its own, fixes the columns of each group solved to optimality at its
// optimum (valid: objective and rows separate over the groups) and, when every group has a
// solution, submits the combined solution to the search.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipsearch;
struct workctr;

// Runs once per search (Disconnected 0 switches it off). 0 or an error code.
int compsolve(mipsearch *search, workctr *work);
// Labels the connected components of free columns and non-redundant rows: label[j] in 1 ..
// *count for a free column in a component, 0 otherwise. 0 or 10001.
int complabel(mipsearch *search, int32_t *count, int32_t *label);

}  // namespace zelvon
