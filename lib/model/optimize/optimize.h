// Optimize control: the internal entries of an optimization (update and solve, asynchronous
// start), the internal optimize that every sub-model solve goes through, the dispatch by model
// class with its discrete route and final report, the model summary and version banner, and the
// continuous-model driver with its presolve-solve-postsolve chain.
#pragma once

#include <atomic>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;

// ---- Entry points (optimize.cpp) ----

// Prepares limits and bookkeeping, applies pending changes and solves; for a model whose
// asynchronous start was requested, starts the background run instead.
int optupdatesolve(ZLVmodel *model);
// Requests an asynchronous start and starts the background run (collected by ZLVsync).
int optstartasync(ZLVmodel *model);
// Starts the background thread of an asynchronous optimize; returns once it runs.
int asynclaunch(ZLVmodel *model);
// The callback installed for SolFiles when no user callback is set: does nothing.
int optnullcb(ZLVmodel *model, void *cbdata, int where, void *usrdata);
// The asynchronous state of a model (0 none, 1 start requested or run finished, 2 running in the
// background); the background thread and readers in other threads share the word.
inline int32_t optasyncstate(const ZLVmodel *model) {
  return std::atomic_ref<int32_t>(const_cast<ZLVmodel *>(model)->bgstate)
      .load(std::memory_order_acquire);
}

// ---- Internal optimize (optsolve.cpp) ----

int optsolve(ZLVmodel *model, workctr *limits);
// The update-time warning: logs when the work of model changes since the last optimize exceeds
// a threshold from the model's size, then clears that work.
void optupdatewarn(ZLVmodel *model);

// ---- Dispatch (optdispatch.cpp) ----

// first: 1 on the first call of a solve, 0 on the retry after a non-convexity (no summary).
int optdispatch(ZLVmodel *model, int first, workctr *limits);
// Adapts a few MIP parameters to the shape of the presolved data, on both environments.
void optmipshapepresets(ZLVenv *env, mdldata *presolved, ZLVenv *presolvedenv);
// Turns the MIP result record's solution into its arrays and binds the MIP result attributes.
int optmipfinish(ZLVmodel *model, workctr *limits);

// ---- Summary and banner (optsummary.cpp) ----

void optbanner(ZLVenv *env);
int optsummary(ZLVmodel *model, const char *verb);
int optmodelstatlines(ZLVmodel *model);
void optvartypeline(ZLVmodel *model);
// Output is wanted: OutputFlag positive, or 0 with an active callback.
bool optoutputwanted(ZLVenv *env);

// ---- Continuous driver and chain (optcont.cpp) ----

// The caller's values of the twelve parameters the chain restores at each level.
struct optsettings {
  int32_t symmetry;
  int32_t presolve;
  int32_t dualreductions;
  int32_t method;
  int32_t predual;
  int32_t precrush;
  int32_t presymmpasses;
  int32_t qcpdual;
  int32_t crossover;
  int32_t lpwarmstart;
  double cutoff;
  int32_t nonconvex;
};

void optsettingsfill(ZLVenv *env, optsettings *settings);
void optparamsrestore(ZLVenv *env, const optsettings *settings);

// method -1 keeps the environment's Method; any other value is used for this solve.
int optcontsolve(ZLVmodel *model, int method, workctr *limits);

// The route stack of a chain: codes of the levels entered (0 dual data, 1 LP-presolved model,
// 2 NL-presolved model, 3 symmetry-reduced model).
struct optroutestack {
  int32_t count;
  int32_t codes[8];
};

int optpresolvesolve(ZLVmodel *model, const optsettings *settings, optroutestack *stack,
                     int32_t *done, double *work, workctr *limits);
// 1 when presolve decided the result (the level is done), 0 otherwise.
int optresultmsg(ZLVmodel *model, int status, workctr *limits);
int optcrushlpstart(ZLVmodel *model);
int optcrushnlpstart(ZLVmodel *model, workctr *limits);
int optsymlpsolve(ZLVmodel *model, const optsettings *settings, optroutestack *stack, int32_t *done,
                  double *work, workctr *limits);
int optnlfinish(ZLVmodel *model);

// The method word of the log lines: "Barrier" (2), "PDHG" (6), "NL barrier" (7), else "Zelvon".
const char *optmethodword(int method);

}  // namespace zelvon
