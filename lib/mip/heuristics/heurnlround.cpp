// Nearest-integer rounding of the node's LP point, checked against the nonlinear rows too.
#include "mip/heuristics/heurnlround.h"

#include <cmath>
#include <vector>

#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

int heurnlround2(mipnode *node, mipworker *worker, int mode, double *objout, workctr *work) {
  (void)mode;
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  if (!mipprobhasq(p)) return 0;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->status != 2 || info->x == nullptr) return 0;
  const int32_t n = p.n;
  std::vector<double> x(info->x, info->x + n);
  for (int32_t k = 0; k < info->ncand[0]; ++k) {
    const int32_t j = info->cand[k];
    if (j < 0 || j >= n || !mipisint(p, j)) continue;
    x[j] = std::floor(x[j] + 0.5);
  }
  workadd(work, 2.0 * (n + info->ncand[0]) * work->rate);
  // The submission checks the objective against the cutoff, then every constraint.
  return submipsubmit(HEUR_NLROUND2, node, worker, 0, x.data(), objout, 0, 0.0, work);
}

int heurnlround2entry(heurargs &args) {
  return heurnlround2(args.node, args.worker, args.mode, args.objout, args.work);
}

}  // namespace zelvon
