// The interior-point method: the barrier solve of a prepared model (set-up, ordering attempts,
// symbolic analysis, starting point, the predictor-corrector loop with its log, termination and
// final status, the stored solution), the work area's bound preparation, residuals, Newton
// right-hand sides, the solve with the factor and its refinement, directions, step lengths and
// the iterate update, the statistics block, the automatic dual choice and the crossover hand-off.
#pragma once

#include <cstdint>

#include "barrier/ipm/barwork.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct barfactor;

// ---- set-up and finish (barmainloop.cpp) ----
int barmainloop(ZLVmodel *model, barwork **workout, workctr *counter);
// A model with quadratic constraints that is unbounded along a path with no ray (its linear
// part lowered along the null space of the constraints' Q): *status becomes Unbounded when two
// simplex solves find the directions and a third a point of the rows (barqcunbounded.cpp).
int barqcunbounded(ZLVmodel *model, workctr *counter, int *status);
// The largest row or upper-bound violation of the current iterate in the units of the caller's
// model (the residuals of the scaled rows divided by the row scale factors, those of the bounds
// times the column scale factors); the definition rows of the separable form count relative to
// the size of their terms.
double baruserviol(const barwork *w);
// The same with every row's violation relative to the size of its terms, and every bound's
// relative to the size of the column's value.
double baruserviolrel(const barwork *w);
// Whether the current iterate is optimal by measures relative to its own size: residuals small
// against the largest primal and dual values (both per unit tau), the objectives and the
// complementarity each within ten times the tolerance relative to the objective, a dual objective
// that bounds and rows within the feasibility tolerance (uviol: the iterate's baruserviol, which
// the caller has at hand). Rounding keeps the absolute residuals of an iterate with large duals
// above their targets; a Sub-optimal end takes a best iterate that passes this test as optimal.
bool barnearoptimal(const barwork *w, double uviol);
int barstoresol(ZLVmodel *model, barwork *work);

// ---- column preparation (barbounds.cpp) ----
int barimpliedbounds(ZLVmodel *model, barwork *work, workctr *counter);
void barshiftbounds(ZLVmodel *model, barwork *work);

// ---- iteration loop (bariterate.cpp) ----
int bariterate(ZLVmodel *model, barwork *work, barfactor *factor, workctr *counter, double t0);
// In the solve that builds a crossover basis (the barrier's own log is silent there): a line
// "Building initial crossover basis" with the elapsed seconds once per DisplayInterval, in the
// log of the model whose basis is built; *ref is the time of the previous line.
void barxbprogress(ZLVenv *env, double *ref, const workctr *counter);
int barrecord(ZLVenv *env, barwork *work, int final);
int barisbest(const barwork *work, int measure);
double barmerit(const barwork *work, int32_t iteration, int measure);
void barcorradapt(barwork *work);
int barrestartcheck(ZLVenv *env, barwork *work);
int barrestart(ZLVmodel *model, barwork *work, barfactor *factor, int kind, workctr *counter);
void barworkforecast(int32_t limit, barwork *work, barfactor *factor, workctr *counter);

// ---- termination (barstop.cpp) ----
int barcheckstop(ZLVmodel *model, barwork *work, workctr *counter);
// After a stop inside the loop: the final status (a sub-optimal point that meets the tolerances
// is optimal) and whether the best iterate is recorded; then the best iterate put back, with the
// status it supports.
// A sub-optimal end of the plain form of a QP under the automatic homogeneous choice that
// neither the current nor the best iterate turns into an optimum: the solve switches to the
// homogeneous form instead of giving up.
bool barstallswitch(const ZLVenv *env, const barwork *work);
int barfinaladjust(ZLVmodel *model, barwork *work, int status, int *result);
int barfinalrestore(barwork *work, int status);
// A sub-optimal answer hands its point (the best iterate once restored, else the current one) to
// the caller as a solution: one whose rows miss by more than the square root of the feasibility
// tolerance against the size of their terms is none, and its objective and gap mean nothing.
bool barpointusable(const barwork *work);

// ---- starting point (barstart.cpp) ----
int barinititer(ZLVmodel *model, barwork *work, barfactor *factor, workctr *counter);
void bardualfromobj(barwork *work);
void barstartshift(barwork *work, double *dp, double *dd);

// ---- residuals, objectives, diagonal and right-hand sides (barresidual.cpp, barnewton.cpp) ----
void barstep(ZLVmodel *model, barwork *work, int cones, workctr *counter);
int barhomogstart(ZLVmodel *model, barwork *work, workctr *counter);
void barrecenter(barwork *work);
void barmulax(const barwork *work, const double *v, double *r, workctr *counter);
void barmulaty(const barwork *work, const double *y, double *d, workctr *counter);
void barresmatvec(const barwork *work, const double *v, const double *y, double *r, double *d,
                  workctr *counter);
void bardiagonal(barwork *work, workctr *counter);
void barnewtonrhs(ZLVmodel *model, barwork *work, int k, workctr *counter, double target);
inline void barmatvec(const barwork *work, const double *v, double *r, workctr *counter) {
  barmulax(work, v, r, counter);
}
inline void barmattvec(const barwork *work, const double *y, double *d, workctr *counter) {
  barmulaty(work, y, d, counter);
}

// ---- solves with the factor (barlinsolve.cpp) ----
int barsolvefactor(ZLVmodel *model, barwork *work, barfactor *factor, double *dx, double *dy,
                   const double *rx, const double *ry, workctr *counter);
int barrefine(ZLVmodel *model, barwork *work, barfactor *factor, double *dx, double *dy,
              const double *rx, const double *ry, double *normy, double *normx, workctr *counter);
int barrefineqmr(ZLVmodel *model, barwork *work, barfactor *factor, double *dx, double *dy,
                 const double *rx, const double *ry, double *normy, double *normx,
                 workctr *counter);
void baraugmul(const barwork *work, const double *v, double *out, workctr *counter);
double bardot(int64_t n, const double *x, const double *y);
double barmaxabs(int64_t n, const double *x);

// ---- directions, steps and update (bardirection.cpp) ----
int barhsdrhs(ZLVmodel *model, barwork *work, barfactor *factor, workctr *counter);
int bardirection(ZLVmodel *model, barwork *work, barfactor *factor, int slot, workctr *counter);
void barstepsizes(barwork *work, double *alphap, double *alphad, workctr *counter, double phi);
double barcompmu(const barwork *work, double alphap, double alphad);
int barcorrweight(ZLVmodel *model, barwork *work, int j, int trials, workctr *counter);
void barupdate(barwork *work, double alphap, double alphad);

// ---- statistics, memory estimate and the dual choice (barstats.cpp) ----
int barfactorestimate(ZLVmodel *model, barwork *work, barfactor *factor, double *memory,
                      double *seconds);
int barstatslog(ZLVmodel *model, barwork *work, barfactor *factor);
// Rounds an estimate as the statistics block shows it.
double barroundestimate(double x);
int barpredualchoice(const mdldata *data);

// ---- iterative normal-equations solver (bariterative.cpp) ----
void bariterswitch(ZLVmodel *model, barwork *work, barfactor *factor);
int bariterative(ZLVmodel *model, barwork *work, barfactor *factor, double *dx, double *dy,
                 const double *r1, const double *r2, workctr *counter);

}  // namespace zelvon
