// Reductions of the dominance family on the working model: parallel rows, columns and quadratic
// constraints (with the aggregation of large column groups and the piecewise-linear
// replacement), two-row bounds and tightening, the product substitution in quadratic
// constraints with its dual step, and the quadratic-objective reductions. Dominated columns,
// subsumption, dual slack fixing, switch-row aggregation and covers are declared in
// predomred.h; cancellation and sparsify in presolve/sparsify, probing in presolve/probe, the
// cliques in presolve/clique, GUB probing in presolve/gubprobe.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct presearch;
struct pretrans;
struct prewmodel;

// Parallel rows (mode 0) and columns (modes 1, 3); mode 2, the range split of the
// presolved-model build, turns pairs of opposite inequalities into ranged rows (their count in
// nranged, the rows and lower sides in rangedrow and rangedwidth); on the linked lists also
// parallel quadratic constraints (mode 4) and shared quadratic forms (mode 5). flag set: the
// column modes follow up with the aggregation of large groups when ZELV_PAR_PREOBJPWLRED asks
// for it. 0, 3, 5 or an error code.
int preparallel(prewmodel *w, ZLVenv *env, stopwatch *watch, int mode, int flag, int32_t *s);
// Two-row bound tightening over the rows queued at distance 3 (level 1, or 2 for the wider
// partner search). 0, 10001, 3 (infeasible) or a primitive's code.
int pretworows(prewmodel *w, ZLVenv *env, stopwatch *watch, int level);
// Quadratic objective: columns in no row whose only quadratic term is their own square fixed at
// the minimiser (5 when it lies beyond half the infinite bound), negligible squares dropped and,
// in primal-only mode, binary squares moved into the linear objective. 0, 5 or a fixing code.
int preqobjfixcol(prewmodel *w, ZLVenv *env);
// Columns fixed at the bound that the sign of their objective gradient over the box and their
// rows prefer; a column whose gradient sign one binary partner decides is substituted as an
// affine function of it. 0, 10001 or a primitive's code.
int preqobjdualfix(prewmodel *w, ZLVenv *env);
// Pairs of objective-only binaries that are equal, or complementary, in some optimal solution:
// one is substituted by the other. *removed receives the number of columns removed. 0, 10001 or
// the elimination's code.
int preqobjprobe(prewmodel *w, ZLVenv *env, int32_t *removed);
int preqlinearize(prewmodel *w, ZLVenv *env);
// One pass of presolve over the quadratic constraints (its members: lib/presolve/qcpass/). lo and
// up (both or neither) are bound arrays that the bound propagation tightens instead of the
// model's bounds; linearize allows the binary-factor linearization; passval goes unchanged to
// the aggregation of equality constraints. 0, 3 (infcol set when a column is known), 10001 or a
// member's code.
int preqcpass(ZLVenv *env, prewmodel *w, double *lo, double *up, int linearize, int32_t passval);
// Folds the fixed columns out of the quadratic-constraint terms; nomark 0 marks each column
// folded out as changed. 0, or 3 when a constraint left without terms is violated.
int preqcfoldfixed(ZLVenv *env, prewmodel *w, int nomark);
// The least (*minv) and largest (*maxv) value of sum a_k x_k over lb <= x <= ub (indexed by the
// columns cols[k]) with sum b_k x_k <= beta. *maxv below -5e99 or *minv above 5e99 gives no bound
// (the constraint cannot be met, or the form is unbounded that way). s1 and s2 are scratch of
// length len >= n.
void pretworowbnd(double beta, double inf, prewmodel *w, int32_t n, const double *a,
                  const double *b, const int32_t *cols, const double *lb, const double *ub,
                  double *s1, double *s2, int32_t len, double *maxv, double *minv);
// Scratch of the two-row activity bounds, each array of at least len entries (the number of
// columns given).
struct pretworowscratch {
  double *a;
  double *b;
  int32_t *cols;
  double *s1;
  double *s2;
  double *neg;
  int32_t len;
};
// Upper and lower bound of sum a_k x_k over the working model's bounds of the columns cols[k]
// subject to sum b_k x_k <= beta; coefficients of at most 1e-13 count as absent. An infeasible
// constraint gives upper -1e100 and lower 1e100; an unbounded side gives +-1e100.
void pretworowside(prewmodel *w, int32_t n, const int32_t *cols, const double *a, const double *b,
                   double beta, pretworowscratch *s, double *upper, double *lower);
// Activity bounds of the row a over the union cols of two rows' columns, subject to the other
// row b (sense '<', '>' or '=', right-hand side rhs): an equality uses both of its sides.
void pretworowact(prewmodel *w, int32_t n, const int32_t *cols, const double *a, const double *b,
                  char sense, double rhs, pretworowscratch *s, double *upper, double *lower);
// The live entries of the compressed row whose column has entries and is not in the current
// row (0 in dense), into coefs and cols; their number.
int32_t pretworowrest(workctr *work, int32_t row, const int32_t *colcnt, const int64_t *rowbeg,
                      const int64_t *rowend, const int32_t *rowcols, const double *rowcoefs,
                      const double *dense, double *coefs, int32_t *cols);

}  // namespace zelvon
