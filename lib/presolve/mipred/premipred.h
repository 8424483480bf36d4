// The integer-specific and structure-specific reductions of the main presolve (components,
// adjustment of quadratic objectives. They are not built yet: each one the driver calls changes
// nothing and reports nothing done. The SOS big-M limits and the piecewise-linear trim are
// real.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "presolve/symmetry/presymmetry.h"
#include "runtime/workctr.h"

namespace zelvon {

struct presearch;
struct prewmodel;

// *count receives the number of components solved (0).
int precomponents(prewmodel *w, ZLVenv *env, stopwatch *watch, int32_t *count);
void presosbigm(ZLVenv *env, double *sos1, double *sos1b, double *sos2);
// Trims the column's segments to those its bounds reach; a single segment left becomes the
// linear objective (*linear) with its intercept added to *constant. 0.
int prepwltrim(prewmodel *w, ZLVenv *env, int32_t col, double *linear, double *constant);
int precoeftight(ZLVenv *env, prewmodel *w, workctr *work);
int prepower(ZLVenv *env, prewmodel *w, workctr *work);
int prebiconnected(ZLVenv *env, prewmodel *w, workctr *work);
int presubsolve(ZLVenv *env, prewmodel *w);
int prenlcons(ZLVenv *env, prewmodel *w, int32_t n, int32_t r, int mode);

}  // namespace zelvon
