// Quadratic presolve and reformulation on the working model and the presolved model. Not built
// yet: the reductions change nothing; the per-constraint test reports no match; the
// reformulations that the wrap-up relies on for a correct answer refuse (10024).
#pragma once

#include <cstdint>

#include "env/envrec.h"
#include "model/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct pretrans;
struct prewmodel;

int preqcreduce(ZLVenv *env, prewmodel *w, workctr *work);
int preqobjsplit(ZLVmodel *presolved, pretrans *trans, workctr *work);
int preqobjtoconstr(ZLVmodel *model, int32_t n, int32_t r, int value, workctr *work);
bool preqctest(ZLVenv *env, int32_t nterms, const int32_t *rows, const int32_t *cols,
               const double *vals, const char *coltype, const double *lb, const double *ub,
               char sense);

}  // namespace zelvon
