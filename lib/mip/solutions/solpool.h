// The solution pool of a model and the processing of its MIP starts. The pool holds the
// solutions a MIP optimisation reports to the user, in the model's own columns, sorted by
// objective (internal minimisation form), then by fingerprint, then lexicographically, free of
// exact duplicates and cut to PoolSolutions and the pool gap. MIP starts are adjusted to the
// column types, completed by a sub-MIP over their unspecified columns when they are partial,
// checked against the model, and their result enters the pool, from where the search takes its
// first incumbent.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct mipnode;
struct mipsearch;
struct mipworker;
struct workctr;

struct solpool {
  double bestobj;  // best objective in the model's sense
  int32_t count;
  int32_t cap;
  double **vectors;
  double *hashes;
  double *objs;  // internal form, ascending
};

// Frees the solutions of the model's solution pool and empties it; no-op when there is none.
void poolclear(ZLVmodel *model);
// Inserts x (model columns) into the pool; *added 1 when x is in the pool afterwards. The MIP
// result record's solution count follows the pool. 0 or 10001.
int pooladdsol(ZLVmodel *model, const double *x, int *added);
// Objective of pool solution k in the model's sense; 1e101 when there is none.
double poolobj(const ZLVmodel *model, int32_t k);
// Vector of pool solution k, NULL when there is none.
const double *poolsol(const ZLVmodel *model, int32_t k);
int32_t poolcount(const ZLVmodel *model);

// Processes the model's MIP starts before presolve (keep: take the specified values as given).
int solstartsprocess(ZLVmodel *model, int keep, workctr *limits);
// Completes a partial point (1e101 marks unspecified values) by fixing the specified values and
// solving the rest as a sub-MIP under cutoff (internal form); *obj the completed point's
// objective (internal form) or 1e101 when none was found, *status the sub-MIP's status.
// mode: a start index, -2 the previous solve's solution, -3 a callback solution.
int solcompletepartial(ZLVmodel *model, const double *point, double *out, int keep, double *obj,
                       int *status, double cutoff, int mode, workctr *limits);
// The second try with the first user MIP start at the root: solstartretryset (when the search
// takes the model's starts) keeps the start in the search's columns, its unspecified values at
// their lower bounds, when a try is worth it: when the starts gave no solution, or the start is
// complete and better than the one they gave. solstartretry (once the root LP is solved) fixes
// the integer columns at the start's values, those that agree with the LP point first, by the
// fix-and-propagate trial, whose sub-MIP solves the rest. 0 or an error code.
int solstartretryset(mipsearch *search, ZLVmodel *model, workctr *work);
int solstartretry(mipsearch *search, mipnode *root, mipworker *worker, workctr *work);
// Reads a MIP start file into the Start attribute; writes the model's solution (its integer
// columns) or its selected MIP start as one (opened 1 once the output is open).
int solstartread(ZLVmodel *model, const char *path);
int solstartwrite(ZLVmodel *model, const char *path, int *opened);
// Frees the Lazy array when every entry is 0.
void miplazyarrtrim(ZLVmodel *model);

}  // namespace zelvon
