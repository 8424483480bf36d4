/*
 * Builds candidate parameter sets one at a time and stores those that differ from the sets seen
 * before. tunesetgenerate copies the best set, or the first one, then takes a base setting, a
 * method value, a cleanup subset or a random move, and repeats until the result is acceptable or
 * its attempts run out. The position in each phase lives in the tuning state (nextbase,
 * cleanupbase, cleanupsubset, rngstate), so successive calls carry on where the last one ended.
 * Values and numchanged must move together, and the hash has to be recomputed after the last
 * change and before sets are compared.
 */
#include "features/tune/tunegen.h"

#include <cmath>
#include <cstring>

#include "env/params/partable.h"
#include "features/tune/tunereport.h"
#include "features/tune/tunestate.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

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
  // Set only once the arrays exist: on the failure path above nruns is still 0, so tunesetfree
  // skips its loop over the runs.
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

// The factor i + 1 makes the sum depend on position. With two entries of lower bound 0, values (0,
// 1) give 1/0.1 + 2/2.1 = 10.95 and (1, 0) give 1/1.1 + 2/1.1 = 2.73. The 0.1 keeps the first
// denominator above zero when a value sits at its lower bound.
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

// Keeps numchanged right without a recount: with base 3, going 3 to 5 adds one, 5 to 7 takes one
// off and adds it again, 7 to 3 takes one off. The hash is left stale, and the entry's weight is
// not looked at.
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

// One pass in list order: a value set here can fire a later implication but not an earlier one.
// tunesetredundant afterwards catches what is left unmet.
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
    // A pair in which neither entry has a positive weight is not held against the set.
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
  // The hash is a cheap filter before the value loop, so both hashes must be current. The negated
  // test also makes a NaN difference count as unequal.
  if (!(std::fabs(a->hash - b->hash) < 1e-13)) return false;
  for (int k = 0; k < count; ++k) {
    if (a->values[k] != b->values[k]) return false;
  }
  return true;
}

// Null environments are skipped. With two usable ones nextbase goes 0, 1, 2, and the next call
// yields the default set and moves it to 3, past numbase, which ends the base phase in
// tunesetgenerate. With no environments the first call already gives the default set.
int tunesetnextbase(ZLVenv *env, tunestate *ts, tuneparamset *set) {
  const tuneparamlist *list = ts->list;
  const int numbase = env->numtuneenvs;
  int found = -1;
  for (int i = ts->nextbase < 0 ? 0 : ts->nextbase; i < numbase; ++i) {
    if (env->tuneenvs != nullptr && env->tuneenvs[i] != nullptr) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    for (int32_t k = 0; k < list->count; ++k) set->values[k] = list->entries[k].base;
    set->numchanged = 0;
    ts->nextbase = numbase + 1;
    return 0;
  }
  ZLVenv *base = env->tuneenvs[found];
  for (int32_t k = 0; k < list->count; ++k) {
    const tuneparam &entry = list->entries[k];
    // Such an entry keeps the list's base value, whatever the environment holds.
    if (entry.weight == -1) {
      set->values[k] = entry.base;
      continue;
    }
    const parinfo &info = base->pars->info[entry.parindex];
    const parslot *slot = parslotof(base, &info);
    set->values[k] = info.type == PT_INT ? static_cast<double>(slot->i) : slot->d;
  }
  // The values were written directly, not through tunesetvalue, so the count has to be rebuilt.
  set->numchanged = tunesetcountchanged(set, list);
  ts->nextbase = found + 1;
  return 0;
}

namespace {

// Whether the best set meets the target of the criterion.
bool targetmet(ZLVenv *env, const tunestate *ts) {
  if (ts->bestfailed != 0) return false;
  if (ts->criterion == kTuneCritGap) {
    // The parameter is a fraction while run gaps are kept in percent: a target of 0.01 is met by a
    // best score of 1.0 or less.
    return env->par[P_TuneTargetMIPGap].d * 100.0 >= ts->bestscore;
  }
  if (ts->criterion == kTuneCritRuntime) {
    const double target = env->par[P_TuneTargetTime].d;
    return target > 0.0 && target >= ts->bestscore;
  }
  return false;
}

// Appends the set to the tuning state's array.
int storeset(ZLVenv *env, tunestate *ts, tuneparamset *set) {
  // Grows while one slot is still free: the first array has 10 slots and is doubled when 9 sets
  // are stored. On failure the set is not stored and still belongs to the caller.
  if (ts->numsets >= ts->setcap - 1) {
    const int capacity = ts->setcap > 0 ? 2 * ts->setcap : 10;
    auto *grown = static_cast<tuneparamset **>(
        envrealloc(env, ts->sets, static_cast<size_t>(capacity) * sizeof(tuneparamset *)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    ts->sets = grown;
    ts->setcap = capacity;
  }
  set->index = ts->numsets;
  ts->sets[ts->numsets++] = set;
  if (ts->numcompleted == 0) ts->genstopped = 1;
  return 0;
}

// Whether an equal set is stored (or, when asked, ignored).
bool seenbefore(const tunestate *ts, const tuneparamset *set, bool withignored) {
  const int count = ts->list->count;
  for (int32_t k = 0; k < ts->numsets; ++k) {
    if (tunesetequal(ts->sets[k], set, count)) return true;
  }
  if (withignored) {
    for (int32_t k = 0; k < ts->numignored; ++k) {
      if (tunesetequal(ts->ignored[k], set, count)) return true;
    }
  }
  return false;
}

// The method values an LP tries first after its baseline.
double methodsweep(int index) {
  constexpr double kSweep[] = {2, 1, 0, 6};
  return index >= 0 && index < 4 ? kSweep[index] : 7;
}

enum moveresult { MOVE_DONE, MOVE_STOP };

// One cleanup move: the next subset of the cleanup base set's changes goes back to the base.
moveresult cleanupmove(ZLVenv *env, tunestate *ts, tuneparamset *set) {
  const tuneparamlist *list = ts->list;
  if (ts->cleanupbase == -1) {
    ts->cleanupbase = ts->bestindex;
    ts->cleanupsubset = 0;
    logmsg(env, "Tuner cleanup start\n");
  }
  if (ts->cleanupbase < 0 || ts->cleanupbase >= ts->numsets) return MOVE_STOP;
  const tuneparamset *base = ts->sets[ts->cleanupbase];
  const int k = base->numchanged;
  const auto c = static_cast<uint32_t>(ts->cleanupsubset);
  // Shifting a 32-bit value by 32 or more is undefined, hence the separate case, which lets only
  // mask 0 through.
  if (k >= 32 ? c != 0 : (c >> k) != 0) return MOVE_STOP;
  if (k == 0) return MOVE_STOP;
  tunesetcopy(base, set, list->count);
  for (int i = 0; i < k && i < 32; ++i) {
    if ((c >> i) & 1U) {
      // Counted on the base set, not on the set being edited, whose changed entries renumber as
      // they are put back.
      const int p = tunesetnthchanged(base, list->entries, list->count, i);
      if (p < list->count) tunesetvalue(set, p, list->entries[p].base, list->entries[p].base);
    }
  }
  ts->cleanupsubset += 1;
  return MOVE_DONE;
}

// One random move: put a changed parameter back, or draw a new value for one.
void randommove(ZLVenv *env, tunestate *ts, tuneparamset *set, double u) {
  const tuneparamlist *list = ts->list;
  const int maxchanged = env->par[P_ZELV_PAR_TUNEMAXNONDEFAULT].i;
  if (set->numchanged != 0 && (set->numchanged >= maxchanged || u >= 0.75)) {
    const int p = tunesetrandomchanged(set, list, &ts->rngstate);
    if (p >= 0 && p < list->count) {
      tunesetvalue(set, p, list->entries[p].base, list->entries[p].base);
    }
    return;
  }
  int position = 0;
  double value = 0;
  // Redraws while the value is within 0.01 of the current one, which would be no real move. The
  // bound ends the loop if no other value turns up, and the last draw is then used.
  for (int draw = 0; draw < 1001; ++draw) {
    tuneparampick(list, &ts->rngstate, &position, &value);
    if (std::fabs(value - set->values[position]) >= 0.01) break;
  }
  tunesetvalue(set, position, value, list->entries[position].base);
}

}  // namespace

int tunesetgenerate(ZLVenv *env, tunestate *ts, int *storedindex) {
  *storedindex = -1;
  const tuneparamlist *list = ts->list;
  tuneparamset *set = nullptr;
  int rc = tunesetnew(env, &set, list, ts->nummodels * ts->trials);
  if (rc != 0) return rc;
  const int from = ts->bestindex >= 0 ? ts->bestindex : 0;
  if (from < ts->numsets && ts->sets[from] != nullptr) tunesetcopy(ts->sets[from], set, list->count);

  const double tunetimelimit = env->par[P_TuneTimeLimit].d;
  // With a cleanup share of 0.2 and a limit of 100 seconds, cleanup starts after 80 seconds. The
  // choice is made once per call and holds for all its attempts.
  const bool cleanup =
      targetmet(env, ts) ||
      walltime() - ts->starttime > (1.0 - env->par[P_TuneCleanup].d) * tunetimelimit;
  const int numbase = env->numtuneenvs;
  const int method = tuneparamfind(list, "Method");
  const bool sweep = method >= 0 && list->entries[method].weight > 0 &&
                     ts->modeltype == kTuneTypeLP && ts->numsets < 6 && numbase == 0;
  const int maxchanged = env->par[P_ZELV_PAR_TUNEMAXNONDEFAULT].i;

  bool stored = false;
  for (int attempt = 0;; ++attempt) {
    bool baseset = false;
    int baseindex = -1;
    if (ts->nextbase <= numbase) {
      baseindex = ts->nextbase;
      if ((rc = tunesetnextbase(env, ts, set)) != 0) break;
      baseset = true;
      // Read back after the call, since null environments may have been skipped.
      baseindex = ts->nextbase - 1;
    } else if (sweep) {
      // With one stored set the first attempt uses index 0; each duplicate raises attempt and so
      // moves on to the next value.
      tunesetvalue(set, method, methodsweep(ts->numsets - 1 + attempt),
                   list->entries[method].base);
    } else {
      bool stop = false;
      for (;;) {
        const double u = rngdbl(&ts->rngstate);
        if (list->numselectable <= 0) {
          stop = true;
          break;
        }
        if (cleanup) {
          if (cleanupmove(env, ts, set) == MOVE_STOP) {
            stop = true;
            break;
          }
        } else {
          randommove(env, ts, set, u);
        }
        tunesetapplyimpl(set, list);
        if (tunesetredundant(env, set, list) == 0) break;
        // attempt is shared with the outer loop, so redundant sets and duplicates draw on the same
        // budget. Random moves build on the rejected set instead of starting again from the best
        // one.
        if (attempt >= 1000) {
          stop = true;
          break;
        }
        attempt += 1;
      }
      if (stop) break;
    }

    set->hash = tunesethash(set, list);
    // Base sets are not compared with the ignored sets, only with the stored ones.
    if (set->numchanged <= maxchanged && !seenbefore(ts, set, !baseset)) {
      if ((rc = storeset(env, ts, set)) != 0) break;
      stored = true;
      break;
    }
    if (baseset && set->numchanged > maxchanged && env->par[P_TuneOutput].i >= 1) {
      logmsg(env, "%s", TUNE_HYPHENLINE);
      logmsg(env, "Ignore base setting %d with more non-default parameters (%d) than allowed (%d)\n",
             baseindex, set->numchanged, maxchanged);
    }
    if (attempt >= 1000) break;
  }
  // The set was not handed to the state, so it is freed here. rc is still 0 when the attempts
  // merely ran out, and *storedindex stays -1.
  if (!stored) {
    tunesetfree(env, &set);
    if (ts->numcompleted == 0) ts->genstopped = 1;
    return rc;
  }
  *storedindex = set->index;
  return 0;
}

}  // namespace zelvon
