// The body of a solution file: the header lines and one "name value" line per variable. Used by
// the solution-file writer and by the intermediate solution files of the SolFiles parameter.
#pragma once

#include "io/fileout.h"
#include "model/mdlrec.h"

namespace zelvon {

// "# Solution for model %s" (when the model has a name), "# Objective value = %s" (unless the
// objective is 1e101), then one line per variable; with ZELV_PAR_SPARSESOLFILE 1 variables at
// 0 are left out. 0, or 10013 when a write failed.
int auxwritesolbody(ZLVmodel *model, const double *x, fileout *out, double objval);

}  // namespace zelvon
