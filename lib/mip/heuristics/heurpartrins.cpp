// The partition neighbourhood: fixes whole partitions at the reference point's values, partition
// 0 first and the others in a drawn order, and completes the rest with the fix-and-propagate
// trial.
#include "mip/heuristics/heurpartrins.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Models with fewer columns are left to the other neighbourhoods.
constexpr int32_t MINCOLS = 30;

}  // namespace

// Entry 0 keeps its initial 0 and neither branch touches it, so partition 0 comes first and each
// of 1..E follows exactly once.
std::vector<int32_t> heurpartorder(int32_t E, uint64_t *rng) {
  std::vector<int32_t> order(static_cast<size_t>(E) + 1, 0);
  if (rngint(rng) % 10 != 0) {
    for (int32_t k = 1; k <= E; ++k) order[k] = k;
    for (int32_t j = E; j >= 1; --j) std::swap(order[j], order[1 + rngint(rng) % j]);
    return order;
  }
  const int32_t s = rngint(rng) % E + 1;
  size_t at = 1;
  order[at++] = s;
  // With E = 5 and s = 2 the order becomes 0, 2, 3, 1, 4, 5: a side that has left 1..E stops
  // contributing, and E - 1 steps reach the far end from any s.
  for (int32_t d = 1; d <= E - 1; ++d) {
    if (s + d <= E) order[at++] = s + d;
    if (s - d >= 1) order[at++] = s - d;
  }
  return order;
}

std::vector<char> heurpartmarks(const std::vector<int32_t> &order,
                                const std::vector<int32_t> &counts, double nphi) {
  const int32_t E = static_cast<int32_t>(order.size()) - 1;
  std::vector<char> mark(order.size(), 0);
  if (E < 3 || !(nphi > 0.0)) return mark;
  int32_t marked = 0;
  double sum = 0.0;
  for (const int32_t part : order) {
    mark[part] = 1;
    // The cap is tested before the count is added, so at least three of the E + 1 partitions stay
    // free even when the target is not reached. With E = 6, ten columns in each partition and nphi
    // = 25, the sums run 10, 20, 30 and three partitions are marked.
    if (++marked == E - 2) break;
    sum += counts[part];
    if (!(sum < nphi)) break;
  }
  return mark;
}

int heurpartrins(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, workctr *work,
                 double budget) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const double *ref = mipincumbentx(s);
  if (ref == nullptr) mipguideget(s, worker, &ref, nullptr, nullptr);
  if (ref == nullptr || n < MINCOLS || s->partition == nullptr) return 0;
  int32_t E = 0;
  for (int32_t j = 0; j < n; ++j) E = std::max(E, s->partition[j]);
  if (E == 0) return 0;
  const double phi = mipheurstats(s).rinsfrac;
  const double nphi = n * phi;
  try {
    std::vector<int32_t> counts(static_cast<size_t>(E) + 1, 0);
    for (int32_t j = 0; j < n; ++j) {
      // Columns with a negative partition number are counted nowhere and never enter cols, so the
      // trial is not told to fix them.
      if (s->partition[j] >= 0) ++counts[s->partition[j]];
    }
    // Partition 0 comes first in the order and already meets the target alone, so no choice of
    // partitions is left to try.
    if (counts[0] >= nphi) return 0;
    const std::vector<int32_t> order = heurpartorder(E, rng);
    const std::vector<char> mark = heurpartmarks(order, counts, nphi);
    std::vector<int32_t> cols;
    for (int32_t j = 0; j < n; ++j) {
      if (s->partition[j] >= 0 && mark[s->partition[j]] != 0) cols.push_back(j);
    }
    // The shuffle comes before the values are computed, because vals[k] must belong to cols[k].
    for (size_t k = cols.size(); k >= 1; --k) {
      std::swap(cols[k - 1], cols[static_cast<size_t>(rngint(rng)) % k]);
    }
    const double *lb = mipcurlb(s), *ub = mipcurub(s);
    std::vector<double> vals(cols.size());
    for (size_t k = 0; k < cols.size(); ++k) {
      const int32_t j = cols[k];
      double v = ref[j];
      // The reference may lie slightly off an integer or outside the current bounds: 2.9999999
      // becomes 3, and with an upper bound of 2 it then becomes 2.
      if (mipisint(p, j)) v = std::floor(v + 0.5);
      v = std::max(v, lb[j]);
      v = std::min(v, ub[j]);
      vals[k] = v;
    }
    double obj = MIP_INF, nodes = -1.0;
    int status = 0;
    const int rc =
        heurfixprop(HEUR_PARTITION, node, worker, static_cast<int32_t>(cols.size()), cols.data(),
                    nullptr, phi, budget, vals.data(), 0, 0, 0, &obj, &status, &nodes, work);
    if (objout != nullptr) *objout = obj;
    return rc;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
