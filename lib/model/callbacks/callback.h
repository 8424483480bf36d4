// User callbacks: the callback record of an environment (`cbdata`), installation and release,
// the invoker through which every solver reaches the user callback, and the helpers shared by
// the exported query and action functions.
//
// The user callback in effect for a run lives in env->log.usercb (the log writer reads it too),
// the registered one in env->callback; the internal callback (a relay or poll function of a
// sub-environment) in env->internalcb.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/logwriter.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;
struct zmutex;
struct mobjwork;

inline constexpr int32_t CB_MAGIC = 0x28bf7dc5;
inline constexpr int CB_MSGBUFSIZE = 520;  // a 511-character line, its newline and the NUL
inline constexpr int CB_ERRSAVE = 512;     // characters of the error message kept over a call

// Where codes (CB_WHERE_MESSAGE, 6, comes with the log writer).
inline constexpr int CB_WHERE_POLLING = 0;
inline constexpr int CB_WHERE_PRESOLVE = 1;
inline constexpr int CB_WHERE_SIMPLEX = 2;
inline constexpr int CB_WHERE_MIP = 3;
inline constexpr int CB_WHERE_MIPSOL = 4;
inline constexpr int CB_WHERE_MIPNODE = 5;
inline constexpr int CB_WHERE_BARRIER = 7;
inline constexpr int CB_WHERE_MULTIOBJ = 8;
inline constexpr int CB_WHERE_IIS = 9;
inline constexpr int CB_WHERE_PDHG = 10;
inline constexpr int CB_WHERE_NLBAR = 11;
inline constexpr int CB_NUMWHERE = 12;

// Every where code.
inline constexpr int CB_WHEREALL = 0xfff;
// Polling, log lines and IIS: no work sync, no restart request, no parameter change there.
inline constexpr int CB_NONDETMASK = 0x241;

// Codes passed to a worker-side callback for work synchronisation.
inline constexpr int CB_WORKSYNC_FIRST = -924;
inline constexpr int CB_WORKSYNC_DUE = -923;

// Bit `where` of a where mask.
inline bool cbwherebit(int mask, int where) {
  return where >= 0 && where < CB_NUMWHERE && ((mask >> where) & 1) != 0;
}

// Cut types handed to the cut code.
inline constexpr int CB_CUT_USER = 0;
inline constexpr int CB_CUT_LAZY = 16;

// Result of the cut code for a row that cannot be applied to the presolved model.
inline constexpr int CB_CUT_NOTAPPLIED = 20000;

// Result types of the what codes.
inline constexpr int CB_TYPE_INT = 1;
inline constexpr int CB_TYPE_DBL = 2;
inline constexpr int CB_TYPE_STR = 3;

// MIP progress that the distributed MIP driver (which has no local search) stores about once per
// second for where-3 queries.
struct cbmipsnap {
  int32_t flag;
  double bestobj;
  double bestbound;
  double bestboundc;  // unrounded
  double nodecount;
  double opennodes;
  double wipcount;  // the TOpen count
  double itercount;
  double searchcount;  // the IterCount0 count
  int32_t solcount;
  int32_t cutcount;
};

// The where data of a where-4 invocation.
struct cbmipsoldata {
  const double *searchx;  // the solution in the search's space, or NULL
  const double *modelx;   // the same in the model's space, or NULL
  int32_t value;          // what the reporter passes on (what code 4500)
};

// The callback record of an environment. All fields but workcount are written only by the
// thread that runs the invocation; workcount is raised by sub-solves in other threads and is read
// and written under cbmutex.
struct cbdata {
  int32_t where;      // where code of the invocation in progress
  int32_t wheremask;  // bit w: where code w reaches the user callback
  int32_t cbmagic;    // CB_MAGIC while the record is valid
  zmutex *cbmutex;
  cbdata *cbparent;            // record of the parent environment, NULL at the top
  double starttime;            // wall clock at installation, or inherited from the parent's record
  double lastcalltime;         // wall clock of the last user-callback call
  double lastsyncwork;         // work ticks at the last work-sync notification (1e101: none yet)
  double workcount;            // largest tick count reported here or below (under cbmutex)
  ZLVenv *env;                 // the owning environment, refreshed at each invocation
  ZLVmodel *model;             // the model whose callback this is (first callback argument)
  usercallbackfn asynccb;      // the callback whose calls refresh the asynchronous progress record
  ZLVmodel *solvemodel;        // the model whose solver is running
  void *solver;                // solver state of the current invocation (the MIP search at 3 to 5)
  void *wheredata;             // where-specific data of the current invocation
  int32_t cutcount;            // ZLVcbcut and ZLVcblazy calls during the current invocation
  void *usrdata;               // fourth callback argument
  mobjwork *relayrec;          // multi-objective relay record, NULL otherwise
  void *presolvedata;          // presolve working model at where 1
  char msgbuf[CB_MSGBUFSIZE];  // the log line delivered at where 6
  workctr *workrec;            // the work record of the current invocation
  double **pending;            // user solutions given at where 3 or 4
  int32_t npending;
  int32_t pendingcap;
  cbmipsnap snapshot;
  double nodeobj;      // -1e100 when none
  int32_t nodestatus;  // 1 when none
  int32_t nodedepth;   // -1 when none
  int32_t nodeintinf;  // -1 when none
  int32_t phase;       // phase of the MIP search; 1 without one
  double callcount;    // timed user-callback calls
  double calltime;     // seconds inside timed user-callback calls
  int32_t untimed;     // calls are neither counted nor timed
};

// --- State and registration ---

// Installs callback (NULL removes it) and the internal callback on the environment, creating
// the record on first use and resetting it. With a model given, a record of the model's own
// environment passes its clock and work on. untimed: calls are not counted or timed. 0, 10001
// or the mutex error.
int cbinstall(ZLVenv *env, ZLVmodel *model, usercallbackfn callback, usercallbackfn internal,
              void *usrdata, int untimed, int wheremask);

// Copies the log callback and the user or internal callback of source into target; the new
// record is linked below the source's.
int cbcopysettings(ZLVenv *target, ZLVenv *source);

// workcount := max(workcount, value) in the record and every parent, one lock at a time.
void cbraisework(cbdata *cb, double value);
// workcount read under the record's lock.
double cbworkcount(cbdata *cb);
// Adds user-callback calls and their seconds to the record, under its lock: the calls made
// through a copy linked to a run count for the run's own record.
void cbaddcalls(cbdata *cb, double calls, double seconds);

// Idle values after a model reset; NULL is a no-op. cbresetidle is the model reset's entry.
void cbreset(cbdata *cb);
void cbresetidle(cbdata *cb);
// lastsyncwork := 1e101 (a MIP search starts).
void cbresetsync(ZLVenv *env);
// Frees the pending user solutions.
void cbfreepending(ZLVenv *env, cbdata *cb);
// Frees the environment's record and clears the pointer; NULL is a no-op.
void cbfreestate(ZLVenv *env, cbdata **cbP);

// 1 while a user callback of the environment runs (its record's model is in its callback), or
// while the internal callback's model is.
int cbisinstalled(ZLVenv *env);

// 0 when the owner of the work record polls the callback itself, so that a polling point in its
// loops must not, or when the calling thread reaches no user callback (cbthreadsilent); 1
// otherwise (work may be NULL).
int cbpollwanted(const workctr *work);
// Marks the calling thread as one that reaches no user callback at its polling points (1), or
// clears the mark (0): a thread that runs a part of a solve beside the caller's thread, which
// polls for it. A callback need not be thread-safe, and it is entered from one thread only.
void cbthreadsilent(int on);

// 0 or 10011 for a record that is not a valid callback record.
int cbcheck(const cbdata *cb);

// --- Invocation ---

// Invokes the environment's callbacks for one where code; the int argument is not used (callers
// pass 0). 0 or the non-zero result of the user callback or of a step of the invocation.
int cbinvoke(ZLVenv *env, void *search, int where, void *data, int unused, workctr *work);
// Where 4 with the two solution vectors and the reporter's int value.
int cbinvokemipsol(ZLVenv *env, void *search, const double *searchx, const double *modelx,
                   int value, workctr *work);
// Writes the intermediate solution file of a where-4 invocation.
int cbwritesolfile(cbdata *cb);

// --- Queries and actions ---

// The model queries and actions refer to: solvemodel when set, else model.
ZLVmodel *cbquerymodel(const cbdata *cb);
// The model counts and parameters come from: the query model's owner when it has one.
ZLVmodel *cbtargetmodel(const cbdata *cb);
// Objective sense of the query model's data (+1 without one).
double cbsense(const cbdata *cb);

// The value of a what code by the record's where; no message is written.
int cbgetwhat(cbdata *cb, int what, void *result);

// Stores a copy of a user solution for the next node callback. 0 or 10001.
int cbaddpending(cbdata *cb, const double *solution);
// Hands a user cut (type 0) or lazy constraint (type 16) to the cut code.
int cbaddcutcore(cbdata *cb, int type, int len, const int *ind, const double *val, char sense,
                 double rhs);
// Refuses a parameter change from a callback: 0 or the error (message set on env).
int cbparamcheck(cbdata *cb, ZLVenv *env, const char *name);
// Proceed request of a local model.
void cbproceedlocal(ZLVmodel *model);

// Copies the values and flag words of the parameters a callback may set.
void parcopycbparams(ZLVenv *target, ZLVenv *source);

}  // namespace zelvon
