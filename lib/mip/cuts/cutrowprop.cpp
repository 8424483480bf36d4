// Bounds from one row over the search's global bounds. The row s * (sum a_j x_j) <= s * rhs
// bounds each column by the row's least activity over the others; with exactly one unbounded
// term only that term's column can be bounded.
//
// While the search runs nodes in parallel the global domain is not written: the bounds (and a
// row that no point meets) found for a node other than the root wait in that node's pending
// record until its flush; without such a node nothing is derived. The rows the flush itself
// files (its cuts) are propagated as outside the parallel phase.
#include <cmath>

#include "env/params/params.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

int cutrowpropagate(mipsearch *search, mipnode *node, int32_t count, const int32_t *ind,
                    const double *val, int32_t *changes, double rhs, double s, workctr *work) {
  if (changes != nullptr) *changes = 0;
  mipsearch *main = search->main != nullptr ? search->main : search;
  ZLVenv *env = mipenv(main);
  if (env->par[P_ZELV_PAR_MIPBDSTRENGTH].i == 0 || main->domain == nullptr) return 0;
  if (mipdominfeas(main) != 0) return 0;
  // Workers of the parallel tree do not change the global domain: what they find waits in the
  // node's pending record. The thread that flushes a record holds the search meanwhile.
  const bool deferred = mipinparallel(main) != 0 && nodeflushactive() == 0;
  if (deferred && (node == nullptr || node->data == nullptr || node == main->root)) return 0;
  nodepending **pendP = deferred ? &node->data->pend : nullptr;
  const double ft = env->par[P_FeasibilityTol].d;
  const double it = env->par[P_IntFeasTol].d;
  const double *lb = mipcurlb(main);
  const double *ub = mipcurub(main);
  const char *types = main->prob.vtype;
  int32_t m = 0;
  const double A = actfinitecount(count, ind, val, lb, ub, &m, s, work);
  if (m >= 2) return 0;
  const double r = s * rhs;
  if (m == 0 && A > r + 1000.0 * ft) {
    if (!deferred) {
      main->domain->dom->infeasible = 1;
      return 0;
    }
    const int rc = mipaddinfeas(main, pendP);
    if (rc != 0) return rc;
  }
  double sigma = r - A;
  if (sigma > 1e12) sigma *= 1.0000000000000002;
  int32_t applied = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = ind[k];
    const double c = s * val[k];
    // Read the bounds afresh: an earlier change of this loop may have moved them.
    const double l = mipcurlb(main)[j];
    const double u = mipcurub(main)[j];
    double range;
    if (m == 1) {
      const bool infinite = c > 0 ? l <= -ACT_INFBOUND : u >= ACT_INFBOUND;
      if (!infinite) continue;
      range = 1e100;
    } else {
      range = u - l;
    }
    if (!(std::fabs(c) * range - sigma > 100.0 * ft * std::max(std::fabs(c), 0.01))) continue;
    if (c > 100.0 * ft) {
      double v = sigma / c + (m == 0 ? l : 0.0);
      if (!(v < u - 1e-6 && v < 1e10)) continue;
      if (types[j] != 'C') {
        v = std::floor(v + it);
        if (!(v < u)) continue;
      }
      const int rc = deferred ? mipaddbdchg(main, pendP, j, '<', work, v)
                              : mipchgbound(main, j, '<', work, v);
      if (rc != 0) return rc;
      if (!deferred) ++applied;
    } else if (c < -100.0 * ft) {
      double v = sigma / c + (m == 0 ? u : 0.0);
      if (!(v > l + 1e-6 && v > -1e10)) continue;
      if (types[j] != 'C') {
        v = std::ceil(v - it);
        if (!(v > l)) continue;
      }
      const int rc = deferred ? mipaddbdchg(main, pendP, j, '>', work, v)
                              : mipchgbound(main, j, '>', work, v);
      if (rc != 0) return rc;
      if (!deferred) ++applied;
    }
    if (mipdominfeas(main) != 0) break;
  }
  if (applied > 0) {
    const int rc = mippropagate(main, work);
    if (rc != 0) return rc;
  }
  if (changes != nullptr) *changes = applied;
  return 0;
}

}  // namespace zelvon
