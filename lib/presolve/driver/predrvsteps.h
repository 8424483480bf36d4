// The small steps the presolve driver runs itself: data of a calling MIP search, integer
// rounding, row reordering for restarts, integer-to-binary, partial objectives, implied bounds,
// dual conversion to binaries, the late-probing decision, implied-integer scaling, snapping of
// near-integral data, the bound hand-back and the quadratic-constraint test.
#pragma once

#include <cstdint>

#include "env/envrec.h"
#include "model/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prechgq;
struct presearch;
struct pretrans;
struct prewmodel;

int premipinfo(prewmodel *w, const presearch *search);
int premipvec(prewmodel *w, int32_t n, ZLVenv *env, const presearch *search);
// 0, or 3 with the column in infcol.
int preintround(prewmodel *w, int32_t n, double *lb, double *ub, char *coltype);
int preorderrows(ZLVenv *env, prewmodel *w);
// Returns the work charged.
double preint2bin(prewmodel *w);
double prepartobj(prewmodel *w, ZLVenv *env);
// Returns the number of bounds tightened.
int32_t preimplbnds(prewmodel *w, double inf, double feastol);
int predualconvbin(prewmodel *w, ZLVenv *env, workctr *work);
int pregubprobedecide(ZLVenv *env, const prewmodel *w, const presearch *search, int level,
                      int forced);
int preimpliedint(prewmodel *w, ZLVenv *env);
void presnaprhs(double *rhs, prechgq *q, workctr *work);
void presnapcols(prewmodel *w, workctr *work);
// Tightened bounds for a background job: not built (the jobs are not), so nothing is handed
// back. 0.
int prepushbounds(ZLVenv *env, ZLVmodel *model, int32_t n, const double *lb, const double *ub,
                  workctr *work);
int preqccheck(ZLVenv *env, const prewmodel *w);
// The inverse of a modulo m in [0, m) for a non-zero m (0 for m = 0).
int64_t premodinverse(int64_t a, int64_t m);

}  // namespace zelvon
