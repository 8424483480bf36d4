// Parameter tuning. Least version: the tuning tool is not available, so no tuning range can be
// recorded and no model carries tuning results.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

// The tuning results of a model.
struct tuneresult {
  int32_t count;
  int32_t *index;  // per result
  char **logs;     // per result, may hold NULL entries
  int32_t numparams;
  int32_t *paramids;  // per parameter of the results
  double *paramvalues;
};

// Records the tuning range of one parameter. Unknown names fail with 10007 "Unknown parameter:
// '%s'"; otherwise 10024, since ranges cannot be kept without the tuning tool.
int tunerangeadd(ZLVenv *env, const char *name, int count, const double *values,
                 const double *valueweights, double minimum, double maximum, double weight);

// Frees the record and clears the pointer; NULL is a no-op.
void tunefreeresult(ZLVenv *env, tuneresult **resultP);

}  // namespace zelvon
