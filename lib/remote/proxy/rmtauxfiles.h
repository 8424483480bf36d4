// Files read onto a model held by a remote server: the attribute values a file gives by element
// names (routines 83 to 85) and the records of a basis file (routine 38) are collected here and
// set on the server, which resolves the names against its model.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

// Kinds of the basis records sent with routine 38, in the order of a basis file's keywords.
enum : int32_t {
  RMT_BAS_BS = 0,  // the variable is basic
  RMT_BAS_UL = 1,  // the variable is at its upper bound
  RMT_BAS_XL = 2,  // the variable is basic, the constraint at its lower end
  RMT_BAS_XU = 3,  // the variable is basic, the constraint at its upper end
};

// Sends n (name, value text) pairs of one attribute; routine is 83 (integer values), 84
// (double values) or 85 (tags). names and values hold n consecutive NUL-terminated strings.
int rmtattrfile(ZLVmodel *model, int32_t routine, const char *attr, int32_t kind, int n,
                const char *names, const char *values);

// Sends n basis records: kinds[k] with variable name k of varnames and, for the XL and XU
// records in their order, the constraint names of rownames (nrows of them). Both name blocks
// hold consecutive NUL-terminated strings.
int rmtbasisfile(ZLVmodel *model, int n, const int32_t *kinds, const char *varnames,
                 int64_t varbytes, int nrows, const char *rownames, int64_t rowbytes);

}  // namespace zelvon
