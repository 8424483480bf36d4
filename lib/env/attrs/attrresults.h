// Binding the result attributes of a solve: after each solve the solver code calls one of the
// binders, which point the storage of the summary results (status, objective value and bounds,
// gap, iteration and node counts, convexity) and of the primal vectors at the model's result
// records; attrunbindall clears them before those records are freed. The binders never fail:
// without an attribute table or the record they bind from they do nothing.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

// After an LP or QP solve by simplex (binds from the LP result record).
void attrbindlpres(ZLVmodel *model);
// After a barrier, PDHG or nonlinear barrier solve (binds from the solution record).
void attrbindcontres(ZLVmodel *model);
// After a MIP solve (binds from the MIP result record).
void attrbindmipres(ZLVmodel *model);
// After tuning stored its results: TuneResultCount reads the environment's result count.
void attrbindtuneres(ZLVmodel *model);

}  // namespace zelvon
