// The turn order of the parallel tree. The workers of a parallel tree take turns with the search:
// a worker touches the shared search (queue, bounds, solutions, cuts, the log) only while it
// holds the turn, and gives the turn up while it solves an LP on its own relaxation (the
// counters, node numbers and stops of a round are the worker's own: mipctrs.h, mipsolve.cpp).
// Which worker gets the turn does not depend on thread timing: every worker carries a clock, its own deterministic work reading (plus what it charged for waiting without a node),
// and the turn goes to the worker with the smallest (clock, index) among all workers of the
// tree. A worker that solves an LP has published the clock it left with, which its next request
// can only exceed, so the others may go ahead of it while their clocks are below that one and
// wait for it once they pass it. The turns then come in the same order in every run with the same
// settings, and so do the nodes, the iterations and the answer.
//
// A worker out of its turn publishes its clock again as its LP solve advances (every limit check
// of the solve reaches it through the thread's work watch): the clock it will ask with can only
// be larger, so a worker that asks with a smaller clock goes ahead at once instead of waiting
// for the LP to end. Which worker goes first is still decided by the clocks alone.
//
// Thread discipline: the published clocks only grow while the tree runs (a worker raises its own
// before it asks, and when it leaves; a finished worker publishes +inf). The turn word is taken
// with a compare-exchange by the one worker whose clock is the smallest; every change of a clock
// or of the turn word bumps the change counter, on which the waiting workers sleep.
#pragma once

#include <atomic>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct mipsearch;
struct workctr;

struct mipturns {
  std::atomic<int32_t> held;      // 1 while a worker holds the turn
  std::atomic<uint32_t> changes;  // bumped on every release and every published clock
  int32_t count;                  // workers of the tree
  std::atomic<double> *clock;     // published clock per worker
};

// Turns for count workers, every clock 0 (a worker that has not started yet is waited for).
// 0 or 10001.
int mipturnsnew(ZLVenv *env, int32_t count, mipturns **out);
void mipturnsfree(ZLVenv *env, mipturns **turnsP);

// The worker the calling thread runs for the tree of main (main's turns must exist while the
// binding holds); the previous binding of the thread comes back with mipturnunbind.
struct mipturnbinding {
  const mipsearch *main;
  mipturns *turns;
  int32_t index;
  const workctr *work;   // the worker's work reading: its clock
  const double *idle;    // ticks the worker charged for waiting without a node
  mipturnbinding *prev;
  // Set while the worker is out of its turn (solving an LP on its own relaxation), with the
  // clock it last published: its clock is published again as its LP solve advances.
  int32_t out;
  double published;
  workwatchfn watch;  // the thread's work watch before the binding
  // Run each time the worker has taken the turn (NULL: nothing), with data: what the worker
  // sets up in the search for its turn.
  void (*onenter)(mipturnbinding *b);
  void *data;
};
void mipturnbind(mipturnbinding *b);
void mipturnunbind(mipturnbinding *b);
// The binding of the calling thread for the tree of main, NULL when the thread runs no worker of
// it.
mipturnbinding *mipturnbound(const mipsearch *main);

// Waits for the turn of the bound worker, publishing its current clock first.
void mipturnenter(mipturnbinding *b);
// Gives the turn up, publishing the worker's current clock.
void mipturnleave(mipturnbinding *b);
// Gives the turn up for good: the worker takes no further turn in this tree.
void mipturnfinish(mipturnbinding *b);
// A worker that never runs (its thread did not start): it takes no turn.
void mipturnabsent(mipturns *turns, int32_t index);
// Before a round, while no worker runs: no turn held, worker k's clock clocks[k] (+inf for a
// worker that takes no part).
void mipturnsreset(mipturns *turns, const double *clocks);

}  // namespace zelvon
