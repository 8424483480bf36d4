// Bound tightening on a private pair of bound arrays with a trail of the changes and their
// reasons, conflict analysis on that trail, and the store of the conflict rows it derives.
//
// The propagation engine (`bndimplwalk`, `bndrowprop`, `bndimplpass`) works on plain arrays
// (one lower and one upper bound per column) without undo. Every change that has a reason (a
// model row side, an implication, a clique or a stored conflict row) is recorded on the trail of
// a `bndwork` record. When a pass proves its bounds infeasible, the conflict analysis walks the
// trail backwards and replaces the contribution of each propagated bound by a multiple of its
// reason (or a mixed-integer rounding of it) until at most one propagated bound remains; the
// result is a linear inequality valid for the whole problem (within the search's global bounds)
// that the bounds of the propagation violate. Such rows go into a `confstore` and are propagated
// at later nodes.
//
// Reason codes: e < 0 no reason; e < m model row e (direction +1 its '<' form, -1 the reversed
// side of an equality); m <= e < m + I implication entry e - m of the search's implication list;
// m + I <= e < m + I + K clique e - m - I; larger values stored conflict row e - m - I - K.
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"

namespace zelvon {

struct idxheap;
struct mipsearch;
struct mipnode;
struct mipworker;
struct nodelpctx;
struct nodepending;
struct propdomain;
struct workctr;

// Most rows a conflict store keeps; beyond it the rows of lowest score give way.
inline constexpr int32_t CONFSTORECAP = 4000;

// The rows the conflict analysis derived, in "sum a_j x_j <= rhs" form, with their columns.
struct confstore {
  const mipsearch *search = nullptr;
  int32_t n = 0;
  std::vector<int64_t> beg{0};  // count + 1 starts
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<double> rhs;
  std::vector<int32_t> cls;     // class of the row (1 + highest class of what it combines)
  std::vector<double> score;    // activity score: raised when the row propagates something
  // Creation stamp of each row: the value of made when it was added (rows added later carry
  // larger stamps, and thinning keeps each row's stamp).
  std::vector<int64_t> stamp;
  int64_t made = 0;
  double incr = 1.0;
  // Column-wise view: per column its rows and coefficients. Rows added later are appended to
  // it; dropping rows renumbers them and clears colsok.
  struct colent {
    int32_t row;
    double val;
  };
  bool colsok = false;
  std::vector<std::vector<colent>> bycol;
  // Conflict rows of a single column "unitval x_unitcol <= unitrhs": bounds for the global
  // domain, kept here until the search applies them (bndnodeconfglobal).
  std::vector<int32_t> unitcol;
  std::vector<double> unitval;
  std::vector<double> unitrhs;
  int64_t added = 0;     // rows kept so far
  int64_t globalseen = 0;  // rows kept before the last bndnodeconfglobal
  // Since the current use of the store began (confstoreuse): stored rows propagated, those that
  // moved a bound or proved infeasibility, and the work their propagation took (ticks).
  int64_t propagated = 0;
  int64_t useful = 0;
  double propwork = 0.0;
  int32_t count() const { return static_cast<int32_t>(rhs.size()); }
};

// Index set with LIFO removal over [0, size): each index present at most once.
struct bndset {
  std::vector<int32_t> items;
  std::vector<char> in;
  void resize(int32_t size) { in.assign(static_cast<size_t>(size), 0); items.clear(); }
  void add(int32_t i) {
    if (i < 0 || i >= static_cast<int32_t>(in.size()) || in[i] != 0) return;
    in[i] = 1;
    items.push_back(i);
  }
  int32_t take() {
    const int32_t i = items.back();
    items.pop_back();
    in[i] = 0;
    return i;
  }
  bool empty() const { return items.empty(); }
  void clear() {
    for (int32_t i : items) in[i] = 0;
    items.clear();
  }
};

struct bndwork {
  const mipsearch *search = nullptr;
  int32_t n = 0;
  int32_t m = 0;
  // Trail: per bound index (j upper bound of column j, n + j its lower bound) the newest position
  // that changed it (-1 none); per position the previous position of the same bound, the reason
  // code (complemented for direction -1), the value before the change and the bound index.
  std::vector<int32_t> head;
  std::vector<int32_t> prev;
  std::vector<int32_t> reason;
  std::vector<double> old;
  std::vector<int32_t> bidx;
  int32_t len = 0;
  int32_t confreason = -1;  // reason of the change that proved infeasibility
  double confdir = 0.0;
  // Queued constraints: row sides ([0, m) '<' forms, m + i the reversed side of equality i),
  // SOS constraints (2m + k for set k), function rows (2m + nsos + k for row k) and stored
  // conflict rows.
  bndset rows;
  bndset confrows;
  // The SOS constraints of each column: sosof[sosbeg[j] .. sosbeg[j + 1]) (empty without SOS).
  std::vector<int32_t> sosbeg;
  std::vector<int32_t> sosof;
  // The function rows in which each column is the result or the argument:
  // frof[frbeg[j] .. frbeg[j + 1]) (empty without function rows).
  std::vector<int32_t> frbeg;
  std::vector<int32_t> frof;
  // Conflict workspace: dense coefficients (1e-100 marks a cancelled one), touched columns,
  // right-hand side and class; the heap of relevant bound indices keyed by their newest trail
  // position; snapshot bounds rolled back along the trail; the undo record of one resolution.
  std::vector<double> coef;
  std::vector<int32_t> touched;
  double crhs = 0.0;
  int32_t ccls = 0;
  idxheap *heap = nullptr;
  std::vector<double> slb;
  std::vector<double> sub;
  std::vector<double> savecoef;
  std::vector<int32_t> savelist;
  bool recording = false;
  double saverhs = 0.0;
  int32_t savecls = 0;
  // Scratch rows.
  std::vector<int32_t> rind;
  std::vector<double> rval;
  std::vector<int32_t> mind;
  std::vector<double> mval;
  std::vector<char> mkind;
  // Statistics.
  int64_t conflicts = 0;  // analyses that produced a row
  int64_t analyses = 0;
};

// The search's rows in the order propagation scans them: per row the entries of non-binary
// columns first, by decreasing width of the column in the search's model times the coefficient's
// magnitude (unbounded ones first), then the binaries by decreasing magnitude. A row side whose
// slack covers an entry's whole range covers every later entry of the same part, so the scan
// stops there. Same row starts as the search's rows; gen[i] counts row i's non-binary entries.
struct bndrowview {
  int32_t m = 0;
  int64_t nnz = 0;
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<int32_t> gen;
};
// The view of the search, built on first use (one view per search, kept until the search is
// freed). NULL when it cannot be built (out of memory).
const bndrowview *bndrowviewget(const mipsearch *search, workctr *work);
void bndrowviewfree(mipsearch *search);

// Creates the record for the search (its columns and rows) or resets it: an empty trail,
// no conflict reason, empty queues. 0 or 10001.
int bndworkget(ZLVenv *env, bndwork **slot, const mipsearch *search, workctr *work);
void bndworkfree(ZLVenv *env, bndwork **slot);

// One propagation on a private bound pair. trail may be null (nothing recorded), store may be
// null (no conflict rows).
struct bndctx {
  const mipsearch *search;
  bndwork *trail;       // required: holds the queues; records changes when record is set
  bool record;          // record changes with a reason on the trail
  confstore *store;     // rows propagated and reasons of code m + I + K + k; may be null
  double *lb;
  double *ub;
  workctr *work;
  int infeasible;
  // Optional change tracker: the columns changed so far, each listed once (mark set).
  std::vector<int32_t> *changed = nullptr;
  char *mark = nullptr;
  // Optional skip counts, two per row (its '<' side, then its reversed side): the leading
  // binaries of the row's ordered view that propagation of the side has fixed already. Valid
  // while the bounds only tighten; the owner zeroes them before such a sequence of passes.
  int32_t *skip = nullptr;
  // Optional slack bounds of the rows (m each, as a propagation domain keeps them after its
  // columns: row i's activity minus its right-hand side lies in [-slackhi[i], -slacklo[i]]).
  // A positive lower slack tightens the row's side, a finite upper slack gives the row a
  // reversed side; bounds they give carry no reason (the rows' own forms do not imply them).
  const double *slacklo = nullptr;
  const double *slackhi = nullptr;
};

// Applies one bound change (sense '<' lowers the upper bound, '>' raises the lower bound) to
// column j with the given reason and direction, queues what it may trigger and follows binary
// consequences (cliques, implications) at once. Mode 0 applies and records only; mode 1 queues
// and follows; mode 2 applies even when the bound does not improve. 0 or 10001; infeasibility
// in ctx.infeasible.
int bndimplwalk(bndctx &ctx, int32_t j, char sense, double value, double dir, int32_t reason,
                int mode, int depth);
// Propagates one row side "sum d*val*x <= d*rhs" through walks with the given reason code.
// With gen >= 0 the entries are in the order of bndrowview (gen non-binary entries first) and
// the scan of each part stops where the slack covers an entry's whole range; with gen < 0 every
// entry is examined. With a skip slot (ordered rows only) the scan of the binaries starts after
// the *skip leading ones and leaves there the count it has handled.
int bndrowprop(bndctx &ctx, int32_t len, const int32_t *ind, const double *val, double rhs,
               double d, int32_t reason, bool *changed, int32_t gen = -1, int32_t *skip = nullptr);
// One SOS constraint k: the members whose bounds exclude 0 are forced non-zero; with two of
// them in a set of type 1, or two more than one position apart in a set of type 2, the bounds
// are infeasible; otherwise every member outside the allowed window (the forced member of type
// 1; the two forced neighbours, or the forced member and both its neighbours, of type 2) is
// fixed at 0. 0 or 10001.
int bndsosprop(bndctx &ctx, int32_t k);
// Function row k of the search's problem: its result and argument columns tightened against
// each other through the function.
int bndfuncprop(bndctx &ctx, int32_t k);
// Empties the queues within a work budget; on infeasibility with a recorded reason, runs the
// conflict analysis and offers the result to the store (*added 1 when it was kept). 0 or 10001.
int bndimplpass(bndctx &ctx, int *added);

// The reason of a code in "sum coef x <= rhs" form (direction applied) into cols/vals; false
// when the code has no linear form.
bool bndreasonform(const bndctx &ctx, int32_t code, double dir, std::vector<int32_t> &cols,
                   std::vector<double> &vals, double *rhs, int32_t *cls);
// Conflict analysis of an infeasible pass (ctx.trail->confreason >= 0). On success the conflict
// row is left in the trail's workspace (coef over touched, crhs, ccls) and 1 is returned.
int bndconfanalyze(bndctx &ctx, workctr *work);
// Adds x to the conflict coefficient of column j with its bookkeeping.
void bndconfaddterm(bndwork *t, int32_t j, double x);

// Row cleanup for "sum val x <= rhs": scales by 1/max(1, norm) (bndcutnorm) or by factor
// (bndcutscale), then moves coefficients below threshold in magnitude into rhs at the bound
// that keeps the row valid (lower for positive, upper for negative coefficients). A needed
// infinite bound empties the row (*count 0, rhs 0).
void bndcutnorm(int32_t *ind, double *val, int32_t *count, double *rhs, const double *lb,
                const double *ub, double threshold, workctr *work);
void bndcutscale(int32_t *ind, double *val, int32_t *count, double *rhs, const double *lb,
                 const double *ub, double factor, double threshold, workctr *work);

// Offers the conflict row of the trail's workspace to the store: cleaned with bndcutnorm
// (threshold 1e-4) over the search's bounds, dropped when fewer than 2 terms remain (a row of
// one term is kept apart as a bound for the global domain). *kept 1 when stored. 0 or 10001.
int confstoreadd(confstore *store, const bndwork *trail, const double *glb, const double *gub,
                 int *kept);
// Drops the lower-scored half of the rows (the rows from position count / 2 on in the order of
// decreasing score); the others keep their order.
void confstorethin(confstore *store, workctr *work);
// Appends the row sum val x <= rhs of the given class with the current increment as its score.
// 0 or 10001.
int confstoreaddrow(confstore *store, int32_t count, const int32_t *ind, const double *val,
                    double rhs, int32_t cls);
void confstorefree(ZLVenv *env, confstore **slot);
// Rebuilds the column-wise view when rows changed.
void confstorecols(confstore *store);
// A node step begins to use the store: its counters and the work of stored-row propagation start
// from zero. With age set the score increment grows by 2%, so that rows useful at later nodes
// weigh more than those useful long ago; an increment that would pass 1e20 divides every score
// by itself and starts again at 1 (one work unit per row), and one that would not exceed 1 is 1.
void confstoreuse(confstore *store, bool age, workctr *work);
// Stored row k moved a bound or proved infeasibility: it counts as useful and its score rises by
// the increment times 10 / (its length + 10), so short rows gain more.
void confstorecredit(confstore *store, int32_t k);

// The worker's record of the conflict machinery: the trail, the store of conflict rows (whose
// propagation at later nodes prunes those with the same conflict), and the statistics of the
// node steps that use them.
struct bndnodeconf {
  bndwork *trail = nullptr;
  confstore *store = nullptr;
  // Probing statistics: calls, calls that cut off the LP point or the node, probing work.
  double probecalls = 0;
  double probehits = 0;
  double probework = 0;
  // What the stored rows did in the worker's node steps (the store's counters at the end of each
  // use): rows propagated, useful ones and the work of their propagation, for the propagation of
  // node bounds and for node probing; and that work over both steps.
  double tightprops = 0;
  double tightuseful = 0;
  double tightwork = 0;
  double probeprops = 0;
  double probeuseful = 0;
  double probeconfwork = 0;
  double confwork = 0;
  // Node tightening (bndnodetighten): its bound pair, its skip counts of the row sides, which
  // persist from a node to the children the worker continues with, and the number of the node
  // they were last used for (-1 none); the node it last tightened and the store's creation
  // stamp at the end of that call (the rows it propagated).
  std::vector<double> tlb;
  std::vector<double> tub;
  std::vector<int32_t> tightskip;
  const mipsearch *tightsearch = nullptr;
  double skipnode = -1.0;
  double tightnode = -1.0;
  int64_t tightmade = 0;
  double cutwork = 0.0;  // work of its propagation of cut rows (ticks)
};
// The worker's record (created on first use) with a store of rows for the search: a store that
// belongs to another search, or to other columns, is replaced by an empty one. 0 or 10001.
int bndnodeconfstore(bndnodeconf **slot, const mipsearch *search, confstore **store);
// The node steps that use the worker's store: step 0 the propagation of a node's bounds, step 1
// node probing. bndnodeconfbegin starts a use when the store belongs to the search (confstoreuse;
// the increment ages at step 0 only); bndnodeconfdone adds the store's counters and work to the
// step's statistics and the work to the worker's total. Both do nothing without such a store.
void bndnodeconfbegin(bndnodeconf *conf, const mipsearch *search, int step, workctr *work);
void bndnodeconfdone(bndnodeconf *conf, const mipsearch *search, int step);
// Propagates the conflict rows found since the last call (the single-column ones and the rows
// stored) over the search's global bounds and tightens the global domain with what they give:
// integer columns only, rounded; a row violated over the global bounds is left to the tree.
// *changed the number of global bounds tightened. pendP (may be NULL) is the pending record of
// the node being processed: while the search runs nodes in parallel the changes wait there for
// the node's flush. 0 or an error code.
int bndnodeconfglobal(bndnodeconf *conf, mipsearch *search, int32_t *changed, workctr *work,
                      nodepending **pendP = nullptr);
void bndnodeconffree(ZLVenv *env, bndnodeconf **slot);

// Node bound tightening before a node's LP. The bounds of the worker's domain (the node's local
// bounds) meet the search's current bounds in a private pair; the node's own changes (from the
// progress position *pchg on; -1 at the first call for the node) are walked,
// everything they touch propagates with the trail (so an infeasibility leaves a conflict row)
// over the model rows, cliques, implications and the worker's stored conflict rows, and every
// bound that improved by more than IntFeasTol becomes a bound change of the node. At the first
// call the whole node is walked unless its parent keeps local bounds (then only its own list),
// and the conflict rows stored since the parent's tightening are queued (all of them when the
// worker did not tighten the parent). The row sides' skip counts carry over to the children the
// worker continues with. The progress position becomes the length of the node's change list; an
// infeasible node gets status 4. 0 or an error code.
int bndnodetighten(mipnode *node, mipworker *worker, nodelpctx *ctx, int32_t *pchg,
                   workctr *work);

// Node probing: for each candidate integer column (the node LP's fractional columns, or with
// all set every integer column) the down branch x <= floor(x*) and the up branch x >= floor(x*) + 1
// are propagated on private copies of the node's bounds; a bound that holds in every feasible
// branch becomes a bound change of the node, and a node whose candidate has no feasible branch is
// infeasible. *status 0 nothing special, 1 the LP point was cut off, 2 the node is infeasible;
// *changes the bound changes made. 0 or an error code.
// The probing itself on the bounds lb/ub at the point x: the bounds found (in order, each
// valid once the earlier ones hold) and the status as above.
struct probebd {
  int32_t col;
  char sense;
  double value;
};
// With node given, the limits are polled after every probed candidate (bndlimitpoll) and a
// reported limit ends the probing with what was found so far.
int bndprobebounds(ZLVenv *env, const mipsearch *search, bndwork **trail, confstore *store,
                   const double *lb, const double *ub, const double *x, const int32_t *cand,
                   int32_t ncand, int *status, std::vector<probebd> &found, workctr *work,
                   const mipnode *node = nullptr);
// The small limit test between probes: with a node, the user callback gets a polling point
// first (not while the tree runs in parallel: callbacks are reached from the calling thread
// only). 1 when a limit or an interrupt is reported, else 0.
int bndlimitpoll(const mipsearch *search, const mipnode *node, workctr *work);
int bndnodeprobe(mipnode *node, mipworker *worker, bool all, int *status, int32_t *changes,
                 workctr *work);
// Orbit probing at a node after its LP, over the node LP's fractional columns and the node's
// sub-orbits (its label array). With a candidate (a binary of the node in a sub-orbit of two or
// more) the node's symmetry handling runs again on the node's bounds as probing left them: its
// changes become the node's, and *slot its count (-1: symmetry is of no use at the node; the
// labels go and nothing is probed). Then, for each candidate in turn whose sub-orbit was not
// probed yet, every member is fixed on a private copy of the node's bounds at the value orbital
// fixing moves it to (0, or 1 when nodes raise lower bounds), following cliques and
// implications, and with a slot above 1 the rows propagate as well. When that is infeasible some
// member takes the other value at every point wanted at the node, and a permutation of the
// sub-orbit maps it onto the candidate: the candidate takes the other value in the node, and
// probing ends. *status as for bndnodeprobe; *changes the node's changes made. 0 or an error
// code.
int bndorbitprobe(mipnode *node, mipworker *worker, int32_t *slot, int *status, int32_t *changes,
                  workctr *work);
// Whether to probe a node from the worker's probing record against its total work: -1 no,
// 0 the fractional columns, 1 every integer column. Probing pays while it cuts off LP points
// or nodes often compared to the share of the work it takes; the fractional columns are also
// probed while the propagation of node bounds proves nodes infeasible more often than that
// share (tightrate: the share of nodes it proved infeasible) or while symmetry handling is
// active at the node.
int bndprobeselect(const mipworker *worker, double totalwork, double tightrate = 0.0,
                   bool symactive = false);
// Records a probing call's outcome and work.
void bndprobecount(mipworker *worker, int status, double work);

}  // namespace zelvon
