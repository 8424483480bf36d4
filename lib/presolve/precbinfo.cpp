/*
 * Answers a progress query by copying one counter of the working model, without changing the
 * model. A null model and an unlisted code each return their own error and leave the result
 * unwritten.
 */
#include "presolve/precbinfo.h"

#include "presolve/core/prewmodel.h"
#include "zelvon_c.h"

namespace zelvon {

int precbinfo(const void *presolvedata, int what, int *result) {
  const auto *w = static_cast<const prewmodel *>(presolvedata);
  if (w == nullptr) return ZLV_ERROR_CALLBACK;
  switch (what) {
    case ZLV_CB_PRE_COLDEL:
      *result = w->ndelcols;
      return 0;
    case ZLV_CB_PRE_ROWDEL:
      *result = w->ndelrows;
      return 0;
    case ZLV_CB_PRE_SENCHG:
      *result = w->nineqtoeq;
      return 0;
    case ZLV_CB_PRE_BNDCHG:
      *result = w->nbndtight;
      return 0;
    case ZLV_CB_PRE_COECHG:
      *result = w->ncoefmod;
      return 0;
    default:
      return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  }
}

}  // namespace zelvon
