// Value and structure checks of the building and loading functions. Each returns 0 or 10003 and
// writes its message into the environment's error buffer only when no message stands there.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

// "Element %d of a double array is Nan."; a NULL array or a count of 0 passes.
int mdlchknan(ZLVenv *env, int count, const double *values);
// "Element %d of a double array is Nan or Inf."
int mdlchknaninf(ZLVenv *env, int count, const double *values);
// "Element %lu of a double array is Nan or Inf."
int mdlchknaninf64(ZLVenv *env, int64_t count, const double *values);
// "Double value is Nan." and "Double value is Nan or Inf."
int mdlchknanval(ZLVenv *env, double value);
int mdlchknaninfval(ZLVenv *env, double value);

// Start arrays of sparse input: every start must be >= 0, no start may be below the one before
// it, and none may exceed nnz (pass -1 when the caller gives no nonzero count). The first bad
// element gives 10003 with "Element %d of a start array is negative, decreasing or past the
// nonzero count.". Runs before anything is read through the starts.
int mdlchkstarts(ZLVenv *env, int count, const int32_t *starts, int64_t nnz);
int mdlchkstarts64(ZLVenv *env, int count, const int64_t *starts, int64_t nnz);

}  // namespace zelvon
