/*
 * Answers every row with an empty cut: entry count 0, right-hand side 0, return code 0.
 */
#include "mip/cuts/sepcoveragg.h"

namespace zelvon {

// outidx and outval are left unwritten, so a caller must test *outcount before reading them.
int sepcoveragg(const mipsearch *, int32_t, const char *, const double *, const double *,
                const double *, const double *, double, double, const int32_t *, const int32_t *,
                int32_t, const int32_t *, const double *, sepcoveraggscratch &, int32_t *outcount,
                double *outrhs, int32_t *, double *, workctr *) {
  *outcount = 0;
  *outrhs = 0.0;
  return 0;
}

}  // namespace zelvon
