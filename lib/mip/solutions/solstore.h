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
struct mipworker;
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
  // Source flag: the point was projected onto the search's bounds or repaired from another
  // solution of the search (the incumbent improvement gives it its short pass only).
  SOL_REPAIRED = 0x2000,
};

// A stored solution. Only the store's first entry (the incumbent) is sure to keep its point
// dense; every later entry whose point has at most half of its columns non-zero keeps only
// those (ind, val: form 1, x NULL). Read a point through solstoreget.
struct solentry {
  double obj;
  double hash;
  // Fingerprint of the point in the columns of the model the main search solves (0 when not
  // computed: a copy's store, or a point that does not uncrush).
  double horig;
  double *x;  // dense, the search's columns; NULL in sparse form
  double node;
  int32_t source;
  // 0 dense, not yet considered for the sparse form; 1 sparse; -1 dense for good (too many
  // non-zeros).
  int32_t form;
  int32_t nnz;
  int32_t *ind;
  double *val;
};

// Agreement memo: fingerprints of fixings already tried (solagreehash), one list per kind.
// Kind 0: the boxes the heuristics' sub-MIPs solved; kinds 1 and 2 are kept for the polishing of
// points and the root box, which have the same use.
inline constexpr int32_t SOLMEMO_KINDS = 3;
struct agreememo {
  double *vals;    // the fingerprints
  uint64_t *keys;  // per fingerprint the hash of the fixings it stands for
  int32_t count;
  int32_t cap;
};
// What the memo knows a box by: the fingerprint (a sum over the agreeing columns, which
// different boxes can share) and a 64-bit hash of the agreeing columns' indices and values with
// their count. A box counts as tried only when both match.
struct agreeprint {
  double value;
  uint64_t key;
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
  // Number of the node whose LP point, submitted at once (outside the parallel phase), last
  // became the incumbent; -1 none.
  double incnode;
  // The store's auxiliary objective value (1e100 until a solution of an auxiliary objective
  // is recorded); the result record's cutoff value is lowered to it.
  double auxobj;
  // A scenario model's search keeps one best solution per scenario (objective 1e100 and no
  // point while it has none) and the cutoff each one implies; scencount 0 otherwise.
  int32_t scencount;
  solentry *scen;
  double *scencutoff;
  // The last entry uncrushed for the solution attributes: its index (-1 none) and its vector in
  // the model's columns. Dropped whenever the list may change.
  int32_t cacheindex;
  double *cachex;
  // The search's agreement memos (at most one value per column each).
  agreememo memo[SOLMEMO_KINDS];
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
// The largest objective the pool gap keeps beside a best objective best (internal form): PoolGap
// relative and PoolGapAbs absolute, each with a margin of 1e-10; 1e100 when neither is set.
double poolgapcutoff(ZLVenv *env, double best);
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

// The integer columns a point x holds only by its tolerances (IntegralityFocus): with every
// integer column rounded to the nearest integer, each row that the rounded point violates by
// more than ZELV_PAR_TRICKLETOL while x does not (an equation in both directions) lists its
// integer columns that rounding moved by more than 1e-13 and that lie strictly inside the bounds
// lb, ub; each column once, appended to list (room for every column) after *count entries,
// *count raised. 0 or 10001.
int miptricklecands(const mipsearch *search, const double *x, const double *lb, const double *ub,
                    int32_t *count, int32_t *list, workctr *work);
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
// to the user callback. *improved 1 when it became the incumbent. A worker of a parallel round
// (outside a flush) only buffers the point: in the pending record of node, else of the node it
// processes (solsubmitnode), else in its own record for the driver's flush after the round
// (*improved 0). 0 or an error code.
int solsubmit(mipsearch *search, mipnode *node, const double *x, int32_t source, int *improved,
              workctr *work);
// As solsubmit for the LP point of a leaf node (source node LP); *rejected 1 when the point
// failed the check, so that the leaf is not taken as decided: its subtree may hold better
// points that its LP point did not show.
int solsubmitleaf(mipsearch *search, mipnode *node, const double *x, int *improved, int *rejected,
                  workctr *work);
// The LP point x of a leaf node: while the search runs nodes in parallel it waits in the node's
// pending record (its flush submits it as solsubmitleaf does and reports a failed check), and
// when the flush is sure to accept it, it lowers the cutoff of the worker at the node as a
// buffered heuristic point does (solsubmitnode); otherwise solsubmitleaf at once. 0 or an error
// code.
int solsubmitlp(mipsearch *search, mipnode *node, const double *x, int *improved, int *rejected,
                workctr *work);
// Submits x (the search's columns) found at node (may be NULL): while the search runs nodes in
// parallel, a point found at a node waits in the node's pending record, and the node's flush
// submits it (nodeflushnode); otherwise solsubmit at once. A buffered point other than a node LP
// point is dropped when its objective is not below the worker's cutoff (nodeworkercutoff, of the
// worker that processes the node): in pool search (PoolSearchMode 2), where the cutoff bounds
// what the store keeps, the search's cutoff (a stale one only lets a point through to the flush,
// which tests again); otherwise the cutoff of a better point the node buffered before, which
// the flush submits first. A buffered point that passes the flush's check in full (bounds, rows
// and integrality within the tolerances, lazy constraints, no MIPSOL callback to refuse it)
// lowers that worker cutoff (in a scenario model the cutoff of the point's scenario). *improved
// 1 only when an immediate submission made the incumbent. 0 or an error code.
int solsubmitnode(mipsearch *search, mipnode *node, const double *x, int32_t source, int *improved,
                  workctr *work);
// Submits x, a point of the columns of the model whose presolved model the main search
// searches (1e101: not given), found at node by heuristic id: crushed into the search's columns
// (a point that has no image there is dropped) and submitted as solsubmitnode does. *objout
// (may be NULL) is lowered to obj when the point became the incumbent or lowered the worker's
// cutoff. 0 or an error code.
int solsubmitorig(mipnode *node, mipworker *worker, const double *x, int32_t id, double *objout,
                  workctr *work, double obj);
// The cutoff a worker (may be NULL) looks for points below: the search's cutoff, lowered to the
// worker's own cutoff (mipworker::cutoffbase) while it processes the node that buffered the
// point behind it. In a scenario model the worker's own is the largest over the open scenarios
// of the smaller of the search's cutoff of the scenario and the worker's (a scenario without a
// point keeps the search's cutoff). Pool search and ZELV_PAR_NOSOLCUTOFF keep the search's
// cutoff. Only heuristics read it; nodes are pruned by the search's cutoff alone, which only
// points the flush accepted lower.
double nodeworkercutoff(const mipworker *worker, const mipsearch *search);
// The worker the calling thread runs in the parallel tree of search, NULL outside it.
mipworker *mipturnworker(const mipsearch *search);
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
// The agreement fingerprint of x and y (the search's columns): over the columns where the two
// are exactly equal, (x_j + 0.5) / (j + 2) for an integer column and, in a model with SOS
// constraints or bilinear rows and for kinds other than 2, (floor(1000 x_j + 0.5) + 0.5) / (j + 2) for a
// continuous one; with it the hash of those columns' indices and (so rounded) values. Of a box
// (x its lower, y its upper bounds) it tells the fixed columns. Returns 1 when the print is new:
// in neither the node's pending memo of that kind (node may be NULL) nor the search's.
int solagreehash(const mipnode *node, const mipsearch *search, const double *x, const double *y,
                 int32_t kind, agreeprint *print);
// Notes the print in the node's pending memo of that kind when the node has a pending record or
// the search runs nodes in parallel (the record is then made), else in the search's memo; a memo
// that holds a print per column takes no more. 0 or 10001.
int solagreenote(mipnode *node, mipsearch *search, int32_t kind, const agreeprint &print);
// solagreehash, and solagreenote when the print is new; *isnew tells which. 0 or 10001.
int solagreecheck(mipnode *node, mipsearch *search, const double *x, const double *y, int32_t kind,
                  int *isnew);
// Test hook: the next count leaf points are taken as failing the check (0 ends it).
void solsetleaffaults(int32_t count);

}  // namespace zelvon
