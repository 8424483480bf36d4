// The cover cut of one valid '<' row, such as a row of the aggregation family or a sum of
// parity rows: the row read as a knapsack over its binary columns (columns with a negative
// coefficient complemented, other columns replaced by their variable bounds or simple bounds),
// then a lifted minimal cover violated at the point.
#pragma once

#include <cstdint>
#include <vector>

#include "mip/cuts/cutknapcover.h"
#include "mip/cuts/cutsubst.h"

namespace zelvon {

struct mipsearch;
struct workctr;

// Scratch of sepcoveragg, reused over calls (sized on use).
struct sepcoveraggscratch {
  cutsubstscratch subst;
  std::vector<int32_t> col;
  std::vector<double> coef;
  std::vector<double> weight;
  std::vector<double> value;
  std::vector<double> key;
  std::vector<char> comp;
  cutknapcoverscratch cover;
};

// The row sum dense[idx[t]] x_idx[t] <= rhs (len entries; indices below n are columns of the
// search, n + i the slack of model row i, continuous with the bounds lb/ub give) over the
// column types coltype and the bounds lb/ub (all over that space), at the point x. vblo/vbup
// (may be null, n entries) are the cut round's variable-bound pair; rcabs (may be null, n
// entries) the absolute reduced costs by which the lifting orders ties; inttol the integrality
// tolerance. The cut sum outval[p] x_outidx[p] <= *outrhs over binary columns has *outcount
// entries (0 when none); outidx and outval need len entries. 0 or 10001.
int sepcoveragg(const mipsearch *search, int32_t n, const char *coltype, const double *lb,
                const double *ub, const double *x, const double *rcabs, double rhs, double inttol,
                const int32_t *vblo, const int32_t *vbup, int32_t len, const int32_t *idx,
                const double *dense, sepcoveraggscratch &scratch, int32_t *outcount, double *outrhs,
                int32_t *outidx, double *outval, workctr *work);

}  // namespace zelvon
