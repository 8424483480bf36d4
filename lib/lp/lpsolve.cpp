// The LP optimization driver (least version).
#include "lp/lpsolve.h"

#include "env/params.h"
#include "env/parsaver.h"
#include "lp/spxsolve.h"
#include "lp/spxwork.h"
#include "runtime/errors.h"
#include "runtime/modelclass.h"

namespace zelvon {

// Minimal driver until the full one (presolve, method choice, barrier and concurrent runs,
// postsolve, result log) is built: a linear program is solved by the simplex driver with the
// method of Method; models with quadratic or piecewise-linear terms are not supported yet.
int lpsolve(ZLVmodel *model, workctr *limits) {
  if (model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (modelhasqobj(model) != 0 || modelisqcp(model) != 0 || model->data->numpwlobjvars > 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "LP solver not available for this model");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  int rc = spxsolve(model, limits);
  if (rc == 100001) {
    // A warm basis rejected before any iteration: solve again from a fresh work area.
    parsaver warm(model->env);
    rc = warm.setint(P_ZELV_PAR_WARMBASIS, 2);
    mdlfreelpwork(&model->lpwork);
    if (rc == 0) rc = spxsolve(model, limits);
  }
  if (rc != 0) return rc;
  if (model->status >= ZLV_ERROR_OUT_OF_MEMORY) {
    // A start that could not be loaded reports its allocation failure in the status word.
    rc = model->status;
    model->status = ZLV_LOADED;
    return rc;
  }
  // An internal stop request is no answer to the caller.
  if (model->status < ZLV_OPTIMAL) model->status = ZLV_NUMERIC;
  return 0;
}

const double *lpmethodstats(const ZLVmodel *) { return nullptr; }

int lpdualbuilddata(ZLVmodel *model, double, double) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Dual form of the LP not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int lppredualsolve(ZLVmodel *model, workctr *, int *statusP) {
  *statusP = 0;
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                "Parallel presolve of the dual form not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

// No symmetry detection yet: the model has no orbits to reduce.
int lpsymredbuild(ZLVmodel *, workctr *, int *statusP, int *orbitsP) {
  *statusP = 0;
  *orbitsP = 0;
  return 0;
}

int lpsymredcrushstart(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Symmetry-reduced LP not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int lpsymredmapback(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Symmetry-reduced LP not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
