// The root of a search: miproot empties the queue, creates the root node and runs the root loop:
// the root LP, cut passes until the bound stops moving, the removal of slack cuts, the root
// node line, and the branching of the root (or its solution when the LP is integral).
#pragma once

namespace zelvon {

struct mipsearch;
struct workctr;

int miproot(mipsearch *search, workctr *work);

}  // namespace zelvon
