// The NLP heuristic: the integer columns of a reference point (a point of the relaxation when
// the node's LP is unbounded, the node's LP point, or the search's primal start) rounded and
// fixed, every open SOS constraint settled on its largest member (or adjacent pair), the fixings
// propagated, and the continuous nonlinear remainder solved to a local optimum from the point;
// whatever it finds is submitted. A budget that grows with the unfinished solves, and a mark for
// models it cannot help, keep it from being retried forever.
#pragma once

#include <cstdint>

#include "zelvon_c.h"

namespace zelvon {

struct heurargs;
struct mipnode;
struct mipprob;
struct mipworker;
struct nodelpctx;
struct workctr;

// The NLP heuristic under identifier id (47 to 50) at node; ctx (may be NULL) is the caller's
// node-LP context, whose LP is read when unbounded. stats is the scheduler's value array
// (HEURVAL_NLPSOLVED, HEURVAL_NLPTAKEN; 2e9 in the first marks the model as unfit). *objout
// (may be NULL) the best objective found, 1e100 none. 0, 10001 or the error of the trial.
int heurnlp(int32_t id, mipnode *node, mipworker *worker, nodelpctx *ctx, double *stats,
            double *objout, workctr *work);

// The reference point of the heuristic over n columns with the node's bounds lb, ub: when the
// node's LP (lp, may be NULL) is unbounded and has no quadratic constraints, the solution of its
// feasibility problem (a copy without objective, solved alone with a simplex method) if that
// solves to optimality; else the node's LP values lpx (may be NULL); else the primal start
// pstart (may be NULL; 1e101 marks a value it lacks) with each lacking value taken as 0 when
// the bounds hold 0, else the bound nearest 0. 0 or the error of the copy or its solve.
int heurnlpref(ZLVmodel *lp, const double *lpx, const double *pstart, const double *lb,
               const double *ub, int32_t n, double *ref, workctr *work);

// Whether the NLP heuristic can help the problem: some continuous column besides the integer
// ones, and a bilinear row over two continuous columns or a function row with a continuous
// argument.
bool heurnlpfit(const mipprob &p);

// Whether the node lies deep enough for the NLP heuristic below the root (identifier 50): its
// depth exceeds its NLP depth mark (the depth of the last nonlinear sub-solve above it) times the
// worker's NLP depth factor, which grows while the sub-solves stop on limits or are not reached.
bool heurnlpdeep(const mipnode *node, const mipworker *worker);

// Identifiers 47 to 50: heurnlp with the scheduler's value array.
int heurnlpentry(heurargs &args);

}  // namespace zelvon
