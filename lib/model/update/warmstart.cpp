// The warm-start record and its setters.
#include "model/update/warmstart.h"

#include "env/params/params.h"
#include "model/model.h"
#include "model/update/pending.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Holds one line break at the end, and the format in ignoredforupdatemode adds another, so a blank
// line follows the warning in the log.
const char *const UPDATEMODEWARNING =
    "Warning on update mode = 1 after new variables or constraints added:\n"
    "Setting LP warm start basis or start ignored\n";

int32_t numvars(const ZLVmodel *model) { return model->data != nullptr ? model->data->numvars : 0; }
int32_t numconstrs(const ZLVmodel *model) {
  return model->data != nullptr ? model->data->numconstrs : 0;
}

int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

// Warm-start values given while additions are queued under UpdateMode 1 would not match the
// model the update builds: they are ignored, with one warning per record. True when ignored.
bool ignoredforupdatemode(ZLVmodel *model) {
  // Reads model->warmstart without a null test further down, so callers must have run mdlwarmget
  // or checked the record themselves.
  ZLVenv *env = model->env;
  const mdlpending *pend = model->pending;
  if (env->par[P_UpdateMode].i == 0 || pend == nullptr) return false;
  // The pending counts are compared as totals, not as increments: with 10 columns in the model, a
  // pending numvars of 12 means the values are ignored, while 10 lets them through if the rows
  // match as well.
  if (pend->numvars <= numvars(model) && pend->numconstrs <= numconstrs(model)) return false;
  mdlwarmstart *ws = model->warmstart;
  if (ws->warned == 0) {
    ws->warned = 1;
    logmsg(env, "%s\n", UPDATEMODEWARNING);
  }
  return true;
}

// Allocates only when the pointer is still null. An existing array is reused without a length
// check, which relies on mdlwarmget having freed arrays that are too short. With zero false the
// entries are uninitialized, so the caller must fill them.
template <typename T>
int allocarray(ZLVenv *env, T **arrayP, int32_t n, bool zero) {
  if (*arrayP != nullptr || n <= 0) return 0;
  void *p = zero ? envcalloc(env, static_cast<size_t>(n), sizeof(T))
                 : envmalloc(env, static_cast<size_t>(n) * sizeof(T));
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *arrayP = static_cast<T *>(p);
  return 0;
}

template <typename T>
void fill(T *a, int32_t from, int32_t to, T value) {
  for (int32_t i = from; i < to; ++i) a[i] = value;
}

// Writes count values at their indices (from the list or from first), shifted by offset.
template <typename T>
void writeat(T *dest, int32_t offset, int first, int count, const int *list, const T *values) {
  for (int k = 0; k < count; ++k)
    dest[offset + (list != nullptr ? list[k] : first + k)] = values[k];
}

// Steps shared by the basis setters: the record, the update-mode rule, the fingerprint and the
// basis array. *ignored is set when the values are to be dropped.
int preparebasis(ZLVmodel *model, bool *ignored) {
  *ignored = false;
  int rc = mdlwarmget(model);
  if (rc != 0) return rc;
  if (ignoredforupdatemode(model)) {
    *ignored = true;
    return 0;
  }
  // Cleared only once the values are known to be used; ignored values leave the fingerprint alone.
  model->fingerprint = 0;
  mdlwarmstart *ws = model->warmstart;
  const int32_t s = numvars(model) + numconstrs(model);
  if (allocarray(model->env, &ws->basis, s, false) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  ws->size = s;
  return 0;
}

int setbasiselems(ZLVmodel *model, int32_t offset, int first, int count, const int *list,
                  const int32_t *values) {
  bool ignored = false;
  int rc = preparebasis(model, &ignored);
  if (rc != 0 || ignored) return rc;
  mdlwarmstart *ws = model->warmstart;
  // The first setter after any other state resets the whole array, so entries never given read as
  // WARM_NOBASIS and not as leftovers. Later calls in the WARM_SETTING state add to what is
  // already there, which lets a caller build a basis piece by piece.
  if (ws->basisstate != WARM_SETTING) {
    ws->basisstate = WARM_SETTING;
    fill(ws->basis, 0, ws->size, WARM_NOBASIS);
  }
  writeat(ws->basis, offset, first, count, list, values);
  return 0;
}

}  // namespace

// Makes sure a record exists whose extent covers the current columns plus rows. The arrays
// themselves are allocated later by the setters.
int mdlwarmget(ZLVmodel *model) {
  ZLVenv *env = model->env;
  const int32_t r = numconstrs(model);
  const int32_t s = numvars(model) + r;
  mdlwarmstart *ws = model->warmstart;
  if (ws == nullptr) {
    ws = static_cast<mdlwarmstart *>(envcalloc(env, 1, sizeof(mdlwarmstart)));
    if (ws == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    // A negative size notes the extent while no setter has stored values yet; the basis and start
    // setters turn it positive.
    ws->size = -s;
    ws->normrows = -r;
    model->warmstart = ws;
    return 0;
  }
  // An extent that is large enough is kept, arrays included. With a size of 7, a model shrunk to 6
  // items keeps everything, while one grown to 8 loses its arrays and both states below.
  if (magnitude(ws->size) >= s) return 0;
  envfree(env, ws->basis);
  envfree(env, ws->norms);
  envfree(env, ws->starts);
  ws->basis = nullptr;
  ws->norms = nullptr;
  ws->starts = nullptr;
  ws->basisstate = WARM_NONE;
  ws->startstate = WARM_NONE;
  ws->size = -s;
  if (ws->normrows < r) mdlfreedualnorms(env, &ws->keptnorms);
  ws->normrows = -r;
  return 0;
}

// Returns 1 when counts c and r cover everything queued, or when UpdateMode is 0 or nothing is
// pending. With 12 pending columns, c = 10 gives 0.
int mdlwarmcurrent(const ZLVmodel *model, int32_t c, int32_t r) {
  if (model->env->par[P_UpdateMode].i == 0) return 1;
  const mdlpending *pend = model->pending;
  if (pend == nullptr) return 1;
  return c >= pend->numvars && r >= pend->numconstrs ? 1 : 0;
}

int mdlsetbasis(ZLVmodel *model, const int32_t *vb, const int32_t *cb) {
  if (vb == nullptr && cb == nullptr) {
    // Only the state is dropped; the array stays allocated for the next setter.
    if (model->warmstart != nullptr) model->warmstart->basisstate = WARM_NONE;
    return 0;
  }
  bool ignored = false;
  int rc = preparebasis(model, &ignored);
  if (rc != 0 || ignored) return rc;
  mdlwarmstart *ws = model->warmstart;
  const int32_t c = numvars(model);
  if (ws->basisstate != WARM_SETTING) {
    ws->basisstate = WARM_SETTING;
    // A missing half is blanked only when a new basis begins. If setting is already under way, the
    // half given by an earlier call survives.
    if (vb == nullptr) fill(ws->basis, 0, c, WARM_NOBASIS);
    if (cb == nullptr) fill(ws->basis, c, ws->size, WARM_NOBASIS);
  }
  if (vb != nullptr) writeat(ws->basis, 0, 0, c, nullptr, vb);
  // Row statuses follow the column statuses: with 3 columns and 2 rows, vb fills entries 0 to 2
  // and cb entries 3 and 4.
  if (cb != nullptr) writeat(ws->basis, c, 0, ws->size - c, nullptr, cb);
  return 0;
}

int mdlsetvbasis(ZLVmodel *model, int first, int count, const int *list, const int32_t *values) {
  return setbasiselems(model, 0, first, count, list, values);
}

int mdlsetcbasis(ZLVmodel *model, int first, int count, const int *list, const int32_t *values) {
  return setbasiselems(model, numvars(model), first, count, list, values);
}

int mdlsetpdstart(ZLVmodel *model, int kind, int first, int count, const int *list,
                  const double *values) {
  // A negative count without values discards the start; a negative count with values addresses
  // every item of the kind.
  if (count < 0 && values == nullptr) {
    if (model->warmstart != nullptr) model->warmstart->startstate = WARM_NONE;
    return 0;
  }
  int rc = mdlwarmget(model);
  if (rc != 0) return rc;
  if (ignoredforupdatemode(model)) return 0;
  model->fingerprint = 0;
  mdlwarmstart *ws = model->warmstart;
  const int32_t c = numvars(model);
  const int32_t s = c + numconstrs(model);
  if (allocarray(model->env, &ws->starts, s, false) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  ws->size = s;
  // Both kinds share one array and one state, so giving the primal part and then the dual part
  // keeps both. Only the first call of a round blanks the array.
  if (ws->startstate != WARM_SETTING) {
    ws->startstate = WARM_SETTING;
    fill(ws->starts, 0, s, WARM_NOSTART);
  }
  const int32_t offset = kind == WARM_DSTART ? c : 0;
  // With 3 columns and 2 rows, WARM_DSTART gets count 2 at offset 3 and writes entries 3 and 4.
  if (count < 0) {
    count = kind == WARM_DSTART ? s - c : c;
    first = 0;
    list = nullptr;
  }
  writeat(ws->starts, offset, first, count, list, values);
  return 0;
}

int mdlsetdualnorms(ZLVmodel *model, int first, int count, const int *list, const double *values,
                    int kind) {
  mdlwarmstart *ws = model->warmstart;
  const int32_t c = numvars(model);
  const int32_t s = c + numconstrs(model);
  // Norms are accepted only alongside a basis array that covers the current model, so the basis
  // has to be set first.
  if (ws == nullptr || ws->basis == nullptr || magnitude(ws->size) < s) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (ignoredforupdatemode(model)) return 0;
  // Zeroed on purpose: an entry never given stays 0, which mdlchkwarmvals recognizes as unusable.
  if (allocarray(model->env, &ws->norms, s, true) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  const int32_t offset = kind == WARM_CNORMS ? c : 0;
  // A negative count addresses every item of the kind.
  if (count < 0) {
    count = kind == WARM_CNORMS ? s - c : c;
    first = 0;
    list = nullptr;
  }
  if (count == 0) return 0;
  writeat(ws->norms, offset, first, count, list, values);
  return 0;
}

// Returns 1 when the norms can be used with the accepted or extended basis, otherwise 0.
int mdlchkwarmvals(ZLVmodel *model) {
  mdlwarmstart *ws = model->warmstart;
  if (ws == nullptr || ws->basis == nullptr || ws->size <= 0 || ws->norms == nullptr) return 0;
  if (ws->basisstate != WARM_ACCEPTED && ws->basisstate != WARM_EXTENDED) return 0;
  const int32_t s = numvars(model) + numconstrs(model);
  // Bounded by both counts, since the record may have a different extent than the model.
  for (int32_t i = 0; i < s && i < ws->size; ++i) {
    // One nonpositive norm at an item with a nonnegative status discards the whole array; norms of
    // items with negative statuses are not looked at.
    if (ws->basis[i] >= 0 && ws->norms[i] <= 0) {
      envfree(model->env, ws->norms);
      ws->norms = nullptr;
      return 0;
    }
  }
  return 1;
}

}  // namespace zelvon
