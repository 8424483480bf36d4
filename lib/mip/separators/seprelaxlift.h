// Relax-and-lift cuts (type 24). A row of the LP that is tight at the LP point is relaxed, when
// it is long, to its entries that sit away from the bound minimising their term (the others at
// that bound, in the right-hand side), and lifted with binary literals through the search's
// cliques and implications; the lifted row is a cut when it cuts the point off.
#pragma once

#include <cstdint>

namespace zelvon {

// Cut-type code of the relax-and-lift cuts.
inline constexpr int32_t CUT_RELAXLIFT = 24;

struct mipsearch;
struct workctr;

// Files the relax-and-lift cuts of the LP rows (the model's rows, then the pool's LP cuts) tight
// at x (one value per column), over the search's global bounds; *count grows by the number
// filed. Nothing without cliques and implications. A row is lifted only with at most 10 entries
// away from their bound (100 when RelaxLiftCuts is set or after a restart). 0 or an error code.
int seprelaxlift(mipsearch *search, const double *x, int32_t *count, workctr *work);

}  // namespace zelvon
