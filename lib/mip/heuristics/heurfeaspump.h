// The feasibility pump: alternates between a rounding of the integer columns of the current LP
// point and an LP over the node's relaxation whose objective is the distance to that rounding,
// with a flip step against repeated roundings, a perturbation against stalling and a point
// repair otherwise. Every tenth pass the columns that stayed put are fixed and the rest is
// completed by a sub-MIP; an integral LP point at the end is checked and submitted the same way.
// The pump submits nothing itself: its points reach the search through the sub-MIP framework.
// PumpPasses bounds the passes (0 or less: off).
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/heuristics/heurfwd.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct mipsearch;
struct nodelpctx;

// Runs the pump from the LP point of node, whose node-LP context is ctx. 0, 10001 or the error
// of a copy, attribute, solve, repair or sub-MIP call.
int heurfeaspump(mipnode *node, nodelpctx *ctx, workctr *work);
// As heurfeaspump; *objout (may be NULL) receives the best objective its sub-MIPs found.
int heurfeaspumprun(mipnode *node, nodelpctx *ctx, double *objout, workctr *work);

// The pump LP: a full copy of the LP relaxation model lp with the node's basis and, with auxmap
// (n entries, may be NULL), one auxiliary column per general integer column whose range exceeds
// 1 (same coefficients, objective 0, bounds [0, 0]; auxmap its index, -1 for the others). Primal
// simplex, quiet, no cutoff, an iteration limit of rows + 100. 0 or an error code.
int heurfpcopy(mipnode *node, ZLVmodel *lp, int32_t *auxmap, ZLVmodel **out);

// The rounding of x into r (integer columns to the nearest integer, all within the search's
// current bounds); *key becomes the weighted sum of the rounded values, or 1e100 when it equals
// the key it held (a repeated rounding). One draw is made and discarded.
void heurfpround(const mipsearch *s, const double *x, double *r, double *key, uint64_t *rng);
// The flip step: the integer columns ordered by the fractionality of x, the first one and then,
// up to trunc(20 U + 10) in all, those of fractionality 0.02 or more move one unit towards x.
void heurfpflip(const mipsearch *s, const double *x, double *r, uint64_t *rng);
// The perturbation step: each integer column of range 1 moves to its other bound when a draw
// falls below min(f, 1 - f) + 0.02, f = x - floor(x + 0.5).
void heurfpperturb(const mipsearch *s, const double *x, double *r, uint64_t *rng);

// The scheduler's entry: args.ctx is the node-LP context (mode HEURMODE_SLAM runs the slam
// heuristic instead).
int heurfeaspumpentry(heurargs &args);

}  // namespace zelvon
