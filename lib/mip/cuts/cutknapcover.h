// The lifted cover inequality of a knapsack over binary items, violated at a point, returned
// over the model's columns.
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"

namespace zelvon {

struct workctr;

// Scratch of cutknapcover, reused over calls (sized on use).
struct cutknapcoverscratch {
  std::vector<int32_t> items;
  std::vector<int32_t> alpha;
};

// The knapsack sum w[i] v_i <= cap over k items, v_i = x_col[i] when comp[i] is 0 and
// 1 - x_col[i] otherwise (col: columns below n, each at most once; w non-negative), at the
// point values xt[i] of the v_i (after complementing). A minimal cover of the items is taken
// with the tolerances feastol (weights) and inttol (items at one), lifted, and kept when xt
// violates it; it is written over the columns with complemented items turned back:
//   sum outval[p] x_outcol[p] <= *outrhs, *outcount entries (0 when none).
// key (may be null) breaks ties of the lifting order (e.g. reduced-cost magnitudes, per item).
// outcol and outval need k entries. 0 or 10001.
int cutknapcover(ZLVenv *env, int32_t n, int32_t k, const int32_t *col, const double *w,
                 const char *comp, double cap, double feastol, double inttol, const double *xt,
                 const double *key, int32_t *outcount, double *outrhs, int32_t *outcol,
                 double *outval, cutknapcoverscratch &scratch, workctr *work);

}  // namespace zelvon
