// The callback record of an environment and the callback entry points the lower layers call.
// Least version: the record holds what the runtime, environment and model store touch; the
// invoker calls nothing yet.
#pragma once

#include <cstdint>

#include "env/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;

inline constexpr int CB_MSGBUFSIZE = 520;  // a 511-character line, its newline and the NUL

struct cbdata {
  int32_t where;         // where code of the invocation in progress
  double starttime;      // wall-clock seconds at the start of the run
  double calltime;       // time spent in the callback during the run; 0 at the start of a run
  double lastcalltime;   // timing field carried into sub-environment callback snapshots
  ZLVmodel *model;       // owner: the model whose callback this is
  ZLVmodel *solvemodel;  // the model being served by the running solver
  void *solver;          // solver state of the current invocation
  void *wheredata;       // where-specific data of the current invocation
  int32_t cutcount;
  double nodeobj;
  int32_t nodestatus;
  int32_t nodedepth;
  workctr *workrec;  // work counter handed to the current invocation
  int32_t internal;   // the installed callback is an internal one
  int32_t wheremask;  // where codes the installed callback wants
  char msgbuf[CB_MSGBUFSIZE];
};

// Invokes the environment's user callback for one where code; returns its result.
int cbinvoke(ZLVenv *env, void *solverctx, int where, void *data, int flag, workctr *work);

// 1 while a user callback or an internal callback is installed on the environment.
int cbisinstalled(ZLVenv *env);

// Every where code.
inline constexpr int CB_WHEREALL = 0xfff;

// Installs a user callback (or, with internal set, the internal callback) on the environment,
// creating its callback record on first use; a NULL callback uninstalls. 0 or 10001.
int cbinstall(ZLVenv *env, ZLVmodel *model, usercallbackfn callback, usercallbackfn internalcb,
              void *usrdata, int internal, int wheremask);

// 0 when the owner of the work record polls the callback itself, so that a polling point in
// its loops must not; 1 otherwise.
int cbpollwanted(const workctr *work);

// Frees the environment's callback record and clears the pointer; NULL is a no-op.
void cbfreestate(ZLVenv *env, cbdata **cbP);

// Puts a record back into its idle state after a model reset; NULL is a no-op.
void cbresetidle(cbdata *cb);

}  // namespace zelvon
