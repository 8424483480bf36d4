// Single-scenario sub-models run beside the tree search of a combined scenario model. Each worker
// slot may own a copy of the search's model with one scenario switched on, which the slot's
// thread advances in slices of work between its nodes. Solutions of a sub-model are solutions of
// the whole model; a sub-model's final bound raises its scenario's bound in the search, so a
// scenario the tree reaches late is still solved about as fast as it would be alone.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct mipsearch;
struct mipworker;
struct scensearch;
struct workctr;

struct scenslots {
  int32_t count;        // worker slots
  ZLVmodel **sub;       // per slot its sub-model, built on first use and kept (NULL before)
  int32_t *scen;        // per slot the scenario it works on, -1 free
  int32_t *busy;        // per slot 1 while its thread runs a slice outside the tree lock
  double *lastobj;      // per slot the sub-model's objective (minimisation form) last seen
  double **cand;        // per slot a better point of the calling thread's slice (the search's
                        // columns), held until the next harvest; NULL none
  double *spent;        // per slot the work its slices took
  double *seen;         // per slot its thread's work reading at its last step
  double *seenround;    // per slot the reading of seen at the start of the parallel tree's round
  int32_t *attempts;    // per scenario how often a slot gave it up
  int32_t cursor;       // round-robin position of the next scenario to assign
  double basework;      // work reading when the slots were made
  double prework;       // work spent before the search (presolve and set-up)
  double slicebudget;   // smallest allowance worth a slice
  double share;         // fraction of the search's work the slices may take
  int32_t off;          // ZELV_PAR_SINGLESCENARIO 0: no slices
};

void scenslotsfree(ZLVenv *env, scenslots **slotsP);

// One step of the sub-model runs between two nodes of worker w: outside a round of the
// parallel tree the calling thread's worker frees the slots of closed scenarios, takes in what
// finished slices found and assigns scenarios to free slots; then w's own slot runs a slice
// when its share of the work allows one. Scenarios whose bound reached their best are closed
// afterwards. In a round a worker only runs its own slot's slice, on the slots as the round
// found them and its own share of the work, and keeps a better point in its slot until the
// driver takes it in (scenslotround). Does nothing for a search without scenarios. 0 or an error
// code.
int scenslotstep(mipsearch *search, mipworker *w, workctr *work);
// After a round of the parallel tree (no worker running): the driver makes the slots when they
// are due, takes in what the round's slices found in slot order, assigns scenarios to free slots
// and records every slot's work reading for the next round. 0 or an error code.
int scenslotround(mipsearch *search, workctr *work);

// Moves x (the search's columns) to scenario k: k's binary switched on, every other scenario's
// off, and the partner of k's binary in each two-entry row moved into what that row allows with
// the binary switched on.
void scenstartfix(const mipsearch *s, const scensearch *r, int32_t k, double *x);

// The bound of scenario k proved by its sub-models (-1e100 none).
double scenslotbound(const scensearch *r, int32_t k);

}  // namespace zelvon
