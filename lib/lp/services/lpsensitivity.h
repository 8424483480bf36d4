// Sensitivity ranging of an optimal simplex basis: how far one objective coefficient, bound or
// right-hand side may move before the basis stops being optimal. Results are in the caller's
// terms (unscaled, negated columns and '>' rows undone, ModelSense applied); -1e100 and 1e100
// mark an unlimited side. The dispatchers spxsaobjsel, spxsaboundsel and spxsarhssel (declared
// in spxsolget.h) give one output array per call.
#pragma once

#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Makes sure the model's work area holds an optimal basis with a fresh factor, re-solving
// silently when the factor carries updates: 0, 10005 (no work area, not optimal) or 10014.
int spxsaprepare(ZLVmodel *model, workctr *wc);
// Largest decrease (down) and increase (up) of nonbasic variable j that keep every basic
// variable within its bounds; the work area's infinity value when unlimited.
template <typename T>
void spxsastep(spxwork *work, int32_t j, double *down, double *up, workctr *wc);

// The ranges of count objects (count < 0: all) given by list or from start on; every output may
// be NULL.
int spxsaobj(ZLVmodel *model, int start, int count, const int *list, double *low, double *up,
             workctr *wc);
int spxsabound(ZLVmodel *model, int start, int count, const int *list, double *lblow,
               double *lbup, double *ublow, double *ubup, workctr *wc);
int spxsarhs(ZLVmodel *model, int start, int count, const int *list, double *low, double *up,
             workctr *wc);

}  // namespace zelvon
