// Name table: maps C strings to caller-chosen int32 values (usually the index of the named
// object). Names are copied into an arena and indexed by a hashtab whose keys are the slots of
// the names in order of addition; an optional duplicate check refuses names already present.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct arena;
struct hashtab;

struct nametab {
  arena *names_arena;  // copies of every added name
  int32_t nbuckets;
  hashtab *hash;  // keys are name slots; callback data is the table itself
  int64_t count;
  int64_t capacity;
  char **names;      // arena copies by slot (order of addition)
  int32_t *values;   // value given with each name
  int32_t rebuild;   // grow the bucket count automatically as names are added
  int32_t dupcheck;  // refuse a name that is already present
  int32_t dupseen;   // set once the duplicate check refused a name
};

int nametabcreate(ZLVenv *env, int32_t nbuckets, int32_t rebuild, int32_t dupcheck, nametab **out);
void nametabfree(ZLVenv *env, nametab **table);
int nametabadd(ZLVenv *env, nametab *table, const char *name, int32_t value);
// Value of the name (of its latest addition), -1 when absent.
int32_t nametabfind(const nametab *table, const char *name);
int nametabrehash(ZLVenv *env, nametab *table);
int32_t nametabdupseen(const nametab *table);

// Hash callbacks: key >= 0 denotes the name in that slot, key < 0 the probe text.
int32_t nametabhash(void *table, int32_t key, const void *probe);
int32_t nametabcmp(void *table, int32_t storedkey, int32_t key, const void *probe);

}  // namespace zelvon
