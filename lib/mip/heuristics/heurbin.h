// Binary assignment heuristic for problems whose columns are all binary: complete 0/1
// assignments built with a light propagation of its own over the rows' activity bounds, first by
// one randomized pass, then by a depth-first search that repairs the open row with the best score,
// propagates every decision and backtracks chronologically. A search that runs out of decisions
// marks the node infeasible.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/heuristics/heurfwd.h"

namespace zelvon {

struct idxset;
struct mipprob;
struct stopwatch;

// The propagation state of one pass.
struct binprop {
  const mipprob *prob;
  workctr *work;
  int32_t conflict;  // a row became infeasible
  int32_t ignore;    // conflicts are no longer acted upon
  int32_t *values;   // n: 1, 0 or -1 (free)
  // The caller's LP point (may be NULL), column order and targets.
  const double *lpx;
  const int32_t *order;
  const int32_t *targets;
  int32_t *conflicts;   // m: times an assignment made the row infeasible
  double *lo;           // m: least activity minus right-hand side over the free columns
  double *hi;           // m: largest activity minus right-hand side
  double *firstmag;     // m: magnitude of the row's first coefficient (0 for an empty row)
  int32_t level;        // open decision levels
  int32_t nfixed;       // columns with a value
  int32_t *lastval;     // n: the value first tried for the column as a decision (-1 none)
  int32_t *levelstart;  // n + 1: the fixed count at the start of each level
  int32_t *trail;       // n: assigned columns, from the initial fixed count on
  int32_t *reasons;     // n: the row that led to each level's decision (-1 none)
  idxset *queue;        // over [-m, m): i the '<' side of row i, -(i+1) the lower side of row i
};

// Fills bp over the node's own bounds (else the search's current bounds). 0 or 10001.
int binpropinit(binprop *bp, mipnode *node, workctr *work);
void binpropfree(ZLVenv *env, binprop *bp);
// The value that no row can object to for column j (0 or 1), -1 when rows disagree or an equality
// holds it.
int32_t binpropdualval(binprop *bp, int32_t j);
// Assigns column j (a decision at a new level with propagation, or a dominated value within the
// open level) for reason row r.
void binpropfix(binprop *bp, int32_t j, int32_t v, int32_t r, workctr *work);
// Closes the top level, freeing every column it assigned.
void binpropundo(binprop *bp);
// Assigns column j to v and updates the rows' activity bounds and the queue.
void binpropset(binprop *bp, int32_t j, int32_t v);
// Forces the free columns of row i that its side s (+1 the '<' side, -1 the lower side of an
// equality) leaves no room for.
void binproprow(binprop *bp, int32_t i, int32_t s);

// The heuristic in mode (1 to 3: 1 needs at least twice as many rows as columns, 3 runs without a
// work budget); objout (may be NULL) receives the objective of a point taken. 0 or an error code.
int heurbin(mipnode *node, mipworker *worker, int32_t mode, double *objout, workctr *work);
// The depth-first search over the order and targets (LP point lpx may be NULL); x a buffer of n
// doubles; watch holds the work limit. 0 or an error code.
int heurbinsearch(mipnode *node, mipworker *worker, const int32_t *order, const int32_t *targets,
                  const double *lpx, double *x, double *objout, stopwatch *watch, workctr *work);

// The scheduler's entry: args.mode is the mode.
int heurbinentry(heurargs &args);

}  // namespace zelvon
