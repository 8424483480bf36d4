// Row cancellation at search set-up. Two rows whose coefficients on the non-binary columns they
// share are proportional add up, with the multiplier that cancels those entries, to a row with a
// shorter non-binary part: a row that is closer to a knapsack over binaries. The combined row
// tightens the global bounds it implies and, when coefficient tightening strengthens it, enters
// the cut pool as a learned cut.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

struct mipsearch;
struct workctr;

// Scratch of the combination: a dense coefficient array over the columns (zero between calls),
// the positions in use and the combined row.
struct rowcombscratch {
  std::vector<double> dense;
  std::vector<int32_t> used;
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs = 0.0;
};

// Runs the cancellation over the rows of the search's problem within its work budget
// (ZELV_PAR_CANCEL 0: nothing). *combined (may be null) counts the pairs combined, *cuts (may be
// null) the cuts filed. 0 or an error code.
int miprowcancel(mipsearch *search, workctr *work, int32_t *combined = nullptr,
                 int32_t *cuts = nullptr);

// Combines ma * row a + mb * row b of the search's problem (the combination of two equations is
// used in both directions) when its non-binary part has fewer than shorterthan entries (any
// length for a negative value): small coefficients dropped with their bound contribution, bounds
// propagated on the global domain, and filed as a learned cut when coefficient tightening
// (ZELV_PAR_MIPCOESTRENGTH 1) changed it and Cuts is not 0. The combination stays in the
// scratch's row; *used is 1 when it was short enough to be used, *cuts counts the cuts filed.
// 0 or an error code.
int miprowcombine(mipsearch *search, rowcombscratch *scratch, int32_t a, int32_t b, double ma,
                  double mb, int32_t shorterthan, int32_t *used, int32_t *cuts, workctr *work);

}  // namespace zelvon
