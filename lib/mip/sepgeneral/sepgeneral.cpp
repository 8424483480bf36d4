// The sweep of the general-purpose separators: Gomory cuts from the LP basis, then
// mixed-integer rounding of the model rows.
#include "mip/sepgeneral/sepgeneral.h"

#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "env/envrec.h"

namespace zelvon {

int sepgeneralsweep(mipsearch *search, mipnode *node, nodelpctx *ctx, int32_t round,
                    int32_t *count, workctr *work) {
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr || search->cutlevel == 0) return 0;
  const ZLVenv *env = mipenv(search);
  // GomoryPasses: -1 every pass of the root loop, 0 off, else the number of passes.
  const int32_t gomory = env->par[P_GomoryPasses].i;
  const int32_t mir = env->par[P_MIRCuts].i < 0 ? search->cutlevel : env->par[P_MIRCuts].i;
  int rc = 0;
  if (gomory != 0 && (gomory < 0 || round < gomory)) {
    rc = sepgomory(search, ctx, info->x, count, work);
  }
  if (rc == 0 && mir != 0) rc = sepmirrows(search, info->x, count, work);
  return rc;
}

}  // namespace zelvon
