// General constraints in presolve: column marks, size measure, bound preparation and the
// translation, which is not built yet.
#include "nonlinear/genconstr/gcpresolve.h"

#include "nonlinear/genconstr/gcstore.h"
#include "presolve/core/preconst.h"
#include "runtime/errors.h"

namespace zelvon {

void gcmarkcolspre(const ZLVmodel *model, prewmodel *w) {
  static_assert(PRE_FGEN == GC_COLSEEN && PRE_FGEN2 == GC_COLREPEAT);
  const mdldata *d = model->data;
  for (int32_t g = 0; g < d->numgenconstrs; ++g) {
    gccolumns(*d->genconstrs[g], w->colflags, nullptr, nullptr);
  }
  prework(w, static_cast<double>(d->numgenconstrs));
}

int gcprebounds(prewmodel *, double *, double *) { return 0; }

int gcpwltranslate(ZLVenv *, ZLVmodel *model, prewmodel *w) {
  if (w->ngencons <= 0) return 0;
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                "Translation of general constraints not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
