// General constraints in presolve: column marks, size measure, bound preparation and the
// translation, which is not built yet.
#include "nonlinear/gcpresolve.h"

#include "nonlinear/gcstore.h"
#include "presolve/core/preconst.h"
#include "runtime/errors.h"

namespace zelvon {

namespace {

// Flags the result, argument and listed columns of the general constraints, sums up the size of
// those constraints, and refuses the translation with a model error while any are left. markone
// notes a use in the column's flag word: the first use sets PRE_FGEN and a later one adds
// PRE_FGEN2, so PRE_FGEN is tested before it is set.
void markone(prewmodel *w, int32_t j) {
  if (j < 0 || j >= w->ncols) return;
  if ((w->colflags[j] & PRE_FGEN) != 0) w->colflags[j] |= PRE_FGEN2;
  w->colflags[j] |= PRE_FGEN;
}

}  // namespace

void gcmarkcols(const ZLVmodel *model, prewmodel *w) {
  const mdldata *d = model->data;
  for (int32_t g = 0; g < d->numgenconstrs; ++g) {
    const gcrecord *r = d->genconstrs[g];
    if (r == nullptr) continue;
    markone(w, r->resvar);
    // For other kinds argvar names no column, and a zero left there would mark column 0.
    if (r->kind == GC_ABS || r->kind >= GC_PWL) markone(w, r->argvar);
    for (int32_t k = 0; k < r->nvars; ++k) markone(w, r->vars[k]);
  }
  prework(w, static_cast<double>(d->numgenconstrs));
}

int64_t gcsize(const mdldata *d) {
  int64_t size = 0;
  for (int32_t g = 0; g < d->numgenconstrs; ++g) {
    const gcrecord *r = d->genconstrs[g];
    if (r == nullptr) continue;
    // A MAX over three operands counts 4.
    size += int64_t{r->nvars} + 1;
    if (r->kind == GC_PWL) size += r->npts;
    if (r->kind == GC_NL) size += r->nnodes;
  }
  return size;
}

int gcprebounds(prewmodel *, double *, double *) { return 0; }

int gcpwltranslate(ZLVenv *, ZLVmodel *model, prewmodel *w) {
  if (w->ngencons <= 0) return 0;
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                "Translation of general constraints not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
