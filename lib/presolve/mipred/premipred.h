// Small services of the MIP presolve: the big-M limits of SOS rewrites, the trim of
// piecewise-linear objective segments, coefficient tightening (precoeftight.cpp) and the
// nonlinear-constraint step, which changes nothing and reports nothing done until nonlinear rows
// reach presolve. The reductions themselves live in units of their own beside this folder.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "presolve/symmetry/presymmetry.h"
#include "runtime/workctr.h"

namespace zelvon {

struct presearch;
struct prewmodel;

void presosbigm(ZLVenv *env, double *sos1, double *sos1b, double *sos2);
// Trims the column's segments to those its bounds reach; a single segment left becomes the
// linear objective (*linear) with its intercept added to *constant. 0.
int prepwltrim(prewmodel *w, ZLVenv *env, int32_t col, double *linear, double *constant);
int precoeftight(ZLVenv *env, prewmodel *w, workctr *work);
int prepower(ZLVenv *env, prewmodel *w, workctr *work);
int prenlcons(ZLVenv *env, prewmodel *w, int32_t n, int32_t r, int mode);

}  // namespace zelvon
