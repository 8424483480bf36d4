// Product term table, pair sharing and the bilinear chains of n-ary products.
#include "nonlinear/dag/nlprodtab.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "model/store/mdladd.h"
#include "model/update/mdlupdate.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Collects products of columns and rewrites them as constraints with two-column products.
// nlprodtabadd keeps distinct products of three or more columns in a pool and sends two-column
// ones to the pair table through nlpairadd. nlprodchain shortens the pooled products, by shared
// pairs or by halving, until each has two columns and moves to the pair table; then it adds the
// new variables, a bilinear constraint per pair and an equality per link. The hash tables store
// indices and read their keys from the arrays, so the slot after the last entry serves as probe.
constexpr int32_t HASHCAPACITY = 1024;
// Lies below the int32_t maximum of 2147483647, which leaves room for the small additions made to
// counts and capacities.
constexpr int32_t COUNTLIMIT = 2000000000;
// Beyond these sizes the chains halve every product instead of sharing pairs.
constexpr int32_t SIMPLEMAXPRODUCTS = 100000;
constexpr int32_t SIMPLEMAXPOOL = 1000000;
constexpr int SHARINGROUNDS = 10;
// Passes 0 to 9 run, ten in all, which bring a product of 2048 columns down to two.
constexpr int HALVINGPASSES = 9;

// Resizes an array of the table to c entries (0 frees it): false when out of memory.
template <typename T>
bool resize(ZLVenv *env, T **array, int32_t c) {
  if (c <= 0) {
    envfree(env, *array);
    *array = nullptr;
    return true;
  }
  void *p = envrealloc(env, *array, sizeof(T) * static_cast<size_t>(c));
  if (p == nullptr) return false;
  *array = static_cast<T *>(p);
  return true;
}

int32_t naryhash(void *cbdata, int32_t key, const void *) {
  const auto *t = static_cast<const nlprodtab *>(cbdata);
  uint32_t h = 0;
  const int32_t *c = t->pool + t->start[key];
  // The + 1 makes a column 0 count: (0, 3) hashes to 31 * 1 + 4 = 35, while (3) gives 4. The value
  // depends on the order of the columns, which is why nlprodtabadd sorts them first.
  for (int32_t q = 0; q < t->length[key]; ++q) h = 31u * h + static_cast<uint32_t>(c[q]) + 1u;
  return static_cast<int32_t>(h);
}

// Returns 0 for equal and 1 for different, as the other comparison callbacks here do.
int32_t naryeq(void *cbdata, int32_t stored, int32_t key, const void *) {
  const auto *t = static_cast<const nlprodtab *>(cbdata);
  if (t->length[stored] != t->length[key]) return 1;
  return std::memcmp(t->pool + t->start[stored], t->pool + t->start[key],
                     sizeof(int32_t) * static_cast<size_t>(t->length[key])) == 0
             ? 0
             : 1;
}

inline int32_t pairhashof(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * 65535u + static_cast<uint32_t>(b));
}

int32_t pairhash(void *cbdata, int32_t key, const void *) {
  const auto *t = static_cast<const nlprodtab *>(cbdata);
  return pairhashof(t->pairfirst[key], t->pairsecond[key]);
}

int32_t paireq(void *cbdata, int32_t stored, int32_t key, const void *) {
  const auto *t = static_cast<const nlprodtab *>(cbdata);
  return t->pairfirst[stored] == t->pairfirst[key] && t->pairsecond[stored] == t->pairsecond[key]
             ? 0
             : 1;
}

int32_t scorehash(void *cbdata, int32_t key, const void *) {
  const auto *s = static_cast<const nlpairscore *>(cbdata);
  return pairhashof(s->first[key], s->second[key]);
}

int32_t scoreeq(void *cbdata, int32_t stored, int32_t key, const void *) {
  const auto *s = static_cast<const nlpairscore *>(cbdata);
  return s->first[stored] == s->first[key] && s->second[stored] == s->second[key] ? 0 : 1;
}

// Room for one more pair (and the probe slot behind it).
int pairroom(ZLVenv *env, nlprodtab *t, int32_t extra) {
  // The comparison is strict because slot npairs must exist as the probe. A full table of 100
  // pairs grows to 150, one with a single pair to 2.
  if (t->npairs + extra < t->paircapacity) return 0;
  if (t->npairs > COUNTLIMIT - 1 - extra) return ZLV_ERROR_OUT_OF_MEMORY;
  const double grown = std::min(2e9, std::max(1.0, t->npairs * 1.5));
  return nlpairgrow(env, t, std::max(static_cast<int32_t>(grown), t->npairs + extra + 1));
}

// Looks up the pair (min, max) through the probe slot: its index or -1.
int32_t findpair(nlprodtab *t, int32_t a, int32_t b) {
  // Overwrites slot npairs, so pairroom must have made room since the last insertion.
  t->pairfirst[t->npairs] = std::min(a, b);
  t->pairsecond[t->npairs] = std::max(a, b);
  const int32_t k = hashtabfind(t->pairs, t->npairs, nullptr);
  return k == HASHTAB_NOTFOUND ? -1 : k;
}

// Records that columns a and b are equal; nlprodchain turns each link into a - b = 0. The link
// arrays share their capacity with the product arrays.
int addlink(ZLVenv *env, nlprodtab *t, int32_t a, int32_t b) {
  if (t->nlinks >= t->capacity) {
    const int32_t c =
        std::max(static_cast<int32_t>(std::min(2e9, t->capacity * 1.5)), t->nlinks + 1);
    const int code = nlprodtabgrow(env, t, c);
    if (code != 0) return code;
  }
  t->linkfirst[t->nlinks] = a;
  t->linksecond[t->nlinks] = b;
  ++t->nlinks;
  return 0;
}

}  // namespace

// One capacity serves pool entries, products and links. The per-product arrays need fewer entries
// than the pool, since a product enters with at least three columns. The capacity field changes
// only after all arrays have grown.
int nlprodtabgrow(ZLVenv *env, nlprodtab *t, int32_t c) {
  if (!resize(env, &t->pool, c) || !resize(env, &t->start, c) || !resize(env, &t->length, c) ||
      !resize(env, &t->result, c) || !resize(env, &t->claimed, c) ||
      !resize(env, &t->linkfirst, c) || !resize(env, &t->linksecond, c)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  t->capacity = c;
  return hashtabrehash(env, &t->nary, static_cast<uint32_t>(nextprime(std::max(c, 1))), t, naryhash,
                       naryeq);
}

int nlpairgrow(ZLVenv *env, nlprodtab *t, int32_t c) {
  if (!resize(env, &t->pairfirst, c) || !resize(env, &t->pairsecond, c) ||
      !resize(env, &t->pairresult, c)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  t->paircapacity = c;
  return hashtabrehash(env, &t->pairs, static_cast<uint32_t>(nextprime(std::max(c, 1))), t,
                       pairhash, paireq);
}

int nlprodtabnew(ZLVenv *env, nlprodtab **slot, int32_t capacity) {
  const int32_t c = std::max(capacity, NLPROD_MINCAPACITY);
  // Zeroed memory means null arrays and zero counts, so the grow calls double as first allocation
  // and nlprodtabfree can release a half-built table.
  auto *t = static_cast<nlprodtab *>(envcalloc(env, 1, sizeof(nlprodtab)));
  if (t == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const uint32_t buckets = static_cast<uint32_t>(nextprime(c));
  int code = hashtabcreate(env, &t->nary, HASHCAPACITY, buckets, t, naryhash, naryeq);
  if (code == 0) code = hashtabcreate(env, &t->pairs, HASHCAPACITY, buckets, t, pairhash, paireq);
  if (code == 0) code = nlprodtabgrow(env, t, c);
  if (code == 0) code = nlpairgrow(env, t, c);
  if (code != 0) {
    nlprodtabfree(env, &t);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *slot = t;
  return 0;
}

void nlprodtabfree(ZLVenv *env, nlprodtab **slot) {
  nlprodtab *t = *slot;
  if (t == nullptr) return;
  hashtabfree(env, &t->nary);
  hashtabfree(env, &t->pairs);
  for (int32_t **a : {&t->pool, &t->start, &t->length, &t->result, &t->claimed, &t->linkfirst,
                      &t->linksecond, &t->pairfirst, &t->pairsecond, &t->pairresult}) {
    envfree(env, *a);
    *a = nullptr;
  }
  envfree(env, t);
  *slot = nullptr;
}

// *result is the proposed column on entry and the column that holds the product on return. With
// firstnew 10, a new pair (2, 5) proposed as 10 is stored and counted; proposing 11 for (5, 2)
// later returns 10 and counts nothing. A proposed column below firstnew is stored but not counted
// as new.
int nlpairadd(ZLVenv *env, nlprodtab *t, int32_t a, int32_t b, int32_t *result, int32_t firstnew,
              int32_t *newcount) {
  int code = pairroom(env, t, 0);
  if (code != 0) return code;
  const int32_t k = findpair(t, a, b);
  if (k >= 0) {
    *result = t->pairresult[k];
    return 0;
  }
  // findpair has left the ordered pair in slot npairs, so the result and the hash entry complete
  // it.
  t->pairresult[t->npairs] = *result;
  code = hashtabinsert(env, t->pairs, t->npairs);
  if (code != 0) return code;
  ++t->npairs;
  if (*result >= firstnew) ++*newcount;
  return 0;
}

// columns may be reordered in place. firstnew must be the next unused column, since long products
// number their groups from it. With n < 2 nothing is stored and *result stays as proposed.
int nlprodtabadd(ZLVenv *env, nlprodtab *t, int32_t n, int32_t *columns, int32_t *result,
                 int32_t firstnew, int32_t *newcount, workctr *work) {
  workcharge(work, 2.0 * n);
  if (n == 2) {
    const int code = nlpairadd(env, t, columns[0], columns[1], result, firstnew, newcount);
    if (code != 0) return code;
    if (t->npairs % 10000 == 0) return limitcheck(env, work);
    return 0;
  }
  if (n < 2) return 0;
  if (n <= NLPROD_MAXLENGTH) {
    if (n + t->poolused >= t->capacity) {
      const double c = std::max(t->capacity * 1.5, static_cast<double>(n + t->poolused));
      if (c >= 2e9) return ZLV_ERROR_OUT_OF_MEMORY;
      // Room for the columns behind the pool in use.
      const int code = nlprodtabgrow(env, t, static_cast<int32_t>(c) + 1);
      if (code != 0) return code;
    }
    sortintasc(n, columns);
    // The product is written behind the used part of the pool as a probe. If it is already known,
    // nprod and poolused stay put and the next call overwrites it.
    const int32_t k = t->nprod;
    t->start[k] = t->poolused;
    t->length[k] = n;
    std::copy(columns, columns + n, t->pool + t->poolused);
    const int32_t found = hashtabfind(t->nary, k, nullptr);
    if (found != HASHTAB_NOTFOUND) {
      *result = t->result[found];
      return 0;
    }
    t->result[k] = *result;
    t->claimed[k] = 0;
    const int code = hashtabinsert(env, t->nary, k);
    if (code != 0) return code;
    ++t->nprod;
    t->poolused += n;
    if (*result >= firstnew) ++*newcount;
    return 0;
  }
  // Long products: groups of s columns in their given order, each a new column, then the
  // product of the group results.
  const int32_t k = static_cast<int32_t>(std::ceil(0.05 * n));
  // For n = 130 this gives k = 7 and s = 19, with 130 - 6 * 19 = 16 columns in the last group.
  const int32_t s = (n + k - 1) / k;
  auto *groupsize = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * 2 * k));
  if (groupsize == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t *results = groupsize + k;
  for (int32_t g = 0; g < k - 1; ++g) groupsize[g] = s;
  groupsize[k - 1] = n - s * (k - 1);
  // For n = 381, k = 20 and s = 20 leave one column for the last group. The recursive call would
  // store nothing for it, and its result column would stand for no product; sizes 19 and 2 avoid
  // that.
  if (groupsize[k - 1] <= 1) {
    --groupsize[k - 2];
    ++groupsize[k - 1];
  }
  int32_t o = firstnew;
  int32_t at = 0;
  int code = 0;
  for (int32_t g = 0; g < k && code == 0; ++g) {
    workcharge(work, 2.0);
    int32_t r = o;
    const int32_t before = *newcount;
    code = nlprodtabadd(env, t, groupsize[g], columns + at, &r, firstnew, newcount, work);
    // The index o is used up only when the group was new; a known group hands back its existing
    // column in r.
    if (*newcount > before) ++o;
    results[g] = r;
    at += groupsize[g];
  }
  if (code == 0) {
    *result = o;
    // The column proposed by the caller has been replaced by o, so a long product reports its
    // result in *result. If k is itself above the length limit, this call splits again.
    code = nlprodtabadd(env, t, k, results, result, o, newcount, work);
  }
  envfree(env, groupsize);
  return code;
}

// The first 2 * claimed[p] entries of a product are its claimed pairs and are not searched again
// until nlprodsubstpairs has replaced them. One product can yield several copies: x x y y gives
// (x, y) twice. For a == b two different positions are needed. Returns 1 if at least one copy was
// claimed.
int nlprodclaimpair(nlprodtab *t, int32_t a, int32_t b) {
  int changed = 0;
  for (int32_t p = 0; p < t->nprod; ++p) {
    const int32_t len = t->length[p];
    if (len < 2) continue;
    int32_t *c = t->pool + t->start[p];
    int32_t from = 2 * t->claimed[p];
    while (from + 1 < len) {
      int32_t ia = -1;
      int32_t ib = -1;
      for (int32_t q = from; q < len && ia < 0; ++q) ia = c[q] == a ? q : -1;
      if (ia < 0) break;
      for (int32_t q = from; q < len && ib < 0; ++q) ib = (c[q] == b && q != ia) ? q : -1;
      if (ib < 0) break;
      // Move a to position from and b to from + 1.
      std::swap(c[from], c[ia]);
      // Claiming (3, 5) in (5, 3, 7) swaps 3 to the front, which moves the 5 to where the 3 was;
      // ib has to follow it.
      if (ib == from) ib = ia;
      std::swap(c[from + 1], c[ib]);
      ++t->claimed[p];
      from += 2;
      changed = 1;
    }
  }
  return changed;
}

// Each claimed pair must already be in the pair table, as the index from findpair is used
// directly. Products of three or more columns keep at least two, since no more than half of their
// entries, rounded down, are replaced.
int nlprodsubstpairs(ZLVenv *env, nlprodtab *t, int32_t *ntwo) {
  *ntwo = 0;
  if (t->npairs > COUNTLIMIT - 2) return ZLV_ERROR_OUT_OF_MEMORY;
  int code = pairroom(env, t, 0);
  if (code != 0) return code;
  for (int32_t p = 0; p < t->nprod; ++p) {
    if (t->claimed[p] <= 0) continue;
    int32_t *c = t->pool + t->start[p];
    // Going backwards means the column taken from the end is not part of a pair still to be
    // replaced. With two claims, (a, b, c, d, e) becomes (a, b, cd, e) and then (ab, e, cd).
    for (int32_t j = t->claimed[p] - 1; j >= 0; --j) {
      const int32_t k = findpair(t, c[2 * j], c[2 * j + 1]);
      const int32_t len = t->length[p];
      c[2 * j] = t->pairresult[k];
      c[2 * j + 1] = c[len - 1];
      t->length[p] = len - 1;
    }
    t->claimed[p] = 0;
    if (t->length[p] == 2) ++*ntwo;
  }
  return 0;
}

// k must be the number of products of length two, which the descending sort puts last. claimed is
// not sorted along, so its counts must be 0, as nlprodsubstpairs leaves them.
int nlprodmovepairs(ZLVenv *env, nlprodtab *t, int32_t k) {
  if (k <= 0) return 0;
  sortintdescii(t->nprod, t->length, t->start, t->result);
  for (int32_t p = t->nprod - k; p < t->nprod; ++p) {
    const int32_t *c = t->pool + t->start[p];
    int32_t r = t->result[p];
    int32_t dummy = 0;
    int code = nlpairadd(env, t, c[0], c[1], &r, r, &dummy);
    // The pair already has another column. Both columns hold the same product, so a link ties them
    // instead of a second pair entry.
    if (code == 0 && r != t->result[p]) code = addlink(env, t, r, t->result[p]);
    if (code != 0) return code;
  }
  t->nprod -= k;
  return 0;
}

// usedmark needs one entry per pair and carries over between the rounds of sharingpath, where a
// pair that was claimed once is skipped. *ntwo is what nlprodmovepairs expects as k.
int nlprodusepairs(ZLVenv *env, nlprodtab *t, int32_t *usedmark, int32_t *used, int32_t *ntwo,
                   workctr *work) {
  *used = 0;
  *ntwo = 0;
  const int32_t npairs = t->npairs;
  for (int32_t i = 0; i < npairs; ++i) {
    workcharge(work, 3.0);
    if (usedmark[i] == 0 && nlprodclaimpair(t, t->pairfirst[i], t->pairsecond[i]) != 0) {
      usedmark[i] = 1;
      ++*used;
    }
    if (i % 10000 == 0) {
      const int code = limitcheck(env, work);
      if (code != 0) return code;
    }
  }
  return nlprodsubstpairs(env, t, ntwo);
}

int nlpairscorenew(ZLVenv *env, nlpairscore **slot, int32_t capacity, int32_t ncols,
                   int32_t scratch) {
  auto *s = static_cast<nlpairscore *>(envcalloc(env, 1, sizeof(nlpairscore)));
  if (s == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int32_t c = std::max(capacity, 1);
  s->occurrences = static_cast<int32_t *>(envcalloc(env, std::max(ncols, 1), sizeof(int32_t)));
  s->columns = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max(scratch, 1)));
  int code = s->occurrences == nullptr || s->columns == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  if (code == 0) {
    code = hashtabcreate(env, &s->table, HASHCAPACITY, static_cast<uint32_t>(nextprime(c)), s,
                         scorehash, scoreeq);
  }
  if (code == 0) code = nlpairscoregrow(env, s, c);
  if (code != 0) {
    nlpairscorefree(env, &s);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *slot = s;
  return 0;
}

void nlpairscorefree(ZLVenv *env, nlpairscore **slot) {
  nlpairscore *s = *slot;
  if (s == nullptr) return;
  hashtabfree(env, &s->table);
  envfree(env, s->first);
  envfree(env, s->second);
  envfree(env, s->score);
  envfree(env, s->occurrences);
  envfree(env, s->columns);
  envfree(env, s);
  *slot = nullptr;
}

// Needed after nlpairscoreall, whose sort moves entries away from the indices held in the hash.
// The arrays and their capacity are kept.
int nlpairscorereset(ZLVenv *env, nlpairscore *s) {
  s->count = 0;
  return hashtabrehash(env, &s->table, static_cast<uint32_t>(nextprime(s->capacity)), s, scorehash,
                       scoreeq);
}

int nlpairscoregrow(ZLVenv *env, nlpairscore *s, int32_t c) {
  if (!resize(env, &s->first, c) || !resize(env, &s->second, c) || !resize(env, &s->score, c)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  s->capacity = c;
  return hashtabrehash(env, &s->table, static_cast<uint32_t>(nextprime(std::max(c, 1))), s,
                       scorehash, scoreeq);
}

// Adds x to the score of an unordered pair, creating the entry if needed. Slot count serves as the
// probe, so growth happens while one slot is still free.
int nlpairscoreadd(ZLVenv *env, nlpairscore *s, int32_t a, int32_t b, double x) {
  if (s->count + 1 >= s->capacity) {
    if (s->count > COUNTLIMIT - 2) return ZLV_ERROR_OUT_OF_MEMORY;
    const int32_t c = std::max(static_cast<int32_t>(std::min(2e9, s->count * 1.5)), s->count + 2);
    const int code = nlpairscoregrow(env, s, c);
    if (code != 0) return code;
  }
  s->first[s->count] = std::min(a, b);
  s->second[s->count] = std::max(a, b);
  const int32_t k = hashtabfind(s->table, s->count, nullptr);
  if (k != HASHTAB_NOTFOUND) {
    s->score[k] += x;
    return 0;
  }
  s->score[s->count] = x;
  const int code = hashtabinsert(env, s->table, s->count);
  if (code != 0) return code;
  ++s->count;
  return 0;
}

void nlpairscoreget(const nlpairscore *s, int32_t k, int32_t *a, int32_t *b) {
  *a = s->first[k];
  *b = s->second[k];
}

// Expects an empty score table and zero occurrence counts, which it restores after each product.
// Afterwards rank 0 is the pair with the highest score.
int nlpairscoreall(ZLVenv *env, nlprodtab *t, nlpairscore *s) {
  for (int32_t p = 0; p < t->nprod; ++p) {
    const int32_t *c = t->pool + t->start[p];
    const int32_t len = t->length[p];
    for (int32_t q = 0; q < len; ++q) ++s->occurrences[c[q]];
    for (int32_t a = 0; a < len; ++a) {
      for (int32_t b = a + 1; b < len; ++b) {
        const int32_t x = c[a];
        const int32_t y = c[b];
        // The shares add up to the number of disjoint copies a product offers. In x x y, (x, y)
        // occurs at two position pairs worth 1/2 each, so 1 in total, and (x, x) at one worth 1.
        // In x x x, three position pairs worth 1/2 give 1.5.
        const int32_t e =
            x == y ? s->occurrences[x] - 1 : std::max(s->occurrences[x], s->occurrences[y]);
        const int code = nlpairscoreadd(env, s, x, y, 1.0 / e);
        if (code != 0) return code;
      }
    }
    for (int32_t q = 0; q < len; ++q) s->occurrences[c[q]] = 0;
  }
  for (int32_t k = 0; k < s->count; ++k) {
    // A square wins a tie against a mixed pair, 1.1 to 1.0.
    if (s->first[k] == s->second[k]) s->score[k] += 0.1;
  }
  sortdbldescii(s->count, s->score, s->first, s->second);
  return 0;
}

namespace {

// The sharing path: known pairs first, then the most frequent candidate pairs.
int sharingpath(ZLVmodel *model, nlprodtab *t, int32_t firstnew, int32_t L, int32_t *g,
                workctr *work) {
  ZLVenv *env = model->env;
  int code = 0;
  int32_t *usedmark = nullptr;
  if (t->npairs > 0) {
    // The extra L entries cover pairs that nlprodmovepairs adds between rounds, at most one per
    // product.
    usedmark = static_cast<int32_t *>(
        envcalloc(env, static_cast<size_t>(L) + static_cast<size_t>(t->npairs), sizeof(int32_t)));
    if (usedmark == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int round = 0; round < SHARINGROUNDS && code == 0 && t->npairs > 0 && t->nprod > 0;
       ++round) {
    int32_t used = 0;
    int32_t ntwo = 0;
    code = nlprodusepairs(env, t, usedmark, &used, &ntwo, work);
    // Moved products are pairs themselves and may match in the next round; once a round claims
    // nothing, further rounds would change nothing.
    if (code != 0 || used == 0) break;
    code = limitcheck(env, work);
    if (code == 0) code = nlprodmovepairs(env, t, ntwo);
  }
  envfree(env, usedmark);
  if (code != 0 || t->nprod == 0) return code;

  nlpairscore *score = nullptr;
  // Occurrences are indexed by column, including the new ones. Each new column replaces two
  // entries of some product by one, so fewer than L are created.
  code = nlpairscorenew(env, &score, std::max(t->npairs, NLPROD_MINCAPACITY), firstnew + L, L);
  if (code != 0) return code;
  // Products left here have at least three columns, so the top pair can be claimed and each full
  // iteration shortens the pool's content. That keeps the number of iterations within L.
  for (int32_t iteration = 0; code == 0 && iteration <= L && t->nprod > 0; ++iteration) {
    code = nlpairscoreall(env, t, score);
    for (int32_t rank = 0; code == 0 && rank < score->count; ++rank) {
      int32_t a;
      int32_t b;
      nlpairscoreget(score, rank, &a, &b);
      if (nlprodclaimpair(t, a, b) != 0) {
        // Proposes the next free column; *g advances only if the pair was not in the table yet.
        // The pair must be stored before nlprodsubstpairs looks it up.
        int32_t r = *g;
        int32_t added = 0;
        code = nlpairadd(env, t, a, b, &r, *g, &added);
        *g += added;
      }
      if (code == 0 && rank % 1000 == 0) code = limitcheck(env, work);
    }
    int32_t ntwo = 0;
    if (code == 0) code = nlprodsubstpairs(env, t, &ntwo);
    if (code == 0) code = nlprodmovepairs(env, t, ntwo);
    if (code == 0 && t->nprod > 0) {
      code = nlpairscorereset(env, score);
      if (code == 0) code = limitcheck(env, work);
    }
  }
  nlpairscorefree(env, &score);
  return code;
}

// The simple path: known pairs once, then every product halved per pass.
int simplepath(ZLVmodel *model, nlprodtab *t, int32_t L, int32_t *g, workctr *work) {
  ZLVenv *env = model->env;
  int code = 0;
  if (t->npairs > 0) {
    auto *usedmark = static_cast<int32_t *>(
        envcalloc(env, static_cast<size_t>(L) + static_cast<size_t>(t->npairs), sizeof(int32_t)));
    if (usedmark == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    int32_t used = 0;
    int32_t ntwo = 0;
    code = nlprodusepairs(env, t, usedmark, &used, &ntwo, work);
    envfree(env, usedmark);
    if (code == 0) code = limitcheck(env, work);
    if (code == 0 && used > 0) code = nlprodmovepairs(env, t, ntwo);
    if (code != 0) return code;
  }
  for (int pass = 0; t->nprod > 0; ++pass) {
    if (pass > HALVINGPASSES) {
      seterror(env, ZLV_ERROR_NUMERIC, 1, "Internal Error: n-ary product terms too large");
      return ZLV_ERROR_NUMERIC;
    }
    int32_t ntwo = 0;
    for (int32_t p = 0; p < t->nprod; ++p) {
      int32_t *c = t->pool + t->start[p];
      const int32_t m = t->length[p];
      workcharge(work, 3.0);
      // Each step pairs two neighbours and pulls an unused column from the end into the gap. (a,
      // b, c, d, e) becomes (ab, e, c, d), then (ab, ec, d), and the length drops from 5 to 3.
      for (int32_t j = 0; j < m / 2; ++j) {
        workcharge(work, 5.0);
        int32_t r = *g;
        int32_t added = 0;
        code = nlpairadd(env, t, c[j], c[j + 1], &r, *g, &added);
        if (code != 0) return code;
        *g += added;
        c[j] = r;
        c[j + 1] = c[m - 1 - j];
      }
      t->length[p] = m - m / 2;
      if (t->length[p] == 2) ++ntwo;
      if (p % 1000 == 0) {
        code = limitcheck(env, work);
        if (code != 0) return code;
      }
    }
    code = nlprodmovepairs(env, t, ntwo);
    if (code != 0) return code;
  }
  return 0;
}

}  // namespace

// firstnew must be the index the next variable added to the model gets: pairs are stored with
// columns firstnew to g - 1 before those variables exist.
int nlprodchain(ZLVmodel *model, nlprodtab *t, int32_t firstnew, workctr *work) {
  ZLVenv *env = model->env;
  if (t->nprod == 0 && t->npairs == 0) return 0;
  int32_t g = firstnew;
  int code = 0;
  if (t->nprod > 0) {
    // Products lie in the pool one after another, so this is the end of the last one. It must be
    // read before the chains sort and shorten the products.
    const int32_t L = t->start[t->nprod - 1] + t->length[t->nprod - 1];
    const bool simple = env->par[P_ZELV_PAR_PRODDISAGSIMPLE].i != 0 ||
                        t->nprod > SIMPLEMAXPRODUCTS || t->poolused > SIMPLEMAXPOOL;
    code =
        simple ? simplepath(model, t, L, &g, work) : sharingpath(model, t, firstnew, L, &g, work);
    if (code != 0) return code;
  }
  // A product of columns can be negative, so the new variables must not be bounded below by 0.
  const double freelb = -1e100;
  const int vbeg = 0;
  for (int32_t j = firstnew; j < g; ++j) {
    code = ZLVaddvars(model, 1, 0, &vbeg, nullptr, nullptr, nullptr, &freelb, nullptr, nullptr,
                      nullptr);
    if (code != 0) return code;
  }
  const double one = 1.0;
  const double minusone = -1.0;
  for (int32_t i = 0; i < t->npairs; ++i) {
    workcharge(work, 3.0);
    // A pair (2, 5) with result 10 becomes x10 - x2 x5 = 0.
    code = ZLVaddqconstr(model, 1, &t->pairresult[i], &one, 1, &t->pairfirst[i], &t->pairsecond[i],
                         &minusone, '=', 0.0, nullptr);
    if (code != 0) return code;
  }
  for (int32_t i = 0; i < t->nlinks; ++i) {
    workcharge(work, 4.0);
    const int64_t cbeg = 0;
    const int32_t cind[2] = {t->linkfirst[i], t->linksecond[i]};
    const double cval[2] = {1.0, -1.0};
    const char sense = '=';
    const double rhs = 0.0;
    code = mdladdconstrscore(model, 1, 2, &cbeg, cind, cval, &sense, nullptr, &rhs, nullptr);
    if (code != 0) return code;
  }
  return mdlupdate(model);
}

}  // namespace zelvon
