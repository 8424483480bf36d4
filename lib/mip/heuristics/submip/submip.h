// The sub-MIP framework: the one entry through which a heuristic solves a neighbourhood (a box of
// column bounds) of the current node as a pure LP or as a sub-MIP built from the search's model,
// submitting every improving point to the search; the build of the sub-model, the collection of
// its results, the pure-LP path and the worker's cache of parked sub-solves.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct mipnode;
struct mipprob;
struct mipsearch;
struct mipworker;
struct nodelpctx;
struct workctr;

// Solves the box lb/ub (one entry per search column) of node's search. id is the heuristic's
// identifier; cutmode 1 adds the search's cut pool rows to the sub-model, 0 does not (and turns
// cuts off in it), -1 decides; budget is the work the sub-solve may spend beyond the caller's
// reading; restricted 1 marks a restricted sub-MIP. stats (may be NULL) is the statistics array
// of the nonlinear callers. On exit objout (may be NULL) holds the best objective found (1e100
// none), statusout (may be NULL) the status (0 not solved, 1 parked, 2 solved, 3 infeasible, 6
// cannot improve, 8 too large, 9 limit, 12 numeric, else the sub-model's status), nodesout (may
// be NULL) the sub-MIP's node count (-1 none), boundout (may be NULL) the objective bound the
// solve proved. 10001 and 10011 are passed up; every other failure is 0.
int submipsolve(int32_t id, mipnode *node, mipworker *worker, const double *lb, const double *ub,
                int cutmode, double budget, int restricted, double *stats, double *objout,
                int *statusout, double *nodesout, double *boundout, workctr *work);

// A linear row added to a sub-model besides the problem's rows (a cut of the search): sum of
// val[k] x[ind[k]] under sense ('<' or '=') against rhs.
struct submiprow {
  int32_t nnz;
  const int32_t *ind;
  const double *val;
  char sense;
  double rhs;
};

// The value a column whose box is a point (upper - lower at most 1e-10, or crossed by at most
// 1e-6) stands for, in every row, in the objective and in the map-back alike: its lower bound,
// or the midpoint of a crossed pair.
inline double submipfixval(double lo, double up) { return up >= lo ? lo : 0.5 * (lo + up); }

// Builds the sub-model of problem p over the box lb/ub: columns whose box is a point leave the
// model (their values move into the right-hand sides and the objective constant), except the
// members of SOS constraints the box leaves open; rows are carried over reduced and, when they
// are inequalities, strengthened over the box; rows the box satisfies whatever the free columns
// do are dropped. vtype gives the sub-model's column types (the search's, or a changed copy);
// slackub (may be NULL) the upper bounds of the rows' slacks (below 1e-10 makes an inequality an
// equation); rowmask (may be NULL) leaves out the rows whose entry is 0; the nextra rows of
// extra follow the problem's rows. nestdepth is the nesting depth of the model the search came
// from; the sub-model gets one more. Function rows over free columns go over as the sub-model's
// own function rows (a point argument bounds the result instead); with bilinear or function
// rows the sub-model is marked to be solved by the search. map receives per column the
// sub-model's index or -1. *out
// is the sub-model under a private copy of env, or NULL when the box cannot be met (result 0).
// 10001 or the error of a building call otherwise, with nothing left.
int submipbuild(ZLVenv *env, const mipprob &p, const char *vtype, const double *slackub,
                int32_t nextra, const submiprow *extra, const char *rowmask, ZLVmodel **out,
                int32_t *map, const double *lb, const double *ub, int32_t nestdepth, workctr *work);

// Expands a vector of a sub-model to the search's n columns: full[j] = sub[map[j]] where the
// map keeps the column, else fixed[j]; without a map a plain copy.
void submipmapback(int32_t n, const int32_t *map, const double *fixed, const double *sub,
                   double *full);

// Offers point x (the search's columns) to the search under identifier id: nothing when its
// objective is not below the worker's cutoff; submitted when it meets the rows and bounds within
// FeasibilityTol and integrality within IntFeasTol; otherwise, with repair, its integer columns
// are fixed at their rounded values and the rest solved as a pure LP within budget. *objout
// (may be NULL) is lowered to the objective of a submitted point. 0 or an error code.
int submipsubmit(int32_t id, mipnode *node, mipworker *worker, int restricted, const double *x,
                 double *objout, int repair, double budget, workctr *work);

// Solves a built sub-model and collects what it found: every solution below the worker's cutoff
// is expanded (map, fixed) and submitted, a guide point the sub-search kept is handed up. With
// park (may be NULL) the solve may stop at a soft share of the work in a worker of the parallel
// tree; *park 1 then asks the caller to keep the job (status 1). *statusout the sub-model's
// status, *nodesout raised by its node count, *boundout its objective bound. 0 or an error code.
int submipresults(int32_t id, mipsearch *s, mipworker *worker, int restricted, ZLVmodel *sub,
                  const int32_t *map, const double *fixed, mipnode *node, double *objout,
                  int *statusout, double *nodesout, double *boundout, int *park, workctr *work);
// The nonlinear path of the identifiers 47 to 50: the continuous sub-model (quadratic
// constraints, bilinear rows and function rows in their own form) is solved to a local optimum
// by the local nonlinear solve; its point, expanded to the search's columns, is submitted when it
// beats the worker's cutoff and meets every row of the search. stats (may be NULL) counts the
// solves (HEURVAL_NLPSOLVED), those with an objective (HEURVAL_NLPOBJ) and those collected
// (HEURVAL_NLPTAKEN). *statusout the sub-model's status, *objout lowered to a submitted point's
// objective. 0 or an error code.
int submipresults2(int32_t id, mipsearch *s, mipworker *worker, ZLVmodel *sub, const int32_t *map,
                   const double *fixed, mipnode *node, double *stats, double *objout,
                   int *statusout, workctr *work);

// The record the sub-model's callback (submipworkcb) works with while submipsolve runs.
struct submipcbdata {
  workctr *work;
  ZLVenv *parentenv;  // polled for the parent's user callback; NULL outside thread 0
  mipnode *node;
  mipworker *worker;
  const double *fixed;
  const int32_t *map;
  double *buf;   // n doubles: a solution of the sub-model expanded
  double *subx;  // the sub-model's columns
  int32_t id;
  int32_t restricted;
  double bestobj;
  int32_t stop;
  int32_t error;  // the first error of a submission
};
// The internal callback on a sub-model: at each new MIP solution below the worker's cutoff the
// point is expanded and submitted (without repair); once the search's termination test says
// stop, the sub-solve is stopped through its work limit.
int submipworkcb(ZLVmodel *model, void *cbdata, int where, void *usrdata);

// The pure-LP path: the box (every integer column fixed) solved as the LP relaxation of the
// search on a fresh parentless node, within budget, through the node-LP machinery; the LP point
// is submitted when it counts as a solution. barrier forces the barrier method. *statusout as
// submipsolve's. May park the LP in the worker's cache (status 1). 0 or an error code.
int submiplpsolve(int32_t id, mipnode *node, mipworker *worker, const double *lb, const double *ub,
                  int restricted, double budget, double *objout, int *statusout, int barrier,
                  workctr *work);
// Solves the LP of lpnode in ctx and collects it: status 2 for a solved LP (its point submitted
// when it counts as a solution), 12 numerical trouble, 9 a limit, 3 otherwise; park (may be
// NULL) as for submipresults. statusout may be NULL. 0 or an error code.
int submipstatus(int32_t id, mipnode *node, mipworker *worker, mipnode *lpnode, nodelpctx *ctx,
                 double *objout, int *statusout, int *park, workctr *work);

// The soft work limit of a sub-solve of identifier id in a worker of the parallel tree, away
// from the search's root: the worker's heuristic allowance times ZELV_PAR_PREEMPTSUBMIP (0 read
// as 1) less the heuristic work the worker spent in the round (halved for identifier 29), at
// least 1e7, on top of the current reading; 1e100 (none) when the factor is 1e100, outside the
// parallel tree, without a worker or an allowance, or when it is not below hardlimit.
double submipsoftlimit(const mipsearch *s, const mipworker *worker, const mipnode *node, int32_t id,
                       double hardlimit, const workctr *work);

// Resume the worker's parked LP (submipjob) and parked sub-MIP (submipcollect) at the start of a
// scheduler call: only with the resume flag set (and, for the sub-MIP, away from the search's
// root), and only while the best known objective has not improved by more than 1e-6 since it was
// parked; a job that finishes, or is overtaken, is freed. 0 or an error code.
int submipjob(ZLVenv *env, mipnode *node, mipworker *worker, workctr *work);
int submipcollect(ZLVenv *env, mipnode *node, mipworker *worker, workctr *work);
// Free the worker's sub-MIP slot and LP slot (a NULL worker or an empty slot is nothing).
void submipcachefree(ZLVenv *env, mipworker *worker);
void submiplpfree(ZLVenv *env, mipworker *worker);

}  // namespace zelvon
