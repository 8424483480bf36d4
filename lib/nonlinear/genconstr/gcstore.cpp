// The general-constraint store of the model data (least version).
#include "nonlinear/genconstr/gcstore.h"

#include <cstdio>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Two letters, at most 11 characters for the number and the closing zero make 14, so a default
// name is not cut.
inline constexpr int GC_DEFAULTNAMELEN = 16;  // "GC" and a 32-bit index

// An own copy of count elements of src in *dst (NULL for none); false when out of memory.
template <typename T>
bool copyarray(ZLVenv *env, T **dst, const T *src, int32_t count) {
  *dst = nullptr;
  // A null source succeeds even with a positive count, which leaves that count beside a null
  // array; readers must therefore test the pointer too, as copyout does.
  if (src == nullptr || count <= 0) return true;
  *dst = static_cast<T *>(envmalloc(env, sizeof(T) * static_cast<size_t>(count)));
  if (*dst == nullptr) return false;
  std::memcpy(*dst, src, sizeof(T) * static_cast<size_t>(count));
  return true;
}

template <typename T>
void copyout(T *dst, const T *src, int32_t count) {
  // The destination's size is not known here. Callers have to provide room for count elements,
  // which they can learn from a first call that passes null for the arrays.
  if (dst != nullptr && src != nullptr && count > 0) {
    std::memcpy(dst, src, sizeof(T) * static_cast<size_t>(count));
  }
}

}  // namespace

// text must not be null. The copy belongs to the caller, and NULL means out of memory.
char *gccopystring(ZLVenv *env, const char *text) {
  const size_t len = std::strlen(text);
  auto *copy = static_cast<char *>(envmalloc(env, len + 1));
  if (copy != nullptr) std::memcpy(copy, text, len + 1);
  return copy;
}

// Makes an entry that owns all its arrays: the scalars are copied in one step, the pointers are
// cleared, and then the arrays that the kind uses are copied one by one.
int gcreccopy(ZLVenv *env, const gcentry &src, gcentry **out) {
  *out = nullptr;
  if (src.type < 0 || src.type >= GC_NUMKINDS) return ZLV_ERROR_INVALID_ARGUMENT;
  auto *rec = static_cast<gcentry *>(envcalloc(env, 1, sizeof(gcentry)));
  if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *rec = src;
  // No pointer of the caller may stay in the entry, whatever fails below.
  rec->name = rec->savedname = nullptr;
  rec->vars = rec->opcode = rec->parent = rec->ind = nullptr;
  rec->data = rec->val = rec->xpts = rec->ypts = rec->p = nullptr;
  bool ok = true;
  switch (src.type) {
    case GC_MAX:
    case GC_MIN:
    case GC_AND:
    case GC_OR:
    case GC_NORM:
      ok = copyarray(env, &rec->vars, src.vars, src.nvars);
      break;
    case GC_NL:
      // The first failed copy stops the chain. The arrays not reached are still null from the
      // reset above, so mdlgcfree can release the half-built entry.
      ok = copyarray(env, &rec->opcode, src.opcode, src.nnodes) &&
           copyarray(env, &rec->data, src.data, src.nnodes) &&
           copyarray(env, &rec->parent, src.parent, src.nnodes);
      break;
    case GC_INDICATOR:
      ok = copyarray(env, &rec->ind, src.ind, src.nvars) &&
           copyarray(env, &rec->val, src.val, src.nvars);
      break;
    case GC_PWL:
      ok = copyarray(env, &rec->xpts, src.xpts, src.npts) &&
           copyarray(env, &rec->ypts, src.ypts, src.npts);
      break;
    // Of the function kinds only POLY gets a coefficient array; the others are fully described by
    // the scalars already copied and keep p null.
    case GC_POLY:
      ok = copyarray(env, &rec->p, src.p, src.plen);
      break;
    default:
      break;
  }
  // An empty name is treated like none, and gcstoreappend later supplies a default. src.name is
  // not used, so a copy gets its name even while names are switched off.
  if (ok && src.savedname != nullptr && src.savedname[0] != '\0') {
    rec->savedname = gccopystring(env, src.savedname);
    ok = rec->savedname != nullptr;
  }
  // name only points at savedname and owns nothing.
  rec->name = rec->savedname;
  if (!ok) {
    mdlgcfree(env, &rec);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *out = rec;
  return 0;
}

void mdlgcfree(ZLVenv *env, gcentry **recP) {
  if (recP == nullptr || *recP == nullptr) return;
  gcentry *rec = *recP;
  *recP = nullptr;
  // Only savedname is freed; name points to the same string, and freeing it too would release the
  // memory twice.
  envfree(env, rec->savedname);
  envfree(env, rec->vars);
  envfree(env, rec->opcode);
  envfree(env, rec->data);
  envfree(env, rec->parent);
  envfree(env, rec->ind);
  envfree(env, rec->val);
  envfree(env, rec->xpts);
  envfree(env, rec->ypts);
  envfree(env, rec->p);
  envfree(env, rec);
}

// The store owns rec only after a return of 0. After a failure the caller must still free it,
// possibly with a default name already attached, and the count and the entries of the store are as
// before.
int gcstoreappend(ZLVenv *env, mdldata *data, gcentry *rec) {
  int32_t n = data->numgenconstrs;
  if (rec->savedname == nullptr) {
    char text[GC_DEFAULTNAMELEN];
    // The number is the index the entry is about to get, counted from 0: the fourth entry is named
    // GC3.
    std::snprintf(text, sizeof text, "GC%d", n);
    rec->savedname = gccopystring(env, text);
    if (rec->savedname == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    rec->name = rec->savedname;
  }
  auto *grown = static_cast<gcentry **>(
      envrealloc(env, data->genconstrs, sizeof(gcentry *) * (static_cast<size_t>(n) + 1)));
  // A failed reallocation leaves the old array valid, and data still points to it because the new
  // pointer is stored only after this test.
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  grown[n] = rec;
  data->genconstrs = grown;
  data->numgenconstrs = n + 1;
  return 0;
}

void gcstorefree(ZLVenv *env, mdldata *data) {
  if (data == nullptr) return;
  if (data->genconstrs != nullptr) {
    // The entries go first, since the array is the only way to reach them.
    for (int32_t i = 0; i < data->numgenconstrs; ++i) mdlgcfree(env, &data->genconstrs[i]);
    envfree(env, data->genconstrs);
    data->genconstrs = nullptr;
  }
  data->numgenconstrs = 0;
  // The counters are cleared even when there was no array, so a freed store describes an empty
  // model and can be filled again.
  gcstorecountsclear(data);
}

void gcstorecountsclear(mdldata *data) {
  data->numfuncgc = 0;
  data->numnorm2gc = 0;
  data->numfuncnl = 0;
  data->numfuncnlauto = 0;
  data->numnlgc = 0;
  data->numnlterms = 0;
}

int gcgetbyindex(ZLVmodel *model, int index, int kind, const gcoutputs &out) {
  const mdldata *data = model->data;
  if (data == nullptr || index < 0 || index >= data->numgenconstrs) {
    return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  }
  return gcgetbytype(model, data->genconstrs[index], kind, out);
}

// Fills only the outputs that belong to the entry's kind and leaves the others untouched. Arrays
// are copied into the caller's memory, unlike in the internal readers that lend their pointers.
int gcgetbytype(ZLVmodel *model, const gcentry *rec, int kind, const gcoutputs &out) {
  // A type outside the known range is refused without a message; a known type that differs from
  // the requested one is explained in the model's error text.
  if (rec->type < 0 || rec->type >= GC_NUMKINDS) return ZLV_ERROR_INVALID_ARGUMENT;
  if (rec->type != kind) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0,
                  "General constraint has type %d, but called get method for type %d", rec->type,
                  kind);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  auto put = [](auto *dst, auto value) {
    if (dst != nullptr) *dst = value;
  };
  switch (rec->type) {
    case GC_MAX:
    case GC_MIN:
    case GC_AND:
    case GC_OR:
    case GC_NORM:
      put(out.resvar, rec->resvar);
      put(out.nvars, rec->nvars);
      copyout(out.vars, rec->vars, rec->nvars);
      // constant exists only for MAX and MIN, and which only for NORM; for AND and OR neither
      // output is written.
      if (rec->type == GC_MAX || rec->type == GC_MIN) put(out.constant, rec->constant);
      if (rec->type == GC_NORM) put(out.which, rec->which);
      break;
    case GC_ABS:
      put(out.resvar, rec->resvar);
      put(out.argvar, rec->argvar);
      break;
    case GC_NL:
      put(out.resvar, rec->resvar);
      put(out.nnodes, rec->nnodes);
      copyout(out.opcode, rec->opcode, rec->nnodes);
      copyout(out.data, rec->data, rec->nnodes);
      copyout(out.parent, rec->parent, rec->nnodes);
      break;
    case GC_INDICATOR:
      put(out.binvar, rec->binvar);
      put(out.binval, rec->binval);
      put(out.nvars, rec->nvars);
      copyout(out.ind, rec->ind, rec->nvars);
      copyout(out.val, rec->val, rec->nvars);
      put(out.sense, rec->sense);
      put(out.rhs, rec->rhs);
      break;
    case GC_PWL:
      put(out.xvar, rec->xvar);
      put(out.yvar, rec->yvar);
      put(out.npts, rec->npts);
      copyout(out.xpts, rec->xpts, rec->npts);
      copyout(out.ypts, rec->ypts, rec->npts);
      break;
    // These are the function kinds. When the entry has no coefficient array, copyout leaves out.p
    // as it was.
    default:
      put(out.xvar, rec->xvar);
      put(out.yvar, rec->yvar);
      put(out.a, rec->a);
      put(out.plen, rec->plen);
      copyout(out.p, rec->p, rec->plen);
      break;
  }
  return 0;
}

void gcgetname(ZLVmodel *model, int first, int count, char **names) {
  const mdldata *data = model->data;
  if (data == nullptr || names == nullptr) return;
  // A negative count asks for all names and overrides first, so names must then have room for
  // numgenconstrs pointers.
  if (count < 0) {
    first = 0;
    count = data->numgenconstrs;
  }
  for (int i = 0; i < count; ++i) {
    int k = first + i;
    // The pointers are lent by the entries and are null while names are switched off. An index
    // outside the store gives null instead of an error.
    names[i] = k >= 0 && k < data->numgenconstrs ? data->genconstrs[k]->name : nullptr;
  }
}

// Hides the names without losing them: savedname keeps the string, and gcnamesrestore must be
// called later to bring it back. The returned array is the store's own.
gcentry **gcnamesoff(ZLVmodel *model) {
  mdldata *data = model->data;
  if (data == nullptr) return nullptr;
  for (int32_t i = 0; i < data->numgenconstrs; ++i) data->genconstrs[i]->name = nullptr;
  return data->genconstrs;
}

void gcnamesrestore(ZLVmodel *model) {
  mdldata *data = model->data;
  if (data == nullptr) return;
  for (int32_t i = 0; i < data->numgenconstrs; ++i) {
    data->genconstrs[i]->name = data->genconstrs[i]->savedname;
  }
}

// Lists each column of the entry once and marks repeats in flags, which is indexed by column. MAX
// with result 4 and arguments 2, 7, 2 lists 4, 2, 7, and column 2 ends with both marks. *count is
// not reset here, so a caller can gather several entries into one list. list may be null, in which
// case only the flags are set and *count stays as it is.
void gccolumns(const gcentry &rec, int32_t *flags, int32_t *count, int32_t *list) {
  auto visit = [&](int32_t j) {
    // A negative index stands for no column and must not reach flags.
    if (j < 0) return;
    if ((flags[j] & GC_COLSEEN) != 0) {
      flags[j] |= GC_COLREPEAT;
      return;
    }
    if (list != nullptr) list[(*count)++] = j;
    flags[j] |= GC_COLSEEN;
  };
  switch (rec.type) {
    case GC_MAX:
    case GC_MIN:
    case GC_AND:
    case GC_OR:
    case GC_NORM:
      visit(rec.resvar);
      for (int32_t k = 0; k < rec.nvars; ++k) visit(rec.vars[k]);
      break;
    case GC_ABS:
      visit(rec.resvar);
      visit(rec.argvar);
      break;
    case GC_NL:
      // Variable nodes (opcode 1) carry their column in the data entry.
      visit(rec.resvar);
      for (int32_t k = 0; k < rec.nnodes; ++k) {
        // Other nodes also have a data value, but there it is no column, so the opcode must be
        // tested before the cast.
        if (rec.opcode[k] == 1) visit(static_cast<int32_t>(rec.data[k]));
      }
      break;
    case GC_INDICATOR:
      visit(rec.binvar);
      for (int32_t k = 0; k < rec.nvars; ++k) visit(rec.ind[k]);
      break;
    // Piecewise-linear and function entries both relate one x to one y.
    default:
      visit(rec.xvar);
      visit(rec.yvar);
      break;
  }
}

// The flags of the entry's columns must be 0 on entry, as a column already marked as seen would be
// missing from the list. list may not be null, because the flags are reset through it.
void gccolumnsclr(const ZLVmodel *model, int32_t *flags, int32_t index, int32_t *count,
                  int32_t *list) {
  *count = 0;
  gccolumns(*model->data->genconstrs[index], flags, count, list);
  // Resetting only the listed columns keeps the cost in proportion to the entry rather than to the
  // model, so one flags array can serve many calls. The repeat marks are wiped as well, so callers
  // learn only the distinct columns.
  for (int32_t k = 0; k < *count; ++k) flags[list[k]] = 0;
}

}  // namespace zelvon
