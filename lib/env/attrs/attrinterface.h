// The cores of the attribute interface: the common checks and the scalar and array reads and
// writes that the exported attribute functions are thin forms of.
#pragma once

#include "env/attrs/attrtable.h"

namespace zelvon {

inline constexpr int ATTR_SCALARACCESS = 0;
inline constexpr int ATTR_ARRAYACCESS = 1;

// The number of objects of a kind; -1 for the model kind and any kind outside the table.
int32_t attrkindcount(ZLVmodel *model, int32_t kind);

// Model check, name lookup, type, scalar-versus-array access and settable checks; the binding
// is handed out once the name is known (also when a later check fails).
int attrcheck(ZLVmodel *model, const char *name, int type, int access, int writing,
              attrbinding **out);
// Element range (index list or start and length) against the object count of the attribute's
// kind and, with needsource, a place the values come from or go to.
int attrrangecheck(ZLVmodel *model, attrbinding *binding, int writing, int needsource, int start,
                   int length, const int *list);

int attrgetscalar(ZLVmodel *model, const char *name, int type, void *out);
int attrgetarray(ZLVmodel *model, const char *name, int type, int start, int length,
                 const int *list, void *values);
int attrsetarray(ZLVmodel *model, const char *name, int type, int start, int length,
                 const int *list, const void *values);

}  // namespace zelvon
