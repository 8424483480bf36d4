// The LP optimization driver (least version).
#include "lp/lpsolve.h"

#include "runtime/errors.h"

namespace zelvon {

int lpsolve(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "LP solver not available");
  return ZLV_ERROR_NOT_SUPPORTED;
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
