// Chained hash table of int32 keys. The keys are indices into arrays the caller owns; the caller
// supplies the hash and compare callbacks that interpret them, so one table serves strings, index
// pairs, rows or expression nodes alike. Entries are never removed one by one.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

// Hash of the item that (key, probe) denote.
using hashtabhashfn = int32_t (*)(void *cbdata, int32_t key, const void *probe);
// 0 when the item of the stored key equals the item that (key, probe) denote.
using hashtabcmpfn = int32_t (*)(void *cbdata, int32_t storedkey, int32_t key, const void *probe);

// Value returned by hashtabfind when nothing equal is stored.
inline constexpr int32_t HASHTAB_NOTFOUND = INT32_MIN;

struct hashentry {
  int32_t hash;  // value of the hash callback at insertion
  int32_t key;
  int32_t next;  // slot of the next entry on the same chain, -1 at the end
};

struct hashtab {
  int32_t capacity;  // entry slots allocated, at least 16
  int32_t count;     // entries in slots 0 .. count-1, in insertion order
  uint32_t nbuckets;
  void *cbdata;
  hashtabhashfn hash;
  hashtabcmpfn cmp;
  int32_t *heads;  // first slot of each bucket's chain, -1 when empty; NULL for 0 buckets
  hashentry *entries;
};

int hashtabcreate(ZLVenv *env, hashtab **out, int32_t capacity, uint32_t nbuckets, void *cbdata,
                  hashtabhashfn hash, hashtabcmpfn cmp);
void hashtabfree(ZLVenv *env, hashtab **table);
int32_t hashtabcount(const hashtab *table);
uint32_t hashtabnbuckets(const hashtab *table);
// Stored key of the newest equal entry, or HASHTAB_NOTFOUND.
int32_t hashtabfind(const hashtab *table, int32_t key, const void *probe);
int32_t hashtabhas(const hashtab *table, int32_t key, const void *probe);
// Adds an entry for key without a duplicate test.
int hashtabinsert(ZLVenv *env, hashtab *table, int32_t key);
// Replaces *table by a table with the given bucket count and callbacks holding the keys
// 0 .. count-1; on failure the old table stays in place.
int hashtabrehash(ZLVenv *env, hashtab **table, uint32_t nbuckets, void *cbdata, hashtabhashfn hash,
                  hashtabcmpfn cmp);

}  // namespace zelvon
