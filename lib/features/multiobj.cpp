// Release of the multi-objective and multi-scenario blocks of the model data.
#include "features/multiobj.h"

#include <initializer_list>

#include "runtime/dfltab.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Frees the names first and then the array that holds them. The count must still be the one that
// belongs to the array, so callers reset their counter only afterwards.
void freenames(ZLVenv *env, char ***namesP, int32_t count) {
  if (*namesP == nullptr) return;
  for (int32_t i = 0; i < count; ++i) envfree(env, (*namesP)[i]);
  envfree(env, *namesP);
  *namesP = nullptr;
}

}  // namespace

void mobjfreedata(ZLVenv *env, mdldata *data) {
  if (data == nullptr) return;
  dfltabfree(env, &data->objn);
  // The loop runs over the addresses of the fields, so that each field itself is set to null after
  // its array is freed.
  for (double **p : {&data->objncon, &data->objnweight, &data->objnreltol, &data->objnabstol}) {
    envfree(env, *p);
    *p = nullptr;
  }
  envfree(env, data->objnpriority);
  data->objnpriority = nullptr;
  // numobj is needed here as the number of names; clearing it earlier would leak them.
  freenames(env, &data->objnname, data->numobj);
  data->numobj = 0;
}

void scenstorefree(ZLVenv *env, mdldata *data) {
  if (data == nullptr) return;
  for (dfltab **t : {&data->scenlb, &data->scenub, &data->scenobj, &data->scenrhs}) {
    dfltabfree(env, t);
  }
  // As with the objectives, numscenarios is read for the names before it is reset.
  freenames(env, &data->scenname, data->numscenarios);
  data->numscenarios = 0;
}

int mobjismulti(ZLVmodel *model) { return model->data->numobj > 1 ? 1 : 0; }

int mobjoptimize(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Multi-objective optimization not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int scenoptimize(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Multi-scenario optimization not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
