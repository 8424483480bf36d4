// Nodes of the branch-and-cut tree. Each node is a small header (`mipnode`) with its number, its
// parent link and the bound changes that distinguish it from its parent, plus a working record
// (`mipnodedata`) that lives while the node is open or being processed: bounds and statuses, the
// stored basis, the LP results (`nodelpinfo`). A header lives as long as a descendant needs the
// path to the root; release walks up the parent chain. Headers are reallocated when changes are
// appended, so holders keep them through one owning pointer.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipsearch;
struct nodepending;
struct nodequeue;
struct workctr;

// Node status codes.
enum : int32_t {
  NODE_OPEN = 0,        // not yet processed, or to be processed again
  NODE_LEAF = 1,        // LP solved and nothing left to branch on
  NODE_BRANCH = 2,      // LP solved, to be branched
  NODE_POSTPONED = 3,
  NODE_INFEASIBLE = 4,
  NODE_CUTOFF = 5,
  NODE_INFORUNBD = 6,   // LP infeasible or unbounded without telling which
  NODE_INTERRUPTED = 7,
  NODE_REQUEUE = 8,
  NODE_OWNSOLUTION = 9,
  NODE_EXPLODED = 10,
  NODE_CHANGED = 11,
  NODE_UNBOUNDED = 12,
};

// One bound change of a header: '<' sets the upper bound, '>' the lower bound, '=' both.
struct nodebdchg {
  char sense;
  int32_t col;
  double value;
};

// The node-LP record, attached while a node is processed.
struct nodelpinfo {
  double iters;  // simplex iterations of the node's solves
  double bariters;
  double pdhgiters;
  double *sol;  // one block: x (n), row values (m), reduced costs (n), duals (m)
  double *x;
  double *rowval;
  double *rc;  // NULL when the LP gave no duals
  double *pi;
  int32_t solcap;  // doubles the block holds
  int32_t status;  // LP status: 1 loaded, 2 optimal, 3 infeasible, ...
  int32_t rows;    // LP rows at the solve
  int32_t ncand[4];  // fractional integer columns, then SOS, bilinear and nonlinear candidates
  int32_t *cand;
  int32_t candcap;
  int32_t nsosviol;  // SOS constraints the LP point violates (their indices in sosviol)
  int32_t *sosviol;
  int32_t sosviolcap;
  // Bilinear rows the LP point violates by more than FeasibilityTol (their indices in bilviol).
  // Their product columns that are not fixed form the third candidate group (ncand[2], listed
  // in cand after the first two groups). bilsplit is 1 when one of those columns is wide
  // enough for a spatial branching to shrink it: only then is the node branched for them.
  int32_t nbilviol;
  int32_t *bilviol;
  int32_t bilviolcap;
  int32_t bilsplit;
  // Function rows the LP point violates by more than a tenth of FeasibilityTol (or at an
  // argument outside the function's domain), their indices in nlviol. Their arguments that are
  // not fixed form the fourth candidate group (ncand[3]); nlsplit is 1 when a spatial branching
  // can still shrink one of those rows' columns: only then is the node branched for them.
  int32_t nnlviol;
  int32_t *nlviol;
  int32_t nlviolcap;
  int32_t nlsplit;
  int32_t newinc;  // the node's LP solution became the incumbent (the log prints a '*' line)
  // The LP was unbounded without proving the model so: the node is split on the bounds of an
  // integer column that is not fixed yet (the SOS constraints are all closed by the bounds).
  int32_t unbdsplit;
  // A ray of the node's unbounded relaxation (n entries; valid while hasray is 1), which the
  // split follows to the integer column that carries the ray furthest.
  double *ray;
  int32_t raycap;
  int32_t hasray;
  double objval;   // LP objective
  // Infeasibility proof of an infeasible solve: sum_j proof[j] x_j <= proofrhs (sense 1; >= for
  // -1) holds on the LP's rows and on no point within the node's bounds; proof[n + i] is the
  // multiplier of LP row i. Unit length over the columns; proofbasic -1 when there is none.
  double *proof;
  int32_t proofcap;  // doubles proof holds
  int32_t proofbasic;
  int32_t proofsense;
  double proofrhs;
  double proofviol;   // least activity over the node's bounds minus proofrhs, in the sense's form
  int32_t proofrank;  // largest rank of the cut rows it combines (the pool keeps none: 0)
  // LP rows the multipliers run over; 0 while the record holds no proof of this solve. A cut-off
  // LP's dual proof (proofbasic -1) holds its reduced costs over the columns, then its duals.
  int32_t proofrows;
};

struct mipnodedata {
  mipsearch *search;
  nodelpinfo *lp;
  double lpval;     // objective of the node's LP relaxation
  double bound;     // lower bound of the node's subtree
  double estimate;  // estimate of the best objective in the subtree
  int32_t status;
  int32_t depth;
  int32_t divestart;  // depth at which the dive that reached the node started
  // The NLP depth mark: 0 at the root, the parent's at creation, the node's own depth once a
  // nonlinear sub-solve of the NLP heuristic ran at it.
  int32_t nldepthmark;
  int32_t brcol;      // column whose branching created the node, -1 none
  double brval;       // the parent's LP value of that column
  char brdir;         // '<' down branch, '>' up branch, 'N' none
  char sepflag;       // separate cuts at this node
  char isroot;
  // Symmetry handling at the node: 0 none, 1 the orbit pass over the stored generators, 2 a
  // fresh detection on the node. The root starts at 1; a child starts with its parent's.
  char symphase;
  double key;  // queue key
  // The node's sub-orbits over its bounds as its symmetry handling found them: one group id per
  // column (columns with the same id are symmetric at the node), NULL none. Kept until the node
  // is finished; its branching reads it.
  int32_t *orbits;
  int32_t retention;
  uint32_t livechildren;
  // While the node waits for its finish in a worker list, the number of its children still in
  // the worker's dive: each child handed on to a list lowers it, and the node's own bound arrays
  // go when it reaches 0 (nodekeepdec). 0 otherwise.
  int32_t keepcount;
  double parentlpval;
  // The node's own bound arrays, NULL none: one block of local lower bounds followed by local
  // upper bounds (localub, its second half), nlocal entries each: the search's columns, or the
  // columns followed by the row slacks.
  double *localbds;
  double *localub;
  int32_t nlocal;
  int32_t basisrows;  // rows of the stored basis
  // The stored basis, packed (nodepackbasis): nodebasiswords(columns, basisrows) words, NULL none.
  uint32_t *packedbasis;
  int32_t *cbasis;        // unpacked: column statuses then row statuses, NULL none
  int32_t requeues;       // times the node was put back unprocessed
  int32_t prio;           // priority count: grows with the inferences of the branchings above
  // 1 for a child of a spatial branching that lies far out on the column's side (beyond +-10,
  // its branching point beyond 1e6 in magnitude on a product column).
  char farregion;
  // What the node found for the whole search while the search runs nodes in parallel, waiting
  // for the node's flush; NULL none. Owned.
  nodepending *pend;
};

struct mipnode {
  double number;
  // The processing worker's count of node processings when it began processing this node; 0
  // for a node not processed since it was created or put back.
  double sequence;
  mipnode *parent;
  mipnodedata *data;
  uint32_t flags;  // bits 0-15 worker, 16-30 child headers referring to this one, 31 trimmed
  int32_t brcol;   // column whose branching created the node, -1 none (kept with the header)
  char brdir;      // '<' down branch, '>' up branch
  // The node's own changes in the order they were recorded (the order they are replayed in): a
  // heap block of capbdchg entries, nbdchg in use. Of them, nzerofix are zero-fixes ('<' to
  // exactly 0) and nonefix one-fixes ('>' to exactly 1): the memory count charges them as
  // column indices, and trimming keeps them.
  int32_t nzerofix;
  int32_t nonefix;
  int32_t nbdchg;
  int32_t capbdchg;
  nodebdchg *bdchg;
};

// Whether a recorded change is a zero-fix or a one-fix.
inline bool nodebdchgiszero(const nodebdchg &c) { return c.sense == '<' && c.value == 0.0; }
inline bool nodebdchgisone(const nodebdchg &c) { return c.sense == '>' && c.value == 1.0; }
inline bool nodebdchgisfix(const nodebdchg &c) { return nodebdchgiszero(c) || nodebdchgisone(c); }

// Flag bit of a header whose bound changes were trimmed (children inherit it).
inline constexpr uint32_t NODE_TRIMMEDFLAG = 1u << 31;
// The low 16 bits of a header's flags: the index of the worker that last processed the node,
// NODE_NOWORKER for none (a new node, or one put back into the queue unprocessed).
inline constexpr uint32_t NODE_NOWORKER = 0xffffu;
inline uint32_t nodelastworker(const mipnode *node) { return node->flags & NODE_NOWORKER; }
// Processing begins: the node records the worker and that worker's count of processings so far
// (its processing sequence).
void nodesetprocessing(mipnode *node, int32_t worker, double sequence);
// The node goes back to be processed again: no worker has processed it since (sequence 0).
void nodesetrequeued(mipnode *node);

// Retention levels (NODE_ACTIVE is a request of noderelease, never a node's level).
enum : int32_t {
  NODE_ACTIVE = 6,
  NODE_KEEPALL = 5,
  NODE_REQUEUED = 4,
  NODE_FINISHED = 3,
  NODE_HEADERONLY = 1,
  NODE_GONE = 0,
};

// The next node number of the search: from the main search's counter (under its mutex), or in
// a round of the parallel tree from the numbers of the worker the calling thread runs, which
// keeps the numbering independent of thread timing.
double nodedrawnumber(mipsearch *search);
// Creates the root (parent NULL) or a child of parent; the child inherits bound, estimate,
// depth + 1 and the parent's stored basis. 0 or 10001 (*out NULL).
int nodecreate(mipnode *parent, mipsearch *search, mipnode **out);
// Releases a node to a retention level (0 frees the header, -1 counts as 0) and walks up the
// parent chain, freeing ancestors whose descendants are all finished. The queue's memory count
// follows. Level NODE_ACTIVE instead attaches a fresh node-LP record and the pending record
// when the node has no node-LP record yet (nothing otherwise). 0, or 10001 from NODE_ACTIVE.
int noderelease(ZLVenv *env, mipnode *node, nodequeue *queue, int level);
// The child headers that still refer to the node.
uint32_t nodechildheaders(const mipnode *node);
// Frees what the level no longer keeps.
void nodefreelevel(ZLVenv *env, mipnode *node, int level);
// Bytes the node is counted with by the open-node queue.
double nodememsize(const mipnode *node);
// Stores the status. Infeasible or cut off (4, 5) at the root of the running search ends the
// whole search there: its status becomes Optimal with an incumbent and Infeasible without one
// (unless it stopped already), and the queue's bound rises to the incumbent's objective.
void nodesetstatus(mipnode *node, int32_t status);

// Gives the node its own bound arrays of count entries each, copied from lb and ub (none for a
// count of 0); arrays it held go. 0 or 10001 (the node then holds none).
int nodesetlocalbds(ZLVenv *env, mipnode *node, int32_t count, const double *lb, const double *ub);

// Appends a bound change to the header (a value within 1e-10 of 0 or 1 is stored as that value,
// so a '<' change to 0 counts as a zero-fix and a '>' change to 1 as a one-fix). 0 or 10001.
int nodeaddbdchg(ZLVenv *env, mipnode *node, char sense, int32_t col, double value);
// Applies the header's changes to a pair of bound arrays.
void nodeapplyhdr(const mipnode *node, double *lb, double *ub, workctr *work);
// Attaches a fresh node-LP record (or resets the one present). 0 or 10001.
int nodelpinfonew(ZLVenv *env, mipnode *node);
// Frees the record's solution block and its other arrays and clears their pointers and
// capacities (no proof, no ray, no violated SOS constraints afterwards); the record stays.
void nodelpinfoclear(ZLVenv *env, nodelpinfo *lp);
// Frees the record and its arrays and clears the pointer; NULL is a no-op.
void nodelpinfofree(ZLVenv *env, nodelpinfo **lpP);

// The packed basis: 32-bit words filled from the most significant bit down, two bits per column
// (1 at lower, 2 at upper, 3 free, 0 basic) and then one bit per row (1 nonbasic, 0 basic); the
// last word is filled up with zeros. floor((2 ncols + nrows + 31) / 32) words (0 for negative
// counts).
uint64_t nodebasiswords(int32_t ncols, int32_t nrows);
// Writes the packed form of the statuses into words (nodebasiswords entries).
void nodebasisencode(int32_t ncols, int32_t nrows, const int32_t *vbasis, const int32_t *cbasis,
                     uint32_t *words);
// Reads a packed basis of ncols columns and stored rows into vbasis (ncols) and cbasis (nrows):
// rows beyond the stored ones are basic, stored rows beyond nrows are dropped.
void nodebasisdecode(const uint32_t *words, int32_t ncols, int32_t stored, int32_t nrows,
                     int32_t *vbasis, int32_t *cbasis);
// Packs statuses (VBasis codes per column, CBasis codes per row) into the node's stored basis.
// No columns and no rows store nothing (the node then holds no basis). 0 or 10001 (the node
// keeps the basis it held).
int nodepackbasis(ZLVenv *env, mipnode *node, int32_t ncols, int32_t nrows, const int32_t *vbasis,
                  const int32_t *cbasis);
// Unpacks the stored basis into vbasis (ncols) and cbasis (nrows): rows beyond the stored ones
// are basic, stored rows beyond nrows are dropped. 0 when a basis was stored, else 1.
int nodeunpackbasis(const mipnode *node, int32_t ncols, int32_t nrows, int32_t *vbasis,
                    int32_t *cbasis);
// Drops rows of the stored basis: the first m0 rows stay, of the ncut rows after them those
// whose keep entry is 0 go. 0 or 10001.
int nodekeeprows(ZLVenv *env, mipnode *node, int32_t ncols, int32_t m0, int32_t ncut,
                 const char *keep);
// Copies the parent's packed words and stored row count into the child (a basis the child held
// goes). 0 or 10001.
int nodecopybasis(ZLVenv *env, const mipnode *parent, mipnode *child, int32_t ncols);

// The ancestor at the given depth, the node itself at its own depth, NULL otherwise.
mipnode *nodeancestor(mipnode *node, int32_t depth);

}  // namespace zelvon
