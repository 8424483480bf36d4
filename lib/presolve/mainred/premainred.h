// The row, column, bound and aggregation reductions that the main presolve driver runs on the
// linked-list working model. Rows are '<' or '='; the objective is minimised. Each returns 0, a
// status (3 infeasible, 5 unbounded, with the witness in the working model), 10001, or a code
// of a called step.
//
// Built: singleton, empty, free and redundant rows with negligible entries; dual fixing, the
// singleton-column pass and inequalities made equalities by a pushed column; bound tightening
// from row activities; the variable aggregator and the equality aggregation; parity systems;
// the exact solve of a one-row model. The others (dual bound propagation of the first passes,
// the enumeration of small equality systems) change nothing yet and report nothing removed, so
// presolve gives a larger but equivalent model.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct presearch;
struct prewmodel;

// ---- Rows ----
// Singleton rows of the first n listed rows (n = -1: the current level's changed rows) turned
// into bounds; *deleted (may be NULL) receives the rows removed plus the entries of columns
// fixed on the way.
int prerowsingleton(prewmodel *w, ZLVenv *env, int32_t n, const int32_t *rows, int64_t *deleted);
// Empty rows (infeasible or removed) and free inequalities (rhs of 1e20 or more).
int preemptyrows(prewmodel *w, ZLVenv *env);
// Rows their activity bounds make redundant, and negligible entries of the others; 3 (the row
// in infrow) for an equality over integer columns whose coefficients' common divisor does not
// divide its right-hand side.
int prerowredund(prewmodel *w, ZLVenv *env);
// True when the row can never be violated by more than the feasibility tolerance.
bool prerowinact(ZLVenv *env, const prewmodel *w, int32_t row);

// ---- Columns ----
// Dual fixing of one column from its objective and the signs of its coefficients: 0, 5 or
// 10001 (or the code of the fixing).
int precoldualfix(ZLVenv *env, prewmodel *w, int32_t j, double inf, double otol);
// The pass over the changed columns; *removed receives the columns removed.
int presinglecol(prewmodel *w, ZLVenv *env, int32_t *removed);
// An inequality that alone holds a column back against its objective becomes an equality.
int prebndrows(prewmodel *w, ZLVenv *env);

// ---- Bounds ----
// Column bounds implied by the activities of the rows to revisit, taken when they improve by a
// clear margin and stay below 1e8 in size (integer bounds rounded inward): 0, 3 or the code of a
// limit check or a fixing.
int prebndtighten(prewmodel *w, ZLVenv *env);
// Whether column j's lower (upper) bound is infinite or implied by one of its rows.
bool prelbredundant(prewmodel *w, ZLVenv *env, int32_t j, workctr *work);
bool preubredundant(prewmodel *w, ZLVenv *env, int32_t j, workctr *work);

// Integer rounding of a derived bound of a column with coefficient a: inward by the integrality
// tolerance, except that a value a hair beyond a whole number (its distance times |a| within a
// tenth of the feasibility tolerance) rounds to that number.
double preintlower(double v, double a, double itol, double tol);
double preintupper(double v, double a, double itol, double tol);

// ---- Aggregation ----
// Free and implied-free columns substituted out through equality rows up to the fill limit
// AggFill, free columns made slacks of inequality rows (with dual reductions), and doubleton
// equalities eliminated (outside MIP mode): 0, 3, 10001 or the code of a limit check or a
// progress report.
int preaggregator(prewmodel *w, ZLVenv *env, presearch *search);
// Columns substituted out through equality rows whatever their bounds: a bound that no other
// row implies stays as a new '<' row over the pivot row's other columns. *changed receives 1
// when a column was substituted (the driver then checks the presolved model's numbers).
int preeqaggr(prewmodel *w, ZLVenv *env, int32_t *changed);

// ---- Parity systems ----
// Less-or-equal rows over three or four 0-1 columns stating an odd or an even parity: a
// cost-free column of the system found nowhere else leaves with the rows (set by parity when
// mapped back); one whose other rows all push it one way stays and the system rows pushing it
// that way leave. 0 or 10001 (or the code of a column fixing).
int prexorred(prewmodel *w, ZLVenv *env);

// A model left with one row over integer columns with integral coefficients: the knapsack is
// solved exactly within the size and effort limits and every column fixed at its optimal value
// (not in a presolve that serves further objectives, PreCrush 2). 0, 3 (an equality no integer
// point meets) or the code of a column fixing.
int presolreduction(ZLVenv *env, prewmodel *w, double sizelimit, double effortlimit);

// Dual bound propagation of the first passes: bounds on the row duals from the dual
// constraints of the continuous columns with (impliedly) infinite bounds; columns whose reduced
// cost keeps one sign over them are fixed, '<' rows whose dual stays away from zero become
// equalities. 0, 3 (the dual constraints meet no point), 10001 or a limit or fixing code.
int prefirstpassred(prewmodel *w, ZLVenv *env);

// A model left with 3 to 7 dense equality rows over 30 to 70 columns, integral data, 0-1
// structural columns and optionally one unit-cost slack column per row: solved exactly by
// subset-sum tables and a guided search, every structural column then fixed. Needs the calling
// search's hooks (its node count, stop test and node-log printer): without them nothing is
// done. 0, 3 (no 0-1 point meets the rows, no
// slack columns), 10001, a callback code or the code of a column fixing.
int pretinyenum(presearch *search, prewmodel *w, workctr *work);

}  // namespace zelvon
