#include "features/tune/tunegen.h"

#include <cmath>
#include <cstring>

#include "runtime/memory.h"
#include "runtime/numeric.h"

namespace zelvon {

int tunesetnew(ZLVenv *env, tuneparamset **setP, const tuneparamlist *list, int nruns) {
  *setP = nullptr;
  auto *set = static_cast<tuneparamset *>(envcalloc(env, 1, sizeof(tuneparamset)));
  if (set == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int count = list->count;
  set->values = static_cast<double *>(envmalloc(env, sizeof(double) * (count > 0 ? count : 1)));
  set->runs = static_cast<tunerun **>(envcalloc(env, nruns > 0 ? nruns : 1, sizeof(tunerun *)));
  set->logs = static_cast<char **>(envcalloc(env, nruns > 0 ? nruns : 1, sizeof(char *)));
  if (set->values == nullptr || set->runs == nullptr || set->logs == nullptr) {
    tunesetfree(env, &set);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  set->nruns = nruns;
  for (int k = 0; k < count; ++k) set->values[k] = list->entries[k].base;
  set->index = -1;
  for (double &score : set->scores) score = TUNE_UNSCORED;
  *setP = set;
  return 0;
}

void tunesetfree(ZLVenv *env, tuneparamset **setP) {
  if (setP == nullptr || *setP == nullptr) return;
  tuneparamset *set = *setP;
  for (int32_t r = 0; r < set->nruns; ++r) {
    if (set->runs != nullptr) envfree(env, set->runs[r]);
    if (set->logs != nullptr) envfree(env, set->logs[r]);
  }
  envfree(env, set->runs);
  envfree(env, set->logs);
  envfree(env, set->values);
  envfree(env, set);
  *setP = nullptr;
}

void tunesetcopy(const tuneparamset *source, tuneparamset *target, int count) {
  if (count > 0) std::memcpy(target->values, source->values, sizeof(double) * count);
  target->numchanged = source->numchanged;
  target->hash = source->hash;
}

double tunesethash(const tuneparamset *set, const tuneparamlist *list) {
  double hash = 0.0;
  for (int32_t i = 0; i < list->count; ++i) {
    hash += (i + 1) / (i + 0.1 + set->values[i] - list->entries[i].lower);
  }
  return hash;
}

int tunesetcountchanged(const tuneparamset *set, const tuneparamlist *list) {
  int changed = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    const tuneparam &entry = list->entries[i];
    if (entry.weight >= 0.0 && set->values[i] != entry.base) changed += 1;
  }
  return changed;
}

void tunesetvalue(tuneparamset *set, int position, double value, double base) {
  if (set->values[position] != base) set->numchanged -= 1;
  set->values[position] = value;
  if (value != base) set->numchanged += 1;
}

int tunesetnthchanged(const tuneparamset *set, const tuneparam *entries, int count, int n) {
  for (int i = 0; i < count; ++i) {
    if (entries[i].weight >= 0.0 && set->values[i] != entries[i].base) {
      if (n == 0) return i;
      n -= 1;
    }
  }
  return count;
}

int tunesetrandomchanged(const tuneparamset *set, const tuneparamlist *list, uint64_t *rng) {
  if (set->numchanged <= 0) return -1;
  const int n = rngint(rng) % set->numchanged;
  return tunesetnthchanged(set, list->entries, list->count, n);
}

void tunesetapplyimpl(tuneparamset *set, const tuneparamlist *list) {
  for (int32_t k = 0; k < list->numimpls; ++k) {
    const tuneimpl &impl = list->impls[k];
    const tuneparam &implied = list->entries[impl.implied];
    if (implied.weight > 0.0 && set->values[impl.trigger] == impl.triggervalue) {
      tunesetvalue(set, impl.implied, impl.impliedvalue, implied.base);
    }
  }
}

int tunesetredundant(ZLVenv *, const tuneparamset *set, const tuneparamlist *list) {
  for (int32_t k = 0; k < list->numimpls; ++k) {
    const tuneimpl &impl = list->impls[k];
    if (!(list->entries[impl.trigger].weight > 0.0 || list->entries[impl.implied].weight > 0.0)) {
      continue;
    }
    if (set->values[impl.trigger] == impl.triggervalue &&
        set->values[impl.implied] != impl.impliedvalue) {
      return 1;
    }
  }
  return 0;
}

void tunesetdiscard(tuneparamset *set) {
  for (double &score : set->scores) score = TUNE_NOSCORE;
}

bool tunesetequal(const tuneparamset *a, const tuneparamset *b, int count) {
  if (!(std::fabs(a->hash - b->hash) < 1e-13)) return false;
  for (int k = 0; k < count; ++k) {
    if (a->values[k] != b->values[k]) return false;
  }
  return true;
}

int tunesetnextbase(ZLVenv *, tunestate *, tuneparamset *) { return 0; }

int tunesetgenerate(ZLVenv *, tunestate *, int *storedindex) {
  *storedindex = -1;
  return 0;
}

}  // namespace zelvon
