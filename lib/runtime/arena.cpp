#include "runtime/arena.h"

#include <algorithm>

#include "runtime/memory.h"

namespace zelvon {

namespace {

// Chunks grow by doubling up to this size (or the base size, when that is larger).
constexpr uint64_t ARENA_MAXGROWTH = 65536;

}  // namespace

arena *arenacreate(ZLVenv *env, uint64_t chunksize) {
  auto *a = static_cast<arena *>(envcalloc(env, 1, sizeof(arena)));
  if (a == nullptr) return nullptr;
  a->basesize = chunksize;
  a->nextsize = chunksize;
  auto *chunk = static_cast<arenachunk *>(envmalloc(env, sizeof(arenachunk)));
  if (chunk == nullptr) {
    envfree(env, a);
    return nullptr;
  }
  chunk->memory = nullptr;
  chunk->size = chunksize;
  chunk->next = nullptr;
  a->first = chunk;
  a->current = chunk;
  if (chunksize > 0) {
    chunk->memory = static_cast<char *>(envmalloc(env, chunksize));
    if (chunk->memory == nullptr) {
      arenafree(env, &a);
      return nullptr;
    }
  }
  return a;
}

void *arenaalloc(ZLVenv *env, arena *a, uint64_t length) {
  if (a == nullptr) return nullptr;
  arenachunk *current = a->current;
  if (current->size - a->used >= length) {
    void *piece = current->memory + a->used;
    a->used += length;
    return piece;
  }
  uint64_t size = std::max(a->nextsize, length);
  // The record is linked before its memory is allocated; after a failure the empty record
  // stays behind the current chunk and the next attempt reuses it.
  arenachunk *chunk = current->next;
  if (chunk == nullptr) {
    chunk = static_cast<arenachunk *>(envmalloc(env, sizeof(arenachunk)));
    if (chunk == nullptr) return nullptr;
    chunk->memory = nullptr;
    chunk->size = 0;
    chunk->next = nullptr;
    current->next = chunk;
  }
  chunk->memory = static_cast<char *>(envmalloc(env, size));
  if (chunk->memory == nullptr) return nullptr;
  chunk->size = size;
  a->current = chunk;
  a->used = length;
  a->nextsize = std::max(std::min(2 * size, ARENA_MAXGROWTH), a->basesize);
  return chunk->memory;
}

void arenafree(ZLVenv *env, arena **aP) {
  if (aP == nullptr || *aP == nullptr) return;
  arenachunk *chunk = (*aP)->first;
  while (chunk != nullptr) {
    arenachunk *next = chunk->next;
    envfree(env, chunk->memory);
    envfree(env, chunk);
    chunk = next;
  }
  envfree(env, *aP);
  *aP = nullptr;
}

uint64_t arenasize(const arena *a) {
  uint64_t total = 0;
  if (a == nullptr) return total;
  for (const arenachunk *chunk = a->first; chunk != nullptr; chunk = chunk->next) {
    total += chunk->size;
  }
  return total;
}

}  // namespace zelvon
