// The master knapsack cut of one row handed in by another separator (the aggregation family's
// rows), through the core of the knapsack cut separator.
#pragma once

#include <cstdint>

#include "mip/separators/sepknapsack.h"

namespace zelvon {

struct mipsearch;
struct workctr;

// The master knapsack cut of sum val[t] x_idx[t] <= rhs (len entries; indices below the
// search's column count are columns, the others row slacks, continuous with the bounds lb/ub
// give) at the point x, over the column types coltype and the bounds lb/ub (all over that
// space). vblo/vbup (may be null, one entry per column) are the round's variable-bound pair.
// The cut sum outval[p] x_outidx[p] <= *outrhs has *outcount entries (0 when none); outidx and
// outval need len entries.
void sepknapsackrow(const mipsearch *search, const double *x, const int32_t *vblo,
                    const int32_t *vbup, int32_t len, const int32_t *idx, const double *val,
                    double rhs, const char *coltype, const double *lb, const double *ub,
                    knapscratch &scratch, int32_t *outcount, double *outrhs, int32_t *outidx,
                    double *outval, workctr *work);

}  // namespace zelvon
