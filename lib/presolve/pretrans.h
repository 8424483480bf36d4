// The transform between a model and its presolved model. Least version: presolve is not built
// yet, so no transform is ever made; the release function frees the record it is given.
#pragma once

#include "env/envrec.h"

namespace zelvon {

struct pretrans {
  int32_t numvars;  // columns of the original model
};

// Frees the transform and clears the pointer; NULL is a no-op.
void pretransfree(ZLVenv *env, pretrans **transP);

}  // namespace zelvon
