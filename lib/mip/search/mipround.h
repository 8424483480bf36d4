// The rounds of the parallel tree. The driver runs the tree in rounds: it hands nodes to the
// workers, gives every worker a node budget and a work budget, lets them run (each worker a
// thread that waits on its state word between rounds), waits for all of them and merges what
// they report in worker index order. Every decision between rounds reads only merged values, so
// a run with the same settings and thread count takes the same rounds.
//
// This header holds the round-local state of the driver and the arithmetic of its budgets, the
// preemption boost and the per-node work estimate, and a hook through which a test observes the
// rounds.
#pragma once

#include <cstdint>

namespace zelvon {

// Round-local state of one parallel loop.
struct mipround {
  double scale = 1.0;       // node-budget scale s
  double estimate = 0.0;    // per-node work estimate e (ticks)
  double weight = 0.0;      // its weight k
  double lastnodes = -1.0;  // the node count T of the previous round
  double boost = 1.0;       // preemption boost b, within [1, 16]
  double handout = 50.0;    // hand-out target, within [50, 500]
};

struct mipbudget {
  double nodes;  // nodes a worker may process in the round
  double work;   // ticks a worker may spend in the round
};

// The budgets of the next round for W workers, T nodes explored since the last restart, n rows
// plus columns of the presolved model and hand-out level h. treework is the work of the tree so
// far (since the root ended), rootwork the root's work, now the current work reading and
// softlimit the soft work limit (1e100 none). Updates the scale, the previous node count and,
// on the first round with nodes, the estimate.
mipbudget miproundbudget(mipround *r, int32_t workers, double nodes, double n, double h,
                         double treework, double rootwork, double now, double softlimit);
// After a round: the boost doubles (at most 16) when more than half the processed nodes plus one
// were preempted and moves halfway back to 1 after a round without preemption.
void miproundboost(mipround *r, double preempted, double processed);
// After a round with processed > 0 nodes and T > 0: the estimate becomes the weighted geometric
// mean (in ln(1 + x)) of itself and the round's mean work per node meanwork.
void miproundestimate(mipround *r, double meanwork, double processed, double nodes);
// After a round whose end left nodes in the queue: the hand-out target grows by the factor 1.1
// when a worker found no node, else falls by 0.1; kept in [50, 500].
void miproundhandout(mipround *r, int anynonode);
// The hand-out level of a round: the nodes per worker the open nodes allow (queued over W),
// capped by the hand-out target.
double miphandoutlevel(const mipround *r, double queued, int32_t workers);

// What the driver reports of a finished round (after its merge).
struct miproundinfo {
  int32_t round;           // 0 for the first round of the loop
  int32_t workers;         // W
  double nodes;            // T at the round's start
  double nodebudget;
  double workbudget;
  double boost;            // after the round's update
  const double *processed;  // nodes each worker processed (W entries)
  const int32_t *handed;    // 1 for a worker that held a node when the round started
  double estimate;          // the per-node work estimate the work budget came from
  double worksum;           // work of all workers in the round
};
// Test hook: fn sees every round of the parallel tree. NULL removes it. Not for use while a
// parallel search runs.
using miproundobserver = void (*)(const miproundinfo &info, void *data);
void mipsetroundobserver(miproundobserver fn, void *data);
void miproundnotify(const miproundinfo &info);

}  // namespace zelvon
