// Cardinality two-exchange search: on a feasible point, flip one binary column out of and one
// into a row whose nonzero coefficients all have one magnitude, so that row's activity stays the
// same; other touched rows are repaired through their absorbing column (the only nonzero of its
// column). An exchange is applied when every touched row stays feasible and the objective falls.
#pragma once

#include <cstdint>

namespace zelvon {

struct heurargs;
struct mipnode;
struct mipsearch;
struct mipworker;
struct stopwatch;
struct workctr;

// Improves x (one value per search column, within the current bounds) by exchanges until a pass
// applies none, the budget of work is used up or a limit is reached. *obj holds x's objective on
// entry and the improved one on return. node: the current node (NULL: no callback poll). Returns
// 0 or 10001 (x and *obj then hold the exchanges applied so far).
int heurcardtwooptcore(mipsearch *search, mipnode *node, double *obj, double *x, workctr *work,
                       double budget);

// Runs the search on the incumbent once per incumbent (*lastobj: the incumbent objective last
// handled) and submits an improved point. slots: the caller's slot stopwatches (the one of this
// heuristic's identifier bounds its work). bestobj (may be NULL): the objective found, 1e100
// none. Returns 0, 10001 or the error of the submission.
int heurcardtwoopt(mipnode *node, mipworker *worker, stopwatch *slots, double *lastobj,
                   double *bestobj, workctr *work, double budget);

// Table entry: node, worker, budget and objective out of args.
int heurcardtwooptentry(heurargs &args);

}  // namespace zelvon
