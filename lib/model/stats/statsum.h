// Accurate summation of extended-precision terms in order of increasing magnitude.
#pragma once

#include <cstdint>

namespace zelvon {

// The sum of the n terms (80-bit values in 16-byte slots), reordered in place: up to two terms
// are added directly in extended precision; more are sorted and added smallest magnitude first,
// drawing from the negatives and the non-negatives alike (a negative first on equal magnitude),
// each partial sum rounded to double.
long double statsumordered(int64_t n, long double *terms);

}  // namespace zelvon
