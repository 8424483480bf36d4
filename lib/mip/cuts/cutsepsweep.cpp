// The separation sweep.
#include <algorithm>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/sepgeneral/sepgeneral.h"
#include "runtime/workctr.h"

namespace zelvon {

int cutsepsweep(mipnode *node, nodelpctx *ctx, int32_t round, int32_t *count, workctr *work) {
  *count = 0;
  mipsearch *s = ctx->search;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  const double *x = info->x;
  int rc = 0;
  if (s->cliquecuts != 0) rc = sepclique(s, x, count, work);
  if (rc == 0 && s->impliedcuts != 0) rc = sepimplbd(s, x, count, work);
  if (rc == 0 && s->covercuts != 0) rc = sepcover(s, x, count, work);
  // The tableau and aggregation separators of the general-purpose family.
  if (rc == 0) rc = sepgeneralsweep(s, node, ctx, round, count, work);
  return rc;
}

}  // namespace zelvon
