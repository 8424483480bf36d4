// The requeue of a processed node that goes back to be processed again.
#include <cstdint>

#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"

namespace zelvon {

int noderequeue(mipnode **nodeP, mipsearch *search, mipworker *w) {
  mipnode *node = *nodeP;
  mipnodedata *d = node->data;
  const int32_t status = d->status;
  if (status != NODE_INTERRUPTED && status != NODE_REQUEUE && status != NODE_OWNSOLUTION &&
      status != NODE_CHANGED) {
    return 0;
  }
  mipsearch *main = search->main;
  ZLVenv *env = mipenv(main);
  const double cutoff = mipcutoffval(main);
  if (status != NODE_CHANGED) d->status = NODE_OPEN;
  // A fresh number: the queue orders the node among the new ones, and nothing that remembers the
  // number it had (a worker's LP context, its row reduction, its cutoff of buffered points)
  // takes it for the node it was.
  node->number = nodedrawnumber(search);
  nodesetrequeued(node);
  // What only a processed node needs goes: its node-LP record and its flushed pending record.
  // The retention level stays that of an open node: a release walk from a child treats a parent
  // at a lower level without child headers as finished, and would free the node while it is
  // processed and branched again. A root keeps its LP record.
  if (d->isroot == 0 && node != main->root) nodefreelevel(env, node, NODE_REQUEUED);
  int rc = 0;
  if (status == NODE_CHANGED) {
    rc = nodelocalpush(w, node);
  } else if (mipinparallel(main) != 0) {
    rc = nodeworkerheappush(env, w, node);
  } else {
    // Released instead when its bound reached the cutoff.
    rc = nodehandback(main, node, cutoff);
  }
  if (rc != 0) return rc;
  *nodeP = nullptr;
  return 0;
}

}  // namespace zelvon
