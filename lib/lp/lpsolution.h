// What the LP solution services answer about a model's warm-start record.
#pragma once

#include "model/mdlrec.h"

namespace zelvon {

// 1 when the warm-start record holds both primal and dual start vectors (start state 2).
int lphasbothstarts(const ZLVmodel *model);
// 1 when the warm-start record holds valid start vectors (start state 2, 3 or 4).
int lphasstartvecs(const ZLVmodel *model);

}  // namespace zelvon
