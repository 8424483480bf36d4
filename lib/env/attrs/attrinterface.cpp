// The attribute interface: reads and writes of attributes by name as scalars, ranges, single
// elements and index lists, with their checks and messages, plus the attribute queries.
#include "env/attrs/attrinterface.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "env/attrs/attrtable.h"
#include "model/store/mdlrec.h"
#include "model/update/pending.h"
#include "nonlinear/expr/nlstore.h"
#include "remote/rmtmodel.h"
#include "runtime/checks.h"
#include "runtime/errors.h"

namespace zelvon {

namespace {

// Marks a double result that has no value. It is matched by exact equality in copyscalar, so
// whoever stores it must store this very constant and not a computed one.
inline constexpr double UNDEFINED = 1e101;

// The trailing underscore is needed because typename is a C++ keyword. Types other than the three
// listed print as string.
const char *typename_(int type) {
  switch (type) {
    case ATTR_CHAR:
      return "char";
    case ATTR_INT:
      return "int";
    case ATTR_DBL:
      return "double";
    default:
      return "string";
  }
}

// For strings this is the size of a pointer, so array copies hand out pointers to the text and do
// not duplicate the characters.
size_t elemsize(int type) {
  switch (type) {
    case ATTR_CHAR:
      return sizeof(char);
    case ATTR_INT:
      return sizeof(int32_t);
    case ATTR_DBL:
      return sizeof(double);
    default:
      return sizeof(char *);
  }
}

// The caller's name as printed in messages.
const char *shown(const char *name) { return name != nullptr ? name : ""; }

// The state words are plain integers that a solving thread may change, so each read goes through
// an atomic reference. Acquire order makes the writes that came before a release store of the word
// visible to this reader.
int32_t loadword(int32_t &word) {
  return std::atomic_ref<int32_t>(word).load(std::memory_order_acquire);
}

// A snapshot only: the word can change right after the read, so the answer selects a path but does
// not lock the model.
bool isbusy(ZLVmodel *model) { return loadword(model->busy) != 0; }

bool isremote(ZLVmodel *model) { return model->remotenum > 0; }

// Reads of an asynchronously optimized model go to the asynchronous-job service.
bool asyncactive(ZLVmodel *model) {
  // Either sign is enough: a nonzero background state, or a job attached to the model while that
  // state is still 0.
  return loadword(model->bgstate) != 0 || asyncjobmodel(model) != 0;
}

// While a solve runs, the model's attribute table may be rebuilt and its work area changes under
// the reader: the checks of a read then use the static table (attrstaticrow).
int32_t staticrow(ZLVmodel *model, const char *name) { return attrstaticrow(model->env, name); }

// Arrays bound to the model data that the solve leaves as they are: readable from a callback of
// a synchronous solve.
bool stablearray(int32_t row) {
  // The cases are rows of the static table. A row may be added only if the solve neither moves nor
  // rewrites its array, because the read that follows takes no lock.
  switch (row) {
    case ATTRID_VType:
    case ATTRID_VarName:
    case ATTRID_VTag:
    case ATTRID_Sense:
    case ATTRID_ConstrName:
    case ATTRID_CTag:
    case ATTRID_QCSense:
    case ATTRID_QCRHS:
    case ATTRID_QCName:
    case ATTRID_QCTag:
      return true;
    default:
      return false;
  }
}

// An array read of a busy model: the name and type checks against the static table, then 10017
// unless the array is a stable one read from inside a callback of a synchronous solve (0: go on
// with the ordinary read).
int busyarrayread(ZLVmodel *model, const char *name, int type) {
  // The checks are repeated here instead of calling attrcheck, which goes through the model's own
  // table. Messages and codes match those of attrcheck, so a caller sees the same answer for a bad
  // name whether or not a solve runs.
  const int32_t row = staticrow(model, name);
  if (row < 0) {
    setmodelerror(model, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1, "Unknown attribute '%s'", shown(name));
    return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  }
  const attrentry &e = attrinit[row];
  // Type -1 accepts any type. Other values must match the row exactly; an integer attribute cannot
  // be read as double.
  if (type != -1 && type != e.type) {
    setmodelerror(model, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1,
                  "Requested %s attribute '%s' is of type %s", typename_(type), name,
                  typename_(e.type));
    return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  }
  if (e.kind == OBJ_MODEL) {
    setmodelerror(model, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1,
                  "You tried to access scalar attribute '%s' as an array", name);
    return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  }
  // Background runs are refused even for stable arrays. Thus a VType read inside a callback passes
  // with bgstate 0, but gets the in-progress error with bgstate 2.
  const bool async = loadword(model->bgstate) != 0;
  if (!async && loadword(model->incallback) != 0 && stablearray(row)) return 0;
  setmodelerror(model, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, 1,
                "Attempted to access a model while optimization is in progress");
  return ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
}

// Availability during a solve: what a read would answer now. Scalars of an asynchronous run are
// asked of its job, arrays as the busy array read says; -1 for scalars of a synchronous solve,
// which are read as at any other time.
int busyavailable(ZLVmodel *model, const char *name) {
  // An unknown name is answered 0, not -1, so the caller stops here and does not look it up in the
  // live table.
  const int32_t row = staticrow(model, name);
  if (row < 0) {
    setmodelerror(model, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1, "Unknown attribute '%s'", shown(name));
    return 0;
  }
  const attrentry &e = attrinit[row];
  // Passing the row's own type means that the type check in busyarrayread cannot fail; only the
  // state of the solve decides.
  if (e.kind != OBJ_MODEL) return busyarrayread(model, name, e.type) == 0 ? 1 : 0;
  if (loadword(model->bgstate) == 0) return -1;
  union {
    int32_t i;
    double d;
    char *s;
  } scratch{};
  // Availability is found by really asking for the value and discarding it, which is why the
  // scratch union is needed.
  return asyncgetattr(model, name, e.type, &scratch) == 0 ? 1 : 0;
}

// Variables or linear constraints added and not yet applied.
int32_t pendingadded(ZLVmodel *model, int32_t kind) {
  // Kinds other than variables and linear constraints yield 0, so their elements can be set only
  // after an update has applied them.
  const mdlpending *pend = model->pending;
  if (pend == nullptr) return 0;
  if (kind == OBJ_VAR) return pend->cols != nullptr ? pend->cols->count : 0;
  if (kind == OBJ_CONSTR) return pend->rows != nullptr ? pend->rows->count : 0;
  return 0;
}

// Gives the general message that names the attribute, often after a more specific one from the
// check that failed. shown keeps a null name printable.
void retrievefailed(ZLVmodel *model, int code, const char *name) {
  setmodelerror(model, code, 0, "Unable to retrieve attribute '%s'", shown(name));
}

void setfailed(ZLVmodel *model, int code, const char *name) {
  setmodelerror(model, code, 0, "Unable to set attribute '%s'", shown(name));
}

// Bound storage that holds an array (the array pointer behind the storage is set).
void *boundarray(const attrbinding *b) {
  // For arrays, storage is the address of the model's array pointer, not of the array. A
  // reallocated array is therefore found without rebinding, and a null pointer there means that no
  // array exists at present.
  if (b->storage == nullptr) return nullptr;
  return *static_cast<void *const *>(b->storage);
}

// Copies a bound scalar; a double holding the undefined value is not handed out.
int copyscalar(const attrbinding *b, void *out) {
  // Here storage points at the value itself, unlike in boundarray. The destination must have the
  // type of the binding, which attrcheck has compared with the requested type.
  switch (b->type) {
    case ATTR_CHAR:
      *static_cast<char *>(out) = *static_cast<const char *>(b->storage);
      return 0;
    case ATTR_INT:
      *static_cast<int32_t *>(out) = *static_cast<const int32_t *>(b->storage);
      return 0;
    case ATTR_DBL: {
      double value = *static_cast<const double *>(b->storage);
      // On this path the output is left unwritten and the caller gets the data-not-available code.
      if (value == UNDEFINED) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      *static_cast<double *>(out) = value;
      return 0;
    }
    // Strings hand out the stored pointer, so the text belongs to its holder and must not be freed
    // by the caller.
    default:
      *static_cast<char **>(out) = *static_cast<char *const *>(b->storage);
      return 0;
  }
}

// Local scalar read once the asynchronous and remote cases are excluded.
int getlocalscalar(ZLVmodel *model, const char *name, int type, void *out) {
  // Sources are tried from cheapest to dearest: bound storage, then the compute function, then the
  // getter. Each is called with length -1 and no list, the form used for scalars.
  attrbinding *b = nullptr;
  int rc = attrcheck(model, name, type, ATTR_SCALARACCESS, 0, &b);
  if (rc != 0) return rc;
  if (b->storage != nullptr) return copyscalar(b, out);
  if (b->compute != nullptr) {
    // A compute function may either bind storage as a side effect or leave the work to the getter,
    // so storage has to be tested again after it succeeds.
    rc = b->compute(model, 0, -1, nullptr, out);
    if (rc != 0) return rc;
    if (b->storage != nullptr) return copyscalar(b, out);
  }
  if (b->getter == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return b->getter(model, 0, 0, -1, nullptr, out);
}

int getscalarentry(ZLVmodel *model, const char *name, int type, void *out) {
  int rc = modelcheck(model, 0);
  if (rc != 0) return rc;
  // The error record is left alone while an asynchronous run is active. In other cases it is
  // cleared first, so that a message found after the call belongs to this call.
  if (!asyncactive(model)) errorclear(model->env);
  return attrgetscalar(model, name, type, out);
}

int setscalarentry(ZLVmodel *model, const char *name, int type, const void *value) {
  int rc = modelcheck(model, 0);
  if (rc != 0) return rc;
  errorclear(model->env);
  // Writes have no callback exception like that of reads: a busy model refuses each one, before
  // the live attribute table is touched.
  if (isbusy(model)) {
    setfailed(model, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, name);
    return ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
  }
  attrbinding *b = nullptr;
  rc = attrcheck(model, name, type, ATTR_SCALARACCESS, 1, &b);
  if (rc != 0) return rc;
  // NaN must be stopped before the setter, since it compares false with everything and would slip
  // through later range tests. Infinite values pass this check.
  if (type == ATTR_DBL && std::isnan(*static_cast<const double *>(value))) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "Double value is Nan.");
    setfailed(model, ZLV_ERROR_INVALID_ARGUMENT, name);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // Also covers an attribute that is marked settable but has no setter bound: it yields the
  // data-not-available code instead of a call through null.
  rc =
      b->setter != nullptr ? b->setter(model, 0, -1, nullptr, value) : ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (rc != 0) setfailed(model, rc, name);
  return rc;
}

// A caller's negative length is a bad argument (only internal callers address "all" that way).
int negativelength(ZLVmodel *model, int length) {
  // The message is recorded only if the model is valid, because it is stored with the model. The
  // return code is the same either way.
  if (modelcheck(model, 0) == 0) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid argument: len is negative (%d)",
                  length);
  }
  return ZLV_ERROR_INVALID_ARGUMENT;
}

int getarrayentry(ZLVmodel *model, const char *name, int type, int start, int length,
                  const int *list, void *values) {
  // A length of 0 skips even the model check, and attrgetarray then returns 0 at once, so an empty
  // read succeeds with any model or name.
  if (length != 0 && modelcheck(model, 0) == 0 && !asyncactive(model)) {
    errorclear(model->env);
  }
  if (length < 0) return negativelength(model, length);
  return attrgetarray(model, name, type, start, length, list, values);
}

int setarrayentry(ZLVmodel *model, const char *name, int type, int start, int length,
                  const int *list, const void *values) {
  // Unlike the read, an empty write still checks the model, and attrsetarray refuses it on a busy
  // model before it looks at the length.
  int rc = modelcheck(model, 0);
  if (rc != 0) return rc;
  errorclear(model->env);
  if (length < 0) return negativelength(model, length);
  return attrsetarray(model, name, type, start, length, list, values);
}

}  // namespace

int32_t attrkindcount(ZLVmodel *model, int32_t kind) {
  const mdldata *data = model->data;
  // Nonlinear constraints are counted by their own store, so this case must come before the test
  // for missing model data.
  if (kind == OBJ_NLCONSTR) return nlnumconstrs(model);
  // A model without data has no objects, so a per-object kind counts 0. Only a kind outside that
  // range gives -1, which attrrangecheck takes as the mark of a scalar.
  if (data == nullptr) return kind >= OBJ_VAR && kind <= OBJ_NLCONSTR ? 0 : -1;
  switch (kind) {
    case OBJ_VAR:
      return data->numvars;
    case OBJ_CONSTR:
      return data->numconstrs;
    case OBJ_SOS:
      return data->numsos;
    case OBJ_QCONSTR:
      return data->numqconstrs;
    case OBJ_GENCONSTR:
      return data->numgenconstrs;
    default:
      return -1;
  }
}

int attrcheck(ZLVmodel *model, const char *name, int type, int access, int writing,
              attrbinding **out) {
  *out = nullptr;
  int rc = modelcheck(model, 0);
  if (rc != 0) return rc;
  // A name that is not found comes back from this pair as a null entry, so one test covers the
  // failed lookup.
  attrbinding *b = attrentryat(model, attrlookup(model, name));
  if (b == nullptr) {
    setmodelerror(model, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1, "Unknown attribute '%s'", shown(name));
    return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  }
  *out = b;
  // From here on *out is already set although a check may still fail, so callers must go by the
  // return code and not by the pointer.
  if (type != -1 && type != b->type) {
    setmodelerror(model, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1,
                  "Requested %s attribute '%s' is of type %s", typename_(type), name,
                  typename_(b->type));
    return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  }
  // Scalar and array access are told apart by kind alone: OBJ_MODEL is a scalar and every other
  // kind an array. An access value that is neither of the two constants skips both tests.
  if (access == ATTR_ARRAYACCESS && b->kind == OBJ_MODEL) {
    setmodelerror(model, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1,
                  "You tried to access scalar attribute '%s' as an array", name);
    return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  }
  if (access == ATTR_SCALARACCESS && b->kind != OBJ_MODEL) {
    setmodelerror(model, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1,
                  "You tried to access array attribute '%s' as a scalar", name);
    return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  }
  // Tested last, so a wrong name, type or access form is reported before the missing right to
  // write.
  if (writing && b->settable != 1) {
    setmodelerror(model, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1, "Attribute '%s' may not be set", name);
    return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  }
  return 0;
}

int attrrangecheck(ZLVmodel *model, attrbinding *b, int writing, int needsource, int start,
                   int length, const int *list) {
  // Ends each failing path with the message that fits the direction, set or retrieve, and passes
  // the code through so that it can be returned in one statement.
  auto fail = [&](int code) {
    if (writing) {
      setfailed(model, code, b->name);
    } else {
      retrievefailed(model, code, b->name);
    }
    return code;
  };
  int32_t n = attrkindcount(model, b->kind);
  if (n < 0) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 1, "Attribute '%s' is a scalar", b->name);
    return fail(ZLV_ERROR_DATA_NOT_AVAILABLE);
  }
  // Attributes of variables and constraints added but not yet applied may be set.
  if (writing && model->env->par[P_UpdateMode].i != 0) {
    // With 10 applied variables, 3 pending ones and a nonzero update mode, indices 0 to 12 may be
    // written, while reads still stop at 9.
    int32_t added = pendingadded(model, b->kind);
    if (added > 0) n += added;
  }
  if (list != nullptr) {
    // The whole list is checked before any element is used, so one bad index means that nothing is
    // read or queued. Duplicates are allowed.
    for (int k = 0; k < length; ++k) {
      if (list[k] < 0 || list[k] >= n) {
        setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 1,
                      "Index %d out of range for attribute '%s'", list[k], b->name);
        return fail(ZLV_ERROR_INDEX_OUT_OF_RANGE);
      }
    }
  } else if (length >= 0) {
    // The sum is formed in 64 bits because start near the int limit plus length would overflow.
    // With n = 10, start 8 and length 2 pass, while length 3 gives 11 and fails. A negative length
    // skips this test.
    if (start < 0 || static_cast<int64_t>(start) + length > n) {
      setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 1, "Index out of range for attribute '%s'",
                    b->name);
      return fail(ZLV_ERROR_INDEX_OUT_OF_RANGE);
    }
  }
  if (needsource) {
    // Either a handler for the direction or a bound array counts as a source. A read that passes
    // this test without a bound array therefore has a getter.
    bool handler = writing ? b->setter != nullptr : b->getter != nullptr;
    bool hassource = handler || boundarray(b) != nullptr;
    if (!hassource) return fail(ZLV_ERROR_DATA_NOT_AVAILABLE);
  }
  return 0;
}

int attrgetscalar(ZLVmodel *model, const char *name, int type, void *out) {
  int rc = 0;
  // Argument errors do not return at once but fall through to the common end, so that they also
  // get the general message.
  if (out == nullptr) {
    setmodelerror(model, ZLV_ERROR_NULL_ARGUMENT, 1, "NULL 'value' argument supplied");
    rc = ZLV_ERROR_NULL_ARGUMENT;
  } else if (name == nullptr) {
    setmodelerror(model, ZLV_ERROR_NULL_ARGUMENT, 1, "NULL 'attrname' argument supplied");
    rc = ZLV_ERROR_NULL_ARGUMENT;
  } else {
    // Status is singled out because it is how a caller learns that a background run has ended. In
    // state 1 with the model no longer busy it is answered by the branches below, while other
    // names still go to the job.
    bool isstatus = ZLVissamestring(name, "Status", 6) != 0;
    int32_t async = loadword(model->bgstate);
    // State 1 with the model still busy is the launch of a run: the thread has not yet taken
    // over, so even Status is answered by the job.
    if (async == 2 || (async == 1 && (!isstatus || isbusy(model))) ||
        (async == 0 && asyncjobmodel(model))) {
      rc = asyncgetattr(model, name, type, out);
    } else if (isremote(model)) {
      // The remote branch comes before the local table is consulted, so name and type are left to
      // the remote side.
      rc = rmtgetscalarattr(model, name, type, out);
    } else {
      rc = getlocalscalar(model, name, type, out);
    }
  }
  // The one place where scalar reads add the general message; getlocalscalar returns bare codes
  // for that reason.
  if (rc != 0) retrievefailed(model, rc, name);
  return rc;
}

int attrgetarray(ZLVmodel *model, const char *name, int type, int start, int length,
                 const int *list, void *values) {
  // Must come before the null test of values, so that an empty read with no buffer succeeds.
  if (length == 0) return 0;
  int rc = modelcheck(model, 0);
  if (rc != 0) return rc;
  if (values == nullptr) {
    setmodelerror(model, ZLV_ERROR_NULL_ARGUMENT, 1, "NULL 'value' argument supplied");
    return ZLV_ERROR_NULL_ARGUMENT;
  }
  // Tested before the busy state, so the local callback and stable-array rules do not apply to
  // remote models.
  if (isremote(model)) {
    rc = rmtgetattr(model, name, type, start, length, list, values);
    if (rc != 0) retrievefailed(model, rc, name);
    return rc;
  }
  if (isbusy(model)) {
    // A result of 0 means that the array is stable during this solve, and the ordinary path below
    // then reads it from the live table.
    rc = busyarrayread(model, name, type);
    if (rc != 0) {
      retrievefailed(model, rc, name);
      return rc;
    }
  }
  attrbinding *b = nullptr;
  rc = attrcheck(model, name, type, ATTR_ARRAYACCESS, 0, &b);
  if (rc != 0) return rc;
  // This call asks for a source as well as a valid range, which is what allows the unguarded
  // getter call at the end.
  rc = attrrangecheck(model, b, 0, 1, start, length, list);
  if (rc != 0) return rc;
  // A bound array is preferred to the getter, since it can be copied without a handler.
  if (void *array = boundarray(b); array != nullptr) {
    if (length < 0) return 0;
    size_t size = elemsize(b->type);
    const char *from = static_cast<const char *>(array);
    char *to = static_cast<char *>(values);
    if (list != nullptr) {
      for (int k = 0; k < length; ++k) {
        // Gathers in list order: for doubles, the list {4, 1} copies bytes 32 to 39 first and then
        // bytes 8 to 15. Indices were checked above, so the offsets stay inside the array.
        std::memcpy(to + k * size, from + static_cast<size_t>(list[k]) * size, size);
      }
    } else if (to != from + static_cast<size_t>(start) * size) {
      // Skipped when the caller passes the address of the bound elements themselves: the values
      // are already in place, and memcpy must not be given overlapping areas.
      std::memcpy(to, from + static_cast<size_t>(start) * size, static_cast<size_t>(length) * size);
    }
    return 0;
  }
  // No null test is needed: without a bound array, attrrangecheck has already insisted on a
  // getter.
  rc = b->getter(model, 0, start, length, list, values);
  if (rc != 0) retrievefailed(model, rc, name);
  return rc;
}

int attrsetarray(ZLVmodel *model, const char *name, int type, int start, int length,
                 const int *list, const void *values) {
  int rc = modelcheck(model, 0);
  if (rc != 0) return rc;
  // Placed before the empty-length test, so a write to a busy model is refused even if it would
  // change nothing.
  if (isbusy(model)) {
    setfailed(model, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, name);
    return ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
  }
  if (length == 0) return 0;
  if (values == nullptr) {
    setmodelerror(model, ZLV_ERROR_NULL_ARGUMENT, 1, "NULL 'value' argument supplied");
    return ZLV_ERROR_NULL_ARGUMENT;
  }
  attrbinding *b = nullptr;
  rc = attrcheck(model, name, type, ATTR_ARRAYACCESS, 1, &b);
  if (rc != 0) return rc;
  // Runs before the values are looked at and, in the nonzero update modes, admits objects that are
  // still waiting to be applied.
  rc = attrrangecheck(model, b, 1, 1, start, length, list);
  if (rc != 0) return rc;
  if (b->type == ATTR_DBL) {
    // A negative length addresses every object of the kind.
    int count = length >= 0 ? length : attrkindcount(model, b->kind);
    const double *x = static_cast<const double *>(values);
    for (int k = 0; k < count; ++k) {
      // All values are tested before the setter runs, so a NaN at the end does not leave the first
      // part queued. The reported number is the position in values: with list {7, 9} and NaN in
      // second place it says element 1, not 9.
      if (std::isnan(x[k])) {
        setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "Element %d of a double array is Nan.",
                      k);
        setfailed(model, ZLV_ERROR_INVALID_ARGUMENT, name);
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
    }
  }
  // The setter test is still needed, because attrrangecheck also accepts a bound array as the
  // source of a write.
  rc = b->setter != nullptr ? b->setter(model, start, length, list, values)
                            : ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (rc != 0) setfailed(model, rc, name);
  return rc;
}

}  // namespace zelvon

using zelvon::ATTR_CHAR;
using zelvon::ATTR_DBL;
using zelvon::ATTR_INT;
using zelvon::ATTR_STR;

extern "C" {

// The scalar functions fix the type through their signature, so asking for a double attribute here
// fails in the type check; no conversion takes place.
ZLV_EXPORT int ZLVgetintattr(ZLVmodel *model, const char *attrname, int *valueP) {
  return zelvon::getscalarentry(model, attrname, ATTR_INT, valueP);
}

ZLV_EXPORT int ZLVgetdblattr(ZLVmodel *model, const char *attrname, double *valueP) {
  return zelvon::getscalarentry(model, attrname, ATTR_DBL, valueP);
}

// For a bound attribute *valueP becomes the stored pointer itself, so the caller should copy the
// text if it is to outlast changes to the model.
ZLV_EXPORT int ZLVgetstrattr(ZLVmodel *model, const char *attrname, char **valueP) {
  return zelvon::getscalarentry(model, attrname, ATTR_STR, valueP);
}

// The setter receives the address of this parameter, which ends with the call, so a setter must
// take the value over before it returns.
ZLV_EXPORT int ZLVsetintattr(ZLVmodel *model, const char *attrname, int value) {
  return zelvon::setscalarentry(model, attrname, ATTR_INT, &value);
}

ZLV_EXPORT int ZLVsetdblattr(ZLVmodel *model, const char *attrname, double value) {
  return zelvon::setscalarentry(model, attrname, ATTR_DBL, &value);
}

// Passes the address of the pointer, the same shape as one element of a string array, so scalar
// and array setters read strings alike.
ZLV_EXPORT int ZLVsetstrattr(ZLVmodel *model, const char *attrname, const char *value) {
  return zelvon::setscalarentry(model, attrname, ATTR_STR, &value);
}

// Ranges.
ZLV_EXPORT int ZLVgetintattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                  int *values) {
  // The null list selects range addressing: values[k] belongs to object first + k.
  return zelvon::getarrayentry(model, attrname, ATTR_INT, first, len, nullptr, values);
}

ZLV_EXPORT int ZLVgetcharattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                   char *values) {
  return zelvon::getarrayentry(model, attrname, ATTR_CHAR, first, len, nullptr, values);
}

ZLV_EXPORT int ZLVgetdblattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                  double *values) {
  return zelvon::getarrayentry(model, attrname, ATTR_DBL, first, len, nullptr, values);
}

ZLV_EXPORT int ZLVgetstrattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                  char **values) {
  // Fills values with len pointers, so the caller provides room for the pointers only and not for
  // the text.
  return zelvon::getarrayentry(model, attrname, ATTR_STR, first, len, nullptr, values);
}

ZLV_EXPORT int ZLVsetintattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                  const int *values) {
  return zelvon::setarrayentry(model, attrname, ATTR_INT, first, len, nullptr, values);
}

ZLV_EXPORT int ZLVsetcharattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                   const char *values) {
  return zelvon::setarrayentry(model, attrname, ATTR_CHAR, first, len, nullptr, values);
}

ZLV_EXPORT int ZLVsetdblattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                  const double *values) {
  // Stops at the first NaN with nothing queued; see attrsetarray.
  return zelvon::setarrayentry(model, attrname, ATTR_DBL, first, len, nullptr, values);
}

ZLV_EXPORT int ZLVsetstrattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                  char **values) {
  return zelvon::setarrayentry(model, attrname, ATTR_STR, first, len, nullptr, values);
}

// Single elements.
ZLV_EXPORT int ZLVgetintattrelement(ZLVmodel *model, const char *attrname, int element,
                                    int *valueP) {
  // An element is a range of length 1, so it shares the range check: -1 and the object count
  // itself are both out of range.
  return zelvon::getarrayentry(model, attrname, ATTR_INT, element, 1, nullptr, valueP);
}

ZLV_EXPORT int ZLVgetcharattrelement(ZLVmodel *model, const char *attrname, int element,
                                     char *valueP) {
  return zelvon::getarrayentry(model, attrname, ATTR_CHAR, element, 1, nullptr, valueP);
}

ZLV_EXPORT int ZLVgetdblattrelement(ZLVmodel *model, const char *attrname, int element,
                                    double *valueP) {
  return zelvon::getarrayentry(model, attrname, ATTR_DBL, element, 1, nullptr, valueP);
}

ZLV_EXPORT int ZLVgetstrattrelement(ZLVmodel *model, const char *attrname, int element,
                                    char **valueP) {
  return zelvon::getarrayentry(model, attrname, ATTR_STR, element, 1, nullptr, valueP);
}

ZLV_EXPORT int ZLVsetintattrelement(ZLVmodel *model, const char *attrname, int element, int value) {
  // The address of the parameter serves as an array of one value. Each call repeats the name
  // lookup and all checks, so the range and list forms cost less for many elements.
  return zelvon::setarrayentry(model, attrname, ATTR_INT, element, 1, nullptr, &value);
}

ZLV_EXPORT int ZLVsetcharattrelement(ZLVmodel *model, const char *attrname, int element,
                                     char value) {
  return zelvon::setarrayentry(model, attrname, ATTR_CHAR, element, 1, nullptr, &value);
}

ZLV_EXPORT int ZLVsetdblattrelement(ZLVmodel *model, const char *attrname, int element,
                                    double value) {
  return zelvon::setarrayentry(model, attrname, ATTR_DBL, element, 1, nullptr, &value);
}

ZLV_EXPORT int ZLVsetstrattrelement(ZLVmodel *model, const char *attrname, int element,
                                    const char *value) {
  return zelvon::setarrayentry(model, attrname, ATTR_STR, element, 1, nullptr, &value);
}

// Index lists: element k addresses the object ind[k].
ZLV_EXPORT int ZLVgetintattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                 int *values) {
  // The start of 0 is unused when ind is given. A null ind makes this a range read of the first
  // len objects.
  return zelvon::getarrayentry(model, attrname, ATTR_INT, 0, len, ind, values);
}

ZLV_EXPORT int ZLVgetcharattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                  char *values) {
  return zelvon::getarrayentry(model, attrname, ATTR_CHAR, 0, len, ind, values);
}

ZLV_EXPORT int ZLVgetdblattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                 double *values) {
  return zelvon::getarrayentry(model, attrname, ATTR_DBL, 0, len, ind, values);
}

ZLV_EXPORT int ZLVgetstrattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                 char **values) {
  return zelvon::getarrayentry(model, attrname, ATTR_STR, 0, len, ind, values);
}

ZLV_EXPORT int ZLVsetintattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                 const int *values) {
  // The indices may be in any order; values[k] goes with ind[k], and the list is passed on to the
  // setter as it stands.
  return zelvon::setarrayentry(model, attrname, ATTR_INT, 0, len, ind, values);
}

ZLV_EXPORT int ZLVsetcharattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                  const char *values) {
  return zelvon::setarrayentry(model, attrname, ATTR_CHAR, 0, len, ind, values);
}

ZLV_EXPORT int ZLVsetdblattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                 const double *values) {
  return zelvon::setarrayentry(model, attrname, ATTR_DBL, 0, len, ind, values);
}

ZLV_EXPORT int ZLVsetstrattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                 char **values) {
  // As in the range form, each element of values is a pointer to one string.
  return zelvon::setarrayentry(model, attrname, ATTR_STR, 0, len, ind, values);
}

// Attribute queries.
ZLV_EXPORT int ZLVgetattrinfo(ZLVmodel *model, const char *attrname, int *datatypeP, int *attrtypeP,
                              int *settableP) {
  int rc = zelvon::modelcheck(model, 0);
  if (rc != 0) return rc;
  zelvon::errorclear(model->env);
  // The outputs are optional and are reset before the lookup, so an unknown name leaves -1 in
  // each. If the model check fails, they are not touched.
  if (datatypeP != nullptr) *datatypeP = -1;
  if (attrtypeP != nullptr) *attrtypeP = -1;
  if (settableP != nullptr) *settableP = -1;
  // A busy model's table may be rebuilt under the reader: the static row answers then.
  const zelvon::attrentry *row = nullptr;
  if (zelvon::isbusy(model)) {
    int32_t index = zelvon::staticrow(model, attrname);
    if (index >= 0) row = &zelvon::attrinit[index];
  } else if (const zelvon::attrbinding *b =
                 zelvon::attrentryat(model, zelvon::attrlookup(model, attrname));
             b != nullptr) {
    // The binding supplies only its row number. Type, kind and settable flag come from the static
    // table on both paths, so the answer does not depend on whether a solve is running.
    row = &zelvon::attrinit[b->index];
  }
  if (row == nullptr) {
    zelvon::setmodelerror(model, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1, "Unknown attribute '%s'",
                          zelvon::shown(attrname));
    return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  }
  if (datatypeP != nullptr) *datatypeP = row->type;
  if (attrtypeP != nullptr) *attrtypeP = row->kind;
  if (settableP != nullptr) *settableP = row->settable;
  return 0;
}

ZLV_EXPORT int ZLVisattravailable(ZLVmodel *model, const char *attrname) {
  // The result is a yes or no, not an error code, so a bad model also reads as 0.
  if (ZLVcheckmodel(model) != 0) return 0;
  if (zelvon::isremote(model)) return zelvon::rmtisattravailable(model, attrname);
  if (zelvon::modelcheck(model, 0) != 0) return 0;
  if (zelvon::isbusy(model)) {
    // An answer of -1 means a scalar during a synchronous solve, which goes on to the ordinary
    // test below.
    int answer = zelvon::busyavailable(model, attrname);
    if (answer >= 0) return answer;
  }
  zelvon::attrbinding *b = zelvon::attrentryat(model, zelvon::attrlookup(model, attrname));
  if (b == nullptr) {
    zelvon::setmodelerror(model, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1, "Unknown attribute '%s'",
                          zelvon::shown(attrname));
    return 0;
  }
  // Scratch room for one value of any type.
  union {
    char c;
    int32_t i;
    double d;
    char *s;
  } scratch{};
  if (b->kind != zelvon::OBJ_MODEL) {
    if (zelvon::boundarray(b) != nullptr || b->getter == nullptr) return 1;
    // With no variables there is no element 0 to try, so the attribute counts as available without
    // calling the getter. The same is done for linear constraints below.
    if (b->kind == zelvon::OBJ_VAR && zelvon::attrkindcount(model, zelvon::OBJ_VAR) <= 0) {
      return 1;
    }
    if (b->kind == zelvon::OBJ_CONSTR && zelvon::attrkindcount(model, zelvon::OBJ_CONSTR) <= 0) {
      return 1;
    }
    // Tries the first object only: start 0, length 1, one value into scratch. Success there stands
    // for the whole array.
    return b->getter(model, 0, 0, 1, nullptr, &scratch) == 0 ? 1 : 0;
  }
  if (b->storage != nullptr) return 1;
  if (b->compute != nullptr) {
    // Follows the order of getlocalscalar, storage, compute, getter, and has the same side effect:
    // storage bound here stays bound for later reads.
    if (b->compute(model, 0, -1, nullptr, &scratch) != 0) return 0;
    if (b->storage != nullptr) return 1;
  }
  if (b->getter == nullptr) return 0;
  return b->getter(model, 0, 0, -1, nullptr, &scratch) == 0 ? 1 : 0;
}

ZLV_EXPORT int ZLVgetnumattributes(ZLVmodel *model) {
  // The result is a count, so failure is shown as -1 and not as an error code.
  if (zelvon::modelcheck(model, 1) != 0) return -1;
  // This is the number of named rows that attrnameindex stored, without the closing End row. It is
  // also the upper limit for the index in ZLVgetattrname.
  return model->env->numattrindex;
}

ZLV_EXPORT int ZLVgetattrname(ZLVmodel *model, int index, char **attrnameP) {
  int rc = 0;
  // Clearing needs a valid model, so it is guarded here, while the check that decides the return
  // code follows later.
  if (zelvon::modelcheck(model, 0) == 0) zelvon::errorclear(model->env);
  if (attrnameP == nullptr) {
    rc = ZLV_ERROR_NULL_ARGUMENT;
  } else {
    *attrnameP = nullptr;
    rc = zelvon::modelcheck(model, 1);
    if (rc == 0) {
      // Valid indices run from 0 to numattrindex - 1. The End row sits at numattrindex and is
      // refused.
      if (index < 0 || index >= model->env->numattrindex) {
        rc = ZLV_ERROR_INVALID_ARGUMENT;
      } else {
        // While the model is busy, its own table is not touched and the name comes from the static
        // row with the same index. The cast removes const only to fit the signature; the text
        // belongs to the table and must not be changed or freed.
        const zelvon::attrbinding *b =
            zelvon::isbusy(model) ? nullptr : zelvon::attrentryat(model, index);
        *attrnameP = const_cast<char *>(b != nullptr ? b->name : zelvon::attrinit[index].name);
      }
    }
  }
  // Reached on success and failure alike, since the paths above only set rc and record no message
  // of their own.
  zelvon::modelerrdefault(model, rc);
  return rc;
}

}  // extern "C"
