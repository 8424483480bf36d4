// Merging of sparse (index, value) pairs and (row, column, value) triples: equal positions are
// summed, and sums that vanish or cancel down to rounding noise are dropped.
#pragma once

#include <cstdint>

namespace zelvon {

// Sorts the count pairs by index, sums the values of equal indices and drops a sum whose
// magnitude is not above tol, or (unless tol <= 0 or keep is set) not above 5 * 2^-51 times the
// largest magnitude among the values and partial sums merged into it. The kept pairs are
// compacted to the front; *count becomes their number, *dropped (when given) the number
// removed, which is also returned. A NaN sum is removed; a count of 0 or less changes nothing.
int statcleanpairs(int32_t *count, int32_t *ind, double *val, int32_t *dropped, int keep,
                    double tol);

// Sorts the triples by row and cleans the (column, value) pairs of each row as above (keep 0),
// leaving the kept triples in (row, column) order at the front.
void statcleantriples(int32_t *count, int32_t *row, int32_t *col, double *val, int32_t *dropped,
                      double tol);

}  // namespace zelvon
