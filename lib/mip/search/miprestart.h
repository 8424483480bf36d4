// Restarts of the search: the decision whether to throw the current tree away and search a
// model rebuilt from what the search has learned, the learned score that weighs that decision
// in a grown tree, and the restart itself.
//
// The rebuilt model is the search's presolved model under the current global bounds with the
// cuts of the LP relaxation as rows. It is presolved again (quietly) and searched by a search one
// presolve level below the search, which carries the search on: it reports to the run's callback
// and log, stops on the run's termination request and limits, counts nodes, iterations and
// solutions on from the search's and starts with its solutions. When it ends, its counts and
// solutions (in the search's columns) are the search's, and its bound is a bound of the search,
// because the rebuilt model keeps every solution better than the search's cutoff.
#pragma once

#include <cstdint>

#include "presolve/core/presearch.h"
#include "runtime/workctr.h"

namespace zelvon {

struct mipsearch;

// The six features of the restart score.
struct restartfeatures {
  double h;  // share of one kind of node outcome (statistics counters 28 and 29)
  double z;  // share of columns with both pseudocosts observed and both nearly zero
  double k;  // stored cut candidates per row
  double o;  // queued nodes per node since the restart
  double r;  // running node mean
  double g;  // bound moved by the tree, relative to the bound moved since the first root LP
};

// The learned score in (0, 1): a sum of small regression trees over the features, squashed by
// the logistic function.
double miprestartscorefeat(const restartfeatures &f);
// The score of the search's current state.
double miprestartscore(const mipsearch *s);

// Everything the restart decision reads, gathered from a search (miprestartinputs) so that the
// decision itself can be tested on hand-made states.
struct restartinputs {
  double explored;           // nodes explored in the whole search
  double sincerestart;       // nodes since the last restart (0 at a root)
  int32_t treerestarts;      // restarts after the tree search had started
  int32_t rootrestarts;      // root restarts since the last tree restart
  int32_t rootrestartlimit;  // root restarts allowed between tree restarts
  int32_t request;           // an explicit restart request
  int32_t level;             // the search's requested restart level
  int32_t presolve;          // Presolve
  double premakeeq;          // ZELV_PAR_PREMAKEEQ
  int32_t strategy;          // ZELV_PAR_MIPSEARCHSTRATEGY
  double miplim;             // ZELV_PAR_MIPLIM
  // The base tree size per worker when not ZELV_PAR_MIPLIM (0): 255 for a search of quadratic
  // constraints under the automatic MIQCPMethod whose quadratic method is deferred, at the
  // default ZELV_PAR_MIPLIM of 510.
  double qbaselim;
  double workers;            // worker count
  int64_t reductions;        // columns fixed since set-up (D before the MIPFocus factor), -1 unknown
  int64_t columns;           // columns less those fixed at set-up (C)
  int32_t mipfocus;
  double nodemean;           // running node mean
  double incumbent;          // incumbent objective (internal form), 1e100 without one
  double bound;              // current best bound (internal form)
  double rootbound;          // bound at the end of the root, -1e100 before
  int32_t branchsets;        // sets found for branching
  // Node code counters and the work: node LP events (numerical trouble), the count compared
  // with twice the workers (0 here: no node counts it), the total work of the search.
  double events;
  double twiceworkers;
  double totalwork;
  // The Gomory setting is automatic and on, on a model without quadratic or nonlinear rows.
  int32_t gomoryauto;
  // A model with a quadratic objective, the resolved PreQLinearize, the objective floor and the
  // queue's lowest bound over its parts.
  int32_t qp;
  int32_t preqlin;
  double floor;
  double queuelow;
  // Flags and cached values of the decision, as the search holds them.
  int32_t fixflag;
  double fixwork;
  int32_t objstepflag;
  double objstep;     // the search's objective step (0 unknown)
  double incside;     // the incumbent-side value
  int32_t distributed;
  double newcuts;     // new cuts held by the cut pool
  double rows;        // rows of the search's model
  double score;       // the learned score of the current state
  int32_t growthflag;
  double queued;      // queued nodes
  // The first tree snapshot with a positive node count on the chain of searches (0 none).
  double snapnodes;
  double snapqueued;
  double snapbound;
  double miplimratio;
  int32_t submodels;
  double submodelnodes;
  double submodelbound;
  int32_t scorecache;
  double largestabandoned;
  // The first snapshot on the chain (nodes, 0 none), for the big-tree test.
  double firstsnapnodes;
};

// What a decision changes in the search's state (each -1 or 0 when unchanged).
struct restartupdates {
  int32_t setfix;      // 1: the fixing-threshold flag is set now (with the total work)
  int32_t setobjstep;  // 1: the objective-step flag is set
  int32_t setgrowth;   // 1: the growth check ran
  int32_t preqlin;     // -2: the resolved PreQLinearize becomes -2; 0 unchanged
  int32_t scorecache;  // new cached score decision; 0 unchanged
};

// Decision between tree rounds: 0 go on, 1 restart now, -1 try the sub-model route first.
// up (may be NULL) receives the changes of the search's decision state.
int miprestartdecide(const restartinputs &in, restartupdates *up = nullptr);
// The tree size at which a restart is due: 50 ZELV_PAR_MIPLIM (of the active search's
// environment) times the square root of the search's worker threads.
double miprestartthresh(const mipsearch *s);
// 1 when at least five sub-model attempts were made and the first tree snapshot holding nodes,
// from the active search back through the searches it continues, holds at least the threshold.
int miprestartdue(const mipsearch *s);
// The inputs of the decision for the search's current state.
restartinputs miprestartinputs(const mipsearch *s);
// Whether the search can restart at all: 0 for a job's or a sub-MIP's search, lazy
// constraints, pool search, an internal callback relay or snapshot, SOS or quadratic terms, an
// infeasible domain, or restarts already at their nesting depth.
int miprestartable(const mipsearch *s);
// The decision for the search's current state; 0 whenever the search cannot restart.
int miprestartpredict(mipsearch *s, workctr *work);

// The restart: the rebuilt model is presolved and searched by the search that carries this one
// on, within the run's limits. Its answer becomes the search's when it is conclusive (optimal,
// infeasible, cut off, or a limit was reached); otherwise the search goes on with its own tree,
// which the restart leaves in place until then. forced is 1 for a restart that was asked for.
// decided (may be NULL) is set to 1 when the restart settled the search (its answer, a limit, or a
// tree with nothing left), 0 when the search goes on with its own tree. 0 or an error code.
int miprestartrun(mipsearch *s, int forced, workctr *work, int *decided = nullptr);

// The restart's rule on the resolved quadratic method: 0 becomes 1 when more than 20 of the
// first count were made and more than 0.7 of them are of the second; any other method stays.
int32_t miprestartqmethod(double first, double second, int32_t method);
// Whether the restart tries the relaxation that holds the quadratic constraints: the problem has
// at least twice the quadratic constraints the method rule weighed at set-up, MIQCPMethod is
// automatic, the main search's deferral flag is set, the root has a bound and an incumbent side
// value exists.
struct restartqtrial {
  int32_t nqc;        // quadratic constraints of the search's problem
  int32_t kept;       // the count the method rule weighed at set-up (mipqrows::kept)
  int32_t param;      // MIQCPMethod
  int32_t deferflag;  // the main search's quadratic-method deferral flag
  double rootbound;   // the final root bound (-1e100 none)
  double incside;     // the incumbent-side value (1e100 none)
};
int miprestartqtrialdue(const restartqtrial &t);
// 1 when the relaxation's objective relax (-1e100 when it was not solved to optimality) closes
// the gap to the incumbent-side value v enough to switch: the gap of the bound bd0 is at least
// 1.5 times the gap of relax.
int miprestartqswitch(double bd0, double relax, double v);
// The quadratic steps at the start of a restart of s: the bilinear-envelope flag, the method
// rule, and when due the trial, which solves the relaxation holding the quadratic constraints
// by the barrier and, when it closes the gap enough, clears the deferral flag and sets *switched.
// 0 or an error code.
int miprestartquadratic(mipsearch *s, workctr *work, int32_t *switched);

// What the cut levels of a restarted search are chosen from.
struct restartcutstate {
  int32_t cutgain;    // a quick solve of the rebuilt model moved the bound with its cuts
  double events;      // W: node LPs of the tree in numerical trouble
  double V;           // max(10, a tenth of the nodes explored)
  int32_t symgens;    // generators of the search's symmetry
  int32_t firsttree;  // this is the first restart after the tree search had started
  double Y;           // bound moved by the root cut loops (the largest on the chain of searches)
  double g;           // bound moved by the tree since the end of the root
  double q;           // growth of the node LP over the model: nonzeros and rows, each (x+c)/(y+c) - 1
  int32_t quickdive;  // ZELV_PAR_QUICKDIVE
  int32_t mipfocus;
  int32_t cols, rows;
  int32_t genints;     // integer columns that are not binary
  int32_t bins;        // binary columns
  int32_t structures;  // columns switched by a binary through a variable upper bound row
  int32_t bigtree;     // more than four sub-model attempts and a big first tree (miprestartdue)
  int32_t quadratic;   // the model has quadratic constraints
  // The search's flag of violated bilinear envelopes (mipsearch::qrowflag): the root's gain Y is
  // raised to the tree's gain g then.
  int32_t raisey;
  // The quadratic-method trial of the restart switched the method (miprestartqtrial): implied
  // bound cuts off, VarBranch 2, and no pseudocosts taken over.
  int32_t switched;
};

// 1 when the environment allows restarts of a MIP search after presolve: ZELV_PAR_MIPLIM below
// 1e100, Presolve not 0 and ZELV_PAR_PREMAKEEQ 0.
int miprestartok(const ZLVenv *env);
// Asks for a restart at the given level, on the active search of the search's chain: the
// request level only grows, and only while
// restarts are allowed (miprestartok of the active search's environment), ZELV_PAR_MIPSEARCHSTRATEGY
// is not 0 (level 4 excepted) and the main search has done fewer restarts than its limit.
void mipflagrestart(mipsearch *s, int32_t level);

// The restart test of the root: more reductions since set-up than a fifth of the columns that
// were unfixed then, plus 10 (integer division). The reductions are the search's fixing count,
// the columns the domain fixed since set-up and, with Aggregate on, the columns the symmetry
// record's generators of kinds 3 to 5 move. 1 or 0.
int miprestartworth(const mipsearch *s);
// The fixing count of a search: its own, or, when the search it continues after a restart
// counted more by the end than at the restart point, the count at that point plus the own count
// less that final count (at least 0).
int32_t mipfixcount(const mipsearch *s);
// The symmetry measure of the restart decision: trunc(a + 0.2 b + 0.1 c) over the columns the
// record's generators of kinds 3, 4 and 5 move (0 without a record).
int64_t mipsymreductions(const mipsearch *s);

// The parameter rows of the cut families (without the Gomory setting and Cuts); returns their
// count.
int32_t mipcutfamilyparams(const int32_t **rows);

// Every cut family and the Gomory setting of env off.
void mipcutsoff(ZLVenv *env);

// The cut levels of a restarted search, set on the rebuilt model's environment (to) from the
// search's (from); only families at their automatic setting (-1) change, and inherit (whether
// the new search takes the tree's pseudocosts over) may be cleared.
// - After a quick solve whose cuts moved the bound (cutgain) and with few node LPs in numerical
//   trouble (events at most V) the new search separates harder: Gomory cuts get their long
//   automatic form (-3), aggregation 5 passes, sub-MIP, projected and dual implied-bound cuts
//   their first level, and symmetry handling goes off when the search had generators.
// - Otherwise at the first tree restart, or with many troubled node LPs: Cuts 2 gives every
//   automatic family its aggressive level, Cuts 3 only 5 aggregation passes, Cuts 0 and 1 and a
//   quick dive change nothing. At the automatic Cuts, many troubled node LPs switch the
//   automatic families off; else the tree's gain g is compared with the root cut loop's Y: a tree
//   that moved the bound more than twice as far gives wide models with few general integers
//   Gomory's 5 passes and switches the cuts off where they grew the LP by more than half (q),
//   while a root loop that did its share makes the new search separate harder the less the LP
//   grew (flow covers on models with many switched columns, the aggressive levels at a tenth).
// - Otherwise after more than four sub-model attempts in a big tree: long Gomory rounds, the
//   implied-bound and sub-MIP cuts and the aggressive levels.
void miprestartcutlevels(const ZLVenv *from, ZLVenv *to, const restartcutstate &st, int32_t *inherit);

// Whether the restarted search leaves symmetry handling off (Symmetry automatic, generators
// found in a tree that has nodes, the record not bound to its structure): 1 when the record
// must be detected afresh at every node (kind2), when the tree's work outgrew the detection's
// cost times the nodes explored (3 work > cost explored), or, without an incumbent and with no
// bound progress, when the detection cost less than ten times the work. Symmetry the user set is
// kept.
struct restartsymstate {
  int32_t automatic;  // Symmetry is -1
  double explored;    // nodes explored
  int32_t gens;       // generators of the record (0 none)
  int32_t fixed;      // the record is bound to its structure
  int32_t kind2;      // the record's columns are one orbit of one cell
  double cost;        // the detection's work
  double work;        // the search's work so far
  int32_t incumbent;  // an incumbent exists
  int32_t progress;   // the bound moved since the end of the root
};
int miprestartsymoff(const restartsymstate &st);

// The sub-model route, when the decision asks for it: the rebuilt model is presolved to see
// whether its reductions are worth a restart (1), and now and then solved quickly (a few hundred
// nodes, aggressive cuts, a fifth of the work spent so far) as a separate MIP whose solutions
// are submitted to the search; a rebuilt model proved infeasible, or solved to an optimum the
// search then holds, finishes the tree. 0 go on (or the tree is finished), 1 restart now, 2
// restart with the cuts of a quick solve that moved the bound as rows of the rebuilt model;
// failures end in 0.
int miprestartmodel(mipsearch *s, workctr *work);
// The rebuilt model miprestartmodel judges and may solve on its own: the search's presolved
// model under the global bounds with the LP's cuts as rows, set for a quiet solve within the
// search's limits. That solve is an optimization of its own: it starts with no restarts behind
// it, whatever restarts the search continues. 0, 10001 or the model layer's error.
int miprestartattemptmodel(mipsearch *s, ZLVmodel **out);
// Threads of a separate solve that the search runs while its own tree waits (env is the
// solve's environment): the search's thread count (that of the search's environment when the
// search has none), less one for each background job of the search that holds a thread, at
// least 1. Nothing inside a sub-MIP or when the search runs on one thread.
void mipsubthreads(ZLVenv *env, const mipsearch *s);

// What the nested solve of a restart hands to the search it sets up: the search that restarted
// and whether its pseudocosts are taken over. The record lives in the restart's frame while the
// nested solve runs; the first search set up on the rebuilt model takes it (once).
struct miprestartlink {
  const mipsearch *from;
  int32_t inherit;
  int32_t used;
  presearch *search;  // what the rebuilt model's presolve reads of the search (NULL none)
  int32_t searchused;  // the record was handed to that presolve
  int32_t forced = 0;  // a forced restart: the new search's root sets the node mark
  double carried = 0.0;  // open nodes of the tree at the restart (not for a forced one)
};
// The search record of the rebuilt model's presolve in a restart's nested solve: the record the
// restart filled, handed out once (sub-MIPs of the nested solve presolve without it); NULL when
// the environment's solve is no restart's or the record was taken.
presearch *miprestartpresearch(ZLVenv *env);
// The search that a restart's nested solve continues, for the first search set up in it (before
// that search takes the link); NULL for any other solve.
const mipsearch *miprestartfrom(const ZLVenv *env);

// What a restart's presolve reads of the search, with the context of its hooks: the root LP's
// values, reduced costs and bounds, the restart counters, the cutoff, the symmetry record, the
// explored nodes, a stop test over the search's termination tests and the enumeration's node-log
// line. The hooks read the record's own address: fill it in place and do not copy it.
struct miprestartpre {
  presearch rec;
  mipsearch *search;
  workctr *work;
};
void miprestartpresolvefill(mipsearch *s, workctr *work, miprestartpre *out);
// Takes back what the presolve wrote into the record (its symmetric-transformation state).
void miprestartpresolvedone(mipsearch *s, const miprestartpre *pre);
// Called by the driver right after a main search was set up on a presolved model (model is the
// model it was presolved from): a search of a restart's nested solve records the search it
// continues and carries it on (the run's callback, termination, log and counts, the solutions
// found so far), carries the restart counters over and, when asked, takes that search's
// pseudocosts as priors through the columns presolve kept. 0 or 10001.
int miprestarttake(mipsearch *s, ZLVmodel *model, workctr *work);

}  // namespace zelvon
