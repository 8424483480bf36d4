// The search state as every part of the MIP reads it: incumbent, cutoff, best bound, node and
// iteration counts; and the gap and termination tests. mipcheckstop is the one termination test
// called between steps of work: it returns 1 (go on), a final status, or -9234 (switch to the
// improve phase).
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipsearch;
struct mipworker;
struct workctr;

int mipinparallel(const mipsearch *s);
// Objective of the best stored solution of the main search, 1e100 when none.
double mipbestsolobj(const mipsearch *s);
// The incumbent vector (the search's columns), NULL when none.
const double *mipincumbentx(const mipsearch *s);
int miphassol(const mipsearch *s);
// 1 when the search's own store marks an incumbent (the search keeps no other start vector).
int mipsolfound(const mipsearch *s);
// Node count at which the best entry of the search's store was found; -1 when it is empty.
double mipbestsolnode(const mipsearch *s);
// The auxiliary objective value of the search's store; 1e100 without search or store.
double mipstoreaux(const mipsearch *s);
// *v the largest violation at x (the search's columns) over the lazy constraints the search's
// cut pool holds, each measured against its right-hand side in the units it was given in; 0
// when none is violated or the search has no pool. Returns 0.
int miplazymaxviol(const mipsearch *s, const double *x, double *v);
// Current objective cutoff of the main search.
double mipcutoffval(const mipsearch *s);
// Incumbent-side value: the PoolSolutions-th stored objective in pool mode, else the best.
double mipincside(const mipsearch *s);
// Lowest bound over the open nodes (queue and nodes being processed); 1e100 when none is open.
// In a round of the parallel tree: the worker's own lists and the rest as the round started.
double mipqueuebound(const mipsearch *s);
// Before a round of the parallel tree, by the driver: each of the first workers workers keeps
// the bound, the queue's floor and the number of the open nodes outside its own lists, which
// mipqueuebound, mipqueuednodes and mipopennodes read with its lists during the round.
void mipboundsroundstart(mipsearch *s, int32_t workers);
// Best bound as shown and tested: mode 0 capped by the incumbent side; modes 1 and 2 also
// floored; mode 2 rounded up to the objective step.
double mipobjbounds(const mipsearch *s, int mode);
// The target objective of ZELV_PAR_TARGETMIPGAP g: b + g (|b| + 1) with b the bound of
// mipobjbounds mode 2; 1e100 when g is 1e100 or more or b is -1e100 or less.
double mipgapfortarget(const mipsearch *s);
// Rounds a bound up to the next value of the objective grid (step, offset), never lowering it.
double mipstepround(ZLVenv *env, double v, double step, double offset);
void mipraisebestbd(mipsearch *s, double v);
// Publishes the best bound (mipobjbounds mode 2, when finite) to the main search's livebound,
// which only rises. Called where every open node is accounted for: between nodes of the
// sequential tree, by the driver between the rounds of the parallel one.
void mippublishbound(mipsearch *s);
// The published best bound, -1e100 before the first; safe to read from any thread.
double miplivebound(const mipsearch *s);
double mipnodecount(const mipsearch *s);
// Barrier and PDHG iterations of the search's LPs (root and nodes), its copies' included.
double mipbaritercount(const mipsearch *s);
double mippdhgitercount(const mipsearch *s);
// Open nodes: the queued ones, those in process, and the nodes a restart gave up while the
// search explores its first three times as many.
double mipopennodes(const mipsearch *s);
double mipqueuednodes(const mipsearch *s);
// A sample of 100 queued nodes (drawn with replacement by the main search's generator) into the
// main search's node sample, when the queue holds more nodes than the sample.
void mipsamplenodes(mipsearch *s);
double mipitercount(const mipsearch *s);
// Work readings summed over the searches of one solve: s as the calling thread counts it
// (mipctrs: in a round of the parallel tree its worker's copy, the round's start plus its own
// part) with its running stopwatches read at work (left out without a reading), the main search
// when s runs below it, and the searches the main search continues after restarts
// (restartfrom). Those other searches stand still while s runs, so only their stopped
// stopwatches count. The sums read nothing another thread writes meanwhile: they depend only on
// the run's course, not on its timing. mipsumtimer reads stopwatch k, or with k = -1 the work
// phases 0 to 23 together (the total work); mipsumcounter the stopwatch of separator slot k of
// the cut sweep.
double mipsumtimer(const mipsearch *s, int32_t k, const workctr *work);
double mipsumcounter(const mipsearch *s, int32_t k, const workctr *work);
int mipstorecount(const mipsearch *s);

// 1 when the gap between an incumbent and a bound is closed (never without an incumbent).
int mipgapreached(ZLVenv *env, double incumbent, double bound);
// The value a node bound must reach to be pruned by the gap tolerances.
double mipgapcutoff(ZLVenv *env, double incumbent);
// The termination test; a final status it returns (not the improve switch) is also stored as
// the main search's status when that is still running.
int mipcheckstop(mipsearch *s, workctr *work);
// A stop a step decided for the whole search (not found by the termination test): in a round of
// the parallel tree it is the stop of the calling thread's worker, which the driver takes over
// after the round; else it becomes the main search's status while that still runs. The first
// stop stands.
void mipstopsearch(mipsearch *s, int status);
// The search's status as the calling thread sees it: in a round of the parallel tree the stop
// its worker found when there is one (the search's status until the driver takes it over after
// the round), else the search's status.
int mipstatusnow(const mipsearch *s);
// An unbounded relaxation at the root proved the model unbounded: in a round of the parallel
// tree the calling thread's worker stops with status 5 (unless it stopped already), which the
// driver takes over after the round; else the main search's status becomes 5.
void mipsetunbounded(mipsearch *s);
// The outcome of the root LP (-1 until the root LP ends) as the calling thread sees it, and its
// change: in a round of the parallel tree the one its worker's node LP read at a root during the
// round when there is one (the driver takes it over after the round), else the main search's.
int miprootoutcome(const mipsearch *s);
void mipsetrootoutcome(mipsearch *s, int outcome);
// After a round of the parallel tree, in worker index order, what worker w decided for the whole
// search: its first stop becomes the search's status (unless the search stopped already), the
// restart level it asked for the search's request, the root outcome it read the search's; the
// worker's parts are cleared for the next round.
void mipworkertakeover(mipsearch *s, mipworker *w);
int mipimprovestart(mipsearch *s, workctr *work);
int mipsoftlimits(mipsearch *s, workctr *work);
// 1 when the search's PoolSearchMode is positive, plus 2 for a search of multiple scenarios.
int mippoolscenmode(const mipsearch *s);
// The note of a pool or scenario search whose best solution is proven optimal while the search
// goes on to complete the pool or the scenarios: printed once, and the next node-log line comes
// at once.
void mipcompletenote(mipsearch *s);

}  // namespace zelvon
