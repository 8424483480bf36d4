// The LP relaxation of a search and the node LP solve. Every LP of the branch-and-cut is solved
// on an LP relaxation model: an ordinary model built from the search's problem with all columns
// continuous, the node's local bounds as column bounds and the active cuts of the cut pool
// appended as rows after the model rows (with a quadratic objective it is a convex QP). A node-LP context owns one such model together with the
// number of the node whose basis it holds, so that a child solved right after its parent starts
// from the parent's final basis and any other node from the basis stored in it.
#pragma once

#include <cstdint>
#include <vector>

#include "model/store/mdlrec.h"

namespace zelvon {

struct mipnode;
struct mipworker;
struct bndadaptlp;
struct nodebdchg;
struct nodelpinfo;
struct mipsearch;
struct miplpmethodstats;
struct spxsnap;
struct spxrowkeep;
struct workctr;

struct nodelpctx {
  mipsearch *search;
  ZLVmodel *lp;
  // Methods (codes of the Method parameter) of a cold solve and of a solve the LP or the node
  // holds a basis for, each with the ConcurrentMethod its concurrent variants run (-1 automatic).
  int32_t firstmethod;
  int32_t firstconc;
  int32_t latermethod;
  int32_t laterconc;
  double stamp;         // number of the node whose basis the LP holds, -1 none
  int32_t *vbasis;      // scratch statuses: columns
  int32_t *cbasis;      // rows (capacity cbasiscap)
  int32_t cbasiscap;
  spxsnap *snap;        // the simplex state strong-branching trials start from (created on use)
  bndadaptlp *adaptlp;  // companion of the search's adaptive-constraint map (NULL without a map)
  // Degenerate moves asked for the next node LP solve (mipdegenmoves' count; 0: the search's
  // rule; NODELP_NODEGEN: none); every solve resets it to 0.
  int32_t degencount;
  // The row-wise matrix of the LP's last work area, taken over by the next one the node solves
  // build (created on use).
  spxrowkeep *rowkeep;
};
// The degenerate-move request of a node LP solve that makes no moves.
inline constexpr int32_t NODELP_NODEGEN = INT32_MIN;

// Creates a context with a fresh LP relaxation of the search and its method pair
// (nodelpmethodpair). 0 or an error code.
int nodelpctxnew(mipsearch *search, nodelpctx **ctxP);

// What the method pair of a node-LP context is derived from: Method, NodeMethod,
// ConcurrentMethod and Threads of the search's environment, the size of the search's problem,
// whether a tree restart came before it, and its kind.
struct nodelpmethodin {
  int32_t method, nodemethod, concmethod, threads;
  int64_t nnz;
  int32_t rows, cols;
  bool restarted;  // the main search restarted after its tree search had begun
  bool qp;         // quadratic objective
  bool qcp;        // quadratic constraints
  bool global;     // integer columns or SOS constraints (structure the relaxation drops)
};
struct nodelpmethodout {
  int32_t first, firstconc, later, laterconc;
};
// A QCP relaxation solves by the barrier throughout. A QP relaxation: cold by Method 0 the
// primal simplex, by 1 or 5 (or 3 and 4 when ConcurrentMethod is 3) the dual, else the barrier
// under NodeMethod 2 or without global structure and the dual simplex with it; warm by the
// barrier under NodeMethod 2, else the dual (the primal under NodeMethod 0). An LP relaxation:
// cold by Method with ConcurrentMethod (concurrent methods under one thread by the dual
// simplex; the automatic method by concurrent 4 on large relaxations, the dual simplex on small
// ones and concurrent 4 with sub-method 3 in between, the limits five times higher after a tree
// restart); warm by NodeMethod (automatic the dual simplex; 4 and 5 under one thread the dual,
// 5 otherwise 4 with sub-method 3; 3 the dual unless the cold method is 3 too).
nodelpmethodout nodelpmethodpair(const nodelpmethodin &in);
// The simplex variant (0 primal, 1 dual) standing in for a method where only the simplex runs.
inline int nodelpsimplex(int32_t method) { return method == 0 ? 0 : 1; }
// The method of the next solve of the context's LP at the node: the later method (and its
// sub-method) when the LP is warm, a later method of 3 or more giving the dual simplex below
// the root; the first method when cold. *warmflag 1 for warm; a cold LP clears *choice (the
// statistics-based method choice). Every out pointer may be NULL.
void miplpstatus(const mipnode *node, const nodelpctx *ctx, bool warm, int32_t *method,
                 int32_t *conc, int32_t *warmflag, int *choice);
// Threads of a full optimize of the LP: its own Threads when 1; when equal to the search
// environment's, that count (or the automatic count when 0 or less) less the threads the search
// keeps busy; when the search's is non-zero and differs, the automatic count less them; when
// the search's is 0 and differs, unchanged. At least 1.
int32_t miplpthreads(const mipsearch *search, const ZLVmodel *lp);
// The setup of a short, bounded re-solve of the context's LP: no presolve (automatic when the
// first method is the barrier), sifting only when it was 2 or more, no final factorization
// when ZELV_PAR_SIMPLEXENDFAC was at most 1, a perturbation of at most 1e-6, an iteration limit
// of 10 x (rows + columns) (4 times that for a QP), one thread and the homogeneous barrier when
// automatic.
void miplpquicksetup(nodelpctx *ctx);
// Hands a node's stored primal vector x and dual vector pi (over its first rows LP rows) to the
// LP as PDHG start vectors; rows appended since take dual 0. 0 or 10001.
int miplpwarmpdhg(const double *x, const double *pi, int32_t rows, ZLVmodel *lp);
// A barrier node LP that failed (numerical trouble or sub-optimal) solved once more on a copy
// when the node's bounds lb, ub fix every integer column and close every SOS constraint: the
// copy drops the cut rows (lazy rows stay), takes the node's bounds and is solved by a full
// optimize; its status goes into the node-LP record and, when optimal, its point with the row
// values of every LP row at it (no duals: the copy's rows are not the LP's; *solved then true,
// *objval its value). Bounds that leave discrete structure open do nothing. 0 or an error
// code.
int miplpfixedresolve(nodelpctx *ctx, mipnode *node, const double *lb, const double *ub,
                      bool *solved, double *objval, workctr *work);
void nodelpctxfree(ZLVenv *env, nodelpctx **ctxP);
// Grows the context's scratch row statuses to at least m entries. 0 or 10001.
int nodelpctxrows(ZLVenv *env, nodelpctx *ctx, int32_t m);

// Builds the linear relaxation of the search with the given column bounds: the quadratic
// constraints left out whatever the method (the relaxation of the consumers that solve it by the
// simplex alone). 0 or an error code.
int mipbuildlprelax(mipsearch *search, const double *lb, const double *ub, ZLVmodel **lpP);
// Whether the relaxation of the search holds its quadratic constraints: the problem has
// quadratic constraints that a relaxation can hold (no bilinear or function rows), unless
// linearqc is set and the search runs outer approximation (method 1).
bool miplpholdsqc(const mipsearch *search, bool linearqc);
// Builds the relaxation with the given column bounds; with withqc it holds the quadratic
// constraints when miplpholdsqc(search, linearqc) says so (they are convex or cones in the
// search's form, solved by the barrier). 0 or an error code.
int mipbuildlprelax(mipsearch *search, const double *lb, const double *ub, bool withqc,
                    bool linearqc, ZLVmodel **lpP);
// Rebuilds the context's relaxation over the search's current bounds for the method the search
// runs now: a fresh LP (no basis stamp, no strong-branching state, no kept row-wise matrix), the
// barrier for both solves when it holds the quadratic constraints. 0 or an error code.
int nodelpctxrebuild(nodelpctx *ctx);
// Quiet LP settings for an auxiliary LP of the search (no log, one thread, dual simplex, no
// presolve, the search's feasibility and optimality tolerances, no cutoff or iteration limit).
void mipquietlpenv(const mipsearch *search, ZLVmodel *lp);
// Solves a relaxation model from the given statuses (both NULL: from the work area it holds or
// from scratch): the dual (algo 1) or primal (0) simplex, or the QP simplex when the model has
// a quadratic objective (algo 1 from its crash start, 0 from the basis of its constraints).
int miprelaxsolve(ZLVmodel *lp, int algo, const int32_t *vbasis, const int32_t *cbasis,
                  workctr *work);
// Appends the cuts of the pool's active list the LP does not hold yet. 0 or an error code.
int miplpaddcuts(mipsearch *search, ZLVmodel *lp);
// Removes LP rows of cuts that left the active list (rows beyond the model rows, listed by
// their LP row index in ascending order). 0 or an error code.
int miplpdelcuts(mipsearch *search, ZLVmodel *lp, int32_t count, const int32_t *rows);
// Lowers the LP's Cutoff to the value.
void miplowercutoff(nodelpctx *ctx, double value);

// The log relay of the root relaxation, installed as the LP environment's callback (polling and
// message where codes, the search's environment as user data): each log line of the LP goes to
// the search's log unchanged, every other call polls the search's callback.
int miplplogrelay(ZLVmodel *model, void *record, int where, void *usrdata);
// Installs the relay on the context's LP when its environment does not log (OutputFlag 0) and
// marks the environment as solving the root relaxation of a MIP of the given objective sense
// (the LP solvers' lines then say "Root relaxation" and show objectives in that sense). 0 or an
// error code (the relay then stays off).
int miplprelayon(nodelpctx *ctx, int sense);
// Removes the relay and the root mark from the LP's environment (nothing when it has none).
void miplprelayoff(ZLVmodel *lp);
// 1 while the relay is installed on the LP's environment.
int miplprelayactive(const ZLVmodel *lp);

// The node status of an LP outcome in the search's view (the status miplpreadstatus gives;
// branchleft 1 when the LP point leaves fractional integer columns, violated SOS constraints
// or violated bilinear rows with a product column to split): optimal gives 2 or 1 (leaf), infeasible 4, cutoff 5, unbounded 12;
// infeasible-or-unbounded, numerical trouble and sub-optimal answers are undecided (6); limits
// and interruptions give 7 (processed again later).
int nodelpoutcome(int lpstatus, int branchleft);

// What the status read-out of a node LP solve sees.
struct miplpreadin {
  int status;         // the LP's status
  double value;       // its objective (optimal) or objective bound (cutoff); else -1e100
  double cutoff;      // the search's cutoff
  double lpcutoff;    // the LP's own Cutoff (the search's, with the LP's margin)
  double cutoffused;  // the gap cutoff the solve stopped at, 1e101 when none
  bool isroot;
  bool incumbent;     // the search has an incumbent
  bool special;       // the relaxation drops constraints of the model (SOS)
};
// The read-out's answer: the status in the search's view, the node bound it proves (-1e100
// none), the root outcome after it and whether it proves the search unbounded.
struct miplpreadout {
  int status;
  double bound;
  int rootoutcome;
  bool unbounded;
};
// The status rules of a node LP solve given the search's root outcome (-1 before the root LP
// ended): an optimal value at the cutoff is a cutoff; a cutoff at the gap cutoff below the
// LP's own is an interruption whose node bound is the larger of the LP's bound and the gap
// cutoff; infeasible-or-unbounded is infeasible once the root relaxation was optimal, unbounded
// at the root when an incumbent proves the relaxation feasible, undecided (numerical trouble)
// for a relaxation that drops SOS constraints; unbounded after an optimal root relaxation
// proves nothing (numerical trouble). At the root the first status becomes the root outcome,
// and later an optimal or unbounded one; an unbounded root outcome of a relaxation that drops
// nothing proves the search unbounded.
miplpreadout miplpreadrules(const miplpreadin &in, int rootoutcome);
// The read-out of the node LP's status into the node-LP record of node (status) and the
// search's root outcome and status, by miplpreadrules: status and value of the solve (value
// as in miplpreadin; for an optimal LP after the check against the bound of its duals), the
// gap cutoff it ran under (1e101 none). Returns the status in the search's view; *bound the
// node bound it proves (-1e100 none).
int miplpreadstatus(ZLVmodel *lp, mipsearch *s, mipnode *node, int status, double value,
                    double cutoffused, double *bound);

// Solves the LP relaxation of a node with its local bounds (lb, ub over the columns): warm from
// the context's basis when it holds the node's or its parent's, else from the basis stored in
// the node; reads the result into the node-LP record and the node data, saves the basis in the
// node and sets the node's status. At the root (raisebound) the root relaxation line is printed
// once and the global bound raised. slackub, when given, holds the node's upper bounds of the
// problem rows' slacks: a row whose slack is fixed at zero is an equation of this solve. 0 or an
// error code.
// methodchoice lets a warm solve of an LP (not a QP) under the automatic SimplexPricing take
// its simplex variant from the search's statistics of earlier solves (miplpmethodchoice); the
// LP settings of the variant hold for that solve only. cutoffpivots lets the simplex go on past
// the cutoff for the LP's ZELV_PAR_CUTOFFPIVOTS pivots (5 when that is negative); without it
// the simplex stops at the cutoff. A root relaxation holding quadratic constraints whose barrier
// still fails after its second try, under the automatic MIQCPMethod and before the search left
// outer approximation, switches the search to outer approximation (mipqswitch) and is solved
// again on the rebuilt linear relaxation by the dual simplex.
int mipsolvenodelp(mipnode *node, nodelpctx *ctx, const double *lb, const double *ub,
                   int raisebound, workctr *work, const double *slackub = nullptr,
                   int methodchoice = 0, int cutoffpivots = 0);
// Simplex variants of the node LP method choice (the indices of miplpmethodstats).
enum : int { LPVAR_DUAL = 0, LPVAR_DEVEX = 1, LPVAR_PRIMAL = 2 };
// The simplex variant of the next node LP solve from the statistics st of earlier ones, for a
// context whose method is method (0 primal: default variant LPVAR_PRIMAL; 1 dual: LPVAR_DUAL)
// under NodeMethod nodemethod. atrootbound: the search's best bound is still within 1e-10 of
// its root LP objective. Until the dual simplex has 10 solves averaging 20 iterations the
// default variant solves; then each variant NodeMethod allows is scored by its work per solve
// against a prior of 100 (dual) or 50 solves (devex, primal; the primal's score counts 1.2
// times and it is scored only on LPs the dual needs 100 iterations for, 3000 once the bound
// has moved), and the smallest score wins. A primal winner that is not the cheapest dual
// variant per solve (the runner-up, with 10 solves at least) becomes a trial: *worklimit is
// twice the smaller of the runner-up's and the dual's work per solve plus 1e7, and *runner
// the variant that solves the LP when the trial runs out of it. Otherwise *worklimit is 1e100
// and *runner -1.
void miplpmethodchoice(const miplpmethodstats &st, int method, int32_t nodemethod,
                       bool atrootbound, int *variant, int *runner, double *worklimit);
// One solve of the context's LP by a simplex variant (the primal or the dual simplex, the
// latter with SimplexPricing 2 for LPVAR_DEVEX) from the given statuses (NULL: the work area or
// from scratch). With collect the solve counts into the search's statistics of the variant,
// and a work limit below 1e100 lowers the LP's ZELV_PAR_VTIMELIMIT to the current work plus
// the limit for this solve; *cut then tells that this limit, not the LP's own or the node's
// soft limit, stopped it (its work counts twice). The LP's settings are restored after.
// At the root (isroot) with an incumbent the LP's Cutoff is lowered for this solve to the
// value the gap tolerances prune at (mipgapcutoff of the incumbent side); *cutoffused, when
// given, receives it (1e101 when the cutoff stayed). The LP's ZELV_PAR_RCFIX is at most 1
// outside the simplex, the search's during it. With ZELV_PAR_EXACTNORM 1 on the search a dual
// solve without a work area starts from scratch instead of the statuses. 0 or an error code.
int miplpsolvewith(nodelpctx *ctx, int variant, const int32_t *vb, const int32_t *cb, bool collect,
                   double worklimit, bool *cut, workctr *work, int isroot = 0,
                   double *cutoffused = nullptr);
// Whether a cold simplex solve of the search's LP (no statuses, no work area) goes through the
// LP driver with its presolve and dualization: never with ZELV_PAR_RELAXPREP 0 or for quadratic
// rows; with Presolve 2, ZELV_PAR_RELAXPREP positive or PreDual 1; and, unless PreDual is 0,
// for an LP without a quadratic objective that has fewer than a fifth as many columns as the
// search's model has rows. miplpsolvewith takes that path for such a solve.
bool miplpdriverpath(const mipsearch *search, ZLVmodel *lp);
// The residual sample of a node LP solve into s->lpresiduals: with ZELV_PAR_TREERESIDUALS r > 0
// outside sub-MIPs, for an LP that did not end infeasible or cut off, the sampling accumulator
// grows by r (from 1) and each time its integer part grows the constraint and dual residuals of
// the LP's solution are counted.
void mipresidualsample(mipsearch *s, ZLVmodel *lp);
// The "NodeLP residual statistics" lines of the search, when it counted a sample.
void mipresiduallog(const mipsearch *s);
// Reads an optimal node LP into the node-LP record: point, row values, reduced costs and duals,
// the fractional integer columns inside the node's bounds lb, ub (and the near-integral ones of
// a rounded point that breaks a row), the violated SOS constraints and the violated bilinear
// rows with their product columns (mipbilcands). 0 or an error code.
int mipnodelpsol(mipnode *node, nodelpctx *ctx, const double *lb, const double *ub,
                 workctr *work);
// The bilinear rows of the search that the record's point violates by more than a tenth of the
// search's FeasibilityTol, as solutions are checked (nbilviol, bilviol) and their product columns not fixed at the node
// (ub - lb > 1e-10) and not listed in the first two candidate groups: the third group
// (ncand[2], in cand after the first two). bilsplit tells whether one of the violated rows has
// a product column that a spatial branching can split (mipbilcansplit). 0 or 10001.
int mipbilcands(mipsearch *search, nodelpinfo *info, const double *lb, const double *ub,
                workctr *work);
// Whether a product column with the bounds lb, ub is worth a spatial branching: not far out
// (both bounds within 1e10 of zero on its side) and at least a tenth of feastol wide (and wider
// than what doubles separate at its magnitude). A violated bilinear row whose product columns
// are all narrower leaves the node a leaf: its envelopes are exact up to the tolerance there.
bool mipbilsplittable(double lb, double ub, double feastol);
// The function rows the node's LP point violates (nlviol) and the fourth candidate group:
// their arguments that are not fixed, after the columns of the first three groups; nlsplit
// when a spatial branching can still narrow one of those rows. 0 or 10001.
int mipnlcands(mipsearch *search, nodelpinfo *info, const double *lb, const double *ub,
               workctr *work);
// Whether a spatial branching on product column j of bilinear row t can tighten the row's
// relaxation: j splittable (mipbilsplittable at the bounds lb, ub), and either an integer
// column (its children fix it in the end) or the row's envelope rows follow the node's bounds
// (rows of the search's adaptive-constraint map). Envelopes held at the search's bounds would
// not change in the children: splitting continuous columns would only narrow boxes forever.
bool mipbilcansplit(const mipsearch *search, int32_t t, int32_t j, const double *lb,
                    const double *ub);
// One solve of the context's LP by the simplex (algo 0 primal, 1 dual) from the given statuses
// (NULL: the work area or from scratch); a start basis the simplex rejects gives a cold solve.
// 0 or an error code.
int mipnodelpsolve(nodelpctx *ctx, int algo, const int32_t *vbasis, const int32_t *cbasis,
                   workctr *work);
// Fractional columns of an optimal node LP moved to a bound along directions that keep every row
// they touch within its '<' side and whose rows carry no dual: the objective stays, and each
// move trades the column for one of its non-basic rows in the basis. The node LP is then solved
// again from the new statuses and read afresh; its iterations are added to *iters. 0 or an
// error code.
int mipshiftfrac(mipnode *node, nodelpctx *ctx, const double *lb, const double *ub, double *iters,
                 workctr *work);
// Vertices of the optimal face of the node's optimal LP (columns with a reduced cost fixed at
// their bound, rows with a dual made equalities) reached by LPs with random objectives that push
// the integer columns towards the bounds they are near: a vertex with fewer fractional columns
// becomes the node LP's basis, and the node LP, solved again from it, is read afresh (value
// unchanged). count 0 does nothing; a positive count runs only on at least 10 fractional
// columns and ends after count moves; a negative count forces -count moves with fully random
// objectives. Rounded face points that are feasible are submitted. A face LP stopped by its
// iteration or work limit raises the main search's failure count. When the node LP does not
// come back optimal from a face vertex, the node is postponed (NODE_POSTPONED): its record
// keeps the point and candidates from before, its status is the LP's (12 for a failure of the
// LP itself). Iterations go to *iters. 0 or an error code.
int mipdegenmoves(mipnode *node, nodelpctx *ctx, const double *lb, const double *ub,
                  int32_t count, double *iters, workctr *work);
// Moves over the cone of feasible directions at the point of the node's optimal LP (the root's:
// fixings it proves go to the search's bounds), count passes at most (-1: DegenMoves, 3 when
// that is -1 too, ending after 2 passes without gain). Each pass asks every integer column at a
// bound to move off it: when a direction does, the LP copy solved from its basis gives another
// optimal basis, and its reduced costs fix columns in the node (worker w's domain); when none
// does, the columns the direction rows prove unable to move are fixed in the search's domain,
// and so are the slacks (at zero) of the integral rows they prove unable to leave (*fixed
// counts both). The node-LP record describes the node LP again at the end. 0 or an error code.
int mipdualdegenmoves(mipnode *node, mipworker *w, int32_t count, int32_t *fixed, workctr *work);
// The degenerate-move count of a node LP solve from DegenMoves: -1 (automatic) gives dflt.
int32_t mipdegencount(const ZLVenv *env, int32_t dflt);
// A single-threaded copy of the search's relaxation over the bounds lb, ub that reaches no
// user callback (a termination request still stops it), with no cutoff. 0 or an error code.
int mipquietrelax(mipsearch *s, const double *lb, const double *ub, ZLVmodel **out);
// miprelaxsolve from the statuses, and from the work area or scratch when the simplex rejects
// them before any iteration.
int miprelaxsolvewarm(ZLVmodel *lp, int algo, const int32_t *vbasis, const int32_t *cbasis,
                      workctr *work);
// Whether the node LP holds exactly the problem's rows and the pool's active cuts (none
// deactivated, no adaptive rows), so that copies built from the search's rows match it row for
// row.
bool mipmovesrowsmatch(const mipsearch *s, const ZLVmodel *lp, const nodelpinfo *info);
// The elapsed-time line of a long run of degenerate moves begun at walltime started, once the
// display interval has passed.
void mipmoveslog(mipsearch *s, double started, workctr *work);
// Simplex iterations of the LP's last solve (0 when it has none).
inline double miplpiters(const ZLVmodel *lp) {
  return lp->lpinfo != nullptr && lp->lpinfo->itercount > 0 ? lp->lpinfo->itercount : 0.0;
}

// Reads the node LP again after another solve of it over the node's bounds lb, ub (the LP model
// optimal, e.g. strong branching's solve of the node's basis from a fresh factorization that
// needed iterations): point, duals and candidates go into the node-LP record, the node's LP
// value is lowered to the new one when below it, and an integral point that violates the
// problem is solved once more without scaling. *code: 0 read, -1 the LP without scaling is
// infeasible or cut off, 3 no answer (nothing usable read). 0 or an error code.
int mipnodelpreread(mipnode *node, nodelpctx *ctx, const double *lb, const double *ub, int *code,
                    workctr *work);
// Whether an integral node LP point x (columns of the search), which the search's problem takes
// within ten times its tolerances, is solved again with tighter tolerances: with
// ZELV_PAR_TIGHTENSIMPLEXTOL on, outside sub-MIPs below the first level, for a main search of a
// presolved model, when x misses the LP's FeasibilityTol feastol in the problem (bounds, rows or
// integrality) and, mapped back to the model presolve started from, misses it there by more
// than 1000 x feastol. *tighten 1 then, else 0. 0 or 10001.
int miptightcheck(mipsearch *s, const double *x, double feastol, int *tighten);
// The proof of an infeasible node LP (not the root, not a quadratic LP, ZELV_PAR_INFPROOF not 0)
// into the node-LP record; without a proof the record holds none. With ZELV_PAR_INFPROP on, the
// proof row tightens the search's global bounds. 0 or an error code.
int mipinfproof(nodelpctx *ctx, mipnode *node, workctr *work);
// The dual proof of a node LP cut off (read status 6; ZELV_PAR_INFPROOF not 0, a simplex work
// area, not a quadratic LP): the record's proof buffer takes the reduced costs (n) and the duals
// of the LP rows, proofrows the LP's row count and proofbasic -1 (no proof row). Without a proof
// (another status, no duals, duals whose bound over the LP's bounds does not reach the cutoff, a
// dual on an adaptive row adapted to the node's bounds) proofrows stays 0. 0 or 10001.
int mipcutoffproof(nodelpctx *ctx, mipnode *node);
// Whether a proof with row multipliers y over the m LP rows (the problem's rows, then the pool's
// active cuts) in the given sense holds for the whole problem: every '<' row of the problem or
// the pool weighed in its own direction. An LP row beyond those the search knows gives false.
bool mipproofglobal(const mipsearch *s, int32_t m, int sense, const double *y);
// The ray test of an unbounded node LP: *flag 1 when the unbounded ray of the solved copy,
// started from the incumbent, keeps every SOS constraint (each set allows the members that the
// incumbent and the ray move together). 0 without an incumbent, with a quadratic objective or
// without a ray. 0 or 10001.
int nodeunbdray(mipsearch *search, ZLVmodel *copy, int *flag, workctr *work);
// The ray of an unbounded node LP (status 5, no quadratic objective or constraints) into the
// record: its ray buffer (allocated once, grown with the LP) holds columns + rows entries, the
// LP's UnbdRay over the columns and zeros over the rows; hasray 1. Without a ray from the
// simplex the buffer is zeroed and hasray 0. 0 or an error of the ray's read (10001 out of
// memory, the buffer then gone).
int miplpunbdray(ZLVmodel *lp, nodelpinfo *info);
// The outcome of an unbounded LP at a node of a model with SOS constraints whose root relaxation
// was unbounded, from a fresh copy of the relaxation over the node's bounds lb, ub solved by the
// primal simplex: NODE_INFEASIBLE, NODE_CUTOFF, NODE_UNBOUNDED (proven: the node is fully
// decided, or the ray test holds), NODE_BRANCH (unbounded, not proven: the node is split on its
// bounds) or NODE_INFORUNBD (the copy did not confirm the answer). 0 or an error code.
int nodeunbdresolve(mipnode *node, const double *lb, const double *ub, int *outcome,
                    workctr *work);
// The bounds a valid row sum_j a_j x_j <= rhs implies over the bounds lb, ub (columns with
// vtype other than 'C' rounded inwards after IntFeasTol inttol): each entry of out tightens one
// column. Terms with |a_j| <= 1e-4 move nothing; an infinite least activity gives none.
// 0 or 10001.
int mipproofbounds(int32_t n, const double *a, double rhs, const double *lb, const double *ub,
                   const char *vtype, double inttol, std::vector<nodebdchg> *out, workctr *work);

// Test hook: fn sees every node LP right after its first solve (the node's bounds still set),
// with the LP status. NULL removes it. Not for use while a parallel search runs.
using nodelpobserver = void (*)(ZLVmodel *lp, int status, void *data);
void nodelpsetobserver(nodelpobserver fn, void *data);
// Test hook: fn sees the node LP right after it was solved again from a vertex of the optimal
// face (degenerate moves) and may set its status, standing for a solve that failed there. NULL
// removes it. Not for use while a parallel search runs.
void nodelpsetfaceobserver(nodelpobserver fn, void *data);
// Hands the node LP, solved from a face vertex, to the observer of nodelpsetfaceobserver.
void nodelpfaceobserve(ZLVmodel *lp);

}  // namespace zelvon
