// Per-constraint attributes of general constraints.
#include "nonlinear/genconstr/gcattr.h"

#include "model/stats/statgc.h"
#include "nonlinear/genconstr/gcstore.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Calls fn(k, rec) for the k-th addressed general constraint; stops at the first non-zero code.
template <typename Fn>
int foreachgc(ZLVmodel *model, int start, int length, const int *list, Fn fn) {
  const mdldata *d = model->data;
  if (d == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int count = length < 0 ? d->numgenconstrs : length;
  for (int k = 0; k < count; ++k) {
    const int i = length < 0 ? k : (list != nullptr ? list[k] : start + k);
    int rc = fn(k, d->genconstrs[i]);
    if (rc != 0) return rc;
  }
  return 0;
}

int nostaging(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                "Changes of general constraints cannot be staged in this build");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace

int gcgettype(ZLVmodel *model, int start, int length, const int *list, int32_t *values) {
  return foreachgc(model, start, length, list, [&](int k, const gcentry *rec) {
    values[k] = rec->type;
    return 0;
  });
}

int gcgetname(ZLVmodel *model, int start, int length, const int *list, char **values) {
  return foreachgc(model, start, length, list, [&](int k, const gcentry *rec) {
    values[k] = rec->name;
    return 0;
  });
}

int gcsetname(ZLVmodel *model, int, int, const int *, const char *const *) {
  return nostaging(model);
}

int gcgetfuncattr(ZLVmodel *model, int start, int length, const int *list, void *values,
                  int selector) {
  return foreachgc(model, start, length, list, [&](int k, const gcentry *rec) {
    if (statgcfunc(rec->type) == 0) {
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "Not a general function constraint");
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
    auto *ints = static_cast<int32_t *>(values);
    auto *dbls = static_cast<double *>(values);
    switch (selector) {
      case GCFUNC_PIECES:
        ints[k] = rec->funcpieces;
        break;
      case GCFUNC_PIECEERROR:
        dbls[k] = rec->funcpieceerror;
        break;
      case GCFUNC_PIECELENGTH:
        dbls[k] = rec->funcpiecelength;
        break;
      case GCFUNC_PIECERATIO:
        dbls[k] = rec->funcpieceratio;
        break;
      default:
        ints[k] = rec->funcnonlinear;
        break;
    }
    return 0;
  });
}

int gcsetfuncattr(ZLVmodel *model, int, int, const int *, const void *, int) {
  return nostaging(model);
}

int gcgetiisforce(ZLVmodel *model, int32_t, int start, int length, const int *list,
                  int32_t *values) {
  const int32_t *force = model->iisgenconstrforce;
  return foreachgc(model, start, length, list, [&](int k, const gcentry *) {
    const int i = length < 0 ? k : (list != nullptr ? list[k] : start + k);
    values[k] = force != nullptr ? force[i] : -1;
    return 0;
  });
}

int gcsetiisforce(ZLVmodel *model, int32_t, int, int, const int *, const int32_t *) {
  return nostaging(model);
}

}  // namespace zelvon
