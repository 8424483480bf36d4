// Rounding of the node's LP point for models with quadratic constraints, bilinear rows or
// function rows: every fractional integer column goes to its nearest integer, and the point is
// submitted when it meets every constraint of the search, those rows included.
#pragma once

#include <cstdint>

namespace zelvon {

struct heurargs;
struct mipnode;
struct mipworker;
struct workctr;

// Rounds the fractional integer columns of node's LP point (an optimal LP with a solution) to
// their nearest integers (halves up) and submits the point under identifier 7 when its objective
// is below the worker's cutoff and it meets the bounds, every row (quadratic constraints,
// bilinear rows and function rows included), integrality and the SOS constraints. Problems
// without such rows are left to the linear rounding heuristics. *objout (may be NULL) the
// submitted objective, 1e100 none. 0 or the error of the submission.
int heurnlround2(mipnode *node, mipworker *worker, int mode, double *objout, workctr *work);

// Identifier 7: heurnlround2 with heurargs::mode.
int heurnlround2entry(heurargs &args);

}  // namespace zelvon
