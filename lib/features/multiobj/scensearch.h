// The scenario services of the branch-and-cut search of a combined scenario model (one binary
// per scenario, exactly one of them 1). The search keeps, through the record below, one
// incumbent and one bound per scenario: a node may be pruned only when no scenario still open
// in it can improve there, a leaf decides only the scenario its point is in, and a scenario
// closes as soon as its own gap is closed. Every service is a no-op (or answers "none") for a
// search without scenarios, so the search calls them unconditionally.
#pragma once

#include <atomic>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct mipnode;
struct mipsearch;
struct mipworker;
struct scenslots;
struct solstore;
struct workctr;

// How the search tells a scenario: its binary kept as a column (in force at 1), the complement
// of the other scenario's binary (two scenarios, in force at 0), or fixed in force by presolve
// (every other scenario is then fixed out).
enum : int8_t { SCEN_COMPLEMENT = 0, SCEN_COLUMN = 1, SCEN_ALWAYS = 2 };

struct scensearch {
  int32_t count;      // scenarios S
  int32_t first;      // first scenario column of the scenario model
  int32_t *col;       // per scenario the search column that tells it, -1 when none
  int8_t *val;        // per scenario the value of that column at which it is in force (1, or 0
                      // for the complement of the other scenario's column when S = 2)
  int32_t *orig;      // per scenario its number in the user's model
  // The best objective and point of each scenario are kept by the search's solution store
  // (scenbestobj, scenbestx).
  const solstore *store;
  double *bound;      // per scenario its bound when it closed (-MIP_INF while open)
  int32_t *closed;    // per scenario 1 once closed
  int32_t unsupported;  // a scenario column did not survive presolve: the services stay idle
  std::atomic<int32_t> allsolved;
  double lastnodes;   // node count at the last progress step
  int32_t fresh;      // a scenario found a better point since the last progress step
  double *slotbound;  // per scenario the bound its single-scenario sub-models proved
  scenslots *slots;   // the single-scenario sub-models run beside the tree, NULL before
  double startwork;   // work reading when the search was set up
  double *livex;      // the last point read during the search, in the scenario model's columns
  int32_t livescen;   // its scenario, -1 none
  double liveobj;     // its objective (a newer best point of the scenario is read again)
};

// The scenario model of a search: the model its presolved model stands for, when that model
// records scenarios; NULL otherwise.
const ZLVmodel *scenmodelofsearch(const mipsearch *search);

// Creates the record of a main search whose model stands for a scenario model (search->scen
// stays NULL for any other search). Scenario columns removed by presolve other than at 0 leave
// the record unsupported; the search then stops at once (status interrupted). 0 or 10001.
int scensearchnew(mipsearch *search, workctr *work);
void scensearchfree(ZLVenv *env, scensearch **recP);
// The record of the search (its main search's), NULL when none or unsupported.
scensearch *scenrecof(const mipsearch *search);

// 1 when column is a scenario column of the scenario model (first <= column < first + S).
int scenisindcol(const ZLVmodel *model, int32_t column);
// 1 when no scenario column has a local lower bound above 0.5 and one has a local upper bound
// above 0.5 (the worker's bounds of the node it processes).
int scennodeundecided(const mipnode *node, const mipworker *w);
// The open scenario to branch on at the node (largest incumbent objective, the first on ties),
// -1 when the node has its scenario or none is open.
int scenbranchpick(const mipnode *node, const mipworker *w);
// The first scenario whose column value in x (the search's columns) exceeds 0.5, -1 none.
int scenofsol(const mipsearch *search, const double *x);
// The solution store took a new best point of a scenario: the next progress step looks again.
void scenbestchanged(mipsearch *search);
// The best objective of scenario k (minimisation form, MIP_INF none) and its point (the
// search's columns, NULL none), as the search's solution store keeps them.
double scenbestobj(const scensearch *r, int32_t k);
const double *scenbestx(const scensearch *r, int32_t k);
// The search's cutoff: the largest over the open scenarios of the cutoff each one's best point
// implies (MIP_INF while an open scenario has none, never above Cutoff).
double scencutoff(mipsearch *main);
// 1 once every scenario is closed.
int scenallsolved(const mipsearch *search);
// Scenarios that cannot improve at the node (best objective at most the node's bound, column
// still open at the node) get their column fixed to 0 in the node; *cut 1 when such a column
// has a positive value in the node's LP point (the node is to be solved again); *count the
// scenarios pruned (optional). 0 or an error code.
int scennodeprune(mipnode *node, mipworker *w, int *cut, int32_t *count, workctr *work);
// A leaf whose point lies in one scenario while others are still open at the node decides only
// that scenario: a child with that scenario's column at 0 goes on for the others (the node's
// status becomes branch). 0 or an error code.
int scenbranchleaf(mipnode *node, mipworker *w, workctr *work);
// Branches a node to be branched that has no scenario of its own on the open scenario of
// scenbranchpick: one child with that scenario in force (the dive), one with it out (queued).
// *branched 0 when the node has its scenario or none is open (ordinary branching then). 0 or
// an error code.
int scenbranchnode(mipnode *node, mipworker *w, int *branched, workctr *work);
// Number of scenarios still open in the search.
int scenopencount(const mipsearch *search);
// Closes every open scenario whose own bound reached its best objective, or whose gap passes the
// search's gap test; logs each; propagates after closing. Called between nodes; throttled unless
// force. *solved (optional) the number closed. 0 or an error code.
int scenprogress(mipsearch *search, int32_t *solved, int force, workctr *work);
// The bound of scenario k from the open nodes (the larger of its own and the global bound).
double scenbound(mipsearch *search, int32_t k);
// Scenarios whose column is fixed to 0 in the search's global bounds are closed.
void scenclosefixed(mipsearch *search);
// The search of the scenario model of model (its own scenario model, or model itself when it is
// one) while an optimize call of model runs; NULL otherwise. *combined the scenario model.
mipsearch *scenlivesearch(ZLVmodel *model, ZLVmodel **combined);
// Scenario k's best point of the running search in the scenario model's columns (*x NULL when
// it has none), its objective (minimisation form, MIP_INF none) and its bound (the larger of
// its own node bound and the global bound, at most the objective). 0 or an error code.
int scenlivex(ZLVmodel *combined, mipsearch *search, int32_t k, const double **x);
double scenliveobj(mipsearch *search, int32_t k);
double scenlivebound(mipsearch *search, int32_t k);

// Maps a scenario index of a nested search to the outermost search's (through the presolve
// column maps of the levels); -1 for a removed column. 0 or 10001 (index then unchanged).
int scenmapindex(const mipsearch *search, int32_t index, int32_t *out);
// The scenario number in the outer model of scenario index of a nested search (-1 on error).
int scenorigindex(const mipsearch *search, int32_t index, int32_t *out);

}  // namespace zelvon
