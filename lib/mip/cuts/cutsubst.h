// Variable-bound substitution: a row rewritten over binary columns, every other column replaced
// by a bound that is affine in binaries (an implication of the search) or by its simple bound.
// The rewritten row holds at every point that meets the original row and the bounds used, so a
// cut derived from it is valid wherever they are.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

struct mipsearch;

// Scratch of the substitution: a dense row over columns (zero between calls) and the list of its
// entries in use.
struct cutsubstscratch {
  std::vector<double> dense;
  std::vector<int32_t> used;
};

// Variable bounds derived from single rows: per column and side a record
//   x_j >= constant + sum coef x_t (lower side)   or   x_j <= constant + sum coef x_t (upper side)
// over binary columns (and, outside the binary mode, general integer columns), the other
// columns of the row at their bounds. A record holds at every point that meets its row within
// the bounds it was built over.
struct cutsubstrec {
  std::vector<int32_t> pos[2];  // per column the position of its lower (0) or upper (1) record, -1
  std::vector<int32_t> src[2];  // per column the row direction the record came from (row i, or
                                // i + m for an equality read negated), -1
  std::vector<int32_t> ints;    // at a record's position: its term count k, then k columns
  std::vector<double> dbls;     // at a record's position: its constant, then k coefficients
  bool empty() const { return ints.empty(); }
};

// Derives the records at the LP point x over the search's global bounds: for every non-binary
// column and side the bound that is tightest at x (fewer terms on ties) among those the rows
// give with the other continuous columns at their bounds, beyond the column's bound and its best
// implied bound at x (vblo/vbup as mipimplicbest fills them, may be null). In the binary mode
// only binaries enter the records; otherwise general integer columns may too. Two passes: the
// second may substitute records of the first. 0 (also when nothing was found: out stays empty).
int cutsubstbuild(const mipsearch *search, const double *x, bool binarymode, const int32_t *vblo,
                  const int32_t *vbup, cutsubstrec *out, double *units);

// Rewrites dir * (sum val[t] x_ind[t]) <= dir * rhs (dir +1 or -1) over the binary columns:
// binaries (integral columns within [0, 1] of lb/ub) stay; every other column with a positive
// coefficient is replaced by its lower bound, one with a negative coefficient by its upper bound,
// taken from its record in groups (may be null) when that record did not come from ownrow, else
// from the implication at vblo[j] (lower side) or vbup[j] (upper side) of the search's
// implication list (read as an affine bound in its binary, -1 none), else from lb/ub; the
// constants move to the right-hand side. Repeated binaries are added up, coefficients below
// 1e-13 in magnitude dropped, binaries fixed within 1e-10 moved to the right-hand side.
// Returns false when a column has no finite bound to take (no rewrite); otherwise the row is in
// outind/outval <= *outrhs (possibly empty). vblo/vbup may be null. *units grows by the work.
bool cutvbsubst(const mipsearch *search, const char *types, const double *lb, const double *ub,
                double rhs, double dir, const int32_t *vblo, const int32_t *vbup,
                const cutsubstrec *groups, int32_t ownrow, int32_t len, const int32_t *ind,
                const double *val, cutsubstscratch &scratch, std::vector<int32_t> *outind,
                std::vector<double> *outval, double *outrhs, double *units);

}  // namespace zelvon
