// The turn order of the parallel tree (see the header).
#include "mip/search/mipturns.h"

#include <limits>
#include <new>

#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

thread_local mipturnbinding *bound = nullptr;

// A worker out of its turn publishes its clock whenever it has grown by this many ticks since
// the last time: often enough that a waiting worker is let go soon after the LP passes its
// clock, seldom enough that the wake-ups cost nothing against the simplex iterations.
constexpr double PUBLISHSTEP = 1e5;
// Spins (100 pauses each) of a waiting worker before it sleeps on the change counter: more for
// the worker next in line (its clock the smallest, the turn held by another). The turn passes
// on at every LP solve of every worker, and a sleeping worker holds every worker behind it for
// the time it takes to be woken up, which on a busy machine is long against a node LP.
constexpr int SPINS = 200;
constexpr int SPINSFIRST = 2000;

double clockof(const mipturnbinding *b) { return b->work->work + *b->idle; }

void publish(mipturns *t, int32_t index, double clock) {
  t->clock[index].store(clock, std::memory_order_seq_cst);
  t->changes.fetch_add(1, std::memory_order_seq_cst);
  t->changes.notify_all();
}

// 1 when (clock, index) comes before every other worker's published clock.
bool smallest(const mipturns *t, int32_t index, double clock) {
  for (int32_t j = 0; j < t->count; ++j) {
    if (j == index) continue;
    const double c = t->clock[j].load(std::memory_order_seq_cst);
    if (c < clock || (c == clock && j < index)) return false;
  }
  return true;
}

// Waits until the change counter moves on from seen: spins times, then a sleep on the counter.
void waitchange(mipturns *t, uint32_t seen, int spins) {
  for (int k = 0; k < spins; ++k) {
    if (t->changes.load(std::memory_order_seq_cst) != seen) return;
    spinpause(0);
  }
  t->changes.wait(seen, std::memory_order_seq_cst);
}

// The thread's work watch while it runs a worker of a tree: when the counter is the one of a
// worker out of its turn, its clock moved, and it is published once it has grown enough.
void watch(const workctr *wc) {
  for (mipturnbinding *b = bound; b != nullptr; b = b->prev) {
    if (b->work != wc) continue;
    if (b->out == 0) return;
    const double clock = clockof(b);
    if (clock >= b->published + PUBLISHSTEP) {
      b->published = clock;
      publish(b->turns, b->index, clock);
    }
    return;
  }
}

}  // namespace

int mipturnsnew(ZLVenv *env, int32_t count, mipturns **out) {
  *out = nullptr;
  auto *t = static_cast<mipturns *>(envcalloc(env, 1, sizeof(mipturns)));
  if (t == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  auto *clocks = static_cast<std::atomic<double> *>(
      envcalloc(env, static_cast<size_t>(count > 0 ? count : 1), sizeof(std::atomic<double>)));
  if (clocks == nullptr) {
    envfree(env, t);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  new (&t->held) std::atomic<int32_t>(0);
  new (&t->changes) std::atomic<uint32_t>(0);
  for (int32_t k = 0; k < count; ++k) new (&clocks[k]) std::atomic<double>(0.0);
  t->count = count;
  t->clock = clocks;
  *out = t;
  return 0;
}

void mipturnsfree(ZLVenv *env, mipturns **turnsP) {
  mipturns *t = *turnsP;
  if (t == nullptr) return;
  envfree(env, t->clock);
  envfree(env, t);
  *turnsP = nullptr;
}

void mipturnbind(mipturnbinding *b) {
  b->prev = bound;
  b->out = 0;
  b->published = 0.0;
  b->watch = workwatchset(watch);
  bound = b;
}

void mipturnunbind(mipturnbinding *b) {
  bound = b->prev;
  workwatchset(b->watch);
}

mipturnbinding *mipturnbound(const mipsearch *main) {
  for (mipturnbinding *b = bound; b != nullptr; b = b->prev) {
    if (b->main == main) return b;
  }
  return nullptr;
}

void mipturnenter(mipturnbinding *b) {
  mipturns *t = b->turns;
  b->out = 0;
  const double clock = clockof(b);
  publish(t, b->index, clock);
  for (;;) {
    const uint32_t seen = t->changes.load(std::memory_order_seq_cst);
    const bool first = smallest(t, b->index, clock);
    if (first && t->held.load(std::memory_order_seq_cst) == 0) {
      int32_t expected = 0;
      if (t->held.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        if (b->onenter != nullptr) b->onenter(b);
        return;
      }
    }
    waitchange(t, seen, first ? SPINSFIRST : SPINS);
  }
}

void mipturnleave(mipturnbinding *b) {
  mipturns *t = b->turns;
  b->out = 1;
  b->published = clockof(b);
  t->clock[b->index].store(b->published, std::memory_order_seq_cst);
  t->held.store(0, std::memory_order_release);
  t->changes.fetch_add(1, std::memory_order_seq_cst);
  t->changes.notify_all();
}

void mipturnfinish(mipturnbinding *b) {
  mipturns *t = b->turns;
  b->out = 0;
  t->clock[b->index].store(std::numeric_limits<double>::infinity(), std::memory_order_seq_cst);
  t->held.store(0, std::memory_order_release);
  t->changes.fetch_add(1, std::memory_order_seq_cst);
  t->changes.notify_all();
}

void mipturnsreset(mipturns *t, const double *clocks) {
  for (int32_t k = 0; k < t->count; ++k) t->clock[k].store(clocks[k], std::memory_order_seq_cst);
  t->held.store(0, std::memory_order_seq_cst);
  t->changes.fetch_add(1, std::memory_order_seq_cst);
}

void mipturnabsent(mipturns *t, int32_t index) {
  publish(t, index, std::numeric_limits<double>::infinity());
}

}  // namespace zelvon
