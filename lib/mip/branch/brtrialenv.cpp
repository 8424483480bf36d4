// Adaptive rows of trial LPs: written for the trial's bounds, then for the node's again.
#include "mip/branch/brtrialenv.h"

#include "mip/search/mipsearch.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

int brtrialenvfollow(const mipsearch *s, bndadaptlp **lpc, ZLVmodel *lp, const double *lb,
                     const double *ub, bool *rewrote, workctr *work) {
  *rewrote = false;
  const bndadaptmap *map = s->adaptmap;
  // Without the companion the LP's rows are of unknown bounds: they stay as they are (valid
  // for the node, so for every child of it).
  if (lpc == nullptr || *lpc == nullptr || bndadaptcount(map) == 0 || lp == nullptr ||
      lp->data == nullptr || lp->data->numconstrs < map->rowlen) {
    return 0;
  }
  *rewrote = true;
  return bndadaptlpfollow(mipenv(s), s, lpc, lp, lb, ub, work);
}

}  // namespace zelvon
