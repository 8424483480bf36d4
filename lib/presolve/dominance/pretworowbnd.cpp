// The two-row bound: the least and the largest value of one linear form over a box cut by one
// less-or-equal constraint (a continuous knapsack), solved greedily. Columns whose objective and
// constraint coefficients pull the same way sit at one bound; the others give up constraint room
// at the price of their ratio, cheapest first, the last one partly. The cut-off ratio is found
// by randomised selection instead of a full sort.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/core.h"
#include "presolve/dominance/predominance.h"
#include "runtime/numeric.h"

namespace zelvon {

namespace {

constexpr double NOBOUND = 1e100;

// The least value of sum a_k x_k over l <= x <= u with sum b_k x_k <= beta; +NOBOUND when the
// constraint cannot be met, -NOBOUND when the least value is unbounded. ratio and room are
// scratch of length at least n (room grows from the back of the second array).
double leastvalue(double beta, double inf, prewmodel *w, int32_t n, const double *a,
                  const double *b, const int32_t *cols, const double *lb, const double *ub,
                  double sign, double *ratio, double *room, uint64_t *rng) {
  double value = 0.0;
  double used = 0.0;  // constraint activity at the starting point
  bool freeroom = false;
  int32_t m = 0;
  int64_t units = 0;
  for (int32_t k = 0; k < n; ++k) {
    units += 7;
    const int32_t j = cols[k];
    const double ak = sign * a[k];
    const double bk = b[k];
    const double l = lb[j];
    const double u = ub[j];
    // The bound that keeps the objective least; with no objective the one that keeps the
    // constraint least.
    const bool atlower = ak > 0 || (ak == 0 && bk >= 0);
    const double start = atlower ? l : u;
    if (start <= -inf || start >= inf) {
      if (ak != 0) return -NOBOUND;
      // A cost-free column that can take any room: the constraint binds nothing.
      freeroom = true;
      continue;
    }
    value += ak * start;
    used += bk * start;
    // Moving away from the start: the objective rises by |ak| per unit while the constraint
    // loses |bk| per unit when the two coefficients pull against each other.
    const bool gives = atlower ? bk < 0 : bk > 0;
    if (!gives || bk == 0) continue;
    const double range = u - l;
    ratio[m] = std::fabs(ak) / std::fabs(bk);
    room[m] = range >= inf ? NOBOUND : range * std::fabs(bk);
    ++m;
  }
  prework(w, static_cast<double>(units));
  double excess = used - beta;
  if (freeroom || !(excess > 1e-10)) return value;
  // Spend the excess on the cheapest ratios: select by random pivots on [lo, hi).
  int32_t lo = 0;
  int32_t hi = m;
  int64_t examined = 0;
  while (lo < hi && excess > 1e-10) {
    const int32_t p = lo + std::min(hi - lo - 1, static_cast<int32_t>(rngdbl(rng) * (hi - lo)));
    const double pivot = ratio[p];
    // Three-way partition: below the pivot, equal, above.
    int32_t lt = lo;
    int32_t gt = hi;
    int32_t q = lo;
    while (q < gt) {
      ++examined;
      if (ratio[q] < pivot) {
        std::swap(ratio[q], ratio[lt]);
        std::swap(room[q], room[lt]);
        ++lt;
        ++q;
      } else if (ratio[q] > pivot) {
        --gt;
        std::swap(ratio[q], ratio[gt]);
        std::swap(room[q], room[gt]);
      } else {
        ++q;
      }
    }
    double below = 0.0;
    for (int32_t t = lo; t < lt; ++t) below += room[t];
    if (below >= excess) {
      hi = lt;
      continue;
    }
    // Everything below the pivot is spent in full, then the pivot's group.
    for (int32_t t = lo; t < lt; ++t) value += ratio[t] * room[t];
    excess -= below;
    double equal = 0.0;
    for (int32_t t = lt; t < gt; ++t) equal += room[t];
    if (equal >= excess) {
      value += pivot * excess;
      excess = 0.0;
      break;
    }
    value += pivot * equal;
    excess -= equal;
    lo = gt;
  }
  prework(w, 2.0 * static_cast<double>(examined));
  // Room ran out before the constraint was met: no point of the box satisfies it.
  if (excess > 1e-10) return NOBOUND;
  return value;
}

}  // namespace

void pretworowbnd(double beta, double inf, prewmodel *w, int32_t n, const double *a,
                  const double *b, const int32_t *cols, const double *lb, const double *ub,
                  double *s1, double *s2, int32_t len, double *maxv, double *minv) {
  (void)len;
  uint64_t rng = static_cast<uint64_t>(static_cast<int64_t>(w->env->par[P_Seed].i)) + 19800702u;
  const double least = leastvalue(beta, inf, w, n, a, b, cols, lb, ub, 1.0, s1, s2, &rng);
  const double most = leastvalue(beta, inf, w, n, a, b, cols, lb, ub, -1.0, s1, s2, &rng);
  *minv = least >= NOBOUND ? NOBOUND : least;
  *maxv = most >= NOBOUND ? -NOBOUND : -most;
}

}  // namespace zelvon
