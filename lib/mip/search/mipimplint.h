// Implied integers at search setup: continuous columns whose integrality follows from the rows
// become integer columns of the search's problem, so that branching, the solution checks and
// the objective step may use it.
#pragma once

#include "env/envlife/envrec.h"
#include "mip/cuts/mipimplic.h"
#include "runtime/workctr.h"

namespace zelvon {

struct mipsearch;

// Dual implications: "binary z at value gives column col the bound" where the bound holds at
// every optimal point with z at that value, not at every feasible point. They are kept apart
// from the search's implication list (mipimpliclist), whose entries propagation, conflicts and
// cuts take as valid for every feasible point.
struct mipdualimplics {
  int32_t count;
  int32_t cap;
  mipimplic *list;
};
void mipdualimplicsfree(ZLVenv *env, mipdualimplics **listP);

// First the slacks' upper bounds over the bounds the step starts from (search->slackub): b - L
// for a '<' row with a finite minimum activity L, 1e100 for one without, 0 for an equation.
// Equation rule, repeated until nothing changes: an equation whose only continuous column y has
// coefficient a, with b / a and every other a_j / a integral, makes y integer (its finite bounds
// rounded inwards with IntFeasTol, type 'B' for bounds 0 and 1, else 'I').
// With DualReductions 1 and a linear objective, columns that take integral values at some
// optimal point follow: dual rounding (a column outside every SOS whose cost lets it move down
// to an integral lower bound, every row that move tightens holding it as its only continuous
// column with integral b / a and a_j / a, or the mirror upwards; equations forbid both), and
// inequality rows whose continuous columns are column singletons outside every SOS with integral
// bounds and one coefficient magnitude w, over integral b / w and a_j / w. When these two
// declare more than 5 times the model's integer columns, they are undone. In the user's own
// solve (not a sub-MIP) the costed continuous columns then become integer when the objective is
// integral, each of them is a column singleton with integral bounds in a row whose continuous
// entries are all such columns, and every row with continuous entries has unit continuous
// coefficients over integral integer coefficients and right-hand side.
// Last, the row slacks' types (search->slacktypes): 'I' for a row without continuous entries
// over integral coefficients and right-hand side, its slack's upper bound rounded down with
// IntFeasTol, and 'B' when that bound is 1; else 'C'. The search domain is made with these
// slack bounds.
// Returns 0 or 10001; *count the columns declared integer.
int mipimplint(mipsearch *search, int32_t *count, workctr *work);

// Network structure: continuous columns whose rows, scaled by their common continuous
// coefficient magnitude, form a network matrix over integral data take integer values at some
// optimal point, and are declared integer ('B' for bounds 0 and 1, else 'I'). A continuous column
// takes part when its finite bounds are integral; a row when its continuous coefficients have one
// magnitude M and its right-hand side (less the fixed columns) and every coefficient divided by
// M are integral. Each column may lie in at most two rows with two or more continuous columns;
// the rows of a component (columns linked through such rows) must take signs +1 or -1 under
// which each column with two rows has opposite signs in them. Columns with finite bounds of
// magnitude at most 1e8 in such components become integer. Skipped with a quadratic objective.
// 0 or 10001; *count grows by the columns declared integer.
int mipnetworkint(mipsearch *search, int32_t *count, workctr *work);

// Relaxed integer types, for a model with a general integer column: candidate equations have
// an integral slack (the implied-integer step's slack types), integer columns only (a general
// integer among them), coefficient magnitudes all equal or a least magnitude of 1, and b over
// the least magnitude integral. In ascending order of their general-integer counts, each
// candidate declares continuous its last general integer column of least magnitude not yet
// covered, and covers all its columns. The types start from the model's column types with 'C'
// for the slacks and are kept only when some column changed. 0 or 10001.
int miprelaxinttypes(mipsearch *search);

// Relaxed singleton types: an integer column singleton outside every SOS constraint, with
// |cost| >= 1e-5, in an inequality row whose b / a is integral with |b / a| <= 1e5 and whose
// other entries are integer columns with integral |a_j / a| in [1e-5, 1e5], is continuous in
// the search's relaxed singleton types (kept only when some column changed). 0 or 10001.
int miprelaxsingletons(mipsearch *search);

// Dual implications of objective singletons (search->dualimpl), with DualReductions on, for a
// linear model with binary and non-binary columns and without SOS constraints: a non-binary
// column i in exactly one row, an inequality sum a_j x_j <= b with maximum activity U below
// 1e12 over the search's current bounds, with cost |c_i| > 1e-6 against its coefficient A
// (|A| >= 1e-6, c_i A <= 0: the cost pushes x_i to use the row) and B = range x |A| >= 1e-4, is
// pushed as far as the row lets it at every optimal point. Walking the row's binaries in order,
// z with coefficient w leaves R = b - U + B + |w| (the walk stops once R < 0.1 B); a z at bounds
// [0, 1] set to the value that frees w (1 for w < 0, 0 for w > 0) then implies the lower bound
// min(u_i, l_i + R / A) for A > 0 (rounded down with IntFeasTol for an integer column), or the
// upper bound max(l_i, u_i + R / A) for A < 0 (rounded up), kept when it moves the bound by more
// than 1e-6. 0 or 10001.
int mipimplicsingleton(mipsearch *search, workctr *work);

}  // namespace zelvon
