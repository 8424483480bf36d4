// Optimization-based bound tightening at the root (OBBT parameter 1 to 3; off by default).
//
// Over a private copy of the root LP relaxation (objective zero, a cutoff row on the objective
// when an incumbent exists) the candidate columns are minimised and maximised one LP at a time.
// Candidates are clustered into groups of columns that share rows, the groups are ranked by how
// much bound propagation their columns set off, and within a group the next LP goes to the
// column whose domain holds the reference point (the incumbent, then the last LP point) most
// centrally. Each bound comes from the LP's
// duals: the dual-weighted sum of the copy's rows is a valid inequality, and the column's bound
// follows from it over the other columns' global bounds, so LP tolerances cannot make it cut
// off a point. Big-M rows switched by one binary get the binary's coefficient tightened to what
// the relaxation allows; the rewritten rows go to the cut pool, and wait on the search for the
// model a restart rebuilds.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipnode;
struct mipsearch;
struct workctr;

// Whether the root loop runs OBBT now: OBBT positive, or automatic (-1) once the main search
// restarted after exploring nodes; a linear model at the top level outside background jobs;
// and no restart asked for unless the last call succeeded (its next call runs at level 3).
int obbtgate(const mipsearch *search);

// Tightens global bounds (and big-M rows at levels other than 1) as described above, at the
// level the last successful call left (then cleared) or OBBT. rootobj is the root relaxation's
// objective. The copy of the relaxation starts from the root node (NULL: none): its bounds
// within the search's, and its stored basis when that covers the copy's rows. *restart becomes
// 1 when the call succeeded: many bounds moved, or the relaxation under them moved far from
// rootobj; the search is then worth rebuilding, the attempt counts are freed and the next call
// runs at level 3. 0 or an error code; infeasibility is recorded in the search domain.
int obbtrun(mipsearch *search, const mipnode *root, double rootobj, int *restart, workctr *work);

// Frees the search's attempt counts.
void obbtattemptsfree(ZLVenv *env, mipsearch *search);

// Test hook: fn is called with the LP copy right after each big-M row's solve and may disturb
// its answer. NULL removes it. Not for use while a parallel search runs.
using obbtcopyhook = void (*)(ZLVmodel *copy);
void obbtsetbigmhook(obbtcopyhook fn);

// Gives the OBBT copy the objective obj (one entry per column; constant 0, no quadratic terms)
// and, with count >= 1, the cutoff row sum val[k] x[ind[k]] <= rhs named "cutoff" as its last
// row; the copy is updated. 0 or an error code.
int obbtcutoffrow(ZLVmodel *copy, const double *obj, int32_t count, const int32_t *ind,
                  const double *val, double rhs);

// The big-M rows OBBT rewrote wait on the search for the model a restart rebuilds: applies them
// to copy (whose first rows are the search's model rows, in order; the copy is updated) and
// frees them. Every rewritten row holds at each point the rebuilt search looks for: those within
// the global bounds and below the cutoff of the call that rewrote it. 0 or an error code.
int obbtpendingapply(mipsearch *search, ZLVmodel *copy);

// Processing keys from the attempt history: with G = *ngroups groups, a lower-list candidate j
// gets key G * (its lower-bound attempts) + group[j] in keylo[j], an upper-list candidate the
// same with its upper-bound attempts in keyup[j] (keys indexed by column); *ngroups becomes one
// more than the largest key of a candidate tried at most 3 times in that direction (1 when there
// is none), so that candidates tried more often get keys no round reaches. Without attempt counts
// on the search they are created (zero) and the keys are the groups. 0 or 10001.
int obbtgrouphist(mipsearch *search, int32_t *ngroups, int32_t *keylo, int32_t *keyup,
                  const int32_t *group, int32_t nlower, const int32_t *lower, int32_t nupper,
                  const int32_t *upper);

// Clusters the candidate columns into groups of columns that share rows: group[j] (one entry
// per column of the search, -1 for none) and *ngroups; no groups (0) with fewer than 11
// candidates, fewer than 5 rows or fewer than 10 columns worth clustering. 0 or 10001.
int obbtcore(mipsearch *search, int32_t count, const int32_t *cands, int32_t *group,
             int32_t *ngroups, workctr *work);

// Scores each group by the mean number of bound changes that a tentative tenth-of-the-range
// move of its columns' bounds sets off in propagation over the search's bounds (scores has
// ngroups entries, zeroed by the caller). 0 or 10001.
int obbtpropagate(mipsearch *search, int32_t count, const int32_t *cands, int32_t ngroups,
                  const int32_t *group, double *scores, workctr *work);

// Moves every entry of list whose key (keys indexed by column) equals key into sel, keeping
// the order of both; the list is compacted.
void obbtgroupsel(int32_t *count, int32_t *list, int32_t key, const int32_t *keys,
                  int32_t *selcount, int32_t *sel);

// Chooses the next bound LP from the lower list (columns whose lower bound is to be raised) and
// the upper list. With a reference point x the lists are filtered (an entry stays while x lies
// at least fraction of the range away from the bound to move) and compacted, and the entry
// whose domain holds x most centrally wins (the earlier one on ties), an entry with an infinite
// bound over everything before it; without one the first live entry of the lower list, then of
// the upper list. *col is the column (-1 none) and *dir +1 (raise the lower bound) or -1; the
// chosen entry becomes -1 in its list.
void obbtpick(int32_t *lower, int32_t *upper, const double *lb, const double *ub, const double *x,
              int32_t *nlower, double fraction, int32_t *nupper, int32_t *col, int32_t *dir);

// The implications that force column col of the search to the bound opposite the one a bound
// LP in direction dir moves: for dir +1 (raising the lower bound) those implying a lower bound
// at the column's current upper bound, for -1 those implying an upper bound at its current
// lower bound (within 1e-10 each), with an unfixed binary (bounds 0 and 1, index below ncols).
// out (room for one entry per column of the search) gets their positions in the search's
// implication list, in list order; returns their number.
int32_t mipimpliclistfor(const mipsearch *search, int32_t *out, int32_t col, int32_t dir,
                         int32_t ncols);

// Records the bound value on column col (sense '<' upper, '>' lower) as a global bound,
// rounded inward for integer columns and only when it tightens; *improvement is the share of
// the domain removed (0 when nothing was recorded) and *counter counts recorded bounds. 0 or
// an error code.
int obbtsetbound(mipsearch *search, int32_t col, char sense, int32_t *counter, double *improvement,
                 double value, workctr *work);

}  // namespace zelvon
