// Getters, setters and compute functions of the attribute table. Getters read the applied model
// data in the caller's form; setters never change the model data: they queue their values in the
// model's pending-change record, which the next model update applies.
#include "env/attrs/attrhandlers.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "env/attrs/attrinterface.h"
#include "lp/driver/lpmodeldata.h"
#include "model/store/mdladd.h"
#include "model/store/mdlchange.h"
#include "model/store/mdlchecks.h"
#include "model/store/mdlrec.h"
#include "model/update/pending.h"
#include "nonlinear/expr/nlstore.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"

namespace zelvon {

namespace {

// The objects a handler call addresses: count objects, the k-th being item(k).
struct itemrange {
  // When list is set, start is ignored and item(k) reads list[k]. Without one, {start 5, count 3}
  // addresses 5, 6 and 7. No bounds are checked here, so the indices must already be in range, as
  // attrrangecheck ensures for calls through the interface.
  int start;
  int count;
  const int *list;
  int item(int k) const { return list != nullptr ? list[k] : start + k; }
};

// A negative length addresses every object of the kind, from 0.
itemrange itemsof(ZLVmodel *model, int32_t kind, int start, int length, const int *list) {
  // The list is dropped as well, so a negative length overrides both start and list. The kind must
  // be a per-object one, since attrkindcount answers -1 for others.
  if (length < 0) return {0, attrkindcount(model, kind), nullptr};
  return {start, length, list};
}

// T must be the exact type behind the untyped pointer, because nothing converts: an integer
// attribute needs int32_t and a double attribute needs double, or the caller's variable is overrun
// or partly written.
template <typename T>
void putscalar(void *out, T value) {
  *static_cast<T *>(out) = value;
}

// The name setters ask this first and then return 0 without queuing anything, so with the
// parameter on a caller sees success although the name is dropped.
bool ignorenames(ZLVmodel *model) { return model->env->par[P_IgnoreNames].i != 0; }

// LB and UB setters: one bound change list of (index, kind, value).
int setbounds(ZLVmodel *model, char kind, int start, int length, const int *list,
              const double *values) {
  // One bound needs no buffers: the index lives in a local, and the value pointer and the address
  // of kind serve as arrays of length one. This keeps element-wise setting in a loop free of
  // allocations.
  if (length == 1) {
    int j = list != nullptr ? list[0] : start;
    return mdlpendbounds(model, 1, &j, values, &kind);
  }
  // Lengths of zero or less must leave here, since a negative int cast to size_t below would ask
  // for an enormous block.
  if (length <= 0) return mdlpendbounds(model, length, list, values, nullptr);
  ZLVenv *env = model->env;
  auto *kinds = static_cast<char *>(envmalloc(env, static_cast<size_t>(length)));
  int *index = nullptr;
  // An index array is built only for a range. With a list the caller's own array is passed on, so
  // index stays null in that case without meaning a failed allocation.
  if (kinds != nullptr && list == nullptr) {
    index = static_cast<int *>(envmalloc(env, static_cast<size_t>(length) * sizeof(int)));
  }
  int rc = ZLV_ERROR_OUT_OF_MEMORY;
  // Starts from the out-of-memory code and replaces it only when both arrays the call needs exist:
  // kinds, and either the caller's list or the built index.
  if (kinds != nullptr && (list != nullptr || index != nullptr)) {
    // Each change carries the same kind, so three lower bounds from start 4 become indices 4, 5, 6
    // with kinds '>', '>', '>'.
    std::memset(kinds, kind, static_cast<size_t>(length));
    if (index != nullptr) {
      for (int k = 0; k < length; ++k) index[k] = start + k;
    }
    rc = mdlpendbounds(model, length, list != nullptr ? list : index, values, kinds);
  }
  // Both exits of the block above come through here, so the buffers are released whether the
  // change was queued, refused or never tried. The buffers therefore live only as long as the
  // mdlpendbounds call.
  envfree(env, index);
  envfree(env, kinds);
  return rc;
}

// Stored per-object settings of the model handle, or their default when none was applied.
template <typename T>
int getstored(ZLVmodel *model, int32_t kind, const T *stored, T dflt, int start, int length,
              const int *list, void *values) {
  // A null stored array means that no setting was applied, and each addressed object then reads as
  // dflt. The kind matters only for a negative length, where it gives the number of objects
  // written to values.
  T *out = static_cast<T *>(values);
  itemrange items = itemsof(model, kind, start, length, list);
  for (int k = 0; k < items.count; ++k) out[k] = stored != nullptr ? stored[items.item(k)] : dflt;
  return 0;
}

}  // namespace

// ---- Model sizes, sense, objective constant and model class --------------------------------

int attrgetnumnlconstrs(ZLVmodel *model, int, int, int, const int *, void *values) {
  // Taken from the nonlinear store and not from model->data, so no null check of the data is
  // needed here.
  putscalar<int32_t>(values, nlnumconstrs(model));
  return 0;
}

int attrgetnumnzs(ZLVmodel *model, int, int, int, const int *, void *values) {
  // The count is kept in 64 bits, but the attribute is a 32-bit integer. A model with
  // 3,000,000,000 nonzeros gets -1 and an error code instead of a wrapped number; attrgetdnumnzs
  // can still report it.
  int64_t nnz = model->data != nullptr ? model->data->numnzs : 0;
  if (nnz > ZLV_MAXINT) {
    putscalar<int32_t>(values, -1);
    return ZLV_ERROR_EXCEED_2B_NONZEROS;
  }
  putscalar<int32_t>(values, static_cast<int32_t>(nnz));
  return 0;
}

int attrgetdnumnzs(ZLVmodel *model, int, int, int, const int *, void *values) {
  // As a double the count has no 32-bit limit and is exact up to 2^53, so this getter has no error
  // path.
  putscalar<double>(values,
                    model->data != nullptr ? static_cast<double>(model->data->numnzs) : 0.0);
  return 0;
}

int attrgetnumtagged(ZLVmodel *model, int, int, int, const int *, void *values) {
  // Unlike attrgetnumnzs, a count that is too large is capped at ZLV_MAXINT and returned with code
  // 0.
  int64_t tagged = model->data != nullptr ? model->data->numtags : 0;
  putscalar<int32_t>(values, static_cast<int32_t>(tagged > ZLV_MAXINT ? ZLV_MAXINT : tagged));
  return 0;
}

int attrsetmodelname(ZLVmodel *model, int, int, const int *, const void *values) {
  if (ignorenames(model)) return 0;
  // A string value arrives as the address of a char pointer, so one dereference gives the text.
  // ZLVsetstrattr passes &value for this reason.
  return mdlpendmodelname(model, *static_cast<const char *const *>(values));
}

int attrgetmodelsense(ZLVmodel *model, int, int, int, const int *, void *values) {
  // Without model data there is no sense to report, so this is an error, whereas the size getters
  // above answer 0 for the same model.
  if (model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  putscalar<int32_t>(values, model->data->objsense);
  return 0;
}

int attrsetmodelsense(ZLVmodel *model, int, int, const int *, const void *values) {
  return mdlpendmodelsense(model, *static_cast<const int32_t *>(values));
}

int attrgetobjcon(ZLVmodel *model, int, int, int, const int *, void *values) {
  const mdldata *data = model->data;
  if (data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  // Takes the pwlobjcon share back out of the stored constant and applies the sense factor. With
  // objcon -7, pwlobjcon -2 and objsense -1, the caller reads (-7 + 2) * -1 = 5.
  putscalar<double>(values, (data->objcon - data->pwlobjcon) * data->objsense);
  return 0;
}

int attrsetobjcon(ZLVmodel *model, int, int, const int *, const void *values) {
  return mdlpendobjcon(model, *static_cast<const double *>(values));
}

int attrgetismip(ZLVmodel *model, int, int, int, const int *, void *values) {
  // The attribute is the negation of the continuous test, so whatever modeliscontinuous does not
  // accept counts as a MIP.
  putscalar<int32_t>(values, modeliscontinuous(model) ? 0 : 1);
  return 0;
}

int attrgetisqcp(ZLVmodel *model, int, int, int, const int *, void *values) {
  putscalar<int32_t>(values, modelhasqcons(model));
  return 0;
}

int attrgetisqp(ZLVmodel *model, int, int, int, const int *, void *values) {
  putscalar<int32_t>(values, modelisqp(model));
  return 0;
}

int attrgetisnlp(ZLVmodel *model, int, int, int, const int *, void *values) {
  putscalar<int32_t>(values, modelhasnonlin(model));
  return 0;
}

int attrgetnumobj(ZLVmodel *model, int, int, int, const int *, void *values) {
  int32_t n = model->data != nullptr ? model->data->numobj : 0;
  // The smallest answer is 1: stored counts of 0 and 1 both read as 1, as does a model without
  // data, while 3 reads as 3.
  putscalar<int32_t>(values, n < 2 ? 1 : n);
  return 0;
}

int attrgetnumscenarios(ZLVmodel *model, int, int, int, const int *, void *values) {
  int32_t n = model->data != nullptr ? model->data->numscenarios : 0;
  // A negative stored count is hidden from callers and reads as no scenarios.
  putscalar<int32_t>(values, n < 0 ? 0 : n);
  return 0;
}

// ---- Results of a solve ----------------------------------------------------------------------

// A failed update or solve leaves 0 or an error code in the stored status; callers switch on
// the status values, so such a model reads as loaded and unsolved.
int attrgetstatus(ZLVmodel *model, int, int, int, const int *, void *values) {
  // The status in mipinfo takes precedence whenever that record exists, even if model->status
  // holds a different one. The range check below then applies to either source.
  int32_t status = model->mipinfo != nullptr ? model->mipinfo->status : model->status;
  if (status < ZLV_LOADED || status > ZLV_LOCALLY_INFEASIBLE) status = ZLV_LOADED;
  putscalar<int32_t>(values, status);
  return 0;
}

int attrgetbarstatus(ZLVmodel *model, int, int, int, const int *, void *values) {
  // Looks in the LP record first, then in the stored solution, and falls back to 1. An lpinfo
  // whose barstatus is 0 does not end the search: with solution->status 5 the answer is 5, and
  // with solution->status 0 it is 1.
  int32_t status = 1;
  if (model->lpinfo != nullptr && model->lpinfo->barstatus > 0) {
    status = model->lpinfo->barstatus;
  } else if (model->solution != nullptr) {
    status = model->solution->status < 2 ? 1 : model->solution->status;
  }
  putscalar<int32_t>(values, status);
  return 0;
}

int attrgetprecrossoverstatus(ZLVmodel *model, int reserved, int start, int length, const int *list,
                              void *values) {
  // Shares the barrier status whole, so a change to the fallbacks in attrgetbarstatus changes this
  // attribute too.
  return attrgetbarstatus(model, reserved, start, length, list, values);
}

int attrgetconcurrentwinmethod(ZLVmodel *model, int, int, int, const int *, void *values) {
  // Without an LP record the answer is -1 with code 0, whereas attrgetconcurrentwinner reports
  // missing data as an error.
  putscalar<int32_t>(values, model->lpinfo != nullptr ? model->lpinfo->concurrentwinmethod : -1);
  return 0;
}

int attrgetconcurrentwinner(ZLVmodel *model, int, int, int, const int *, void *values) {
  // A negative winner counts as not recorded. The output is left unwritten on this path, so
  // callers must go by the return code.
  if (model->mipinfo == nullptr || model->mipinfo->concurrentwinner < 0) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  putscalar<int32_t>(values, model->mipinfo->concurrentwinner);
  return 0;
}

namespace {

// The memory counters are read from the master environment. An environment with no master pointer
// is its own master, so the result is never null for a model with an environment.
ZLVenv *masterof(ZLVmodel *model) {
  return model->env->master != nullptr ? model->env->master : model->env;
}

// Decimal gigabytes, not powers of two: 2,500,000,000 bytes give 2.5. Zero and negative counts
// give 0.
double gigabytes(int64_t bytes) { return bytes > 0 ? static_cast<double>(bytes) * 1e-9 : 0.0; }

}  // namespace

int attrgetmemused(ZLVmodel *model, int, int, int, const int *, void *values) {
  ZLVenv *master = masterof(model);
  // The counter may be changed by other threads, so it is read atomically. Relaxed order is enough
  // because the number is only reported and no other data is read on the strength of it.
  putscalar<double>(
      values,
      gigabytes(std::atomic_ref<int64_t>(master->mem.inuse).load(std::memory_order_relaxed)));
  return 0;
}

int attrgetmaxmemused(ZLVmodel *model, int, int, int, const int *, void *values) {
  ZLVenv *master = masterof(model);
  // Read separately from the current use, so the two attributes are not one consistent snapshot
  // while other threads allocate.
  putscalar<double>(
      values,
      gigabytes(std::atomic_ref<int64_t>(master->mem.peak).load(std::memory_order_relaxed)));
  return 0;
}

// ---- Variable and constraint data ------------------------------------------------------------

int attrgetlb(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return lpgetlb(model, start, length, list, static_cast<double *>(values));
}

int attrsetlb(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  // '>' marks the values as lower bounds in the change list; attrsetub uses '<' with the same
  // helper, so the two differ in this character only.
  return setbounds(model, '>', start, length, list, static_cast<const double *>(values));
}

int attrgetub(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return lpgetub(model, start, length, list, static_cast<double *>(values));
}

int attrsetub(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return setbounds(model, '<', start, length, list, static_cast<const double *>(values));
}

int attrgetobj(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return lpgetobj(model, start, length, list, static_cast<double *>(values));
}

int attrsetobj(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlpendobj(model, start, length, list, static_cast<const double *>(values));
}

int attrsetvtype(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  // One char per variable, in the order of the range or list.
  return mdlpendvtypes(model, start, length, list, static_cast<const char *>(values));
}

int attrgetvtag(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return lpgetvtag(model, start, length, list, static_cast<char **>(values));
}

int attrsetvarname(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  if (ignorenames(model)) return 0;
  // The values are an array of char pointers, one per variable, not one packed buffer of names.
  return mdlpendvarnames(model, start, length, list, static_cast<const char *const *>(values));
}

int attrgetctag(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return lpgetctag(model, start, length, list, static_cast<char **>(values));
}

int attrgetrhs(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return lpgetrhs(model, start, length, list, static_cast<double *>(values));
}

int attrsetrhs(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlpendrhs(model, start, length, list, static_cast<const double *>(values));
}

int attrsetsense(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlpendsense(model, start, length, list, static_cast<const char *>(values));
}

int attrsetconstrname(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  if (ignorenames(model)) return 0;
  return mdlpendconstrnames(model, start, length, list,
                            static_cast<const char *const *>(values));
}

int attrgetqctag(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return lpgetqctag(model, start, length, list, static_cast<char **>(values));
}

int attrgetnumstart(ZLVmodel *model, int, int, int, const int *, void *values) {
  // A negative stored number is reported as 0, so callers can use the answer directly as a loop
  // limit.
  putscalar<int32_t>(values, model->numstart < 0 ? 0 : model->numstart);
  return 0;
}

// Per-object settings: the stored values of the last update, or the defaults.
#define ZELVON_VARINT_HANDLERS(attr, field, bit, dflt)                                             \
  int attrget##attr(ZLVmodel *model, int, int start, int length, const int *list, void *values) {  \
    return getstored<int32_t>(model, OBJ_VAR, model->field, dflt, start, length, list, values);    \
  }                                                                                                \
  int attrset##attr(ZLVmodel *model, int start, int length, const int *list, const void *values) { \
    return mdlpendvarintattr(model, bit, start, length, list,                                      \
                             static_cast<const int32_t *>(values));                                \
  }

// Each line defines a getter and setter pair. The last argument is what the getter returns while
// the model has no stored array, so it must agree with what the setting means when unset: 0 for
// some, -1 for others. The bit tells mdlpendvarintattr which setting is being queued.
ZELVON_VARINT_HANDLERS(branchpriority, branchpriority, VCHG_BRANCHPRIORITY, 0)
ZELVON_VARINT_HANDLERS(varhintpri, varhintpri, VCHG_HINTPRI, 0)
ZELVON_VARINT_HANDLERS(partition, partition, VCHG_PARTITION, -1)
ZELVON_VARINT_HANDLERS(poolignore, poolignore, VCHG_POOLIGNORE, 0)
ZELVON_VARINT_HANDLERS(iislbforce, iislbforce, VCHG_IISLBFORCE, -1)
ZELVON_VARINT_HANDLERS(iisubforce, iisubforce, VCHG_IISUBFORCE, -1)
#undef ZELVON_VARINT_HANDLERS

int attrgetvarhintval(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  // A model without stored hints returns ZLV_UNDEFINED for each variable with code 0. The value
  // itself, not an error, tells the caller that there is no hint.
  return getstored<double>(model, OBJ_VAR, model->varhintval, ZLV_UNDEFINED, start, length, list,
                           values);
}

int attrsetvarhintval(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlpendvarhintval(model, VCHG_HINTVAL, start, length, list,
                           static_cast<const double *>(values));
}

int attrgetlazy(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  // OBJ_CONSTR makes a negative length cover the linear constraints only. The default 0 stands for
  // each constraint when nothing was stored.
  return getstored<int32_t>(model, OBJ_CONSTR, model->lazy, 0, start, length, list, values);
}

int attrsetlazy(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlpendlazy(model, start, length, list, static_cast<const int32_t *>(values));
}

int attrgetiisconstrforce(ZLVmodel *model, int, int start, int length, const int *list,
                          void *values) {
  // The kind passed must match the array: it sets how many entries a negative length reads, and a
  // larger kind would run past the end of the stored array. The same holds for the SOS and
  // quadratic getters below.
  return getstored<int32_t>(model, OBJ_CONSTR, model->iisconstrforce, -1, start, length, list,
                            values);
}

int attrsetiisconstrforce(ZLVmodel *model, int start, int length, const int *list,
                          const void *values) {
  return mdlpendconstriisforce(model, CCHG_IISFORCE, start, length, list,
                               static_cast<const int32_t *>(values));
}

int attrgetiissosforce(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return getstored<int32_t>(model, OBJ_SOS, model->iissosforce, -1, start, length, list, values);
}

int attrgetiisqconstrforce(ZLVmodel *model, int, int start, int length, const int *list,
                           void *values) {
  return getstored<int32_t>(model, OBJ_QCONSTR, model->iisqconstrforce, -1, start, length, list,
                            values);
}

}  // namespace zelvon
