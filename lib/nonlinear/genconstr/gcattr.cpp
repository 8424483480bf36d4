// Per-constraint attributes of general constraints.
#include "nonlinear/genconstr/gcattr.h"

#include "model/stats/statgc.h"
#include "nonlinear/genconstr/gcpend.h"
#include "nonlinear/genconstr/gcstore.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Callers can tell this apart from a real option value only by its size, so it must stay far
// outside the range of ordinary values.
constexpr double GC_NOVALUE = 1e101;  // a double attribute without a value

// Calls fn(k, i, entry) for the k-th addressed general constraint i; stops at the first non-zero
// code.
template <typename Fn>
int foreachgc(ZLVmodel *model, int start, int length, const int *list, Fn fn) {
  // Output slot k is kept apart from constraint index i: start 5, length 3 and no list visits 5,
  // 6, 7 and fills slots 0, 1, 2, while the list {4, 2} fills slot 0 from constraint 4. A negative
  // length ignores both start and list. Indices are used as given, so they must lie below
  // numgenconstrs.
  const mdldata *d = model->data;
  if (d == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int count = length < 0 ? d->numgenconstrs : length;
  for (int k = 0; k < count; ++k) {
    const int i = length < 0 ? k : (list != nullptr ? list[k] : start + k);
    int rc = fn(k, i, d->genconstrs[i]);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int gcgettype(ZLVmodel *model, int start, int length, const int *list, int32_t *values) {
  return foreachgc(model, start, length, list, [&](int k, int, const gcentry *e) {
    values[k] = e->type;
    return 0;
  });
}

int gcgetname(ZLVmodel *model, int start, int length, const int *list, char **values) {
  return foreachgc(model, start, length, list, [&](int k, int, const gcentry *e) {
    values[k] = e->name;
    return 0;
  });
}

int gcgetfuncattr(ZLVmodel *model, int start, int length, const int *list, void *values,
                  int selector) {
  return foreachgc(model, start, length, list, [&](int k, int, const gcentry *e) {
    // This test must come before the error below, since both apply to the same kinds and only
    // remotenum separates them.
    if (statgcfunc(e->type) == 0 && model->remotenum > 0) {
      // A client model answers for what the server holds: no value instead of an error.
      const bool isint = selector == GCFUNC_PIECES || selector == GCFUNC_NONLINEAR;
      // The selector decides the element type of values, so the filler has to be written with the
      // matching width.
      if (isint) {
        static_cast<int32_t *>(values)[k] = 0;
      } else {
        static_cast<double *>(values)[k] = GC_NOVALUE;
      }
      return 0;
    }
    // The walk ends here, but slots filled for earlier constraints keep their values.
    if (statgcfunc(e->type) == 0) {
      setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 1, "Not a general function constraint");
      return ZLV_ERROR_DATA_NOT_AVAILABLE;
    }
    // Both pointers view the same buffer; each case writes through the one that matches its
    // selector.
    auto *ints = static_cast<int32_t *>(values);
    auto *dbls = static_cast<double *>(values);
    switch (selector) {
      case GCFUNC_PIECES:
        ints[k] = e->funcpieces;
        break;
      case GCFUNC_PIECEERROR:
        dbls[k] = e->funcpieceerror;
        break;
      case GCFUNC_PIECELENGTH:
        dbls[k] = e->funcpiecelength;
        break;
      case GCFUNC_PIECERATIO:
        dbls[k] = e->funcpieceratio;
        break;
      default:
        ints[k] = e->funcnonlinear;
        break;
    }
    return 0;
  });
}

int gcgetiisforce(ZLVmodel *model, int32_t code, int start, int length, const int *list,
                  int32_t *values) {
  const int32_t *force = model->iisgenconstrforce;
  // The walk runs even for other codes, so a model without data still reports its error. force is
  // indexed by constraint i, values by position k.
  return foreachgc(model, start, length, list, [&](int k, int i, const gcentry *) {
    if (code != GCP_IISFORCE) {
      values[k] = 0;
    } else {
      values[k] = force != nullptr ? force[i] : -1;
    }
    return 0;
  });
}

}  // namespace zelvon
