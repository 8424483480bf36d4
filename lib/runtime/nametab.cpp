/*
 * Stores names in slots numbered by order of addition and finds them through a hash table that
 * holds only slot numbers. The hash callbacks read a slot's text through the table, while a lookup
 * passes key -1 and the text itself as probe. An addition therefore writes its slot before it
 * inserts the slot number. When the buckets fill up, a second hash table is built from the same
 * slots and swapped in.
 */
#include "runtime/nametab.h"

#include <algorithm>
#include <cstring>

#include "runtime/arena.h"
#include "runtime/checks.h"
#include "runtime/hashtab.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"

namespace zelvon {

namespace {

constexpr uint64_t NAMETAB_ARENACHUNK = 8192;
constexpr int64_t NAMETAB_INITCAPACITY = 1024;
constexpr int32_t NAMETAB_HASHCAPACITY = 1024;
// Slot numbers serve as int32 hash keys, and this limit keeps them below 2147483647.
constexpr int64_t NAMETAB_MAXNAMES = 2000000000;

const char *probename(const nametab *table, int32_t key, const void *probe) {
  return key >= 0 ? table->names[key] : static_cast<const char *>(probe);
}

}  // namespace

// The hash depends on the text alone, so a probe and a stored name with equal text get the same
// value.
int32_t nametabhash(void *table, int32_t key, const void *probe) {
  const char *text = probename(static_cast<const nametab *>(table), key, probe);
  return static_cast<int32_t>(strhash(text, 2147483647));
}

int32_t nametabcmp(void *table, int32_t storedkey, int32_t key, const void *probe) {
  const auto *t = static_cast<const nametab *>(table);
  return std::strcmp(t->names[storedkey], probename(t, key, probe));
}

int nametabcreate(ZLVenv *env, int32_t nbuckets, int32_t rebuild, int32_t dupcheck, nametab **out) {
  *out = nullptr;
  // A table without buckets could hold nothing.
  if (nbuckets < 1) return ZLV_ERROR_INVALID_ARGUMENT;
  // Zeroed memory gives the parts not yet created NULL pointers, the state nametabfree meets when
  // a later step fails.
  auto *table = static_cast<nametab *>(envcalloc(env, 1, sizeof(nametab)));
  if (table == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  table->nbuckets = nbuckets;
  table->rebuild = rebuild;
  table->dupcheck = dupcheck;
  table->names_arena = arenacreate(env, NAMETAB_ARENACHUNK);
  table->names = static_cast<char **>(envmalloc(env, sizeof(char *) * NAMETAB_INITCAPACITY));
  table->values = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * NAMETAB_INITCAPACITY));
  int rc = ZLV_ERROR_OUT_OF_MEMORY;
  if (table->names_arena != nullptr && table->names != nullptr && table->values != nullptr) {
    // The callback data is the table and not its names array, because nametabadd may move that
    // array.
    rc = hashtabcreate(env, &table->hash, NAMETAB_HASHCAPACITY, static_cast<uint32_t>(nbuckets),
                       table, nametabhash, nametabcmp);
  }
  if (rc != 0) {
    nametabfree(env, &table);
    return rc;
  }
  table->capacity = NAMETAB_INITCAPACITY;
  *out = table;
  return 0;
}

void nametabfree(ZLVenv *env, nametab **table) {
  if (table == nullptr || *table == nullptr) return;
  nametab *t = *table;
  arenafree(env, &t->names_arena);
  hashtabfree(env, &t->hash);
  envfree(env, t->names);
  envfree(env, t->values);
  envfree(env, t);
  *table = nullptr;
}

int nametabadd(ZLVenv *env, nametab *table, const char *name, int32_t value) {
  // A refused name still returns 0 and its value is dropped; the caller learns of it only from
  // nametabdupseen.
  if (table->dupcheck && hashtabhas(table->hash, -1, name)) {
    table->dupseen = 1;
    return 0;
  }
  size_t length = std::strlen(name) + 1;
  auto *copy = static_cast<char *>(arenaalloc(env, table->names_arena, length));
  if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::memcpy(copy, name, length);

  if (table->count >= table->capacity) {
    int64_t newcapacity = std::max(2 * table->capacity, table->count + 1);
    auto *names = static_cast<char **>(
        envrealloc(env, table->names, sizeof(char *) * static_cast<size_t>(newcapacity)));
    if (names == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    // Stored at once, since the old block is gone. The capacity waits until both arrays have
    // grown, so a failure in between leaves a capacity that both satisfy.
    table->names = names;
    auto *values = static_cast<int32_t *>(
        envrealloc(env, table->values, sizeof(int32_t) * static_cast<size_t>(newcapacity)));
    if (values == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    table->values = values;
    table->capacity = newcapacity;
  }
  int64_t slot = table->count;
  table->names[slot] = copy;
  table->values[slot] = value;
  table->count = slot + 1;
  if (slot > NAMETAB_MAXNAMES - 1) return ZLV_ERROR_EXCEED_2B_NONZEROS;

  int rc = hashtabinsert(env, table->hash, static_cast<int32_t>(slot));
  if (rc != 0) return rc;
  // With 1000 buckets the 334th name triggers growth, as 3 * 334 = 1002.
  if (table->rebuild && 3 * table->count > table->nbuckets) return nametabrehash(env, table);
  return 0;
}

int32_t nametabfind(const nametab *table, const char *name) {
  int32_t slot = hashtabfind(table->hash, -1, name);
  // A stored value of -1 looks the same as an absent name.
  return slot == HASHTAB_NOTFOUND ? -1 : table->values[slot];
}

int nametabrehash(ZLVenv *env, nametab *table) {
  // 1000 buckets ask for 1500 and get the prime 1511.
  double grown = std::min(2000000000.0, 1.5 * static_cast<double>(table->nbuckets));
  int32_t nbuckets = nextprime(static_cast<int32_t>(grown));
  if (nbuckets <= table->nbuckets) return 0;
  if (table->count > NAMETAB_MAXNAMES) return ZLV_ERROR_EXCEED_2B_NONZEROS;

  auto count = static_cast<int32_t>(table->count);
  hashtab *fresh = nullptr;
  int rc = hashtabcreate(env, &fresh, std::max(count, NAMETAB_HASHCAPACITY),
                         static_cast<uint32_t>(nbuckets), table, nametabhash, nametabcmp);
  if (rc != 0) return rc;
  // The old hash table stays in place until every slot is in the new one, so a failure leaves the
  // table usable as before.
  for (int32_t slot = 0; slot < count; ++slot) {
    rc = hashtabinsert(env, fresh, slot);
    if (rc != 0) {
      hashtabfree(env, &fresh);
      return rc;
    }
  }
  hashtabfree(env, &table->hash);
  table->hash = fresh;
  table->nbuckets = nbuckets;
  return 0;
}

int32_t nametabdupseen(const nametab *table) { return table->dupseen; }

}  // namespace zelvon
