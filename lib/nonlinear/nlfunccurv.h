// Curvature of the univariate functions over an argument interval, as the convexity test of
// nonlinear rows reads them. Codes: 0 convex, 1 concave, 10 linear; the mixed codes 2, 3 and 4
// (4: a negative power across its pole) mean neither.
#pragma once

namespace zelvon {

// sin(x + phase) over [lo, hi] (phase 0 for SIN, pi/2 for COS); nodelo/nodehi is the interval of
// the function's value.
void nlsincurv(int *code, double nodelo, double nodehi, double lo, double hi, double phase);
// tan x over [lo, hi].
void nltancurv(int *code, double lo, double hi);
// 1 / (1 + e^-x) and tanh x over [lo, hi]: convex left of 0, concave right of it.
void nllogisticcurv(int *code, double lo, double hi);
void nltanhcurv(int *code, double lo, double hi);
// x^a over [lo, hi].
void nlpowcurv(int *code, double a, double lo, double hi);

}  // namespace zelvon
