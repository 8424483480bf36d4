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

// Rewrites dir * (sum val[t] x_ind[t]) <= dir * rhs (dir +1 or -1) over the binary columns:
// binaries (integral columns within [0, 1] of lb/ub) stay; every other column with a positive
// coefficient is replaced by its lower bound, one with a negative coefficient by its upper bound,
// taken from the implication at vblo[j] (lower side) or vbup[j] (upper side) of the search's
// implication list (read as an affine bound in its binary, -1 none) or else from lb/ub; the
// constants move to the right-hand side. Repeated binaries are added up, coefficients below
// 1e-13 in magnitude dropped, binaries fixed within 1e-10 moved to the right-hand side.
// Returns false when a column has no finite bound to take (no rewrite); otherwise the row is in
// outind/outval <= *outrhs (possibly empty). vblo/vbup may be null. *units grows by the work.
bool cutvbsubst(const mipsearch *search, const char *types, const double *lb, const double *ub,
                double rhs, double dir, const int32_t *vblo, const int32_t *vbup, int32_t len,
                const int32_t *ind, const double *val, cutsubstscratch &scratch,
                std::vector<int32_t> *outind, std::vector<double> *outval, double *outrhs,
                double *units);

}  // namespace zelvon
