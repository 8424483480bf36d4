// Nonlinear row records, row lists and their life cycle.
#include "nonlinear/expr/nlrow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/store/mdladd.h"
#include "model/update/pending.h"
#include "nonlinear/expr/nlfunc.h"
#include "presolve/core/prewmodel.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

bool knowntype(int32_t type) {
  return type == NLROW_NL || (type >= NLROW_FIRSTFUNC && type <= NLROW_LASTFUNC);
}

// The function types whose payload is the parameter a.
bool hasparam(int32_t type) {
  return type == NLF_EXPA || type == NLF_LOGA || type == NLF_POW || type == NLF_SIGNPOW;
}

// The last function type that is also a general-constraint kind (LOGISTIC).
constexpr int32_t GC_LASTFUNC = 18;

bool isfunc(int32_t type) { return type >= NLROW_FIRSTFUNC && type <= NLROW_LASTFUNC; }

char *dupname(ZLVenv *env, const char *name) {
  const size_t len = std::strlen(name);
  auto *copy = static_cast<char *>(envmalloc(env, len + 1));
  if (copy != nullptr) std::memcpy(copy, name, len + 1);
  return copy;
}

// Frees the union member that the row's type selects, so the type must still match the stored
// payload when this runs. Writing a = 0.0 afterwards clears the union for the types that hold a
// plain number as well.
void freepayload(ZLVenv *env, nlrow *row) {
  if (row->type == NLROW_NL) {
    nlexprfree(env, &row->u.expr);
  } else if (row->type == NLF_POLY) {
    nlpolyfree(env, &row->u.poly);
  }
  row->u.a = 0.0;
}

// Grows an array of row pointers to hold at least need entries: max(2 x capacity, need).
int growrows(ZLVenv *env, nlrow ***array, int32_t *capacity, int32_t need) {
  // The null test matters for a list created with capacity 0, whose array does not exist yet.
  // Capacity 8 with need 9 grows to 16, while capacity 0 with need 3 gives 3.
  if (need <= *capacity && *array != nullptr) return 0;
  const int64_t target = std::max<int64_t>(2 * static_cast<int64_t>(*capacity), need);
  if (target > INT32_MAX) return ZLV_ERROR_OUT_OF_MEMORY;
  // At least one pointer is requested, so a need of 0 on a missing array still yields a real
  // block. The caller's array and capacity are written after the null test, so a failed call
  // leaves both as they were.
  auto *grown = static_cast<nlrow **>(
      envrealloc(env, *array, static_cast<size_t>(std::max<int64_t>(target, 1)) * sizeof(nlrow *)));
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *array = grown;
  *capacity = static_cast<int32_t>(target);
  return 0;
}

// Applies fn to every column a row uses: the result column, then the argument column of a
// function row or every expression column of an NL row.
template <typename F>
void forcolumns(const nlrow *row, F fn) {
  // Column numbers are handed over as stored, including negative ones, so fn must filter those
  // itself. A column that occurs several times in an expression is visited once per occurrence, so
  // fn must also tolerate repeats.
  fn(row->resvar);
  if (row->type == NLROW_NL) {
    const nlexpr *e = row->u.expr;
    if (e == nullptr) return;
    for (int32_t k = 0; k < e->nnodes; ++k) {
      if (e->opcode[k] == NLOP_VARIABLE) fn(nlexprcol(e->data[k]));
    }
  } else {
    fn(row->argvar);
  }
}

// The mark is a single bit and not a count. Repeated columns therefore do no harm, but clearing
// the marks of one list also clears them for columns that rows outside the list use. Null flags
// make the call a no-op, and null rows are skipped.
void markrows(int32_t count, nlrow *const *rows, int32_t *flags, bool set) {
  if (flags == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (rows[i] == nullptr) continue;
    forcolumns(rows[i], [&](int32_t j) {
      if (j < 0) return;
      if (set) {
        flags[j] |= NLROW_COLMARK;
      } else {
        flags[j] &= ~NLROW_COLMARK;
      }
    });
  }
}

}  // namespace

// ---- Polynomial payloads ----

int nlpolynew(ZLVenv *env, nlpoly **slot, int32_t count, const double *coefs) {
  *slot = nullptr;
  // A polynomial needs at least one coefficient. The slot was nulled first and is filled at the
  // very end, so the caller never sees a half-built record.
  if (count <= 0 || coefs == nullptr) {
    seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "empty polynomial function");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  auto *poly = static_cast<nlpoly *>(envcalloc(env, 1, sizeof(nlpoly)));
  if (poly == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  poly->coefs = static_cast<double *>(envmalloc(env, static_cast<size_t>(count) * sizeof(double)));
  if (poly->coefs == nullptr) {
    envfree(env, poly);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::memcpy(poly->coefs, coefs, static_cast<size_t>(count) * sizeof(double));
  poly->count = count;
  // The counts -1 mean that the stat and infl arrays are absent, as opposed to present with no
  // entries. nlpolycopy depends on the difference: ninfl = -1 gives a curv length of 0, while
  // ninfl = 0 gives a curv length of 1.
  poly->nstat = -1;
  poly->ninfl = -1;
  *slot = poly;
  return 0;
}

// Deep copy: the result shares no array with the source. A null source is not an error and yields
// a null copy with result 0.
int nlpolycopy(ZLVenv *env, nlpoly **slot, const nlpoly *poly) {
  *slot = nullptr;
  if (poly == nullptr) return 0;
  nlpoly *copy = nullptr;
  int rc = nlpolynew(env, &copy, poly->count, poly->coefs);
  if (rc != 0) return rc;
  // Copies n entries into a new block. A missing source or a count of 0 or less counts as success
  // and leaves the target null, so absent arrays stay absent in the copy.
  auto dup = [&]<typename T>(int32_t n, const T *src, T **dst) {
    if (n <= 0 || src == nullptr) return true;
    *dst = static_cast<T *>(envmalloc(env, static_cast<size_t>(n) * sizeof(T)));
    if (*dst == nullptr) return false;
    std::memcpy(*dst, src, static_cast<size_t>(n) * sizeof(T));
    return true;
  };
  copy->nstat = poly->nstat;
  copy->ninfl = poly->ninfl;
  // The curv array has one entry more than infl, and bitan holds a fixed pair. The chain stops at
  // the first failed allocation; the fields not reached are still null from envcalloc, so
  // nlpolyfree can release the partial copy.
  if (!dup(poly->nstat, poly->stat, &copy->stat) ||
      !dup(poly->nstat, poly->statval, &copy->statval) ||
      !dup(poly->nstat, poly->statkind, &copy->statkind) ||
      !dup(poly->ninfl, poly->infl, &copy->infl) ||
      !dup(poly->ninfl + 1, poly->curv, &copy->curv) ||
      !dup(2, static_cast<const double *>(poly->bitan), &copy->bitan)) {
    nlpolyfree(env, &copy);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *slot = copy;
  return 0;
}

void nlpolyfree(ZLVenv *env, nlpoly **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  nlpoly *poly = *slot;
  envfree(env, poly->coefs);
  envfree(env, poly->stat);
  envfree(env, poly->statval);
  envfree(env, poly->statkind);
  envfree(env, poly->infl);
  envfree(env, poly->curv);
  envfree(env, poly->bitan);
  envfree(env, poly);
  *slot = nullptr;
}

// Lends the coefficient array without copying it: the pointer is valid as long as the polynomial
// lives. Either output may be null, and a null polynomial reads as 0 coefficients.
void nlpolyget(const nlpoly *poly, int32_t *count, const double **coefs) {
  if (count != nullptr) *count = poly != nullptr ? poly->count : 0;
  if (coefs != nullptr) *coefs = poly != nullptr ? poly->coefs : nullptr;
}

// ---- Construction and release ----

int nlrownewv(ZLVenv *env, nlrow **slot, const char *name, int32_t type, char sense,
              int32_t resvar, int32_t argvar, va_list ap) {
  *slot = nullptr;
  // The type is checked before any variable argument is read, because it decides what the list
  // holds: n, opcode, data, parent for NLROW_NL; n, coefs for NLF_POLY; one double for the
  // parameter types; nothing for the others.
  if (!knowntype(type)) {
    seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid nonlinear row type %d", type);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (name != nullptr && std::strlen(name) > static_cast<size_t>(NLROW_MAXNAME)) {
    seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1,
             "Name too long (maximum name length is %d characters)", NLROW_MAXNAME);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // Zeroed memory leaves the payload null, so nlrowfree can be called on the row at any later
  // point of the construction.
  auto *row = static_cast<nlrow *>(envcalloc(env, 1, sizeof(nlrow)));
  if (row == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  row->type = type;
  row->sense = sense;
  row->sense2 = '=';
  row->resvar = resvar;
  row->argvar = argvar;
  int rc = 0;
  if (name != nullptr) {
    // The row owns its name through ownname, while name is the pointer that readers use. The two
    // are separate so that nlrowhidenames can null name without losing the text.
    row->ownname = dupname(env, name);
    if (row->ownname == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
    row->name = row->ownname;
  }
  if (rc == 0 && type == NLROW_NL) {
    // The arguments must be fetched in exactly this order and with these types, since a variable
    // argument list carries no type information. Callers have to pass a 32-bit count and real
    // pointers.
    const int32_t n = va_arg(ap, int32_t);
    const int32_t *opcode = va_arg(ap, const int32_t *);
    const double *data = va_arg(ap, const double *);
    const int32_t *parent = va_arg(ap, const int32_t *);
    rc = nlexprnew(env, &row->u.expr, n, opcode, data, parent);
  } else if (rc == 0 && type == NLF_POLY) {
    const int32_t n = va_arg(ap, int32_t);
    const double *coefs = va_arg(ap, const double *);
    rc = nlpolynew(env, &row->u.poly, n, coefs);
  } else if (rc == 0 && hasparam(type)) {
    // Read as a double, so a caller must write 2.0 and not 2.
    row->u.a = va_arg(ap, double);
    // The negated comparison also refuses NaN, which a plain a < 1.0 would let through.
    if (type == NLF_SIGNPOW && !(row->u.a >= 1.0)) {
      seterror(env, ZLV_ERROR_NOT_SUPPORTED, 1,
               "In a nonlinear expression SIGNPOW exponent should be a constant >= 1");
      *slot = row;  // handed back: the caller frees it
      // Unlike the other failures, this one returns an error with the slot filled. Callers
      // therefore have to free the row on error too, as nlrowlistaddv and nlrowaddv do.
      return ZLV_ERROR_NOT_SUPPORTED;
    }
  }
  if (rc != 0) {
    nlrowfree(env, &row);
    return rc;
  }
  *slot = row;
  return 0;
}

// The caller's list is consumed by nlrownewv and closed here, so the same payload rules and the
// same filled slot on a refused SIGNPOW exponent apply.
int nlrownew(ZLVenv *env, nlrow **slot, const char *name, int32_t type, char sense,
             int32_t resvar, int32_t argvar, ...) {
  va_list ap;
  va_start(ap, argvar);
  const int rc = nlrownewv(env, slot, name, type, sense, resvar, argvar, ap);
  va_end(ap);
  return rc;
}

// Deep copy of the row, its name and its payload; the columns are taken over unchanged. On failure
// the partial copy is freed and the slot stays null.
int nlrowcopy(ZLVenv *env, nlrow **slot, const nlrow *row) {
  *slot = nullptr;
  if (row == nullptr || !knowntype(row->type)) return ZLV_ERROR_INVALID_ARGUMENT;
  auto *copy = static_cast<nlrow *>(envcalloc(env, 1, sizeof(nlrow)));
  if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  copy->type = row->type;
  copy->sense = row->sense;
  copy->sense2 = row->sense2;
  copy->resvar = row->resvar;
  copy->argvar = row->argvar;
  int rc = 0;
  // The visible name is copied, not ownname. A row copied while its name is hidden becomes a
  // nameless row, and nlrowrestorenames has nothing to bring back for it.
  if (row->name != nullptr) {
    copy->ownname = dupname(env, row->name);
    if (copy->ownname == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
    copy->name = copy->ownname;
  }
  if (rc == 0) {
    if (row->type == NLROW_NL) {
      if (row->u.expr != nullptr) rc = nlexprcopy(env, &copy->u.expr, row->u.expr);
    } else if (row->type == NLF_POLY) {
      rc = nlpolycopy(env, &copy->u.poly, row->u.poly);
    } else {
      copy->u.a = row->u.a;
    }
  }
  if (rc != 0) {
    nlrowfree(env, &copy);
    return rc;
  }
  *slot = copy;
  return 0;
}

// Accepts a null slot and an empty one, and nulls the slot afterwards, so a second call on the
// same slot does nothing. Error paths rely on this when no row was created.
void nlrowfree(ZLVenv *env, nlrow **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  nlrow *row = *slot;
  freepayload(env, row);
  envfree(env, row->ownname);
  envfree(env, row);
  *slot = nullptr;
}

// Frees the first *count rows and then the array that holds them. Without a count the array alone
// is released and its rows are not touched. Setting the count to 0 keeps it in step with the
// missing array.
void nlrowarrayfree(ZLVenv *env, int32_t *count, nlrow ***array) {
  if (array != nullptr && *array != nullptr) {
    const int32_t n = count != nullptr ? *count : 0;
    for (int32_t i = 0; i < n; ++i) nlrowfree(env, &(*array)[i]);
    envfree(env, *array);
    *array = nullptr;
  }
  if (count != nullptr) *count = 0;
}

void nlrowmodelfree(ZLVenv *env, mdldata *data) {
  if (data == nullptr) return;
  nlrowarrayfree(env, &data->numnlrows, &data->nlrows);
}

void nlrowprefree(ZLVenv *env, prewmodel *w) {
  if (w == nullptr) return;
  nlrowarrayfree(env, &w->nnlcons, &w->nlcons);
  // The capacity must drop together with the array, since growrows sizes the next block from it.
  w->nlconscap = 0;
}

// ---- Lists ----

int nlrowlistnew(ZLVenv *env, nlrowlist **slot, int32_t capacity) {
  *slot = nullptr;
  auto *list = static_cast<nlrowlist *>(envcalloc(env, 1, sizeof(nlrowlist)));
  if (list == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Capacity 0 leaves the array null; the first push then allocates it through growrows.
  if (capacity > 0) {
    list->rows =
        static_cast<nlrow **>(envcalloc(env, static_cast<size_t>(capacity), sizeof(nlrow *)));
    if (list->rows == nullptr) {
      envfree(env, list);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    list->capacity = capacity;
  }
  *slot = list;
  return 0;
}

// Frees the rows still counted in the list. The functions that move rows elsewhere set the count
// to 0 first, which is what keeps the moved rows alive here.
void nlrowlistfree(ZLVenv *env, nlrowlist **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  nlrowlist *list = *slot;
  nlrowarrayfree(env, &list->count, &list->rows);
  envfree(env, list);
  *slot = nullptr;
}

// On success the list owns the row. On failure the list is unchanged and the row still belongs to
// the caller, who has to free it.
int nlrowlistpush(ZLVenv *env, nlrowlist *list, nlrow *row) {
  if (list->count >= list->capacity || list->rows == nullptr) {
    const int rc = growrows(env, &list->rows, &list->capacity, list->count + 1);
    if (rc != 0) return rc;
  }
  list->rows[list->count++] = row;
  return 0;
}

// Adds a private copy, so the source row stays with its owner and keeps its columns. With a map,
// the copy's columns are translated from old to new index; negative result and argument columns
// mean no column and are kept, as they cannot index the map.
int nlrowlistaddcopy(ZLVenv *env, nlrowlist *list, const nlrow *row, const int32_t *map) {
  nlrow *copy = nullptr;
  int rc = nlrowcopy(env, &copy, row);
  if (rc != 0) return rc;
  if (map != nullptr) {
    if (copy->resvar >= 0) copy->resvar = map[copy->resvar];
    if (copy->type == NLROW_NL) {
      int invalid = 0;
      if (copy->u.expr != nullptr) nlexprremap(copy->u.expr, map, &invalid);
    } else if (copy->argvar >= 0) {
      copy->argvar = map[copy->argvar];
    }
  }
  rc = nlrowlistpush(env, list, copy);
  if (rc != 0) nlrowfree(env, &copy);
  return rc;
}

int nlrowlistaddv(ZLVenv *env, nlrowlist *list, const char *name, int32_t type, char sense,
                  int32_t resvar, int32_t argvar, ...) {
  va_list ap;
  va_start(ap, argvar);
  nlrow *row = nullptr;
  int rc = 0;
  // These types go straight to nlrownewv with the open list: NL and POLY rows carry arrays, and an
  // unknown type is refused there before an argument is read.
  if (type == NLROW_NL || type == NLF_POLY || !knowntype(type)) {
    rc = nlrownewv(env, &row, name, type, sense, resvar, argvar, ap);
  } else {
    // Every function row takes the parameter a here; nlrownew reads it only where it is used.
    const double a = va_arg(ap, double);
    rc = nlrownew(env, &row, name, type, sense, resvar, argvar, a);
  }
  va_end(ap);
  if (rc == 0) rc = nlrowlistpush(env, list, row);
  // Covers both a failed push and a refused SIGNPOW exponent, where nlrownew returns an error
  // together with a row.
  if (rc != 0) nlrowfree(env, &row);
  return rc;
}

// ---- Queueing on a model ----

int nlrowqueueadd(ZLVmodel *model, int32_t count, nlrow *const *rows, const int32_t *map) {
  // The rows are copied onto the model's pending list and stay the caller's property. They do not
  // show up in nlrowmodelrows, which reads the stored rows alone.
  if (count <= 0) return 0;
  ZLVenv *env = model->env;
  int rc = mdlpendget(model);
  if (rc != 0) return rc;
  mdlpending *pend = model->pending;
  if (pend->nlrows == nullptr && (rc = nlrowlistnew(env, &pend->nlrows, count)) != 0) return rc;
  nlrowlist *list = pend->nlrows;
  // The sum is formed in 64 bits so that it cannot wrap before the range test. Growing once for
  // the whole batch means that the pushes in the loop find room without another reallocation.
  const int64_t total = static_cast<int64_t>(list->count) + count;
  if (total > INT32_MAX) return ZLV_ERROR_OUT_OF_MEMORY;
  if (total > list->capacity &&
      (rc = growrows(env, &list->rows, &list->capacity, static_cast<int32_t>(total))) != 0) {
    return rc;
  }
  for (int32_t i = 0; i < count && rc == 0; ++i) rc = nlrowlistaddcopy(env, list, rows[i], map);
  return rc;
}

int nlrowaddv(ZLVmodel *model, const char *name, int32_t type, char sense, int32_t resvar,
              int32_t argvar, ...) {
  va_list ap;
  va_start(ap, argvar);
  nlrow *row = nullptr;
  int rc = nlrownewv(model->env, &row, name, type, sense, resvar, argvar, ap);
  va_end(ap);
  if (rc == 0) rc = nlrowqueueadd(model, 1, &row, nullptr);
  // The queue holds its own copy, so the temporary row is freed on success as well as on failure.
  nlrowfree(model->env, &row);
  return rc;
}

// ---- Presolve working model ----

int nlrowlistappend(ZLVenv *env, nlrowlist *list, prewmodel *w) {
  // Moves the row pointers into the working model instead of copying the rows. Growth comes first:
  // if it fails, no column is marked and the list still owns its rows.
  if (list == nullptr || list->count == 0) return 0;
  const int64_t need = static_cast<int64_t>(w->nnlcons) + list->count;
  if (need > INT32_MAX) return ZLV_ERROR_OUT_OF_MEMORY;
  if (need > w->nlconscap || w->nlcons == nullptr) {
    const int rc = growrows(env, &w->nlcons, &w->nlconscap, static_cast<int32_t>(need));
    if (rc != 0) return rc;
  }
  // The marks are set from the list while it still counts its rows, before the count is reset
  // below.
  markrows(list->count, list->rows, w->colflags, true);
  std::memcpy(w->nlcons + w->nnlcons, list->rows,
              static_cast<size_t>(list->count) * sizeof(nlrow *));
  w->nnlcons += list->count;
  // The working model owns the rows from here on; with the count at 0, freeing the list releases
  // just its array.
  list->count = 0;
  return 0;
}

int nlrowprecopy(ZLVenv *env, prewmodel *w, int32_t count, nlrow *const *rows) {
  if (count <= 0) return 0;
  nlrowlist *list = nullptr;
  // The copies are collected in a temporary list first, so the working model receives either all
  // the rows or none of them. The list is freed in both cases: after a failure it still holds the
  // copies, after a success it is empty.
  int rc = nlrowlistnew(env, &list, count);
  for (int32_t i = 0; i < count && rc == 0; ++i) {
    rc = nlrowlistaddcopy(env, list, rows[i], nullptr);
    if (rc == 0 && rows[i]->type == NLROW_NL) w->nlhastype6 = 1;
  }
  if (rc == 0) rc = nlrowlistappend(env, list, w);
  nlrowlistfree(env, &list);
  return rc;
}

// ---- Accessors and setters ----

int32_t nlrowtype(const nlrow *row) { return row->type; }
char nlrowsense(const nlrow *row) { return row->sense; }
char nlrowsense2(const nlrow *row) { return row->sense2; }
int32_t nlrowresvar(const nlrow *row) { return row->resvar; }
int32_t nlrowargvar(const nlrow *row) { return row->argvar; }
// The payload is a union, so its members may be read only under the matching type; for other rows
// the result is null. The pointer is lent, not copied.
nlexpr *nlrowexpr(const nlrow *row) { return row->type == NLROW_NL ? row->u.expr : nullptr; }
nlpoly *nlrowpoly(const nlrow *row) { return row->type == NLF_POLY ? row->u.poly : nullptr; }
int nlrowisnl(const nlrow *row) { return row->type == NLROW_NL ? 1 : 0; }

// The buffer needs room for NLROW_MAXNAME characters and the ending zero. Colons and blanks become
// underscores, so "a b:c" is returned as "a_b_c". A row without a visible name gives the empty
// string.
void nlrowname(const nlrow *row, char *buffer) {
  buffer[0] = '\0';
  if (row->name == nullptr) return;
  size_t k = 0;
  for (; row->name[k] != '\0' && k < static_cast<size_t>(NLROW_MAXNAME); ++k) {
    const char c = row->name[k];
    buffer[k] = c == ':' || c == ' ' ? '_' : c;
  }
  buffer[k] = '\0';
}

void nlrowget(const nlrow *row, int32_t *type, char *sense, int32_t *resvar, int32_t *argvar,
              double *a, int32_t *polycount, const double **polycoefs) {
  // The payload outputs get neutral values first, so a caller can read them for any row type: a
  // stays 0 without a parameter, and the coefficients stay empty for a row that is not a
  // polynomial.
  if (a != nullptr) *a = 0.0;
  if (polycount != nullptr) *polycount = 0;
  if (polycoefs != nullptr) *polycoefs = nullptr;
  if (type != nullptr) *type = row->type;
  if (sense != nullptr) *sense = row->sense;
  if (resvar != nullptr) *resvar = row->resvar;
  if (argvar != nullptr) *argvar = row->argvar;
  if (hasparam(row->type) && a != nullptr) *a = row->u.a;
  if (row->type == NLF_POLY) nlpolyget(row->u.poly, polycount, polycoefs);
}

void nlrowsetsense(nlrow *row, char sense) { row->sense = sense; }
void nlrowsetresvar(nlrow *row, int32_t resvar) { row->resvar = resvar; }
void nlrowsetargvar(nlrow *row, int32_t argvar) { row->argvar = argvar; }

void nlrowsettype(ZLVenv *env, nlrow *row, int32_t type, int32_t argvar, double a) {
  if (row->type == NLROW_NL) nlexprfree(env, &row->u.expr);
  // A polynomial that stays a polynomial keeps its payload. The release must happen before the
  // type is overwritten, because the old type tells which union member is in use.
  if (row->type == NLF_POLY && type != NLF_POLY) nlpolyfree(env, &row->u.poly);
  if (row->type != NLF_POLY && type != NLF_POLY) row->u.a = 0.0;
  row->type = type;
  row->argvar = argvar;
  // The argument a is ignored for types without a parameter.
  if (hasparam(type)) row->u.a = a;
}

// ---- Function rows ----

double nlrowfuncval(const nlrow *row, int order, double x) {
  // Rows of type NLROW_NL have no single argument to evaluate and give 0.0.
  if (!isfunc(row->type)) return 0.0;
  int32_t n = 0;
  const double *coef = nullptr;
  if (row->type == NLF_POLY) nlpolyget(row->u.poly, &n, &coef);
  const double a = hasparam(row->type) ? row->u.a : 0.0;
  if (order == 0) return nlfuncval(row->type, n, coef, x, a);
  // Order 0 is the value and order 1 the first derivative; any other order falls through to the
  // second derivative.
  if (order == 1) return nlfuncderiv(row->type, n, coef, x, a);
  return nlfuncderiv2(row->type, n, coef, x, a);
}

double nlrowfuncvalat(const nlrow *row, int order, const double *point) {
  // The point is indexed by column number, so a row without an argument column must be turned away
  // before the lookup.
  if (!isfunc(row->type) || row->argvar < 0) return 0.0;
  return nlrowfuncval(row, order, point[row->argvar]);
}

// ---- Column marks ----

void nlrowmarkvars(int32_t count, nlrow *const *rows, int32_t *flags) {
  markrows(count, rows, flags, true);
}

void nlrowunmarkvars(int32_t count, nlrow *const *rows, int32_t *flags) {
  markrows(count, rows, flags, false);
}

// Covers the rows stored in the model; rows still on the pending list are not marked.
void nlrowmarkmodel(ZLVmodel *model, int32_t *flags) {
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(model, &count);
  markrows(count, rows, flags, true);
}

void nlrowunmarkmodel(ZLVmodel *model, int32_t *flags) {
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(model, &count);
  markrows(count, rows, flags, false);
}

// ---- The model's rows ----

nlrow *const *nlrowmodelrows(const ZLVmodel *model, int32_t *count) {
  // A null model or one without rows gives a null array with a count of 0, so callers can loop
  // without testing the pointer. The array remains the model's.
  const mdldata *d = model != nullptr ? model->data : nullptr;
  if (d == nullptr || d->numnlrows <= 0 || d->nlrows == nullptr) {
    *count = 0;
    return nullptr;
  }
  *count = d->numnlrows;
  return d->nlrows;
}

// Nulls the visible pointers while ownname keeps the texts. Until nlrowrestorenames runs,
// nlrowname returns the empty string and nlrowcopy makes nameless copies.
void nlrowhidenames(ZLVmodel *model) {
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(model, &count);
  for (int32_t i = 0; i < count; ++i) rows[i]->name = nullptr;
}

void nlrowrestorenames(ZLVmodel *model) {
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(model, &count);
  for (int32_t i = 0; i < count; ++i) rows[i]->name = rows[i]->ownname;
}

void nlrowspending(const nlrowlist *list, int *flag) {
  *flag = list != nullptr && list->count > 0 ? 1 : 0;
}

int nlrowsappend(ZLVenv *env, nlrowlist *list, mdldata *data) {
  if (list == nullptr || list->count == 0) return 0;
  // A negative stored row count is treated as 0, both here and for the copy position. The array
  // has no spare capacity, so it is resized to the exact total: 5 stored rows and 3 new ones give
  // 8.
  const int64_t total = static_cast<int64_t>(std::max(data->numnlrows, 0)) + list->count;
  if (total > INT32_MAX) return ZLV_ERROR_OUT_OF_MEMORY;
  auto *grown = static_cast<nlrow **>(
      envrealloc(env, data->nlrows, static_cast<size_t>(total) * sizeof(nlrow *)));
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  data->nlrows = grown;
  std::memcpy(grown + std::max(data->numnlrows, 0), list->rows,
              static_cast<size_t>(list->count) * sizeof(nlrow *));
  data->numnlrows = static_cast<int32_t>(total);
  // The model data owns the rows now; an empty list keeps nlrowlistfree from releasing them a
  // second time.
  list->count = 0;
  return 0;
}

// The map gives the new index of each old column, with a negative entry for a removed one. The
// first row that uses a removed column is reported by its index, and no row is changed.
int nlrowscheckvars(ZLVmodel *model, const int32_t *map) {
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(model, &count);
  for (int32_t i = 0; i < count; ++i) {
    bool lost = false;
    // The visitor cannot stop early, so the result is accumulated. The sign test has to come
    // before the lookup, since a negative column would read outside the map.
    forcolumns(rows[i], [&](int32_t j) { lost = lost || (j >= 0 && map[j] < 0); });
    if (lost) {
      setmodelerror(model, ZLV_ERROR_MODEL_MODIFICATION, 0,
                    "Nonlinear row %d became invalid after removal of variable", i);
      return ZLV_ERROR_MODEL_MODIFICATION;
    }
  }
  return 0;
}

int nlrowsremapvars(ZLVmodel *model, const int32_t *map) {
  // Every row is checked before any moves, so a refusal leaves the rows as they were.
  const int rc = nlrowscheckvars(model, map);
  if (rc != 0) return rc;
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(model, &count);
  for (int32_t i = 0; i < count; ++i) {
    nlrow *row = rows[i];
    if (row->resvar >= 0) row->resvar = map[row->resvar];
    if (row->type == NLROW_NL) {
      // The flag needs no test here: nlrowscheckvars has already turned away rows that use a
      // removed column.
      int invalid = 0;
      if (row->u.expr != nullptr) nlexprremap(row->u.expr, map, &invalid);
    } else if (row->argvar >= 0) {
      row->argvar = map[row->argvar];
    }
  }
  return 0;
}

int nlrowcopytogc(ZLVmodel *target, int32_t count, nlrow *const *rows) {
  for (int32_t i = 0; i < count; ++i) {
    const nlrow *row = rows[i];
    int rc = 0;
    if (row->sense != '=' || row->type > GC_LASTFUNC) {
      // A general constraint is an equation of a user function kind: an inequality row, or one
      // of an internal function type, is copied as a row so that the target keeps its relation.
      rc = nlrowqueueadd(target, 1, &rows[i], nullptr);
    } else if (row->type == NLROW_NL) {
      int32_t n = 0;
      int32_t *opcode = nullptr;
      int32_t *parent = nullptr;
      double *data = nullptr;
      // The arrays are lent by the row's expression and must not be freed here.
      nlexprget(row->u.expr, &n, &opcode, &data, &parent);
      rc = mdladdgcnl(target, row->name, row->resvar, n, opcode, data, parent);
    } else {
      int32_t n = 0;
      const double *coef = nullptr;
      double a = 0.0;
      nlrowget(row, nullptr, nullptr, nullptr, nullptr, &a, &n, &coef);
      // The argument column comes before the result column in this call, the reverse of their
      // order in nlrownew. For types without parameter or coefficients, a, n and coef hold the
      // neutral values from nlrowget.
      rc = mdladdgcfunc(target, row->name, row->argvar, row->resvar, row->type, n, a, coef, 0,
                        0.01, 0.001, -1.0, 1);
    }
    if (rc != 0) return rc;
  }
  return 0;
}

// ---- Model-level tests ----

int nlhasnlrow(ZLVmodel *model) {
  // A cheap test first: the row scan is skipped when the model reports no nonlinear constraints.
  if (!modelhasnlcons(model)) return 0;
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(model, &count);
  for (int32_t i = 0; i < count; ++i) {
    if (rows[i]->type == NLROW_NL) return 1;
  }
  return 0;
}

// Adds up a size estimate in 64 bits. An NL row whose expression has length 5 adds 6 and an
// NLF_EXP row adds 2, together 8.
int64_t nlrowsize(int32_t count, nlrow *const *rows) {
  int64_t size = 0;
  for (int32_t i = 0; i < count; ++i) {
    const nlrow *row = rows[i];
    if (row->type >= NLF_EXP && row->type <= NLROW_LASTFUNC) {
      size += 2;
    } else if (row->type == NLF_POLY) {
      size += row->u.poly != nullptr ? row->u.poly->count : 0;
    } else if (row->type == NLROW_NL) {
      // A negative length is counted as 0, so the row still adds 1.
      size += static_cast<int64_t>(std::max(nlexprlen(row->u.expr), 0)) + 1;
    } else {
      size += 1;
    }
  }
  return size;
}

}  // namespace zelvon
