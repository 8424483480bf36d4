// The long remote calls of a client: the job record that a long call holds on its root
// environment from start to end, the serving loop that answers the server's commands (log
// lines, callback progress, solutions, liveness questions) and passes the user's requests
// (terminate, proceed, lazy constraints, parameter changes) while the call runs, and the long
// calls themselves. Progress reads of an asynchronous remote optimization go through the model's
// status block (rmtasync.h), which the serving loop keeps current.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "remote/client/client.h"
#include "remote/proxy/proxy.h"
#include "remote/remote.h"
#include "runtime/threads.h"

namespace zelvon {

inline constexpr int RMT_PARAMTEXTLEN = 513;

// Commands of the server during a long call (the routines the client sends are in
// remote/proxy/proxy.h).
enum : int32_t {
  RMT_C_LOGLINE = 1001,
  RMT_C_PROGRESSFIRST = 1002,
  RMT_C_PROGRESSLAST = 1011,
};

// Where bits the server is asked to report for an asynchronous optimization (simplex, MIP,
// barrier, PDHG and nonlinear barrier), and the MIP-solution bit.
inline constexpr int32_t RMT_ASYNCMASK = 0xC8C;
inline constexpr int32_t RMT_MIPSOLMASK = 0x10;

// The progress values the server's commands carry, by the command's slots: the MIP command
// (1002) and the MIP-solution command (1005) have fields of their own, the other progress
// commands share one row by slot position.
struct rmtprogress {
  double work, mem, peak;
  double mip[19];
  double mipsol[12];
  double shared[16];
  int32_t iis[6];
  double mipcommands;      // MIP progress commands received
  const double *solution;  // solution vector of the command being served, else NULL
  int64_t solutionlen;
};

// The lazy constraints a callback added, sent to the server at the next pass of the loop.
struct rmtlazyqueue {
  int32_t count;
  int32_t cap;
  int64_t *beg;  // cap + 1 entries, beg[0] = 0
  int64_t nzcap;
  int32_t *ind;
  double *val;
  char *sense;
  double *rhs;
};

// One per connected root environment, made by the first long call and freed with the
// connection. Requests from other threads are plain atomic stores the loop reads each pass;
// the progress values and the lazy queue are guarded by the mutex.
struct rmtasyncjob {
  zmutex *mutex;
  threadrec *thread;
  ZLVmodel *model;
  std::atomic<int32_t> inprogress;
  std::atomic<int32_t> terminatereq;
  std::atomic<int32_t> proceedreq;
  std::atomic<int32_t> objstop;   // -1: none
  std::atomic<int32_t> paramset;  // 1 while a parameter change waits for the loop
  char paramname[RMT_PARAMTEXTLEN];
  char paramvalue[RMT_PARAMTEXTLEN];
  std::atomic<int32_t> firsterror;
  std::atomic<int32_t> finalresult;
  std::atomic<int32_t> lazysend;
  rmtprogress progress;
  rmtlazyqueue lazy;
  // The server's progress report, read by rmtasyncsummary.
  int32_t sumstatus;
  double sumobjective;
  int32_t sumint[2];
  double sumdouble;
};

// The job record of an environment's connection (NULL when none).
rmtasyncjob *rmtjobof(ZLVenv *env);

// The job record: made, or reused after joining the previous job's thread, and marked in
// progress for the model. 0 or 10001.
int rmtasyncjobnew(ZLVmodel *model);
// Starts the serving thread of an asynchronous call; on failure the job ends with the error.
int rmtasyncstart(ZLVmodel *model, threadfn body);
// Ends the job: a non-zero code becomes the first error, the model is no longer busy, an
// asynchronous model's state becomes finished.
void rmtasyncdone(ZLVmodel *model, int code);
// Joins the thread and frees the record (connection teardown).
void rmtasyncjobfree(ZLVenv *env, rmtconn *conn);
// The in-progress flag when the root environment's job belongs to this model, else 0.
int rmtasyncrunning(ZLVmodel *model);
// Waits for the model's asynchronous call and returns its result.
int rmtasyncwait(ZLVmodel *model);
void rmtasyncsummary(ZLVmodel *model, int *status, double *objective, int *int1, int *int2,
                     double *dbl);

// A parameter change while a long call runs: from a callback (on the serving thread) it goes to
// the server at once; from another thread it is left for the serving loop, and the call waits
// until the loop took it or the long call ended.
int rmtsetparamlive(ZLVenv *env, int32_t envid, const char *name, const char *text);

// The serving loop of a long call on the model (outcome in the job record).
void rmtserve(ZLVmodel *model);
// True on the thread that runs the serving loop of the connection (inside its callbacks).
bool rmtonservingthread(const rmtconn *conn);
// A long call after its checks and update: under the connection lock the job record (and for an
// asynchronous call the model's status block), the routine with the remote model id and the
// ints given, then the serving loop, on a background thread when async is set.
int rmtlongcall(ZLVmodel *model, int32_t routine, std::initializer_list<int32_t> ints, bool async);
// The result of a long call: the final result (with the server's text), else the first
// error, else 0.
int rmtlongresult(ZLVmodel *model, int rc);

// The attribute cache of a remote model: marks an attribute to be fetched with the others at
// the next read (model-level strings and local models: nothing to do), and answers a read from
// the cache, fetching the attribute first when it is not there. A scalar is read with count -1
// (start and list unused); an array from start for count elements, or at the count indices of
// list, all checked against the object count the stub keeps. String elements are pointers into
// the cache, valid until the attribute is dropped from it. Model-level strings are not read here.
int rmtprefetchmark(ZLVmodel *model, const char *name);
int rmtprefetchread(ZLVmodel *model, const char *name, int type, int start, int count,
                    const int *list, void *out);

// Releases the server side of a connected master environment at its destruction (nothing while
// a long call runs) and logs the connection's traffic; the connection is closed afterwards.
void rmtfreeenv(ZLVenv *env);

// The download of a remote model into a model built from the server's data on the target
// environment (the model's own when NULL): kind 0 the model itself, 1 the model it was derived
// from (for a sub-model), 2 the presolved model of its MIP search. No names travel, so the
// default names apply. Takes no connection lock: the caller keeps other calls off the
// environment meanwhile. *out stays NULL on failure; a reply of the wrong shape gives 10022.
int rmtdownloadmodel(ZLVmodel *model, ZLVenv *target, ZLVmodel **out, int kind);

// An empty local stub on the environment for a model the server is about to hand out (copy-out,
// presolved model): no rows, no columns, remote model id 0 until the reply gives one.
int rmtnewstub(ZLVenv *env, ZLVmodel **out);

}  // namespace zelvon
