// Members of the quadratic-constraint pass that turn constraints of a recognised shape into
// bounds, fixings, linear rows, SOS sets or simpler constraints, and the cancellation of
// objective terms through equality constraints.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;
struct pretrans;

// Substitutes quadratic-constraint columns x_s through two-term equalities a x_s + b x_k = 0 by
// their multiple of x_k, with the bounds of x_s moved onto x_k. 0, 3 (infcol set), 10001 or the
// code of the elimination.
int preqceqaggregate(ZLVenv *env, prewmodel *w, workctr *work);
// Rewrites h x_a^2 + g x_u x_b <= 0 (or = 0), whose columns short equality rows define as
// x_a = o, x_u = 1 + o (or o + z) and x_b = (o - y) / rho, as o y + y - o <= 0 (or = 0),
// substituting x_a, x_u and x_b out with their rows. 0, 3 (infcol set), 10001 or the code of a
// record push.
int preqctwotermsub(ZLVenv *env, prewmodel *w, workctr *work);

// Rewrites -h g + h f + g f <= 0 (h binary, f bounded by a row f - c h <= 0) as
// y0^2 + 3 y1^2 - 4 y2^2 <= 0 over three new columns defined by linear rows. 0, 10001 or a
// primitive's code.
int preqcsqsplit(ZLVenv *env, prewmodel *w);
// Merges two opposite squares of columns that one pair of columns defines through three-term
// equalities into one product term of that pair. 0 or 10001.
int preqcsqdiff(ZLVenv *env, prewmodel *w, workctr *work);
// Constraints whose products all contain one binary column z become two linear rows, one
// holding for z = 0 and one for z = 1, at the effort ZELV_PAR_PROBEQUAD. 0, 3, 10001 or the code
// of the conditional rows.
int preqcbinfactor(ZLVenv *env, prewmodel *w, workctr *work);

// Constraints o x^2 <= r (or = r) become bounds or fixings of x. 0, 3 (infcol set) or a fixing
// primitive's code.
int preqcsquarebnd(ZLVenv *env, prewmodel *w, workctr *work);
// Constraints O x^2 + R x <= Q (or = Q) become bounds, a binary column, or a new binary column
// with a linear row choosing between the two roots. 0, 3, 10001 or a primitive's code.
int preqcunivar(ZLVenv *env, prewmodel *w, workctr *work);
// Constraints F x_a^2 + G x_b^2 <= 0 (or = 0) with F G < 0 become linear rows when the signs
// allow it. 0 or a primitive's code.
int preqctwosquares(ZLVenv *env, prewmodel *w, workctr *work);
// 1 when constraint k is an equality whose two square columns (the second-column entries at
// positions pos and pos + 1) have opposite known signs, 0 otherwise.
int preqcoppsign(const char *senses, const int32_t *cols, const double *lb, const double *ub,
                 int32_t k, int32_t pos);

// Squares of binaries become linear terms (x^2 = x) where that loses nothing. 0 or 10001.
int preqcbinsquares(ZLVenv *env, prewmodel *w, workctr *work);
// Constraints left without quadratic terms become linear rows. 0 or a primitive's code.
int preqctolinear(ZLVenv *env, prewmodel *w);
// The right-hand side of each all-integer '<' constraint is rounded down to a multiple of the
// common divisor of its coefficients.
void preqcgcdround(prewmodel *w, workctr *work);
// Equality constraints whose product terms must all vanish become two-member SOS1 sets. 0, 10001
// or the code of the set append.
int preqcsos1(ZLVenv *env, prewmodel *w);

// Adds multiples of equality constraints to the quadratic objective where that cancels
// objective terms; the objective is unchanged on the feasible set. 0 or 10001.
int preqcobjcancel(ZLVenv *env, prewmodel *w, workctr *work);

// A binary quadratic model whose objective is unchanged under x -> 1 - x gets one column fixed at
// 0 (its objective terms removed) and a complement record on the transform. Works on the model
// data of the given model. 0 or a callee's code, the model then unchanged.
int prequboflip(ZLVmodel *model, pretrans *trans, workctr *work);

}  // namespace zelvon
