// The per-scenario results of a multi-scenario optimize, kept with the model's MIP result
// record: per scenario its solution over the model's columns (NULL when the scenario found
// none), its objective value and its bound, both in minimisation form.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct scenresults {
  int32_t count;    // scenarios
  int32_t numvars;  // length of every solution
  double **x;
  double *objval;
  double *objbound;
};

// A record for count scenarios without solutions (objective values 1e100, bounds -1e100). 0 or
// 10001.
int scenresultsnew(ZLVenv *env, int32_t count, int32_t numvars, scenresults **resP);
// Frees the record and clears the pointer; NULL is a no-op.
void scenresultsfree(ZLVenv *env, scenresults **resP);
// The results kept for the model, NULL when none.
const scenresults *scenresultsof(const ZLVmodel *model);

}  // namespace zelvon
