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
struct mipprob;
struct mipsearch;
struct mipworker;
struct workctr;

// A lazy constraint in the model's columns: sum val[k] x[ind[k]] sense rhs.
struct poollazyrow {
  int32_t len;
  char sense;
  double rhs;
  int32_t *ind;
  double *val;
};

struct solpool {
  double bestobj;  // best objective in the model's sense
  int32_t count;
  int32_t cap;
  double **vectors;
  double *hashes;
  double *objs;    // internal form, ascending
  char *offered;   // 1: the solution went through the MIPSOL callback before it was pooled
  // Lazy constraints the MIPSOL callback gave while the MIP starts were processed, before a
  // search exists to take them: kept here until the search's cut pool takes them.
  int32_t nlazy;
  int32_t lazycap;
  poollazyrow *lazy;
  int32_t lazyrejects;  // lazy constraints without columns that no point satisfies
};

// Frees the solutions of the model's solution pool and empties it; no-op when there is none.
void poolclear(ZLVmodel *model);
// Inserts x (model columns) into the pool; *added 1 when x is in the pool afterwards. The MIP
// result record's solution count follows the pool. 0 or 10001.
int pooladdsol(ZLVmodel *model, const double *x, int *added);
// As pooladdsol for a point that the MIPSOL callback has seen and kept: the search that takes
// the pool's solutions does not offer it to the callback again.
int pooladdoffered(ZLVmodel *model, const double *x, int *added);
// 1 when pool solution k went through the MIPSOL callback before it was pooled.
int poolwasoffered(const ZLVmodel *model, int32_t k);
// Index of the pool solution equal to x in every column, -1 when there is none.
int32_t poolfind(const ZLVmodel *model, const double *x);
// Keeps a lazy constraint that the MIPSOL callback gave while no search runs (model columns,
// sense '<', '>' or '='). 0, 10001 or 10006 for a column out of range.
int poolkeeplazy(ZLVmodel *model, int len, const int *ind, const double *val, char sense,
                 double rhs);
// Lazy constraints kept so far, and those among them without columns that rule out every point.
int32_t poollazycount(const ZLVmodel *model);
int32_t poollazyrejects(const ZLVmodel *model);
// Whether x (model columns) violates a kept lazy constraint by more than tol.
int poollazyviolated(const ZLVmodel *model, const double *x, double tol);
// Drops the pool solutions that violate a kept lazy constraint by more than tol.
void poollazyprune(ZLVmodel *model, double tol);
// Hands the kept lazy constraints to the search's cut pool, crushed into its columns. 0 or an
// error code.
int poollazytake(mipsearch *search, ZLVmodel *model);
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
// The start vectors of the search set-up (mipsetupstart): each of the model's MIP starts
// (straight to the store), its previous solve's solution, and the level-0 guide point of the
// search a restart continues while neither search has an incumbent. 0 or an error code (a
// vector that cannot be crushed, checked or repaired is dropped).
int solstartguides(mipsearch *search, ZLVmodel *model, workctr *work);
// Projects x into [lb, ub]: an entry not given becomes 0 when the bounds allow, else the bound
// nearer 0; a given one more than 1e-5 (integer columns) or 1e-6 (continuous) outside its
// bounds moves to the bound; an integer entry more than 1e-5 away from an integer is rounded to
// the nearest one. Returns the number of entries completed or changed.
int32_t solstartproject(const mipprob &p, const double *lb, const double *ub, double *x);
int solstartretry(mipsearch *search, mipnode *root, mipworker *worker, workctr *work);
// Reads a MIP start file into the Start attribute; writes the model's solution (its integer
// columns) or its selected MIP start as one (opened 1 once the output is open).
int solstartread(ZLVmodel *model, const char *path);
int solstartwrite(ZLVmodel *model, const char *path, int *opened);
// Frees the Lazy array when every entry is 0.
void miplazyarrtrim(ZLVmodel *model);
// 1 when some constraint of the model has a Lazy mark above 0 and, when the model carries a
// presolve record, presolve kept that constraint (a removed row's mark carries nothing into the
// search); else 0.
int miplazyactive(const ZLVmodel *model);

}  // namespace zelvon
