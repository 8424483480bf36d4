// The state of the no-relaxation heuristic that a search keeps between calls: three small sorted
// pools of points (ranked by violation in phase 1, by objective in phase 2), the statistics of
// its eight neighbourhood strategies, the job table of the current pass and the counters that
// the pass's worker threads share under the state's mutex. The two pool operations rank and
// insert a point (submitting it to the search when it qualifies) and move the heuristic from
// phase 1 to phase 2.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

struct ZLVmodel;

namespace zelvon {

struct cutlist;
struct mipcut;
struct mipsearch;
struct taskrec;
struct zmutex;

inline constexpr int32_t NOREL_POOLS = 3;
inline constexpr int32_t NOREL_POOLSIZE = 5;
inline constexpr int32_t NOREL_STRATEGIES = 8;

// One job of a pass: what the driver hands out and what the worker writes back.
struct noreljob {
  int32_t strategy;
  uint64_t seed;  // the job's generator state
  int32_t entry;  // pool entry of the base point
  double factor;  // result factor of the fix fraction (1.0 when handed out)
  int32_t pool;
  int32_t diversify;
  double *x;     // result point (owned by the state once written), NULL none
  double value;  // result value
  double work;   // work of the job
  double xwork;  // work of its two-exchange polish
};

struct norelstate {
  ZLVmodel *model;    // the search's presolved model the state was built for
  mipsearch *search;  // owning search
  const char *vtype;  // the search's column types
  const double *lb;   // the search's current bounds, refreshed on every call
  const double *ub;
  int32_t pass;
  int32_t phase;        // 1 violation, 2 objective
  int32_t lastimprove;  // pass in which pool 0's best value last improved, -1 none
  int32_t passmode;     // 1, 2 or 3: sets the job count of the next pass
  double nodelimit;     // node limit of the jobs' sub-models
  double worklimit;     // work limit of the jobs' sub-models, recomputed every pass
  int32_t poolcount[NOREL_POOLS];
  int32_t poolinsert[NOREL_POOLS];  // pass of the last insertion, -1 none
  int32_t avgpass[NOREL_POOLS];     // pass in which strategy 4 or 5 last used the pool, -1 none
  int32_t allpass;                  // pass in which strategy 6 or 7 last ran, -1 none
  double poolval[NOREL_POOLS][NOREL_POOLSIZE];    // ascending; entry 0 is 1e100 while empty
  double poolprint[NOREL_POOLS][NOREL_POOLSIZE];  // fingerprints
  double *poolx[NOREL_POOLS][NOREL_POOLSIZE];     // points, owned
  int32_t jobcount;
  int32_t jobcap;
  int32_t cursor;  // next job to hand out (under the mutex)
  double lastinc;  // incumbent objective last given to the incumbent improvement
  double fixfrac[NOREL_STRATEGIES];
  int32_t enabled[NOREL_STRATEGIES];
  double stratcount[NOREL_STRATEGIES];
  double stratwork[NOREL_STRATEGIES];
  double stratwins[NOREL_STRATEGIES];
  int32_t jobinsert[NOREL_POOLS];  // pass in which a job result last entered the pool
  noreljob *jobs;
  double jobwork;   // total work of all jobs so far
  double xchgwork;  // total work of their two-exchange polish
  // Counters the workers add to under the mutex.
  int32_t subtries;
  int32_t subwins;
  int32_t xchgtries;
  int32_t xchgwins;
  double xchgshare;  // share of a job's work granted to the two-exchange
  taskrec **tasks;   // one per additional thread of the pass
  zmutex *mutex;     // guards cursor, the four counters and error
  workctr *work;     // the caller's counter
  workctr passwork;  // its reading when the pass started, which every worker thread copies
  int32_t error;     // first failure a worker reported
  // Set by the driver for each call.
  int32_t id;        // heuristic identifier of the submissions
  int32_t loglevel;  // 2 in the root modes, 1 in the tree
};

// Creates a zeroed state for search s (pools empty, phase 1, fractions 0.9, strategies enabled
// by the model's shape). 0 or 10001 (*out NULL).
int heurnorelnew(mipsearch *s, norelstate **out);
// Frees every pool point, the job table, the task slots and the mutex, then the state, and
// clears the slot; an empty slot is left alone.
void heurnorelfree(ZLVenv *env, norelstate **slot);
// Passes completed by the state; 0 without one.
int32_t heurnorelcount(const norelstate *state);

// Lazy constraints in force: the pool's lazy constraints moved into the relaxation (cuts of the
// keep list of type lazy). list receives them (may be NULL), the count is returned.
int32_t norellazyforce(const mipsearch *s, const mipcut **list, int32_t room);
// Lazy handling: the model has lazy constraints or LazyConstraints is set.
int norellazyon(const mipsearch *s);
// The fingerprint of x: integer parts weighted by (j + 1) / (j + 2), with lazy constraints in
// force also the continuous values over (j + 2).
double norelprint(const mipsearch *s, const double *x, int lazyforce, workctr *work);
// The violation measure of x with the lazy constraints in force. 0 or an error code.
int norelviolation(const mipsearch *s, const double *x, double *v);
// Offers x to the search as a solution of identifier id; *result 1 accepted as a new solution,
// -1 rejected by a lazy constraint, 0 otherwise. 0 or an error code.
int norelsubmit(mipsearch *s, const double *x, int32_t id, int *result, workctr *work);

// Ranks x (phase 1 by violation, phase 2 by objective) and inserts it into pool p of the given
// pool arrays, keeping them ascending and free of duplicates; a point that qualifies is
// submitted first (phase 1 when feasible, phase 2 when better than the pool's best). solcount
// (may be NULL) counts accepted submissions, inserted (may be NULL) is set on an insertion.
// loglevel 2 prints the phase-1 progress lines. 0 or an error code.
int heurnorelp1(ZLVmodel *model, mipsearch *s, int32_t id, int32_t phase, int32_t pass, int32_t p,
                const double *x, double (*values)[NOREL_POOLSIZE], double (*prints)[NOREL_POOLSIZE],
                double *(*points)[NOREL_POOLSIZE], int32_t *counts, int32_t *inserts,
                int32_t *solcount, int32_t *inserted, int32_t loglevel, workctr *work);
// Moves the state to phase 2: the pools are emptied and seeded with the incumbent (else pool 0's
// best point); when the seed entered all three pools the strategy statistics restart. scratch
// holds n doubles. 0 or an error code.
int heurnorelp2(ZLVenv *env, mipsearch *s, norelstate *state, int32_t id, double *scratch,
                int32_t *solcount, int32_t loglevel, workctr *work);

// Empties all three pools of the arrays (points freed, best values 1e100, counts 0).
void norelpoolsclear(ZLVenv *env, double (*values)[NOREL_POOLSIZE],
                     double *(*points)[NOREL_POOLSIZE], int32_t *counts);

}  // namespace zelvon
