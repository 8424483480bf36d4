// The MIP search context `mipsearch`: one per search of a presolved model. It holds the links to
// the model and its transform, the problem taken from the model, the tree (open-node queue, root
// node, worker records), the search components (domain, cut pool, pseudocost tables, solution
// store), the settings resolved from parameters at setup, the counters, the root state and the
// log state. `mipsetup` creates and fills it, `mipfree` releases it. The main search hangs on the
// presolved model, so a later optimize resumes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/components/compsolve.h"
#include "mip/heuristics/heur.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipprob.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct bndadaptlp;
struct bndadaptmap;
struct bndrowview;
struct miprepairlevels;
struct obbtproofset;
struct brpctable;
struct cutpool;
struct mipcliquetab;
struct mipdomain;
struct norelstate;
struct mipimpliclist;
struct mipnode;
struct miprootjob;
struct mipturns;
struct mipworker;
struct miprowset;
struct nodequeue;
struct pretrans;
struct rebuildrows;
struct rootcutrows;
struct scensearch;
struct solstore;
struct symrec;
struct flowstruct;
struct symlist;
struct zmutex;

// Cut-type codes of the cut summary.
inline constexpr int CUT_NUMTYPES = 38;
enum : int32_t {
  CUT_USER = 0,
  CUT_LEARNED = 1,
  CUT_GOMORY = 2,
  CUT_COVER = 3,
  CUT_IMPLIED = 4,
  CUT_PROJIMPLIED = 5,
  CUT_CLIQUE = 6,
  CUT_MIR = 7,
  CUT_FLOWCOVER = 8,
  CUT_GUBCOVER = 10,
  CUT_ZEROHALF = 12,
  CUT_INFPROOF = 13,
  CUT_LAZY = 16,
  CUT_OA = 17,
  CUT_SYMMETRY = 19,  // counted, without a line of its own in the summary
  CUT_LAZYROW = 20,    // lazy constraints taken out of the model, held in the pool's lazy list
  CUT_IMPLGRAPH = 22,  // counted, without a line of its own in the summary
  CUT_RLT = 23,
};

struct mipsearch {
  stopwatch runwatch;  // time and work of the solve; resumed by runbegin, stopped by runend
  std::atomic<int32_t> status;  // 1 running; otherwise the final or stopping status
  int32_t phase;                // 1 normal; 2 improve phase
  ZLVmodel *model;              // the presolved model searched
  pretrans *trans;
  // The model whose presolved model is searched (trans maps its columns); NULL for a search
  // below another one.
  const ZLVmodel *unpresolved;
  int32_t ownsmodel;
  int32_t threads;
  int32_t copyindex;  // -1 for a main search
  std::atomic<int32_t> parallel;
  int32_t workercount;
  int32_t workerrecs;
  mipworker **workers;

  mipsearch *parent;
  mipsearch *main;
  mipsearch *active;

  mipprob prob;
  // Objective step: the granularity of the objective over the integer points (0 unknown,
  // -1e100 no objective term) with its offset.
  double objstep;
  double objoffset;
  int32_t objnz;
  int32_t objintnz;  // -1 when a continuous column has an objective coefficient

  double nodes;           // nodes finished in the whole search
  double nodessincerestart;
  // Explored count set by the last restart that sets the node mark (a forced restart), and the
  // number of such restarts: the root of the search that follows prints its node lines while the
  // count has not passed the mark.
  double nodemark;
  int32_t nodemarkrestarts;
  // The open nodes of the tree a restart gave up, still shown as open by the search that follows
  // (one less for every three nodes it explores past carriedat, its explored count then).
  double carriednodes;
  double carriedat;
  // A sample of open nodes (depth and bound, samplecount of them) taken at a restart; the
  // restarted root's progress lines show its entries.
  int32_t samplecount;
  int32_t sampledepth[100];
  double sampleobj[100];
  // Infeasibility count (candidates) of the search's last node LP read, 2e9 before one.
  int32_t lastintinf;
  double nodenumber;  // counter from which nodes draw their numbers
  // Simplex iterations, node LP solves, strong branching (mipctrs.h): in a round of the
  // parallel tree each worker counts into its own copy, read through mipctrs.
  mipnodectrs ctr;
  double totalwork;    // work of the phase stopwatches 0 to 23 at their last sum (mipsumtimers)
  double rootendwork;  // that total when the root loop last ended (the tree's work starts there)
  double itersatroot;  // iterations at the end of the root loop
  double rootvalue;   // -1 until the root reports it
  double explstart;   // explored count when the current solve started
  int32_t rootdone;
  int32_t selindex;   // -1 until a node was selected from the queue
  int32_t restartlevel;
  // The ZELV_PAR_QOBJTOCONSTR a restart presolve of this search uses (-1: the parameter's):
  // 1 once the root found that the perspective form of switched columns would raise the
  // relaxation's objective.
  int32_t qobjmode = -1;
  int32_t unresolved;
  double unresolvedbd;  // lowest bound of the nodes given up without a decision (1e100 none)
  int32_t rootrejected;  // the last root solve ended integral with a point the check rejected
  int32_t cbrejects;  // lazy constraints from callbacks that no point satisfies
  comprec comp;  // the disconnected-components decomposition kept between calls

  nodequeue *queue;
  mipnode *root;
  double rootbound;  // bound at the end of the root loop, -1e100 until set
  double rootlpbound;  // first root LP bound

  solstore *store;
  // The guide point kept while the search has no incumbent (mipguide.h; objective 1e100 when
  // none).
  mipguide guide;
  scensearch *scen;  // per-scenario incumbents and bounds of a scenario model's search, NULL none
  cutpool *pool;
  brpctable *pc;    // pseudocosts: objective gains of branchings
  brpctable *pcrc;  // gains read off node-LP reduced costs
  brpctable *pcinf;  // bound changes derived by tentative fixings
  int32_t pcnoinherit;  // the next table made from a source takes no priors from it
  int32_t rowclass[2];  // all-ones rows with right-hand side 1: equalities, inequalities
  // Row flags and class counts, column locks and rounding levels (miprowclass.h); NULL before
  // setup made them.
  struct miprowclasses *rowclasses;
  // Search senses of the quadratic constraints then the bilinear rows ('=' where an optimal
  // point meets an inequality with equality; mipqsenses.h) and per bilinear row the largest
  // envelope violation of such rows seen at node LP points. NULL without them.
  char *qsenses = nullptr;
  double *envviol = nullptr;
  // Kinds of the quadratic constraints (mipqrowkinds.h; NULL without them), the MIQCPMethod the
  // search runs (1 outer approximation at the nodes), the automatic rule's pick and its
  // deferral mark.
  struct mipqrows *qrows = nullptr;
  int32_t qmethod = 1;
  int32_t qmethodrule = 1;
  int32_t qdefer = 0;
  // Main search: the quadratic-method deferral flag (the rule's mark of the first set-up, set
  // again when the deferred-node end switched the search to method 0), and the nodes set aside
  // under outer approximation whose integral point the check rejected (mipdeferred.h).
  int32_t qdeferflag = 0;
  // Outer approximation was left at the root (mipoaleave); the root relaxation holding the
  // quadratic constraints was switched to outer approximation after its barrier failed.
  int32_t oaleft = 0;
  int32_t oaentered = 0;
  // A restart found the envelope of some bilinear row violated at an LP point on the row's
  // equality side (its record in envviol above 1e-6): the cut levels after it then weigh the
  // tree's bound gain as the root's.
  int32_t qrowflag = 0;
  // The two counts of the search's statistics that the restart's method rule reads (more than
  // 20 of the first with more than 0.7 of them of the second turn method 0 into 1). No step of
  // the search counts into them, so they stay 0 and the rule idle.
  double qmethodstats[2] = {0.0, 0.0};
  struct mipnode **qdefnodes = nullptr;
  int32_t qdefn = 0;
  int32_t qdefcap = 0;
  // Repairs of candidates that miss quadratic constraints or bilinear rows on the continuous
  // copy with their integer columns fixed (solpolish.h): the work they took, attempts, failures
  // on the pre-translation model, and solves that ended in numeric trouble.
  double qpolishwork = 0.0;
  int32_t qpolishtries = 0;
  int32_t qpolishfails = 0;
  int32_t qpolishtrouble = 0;
  double heurlevel;  // the Heuristics level of the first search, kept through its restarts
  int32_t rowclassset;  // rowclass was counted
  mipdomain *domain;
  bndadaptmap *adaptmap;  // adaptive-constraint map (none is built yet: NULL)
  obbtproofset *obbtproofs = nullptr;  // OBBT's proof rows, propagated by the domains
  // The rows ordered for propagation on private bound pairs (built on first use, shared by the
  // workers, read-only once built).
  mutable std::atomic<bndrowview *> bndrows{nullptr};
  // The repair levels of the problem (built on first use, shared by the workers, read-only once
  // built; miprepairlevelsget).
  mutable std::atomic<miprepairlevels *> repairlevels{nullptr};
  // OBBT across its calls: the level the next call runs at instead of OBBT (0 none; 3 once a
  // call succeeded, which also lets the next root call run while a restart is asked for), the
  // successful calls, and per column the bound LPs solved to raise its lower bound ([0]) and to
  // lower its upper bound ([1]) over all calls (NULL until a call had column candidates; a
  // successful call frees them, so every column is tried afresh). The search of a restart starts
  // from the counts of the search it continues (mipcarryobbtcounts).
  int32_t obbtoverride;
  int32_t obbtsuccess;
  int32_t *obbtattempts[2];
  // Big-M rows of the search's model that OBBT rewrote (whole rows: every coefficient and the
  // right-hand side), waiting for the model a restart rebuilds (NULL when none).
  bndadaptlp *obbtpending = nullptr;
  mipcliquetab *cliques;
  // Relations between pairs of columns from short rows (ZELV_PAR_PAIRVARS), NULL when none.
  struct mipimplgraphrec *implgraph;
  // Linear bounds of products of two columns (NULL until built, or when none was found).
  struct cutrowstore *rowstore = nullptr;
  // Column substitutions x_j = substscale[j] x_substpartner[j] + substoffset[j] (NULL until the
  // first one; partner -1 for none) and how many of them a restart's presolve may remove.
  int32_t *substpartner = nullptr;
  double *substscale = nullptr;
  double *substoffset = nullptr;
  int32_t substremovable = 0;
  mipimpliclist *impl;
  // Implications whose binary is the slack n + i of a problem row whose slack takes only the
  // values 0 and 1, at value 1 (NULL before the list is built); read by propagation, the pending
  // records' flush and the clean only. It shares impl's limit.
  mipimpliclist *slackimpl;
  // Implications that hold at every optimal point but not at every feasible one (NULL when none
  // was found): apart from impl, which promises every feasible point.
  struct mipdualimplics *dualimpl;
  double *rootx;  // LP point at the end of the root, NULL before
  // Per problem row the least slack of the root's LP points (1e30 never recorded; NULL until the
  // first): a restart may leave rows that were never tight to the lazy constraints.
  double *rowminslack;
  // Relaxed singleton types (one per column and row slack, NULL when no column changed): the
  // search column types with the integer column singletons whose integrality the row implies
  // declared continuous, for the heuristics that work on relaxations.
  char *relaxsingletypes;
  // Types of the row slacks (one per row, NULL until the implied-integer step ran): 'I' (or 'B'
  // for a slack between 0 and 1) for a row over integer columns with integral coefficients and
  // right-hand side, whose slack takes integral values at integer points; else 'C'.
  char *slacktypes;
  // Upper bounds of the row slacks from the implied-integer step (one per row, NULL until it
  // ran): b - L for a '<' row whose minimum activity L over the bounds is finite (1e100 where it
  // is not), 0 for an equation, rounded down for an integral slack. The search domain starts
  // from them.
  double *slackub;
  // Relaxed integer types (one per column and row slack, NULL when no column changed): the
  // model's column types with general integer columns that an integral equation over integer
  // columns determines from the others declared continuous, for the heuristics that work on
  // relaxations.
  char *relaxinttypes;
  // The first user MIP start in the search's columns for its second try at the root (NULL when
  // there is none or it was tried), and the fixing fraction of that try.
  double *startretryx;
  double startretryfrac;
  // Root reduced costs, LP point and LP bounds (4 blocks of n, NULL before the root ended with
  // reduced costs), the per-unit costs of moving each column off its root bound (n, the reduced
  // costs where nothing larger was found; NULL: the reduced costs), the multipliers of the
  // problem's rows (m, in the sign where a '<' row's is non-negative; NULL when the LP gave
  // none) followed by the pushed cost of each row's slack moving one unit off zero (m, 0 where
  // the push did not beat the multiplier), the root LP value they belong to and the cutoff they
  // were last applied at.
  double *rootrc;
  double *rootrccost;
  double *rootrowdual;
  // The cut rows of the root LP whose multiplier there exceeds 1e-4, with it (NULL when none).
  rootcutrows *rootcuts;
  // Per column (3 blocks of n; NULL when none was found): the least objective increase per unit of
  // moving a column basic strictly inside its bounds at the root down, then up, from its root LP
  // value (0 where none is known), then how far the rows' tolerance lets it stray from that value.
  double *rootrange;
  double rootrcz;
  double rootrccutoff;
  symrec *sym;    // generators of the problem's symmetry, NULL when none was found
  flowstruct *flow;  // fixed-charge network flow structure, NULL when none was found
  symlist *symstored = nullptr;  // permutations of earlier detections, tested again first
  // Symmetry mode: the Symmetry parameter when dual reductions are allowed, else 0. Root
  // tightening by symmetry lowers it to -2 once the global bounds it moved propagated without
  // infeasibility; later detections of the search then get ten times the automatic budget.
  int32_t symmetrymode;
  int32_t symrootfixes;  // global bounds moved by symmetric objective fixing and root tightening
  // Work (ticks) of symmetry handling so far, kept on the main search: the root detections and
  // the node symmetry handling of every worker. Fresh detections at the nodes go on while it
  // stays a small share of the search's work (symnodephase).
  std::atomic<double> symwork{0.0};
  // The best bound (mipobjbounds mode 2) as the search last published it, -1e100 before: raised
  // only, by the thread that drives the tree between its nodes or rounds, when every open node is
  // in the queue, a node file or a worker's hands. Each node found later lies below one that was open then, so
  // no point of interest has a smaller objective. Propagation in every thread reads it without a
  // lock as the lowest objective value a point may have.
  std::atomic<double> livebound{-1e100};

  // Root state.
  double rootiters;  // negative until the root relaxation line was printed
  double rootwork;
  double rootlpobj;
  double rootcutbound;  // LP value at the end of the root
  int32_t rootfrac;     // fractional count at the end of the root
  int32_t rootdegen;  // degenerate moves of the next root LP solve (taken by it), 0 none
  int32_t rootoutcome;  // -1 until the root LP ends
  int32_t rootpasses;

  // Settings resolved at setup.
  double feastol;
  double inttol;
  double opttol;
  double nodemarkowitz;  // MarkowitzTol of the node LPs (raised after an ill-conditioned root)
  int32_t cutlevel;  // Cuts resolved (0 off, 1 moderate, 2 aggressive, 3 very aggressive)
  int32_t cutpasses;
  // ZELV_PAR_QUICKDIVE as set-up found it while no restart had happened (0 after a restart): a
  // quick dive to a first point, with no automatic root cut passes and, at the default
  // Heuristics, no heuristic budgets.
  int32_t quickdive;
  int32_t covercuts;
  int32_t cliquecuts;
  int32_t impliedcuts;
  int32_t networklevel;  // network cuts (0 off); the separator turns them off on tiny networks
  int32_t varbranch;
  int32_t poolsearchmode;
  int32_t sbcands;  // strong-branching candidates, 0 off

  // Log state.
  int32_t headerprinted;
  double lastlinetime;
  int32_t forcenext;
  int32_t completenote;  // the completion note of a pool or scenario search was printed
  int32_t cutcounts[CUT_NUMTYPES];

  // Restart state. The running node mean follows the branching factor of finished nodes (the
  // number of children less one); the counters are those of the restart decision.
  double nodemean;
  int32_t restartsdone;
  int32_t rootrestarts;   // since the last tree restart
  int32_t rootrestartssuggested;  // of those, restarts of a search whose presolve suggested one
  // The presolve of the search's model suggested a restart (kept once set-up has taken the
  // suggestion from the transform and cleared it there).
  int32_t prechanged;
  // The root is to be solved although a restart stands (one asked for was not taken): the root
  // loop does not end before its LP for it.
  int32_t rootdeclined;
  int32_t symtransstate;  // the presolve's symmetric transformation: 0 not tried, 1 recorded, -1 none
  int32_t treerestarts;
  int32_t restartreq;     // an explicit restart request
  int32_t restartdone;    // the search handed its remaining tree to a nested solve
  // cutcounts hold the cuts of the search that carried this one on after a restart and settled
  // it (the cut summary reports them)
  int32_t restartcuts;
  int32_t restartpending; // decided between nodes, taken when the tree loop returns: 1 a restart, 2 the rebuilt model's attempt
  int32_t fixedatsetup;   // columns fixed when the search was set up
  // Bounds that the symmetry steps of the root moved (symmetric objective fixing and root
  // tightening by symmetry), and that count when the search hands its tree to a restart.
  int32_t fixcount;
  int32_t fixcountbase;
  double largestabandoned;
  int32_t restartsbehind;  // tree restarts of the searches this one continues (nested solve)
  int32_t restartlimit;    // the most restarts a search may ask for (restartsdone below it)
  // The node code's event counter: node LPs the tree could not decide (infeasible-or-unbounded
  // or numerically troubled) since the restart; many of them ask for a restart with cuts off.
  int32_t nodeevents;
  // Outcome statistics of the finished nodes: branched, and closed by infeasibility or bound.
  double nodesbranched;
  double nodesclosed;
  // Flags of the decision: fixing threshold passed (with the total work then), objective one
  // step from the root bound, growth check done, cached score decision (0 unknown, 1, -1).
  int32_t fixflag;
  double fixwork;
  int32_t objstepflag;
  int32_t growthflag;
  int32_t scorecache;
  // Sub-model attempts, with the explored count and the bound at the last one.
  int32_t submodels;
  double submodelnodes;
  double submodelbound;
  int32_t submodelmark;   // an attempt was made
  uint32_t subprint;      // fingerprint of the model presolved at the last attempt
  int32_t subprintset;
  int32_t subcolred;      // columns and rows that presolve removed from it
  int32_t subrowred;
  int32_t largetree;      // the large-tree threshold asked for (0 none)
  // Cuts of a quick solve of the rebuilt model, rows of the next restart's model (owned, NULL
  // none), and the mark that such cuts moved the bound.
  rebuildrows *subcuts;
  int32_t cutgain;
  // The tree snapshot of the last restart: nodes since restart, queued nodes, best bound.
  double snapnodes;
  double snapqueued;
  double snapbound;
  // The search this one continues after a restart (its nested solve runs inside that search's
  // restart, so the link is valid while this search lives); NULL otherwise.
  const mipsearch *restartfrom;

  // Background root jobs started by this search (main side), and the job this search runs in
  // (job side, NULL for an ordinary search).
  miprootjob *rootjobs[10];
  int32_t nrootjobs;
  miprootjob *prejob;  // the re-presolve job, NULL when none runs
  miprootjob *job;
  // Variable hints in the search's columns (value 1e101 where none) and their priorities; both
  // NULL when the search has no hints.
  double *hintval;
  int32_t *hintpri;
  // Branch priorities in the search's columns (NULL when the model has none), and the
  // set-partitioning mark of the problem, taken when the root is branched (mipissetpart).
  int32_t *brprio = nullptr;
  int32_t setpart = 0;
  // Partition numbers in the search's columns (-1 where none; NULL when none reached the
  // search), for the partition heuristics.
  int32_t *partition = nullptr;

  // Work and outcomes of the primal heuristics (kept by the main search).
  heurstats heur;

  uint64_t rng;
  zmutex *mutex;  // guards the queue and node counters while workers run
  // The worker set of the parallel tree, which the threads of its workers are bound to
  // (mipturns.h). NULL outside it.
  mipturns *turns;
  // The first error of a worker in a round of the parallel tree: every worker stops at once.
  std::atomic<int32_t> treeerror{0};
  // Set once the warning that Crossover 0 is ignored for the node LPs was logged: the search's
  // own relaxation and every heuristic's LP context meet the setting, the user sees it once.
  std::atomic<int32_t> xoverwarned{0};
  // Row sets: the search's extra rows (column lists with coefficients, tags) and the template
  // rows of objective-dependent rows (no column lists, tags), with a multiplier per column and
  // the cutoff the templates were last instantiated at (1e100 none). Nothing adds rows to them
  // yet.
  miprowset *extrarows;
  miprowset *objrows;
  double *rowsetmult;
  double rowsetcutoff;
  double *work1;    // scratch of n + m doubles
  double *work2;
  double onerownodes;  // explored count when a restart last strengthened single rows
  // The PDHGMIP heuristic ran in this main search (it runs once per main search).
  int32_t pdhgmipran;
  // The problem is a fixed-charge network (ZELV_PAR_FIXEDCHARGE on, the structure found at the
  // main search's set-up); copies take the main search's.
  int32_t fixedcharge = 0;
  // The no-relaxation heuristic's state, kept across its calls (NULL before the first).
  norelstate *norel = nullptr;

  // Special structures found at set-up (mipstruct.h).
  // Per column 1 for a continuous member of an SOS constraint (NULL when not made).
  char *soscont = nullptr;
  // Sets to branch on as a whole: set k holds brsetind[brsetbeg[k] .. brsetbeg[k + 1]) in chain
  // order from one end to the other (brsetbeg[0] = 0; both NULL when there is none).
  int32_t nbrsets = 0;
  int32_t *brsetbeg = nullptr;
  int32_t *brsetind = nullptr;
  // The working CutAggPasses: the parameter at set-up (a search copy takes the given search's),
  // which the flow-chain step may set; the aggregation separators read this one.
  int32_t cutaggpasses = -1;
  // The job mark: a main search takes it at set-up from the search that started the background
  // job it runs in (0 otherwise); positive, long flow chains get more aggregation passes.
  int32_t jobmark = 0;
  // Flow-defined columns: defcol[k] is determined by the equation defrow[k] (zero right-hand
  // side, coefficients +-1) from that row's other columns; ndefcols pairs in row order, both
  // arrays NULL when there is none.
  int32_t ndefcols = 0;
  int32_t *defcol = nullptr;
  int32_t *defrow = nullptr;

  // The aggregation separator's record of its cut-generating LP (runs, cuts found; sepcglp.h).
  double cglpstats[2] = {0.0, 0.0};
};

// Creates and fills a main search on the presolved model (given NULL) or a copy below given;
// runs nothing. 0 or an error code (*searchP NULL).
int mipsetup(ZLVmodel *presolved, mipsearch *given, mipsearch **searchP, workctr *work);
// Releases the search and clears the pointer; NULL is ignored.
void mipfree(ZLVenv *env, mipsearch **searchP);

inline ZLVenv *mipenv(const mipsearch *s) { return s->model->env; }

// Gives a copy of the search's model the search's current global column bounds (infinite ones
// as the interface's 1e100); the copy's update is left to the caller. 0 or an error code.
int mipcopyglobalbounds(mipsearch *s, ZLVmodel *copy);

}  // namespace zelvon
