// What the model handle keeps of the cut subsystem: its cut record and its imported cuts.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// The cut record of a model.
struct cutrec {
  int64_t *beg;
  int32_t *ind;
  double *val;
  double *rhs;
};

// Frees the four arrays and the record and clears the pointer; NULL is a no-op.
void cutrecfree(ZLVenv *env, cutrec **recP);

// Frees the model's imported-cut arrays and sets both of their counts to 0.
void cutimportfree(ZLVmodel *model);

}  // namespace zelvon
