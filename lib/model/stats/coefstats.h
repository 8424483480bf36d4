// Coefficient statistics of a model: the ranges of its coefficient classes and the warnings on
// values that make a model numerically hard, printed before a solve.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

// mode 0 gathers the statistics only, 1 prints the block "Coefficient statistics:", 2 prints
// it as "Coefficient statistics after scaling:". Nothing is done while the model runs
// asynchronously. 0 or the error of the statistics record.
int statcoefstats(ZLVmodel *model, int mode);

}  // namespace zelvon
