// General constraints in presolve: the marks on their columns and their size measure.
#include "nonlinear/genconstr/gcpresolve.h"

#include "nonlinear/genconstr/gcstore.h"
#include "presolve/core/preconst.h"

namespace zelvon {

namespace {

void markone(prewmodel *w, int32_t j) {
  if (j < 0 || j >= w->ncols) return;
  if ((w->colflags[j] & PRE_FGEN) != 0) w->colflags[j] |= PRE_FGEN2;
  w->colflags[j] |= PRE_FGEN;
}

}  // namespace

void gcmarkcols(const ZLVmodel *model, prewmodel *w) {
  const mdldata *d = model->data;
  for (int32_t g = 0; g < d->numgenconstrs; ++g) {
    const gcentry *r = d->genconstrs[g];
    if (r == nullptr) continue;
    switch (r->type) {
      case GC_ABS:
        markone(w, r->resvar);
        markone(w, r->argvar);
        break;
      case GC_INDICATOR:
        markone(w, r->binvar);
        for (int32_t k = 0; k < r->nvars; ++k) markone(w, r->ind[k]);
        break;
      case GC_NL:
        markone(w, r->resvar);
        break;
      default:
        if (r->type >= GC_PWL) {
          markone(w, r->xvar);
          markone(w, r->yvar);
        } else {
          markone(w, r->resvar);
          for (int32_t k = 0; k < r->nvars; ++k) markone(w, r->vars[k]);
        }
        break;
    }
  }
  prework(w, static_cast<double>(d->numgenconstrs));
}

int64_t gcsize(const mdldata *d) {
  int64_t size = 0;
  for (int32_t g = 0; g < d->numgenconstrs; ++g) {
    const gcentry *r = d->genconstrs[g];
    if (r == nullptr) continue;
    size += int64_t{r->nvars} + 1;
    if (r->type == GC_PWL) size += r->npts;
    if (r->type == GC_NL) size += r->nnodes;
  }
  return size;
}

}  // namespace zelvon
