/*
 * Carries points and linear rows across with column indices unchanged: a point is copied as a
 * block, a row is filtered entry by entry.
 */
#include "presolve/precrush.h"

#include <cmath>
#include <cstring>

namespace zelvon {

namespace {

// Coefficients below this magnitude are dropped from a crushed row.
constexpr double PRE_CRUSHDROP = 1e-10;

}  // namespace

int precrushsol(ZLVenv *, const pretrans *trans, const double *solution, double *out, int,
                workctr *) {
  if (trans->numvars > 0) {
    std::memcpy(out, solution, static_cast<size_t>(trans->numvars) * sizeof(double));
  }
  return 0;
}

int precrushrow(ZLVenv *, const pretrans *, int len, const int *ind, const double *val,
                int *outlenP, double *, int *outind, double *outval) {
  int kept = 0;
  for (int k = 0; k < len; ++k) {
    // Kept entries close up in their old order: values 2, 1e-12, 3 come out as 2, 3 with length 2.
    if (std::fabs(val[k]) < PRE_CRUSHDROP) continue;
    outind[kept] = ind[k];
    outval[kept] = val[k];
    ++kept;
  }
  *outlenP = kept;
  return 0;
}

}  // namespace zelvon
