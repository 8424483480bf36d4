// The separation sweep.
#include <algorithm>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/sepgeneral/sepgeneral.h"
#include "mip/separators/sepflowpath.h"
#include "runtime/workctr.h"

namespace zelvon {

int cutsepsweep(mipnode *node, nodelpctx *ctx, int32_t round, int32_t *count, workctr *work) {
  *count = 0;
  mipsearch *s = ctx->search;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  const double *x = info->x;
  // The LP stops growing once its cuts hold about four times the model's rows or three times
  // its nonzeros.
  const cutpool *pool = s->pool;
  int64_t cutnz = 0;
  for (int32_t k = 0; k < pool->nactive; ++k) cutnz += pool->active[k]->len;
  if (pool->nactive >= 4 * static_cast<int64_t>(s->prob.m) + 500 ||
      cutnz >= 3 * s->prob.nnz + 5000) {
    return 0;
  }
  int rc = 0;
  if (s->cliquecuts != 0) rc = sepclique(s, x, count, work);
  if (rc == 0 && s->impliedcuts != 0) rc = sepimplbd(s, x, count, work);
  // Projected implied-bound cuts: off unless asked for (ProjImpliedCuts, or Cuts 2 or 3 at the
  // root).
  const int32_t pi = mipenv(s)->par[P_ProjImpliedCuts].i;
  const int32_t pilevel = pi >= 0 ? pi : (mipenv(s)->par[P_Cuts].i >= 2 ? 1 : 0);
  if (rc == 0 && (pilevel >= 2 || (pilevel == 1 && round < 100))) {
    rc = sepprojimplbound(s, x, count, work);
  }
  if (rc == 0 && s->covercuts != 0) rc = sepcover(s, x, count, work);
  const int32_t gub = mipenv(s)->par[P_GUBCoverCuts].i;
  if (rc == 0 && (gub < 0 ? s->cutlevel : gub) > 0) rc = sepgubcover(s, x, count, work);
  // Flow path cuts: level 1 (automatic) runs them in the root passes, 2 also at nodes.
  const int32_t fp = mipenv(s)->par[P_FlowPathCuts].i;
  const int32_t fplevel = fp >= 0 ? fp : (s->cutlevel > 0 ? std::min<int32_t>(s->cutlevel, 2) : 0);
  if (rc == 0 && (fplevel >= 2 || (fplevel == 1 && round < 100))) {
    rc = sepflowpath(s, x, count, work);
  }
  // The tableau and aggregation separators of the general-purpose family.
  if (rc == 0) rc = sepgeneralsweep(s, node, ctx, round, count, work);
  // Only the best of what was found (and of the pool's held cuts) goes into the LP.
  if (rc == 0) rc = cutpoolselect(s, x, count, work);
  return rc;
}

}  // namespace zelvon
