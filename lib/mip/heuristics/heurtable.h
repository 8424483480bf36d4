// One entry signature for every heuristic the scheduler and the forced dispatch run, and the
// table that registers them by identifier.
#pragma once

#include <cstdint>

struct ZLVmodel;

namespace zelvon {

struct heurstats;
struct mipnode;
struct mipworker;
struct nodelpctx;
struct workctr;

// What a heuristic is run with. A heuristic reads the fields it needs; the others stay 0 or
// NULL.
struct heurargs {
  mipnode *node = nullptr;      // the processed node
  mipworker *worker = nullptr;  // the calling worker, NULL when none
  nodelpctx *ctx = nullptr;     // the caller's node-LP context, NULL when none
  uint64_t *rng = nullptr;      // the random state the heuristic advances, NULL when none
  int32_t id = 0;               // the identifier it runs and submits under
  int32_t mode = 0;             // its mode argument
  double fraction = 0.0;        // its fixing fraction
  double budget = 0.0;          // its work budget
  int32_t flag = 0;             // its flag argument (final root, direction, full pass)
  heurstats *stats = nullptr;   // the scheduler's statistics, NULL when none
  double *objout = nullptr;     // best objective found (1e100 none), NULL when not wanted
  workctr *work = nullptr;
  // The feedback accumulators: the RINS adjustment counter (identifiers 23, 24) or the
  // improvement count (39), and the improvement log sum (39); NULL when none.
  int32_t *counter = nullptr;
  double *logsum = nullptr;
  int32_t *infeasout = nullptr;    // set to 1 when the run proved the model infeasible
  double count = 0.0;              // a count argument (points of identifier 15, nodes of 33)
  const double *point = nullptr;   // a point argument (identifier 15: the node's LP solution)
  const double *point2 = nullptr;  // a second point, NULL when none
  ZLVmodel *model = nullptr;       // a model argument (identifier 58, the NoRel runs)
};

using heurentry = int (*)(heurargs &args);

struct heurrow {
  int32_t id;
  const char *name;
  heurentry entry;
};

// The registered heuristic of an identifier, NULL when none is built for it.
const heurrow *heurlookup(int32_t id);

// Entries of the registered heuristics.
// Identifier 15, repair and complete (heurslot15.h): the node's LP point, 100 repair iterations,
// the budget, the random state and the objective out.
int heurslot15entry(heurargs &args);

// Test hook: while rows is not NULL, heurlookup answers from these count rows only, in place
// of the table, so a test can watch which heuristics a caller runs with which arguments. Set
// and cleared by tests while no search runs.
void heurtableoverride(const heurrow *rows, int32_t count);

}  // namespace zelvon
