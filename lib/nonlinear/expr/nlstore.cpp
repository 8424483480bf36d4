// The nonlinear store of the model data: creation, release, read accessors, names and column
// marking.
#include "nonlinear/expr/nlstore.h"

#include <cstdio>
#include <cstring>

#include "model/store/mdladd.h"
#include "nonlinear/expr/nlpend.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/nametab.h"
#include "zelvon_c.h"

namespace zelvon {

// The zeroed record is already a valid empty store: count 0, no arrays, no objective. *out is
// written only on success.
int nlstorenew(ZLVenv *env, nlstore **out) {
  auto *s = static_cast<nlstore *>(envcalloc(env, 1, sizeof(nlstore)));
  if (s == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *out = s;
  return 0;
}

// Expressions go before the array that holds them. For names and tags only the pointer arrays are
// released here; their entries are not freed one by one.
void nlstorefree(ZLVenv *env, nlstore **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  nlstore *s = *slot;
  if (s->exprs != nullptr) {
    for (int32_t i = 0; i < s->count; ++i) nlexprfree(env, &s->exprs[i]);
  }
  envfree(env, s->exprs);
  envfree(env, s->senses);
  envfree(env, s->rhs);
  envfree(env, s->names);
  envfree(env, s->tags);
  nametabfree(env, &s->nameindex);
  nlexprfree(env, &s->objective);
  envfree(env, s);
  *slot = nullptr;
}

void nlstoreobjget(const nlstore *store, int32_t *nnodes, int32_t **opcode, double **data,
                   int32_t **parent) {
  const nlexpr *obj = store != nullptr ? store->objective : nullptr;
  if (obj == nullptr) {
    if (nnodes != nullptr) *nnodes = 0;
    if (opcode != nullptr) *opcode = nullptr;
    if (data != nullptr) *data = nullptr;
    if (parent != nullptr) *parent = nullptr;
    return;
  }
  nlexprget(obj, nnodes, opcode, data, parent);
}

// Neither the store nor i is checked, so the caller must pass a store and 0 <= i < count. A null
// name comes back both when the store has no name array and when this entry is null.
void nlstoreconget(const nlstore *store, int32_t i, int32_t *nnodes, int32_t **opcode,
                   double **data, int32_t **parent, char *sense, double *rhs, char **name) {
  nlexprget(store->exprs[i], nnodes, opcode, data, parent);
  if (sense != nullptr) *sense = store->senses[i];
  if (rhs != nullptr) *rhs = store->rhs[i];
  if (name != nullptr) *name = store->names != nullptr ? store->names[i] : nullptr;
}

void nlstoreconrec(const nlstore *store, int32_t i, nlexpr **expr, char *sense, double *rhs,
                   char **name) {
  if (expr != nullptr) *expr = store->exprs[i];
  if (sense != nullptr) *sense = store->senses[i];
  if (rhs != nullptr) *rhs = store->rhs[i];
  if (name != nullptr) *name = store->names != nullptr ? store->names[i] : nullptr;
}

// Returning 0 for a missing model, data or store lets callers use the count as a bounds check, as
// nlconname does.
int nlnumconstrs(const ZLVmodel *model) {
  if (model == nullptr || model->data == nullptr || model->data->nl == nullptr) return 0;
  return model->data->nl->count;
}

int nlhasobj(const ZLVmodel *model) {
  if (model == nullptr || model->data == nullptr || model->data->nl == nullptr) return 0;
  // An objective record without nodes counts as no objective.
  return nlexprlen(model->data->nl->objective) >= 1 ? 1 : 0;
}

// Nothing is freed. The caller becomes responsible for the expression in *oldobj, while newobj now
// belongs to the store and is released by nlstorefree. Swapping in null removes the objective.
void nlstoreswapobj(nlstore *store, nlexpr *newobj, nlexpr **oldobj) {
  *oldobj = store->objective;
  store->objective = newobj;
}

char **nlstorenamesget(const nlstore *store) { return store != nullptr ? store->names : nullptr; }

// The previous array is replaced without being freed, so a caller that still needs to release it
// must fetch it with nlstorenamesget first. The new array must come from the environment's
// allocator, because nlstorefree hands it to envfree. The same holds for nlstoretagsset.
void nlstorenamesset(nlstore *store, char **names) {
  if (store != nullptr) store->names = names;
}

char **nlstoretags(const nlstore *store) { return store != nullptr ? store->tags : nullptr; }

void nlstoretagsset(nlstore *store, char **tags) {
  if (store != nullptr) store->tags = tags;
}

int nlstorehastags(const nlstore *store) {
  return store != nullptr && store->tags != nullptr ? 1 : 0;
}

void nlstoretagsfree(ZLVenv *env, nlstore *store) {
  if (store == nullptr) return;
  envfree(env, store->tags);
  // Without this reset nlstorehastags would still report tags, and nlstorefree would free the
  // array a second time.
  store->tags = nullptr;
}

// The buffer must hold 256 characters. A constraint without a name gets one built from its index,
// so index 7 gives "NLC7"; a stored name "a: b" comes out as "a__b". The stored name itself is not
// changed.
int nlconname(const ZLVmodel *model, int32_t index, char *buffer) {
  if (buffer == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  // With no store the count is 0 and every index is rejected here, which is what makes the
  // dereference on the next line valid.
  if (index < 0 || index >= nlnumconstrs(model)) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  const nlstore *s = model->data->nl;
  const char *name = s->names != nullptr ? s->names[index] : nullptr;
  if (name == nullptr || name[0] == '\0') {
    std::snprintf(buffer, 256, "NLC%d", index);
    return 0;
  }
  // Names are shorter than 256 characters; writers read fields split at ':' and blanks.
  size_t k = 0;
  // Stopping at 255 leaves room for the terminator.
  for (; name[k] != '\0' && k < 255; ++k) {
    const char c = name[k];
    buffer[k] = c == ':' || c == ' ' ? '_' : c;
  }
  buffer[k] = '\0';
  return 0;
}

int nlconnamenew(ZLVenv *, ZLVmodel *model, char **out, const char *name, int32_t index) {
  // mdlcopynames works on arrays of names, so the single name is wrapped in an array of one. The
  // prefix is the one nlconname uses for unnamed constraints.
  const char *const names[1] = {name};
  return mdlcopynames(model, 1, names, "NLC", index, out);
}

void nlmarkconcols(const nlstore *store, int32_t *flags) {
  if (store == nullptr) return;
  for (int32_t i = 0; i < store->count; ++i) nlexprmarkvars(store->exprs[i], flags, NLMARK_CON);
}

void nlmarkmodelcols(const ZLVmodel *model, int32_t *flags) {
  const nlstore *s = model != nullptr && model->data != nullptr ? model->data->nl : nullptr;
  if (s == nullptr) return;
  if (nlexprlen(s->objective) >= 1) nlexprmarkvars(s->objective, flags, NLMARK_OBJ);
  nlmarkconcols(s, flags);
}

void nlmarkselcols(const ZLVmodel *model, const int32_t *mask, int32_t *flags) {
  const nlstore *s = model != nullptr && model->data != nullptr ? model->data->nl : nullptr;
  if (s == nullptr) return;
  for (int32_t i = 0; i < s->count; ++i) {
    // The mask is indexed by constraint, not by column, and a null mask selects every constraint.
    if (mask == nullptr || mask[i] != 0) nlexprmarkvars(s->exprs[i], flags, NLMARK_CON);
  }
}

// Lists each column of one constraint once, in order of first appearance: variable nodes on
// columns 4, 2, 4 give the list 4, 2 and count 2. scratch is indexed by column and must be zero on
// entry, since a nonzero entry is taken as already listed. The index is not checked, and list
// needs room for all distinct columns.
void nlconcolumns(const ZLVmodel *model, int32_t *scratch, int32_t index, int32_t *count,
                  int32_t *list) {
  *count = 0;
  const nlexpr *e = model->data->nl->exprs[index];
  int32_t n = 0;
  for (int32_t k = 0; k < e->nnodes; ++k) {
    if (e->opcode[k] != NLOP_VARIABLE) continue;
    const int32_t j = nlexprcol(e->data[k]);
    if (scratch[j] != 0) continue;
    scratch[j] = 1;
    list[n++] = j;
  }
  // Resets only the entries set above, so scratch is zero again for the next call at a cost that
  // follows the expression and not the number of columns.
  for (int32_t k = 0; k < n; ++k) scratch[list[k]] = 0;
  *count = n;
}

// Meant to be called twice. For an expression of 5 nodes, a call with null arrays sets *nnodes to
// 5; a second call with arrays and *nnodes still 5 copies the nodes. An empty or null expression
// gives 0 and leaves the arrays untouched.
int nlexprcopyout(const nlexpr *expr, int *nnodes, int *opcode, double *data, int *parent) {
  if (nnodes == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  const int32_t n = expr != nullptr && expr->nnodes > 0 ? expr->nnodes : 0;
  if (n == 0) {
    *nnodes = 0;
    return 0;
  }
  // One null array is enough to make the call a size query; the other arrays are then not written.
  if (opcode == nullptr || data == nullptr || parent == nullptr) {
    *nnodes = n;
    return 0;
  }
  // On entry *nnodes states the size the caller allocated for. Anything but an exact match is
  // refused before the copying starts, larger values included.
  if (*nnodes != n) return ZLV_ERROR_INVALID_ARGUMENT;
  std::memcpy(opcode, expr->opcode, sizeof(int32_t) * static_cast<size_t>(n));
  std::memcpy(data, expr->data, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(parent, expr->parent, sizeof(int32_t) * static_cast<size_t>(n));
  return 0;
}

}  // namespace zelvon
