// The small steps the presolve driver runs itself: data of a calling MIP search, integer
// rounding, row reordering for restarts, integer-to-binary, partial objectives, implied bounds,
// dual conversion to binaries, the late-probing decision, implied-integer scaling, snapping of
// near-integral data, the bound hand-back and the quadratic-constraint test.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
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
// Hands the bounds that presolve tightened on a background job's copy (model) to the job's
// bound stream: for every column of the model that presolve kept or removed with a determined
// value (stricter status >= -1), lb[j] above the model's lower bound by more than 1e-6 and
// ub[j] below its upper bound by more than 1e-6, stamped with the work reading. n is the
// working model's column count; the model's transform must be published. Nothing for a model
// that is no job copy of the re-presolve kind. 0 or 10001.
int prepushbounds(ZLVenv *env, ZLVmodel *model, int32_t n, const double *lb, const double *ub,
                  workctr *work);
int preqccheck(ZLVenv *env, const prewmodel *w);
// The inverse of a modulo m in [0, m) for a non-zero m (0 for m = 0).
int64_t premodinverse(int64_t a, int64_t m);

}  // namespace zelvon
