// General constraints in presolve: the marks on their columns.
#include "nonlinear/genconstr/gcpresolve.h"

#include "nonlinear/genconstr/gcstore.h"
#include "presolve/core/preconst.h"

namespace zelvon {

void gcmarkcolspre(const ZLVmodel *model, prewmodel *w) {
  static_assert(PRE_FGEN == GC_COLSEEN && PRE_FGEN2 == GC_COLREPEAT);
  const mdldata *d = model->data;
  for (int32_t g = 0; g < d->numgenconstrs; ++g) {
    gccolumns(*d->genconstrs[g], w->colflags, nullptr, nullptr);
  }
  prework(w, static_cast<double>(d->numgenconstrs));
}

}  // namespace zelvon
