// Crush: starts, points and rows of a model mapped forward into its presolved model, the
// indexes a transform keeps for that, and the column attributes VarPreStat and PreFixVal.
//
// On a published transform (pretransprepare done) every function here only reads the
// transform; each caller brings its own vectors and work space, so threads may crush at once.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct mipsearch;
struct presearch;
struct pretrans;
struct workctr;

int prerecindex(ZLVenv *env, pretrans *trans);
int precolrecchain(ZLVenv *env, pretrans *trans);
int precrushprep(ZLVenv *env, pretrans *trans);
int preinvcolmap(ZLVenv *env, pretrans *trans);

// A primal point (one value per model column; 1e101 undefined) into one value per presolved
// column (crush count); *incomplete (may be NULL) tells whether some value stayed undefined.
// With a MIP search given (may be NULL) whose workers run, a transform whose crush preparation
// is not built yet is not prepared: 20000 and nothing written, the caller skips the point.
int precrushsol(ZLVenv *env, pretrans *trans, const mipsearch *search, ZLVmodel *presolved,
                const double *x, double *out, int *incomplete, int mode, workctr *work);
// LP starts: the model's primal start (one per model column) and dual start (one per row).
int precrushpstart(ZLVenv *env, pretrans *trans, const double *x, double *out);
int precrushdstart(ZLVenv *env, pretrans *trans, const double *y, double *out);
// A linear form over working columns into presolved columns: *constant is the part that became
// fixed. work is NULL or a vector of one entry per working column holding 1e-200 everywhere
// (and so returned). outcols and outcoefs need room for one entry per presolved column.
// 0, 10001 or 20000 (the form cannot be mapped).
int precrushrowcore(ZLVenv *env, pretrans *trans, int32_t n, const int32_t *cols,
                    const double *coefs, int32_t *outcount, double *constant, int32_t *outcols,
                    double *outcoefs, double *work);
// A row with its right-hand side; with bound vectors (presolved columns) negligible
// coefficients are moved into the right-hand side and a huge right-hand side empties the row.
int precrushrow(ZLVenv *env, pretrans *trans, int32_t n, const int32_t *cols,
                const double *coefs, int32_t *outcount, double *rhs, int32_t *outcols,
                double *outcoefs, double *work, const double *lb, const double *ub);
// The row crush of transforms of the LP presolve.
int precrushrowlp(ZLVenv *env, pretrans *trans, int32_t n, const int32_t *cols,
                  const double *coefs, int32_t *outcount, double *constant, int32_t *outcols,
                  double *outcoefs, double *work);
// VarPreStat and PreFixVal of the model's columns (count < 0: all; list NULL: first + i).
int precolprestat(ZLVmodel *model, int32_t first, int32_t count, const int32_t *list,
                  int32_t *out);
int precolprefixval(ZLVmodel *model, int32_t first, int32_t count, const int32_t *list,
                    double *out);
// The stricter column status used when bounds are handed back to a MIP search.
int precolstatstrict(ZLVenv *env, pretrans *trans, int32_t *out);
// The largest dimension over the chain of nested search levels.
int32_t premaxdim(const presearch *search);

}  // namespace zelvon
