// Dense kernels of one panel of the numeric factorization, written once over the value type of
// the panels (float or double; pivots, ratios and solve vectors are always double): the update
// of a target panel by a finished source panel, the three pivot rules of the diagonal block
// (normal equations with regularization or dropping, explicit matrices with pivot raising,
// Bunch-Kaufman for indefinite matrices) and the symmetric interchange.
//
// The target block is the panel's w x w diagonal block in the worker's scratch, row stride w,
// lower triangle used; the rows below it stay in the panel's packed storage, w values per row.
#pragma once

#include <cstdint>

#include "barrier/factor/barfactor.h"

namespace zelvon {

// Per-thread result cells of the kernels.
struct barpivotcells {
  double *minratio;
  int32_t *nreg;
  int32_t *n2x2;
};

template <typename T>
void barpanelupdate(barfactor *f, int32_t src, int32_t s, int32_t p, const int32_t *map, T *block,
                    T *wbuf, T *tmp);
template <typename T>
void barpivotldl(barfactor *f, int32_t p, barpivotcells cells, T *block);
template <typename T>
void barpivotpsd(barfactor *f, int32_t p, barpivotcells cells, T *block);
template <typename T>
void barpivotbk(barfactor *f, int32_t p, barpivotcells cells, T *block);
template <typename T>
void barpivotswap(barfactor *f, T *block, int32_t p, int32_t i, int32_t j);

// Pivot tolerance of a column with assembled diagonal a.
double barpivottol(double a);

}  // namespace zelvon
