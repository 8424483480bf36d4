// The GUB cover cut of one aggregated row: the row rewritten over its binaries (other columns at
// their variable bounds or simple bounds) and handed to the GUB cover core with the round's GUB
// table.
#pragma once

#include <cstdint>
#include <vector>

#include "mip/cuts/cutsep.h"
#include "mip/cuts/cutsubst.h"

namespace zelvon {

struct mipsearch;
struct workctr;

// Scratch of sepgubrow, reused over calls (sized on use).
struct sepgubrowscratch {
  cutsubstscratch subst;
  gubscratch gub;
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<int32_t> rowcol;
  std::vector<double> rowval;
  std::vector<int32_t> outcol;
  std::vector<double> outval;
};

// The row sum dense[idx[t]] x_idx[t] <= rhs (len entries; indices below the search's column
// count are columns, the others row slacks, continuous with the bounds lb/ub give) over the
// column types coltype and the bounds lb/ub (all over that space), at the point x, with the GUB
// table of the round (null or not built: no cut). vblo/vbup (may be null, one entry per column)
// are the round's variable-bound pair. The rewrite gets 0.001 added to its right-hand side and
// is tried when it has 2 to 100000 entries, at least one binary strictly between tol and
// 1 - tol at x, and an activity at x within its right-hand side; the cut must be violated by
// minviol. The cut sum outval[p] x_outidx[p] <= *outrhs has *outcount entries (0 when none);
// outidx and outval need len entries. 0 or 10001.
int sepgubrow(const mipsearch *search, const char *coltype, const double *lb, const double *ub,
              const double *x, const gubtable *table, double rhs, double minviol, double tol,
              const int32_t *vblo, const int32_t *vbup, int32_t len, const int32_t *idx,
              const double *dense, sepgubrowscratch &scratch, int32_t *outcount, double *outrhs,
              int32_t *outidx, double *outval, workctr *work);

}  // namespace zelvon
