// The solution store of a search and the submission of solutions to it. The store keeps the
// best solutions found, sorted by objective (internal minimisation form, equal objectives in
// order of arrival), up to its limit (PoolSolutions for the main search), drops duplicates, and
// carries the search's objective cutoff. Every solution reaches it through solsubmit, which
// checks the point against bounds, rows, integrality and lazy constraints of the search's problem
// before it is stored: a point that fails the check is never stored and never lowers the cutoff.
#pragma once

#include <atomic>
#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipnode;
struct mipprob;
struct mipsearch;
struct workctr;

// Source tags of solutions.
enum : int32_t {
  SOL_NODELP = 0,     // the LP solution of a node
  SOL_HEURISTIC = 1,  // a heuristic
  SOL_START = 2,      // a MIP start
  SOL_CALLBACK = 3,   // a user callback
  SOL_STRONGBRANCH = 4,
  SOL_KINDMASK = 0xff,  // the source's kind; higher bits are flags
  // Submission flag: the point went through the MIPSOL callback already (a MIP start that was
  // offered when the starts were processed); it is not offered again. Not stored.
  SOL_OFFERED = 0x4000,
};

struct solentry {
  double obj;
  double hash;
  // Fingerprint of the point in the columns of the model the main search solves (0 when not
  // computed: a copy's store, or a point that does not uncrush).
  double horig;
  double *x;  // dense, the search's columns
  double node;
  int32_t source;
};

struct solstore {
  mipsearch *owner;
  int32_t count;
  int32_t cap;
  int32_t limit;
  int32_t found;  // successful insertions since creation
  solentry *entries;
  double bestobj;
  std::atomic<double> cutoff;  // read by workers while the driver lowers it
  double firstnode;
  int32_t incumbent;  // index of the incumbent entry, -1 none
  // A scenario model's search keeps one best solution per scenario (objective 1e100 and no
  // point while it has none) and the cutoff each one implies; scencount 0 otherwise.
  int32_t scencount;
  solentry *scen;
  double *scencutoff;
  // The last entry uncrushed for the solution attributes: its index (-1 none) and its vector in
  // the model's columns. Dropped whenever the list may change.
  int32_t cacheindex;
  double *cachex;
};

int solstorenew(mipsearch *search);
void solstorefree(ZLVenv *env, solstore **storeP);
// Inserts a solution of objective obj (internal form); *stored 1 when it entered the store
// (the list, or its scenario's slot as the scenario's new best). The search's cutoff follows.
// 0 or 10001.
int solstoreinsert(mipsearch *search, const double *x, int32_t source, workctr *work, double obj,
                   int *stored);
// Gives the store of a scenario model's search count scenario slots, empty. 0 or 10001.
int solstorescennew(mipsearch *search, int32_t count);
// The best objective of scenario k in the store (1e100 when it has none), its point (the
// search's columns, NULL when none) and the cutoff it implies (1e100 when none).
inline double solstorescenobj(const solstore *store, int32_t k) {
  return store != nullptr && k >= 0 && k < store->scencount ? store->scen[k].obj : 1e100;
}
inline const double *solstorescenx(const solstore *store, int32_t k) {
  return store != nullptr && k >= 0 && k < store->scencount ? store->scen[k].x : nullptr;
}
inline double solstorescencutoff(const solstore *store, int32_t k) {
  return store != nullptr && k >= 0 && k < store->scencount ? store->scencutoff[k] : 1e100;
}
// Forgets the uncrushed entry kept for the solution attributes.
void solstoredropcache(ZLVenv *env, solstore *store);
// Writes entry index into out (the search's column count); *found 0 when there is none.
void solstoreget(const solstore *store, int32_t index, double *out, int *found);
// The cutoff implied by an incumbent of objective x: slightly below x, or below the next
// objective step when the objective takes values on a grid; never above Cutoff.
double solcutofffromobj(mipsearch *search, double x);
// Whether a solution of objective obj could still enter the main store of search: it beats the
// cutoff, or the store has room for it or holds a worse entry. Reads the store: only in the
// thread that owns the search.
int solstorewouldtake(const mipsearch *search, double obj);
// Whether the main store of search holds a point equal to x (integer columns by their rounded
// values, continuous ones within IntFeasTol) with an objective not above obj: storing x would
// change nothing. Only in the thread that owns the search.
int solstoreholds(const mipsearch *search, const double *x, double obj);
// Lowers the search's cutoff to what the store's best entry implies and prunes the queue.
void mipcutoffupdate(mipsearch *search, workctr *work);

// Checks x (the search's columns) against the problem: bounds and rows within 10 x
// FeasibilityTol (scaled by the row's size), integrality within 10 x IntFeasTol, lazy
// constraints. Returns 1 when feasible; *obj its objective.
int solcheck(mipsearch *search, const double *x, double *obj);
// The number of lazy constraints outside the LP relaxation that x violates (cutlazyscan
// moves at least one of them); the pool is only read.
int32_t miplazyviolated(const mipsearch *search, const double *x);
// Offers a checked candidate (the search's columns) that the store would take to the MIPSOL
// callback, in the search's columns and uncrushed to the model's; *keep 0 when lazy
// constraints the callback added rule the point out. 0 or the callback's error.
int solcbmipsol(mipsearch *search, const double *x, int32_t source, int *keep, workctr *work);
// Submits a solution: checked, rounded on integer columns when that keeps it feasible, stored;
// a new incumbent is logged ('*' line for a node's LP solution, 'H' line otherwise) and offered
// to the user callback. *improved 1 when it became the incumbent. 0 or an error code.
int solsubmit(mipsearch *search, mipnode *node, const double *x, int32_t source, int *improved,
              workctr *work);
// As solsubmit for the LP point of a leaf node (source node LP); *rejected 1 when the point
// failed the check, so that the leaf is not taken as decided: its subtree may hold better
// points that its LP point did not show.
int solsubmitleaf(mipsearch *search, mipnode *node, const double *x, int *improved, int *rejected,
                  workctr *work);
// Submits x (the search's columns) found at node (may be NULL): while the search runs nodes in
// parallel, a point found at a node waits in the node's pending record, and the node's flush
// submits it (nodeflushnode); otherwise solsubmit at once. In pool search (PoolSearchMode 2),
// where the cutoff bounds what the store keeps, a point other than a node LP point is dropped
// when its objective is not below the cutoff (a stale cutoff only lets it through to the flush,
// which tests again). *improved 1 only when an immediate submission made the incumbent. 0 or an
// error code.
int solsubmitnode(mipsearch *search, mipnode *node, const double *x, int32_t source, int *improved,
                  workctr *work);
// The integrality push of x (the search's columns, a model without quadratic objective): in
// column order, each integer column with a fractional value strictly inside the search's current
// bounds moves to its floor or ceiling when the objective does not rise and every row of the
// column keeps its slack (equality rows keep the column where it is); of two such targets the one
// nearer zero. In pool search (PoolSearchMode 2) a value within IntFeasTol of an integer stays.
// *moved 1 with the new point in out and *objchange the change of the objective; *moved 0
// leaves out untouched. 0 or 10001.
int solintpush(mipsearch *search, const double *x, double *out, int *moved, double *objchange,
               workctr *work);
// The same on problem p with the bounds lb, ub; values within keepnear (at least 1e-13) of an
// integer stay.
int solintpushprob(ZLVenv *env, const mipprob &p, const double *lb, const double *ub,
                   const double *x, double keepnear, double *out, int *moved, double *objchange,
                   workctr *work);
// Test hook: the next count leaf points are taken as failing the check (0 ends it).
void solsetleaffaults(int32_t count);

}  // namespace zelvon
