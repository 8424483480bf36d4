// The environment record. It is copied byte for byte (snapshots at start, environment copies),
// so it stays trivially copyable: words that other threads touch are plain integers accessed
// through std::atomic_ref, mutexes and owned buffers are held by pointer.
#pragma once

#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "env/params/params.h"
#include "zelvon_c.h"

namespace zelvon {

struct cbdata;
struct rmtconn;
struct fileupload;
struct parset;
struct nametab;
struct threadrec;
struct taskrec;
struct zmutex;
struct tunerangestore;

inline constexpr int32_t ENV_MAGIC = 0x129e2d82;
inline constexpr int32_t ENV_MAXCORES = 1024;
inline constexpr int32_t ENV_VERSIONCODE = 14 * 1024 + 0 * 32 + 0;  // 14.0.0

// Allocation and thread callbacks given at environment creation (all may be NULL).
using usermallocfn = void *(*)(size_t size, void *userdata);
using usercallocfn = void *(*)(size_t count, size_t size, void *userdata);
using userreallocfn = void *(*)(void *ptr, size_t size, void *userdata);
using userfreefn = void (*)(void *ptr, void *userdata);
using usercreatethreadfn = int (*)(void **threadP, void (*start)(void *), void *arg,
                                   void *userdata);
using userjointhreadfn = void (*)(void *thread, void *userdata);

struct memcallbacks {
  usermallocfn malloccb;
  usercallocfn calloccb;
  userreallocfn realloccb;
  userfreefn freecb;
  usercreatethreadfn threadcreatecb;
  userjointhreadfn threadjoincb;
  void *userdata;
};

// A pooled worker thread; the master embeds one that stands for every thread outside the pool.
struct workerrec {
  threadrec *thread;
  ZLVenv *master;
  taskrec *task;  // NULL = none, all ones = exit (atomic_ref)
  int32_t started;
  int32_t finished;
  int32_t starterror;
  int32_t number;  // 1.. in the pool, 0 outside
  workerrec *nextidle;
  alignas(8) int64_t memdelta;  // bytes not yet published to the master counter
};

struct poolstate {
  int32_t busy;
  int32_t idle;
  workerrec *idlehead;  // sorted by ascending worker number
  zmutex *mutex;
  int32_t tlskey;
  int32_t tlskeycreated;
  workerrec outside;     // record of threads that are not pool workers
  int32_t directthreads;  // threads started with threadcreate outside the pool
};

struct errstate {
  char *msg;  // 513-byte buffer shared by the master and its copies
  int32_t lastcode;
  int32_t lock;
};

using logcallbackfn = void (*)(const char *line, void *userdata);
using usercallbackfn = int (*)(ZLVmodel *model, void *cbdata, int where, void *usrdata);

struct workctr;

// What a sub-environment keeps of its parent's callback: the callback and two fields of the
// parent's callback record (its work-counter link and its timing field).
struct cbsnapshot {
  usercallbackfn callback;
  workctr *work;
  double timing;
};

// The internal callback of an environment: the relay or poll function installed on
// sub-environments, the model it serves and its data.
struct internalcbrec {
  usercallbackfn fn;
  ZLVmodel *model;
  void *data;
};

inline constexpr int LOG_LINEBUF = 1024;
inline constexpr int LOG_MAXLINE = 511;

struct logstate {
  int32_t inside;  // re-entry guard of the main thread
  FILE *file;
  char *filename;
  usercallbackfn usercb;  // the user callback in effect for this run (its record: ZLVenv::cb)
  void *usercbdata;
  logcallbackfn logcb;
  void *logcbdata;
  char pending[LOG_LINEBUF + 1];
  int32_t pendinglen;
  uint8_t lastmask;
};

// One node of the list of further termination flags that limitcheck polls.
struct termnode {
  int32_t *flag;
  termnode *next;
};

struct memacct {
  zmutex *mutex;  // present = counting on
  alignas(8) int64_t inuse;
  alignas(8) int64_t peak;
  int32_t nomemcount;
};

struct sysinfo {
  char cpuname[512];
  char cpufeatures[512];
  char distro[512];
  char gpuname[128];  // accelerator description: empty and zero in this build
  int32_t gpucomputemajor;
  int32_t gpucomputeminor;
  int32_t gpudriver;
};

}  // namespace zelvon

struct ZLVenv {
  // 1 identity and state
  int32_t magic;
  int32_t state;  // 0 empty, 1 starting, 2 started
  int32_t remotekind;
  int32_t remoterole;
  // 2 worker pool
  zelvon::poolstate pool;
  // 3 origin link
  ZLVenv *origin;
  // 4 recording
  void *recfile;
  int32_t recstate;
  // 5 remote client
  zelvon::rmtconn *rmt;
  int32_t remotemode;  // 0 local, >0 optimizations run remotely, <0 worker side
  int32_t cloudworkers;  // distributed workers of the cloud machines the cloud start found
  zelvon::fileupload *upload;  // manager upload stream the file writers write into, or NULL
  // 6 system information
  zelvon::sysinfo sys;
  // 8 tuning sub-environments
  ZLVenv **tuneenvs;
  int32_t numtuneenvs;
  ZLVenv **tuneignoreenvs;
  int32_t numtuneignoreenvs;
  int32_t numtuneresults;  // results stored by the last tuning run (TuneResultCount)
  zelvon::tunerangestore *tuneranges;  // user tuning ranges (owned; copies start without)
  // 10 mutexes and memory accounting
  zelvon::zmutex *genmutex;
  zelvon::memacct mem;
  int32_t memlimitflag;
  int32_t *memlimitflagp;
  // 11 processor
  int32_t logicalcores;
  int32_t physicalcores;
  int32_t coremap[zelvon::ENV_MAXCORES];
  int32_t blasworkaround;
  // 12 control
  int32_t terminate;
  int32_t *terminatep;         // flag in force for ZLVterminate
  int32_t *sharedterminatep;  // master's flag that stops all copies at once (may be NULL)
  zelvon::termnode *termlist;
  double *workdeadline;  // shared work deadline in ticks (job environments), or NULL
  double *workpublish;   // a background job's published work reading (raised by limitcheck), or NULL
  int32_t abortstart;
  int32_t apitype;
  int32_t versioncode;
  int32_t envfileread;
  int32_t startsiginstalled;
  struct sigaction startprevaction;  // SIGINT action before the start handler
  int32_t clocale;  // the C numeric locale is already in force
  int32_t submiplevel;  // 0 the user's own solve, 1 inside a sub-MIP, 2 nested
  int32_t miptreerestarts;  // tree restarts behind the nested solve of a MIP restart (0 otherwise)
  void *miprestartlink;     // the restart the nested solve belongs to (a MIP restart's record), NULL
  int32_t rootlogmark;  // set while a MIP root relaxation is solved (log subject, sign)
  int32_t concrole;     // 0 no concurrent run, 1 a job not logged, 2 the job that logs
  int32_t xbrun;        // 1 while the barrier solves the LP that builds a crossover basis
  int32_t xbsavedout;   // OutputFlag of the model whose crossover basis is built (with xbrun)
  int32_t proceedreq;   // proceed request of ZLVcbproceed; cleared at the start of a run
  int32_t concstop;     // the solve stopped because another concurrent job finished first
  int32_t inrun;        // an optimization of this environment's model is running (atomic_ref)
  int32_t runlinked;    // a copy made during a run: follows that run's termination and callback
  double internaldbl;
  // 13 master and copies
  ZLVenv *master;
  int32_t refcount;
  zelvon::zmutex *mastermutex;
  int32_t warnedcopies;
  // 14 error state
  zelvon::errstate err;
  // 15 parameter set
  zelvon::parset *pars;
  zelvon::nametab *attrindex;
  int32_t numattrindex;
  zelvon::nametab *batchattrindex;
  int32_t numbatchattrindex;
  int32_t *parflags;
  // 16 parameter values, log and callback state
  zelvon::parslot par[zelvon::P_NUMROWS];
  zelvon::logstate log;
  zelvon::usercallbackfn callback;  // the registered user callback (copied to log.usercb at a run)
  void *callbackdata;
  zelvon::internalcbrec internalcb;
  zelvon::cbdata *cb;
  zelvon::cbsnapshot cbsnap;
  // 17 memory callbacks
  zelvon::memcallbacks memcb;
};

static_assert(std::is_trivially_copyable_v<ZLVenv>, "ZLVenv is copied byte for byte");
static_assert(std::is_standard_layout_v<ZLVenv>);
