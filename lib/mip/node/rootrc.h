// Root reduced-cost bounds. At the end of the root loop the root LP's reduced costs are kept with
// its objective value and the bounds it was solved under. Whenever the objective cutoff falls
// (a better incumbent), every integer column that sat at a bound of that LP gets its global range
// cut to what the reduced cost leaves below the cutoff, so the whole tree (the open nodes too)
// loses the columns the new incumbent rules out.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipnode;
struct mipsearch;
struct workctr;

// Keeps the root's LP values, reduced costs and the bounds lb/ub of its LP (the root's local
// bounds); nothing when the root LP gave no reduced costs. Applies them at once when a cutoff
// exists. 0 or an error code.
int miprootrcsave(mipsearch *search, const mipnode *root, const double *lb, const double *ub,
                  workctr *work);
// Cuts the global bounds down by the kept reduced costs against the current cutoff (once per
// cutoff value). 0 or an error code; infeasibility is recorded in the search domain.
int miprootrcfix(mipsearch *search, workctr *work);
// Releases what miprootrcsave kept.
void miprootrcfree(ZLVenv *env, mipsearch *search);

}  // namespace zelvon
