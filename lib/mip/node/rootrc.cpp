// Root reduced-cost bounds.
#include "mip/node/rootrc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

int miprootrcsave(mipsearch *s, const mipnode *root, const double *lb, const double *ub,
                  workctr *work) {
  mipsearch *main = s->main;
  const mipnodedata *d = root->data;
  const nodelpinfo *info = d->lp;
  if (info == nullptr || info->rc == nullptr || info->x == nullptr) return 0;
  ZLVenv *env = mipenv(main);
  const int32_t n = main->prob.n;
  const size_t len = static_cast<size_t>(std::max(n, 1));
  if (main->rootrc == nullptr) {
    main->rootrc = static_cast<double *>(envmalloc(env, sizeof(double) * 4 * len));
    if (main->rootrc == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  double *rc = main->rootrc;
  double *x = rc + len;
  double *l = x + len;
  double *u = l + len;
  if (n > 0) {
    std::memcpy(rc, info->rc, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(x, info->x, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(l, lb, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(u, ub, sizeof(double) * static_cast<size_t>(n));
  }
  // The root's value as far as its duals prove it: the bounds cut later by the reduced costs
  // hold only below a proven value. Without one (-1e100) nothing is cut.
  main->rootrcz = nodelpprovenval(root, lb, ub, work);
  main->rootrccutoff = MIP_INF;
  if (work != nullptr) workadd(work, 4.0 * n * work->rate);
  return miprootrcfix(main, work);
}

int miprootrcfix(mipsearch *s, workctr *work) {
  mipsearch *main = s->main;
  // Pool search keeps solutions that are not better than the incumbent.
  if (main->rootrc == nullptr || main->poolsearchmode >= 2 || main->domain == nullptr ||
      mipenv(main)->par[P_ZELV_PAR_RCFIX].i == 0) {
    return 0;
  }
  const double cutoff = mipcutoffval(main);
  if (!(cutoff < MIP_INF) || !(cutoff < main->rootrccutoff)) return 0;
  main->rootrccutoff = cutoff;
  if (main->rootrcz <= -MIP_INF) return 0;
  const double gap = cutoff - main->rootrcz;
  // At or below the root's LP value the queue pruning ends the tree.
  if (!(gap > 0) || mipdominfeas(main)) return 0;
  const int32_t n = main->prob.n;
  const size_t len = static_cast<size_t>(std::max(n, 1));
  const double *rc = main->rootrc;
  const double *x = rc + len;
  const double *l = x + len;
  const double *u = l + len;
  const mipprob &p = main->prob;
  const double tol = main->feastol;
  propdomain *dom = main->domain->dom;
  int32_t changed = 0;
  for (int32_t j = 0; j < n && dom->infeasible == 0; ++j) {
    if (p.vtype[j] == 'C') continue;
    const double lo = dom->lb[j];
    const double up = dom->ub[j];
    if (lo == up) continue;
    const double r = rc[j];
    // The LP value of any point with this column moved by t from the root's bound is at least
    // the root's LP value plus |r| t.
    if (r > tol && x[j] <= l[j] + tol && !mipinflb(l[j]) && !mipinfub(up)) {
      const double reach = std::floor(l[j] + gap / r + main->inttol);
      if (reach < up) {
        propchgbound(dom, j, '<', reach, work);
        ++changed;
      }
    } else if (r < -tol && x[j] >= u[j] - tol && !mipinfub(u[j]) && !mipinflb(lo)) {
      const double reach = std::ceil(u[j] + gap / r - main->inttol);
      if (reach > lo) {
        propchgbound(dom, j, '>', reach, work);
        ++changed;
      }
    }
  }
  if (work != nullptr) workadd(work, 6.0 * n * work->rate);
  if (changed > 0) return mippropagate(main, work);
  return 0;
}

void miprootrcfree(ZLVenv *env, mipsearch *s) {
  envfree(env, s->rootrc);
  s->rootrc = nullptr;
}

}  // namespace zelvon
