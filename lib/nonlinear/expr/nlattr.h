// Per-constraint attributes of nonlinear constraints: right-hand sides, senses, names, tags and
// IIS forcing flags, by range or list. Least version: the nonlinear store holds no constraints
// yet, so the readers have nothing to read (10005) and the setters answer 10029, as for every
// model without nonlinear constraints.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

int nlgetrhs(ZLVmodel *model, int start, int length, const int *list, double *values);
int nlgetsense(ZLVmodel *model, int start, int length, const int *list, char *values);
int nlgetname(ZLVmodel *model, int start, int length, const int *list, char **values);
int nlgettag(ZLVmodel *model, int start, int length, const int *list, char **values);
int nlgetiisforce(ZLVmodel *model, int start, int length, const int *list, int32_t *values);

int nlsetrhs(ZLVmodel *model, int start, int length, const int *list, const double *values);
int nlsetsense(ZLVmodel *model, int start, int length, const int *list, const char *values);
int nlsetname(ZLVmodel *model, int start, int length, const int *list, const char *const *names);
int nlsettag(ZLVmodel *model, int start, int length, const int *list, const char *const *tags);
int nlsetiisforce(ZLVmodel *model, int start, int length, const int *list, const int32_t *values);

}  // namespace zelvon
