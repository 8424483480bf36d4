// Branching: pseudocost tables with their observations, candidate selection (pseudocost scores
// with reliability, strong branching on the candidates whose pseudocosts are not yet reliable,
// most-fractional as the fallback rule) and the dichotomy children of a variable.
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"
#include "runtime/memory.h"

namespace zelvon {

struct mipnode;
struct mipnodedata;
struct mipprob;
struct mipsearch;
struct mipworker;
struct nodelpctx;
struct workctr;

// A pseudocost table: per column and per row slack (entries ncols .. n-1) and direction (0 down,
// 1 up) the number of observations and the sum of the observed objective gains per unit of
// bound change; while a count is 0 its sum may hold an inherited prior. Per column a cache of
// the last strong-branch result (absent until the first one is stored), change tracking for the
// copies of a parallel phase, the reliability threshold (observations per direction; 2e9 every
// column unreliable, -m automatic up to m), the strong-branching iteration limit (-1 none, 1 the
// one-pivot estimate, 2..30 a limit) with whether the root's branching set it already, and the
// strong-branching iterations spent.
struct brpctable {
  int32_t n;
  int32_t ncols;
  int32_t *cnt[2];
  double *sum[2];
  int32_t *cachegen;  // the worker's LP generation at the store, -1 never stored
  double *cacheiter;  // the worker's node-LP iterations at the store
  double *cachex;     // the column's LP value at the store
  double *cachegain[2];
  int32_t nchanged;
  int32_t *changed;
  int32_t *changedpos;
  int32_t reliab;
  int32_t sbiterlimit;
  int32_t sbiterset;
  double sbiters;
  mipsearch *owner;
  int32_t copymark;  // 1 for a copy made by brpcclone
};

// The search's three tables: objective gains (mipsearch::pc), gains read off node-LP reduced
// costs (pcrc) and inferences of tentative fixings (pcinf).
inline constexpr int BRPC_OBJ = 0;
inline constexpr int BRPC_RC = 1;
inline constexpr int BRPC_INF = 2;
// Table which of search s as the calling thread reads and records into it: during a round of
// s's parallel tree the copy of the worker the thread runs (mipworker::pc), else the search's
// own (NULL when the search keeps none).
brpctable *brpcof(const mipsearch *search, int which);

// A table sized by the search's columns and rows; with a source and a column map (old column of
// each new column, ended by a negative entry) the source's averages become priors, unless the
// main search asked for no inheritance (the request is cleared). 0 or 10001 (*tableP NULL).
int brpcnew(mipsearch *search, const brpctable *source, const int32_t *map, brpctable **tableP);
void brpcfree(ZLVenv *env, brpctable **tableP);
// A copy of the observations and settings (no cache, no tracking). 0 or 10001.
int brpcclone(mipsearch *search, const brpctable *source, brpctable **tableP);
// Starts (or restarts) the list of entries changed since now. 0 or 10001.
int brpctrackchg(mipsearch *search, brpctable *table);
void brpcfreetrack(ZLVenv *env, brpctable *table);
// Copies the entries the source lists as changed, its strong-branching iterations and its
// strong-branching iteration limit.
void brpccopyinto(brpctable *dst, const brpctable *src);
// Adds to main what the worker copy recorded since the snapshot was taken; a limit the copy's
// root branching set meanwhile becomes main's unless main has one already (the first worker in
// merge order gives it).
void brpcmergedelta(brpctable *main, const brpctable *snapshot, const brpctable *worker);
void brpcsetreliab(brpctable *table, int32_t threshold);
// Sets the strong-branching iteration limit from ZELV_PAR_SBMAXITERS, the root-loop measure a,
// the row count b and the root candidate count c, and marks it set.
void brpcsetsbiters(mipsearch *search, brpctable *table, int32_t a, int32_t b, int32_t c);
// One observation: signed distance x (negative down, 0 records nothing) and gain g.
void brpcupdate(brpctable *table, int32_t j, double x, double g);
// Scales down the observations of the branches above a finished node whose weights w (sign
// sigma) do not speak against them, starting from weight alpha.
void brpcdecay(mipnode *node, brpctable *table, const double *w, double sigma, double alpha);
// The decay after a node ended, when its outcome calls for one.
void brpcdecaynode(mipnode *node);
int brpcsbcached(const mipworker *worker, const brpctable *table, int32_t j, double v);
// Stores a strong-branch result: the LP value v and the gains b (down, distance a) and e (up,
// distance c). 0 or 10001.
int brpcsbstore(ZLVenv *env, const mipworker *worker, brpctable *table, int32_t j, double v,
                double a, double b, double c, double e);
int brpchasboth(const brpctable *table, int32_t j);
// 1 when column j still needs strong branching at the node.
int brpcunreliable(const mipworker *worker, const mipnode *node, const brpctable *table, int32_t j);
// Per-unit gain of one direction (0 down, 1 up) at LP value v: the valid cache, else the mean
// over both tables (second may be NULL), else the table's own mean, else 0.
double brpcunitgain(const mipworker *worker, const brpctable *table, const brpctable *second,
                    int32_t j, int dir, double v);
// The estimated gains of the two children of column j at LP value v.
void brpcscore(const mipworker *worker, const brpctable *table, const brpctable *second,
               int32_t j, double *down, double *up, double v);

// Column scores of moving column j down and up at the node (weights wdown, wup): objective
// coefficient plus the prices of the rows of the column that are tight at the node's LP point
// (slack at most 0.001; every row with bonly set): their duals, or with bonly set or no duals
// the reciprocal room of each row at its minimum activity over the node's bounds, cached in
// cache (2 brcolscorerows doubles zeroed by the caller). The rows are the problem's and, while
// the worker's LP still holds the rows the node's LP record describes, its cut rows. 0 or an
// error code.
int brcolscore(mipnode *node, mipworker *worker, int bonly, int32_t j, double *cache, double *down,
               double wdown, double wup, double *up, workctr *work);
// The rows brcolscore prices at the node: the problem's, with the cut rows of the worker's LP
// while it holds the rows of the node's LP record.
int32_t brcolscorerows(const mipnode *node, const mipworker *worker);
// Raises the down and up estimates of the binary candidates among cand[0 .. count) (LP point x)
// to the largest own gain of a binary that fixing the candidate forces through a tight row or a
// clique. 0 or an error code.
int brimplest(mipnode *node, mipworker *worker, const double *x, int32_t count, const int32_t *cand,
              double *dnest, double *upest, workctr *work);
// Row-pair branching. brpartrowcount: the fractional columns of row r when it is a tight
// all-ones row over binaries with right-hand side 1, else -1 (memoized in memo, m entries
// zeroed by the caller). brrowpair: for the fractional binary j, a first row of j with at
// least 6 fractional columns and a second row sharing at least two of them (kind 4), kind -1
// when none. brpairtest: the whole test for the chosen column j of a node (set-partitioning
// rows present, lopsided pseudocosts of j); *r1 < 0 when no pair is taken. brpairrows: the two
// children (the columns covering exactly one row forbidden, or those covering both), each
// starting from the node's estimate plus the down side (dnest, beyond min(dnest, upest)) of the
// candidates it forbids (dnest and upest parallel to the node's candidate list; NULL: their
// pseudocost scores), without symmetry handling below them; the cheaper one kept for the dive.
// Each returns 0 or an error code.
// brrowclasses: counts the search's all-ones rows with right-hand side 1 as equalities and as
// inequalities (mipsearch::rowclass), once per search; brpairtest reads them, and the parallel
// tree has them counted before its rounds.
void brrowclasses(mipsearch *search, workctr *work);
int brpartrowcount(const mipprob &prob, int32_t *memo, const double *x, const double *rowval,
                   int32_t r, workctr *work);
int brrowpair(mipsearch *search, const double *x, const double *rowval, mipworker *worker,
              int32_t j, int32_t *r1, int32_t *r2, int32_t *kind, workctr *work);
int brpairtest(mipnode *node, mipworker *worker, int32_t j, int32_t *r1, int32_t *r2, workctr *work);
int brpairrows(mipnode *node, mipworker *worker, int32_t r1, int32_t r2, const double *dnest,
               const double *upest, workctr *work);
// The node estimate: the node's LP value plus the cheaper side of each of its count candidates
// (down and up estimates dnest, upest), written into the node's estimate and returned.
double brnodeestimate(mipnode *node, int32_t count, const double *dnest, const double *upest);
// The threads the search keeps busy besides its own: its re-presolve job and its running
// background root jobs. Strong branching splits its candidates over the threads left.
int32_t mipthreadsused(const mipsearch *search);
// Selects the branching column of a solved node (-1 when none). Strong branching may prove
// children infeasible: their bounds are then tightened at the node (the node's status becomes
// 0, to be solved again) or the node is proved infeasible (status 4). 0 or an error code.
int brselect(mipnode *node, mipworker *worker, int32_t *col, workctr *work);
// The same with a work limit for strong branching (1e100 none; the first candidate is always
// evaluated). With nochildren set the call is made for the side effects of strong branching
// alone (pseudocost observations, fixings, conditional bounds and the raised search bound at the
// root), only under pseudocost selection (effective VarBranch 0): *col stays -1, and a node
// left to be branched has its LP back at the node's bounds and optimal basis.
int brselect(mipnode *node, mipworker *worker, int32_t *col, double worklimit, int nochildren,
             workctr *work);
// Raises the child-value pair (down, up) of branching on column j by one dual step from the
// node's optimal basis when the node LP still holds it. The step proves no value: a side it
// finds infeasible or at the cutoff stays just below the cutoff, for its own LP to decide, and
// the values serve as estimates, not as bounds. 0 or an error code.
int brpivotfix(mipnode *node, mipworker *worker, int32_t j, double *pair, workctr *work);
// Test hook: fn sees every one-pivot estimate of a candidate's children (the objective gains
// of the down and the up child, 1e100 for a side found infeasible) with the search's cutoff,
// and may change the gains. NULL removes it. Not for use while a parallel search runs.
using brpivotobserver = void (*)(int32_t col, double *down, double *up, double cutoff, void *data);
void brsetpivotobserver(brpivotobserver fn, void *data);
// The objective limit of a strong-branching or probing LP under the search's cutoff: a little
// beyond it, so that a value near the cutoff ends optimal and is checked against the bound of
// its duals before it cuts a child off.
double brlpcutoff(double cutoff);
// The bound of the optimal solution the LP holds (its first columns the search's, its rows the
// node LP's) from its row duals over the bounds lb, ub it was solved with: a valid lower bound
// of the LP's optimum whatever the duals' small errors. -1e100 when the LP holds no optimal
// duals or has rows the search cannot name. 0 or an error code.
int brlpdualbound(mipsearch *search, ZLVmodel *lp, const double *lb, const double *ub,
                  double *bound, workctr *work);
// Test hook: fn sees every strong-branching trial's and restart probe's LP right after its
// solve (the child's bounds still set), with the column, the side (1 up), the LP status, the
// objective and the search's cutoff. NULL removes it. Not for use while a parallel search runs.
using brtrialobserver = void (*)(ZLVmodel *lp, int32_t col, int up, int status, double objval,
                                 double cutoff, void *data);
void brsettrialobserver(brtrialobserver fn, void *data);
// Test hook: on (the default) a strong-branching round settles candidates' sides by earlier
// trials' points and skips candidates whose score bound cannot beat the best score, the
// sequential round over its whole list, a parallel job over its own candidates from its own
// trials; off every side of every candidate is solved. Not for use while a search runs.
void brsetsbreuse(int on);
// Test hook: the number of candidate sides so settled and of candidates so skipped since the
// last call (the counts restart at 0).
void brsbreusecounts(int64_t *settled, int64_t *skipped);
// Test hook: fn sees the steps of every strong-branching round that reuses its trials' points,
// in order, in the thread that takes them (a parallel job's on its pooled thread): lp is the LP
// the round's trials run on (a job's own copy in a job), col the candidate's column, side 1 up
// and 0 down. Events: BRSB_TRIAL a side's trial ended with an optimal point, which lp still
// holds (lpobj its objective); BRSB_NOPOINT a side's trial ended without one (lpobj -1e100);
// BRSB_SETTLED a side settled by an earlier trial's point without a trial; BRSB_SKIPPED the
// candidate is not evaluated, its score bound cannot beat the best score (side -1). result is
// the side's result as the round keeps it (the trial's value, 1e100 infeasible or cut off).
// fn must allow calls from several threads at once. NULL removes it. Not for use while a
// search runs.
enum { BRSB_TRIAL = 0, BRSB_NOPOINT = 1, BRSB_SETTLED = 2, BRSB_SKIPPED = 3 };
using brsbreuseobserver = void (*)(ZLVmodel *lp, int32_t col, int side, int event, double result,
                                   double lpobj, void *data);
void brsetsbreuseobserver(brsbreuseobserver fn, void *data);
// Test hook: fn sees every strong-branching round split over parallel jobs (with
// ZELV_PAR_SBMAXCANDS > 0 outside the parallel phase of the tree), in the calling thread once
// the jobs are done: the number of jobs, of candidates and whether the jobs' results were taken
// (1) or the round was evaluated sequentially (0), and which copies relayed the user's callback
// (bit 1 the calling thread's job, bit 2 any other job). The trials of the jobs are not shown to
// the trial observer. NULL removes it.
using brjobobserver = void (*)(int32_t jobs, int32_t candidates, int taken, int relays, void *data);
void brsetjobobserver(brjobobserver fn, void *data);
// Calls the observer (when set) on a probe's LP of the restart probing, as on a trial's.
void brnotifytrial(ZLVmodel *lp, int32_t col, int up, double cutoff);
// Before a restart: the LP relaxation of the context over the search's global bounds is solved
// and its nonbasic integer columns probed one unit away from their bounds, by decreasing
// reduced cost, until five probes in a row fix nothing or the work spent reaches worklimit. A
// probe that cannot beat the cutoff fixes the column at its bound (global bounds, *fixed counts
// them); a proven probe value below it becomes a conditional bound. No probe without an
// incumbent, nothing with a quadratic objective. The context's LP no longer holds a node's
// basis afterwards. With impliciteq the columns and rows the relaxation holds at a bound in every
// point are fixed first (sbimpliciteq), with or without an incumbent. 0 or an error code.
int brrestartprobe(mipsearch *search, nodelpctx *ctx, int impliciteq, double worklimit,
                   int32_t *fixed, workctr *work);
// The implicit equalities of the search's LP relaxation over the bounds lb, ub (the global
// ones; n entries each), starting from the optimal point x and basis (vbasis n, cbasis one per
// row) of the LP lp, whose rows are the problem's rows and then the active cuts. A column that
// sits at its bound in every point of the relaxation is fixed there, in lb/ub and in the global
// bounds; an inequality row that is tight in every point goes into the search's next rebuilt
// model as an equality. *count grows by the columns and rows found. Below ZELV_PAR_IMPLICITEQ 1
// the search stops without a result once the work counter reaches workend. 0 or an error code.
int sbimpliciteq(mipsearch *search, ZLVmodel *lp, double *lb, double *ub, const double *x,
                 const int32_t *vbasis, const int32_t *cbasis, int32_t *count, workctr *work,
                 double workend);
// The bound changes of one strong-branching branch on a trial's working bounds: the columns in
// the order they were first changed, what changed (bit 0 the lower bound, bit 1 the upper) and
// their bounds before; pos maps each column to its entry (-1 none).
struct sbchglist {
  explicit sbchglist(ZLVenv *env)
      : pos(envallocator<int32_t>(env)), cols(envallocator<int32_t>(env)),
        flags(envallocator<char>(env)), oldlb(envallocator<double>(env)),
        oldub(envallocator<double>(env)) {}
  std::vector<int32_t, envallocator<int32_t>> pos;
  std::vector<int32_t, envallocator<int32_t>> cols;
  std::vector<char, envallocator<char>> flags;
  std::vector<double, envallocator<double>> oldlb;
  std::vector<double, envallocator<double>> oldub;
};
// Sizes the column map of the list for n columns. 0 or 10001.
int sbchglistinit(int32_t n, sbchglist *chg);
// Applies the branch of column j (sense '>' lower bound, '<' upper bound, value x) to the node's
// working bounds lb, ub and what it implies there: the other members of the column's SOS
// constraints leave the window the set allows once the column cannot be 0, the other literals of
// the cliques of a binary's true literal become false, and every bound moved fires the search's
// implications (a fixed binary's own, a contradicted implied bound's literal the other way).
// Every change is recorded in chg; *empty is set when the branch holds no point of the node (a
// bound pushed beyond the other by more than the feasibility tolerance). 0 or 10001.
int sbbranchlp(const mipsearch *search, double *lb, double *ub, int32_t j, char sense, double x,
               sbchglist *chg, int *empty, workctr *work);
// Puts the bounds chg records back and empties it.
void sbunbranchlp(double *lb, double *ub, sbchglist *chg, workctr *work);
// Splits a node whose LP gave no point to branch on by the bounds of an integer column that is
// not fixed: a binary by its inference scores, else the narrowest general integer around the
// middle of its range (beyond -1e4 or 9999 towards an infinite side). A node whose integer
// columns are all fixed becomes NODE_INFORUNBD. 0 or an error code.
int brboundsplit(mipnode *node, mipworker *worker, workctr *work);
// Branch priorities of the search's columns from the model's BranchPriority (or from the search a
// restart continues), NULL when there are none or they are ignored. 0 or 10001.
int brpriotake(mipsearch *search, ZLVmodel *model);
void brpriofree(ZLVenv *env, mipsearch *search);
// Narrows the candidate columns cand[0 .. *n) at a node with local bounds lb, ub and LP point x,
// keeping order and moving the kept ones to the front: the highest branch priority (nothing
// further when fewer than two remain), values of magnitude at most 1e6, no integer column the
// search found implied when others remain, and on a set-partitioning model (brtightrow) the
// columns of its tightest equality rows. Each step keeps at least one candidate. 0 or 10001.
int brprefilter(const mipsearch *search, const double *lb, const double *ub, const double *x,
                int32_t *cand, int32_t *n, workctr *work);
// Keeps the candidate columns cand[0 .. *n) that lie in the node's largest candidate groups, by
// the group id of each column (group, as the node's column orbit array holds them): when some
// group holds more than one candidate, the candidates of the groups with the most of them stay
// (in order, at the front). Branching within the largest orbit splits the most symmetric
// points. 0 or 10001.
int brgroupfilter(ZLVenv *env, const int32_t *group, int32_t *cand, int32_t *n, workctr *work);
// Keeps the candidates whose equality rows hold the fewest unfixed columns (the least count over
// its equality rows per candidate), when some candidate has an equality row. 0 or 10001.
int brtightrow(const mipsearch *search, const double *lb, const double *ub, int32_t *cand,
               int32_t *n, workctr *work);
// 1 when the search's problem is set partitioning whose objective plays no part: binary columns,
// equality rows of unit coefficients and right-hand side 1, no SOS or quadratic terms, and no
// objective or an incumbent one objective step above the root bound.
int mipissetpart(const mipsearch *search);
// The set-partitioning mark of the main search of search, taken when its root is branched
// (brsetparttake): outside a round of the parallel tree it is the search's; in a round a worker
// that branched the root keeps its own and reads that, and the driver makes it the search's after
// the round, in worker order (brroundtakeover).
int brsetpartof(const mipsearch *search);
void brsetparttake(mipsearch *search, mipworker *worker);
void brroundtakeover(mipsearch *search, mipworker *worker);
// Branches a solved node: selects the column, creates both children and hands them to the
// worker (the preferred one first). 0 or an error code.
int brbranch(mipnode *node, mipworker *worker, workctr *work);
// The queue key of a child with node bound b whose parent's LP left nfrac fractional integer
// columns: b lifted by a tie-break that grows with nfrac against the root's count (so among equal
// bounds the children of nodes nearer integrality come first), and with deep set a further lift
// when the parent lies deeper than 100 times the column count. A search without an objective
// keys its children by nfrac alone. The lifts stay below max(|b|, 1) 2^-44 (nodequeuepush holds
// every key within that reach of its node's bound).
double brchildkey(const mipsearch *search, double b, int32_t nfrac, int32_t parentdepth, int deep);
// The priority counts of the children of branching on column j (child[0] down, child[1] up,
// either NULL): each grows by twice the inferences the inference table expects of its side.
void brvarprio(mipsearch *search, const mipworker *worker, int32_t j, mipnode **child);
// Dominance pruning of the children child[0] (down) and child[1] (up) of column j, over the
// node's local bounds (ZELV_PAR_DISJOINT with DualReductions; not with lazy constraints, SOS
// constraints, quadratic terms or scenarios): for a binary whose non-redundant rows all switch
// (one value forces their other columns to their bounds of least activity, the other leaves
// them redundant), a child that forces a column to both bounds is released, and so is a child
// dominated by the other at no better objective, or it leaves out the one column value the other
// child covers; then, for an integer column without a lock in one direction, the child on the
// other side is released. A released child is freed, during a round of the parallel tree by the
// driver after the round (it waits in the worker's local list, cut off), and its slot set to
// NULL. 0 or an error code (a child that could not be let go stays in its slot).
int brdominance(mipnode *node, mipworker *worker, int32_t j, mipnode **child, workctr *work);
// The split of an SOS constraint: the down child fixes the members at positions
// 0 .. downend - 1 to zero, the up child those at upstart .. end; each child may also require
// one non-continuous member to be non-zero (-1 none).
struct brsossides {
  int32_t downend;
  int32_t upstart;
  int32_t downnonzero;
  int32_t upnonzero;
};
// Computes the split of SOS constraint set from the LP point x (NULL: from the bounds alone,
// counting the members not fixed at zero). 1 when some member counts, else 0.
int brsossplit(const mipprob &prob, int32_t set, const double *x, const double *lb,
               const double *ub, double inttol, brsossides *out);
// The pseudocost scores of the two sides of splitting SOS constraint set at the LP point x, as
// brsossplit splits it: each member non-zero at x adds 1e-5 plus |x| times its down gain at
// fraction 0.5 (table and second as for brpcscore; table NULL counts the 1e-5 alone).
void brsospcsplit(const mipworker *worker, const mipprob &prob, int32_t set, const double *x,
                  const brpctable *table, const brpctable *second, double inttol, double *left,
                  double *right);
// The column scores of the two sides of splitting SOS constraint set at the node's LP point, as
// brsospcsplit splits it: each member non-zero at the point adds 1e-5 plus its brcolscore pair
// at weights max(x, 0) and max(-x, 0) (bonly and cache as there). 0 or an error code.
int brsoscolsplit(mipnode *node, mipworker *worker, int bonly, int32_t set, double *cache,
                  double *left, double *right, workctr *work);
// Branches a solved node on SOS constraint set: creates both children, hands one to the
// worker's dive and pushes the other into the queue. 0 or an error code. A node whose LP did
// not end optimal is split by the bounds alone.
int brsos(mipnode *node, mipworker *worker, int32_t set, workctr *work);

// Spatial branching on one column (a product column of a bilinear row, or an integer column
// the spatial rules pick). The split of a column with bounds lb, ub: the branching point, the
// children's bounds (down child x <= down, up child x >= up; both the point for a continuous
// column, floor and floor + 1 around it for an integer one) and whether each child is made and
// carries its bound change.
struct brspatialsides {
  double point = 0.0;
  double down = 0.0;
  double up = 0.0;
  int makedown = 0;
  int applydown = 0;
  int makeup = 0;
  int applyup = 0;
};
// The function rows of a search by column (the compressed index of nlrowcolindex over the
// search's function rows), for the branching rules that ask which rows a column is the argument
// or the result of. Empty (all null) without function rows; freed by its destructor.
struct nlrow;
struct brnlindex {
  nlrow *const *rows = nullptr;
  const int32_t *resbeg = nullptr;
  const int32_t *resrows = nullptr;
  const int32_t *argbeg = nullptr;
  const int32_t *argrows = nullptr;
  bool has(int32_t j) const { return argbeg != nullptr && argbeg[j + 1] > argbeg[j]; }
};
// The view of the search's function rows by column (empty without any rows); the lists are the
// problem's own. 0.
int brnlindexbuild(const mipsearch *search, brnlindex *out);
// The point leans from the LP value x (haslp 1; else the middle of the range) towards the
// middle by sqrt(1 + distance) - 1, jumps to 0, -+1e6 or twice the finite bound when a bound
// is infinite and x lies beyond 1e6, stays off the bounds, and is 0 on a range that holds zero
// inside. 1 (nothing split) for a column beyond 1e10 on one side of zero, else 0. With an index
// that lists function rows of argument j (nl, may be null) the point moves onto a special point
// of their functions (nlrowbranchpoint) before it is kept off the bounds, and the children's
// bounds stay off the functions' poles (brnlchildbds).
int brspatialsplit(double lb, double ub, int haslp, double x, char vtype, brspatialsides *out,
                   const brnlindex *nl = nullptr, int32_t j = -1, workctr *work = nullptr);
// Moves the children's bounds of column j (type vtype) off the poles and domain ends of the
// function rows whose argument it is: rows[argrows[argbeg[j] .. argbeg[j+1])] (LOG, LOGA and POW
// with a negative exponent at zero; TAN at its asymptotes next to the down bound).
void brnlchildbds(nlrow *const *rows, const int32_t *argbeg, const int32_t *argrows, int32_t j,
                  char vtype, double *down, double *up, workctr *work);
// The range of the result of function row `row` when its argument lies in [lbx, ubx] (a width
// of at most 1e-10): f at the ends widened by 1e-10 (not widened for a width up to 1e-15), the
// smaller value as *ylo, the larger as *yhi. 0 when f has no finite value at both ends (then
// nothing is known), else 1.
int brnlfixedrange(const nlrow *row, double lbx, double ubx, double *ylo, double *yhi);
// 1 when that range would move a bound of the result [lby, uby] inwards by more than 1e-6 (a
// child with the range as its result's bounds differs from its parent).
int brnlfixedtightens(const nlrow *row, double lbx, double ubx, double lby, double uby);
// The one child of a node whose function row t (of the search) has its argument fixed: its
// result bounded by brnlfixedrange, handed to the worker with the parent's bound, estimate and
// queue key. A row without a range makes no child and leaves the node to be solved again
// (status 0). 0 or an error code.
int brnlfixedchild(mipnode *node, mipworker *worker, int32_t t, workctr *work);
// The column a spatial branching on column j moves to (j itself when none): for the function
// rows of argument j (with finite bounds of j within 1e6) whose function reaches beyond 1e6 in
// magnitude at a bound of j, skipping polynomials and the bounded ones (SIN .. TANH), the row's
// result when that is the argument of a function row or a product column of a bilinear row, and
// a split can narrow it.
int32_t brnlredirect(const mipsearch *search, const brnlindex *nl, int32_t j, const double *lb,
                     const double *ub, workctr *work);
// Branches the node on column j by brspatialsplit at the worker's bounds: both children (the
// one holding the node's LP point first) to the worker, each with the parent's estimate, its
// conditional-bound threshold and its queue key; a child far out on a product column's side
// gets the far-region mark. A column beyond 1e10 leaves the node undecided (NODE_INFORUNBD).
// 0 or an error code.
int brspatial(mipnode *node, mipworker *worker, int32_t j, workctr *work);
// The spatial branching mode: ZELV_PAR_SPATIALBRANCH, its automatic -1 being 1 (spatial
// candidates compete with integer ones) in a search with bilinear rows, else 0 (integer columns
// first).
int32_t brspatialmode(const mipsearch *search);
// The search's branching variant: VarBranch as the search holds it, automatic -1 read as 1 under
// quick dives, else 0.
int32_t brspatialvariant(const mipsearch *search);
// The volume weights of splitting the two product columns (i: bounds lbi, ubi, LP value xi,
// type ti; l likewise) of a violated bilinear row: 1 + ln(1 + the loss of the squared envelope
// volume that splitting at the LP value removes), bounds beyond 1e6 counted at twice the
// point's reach.
void brbilvolweights(double lbi, double ubi, double xi, char ti, double lbl, double ubl, double xl,
                     char tl, double *gi, double *gl);
// Picks the column of a spatial branching at a node whose LP point violates bilinear rows, *col
// -1 when none: the product columns that can be split, scored by violation and volume weights,
// by the column scores of repairing each row (variant 1 or less) and by LP trials (variant 0).
// *n is the number of integer candidates (mode 0 leaves them the branching while there are
// any; mode 1 prefers an integer candidate whose estimates intest (down, up; NULL none) beat
// the spatial score); the trials set it to -1 when they prove the node infeasible (its status
// then 4), and a node they move to one side of a column is to be solved again (status 0).
// 0 or an error code.
int brnlcands(mipnode *node, mipworker *worker, int32_t *n, const double *intest, int32_t *col,
              workctr *work);
// The children's bounds an LP trial of column j uses: those of brspatialsplit, the bound the LP
// value violates by more than 1e-6 as the point, floor(point + inttol) and the next integer for
// an integer column. 1 when the column is not split, else 0.
// With an index (nl, may be null), the point and bounds take the function rows of argument j
// into account as in brspatialsplit.
int brnltrialsplit(double lb, double ub, double x, char vtype, double inttol, double *down,
                   double *up, const brnlindex *nl = nullptr, int32_t j = -1,
                   workctr *work = nullptr);
// LP trials of the spatial candidates cand[0 .. count) (scores score): the unreliable ones in
// score order, at most 100 (stopping after 5 without a better product of gains) or
// ZELV_PAR_SBMAXCANDS, each side under 30 iterations from the node's optimal basis. Per
// candidate flag (1 both sides measured), dgain and ugain (1e100 a side cut off); the others get
// pseudocost estimates. A cut-off side fixes the node to the other (ZELV_PAR_SBFIX; the node is
// then to be solved again, status 0, and *named is the candidate whose fixing moved most); both
// cut off set *n to -1 and the node infeasible. 0 or an error code.
int brnltrials(mipnode *node, mipworker *worker, int32_t count, const int32_t *cand,
               const double *score, int32_t *flag, double *dgain, double *ugain, int32_t *named,
               int32_t *n, workctr *work);
// A round of LP trials at a node the worker's LP holds at its optimum (brtrialopen: *outcome 0
// the trials may run, -1 the node's LP is infeasible or cut off, 3 no trials; *roundP NULL when
// the LP does not hold the node's optimum). brtrialside: the child's objective of bound value
// on column j (up 1 a lower bound, else an upper bound) under the iteration limit, 1e100 when
// the child is infeasible or cut off (proved by the trial's duals), -1e100 without a verdict,
// at least z otherwise. brtrialclose: the LP no longer holds the node's basis afterwards.
// brtrialfix: the fixings found, applied to the node (*changed when one moved a bound).
struct brtrialround;
int brtrialopen(mipnode *node, mipworker *worker, brtrialround **roundP, int *outcome,
                workctr *work);
int brtrialside(mipworker *worker, brtrialround *round, int32_t j, int up, double value, double z,
                double itlimit, double *obj, double *iters, workctr *work);
void brtrialclose(mipworker *worker, brtrialround **roundP);
int brtrialfix(mipnode *node, mipworker *worker, int32_t n, const int32_t *cols,
               const double *vals, const char *senses, bool *changed, workctr *work);

// Pool search: a node whose LP solution is integral still holds other solutions while one of
// its integer columns is not fixed; it is split on the first such column around its value (the
// node's status becomes 2 when it was split). 0 or an error code.
int brbranchpool(mipnode *node, mipworker *worker, workctr *work);

}  // namespace zelvon
