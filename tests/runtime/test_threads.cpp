// The thread layer: the worker pool, direct threads with and without user callbacks, barriers,
// the fork-join gate, parked and spin waits, thread counts and the processor topology reader.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/memory.h"
#include "runtime/threads.h"
#include "testenv.h"

namespace zelvon::test {
namespace {

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { env = maketestenv(true); }
  void TearDown() override {
    poolstopidle(env);
    memusageflush(env, threadmemrec(env));
    EXPECT_EQ(env->mem.inuse, 0) << "counted memory not returned";
    freetestenv(env);
  }
  ZLVenv *env = nullptr;
};

struct numberjob {
  ZLVenv *env;
  int number = -1;
  static void run(void *arg) {
    auto *job = static_cast<numberjob *>(arg);
    job->number = curthreadnum(job->env);
  }
};

TEST_F(ThreadTest, TasksReuseIdleWorkers) {
  EXPECT_EQ(curthreadnum(env), 0);
  EXPECT_EQ(threadmemrec(env), &env->pool.outside);
  numberjob first{env};
  taskrec *task = taskrun(env, numberjob::run, &first);
  ASSERT_NE(task, nullptr);
  taskwait(env, task);
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(env->pool.idle, 1);
  EXPECT_EQ(env->pool.busy, 0);
  workerrec *worker = env->pool.idlehead;
  numberjob second{env};
  taskwait(env, taskrun(env, numberjob::run, &second));
  EXPECT_EQ(second.number, 1);
  EXPECT_EQ(env->pool.idle, 1);
  EXPECT_EQ(env->pool.idlehead, worker);
  EXPECT_EQ(env->pool.directthreads, 0);
}

// Holds every task until all of them have started, so that they need workers of their own.
struct gatejob {
  ZLVenv *env;
  std::atomic<int> *arrived;
  int expected;
  int number = -1;
  static void run(void *arg) {
    auto *job = static_cast<gatejob *>(arg);
    job->arrived->fetch_add(1);
    while (job->arrived->load() < job->expected) spinpause(1);
    job->number = curthreadnum(job->env);
  }
};

TEST_F(ThreadTest, LowestNumberedIdleWorkerIsTakenFirst) {
  std::atomic<int> arrived{0};
  gatejob a{env, &arrived, 2}, b{env, &arrived, 2};
  taskrec *ta = taskrun(env, gatejob::run, &a);
  taskrec *tb = taskrun(env, gatejob::run, &b);
  ASSERT_NE(ta, nullptr);
  ASSERT_NE(tb, nullptr);
  taskwait(env, tb);
  taskwait(env, ta);
  EXPECT_NE(a.number, b.number);
  EXPECT_EQ(a.number + b.number, 3);
  EXPECT_EQ(env->pool.idle, 2);
  ASSERT_NE(env->pool.idlehead, nullptr);
  EXPECT_EQ(env->pool.idlehead->number, 1);
  ASSERT_NE(env->pool.idlehead->nextidle, nullptr);
  EXPECT_EQ(env->pool.idlehead->nextidle->number, 2);
  numberjob next{env};
  taskwait(env, taskrun(env, numberjob::run, &next));
  EXPECT_EQ(next.number, 1);
}

TEST_F(ThreadTest, StoppingIdleWorkersEmptiesThePool) {
  numberjob job{env};
  taskwait(env, taskrun(env, numberjob::run, &job));
  poolstopidle(env);
  EXPECT_EQ(env->pool.idle, 0);
  EXPECT_EQ(env->pool.idlehead, nullptr);
  EXPECT_EQ(env->pool.tlskeycreated, 0);
  // Numbers start again at 1.
  numberjob again{env};
  taskwait(env, taskrun(env, numberjob::run, &again));
  EXPECT_EQ(again.number, 1);
}

TEST_F(ThreadTest, WorkerRecordFromThreadLocalStorage) {
  struct recjob {
    ZLVenv *env;
    workerrec *rec = nullptr;
  } job{env};
  taskwait(env, taskrun(
                    env,
                    [](void *arg) {
                      auto *j = static_cast<recjob *>(arg);
                      j->rec = threadmemrec(j->env);
                    },
                    &job));
  ASSERT_NE(job.rec, nullptr);
  EXPECT_NE(job.rec, &env->pool.outside);
  EXPECT_EQ(job.rec, env->pool.idlehead);
  EXPECT_EQ(job.rec->master, env);
}

TEST_F(ThreadTest, NoPoolNoTask) {
  ZLVenv *bare = maketestenv();
  zmutex *mutex = bare->pool.mutex;
  bare->pool.mutex = nullptr;
  EXPECT_EQ(taskrun(bare, numberjob::run, nullptr), nullptr);
  bare->pool.mutex = mutex;
  freetestenv(bare);
}

TEST_F(ThreadTest, PoolInitAndShutdown) {
  ZLVenv *fresh = maketestenv();
  mutexfree(nullptr, fresh->pool.mutex);  // replaced by the pool's own
  fresh->pool.mutex = nullptr;
  ASSERT_EQ(poolinit(fresh), 0);
  ASSERT_NE(fresh->pool.mutex, nullptr);
  EXPECT_EQ(fresh->pool.outside.number, 0);
  numberjob job{fresh};
  taskwait(fresh, taskrun(fresh, numberjob::run, &job));
  EXPECT_EQ(job.number, 1);
  poolshutdown(fresh);
  EXPECT_EQ(fresh->pool.mutex, nullptr);
  EXPECT_EQ(fresh->pool.idle, 0);
  poolshutdown(fresh);
  freetestenv(fresh);
}

struct directjob {
  ZLVenv *env;
  int number = -1;
  int ran = 0;
  static void run(void *arg) {
    auto *job = static_cast<directjob *>(arg);
    job->number = curthreadnum(job->env);
    job->ran = 1;
  }
};

TEST_F(ThreadTest, DirectThreadWithoutCallbacks) {
  directjob job{env};
  threadrec *rec = nullptr;
  ASSERT_EQ(threadcreate(env, directjob::run, &job, &rec, 0), 0);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->started, 1);
  EXPECT_EQ(env->pool.directthreads, 1);
  threadjoin(env, &rec, 0);
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(job.ran, 1);
  EXPECT_EQ(job.number, 0);
  EXPECT_EQ(env->pool.directthreads, 0);
  threadjoin(env, &rec, 0);  // NULL is ignored
}

// User thread callbacks that start POSIX threads of their own.
struct userthreads {
  int creates = 0;
  int joins = 0;
  int failwith = 0;
  struct handle {
    pthread_t thread;
    void (*start)(void *);
    void *arg;
  };
  static void *entry(void *h) {
    auto *hh = static_cast<handle *>(h);
    hh->start(hh->arg);
    return nullptr;
  }
  static int create(void **threadP, void (*start)(void *), void *arg, void *data) {
    auto *self = static_cast<userthreads *>(data);
    ++self->creates;
    if (self->failwith != 0) return self->failwith;
    auto *h = new handle{{}, start, arg};
    if (pthread_create(&h->thread, nullptr, entry, h) != 0) {
      delete h;
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    *threadP = h;
    return 0;
  }
  static void join(void *thread, void *data) {
    auto *self = static_cast<userthreads *>(data);
    ++self->joins;
    auto *h = static_cast<handle *>(thread);
    pthread_join(h->thread, nullptr);
    delete h;
  }
};

TEST_F(ThreadTest, DirectThreadAndWorkersThroughUserCallbacks) {
  userthreads user;
  env->memcb.threadcreatecb = userthreads::create;
  env->memcb.threadjoincb = userthreads::join;
  env->memcb.userdata = &user;
  directjob job{env};
  threadrec *rec = nullptr;
  ASSERT_EQ(threadcreate(env, directjob::run, &job, &rec, 0), 0);
  threadjoin(env, &rec, 0);
  EXPECT_EQ(job.ran, 1);
  EXPECT_EQ(user.creates, 1);
  EXPECT_EQ(user.joins, 1);
  numberjob task{env};
  taskwait(env, taskrun(env, numberjob::run, &task));
  EXPECT_EQ(task.number, 1);
  EXPECT_EQ(user.creates, 2);
  poolstopidle(env);
  EXPECT_EQ(user.joins, 2);
  user.failwith = ZLV_ERROR_NOT_SUPPORTED;
  EXPECT_EQ(threadcreate(env, directjob::run, &job, &rec, 0), ZLV_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(env->pool.directthreads, 0);
  EXPECT_EQ(taskrun(env, numberjob::run, &task), nullptr);
  EXPECT_EQ(env->pool.idle, 0);
  env->memcb.threadcreatecb = nullptr;
  env->memcb.threadjoincb = nullptr;
  env->memcb.userdata = nullptr;
}

TEST(BarrierTest, AllThreadsPassTogether) {
  constexpr int N = 4;
  zbarrier *barrier = nullptr;
  ASSERT_EQ(barriercreate(N, &barrier), 0);
  ASSERT_NE(barrier, nullptr);
  struct shared {
    zbarrier *barrier;
    std::atomic<int> before{0};
    std::atomic<int> sawall{0};
  } s{barrier};
  auto body = [](void *arg) -> void * {
    auto *sh = static_cast<shared *>(arg);
    sh->before.fetch_add(1);
    barrierwait(sh->barrier);
    if (sh->before.load() == N) sh->sawall.fetch_add(1);
    barrierwait(sh->barrier);
    return nullptr;
  };
  std::vector<pthread_t> threads(N - 1);
  for (pthread_t &t : threads) ASSERT_EQ(pthread_create(&t, nullptr, body, &s), 0);
  body(&s);
  for (pthread_t &t : threads) pthread_join(t, nullptr);
  EXPECT_EQ(s.sawall.load(), N);
  barrierfree(barrier);
}

TEST(BarrierTest, OneThreadNeedsNoBarrier) {
  zbarrier *barrier = reinterpret_cast<zbarrier *>(1);
  ASSERT_EQ(barriercreate(1, &barrier), 0);
  EXPECT_EQ(barrier, nullptr);
  barrierwait(barrier);
  barrierfree(barrier);
}

// The fork-join gate runs many rounds in lock step: in every round each member runs exactly once
// and the leader, after waiting, sees every member's write of that round; members park between
// rounds and leave when the leader opens a round with the stop mark set.
TEST(GateTest, RoundsRunInLockStep) {
  constexpr int ROUNDS = 3000;
  for (int n : {2, 3, 8}) {
    SCOPED_TRACE(n);
    zgate *gate = nullptr;
    ASSERT_EQ(gatecreate(n, &gate), 0);
    ASSERT_NE(gate, nullptr);
    struct shared {
      zgate *gate;
      std::vector<int> done;  // rounds each member ran, written only by that member
      std::atomic<int> stop{0};
    } s{gate, std::vector<int>(n, 0)};
    struct member {
      shared *sh;
      int index;
    };
    auto body = [](void *arg) -> void * {
      auto *m = static_cast<member *>(arg);
      for (uint32_t seen = 0;;) {
        seen = gatewaitround(m->sh->gate, seen);
        if (m->sh->stop.load(std::memory_order_relaxed) != 0) return nullptr;
        m->sh->done[m->index]++;
        gatecheckin(m->sh->gate);
      }
    };
    std::vector<member> members;
    for (int t = 1; t < n; t++) members.push_back({&s, t});
    std::vector<pthread_t> threads(n - 1);
    for (int t = 0; t < n - 1; t++) {
      ASSERT_EQ(pthread_create(&threads[t], nullptr, body, &members[t]), 0);
    }
    int wrong = 0;
    for (int r = 1; r <= ROUNDS; r++) {
      gateopen(gate);
      gatewaitall(gate);
      for (int t = 1; t < n; t++) wrong += s.done[t] != r ? 1 : 0;
    }
    s.stop.store(1, std::memory_order_relaxed);
    gateopen(gate);
    for (pthread_t &t : threads) pthread_join(t, nullptr);
    EXPECT_EQ(wrong, 0);
    gatefree(gate);
  }
  zgate *none = reinterpret_cast<zgate *>(1);
  ASSERT_EQ(gatecreate(1, &none), 0);
  EXPECT_EQ(none, nullptr);
  gateopen(none);
  gatewaitall(none);
}

// A thread parked on a flag is woken by flagset; tasks handed to parked idle workers run and
// their results are seen, again and again.
TEST_F(ThreadTest, ParkedWaitsAreWoken) {
  for (int round = 0; round < 200; round++) {
    int32_t flag = 0;
    struct waiter {
      int32_t *flag;
      int32_t got = 0;
    } w{&flag};
    pthread_t t;
    ASSERT_EQ(pthread_create(
                  &t, nullptr,
                  [](void *arg) -> void * {
                    auto *me = static_cast<waiter *>(arg);
                    me->got = flagwait(me->flag);
                    return nullptr;
                  },
                  &w),
              0);
    if (round % 2 == 0) usleep(50);  // half the time the waiter has parked already
    flagset(&flag, round + 1);
    pthread_join(t, nullptr);
    EXPECT_EQ(w.got, round + 1);
  }
  std::vector<numberjob> jobs(4, numberjob{env});
  for (int round = 0; round < 500; round++) {
    std::vector<taskrec *> tasks;
    for (numberjob &j : jobs) {
      j.number = -1;
      tasks.push_back(taskrun(env, numberjob::run, &j));
      ASSERT_NE(tasks.back(), nullptr);
    }
    for (taskrec *task : tasks) taskwait(env, task);
    for (const numberjob &j : jobs) EXPECT_GE(j.number, 1);
    if (round % 100 == 0) usleep(200);  // idle workers park in between
  }
}

// A parked wait ends once its word has changed, also when the change came without a wake (as
// after a wake that was missed): the thread looks at its word again on its own.
TEST(ThreadsParkedWaits, ChangeWithoutWakeEndsTheWait) {
  for (int round = 0; round < 10; round++) {
    struct shared {
      int32_t flag = 0;
      int32_t word = 5;
      int32_t got = 0;
      int32_t after = 0;
    } s;
    pthread_t t;
    ASSERT_EQ(pthread_create(
                  &t, nullptr,
                  [](void *arg) -> void * {
                    auto *sh = static_cast<shared *>(arg);
                    sh->got = flagwait(&sh->flag);
                    wordwaitwhile(&sh->word, 5);
                    sh->after = std::atomic_ref<int32_t>(sh->word).load(std::memory_order_acquire);
                    return nullptr;
                  },
                  &s),
              0);
    usleep(1000);  // the waiter has parked on the flag by now (mostly)
    std::atomic_ref<int32_t>(s.flag).store(round + 1, std::memory_order_release);
    usleep(1000);  // and on the word
    std::atomic_ref<int32_t>(s.word).store(6, std::memory_order_release);
    pthread_join(t, nullptr);
    EXPECT_EQ(s.got, round + 1);
    EXPECT_EQ(s.after, 6);
  }
}

// A token passed around a ring of more threads than the machine may have processors, each
// waiting parked for its turn: every hand-over reaches its thread, none is lost.
TEST(ThreadsParkedWaits, TokenRingHandOvers) {
  constexpr int PASSES = 300;
  for (int n : {2, 5, 16}) {
    SCOPED_TRACE(n);
    struct shared {
      int n;
      int32_t token = 0;  // the index of the thread whose turn it is
      std::vector<int> turns;
    } s{n, 0, std::vector<int>(static_cast<size_t>(n), 0)};
    struct member {
      shared *sh;
      int index;
    };
    auto body = [](void *arg) -> void * {
      auto *m = static_cast<member *>(arg);
      shared *sh = m->sh;
      for (int pass = 0; pass < PASSES; pass++) {
        for (;;) {
          const int32_t v = std::atomic_ref<int32_t>(sh->token).load(std::memory_order_acquire);
          if (v == m->index) break;
          wordwaitwhile(&sh->token, v);
        }
        sh->turns[static_cast<size_t>(m->index)]++;
        wordset(&sh->token, (m->index + 1) % sh->n);
      }
      return nullptr;
    };
    std::vector<member> members;
    for (int k = 0; k < n; k++) members.push_back({&s, k});
    std::vector<pthread_t> threads(static_cast<size_t>(n));
    for (int k = 0; k < n; k++) {
      ASSERT_EQ(pthread_create(&threads[k], nullptr, body, &members[k]), 0);
    }
    for (pthread_t &t : threads) pthread_join(t, nullptr);
    for (int k = 0; k < n; k++) EXPECT_EQ(s.turns[static_cast<size_t>(k)], PASSES);
    EXPECT_EQ(s.token, 0);
  }
}

TEST_F(ThreadTest, MutexAndSpinFlag) {
  zmutex *mutex = nullptr;
  ASSERT_EQ(mutexcreate(env, &mutex), 0);
  struct shared {
    zmutex *mutex;
    long count = 0;
    int32_t flag = 0;
  } s{mutex};
  auto body = [](void *arg) -> void * {
    auto *sh = static_cast<shared *>(arg);
    for (int i = 0; i < 100000; ++i) {
      mutexlock(sh->mutex);
      ++sh->count;
      mutexunlock(sh->mutex);
    }
    std::atomic_ref<int32_t>(sh->flag).store(7, std::memory_order_release);
    return nullptr;
  };
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, body, &s), 0);
  for (int i = 0; i < 100000; ++i) {
    mutexlock(mutex);
    ++s.count;
    mutexunlock(mutex);
  }
  EXPECT_EQ(spinwaitflag(&s.flag), 7);
  pthread_join(t, nullptr);
  EXPECT_EQ(s.count, 200000);
  mutexfree(env, mutex);
  mutexfree(env, nullptr);
}

TEST(TlsTest, ValuesArePerThread) {
  int32_t key = -1;
  ASSERT_EQ(tlskeycreate(&key), 0);
  int here = 1;
  ASSERT_EQ(tlsset(key, &here), 0);
  EXPECT_EQ(tlsget(key), &here);
  struct probe {
    int32_t key;
    void *seen = reinterpret_cast<void *>(1);
  } p{key};
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, nullptr,
                [](void *arg) -> void * {
                  auto *pp = static_cast<probe *>(arg);
                  pp->seen = tlsget(pp->key);
                  return nullptr;
                },
                &p),
            0);
  pthread_join(t, nullptr);
  EXPECT_EQ(p.seen, nullptr);
  tlskeydelete(&key);
}

TEST(ThreadCountTest, Table) {
  const struct {
    int threads, logical, physical, count, countdef;
  } cases[] = {
      {0, 64, 32, 32, 32}, {0, 16, 8, 8, 16},  {0, 40, 40, 32, 32},  {0, 8, 16, 8, 8},
      {4, 16, 8, 4, 4},    {-1, 16, 8, 8, 16}, {-1, 64, 32, 32, 64}, {1024, 8, 4, 1024, 1024},
  };
  ZLVenv *env = maketestenv();
  EXPECT_EQ(threadsmax(env), 1024);
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " " + std::to_string(c.logical) + " " +
                 std::to_string(c.physical));
    env->par[P_Threads].i = c.threads;
    env->logicalcores = c.logical;
    env->physicalcores = c.physical;
    EXPECT_EQ(logicalcores(env), c.logical);
    EXPECT_EQ(physicalcores(env), std::min(c.logical, c.physical));
    EXPECT_EQ(threadcount(env), c.count);
    EXPECT_EQ(threadcountdef(env), c.countdef);
  }
  freetestenv(env);
}

TEST(ThreadCountTest, WarningOnlyAboveTheProcessorCount) {
  ZLVenv *env = maketestenv();
  std::string log;
  env->par[P_LogToConsole].i = 0;
  env->log.logcb = [](const char *line, void *data) { *static_cast<std::string *>(data) += line; };
  env->log.logcbdata = &log;
  env->logicalcores = 4;
  threadcountwarn(env, 4);
  EXPECT_EQ(log, "");
  threadcountwarn(env, 6);
  EXPECT_EQ(log,
            "\nWarning: Thread count (6) is larger than processor count (4)\n"
            "         Reduce the value of the Threads parameter to improve performance\n\n");
  freetestenv(env);
}

// A directory tree laid out like /sys/devices/system/cpu.
class TopologyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zlvtopoXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = std::string(pattern) + "/";
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void write(const std::string &relative, const std::string &text) {
    std::string path = dir + relative;
    for (size_t slash = path.find('/', dir.size()); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      mkdir(path.substr(0, slash).c_str(), 0755);
    }
    FILE *file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
  }
  void machine(const std::string &online, const std::vector<std::string> &siblings) {
    write("online", online + "\n");
    for (size_t p = 0; p < siblings.size(); ++p) {
      if (!siblings[p].empty()) {
        write("cpu" + std::to_string(p) + "/topology/thread_siblings_list", siblings[p] + "\n");
      }
    }
  }
  int read(int count, std::vector<int32_t> *map) {
    map->assign(ENV_MAXCORES, -7);
    int a = 5, b = 5;
    int code = cputopologyat(dir.c_str(), &count, map->data(), &a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    delivered = count;
    return code;
  }
  std::string dir;
  int delivered = -1;
};

TEST_F(TopologyTest, SiblingsMapToTheirLowestNumber) {
  machine("0-3", {"0-1", "0-1", "2,3", "2,3"});
  std::vector<int32_t> map;
  ASSERT_EQ(read(ENV_MAXCORES, &map), 0);
  EXPECT_EQ(delivered, 4);
  EXPECT_EQ(std::vector<int32_t>(map.begin(), map.begin() + 5),
            (std::vector<int32_t>{0, 0, 2, 2, -7}));
}

TEST_F(TopologyTest, ChainsAreFollowedToTheRoot) {
  machine("0-3", {"0,2", "1", "0,2", "2-3"});
  std::vector<int32_t> map;
  ASSERT_EQ(read(ENV_MAXCORES, &map), 0);
  EXPECT_EQ(std::vector<int32_t>(map.begin(), map.begin() + 4), (std::vector<int32_t>{0, 1, 0, 0}));
}

TEST_F(TopologyTest, EntriesBelowTheFirstOnlineProcessorAreUnavailable) {
  machine("2-3", {"", "", "2-3", "2-3"});
  std::vector<int32_t> map;
  ASSERT_EQ(read(ENV_MAXCORES, &map), 0);
  EXPECT_EQ(std::vector<int32_t>(map.begin(), map.begin() + 4),
            (std::vector<int32_t>{-1, -1, 2, 2}));
}

TEST_F(TopologyTest, MalformedInputIsRejected) {
  const struct {
    const char *name;
    std::string online;
    std::vector<std::string> siblings;
  } cases[] = {
      {"two online ranges", "0-1,4-5", {"0", "1", "", "", "4", "5"}},
      {"single online processor", "0", {"0"}},
      {"reversed online range", "3-1", {"", "1", "2", "3"}},
      {"stray character", "0-1x", {"0", "1"}},
      {"missing sibling file", "0-2", {"0", "1", ""}},
      {"dash and comma", "0-3", {"0-1,3", "1", "2", "3"}},
      {"reversed sibling range", "0-1", {"1-0", "1"}},
      {"sibling outside online", "0-1", {"0,5", "1"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    machine(c.online, c.siblings);
    std::vector<int32_t> map;
    EXPECT_EQ(read(ENV_MAXCORES, &map), ZLV_ERROR_FILE_READ);
  }
}

TEST_F(TopologyTest, CapacityMustExceedTheLastProcessor) {
  machine("0-3", {"0", "1", "2", "3"});
  std::vector<int32_t> map;
  EXPECT_EQ(read(3, &map), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(map[0], -7);  // nothing delivered
  EXPECT_EQ(read(4, &map), 0);
  EXPECT_EQ(delivered, 4);
}

TEST(TopologySystemTest, ReadsThisMachineOrDeclines) {
  std::vector<int32_t> map(ENV_MAXCORES, -7);
  int count = ENV_MAXCORES;
  int a, b;
  int code = cputopology(&count, map.data(), &a, &b);
  if (code == 0) {
    ASSERT_GT(count, 1);
    for (int p = 0; p < count; ++p) EXPECT_LE(map[p], p);
  } else {
    EXPECT_EQ(code, ZLV_ERROR_FILE_READ);
  }
}

}  // namespace
}  // namespace zelvon::test
