// Attribute values given per object by name, as attribute and hint files list them: each loader
// resolves the names by the attribute's object kind, logs and skips unknown names and malformed
// values, and writes the remaining pairs in one list write. The loaders of per-object settings
// first clear the earlier values of that setting, so that the list replaces them as a whole.
//
// A list is n pairs: names and values are buffers of n consecutive NUL-terminated strings.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

// The index of the object of kind (variables, linear, quadratic and nonlinear constraints by
// name; SOS and general constraints by their decimal number) into *index, -1 for an unknown
// name; 10003 for a number that is not a decimal integer. Other kinds leave *index as it was.
int attrnametoindex(ZLVmodel *model, int32_t kind, const char *name, int *index);

// Integer, double and string attributes; 0 or the first error code met.
int attrfileint(ZLVmodel *model, const char *attr, int32_t kind, int n, char *names, char *values);
int attrfiledbl(ZLVmodel *model, const char *attr, int32_t kind, int n, char *names, char *values);
int attrfilestr(ZLVmodel *model, const char *attr, int32_t kind, int n, char *names, char *values);

}  // namespace zelvon
