// Merging of sparse pairs and triples.
#include "model/store/cleanpairs.h"

#include <algorithm>
#include <cmath>

#include "runtime/sort.h"

namespace zelvon {

namespace {

// A sum this small relative to the terms that produced it is cancellation noise.
constexpr double CANCEL_RATIO = 5.0 * 0x1p-51;

}  // namespace

int statcleanpairs(int32_t *count, int32_t *ind, double *val, int32_t *dropped, int keep,
                   double tol) {
  const int32_t n = *count;
  if (n <= 0) {
    if (dropped != nullptr) *dropped = 0;
    return 0;
  }
  sortintascd(n, ind, val);
  // The relative test needs a positive tol and keep 0. For example, 1e6 and -1e6 + 1e-9 sum to
  // about 1e-9, which passes a tol of 1e-13 but lies below 2.2e-15 * 1e6 = 2.2e-9, so it is
  // dropped.
  const bool relative = tol > 0.0 && keep == 0;
  int32_t kept = 0;
  int32_t i = 0;
  while (i < n) {
    const int32_t index = ind[i];
    double sum = val[i];
    double largest = std::fabs(sum);
    int32_t j = i + 1;
    for (; j < n && ind[j] == index; ++j) {
      sum += val[j];
      // Partial sums count as well, because a large intermediate total loses low digits even when
      // the single values are small.
      largest = std::max({largest, std::fabs(val[j]), std::fabs(sum)});
    }
    const double mag = std::fabs(sum);
    // Written as a test for keeping, so that a NaN sum is removed.
    const bool stays = mag > tol && (!relative || mag > CANCEL_RATIO * largest);
    if (stays) {
      // kept never passes i, so this write cannot destroy a pair that is still to be read.
      ind[kept] = index;
      val[kept] = sum;
      ++kept;
    }
    i = j;
  }
  const int32_t removed = n - kept;
  if (dropped != nullptr) *dropped = removed;
  *count = kept;
  return removed;
}

void statcleantriples(int32_t *count, int32_t *row, int32_t *col, double *val, int32_t *dropped,
                      double tol) {
  const int32_t n = *count;
  if (n <= 0) {
    if (dropped != nullptr) *dropped = 0;
    return;
  }
  // Only the grouping by row matters here; the column order within a row comes from
  // statcleanpairs.
  sortintascid(n, row, col, val);
  int32_t kept = 0;
  int32_t i = 0;
  while (i < n) {
    const int32_t r = row[i];
    int32_t j = i;
    while (j < n && row[j] == r) ++j;
    int32_t len = j - i;
    statcleanpairs(&len, col + i, val + i, nullptr, 0, tol);
    // The cleaned pairs move down to kept, which is at most i, so the ascending copy reads each
    // slot before it can be overwritten.
    for (int32_t k = 0; k < len; ++k) {
      row[kept + k] = r;
      col[kept + k] = col[i + k];
      val[kept + k] = val[i + k];
    }
    kept += len;
    i = j;
  }
  if (dropped != nullptr) *dropped = n - kept;
  *count = kept;
}

}  // namespace zelvon
