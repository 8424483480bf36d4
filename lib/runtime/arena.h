// A chunked bump allocator freed as a whole. Pieces are not aligned: callers that need aligned
// pieces ask for multiples of their alignment.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct arenachunk {
  char *memory;
  uint64_t size;
  arenachunk *next;
};

struct arena {
  uint64_t basesize;  // size of the first chunk, and the least size of every later one
  uint64_t nextsize;  // size of the next chunk to open
  uint64_t used;      // bytes used in the current chunk
  arenachunk *first;
  arenachunk *current;
};

// An arena whose first chunk holds chunksize bytes; NULL when out of memory.
arena *arenacreate(ZLVenv *env, uint64_t chunksize);
// length bytes from the arena; NULL for a NULL arena or when out of memory.
void *arenaalloc(ZLVenv *env, arena *a, uint64_t length);
// Frees every chunk and the arena and clears the caller's pointer; NULL is ignored.
void arenafree(ZLVenv *env, arena **aP);
// Total bytes of the arena's chunks.
uint64_t arenasize(const arena *a);

}  // namespace zelvon
