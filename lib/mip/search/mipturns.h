// The workers of the parallel tree and the threads that run them. Each thread that runs a worker
// of a tree is bound to it for the tree's parallel loop (mipturnbind): the routines a worker
// calls find the worker's record through the binding (mipturnworker, mipctrs), and a thread that
// runs no worker of the tree finds none. In a round the workers run at once: each writes only its
// own record, the pending records of the nodes it processes and its own node lists, and reads
// the search as the round found it; the driver merges the workers' results after the round in
// worker index order, so the same settings give the same tree at every run.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipsearch;

// The worker set of a parallel tree (present while its parallel loop runs).
struct mipturns {
  int32_t count;  // workers of the tree
};

// A worker set of count workers. 0 or 10001.
int mipturnsnew(ZLVenv *env, int32_t count, mipturns **out);
void mipturnsfree(ZLVenv *env, mipturns **turnsP);

// The worker the calling thread runs for the tree of main (main's worker set must exist while
// the binding holds); the previous binding of the thread comes back with mipturnunbind.
struct mipturnbinding {
  const mipsearch *main;
  mipturns *turns;
  int32_t index;
  mipturnbinding *prev;
};
void mipturnbind(mipturnbinding *b);
void mipturnunbind(mipturnbinding *b);
// The binding of the calling thread for the tree of main, NULL when the thread runs no worker of
// it.
mipturnbinding *mipturnbound(const mipsearch *main);

}  // namespace zelvon
