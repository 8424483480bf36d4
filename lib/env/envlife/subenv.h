// Sub-environments: the concurrent and multi-objective environments of a model, the tuning
// environments of an environment, environments for sub-models and for distributed workers, and
// the relay of user callbacks into sub-models. All are copies sharing their master.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

inline constexpr int SUBENV_MAXCONCURRENT = 63;  // highest index of a concurrent environment

// Tune-ignore environment with that index, created on first request; NULL on failure.
ZLVenv *envtuneignoreenv(ZLVenv *env, int index);

// Releases without checks or forwarding (teardown of a model or environment).
void envdropconcurrent(ZLVmodel *model);
void envdropmultiobj(ZLVmodel *model);
void envdroptuneenvs(ZLVenv *env);

// A copy without strings that carries only the settings made on it.
int envnewsubenv(ZLVenv *env, ZLVenv **subenvP);

// The environment to solve a sub-model that has its own settings environment.
int envforsubmodel(ZLVenv *modelenv, ZLVenv *subenv, ZLVenv **outP);

// 1 when the child inherits its parent's settings.
int envinheritcheck(ZLVenv *parentenv, ZLVenv *childenv);

// Copies the values and flag words of the parameters whose limits sub-models inherit.
void parcopylimits(ZLVenv *src, ZLVenv *dst);

// An environment connected to a distributed worker; handed back also after a failure.
int envnewclusterenv(ZLVenv *parent, ZLVenv **envP, int usepriority, int priority,
                     const char *subgroup, const char *workerbuild, int quiet);
int envnewclusterdefault(ZLVenv *parent, ZLVenv **envP);

// Sign of the master's remote role: 1 client of a remote server, -1 worker, 0 local.
int envremotekind(ZLVenv *env);

// Stores (or clears) the callback snapshot of the model's environment.
void envcbsnapshot(ZLVmodel *model);

// Lets a sub-model's environment pass polling calls on to the parent's callback.
int envrelaycallback(ZLVmodel *parentmodel, ZLVmodel *submodel);
int envrelayinvoke(ZLVmodel *model, void *cbdata, int where, void *usrdata);

// Copies made during a run. An environment copy made while its source runs an optimization
// (the source's run mark is set) belongs to that run: it polls the run's termination flag, so a
// ZLVterminate of the user's model reaches solves of the copy, and it carries the run's user
// callback (cbcopysettings: same callback, model, user data and where mask, its record linked
// below the source's), so progress of a model derived from the running one, above all the
// presolved model, reaches the user. envlinkrun makes the link (no-op outside a run) and marks
// the copy; envunlinkrun removes callback and termination link at the end of the run (a kept
// copy is linked again by the next run). A derived solve that must not report to the user
// (helper jobs of a parallel run, sub-MIPs) calls envunlinkrun on its copy.
int envlinkrun(ZLVenv *copy, ZLVenv *source);
// The link of envlinkrun whatever source's run mark: for a copy made outside the optimize
// control that carries on a solve of source's run (the search after a restart), so that it
// reports to the run's callback and stops with the run as source does.
int envlinkfrom(ZLVenv *copy, ZLVenv *source);
void envunlinkrun(ZLVenv *env);
// The same without the termination link: the copy reaches no user callback but still stops on
// a termination request of the run.
void envunlinkcallback(ZLVenv *env);
// A copy that runs quietly inside a solve (a sub-MIP, a scenario's copy): unlinked from the run,
// with no user callback, log callback, internal callback record or callback snapshot.
void envdropcallbacks(ZLVenv *env);
// A copy that a solve makes for a step of its own (an LP relaxation, a sub-MIP, a model rebuilt
// for a restart) stops on the termination request in force at the solve's environment: the
// flag ZLVterminate and the interrupt handler set for the run, or source's own flag outside a
// run. The copy must not outlive the environment that flag belongs to (the model of the run or
// source itself).
void envfollowstop(ZLVenv *copy, const ZLVenv *source);
// The run mark of an environment: set by the optimize control while its model is solved.
int envinrun(const ZLVenv *env);
void envsetinrun(ZLVenv *env, int value);

// Polling point of long loops; returns the callback's result.
int envpollcallback(ZLVenv *env, workctr *work);
// Whether a polling point of env reaches a callback (a user callback, an internal relay or a
// snapshot).
bool envpollreaches(const ZLVenv *env);

}  // namespace zelvon
