// Lift-and-project cuts (type 28). For a fractional integer column k of the root LP point x, a
// small LP (the membership LP) asks whether x is a convex combination of a point of the LP
// relaxation with x_k at most floor(x_k) and one with x_k at least ceil(x_k). It works in a
// reduced space: columns at a bound are fixed and left out, integer columns are shifted so that
// their value is the fractional part, and only rows that bind at x are kept, as equations with
// the slack of an inequality as a column. When the LP shows that x is no such combination, its
// row duals combine the model rows into one inequality whose mixed-integer rounding cuts x off.
// The LP is built once per call and solved warm for each candidate; candidates the LP's points
// show to be on both sides of their split are skipped, and the separator switches itself off
// for the rest of the search when its cuts keep failing.
#pragma once

#include <cstdint>

namespace zelvon {

// Cut-type code of the lift-and-project cuts.
inline constexpr int32_t CUT_LIFTPROJECT = 28;

struct mipnode;
struct mipsearch;
struct nodelpctx;
struct workctr;

// Files the lift-and-project cuts of the node's LP point x (the LP of ctx solved to optimality
// at the root) over the search's global bounds; level is the family's level (2 aggressive) and
// *count grows by the number filed. Without a column list the candidates are chosen among the
// node LP's fractional integer columns; with one (the columns the Gomory separator of the same
// sweep reported) they are its columns of clearly fractional value, in its order. 0 or an error
// code.
int seplpsep(mipnode *node, nodelpctx *ctx, const double *x, int32_t level, int32_t *count,
             workctr *work, const int32_t *list = nullptr, int32_t nlist = 0);

// The node as the separator reads it: the fractional integer columns of its LP point, its LP
// value and whether it is the root (where fixings found from the cutoff are global). With
// given set, cand is a list handed over by the Gomory separator, taken as it is but for the
// columns of too small fractionality.
struct lpsepnode {
  const int32_t *cand = nullptr;
  int32_t ncand = 0;
  double lpval = 0.0;
  int32_t isroot = 0;
  int32_t given = 0;
};
int seplpsepat(const lpsepnode &node, nodelpctx *ctx, const double *x, int32_t level,
               int32_t *count, workctr *work);

// The bounds of the membership LP's columns for a candidate of shifted value f0 in (0, 1): a
// column of working value v and bounds [l, u] gets [max(min(l, v), u + (v - u) / f0),
// min(max(u, v), l + (v - l) / f0)] (only the finite sides), and its bound-choice flags (1: the
// lower bound was raised, 2: the upper bound was kept).
void lpsepcolbounds(double v, double l, double u, double f0, double infinity, double *lower,
                    double *upper, int32_t *flags);

// The bound an entry of coefficient t of the combined row is measured from, for a column with
// a column in the membership LP and the bound-choice flags of the candidate's bounds: -2 its
// upper bound (t > 0 and flag 1, or t < 0 and flag 2), else -1 its lower bound.
int32_t lpsepboundchoice(double t, int32_t flags);

// The simplex statistics of the membership LP's solves in one call: solves and iterations with
// the primal and with the dual simplex.
struct lpsepstats {
  int64_t psolves = 0;
  int64_t piters = 0;
  int64_t dsolves = 0;
  int64_t diters = 0;
};
// The method (1 dual, 0 primal simplex) of the solve for the candidate at position pos (not
// the first) after the solves counted in st, the current one being method: it changes only
// once the solves averaged more than 5 iterations (integer division by pos + 1); then with ten
// solves of each kind the one of fewer iterations per solve (integer division) is taken, the
// dual on a tie, and before that the dual only while it has fewer than ten solves, the primal
// some, more than 5 iterations per primal solve and the dual fewer iterations in all.
int32_t lpsepmethod(int32_t method, int32_t pos, const lpsepstats &st);

// The classes of a membership LP optimum z: usable when floor(z) is 0 (an optimum of 1 or more
// shows that the point passes the test for the candidate), fractional when also z and 1 - z
// are both above 0.01 (its duals then give a cut; a usable result that is not fractional only
// prunes later candidates).
void lpsepresultclass(double z, bool *usable, bool *fractional);

// Whether the combined row gives a split cut for its candidate: the candidate's coefficient a
// within 0.1 of 1, and its value (beta + tau) / a when every other entry sits at its chosen
// bound (tau what those bounds take from the right-hand side beta) more than 0.001 away from
// the nearest integer.
bool lpsepsplittest(double beta, double tau, double a);

}  // namespace zelvon
