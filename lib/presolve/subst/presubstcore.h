// The substitution core of the main presolve: elimination of columns through affine maps onto
// target columns that stay (x_j = s_j x_t + c_j, applied in rows, objective, quadratic
// objective, quadratic constraints and SOS sets), the substitution of columns through
// doubleton equalities and through equalities that tie columns to one binary, and the
// homogeneous doubleton substitution of the LP presolve for models with quadratic constraints.
#pragma once

#include <atomic>
#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct prenode;
struct prewmodel;

// Eliminates the listed columns j with map[j] = t >= 0 through x_j = mult[j] x_t + cnst[j]
// (mult and cnst null: 1 and 0; cnst is read only with mult). n < 0 means every column, a
// null list the columns 0 .. n-1. map, mult and cnst are rewritten in place: chains are
// resolved and refused columns get map -1; columns outside the list must hold -1. actflag 1
// keeps the rows' activity sums current. *out receives the number of columns eliminated.
// 0, 10001 (out 0, nothing changed), 3 (an SOS of type 1 forces a column to 0 whose bounds
// exclude 0; w->infidx names the set), or the error of a record push, of prefixcol or of the
// quadratic substitutions.
int preelimcols(prewmodel *w, ZLVenv *env, int32_t n, const int32_t *list, int32_t *map,
                double *mult, double *cnst, int actflag, int32_t *out);
// Substitutes the k columns cols[] (multipliers and constants mults[], consts[], each null for 1
// and 0) onto the target column. 0 or the error of the record push.
int premergecols(prewmodel *w, ZLVenv *env, int32_t target, int32_t k, const int32_t *cols,
                 const double *mults, const double *consts, int actflag);
// Substitutes, in the quadratic objective, every column j with map[j] - offset >= 0 by
// mult[j] x_(map[j] - offset) + cnst[j] (mult and cnst may be null: plain renaming). 0 or 10001.
int preqobjsubst(prewmodel *w, ZLVenv *env, int32_t offset, const int32_t *map, const double *mult,
                 const double *cnst);
// The same in the quadratic constraints. 0 or 10001.
int preqcsubst(prewmodel *w, ZLVenv *env, int32_t offset, const int32_t *map, const double *mult,
               const double *cnst);
// Removes an entry's contribution from its row's activity sums (nothing for a deleted entry),
// and adds it back with the entry's current column and value.
void preactdelnode(prewmodel *w, ZLVenv *env, const prenode *e);
void preactaddnode(prewmodel *w, ZLVenv *env, const prenode *e);

// Eliminates columns through the listed equality rows (n rows, rows null for 0 .. n-1): doubleton
// equalities and equalities that force all but one binary column onto a bound. mode selects the
// column flags that forbid an elimination (0 every flag, 1 all but the linear part of a
// quadratic constraint, 2 all but the quadratic ones). *status is 0, or 3 when the model is
// infeasible (w->infrow or w->infcol names the witness). 0, 10001, or the code of the progress
// or limit check, of prefixcol, of a record push or of the quadratic substitutions.
int presubstcols(prewmodel *w, ZLVenv *env, int mode, int32_t n, const int32_t *rows, int *status);
// presubstcols over the rows of the change queue (changed rows and the rows of changed
// columns).
int presubstchanged(prewmodel *w, ZLVenv *env, int mode, int *status);
// Settles a row that has reduced to x = s x + c on one column: *resolved when the row is
// redundant or x has been fixed, *skipped when the row is left alone, *status 3 (w->infcol = x)
// when it has no solution. 0 or the error of prefixcol.
int preselfsubst(prewmodel *w, ZLVenv *env, int32_t x, int *status, int *resolved, int *skipped,
                 double s, double c);

// Substitutes one column of every equality a x_o + b x_l = 0 by the other when the row implies
// its bounds (LP presolve, models with quadratic constraints). 0, 10001, or the code of
// preelimcols.
int prezerodoubleton(ZLVenv *env, prewmodel *w);

// Check of the eliminations: when switched on, preelimcols counts every eliminated column whose
// image of the target's bounds leaves the column's own bounds by more than FeasibilityTol. The
// tests switch it on and expect no count.
extern std::atomic<int> preelimcheckon;
// After the kind-2 record of x_c = a x_t + b was pushed: keeps c's bounds in that record and
// runs the check.
void preelimkeep(prewmodel *w, ZLVenv *env, int32_t c, int32_t t, double a, double b);
extern std::atomic<int64_t> preelimcheckbad;

}  // namespace zelvon
