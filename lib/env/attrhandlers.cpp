// Getters, setters and compute functions of the attribute table. Getters read the applied model
// data in the caller's form; setters never change the model data: they queue their values in the
// model's pending-change record, which the next model update applies.
#include "env/attrhandlers.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "env/attrinterface.h"
#include "lp/lpmodeldata.h"
#include "model/mdladd.h"
#include "model/mdlchecks.h"
#include "model/mdlrec.h"
#include "model/pending.h"
#include "nonlinear/nlstore.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"

namespace zelvon {

namespace {

// Table handlers with one common signature cast the untyped value buffer and pass the call on.
// Per-object calls name their objects by a range or an index list, which itemsof turns into one
// form. Most setters reach pendvalues, which has pendprepare create the pending record and its
// arrays, then marks a change bit and stores the value at the object's own index. Bounds use a
// separate store with lists of changed columns, and model-wide values are single fields of the
// record. Getters read the model handle and do not look at the queue. Attributes without an
// implementation get handlers that only return a code.
inline constexpr double BIGBOUND = 1e20;  // bounds at or beyond it are infinite

// The objects a handler call addresses: count objects, the k-th being item(k).
struct itemrange {
  // Counts only while list is null: start 5 and count 3 address objects 5, 6 and 7.
  int start;
  int count;
  const int *list;
  int item(int k) const { return list != nullptr ? list[k] : start + k; }
};

// A negative length addresses every object of the kind, from 0.
itemrange itemsof(ZLVmodel *model, int32_t kind, int start, int length, const int *list) {
  // start and list are both ignored here, so a caller that goes on working with the result must
  // test its list member and not its own argument. A length of 0 is an ordinary empty range.
  if (length < 0) return {0, attrkindcount(model, kind), nullptr};
  return {start, length, list};
}

// The type named at the call fixes how many bytes are written to the caller's buffer, whatever the
// type of the value expression. It has to match the attribute's declared type.
template <typename T>
void putscalar(void *out, T value) {
  *static_cast<T *>(out) = value;
}

// Objective coefficients and right-hand sides are limited to the infinity value itself; unlike
// bounds, they are not snapped to infinity from BIGBOUND on.
double clamp100(double v) {
  if (v > ZLV_INFINITY) return ZLV_INFINITY;
  if (v < -ZLV_INFINITY) return -ZLV_INFINITY;
  return v;
}

// Name setters ask this first and then report success without queueing anything, so programs that
// set names run unchanged with the parameter on.
bool ignorenames(ZLVmodel *model) { return model->env->par[P_IgnoreNames].i != 0; }

// ---- Queued changes ------------------------------------------------------------------------

// Drops the whole queue after a failed change and returns the code.
int pendfail(ZLVmodel *model, int code) {
  // Changes that earlier calls queued with success are lost too, because one record holds them
  // all. The code is handed back so that callers can fail in a single return statement.
  mdlpenddiscard(model->env, model->pending);
  return code;
}

// Activates the record and the variable (or constraint) change flags, and allocates the value
// array of the change when absent.
template <typename T>
int pendprepare(ZLVmodel *model, bool pervar, T *mdlpending::*array) {
  // The record has to exist before anything else, since the flag arrays and their capacities are
  // read from it.
  int rc = mdlpendget(model);
  if (rc != 0) return pendfail(model, rc);
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  rc = pervar ? mdlpendusevarflags(env, pend) : mdlpenduseconstrflags(env, pend);
  if (rc != 0) return pendfail(model, rc);
  // A null array asks for the record and the flags alone.
  if (array != nullptr) {
    // The array covers the full capacity of variables or constraints and not just the addressed
    // ones, because values are stored at the object's index.
    size_t cap = static_cast<size_t>(pervar ? pend->varcap : pend->constrcap);
    rc = pendgrowarray(env, reinterpret_cast<void **>(&(pend->*array)), 0, cap, sizeof(T), false);
    if (rc != 0) return pendfail(model, rc);
  }
  return 0;
}

// Queues values of one per-item change: sets the change bit of every addressed object and
// stores the converted value.
template <typename T, typename Convert>
int pendvalues(ZLVmodel *model, int32_t kind, int32_t bit, T *mdlpending::*array, int start,
               int length, const int *list, const T *values, Convert convert) {
  // Only OBJ_VAR selects the variable side; any other kind is treated as a linear constraint.
  const bool pervar = kind == OBJ_VAR;
  int rc = pendprepare(model, pervar, array);
  if (rc != 0) return rc;
  mdlpending *pend = model->pending;
  int32_t *flags = pervar ? pend->varflags : pend->constrflags;
  // Read after pendprepare, which may just have allocated the array.
  T *dest = pend->*array;
  itemrange items = itemsof(model, kind, start, length, list);
  for (int k = 0; k < items.count; ++k) {
    int j = items.item(k);
    // The bit is added to those already set, so other queued changes of the object survive. For a
    // repeated index the last value wins: list 3, 7, 3 with values 1, 2, 5 leaves 5 for object 3.
    flags[j] |= bit;
    dest[j] = convert(values[k]);
  }
  return 0;
}

// The conversion for values that are queued exactly as the caller gave them.
template <typename T>
T same(T v) {
  return v;
}

int mdlpendobj(ZLVmodel *model, int start, int length, const int *list, const double *values) {
  int rc =
      pendvalues(model, OBJ_VAR, VCHG_OBJ, &mdlpending::obj, start, length, list, values, clamp100);
  if (rc != 0) return rc;
  // A queued objective coefficient replaces a piecewise-linear objective staged before it.
  itemrange items = itemsof(model, OBJ_VAR, start, length, list);
  // Runs after pendvalues has succeeded, because only then is varflags certain to be there.
  // Clearing just this one bit leaves the new VCHG_OBJ mark in place.
  for (int k = 0; k < items.count; ++k) model->pending->varflags[items.item(k)] &= ~VCHG_PWLOBJ;
  return 0;
}

// Plain character arithmetic keeps the result independent of the locale; 'b' becomes 'B', and
// characters other than a to z pass unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int mdlpendvtypes(ZLVmodel *model, int start, int length, const int *list, const char *values) {
  itemrange items = itemsof(model, OBJ_VAR, start, length, list);
  // All types are checked before the first one is queued. The count comes from itemsof because
  // length may be negative, which stands for all variables.
  int rc = mdlchkvtypes(model, items.count, values);
  if (rc != 0) return pendfail(model, rc);
  return pendvalues(model, OBJ_VAR, VCHG_VTYPE, &mdlpending::vtype, start, length, list, values,
                    upper);
}

// Limiting the size is the only conversion; the value is queued with the sign the caller gave it.
int mdlpendrhs(ZLVmodel *model, int start, int length, const int *list, const double *values) {
  return pendvalues(model, OBJ_CONSTR, CCHG_RHS, &mdlpending::rhs, start, length, list, values,
                    clamp100);
}

// Does not go through pendvalues, because converting a sense can fail for a single value and the
// conversion there has no way to report that.
int mdlpendsense(ZLVmodel *model, int start, int length, const int *list, const char *values) {
  int rc = pendprepare(model, false, &mdlpending::sense);
  if (rc != 0) return rc;
  mdlpending *pend = model->pending;
  itemrange items = itemsof(model, OBJ_CONSTR, start, length, list);
  for (int k = 0; k < items.count; ++k) {
    int i = items.item(k);
    // Marking the constraint before its value is known to be valid does no harm, since an invalid
    // sense drops the whole queue, flags included.
    pend->constrflags[i] |= CCHG_SENSE;
    char s = 0;
    if (!mdlnormsense(values[k], &s)) {
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid constraint sense: '%c'",
                    values[k]);
      return pendfail(model, ZLV_ERROR_INVALID_ARGUMENT);
    }
    pend->sense[i] = s;
  }
  return 0;
}

// Per-variable integer settings by change bit.
int32_t *mdlpending::*varintarray(int32_t bit) {
  // The change bit alone selects the array, so a new integer setting needs a case here as well as
  // its bit. A bit without a case gives null, which mdlpendvarintattr turns into an
  // invalid-argument error.
  switch (bit) {
    case VCHG_BRANCHPRIORITY:
      return &mdlpending::branchpriority;
    case VCHG_PARTITION:
      return &mdlpending::partition;
    case VCHG_HINTPRI:
      return &mdlpending::varhintpri;
    case VCHG_POOLIGNORE:
      return &mdlpending::poolignore;
    case VCHG_IISLBFORCE:
      return &mdlpending::iislbforce;
    case VCHG_IISUBFORCE:
      return &mdlpending::iisubforce;
    default:
      return nullptr;
  }
}

int mdlpendvarintattr(ZLVmodel *model, int32_t bit, int start, int length, const int *list,
                      const int32_t *values) {
  int32_t *mdlpending::*array = varintarray(bit);
  if (array == nullptr) return pendfail(model, ZLV_ERROR_INVALID_ARGUMENT);
  return pendvalues(model, OBJ_VAR, bit, array, start, length, list, values, same<int32_t>);
}

int mdlpendvarhintval(ZLVmodel *model, int32_t bit, int start, int length, const int *list,
                      const double *values) {
  // The array is fixed, so the bit can only confirm that the caller means this setting; another
  // one would mark a change whose value was never stored.
  if (bit != VCHG_HINTVAL) return pendfail(model, ZLV_ERROR_INVALID_ARGUMENT);
  return pendvalues(model, OBJ_VAR, bit, &mdlpending::varhintval, start, length, list, values,
                    same<double>);
}

int mdlpendlazy(ZLVmodel *model, int start, int length, const int *list, const int32_t *values) {
  return pendvalues(model, OBJ_CONSTR, CCHG_LAZY, &mdlpending::lazy, start, length, list, values,
                    same<int32_t>);
}

int mdlpendconstriisforce(ZLVmodel *model, int32_t bit, int start, int length, const int *list,
                          const int32_t *values) {
  // As with the hint value, the bit has to fit the one array that is written below.
  if (bit != CCHG_IISFORCE) return pendfail(model, ZLV_ERROR_INVALID_ARGUMENT);
  return pendvalues(model, OBJ_CONSTR, bit, &mdlpending::iisconstrforce, start, length, list,
                    values, same<int32_t>);
}

// Queues names of variables (pervar) or linear constraints, copied into the model's name
// storage; a missing or empty name takes the default name with the object's index.
int pendnames(ZLVmodel *model, bool pervar, int start, int length, const int *list,
              char *const *names) {
  // Leaves before pendprepare, so a call with nothing to store neither creates a record nor
  // allocates a name array.
  if (!mdlkeepsnames(model) || length == 0) return 0;
  char **mdlpending::*array = pervar ? &mdlpending::varname : &mdlpending::constrname;
  int rc = pendprepare(model, pervar, array);
  if (rc != 0) return rc;
  mdlpending *pend = model->pending;
  const char *prefix = pervar ? "C" : "R";
  itemrange items = itemsof(model, pervar ? OBJ_VAR : OBJ_CONSTR, start, length, list);
  // Tests the resolved list and not the argument: a negative length drops the list and turns the
  // call into a range over all objects.
  if (items.list == nullptr) {
    // One piece for the whole range, written straight into the queue.
    rc = mdlcopynames(model, items.count, names, prefix, items.start, &(pend->*array)[items.start]);
  } else {
    // All lengths are checked before the first copy, so a name that is too long is found before
    // any name storage is used for this call.
    for (int k = 0; rc == 0 && k < items.count; ++k) rc = mdlchknamelen(model, names[k]);
    for (int k = 0; rc == 0 && k < items.count; ++k) {
      // Scattered indices need one copy call per name. Passing the object's own index makes a
      // default name carry that index and not the position in the list.
      rc = mdlcopynames(model, 1, &names[k], prefix, items.list[k], &(pend->*array)[items.list[k]]);
    }
  }
  if (rc != 0) return pendfail(model, rc);
  int32_t *flags = pervar ? pend->varflags : pend->constrflags;
  const int32_t bit = pervar ? VCHG_NAME : CCHG_NAME;
  // The bits follow only when every name is in the queue, so a set bit has a stored name behind
  // it.
  for (int k = 0; k < items.count; ++k) flags[items.item(k)] |= bit;
  return 0;
}

int mdlpendmodelname(ZLVmodel *model, const char *name) {
  if (name == nullptr) name = "";
  // A name of invalid length returns its code without pendfail, so changes queued earlier stay in
  // place.
  int rc = mdlchknamelen(model, name);
  if (rc != 0) return rc;
  const size_t len = std::strlen(name);
  rc = mdlpendget(model);
  if (rc != 0) return pendfail(model, rc);
  auto *copy = static_cast<char *>(envmalloc(model->env, len + 1));
  if (copy == nullptr) return pendfail(model, ZLV_ERROR_OUT_OF_MEMORY);
  // The extra byte takes the terminator along: "abc" needs four bytes. The record owns this copy,
  // and the caller's string is not referred to afterwards.
  std::memcpy(copy, name, len + 1);
  // The record keeps one name, so a name queued earlier is released and the last call counts.
  envfree(model->env, model->pending->modelname);
  model->pending->modelname = copy;
  return 0;
}

int mdlpendmodelsense(ZLVmodel *model, int value) {
  int rc = mdlpendget(model);
  if (rc != 0) return pendfail(model, rc);
  // Only the sign matters, and zero goes with the negative values: 3 becomes 1, while 0 and -2
  // become -1.
  model->pending->modelsense = value <= 0 ? -1 : 1;
  return 0;
}

int mdlpendobjcon(ZLVmodel *model, double value) {
  // Checked before the record is requested, so a NaN or an infinite constant leaves the queue as
  // it was.
  if (!std::isfinite(value)) return mdlchknaninfval(model->env, value);
  int rc = mdlpendget(model);
  if (rc != 0) return pendfail(model, rc);
  model->pending->objcon = value;
  return 0;
}

// Queues bound changes: kind '>' (or 0) the lower, '<' (or 1) the upper bound, any other kind
// both. Values at or beyond 1e20 in magnitude become the infinity bound ZELV_PAR_INFBOUND.
int mdlpendbounds(ZLVmodel *model, int n, const int *ind, const double *values, const char *kinds) {
  ZLVenv *env = model->env;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  int rc = mdlpendget(model);
  if (rc != 0) return rc;
  mdlpending *pend = model->pending;
  // The bound store is created with the first bound change. Its change lists start with room for
  // at least 1024 entries, or for the whole call if that is longer.
  if (pend->bounds == nullptr) {
    pend->bounds = mdlpendbndnew(env, pend->varcap, n > 1024 ? n : 1024);
    if (pend->bounds == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlpendbnds *b = pend->bounds;
  // Lower and upper changes are listed separately but share one capacity, so the longer list
  // decides how much room is left.
  int32_t used = b->nlo > b->nup ? b->nlo : b->nup;
  if (b->cap - used < n) {
    // With 1000 entries used, capacity 1024 and 200 new ones, want is 1681. That is taken if the
    // model has more variables; with 1100 variables the limit gives 1100, and the next line lifts
    // it to the 1200 needed. Working in double keeps the factor from overflowing before the limit
    // applies.
    double want = (static_cast<double>(used) + n) * 1.4 + 1;
    int32_t cap = want < pend->numvars ? static_cast<int32_t>(want) : pend->numvars;
    if (cap < used + n) cap = used + n;
    rc = mdlpendbndgrow(env, b, pend->varcap, pend->varcap, cap);
    if (rc != 0) return rc;
  }
  auto setlower = [&](int j, double v) {
    // The marker value means that j is not listed yet. A later change of the same bound therefore
    // replaces the value without using another list entry, which is what the capacity computed
    // above relies on.
    if (b->lo[j] == PEND_LOUNCHANGED) b->lolist[b->nlo++] = j;
    b->lo[j] = v;
  };
  auto setupper = [&](int j, double v) {
    if (b->up[j] == PEND_UPUNCHANGED) b->uplist[b->nup++] = j;
    b->up[j] = v;
  };
  for (int i = 0; i < n; ++i) {
    int j = ind[i];
    double v = values[i];
    char kind = kinds[i];
    if (kind == 0 || kind == '>') {
      // A lower bound is snapped only on the negative side: -5e20 becomes -inf, while a large
      // positive value is queued as given. Upper bounds mirror this.
      setlower(j, v <= -BIGBOUND ? -inf : v);
    } else if (kind == 1 || kind == '<') {
      setupper(j, v >= BIGBOUND ? inf : v);
    } else {
      // One value sets both bounds and can be snapped on either side: 3 fixes the variable at 3,
      // and -1e20 makes both bounds -inf.
      double both = v <= -BIGBOUND ? -inf : (v >= BIGBOUND ? inf : v);
      setlower(j, both);
      setupper(j, both);
    }
  }
  return 0;
}

// LB and UB setters: one bound change list of (index, kind, value).
int setbounds(ZLVmodel *model, char kind, int start, int length, const int *list,
              const double *values) {
  // A single bound needs no allocation: the index and the kind live on the stack and serve as
  // arrays of length one.
  if (length == 1) {
    int j = list != nullptr ? list[0] : start;
    return mdlpendbounds(model, 1, &j, values, &kind);
  }
  if (length <= 0) return mdlpendbounds(model, length, list, values, nullptr);
  ZLVenv *env = model->env;
  auto *kinds = static_cast<char *>(envmalloc(env, static_cast<size_t>(length)));
  int *index = nullptr;
  // mdlpendbounds accepts only an index list, so a range has to be written out; a list from the
  // caller is used directly.
  if (kinds != nullptr && list == nullptr) {
    index = static_cast<int *>(envmalloc(env, static_cast<size_t>(length) * sizeof(int)));
  }
  // Set in advance so that a failed allocation skips the work and reaches the common release below
  // with the right code.
  int rc = ZLV_ERROR_OUT_OF_MEMORY;
  if (kinds != nullptr && (list != nullptr || index != nullptr)) {
    std::memset(kinds, kind, static_cast<size_t>(length));
    if (index != nullptr) {
      // Start 4 and length 3 give the indices 4, 5 and 6.
      for (int k = 0; k < length; ++k) index[k] = start + k;
    }
    rc = mdlpendbounds(model, length, list != nullptr ? list : index, values, kinds);
  }
  envfree(env, index);
  envfree(env, kinds);
  return rc;
}

// Stored per-object settings of the model handle, or their default when none was applied.
template <typename T>
int getstored(ZLVmodel *model, int32_t kind, const T *stored, T dflt, int start, int length,
              const int *list, void *values) {
  T *out = static_cast<T *>(values);
  itemrange items = itemsof(model, kind, start, length, list);
  // A missing array means that the setting was never applied to any object, so the default is
  // written for every one addressed. Values come from the handle, so a queued change shows only
  // after an update. out is filled by position in the request, not by object index.
  for (int k = 0; k < items.count; ++k) out[k] = stored != nullptr ? stored[items.item(k)] : dflt;
  return 0;
}

}  // namespace

// ---- Model sizes, sense, objective constant and model class --------------------------------

int attrgetnumnlconstrs(ZLVmodel *model, int, int, int, const int *, void *values) {
  putscalar<int32_t>(values, nlnumconstrs(model));
  return 0;
}

int attrgetnumnzs(ZLVmodel *model, int, int, int, const int *, void *values) {
  // A model without data counts as empty here; sense and objective constant report missing data
  // instead.
  int64_t nnz = model->data != nullptr ? model->data->numnzs : 0;
  if (nnz > ZLV_MAXINT) {
    // The count does not fit a 32-bit result, so the caller gets -1 together with an error code.
    // The double variant below has no such limit.
    putscalar<int32_t>(values, -1);
    return ZLV_ERROR_EXCEED_2B_NONZEROS;
  }
  putscalar<int32_t>(values, static_cast<int32_t>(nnz));
  return 0;
}

int attrgetdnumnzs(ZLVmodel *model, int, int, int, const int *, void *values) {
  putscalar<double>(values,
                    model->data != nullptr ? static_cast<double>(model->data->numnzs) : 0.0);
  return 0;
}

int attrgetnumtagged(ZLVmodel *model, int, int, int, const int *, void *values) {
  int64_t tagged = model->data != nullptr ? model->data->numtags : 0;
  // Too large a count is cut to the largest integer and reported as success, unlike the nonzero
  // count above.
  putscalar<int32_t>(values, static_cast<int32_t>(tagged > ZLV_MAXINT ? ZLV_MAXINT : tagged));
  return 0;
}

int attrsetmodelname(ZLVmodel *model, int, int, const int *, const void *values) {
  if (ignorenames(model)) return 0;
  // For a string attribute the buffer holds a pointer to the string and not the characters, hence
  // the extra level of indirection.
  return mdlpendmodelname(model, *static_cast<const char *const *>(values));
}

int attrgetmodelsense(ZLVmodel *model, int, int, int, const int *, void *values) {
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
  // The stored constant belongs to the internal minimisation and includes pwlconst. Taking that
  // part out and multiplying by the sense gives the caller's value: with objcon 7, pwlconst 2 and
  // sense -1 the result is -5.
  putscalar<double>(values, (data->objcon - data->pwlconst) * data->objsense);
  return 0;
}

int attrsetobjcon(ZLVmodel *model, int, int, const int *, const void *values) {
  return mdlpendobjcon(model, *static_cast<const double *>(values));
}

int attrgetismip(ZLVmodel *model, int, int, int, const int *, void *values) {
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
  // Stored counts of 0 and 1 both report one objective, since a model has its ordinary objective
  // even when no others were added; 3 stays 3.
  putscalar<int32_t>(values, n < 2 ? 1 : n);
  return 0;
}

int attrgetnumscenarios(ZLVmodel *model, int, int, int, const int *, void *values) {
  int32_t n = model->data != nullptr ? model->data->numscenarios : 0;
  // Zero is a valid answer here, so only negative stored values are lifted.
  putscalar<int32_t>(values, n < 0 ? 0 : n);
  return 0;
}

// ---- Results of a solve ----------------------------------------------------------------------

int attrgetstatus(ZLVmodel *model, int, int, int, const int *, void *values) {
  // Once MIP information exists its status takes precedence over the one on the model handle.
  putscalar<int32_t>(values, model->mipinfo != nullptr ? model->mipinfo->status : model->status);
  return 0;
}

int attrgetbarstatus(ZLVmodel *model, int, int, int, const int *, void *values) {
  int32_t status = 1;
  // A positive barrier status from the LP information comes first, then the status of the stored
  // solution. Solution values below 2 are reported as 1, the same answer as with neither source.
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
  // No separate status is kept from before crossover, so both attributes give the same answer.
  return attrgetbarstatus(model, reserved, start, length, list, values);
}

int attrgetconcurrentwinmethod(ZLVmodel *model, int, int, int, const int *, void *values) {
  // Missing LP information yields -1 with success, so the caller has to test the value and not the
  // code.
  putscalar<int32_t>(values, model->lpinfo != nullptr ? model->lpinfo->concurrentwinmethod : -1);
  return 0;
}

int attrgetconcurrentwinner(ZLVmodel *model, int, int, int, const int *, void *values) {
  // Here a missing winner is an error and the caller's buffer is not written, unlike the method
  // above.
  if (model->mipinfo == nullptr || model->mipinfo->concurrentwinner < 0) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  putscalar<int32_t>(values, model->mipinfo->concurrentwinner);
  return 0;
}

namespace {

ZLVenv *masterof(ZLVmodel *model) {
  // The memory counters are read from the master environment; an environment without one is its
  // own master.
  return model->env->master != nullptr ? model->env->master : model->env;
}

// Decimal gigabytes: 2500000000 bytes give 2.5. A counter at or below zero reads as 0.
double gigabytes(int64_t bytes) { return bytes > 0 ? static_cast<double>(bytes) * 1e-9 : 0.0; }

}  // namespace

int attrgetmemused(ZLVmodel *model, int, int, int, const int *, void *values) {
  ZLVenv *master = masterof(model);
  // The counter is a plain integer that other threads may be changing, so it is read through an
  // atomic reference. Relaxed order is enough because no other data depends on the value.
  putscalar<double>(
      values,
      gigabytes(std::atomic_ref<int64_t>(master->mem.inuse).load(std::memory_order_relaxed)));
  return 0;
}

int attrgetmaxmemused(ZLVmodel *model, int, int, int, const int *, void *values) {
  ZLVenv *master = masterof(model);
  // The same kind of read as for the current amount. Two separate calls give no common snapshot,
  // so the peak and the current amount may come from different moments.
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
  // The kind character tells the shared setter which bound is meant: '>' the lower one, as in x >=
  // value.
  return setbounds(model, '>', start, length, list, static_cast<const double *>(values));
}

int attrgetub(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return lpgetub(model, start, length, list, static_cast<double *>(values));
}

int attrsetub(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  // '<' stands for the upper bound, as in x <= value.
  return setbounds(model, '<', start, length, list, static_cast<const double *>(values));
}

int attrgetobj(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return lpgetobj(model, start, length, list, static_cast<double *>(values));
}

int attrsetobj(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlpendobj(model, start, length, list, static_cast<const double *>(values));
}

int attrsetvtype(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlpendvtypes(model, start, length, list, static_cast<const char *>(values));
}

int attrgetvtag(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return lpgetvtag(model, start, length, list, static_cast<char **>(values));
}

int attrsetvarname(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  // Tested before pendnames, so ignored names are neither checked for length nor copied.
  if (ignorenames(model)) return 0;
  return pendnames(model, true, start, length, list, static_cast<char *const *>(values));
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
  return pendnames(model, false, start, length, list, static_cast<char *const *>(values));
}

int attrgetqctag(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return lpgetqctag(model, start, length, list, static_cast<char **>(values));
}

int attrgetnumstart(ZLVmodel *model, int, int, int, const int *, void *values) {
  // A negative stored count is reported as no starts.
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

// One line defines a getter and its setter. Their names are pasted together, so a text search for
// attrgetbranchpriority does not find the definition. The last argument is what the getter returns
// until an update has stored values; it differs between settings, 0 for some and -1 for others.
ZELVON_VARINT_HANDLERS(branchpriority, branchpriority, VCHG_BRANCHPRIORITY, 0)
ZELVON_VARINT_HANDLERS(varhintpri, varhintpri, VCHG_HINTPRI, 0)
ZELVON_VARINT_HANDLERS(partition, partition, VCHG_PARTITION, -1)
ZELVON_VARINT_HANDLERS(poolignore, poolignore, VCHG_POOLIGNORE, 0)
ZELVON_VARINT_HANDLERS(iislbforce, iislbforce, VCHG_IISLBFORCE, -1)
ZELVON_VARINT_HANDLERS(iisubforce, iisubforce, VCHG_IISUBFORCE, -1)
#undef ZELVON_VARINT_HANDLERS

int attrgetvarhintval(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  // Written out because the macro handles 32-bit integers only. Before any hint is applied each
  // variable reads as ZLV_UNDEFINED, so 0 remains usable as a real hint.
  return getstored<double>(model, OBJ_VAR, model->varhintval, ZLV_UNDEFINED, start, length, list,
                           values);
}

int attrsetvarhintval(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlpendvarhintval(model, VCHG_HINTVAL, start, length, list,
                           static_cast<const double *>(values));
}

int attrgetlazy(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  // Follows the integer settings above, but is indexed by linear constraint, which the macro does
  // not cover.
  return getstored<int32_t>(model, OBJ_CONSTR, model->lazy, 0, start, length, list, values);
}

int attrsetlazy(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlpendlazy(model, start, length, list, static_cast<const int32_t *>(values));
}

int attrgetiisconstrforce(ZLVmodel *model, int, int start, int length, const int *list,
                          void *values) {
  // -1 is the answer while nothing is stored, as for the two bound settings above.
  return getstored<int32_t>(model, OBJ_CONSTR, model->iisconstrforce, -1, start, length, list,
                            values);
}

int attrsetiisconstrforce(ZLVmodel *model, int start, int length, const int *list,
                          const void *values) {
  return mdlpendconstriisforce(model, CCHG_IISFORCE, start, length, list,
                               static_cast<const int32_t *>(values));
}

int attrgetiissosforce(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  // Readable, but its setter is among the unsupported ones below. Ranges are resolved against the
  // number of SOS constraints, so a negative length returns one value for each of them.
  return getstored<int32_t>(model, OBJ_SOS, model->iissosforce, -1, start, length, list, values);
}

int attrgetiisqconstrforce(ZLVmodel *model, int, int start, int length, const int *list,
                           void *values) {
  // The same arrangement for quadratic constraints, with their own count.
  return getstored<int32_t>(model, OBJ_QCONSTR, model->iisqconstrforce, -1, start, length, list,
                            values);
}

// ---- Handlers of subsystems that are not built yet -------------------------------------------
// Getters and compute functions answer 10005 (no data); setters answer 10024.

#define ZELVON_NODATA(fn) \
  int fn(ZLVmodel *, int, int, int, const int *, void *) { return ZLV_ERROR_DATA_NOT_AVAILABLE; }
// Compute functions take one integer less than getters, so the two macros cannot be exchanged. No
// parameter is used, and the caller's buffer stays unwritten.
#define ZELVON_NOCOMPUTE(fn) \
  int fn(ZLVmodel *, int, int, const int *, void *) { return ZLV_ERROR_DATA_NOT_AVAILABLE; }
// Setters receive their values as const and answer with a different code. Nothing is queued, and
// changes already pending are not dropped.
#define ZELVON_NOSET(fn) \
  int fn(ZLVmodel *, int, int, const int *, const void *) { return ZLV_ERROR_NOT_SUPPORTED; }

// Every line from here on defines a complete function. When a handler gets a real body its line
// has to go, or the function would be defined twice.
ZELVON_NOCOMPUTE(attrcoefstats)
ZELVON_NOCOMPUTE(attrsolquality)

ZELVON_NODATA(attrgetismultiobj)
ZELVON_NODATA(attrgetobjn)
ZELVON_NODATA(attrgetobjncon)
ZELVON_NODATA(attrgetobjnweight)
ZELVON_NODATA(attrgetobjnpriority)
ZELVON_NODATA(attrgetobjnreltol)
ZELVON_NODATA(attrgetobjnabstol)
ZELVON_NODATA(attrgetobjnname)
ZELVON_NODATA(attrgetnumobjpasses)
ZELVON_NODATA(attrgetobjnpass)
ZELVON_NODATA(attrgetobjpassnitercount)
ZELVON_NODATA(attrgetobjpassnmipgap)
ZELVON_NODATA(attrgetobjpassnnodecount)
ZELVON_NODATA(attrgetobjpassnobjbound)
ZELVON_NODATA(attrgetobjpassnobjval)
ZELVON_NODATA(attrgetobjpassnopennodecount)
ZELVON_NODATA(attrgetobjpassnruntime)
ZELVON_NODATA(attrgetobjpassnstatus)
ZELVON_NODATA(attrgetobjpassnwork)
ZELVON_NODATA(attrgetscennlb)
ZELVON_NODATA(attrgetscennub)
ZELVON_NODATA(attrgetscennobj)
ZELVON_NODATA(attrgetscennrhs)
ZELVON_NODATA(attrgetscennname)
ZELVON_NODATA(attrgetscennx)
ZELVON_NODATA(attrgetscennobjbound)
ZELVON_NODATA(attrgetscennobjval)
ZELVON_NODATA(attrgetfingerprint)
ZELVON_NODATA(attrgetobjnval)
ZELVON_NOSET(attrsetobjn)
ZELVON_NOSET(attrsetobjncon)
ZELVON_NOSET(attrsetobjnweight)
ZELVON_NOSET(attrsetobjnpriority)
ZELVON_NOSET(attrsetobjnreltol)
ZELVON_NOSET(attrsetobjnabstol)
ZELVON_NOSET(attrsetobjnname)
ZELVON_NOSET(attrsetnumobj)
ZELVON_NOSET(attrsetscennlb)
ZELVON_NOSET(attrsetscennub)
ZELVON_NOSET(attrsetscennobj)
ZELVON_NOSET(attrsetscennrhs)
ZELVON_NOSET(attrsetscennname)
ZELVON_NOSET(attrsetnumscenarios)
ZELVON_NODATA(attrgetpoolnmaxvio)
ZELVON_NODATA(attrgetpoolnboundvio)
ZELVON_NODATA(attrgetpoolnboundvioindex)
ZELVON_NODATA(attrgetpoolnboundviosum)
ZELVON_NODATA(attrgetpoolnconstrvio)
ZELVON_NODATA(attrgetpoolnconstrvioindex)
ZELVON_NODATA(attrgetpoolnconstrviosum)
ZELVON_NODATA(attrgetpoolnintvio)
ZELVON_NODATA(attrgetpoolnintvioindex)
ZELVON_NODATA(attrgetpoolnintviosum)
ZELVON_NODATA(attrgetsolcount)
ZELVON_NODATA(attrgetfirstsolnode)
ZELVON_NODATA(attrgetstart)
ZELVON_NODATA(attrgetpstart)
ZELVON_NODATA(attrgetpwlobjcvx)
ZELVON_NODATA(attrgetdstart)
ZELVON_NODATA(attrgetgenconstrtype)
ZELVON_NODATA(attrgetgenconstrname)
ZELVON_NODATA(attrgetfuncpieces)
ZELVON_NODATA(attrgetfuncpieceerror)
ZELVON_NODATA(attrgetfuncpiecelength)
ZELVON_NODATA(attrgetfuncpieceratio)
ZELVON_NODATA(attrgetfuncnonlinear)
ZELVON_NODATA(attrgetnlcrhs)
ZELVON_NODATA(attrgetnlcsense)
ZELVON_NODATA(attrgetnlcname)
ZELVON_NODATA(attrgetnlctag)
ZELVON_NODATA(attrgetiisgenconstrforce)
ZELVON_NODATA(attrgetiisnlconstrforce)
ZELVON_NOSET(attrsetstart)
ZELVON_NOSET(attrsetpstart)
ZELVON_NOSET(attrsetvtag)
ZELVON_NOSET(attrsetnumstart)
ZELVON_NOSET(attrsetctag)
ZELVON_NOSET(attrsetdstart)
ZELVON_NOSET(attrsetqctag)
ZELVON_NOSET(attrsetqcrhs)
ZELVON_NOSET(attrsetqcsense)
ZELVON_NOSET(attrsetqcname)
ZELVON_NOSET(attrsetgenconstrname)
ZELVON_NOSET(attrsetfuncpieces)
ZELVON_NOSET(attrsetfuncpieceerror)
ZELVON_NOSET(attrsetfuncpiecelength)
ZELVON_NOSET(attrsetfuncpieceratio)
ZELVON_NOSET(attrsetfuncnonlinear)
ZELVON_NOSET(attrsetnlcrhs)
ZELVON_NOSET(attrsetnlcsense)
ZELVON_NOSET(attrsetnlcname)
ZELVON_NOSET(attrsetnlctag)
ZELVON_NOSET(attrsetiissosforce)
ZELVON_NOSET(attrsetiisqconstrforce)
ZELVON_NOSET(attrsetiisgenconstrforce)
ZELVON_NOSET(attrsetiisnlconstrforce)
ZELVON_NODATA(attrgetiisminimal)
ZELVON_NODATA(attrgetinfeasvar)
ZELVON_NODATA(attrgetunbdvar)
ZELVON_NODATA(attrgetfarkasproof)
ZELVON_NODATA(attrgetx)
ZELVON_NODATA(attrgetpoolnx)
ZELVON_NODATA(attrgetxn)
ZELVON_NODATA(attrgetbarx)
ZELVON_NODATA(attrgetbarpi)
ZELVON_NODATA(attrgetprecrossoverx)
ZELVON_NODATA(attrgetprecrossoverpi)
ZELVON_NODATA(attrgetrc)
ZELVON_NODATA(attrgetslack)
ZELVON_NODATA(attrgetqcslack)
ZELVON_NODATA(attrgetpi)
ZELVON_NODATA(attrgetqcpi)
ZELVON_NODATA(attrgetnlcslack)
ZELVON_NODATA(attrgetvdualnorm)
ZELVON_NODATA(attrgetcdualnorm)
ZELVON_NODATA(attrgethasdualnorm)
ZELVON_NODATA(attrgetvbasis)
ZELVON_NODATA(attrgetcbasis)
ZELVON_NODATA(attrgetpoolnobjval)
ZELVON_NODATA(attrgetpoolobjval)
ZELVON_NODATA(attrgetkappa)
ZELVON_NODATA(attrgetkappaexact)
ZELVON_NODATA(attrgetn2kappa)
ZELVON_NODATA(attrgetsaobjlow)
ZELVON_NODATA(attrgetsaobjup)
ZELVON_NODATA(attrgetsalblow)
ZELVON_NODATA(attrgetsalbup)
ZELVON_NODATA(attrgetsaublow)
ZELVON_NODATA(attrgetsaubup)
ZELVON_NODATA(attrgetsarhslow)
ZELVON_NODATA(attrgetsarhsup)
ZELVON_NODATA(attrgetiislb)
ZELVON_NODATA(attrgetiisub)
ZELVON_NODATA(attrgetiisconstr)
ZELVON_NODATA(attrgetiissos)
ZELVON_NODATA(attrgetiisqconstr)
ZELVON_NODATA(attrgetiisgenconstr)
ZELVON_NODATA(attrgetiisnlconstr)
ZELVON_NODATA(attrgetfarkasdual)
ZELVON_NODATA(attrgetunbdray)
ZELVON_NODATA(attrgetvarprestat)
ZELVON_NODATA(attrgetprefixval)
ZELVON_NOSET(attrsetvdualnorm)
ZELVON_NOSET(attrsetcdualnorm)
ZELVON_NOSET(attrsetvbasis)
ZELVON_NOSET(attrsetcbasis)

#undef ZELVON_NODATA
#undef ZELVON_NOCOMPUTE
#undef ZELVON_NOSET

}  // namespace zelvon
