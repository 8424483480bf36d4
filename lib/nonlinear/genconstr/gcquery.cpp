// Lookups, internal readers, names for files and the copy of general constraints into another
// model.
#include <cstdio>

#include "model/stats/statgc.h"
#include "model/store/mdladd.h"
#include "nonlinear/genconstr/gcstore.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The applied entry of an index when it has one of the accepted kinds, else NULL.
template <typename Accept>
const gcentry *entryof(const ZLVmodel *model, int index, Accept accept) {
  // A model without data, a bad index and an entry of the wrong kind all give NULL, so the readers
  // built on this cannot tell them apart and report one error for all three.
  const mdldata *d = model->data;
  if (d == nullptr || index < 0 || index >= d->numgenconstrs) return nullptr;
  const gcentry *e = d->genconstrs[index];
  return accept(e->type) ? e : nullptr;
}

template <typename T>
void put(T *dst, T value) {
  // A null destination means the caller does not want that value.
  if (dst != nullptr) *dst = value;
}

}  // namespace

// Hands out the stored entry itself, not a copy, so changes made through it reach the model.
// *entry is NULL after a failure.
int gcentryat(const ZLVmodel *model, int index, gcentry **entry) {
  const mdldata *d = model->data;
  *entry = nullptr;
  if (d == nullptr || index < 0 || index >= d->numgenconstrs) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  *entry = d->genconstrs[index];
  return 0;
}

int gcisnlkind(int kind) { return kind == GC_NL || (kind >= GC_POLY && kind <= 20) ? 1 : 0; }

int gcgetnl(const ZLVmodel *model, int index, int *resvar, int *nnodes, const int32_t **opcode,
            const double **data, const int32_t **parent) {
  const mdldata *d = model->data;
  // A model without general constraints counts as success and leaves the outputs untouched, so
  // callers must set them beforehand if they read them afterwards.
  if (d == nullptr || d->numgenconstrs == 0) return 0;
  const gcentry *e = entryof(model, index, [](int t) { return t == GC_NL; });
  if (e == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  put(resvar, e->resvar);
  put(nnodes, e->nnodes);
  // The casts give both arguments the same type, without which the template parameter of put could
  // not be deduced. The arrays remain the property of the entry and must not be freed by the
  // caller.
  put(opcode, static_cast<const int32_t *>(e->opcode));
  put(data, static_cast<const double *>(e->data));
  put(parent, static_cast<const int32_t *>(e->parent));
  return 0;
}

int gcgetpwl(const ZLVmodel *model, int index, int *xvar, int *yvar, int *npts, const double **xpts,
             const double **ypts) {
  const gcentry *e = entryof(model, index, [](int t) { return t == GC_PWL; });
  // Unlike gcgetnl and gcgetfunc, this reader writes through all its pointers without a test, so
  // none of them may be null.
  if (e == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  *xvar = e->xvar;
  *yvar = e->yvar;
  *npts = e->npts;
  *xpts = e->xpts;
  *ypts = e->ypts;
  return 0;
}

int gcgetfunc(const ZLVmodel *model, int index, int *xvar, int *yvar, double *a, int *plen,
              const double **p, int *funcpieces, double *funcpiecelength, double *funcpieceerror,
              double *funcpieceratio, int *funcnonlinear) {
  // statgcfunc decides which kinds count as functions. p is lent from the entry, as in the other
  // readers.
  const gcentry *e = entryof(model, index, statgcfunc);
  if (e == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  put(xvar, e->xvar);
  put(yvar, e->yvar);
  put(a, e->a);
  put(plen, e->plen);
  put(p, static_cast<const double *>(e->p));
  put(funcpieces, e->funcpieces);
  put(funcpiecelength, e->funcpiecelength);
  put(funcpieceerror, e->funcpieceerror);
  put(funcpieceratio, e->funcpieceratio);
  put(funcnonlinear, e->funcnonlinear);
  return 0;
}

int gcname(ZLVmodel *model, int index, char *buffer) {
  const mdldata *d = model->data;
  const bool inrange = d != nullptr && index >= 0 && index < d->numgenconstrs;
  // When the buffer is null and the index is bad as well, the null argument is the error reported.
  if (buffer == nullptr || !inrange) {
    setmodelerror(model, buffer == nullptr ? ZLV_ERROR_NULL_ARGUMENT : ZLV_ERROR_INDEX_OUT_OF_RANGE,
                  0, "Failed to retrieve name for general constraint %d", index);
    return buffer == nullptr ? ZLV_ERROR_NULL_ARGUMENT : ZLV_ERROR_INDEX_OUT_OF_RANGE;
  }
  const char *name = d->genconstrs[index]->name;
  // An entry has no name after gcnamesoff, for example; index 5 is then written as gen5. The
  // buffer must hold GC_NAMEBUFSIZE characters, and longer names are cut to fit.
  if (name == nullptr) {
    std::snprintf(buffer, GC_NAMEBUFSIZE, "gen%d", index);
    return 0;
  }
  std::snprintf(buffer, GC_NAMEBUFSIZE, "%s", name);
  // Colons and blanks would break up a name in a file, so "cap: a" becomes "cap__a". Only the copy
  // in the buffer changes, not the stored name.
  for (char *c = buffer; *c != '\0'; ++c) {
    if (*c == ':' || *c == ' ') *c = '_';
  }
  return 0;
}

// Column indices are passed on unchanged, so target must number its columns as the source does.
// Copying stops at the first failure, and the entries added before it are not taken back. While
// names are switched off the copies are added with a null name.
int gccopyto(ZLVmodel *target, int count, gcentry *const *entries) {
  for (int k = 0; k < count; ++k) {
    const gcentry &e = *entries[k];
    const char *name = e.name;
    int rc = 0;
    switch (e.type) {
      case GC_MAX:
        rc = ZLVaddgenconstrMax(target, name, e.resvar, e.nvars, e.vars, e.constant);
        break;
      case GC_MIN:
        rc = ZLVaddgenconstrMin(target, name, e.resvar, e.nvars, e.vars, e.constant);
        break;
      case GC_ABS:
        rc = ZLVaddgenconstrAbs(target, name, e.resvar, e.argvar);
        break;
      case GC_AND:
        rc = ZLVaddgenconstrAnd(target, name, e.resvar, e.nvars, e.vars);
        break;
      case GC_OR:
        rc = ZLVaddgenconstrOr(target, name, e.resvar, e.nvars, e.vars);
        break;
      case GC_NORM:
        rc = ZLVaddgenconstrNorm(target, name, e.resvar, e.nvars, e.vars, e.which);
        break;
      case GC_NL:
        rc = mdladdgcnl(target, name, e.resvar, e.nnodes, e.opcode, e.data, e.parent);
        break;
      case GC_INDICATOR:
        rc = ZLVaddgenconstrIndicator(target, name, e.binvar, e.binval, e.nvars, e.ind, e.val,
                                      e.sense, e.rhs);
        break;
      case GC_PWL:
        rc = ZLVaddgenconstrPWL(target, name, e.xvar, e.yvar, e.npts, e.xpts, e.ypts);
        break;
      default:
        // A kind that is neither listed above nor a function is refused before anything is added
        // for it.
        if (!statgcfunc(e.type)) return ZLV_ERROR_INVALID_ARGUMENT;
        rc = mdladdgcfunc(target, name, e.xvar, e.yvar, e.type, e.plen, e.a, e.p, e.funcpieces,
                          e.funcpiecelength, e.funcpieceerror, e.funcpieceratio, e.funcnonlinear);
        break;
    }
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace zelvon
