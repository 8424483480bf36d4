// Worker records and node processing. A worker owns a node-LP context, a propagation domain for
// the local bounds of the node it processes, the stack of nodes its dive may continue with and
// scratch space.
// nodeprocess builds a node's local bounds from the search's global bounds and the bound changes
// on its path, propagates them (recording what propagation derives in the node's header, so its
// children inherit it), solves the node LP, records pseudocost observations, fixes columns by
// reduced cost, and leaves the node with its status: leaf, to branch, infeasible, cut off, or
// interrupted.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/cuts/cutpool.h"
#include "mip/heuristics/submip/submipcache.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipguide.h"

namespace zelvon {

struct bin2state;
struct bndnodeconf;
struct brpctable;
struct mipnode;
struct mipsearch;
struct nodepending;
struct nodelpctx;
struct spxwork;
struct propdomain;
struct workctr;

// A node whose finish waits for the driver, with the flags its processing left for the finish.
struct nodedeferred {
  mipnode *node;
  int32_t flags;
};
// Flags of a deferred node: its LP is to be solved again (new rows, lazy constraints), its
// integral LP point failed the solution check, its pending record was flushed already, and it
// was processed in a round of the parallel tree (its flush comes after those of the nodes the
// round finished before it).
inline constexpr int32_t NODEDEFER_AGAIN = 1;
inline constexpr int32_t NODEDEFER_REJECTED = 2;
inline constexpr int32_t NODEDEFER_FLUSHED = 4;
inline constexpr int32_t NODEDEFER_ROUND = 8;
// A saved point of a worker's local domain at the bounds of one node: the node's number and
// depth, and the domain's point level.
struct nodesavepoint {
  double number;
  int32_t depth;
  int32_t level;
};
// A worker's root outcome when its node LP read none in the current round.
inline constexpr int32_t MIPW_NOROOTOUTCOME = -2;

struct mipworker {
  mipsearch *search;
  int32_t index;
  nodelpctx *ctx;
  propdomain *dom;      // local bounds of the node being processed
  uint64_t domversion;  // version of the global domain the local domain was loaded from
  mipnode *current;     // node being processed
  // The dive: the nodes that may continue it (the stack, not in the queue), the dive's number
  // (it steers the selection rule) and the depth at which it started.
  mipnode **stack;
  int32_t stackn;
  int32_t stackcap;
  int32_t diveno;
  int32_t divedepth;
  // The lists of the parallel tree's rounds. The buffer heap holds the nodes the driver dealt the
  // worker before the round and the nodes its dives gave up during it, in queue order (a dive of
  // the round starts from its top); the driver puts what is left back into the queue after the
  // round. The finished list holds the nodes the worker processed in the round, in that order,
  // with the flags of their processing: the driver finishes them after the round, in worker
  // order, so that what a node found for the whole search (solutions, cuts, global bounds, the
  // queue, the log) reaches the search in the same order at every run. bufpulls counts the dives
  // started from the buffer since the last return.
  mipnode **buf;
  int32_t bufn;
  int32_t bufcap;
  int32_t bufpulls;
  nodedeferred *fin;
  int32_t finn;
  int32_t fincap;
  double *chainlb;  // bounds after the path's changes, before propagation
  double *chainub;
  // The bounds of the parent of the node parentof (the path's changes above the node's own), as
  // the last bound build of that node found them; parentof NULL when none are held.
  double *parentlb;
  double *parentub;
  const mipnode *parentof;
  // The node whose bounds the local domain holds since its last bound build (held number and
  // search; search NULL none): every change made to the node since went to the domain as well.
  // A child of that node continues from there instead of walking the path from the root.
  // domcommitted: the domain's committed bounds are no longer the search's (a resync of the cut
  // rows committed a node's bounds), so the next walk copies the search's domain first.
  double heldnumber;
  const mipsearch *heldsearch;
  int32_t domcommitted;
  // Saved points of the local domain at the bounds of strict ancestors of the node it holds,
  // root side first (savepts[0 .. nsavepts)): a node whose ancestor has one undoes the domain to
  // it and applies the headers below, instead of walking the path from the root. They belong to
  // savesearch and hold while the domain's count of dropped points is still savegen.
  nodesavepoint *savepts;
  int32_t nsavepts;
  int32_t savecap;
  uint64_t savegen;
  const mipsearch *savesearch;
  mipnode **path;  // scratch for the header chain
  int32_t pathcap;
  workctr *work;
  double nodes;         // node processings the worker began (the next one's processing sequence)
  bndnodeconf *conf;    // trail and conflict rows of this worker (created on first use)
  double dualfixcalls;  // node dual reductions tried, and those that moved a bound
  double dualfixhits;
  // Propagation of the nodes' bounds before their first LP: the nodes propagated, and those it
  // proved infeasible.
  double tightcalls;
  double tightdead;
  // The work (ticks) of the worker's node processing, all its steps: what the steps that adapt
  // their effort to their share of the worker's work measure that share against.
  double nodework;
  double nodestart;  // the work reading when the node being processed started
  // Bound shaving: the work it spent (ticks), the sides that moved a bound and the columns
  // probed; its budget adapts to the share of successes.
  double shavework;
  double shavehits;
  double shaveprobes;
  // The pushed phase of reduced-cost fixing: the work it spent (ticks), its calls and the calls
  // that changed a bound; its share of the worker's work adapts to the share of successes.
  double pushwork;
  double pushtries;
  double pushhits;
  // Work spent on tableau-row scores of branching candidates (ticks).
  double gmiwork;
  // Leaves (nodes ended as integral, infeasible or cut off) and those among them whose fixed
  // columns are mostly binaries at 1.
  double leaves;
  double oneheavyleaves;
  // The LP loaded in the worker: a generation number that changes with its rows, the rows at
  // the last solve, and the simplex iterations of the worker's node LP solves.
  int32_t lpgen;
  int32_t lprows;
  double lpiters;
  // The search counters of node LP solves and strong branching the worker counts into during a
  // round of the parallel tree (mipctrs.h).
  mipworkerctrs ctrs;
  // The worker's copies of the three pseudocost tables of search pcof (branch.h BRPC_*) over the
  // rounds of its parallel tree (NULL when the rounds keep none): in the worker's thread during a
  // round brpcof gives them for pcof's tables. The driver merges them after each round.
  const mipsearch *pcof;
  brpctable *pc[3];
  // The separator accounting of the search's pool the worker's sweeps keep during a round of
  // the parallel tree (cutpool.h).
  sepworker sep;
  // Symmetry work of the worker's nodes during a round, added to the main search's after it
  // (symroundend).
  double symwork;
  // Numbers of the nodes the worker creates during a round of the parallel tree: the next one,
  // and the step between two of them (the round's worker count; 0 outside a round, where nodes
  // draw from the search's counter). Worker k of W draws start + k, start + k + W, ..., so the
  // numbers that break ties in the queue and the buffer heaps do not depend on timing.
  double nextnumber;
  double numberstep;
  // What the worker decided for the whole search during a round of the parallel tree, taken over
  // by the driver after the round in worker order: the stop its termination tests found
  // (MIP_RUNNING none; mipcheckstop), the restart level it asked for (0 none; mipflagrestart)
  // and the root outcome its node LP read at a root (MIPW_NOROOTOUTCOME none; miprootoutcome).
  int32_t stopstatus;
  int32_t restartlevel;
  int32_t rootoutcome;
  // The set-partitioning mark the worker took when it branched the root of the main search
  // during a round (-1 none): the worker's own selections read it for the rest of the round, and
  // the driver makes it the search's after the round (brroundtakeover).
  int32_t setpart;
  // The open nodes outside the worker when a round of the parallel tree started (the queue, the
  // node files, the nodes given up, a root being worked on and the other workers' lists): their
  // lowest bound, the queue's floor and their number. During the round the worker reads the
  // search's bound and open-node count as these plus its own lists, so that it never reads
  // lists another worker changes meanwhile. The others' nodes only give way to children with
  // bounds at least their own, so the bound stays a valid one for the whole round.
  double roundbd;
  double roundfloor;
  double roundcount;
  // The local list: nodes on their way to the queue, which the driver moves there (or releases,
  // once their bound reached the cutoff) when it flushes the list (nodelocalflush): after each
  // node of the sequential tree, after each round of the parallel one in worker order, and when
  // it feeds the queue. In a round it holds the children the worker hands on while its node
  // budget is 1 and the nodes it lets go at the cutoff: they share ancestors with the nodes of
  // other workers, so only the driver may queue or release them.
  mipnode **local;
  int32_t localn;
  int32_t localcap;
  // The node budget of the worker's current round of the parallel tree (set by the driver before
  // the round; read only in the round).
  double roundnodes;
  // Solutions the worker submitted during a round while it processed no node (NULL before the
  // first): they wait here for the driver's flush after the round, as a node's wait in its
  // pending record.
  nodepending *pend;
  // The smallest and largest value of each column over the worker's optimal node LPs (1e100 and
  // -1e100 before the first): how far a column's LP value travels across the tree.
  double *seenlo;
  double *seenhi;
  // The worker's envelope violation record of the bilinear rows the search reads as equalities
  // (one entry per bilinear row, NULL until a node LP of the parallel tree fills it): merged into
  // the search's record by maximum after each round.
  double *envviol;
  // Whether the node being processed holds the sub-orbits of its bounds as its symmetry
  // handling found them (the node's column orbit array).
  int32_t symlabelok;
  // Whether symmetry handling at the node being processed is worth extra work (symnodeactive,
  // cleared when it found nothing usable): node probing runs more readily then.
  int32_t symactive;
  // The worker's node LP solves and their work (ticks): their mean is the reference work the
  // preemption limit of a node LP in the parallel tree is measured against.
  double lpsolvecount;
  double lpsolvework;
  double preempted;  // node LPs stopped by that limit
  // Rows left out of the worker's LP (ZELV_PAR_DYNAMICROWS): the number and depth of the node
  // whose subtree they cannot bind in (-1 when the LP holds every row).
  double rowrednode;
  int32_t rowreddepth;
  // The cutoff of a checked point the worker buffered at the node it processes in the parallel
  // tree (node number cutoffnode; none while cutoffset is 0): the node's later heuristics look
  // only for better points. It never prunes a node (nodeworkercutoff).
  int32_t cutoffset;
  double cutoffnode;
  double cutoffbase;
  // In a scenario model, per scenario the cutoff of the best checked point of that scenario the
  // worker buffered at node cutoffnode (1e100 for none; nscencutoffs entries, NULL before the
  // first such point).
  double *scencutoffs;
  int32_t nscencutoffs;
  // The worker's guide-point slot, which it reads and writes in the rounds of the parallel tree
  // (mipguide.h).
  mipguide guide;
  // The cutoff of the best point the worker buffered in the current round of the parallel tree
  // that the flush is sure to accept (1e100 none; outside scenario models and pool search): the
  // worker prunes its own nodes by it for the rest of the round, as the search will once the
  // driver flushed the point.
  double roundcutoff;
  // The sub-solves the worker's heuristics parked at their soft work limit (freed with the
  // worker and at restarts), and the worker's heuristic work allowance that limit is measured
  // against: the worker's work share of the current round of the parallel tree (1e100 until
  // the first round: no sub-solve is parked then).
  submipcache cache;
  double heurallow;
  // The incumbent objective the two-exchange search last ran on (1e101 before the first run): it
  // runs once per incumbent.
  double cardlastobj;
  // The infeasibility-improvement heuristic's point (one value per search column, NULL when
  // none; freed with the worker and at restarts), its violation (1e100 none) and the share of
  // its columns that the next call fixes.
  double *infpoint;
  double infviol;
  double inffrac;
  // The NLP heuristic's depth factor (1.1 at creation): below the root it runs at a node only
  // deeper than the node's NLP depth mark times this factor; it grows by 1.2 (to at most 1e6)
  // after a nonlinear sub-solve that ended on a limit and after a trial that reached no sub-solve.
  double nldepthfactor;
  // The worker's set-partitioning search, kept across calls while the search is the same (NULL
  // none; freed with the worker and at restarts).
  bin2state *bin2;
};

int nodeworkernew(mipsearch *search, int32_t index, mipworker **out, workctr *work);
void nodeworkerfree(ZLVenv *env, mipworker **workerP);
// Puts every node the worker holds back into the queue through its local list: the buffer heap
// from its last entry to its first, then the stack from the top down (nodelocalflush: those at
// or above the cutoff are released). 0 or an error code (the nodes not yet moved stay).
int nodeworkerflush(mipworker *worker);
// The lowest bound and the number of the nodes the worker holds (its stack, its buffer heap, the
// nodes of its local list below the cutoff and the node it processes; the bound also over the
// nodes waiting for their finish that may come back): open nodes outside the queue.
double nodeworkerheldbd(const mipworker *worker);
// The same split in two: the lowest bound of the held nodes other than those changed in place
// (returned), and in *parked the lowest bound of those (status NODE_CHANGED, on their way to the
// parked heap); nodeworkerheldbd is the smaller of the two.
double nodeworkerbd(const mipworker *worker, double *parked);
int32_t nodeworkerheldcount(const mipworker *worker);

// Builds the node's local bounds in the worker's domain: the global bounds, the changes of every
// header from the root down, then node tightening (bndnodetighten), whose progress position
// over the node's change list is *progress (NULL: a first call). *infeasible 1 when the node
// was proved infeasible. 0 or an error code.
int nodebuildbds(mipworker *worker, mipnode *node, int *infeasible, workctr *work,
                 int32_t *progress = nullptr);
// Takes the node's LP point into the worker's LP-value ranges: each column's smallest value falls
// and its largest rises to it (the ranges of the whole search meet at the parallel rounds).
void nodelprange(const mipnode *node, mipworker *worker, workctr *work);
// Raises the envelope violation record of the bilinear rows the search reads as equalities by
// their violation at the node's LP point over the worker's node bounds: the worker's own record
// in a round of the parallel tree, else the search's. 0 or 10001.
int nodeqscan(const mipnode *node, mipworker *worker, workctr *work);
// Decides on the node's final LP value whether cuts are separated at it: its separation flag
// (set when the node was taken from a queue to start a dive) stays set only for a node to be
// branched below the root while the cut pool has room, and only when the LP bound moved little
// from the parent's: by at most a tenth of the parent's gap to the worker's cutoff, or (without a
// cutoff) by at most 1e-6 + 1e-6 |parent's value|. Otherwise the flag is cleared.
void nodesepflag(mipnode *node, const mipworker *worker);
// Tightens the node's own bound arrays (nodesetlocalbds) by the search's current bounds: each
// lower bound rises to the current one and each upper bound falls to it, over the columns and
// the row slacks the arrays hold. *count (may be NULL) the bounds that moved. Nothing for a
// node without such arrays.
void nodetightenbds(mipnode *node, int32_t *count, workctr *work);
// Processes one node; its status tells the outcome. 0 or an error code.
int nodeprocess(mipnode *node, mipworker *worker, workctr *work);
// Drops the bound changes of the node's header from entry first on (fixings at 0 and 1 stay)
// that neither bind at the node's LP point nor cut the reference range (noderefbounds with
// worker w, which may be NULL) down to the share ZELV_PAR_LOCALBDTHR of it; the header's trimmed
// flag is set when one was dropped. Columns of the adaptive-constraint map keep theirs. Nothing
// at the search's root or without an LP point. 0 or 10001.
int nodetrimbdchgs(mipnode *node, int32_t first, workctr *work, const mipworker *w = nullptr);
// Whether pushing the activity of the row (len entries ind, val over columns of types vtype in
// the bounds lb, ub) up to target costs more than gap by the reduced costs rc: columns whose
// activity-raising bound costs nothing sit there, the others start at their cheap bound and the
// five cheapest per unit of activity move (the last without limit). A row of integer columns
// with integral coefficients must pass the target by a whole unit beyond its fixed part. 1 when
// reaching the target costs more than gap; 0 otherwise, also when an unfixed coefficient is at
// most 1e-6 in magnitude or a cheap bound is infinite.
int noderowreach(int32_t len, const int32_t *ind, const double *val, const char *vtype,
                 const double *lb, const double *ub, double target, double gap, const double *rc,
                 workctr *work);
// Row reduction at a node to be branched (ZELV_PAR_DYNAMICROWS): the basic model rows that the
// node's local bounds make redundant or that the cutoff gap cannot pay to reach
// (noderowreach, with DualReductions), and the slack basic cuts of the pool's active list that
// are neither exact nor kept, leave the worker's LP for the node's subtree; the LP is solved
// again. 0 or an error code.
int nodedynrows(mipnode *node, mipworker *worker, workctr *work);
// 1 when rows may leave the LP of a node solved warm by the given method: the LP has no
// quadratic objective or constraints and the method is the primal or the dual simplex (below 2).
int nodedynrowsallowed(const ZLVmodel *lp, int32_t warmmethod);
// The work reading at which a node LP of the parallel tree is preempted: with factor f
// (ZELV_PAR_PREEMPTNODELP, 0 read as 1.1), offset ofs (ZELV_PAR_PREEMPTNODELPOFS), the reference
// node-LP work ref, the work t the node has used so far and the current reading now, the LP may
// run to max(f ref - t + ofs, ofs) + now, capped by cap (the search's soft work limit); 1e100 (no
// limit) when f is 1e100 or more or the value reaches hardlimit (the LP's work limit).
double nodepreemptlimit(double f, double ofs, double ref, double t, double now, double cap,
                        double hardlimit);
// 1 when the node's status asks for branching.
int nodemustbranch(const mipnode *node);
// The objective value that the row duals of the node's optimal LP prove over the bounds lb/ub
// it was solved with: the LP's value lowered to the bound of its duals (an optimal value may lie
// above the relaxation's optimum by what the duals' tolerances allow). -1e100 when the LP holds
// no duals. Reduced-cost fixing measures its gap from this value; given the LP (may be null),
// the rows that follow the bounds are read as it holds them, so that the value belongs to the
// same rows as its reduced costs.
double nodelpprovenval(const mipnode *node, const double *lb, const double *ub, workctr *work,
                       ZLVmodel *lp = nullptr);
// Reduced-cost fixing at a node whose LP is solved to optimality, under the search's cutoff: the
// columns whose move off a bound the reduced costs, the simplex's one-unit objective bounds, the
// implications or the pushed reduced costs price above the gap get their range cut down,
// recorded in the node's header and made in the worker's domain. 0 or an error code.
int noderedcostfix(mipnode *node, mipworker *worker, workctr *work);
// Counts a node that ended as a leaf: the worker's leaf count grows by 1, and its one-heavy leaf
// count when the binaries fixed at 1 in the node's bounds outnumber both the fixed non-binaries
// (by half as many again) and the binaries fixed at 0 (by half as many again plus one).
void nodefixstat(mipworker *worker, int32_t n, const char *vtype, const double *lb,
                 const double *ub, workctr *work);
// The node LP's simplex work area when it holds the one-unit objective values of the solve just
// made over the search's n columns (rcfixa: the objective bound of moving a column one unit up
// from its work-area lower bound, rcfixb down from its upper bound, the best seen during the
// solve), over the model data's own arrays and scaling; else null.
const spxwork *nodelpthresholds(const nodelpctx *ctx, int32_t n);
// A column's bound as the model states it, from the work area's scaled value.
double nodelpunscaled(const spxwork *work, int32_t j, double value);
// Carries the integer columns that the simplex fixed against the cutoff while it solved the
// node's LP (equal bounds in its work area, apart in the worker's domain, at one of them) into
// the node's bound changes and the worker's domain; at the search's root also into the global
// bounds. Clears the work area's count of such fixings. 0 or an error code.
int nodelpfixings(mipnode *node, mipworker *worker, workctr *work);
// The bound that a per-unit cost of moving a column off its bound leaves within gap: a column at
// its reference lower bound reflo at the LP point x (within tol) with cost > tol stays at or below
// floor(reflo + gap / (cost - 1e-6) + inttol), likewise at refup with a negative cost; the 1e-6
// covers the difference between the LP's reduced costs and those its duals give. True, with the
// sense ('<' or '>') and value, when that bound cuts the current range [curlo, curup]; a column
// without a bound on that side gets one only below 1e6 in magnitude. For a continuous column
// (integral false) the bound is reflo + gap / (cost - 1e-6) (refup + gap / (cost + 1e-6))
// unrounded, and it must cut the range by more than 1e-6 (relative beyond magnitude 1).
bool rcreach(double x, double reflo, double refup, double curlo, double curup, double cost,
             double gap, double tol, double inttol, char *sense, double *value,
             bool integral = true);
// Global fixing from the LP point x (search columns) and row duals pi (reduced costs c - A' pi,
// so pi <= 0 on a '<' row) of a node: a group of columns joined through the model's rows that no
// fractional, out-of-range or SOS-active column reaches and no row with a wrong-signed dual or
// a violation touches, whose values are optimal for the group's rows over the global bounds
// (each of its columns dual feasible there; a row it shares with the rest is one its columns
// only loosen at their bound), is fixed at those values, once the point with them still holds.
// Many fixed columns ask for a restart. Nothing with DualReductions 0, a symmetry record, a
// quadratic objective or scenarios. 0 or an error code.
int mipnodelptighten(mipnode *node, const double *x, const double *pi, workctr *work);
// The same at a step of the root loop, whose LP point may leave candidates elsewhere: the
// fixings are kept only when they ask for a restart, or when more than min(0.01 n, 100) of them
// lie in groups with a row shared with the rest of the problem and those are more than 70
// percent of them.
int mipnodelptightenroot(mipnode *node, const double *x, const double *pi, workctr *work);
// Whether a bound found from reduced costs is worth keeping at a node: always for a column in
// the adaptive-constraint map and for a bound at or beyond the LP value x, else when the range
// it leaves from the reference bounds (reflb, refub) is at most the share thr of theirs.
bool nodercboundok(bool adaptive, const double *reflb, const double *refub, double x, int32_t j,
                   double value, char sense, double thr);
// The reference bounds of a node: its parent's local bounds when the parent keeps them, else the
// search's current bounds.
void noderefbounds(const mipnode *node, const double **reflb, const double **refub);
// The same, read by the worker w processing the node: without local bounds of the parent, the
// parent's bounds that w's last bound build of the node took from the path (every change the
// parent and its ancestors recorded), so that a new bound of the node counts by how far it
// narrows its parent's range, not the search's.
void noderefbounds(const mipnode *node, const mipworker *w, const double **reflb,
                   const double **refub);
// Test hook: fn may change the node LP value that reduced-cost fixing at a node and at the root
// is given (before the bound of the duals lowers it). NULL removes it. Not for use while a
// parallel search runs.
using noderclpobserver = void (*)(const mipnode *node, double *lpval, void *data);
void nodesetrclpobserver(noderclpobserver fn, void *data);
// Test hook: fn sees the node after each pass of its LP loop that is followed by the node's
// steps (the LP optimal, to be branched) and may ask for another solve: 1 as a step that cut off
// the LP point and leaves the pass quiet does, 2 as reduced-cost fixing that cut it off does; 0
// asks nothing. NULL removes it. Not for use while a parallel search runs.
using nodepassobserver = int (*)(const mipnode *node, int32_t pass, void *data);
void nodesetpassobserver(nodepassobserver fn, void *data);

}  // namespace zelvon
