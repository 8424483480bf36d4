// The way back through a transform: primal points, LP solutions with duals and bases, the LP
// result record with its status rules and violation check, the dual-form maps, and bounds.
// Every routine reads the transform only; the caller's input vectors are never written.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct prek02;
struct prek03;
struct prek04;
struct prek06;
struct prek08;
struct prek21;
struct prek24;
struct pretrans;
struct workctr;

// Primal uncrush: nout values of the working-model columns from one value per presolved column
// (xpre may be NULL when no column was kept). 0, 10001 or 10005.
int preuncrushx(ZLVenv *env, const pretrans *trans, const double *xpre, double *xout,
                int32_t nout);
// The objective (internal minimisation form, constant included) of the point the transform maps
// a model to when presolve removed every row and column; the transform's constant alone lacks
// the quadratic terms of the removed columns. 0 (value set), or an error with value unchanged.
int preremovedobj(ZLVmodel *model, double *value);
// The replay itself into x (the working-model column count of entries); entries of removed
// columns that no record sets stay undefined (1e101).
void prereplayx(ZLVenv *env, const pretrans *trans, const double *xpre, double *x, double *dwork,
                int32_t *iwork);
// Splits a merged column pair; d and status may be NULL.
void preunk04(const prek04 *rec, double *x, double *d, int32_t *status, double inf);
// The full-uncrush handlers of kinds 2, 3, 6, 8, 21 and 24 (status may be NULL; row i's status
// sits at n + i, its dual at y[i]).
void preunk02(const prek02 *rec, int32_t n, double *x, double *d, double *y, int32_t *status);
void preunk03(const prek03 *rec, double *x, int32_t *status, int32_t n);
void preunk06(const prek06 *rec, double *x, double *d, double *y, int32_t *status);
void preunk08(const prek08 *rec, int32_t n, double *d, double *y, int32_t *status);
void preunk21(const prek21 *rec, int32_t n, double *x, double *d, double *y, int32_t *status);
void preunk24(const prek24 *rec, double *x, double *y, int32_t *status, int32_t n);

// Full uncrush of an LP solution and basis from the presolved model's solve (presolved NULL
// when presolve removed every row and column): status, x and d of workcols + workrows entries
// (slacks in x, row duals in d from position workcols on). Statuses: -1 at lower, -2 at upper,
// -3 between, -4 a nonbasic row logical without a fixed side, >= 0 basic. 0 or 10001.
int preuncrushbasis(ZLVmodel *model, const mdldata *data, ZLVmodel *presolved,
                    const pretrans *trans, int32_t *status, double *x, double *d);
// Full uncrush of four vectors of the presolved model (its x, slacks, reduced costs and duals,
// minimisation form) into the model's four (working-model sizes). 0 or 10001.
int preuncrushsol(ZLVmodel *model, const ZLVmodel *presolved, const double *px,
                  const double *pslack, const double *pd, const double *py, double *x,
                  double *slack, double *d, double *y);

// The model's solution record from its presolved model's (keep: the presolved model, the dual
// form and the transform stay). 0 or an error code.
int preuncrushlp(ZLVmodel *model, int keep, workctr *work);
// The interior solution of the LP result record before crossover, uncrushed the same way.
int preuncrushlpres(ZLVmodel *model);
// The primal model's solution record from its dual model's (two dual forms). 0 or 10001.
int predualsolmap(ZLVmodel *dual, ZLVmodel *primal);
int predualsolmap2(ZLVmodel *dual, ZLVmodel *primal);
// Lowers OPTIMAL to SUBOPTIMAL when the uncrushed point violates the model beyond tolerance.
int preuncrushviol(ZLVmodel *model);

// Bounds of the presolved model mapped back to the working-model columns: nout values each;
// every interval encloses the values the primal replay gives any point within the presolved
// bounds. 0 or 10001.
int preuncrushbnd(ZLVenv *env, const pretrans *trans, const double *plb, const double *pub,
                  double *lb, double *ub, int32_t nout);
void prereplaybnd(ZLVenv *env, const pretrans *trans, const double *plb, const double *pub,
                  double *lb, double *ub);

}  // namespace zelvon
