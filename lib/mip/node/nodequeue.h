// The open-node queue of a main search: a heap of open nodes ordered by node bound (ties by the
// smaller node number, which is drawn deterministically), the memory the open nodes occupy, and
// the queue's global lower bound. The search runs as a sequence of dives: a dive starts from the
// best node of the queue and goes on with the nodes of the worker's stack (the children it made);
// node selection picks from the stack by a rule that changes with the dive's number and then
// trims the stack to the subtree it dives into, giving the other nodes back to the queue.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/node/nodefile.h"

namespace zelvon {

struct mipnode;
struct mipsearch;
struct mipworker;
struct workctr;

struct nodequeue {
  ZLVenv *env;
  mipsearch *search;  // the search that owns the queue (its main search's workers hold nodes too)
  mipnode **heap;
  int32_t count;
  int32_t cap;
  double mem;        // bytes of the open nodes in the heap (nodememsize)
  double keptmem;    // bytes of the processed nodes kept as parents of open nodes
  double keptcount;  // number of those kept nodes
  double bestbound;  // raised by the root; the queue's lower bound never falls below it
  // The objective bounds last imported from a root job without cuts (kind 2) and from the root
  // job with the hinted columns fixed (kind 8); -1e100 until one arrives.
  double lastbdkind2;
  double lastbdkind8;
  // Parked nodes (status NODE_CHANGED): a heap in the same order, taken up again (status back
  // to NODE_OPEN) once the heap runs empty. Their bytes count in mem.
  mipnode **parked;
  int32_t nparked;
  int32_t capparked;  // 0, then 1, then grown to 1.2 times plus 100
  int32_t picks;     // nodes taken from the heap
  int32_t divecount;  // dives started from the heap
  // Batches of open nodes in node files.
  nodefilerec *files;
  int32_t nfiles;
  int32_t capfiles;
  int32_t nextfile;
  int32_t nofiles;  // node files disabled: spilled batches stay in memory
  char *filedir;    // the private directory, NULL until the first spill
};

int nodequeuenew(mipsearch *search);
// Frees the queue with every node in it.
void nodequeuefree(ZLVenv *env, nodequeue **queueP);
// Pushes a node into the heap, or a node of status NODE_CHANGED into the parked heap. 0 or
// 10001 (the heap unchanged).
int nodequeuepush(mipsearch *search, mipnode *node);
// Pushes a node into the parked heap. 0 or 10001 (the heap unchanged).
int nodequeuepark(mipsearch *search, mipnode *node);
// Moves every parked node into the heap with status NODE_OPEN. 0 or 10001 (the nodes not yet
// moved stay parked).
int nodequeueunpark(mipsearch *search);
// Removes every open node whose bound is not below the cutoff (releasing it); -1e100 empties
// the queue, and a cutoff at or below -5e99 empties the parked heap.
void nodequeueprune(mipsearch *search, double cutoff);
// Lowest bound of the nodes the queue keeps itself: the queued and parked nodes and the node
// files' best batch; 1e100 when there is none.
double nodequeuekeptbd(const nodequeue *queue);
// Lowest bound over every open node: the queued and parked nodes, the node files' best batch and
// the nodes the main search's workers hold (nodeworkerheldbd); 1e100 when there is none.
double nodequeueminbd(const nodequeue *queue);
inline void nodequeuememadd(nodequeue *queue, double bytes) {
  if (queue != nullptr) queue->mem += bytes;
}
// Takes the node at heap position k out of the heap.
mipnode *nodequeuetake(nodequeue *queue, int32_t k);
// Restores the heap order of the whole array (after entries were removed from it).
void nodequeueheapify(nodequeue *queue);

// Picks the next node for the worker from its stack, refilling an empty stack with the best node
// of the queue (a new dive), and trims the stack to the picked node's subtree. *node NULL when
// nothing is left. 0 or an error code.
int nodeselect(mipsearch *search, mipworker *worker, mipnode **node);
// Hands a new node to the worker: onto its stack, or, when it leaves the dive (too deep below the
// dive's start, above the target of ZELV_PAR_TARGETMIPGAP, or too far above the best bound under
// ZELV_PAR_ASPIRE), into the queue (during a round of the parallel tree into the worker's local
// list, for the driver's flush after the round). A node at or above the cutoff is released. The
// node is owned by the stack, the list or the queue afterwards, also on an error (then released;
// in a round left unreleased when the local list cannot grow). 0 or an error code.
int nodequeueadd(ZLVenv *env, mipworker *worker, mipnode *node);
// Hands the non-NULL children to the worker in array order (among equal scores the first one is
// picked). On an error the children not yet handed over are released. 0 or an error code.
int nodehandover(ZLVenv *env, mipworker *worker, mipnode **child, int32_t count);
// The hand-out of the parallel tree's rounds, run by the driver while no worker runs. A worker
// whose stack is empty starts a dive from the best node of the queue. 0 or an error code.
int nodehandout(mipsearch *search, mipworker *worker);
// Feeds the queue for the workers without a dive, by the driver while no worker runs: while
// the queue's heap holds fewer nodes than there are active workers whose stack is empty, the
// last stack entry of the worker with the largest stack (the first such worker on ties) goes to
// its local list and the list is flushed into the queue; it stops when that stack holds fewer
// than 2 nodes. 0 or an error code.
int nodequeuefeed(mipsearch *search);
// The lists of the parallel tree's rounds (mipworker.h). In a round a worker touches only its
// own lists: a dive starts from the top of its buffer heap, and the nodes its dives give up go
// into that heap; the driver moves nodes between the queue and the workers' heaps before and
// after the round, while no worker runs.
//
// Pushes a node into the worker's buffer heap (queue order). 0 or 10001 (the heap unchanged).
int nodeworkerheappush(ZLVenv *env, mipworker *worker, mipnode *node);
// Lets go of a node the worker holds (its bound reached the cutoff): released at once outside
// a round; during a round it waits in the worker's local list for the driver's flush. 0 or
// 10001 (the list could not grow; the node is then left unreleased).
int nodeworkerdrop(mipworker *worker, mipnode *node);
// The local list (mipworker.h): the nodes a worker hands on to the queue.
//
// Appends the node to the worker's local list, with the keep-count update of nodekeepdec. 0, or
// 10001 past NODELIST_MAX entries or when the list cannot grow (the list unchanged).
int nodelocalpush(mipworker *worker, mipnode *node);
// By the driver: each node of the local list in order gets a keep count of 0 and goes into the
// queue when the main search's cutoff lies above its bound (its node-LP record and flushed
// pending record freed first), else it is released. 0 or an error code of the queue (the node
// that failed and those after it stay listed).
int nodelocalflush(mipworker *worker);
// The keep-count update of a node handed to a worker list: unless it is a root, its keep count
// becomes its number of live children, and its parent's positive keep count falls by one; the
// parent's own bound arrays are freed when it reaches 0. During a round of the parallel tree the
// parent is left as it is (its arrays may be read by other workers' nodes).
void nodekeepdec(ZLVenv *env, mipnode *node);
// The capacity a node list of capacity cap grows to: 100 from none, doubled up to 999999999,
// then NODELIST_MAX (a list already that long cannot grow).
inline constexpr int64_t NODELIST_MAX = 2000000000;
int64_t nodelistgrow(int64_t cap);
// Resets the worker's per-scenario cutoff values to 1e100 (after each node of the sequential
// tree, after each round of the parallel one).
void nodeworkerresetbds(mipworker *worker, const mipsearch *search);
// Fills the worker's empty stack with the best node of its buffer heap (a new dive; nodes at or
// above the cutoff are released on the way). 0 or 10001.
int noderefilllocal(mipsearch *search, mipworker *worker);
// Appends a processed node whose finish waits for the driver to the worker's finished list, with
// the flags of its processing (NODEDEFER_*), and makes the keep-count update of nodekeepdec. 0,
// or 10001 past 2000000000 entries or when the list cannot grow (the list unchanged).
int nodeworkerdefer(ZLVenv *env, mipworker *worker, mipnode *node, int32_t flags);
// Puts the nodes of the worker's buffer heap back into the queue (those at or above the cutoff
// are released; the others get a keep count of 0 and lose their node-LP record and flushed
// pending record, as nodelocalflush's) and adds its pulls from the heap to the queue's dive
// counter. 0 or 10001 (the nodes not yet moved stay).
int nodeworkerreturn(mipworker *worker);
// A node a worker's list gives back: with keep count 0, into the queue while its bound lies below
// the cutoff (keeping only what an open node needs), else released. 0 or the push's error.
int nodehandback(mipsearch *main, mipnode *node, double cutoff);
// Puts a processed node of status 7, 8, 9 or 11 back to be processed again (a node of any
// other status is left as it is and *node keeps it): with a new node number, no worker and
// sequence 0, its node-LP record and flushed pending record freed (a root keeps its LP record),
// status 0 (11 stays). Status 11 goes to the worker's local list; in a round of the parallel
// tree the node goes to the worker's buffer heap; otherwise into the queue while its bound lies
// below the cutoff, else it is released. *node NULL afterwards; on an error it keeps the node,
// which is then in no list. 0 or 10001.
int noderequeue(mipnode **node, mipsearch *search, mipworker *worker);
// nodeworkerreturn for every worker of the search, in index order. 0 or 10001.
int nodeworkersdrain(mipsearch *search);
// After the rounds of a parallel loop: every worker's buffered nodes go back (nodeworkersdrain).
int nodequeueroundend(mipsearch *search);
// Before a round: the best trunc(factor * workers) nodes of the queue and the buffer heaps of the
// first workers workers are dealt out to those heaps, the rest of the heaps going back to the
// queue. The workers take the nodes in turn, best node first, in the order of their stack size,
// then the number of near-best entries (bound within 1e-10 + 1e-4 |b| of the best bound b) among
// their first 20 stack entries, then their index. *minc: the smallest near-best count of a
// worker afterwards (2000000000 without workers). Node files are read through work. 0 or an
// error code (the nodes not dealt are then released).
int nodedistribute(mipsearch *search, int32_t workers, double factor, int32_t *minc,
                   workctr *work);
// The selection rule of a dive with number b (1 to 12; 8 and 10 are never chosen): the inputs
// are the search's settings and state as named.
struct nodeselruleargs {
  int32_t b;
  int quickdive;        // ZELV_PAR_QUICKDIVE while the search has not restarted
  int32_t branchdir;    // BranchDir
  int32_t restarts;     // restarts of the main search
  int zeroobj;          // the objective is zero
  int allinteger;       // every column is integer
  int hassolution;      // a solution is stored
  int hasincumbent;     // an incumbent exists
  int32_t mipfocus;     // MIPFocus (4: the improvement phase)
  // Hints steer the dive: ZELV_PAR_IGNOREHINTS is 0, the search has variable hints and the
  // worker's dive number was below 10 as the selection began.
  int hintmode;
};
// seed: the selection seed, drawn from for odd b only.
int32_t nodeselrule(const nodeselruleargs &a, uint64_t *seed);
// The stack index rule r picks (far-region entries are never picked; entry 0 when none
// qualifies); x the incumbent (rule 4), seed the selection seed (rule 5). Work per entry is
// charged to work (may be NULL).
int32_t nodeselpick(mipnode *const *stack, int32_t count, int32_t rule, int32_t branchdir,
                    const double *x, uint64_t *seed, workctr *work);
// In hint mode: when the picked stack entry pick branched its column against the column's hint
// (hint value above the branching value for a down branch, below it for an up branch), the
// first other entry with the same parent (its sibling) is taken instead, if there is one. The
// index taken; 3 work units per entry scanned are charged to work (may be NULL).
int32_t nodeselhint(mipnode *const *stack, int32_t count, int32_t pick, const double *hint,
                    workctr *work);
// The depth of the subtree a dive keeps above the picked node of depth d.
int32_t nodeseltrimdepth(int32_t b, int32_t threads, int32_t mipfocus, int hasfiles, int32_t heapcount,
                         int32_t d);

}  // namespace zelvon
