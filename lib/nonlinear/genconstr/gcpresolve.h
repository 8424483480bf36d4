// What presolve needs of the general constraints: the marks on their columns, their share of
// the size behind the work budgets, the bounds they imply (gcprebounds.h) and their translation
// into the columns, rows and SOS sets that a presolved model can hold (gctranslate.h); a
// presolved model never carries general constraints.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcprebounds.h"
#include "nonlinear/genconstr/gctranslate.h"
#include "presolve/core/prewmodel.h"
#include "zelvon_c.h"

namespace zelvon {

// Flags PRE_FGEN on every column of every general constraint of the model, PRE_FGEN2 on a
// column met a second time; one work unit per constraint.
void gcmarkcols(const ZLVmodel *model, prewmodel *w);

// A size measure of the model's general constraints: per constraint its operand count plus one
// (plus its points for PWL, its nodes for NL); 0 without general constraints.
int64_t gcsize(const mdldata *d);

}  // namespace zelvon
