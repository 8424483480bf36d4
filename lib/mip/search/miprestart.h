// Restarts of the search: the decision whether to throw the current tree away and search a
// model rebuilt from what the search has learned, the learned score that weighs that decision
// in a grown tree, and the restart itself.
//
// The rebuilt model is the search's presolved model under the current global bounds with the
// cuts of the LP relaxation as rows. It is presolved again and searched as a nested solve of its
// own (one more presolve level below the search); its solutions come back in the search's
// columns and are submitted to the search like every other solution, and its bound is a bound
// of the search, because the rebuilt model keeps every solution better than the search's cutoff.
#pragma once

#include <cstdint>

#include "runtime/workctr.h"

namespace zelvon {

struct mipsearch;

// The six features of the restart score.
struct restartfeatures {
  double h;  // share of one kind of node outcome (statistics counters 28 and 29)
  double z;  // share of columns with both pseudocosts observed and both nearly zero
  double k;  // stored cut candidates per row
  double o;  // queued nodes per node since the restart
  double r;  // running node mean
  double g;  // bound moved by the tree, relative to the bound moved since the first root LP
};

// The learned score in (0, 1): a sum of small regression trees over the features, squashed by
// the logistic function.
double miprestartscorefeat(const restartfeatures &f);
// The score of the search's current state.
double miprestartscore(const mipsearch *s);

// Everything the restart decision reads, gathered from a search (miprestartinputs) so that the
// decision itself can be tested on hand-made states.
struct restartinputs {
  double explored;           // nodes explored in the whole search
  double sincerestart;       // nodes since the last restart (0 at a root)
  int32_t treerestarts;      // restarts after the tree search had started
  int32_t rootrestarts;      // root restarts since the last tree restart
  int32_t rootrestartlimit;  // root restarts allowed between tree restarts
  int32_t request;           // an explicit restart request
  int32_t level;             // the search's requested restart level
  int32_t presolve;          // Presolve
  double premakeeq;          // ZELV_PAR_PREMAKEEQ
  int32_t strategy;          // ZELV_PAR_MIPSEARCHSTRATEGY
  double miplim;             // ZELV_PAR_MIPLIM
  double workers;            // worker count
  int64_t reductions;        // columns fixed since set-up (D before the MIPFocus factor), -1 unknown
  int64_t columns;           // columns less those fixed at set-up (C)
  int32_t mipfocus;
  double nodemean;           // running node mean
  double incumbent;          // incumbent objective (internal form), 1e100 without one
  double bound;              // current best bound (internal form)
  double rootbound;          // bound at the end of the root, -1e100 before
  int32_t branchsets;        // sets found for branching
};

// Decision between tree rounds: 0 go on, 1 restart now, -1 try the sub-model route first.
int miprestartdecide(const restartinputs &in);
// The inputs of the decision for the search's current state.
restartinputs miprestartinputs(const mipsearch *s);
// The decision for the search's current state; 0 whenever the search cannot restart (a job's
// or a sub-MIP's search, lazy constraints, pool search, callbacks, SOS or quadratic terms, a
// solution limit, or restarts already at their nesting depth).
int miprestartpredict(mipsearch *s);

// The restart: the rebuilt model is presolved and searched as a nested solve within the
// search's limits. Its answer becomes the search's when it is conclusive (optimal, infeasible,
// cut off, or a limit was reached); otherwise the search goes on with its own tree, which the
// restart leaves in place until then. forced is 1 for a restart that was asked for.
// 0 or an error code.
int miprestartrun(mipsearch *s, int forced, workctr *work);

}  // namespace zelvon
