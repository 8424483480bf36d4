// The thread layer: threads started and joined directly, the pool of worker threads per master
// environment that runs short tasks, thread counts and processor topology, and the thin mutex,
// barrier, thread-local-storage and spin-wait routines. Both kinds of threads go through the
// caller's thread callbacks when the environment has them.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "env/envlife/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

using threadfn = void (*)(void *arg);

// One started thread.
struct threadrec {
  pthread_t handle;
  void *cbhandle;  // what the caller's thread-create callback stored
  threadfn function;
  void *arg;
  int32_t started;   // set by the thread before it runs the function (atomic_ref)
  int32_t finished;  // set by the thread after the function returned (atomic_ref)
};

// One task handed to a pool worker.
struct taskrec {
  threadfn function;
  void *arg;
  int32_t done;  // release/acquire: set by the worker once the function returned
};

struct zmutex {
  pthread_mutex_t mutex;
};

struct zbarrier {
  pthread_barrier_t barrier;
};

// A worker's task field holds this mark when the worker must end.
inline taskrec *const TASK_EXIT = reinterpret_cast<taskrec *>(~uintptr_t{0});

// Directly started threads; pooled is set only for the pool's own workers.
int threadcreate(ZLVenv *env, threadfn function, void *arg, threadrec **out, int pooled);
void threadjoin(ZLVenv *env, threadrec **recP, int pooled);
void *threadtramp(void *rec);
void threadtrampuser(void *rec);

// Runs function(arg) on an idle worker (or a new one); NULL when out of memory.
taskrec *taskrun(ZLVenv *env, threadfn function, void *arg);
// Waits until the task is done and frees it; NULL is ignored.
void taskwait(ZLVenv *env, taskrec *task);
void workerloop(void *worker);

int poolinit(ZLVenv *env);
void poolshutdown(ZLVenv *env);
// Ends every idle worker; busy workers are left alone.
void poolstopidle(ZLVenv *env);

// The calling thread's worker record (the master's shared record outside the pool); NULL
// without a master. curthreadnum: 1.. for pool workers, 0 for every other thread.
workerrec *threadmemrec(ZLVenv *env);
int curthreadnum(ZLVenv *env);

int tlskeycreate(int32_t *key);
int tlsset(int32_t key, void *value);
void *tlsget(int32_t key);
void tlskeydelete(int32_t *key);

int logicalcores(ZLVenv *env);
int physicalcores(ZLVenv *env);
int threadsmax(ZLVenv *env);
// Threads of a solver run, and the count shown in the optimize banner.
int threadcount(ZLVenv *env);
int threadcountdef(ZLVenv *env);
void threadcountwarn(ZLVenv *env, int n);

// Lowest-numbered sibling of each logical processor from /sys/devices/system/cpu; count is in:
// the map's capacity, out: the entries delivered. cputopologyat reads another directory of the
// same layout (path ending in '/').
int cputopology(int *count, int32_t *map, int *a, int *b);
int cputopologyat(const char *sysdir, int *count, int32_t *map, int *a, int *b);

int mutexcreate(ZLVenv *env, zmutex **out);
void mutexfree(ZLVenv *env, zmutex *mutex);
void mutexlock(zmutex *mutex);
void mutexunlock(zmutex *mutex);

// A barrier for n threads; n <= 1 gives none (NULL), and waiting on NULL returns at once.
int barriercreate(int n, zbarrier **out);
void barrierfree(zbarrier *barrier);
void barrierwait(zbarrier *barrier);

// A fork-join gate for a team of n threads, a leader and n - 1 members: the leader opens a round,
// the members wait for it, run their part and check in, the leader waits until all have checked
// in. Waiting threads poll for a few microseconds, then park until woken, so a team between
// rounds takes no processor time. n <= 1 gives none (NULL), on which every call returns at once.
struct zgate {
  uint32_t round;    // rounds opened so far
  uint32_t arrived;  // members checked in to the current round
  uint32_t members;  // n - 1
};
int gatecreate(int n, zgate **out);
void gatefree(zgate *gate);
// Leader: opens the next round (after gatewaitall of the previous one).
void gateopen(zgate *gate);
// Member: waits until a round other than seen is open and returns its number.
uint32_t gatewaitround(zgate *gate, uint32_t seen);
// Member: its part of the round is done.
void gatecheckin(zgate *gate);
// Leader: waits until every member has checked in to the open round.
void gatewaitall(zgate *gate);

// 100 pause instructions, then a yield when asked.
void spinpause(int yield);
// Waits until the flag is non-zero (a few polls, then parked) and returns it; flagset stores a
// value and wakes the threads waiting on the flag. A parked thread looks at its word again
// every few milliseconds even without a wake, so no wait outlasts the change it waits for by
// more than that.
int32_t flagwait(int32_t *flag);
void flagset(int32_t *flag, int32_t value);
// The same for any change: waits while the word holds value; wordset stores and wakes.
void wordwaitwhile(int32_t *word, int32_t value);
void wordset(int32_t *word, int32_t value);
// Spins until the flag is non-zero and returns it.
int32_t spinwaitflag(int32_t *flag);

}  // namespace zelvon
