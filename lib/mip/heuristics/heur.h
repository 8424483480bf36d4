// Primal heuristics of the branch-and-cut search: the scheduler that the root loop and the tree
// offer every processed node, the fix-and-propagate trial, the rounding trials built on it, and
// the sub-MIP step that solves what a trial leaves open. Every budget is counted in work ticks,
// never in seconds, so a run is reproducible.
#pragma once

#include <cstdint>
#include <vector>

#include "mip/heuristics/submip/submip.h"

namespace zelvon {

struct mipnode;
struct mipprob;
struct propdomain;
struct mipsearch;
struct mipworker;
struct workctr;

// Heuristic identifiers (slots of the statistics below).
inline constexpr int32_t HEUR_NUMIDS = 64;
inline constexpr int32_t HEUR_STARTRETRY = 4;
inline constexpr int32_t HEUR_DIVE = 5;
inline constexpr int32_t HEUR_FRACROUND = 8;
inline constexpr int32_t HEUR_INTROUND = 12;
inline constexpr int32_t HEUR_CANDROUND = 14;
inline constexpr int32_t HEUR_RINS = 23;

// Neighbourhood flags of a worker in a round of the parallel tree: the run that fixes every
// agreeing column and the adaptive run.
inline constexpr int32_t HEUR_NBMODE0 = 0;
inline constexpr int32_t HEUR_NBMODE1 = 1;
inline constexpr int32_t HEUR_NBFLAGS = 2;

// Statistics of the scheduler, kept by the main search: per identifier the calls and the calls
// that found a solution. The work of the scheduler and of each identifier is kept by the
// search's stopwatches (mipctrs.h: MIPSW_HEUR, MIPSW_RINS, MIPSW_HEURSLOT + identifier).
struct heurstats {
  double calls[HEUR_NUMIDS];
  double found[HEUR_NUMIDS];
  double rinsfrac;     // fixing fraction of the adaptive neighbourhood runs (0.9 at set-up)
  double rinsnode[2];  // node and iteration counts at the last neighbourhood run of each kind
  double rinsiter[2];
  double rootmark;  // total work at the root's last heuristic call
  // The main search's explored count at which its best stored solution was found (mipincnode)
  // when the neighbourhood around the mean of the stored solutions last ran (0 before): it runs
  // again only around a newer best solution. The largest over the workers of a round is kept.
  double meanmark;
  // Scenarios of a scenario model whose single-scenario sub-model proved their bound up to their
  // best point (or within the gap).
  double scenclosed;
  uint64_t rng;
  // The RINS adjustments the workers of the last round summed (the driver applies them after
  // the round; 0 between rounds).
  int32_t roundadjust;
};

// Offers the processed node (its LP solved, to be branched) to the heuristics. finalroot is 1
// only for the root's call after its cut loop. nodecount is the number of explored nodes (0 at
// the root). 0, or 10001 / 10011 when a heuristic ran out of memory or its callback failed;
// any other failure of a heuristic only ends the call.
int heursched(mipnode *node, mipworker *worker, int finalroot, double nodecount, workctr *work);

// The fix-and-propagate trial: the listed columns are fixed in order (sense '=' both bounds,
// '>' the lower, '<' the upper bound; senses NULL means '=' for all) at their targets inside a
// propagation domain that starts from the worker's node bounds; an infeasible fixing tries the
// other side, a column in conflict moves to the front once. When more than the required share
// of columns is fixed (fraction U of the free ones, at least minfixed), the rest is solved as a
// sub-MIP within the work budget. objout receives the best objective found (1e100 none),
// statusout 3 when the fixings proved infeasible else the sub-MIP's status, nodesout the
// sub-MIP's nodes (-1 none). The lists are reordered in place by a conflict.
int heurfixprop(int32_t id, mipnode *node, mipworker *worker, int32_t count, int32_t *cols,
                char *senses, double fraction, double budget, double *targets, int32_t leading,
                int32_t minfixed, int keep, double *objout, int *statusout, double *nodesout,
                workctr *work);

// The neighbourhood of the incumbent around the node's LP point: mode 0 fixes every column on
// which the two agree before the fixing fraction applies, mode 1 fixes by the search's adaptive
// fraction from the first entry on. adjust (may be NULL) collects the feedback for that
// fraction: +1 when the sub-MIP stopped on its node limit without a solution, -1 when it was
// settled at its root without one. objout as above.
int heurrins(mipnode *node, mipworker *worker, uint64_t *rng, int mode, int *adjust, double *objout,
             double fraction, double budget, workctr *work);
// The order of the neighbourhood: integer columns (and continuous SOS members whose target is
// zero) by |LP value - reference|, those that agree (within 1e-6) first, largest reduced cost
// first among them; *agreeing their count.
void heurfixorder(const mipprob &p, uint64_t *rng, const double *xlp, const double *ref,
                  const double *target, const double *rc, std::vector<int32_t> &out,
                  int32_t *agreeing);
// Moves the adaptive fixing fraction by 0.01 per unit of feedback, within [0.1, 0.99].
void heurfreq(mipsearch *s, int adjust);

// Rounding trials on the node's LP point (objout: best objective found, 1e100 none).
int heurfracround(mipnode *node, mipworker *worker, double *objout, workctr *work, double fraction,
                  double budget);
int heurintround(mipnode *node, mipworker *worker, double *objout, workctr *work, double fraction);

// The propagation dives of the root, run before the root LP and between its cut rounds (and
// early, at set-up, when the set-up asked for a restart): five orderings of the columns, each
// dive pushing its columns one by one from the search's bounds with propagation after every
// step and solving what is left as a sub-MIP, all within one work limit of 1e4 ticks per row,
// column and nonzero on top of the search's work so far (a quarter of it without full). The
// dives look for a first point only: a search with a cutoff, a sub-MIP, a search without
// integer columns or with lazy constraints, and Heuristics 0 run none. jump is the caller's
// request for the feasibility-jump heuristic, which this search does not have. 0, 10001 or
// 10011; any other failure of a dive only ends it.
int heurdivecall(mipnode *node, mipworker *worker, int full, int jump, workctr *work);
// The early dive of a search whose set-up asked for a restart (level 1 or 4), before its root:
// only outside a background job, with restarts on (ZELV_PAR_MIPLIM below 1e100) and Heuristics
// at least 0.025 (0.001 for a model of binary covering rows); the dives run with a quarter of
// the limit under the heuristics stopwatch, and the search's total work is summed again when
// they found a point. 0 or the dives' error.
int mipsetupdive(mipsearch *search, workctr *work);
// One dive with the given ordering (0 to 4) within the limit: budget ticks of work counted
// from the counter reading budgetstart. objout: the best objective found (1e100 none). 0, 10001
// or the result of the sub-MIP.
int heurdive(mipnode *node, mipworker *worker, int ordering, double *objout, double budgetstart,
             double budget, workctr *work);
// The dive's column list over the bounds lb, ub. The eligible columns are the integer columns
// with more than one matrix entry that the bounds leave free: 0 by ascending index, 1 by
// descending index, 3 by descending entry count, 4 by ascending range (nothing when no range is
// 1.5 or more); 2 takes every free integer column by descending ratio of its largest coefficient
// to the smallest integer coefficient of the same row (nothing when no ratio reaches 2). The
// continuous members of SOS constraints follow (most entries first), then every free integer
// column not yet listed, by index. Ties keep the index order.
int heurdiveorder(const mipprob &p, const double *lb, const double *ub, int ordering,
                  std::vector<int32_t> &out, workctr *work);
// The value a dive pushes column j to: its LP value x[j] rounded when it is integral within
// inttol (x may be NULL), else the bound on the side with fewer locks (a lock: an SOS constraint
// holding j counts up; a row the domain can still violate counts the direction that moves it
// further), on a tie the upper bound for a negative objective coefficient, else the lower; a
// bound beyond 2e9 in magnitude gives way to the other bound, or to 0 when that is as large.
// *downlocks (may be NULL) receives the down count. soscount (may be NULL: the sets are
// scanned) holds per column the number of SOS constraints it belongs to.
double heurdivetarget(const mipprob &p, const propdomain *dom, int32_t j, const double *x,
                      double inttol, int32_t *downlocks, const int32_t *soscount = nullptr);

}  // namespace zelvon
