// The MinRel heuristic: looks for a first feasible point of the search's model by solving, as a
// sub-MIP, the problem of minimising the total violation of its rows. Every row gets a
// non-negative violation column of cost 1 that relaxes it (an equality gets two, one per side),
// the model's objective is dropped. A sub-MIP optimum of (almost) zero violation is a point of
// the model and is submitted; a proven positive bound on the total violation proves the model
// infeasible. The node budget is MinRelNodes.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/heuristics/heurfwd.h"

namespace zelvon {

// Runs the heuristic at node. *infeas is set to 0 on entry and to 1 when the sub-MIP proved the
// model infeasible; objout (may be NULL) is 1e100 on entry and receives the objective of a
// submitted point that the search took. budget is the work the sub-solve may spend (1e100
// none). 0, 10001 or the error of a building, solving or submitting call; the sub-model is
// freed on every path.
int heurminrel(mipnode *node, mipworker *worker, int32_t *infeas, double *objout, workctr *work,
               double budget);

// The violation columns a row of sense s gets, with their coefficients in the row as the caller
// writes it: one column relaxing an inequality ('<': -1, '>': +1), two for an equality (-1,
// then +1). Returns the count written to coef.
int32_t heurminrelcols(char sense, double coef[2]);

// Whether a proven bound on the total violation proves the model infeasible (at least 1e-4).
bool heurminrelproof(double bound);

// The progress record of the sub-solve's callback.
struct minrelprogress {
  workctr *work;    // the caller's work counter (its start time)
  double lastline;  // elapsed seconds of the last progress line
  ZLVenv *parent;   // the search's environment: lines go there, its callback is polled
  double nodes;     // explored nodes of the sub-MIP
  double objbest;   // total violation of the sub-MIP's incumbent (1e100 none)
  double objbound;  // the sub-MIP's bound on the total violation (-1e100 none)
};
// The callback of the sub-solve (polling and MIP where codes): keeps the record, polls the
// parent's callback, logs a progress line per display interval and stops the sub-solve once
// its bound proves infeasibility.
int heurminrelcb(ZLVmodel *model, void *cbdata, int where, void *usrdata);

// The scheduler's entry: args.infeasout (may be NULL) receives the flag, args.budget the budget.
int heurminrelentry(heurargs &args);

}  // namespace zelvon
