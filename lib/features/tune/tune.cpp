// The tuning results of a model (release and loading into the parameters), the store of user
// tuning ranges, and the parameter tests of the tuning tool.
#include "features/tune/tune.h"

#include <cstring>

#include "env/params/partable.h"
#include "model/store/mdlrec.h"
#include "remote/proxy/proxy.h"
#include "remote/serve/rmttune.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Parameters that tuning leaves alone although their flags would allow it.
constexpr const char *kExactExcluded[] = {"Seed",      "TimeLimit",    "WorkLimit",
                                          "MemLimit",  "SoftMemLimit", "OutputFlag"};
constexpr const char *kNamedExcluded[] = {"CSQueueTimeout", "CSIdleTimeout", "CSPriority",
                                          "CSTLSInsecure",  "Record",        "ResultFile",
                                          "LogToConsole",   "LogFile",       "CSClientLog"};

// Flag bits of the server and connection parameters (remote kind), the index parameters, the
// start-time parameters and the parameters kept local.
constexpr int32_t kExcludedFlags = 0x1 | 0x2 | 0x4 | 0x8 | PF_NEVERLOG | PF_LOCKED | PF_STAYLOCAL;

// Ranges and tuned values are held as doubles, so tunerangeset refuses other types and
// tuneresultload passes over them.
bool numericparam(const parinfo &info) { return info.type == PT_INT || info.type == PT_DBL; }

// Sets a numeric parameter as an internal setting; other types are left alone.
int setnumeric(ZLVenv *env, const parinfo &info, double value) {
  // The two setters take the value in different places: last for doubles, straight after the name
  // for integers.
  if (info.type == PT_DBL) return parsetdbl(env, info.name, 1, 0, value);
  // The cast drops any fraction, so 3.7 is set as 3.
  if (info.type == PT_INT) return parsetint(env, info.name, static_cast<int>(value), 1, 0);
  return 0;
}

// tuneresultload skips these parameters in all three of its passes, so loading a result leaves
// them as they are.
bool startparam(ZLVenv *env, int p) { return (env->parflags[p] & PF_LOCKED) != 0; }

}  // namespace

// True only when PF_CHANGED is set and PF_QUIETSET is not. Both bits together give 0, as does
// neither.
int tuneparamfixed(int32_t flags) { return (flags & (PF_CHANGED | PF_QUIETSET)) == PF_CHANGED; }

// A null environment, a bad index or a row without a name counts as excluded, so a caller that
// gets 0 may use the row.
int tuneparamexcluded(ZLVenv *env, int param) {
  if (env == nullptr || env->pars == nullptr || param < 0 || param >= env->pars->count) return 1;
  if ((env->parflags[param] & kExcludedFlags) != 0) return 1;
  const char *name = env->pars->info[param].name;
  if (name == nullptr) return 1;
  for (const char *x : kExactExcluded) {
    if (std::strcmp(name, x) == 0) return 1;
  }
  if (ZLVissamestring(name, "Tune", 4) != 0) return 1;
  if (ZLVissamestring(name, "ZELV_PAR_TUNE", 13) != 0) return 1;
  for (const char *x : kNamedExcluded) {
    if (std::strcmp(name, x) == 0) return 1;
  }
  return 0;
}

// ---- Tuning ranges ----

int tunerangeset(ZLVenv *env, const char *name, int count, const double *values,
                 const double *valueweights, double minimum, double maximum, double weight) {
  int p = parindex(env, name);
  // A row whose slot is 0 is reported just like a name that was not found. The test on p must come
  // first, since it guards the array access.
  if (p < 0 || env->pars->info[p].slot == 0) {
    seterror(env, ZLV_ERROR_UNKNOWN_PARAMETER, 1, "Unknown parameter: '%s'",
             name != nullptr ? name : "");
    return ZLV_ERROR_UNKNOWN_PARAMETER;
  }
  if (tuneparamexcluded(env, p) != 0 || !numericparam(env->pars->info[p])) {
    seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "Parameter cannot be tuned: '%s'", name);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // A client of a remote server sends the range to the server first, whose tuning reads it.
  if (rmtconnof(env) != nullptr) {
    // A failure here returns before the local store is touched, so a range the server refused is
    // not recorded locally.
    const int rc = rmttunerange(env, name, count, values, valueweights, minimum, maximum, weight);
    if (rc != 0) return rc;
  }
  const int32_t rows = env->pars->count;
  // The store is built at the first range. It has one range slot per parameter row, and a
  // parameter takes at most one slot, so store->count cannot pass rows.
  if (env->tuneranges == nullptr) {
    auto *store = static_cast<tunerangestore *>(envcalloc(env, 1, sizeof(tunerangestore)));
    if (store == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    store->ranges = static_cast<tunerange *>(envcalloc(env, rows, sizeof(tunerange)));
    store->map = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * rows));
    // One of the two allocations may have succeeded, so both are released along with the store,
    // and env->tuneranges stays null.
    if (store->ranges == nullptr || store->map == nullptr) {
      envfree(env, store->ranges);
      envfree(env, store->map);
      envfree(env, store);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    // Slot 0 is a valid position, so "no range" needs -1 rather than zeroed memory.
    for (int32_t r = 0; r < rows; ++r) store->map[r] = -1;
    env->tuneranges = store;
  }
  tunerangestore *store = env->tuneranges;
  // Both copies are made before the record is changed, so running out of memory leaves an earlier
  // range of this parameter intact.
  double *valcopy = nullptr;
  double *wcopy = nullptr;
  if (count > 0 && values != nullptr) {
    valcopy = static_cast<double *>(envmalloc(env, sizeof(double) * count));
    if (valcopy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::memcpy(valcopy, values, sizeof(double) * count);
  }
  if (count > 0 && valueweights != nullptr) {
    wcopy = static_cast<double *>(envmalloc(env, sizeof(double) * count));
    if (wcopy == nullptr) {
      envfree(env, valcopy);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    std::memcpy(wcopy, valueweights, sizeof(double) * count);
  }
  // Slots are handed out in order of first use: if row 12 comes first it gets slot 0, then row 5
  // gets slot 1, and setting row 12 again reuses slot 0.
  int32_t k = store->map[p];
  if (k < 0) {
    k = store->count++;
    store->map[p] = k;
  }
  tunerange &rec = store->ranges[k];
  // A repeated call replaces the old range, whose arrays are freed here. In a fresh slot both
  // pointers are still null from the zeroed allocation.
  envfree(env, rec.values);
  envfree(env, rec.valueweights);
  rec.param = p;
  rec.minimum = minimum;
  rec.maximum = maximum;
  rec.weight = weight;
  // The count is kept as given even when an array was null, so readers must check values and
  // valueweights before using it.
  rec.count = count;
  rec.values = valcopy;
  rec.valueweights = wcopy;
  return 0;
}

// The returned pointer leads into the store itself: a later tunerangeset for the same parameter
// rewrites it in place, and tunerangesfree ends its life.
const tunerange *tunerangefind(const ZLVenv *env, int param) {
  if (env == nullptr || env->tuneranges == nullptr || env->pars == nullptr || param < 0 ||
      param >= env->pars->count) {
    return nullptr;
  }
  int32_t k = env->tuneranges->map[param];
  return k < 0 ? nullptr : &env->tuneranges->ranges[k];
}

void tunerangesfree(ZLVenv *env) {
  if (env == nullptr || env->tuneranges == nullptr) return;
  tunerangestore *store = env->tuneranges;
  // Slots from store->count on were never filled, so they own no arrays.
  for (int32_t k = 0; k < store->count; ++k) {
    envfree(env, store->ranges[k].values);
    envfree(env, store->ranges[k].valueweights);
  }
  envfree(env, store->ranges);
  envfree(env, store->map);
  envfree(env, store);
  env->tuneranges = nullptr;
}

// ---- Results ----

void tunefreeresult(ZLVenv *env, tuneresult **resultP) {
  if (resultP == nullptr || *resultP == nullptr) return;
  tuneresult *result = *resultP;
  if (result->logs != nullptr) {
    // The log strings must go first, as they are reached through the logs array freed next.
    for (int32_t k = 0; k < result->count; ++k) envfree(env, result->logs[k]);
  }
  envfree(env, result->logs);
  envfree(env, result->basevalues);
  envfree(env, result->paramids);
  envfree(env, result->rows);
  envfree(env, result->values);
  envfree(env, result);
  *resultP = nullptr;
  // Reached only when a record was really released; the early return leaves the counter alone.
  if (env != nullptr) env->numtuneresults = 0;
}

// Applies result i in three passes whose order matters, as later ones overwrite earlier ones: base
// values, tuned values, then defaults for excluded parameters. An error stops at once, and
// settings already made stay in place.
int tuneresultload(ZLVmodel *model, int i) {
  tuneresult *res = model->tune;
  ZLVenv *env = model->env;
  if (res == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (i < 0 || i >= res->count) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  const parset *pars = env->pars;
  // The settings the environment had when tuning ended.
  for (int32_t p = 0; p < pars->count; ++p) {
    const parinfo &info = pars->info[p];
    if (!numericparam(info) || info.slot == 0 || startparam(env, p)) continue;
    // Without base values each parameter reads as kTuneUnset and so falls back to its default.
    double v = res->basevalues != nullptr ? res->basevalues[p] : kTuneUnset;
    int rc = setnumeric(env, info, v == kTuneUnset ? info.dflt : v);
    if (rc != 0) return rc;
  }
  // The result's tuned values over them.
  // A result without a row (no set was finished) carries no tuned values.
  if (res->width > 0 && res->rows[i] >= 0 && res->rows[i] < res->numrows) {
    // The values lie row after row, width entries each: with width 3, row 2 starts at element 6.
    // Several results could name the same row, since rows[i] picks it. The cast makes the product
    // use size_t rather than 32-bit arithmetic.
    const double *row = res->values + static_cast<size_t>(res->rows[i]) * res->width;
    for (int32_t j = 0; j < res->width; ++j) {
      // Column j belongs to parameter paramids[j]; an id outside the current table is skipped, not
      // treated as an error.
      int p = res->paramids[j];
      if (p < 0 || p >= pars->count) continue;
      const parinfo &info = pars->info[p];
      if (!numericparam(info) || info.slot == 0 || startparam(env, p)) continue;
      int rc = setnumeric(env, info, row[j] == kTuneUnset ? info.dflt : row[j]);
      if (rc != 0) return rc;
    }
  }
  // What tuning never touches goes back to its default.
  for (int32_t p = 0; p < pars->count; ++p) {
    const parinfo &info = pars->info[p];
    if (!numericparam(info) || info.slot == 0 || startparam(env, p)) continue;
    // For example, an excluded parameter with base value 60 and default 100 is set to 60 by the
    // first pass and ends at 100 here.
    if (tuneparamexcluded(env, p) == 0) continue;
    int rc = setnumeric(env, info, info.dflt);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace zelvon
