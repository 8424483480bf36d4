// The single-scenario model: the base model with one scenario's changes applied.
#include "env/params/params.h"
#include "features/copy/copy.h"
#include "features/derived/derived.h"
#include "model/model.h"
#include "runtime/dfltab.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Applies the entries of row k of one scenario table to the copy's attribute; entries that
// keep the base model's value (1e101) are skipped.
int applytable(ZLVmodel *model, dfltab *table, int k, ZLVmodel *copy, const char *attr) {
  // A table may be absent or have fewer rows than there are scenarios; the base values then stand
  // for this attribute.
  if (table == nullptr || k >= table->nrows) return 0;
  int32_t count = 0;
  int32_t *idx = nullptr;
  double *val = nullptr;
  int rc = dfltabgetrow(model->env, table, k, &count, &idx, &val);
  if (rc != 0 || count == 0) return rc;
  auto *keepidx =
      static_cast<int *>(envmalloc(model->env, sizeof(int) * static_cast<size_t>(count)));
  auto *keepval =
      static_cast<double *>(envmalloc(model->env, sizeof(double) * static_cast<size_t>(count)));
  if (keepidx == nullptr || keepval == nullptr) {
    envfree(model->env, keepidx);
    envfree(model->env, keepval);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int kept = 0;
  for (int32_t p = 0; p < count; ++p) {
    // 1e101 is a marker and not a computed number, so exact comparison is right. Indices {0, 3, 7}
    // with values {1e101, 5, 2} are packed to {3, 7} and {5, 2}, with kept = 2.
    if (val[p] == 1e101) continue;
    keepidx[kept] = idx[p];
    keepval[kept] = val[p];
    ++kept;
  }
  rc = kept > 0 ? ZLVsetdblattrlist(copy, attr, kept, keepidx, keepval) : 0;
  envfree(model->env, keepidx);
  envfree(model->env, keepval);
  return rc;
}

}  // namespace

// On success the caller receives the new model in *out; on failure *out stays null and the partly
// changed copy is freed. The source is only read, apart from its error state.
int dersinglescenario(ZLVmodel *model, int k, ZLVmodel **out) {
  *out = nullptr;
  if (modelismultiscen(model) == 0) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "Model is not a multi-scenario model");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  mdldata *d = model->data;
  // Scenarios count from 0: with three of them, k may be 0, 1 or 2.
  if (k < 0 || k >= d->numscenarios) {
    setmodelerror(model, ZLV_ERROR_VALUE_OUT_OF_RANGE, 0,
                  "Specified scenario number does not exist");
    return ZLV_ERROR_VALUE_OUT_OF_RANGE;
  }
  dercopyflags f;
  f.withnames = 1;
  f.noscenarios = 1;
  ZLVmodel *copy = nullptr;
  int rc = dercopycore(model, nullptr, &copy, f);
  if (rc != 0) return rc;
  // The tables are read from the source, because the copy is requested without scenarios. All four
  // sets of changes are made first and then applied by a single update.
  rc = applytable(model, d->scenlb, k, copy, "LB");
  if (rc == 0) rc = applytable(model, d->scenub, k, copy, "UB");
  if (rc == 0) rc = applytable(model, d->scenobj, k, copy, "Obj");
  if (rc == 0) rc = applytable(model, d->scenrhs, k, copy, "RHS");
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  copy->env->par[P_FuncNonlinear].i = model->env->par[P_FuncNonlinear].i;
  *out = copy;
  return 0;
}

}  // namespace zelvon
