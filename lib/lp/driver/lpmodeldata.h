// The model data in the caller's form: bounds, objective, right-hand sides and tags read back
// from the internal form (minimisation, negated '>' rows, normalised infinite bounds, negated
// columns and scaling undone). Each reads by range (start, length) or by index list; a negative
// length means every object of the kind. 0 or an error code.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

int lpgetlb(ZLVmodel *model, int start, int length, const int *list, double *values);
int lpgetub(ZLVmodel *model, int start, int length, const int *list, double *values);
int lpgetobj(ZLVmodel *model, int start, int length, const int *list, double *values);
int lpgetrhs(ZLVmodel *model, int start, int length, const int *list, double *values);
// The stored tags; every value is NULL when the model has no tags of the kind.
int lpgetvtag(ZLVmodel *model, int start, int length, const int *list, char **values);
int lpgetctag(ZLVmodel *model, int start, int length, const int *list, char **values);
int lpgetqctag(ZLVmodel *model, int start, int length, const int *list, char **values);

// Infeasibility that the caller's data shows before any solve: a column whose lower bound lies
// above its upper bound (unless InfUnbdInfo asks for the simplex's certificate), or a row whose
// right-hand side is infinite on the side the row binds ('<' at minus infinity, '>' at plus
// infinity, '=' at either). Logs a warning naming the first such column or row with the
// caller's name and values and returns ZLV_INFEASIBLE; else 0.
int lpinputstatus(ZLVmodel *model);

}  // namespace zelvon
