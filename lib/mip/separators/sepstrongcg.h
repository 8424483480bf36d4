// Strong Chvatal-Gomory cuts of one row: the row relaxed to non-negative integer terms
// (continuous terms at the bound that keeps it valid, or at a variable upper bound on a binary;
// integer terms measured from their nearer finite bound), divided by a candidate divisor and
// rounded with the strong rounding of the fractional parts against that of the right-hand side.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

struct mipsearch;
struct workctr;

// Scratch of sepstrongcg, reused over calls (sized on use).
struct sepstrongcgscratch {
  std::vector<int32_t> col;
  std::vector<double> coef;
  std::vector<double> bound;
  std::vector<char> upper;
  std::vector<double> dist;
  std::vector<double> divisors;
  std::vector<double> cut;
};

// The most efficacious strong Chvatal-Gomory cut at the point x of the row
// sum dense[idx[t]] x_idx[t] <= rhs (len entries over the extended column space: j < n a column
// of the search, n + i the slack of model row i), with efficacy (violation over the norm) above
// mineff. colflags per extended column: 0x1 fixed, 0x2 binary, 0x4 general integer, 0x8
// continuous; lb/ub the bounds, vubbin (may be null) per extended column the binary b of a
// variable upper bound x_j <= ub[j] x_b (-1 none); inttol the integrality tolerance. The cut
// sum outdense[outidx[p]] x_outidx[p] <= *outrhs has *outcount entries (0 when none); outdense
// is over the extended space, 1e-200 on entry and at every entry outside the cut; outidx needs
// len entries. 0 or 10001.
int sepstrongcg(double rhs, double mineff, double inttol, const mipsearch *search,
                const uint32_t *colflags, int32_t len, const int32_t *idx, const double *dense,
                const double *lb, const double *ub, const double *x, const int32_t *vubbin,
                int32_t n, sepstrongcgscratch &scratch, int32_t *outcount, double *outrhs,
                int32_t *outidx, double *outdense, workctr *work);

}  // namespace zelvon
