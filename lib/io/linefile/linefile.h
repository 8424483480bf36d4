// Line-oriented result and setting files: solutions (.sol), result summaries (.sum), MIP hints
// (.hnt), branch priorities (.ord) and attribute files (.attr). Readers check a whole file
// before they apply it; writers replace a file only when the write succeeded.
#pragma once

#include "io/core/fileout.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// Solution files. solnumber 0 writes X and ObjVal, another number the pool solution.
int auxwritesol(ZLVmodel *model, const char *path, int solnumber, int *opened);
int auxwritesolvals(ZLVmodel *model, fileout *out, int solnumber);
// "# Solution for model %s" (when the model has a name), "# Objective value = %s" (unless the
// objective is 1e101), then one line per variable; with ZELV_PAR_SPARSESOLFILE 1 variables at
// 0 are left out. 0, or 10013 when a write failed. Also writes the SolFiles files.
int auxwritesolbody(ZLVmodel *model, const double *x, fileout *out, double objval);

int auxwritesummary(ZLVmodel *model, const char *path, int *opened);

int auxreadhints(ZLVmodel *model, const char *path);
int auxwritehints(ZLVmodel *model, const char *path, int *opened);
int auxwritehintsbody(ZLVmodel *model, fileout *out);

int auxreadprio(ZLVmodel *model, const char *path);
int auxwriteprio(ZLVmodel *model, const char *path, int *opened);
int auxwritepriobody(ZLVmodel *model, fileout *out);

int auxreadattr(ZLVmodel *model, const char *path);
int auxwriteattr(ZLVmodel *model, const char *path, int *opened);

}  // namespace zelvon
