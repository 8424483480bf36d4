// Further queries of the search state beside those of mipstate.h: the incumbent's tag, scenario
// and pool values, the best bound of a raw value, sums over the searches of one solve, the maps
// of vectors and bounds between a search and the model it solves, and a few raise-only updates
// and small services that keep the same invariants.
//
// Every search of this build is a main search (its own main and active search); a restart sets up
// a new main search on a rebuilt model that continues the old one (restartfrom). Where a query
// walks "the searches of one solve" it walks that chain. Queries allocate nothing and cannot
// fail unless they say so.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct mipnode;
struct mipsearch;

// ---- incumbent, store and scenarios (mipquery.cpp) ----

// The source tag of the incumbent entry of the main search's store, -1 when it has none.
int32_t mipincumbenttag(const mipsearch *s);
// The node count at which the best stored solution of the search's store was found; 1e100
// without search, store or entry.
double mipbestsolnodeinf(const mipsearch *s);
// The best objective of scenario k: the lesser of the search's and its main search's (1e100 when
// neither has one).
double mipscenbestobj(const mipsearch *s, int32_t k);
// The main search's stored objective of scenario k (1e100 none).
double mipscenincobj(const mipsearch *s, int32_t k);
// The incumbent-side value of a model: while a search of the model runs, the search's (raised to
// the largest best objective of its scenarios when every scenario has one); otherwise the
// model's solution pool's best objective (in pool mode its PoolSolutions-th) in minimisation
// form. 1e100 with ZELV_PAR_NOSOLCUTOFF set, for a model with scenarios but no running search,
// or when there is none.
double mipmodelincside(const ZLVmodel *model);
// The cutoff of pool and plain searches: 1e100 with ZELV_PAR_NOSOLCUTOFF or an empty store; in
// pool mode the cutoff of the PoolSolutions-th entry once the store holds that many (1e100
// before), else the cutoff of the best entry; lowered to the pool-gap limit when PoolGap or
// PoolGapAbs is set.
double mippoolcutoff(const mipsearch *s);
// The tolerance of the rounding to the objective step: max(1e-6 |v| + 1e-6, IntFeasTol step,
// OptimalityTol).
double mipsteptol(ZLVenv *env, double v, double step);
// A bound raw as shown and tested, capped by the incumbent side m (mipincside): mode 0 min(raw,
// m); modes 1 and 2 also raised to the objective floors (this build keeps none: -1e100); mode 2
// rounded up to the objective step when the search holds no component decomposition.
double mipbestbound(const mipsearch *s, int mode, double raw);
// The bound of scenario k as shown and tested: mipbestbound of the larger of the scenario's bound
// over the open nodes and the queue's bound.
double mipscenbound(mipsearch *s, int32_t k, int mode);
// 1 when the set-up's row classification counted a row in any of its first ten classes (binary
// partitioning, covering, packing, cardinality, precedence and knapsack inequalities, integer
// partitioning, covering and packing rows, integer equal-coefficient inequalities); 0 otherwise.
int miphasrowclass(const mipsearch *s);
// The node's own local bound arrays when it has them, else the search domain's current bounds.
const double *nodelbarr(const mipnode *node);
const double *nodeubarr(const mipnode *node);

// ---- sums over the searches of one solve (mipsums.cpp) ----

// Seconds reading of stopwatch i summed over the searches of the solve as mipsumtimer sums the
// work (running ones of s read at work).
double mipsumtimersecs(const mipsearch *s, int32_t i, const workctr *work);
// Work of stopwatch 24 + i, summed.
double mipsumtimer24(const mipsearch *s, int32_t i, const workctr *work);
// Seconds and work of stopwatch base + i summed (base 24, 41 or 102).
void mipsumtimerpair(const mipsearch *s, double *secs, double *wk, int32_t base, int32_t i,
                     const workctr *work);
// Work of stopwatch i summed with the search's own reading replaced by that of the stopwatch
// array sw (read at work).
double mipsumtimerswap(const mipsearch *s, const stopwatch *sw, int32_t i, const workctr *work);
// Statistics entry k summed over the searches of the solve. The entries this build keeps are
// those of the node LP residual samples: 2 and 3 the largest primal and dual residual, 30 the
// sampling accumulator, 31 and 36 the primal and dual residual sums, 32 to 35 and 37 to 40 the
// primal and dual counts by size; any other entry is 0.
double mipsumstat(const mipsearch *s, int32_t k);

// ---- maps between levels (miplevels.cpp) ----

// A pair of bound vectors of the search's columns in the main search's columns (the same columns
// here: a copy). 0.
int mipuncrushbds(const mipsearch *s, const double *lb, const double *ub, double *lbout,
                  double *ubout);
// A vector of the model's columns (1e101 for an undefined entry) into the search's columns y
// through the main search's transform (copied when it has none); *fail 1 when the crush failed
// (y then undefined). z (may be NULL) receives the vector in the main search's columns. 0 or
// 10001.
int mipcrushx(mipsearch *s, const double *x, double *y, double *z, int *fail, workctr *work);
// A start vector of the main search's columns that gives only its first n entries: the rest
// become undefined and the point is completed on the search's model (a sub-MIP over the
// undefined entries); *incomplete is cleared when the completion found a point, out receives it
// (else the partial vector). 0 or an error of the completion.
int mipcrushstart(mipsearch *s, const double *x, int32_t n, double *out, int *incomplete,
                  workctr *work);

// ---- raise-only updates and services (mipwriters.cpp) ----

// The bound scenario k's own sub-models proved rises to v.
void mipraisescenbd(mipsearch *s, int32_t k, double v);
// The store's incumbent-objective mirror falls to v.
void miplowercutval(mipsearch *s, double v);
// Recomputes the main search's cutoff when scenario solutions arrive: the pool cutoff, raised to
// the best objective of every scenario in force in the domain; when that falls below the
// store's cutoff the store takes it, the queue is pruned against it, the conditional bounds it
// makes valid are applied and the objective is propagated. 0 or an error code.
int mipscencutoff(mipsearch *s, workctr *work);
// Before a restart, on a model with at most 19999 nonzeros: the worker records beyond the worker
// count come back into the count, their share of the run (the run's seconds and the summed total
// work, once per record) goes to stopwatch 25, and the thread count grows by their number.
void mipchargeidle(mipsearch *s, const workctr *work);
// Moves x into [lb, ub] and integrality over the search's columns: an undefined entry (1e101)
// becomes the value of its interval nearest to 0; an entry beyond a bound by more than 1e-5
// (integer columns) or 1e-6 (continuous ones) moves onto it; a fractional integer entry (more
// than 1e-5 above its floor) is rounded to the nearest integer. *nchanged counts the moves.
void mipsnappoint(const mipsearch *s, double *x, const double *lb, const double *ub,
                  int32_t *nchanged);
// Sets bit 0 of *flag when the n columns of cols and the 2m columns of the pairs (first[k],
// second[k]) are pairwise distinct. marks (one char per column, zero on entry) is zero again on
// return. Charges the work it does.
void mipdisjointcheck(int32_t n, const int32_t *cols, int32_t m, const int32_t *first,
                      const int32_t *second, char *marks, int32_t *flag, workctr *work);
// Writes the search's model to path with the domain's current bounds, the rows whose slack the
// domain holds at 0 as equations and, with allcontinuous, every column continuous; the model is
// left as it was. 0 or the writer's error.
int mipwritedomainmodel(mipsearch *s, const char *path, int allcontinuous);

}  // namespace zelvon
