// Readers and writers of the pseudo-Boolean format and the auxiliary files (solutions, bases,
// priorities, hints, attributes, JSON, scaling, norms, summaries). Least version: none is built
// yet, so each refuses with 10024. MIP start files are read and written by the MIP area
// (mip/solutions).
#pragma once

#include "env/envrec.h"
#include "model/mdlrec.h"

namespace zelvon {

ZLVmodel *opbread(ZLVenv *env, const char *path);
int opbwrite(ZLVmodel *model, const char *filename, int *opened);

int auxreadbas(ZLVmodel *model, const char *filename);
int auxreadprio(ZLVmodel *model, const char *filename);
int auxreadhints(ZLVmodel *model, const char *filename);
int auxreadattr(ZLVmodel *model, const char *filename);
int auxreadscale(ZLVmodel *model, const char *filename, int flag, const char *text);
int auxreadnorms(ZLVmodel *model, const char *filename, int flag, const char *text);

int auxwritesol(ZLVmodel *model, const char *filename, int solnumber, int *opened);
int auxwritebas(ZLVmodel *model, const char *filename, int *opened);
int auxwriteprio(ZLVmodel *model, const char *filename, int *opened);
int auxwritesummary(ZLVmodel *model, const char *filename, int *opened);
int auxwritehints(ZLVmodel *model, const char *filename, int *opened);
int auxwriteattr(ZLVmodel *model, const char *filename, int *opened);
int jsonwritefile(ZLVmodel *model, const char *filename, int *opened);
int auxwritescale(ZLVmodel *model, const char *filename, int *opened);
int auxwritenorms(ZLVmodel *model, const char *filename, int *opened);

}  // namespace zelvon
