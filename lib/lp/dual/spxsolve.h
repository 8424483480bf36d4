// The simplex driver of a model: the one entry through which every simplex solve runs, the
// pass loop that switches between the methods, recovers from numerical trouble and cleans up in
// the unscaled model, and the small services the methods share with it (limit test, log lines,
// the unscaled clean-up and the re-scaling after it), with the method selectors of the driver.
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Solves the model's LP by the simplex method. algo: -1 by Method (0 primal, else dual), 0
// primal, other values dual. vbasis (n) and cbasis (m) give a start basis (both or none);
// xstart/slackstart primal start values in the model's scale; rcstart/pistart a dual start used
// with a start basis. 0 (status in the work area and the model's status), an error code, or
// 100001 when a warm basis was rejected before any iteration.
int spxsolve(ZLVmodel *model, int algo, const int32_t *vbasis, const int32_t *cbasis,
             double *xstart, double *slackstart, const double *rcstart, const double *pistart,
             workctr *wc);
// The solve by Method without a start.
inline int spxsolve(ZLVmodel *model, workctr *wc) {
  return spxsolve(model, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, wc);
}

// The limit test of the simplex loops: 0, 7 (iteration limit) or 9 (soft time limit).
int spxchecklimits(spxwork *work, workctr *wc);
// One simplex (kind 0 iteration, 1 free variables) or crossover (kinds 2 to 5) log line,
// throttled by DisplayInterval unless force is set.
void spxlogline(spxwork *work, int kind, int force, workctr *wc, double iter, double obj,
                double pinf, double dinf);
// 1 when an iteration line for iter would be printed now (log on, not yet printed for iter, the
// DisplayInterval throttle passed), else 0: callers compute costly figures only then.
int spxloglinedue(const spxwork *work, int force, const workctr *wc, double iter);
// Decides on a clean-up pass in the unscaled model after an optimal pass and sets it up; *algo
// the method of that pass (1 dual, 0 primal), *stage 1 when the model was unscaled, else 0.
int spxunscaledcheck(ZLVmodel *model, int *algo, int *stage);
// Scales the model again after a failed unscaled clean-up and restores the basis kept for it.
int spxrescale(ZLVmodel *model);
// The work factor of a solve: kind 3 (extended) or 2 (double) with the sizes of the work area,
// or of the model data without one.
double spxsetworkfactor(ZLVenv *env, ZLVmodel *model, spxwork *work);

// Method selectors: the instance of the work area's width.
// One pass of the dual simplex.
int spxdualsel(ZLVmodel *model, workctr *wc);
// Sifting (lp/sifting.h): *algo receives the method of the final run (1 dual, 0 primal).
int siftsolvesel(ZLVmodel *model, int *algo, workctr *wc);
// The primal simplex of piecewise-linear objectives. Stand-in: 10024.
int pwlprimalsel(ZLVmodel *model, workctr *wc);
// Hands a caller's start to the piecewise-linear segment state. Stand-in: 10024.
int pwlseginit(ZLVmodel *model, const int32_t *vbasis, const int32_t *cbasis, const double *x,
               const double *y);

// Dual values of the work area's current basis into pi (one per row), in the caller's sign.
int spxgetpisel(ZLVmodel *model, double *pi);

}  // namespace zelvon
