// Relax-and-fix along the user's column partitions: every column of a positive partition starts
// relaxed to continuous; partition after partition gets its integrality back, the sub-model is
// solved and that partition is fixed at its values; the last partition is completed by the
// fix-and-propagate trial, which alone submits.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

struct heurargs;
struct mipnode;
struct mipsearch;
struct mipworker;
struct workctr;

// Relax-and-fix at node; direction 1 takes the partitions in ascending order, -1 in descending.
// *objout (may be NULL) receives the final trial's best objective, 1e100 when it found nothing
// or was not reached. 0, 10001 or the code of a failing sub-model call.
int heurrelaxfix(mipnode *node, mipworker *worker, int direction, double *objout, workctr *work);

// The distinct positive partition numbers of the search's non-continuous columns, ascending.
std::vector<int32_t> heurrelaxfixparts(const mipsearch *search);

// Identifier 43: heurrelaxfix with direction heurargs::flag.
int heurrelaxfixentry(heurargs &args);

}  // namespace zelvon
