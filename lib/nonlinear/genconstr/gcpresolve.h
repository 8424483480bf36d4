// What presolve needs of the general constraints: the marks on their columns, the bounds they
// imply (gcprebounds.h) and their translation into the columns, rows and SOS sets that a
// presolved model can hold (gctranslate.h); a presolved model never carries general
// constraints.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcprebounds.h"
#include "nonlinear/genconstr/gctranslate.h"
#include "presolve/core/prewmodel.h"
#include "zelvon_c.h"

namespace zelvon {

// Flags PRE_FGEN on every column of every general constraint of the model, PRE_FGEN2 on a
// column met a second time (the column visit of gccolumns); one work unit per constraint.
void gcmarkcolspre(const ZLVmodel *model, prewmodel *w);

}  // namespace zelvon
