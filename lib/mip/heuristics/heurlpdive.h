// The LP dive and the undercover heuristic. The LP dive tightens a propagation domain over a
// fresh node in stages, each stage fixing columns up to a growing target by a sequence of fixing
// steps that depends on its rotation slot, re-solving the node's LP and going on from its new
// point; what remains after a fractional last LP is solved as a sub-MIP. Undercover fixes the
// columns that make the model linear (a cover of the product terms of its quadratic
// constraints) at their LP values and solves the rest as a sub-MIP. Both submit everything they
// find under their identifiers (19 to 21 the dive slots, 51 undercover).
#pragma once

#include "mip/heuristics/heur.h"

#include <cstdint>

#include "zelvon_c.h"

namespace zelvon {

struct heurargs;
struct heurstats;
struct mipnode;
struct mipsearch;
struct mipworker;
struct nodelpctx;
struct propdomain;
struct workctr;

inline constexpr int32_t HEUR_LPDIVE19 = 19;
inline constexpr int32_t HEUR_LPDIVE20 = 20;
inline constexpr int32_t HEUR_LPDIVE21 = 21;

// The LP dive of slot 19, 20 or 21 from the node's LP point. ctx is the caller's node-LP
// context (may be NULL), stats the scheduler's statistics (may be NULL: no limit count is kept),
// rng the random state the steps draw from (NULL: a state seeded from Seed, the slot and the
// node's number). objout (may be NULL) receives the best objective found (1e100 none). budget
// is the work (ticks) the dive may spend. 0, 10001 or the error of a failing call.
int heurlpdive(mipnode *node, mipworker *worker, nodelpctx *ctx, heurstats *stats, int32_t slot,
               double *objout, double budget, uint64_t *rng, workctr *work);
int heurlpdiveentry(heurargs &args);

// The stage targets of a dive that starts with f0 of n columns fixed over m rows, in W stages:
// target[i - 1] for stage i. The last stage aims at the larger of 95% of the free columns and
// all but 10 per row.
void heurlpdivetargets(int32_t n, int32_t m, int32_t f0, int32_t W, int32_t *target);

// The fixing steps of the LP dive's stages, in the order a slot runs them.
enum lpdivestep : int32_t {
  LPDIVE_IMPL,     // implication rows
  LPDIVE_FRAC,     // nearly integral columns within 0.05
  LPDIVE_ROWS,     // rows that single unit moves make unviolable
  LPDIVE_SOS,      // SOS constraints
  LPDIVE_TIGHT,    // rows tight at the LP point
  LPDIVE_DJ,       // columns with reduced cost
  LPDIVE_LEN,      // dual-degenerate integral columns
  LPDIVE_INT,      // integral columns
  LPDIVE_FRACALL,  // every fractional column, nearest to an integer first
};
inline constexpr int32_t LPDIVE_NSTEPS = 9;
// The step sequence of a slot (19, 20 or 21; any other slot runs that of 21): LPDIVE_NSTEPS
// entries minus the one a slot leaves out; *count their number.
const int32_t *heurlpdivesequence(int32_t slot, int32_t *count);

// Whether stage (1 .. W) closes with the halving step rather than the fixing one: only in the
// first W - 2 stages, while the limit count is at most half the calls of the three slots (S).
inline bool heurlpdiveusehalve(int32_t stage, int32_t W, double S, double limitcount) {
  return stage <= W - 2 && S >= limitcount;
}

// Halving of the columns of nonlinear structure: each listed column whose bounds are still
// those it had at entry has its range halved towards its LP value, until target columns are
// fixed or halved. *done the number of halvings.
int heurlpdivehalve(mipnode *dive, propdomain *dom, uint64_t *rng, int32_t target, int32_t *done,
                    workctr *work);
// One halving of column j towards x over the domain: 1 when it was halved, 0 when the column
// gives no halving (an infinite range), -1 when the change made the domain infeasible.
int heurlpdivehalvecol(propdomain *dom, int32_t j, double x, workctr *work);
// Fixing of the columns of nonlinear structure at their LP values up to target. *done the
// number of columns it fixed.
int heurlpdivenl(mipnode *dive, propdomain *dom, uint64_t *rng, int32_t target, int32_t *done,
                 workctr *work);

// --- Fixing steps (each returns 0 or 10001 and stops at once when the domain already holds
// target fixed columns). x, s, d are the dive node's LP column values, row slacks and reduced
// costs (s and d may be NULL). ---

// Bound change with a fallback: commits, changes one bound with propagation ('<' upper, '>'
// lower); on infeasibility and a fallback other than 1e101 undoes and moves the opposite bound
// to the fallback; commits. The infeasible flag of the last change.
int heurlpdivebound(propdomain *dom, int32_t col, char sense, workctr *work, double value,
                    double fallback);
// Applies an ordered candidate list: one bound change per unfixed column (directions: 0 round
// to nearest, 1 up, -1 down, -2 fix at the lower bound, 2 fix at the upper bound; NULL all 0)
// until target columns are fixed, a change is infeasible (*infeasible) or propagation stopped.
void heurlpdiveapply(mipsearch *s, propdomain *dom, int32_t count, const int32_t *cols,
                     const int32_t *dirs, int32_t target, const double *x, int *infeasible,
                     workctr *work);
// Reduced-cost fixing at the dive node against the worker's pruning cutoff.
int heurlpdiverc(mipnode *dive, mipworker *worker, propdomain *dom, workctr *work);
int heurlpdiveimpl(mipsearch *s, const double *x, const double *slack, propdomain *dom,
                   uint64_t *rng, int32_t target, workctr *work);
int heurlpdivefrac(mipsearch *s, const double *x, propdomain *dom, uint64_t *rng, int32_t target,
                   workctr *work, double maxdist);
int heurlpdiverows(mipnode *dive, propdomain *dom, uint64_t *rng, int32_t target, workctr *work);
int heurlpdivesos(mipsearch *s, const double *x, propdomain *dom, int32_t target, workctr *work);
int heurlpdivetight(mipnode *dive, propdomain *dom, uint64_t *rng, int32_t target, workctr *work);
int heurlpdivedj(mipsearch *s, const double *x, const double *d, propdomain *dom, uint64_t *rng,
                 int32_t target, workctr *work);
int heurlpdivelen(mipsearch *s, const double *x, const double *d, propdomain *dom, uint64_t *rng,
                  int32_t target, workctr *work);
int heurlpdiveint(mipsearch *s, const double *x, const double *d, propdomain *dom, uint64_t *rng,
                  int32_t target, workctr *work);

// --- Undercover and the product-term cover. ---

// Undercover at the node's LP point: fixes the columns that cover the product terms of the
// model's quadratic constraints and solves the rest as a sub-MIP (identifier 51). objout as
// above; rng as for the dive (NULL: seeded from Seed). 0, 10001 or a failing call's error.
int heurundercover(mipnode *node, mipworker *worker, nodelpctx *ctx, double *objout, workctr *work,
                   double budget, uint64_t *rng);
int heurundercoverentry(heurargs &args);

// The sub-MIP node limit of undercover: 2000 while SubMIPNodes is at its default 500, else
// SubMIPNodes.
double heurundercovernodes(const ZLVenv *env);

// A greedy cover of the product graph of K pairs (first[k], second[k]) over the bounds: pairs
// with a fixed or marked column are ignored; appends the cover's columns to list at *count,
// raises *count and marks them (mark may be NULL). 0 or 10001.
int heurprodcover(ZLVenv *env, uint64_t *rng, int32_t n, const double *lb, const double *ub,
                  int32_t K, const int32_t *first, const int32_t *second, int32_t *mark,
                  int32_t *count, int32_t *list, workctr *work);
// Covers the pairs over the domain's bounds and fixes the cover at the node's LP values up to
// target fixed columns; *fixed the number of columns fixed. 0 or 10001.
int heurcoverfix(mipnode *node, propdomain *dom, uint64_t *rng, int32_t K, const int32_t *first,
                 const int32_t *second, int32_t target, int32_t *fixed, workctr *work);
// Fixes each listed unfixed column that is the argument of a function row, or that shares a
// quadratic-constraint term with an unfixed column, at its LP value (rounded for an integer
// column; an argument clamped into the domains of its functions, then every column into its
// bounds), until target columns are fixed; the number it fixed.
int heurfixtolp(ZLVmodel *model, const char *vtype, const double *x, propdomain *dom, int32_t count,
                const int32_t *list, int32_t target, workctr *work);
// The columns whose fixing makes the model linear: the unfixed arguments of the function rows
// (the results of more nonlinear rows first), then a cover of the bilinear rows' product terms
// and of the quadratic constraints' terms. 0 or 10001.
int heurnlcols(ZLVmodel *model, propdomain *dom, uint64_t *rng, int32_t *count, int32_t *list,
               workctr *work);

}  // namespace zelvon
