#include "runtime/threads.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "runtime/checks.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"

// The pthread OpenBLAS: our workers call it concurrently, each call must stay on its thread.
extern "C" void openblas_set_num_threads(int);
extern "C" int blas_thread_shutdown_() __attribute__((weak));

namespace zelvon {

namespace {

static_assert(sizeof(pthread_key_t) <= sizeof(int32_t), "the key is stored in an int32 field");

constexpr int WAIT_SLEEPAFTER = 200000;  // the non-sleeping schedule stops counting here
constexpr int SPIN_YIELDFROM = 10000;    // the non-sleeping schedule yields from this pass on
// A task's done word: 1 once its function returned (waiters are woken), TASK_RELEASED once the
// worker will not touch the record again.
constexpr int32_t TASK_RELEASED = 2;
constexpr int CPU_MAXMAP = ENV_MAXCORES;
constexpr const char *CPU_SYSDIR = "/sys/devices/system/cpu/";

template <typename T>
inline T loadacq(T &word) {
  return std::atomic_ref<T>(word).load(std::memory_order_acquire);
}
template <typename T>
inline void storerel(T &word, T value) {
  std::atomic_ref<T>(word).store(value, std::memory_order_release);
}

inline void pauses(int count) {
  for (int i = 0; i < count; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
  }
}

inline void pause100() { pauses(100); }

// Polls of 10 pause instructions a waiting thread makes before it parks (some 5 microseconds
// here): a hand-over that comes at once costs no system call, a long wait no processor time.
constexpr int PARK_AFTER = 16;
// Longest single park: a parked thread looks at its word again after this long even when no
// wake came, so a wake that was missed (or a change that came without one) delays the waiter by
// at most this much instead of leaving it asleep for good.
constexpr long PARK_BOUNDNSEC = 10000000;

// The 32 bits of a word that the kernel compares and parks on: the word itself, or the low half
// of a 64-bit word. A change of a 64-bit word that leaves its low half as it was does not end a
// park at once; the park's bound does, and the waiter then reads the whole word.
template <typename T>
int32_t *parkhalf(T &word) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8, "words of 4 or 8 bytes");
  auto *half = reinterpret_cast<int32_t *>(&word);
  if constexpr (sizeof(T) == 8 && std::endian::native == std::endian::big) ++half;
  return half;
}

template <typename T>
int32_t halfof(T value) {
  int32_t half;
  std::memcpy(&half, parkhalf(value), sizeof(half));
  return half;
}

// Sleeps while the 32 bits at addr equal expected, at most one park bound; returns at once when
// they differ already.
// The caller's errno is left as it was.
void futexpark(int32_t *addr, int32_t expected) {
  const int saved = errno;
  timespec bound{0, PARK_BOUNDNSEC};
  syscall(SYS_futex, addr, FUTEX_WAIT_PRIVATE, expected, &bound, nullptr, 0);
  errno = saved;
}

void futexwakeall(int32_t *addr) {
  const int saved = errno;
  syscall(SYS_futex, addr, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  errno = saved;
}

// Waits while word holds value: a few polls, then parked on the word until storewake (or
// another store) changes it. For waits that may last long (idle workers, task results, the
// rounds of a task gate): a parked thread takes no processor time from the working ones. Every
// park is bounded, so the wait ends once the word has changed whether or not a wake reached it.
template <typename T>
void parkwhile(T &word, T value) {
  std::atomic_ref<T> ref(word);
  for (int i = 0; i < PARK_AFTER; ++i) {
    if (ref.load(std::memory_order_acquire) != value) return;
    pauses(10);
  }
  int32_t *half = parkhalf(word);
  const int32_t expected = halfof(value);
  while (ref.load(std::memory_order_acquire) == value) futexpark(half, expected);
}

// Stores value into word and wakes every thread parked on it.
template <typename T>
void storewake(T &word, T value) {
  std::atomic_ref<T>(word).store(value, std::memory_order_release);
  futexwakeall(parkhalf(word));
}

// Never sleeps: for waits that end within microseconds (a thread starting up, a spin flag).
template <typename Done>
void waitspinning(Done done) {
  int i = 0;
  while (!done()) {
    pause100();
    if (i >= SPIN_YIELDFROM) sched_yield();
    if (i <= WAIT_SLEEPAFTER) ++i;
  }
}

// One BLAS thread per call, and no idle BLAS workers: the pthread OpenBLAS starts its worker
// threads when it is loaded, and they spin in sched_yield until a timeout even when no call ever
// reaches them, taking cores from our own threads. Its thread shutdown (a weak reference, so that
// a build without it still runs; resolved against our own dependency, which a lookup by name
// would miss when the library is opened with local symbols) ends them; with one thread per call
// none is started again.
void blasthreadsonce() {
  static std::once_flag once;
  std::call_once(once, [] {
    openblas_set_num_threads(1);
    if (blas_thread_shutdown_ != nullptr) blas_thread_shutdown_();
  });
}

// At load of this library, right after the BLAS library's own start (a dependency starts
// first): its workers end before they spin, not at the first environment.
__attribute__((constructor, used)) void blasthreadsatload() { blasthreadsonce(); }

inline ZLVenv *masterof(ZLVenv *env) { return env->master != nullptr ? env->master : env; }

void threadrun(threadrec *rec) {
  storerel(rec->started, 1);
  rec->function(rec->arg);
  storerel(rec->finished, 1);
}

// Pins a new worker: the first hardware thread of each core while the pool is smaller than the
// core count, the second ones after that.
void pinworker(ZLVenv *env, ZLVenv *master, workerrec *worker) {
  if (env->memcb.threadcreatecb != nullptr || env->par[P_ZELV_PAR_CPUAFFINITY].i <= 0) return;
  int physical = physicalcores(master);
  int logical = std::min(logicalcores(master), CPU_MAXMAP);
  if (physical >= logical) return;
  int n = master->pool.busy + master->pool.idle;
  cpu_set_t set;
  CPU_ZERO(&set);
  int chosen = 0;
  for (int p = 0; p < logical; ++p) {
    bool first = master->coremap[p] == p;
    if (n < physical ? first : !first) {
      CPU_SET(p, &set);
      ++chosen;
    }
  }
  if (chosen == 0) return;
  if (n == 1) pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
  pthread_setaffinity_np(worker->thread->handle, sizeof(set), &set);
}

}  // namespace

void *threadtramp(void *rec) {
  threadrun(static_cast<threadrec *>(rec));
  return nullptr;
}

void threadtrampuser(void *rec) { threadrun(static_cast<threadrec *>(rec)); }

int threadcreate(ZLVenv *env, threadfn function, void *arg, threadrec **out, int pooled) {
  ZLVenv *master = masterof(env);
  auto *rec = static_cast<threadrec *>(envcalloc(master, 1, sizeof(threadrec)));
  if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  rec->function = function;
  rec->arg = arg;
  const memcallbacks &cb = env->memcb;
  if (cb.threadcreatecb != nullptr) {
    int code = cb.threadcreatecb(&rec->cbhandle, threadtrampuser, rec, cb.userdata);
    if (code != 0) {
      envfree(master, rec);
      return code;
    }
  } else if (pthread_create(&rec->handle, nullptr, threadtramp, rec) != 0) {
    envfree(master, rec);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (pooled == 0) {
    std::atomic_ref<int32_t>(master->pool.directthreads).fetch_add(1, std::memory_order_relaxed);
  }
  while (loadacq(rec->started) == 0) spinpause(1);
  *out = rec;
  return 0;
}

void threadjoin(ZLVenv *env, threadrec **recP, int pooled) {
  if (recP == nullptr || *recP == nullptr) return;
  threadrec *rec = *recP;
  ZLVenv *master = masterof(env);
  const memcallbacks &cb = env->memcb;
  if (cb.threadjoincb != nullptr) {
    cb.threadjoincb(rec->cbhandle, cb.userdata);
  } else {
    pthread_join(rec->handle, nullptr);
  }
  // Also after a join callback: the record may only go once the thread is done with it.
  while (loadacq(rec->finished) == 0) spinpause(1);
  if (pooled == 0) {
    std::atomic_ref<int32_t>(master->pool.directthreads).fetch_sub(1, std::memory_order_relaxed);
  }
  envfree(master, rec);
  *recP = nullptr;
}

taskrec *taskrun(ZLVenv *env, threadfn function, void *arg) {
  if (env == nullptr || env->master == nullptr) return nullptr;
  ZLVenv *master = env->master;
  poolstate &pool = master->pool;
  if (pool.mutex == nullptr) return nullptr;
  auto *task = static_cast<taskrec *>(envmalloc(env, sizeof(taskrec)));
  if (task == nullptr) return nullptr;
  task->function = function;
  task->arg = arg;
  task->done = 0;

  mutexlock(pool.mutex);
  workerrec *worker = pool.idlehead;
  if (worker != nullptr) {
    // The lowest-numbered idle worker; it moves itself to busy when it sees the task.
    pool.idlehead = worker->nextidle;
    worker->nextidle = nullptr;
    mutexunlock(pool.mutex);
    storewake(worker->task, task);
    return task;
  }

  blasthreadsonce();
  worker = static_cast<workerrec *>(envcalloc(master, 1, sizeof(workerrec)));
  bool ok = worker != nullptr;
  if (ok) {
    worker->master = master;
    worker->number = pool.busy + pool.idle + 1;
  }
  if (ok && loadacq(pool.tlskeycreated) == 0) {
    int32_t key = 0;
    ok = tlskeycreate(&key) == 0;
    if (ok) {
      std::atomic_ref<int32_t>(pool.tlskey).store(key, std::memory_order_relaxed);
      storerel(pool.tlskeycreated, 1);
    }
  }
  if (ok) {
    ok = threadcreate(env, workerloop, worker, &worker->thread, 1) == 0;
    if (ok) {
      waitspinning([&] { return loadacq(worker->started) != 0 || loadacq(worker->finished) != 0; });
      ok = loadacq(worker->starterror) == 0 && loadacq(worker->started) != 0;
    }
  }
  if (!ok) {
    mutexunlock(pool.mutex);
    if (worker != nullptr) {
      threadjoin(env, &worker->thread, 1);
      envfree(master, worker);
    }
    envfree(env, task);
    return nullptr;
  }
  ++pool.idle;
  pinworker(env, master, worker);
  mutexunlock(pool.mutex);
  storewake(worker->task, task);
  return task;
}

void taskwait(ZLVenv *env, taskrec *task) {
  if (task == nullptr) return;
  parkwhile(task->done, int32_t{0});
  // The worker wakes this thread after its first mark and touches the record no more after the
  // second, so the record is freed only then. The second mark follows the first at once unless
  // the worker lost its processor in between: then this thread gives the processor up at once.
  while (loadacq(task->done) != TASK_RELEASED) spinpause(1);
  envfree(env, task);
}

void workerloop(void *arg) {
  auto *worker = static_cast<workerrec *>(arg);
  ZLVenv *master = worker->master;
  poolstate &pool = master->pool;
  int code = tlsset(std::atomic_ref<int32_t>(pool.tlskey).load(std::memory_order_relaxed), worker);
  if (code != 0) {
    storerel(worker->starterror, code);
    storerel(worker->finished, 1);
    return;
  }
  storerel(worker->started, 1);
  for (;;) {
    parkwhile(worker->task, static_cast<taskrec *>(nullptr));
    taskrec *task = loadacq(worker->task);
    if (task == TASK_EXIT) {
      storerel(worker->starterror, 0);
      storewake(worker->finished, int32_t{1});
      return;
    }
    // Output of the submitting thread comes before the task's output.
    std::fflush(stdout);
    mutexlock(pool.mutex);
    --pool.idle;
    ++pool.busy;
    mutexunlock(pool.mutex);
    task->function(task->arg);
    memusageflush(master, worker);
    mutexlock(pool.mutex);
    workerrec **link = &pool.idlehead;
    while (*link != nullptr && (*link)->number < worker->number) link = &(*link)->nextidle;
    worker->nextidle = *link;
    *link = worker;
    --pool.busy;
    ++pool.idle;
    storerel(worker->task, static_cast<taskrec *>(nullptr));
    storewake(task->done, int32_t{1});
    storerel(task->done, TASK_RELEASED);
    mutexunlock(pool.mutex);
  }
}

int poolinit(ZLVenv *env) {
  poolstate &pool = env->pool;
  pool.busy = 0;
  pool.idle = 0;
  pool.idlehead = nullptr;
  pool.tlskeycreated = 0;
  pool.outside = workerrec{};
  pool.outside.master = env;
  pool.directthreads = 0;
  blasthreadsonce();
  return mutexcreate(env, &pool.mutex);
}

void poolshutdown(ZLVenv *env) {
  if (env->pool.mutex == nullptr) return;
  poolstopidle(env);
  mutexfree(env, env->pool.mutex);
  env->pool.mutex = nullptr;
}

void poolstopidle(ZLVenv *env) {
  if (env == nullptr || env->master == nullptr) return;
  ZLVenv *master = env->master;
  poolstate &pool = master->pool;
  if (pool.mutex == nullptr) return;
  mutexlock(pool.mutex);
  while (pool.idlehead != nullptr) {
    workerrec *worker = pool.idlehead;
    pool.idlehead = worker->nextidle;
    storewake(worker->task, TASK_EXIT);
    parkwhile(worker->finished, int32_t{0});
    threadjoin(env, &worker->thread, 1);
    envfree(master, worker);
    --pool.idle;
  }
  if (loadacq(pool.tlskeycreated) != 0) {
    storerel(pool.tlskeycreated, 0);
    tlskeydelete(&pool.tlskey);
  }
  mutexunlock(pool.mutex);
}

workerrec *threadmemrec(ZLVenv *env) {
  if (env == nullptr || env->master == nullptr) return nullptr;
  ZLVenv *master = env->master;
  if (loadacq(master->pool.tlskeycreated) != 0) {
    int32_t key = std::atomic_ref<int32_t>(master->pool.tlskey).load(std::memory_order_relaxed);
    if (void *rec = tlsget(key); rec != nullptr) return static_cast<workerrec *>(rec);
  }
  return &master->pool.outside;
}

int curthreadnum(ZLVenv *env) {
  workerrec *rec = threadmemrec(env);
  return rec != nullptr ? rec->number : 0;
}

int tlskeycreate(int32_t *key) {
  pthread_key_t k;
  if (pthread_key_create(&k, nullptr) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  *key = static_cast<int32_t>(k);
  return 0;
}

int tlsset(int32_t key, void *value) {
  return pthread_setspecific(static_cast<pthread_key_t>(key), value) == 0 ? 0
                                                                          : ZLV_ERROR_OUT_OF_MEMORY;
}

void *tlsget(int32_t key) { return pthread_getspecific(static_cast<pthread_key_t>(key)); }

void tlskeydelete(int32_t *key) { pthread_key_delete(static_cast<pthread_key_t>(*key)); }

int logicalcores(ZLVenv *env) { return env->logicalcores; }

int physicalcores(ZLVenv *env) { return std::min(env->physicalcores, env->logicalcores); }

int threadsmax(ZLVenv *) {
  constexpr int maximum = [] {
    int value = 0;
#define PAR(id, type, lo, hi, dflt, dflttext, flags) \
  if (P_##id == P_Threads) value = static_cast<int>(hi);
#define PAR_MARK(id)
#include "env/params/parrows.inc"
#undef PAR
#undef PAR_MARK
    return value;
  }();
  return maximum;
}

int threadcount(ZLVenv *env) {
  int t = env->par[P_Threads].i;
  int m = threadsmax(env);
  int cores = physicalcores(env);
  if (t > 0) return std::min(t, m);
  if (t == 0) return std::min(cores, std::min(m, 32));
  return std::min(cores, m);
}

int threadcountdef(ZLVenv *env) {
  int t = env->par[P_Threads].i;
  int m = threadsmax(env);
  int logical = logicalcores(env);
  int n;
  if (t > 0) {
    n = t;
  } else if (t < 0) {
    n = logical;
  } else {
    n = logical <= 32 ? logical : std::min(physicalcores(env), 32);
  }
  return std::min(n, m);
}

void threadcountwarn(ZLVenv *env, int n) {
  int logical = logicalcores(env);
  if (n <= logical) return;
  logmsg(env, "\n");
  logmsg(env, "Warning: Thread count (%d) is larger than processor count (%d)\n", n, logical);
  logmsg(env, "         Reduce the value of the Threads parameter to improve performance\n");
  logmsg(env, "\n");
}

namespace {

// Reads the first line of a file without its line end; false when it cannot be read.
bool readfirstline(const char *path, char *line, int size) {
  FILE *file = std::fopen(path, "r");
  if (file == nullptr) return false;
  bool ok = std::fgets(line, size, file) != nullptr;
  std::fclose(file);
  if (!ok) return false;
  line[std::strcspn(line, "\r\n")] = '\0';
  return true;
}

// A decimal number at *p (advanced past it); false when there is none or it is too large.
bool parsenumber(const char **p, int *value) {
  const char *s = *p;
  int v = 0;
  int digits = 0;
  while (std::isdigit(static_cast<unsigned char>(*s))) {
    if (++digits > 6) return false;
    v = v * 10 + (*s - '0');
    ++s;
  }
  if (digits == 0) return false;
  *p = s;
  *value = v;
  return true;
}

// "x-y" and nothing else.
bool parserange(const char *s, int *x, int *y) {
  return parsenumber(&s, x) && *s++ == '-' && parsenumber(&s, y) && *s == '\0';
}

// Applies one sibling list to the map; false when it is malformed.
bool applysiblings(const char *line, int first, int last, int32_t *map) {
  bool dash = std::strchr(line, '-') != nullptr;
  bool comma = std::strchr(line, ',') != nullptr;
  if (dash && comma) return false;
  auto inrange = [&](int v) { return v >= first && v <= last; };
  if (dash) {
    int x, y;
    if (!parserange(line, &x, &y) || x >= y || !inrange(x) || !inrange(y)) return false;
    for (int p = x; p <= y; ++p) map[p] = std::min(map[p], x);
    return true;
  }
  int listed[CPU_MAXMAP];
  int count = 0;
  const char *s = line;
  for (;;) {
    int v;
    if (!parsenumber(&s, &v) || !inrange(v) || count == CPU_MAXMAP) return false;
    listed[count++] = v;
    if (*s == '\0') break;
    if (*s++ != ',') return false;
  }
  if (count < 2) return true;
  int smallest = *std::min_element(listed, listed + count);
  for (int i = 0; i < count; ++i) map[listed[i]] = std::min(map[listed[i]], smallest);
  return true;
}

}  // namespace

int cputopologyat(const char *sysdir, int *count, int32_t *map, int *a, int *b) {
  if (a != nullptr) *a = 0;
  if (b != nullptr) *b = 0;
  char path[4096];
  char line[4096];
  std::snprintf(path, sizeof(path), "%sonline", sysdir);
  int first, last;
  if (!readfirstline(path, line, sizeof(line)) || !parserange(line, &first, &last) || first < 0 ||
      first >= last || last >= CPU_MAXMAP) {
    return ZLV_ERROR_FILE_READ;
  }
  int32_t local[CPU_MAXMAP];
  for (int p = 0; p <= last; ++p) local[p] = p < first ? -1 : p;
  for (int p = first; p <= last; ++p) {
    std::snprintf(path, sizeof(path), "%scpu%d%s%s", sysdir, p, "/topology/",
                  "thread_siblings_list");
    if (!readfirstline(path, line, sizeof(line)) || !applysiblings(line, first, last, local)) {
      return ZLV_ERROR_FILE_READ;
    }
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (int p = first; p <= last; ++p) {
      int32_t q = local[p];
      if (q < first) return ZLV_ERROR_FILE_READ;
      if (local[q] < q) {
        local[p] = local[q];
        changed = true;
      }
    }
  }
  if (*count > last) {
    std::memcpy(map, local, sizeof(int32_t) * static_cast<size_t>(last + 1));
    *count = last + 1;
    return 0;
  }
  *count = 0;
  return ZLV_ERROR_INDEX_OUT_OF_RANGE;
}

int cputopology(int *count, int32_t *map, int *a, int *b) {
  return cputopologyat(CPU_SYSDIR, count, map, a, b);
}

int mutexcreate(ZLVenv *env, zmutex **out) {
  auto *m = static_cast<zmutex *>(envmalloc(env, sizeof(zmutex)));
  if (m == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (pthread_mutex_init(&m->mutex, nullptr) != 0) {
    envfree(env, m);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *out = m;
  return 0;
}

void mutexfree(ZLVenv *env, zmutex *mutex) {
  if (mutex == nullptr) return;
  pthread_mutex_destroy(&mutex->mutex);
  envfree(env, mutex);
}

void mutexlock(zmutex *mutex) { pthread_mutex_lock(&mutex->mutex); }

void mutexunlock(zmutex *mutex) { pthread_mutex_unlock(&mutex->mutex); }

int barriercreate(int n, zbarrier **out) {
  *out = nullptr;
  if (n <= 1) return 0;
  auto *b = static_cast<zbarrier *>(std::malloc(sizeof(zbarrier)));
  if (b == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (pthread_barrier_init(&b->barrier, nullptr, static_cast<unsigned>(n)) != 0) {
    std::free(b);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *out = b;
  return 0;
}

void barrierfree(zbarrier *barrier) {
  if (barrier == nullptr) return;
  pthread_barrier_destroy(&barrier->barrier);
  std::free(barrier);
}

void barrierwait(zbarrier *barrier) {
  if (barrier != nullptr) pthread_barrier_wait(&barrier->barrier);
}

int gatecreate(int n, zgate **out) {
  *out = nullptr;
  if (n <= 1) return 0;
  auto *g = static_cast<zgate *>(std::calloc(1, sizeof(zgate)));
  if (g == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  g->members = static_cast<uint32_t>(n - 1);
  *out = g;
  return 0;
}

void gatefree(zgate *gate) { std::free(gate); }

void gateopen(zgate *gate) {
  if (gate == nullptr) return;
  std::atomic_ref<uint32_t>(gate->arrived).store(0, std::memory_order_relaxed);
  const uint32_t next = std::atomic_ref<uint32_t>(gate->round).load(std::memory_order_relaxed) + 1;
  storewake(gate->round, next);
}

uint32_t gatewaitround(zgate *gate, uint32_t seen) {
  if (gate == nullptr) return seen + 1;
  parkwhile(gate->round, seen);
  return loadacq(gate->round);
}

void gatecheckin(zgate *gate) {
  if (gate == nullptr) return;
  std::atomic_ref<uint32_t> ref(gate->arrived);
  if (ref.fetch_add(1, std::memory_order_acq_rel) + 1 == gate->members) {
    futexwakeall(parkhalf(gate->arrived));
  }
}

void gatewaitall(zgate *gate) {
  if (gate == nullptr) return;
  for (;;) {
    const uint32_t a = loadacq(gate->arrived);
    if (a == gate->members) return;
    parkwhile(gate->arrived, a);
  }
}

void spinpause(int yield) {
  pause100();
  if (yield != 0) sched_yield();
}

int32_t flagwait(int32_t *flag) {
  parkwhile(*flag, int32_t{0});
  return loadacq(*flag);
}

void flagset(int32_t *flag, int32_t value) { storewake(*flag, value); }

void wordwaitwhile(int32_t *word, int32_t value) { parkwhile(*word, value); }

void wordset(int32_t *word, int32_t value) { storewake(*word, value); }

int32_t spinwaitflag(int32_t *flag) {
  int32_t value = 0;
  waitspinning([&] { return (value = loadacq(*flag)) != 0; });
  return value;
}

}  // namespace zelvon
