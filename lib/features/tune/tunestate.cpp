// Life of the tuning state: reset between passes, release, interrupt test, and the growth of the
// worker slots, jobs and batches.
#include "features/tune/tunestate.h"

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

void tunestatereset(ZLVenv *, tunestate *ts) {
  if (ts == nullptr) return;
  ts->lastnonodes = 0.0;
}

void tunestatefree(ZLVenv *env, tunestate **tsP) {
  if (tsP == nullptr || *tsP == nullptr) return;
  tunestate *ts = *tsP;
  tunestatereset(env, ts);
  if (ts->modelnames != nullptr) {
    for (int32_t i = 0; i < ts->nummodels; ++i) envfree(env, ts->modelnames[i]);
  }
  envfree(env, ts->modelnames);
  envfree(env, ts->senses);
  envfree(env, ts->modelstats);
  envfree(env, ts->modelorder);
  envfree(env, ts);
  *tsP = nullptr;
}

int tuneinterrupted(const tunestate *ts) {
  if (ts == nullptr || ts->signalmodel == nullptr) return 0;
  ZLVenv *env = ts->signalmodel->env;
  if (termrequested(env) != 0) return 1;
  return env->terminatep != nullptr && *env->terminatep != 0 ? 1 : 0;
}

int tuneworkersalloc(ZLVenv *, tunestate *) { return 0; }

int tuneworkerinit(ZLVenv *, tuneworker *, ZLVenv *, double) { return 0; }

int tunejobsalloc(ZLVenv *, tunestate *) { return 0; }

int tunebatchesalloc(ZLVenv *, tunestate *) { return 0; }

void tuneworkerthread(void *) {}

}  // namespace zelvon
