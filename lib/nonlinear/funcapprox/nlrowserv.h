// Questions about nonlinear rows at a point or over a box, for presolve, the search, branching
// and the heuristics: is a row implied by the bounds, how far is it violated, what does it imply
// for the bounds of its columns, which rows hold a column, where to branch on a column, how far
// the argument must move to satisfy a row.
//
// A function row states y (sense) f(x) for one univariate function f of the argument column x;
// an NL row states y (sense) expression. A column value of 1e101 in a point marks a missing
// value: violations that read one are 1e101 and callers skip them. Nothing here allocates except
// nlrowcolindex.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct nlrow;
struct mipsearch;
struct workctr;

// Marks a missing value and an undefined violation.
inline constexpr double NLROW_NOVALUE = 1e101;

// 1 when the row holds for every point of the box [lb, ub] (indexed by column). NL rows: 0.
int nlrowimplied(ZLVenv *env, const nlrow *row, const double *lb, const double *ub,
                 workctr *work);
// f(x) - y of a function row, or 1e100 outside the domain of f.
double nlrowfuncat(const nlrow *row, double y, double x);
// out[i] = f(x) - y at the point for each of the count rows (NL rows give 0).
void nlrowallviol(int32_t count, nlrow *const *rows, const double *point, double *out,
                  workctr *work);
// Violation of a function row at the point; 1e101 when a value is missing or x lies outside
// the domain of f. nlrowdeviation measures with the deviation rule of the row check (at least
// the vertical violation beyond 1e-8, polynomials excepted).
double nlrowviol(const nlrow *row, const double *point);
double nlrowdeviation(const nlrow *row, const double *point);
// Violation of an NL row whose expression is the whole body (expression (sense) 0), and of an NL
// row y (sense) expression. 0 or the evaluation error (then *out is left unchanged).
int nlrowexprviol(ZLVenv *env, const nlrow *row, const double *point, double *out);
int nlrownlviol(ZLVenv *env, const nlrow *row, const double *point, double *out);
// Folds the rows into the model fingerprint's running hash *h, in order: per row its type, its
// two senses, result and argument columns, then the expression (NL), the coefficients (POLY) or
// the parameter (EXPA, LOGA, POW, SIGNPOW).
void nlrechash(int32_t count, nlrow *const *rows, uint64_t *h);
// The largest violation over the rows (ties keep the earlier row); missing values are skipped,
// an argument outside its function's domain counts as a violation of 1e100.
// *index (may be null) is -1 when no row is violated. 0 or an evaluation error.
int nlrowmaxviolrows(ZLVenv *env, int32_t count, nlrow *const *rows, const double *point,
                     double *max, int32_t *index);
// The same over the nonlinear rows of the model's data.
int nlrowmaxviol(ZLVmodel *model, const double *point, double *max, int32_t *index);
// Tightens the bounds of the result column [*ly, *uy] and of the argument column [*lx, *ux] of a
// function row against each other; with column types (indexed by column, may be null) integer
// columns are rounded. Sets *infeasible when a box becomes empty. NL rows: *infeasible = 0 only.
void nlrowprop(ZLVenv *env, const nlrow *row, const char *types, double *ly, double *uy,
               double *lx, double *ux, int *infeasible, workctr *work);
// 1 when propagation through the row finds its bounds consistent.
int nlrowboundsok(ZLVenv *env, const nlrow *row, const double *lb, const double *ub,
                  workctr *work);
// The column index of count rows over ncols columns: for each column the rows in which it is
// the result, and the rows in which it is an argument (an NL row once per VARIABLE node), in row
// order, in compressed form (begin arrays of ncols + 1 entries). 0 or 10001 (nothing left
// allocated). The caller frees the four arrays with envfree.
int nlrowcolindex(ZLVenv *env, int32_t ncols, int32_t count, nlrow *const *rows,
                  int32_t **resbeg, int32_t **resrows, int32_t **argbeg, int32_t **argrows);
// Clamps *value into the natural argument range of every row that has the column as argument,
// then into [lo, hi]. argbeg/argrows: the argument index of nlrowcolindex.
void nlrowclampdomain(nlrow *const *rows, const int32_t *argbeg, const int32_t *argrows,
                      int32_t column, double *value, double lo, double hi, workctr *work);
// Moves a spatial branching value on column onto a special point of the functions that use it,
// unless that point lies in the outer 5 % of [lo, hi].
void nlrowbranchpoint(nlrow *const *rows, const int32_t *argbeg, const int32_t *argrows,
                      int32_t column, double *value, double lo, double hi, workctr *work);
// The nearest special point of the row's function beyond x in direction dir (1 up, -1 down):
// where the curvature changes or the slope reaches 1e6 or 1e-6 in magnitude; x itself when the
// candidate lies on the wrong side, dir * 1e100 when there is none.
double nlrowspecialpoint(double x, const nlrow *row, int dir, workctr *work);
// The signed step that moves the argument from x to a value whose image is target, for the
// non-polynomial function types; *valid = 0 (and 0 returned) without an inverse, when an integer
// column would get a fractional value, or when the step points against dir.
double nlrowargstep(const nlrow *row, int dir, int *valid, char vtype, double target, double x);

}  // namespace zelvon
