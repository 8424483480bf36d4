// Attribute back ends of multi-objective and multi-scenario models (least version of staging).
#include "features/mobjstage.h"

#include "env/params.h"
#include "mip/mip.h"
#include "model/stats.h"
#include "runtime/dfltab.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Records the error on the model and returns the same code, so a setter can consist of this one
// call. The setters pass no values on, because nothing is stored.
int nostaging(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                "Multi-objective and multi-scenario data cannot be staged in this build");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int nosolution(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No solution available");
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}

// Copies the addressed entries of row ScenarioNumber of a scenario table; a missing table keeps
// every value of the model (1e101).
int scenread(ZLVmodel *model, dfltab *table, int32_t n, int start, int length, const int *list,
             double *values) {
  // A negative length asks for the whole row: count becomes n, and both start and list are
  // ignored.
  const int count = length < 0 ? n : length;
  // Maps output position k to a column or row index. With length 2 and start 3 the entries are 3
  // and 4; with list {7, 1} they are 7 and 1, and start plays no part.
  auto item = [&](int k) { return length < 0 ? k : (list != nullptr ? list[k] : start + k); };
  const int32_t scenario = model->env->par[P_ScenarioNumber].i;
  // A scenario number past the last stored row is answered like a missing table, not as an error.
  // With nrows 2, scenarios 0 and 1 are read and scenario 2 gives ZLV_UNDEFINED throughout.
  if (table == nullptr || scenario >= table->nrows) {
    for (int k = 0; k < count; ++k) values[k] = ZLV_UNDEFINED;
    return 0;
  }
  double *dense = nullptr;
  int rc = dfltabopenrow(model->env, table, scenario, 0, &dense);
  if (rc != 0) return rc;
  // The dense row is read only between opening and closing it, so the values are copied out before
  // dfltabcloserow.
  for (int k = 0; k < count; ++k) values[k] = dense[item(k)];
  dfltabcloserow(table, &dense);
  return 0;
}

// The solution selected by SolutionNumber into a scratch array of NumVars values.
int currentsolution(ZLVmodel *model, double **xP) {
  *xP = nullptr;
  const int32_t n = model->data->numvars;
  // At least one element is requested, so the size is never zero for a model without columns and a
  // null result can be taken as out of memory.
  auto *x = static_cast<double *>(envmalloc(model->env, sizeof(double) * (n > 0 ? n : 1)));
  if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = solcopyout(model, 0, -1, nullptr, x);
  // On failure the scratch array is freed here and *xP stays null. Callers own the array, and must
  // free it, only after a return of 0.
  if (rc != 0) {
    envfree(model->env, x);
    return rc;
  }
  *xP = x;
  return 0;
}

}  // namespace

int mobjsetobjn(ZLVmodel *model, int, int, const int *, const double *) { return nostaging(model); }
int mobjsetobjncon(ZLVmodel *model, double) { return nostaging(model); }
int mobjsetweight(ZLVmodel *model, double) { return nostaging(model); }
int mobjsetpriority(ZLVmodel *model, int) { return nostaging(model); }
int mobjsetreltol(ZLVmodel *model, double) { return nostaging(model); }
int mobjsetabstol(ZLVmodel *model, double) { return nostaging(model); }
int mobjsetname(ZLVmodel *model, const char *) { return nostaging(model); }
int mobjsetnumobj(ZLVmodel *model, int) { return nostaging(model); }

// Evaluates one objective at the current solution from its own row and constant; weight, priority
// and objsense do not enter. Constant 1, row {2, 0, 3} and x {1, 5, 2} give 1 + 2 + 0 + 6 = 9. On
// an error *value remains ZLV_UNDEFINED.
int mobjobjnval(ZLVmodel *model, double *value) {
  *value = ZLV_UNDEFINED;
  mdldata *d = model->data;
  if (d == nullptr || model->mipinfo == nullptr) return nosolution(model);
  const int32_t obj = model->env->par[P_ObjNumber].i;
  // ObjNumber counts from 0, so with two objectives 0 and 1 pass and 2 is refused. The test must
  // come before the row and the constant are addressed with it.
  if (obj >= d->numobj || d->objn == nullptr) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0,
                  "Out of range for parameter value of ObjNumber");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  double *x = nullptr;
  int rc = currentsolution(model, &x);
  if (rc != 0) return rc;
  double *row = nullptr;
  rc = dfltabopenrow(model->env, d->objn, obj, 0, &row);
  if (rc == 0) {
    // Without an array of constants the sum starts at 0.
    double v = d->objncon != nullptr ? d->objncon[obj] : 0.0;
    for (int32_t j = 0; j < d->numvars; ++j) v += row[j] * x[j];
    dfltabcloserow(d->objn, &row);
    *value = v;
  }
  // The solution is freed whether or not the row could be opened; the row is closed only where
  // opening succeeded.
  envfree(model->env, x);
  return rc;
}

int mobjpoolobjval(ZLVmodel *model, double *value) {
  *value = ZLV_UNDEFINED;
  if (model->data == nullptr || model->mipinfo == nullptr) return nosolution(model);
  double *x = nullptr;
  int rc = currentsolution(model, &x);
  if (rc != 0) return rc;
  double v = 0.0;
  rc = statobjvalacc(model, x, &v);
  // The accumulated value is multiplied by objsense before it is reported: with objsense -1, a
  // result of -12 becomes 12. If the evaluation fails, *value keeps ZLV_UNDEFINED.
  if (rc == 0) *value = v * model->data->objsense;
  envfree(model->env, x);
  return rc;
}

int scengetlb(ZLVmodel *model, int start, int length, const int *list, double *values) {
  return scenread(model, model->data->scenlb, model->data->numvars, start, length, list, values);
}
int scengetub(ZLVmodel *model, int start, int length, const int *list, double *values) {
  return scenread(model, model->data->scenub, model->data->numvars, start, length, list, values);
}
int scengetobj(ZLVmodel *model, int start, int length, const int *list, double *values) {
  return scenread(model, model->data->scenobj, model->data->numvars, start, length, list, values);
}
// Right-hand sides are indexed by constraint, so a whole row here has numconstrs entries, where
// the other three readers use numvars.
int scengetrhs(ZLVmodel *model, int start, int length, const int *list, double *values) {
  return scenread(model, model->data->scenrhs, model->data->numconstrs, start, length, list,
                  values);
}

int scensetlb(ZLVmodel *model, int, int, const int *, const double *) { return nostaging(model); }
int scensetub(ZLVmodel *model, int, int, const int *, const double *) { return nostaging(model); }
int scensetobj(ZLVmodel *model, int, int, const int *, const double *) { return nostaging(model); }
int scensetrhs(ZLVmodel *model, int, int, const int *, const double *) { return nostaging(model); }
int scensetname(ZLVmodel *model, const char *) { return nostaging(model); }
int scensetnum(ZLVmodel *model, int) { return nostaging(model); }

// No scenario solve keeps per-scenario results yet.
int scengetx(ZLVmodel *, int, int, int, const int *, double *) {
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}
// Succeeds, unlike scengetx: a caller learns from the value, not from the return code, that there
// is no result. The same holds for scengetobjval.
int scengetobjbound(ZLVmodel *, int, double *value) {
  *value = ZLV_INFINITY;
  return 0;
}
int scengetobjval(ZLVmodel *, int, double *value) {
  *value = ZLV_INFINITY;
  return 0;
}

}  // namespace zelvon
