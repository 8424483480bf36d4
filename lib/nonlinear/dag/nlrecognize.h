// Normalisation of expressions in place (neutral nodes, constant folding, nested sums and
// products) and the recognition of relations that are not really nonlinear: a single column or
// constant, linear and quadratic expressions, and one function of one column. Such relations
// become linear rows, quadratic constraints or function rows of the presolve working model.
//
// A relation reads y (s) expression with a result column y >= 0 (b is then 0), or
// expression (s) b without one (y = -1). Rows written into the working model are in '<' or '='
// form: a '>' relation is stored negated.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "nonlinear/expr/nlexpr.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;
struct qexpr;

// The degree of an expression that is not a polynomial.
inline constexpr int32_t NLDEG_NONPOLY = 2000000000;

// Scratch of the recognition passes, sized for the largest node count and the column count.
struct nlrecscratch {
  int32_t cap;      // node entries
  int32_t colcap;   // column entries of acc
  int32_t *stack;   // cap
  int32_t *counts;  // cap
  double *values;   // cap
  int32_t *degrees; // max(cap, colcap)
  int32_t *flags;   // max(cap, colcap)
  int32_t *termcols;  // max(cap, colcap)
  double *termvals;   // max(cap, colcap)
  double *acc;      // colcap, zero between uses
};

int nlrecscratchalloc(ZLVenv *env, nlrecscratch *s, int32_t nodes, int32_t cols);
void nlrecscratchfree(ZLVenv *env, nlrecscratch *s);

// Removes one-child sums and products and powers of exponent 1; a signed power of a positive odd
// integer exponent becomes a power.
void nlexprtrim(nlexpr *expr, int32_t *stack, int32_t *counts, workctr *work);
// Fixed columns (ub - lb <= tol) become constants, operators over constants are evaluated,
// neutral constants dropped and constants of sums and products combined. A domain error
// (division by zero, a root or logarithm out of domain, a fractional power of a negative base, a
// NaN) sets *infeasible and ends the fold.
void nlexprfold(nlexpr *expr, int32_t *stack, int32_t *counts, double *values, const double *lb,
                const double *ub, double tol, int *infeasible, workctr *work);
// Merges nested sums into sums and nested products into products.
void nlexprflatten(nlexpr *expr, int32_t *posmap, workctr *work);
// Trim, fold, flatten, fold, trim; *infeasible on a domain error of either fold.
void nlexprnormalize(nlexpr *expr, nlrecscratch *s, const double *lb, const double *ub,
                     double tol, int *infeasible, workctr *work);
// Degree of the root (of every node into degrees), or NLDEG_NONPOLY.
int32_t nlexprdegree(const nlexpr *expr, int32_t *stack, int32_t *degrees, int32_t *counts,
                     int32_t *flags, workctr *work);
// Linear form of a degree-1 expression: terms (column, value) with equal columns summed through
// acc (zero on entry and on return), -1 added for y when y >= 0, negligible terms dropped.
// 0 or 10024.
int nlexprlinform(int32_t y, const nlexpr *expr, double *factors, int32_t *termcols,
                  double *termvals, double *acc, double *constant, int32_t *nterms,
                  int32_t offset, workctr *work);
// Quadratic form of a degree-2 expression added into q. 0, 10001 or 10024.
int nlexprquadform(ZLVenv *env, const nlexpr *expr, nlrecscratch *s, qexpr *q, workctr *work);

// A one-node relation: a feasibility test of a constant or a linear row. 0, 3 or 10003.
int nlsingletolin(ZLVenv *env, prewmodel *w, int32_t y, char s, const nlexpr *expr, double b);
// A degree-1 relation as a linear row. 0, 10024 or an error code.
int nlrowtolin(ZLVenv *env, prewmodel *w, int32_t y, const nlexpr *expr, char s, double b,
               nlrecscratch *scr, workctr *work);
// A degree-2 relation as a quadratic constraint. 0, 10001, 10024, 10025.
int nlrowtoquad(ZLVenv *env, prewmodel *w, nlrecscratch *scr, double b, int32_t y, char s,
                const nlexpr *expr, workctr *work);
// Every power must have a constant operand: 0, or 10024 with its message.
int nlexprcheckpow(ZLVenv *env, const nlexpr *expr, workctr *work);

// 1: no column of the expression is free to move (ub - lb <= 1e-10 for all, or no VARIABLE);
// 2: some are; 0: none is fixed.
void nlexprfixstate(const double *lb, const double *ub, const nlexpr *expr, int *state,
                    workctr *work);
// Folds the fixed columns of the expression into constants. 0 or 10001.
int nlexprfoldfixed(ZLVenv *env, const double *lb, const double *ub, nlexpr *expr,
                    int *infeasible, workctr *work);

// Copies nonlinear row `row` into a sub-model whose columns are those of the row's model mapped
// through map, under the sub-model's bounds lb, ub (over the row's model columns). An NL row
// whose columns are all fixed is not carried over: its expression is evaluated at the lower
// bounds and *infeasible set when the row's sense cannot hold against the result column's bounds
// (1e-6 slack); one with some fixed columns is queued with those columns folded into constants
// (a domain error while folding sets *infeasible); any other row is queued through the map.
// 0 or an error code.
int nlrowtosubmodel(ZLVmodel *sub, const nlrow *row, const int32_t *map, const double *lb,
                    const double *ub, int *infeasible, workctr *work);

// The nonlinear constraints of the working model's copy of the store that are linear, quadratic
// or a single node become rows and quadratic constraints and are marked deleted. 0, 3 or an
// error code.
int nlconrecognize(ZLVenv *env, prewmodel *w, workctr *work);

// The nonlinear rows of the working model: NL rows are normalised; one-node, linear and
// quadratic relations become rows and quadratic constraints, and in mode 1 a function of one
// column becomes a function row. 0, 3 or an error code.
int nlrowrecognize(ZLVenv *env, prewmodel *w, int mode, workctr *work);

// Asserts the working model's row form ('<' or '=').
void nlassertrowsense(char s);

}  // namespace zelvon
