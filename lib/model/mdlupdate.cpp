// The model update (least version).
#include "model/mdlupdate.h"

#include "model/pending.h"

namespace zelvon {

int mdlupdate(ZLVmodel *model) {
  const mdlpending *pending = model->pending;
  // A pending record that exists but is not active counts as nothing queued, so callers can run an
  // update unconditionally before they solve or reset.
  if (pending == nullptr || (pending->flags & PEND_ACTIVE) == 0) return 0;
  return ZLV_ERROR_NOT_SUPPORTED;
}

int mdlhaswarmbasis(const ZLVmodel *model) {
  const mdlwarmstart *ws = model != nullptr ? model->warmstart : nullptr;
  return ws != nullptr && ws->basis != nullptr && ws->size > 0 &&
         (ws->basisstate == 2 || ws->basisstate == 3);
}

}  // namespace zelvon
