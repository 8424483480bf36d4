// The nodes a search on outer approximation of its quadratic constraints could not decide (an
// integral point of the node relaxation that the solution check rejected), set aside on the main
// search, and the deferred-node end: when the rest of the tree is done (or the set-aside nodes
// can no longer matter), they go back into the queue and the search switches to relaxations
// that hold the quadratic constraints (MIQCPMethod 0), which decide them.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipnode;
struct mipsearch;
struct workctr;

// 1 when a rejected leaf of search s is set aside rather than given up: the relaxations can hold
// the quadratic constraints (mipqroutepossible), the search runs outer approximation and
// MIQCPMethod is automatic.
int mipqdeferable(const mipsearch *s);
// Appends node to the main search's set-aside list (it stays in no queue meanwhile). 0 or 10001
// (the node not taken).
int mipqdeferpush(mipsearch *s, mipnode *node);
// Lowest bound of the set-aside nodes (1e100 none).
double mipqdeferbd(const mipsearch *s);
// Releases every set-aside node of the main search (a restart throws the tree away; the end of
// the search).
void mipqdeferdrop(ZLVenv *env, mipsearch *s);
// The deferred-node end, called while the search runs and set-aside nodes exist. Nothing while
// their bound does not close the gap to the incumbent and nodes remain queued. Otherwise, when
// the search cannot switch (mipqroutepossible, a method other than 0), it stops as sub-optimal;
// else every set-aside node whose bound is not within the gap of the incumbent (every one
// without an incumbent) goes back into the queue as open, the queue is pruned at the cutoff, the
// search runs method 0 from now on, every worker's node-LP context is rebuilt with the quadratic
// constraints, and the main search's deferral flag is set. 0 or an error code.
int mipdeferredend(ZLVenv *env, mipsearch *s, workctr *work);
// Switches search s to quadratic method method (0: relaxations holding the quadratic
// constraints, solved by the barrier; 1: outer approximation, solved by the simplex): every
// worker's node-LP context of the main search is rebuilt for it. 0 or an error code.
int mipqswitch(mipsearch *s, int32_t method);
// Leaves outer approximation at the root (its relaxation failed numerically, or its integral
// point was rejected): 1 when search s can (mipqdeferable, and outer approximation was not left
// before), after switching it to method 0 and marking that it left; else 0. *rc takes an error
// code of the switch.
int mipoaleave(mipsearch *s, int *rc);
// A root that outer approximation keeps cutting without deciding: the relaxation that holds the
// quadratic constraints is built as a model of its own over the search's bounds and solved once
// by the barrier (one thread, no log). An optimal or sub-optimal point that the model takes is
// submitted at node; an optimal value becomes the node's LP value; an infeasible (cut off)
// relaxation makes the node infeasible (cut off) at the search's cutoff. 0 or an error code.
int mipqcprootbarrier(mipnode *node, mipsearch *s, workctr *work);

}  // namespace zelvon
