#include "runtime/hashtab.h"

#include <cstring>

#include "runtime/memory.h"

namespace zelvon {

namespace {

constexpr int32_t HASHTAB_MINCAPACITY = 16;
constexpr int32_t HASHTAB_REHASHCAPACITY = 1024;

}  // namespace

int hashtabcreate(ZLVenv *env, hashtab **out, int32_t capacity, uint32_t nbuckets, void *cbdata,
                  hashtabhashfn hash, hashtabcmpfn cmp) {
  *out = nullptr;
  if (capacity < HASHTAB_MINCAPACITY) capacity = HASHTAB_MINCAPACITY;
  auto *table = static_cast<hashtab *>(envcalloc(env, 1, sizeof(hashtab)));
  if (table == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (nbuckets > 0) {
    table->heads = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * nbuckets));
    if (table->heads == nullptr) {
      envfree(env, table);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    std::memset(table->heads, 0xff, sizeof(int32_t) * nbuckets);  // all -1
  }
  table->entries =
      static_cast<hashentry *>(envmalloc(env, sizeof(hashentry) * static_cast<size_t>(capacity)));
  if (table->entries == nullptr) {
    envfree(env, table->heads);
    envfree(env, table);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  table->capacity = capacity;
  table->count = 0;
  table->nbuckets = nbuckets;
  table->cbdata = cbdata;
  table->hash = hash;
  table->cmp = cmp;
  *out = table;
  return 0;
}

void hashtabfree(ZLVenv *env, hashtab **table) {
  if (table == nullptr || *table == nullptr) return;
  envfree(env, (*table)->heads);
  envfree(env, (*table)->entries);
  envfree(env, *table);
  *table = nullptr;
}

int32_t hashtabcount(const hashtab *table) { return table->count; }

uint32_t hashtabnbuckets(const hashtab *table) { return table->nbuckets; }

int32_t hashtabfind(const hashtab *table, int32_t key, const void *probe) {
  // A table without buckets holds nothing.
  if (table->nbuckets == 0) return HASHTAB_NOTFOUND;
  int32_t h = table->hash(table->cbdata, key, probe);
  uint32_t bucket = static_cast<uint32_t>(h) % table->nbuckets;
  for (int32_t s = table->heads[bucket]; s != -1; s = table->entries[s].next) {
    const hashentry &e = table->entries[s];
    if (e.hash == h && table->cmp(table->cbdata, e.key, key, probe) == 0) return e.key;
  }
  return HASHTAB_NOTFOUND;
}

int32_t hashtabhas(const hashtab *table, int32_t key, const void *probe) {
  return hashtabfind(table, key, probe) != HASHTAB_NOTFOUND ? 1 : 0;
}

int hashtabinsert(ZLVenv *env, hashtab *table, int32_t key) {
  // Inserting needs a chain to put the entry on.
  if (table->nbuckets == 0) return ZLV_ERROR_INVALID_ARGUMENT;
  int32_t h = table->hash(table->cbdata, key, nullptr);
  uint32_t bucket = static_cast<uint32_t>(h) % table->nbuckets;
  if (table->count >= table->capacity) {
    if (table->capacity > INT32_MAX / 2) return ZLV_ERROR_OUT_OF_MEMORY;
    int32_t newcapacity = 2 * table->capacity;
    auto *entries = static_cast<hashentry *>(
        envrealloc(env, table->entries, sizeof(hashentry) * static_cast<size_t>(newcapacity)));
    if (entries == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    table->entries = entries;
    table->capacity = newcapacity;
  }
  int32_t slot = table->count;
  table->entries[slot] = {h, key, table->heads[bucket]};
  table->heads[bucket] = slot;
  table->count = slot + 1;
  return 0;
}

int hashtabrehash(ZLVenv *env, hashtab **table, uint32_t nbuckets, void *cbdata, hashtabhashfn hash,
                  hashtabcmpfn cmp) {
  int32_t n = (*table)->count;
  hashtab *fresh = nullptr;
  int rc = hashtabcreate(env, &fresh, HASHTAB_REHASHCAPACITY, nbuckets, cbdata, hash, cmp);
  if (rc != 0) return rc;
  for (int32_t key = 0; key < n; ++key) {
    rc = hashtabinsert(env, fresh, key);
    if (rc != 0) {
      hashtabfree(env, &fresh);
      return rc;
    }
  }
  hashtabfree(env, table);
  *table = fresh;
  return 0;
}

}  // namespace zelvon
