// The cut-generating LP of the aggregation separator: for starting rows whose greedy
// aggregation ended without a cut while columns remained to eliminate, a small LP over row
// multipliers ("cglp") looks for the cheapest combination of nearly tight rows in which every
// continuous column strictly inside its bounds cancels; the combined row goes to the
// aggregation core like any aggregated row.
#pragma once

#include <cstdint>

namespace zelvon {

struct sepaggrctx;
struct workctr;

// The statistics record the separation sweep keeps for the LP (doubles): the runs (one more
// each time the LP is built) and the cuts they found.
inline constexpr int SEPCGLP_RUNS = 0;
inline constexpr int SEPCGLP_CUTS = 1;
inline constexpr int SEPCGLP_STATS = 2;

// Runs the LP on the count candidate rows of list (row numbers of the context). idx and dense
// are an index buffer and a dense array over the extended column space (1e-200 everywhere, and
// so left) for the combined row; flowflag is passed on to the core; stats (may be null) is the
// sweep's record. *out gets the number of cuts added. 0 or an error code.
int sepcglp(sepaggrctx *ctx, int32_t count, const int32_t *list, int32_t *idx, double *dense,
            int32_t flowflag, double *stats, int32_t *out, workctr *work);

}  // namespace zelvon
