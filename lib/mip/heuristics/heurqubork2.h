// The rank-2 heuristic for unconstrained binary quadratic models: the objective as a weighted
// graph over +-1 spins plus a reference vertex, every spin an angle on the unit circle, gradient
// steps on the relaxation sum w cos(theta_i - theta_j), half-circle sweeps over the sorted angles
// that turn angles into spins, perturbed cycles while they improve, and single and paired flips
// that polish the best assignment.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct heurargs;
struct mipnode;
struct mipworker;
struct workctr;

// Runs the rank-2 search on model (a binary quadratic model) within a private work limit of
// (quadratic terms) x (10000 with flag set, else 1000) + 1e7 ticks. When an assignment was
// found, x (n doubles) holds its 0/1 point and *obj the point's objective; otherwise x is left
// alone and *obj is 1e100. rng is the caller's random state. 0, 10001 or the error of the
// objective evaluation.
int heurqubork2run(ZLVmodel *model, double *x, double *obj, uint64_t *rng, int flag, workctr *work);

// The scheduler's rank-2 heuristic: runs heurqubork2run on the search's model and submits the
// point under identifier 52 when it lies below the worker's cutoff. *objout its objective, else
// 1e100. 0 or an error code.
int heurqubork2(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, int flag,
                workctr *work);

// Identifier 52 (heurargs::flag the run's flag).
int heurqubork2entry(heurargs &args);

}  // namespace zelvon
