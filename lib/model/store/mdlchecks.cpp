// Value and structure checks of the building and loading functions.
#include "model/store/mdlchecks.h"

#include <cmath>

#include "runtime/errors.h"

namespace zelvon {

namespace {

// Serves both the 32-bit and the 64-bit entry point: each start is widened to int64_t before it is
// compared. With nnz 5, the starts 0, 3, 2 fail at element 2 because 2 is below 3, and 0, 3, 6
// fail there because 6 is above 5.
template <typename T>
int checkstarts(ZLVenv *env, int count, const T *starts, int64_t nnz) {
  if (starts == nullptr) return 0;
  // Beginning at 0 lets the decreasing test reject a negative first start too. Equal neighbours
  // pass, so empty rows or columns are allowed.
  int64_t previous = 0;
  for (int i = 0; i < count; ++i) {
    int64_t s = starts[i];
    // A negative nnz switches off the upper limit only; the order is still checked.
    if (s < previous || (nnz >= 0 && s > nnz)) {
      seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 0,
               "Element %d of a start array is negative, decreasing or past the nonzero count.", i);
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
    previous = s;
  }
  return 0;
}

}  // namespace

int mdlchknan(ZLVenv *env, int count, const double *values) {
  if (values == nullptr) return 0;
  for (int i = 0; i < count; ++i) {
    // Infinite values pass here; mdlchknaninf is the stricter check.
    if (std::isnan(values[i])) {
      seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 0, "Element %d of a double array is Nan.", i);
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
  }
  return 0;
}

int mdlchknaninf(ZLVenv *env, int count, const double *values) {
  if (values == nullptr) return 0;
  for (int i = 0; i < count; ++i) {
    // isfinite is false for NaN and for both infinities, so one test covers all three.
    if (!std::isfinite(values[i])) {
      seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 0, "Element %d of a double array is Nan or Inf.",
               i);
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
  }
  return 0;
}

// Same test as mdlchknaninf with a 64-bit counter, for arrays whose length may not fit an int.
int mdlchknaninf64(ZLVenv *env, int64_t count, const double *values) {
  if (values == nullptr) return 0;
  for (int64_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) {
      seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 0, "Element %lu of a double array is Nan or Inf.",
               static_cast<unsigned long>(i));
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
  }
  return 0;
}

int mdlchknanval(ZLVenv *env, double value) {
  if (!std::isnan(value)) return 0;
  seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 0, "Double value is Nan.");
  return ZLV_ERROR_INVALID_ARGUMENT;
}

int mdlchknaninfval(ZLVenv *env, double value) {
  if (std::isfinite(value)) return 0;
  seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 0, "Double value is Nan or Inf.");
  return ZLV_ERROR_INVALID_ARGUMENT;
}

int mdlchkstarts(ZLVenv *env, int count, const int32_t *starts, int64_t nnz) {
  return checkstarts(env, count, starts, nnz);
}

int mdlchkstarts64(ZLVenv *env, int count, const int64_t *starts, int64_t nnz) {
  return checkstarts(env, count, starts, nnz);
}

}  // namespace zelvon
