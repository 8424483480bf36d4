// The general-constraint store of the model data (least version).
#include "nonlinear/gcstore.h"

#include <cstdio>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Copies general-constraint records into memory of their own, keeps them in an array on the model
// data, and hands their fields, names and columns back. A record made by gcreccopy passes through
// gcstoreappend into the array and stays there until gcstorefree. A record owns one name; curname
// either shares that string or is null, so names can be switched off and on without copying or
// freeing. The column walk keeps its state in flag words of the caller, which lets marks build up
// over several records.
inline constexpr int GC_DEFAULTNAMELEN = 16;  // "GC" and a 32-bit index

// An own copy of count elements of src in *dst (NULL for none); false when out of memory.
template <typename T>
bool copyarray(ZLVenv *env, T **dst, const T *src, int32_t count) {
  *dst = nullptr;
  if (src == nullptr || count <= 0) return true;
  *dst = static_cast<T *>(envmalloc(env, sizeof(T) * static_cast<size_t>(count)));
  if (*dst == nullptr) return false;
  std::memcpy(*dst, src, sizeof(T) * static_cast<size_t>(count));
  return true;
}

char *copystring(ZLVenv *env, const char *text) {
  size_t len = std::strlen(text);
  auto *copy = static_cast<char *>(envmalloc(env, len + 1));
  if (copy != nullptr) std::memcpy(copy, text, len + 1);
  return copy;
}

template <typename T>
void copyout(T *dst, const T *src, int32_t count) {
  if (dst != nullptr && src != nullptr && count > 0) {
    std::memcpy(dst, src, sizeof(T) * static_cast<size_t>(count));
  }
}

}  // namespace

// The struct assignment brings over the scalar fields; the pointers it also copies are cleared at
// once and then replaced by own copies.
int gcreccopy(ZLVenv *env, const gcrecord &src, gcrecord **out) {
  *out = nullptr;
  if (src.kind < 0 || src.kind >= GC_NUMKINDS) return ZLV_ERROR_INVALID_ARGUMENT;
  auto *rec = static_cast<gcrecord *>(envcalloc(env, 1, sizeof(gcrecord)));
  if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *rec = src;
  // No pointer of the caller may stay in the record, whatever fails below.
  rec->name = rec->curname = nullptr;
  rec->vars = rec->opcode = rec->parent = nullptr;
  rec->coefs = rec->xpts = rec->ypts = rec->polycoefs = rec->nodedata = nullptr;
  // The chain stops at the first failed copy. The pointers after it are still null from the
  // clearing above, so gcrecfree can release the half-filled record.
  bool ok = copyarray(env, &rec->vars, src.vars, src.nvars) &&
            copyarray(env, &rec->coefs, src.coefs, src.nvars) &&
            copyarray(env, &rec->xpts, src.xpts, src.npts) &&
            copyarray(env, &rec->ypts, src.ypts, src.npts) &&
            copyarray(env, &rec->polycoefs, src.polycoefs, src.ncoefs) &&
            copyarray(env, &rec->opcode, src.opcode, src.nnodes) &&
            copyarray(env, &rec->nodedata, src.nodedata, src.nnodes) &&
            copyarray(env, &rec->parent, src.parent, src.nnodes);
  // An empty name counts as none, so gcstoreappend will later give such a record its default name.
  if (ok && src.name != nullptr && src.name[0] != '\0') {
    rec->name = copystring(env, src.name);
    ok = rec->name != nullptr;
  }
  rec->curname = rec->name;
  if (!ok) {
    gcrecfree(env, &rec);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *out = rec;
  return 0;
}

void gcrecfree(ZLVenv *env, gcrecord **recP) {
  if (recP == nullptr || *recP == nullptr) return;
  gcrecord *rec = *recP;
  *recP = nullptr;
  // curname is not freed, because it is null or points to this same string.
  envfree(env, rec->name);
  envfree(env, rec->vars);
  envfree(env, rec->coefs);
  envfree(env, rec->xpts);
  envfree(env, rec->ypts);
  envfree(env, rec->polycoefs);
  envfree(env, rec->opcode);
  envfree(env, rec->nodedata);
  envfree(env, rec->parent);
  envfree(env, rec);
}

int gcstoreappend(ZLVenv *env, mdldata *data, gcrecord *rec) {
  int32_t n = data->numgenconstrs;
  if (rec->name == nullptr) {
    char text[GC_DEFAULTNAMELEN];
    // The index is the record's position in the array: with three records stored, the next unnamed
    // one becomes GC3. The longest result, GC2147483647, takes 13 bytes with its terminator.
    std::snprintf(text, sizeof text, "GC%d", n);
    rec->name = copystring(env, text);
    if (rec->name == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    rec->curname = rec->name;
  }
  // The result goes into a local first, so a failed growth does not overwrite the pointer to the
  // existing array.
  auto *grown = static_cast<gcrecord **>(
      envrealloc(env, data->genconstrs, sizeof(gcrecord *) * (static_cast<size_t>(n) + 1)));
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  grown[n] = rec;
  data->genconstrs = grown;
  data->numgenconstrs = n + 1;
  return 0;
}

void gcstorefree(ZLVenv *env, mdldata *data) {
  if (data == nullptr) return;
  if (data->genconstrs != nullptr) {
    for (int32_t i = 0; i < data->numgenconstrs; ++i) gcrecfree(env, &data->genconstrs[i]);
    envfree(env, data->genconstrs);
    data->genconstrs = nullptr;
  }
  data->numgenconstrs = 0;
}

int gcget(ZLVmodel *model, int index, int kind, const gcoutputs &out) {
  const mdldata *data = model->data;
  if (data == nullptr || index < 0 || index >= data->numgenconstrs) {
    return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  }
  return gcgetbytype(model, data->genconstrs[index], kind, out);
}

// The array slots must have room for the whole array, as no size is passed in. A caller can ask
// for the counts first with the array slots null, and fetch the arrays in a second call.
int gcgetbytype(ZLVmodel *model, const gcrecord *rec, int kind, const gcoutputs &out) {
  if (rec->kind != kind) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0,
                  "General constraint has type %d, but called get method for type %d", rec->kind,
                  kind);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (out.resvar != nullptr) *out.resvar = rec->resvar;
  if (out.argvar != nullptr) *out.argvar = rec->argvar;
  if (out.binval != nullptr) *out.binval = rec->binval;
  if (out.nvars != nullptr) *out.nvars = rec->nvars;
  copyout(out.vars, rec->vars, rec->nvars);
  copyout(out.coefs, rec->coefs, rec->nvars);
  if (out.constant != nullptr) *out.constant = rec->constant;
  if (out.normtype != nullptr) *out.normtype = rec->normtype;
  if (out.sense != nullptr) *out.sense = rec->sense;
  if (out.rhs != nullptr) *out.rhs = rec->rhs;
  if (out.npts != nullptr) *out.npts = rec->npts;
  copyout(out.xpts, rec->xpts, rec->npts);
  copyout(out.ypts, rec->ypts, rec->npts);
  if (out.a != nullptr) *out.a = rec->a;
  if (out.ncoefs != nullptr) *out.ncoefs = rec->ncoefs;
  copyout(out.polycoefs, rec->polycoefs, rec->ncoefs);
  if (out.nnodes != nullptr) *out.nnodes = rec->nnodes;
  copyout(out.opcode, rec->opcode, rec->nnodes);
  copyout(out.nodedata, rec->nodedata, rec->nnodes);
  copyout(out.parent, rec->parent, rec->nnodes);
  return 0;
}

void gcgetname(ZLVmodel *model, int first, int count, char **names) {
  const mdldata *data = model->data;
  if (data == nullptr || names == nullptr) return;
  // A negative count makes first irrelevant, and names then needs numgenconstrs entries.
  if (count < 0) {
    first = 0;
    count = data->numgenconstrs;
  }
  for (int i = 0; i < count; ++i) {
    int k = first + i;
    // Positions outside the store yield null rather than an error.
    names[i] = k >= 0 && k < data->numgenconstrs ? data->genconstrs[k]->curname : nullptr;
  }
}

void gcnamesoff(ZLVmodel *model) {
  mdldata *data = model->data;
  if (data == nullptr) return;
  for (int32_t i = 0; i < data->numgenconstrs; ++i) data->genconstrs[i]->curname = nullptr;
}

void gcnamesrestore(ZLVmodel *model) {
  mdldata *data = model->data;
  if (data == nullptr) return;
  for (int32_t i = 0; i < data->numgenconstrs; ++i) {
    data->genconstrs[i]->curname = data->genconstrs[i]->name;
  }
}

// Without a list, count is not touched and only the flags change. For a MAX with result 2 and
// operands 5 and 2, the list becomes 2, 5; word 2 ends with both marks and word 5 with GC_COLSEEN
// alone.
void gccolumns(const gcrecord &rec, int32_t *flags, int32_t *count, int32_t *list) {
  auto visit = [&](int32_t j) {
    // A negative index stands for no column and must not reach the flag array.
    if (j < 0) return;
    if ((flags[j] & GC_COLSEEN) != 0) {
      flags[j] |= GC_COLREPEAT;
      return;
    }
    if (list != nullptr) list[(*count)++] = j;
    flags[j] |= GC_COLSEEN;
  };
  visit(rec.resvar);
  switch (rec.kind) {
    case GC_MAX:
    case GC_MIN:
    case GC_AND:
    case GC_OR:
    case GC_NORM:
    case GC_INDICATOR:
      for (int32_t k = 0; k < rec.nvars; ++k) visit(rec.vars[k]);
      break;
    case GC_NL:
      // Variable nodes (opcode 1) carry their column in the data entry.
      for (int32_t k = 0; k < rec.nnodes; ++k) {
        if (rec.opcode[k] == 1) visit(static_cast<int32_t>(rec.nodedata[k]));
      }
      break;
    // ABS and the kinds from PWL up have just the second column field left to visit.
    default:
      visit(rec.argvar);
      break;
  }
}

// The words must come in without GC_COLSEEN: a column already marked would be missing from the
// list and keep its flags.
void gccolumnsclr(const ZLVmodel *model, int32_t *flags, int32_t index, int32_t *count,
                  int32_t *list) {
  *count = 0;
  gccolumns(*model->data->genconstrs[index], flags, count, list);
  for (int32_t k = 0; k < *count; ++k) flags[list[k]] = 0;
}

}  // namespace zelvon
