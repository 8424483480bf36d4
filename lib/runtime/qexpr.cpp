/*
 * Builds a quadratic expression by staging each added term in the first free slot of its linear or
 * quadratic map and looking that slot up in the map's hash table. A hit adds the coefficient to
 * the earlier term; a miss inserts the slot and raises the count. The tables hold slot numbers and
 * their callbacks read the keys from the map's current arrays, so arrays may be reallocated while
 * the map record itself stays where it is. Errors come back as return codes.
 */
#include "runtime/qexpr.h"

#include <algorithm>

#include "runtime/hashtab.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr int32_t QEXPR_MINCAPACITY = 128;
constexpr int32_t QEXPR_HASHCAPACITY = 1024;
// Upper limit on the terms of one map; it still fits a signed 32-bit slot number.
constexpr int32_t QEXPR_MAXTERMS = 2000000000;

// A null counter means the caller does not track work, so nothing is charged.
void chargework(workctr *wc, double units) {
  if (wc != nullptr && units > 0) workadd(wc, units);
}

template <typename T>
T *allocarray(ZLVenv *env, int32_t n) {
  return static_cast<T *>(envmalloc(env, sizeof(T) * static_cast<size_t>(n)));
}

// Resizes *array to n elements; on failure *array stays as it was.
template <typename T>
bool regrow(ZLVenv *env, T **array, int32_t n) {
  auto *p = static_cast<T *>(envrealloc(env, *array, sizeof(T) * static_cast<size_t>(n)));
  if (p == nullptr) return false;
  *array = p;
  return true;
}

// Capacity after the map is full at count terms: 128, 154, 185, 223, ...
int32_t growncapacity(int32_t count) {
  // Computed in double and capped before the cast, since 1.2 times a large count would not fit
  // int32_t.
  return static_cast<int32_t>(std::min(2000000000.0, 1.2 * static_cast<double>(count) + 1.0));
}

// The table is sized from the map's present capacity, so a table made after growth matches the
// grown arrays.
int newlinhash(ZLVenv *env, qexprlinmap *map, hashtab **out) {
  return hashtabcreate(env, out, QEXPR_HASHCAPACITY,
                       static_cast<uint32_t>(nextprime(map->capacity)), map, qexprlinhash,
                       qexprlincmp);
}

int newquadhash(ZLVenv *env, qexprquadmap *map, hashtab **out) {
  return hashtabcreate(env, out, QEXPR_HASHCAPACITY,
                       static_cast<uint32_t>(nextprime(map->capacity)), map, qexprquadhash,
                       qexprquadcmp);
}

// Accepts a null map, which qexprfree passes on when creation failed before the linear map was
// stored.
void freelin(ZLVenv *env, qexprlinmap **map) {
  if (*map == nullptr) return;
  hashtabfree(env, &(*map)->hash);
  envfree(env, (*map)->vars);
  envfree(env, (*map)->coefs);
  envfree(env, *map);
  *map = nullptr;
}

int createlin(ZLVenv *env, int32_t capacity, qexprlinmap **out) {
  // Zeroed so that, if a later allocation fails, freelin finds null pointers rather than garbage
  // in the fields not yet set. The zero count also makes the map start empty.
  auto *map = static_cast<qexprlinmap *>(envcalloc(env, 1, sizeof(qexprlinmap)));
  if (map == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  map->capacity = capacity;
  map->vars = allocarray<int32_t>(env, capacity);
  map->coefs = allocarray<double>(env, capacity);
  int rc = ZLV_ERROR_OUT_OF_MEMORY;
  if (map->vars != nullptr && map->coefs != nullptr) rc = newlinhash(env, map, &map->hash);
  if (rc != 0) {
    freelin(env, &map);
    return rc;
  }
  *out = map;
  return 0;
}

int createquad(ZLVenv *env, int32_t capacity, qexprquadmap **out) {
  auto *map = static_cast<qexprquadmap *>(envcalloc(env, 1, sizeof(qexprquadmap)));
  if (map == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  map->capacity = capacity;
  map->first = allocarray<int32_t>(env, capacity);
  map->second = allocarray<int32_t>(env, capacity);
  map->coefs = allocarray<double>(env, capacity);
  int rc = ZLV_ERROR_OUT_OF_MEMORY;
  if (map->first != nullptr && map->second != nullptr && map->coefs != nullptr) {
    rc = newquadhash(env, map, &map->hash);
  }
  if (rc != 0) {
    qexprfreequad(env, &map);
    return rc;
  }
  *out = map;
  return 0;
}

}  // namespace

// Multiplies as unsigned so that large indices wrap instead of overflowing a signed integer.
int32_t qexprlinhash(void *map, int32_t slot, const void * /*probe*/) {
  const auto *m = static_cast<const qexprlinmap *>(map);
  return static_cast<int32_t>(static_cast<uint32_t>(m->vars[slot]) * 65535u);
}

// Returns 0 for equal keys and 1 otherwise, with no ordering. Coefficients are not part of the
// key.
int32_t qexprlincmp(void *map, int32_t a, int32_t b, const void * /*probe*/) {
  const auto *m = static_cast<const qexprlinmap *>(map);
  return m->vars[a] == m->vars[b] ? 0 : 1;
}

// Different pairs may share a hash: (0, 65536) and (1, 1) both give 65536. qexprquadcmp then tells
// them apart.
int32_t qexprquadhash(void *map, int32_t slot, const void * /*probe*/) {
  const auto *m = static_cast<const qexprquadmap *>(map);
  return static_cast<int32_t>(static_cast<uint32_t>(m->first[slot]) * 65535u +
                              static_cast<uint32_t>(m->second[slot]));
}

int32_t qexprquadcmp(void *map, int32_t a, int32_t b, const void * /*probe*/) {
  const auto *m = static_cast<const qexprquadmap *>(map);
  return m->first[a] == m->first[b] && m->second[a] == m->second[b] ? 0 : 1;
}

// Requests below 128 are raised to 128, for both maps. *out is written only on success; on failure
// whatever was built is released.
int qexprcreate(ZLVenv *env, qexpr **out, int32_t initcapacity) {
  int32_t capacity = std::max(initcapacity, QEXPR_MINCAPACITY);
  auto *expr = static_cast<qexpr *>(envcalloc(env, 1, sizeof(qexpr)));
  if (expr == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = createlin(env, capacity, &expr->lin);
  if (rc == 0) rc = createquad(env, capacity, &expr->quad);
  if (rc != 0) {
    qexprfree(env, &expr);
    return rc;
  }
  *out = expr;
  return 0;
}

void qexprfreequad(ZLVenv *env, qexprquadmap **map) {
  if (map == nullptr || *map == nullptr) return;
  hashtabfree(env, &(*map)->hash);
  envfree(env, (*map)->first);
  envfree(env, (*map)->second);
  envfree(env, (*map)->coefs);
  envfree(env, *map);
  *map = nullptr;
}

void qexprfree(ZLVenv *env, qexpr **expr) {
  if (expr == nullptr || *expr == nullptr) return;
  freelin(env, &(*expr)->lin);
  qexprfreequad(env, &(*expr)->quad);
  envfree(env, *expr);
  *expr = nullptr;
}

// Empties the expression but keeps the term arrays and their capacity for reuse. The hash tables
// must be replaced along with the counts, or later lookups would still find the dropped slots.
int qexprclear(ZLVenv *env, qexpr *expr) {
  // Both new tables are made before anything changes, so a failure leaves the expression intact.
  hashtab *linhash = nullptr;
  hashtab *quadhash = nullptr;
  int rc = newlinhash(env, expr->lin, &linhash);
  if (rc == 0) rc = newquadhash(env, expr->quad, &quadhash);
  if (rc != 0) {
    hashtabfree(env, &linhash);
    return rc;
  }
  hashtabfree(env, &expr->lin->hash);
  hashtabfree(env, &expr->quad->hash);
  expr->lin->hash = linhash;
  expr->quad->hash = quadhash;
  expr->lin->count = 0;
  expr->quad->count = 0;
  expr->constant = 0.0;
  return 0;
}

int qexpraddlincore(ZLVenv *env, qexprlinmap *map, int32_t var, double coef) {
  // Room is needed even for a term that will merge, because the lookup reads its key from the
  // staged slot. A full map therefore grows before it is known whether the variable is new.
  if (map->count == map->capacity) {
    // At the limit growncapacity would return the same size again, and the staged slot would lie
    // past the end of the arrays.
    if (map->count > QEXPR_MAXTERMS - 1) return ZLV_ERROR_OUT_OF_MEMORY;
    int32_t capacity = growncapacity(map->count);
    if (!regrow(env, &map->vars, capacity) || !regrow(env, &map->coefs, capacity)) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    // Raised only once both arrays have grown. If the second regrow fails, the first array is
    // merely longer than the capacity says.
    map->capacity = capacity;
    int rc = hashtabrehash(env, &map->hash, static_cast<uint32_t>(nextprime(capacity)), map,
                           qexprlinhash, qexprlincmp);
    if (rc != 0) return rc;
  }
  // Stage the term in the first free slot and look it up there.
  int32_t slot = map->count;
  map->vars[slot] = var;
  int32_t found = hashtabfind(map->hash, slot, nullptr);
  if (found != HASHTAB_NOTFOUND) {
    // The staged slot stays outside the count and is overwritten by the next addition. A sum that
    // cancels to zero still remains as a term.
    map->coefs[found] += coef;
    return 0;
  }
  // The count rises only after a successful insert, so a failure leaves the visible terms
  // unchanged.
  int rc = hashtabinsert(env, map->hash, slot);
  if (rc != 0) return rc;
  map->coefs[slot] = coef;
  map->count = slot + 1;
  return 0;
}

// Works like qexpraddlincore with a pair as key. Adding 3 for (5, 2) and then 1.5 for (2, 5)
// leaves one term (2, 5) with coefficient 4.5. Equal indices give a square term.
int qexpraddquadcore(ZLVenv *env, qexprquadmap *map, int32_t i, int32_t j, double coef) {
  if (map->count == map->capacity) {
    if (map->count > QEXPR_MAXTERMS - 1) return ZLV_ERROR_OUT_OF_MEMORY;
    int32_t capacity = growncapacity(map->count);
    if (!regrow(env, &map->first, capacity) || !regrow(env, &map->second, capacity) ||
        !regrow(env, &map->coefs, capacity)) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    map->capacity = capacity;
    int rc = hashtabrehash(env, &map->hash, static_cast<uint32_t>(nextprime(capacity)), map,
                           qexprquadhash, qexprquadcmp);
    if (rc != 0) return rc;
  }
  int32_t slot = map->count;
  // Ordering the pair before the lookup is what makes both orders of a product hash and compare
  // alike.
  map->first[slot] = std::min(i, j);
  map->second[slot] = std::max(i, j);
  int32_t found = hashtabfind(map->hash, slot, nullptr);
  if (found != HASHTAB_NOTFOUND) {
    map->coefs[found] += coef;
    return 0;
  }
  int rc = hashtabinsert(env, map->hash, slot);
  if (rc != 0) return rc;
  map->coefs[slot] = coef;
  map->count = slot + 1;
  return 0;
}

int qexpraddlin(ZLVenv *env, qexpr *expr, int32_t var, double coef) {
  return qexpraddlincore(env, expr->lin, var, coef);
}

int qexpraddquad(ZLVenv *env, qexpr *expr, int32_t i, int32_t j, double coef) {
  return qexpraddquadcore(env, expr->quad, i, j, coef);
}

// Stops at the first failure; terms added before it stay in the expression, and no work is
// charged.
int qexpraddlinarr(ZLVenv *env, qexpr *expr, const int32_t *vars, const double *coefs, int32_t n,
                   workctr *wc) {
  for (int32_t k = 0; k < n; ++k) {
    int rc = qexpraddlincore(env, expr->lin, vars[k], coefs[k]);
    if (rc != 0) return rc;
  }
  chargework(wc, static_cast<double>(n));
  return 0;
}

int qexpradd(ZLVenv *env, qexpr *expr, const qexpr *other, workctr *wc) {
  // Counts are taken first: other may be expr itself.
  int32_t nlin = other->lin->count;
  for (int32_t k = 0; k < nlin; ++k) {
    // The arrays are read afresh through other in each pass, because when other is expr a full map
    // may reallocate them during the call. In that case each term finds its own slot and doubles.
    int rc = qexpraddlincore(env, expr->lin, other->lin->vars[k], other->lin->coefs[k]);
    if (rc != 0) return rc;
  }
  chargework(wc, static_cast<double>(nlin));
  expr->constant += other->constant;
  int32_t nquad = other->quad->count;
  // A failure here leaves the linear part and the constant already added.
  for (int32_t k = 0; k < nquad; ++k) {
    const qexprquadmap *q = other->quad;
    int rc = qexpraddquadcore(env, expr->quad, q->first[k], q->second[k], q->coefs[k]);
    if (rc != 0) return rc;
  }
  chargework(wc, static_cast<double>(nquad));
  return 0;
}

int qexprscale(ZLVenv *env, qexpr *expr, workctr *wc, double factor) {
  // A zero factor removes the terms instead of keeping them with zero coefficients. This is the
  // only path that can fail, as it creates new hash tables.
  if (factor == 0.0) return qexprclear(env, expr);
  qexprlinmap *lin = expr->lin;
  // Only coefficients change, so slots and hash tables stay valid.
  for (int32_t k = 0; k < lin->count; ++k) lin->coefs[k] *= factor;
  qexprquadmap *quad = expr->quad;
  for (int32_t k = 0; k < quad->count; ++k) quad->coefs[k] *= factor;
  expr->constant *= factor;
  chargework(wc, static_cast<double>(lin->count) + static_cast<double>(quad->count));
  return 0;
}

int32_t qexprnlin(const qexpr *expr) { return expr->lin->count; }

int32_t qexprnquad(const qexpr *expr) { return expr->quad->count; }

int32_t qexprnquad2(const qexpr *expr) { return expr->quad->count; }

// The index k is not checked and must lie in 0 .. qexprnlin - 1.
void qexprlinterm(const qexpr *expr, int32_t k, int32_t *var, double *coef) {
  *var = expr->lin->vars[k];
  *coef = expr->lin->coefs[k];
}

void qexprquadterm(const qexpr *expr, int32_t k, int32_t *i, int32_t *j, double *coef) {
  *i = expr->quad->first[k];
  *j = expr->quad->second[k];
  *coef = expr->quad->coefs[k];
}

double qexprconst(const qexpr *expr) { return expr->constant; }

void qexprsetconst(qexpr *expr, double value) { expr->constant = value; }

// Writes the terms in slot order with explicit signs and then the constant: 2 x3, -1 x0 x1 and 5
// give "+2 x3 -1 x0 x1  +5".
void qexprprint(ZLVenv *env, const qexpr *expr) {
  const qexprlinmap *lin = expr->lin;
  for (int32_t k = 0; k < lin->count; ++k) logmsg(env, "%+g x%i ", lin->coefs[k], lin->vars[k]);
  const qexprquadmap *quad = expr->quad;
  for (int32_t k = 0; k < quad->count; ++k) {
    logmsg(env, "%+g x%i x%i ", quad->coefs[k], quad->first[k], quad->second[k]);
  }
  logmsg(env, " %+g\n", expr->constant);
}

}  // namespace zelvon
