// The quality block of a MIP solution for the quality attributes.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// Bound, constraint and integrality violations of the incumbent (solnum -1) or of pool solution
// solnum into block, computed silently; with a model solved in the model's place (its extended
// model) the quality is that of the extended model's solution, with indices of what the
// extended model added read as -1. 0, 10001, 10005 or the code of the solution read.
int attrmipquality(ZLVenv *env, ZLVmodel *model, mipqualblock *block, int32_t solnum);

}  // namespace zelvon
