// Primal heuristics of the branch-and-cut search: the scheduler that the root loop and the tree
// offer every processed node, the fix-and-propagate trial, the rounding trials built on it, and
// the sub-MIP step that solves what a trial leaves open. Every budget is counted in work ticks,
// never in seconds, so a run is reproducible.
#pragma once

#include <cstdint>
#include <vector>

struct ZLVmodel;
#include "mip/heuristics/submip/submip.h"

namespace zelvon {

struct mipnode;
struct mipprob;
struct propdomain;
struct mipsearch;
struct mipworker;
struct nodelpctx;
struct stopwatch;
struct workctr;

// Heuristic identifiers. The identifier of a heuristic selects its slot stopwatch (the search's
// stopwatch MIPSW_HEURSLOT + identifier, mipctrs.h) and its two counters in heurstats, it is the
// row of the heuristic table (heurtable.h) the scheduler runs it through, and it is the number
// the heuristic submits its points and sub-MIPs under. Where two heuristics share an identifier
// the table's entry tells them apart by heurargs::mode (the HEURMODE_ constants below).
inline constexpr int32_t HEUR_NUMIDS = 61;
inline constexpr int32_t HEUR_STARTRETRY = 4;  // the second try of the user's MIP start
inline constexpr int32_t HEUR_DIVE = 5;        // the propagation dives of the root
inline constexpr int32_t HEUR_NLROUND = 6;
inline constexpr int32_t HEUR_NLROUND2 = 7;
inline constexpr int32_t HEUR_FRACROUND = 8;
inline constexpr int32_t HEUR_CONTFIX = 9;
inline constexpr int32_t HEUR_PROPROUND = 10;
inline constexpr int32_t HEUR_BIN = 11;
inline constexpr int32_t HEUR_INTROUND = 12;  // also the bound rounding (HEURMODE_BOUNDROUND)
inline constexpr int32_t HEUR_ROOTROUND = 13;
inline constexpr int32_t HEUR_CANDROUND = 14;
inline constexpr int32_t HEUR_SLOT15 = 15;
inline constexpr int32_t HEUR_GREEDY = 16;
inline constexpr int32_t HEUR_HINTS = 17;  // also the periodic rounding (HEURMODE_PERIODROUND)
inline constexpr int32_t HEUR_RINSDIVE = 18;
inline constexpr int32_t HEUR_LPDIVE0 = 19;  // 19, 20, 21: the three LP dive variants
inline constexpr int32_t HEUR_LPDIVE1 = 20;
inline constexpr int32_t HEUR_LPDIVE2 = 21;
inline constexpr int32_t HEUR_HAILMARY = 22;
inline constexpr int32_t HEUR_RINS = 23;  // the neighbourhood in modes 0 and 1
inline constexpr int32_t HEUR_RINS2 = 24;
inline constexpr int32_t HEUR_RINSMODE2 = 25;  // the neighbourhood in mode 2
inline constexpr int32_t HEUR_RINS3 = 26;
// The no-relaxation heuristic before the tree (stage heurargs::mode 0 to 2; 3 in the tree under
// identifier 56), option heurargs::flag, work limit heurargs::budget; on return heurargs::count
// holds the result units the run produced.
inline constexpr int32_t HEUR_NOREL = 27;
inline constexpr int32_t HEUR_FEASPUMP = 28;  // also the slam heuristic (HEURMODE_SLAM)
inline constexpr int32_t HEUR_ZEROOBJ = 29;
inline constexpr int32_t HEUR_BOUNDSUBMIP = 30;
inline constexpr int32_t HEUR_MINREL = 31;
inline constexpr int32_t HEUR_FIXEDCHARGE = 33;
inline constexpr int32_t HEUR_INT2BIN = 34;
inline constexpr int32_t HEUR_RANGEFIX = 37;
inline constexpr int32_t HEUR_LURKBD = 38;
inline constexpr int32_t HEUR_IMPROVE = 39;
inline constexpr int32_t HEUR_CARDTWOOPT = 41;
inline constexpr int32_t HEUR_IMPROVESOL = 42;
inline constexpr int32_t HEUR_RELAXFIX = 43;
inline constexpr int32_t HEUR_INFIMPROVE = 44;
inline constexpr int32_t HEUR_BIN2 = 45;
inline constexpr int32_t HEUR_QUBOLS = 46;
inline constexpr int32_t HEUR_NLP0 = 47;  // 47 to 50: the variants of the NLP heuristic
inline constexpr int32_t HEUR_NLP1 = 48;
inline constexpr int32_t HEUR_NLP2 = 49;
inline constexpr int32_t HEUR_NLP3 = 50;
inline constexpr int32_t HEUR_UNDERCOVER = 51;
inline constexpr int32_t HEUR_QUBORK2 = 52;
inline constexpr int32_t HEUR_PARTITION = 53;  // the partition neighbourhood and (mode) the sweep
inline constexpr int32_t HEUR_SLOT55 = 55;
inline constexpr int32_t HEUR_NORELTREE = 56;  // the no-relaxation heuristic in the tree
inline constexpr int32_t HEUR_NLRESTRICT = 58;
inline constexpr int32_t HEUR_FEASJUMP = 59;

// heurargs::mode of the identifiers that carry two heuristics: 0 the first named above, these
// the second.
inline constexpr int32_t HEURMODE_BOUNDROUND = 1;   // identifier 12
inline constexpr int32_t HEURMODE_PERIODROUND = 1;  // identifier 17
inline constexpr int32_t HEURMODE_SLAM = 1;         // identifier 28
inline constexpr int32_t HEURMODE_PARTSWEEP = 1;    // identifier 53: the partition sweep

// Slots of heurstats::heurvalues.
inline constexpr int32_t HEUR_NUMVALUES = 41;
inline constexpr int32_t HEURVAL_IMPROVEDOBJ = 1;  // last incumbent the improvement processed
inline constexpr int32_t HEURVAL_NLPSOLVED = 23;   // NLP sub-model solves completed
inline constexpr int32_t HEURVAL_NLPTAKEN = 24;    // NLP sub-model results taken over
inline constexpr int32_t HEURVAL_NLPOBJ = 25;      // NLP sub-model solves with an objective
// Methods of the improvement neighbourhood.
inline constexpr int32_t HEUR_NUMMETHODS = 6;

// Neighbourhood flags of a worker (the scheduler's argument nbflags): the neighbourhood in mode
// 0, in mode 1, entry 2 unused here, and the neighbourhood improvement. Each allows its run once
// per worker between two synchronisations with the main search.
inline constexpr int32_t HEUR_NBMODE0 = 0;
inline constexpr int32_t HEUR_NBMODE1 = 1;
inline constexpr int32_t HEUR_NBIMPROVE = 3;
inline constexpr int32_t HEUR_NBFLAGS = 4;

// Statistics of the heuristics, one record in every search and in every worker's copy for a
// round of the parallel tree (mipctrs.h). The slot stopwatch of identifier k is the search's
// stopwatch MIPSW_HEURSLOT + k. All entries start at 0 but the fixing fractions; the counters
// only grow.
struct heurstats {
  double calls[HEUR_NUMIDS];  // runs per identifier
  double found[HEUR_NUMIDS];  // runs that reported an objective below 1e100
  // Values individual heuristics keep between runs (HEURVAL_ slots).
  double heurvalues[HEUR_NUMVALUES];
  // Runs of the improvement neighbourhood per method, and those that found a point.
  double methodcalls[HEUR_NUMMETHODS];
  double methodfound[HEUR_NUMMETHODS];
  double rinsfrac;     // fixing fraction of the adaptive neighbourhood runs (0.9 at set-up)
  double improvefrac;  // fixing fraction of the improvement neighbourhood (0.9 at set-up)
  // Work limits of heurrins2 and of the neighbourhood in mode 2 (0 at set-up: set by heurfreq).
  double rins2limit;
  double rinsmode2limit;
  // Node and iteration counts at the last run of the neighbourhood in mode 0 [0], mode 1 [1]
  // and of the neighbourhood improvement [2].
  double rinsnode[3];
  double rinsiter[3];
  double rootmark;  // total work at the root's last heuristic call
  // The main search's explored count at which its best stored solution was found (mipincnode)
  // when the neighbourhood around the mean of the stored solutions last ran (0 before): it runs
  // again only around a newer best solution. The largest over the workers of a round is kept.
  double meanmark;
  // Scenarios of a scenario model whose single-scenario sub-model proved their bound up to their
  // best point (or within the gap).
  double scenclosed;
  uint64_t rng;
  // The feedback the workers of the last round summed (the driver applies it after the round;
  // 0 between rounds): RINS adjustments, improvement feedback steps and their logarithm sum.
  int32_t roundadjust;
  int32_t roundimpcount;
  double roundimplog;
  // Runs of the main search that happen once: zero-objective runs at the root and pump runs.
  int32_t zeroobjruns;
  int32_t pumpruns;
  // The MinRel request (nodes asked for, pending) and the nodes granted so far.
  double minrelreq;
  double minreltotal;
  // The no-relaxation heuristic: it ran (stages 0 to 2 run once per main search), its share of
  // the total work in the tree with the total work when the share was last set, the best
  // objective at the last decision, and its work per result unit (0 before the first run).
  int32_t norelran;
  double norelshare;
  double norelsharework;
  double norelrecobj;
  double norelperunit;
  // LP dives whose first stage ended with the dive's LP stopped at a limit (they halve ranges
  // from then on while this count stays within half the dives).
  double lpdivelimits;
};

// The scheduler's budgets of one call: the general budget (rotation, improvement and NLP gates)
// and the neighbourhood budget.
struct heurbudget {
  double general;
  double neighbourhood;
};
// What the budgets depend on: Heuristics, ZELV_PAR_ROOTHEURMULT, whether the node is the root,
// the problem's rows, columns and integer columns, the total work T of the search's work phases,
// the work W4 of the heuristics stopwatch, the best bound, the bound after the root's cut loop,
// the worker's cutoff, the node count, the count at which the best solution was found (-1
// none), the sub-MIP level, the quick-dive mark of set-up, and the nodes handed to the workers
// since the last restart with the worker count.
struct heurbudgetin {
  double heuristics;
  double rootmult;
  bool root;
  int32_t rows;
  int32_t cols;
  int32_t ints;
  double total;
  double heurwork;
  double bestbound;
  double rootbound;
  double cutoff;
  double nodecount;
  double incnode;
  int32_t submiplevel;
  int32_t quickdive;
  double picked;
  int32_t workers;
};
// The multiplier of the root's share: the nearest of six (rows, columns) centres decides.
double heurrootmult(int32_t rows, int32_t cols);
heurbudget heurbudgets(const heurbudgetin &in);

// The node gates of the scheduler's sequence and rotation, as bits of heurgates.
enum : uint32_t {
  HEURGATE_7 = 1u << 0,
  HEURGATE_8 = 1u << 1,
  HEURGATE_15 = 1u << 2,
  HEURGATE_16 = 1u << 3,
  HEURGATE_18 = 1u << 4,
  HEURGATE_37 = 1u << 5,
  HEURGATE_41 = 1u << 6,
  HEURGATE_55 = 1u << 7,
  HEURGATE_LP0 = 1u << 8,  // the LP dives 19, 20, 21
  HEURGATE_LP1 = 1u << 9,
  HEURGATE_LP2 = 1u << 10,
};
// The gates at node count nodecount (n its unsigned integer value) of a root or tree node.
uint32_t heurgates(double nodecount, bool root, bool finalroot);
// The rotation's skip rule: with calls runs and slot work s so far under the general budget B,
// the slot budget is B - s + 1e10, and the identifier is skipped when twice its average work
// per run exceeds it. *slotbudget (may be NULL) receives the slot budget.
bool heurrotskip(double calls, double slotwork, double general, double *slotbudget);
// The factor of the periodic neighbourhood run for RINS = K at a call (0: no run).
double heurperiodicfactor(int32_t K, double nodecount, bool root, bool finalroot);

// Offers the processed node (its LP solved, to be branched) to the heuristics: the fixed
// sequence of one call and the rotation over the eleven rotation heuristics, each run through
// the heuristic table (heurtable.h) under its identifier; an identifier without a row is skipped.
// ctx is the caller's node-LP context; finalroot is 1 only for the root's call after its cut
// loop. adjust, impcount and implog collect the feedback for heurfreq (the caller zeroes them
// before and hands them to heurfreq after); nbflags are the caller's four neighbourhood flags;
// nodecount the explored nodes (0 at the root), iters the simplex iterations; watches the
// search's (or worker's) stopwatch array, slots the slot stopwatches, stats the statistics.
// 0, or 10001 / 10011 when a heuristic ran out of memory or its callback failed; any other
// failure of a heuristic only ends the call.
int heursched(mipnode *node, mipworker *worker, nodelpctx *ctx, int finalroot, int32_t *adjust,
              int32_t *nbflags, double nodecount, double iters, int32_t *impcount, double *implog,
              stopwatch *watches, stopwatch *slots, heurstats *stats, workctr *work);

// The scheduler's call of the root loop and the node code: heursched with the calling thread's
// stopwatches, statistics and neighbourhood flags (a worker's in a round of the parallel tree,
// else the search's, with every flag set), the search's iteration count and fresh feedback
// accumulators, which go to heurfreq after the call (mipheurfeedback). Same result.
int heurschedat(mipnode *node, mipworker *worker, int finalroot, double nodecount, workctr *work);

// Runs one chosen heuristic at the root (selector v: an identifier of the table below, or -1
// for the whole series), outside the scheduler's budgets and gates, then the neighbourhood of
// the incumbent when a run found a point. *objout the best objective over the runs (1e100
// none). The first nonzero result of a run is returned.
int heurforce(mipnode *node, mipworker *worker, nodelpctx *ctx, int32_t v, stopwatch *slots,
              heurstats *stats, double *objout, workctr *work);

// The stop test between the scheduler's steps: 1 when the worker (may be NULL), in the main
// search's parallel phase with a work mark below 1e100, did more than 1e7 work beyond the main
// search over that mark, or when the search's termination test says stop; else 0.
int heurcheckstop(mipsearch *s, mipworker *worker, workctr *work);
// The improvement method to run among k by the upper-confidence-bound rule over the success
// counts found and the call counts calls.
int32_t heurworkscale(int32_t k, const double *found, const double *calls);
// Applied after each scheduler call with the feedback it collected: moves the RINS fixing
// fraction by 0.01 per adjustment, the improvement fixing fraction by the geometric mean of the
// recorded multipliers, and sets the work limits of heurrins2 and of the neighbourhood in mode 2.
void heurfreq(mipsearch *s, int32_t adjust, int32_t impcount, double implog);
// One feedback step of a sub-MIP outcome (status, node count, objective) on a RINS adjustment
// counter; *objective becomes 1 where the step says so.
void heurfbrins(int32_t *counter, int status, double nodes, double *objective);
// One feedback step of a sub-MIP outcome on the improvement accumulators; returns the new log
// sum, or the node count when nothing was done.
double heurfbimprove(int32_t *count, double *logsum, int status, double nodes, double objective);

// The no-relaxation heuristic for one stage (0 to 2 before the tree, 3 in the tree) through the
// heuristic table, under the slot stopwatch of identifier 27 (stages 0 to 2) or 56, with the
// search, the model (may be NULL), option and work limit. *objout (may be NULL) its objective.
int heurnorelrun(mipsearch *s, ZLVmodel *model, stopwatch *slots, heurstats *stats, int32_t stage,
                 int32_t option, double limit, double *objout, workctr *work);
// The no-relaxation heuristic once after a root LP solve of the main search (stage 1), on the
// root's LP model lp: only with ZELV_PAR_NORELHEURSTAGE 1, a positive NoRelHeurTime,
// NoRelHeurWork or NoRelHeurSolutions, ZELV_PAR_FEASHELPER at least -1, at sub-MIP level 0,
// outside a root job, at the root node of a main search that has explored no node and in which
// the heuristic has not run. It runs in the heuristic phase (the node LP phase pauses
// meanwhile). 0 or the heuristic's error.
int miprootnorel(mipsearch *s, mipnode *node, ZLVmodel *lp, workctr *work);
// Decides whether and with how much work the no-relaxation heuristic runs for the tree
// (NoRelTreeHeur), and adapts its share of the work from its results. root is 1 on the
// scheduler's root call. 0 or the heuristic's error.
int heurnorelstart(mipsearch *s, int root, workctr *work);
// The nonlinear restriction heuristic through the heuristic table under the slot stopwatch of
// identifier 58.
int heurnlrestrictrun(mipnode *node, mipworker *worker, ZLVmodel *model, stopwatch *slots,
                      heurstats *stats, double *objout, double limit, workctr *work);
// The root's recheck of the incumbent x (search columns, source its tag) once the root LP is
// solved: x projected onto the search's current bounds and integrality; when that changed
// nothing, nothing happens; a projected point that violates a row or integrality is repaired by
// heurstartrepair (dropped when the repair fails); the point is submitted at node with the tag
// and SOL_FLAGDIRECT. 0, 10001 or the error of the repair or the submission.
int heurincrecheck(mipsearch *s, mipnode *node, const double *x, int32_t source, workctr *work);

// The fix-and-propagate trial: the listed columns are fixed in order (sense '=' both bounds,
// '>' the lower, '<' the upper bound; senses NULL means '=' for all) at their targets inside a
// propagation domain that starts from the worker's node bounds; an infeasible fixing tries the
// other side, a column in conflict moves to the front once. When more than the required share
// of columns is fixed (fraction U of the free ones, at least minfixed), the rest is solved as a
// sub-MIP within the work budget. objout receives the best objective found (1e100 none),
// statusout 3 when the fixings proved infeasible else the sub-MIP's status, nodesout the
// sub-MIP's nodes (-1 none). The lists are reordered in place by a conflict. stats (may be
// NULL) is the statistics array the sub-solve of the nonlinear identifiers counts in.
int heurfixprop(int32_t id, mipnode *node, mipworker *worker, int32_t count, int32_t *cols,
                char *senses, double fraction, double budget, double *targets, int32_t leading,
                int32_t minfixed, int keep, double *objout, int *statusout, double *nodesout,
                workctr *work, double *stats = nullptr);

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
// Moves the adaptive fixing fraction by 0.01 per unit of feedback, within [0.1, 0.99] (the RINS
// step of the four-argument heurfreq).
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
