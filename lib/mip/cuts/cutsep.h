// The separation sweep: one call per LP point runs the separators in a fixed order (lifted
// cover, implied bound, clique, GUB cover, then the general-purpose and special separators of
// other units) and files what they find in the search's cut pool.
#pragma once

#include <cstdint>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "runtime/workctr.h"

namespace zelvon {

struct mipnode;
struct mipsearch;
struct nodelpctx;
struct workctr;

// One sweep at the node's LP point; the cuts found are filed in the pool and the best of them
// (with held pool cuts the point violates) chosen for the LP; *count the number chosen. 0 or an
// error code. Nothing is separated when the model or the node LP has more than 1333333333
// nonzeros, when the pool's LP cuts reach its limits or when its stored list is overfull. The
// separators run in a fixed order, each followed by the search's stop test (a stop ends the
// sweep with 0 and nothing chosen): cover, implied bound, projected implied bound, dual implied
// bound, clique, GUB cover, flow path, master knapsack, aggregation (rounding, flow cover,
// mixing), network, zero-half, mod-k (only when zero-half found nothing); then, at the LP
// point, Gomory, probing conflict, wide split, lift-and-project, the implication graph, RLT,
// relax-and-lift, BQP/PSD, the separators that solve a MIP or an LP of their own (separation
// MIP, harvested inner MIPs, disaggregation LP), weak symmetry and symmetric cut images.
int cutsepsweep(mipnode *node, nodelpctx *ctx, int32_t round, int32_t *count, workctr *work);

// The close-cut point of the LP point x, a point between x and the incumbent: 0.8 x + 0.2 of the
// incumbent per column, then the slack of every model row (rhs minus the row at the point) and
// of every LP cut of the pool; out holds columns + rows + active cuts entries. The sweep
// separates there first when ZELV_PAR_CLOSECUTS asks for it (1 at the root, 2 everywhere) and
// the search has an incumbent.
void cutclosepoint(const mipsearch *search, const double *x, double *out);
// Separation at a tree node (never the root): a sweep at the node's LP point with the families
// that run in the tree; the chosen cuts become rows of the LP relaxation of every worker (all of
// them are valid over the global bounds). *moved the number of new LP rows; the node's LP is to
// be solved again when it is positive. Stops for good once the sweeps rarely give a cut, and
// adds nothing once the tree's cuts reach a share of the rows. Runs under the tree lock in the
// parallel tree, like every change of the pool. 0 or an error code.
int cuttreesep(mipnode *node, nodelpctx *ctx, int32_t *moved, workctr *work);

// Separator slots of the sweep (the accounting and the throttle read them by number).
enum : int32_t {
  SEPSLOT_GOMORY = 2,
  SEPSLOT_COVER = 3,
  SEPSLOT_IMPLIED = 4,
  SEPSLOT_PROJIMPLIED = 5,
  SEPSLOT_CLIQUE = 6,
  SEPSLOT_AGGR = 7,
  SEPSLOT_FLOWPATH = 9,
  SEPSLOT_GUBCOVER = 10,
  SEPSLOT_ZEROHALF = 12,
  SEPSLOT_NETWORK = 14,
  SEPSLOT_MODK = 15,
  SEPSLOT_IMPLGRAPH = 22,
  SEPSLOT_RLT = 23,
  SEPSLOT_BQP = 25,
  SEPSLOT_LIFTPROJECT = 28,
  SEPSLOT_PREPARE = 37,  // the sweep's shared work data
  SEPSLOT_DISAGGLP = 11,
  SEPSLOT_SUBMIPCAND = 33,
  SEPSLOT_SEPMIP = 34,
  SEPSLOT_SUBMIP2 = 36,
  SEPSLOT_PROBECONF = 11,  // books under the same cut-type code as the disaggregation LP
  SEPSLOT_SYMIMAGE = 19,
  SEPSLOT_WIDESPLIT = 29,
  SEPSLOT_KNAPSACK = 32,
  SEPSLOT_RELAXLIFT = 24,
  SEPSLOT_DUALIMPL = 31,
  SEPSLOT_WEAKSYMM = 27
};
// What the throttle reads of the search, taken once when a sweep starts: the search's total
// work and the nodes the main search has explored. Every throttle check of the sweep sees the
// same reading, and the node count is read as one atomic word, since the thread that drives the
// tree raises it while sweeps of other threads run.
struct sepreading {
  double total = 0.0;
  double nodes = 0.0;
};
sepreading sepreadingtake(const mipsearch *search, const workctr *work);
// The throttle: false when the separator of slot k, judged by the accounting block, costs too
// much to run in this sweep. A slot that rarely finds a cut (in fewer than 1% of its calls) is
// switched off once its work passes 1e7 units and its work over the whole search passes
// 1e7 + 0.1 f T, any other slot once its work passes 1e9 and 1e9 + 0.2 f T, with T the total
// work and f = max(0.01, 1e6 / (N^2 + 1e6)) falling with the explored nodes N, both from the
// sweep's reading. A slot never called runs.
bool septhrottle(const mipsearch *search, const sepstats *block, int32_t k, const sepreading &at);
// Which families a sweep runs, decided once when it starts from the effective levels (a
// family at level 2 or more runs everywhere, at level 1 in root passes: round < 100), the pass
// index, the search's shape and, with a block, the throttle of the families at their automatic
// setting. gmax is the number of root passes that run Gomory cuts (0 when throttled); mir,
// flowcover and mixing the levels handed to the aggregation separators (0 off), which run when
// any of them is on.
struct sepgates {
  bool cover = false, implied = false, projimplied = false, clique = false, gubcover = false;
  bool flowpath = false, network = false, zerohalf = false, modk = false, liftproject = false;
  bool implgraph = false, rlt = false, bqp = false, psd = false;
  int32_t mir = 0, flowcover = 0, mixing = 0, gmax = 0, lplevel = 0, bqplevel = 0, psdlevel = 0;
  int32_t strongcg = 0;  // the strong Chvatal-Gomory level of the aggregation separator
};
sepgates sepgatesfor(const mipsearch *search, const mipnode *node, int32_t round,
                     const sepstats *block, const sepreading &at);
// Runs one separator call in slot k of the block (null: unaccounted) under the slot's
// stopwatch (slot, run at work when both are given): its work, the call and, when *count grew,
// a hit are recorded.
template <class F>
int sepslotrun(sepstats *block, stopwatch *slot, int32_t k, int32_t *count, workctr *work,
               F &&call) {
  if (block == nullptr) return call();
  const double w0 = work != nullptr ? work->work : 0.0;
  const int32_t before = *count;
  if (work != nullptr && slot != nullptr) swresume(slot, &work->work);
  const int rc = call();
  if (work != nullptr && slot != nullptr) swstopat(slot, &work->work);
  block->work[k] += work != nullptr ? work->work - w0 : 0.0;
  block->calls[k] += 1.0;
  if (*count > before) block->hits[k] += 1.0;
  return rc;
}

// The combinatorial separators of the cut loop; each files its cuts and adds their number.
// Whether the search's RLT or BQP cut level is on, so that its root builds the product rows.
bool sepproductrowson(const mipsearch *search);

// Clique cuts at x: partial cliques from the rows and the clique table grown over their common
// conflicting literals, recorded in the table when their value exceeds 1.05, then every table
// clique x violates by more than 0.01 as a cut. rc (null: none) are the node LP's reduced costs,
// by which growth prefers its candidates. In the parallel tree the new cliques wait in the
// node's pending record pendP (null: they are not recorded) until the node is flushed.
struct nodepending;
int sepclique(mipsearch *search, const double *x, int32_t *count, workctr *work,
              const double *rc = nullptr, nodepending **pendP = nullptr);
// Conflicts of binary literals through the rows of a search, read from the rows' activity bounds
// over the global bounds: the working data of one separation call at point x (null when the
// search has no domain).
struct sepcliquework;
sepcliquework *sepcliqueworknew(const mipsearch *search, const double *x, workctr *work);
void sepcliqueworkfree(sepcliquework *w);
// Keeps lits[0] and, in order, every later literal of an unfixed binary that conflicts with all
// literals kept before it; the kept ones move to the front in order and their number is
// returned.
int32_t sepcliquekeep(sepcliquework *w, int32_t *lits, int32_t count);

// Implied-bound cuts: for each non-binary column and side, the implication whose bound is
// strongest at x, as "x_p >= V x_l + t" (or <=) when x violates it by more than 0.001,
// strengthened by the other implications on the same side whose literals form a clique with the
// first one.
int sepimplbound(mipsearch *search, const double *x, int32_t *count, workctr *work);
// Lifted cover cuts of the model's rows read as knapsacks over binaries (and with root set, of
// the LP's nearly tight cuts of other families); in a root pass (rootpass) the rows' variable
// bounds over binaries at x take part in the knapsacks. rc (null: none) are the node LP's reduced
// costs, by whose magnitude the lifting orders the items at one and at zero.
// prep (null: the separator makes its own at x) is the sweep's shared work data: the
// implications strongest at the sweep's LP point and, in root passes, the substitution records
// (null subst: none).
struct cutsubstrec;
struct sepprep {
  const int32_t *vblo = nullptr;
  const int32_t *vbup = nullptr;
  const cutsubstrec *subst = nullptr;
};
int sepcover(mipsearch *search, const double *x, int32_t *count, workctr *work, bool root = false,
             bool rootpass = false, const double *rc = nullptr, const sepprep *prep = nullptr);

// Projected implied-bound cuts of the binaries among the candidates (cand: ncand columns, the
// node LP's fractional integer columns; null: the binaries fractional at x), from the bounds
// their implications and cliques give in each branch.
int sepprojimplbound(mipsearch *search, const double *x, int32_t *count, workctr *work,
                     int32_t ncand = 0, const int32_t *cand = nullptr);
// The row sigma * (sum val x) <= sigma * rhs rewritten for binary b with the branch bounds L[s],
// U[s] (the bounds of every column where b = s): columns near their branch-s bound projected to
// it, the others kept, b lifted. 1 with the cut in cutind/cutval (*count entries) <= *cutrhs when
// the point violates it by more than 0.1 and by at least 0.001 (and 1e-6 per moving entry) of
// its largest moving coefficient (cutviolcheck over the search's bounds), else 0 with *count 0.
// cutind/cutval have room for len + 1 entries.
int cutprojectrow(const mipsearch *search, int32_t b, const double *x, const double *const L[2],
                  const double *const U[2], int32_t len, double rhs, double sigma,
                  const int32_t *ind, const double *val, int32_t *count, int32_t *cutind,
                  double *cutval, double *cutrhs);

// The GUB rows of a search (rows sum of binary literals <= 1, a literal being x or 1 - x for a
// coefficient of -1) with, per row, its class: 1 GUB row, 2 candidate whose other columns are
// binaries with other coefficients, 3 candidate with columns that are not binaries, 4 not used.
struct gubtable {
  bool built = false;
  int32_t count = 0;
  std::vector<int32_t> rowclass;
  std::vector<int32_t> gubstart;  // count + 1 starts into gubentry
  std::vector<int32_t> gubentry;  // member literals: c, or ~c when it enters as 1 - x
  std::vector<int32_t> colstart;  // n + 1 starts into colgub
  std::vector<int32_t> colgub;    // the GUB rows of each column, ascending
};
// Scratch of the GUB cover core: a dense row over columns and a counter per GUB row, both zero
// between calls.
struct gubscratch {
  std::vector<double> dense;
  std::vector<int32_t> counter;
};

// Lifted GUB cover cuts of the candidate rows of the table (null: built here over the global
// bounds; the sweep builds it once per sweep).
int sepgubcover(mipsearch *search, const double *x, int32_t *count, workctr *work,
                const gubtable *table = nullptr);
// Builds the table over the given bounds; built stays false when the model has no GUB row or
// no candidate row. 0.
int gubtablebuild(const mipsearch *search, const double *lb, const double *ub, gubtable *table);
void gubtablefree(gubtable *table);
// The lifted GUB cover cut of the binary row sum rowval x_rowcol <= rhs at x: 1 with the cut
// in outcol/outval <= *outrhs when its violation reaches minviol, else 0. *units grows by the
// work spent.
int gubcovercore(const gubtable &table, const std::vector<int32_t> &rowcol,
                 const std::vector<double> &rowval, double rhs, double minviol, double tol,
                 const double *x, gubscratch &scratch, std::vector<int32_t> *outcol,
                 std::vector<double> *outval, double *outrhs, double *units);

}  // namespace zelvon
