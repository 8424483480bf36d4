// Counted memory: requested sizes and headers, MemLimit, publication of thread deltas, the
// clamp at zero, the arena's chunk rules and the run bracket.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "mip/mip.h"
#include "model/callbacks/callback.h"
#include "runtime/arena.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "testenv.h"

namespace zelvon::test {
namespace {

constexpr size_t MiB = 1024 * 1024;

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { env = maketestenv(true); }
  void TearDown() override {
    EXPECT_EQ(inuse(), 0) << "counted memory not returned";
    freetestenv(env);
  }
  // Bytes in use after publishing the calling thread's delta.
  int64_t inuse() {
    memusageflush(env, threadmemrec(env));
    return env->mem.inuse;
  }
  // Bytes in use as published so far, without a flush.
  int64_t published() const { return env->mem.inuse; }

  ZLVenv *env = nullptr;
};

// Allocation callbacks that record the sizes they are asked for.
struct recordingalloc {
  size_t lastsize = 0;
  int frees = 0;
  static void *mallocfn(size_t size, void *data) {
    static_cast<recordingalloc *>(data)->lastsize = size;
    return std::malloc(size);
  }
  static void *callocfn(size_t count, size_t size, void *data) {
    static_cast<recordingalloc *>(data)->lastsize = count * size;
    return std::calloc(count, size);
  }
  static void *reallocfn(void *ptr, size_t size, void *data) {
    static_cast<recordingalloc *>(data)->lastsize = size;
    return std::realloc(ptr, size);
  }
  static void freefn(void *ptr, void *data) {
    ++static_cast<recordingalloc *>(data)->frees;
    std::free(ptr);
  }
};

class CallbackMemoryTest : public MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    env->memcb.malloccb = recordingalloc::mallocfn;
    env->memcb.calloccb = recordingalloc::callocfn;
    env->memcb.realloccb = recordingalloc::reallocfn;
    env->memcb.freecb = recordingalloc::freefn;
    env->memcb.userdata = &alloc;
  }
  static int64_t header(void *p) {
    int64_t size;
    std::memcpy(&size, static_cast<char *>(p) - MEM_HEADERSIZE, sizeof(size));
    return size;
  }
  recordingalloc alloc;
};

struct sizecase {
  const char *call;
  size_t count;
  size_t size;
  size_t requested;
};

TEST_F(CallbackMemoryTest, RequestedSizesAndHeader) {
  const sizecase cases[] = {
      {"malloc", 0, 1, 25}, {"malloc", 0, 100, 124}, {"calloc", 10, 4, 64},  {"calloc", 3, 1, 27},
      {"calloc", 5, 8, 64}, {"calloc", 2, 13, 55},   {"realloc", 0, 50, 66},
  };
  for (const sizecase &c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.count) + " x " +
                 std::to_string(c.size));
    void *p = nullptr;
    if (std::strcmp(c.call, "malloc") == 0) p = envmalloc(env, c.size);
    if (std::strcmp(c.call, "calloc") == 0) p = envcalloc(env, c.count, c.size);
    if (std::strcmp(c.call, "realloc") == 0) p = envrealloc(env, nullptr, c.size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(alloc.lastsize, c.requested);
    EXPECT_EQ(header(p), static_cast<int64_t>(c.requested));
    EXPECT_EQ(inuse(), static_cast<int64_t>(c.requested));
    int frees = alloc.frees;
    envfree(env, p);
    EXPECT_EQ(alloc.frees, frees + 1);
    EXPECT_EQ(inuse(), 0);
  }
}

TEST_F(CallbackMemoryTest, ReallocKeepsDataAndAccountsTheChange) {
  auto *p = static_cast<char *>(envmalloc(env, 10));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcdefghi", 10);
  p = static_cast<char *>(envrealloc(env, p, 1000));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abcdefghi");
  EXPECT_EQ(alloc.lastsize, 1016u);
  EXPECT_EQ(inuse(), 1016);
  EXPECT_EQ(envrealloc(env, p, 0), nullptr);
  EXPECT_EQ(inuse(), 0);
}

TEST_F(CallbackMemoryTest, CountingOffWritesZeroHeader) {
  zmutex *accounting = env->mem.mutex;
  env->mem.mutex = nullptr;
  void *p = envmalloc(env, 40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(header(p), 0);
  EXPECT_EQ(inuse(), 0);
  envfree(env, p);
  env->mem.mutex = accounting;
}

TEST_F(MemoryTest, ZeroSizesGiveNull) {
  EXPECT_EQ(envmalloc(env, 0), nullptr);
  EXPECT_EQ(envcalloc(env, 7, 0), nullptr);
  EXPECT_EQ(envrealloc(env, nullptr, 0), nullptr);
  envfree(env, nullptr);
}

TEST_F(MemoryTest, PlainBlocksCountTheirUsableSize) {
  void *p = envmalloc(env, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(inuse(), static_cast<int64_t>(malloc_usable_size(p)));
  EXPECT_GE(malloc_usable_size(p), 108u);  // the 8 bytes of slack behind the data
  envfree(env, p);
}

TEST_F(MemoryTest, CallocZeroes) {
  auto *p = static_cast<unsigned char *>(envcalloc(env, 1000, 3));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(p[i], 0) << i;
  envfree(env, p);
}

TEST_F(MemoryTest, ReallocNullAllocatesAndZeroFrees) {
  void *p = envrealloc(env, nullptr, 256);
  ASSERT_NE(p, nullptr);
  EXPECT_GT(inuse(), 0);
  EXPECT_EQ(envrealloc(env, p, 0), nullptr);
  EXPECT_EQ(inuse(), 0);
}

TEST_F(MemoryTest, WithoutEnvironmentNothingIsCounted) {
  void *p = envmalloc(nullptr, 64);
  void *q = envcalloc(nullptr, 8, 8);
  q = envrealloc(nullptr, q, 128);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(inuse(), 0);
  envfree(nullptr, p);
  envfree(nullptr, q);
  ZLVfree(nullptr);
  ZLVfree(std::malloc(10));
}

TEST_F(MemoryTest, MemLimitFailsTheNextAllocation) {
  env->par[P_MemLimit].d = 1e-3;  // 1 MB
  void *first = envmalloc(env, 600000);
  ASSERT_NE(first, nullptr);
  // Not yet published, but the thread's pending delta counts.
  EXPECT_EQ(published(), 0);
  EXPECT_EQ(envmalloc(env, 600000), nullptr);
  EXPECT_EQ(envcalloc(env, 600000, 1), nullptr);
  // Growing past the limit fails and leaves the block alone; shrinking is never tested.
  EXPECT_EQ(envrealloc(env, first, 1200000), nullptr);
  first = envrealloc(env, first, 1000);
  ASSERT_NE(first, nullptr);
  void *second = envmalloc(env, 600000);
  EXPECT_NE(second, nullptr);
  envfree(env, second);
  envfree(env, first);
}

TEST_F(MemoryTest, CallersReportOutOfMemoryUnderMemLimit) {
  env->par[P_MemLimit].d = 0;
  zmutex *mutex = nullptr;
  EXPECT_EQ(mutexcreate(env, &mutex), ZLV_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(mutex, nullptr);
}

TEST(MemoryLimitTest, NoLimitTestWithoutCounting) {
  ZLVenv *env = maketestenv(false);
  env->par[P_MemLimit].d = 0;
  void *p = envmalloc(env, 1000);
  EXPECT_NE(p, nullptr);
  envfree(env, p);
  EXPECT_EQ(env->mem.inuse, 0);
  freetestenv(env);
}

TEST_F(MemoryTest, OverLimitQueries) {
  EXPECT_EQ(overmemlimit(env, size_t{1} << 60), 0);  // 1e100: no limit
  env->par[P_SoftMemLimit].d = 1e-3;
  env->par[P_MemLimit].d = 2e-3;
  void *p = envmalloc(env, 600000);
  EXPECT_EQ(oversoftmemlimit(env, 0), 0);
  EXPECT_EQ(oversoftmemlimit(env, 500000), 1);
  EXPECT_EQ(overmemlimit(env, 500000), 0);
  EXPECT_EQ(overmemlimit(env, 1500000), 1);
  envfree(env, p);
}

TEST_F(MemoryTest, ThreeMiBLoopNeverPublishes) {
  for (int i = 0; i < 20; ++i) {
    void *p = envmalloc(env, 3 * MiB);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(published(), 0);
    envfree(env, p);
    EXPECT_EQ(published(), 0);
  }
  // Two blocks together pass 4 MiB: the delta is published without a flush.
  void *a = envmalloc(env, 3 * MiB);
  void *b = envmalloc(env, 3 * MiB);
  EXPECT_GE(published(), static_cast<int64_t>(6 * MiB));
  EXPECT_GE(env->mem.peak, published());
  envfree(env, a);
  envfree(env, b);
  EXPECT_EQ(published(), 0);
}

TEST_F(MemoryTest, FreesOfUncountedBlocksNeverGoNegative) {
  zmutex *accounting = env->mem.mutex;
  env->mem.mutex = nullptr;
  void *big = envmalloc(env, 5 * MiB);
  void *small = envmalloc(env, 100);
  env->mem.mutex = accounting;
  void *counted = envmalloc(env, 200);
  envfree(env, big);  // passes -4 MiB: published at once, clamped
  EXPECT_EQ(published(), 0);
  envfree(env, small);
  envfree(env, counted);
  EXPECT_EQ(inuse(), 0);
}

// One thread's growth still pending while another thread's release of the same block is
// published first: the release finds the counter short, and once both are published the counter
// is back at zero instead of keeping the growth.
TEST_F(MemoryTest, ReleasePublishedBeforeItsGrowthIsNotLost) {
  ASSERT_EQ(inuse(), 0);
  workerrec &outside = *threadmemrec(env);
  void *p = envmalloc(env, 1000);
  ASSERT_NE(p, nullptr);
  // The growth moves to another thread's record, as if that thread had allocated the block.
  workerrec other{};
  other.master = env;
  other.memdelta = outside.memdelta;
  outside.memdelta = 0;
  envfree(env, p);
  memusageflush(env, &outside);
  EXPECT_EQ(published(), 0);
  memusageflush(env, &other);
  EXPECT_EQ(inuse(), 0);
}

TEST_F(MemoryTest, WorkerDeltaIsPublishedAfterItsTask) {
  struct job {
    ZLVenv *env;
    void *block;
  } j{env, nullptr};
  taskrec *task = taskrun(
      env,
      [](void *arg) {
        auto *jj = static_cast<job *>(arg);
        jj->block = envmalloc(jj->env, MiB);
      },
      &j);
  ASSERT_NE(task, nullptr);
  taskwait(env, task);
  ASSERT_NE(j.block, nullptr);
  EXPECT_GE(published(), static_cast<int64_t>(MiB));
  envfree(env, j.block);
  poolstopidle(env);
}

TEST_F(MemoryTest, AllocatorAdapterCounts) {
  {
    std::vector<double, envallocator<double>> values((envallocator<double>(env)));
    for (int i = 0; i < 1000; ++i) values.push_back(i);
    EXPECT_GE(inuse(), static_cast<int64_t>(1000 * sizeof(double)));
  }
  EXPECT_EQ(inuse(), 0);
  env->par[P_MemLimit].d = 0;
  std::vector<int, envallocator<int>> refused((envallocator<int>(env)));
  EXPECT_THROW(refused.resize(10), std::bad_alloc);
}

TEST_F(MemoryTest, ArenaChunkRules) {
  arena *a = arenacreate(env, 100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(arenasize(a), 100u);
  auto *first = static_cast<char *>(arenaalloc(env, a, 60));
  auto *second = static_cast<char *>(arenaalloc(env, a, 40));
  EXPECT_EQ(second, first + 60);  // same chunk, no alignment
  EXPECT_EQ(arenasize(a), 100u);
  // Opens a chunk of the next size (100), then the size doubles.
  ASSERT_NE(arenaalloc(env, a, 1), nullptr);
  EXPECT_EQ(arenasize(a), 200u);
  EXPECT_EQ(a->nextsize, 200u);
  // Longer than the next size: a chunk of exactly that length.
  ASSERT_NE(arenaalloc(env, a, 1000), nullptr);
  EXPECT_EQ(arenasize(a), 1200u);
  EXPECT_EQ(a->nextsize, 2000u);
  ASSERT_NE(arenaalloc(env, a, 100000), nullptr);
  EXPECT_EQ(a->nextsize, 65536u);
  arenafree(env, &a);
  EXPECT_EQ(a, nullptr);
  arenafree(env, &a);
  EXPECT_EQ(arenaalloc(env, nullptr, 10), nullptr);
}

TEST_F(MemoryTest, ArenaNextSizeNeverBelowBase) {
  arena *a = arenacreate(env, 200000);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(arenaalloc(env, a, 150000), nullptr);
  ASSERT_NE(arenaalloc(env, a, 100000), nullptr);
  EXPECT_EQ(a->nextsize, 200000u);
  arenafree(env, &a);
  arena *empty = arenacreate(env, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(arenasize(empty), 0u);
  ASSERT_NE(arenaalloc(env, empty, 10), nullptr);
  arenafree(env, &empty);
}

TEST_F(MemoryTest, ArenaFailedChunkIsFreedWithTheArena) {
  arena *a = arenacreate(env, 64);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(arenaalloc(env, a, 64), nullptr);
  env->par[P_MemLimit].d = 1e-6;  // 1000 bytes: the chunk record fits, 5000 bytes do not
  EXPECT_EQ(arenaalloc(env, a, 5000), nullptr);
  EXPECT_EQ(arenaalloc(env, a, 5000), nullptr);
  env->par[P_MemLimit].d = 1e100;
  EXPECT_NE(arenaalloc(env, a, 5000), nullptr);
  EXPECT_EQ(arenasize(a), 64u + 5000u);
  arenafree(env, &a);
}

// A model handle with just what the run bracket reads.
class RunTest : public MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    model.magic = MODEL_MAGIC;
    model.env = env;
    model.data = &data;
    data.objsense = 1;
    workctrinit(&wc, 0);
  }
  ZLVmodel model{};
  mdldata data{};
  workctr wc{};
};

TEST_F(RunTest, BracketsResultsFlagsAndCutoff) {
  env->memlimitflag = 1;
  model.work = 7;
  env->par[P_Cutoff].d = 10;
  runbegin(&model, &wc);
  EXPECT_EQ(model.runinprogress, 1);
  EXPECT_EQ(env->memlimitflag, 0);
  EXPECT_EQ(model.work, 0);
  EXPECT_DOUBLE_EQ(env->par[P_Cutoff].d, (10 + 1e-9 + 1e-10) * 1.0000000000000002);
  wc.work = 2.5e9;
  env->memlimitflag = 1;
  runend(&model, &wc);
  EXPECT_EQ(model.runinprogress, 0);
  EXPECT_EQ(env->memlimitflag, 0);
  EXPECT_EQ(env->par[P_Cutoff].d, 10);
  EXPECT_EQ(model.work, 2.5);
  EXPECT_EQ(model.ticks, 2.5e9);
  EXPECT_EQ(model.runtime, 0);  // untimed counter
}

TEST_F(RunTest, CutoffIsLoosenedAwayFromTheObjective) {
  struct cutoffcase {
    int sense;
    double cutoff;
  };
  const cutoffcase cases[] = {{1, 10}, {1, -10}, {-1, 10}, {-1, -10}, {1, 0}, {-1, 0}};
  for (const cutoffcase &c : cases) {
    SCOPED_TRACE(std::to_string(c.sense) + " " + std::to_string(c.cutoff));
    data.objsense = c.sense;
    env->par[P_Cutoff].d = c.cutoff;
    runbegin(&model, &wc);
    double loosened = env->par[P_Cutoff].d;
    if (c.sense > 0) {
      EXPECT_GT(loosened, c.cutoff);
    } else {
      EXPECT_LT(loosened, c.cutoff);
    }
    EXPECT_NEAR(loosened, c.cutoff, 1e-8);
    runend(&model, &wc);
    EXPECT_EQ(env->par[P_Cutoff].d, c.cutoff);
  }
  env->par[P_Cutoff].d = 1e100;
  runbegin(&model, &wc);
  EXPECT_EQ(env->par[P_Cutoff].d, 1e100);
  runend(&model, &wc);
}

TEST_F(RunTest, DrivesTheMipSearchStopwatch) {
  data.numintvars = 1;
  ZLVmodel presolved{};
  presolved.search = static_cast<mipsearch *>(envcalloc(env, 1, sizeof(mipsearch)));
  ASSERT_NE(presolved.search, nullptr);
  model.presolved = &presolved;
  wc.work = 100;
  runbegin(&model, &wc);
  EXPECT_EQ(presolved.search->runwatch.running, 1);
  EXPECT_EQ(presolved.search->runwatch.active, 1);
  wc.work = 150;
  runend(&model, &wc);
  EXPECT_EQ(presolved.search->runwatch.running, 0);
  EXPECT_EQ(presolved.search->runwatch.active, 0);
  EXPECT_EQ(presolved.search->runwatch.work, 51);  // interval of 50, plus one
  mipfree(env, &presolved.search);
  EXPECT_EQ(presolved.search, nullptr);
}

TEST_F(RunTest, StampsTheCallbackRecordAndStopsIdleWorkers) {
  cbdata cb{};
  cb.calltime = 3;
  env->cb = &cb;
  runbegin(&model, &wc);
  EXPECT_GT(cb.starttime, 0);
  EXPECT_EQ(cb.calltime, 0);
  taskwait(env, taskrun(
                    env, [](void *) {}, nullptr));
  EXPECT_EQ(env->pool.idle, 1);
  runend(&model, &wc);
  EXPECT_EQ(env->pool.idle, 0);
  EXPECT_EQ(env->pool.idlehead, nullptr);
  env->cb = nullptr;
}

}  // namespace
}  // namespace zelvon::test
