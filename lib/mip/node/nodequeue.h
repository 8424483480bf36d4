// The open-node queue of a main search: a heap of open nodes ordered by node bound (ties by the
// smaller node number, which is drawn deterministically), the memory the open nodes occupy, and
// the queue's global lower bound. Node selection takes the best-bound node, or every few picks
// the best-estimate node, and prefers the worker's own dive child while the dive is worth it.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/node/nodefile.h"

namespace zelvon {

struct mipnode;
struct mipsearch;
struct mipworker;

struct nodequeue {
  ZLVenv *env;
  mipnode **heap;
  int32_t count;
  int32_t cap;
  double mem;        // bytes of the open nodes in the heap (nodememsize)
  double keptmem;    // bytes of the processed nodes kept as parents of open nodes
  double keptcount;  // number of those kept nodes
  double bestbound;  // raised by the root; the queue's lower bound never falls below it
  int32_t picks;     // nodes taken from the heap
  // Batches of open nodes in node files.
  nodefilerec *files;
  int32_t nfiles;
  int32_t capfiles;
  int32_t nextfile;
  int32_t nofiles;  // spilling stopped after a failure
  char *filedir;    // the private directory, NULL until the first spill
};

int nodequeuenew(mipsearch *search);
// Frees the queue with every node in it.
void nodequeuefree(ZLVenv *env, nodequeue **queueP);
int nodequeuepush(mipsearch *search, mipnode *node);
// Removes every open node whose bound is not below the cutoff (releasing it); -1e100 empties
// the queue.
void nodequeueprune(mipsearch *search, double cutoff);
// Lowest bound of the queued nodes, 1e100 when the heap is empty.
double nodequeueminbd(const nodequeue *queue);
inline void nodequeuememadd(nodequeue *queue, double bytes) {
  if (queue != nullptr) queue->mem += bytes;
}
// Takes the node at heap position k out of the heap.
mipnode *nodequeuetake(nodequeue *queue, int32_t k);
// Restores the heap order of the whole array (after entries were removed from it).
void nodequeueheapify(nodequeue *queue);

// Picks the next node for the worker: its dive child when the dive goes on, else a node of the
// queue (best bound, every tenth pick the best estimate among nodes close to the best bound).
// *node NULL when nothing is left. 0 or an error code.
int nodeselect(mipsearch *search, mipworker *worker, mipnode **node);

}  // namespace zelvon
