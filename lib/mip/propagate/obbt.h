// Optimization-based bound tightening at the root (OBBT parameter 1 to 3; off by default).
#pragma once

namespace zelvon {

struct mipsearch;
struct workctr;

// Minimises and maximises the candidate columns over the root LP relaxation (with a cutoff row
// when an incumbent exists) and tightens their global bounds. 0 or an error code.
int obbtrun(mipsearch *search, workctr *work);

}  // namespace zelvon
