// The general-purpose cut separators built on tableau rows and on row aggregation: Gomory
// mixed-integer cuts from the rows of the root LP's basis inverse and mixed-integer rounding of
// model rows and their short aggregations. Both rest on one rounding step (mirround) that turns
// any valid inequality over bounded integer and continuous variables into a mixed-integer
// rounding cut.
// Cuts are formed over the global bounds, so they hold in the whole tree.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

struct mipnode;
struct sepstats;
struct sepreading;
struct mipsearch;
struct nodelpctx;
struct workctr;

// The base inequality sum a[t] v_t <= beta over len variables with bounds lb/ub, integrality
// isint and point value xv (all by term). Each variable is moved to its bound nearest to xv
// (integer bounds rounded inward), the fractional part f0 of the shifted right-hand side must lie
// in [minfrac, 1 - minfrac], and the rounded inequality sum g[t] v_t <= *rhs is written back in
// the original variables. side is scratch of len entries. Returns 1 when a cut was formed, 0 when
// the row gives none (a variable without a finite bound, f0 out of range, huge values).
// With choice, a term marked -1 is moved to its lower bound and one marked -2 to its upper bound
// (no cut when that bound is missing); other marks keep the nearest bound.
int mirround(int32_t len, const double *a, double beta, const char *isint, const double *lb,
             const double *ub, const double *xv, double minfrac, double *g, double *rhs,
             signed char *side, const signed char *choice = nullptr);

// One aggregated row sum a[t] v_t <= rhs for the flow cover builder. Terms of kind 'B' are
// binaries, 'I' other integers, 'C' continuous; a continuous term with vbin[t] >= 0 has lower
// bound 0 and the variable upper bound v_t <= ub[t] y over a binary y of value yval[t], whose
// place in the cut is slot vslot[t]. The cut has ncut slots: the terms first, then the binaries
// that are no terms of the row; cutx holds the point's value of every slot. Bounds at or beyond
// infinity count as infinite.
struct flowrowin {
  int32_t len;
  const double *a;
  const char *kind;
  const double *lb;
  const double *ub;
  const double *x;
  const int32_t *vbin;
  const double *yval;
  const int32_t *vslot;
  int32_t ncut;
  const double *cutx;
  double rhs;
  double infinity;
  double eps;     // integrality tolerance
  double mineff;  // least violation and efficacy of a cut
};

// The lifted flow cover cut of the row, as cut[0..ncut) <= *cutrhs (sepflowcover of
// sepflowcover.h over the slots as columns); returns 1 when a cut with the least efficacy was
// formed, else 0 (cut all zero). *work grows by the units spent.
int sepflowcover(const flowrowin &in, double *cut, double *cutrhs, double *work);

// The stop test of a separator's long loops. The separators count their operations locally; the
// search's stop test (time, work and node limits, interruption, a closed gap) runs at the first
// call and then whenever the separator's operations together with the work the search spent
// meanwhile (filing cuts counts there) have grown by step. The local operations counted so far
// go into the work counter before each test, so a work limit sees them. Once the test has said
// stop, every later call says so too, and the separator files nothing more.
struct sepstop {
  mipsearch *search;
  workctr *work;
  double step;
  double last = -1.0;    // progress at the last test, -1 before the first
  double flushed = 0.0;  // local operations already in the work counter
  bool stopped = false;
  sepstop(mipsearch *s, workctr *w, double stepops) : search(s), work(w), step(stepops) {}
  // true when the separator must stop; ops is its local operation count.
  bool expired(double ops);
  // Adds the local operations not yet in the work counter.
  void finish(double ops);
};

// Files the cut sum val[t] x_ind[t] <= rhs over the search's columns when it is violated at x by
// a clear margin and its coefficients stay within a safe range; *count grows when it was filed.
// primal 0 files a cut that rests on a dual argument (mipcut's primal flag); rank is the rank
// the cut is filed with.
int sepgenfile(mipsearch *search, int32_t len, const int32_t *ind, const double *val, double rhs,
               const double *x, int32_t type, int32_t *count, workctr *work, int32_t primal = 1,
               int32_t rank = 1);

// Gomory mixed-integer cuts of the basis rows of fractional integer columns in the LP that the
// context holds (solved at x); nothing when the LP has no basis for the current rows. With a
// list, the basic columns of the rows tried whose basis-inverse row combines at least one cut
// row are appended to it (the rows of model rows alone are left out).
int sepgomorybinv(mipsearch *search, nodelpctx *ctx, const double *x, int32_t *count, workctr *work,
                  std::vector<int32_t> *list = nullptr);

// The number of root passes that run Gomory cuts, by the effective Gomory setting
// (infproofcutsetting: GomoryPasses, else 5 with Cuts 2, -3 with Cuts 3, automatic otherwise).
// Automatic gives two passes, one more while only Gomory and lift-and-project cuts are in the LP
// and the previous pass moved the bound, and none on models with far more columns than rows and
// few general integers; -2 one pass; -3 fifteen; k >= 0 the first k passes. None at tree nodes
// (round 100).
int32_t gomorypassbound(const mipsearch *search, const mipnode *node, int32_t round);
// The rank limit of Gomory cuts by the same setting: 5 for -3, k for k below 6 and 5 + (k - 5) / 2
// above, 2 for the automatic setting and for -2.
int32_t gomoryranklimit(const mipsearch *search);
// The node's infeasibility-proof cuts (InfProofCuts 0 gives none; none at depths beyond 30):
// the lifted knapsack cover cut and the complemented mixed-integer rounding (sepcmir) of the
// proof row of the node's infeasible LP over the global bounds, the latter with the divisor
// that gives the most efficacious cut at the root's LP point, go to the node's pending record
// as cuts for the pool, one rank above the proof. Proofs whose rank reaches the limit of the
// Gomory setting are not used; that setting 0 gives no cut. rows is not read. 0 or an error
// code.
int sepinfproofnode(mipnode *node, int32_t rows, workctr *work);
// The Gomory setting the proof cuts follow: GomoryPasses unless automatic, else from the search's
// cut level (3 gives -3, 2 gives 5, 0 gives 0, others -1); and the rank limit it sets for them.
int32_t infproofcutsetting(const mipsearch *search);
int32_t infproofranklimit(int32_t setting);
// Zero-half cuts at the node (NULL: the root): sums of model rows and pool cuts (each made
// integral over the integer columns, continuous columns through the variable-bound pair vblo /
// vbup, either may be NULL) whose halving and rounding cuts off x, found by elimination in the
// rows taken modulo 2. level is the search's zero-half level; with the aggressive settings and
// away from the root the active pool cuts of lower rank join the model rows, and at the root
// those settings send the sums to the aggregated-row cover and to mixed-integer rounding
// instead of halving them.
int sepzerohalf(mipnode *node, mipsearch *search, const double *x, const int32_t *vblo,
                const int32_t *vbup, int32_t level, int32_t *count, workctr *work);

// Mod-k cuts (k 3 or 5): sums of model rows and pool cuts with multipliers in 1 .. k-1 (each row
// made integral over the integer columns) whose division by k and rounding cuts off x, found by
// elimination in the rows taken modulo k. level 1 takes the pool's learned cuts only, a higher
// level every active pool cut but the Gomory cuts.
int sepmodk(mipnode *node, mipsearch *search, const double *x, const int32_t *vblo,
            const int32_t *vbup, int32_t level, int32_t k, int32_t *count, workctr *work);

}  // namespace zelvon
