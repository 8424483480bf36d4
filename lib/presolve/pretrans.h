// Presolve and the transform between a model and its presolved model. Least version: no
// reductions are built yet, so presolve makes an identity transform: the presolved model is a
// copy of the model (on a private copy of its environment) with every row and column kept, and
// mapping between the two is a copy. Models with structure beyond linear rows, integer variables
// and a quadratic objective are not presolved (10024).
#pragma once

#include <cstdint>

#include "env/envrec.h"
#include "model/mdlrec.h"

namespace zelvon {

struct workctr;

struct pretrans {
  int32_t numvars;     // columns of the original model
  int32_t numconstrs;  // rows of the original model
};

// Frees the transform and clears the pointer; NULL is a no-op.
void pretransfree(ZLVenv *env, pretrans **transP);

// MIP presolve (probing level), presolve of continuous and nonlinear models, and LP presolve:
// each builds model->presolved and model->pretrans and writes the presolve status (0: presolved
// model built; otherwise the status presolve decided).
int prepresolve(ZLVmodel *model, int level, void *unused, workctr *limits, int *statusP);
int prepresolvec(ZLVmodel *model, int mode, void *unused, workctr *limits, int *statusP);
int prelp(ZLVmodel *model, workctr *limits, int *statusP, int flag);

// Maps a primal vector of the presolved model back to the ncols columns of the original model
// (with px NULL, the transform's own values).
int preuncrushx(ZLVenv *env, const pretrans *trans, const double *px, double *x, int ncols);
// Maps the presolved model's LP solution back into the model's solution record (postsolve).
int preuncrushlp(ZLVmodel *model, int flag, workctr *limits);
// Crushes primal and dual start values into the presolved space.
int precrushpstart(ZLVenv *env, const pretrans *trans, const double *values, double *out);
int precrushdstart(ZLVenv *env, const pretrans *trans, const double *values, double *out);

}  // namespace zelvon
