// Ordered accurate summation.
#include "model/stats/statsum.h"

#include "runtime/sort.h"

namespace zelvon {

// Sums terms of mixed sign with little rounding loss by sorting them and walking outward from zero
// in both directions at once.
long double statsumordered(int64_t n, long double *terms) {
  if (n <= 0) return 0.0L;
  if (n == 1) return terms[0];
  if (n == 2) return terms[0] + terms[1];
  sortldblasc(n, terms);
  int64_t p = 0;
  while (p < n && terms[p] < 0.0L) ++p;
  int64_t i = p - 1;  // next negative, nearest zero first
  int64_t k = p;      // next non-negative, smallest first
  double sum = 0.0;
  // For -5, -1, 2, 4 the order taken is -1, 2, 4, -5 with partial sums -1, 1, 5, 0; when one side
  // runs out, the other is drained.
  while (i >= 0 || k < n) {
    long double t;
    if (i < 0) {
      t = terms[k++];
    } else if (k >= n) {
      t = terms[i--];
    } else if (terms[k] >= -terms[i]) {
      t = terms[i--];
    } else {
      t = terms[k++];
    }
    sum = static_cast<double>(t + static_cast<long double>(sum));
  }
  return sum;
}

}  // namespace zelvon
