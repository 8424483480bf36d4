#include "runtime/memory.h"

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mip/mip.h"
#include "model/callbacks/callback.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// The record that counts for env: its master. NULL while the record itself is being built.
inline ZLVenv *acctof(const ZLVenv *env) { return env->master; }

// The accounting mutex is created once at start; its presence means counting is on.
inline bool counting(const ZLVenv *master) {
  return master != nullptr && master->mem.mutex != nullptr;
}

inline int64_t readheader(const void *block) {
  int64_t size;
  std::memcpy(&size, block, sizeof(size));
  return size;
}

inline void writeheader(void *block, int64_t size) { std::memcpy(block, &size, sizeof(size)); }

void raisepeak(ZLVenv *master, int64_t now) {
  std::atomic_ref<int64_t> peak(master->mem.peak);
  int64_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

// Adds d to the master's bytes in use; the counter never stays below 0.
void publish(ZLVenv *master, int64_t d) {
  if (d == 0) return;
  std::atomic_ref<int64_t> inuse(master->mem.inuse);
  int64_t now = inuse.fetch_add(d, std::memory_order_relaxed) + d;
  if (d > 0) {
    raisepeak(master, now);
    return;
  }
  // A thread that frees blocks another thread allocated can publish the release before the
  // allocating thread publishes its growth (frees of blocks allocated before counting started
  // do the same). The part of the release that found nothing to subtract from is not dropped:
  // it goes back to the pending delta of the threads outside the pool, which the next flush
  // (at the latest the end of the run) publishes again once the growth is in. Dropping it
  // would leave the counter that much too high for good.
  while (now < 0) {
    if (inuse.compare_exchange_weak(now, 0, std::memory_order_relaxed)) {
      std::atomic_ref<int64_t>(master->pool.outside.memdelta)
          .fetch_add(now, std::memory_order_relaxed);
      return;
    }
  }
}

inline bool beyondstep(int64_t delta) {
  return delta >= MEM_PUBLISHSTEP || delta <= -MEM_PUBLISHSTEP;
}

// Adds a change to the calling thread's delta and publishes the delta once it passes the step.
void account(ZLVenv *env, ZLVenv *master, int64_t change) {
  workerrec *rec = threadmemrec(env);
  if (rec == nullptr) {
    publish(master, change);
    return;
  }
  std::atomic_ref<int64_t> delta(rec->memdelta);
  if (rec == &master->pool.outside) {
    // Shared by every thread outside the pool.
    int64_t now = delta.fetch_add(change, std::memory_order_relaxed) + change;
    if (beyondstep(now)) publish(master, delta.exchange(0, std::memory_order_relaxed));
    return;
  }
  // A pool worker's own record: only this thread writes it, so no read-modify-write needed.
  int64_t now = delta.load(std::memory_order_relaxed) + change;
  if (beyondstep(now)) {
    delta.store(0, std::memory_order_relaxed);
    publish(master, now);
  } else {
    delta.store(now, std::memory_order_relaxed);
  }
}

// The limit test of the wrappers and of overmemlimit/oversoftmemlimit, done in double on the
// unsigned sum of what is in use, the thread's pending growth and the request.
bool passeslimit(ZLVenv *env, double limit, uint64_t bytes) {
  if (limit >= MEM_NOLIMIT) return false;
  ZLVenv *master = acctof(env);
  uint64_t sum = bytes;
  if (master != nullptr) {
    int64_t inuse = std::atomic_ref<int64_t>(master->mem.inuse).load(std::memory_order_relaxed);
    if (inuse > 0) sum += static_cast<uint64_t>(inuse);
    workerrec *rec = threadmemrec(env);
    if (rec != nullptr) {
      int64_t delta = std::atomic_ref<int64_t>(rec->memdelta).load(std::memory_order_relaxed);
      if (delta > 0) sum += static_cast<uint64_t>(delta);
    }
  }
  return static_cast<double>(sum) > limit * 1e9;
}

inline bool memlimitblocks(ZLVenv *env, ZLVenv *master, uint64_t bytes) {
  return counting(master) && passeslimit(env, env->par[P_MemLimit].d, bytes);
}

// Finishes an allocation: header, accounting, and the pointer handed out.
void *finishblock(ZLVenv *env, ZLVenv *master, void *block, size_t requested) {
  bool count = counting(master);
  if (env->memcb.malloccb != nullptr) {
    writeheader(block, count ? static_cast<int64_t>(requested) : 0);
    if (count) account(env, master, static_cast<int64_t>(requested));
    return static_cast<char *>(block) + MEM_HEADERSIZE;
  }
  if (count) account(env, master, static_cast<int64_t>(malloc_usable_size(block)));
  return block;
}

constexpr size_t SIZEMAX = std::numeric_limits<size_t>::max();

}  // namespace

void *envmalloc(ZLVenv *env, size_t size) {
  if (size == 0 || size > SIZEMAX - (MEM_HEADERSIZE + 8)) return nullptr;
  if (env == nullptr) return std::malloc(size + 8);
  ZLVenv *master = acctof(env);
  const memcallbacks &cb = env->memcb;
  size_t requested = size + 8 + (cb.malloccb != nullptr ? MEM_HEADERSIZE : 0);
  if (memlimitblocks(env, master, requested)) return nullptr;
  void *block =
      cb.malloccb != nullptr ? cb.malloccb(requested, cb.userdata) : std::malloc(requested);
  if (block == nullptr) return nullptr;
  return finishblock(env, master, block, requested);
}

void *envcalloc(ZLVenv *env, size_t count, size_t size) {
  if (size == 0) return nullptr;
  // One extra element (eight for byte-sized ones) leaves slack behind the caller's data.
  size_t extra = (size + 7) / size;
  if (count > SIZEMAX - extra) return nullptr;
  size_t elements = count + extra;
  if (elements > (SIZEMAX - MEM_HEADERSIZE) / size) return nullptr;
  if (env == nullptr) return std::calloc(elements, size);
  ZLVenv *master = acctof(env);
  const memcallbacks &cb = env->memcb;
  size_t requested = elements * size + (cb.malloccb != nullptr ? MEM_HEADERSIZE : 0);
  if (memlimitblocks(env, master, requested)) return nullptr;
  void *block;
  if (cb.malloccb != nullptr) {
    block =
        cb.calloccb != nullptr ? cb.calloccb(1, requested, cb.userdata) : std::calloc(1, requested);
  } else {
    block = cb.calloccb != nullptr ? cb.calloccb(elements, size, cb.userdata)
                                   : std::calloc(elements, size);
  }
  if (block == nullptr) return nullptr;
  return finishblock(env, master, block, requested);
}

void *envrealloc(ZLVenv *env, void *ptr, size_t size) {
  if (size == 0) {
    if (env == nullptr) {
      std::free(ptr);
    } else {
      envfree(env, ptr);
    }
    return nullptr;
  }
  if (size > SIZEMAX - MEM_HEADERSIZE) return nullptr;
  if (env == nullptr) return std::realloc(ptr, size);
  ZLVenv *master = acctof(env);
  const memcallbacks &cb = env->memcb;
  bool count = counting(master);
  bool header = cb.malloccb != nullptr;
  void *oldblock = nullptr;
  int64_t oldsize = 0;
  if (ptr != nullptr) {
    oldblock = header ? static_cast<char *>(ptr) - MEM_HEADERSIZE : ptr;
    if (count) {
      oldsize = header ? readheader(oldblock) : static_cast<int64_t>(malloc_usable_size(ptr));
    }
  }
  size_t requested = size + (header ? MEM_HEADERSIZE : 0);
  if (static_cast<int64_t>(requested) > oldsize &&
      memlimitblocks(env, master, requested - static_cast<uint64_t>(oldsize))) {
    return nullptr;
  }
  void *block = cb.realloccb != nullptr ? cb.realloccb(oldblock, requested, cb.userdata)
                                        : std::realloc(oldblock, requested);
  if (block == nullptr) return nullptr;
  if (header) writeheader(block, count ? static_cast<int64_t>(requested) : 0);
  if (count) {
    int64_t newsize =
        header ? static_cast<int64_t>(requested) : static_cast<int64_t>(malloc_usable_size(block));
    account(env, master, newsize - oldsize);
  }
  return header ? static_cast<char *>(block) + MEM_HEADERSIZE : block;
}

void envfree(ZLVenv *env, void *ptr) {
  if (ptr != nullptr) envfreeblock(env, ptr);
}

void envfreeblock(ZLVenv *env, void *ptr) {
  if (env == nullptr) {
    std::free(ptr);
    return;
  }
  ZLVenv *master = acctof(env);
  const memcallbacks &cb = env->memcb;
  bool count = counting(master);
  void *block = ptr;
  int64_t size = 0;
  if (cb.malloccb != nullptr) {
    block = static_cast<char *>(ptr) - MEM_HEADERSIZE;
    if (count) size = readheader(block);
  } else if (count) {
    size = static_cast<int64_t>(malloc_usable_size(ptr));
  }
  if (cb.freecb != nullptr) {
    cb.freecb(block, cb.userdata);
  } else {
    std::free(block);
  }
  if (size != 0) account(env, master, -size);
}

void memusageflush(ZLVenv *env, workerrec *rec) {
  if (env == nullptr || rec == nullptr) return;
  ZLVenv *master = acctof(env);
  if (master == nullptr) return;
  std::atomic_ref<int64_t> delta(rec->memdelta);
  if (delta.load(std::memory_order_relaxed) == 0) return;
  publish(master, delta.exchange(0, std::memory_order_relaxed));
}

int overmemlimit(ZLVenv *env, size_t bytes) {
  if (env == nullptr) return 0;
  return passeslimit(env, env->par[P_MemLimit].d, bytes) ? 1 : 0;
}

int oversoftmemlimit(ZLVenv *env, size_t bytes) {
  if (env == nullptr) return 0;
  return passeslimit(env, env->par[P_SoftMemLimit].d, bytes) ? 1 : 0;
}

namespace {

inline void setflag(int32_t *flag, int32_t value) {
  if (flag != nullptr) std::atomic_ref<int32_t>(*flag).store(value, std::memory_order_relaxed);
}

inline int32_t *memlimitflag(ZLVenv *env) {
  return env->memlimitflagp != nullptr ? env->memlimitflagp : &env->memlimitflag;
}

// The MIP search context whose run stopwatch a run on this model drives, or NULL.
mipsearch *runsearch(ZLVmodel *model) {
  if (modelismip(model) == 0 || model->presolved == nullptr) return nullptr;
  return model->presolved->search;
}

}  // namespace

void runbegin(ZLVmodel *model, workctr *wc) {
  if (model == nullptr || model->env == nullptr) return;
  ZLVenv *env = model->env;
  setflag(&model->runinprogress, 1);
  setflag(memlimitflag(env), 0);
  model->runtime = 0.0;
  model->work = 0.0;
  model->ticks = 0.0;
  if (env->cb != nullptr) {
    env->cb->starttime = walltime();
    env->cb->calltime = 0.0;
  }
  mipsearch *search = runsearch(model);
  if (search != nullptr && wc != nullptr) {
    swresume(&search->runwatch, &wc->work);
    swsetactive(&search->runwatch);
  }
  // The cutoff is loosened by a relative and absolute margin so that a solution exactly at the
  // cutoff still counts.
  double &cutoff = env->par[P_Cutoff].d;
  model->savedcutoff = cutoff;
  if (std::fabs(cutoff) < 1e100) {
    double margin = 1e-10 * std::fabs(cutoff) + 1e-10;
    bool maximize = model->data != nullptr && model->data->objsense < 0;
    double c;
    if (!maximize) {
      c = cutoff + margin;
      c *= c > 0 ? 1.0000000000000002 : 0.9999999999999998;
    } else {
      c = cutoff - margin;
      c *= c < 0 ? 1.0000000000000002 : 0.9999999999999998;
    }
    cutoff = c;
  }
  ZLVenv *master = acctof(env);
  if (master != nullptr && master->mem.nomemcount != 0 && env->par[P_MemLimit].d < MEM_NOLIMIT) {
    logmsg(env, "Warning: memory counting is disabled - MemLimit parameter ineffective\n");
  }
  memusageflush(env, threadmemrec(env));
}

void runend(ZLVmodel *model, workctr *wc) {
  if (model == nullptr || model->env == nullptr) return;
  ZLVenv *env = model->env;
  poolstopidle(env);
  setflag(memlimitflag(env), 0);
  env->par[P_Cutoff].d = model->savedcutoff;
  mipsearch *search = runsearch(model);
  if (search != nullptr && wc != nullptr) {
    swclearactive(&search->runwatch);
    swstopat(&search->runwatch, &wc->work);
  }
  if (wc != nullptr) {
    model->runtime = wc->starttime >= 0 ? walltime() - wc->starttime : 0.0;
    model->work = wc->work * 1e-9;
    model->ticks = wc->work;
  }
  memusageflush(env, threadmemrec(env));
  setflag(&model->runinprogress, 0);
}

}  // namespace zelvon

extern "C" ZLV_EXPORT void ZLVfree(void *ptr) { std::free(ptr); }
