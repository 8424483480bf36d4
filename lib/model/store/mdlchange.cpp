// Queued changes of existing model data and the stored per-item attribute values.
#include "model/store/mdlchange.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "env/params/params.h"
#include "features/record/record.h"
#include "model/store/mdladd.h"
#include "model/store/mdlchecks.h"
#include "model/update/mdlupdate.h"
#include "model/update/pending.h"
#include "runtime/arena.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

inline constexpr double BIGBOUND = 1e20;  // bounds at or beyond it are infinite
// Chunk sizes handed to arenacreate for the tag and name storage. The name storage starts larger
// when the first piece of names put into it needs more than one chunk.
inline constexpr uint64_t TAGSTORE_CHUNK = 16384;
inline constexpr uint64_t NAMESTORE_CHUNK = 16384;

// The kind picks the model count that a negative length stands for, and in pendlinear also the
// side, variable or constraint, whose change flags are used.
enum itemkind { ITEM_VAR, ITEM_CONSTR, ITEM_QCONSTR, ITEM_SOS };

// The items a call addresses: count items, the k-th being at(k).
struct itemrange {
  // start matters only while list is NULL. With start 5 and no list, at(2) is 7; with the list {9,
  // 4, 6}, at(2) is 6 and start is ignored.
  int start;
  int count;
  const int *list;
  int at(int k) const { return list != nullptr ? list[k] : start + k; }
};

// Counts come from the model's current data, not from the queue, so items that are still waiting
// to be added are not included. A model without data counts as empty.
int32_t kindcount(const ZLVmodel *model, itemkind kind) {
  const mdldata *data = model->data;
  if (data == nullptr) return 0;
  switch (kind) {
    case ITEM_VAR:
      return data->numvars;
    case ITEM_CONSTR:
      return data->numconstrs;
    case ITEM_QCONSTR:
      return data->numqconstrs;
    case ITEM_SOS:
      return data->numsos;
  }
  return 0;
}

// A negative length addresses every item of the kind, from 0.
itemrange itemsof(const ZLVmodel *model, itemkind kind, int start, int len, const int *ind) {
  // The index list is dropped here too, so the values of such a call are read in item order:
  // values[k] belongs to item k.
  if (len < 0) return {0, kindcount(model, kind), nullptr};
  return {start, len, ind};
}

// Limits a value to [-ZLV_INFINITY, ZLV_INFINITY]; a value already inside the range comes back
// unchanged. Used as the converter for objective coefficients and right-hand sides.
double clamp100(double v) {
  if (v > ZLV_INFINITY) return ZLV_INFINITY;
  if (v < -ZLV_INFINITY) return -ZLV_INFINITY;
  return v;
}

// Works on the ASCII letters alone and does not depend on the locale: 'b' becomes 'B', and other
// characters pass through.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The identity converter, for attributes whose values storevalues should queue exactly as given.
template <typename T>
T same(T v) {
  return v;
}

// Drops the whole queue after a failed change and returns the code.
int pendfail(ZLVmodel *model, int code) {
  mdldiscardqueue(model, code);
  return code;
}

// ---- Change bits and value arrays of the record --------------------------------------------

// Where the change bits and one value array of an item kind live once prepared.
template <typename T>
struct target {
  int32_t *flags;
  T *values;
};

// Creates a zeroed array of n elements when absent (an existing one keeps its values).
template <typename T>
int ensurearray(ZLVenv *env, T **arrayP, int32_t n) {
  // A count of zero or less succeeds and leaves the pointer NULL, so success does not promise an
  // array. That works because a kind without items gives the later loops nothing to store. An
  // existing array is not resized here, so its first creation must already use the final size.
  if (*arrayP != nullptr || n <= 0) return 0;
  *arrayP = static_cast<T *>(envcalloc(env, static_cast<size_t>(n), sizeof(T)));
  return *arrayP != nullptr ? 0 : ZLV_ERROR_OUT_OF_MEMORY;
}

// Activates the record, the variable (or constraint) change flags and the value array of the
// change. On failure the queue is discarded.
template <typename T>
int preparelinear(ZLVmodel *model, bool pervar, T *mdlpending::*array, target<T> *out) {
  int rc = mdlpendget(model);
  if (rc != 0) return pendfail(model, rc);
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  rc = pervar ? mdlpendusevarflags(env, pend) : mdlpenduseconstrflags(env, pend);
  if (rc != 0) return pendfail(model, rc);
  // Sized by the queue's capacity rather than by its present number of items, on the same side as
  // the flags chosen above.
  rc = ensurearray(env, &(pend->*array), pervar ? pend->varcap : pend->constrcap);
  if (rc != 0) return pendfail(model, rc);
  out->flags = pervar ? pend->varflags : pend->constrflags;
  out->values = pend->*array;
  return 0;
}

// The change block of the existing quadratic constraints with its change array (sized by the
// model's count), and one value array of it.
template <typename T>
int prepareqc(ZLVmodel *model, T *mdlpendqc::*array, target<T> *out) {
  int rc = mdlpendget(model);
  if (rc != 0) return pendfail(model, rc);
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  if (pend->qcs == nullptr) {
    // Created with zero sizes because changes to existing constraints need none of the block's
    // other room.
    pend->qcs = mdlpendqcnew(env, 0, 0, 0);
    if (pend->qcs == nullptr) return pendfail(model, ZLV_ERROR_OUT_OF_MEMORY);
  }
  mdlpendqc *qc = pend->qcs;
  if (qc->chg == nullptr) {
    const int32_t count = kindcount(model, ITEM_QCONSTR);
    if (ensurearray(env, &qc->chg, count) != 0) return pendfail(model, ZLV_ERROR_OUT_OF_MEMORY);
    // The count is fixed together with the change array. Value arrays created by later calls take
    // their size from nexist, so they match the change array even though they are allocated at
    // another time.
    qc->nexist = count;
  }
  if (ensurearray(env, &(qc->*array), qc->nexist) != 0) {
    return pendfail(model, ZLV_ERROR_OUT_OF_MEMORY);
  }
  out->flags = qc->chg;
  out->values = qc->*array;
  return 0;
}

// The change block of the existing SOS constraints with its change and IISSOSForce arrays.
int preparesos(ZLVmodel *model, target<int32_t> *out) {
  int rc = mdlpendget(model);
  if (rc != 0) return pendfail(model, rc);
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  if (pend->sos == nullptr) {
    pend->sos = mdlpendsosnew(env, 0, 0);
    if (pend->sos == nullptr) return pendfail(model, ZLV_ERROR_OUT_OF_MEMORY);
  }
  mdlpendsos *sos = pend->sos;
  const int32_t count = kindcount(model, ITEM_SOS);
  if (ensurearray(env, &sos->chg, count) != 0 || ensurearray(env, &sos->iisforce, count) != 0) {
    return pendfail(model, ZLV_ERROR_OUT_OF_MEMORY);
  }
  out->flags = sos->chg;
  out->values = sos->iisforce;
  return 0;
}

// Sets the change bit of every addressed item and stores its converted value.
template <typename T, typename Convert>
void storevalues(const target<T> &t, int32_t bit, const itemrange &items, const T *values,
                 Convert convert) {
  for (int k = 0; k < items.count; ++k) {
    const int j = items.at(k);
    // Or-ing keeps the bits of other attributes that were queued for the same item earlier.
    t.flags[j] |= bit;
    t.values[j] = convert(values[k]);
  }
}

// The whole path of a plain attribute change: prepare the queue arrays, resolve the addressed
// items, then convert and store. Any kind other than ITEM_VAR is taken as a linear constraint, so
// quadratic and SOS constraints must go through their own prepare functions.
template <typename T, typename Convert>
int pendlinear(ZLVmodel *model, itemkind kind, int32_t bit, T *mdlpending::*array, int start,
               int len, const int *ind, const T *values, Convert convert) {
  target<T> t{};
  int rc = preparelinear(model, kind == ITEM_VAR, array, &t);
  if (rc != 0) return rc;
  storevalues(t, bit, itemsof(model, kind, start, len, ind), values, convert);
  return 0;
}

// Sense changes set the bit of an item before checking its character, so a bad character
// leaves the bit behind; the discard then drops everything.
int storesenses(ZLVmodel *model, const target<char> &t, int32_t bit, const itemrange &items,
                const char *values) {
  for (int k = 0; k < items.count; ++k) {
    const int i = items.at(k);
    char s = 0;
    // mdlnormsense writes the normalized character to s, and that form is queued instead of the
    // character the caller passed.
    if (!mdlnormsense(values[k], &s)) {
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid constraint sense: '%c'",
                    values[k]);
      return pendfail(model, ZLV_ERROR_INVALID_ARGUMENT);
    }
    t.flags[i] |= bit;
    t.values[i] = s;
  }
  return 0;
}

// ---- Names and tags --------------------------------------------------------------------------

bool given(const char *s) { return s != nullptr && s[0] != '\0'; }

// Copies the names of the call (names may be NULL: every item takes its default) in one piece
// into the model's name storage and points each item's entry at its name; a missing name
// becomes prefix followed by the item's index.
int copynames(ZLVmodel *model, const itemrange &items, const char *const *names, const char *prefix,
              char **dest) {
  // A contiguous range is passed on whole, with dest shifted so that its first entry belongs to
  // item start. The code below handles index lists, where the entries are scattered.
  if (items.list == nullptr) {
    return mdlcopynames(model, items.count, names, prefix, items.start, &dest[items.start]);
  }
  auto nameat = [&](int k) { return names != nullptr ? names[k] : nullptr; };
  // First pass: add up the bytes of all names with their terminators, so that one allocation holds
  // them. For the names {"x", NULL} at items 4 and 12 with prefix "C" this is 2 for "x" plus 4 for
  // "C12", 6 bytes in total.
  uint64_t total = 0;
  for (int k = 0; k < items.count; ++k) {
    if (given(nameat(k))) {
      total += std::strlen(nameat(k)) + 1;
    } else {
      // With a NULL buffer and size 0, snprintf writes nothing and returns the length the text
      // would have, without its terminator.
      total += static_cast<uint64_t>(std::snprintf(nullptr, 0, "%s%d", prefix, items.at(k))) + 1;
    }
  }
  ZLVenv *env = model->env;
  mdldata *data = model->data;
  if (data->namestore == nullptr) {
    // The first chunk is enlarged to total when the names of this call would not fit into the
    // usual size.
    data->namestore = arenacreate(env, total > NAMESTORE_CHUNK ? total : NAMESTORE_CHUNK);
    if (data->namestore == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  auto *piece = static_cast<char *>(arenaalloc(env, data->namestore, total));
  if (piece == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Second pass: it must make the same choice between given and default name as the first, or the
  // piece would be too small. The entries point into the arena, so single names must not be freed.
  for (int k = 0; k < items.count; ++k) {
    size_t len;
    if (given(nameat(k))) {
      len = std::strlen(nameat(k));
      std::memcpy(piece, nameat(k), len + 1);
    } else {
      len = static_cast<size_t>(std::snprintf(piece, total, "%s%d", prefix, items.at(k)));
    }
    dest[items.at(k)] = piece;
    piece += len + 1;
    // total now holds the bytes left in the piece, which is the limit snprintf needs for the next
    // default name.
    total -= len + 1;
  }
  return 0;
}

// Common body of the three name back ends once the entries are prepared: every name is checked
// before any is stored.
int pendnames(ZLVmodel *model, const target<char *> &t, int32_t bit, const itemrange &items,
              const char *const *names, const char *prefix) {
  for (int k = 0; names != nullptr && k < items.count; ++k) {
    if (given(names[k])) {
      if (int rc = mdlchknamelen(model, names[k]); rc != 0) return pendfail(model, rc);
    }
  }
  int rc = copynames(model, items, names, prefix, t.values);
  if (rc != 0) return pendfail(model, rc);
  for (int k = 0; k < items.count; ++k) t.flags[items.at(k)] |= bit;
  return 0;
}

// The tag storage of the model data, created on first use.
int tagstorage(ZLVmodel *model) {
  mdldata *data = model->data;
  if (data->tagstore != nullptr) return 0;
  data->tagstore = arenacreate(model->env, TAGSTORE_CHUNK);
  return data->tagstore != nullptr ? 0 : ZLV_ERROR_OUT_OF_MEMORY;
}

// Checks every tag, then copies the non-empty ones in one piece into the tag storage; an item
// with a NULL or empty tag gets NULL (the tag is removed at the update).
int pendtags(ZLVmodel *model, const target<char *> &t, int32_t bit, const itemrange &items,
             const char *const *tags) {
  uint64_t total = 0;
  for (int k = 0; k < items.count; ++k) {
    const char *tag = tags != nullptr ? tags[k] : nullptr;
    if (!mdlchktag(tag)) return pendfail(model, ZLV_ERROR_INVALID_ARGUMENT);
    if (given(tag)) total += std::strlen(tag) + 1;
  }
  char *piece = nullptr;
  // When there is nothing but NULL or empty tags, no memory is taken and piece stays NULL; the
  // second loop then does not reach the copy.
  if (total > 0) {
    piece = static_cast<char *>(arenaalloc(model->env, model->data->tagstore, total));
    if (piece == nullptr) return pendfail(model, ZLV_ERROR_OUT_OF_MEMORY);
  }
  for (int k = 0; k < items.count; ++k) {
    const int j = items.at(k);
    const char *tag = tags != nullptr ? tags[k] : nullptr;
    // The bit is set for a removal as well. With the NULL value it tells a removed tag from one
    // that was not changed.
    t.flags[j] |= bit;
    if (!given(tag)) {
      t.values[j] = nullptr;
      continue;
    }
    const size_t len = std::strlen(tag);
    std::memcpy(piece, tag, len + 1);
    t.values[j] = piece;
    piece += len + 1;
  }
  return 0;
}

// Shared by variables, linear and quadratic constraints. The caller supplies the prepare step as a
// callable because the arrays live in different blocks. A length of zero returns before the queue
// or the tag storage is created.
template <typename Prepare>
int tagsbody(ZLVmodel *model, itemkind kind, int32_t bit, int start, int len, const int *ind,
             const char *const *tags, Prepare prepare) {
  if (len == 0) return 0;
  if (tagstorage(model) != 0) return pendfail(model, ZLV_ERROR_OUT_OF_MEMORY);
  target<char *> t{};
  int rc = prepare(&t);
  // No pendfail here: the prepare functions have already discarded the queue.
  if (rc != 0) return rc;
  return pendtags(model, t, bit, itemsof(model, kind, start, len, ind), tags);
}

// ---- Stored per-item values ------------------------------------------------------------------

template <typename T>
void copystored(const ZLVmodel *model, itemkind kind, const T *stored, T dflt, int start, int len,
                const int *ind, T *out) {
  const itemrange items = itemsof(model, kind, start, len, ind);
  for (int k = 0; k < items.count; ++k) out[k] = stored != nullptr ? stored[items.at(k)] : dflt;
}

// Per-variable integer attributes by change bit: the queue array, the model's stored array and
// the default.
struct varintattr {
  int32_t *mdlpending::*pending;
  int32_t *ZLVmodel::*stored;
  int32_t dflt;
};

// A new integer attribute per variable needs one case here, and both setter and getter then accept
// its bit. A bit not listed returns false and leaves out untouched. Exactly one bit may be passed;
// a combination of several matches no case.
bool varintbybit(int32_t bit, varintattr *out) {
  switch (bit) {
    case VCHG_BRANCHPRIORITY:
      *out = {&mdlpending::branchpriority, &ZLVmodel::branchpriority, 0};
      return true;
    case VCHG_PARTITION:
      *out = {&mdlpending::partition, &ZLVmodel::partition, -1};
      return true;
    case VCHG_HINTPRI:
      *out = {&mdlpending::varhintpri, &ZLVmodel::varhintpri, 0};
      return true;
    case VCHG_POOLIGNORE:
      *out = {&mdlpending::poolignore, &ZLVmodel::poolignore, 0};
      return true;
    case VCHG_IISLBFORCE:
      *out = {&mdlpending::iislbforce, &ZLVmodel::iislbforce, -1};
      return true;
    case VCHG_IISUBFORCE:
      *out = {&mdlpending::iisubforce, &ZLVmodel::iisubforce, -1};
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- Variables -------------------------------------------------------------------------------

int mdlpendobj(ZLVmodel *model, int start, int len, const int *ind, const double *values) {
  target<double> t{};
  int rc = preparelinear(model, true, &mdlpending::obj, &t);
  if (rc != 0) return rc;
  const itemrange items = itemsof(model, ITEM_VAR, start, len, ind);
  for (int k = 0; k < items.count; ++k) {
    // The test is strict, so exactly ZLV_INFINITY gives no warning. The warning names the first
    // coefficient that is too large, and the loop stops there to give one warning per call.
    if (std::fabs(values[k]) > ZLV_INFINITY) {
      const int32_t j = items.at(k);
      mdlwarnobjclamp(model->env, 1, values + k, &j);
      break;
    }
  }
  storevalues(t, VCHG_OBJ, items, values, clamp100);
  // A queued objective coefficient replaces a piecewise-linear objective staged before it.
  for (int k = 0; k < items.count; ++k) t.flags[items.at(k)] &= ~VCHG_PWLOBJ;
  return 0;
}

// The types are checked before the queue is prepared, using the resolved count so that a negative
// length covers all variables. Letters are stored in upper case: 'i' is queued as 'I'.
int mdlpendvtypes(ZLVmodel *model, int start, int len, const int *ind, const char *values) {
  const itemrange items = itemsof(model, ITEM_VAR, start, len, ind);
  int rc = mdlchkvtypes(model, items.count, values);
  if (rc != 0) return pendfail(model, rc);
  return pendlinear(model, ITEM_VAR, VCHG_VTYPE, &mdlpending::vtype, start, len, ind, values,
                    upper);
}

// Succeeds without queuing anything when the model keeps no names. Otherwise a missing name
// becomes "C" and the index, for example "C3" for variable 3.
int mdlpendvarnames(ZLVmodel *model, int start, int len, const int *ind, const char *const *names) {
  if (!mdlkeepsnames(model) || len == 0) return 0;
  target<char *> t{};
  int rc = preparelinear(model, true, &mdlpending::varname, &t);
  if (rc != 0) return rc;
  return pendnames(model, t, VCHG_NAME, itemsof(model, ITEM_VAR, start, len, ind), names, "C");
}

int mdlpendvtags(ZLVmodel *model, int start, int len, const int *ind, const char *const *tags) {
  return tagsbody(model, ITEM_VAR, VCHG_TAG, start, len, ind, tags, [&](target<char *> *t) {
    return preparelinear(model, true, &mdlpending::vtag, t);
  });
}

// The bit both selects the arrays through varintbybit and is the flag set on the items. An unknown
// bit discards the whole queue, not just this change.
int mdlpendvarintattr(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                      const int32_t *values) {
  varintattr attr{};
  if (!varintbybit(bit, &attr)) return pendfail(model, ZLV_ERROR_INVALID_ARGUMENT);
  return pendlinear(model, ITEM_VAR, bit, attr.pending, start, len, ind, values, same<int32_t>);
}

// Takes the bit to match the integer setter's form, but accepts VCHG_HINTVAL alone; another bit
// discards the queue.
int mdlpendvarhintval(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                      const double *values) {
  if (bit != VCHG_HINTVAL) return pendfail(model, ZLV_ERROR_INVALID_ARGUMENT);
  return pendlinear(model, ITEM_VAR, bit, &mdlpending::varhintval, start, len, ind, values,
                    same<double>);
}

// Bounds are kept apart from the flagged attributes: dense arrays lo and up by variable, plus
// lists of the variables touched. Failures are returned without pendfail, so the queue is not
// discarded here.
int mdlpendbounds(ZLVmodel *model, int n, const int32_t *ind, const double *values,
                  const char *kinds) {
  ZLVenv *env = model->env;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  int rc = mdlpendget(model);
  if (rc != 0) return rc;
  mdlpending *pend = model->pending;
  if (pend->bounds == nullptr) {
    pend->bounds = mdlpendbndnew(env, pend->varcap, n > 1024 ? n : 1024);
    if (pend->bounds == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlpendbnds *b = pend->bounds;
  // One capacity covers both lists, so the longer one decides whether there is room.
  const int32_t used = b->nlo > b->nup ? b->nlo : b->nup;
  // Checks for n more entries in either list, the worst case in which each item touches a new
  // variable. The lists therefore need no checks in the loop below.
  if (b->cap - used < n) {
    // Computed in double so that the 40 percent extra cannot overflow an int. With used 1000, n
    // 100 and capacity 1024, want is 1541. In a model of 1050 variables that is cut to 1050 and
    // then raised to 1100, the room this call may need.
    const double want = (static_cast<double>(used) + n) * 1.4 + 1;
    int32_t cap = want < pend->numvars ? static_cast<int32_t>(want) : pend->numvars;
    // Room for every item of the call, also when it repeats variables.
    if (cap < used + n) cap = used + n;
    rc = mdlpendbndgrow(env, b, pend->varcap, pend->varcap, cap);
    if (rc != 0) return rc;
  }
  // A variable enters the list while its slot still holds the unchanged mark. A further bound for
  // it then replaces the value without a second entry, so the last one in the call wins.
  auto setlower = [&](int j, double v) {
    if (b->lo[j] == PEND_LOUNCHANGED) b->lolist[b->nlo++] = j;
    b->lo[j] = v;
  };
  auto setupper = [&](int j, double v) {
    if (b->up[j] == PEND_UPUNCHANGED) b->uplist[b->nup++] = j;
    b->up[j] = v;
  };
  // kind may be a number or a character: 0 or '>' sets the lower bound, 1 or '<' the upper, and
  // any other value both. Infinite bounds are replaced by the parameter's value: -1e25 with '>' is
  // queued as -inf, while 5 is kept as it is.
  for (int i = 0; i < n; ++i) {
    const int j = ind[i];
    const double v = values[i];
    const char kind = kinds[i];
    if (kind == 0 || kind == '>') {
      setlower(j, v <= -BIGBOUND ? -inf : v);
    } else if (kind == 1 || kind == '<') {
      setupper(j, v >= BIGBOUND ? inf : v);
    } else {
      const double both = v <= -BIGBOUND ? -inf : (v >= BIGBOUND ? inf : v);
      setlower(j, both);
      setupper(j, both);
    }
  }
  return 0;
}

// ---- Linear constraints ----------------------------------------------------------------------

int mdlpendrhs(ZLVmodel *model, int start, int len, const int *ind, const double *values) {
  return pendlinear(model, ITEM_CONSTR, CCHG_RHS, &mdlpending::rhs, start, len, ind, values,
                    clamp100);
}

// Goes through storesenses instead of pendlinear because converting a sense can fail, while the
// converters of storevalues cannot report an error.
int mdlpendsense(ZLVmodel *model, int start, int len, const int *ind, const char *values) {
  target<char> t{};
  int rc = preparelinear(model, false, &mdlpending::sense, &t);
  if (rc != 0) return rc;
  return storesenses(model, t, CCHG_SENSE, itemsof(model, ITEM_CONSTR, start, len, ind), values);
}

// Default names use "R" and the row index, such as "R7". As for variables, nothing is queued when
// names are not kept.
int mdlpendconstrnames(ZLVmodel *model, int start, int len, const int *ind,
                       const char *const *names) {
  if (!mdlkeepsnames(model) || len == 0) return 0;
  target<char *> t{};
  int rc = preparelinear(model, false, &mdlpending::constrname, &t);
  if (rc != 0) return rc;
  return pendnames(model, t, CCHG_NAME, itemsof(model, ITEM_CONSTR, start, len, ind), names, "R");
}

int mdlpendctags(ZLVmodel *model, int start, int len, const int *ind, const char *const *tags) {
  return tagsbody(model, ITEM_CONSTR, CCHG_TAG, start, len, ind, tags, [&](target<char *> *t) {
    return preparelinear(model, false, &mdlpending::ctag, t);
  });
}

int mdlpendlazy(ZLVmodel *model, int start, int len, const int *ind, const int32_t *values) {
  return pendlinear(model, ITEM_CONSTR, CCHG_LAZY, &mdlpending::lazy, start, len, ind, values,
                    same<int32_t>);
}

// The bit is checked before the queue is prepared; a mismatch discards what was queued so far.
int mdlpendconstriisforce(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                          const int32_t *values) {
  if (bit != CCHG_IISFORCE) return pendfail(model, ZLV_ERROR_INVALID_ARGUMENT);
  return pendlinear(model, ITEM_CONSTR, bit, &mdlpending::iisconstrforce, start, len, ind, values,
                    same<int32_t>);
}

// ---- Quadratic and SOS constraints -----------------------------------------------------------

int mdlpendqcrhs(ZLVmodel *model, int start, int len, const int *ind, const double *values) {
  target<double> t{};
  int rc = prepareqc(model, &mdlpendqc::chgrhs, &t);
  if (rc != 0) return rc;
  storevalues(t, QCHG_RHS, itemsof(model, ITEM_QCONSTR, start, len, ind), values, same<double>);
  return 0;
}

// Uses the same sense check as linear constraints, but the flags are those of the quadratic block,
// hence QCHG_SENSE.
int mdlpendqcsense(ZLVmodel *model, int start, int len, const int *ind, const char *values) {
  target<char> t{};
  int rc = prepareqc(model, &mdlpendqc::chgsense, &t);
  if (rc != 0) return rc;
  return storesenses(model, t, QCHG_SENSE, itemsof(model, ITEM_QCONSTR, start, len, ind), values);
}

// Default names use "QC" and the index among the quadratic constraints, so "QC0" may stand beside
// a linear "R0".
int mdlpendqcnames(ZLVmodel *model, int start, int len, const int *ind, const char *const *names) {
  if (!mdlkeepsnames(model) || len == 0) return 0;
  target<char *> t{};
  int rc = prepareqc(model, &mdlpendqc::chgname, &t);
  if (rc != 0) return rc;
  return pendnames(model, t, QCHG_NAME, itemsof(model, ITEM_QCONSTR, start, len, ind), names, "QC");
}

int mdlpendqctags(ZLVmodel *model, int start, int len, const int *ind, const char *const *tags) {
  return tagsbody(model, ITEM_QCONSTR, QCHG_TAG, start, len, ind, tags,
                  [&](target<char *> *t) { return prepareqc(model, &mdlpendqc::chgtag, t); });
}

int mdlpendqciisforce(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                      const int32_t *values) {
  if (bit != QCHG_IISFORCE) return pendfail(model, ZLV_ERROR_INVALID_ARGUMENT);
  target<int32_t> t{};
  int rc = prepareqc(model, &mdlpendqc::chgiisforce, &t);
  if (rc != 0) return rc;
  storevalues(t, bit, itemsof(model, ITEM_QCONSTR, start, len, ind), values, same<int32_t>);
  return 0;
}

// SOS constraints share the bit QCHG_IISFORCE with quadratic ones. There is no clash, because
// preparesos returns the separate change array of the SOS block.
int mdlpendsosiisforce(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                       const int32_t *values) {
  if (bit != QCHG_IISFORCE) return pendfail(model, ZLV_ERROR_INVALID_ARGUMENT);
  target<int32_t> t{};
  int rc = preparesos(model, &t);
  if (rc != 0) return rc;
  storevalues(t, bit, itemsof(model, ITEM_SOS, start, len, ind), values, same<int32_t>);
  return 0;
}

// ---- Model attributes ------------------------------------------------------------------------

int mdlpendmodelname(ZLVmodel *model, const char *name) {
  if (name == nullptr) name = "";
  int rc = mdlchknamelen(model, name);
  if (rc != 0) return rc;
  const size_t len = std::strlen(name);
  rc = mdlpendget(model);
  if (rc != 0) return pendfail(model, rc);
  auto *copy = static_cast<char *>(envmalloc(model->env, len + 1));
  if (copy == nullptr) return pendfail(model, ZLV_ERROR_OUT_OF_MEMORY);
  std::memcpy(copy, name, len + 1);
  // Releases a name queued earlier, so repeated calls keep just the last one. The text is copied
  // before this, and the queue then owns the copy.
  envfree(model->env, model->pending->modelname);
  model->pending->modelname = copy;
  return 0;
}

// A rejected value returns before the queue is touched, so earlier changes survive a bad sense.
int mdlpendmodelsense(ZLVmodel *model, int value) {
  // Only the two senses are values; anything else would silently pick one of them.
  if (value != 1 && value != -1) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1,
                  "Invalid value %d for attribute 'ModelSense' (1 minimizes, -1 maximizes)", value);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  int rc = mdlpendget(model);
  if (rc != 0) return pendfail(model, rc);
  model->pending->modelsense = value <= 0 ? -1 : 1;
  return 0;
}

int mdlpendobjcon(ZLVmodel *model, double value) {
  // NaN and infinities are handed to mdlchknaninfval, whose code is returned; the queue is neither
  // created nor discarded for them.
  if (!std::isfinite(value)) return mdlchknaninfval(model->env, value);
  int rc = mdlpendget(model);
  if (rc != 0) return pendfail(model, rc);
  model->pending->objcon = value;
  return 0;
}

// ---- Stored values ---------------------------------------------------------------------------

int mdlgetvarintattr(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                     int32_t *out) {
  varintattr attr{};
  if (!varintbybit(bit, &attr)) return ZLV_ERROR_INVALID_ARGUMENT;
  copystored<int32_t>(model, ITEM_VAR, model->*attr.stored, attr.dflt, start, len, ind, out);
  return 0;
}

// Without stored hints, all addressed variables report ZLV_UNDEFINED.
int mdlgetvarhintval(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                     double *out) {
  if (bit != VCHG_HINTVAL) return ZLV_ERROR_INVALID_ARGUMENT;
  copystored<double>(model, ITEM_VAR, model->varhintval, ZLV_UNDEFINED, start, len, ind, out);
  return 0;
}

int mdlgetconstriisforce(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                         int32_t *out) {
  if (bit != CCHG_IISFORCE) return ZLV_ERROR_INVALID_ARGUMENT;
  copystored<int32_t>(model, ITEM_CONSTR, model->iisconstrforce, -1, start, len, ind, out);
  return 0;
}

// Expects the bit of the quadratic constraints, the same one mdlpendsosiisforce takes.
int mdlgetsosiisforce(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                      int32_t *out) {
  if (bit != QCHG_IISFORCE) return ZLV_ERROR_INVALID_ARGUMENT;
  copystored<int32_t>(model, ITEM_SOS, model->iissosforce, -1, start, len, ind, out);
  return 0;
}

int mdlgetqciisforce(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                     int32_t *out) {
  if (bit != QCHG_IISFORCE) return ZLV_ERROR_INVALID_ARGUMENT;
  copystored<int32_t>(model, ITEM_QCONSTR, model->iisqconstrforce, -1, start, len, ind, out);
  return 0;
}

// Returns 1 for a usable tag and 0 otherwise, the reverse of the error codes used elsewhere here.
// NULL passes, as does an empty string, since both remove a tag.
int mdlchktag(const char *tag) {
  if (tag == nullptr) return 1;
  size_t n = 0;
  for (const char *p = tag; *p != '\0'; ++p, ++n) {
    const auto c = static_cast<unsigned char>(*p);
    // Accepts the characters from space to '~'. n counts those already accepted, so a tag of
    // exactly MDL_MAXTAGLEN characters passes and one more fails; the scan stops there instead of
    // running through a long string.
    if (c < 32 || c > 126 || n >= MDL_MAXTAGLEN) return 0;
  }
  return 1;
}

}  // namespace zelvon

namespace zelvon {

// Grows the three parallel arrays together and does not shrink them; a smaller or equal capacity
// succeeds at once.
int mdlpendcoefresize(ZLVenv *env, mdlpendcoefs *blk, int64_t cap) {
  if (cap <= blk->cap) return 0;
  const auto oldn = static_cast<size_t>(blk->cap);
  const auto newn = static_cast<size_t>(cap);
  // Tested with the widest element, double, so the byte sizes of the two index arrays cannot
  // overflow either.
  if (newn > SIZE_MAX / sizeof(double)) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc =
      pendgrowarray(env, reinterpret_cast<void **>(&blk->var), oldn, newn, sizeof(int32_t), false);
  if (rc == 0) {
    rc = pendgrowarray(env, reinterpret_cast<void **>(&blk->constr), oldn, newn, sizeof(int32_t),
                       false);
  }
  if (rc == 0) {
    rc =
        pendgrowarray(env, reinterpret_cast<void **>(&blk->val), oldn, newn, sizeof(double), false);
  }
  // Arrays grown before a failure keep their larger size; the capacity stays the common one.
  if (rc == 0) blk->cap = cap;
  return rc;
}

namespace {

inline constexpr int64_t COEF_SLACK = 1000;  // room added to every coefficient block growth

// Room for n more changes in the coefficient block, created when absent.
int reservecoefs(ZLVenv *env, mdlpending *pend, int64_t n) {
  if (pend->coefs == nullptr) {
    pend->coefs = mdlpendcoefnew(env, n + COEF_SLACK);
    return pend->coefs != nullptr ? 0 : ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlpendcoefs *blk = pend->coefs;
  // Written as a subtraction so that the sum on the next line cannot overflow.
  if (blk->count > INT64_MAX - n) return ZLV_ERROR_OUT_OF_MEMORY;
  if (blk->count + n <= blk->cap) return 0;
  const double want = static_cast<double>(blk->count) * 1.1 + static_cast<double>(n) + COEF_SLACK;
  // The constant is the top of the int64 range; converting a double that large to int64_t would be
  // undefined, so it is capped first.
  const int64_t cap = want >= 9223372036854775807.0 ? INT64_MAX : static_cast<int64_t>(want);
  return mdlpendcoefresize(env, blk, cap);
}

// Appends the changes as triples in call order and does not merge repeated positions. Codes are
// returned without discarding the queue; ZLVXchgcoeffs decides about that.
int chgcoeffs(ZLVmodel *model, int64_t n, const int32_t *cind, const int32_t *vind,
              const double *val) {
  if (cind == nullptr || vind == nullptr || val == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  ZLVenv *env = model->env;
  int rc = mdlchknaninf64(env, n, val);
  if (rc != 0) return rc;
  rc = mdlpendget(model);
  if (rc != 0) return rc;
  mdlpending *pend = model->pending;
  for (int64_t k = 0; k < n; ++k) {
    // Checked against the queue's counts of variables and constraints. All indices are tested
    // before any entry is written, so a bad one at the end leaves no part of the call in the
    // block.
    if (cind[k] < 0 || cind[k] >= pend->numconstrs || vind[k] < 0 || vind[k] >= pend->numvars) {
      return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    }
  }
  rc = reservecoefs(env, pend, n);
  if (rc != 0) return rc;
  mdlpendcoefs *blk = pend->coefs;
  for (int64_t k = 0; k < n; ++k) {
    blk->constr[blk->count + k] = cind[k];
    blk->var[blk->count + k] = vind[k];
    blk->val[blk->count + k] = val[k];
  }
  // Raised after the entries are written, so count covers complete triples only.
  blk->count += n;
  return 0;
}

}  // namespace

}  // namespace zelvon

extern "C" ZLV_EXPORT int ZLVXchgcoeffs(ZLVmodel *model, size_t numchgs, const int *cind,
                                        const int *vind, const double *val) {
  using namespace zelvon;
  int rc = ZLVcheckmodel(model);
  if (rc == 0) rc = mdlcheckbusy(model);
  const auto n = static_cast<int64_t>(numchgs);
  // An empty call succeeds before the count and the arrays are looked at, so the arrays may be
  // NULL. The model must still be valid and not busy.
  if (rc == 0 && n == 0) {
    modelerrdefault(model, 0);
    return 0;
  }
  if (rc == 0) rc = mdlchkcount(model, n, "numchgs");
  if (rc == 0) rc = chgcoeffs(model, n, cind, vind, val);
  if (rc == 0) {
    modelerrdefault(model, 0);
    return 0;
  }
  // A model that fails this check cannot take an error message, so only the code is returned.
  if (modelcheck(model, 0) != 0) return rc;
  setmodelerror(model, rc, 0, "Problem changing coefficient");
  modelerrdefault(model, rc);
  // A busy model's queue belongs to the running optimization and is left alone.
  if (rc != ZLV_ERROR_OPTIMIZATION_IN_PROGRESS) mdldiscardqueue(model, rc);
  return rc;
}

extern "C" ZLV_EXPORT int ZLVchgcoeffs(ZLVmodel *model, int numchgs, const int *cind,
                                       const int *vind, const double *val) {
  // Returns before the model is checked, so a zero count succeeds whatever the model's state.
  if (numchgs == 0) return 0;
  // Widening through int64_t keeps the sign: with a 64-bit size_t, -1 arrives as the largest value
  // and turns back into -1 in ZLVXchgcoeffs, where mdlchkcount gets to see it.
  return ZLVXchgcoeffs(model, static_cast<size_t>(static_cast<int64_t>(numchgs)), cind, vind, val);
}

extern "C" ZLV_EXPORT int ZLVupdatemodel(ZLVmodel *model) {
  using namespace zelvon;
  int rc = ZLVcheckmodel(model);
  if (rc == 0) rc = mdlcheckbusy(model);
  if (rc != 0) {
    modelerrdefault(model, rc);
    return rc;
  }
  // Read once, so the steps before and after the update agree on whether the call is recorded.
  const bool recording = model->recording != 0;
  if (recording) {
    // The call is recorded before the update runs; if that fails, the update is not carried out
    // and the queue is not applied.
    rc = recmodelupdate(model);
    if (rc != 0) {
      modelerrdefault(model, rc);
      return rc;
    }
  }
  rc = mdlupdate(model);
  // The counts are recorded after the update because it may change them, and only if it succeeded.
  // A failure here is returned although the update has already been applied.
  if (rc == 0 && recording) rc = recmodelcounts(model);
  modelerrdefault(model, rc);
  return rc;
}
