// Copies of a model: a model with the same problem, warm start and continuous solution on an
// environment of its own, for solves that run beside the model (concurrent jobs) or in its
// place. The copy holds the data in the caller's form (unscaled, no negated columns), whatever
// form the model's data is in when it is copied; the model itself is not changed.
#pragma once

#include "env/envrec.h"
#include "model/mdlrec.h"

namespace zelvon {

// A full copy of the model (data, names, variable types, quadratic objective, warm-start
// record and continuous solution record) on a copy of env, or of the model's own environment
// when env is NULL. Models with structure beyond linear rows, variable types and a quadratic
// objective are not copied yet (10024). 0 or an error code; *copyP is NULL on failure.
int dercopy(ZLVmodel *model, ZLVenv *env, ZLVmodel **copyP);

// A copy of a solution record for a model of n columns and m rows, allocated from env: 0 or
// 10001 (*toP NULL).
int dercopysolution(ZLVenv *env, const mdlsolution *from, int32_t n, int32_t m,
                    mdlsolution **toP);

}  // namespace zelvon
