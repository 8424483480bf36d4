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
// The presolve step of nonlinear rows and the expression DAG: simplification, propagation
// through function rows (propagate != 0), powers with exponent 0, 1, 2 and -1 as fixings,
// linear rows and quadratic constraints (the reciprocal only when flaga and flagb are 0),
// duplicate rows, trigonometric functions of wide arguments, implied rows, and '>' rows turned
// into '<' form. 0, 3 (infeasible, infcol names the column), 10001 or an error of the DAG.
int prenlcons(ZLVenv *env, prewmodel *w, int32_t flaga, int32_t flagb, int propagate);
// Its stages, each over the working model's nonlinear rows.
int prenlpowrows(ZLVenv *env, prewmodel *w, int32_t flaga, int32_t flagb, workctr *work);
int prenlbigtrig(ZLVenv *env, prewmodel *w, workctr *work);
void prenlimplied(ZLVenv *env, prewmodel *w, workctr *work);
void preflipgerows(ZLVenv *env, prewmodel *w, workctr *work);

}  // namespace zelvon
