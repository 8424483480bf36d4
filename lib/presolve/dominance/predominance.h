// Reductions of the dominance, probing and clique family (parallel rows and columns, dominated
// columns, cancellation, subsumption, covers, probing, cliques, two-row reductions,
// sparsification, the quadratic passes). Built: the two-row bound, the parallel rows, columns
// and quadratic constraints (with the aggregation of large column groups) and the product
// substitution in quadratic constraints with its dual step. The others are not built yet: each
// one the presolve driver calls changes nothing and reports nothing done, so presolve gives a
// larger but equivalent model.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct presearch;
struct pretrans;
struct prewmodel;

int pregubprobe(ZLVmodel *model, presearch *search, prewmodel *w, ZLVenv *env, stopwatch *watch,
                int level, int timed, int m1, int m2, int m3, int m4);
// Parallel rows (mode 0) and columns (modes 1, 3); mode 2, the range split of the
// presolved-model build, turns pairs of opposite inequalities into ranged rows (their count in
// nranged, the rows and lower sides in rangedrow and rangedwidth); on the linked lists also
// parallel quadratic constraints (mode 4) and shared quadratic forms (mode 5). flag set: the
// column modes follow up with the aggregation of large groups when ZELV_PAR_PREOBJPWLRED asks
// for it. 0, 3, 5 or an error code.
int preparallel(prewmodel *w, ZLVenv *env, stopwatch *watch, int mode, int flag, int32_t *s);
int preprobe(prewmodel *w, ZLVenv *env, stopwatch *watch, int level);
int precliques(prewmodel *w, ZLVenv *env, stopwatch *watch);
int precliquemerge(prewmodel *w, ZLVenv *env, stopwatch *watch, int mode);
int precliqsub(prewmodel *w, ZLVenv *env, stopwatch *watch);
int presubsume(prewmodel *w, ZLVenv *env, stopwatch *watch);
int precovers(prewmodel *w, ZLVenv *env, stopwatch *watch);
int predominated(prewmodel *w, ZLVenv *env, stopwatch *watch);
int precancel(prewmodel *w, ZLVenv *env, int mode, stopwatch *watch);
int precancelcol(prewmodel *w, ZLVenv *env, int mode, stopwatch *watch);
int predualslack(prewmodel *w, ZLVenv *env, stopwatch *watch);
int preaggrstep(prewmodel *w, ZLVenv *env, stopwatch *watch);
int pretworows(prewmodel *w, ZLVenv *env, stopwatch *watch, int mode);
int presparsify(prewmodel *w, ZLVenv *env, stopwatch *watch, int32_t n, int32_t r);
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
// Activity range of a row over the column bounds; the other row's constraint is not used yet,
// which gives a valid, wider range.
void pretworowrange(char sense, double inf, const prewmodel *w, int32_t n, const int32_t *cols,
                    const double *coefs, const double *othercoefs, char othersense, double otherrhs,
                    const double *lb, const double *ub, double *upper, double *lower);

}  // namespace zelvon
