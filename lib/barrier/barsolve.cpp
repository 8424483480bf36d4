// The barrier driver (least version).
#include "barrier/barsolve.h"

#include "runtime/errors.h"
#include "runtime/modelclass.h"

namespace zelvon {

namespace {

// Records the error on the model and returns the same code, so an entry point can return this call
// directly. The text reads, for example, "Crossover not available".
int unsupported(ZLVmodel *model, const char *what) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "%s not available", what);
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace

int barsolvebuilt() { return 0; }

int barsolve(ZLVmodel *model, workctr *) { return unsupported(model, "Barrier solver"); }

int barrunprepared(ZLVmodel *model, workctr *) { return unsupported(model, "Barrier solver"); }

int barrunxover(ZLVmodel *model, workctr *) { return unsupported(model, "Crossover"); }

// A quadratic objective or constraint gives 0 before the parameter is read; otherwise a Crossover
// of -1 counts like any other nonzero value.
int barxoverfollows(ZLVmodel *model) {
  if (modelhasqobj(model) || modelhasqcons(model)) return 0;
  return model->env->par[P_Crossover].i != 0 ? 1 : 0;
}

int oasolve(ZLVmodel *model, workctr *) { return unsupported(model, "Outer approximation"); }

int barobjqpsd(ZLVmodel *model, int, double *diagP) {
  *diagP = 0.0;
  return unsupported(model, "Convexity check of the quadratic objective");
}

// Succeeds without setting an error: the answer is the primal form for every model.
int barpredualauto(ZLVmodel *, int *predualP) {
  *predualP = 0;
  return 0;
}

// The output is nulled first, so the caller is not left with a stale pointer beside the error.
int bardualconemodel(ZLVmodel *model, ZLVmodel **dualP) {
  *dualP = nullptr;
  return unsupported(model, "Dual of a second-order-cone model");
}

int bardualqpmodel(ZLVmodel *model, ZLVmodel **dualP) {
  *dualP = nullptr;
  return unsupported(model, "Dual of a QP");
}

}  // namespace zelvon
