// Parameter tuning as the rest of the library sees it: the results attached to a tuned model,
// the store of user tuning ranges read from tune parameter files, and the two parameter tests
// that the whole tuning tool uses.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

// The tuning results of a model (null when it has none).
struct tuneresult {
  int32_t count;        // r
  int32_t *rows;        // per result: its row of the value table
  char **logs;          // per result: owned text, null for an empty log
  int32_t width;        // W: entries of the tunable list of the run
  int32_t *paramids;    // per column: index in the parameter table
  int32_t numrows;      // A: completed or aborted sets
  double *values;       // A x W, row-major, in the order the sets were made
  double *basevalues;   // per parameter of the table: value when it differed from the default,
                        // else 1e101
};

// The tuning range of one parameter named by a tune parameter file.
struct tunerange {
  int32_t param;         // index in the parameter table
  double minimum;
  double maximum;
  double weight;
  int32_t count;         // number of listed values
  double *values;        // count values (owned) or null
  double *valueweights;  // count weights (owned) or null
};

// The ranges of an environment: room for one record per parameter of its table.
struct tunerangestore {
  tunerange *ranges;
  int32_t count;   // records in use
  int32_t *map;    // per parameter: its record, -1 for none
};

// Marks a value never set (base values of a result, unscored sets).
inline constexpr double kTuneUnset = 1e101;

// 1 when the caller set the parameter through the interface (and it was not set internally
// since): such a parameter keeps its value during tuning.
int tuneparamfixed(int32_t flags);

// 1 for the parameters that tuning never changes, copies to workers, prints or writes.
int tuneparamexcluded(ZLVenv *env, int param);

// Records the tuning range of one parameter (one entry of a tune parameter file). A second
// entry for the same parameter replaces the first.
int tunerangeset(ZLVenv *env, const char *name, int count, const double *values,
                 const double *valueweights, double minimum, double maximum, double weight);

// The range recorded for parameter `param` of the environment, or null.
const tunerange *tunerangefind(const ZLVenv *env, int param);

// Frees the environment's range store.
void tunerangesfree(ZLVenv *env);

// Frees the record and clears the pointer; NULL is a no-op.
void tunefreeresult(ZLVenv *env, tuneresult **resultP);

// Loads result i into the model environment's parameters.
int tuneresultload(ZLVmodel *model, int i);

// The tuning itself, on models whose handles were checked and whose changes were applied.
int tunedriver(ZLVenv *env, ZLVmodel *signalmodel, int n, ZLVmodel **models);

}  // namespace zelvon
