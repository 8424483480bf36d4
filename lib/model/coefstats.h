// Coefficient statistics of a model: the ranges of its coefficient classes printed before a
// solve. Least version: the statistics are not computed in this build.
#pragma once

#include "model/mdlrec.h"

namespace zelvon {

// mode 0 computes only, 1 prints the block, 2 prints it as after scaling. Nothing is computed
// or printed in this build; the result is 0.
int statcoefstats(ZLVmodel *model, int mode);

}  // namespace zelvon
