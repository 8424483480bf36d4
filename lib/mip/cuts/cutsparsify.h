// Sparsification of cuts with the problem's equality rows, a step of filing a cut in the pool.
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipsearch;
struct workctr;
// What sparsification reads about the search's equality rows: per column the equality rows
// that hold it, per row its coefficient range and classification. Built at the first use.
struct cutsparse;

// Adds multiples of equality rows to the cut ind/val <= (or =) rhs over the search's columns
// when that cancels more entries than it creates, within a coefficient dynamism bound of
// max(10 W / w, 10000) for the cut's largest and smallest magnitudes W and w; a cut without
// continuous columns takes no row with a continuous column, nor one with a general integer
// unless it has one. The cut comes back with fewer entries (columns ascending, fixed columns
// moved into rhs) or exactly as it was. *sparseP is built on the first call. 0 or 10001.
int cutsparsify(mipsearch *search, cutsparse **sparseP, std::vector<int32_t> *ind,
                std::vector<double> *val, double *rhs, workctr *work);
void cutsparsefree(ZLVenv *env, cutsparse **sparseP);

}  // namespace zelvon
