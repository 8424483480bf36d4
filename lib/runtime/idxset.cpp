/*
 * Keeps worklists in which every operation on a single index takes constant time. Create makes a
 * record plus one block split into the list or ring and a position table, and charges the range
 * size as work. Add and push write both halves, and pop undoes the position entry, so the two must
 * change together. Callers must pass indices inside [lo, hi), since the position lookups do no
 * range check.
 */
#include "runtime/idxset.h"

#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

void chargework(workctr *wc, double units) {
  if (wc != nullptr && units > 0) workadd(wc, units);
}

// Widens before subtracting, so a range wider than int32_t does not overflow; a reversed range
// counts as empty.
int64_t rangesize(int32_t lo, int32_t hi) { return hi > lo ? static_cast<int64_t>(hi) - lo : 0; }

// One block holds the list (or ring) followed by the positions, all positions absent.
int32_t *allocslots(ZLVenv *env, int64_t n) {
  auto *block = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * 2 * n));
  if (block == nullptr) return nullptr;
  // Only the positions need a start value; list slots are read only after an add or push has
  // written them.
  for (int64_t k = 0; k < n; ++k) block[n + k] = IDX_ABSENT;
  return block;
}

}  // namespace

int idxsetcreate(ZLVenv *env, int32_t lo, int32_t hi, idxset **out, workctr *wc) {
  *out = nullptr;
  int64_t n = rangesize(lo, hi);
  auto *set = static_cast<idxset *>(envcalloc(env, 1, sizeof(idxset)));
  if (set == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  set->lo = lo;
  // A reversed range collapses to an empty one: lo 5 and hi 2 give n = 0 and hi = 5.
  set->hi = lo + static_cast<int32_t>(n);
  if (n > 0) {
    set->list = allocslots(env, n);
    if (set->list == nullptr) {
      envfree(env, set);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    set->positions = set->list + n;
  }
  chargework(wc, static_cast<double>(n));
  *out = set;
  return 0;
}

void idxsetfree(ZLVenv *env, idxset **set) {
  if (set == nullptr || *set == nullptr) return;
  // The positions share this block, so they must not be freed separately.
  envfree(env, (*set)->list);
  envfree(env, *set);
  *set = nullptr;
}

void idxsetadd(idxset *set, int32_t index) {
  int32_t &pos = set->positions[index - set->lo];
  // Skips both listed and blocked indices, which also keeps count from exceeding the range size.
  if (pos != IDX_ABSENT) return;
  set->list[set->count] = index;
  pos = set->count;
  set->count++;
}

int32_t idxsetsize(const idxset *set) { return set->count; }

const int32_t *idxsetlist(const idxset *set) { return set->list; }

int32_t idxsetpop(idxset *set) {
  if (set->count == 0) return IDX_NONE;
  set->count--;
  int32_t index = set->list[set->count];
  set->positions[index - set->lo] = IDX_ABSENT;
  return index;
}

// Has no effect on an index already listed: it stays listed and can still be popped.
void idxsetblock(idxset *set, int32_t index) {
  int32_t &pos = set->positions[index - set->lo];
  if (pos == IDX_ABSENT) pos = IDX_BLOCKED;
}

void idxsetunblock(idxset *set, int32_t index) {
  int32_t &pos = set->positions[index - set->lo];
  if (pos == IDX_BLOCKED) pos = IDX_ABSENT;
}

int32_t idxsetisblocked(const idxset *set, int32_t index) {
  return set->positions[index - set->lo] == IDX_BLOCKED ? 1 : 0;
}

int32_t idxsethas(const idxset *set, int32_t index) {
  return set->positions[index - set->lo] >= 0 ? 1 : 0;
}

// Costs time by listed entries, not by range size, and leaves blocked marks in place.
void idxsetdrain(idxset *set, workctr *wc) {
  int64_t removed = 0;
  while (idxsetpop(set) != IDX_NONE) ++removed;
  chargework(wc, 2.0 * static_cast<double>(removed));
}

int idxqueuecreate(ZLVenv *env, int32_t lo, int32_t hi, idxqueue **out, workctr *wc) {
  *out = nullptr;
  int64_t n = rangesize(lo, hi);
  auto *queue = static_cast<idxqueue *>(envcalloc(env, 1, sizeof(idxqueue)));
  if (queue == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  queue->lo = lo;
  queue->hi = lo + static_cast<int32_t>(n);
  if (n > 0) {
    queue->ring = allocslots(env, n);
    if (queue->ring == nullptr) {
      envfree(env, queue);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    queue->positions = queue->ring + n;
  }
  chargework(wc, static_cast<double>(n));
  *out = queue;
  return 0;
}

void idxqueuefree(ZLVenv *env, idxqueue **queue) {
  if (queue == nullptr || *queue == nullptr) return;
  envfree(env, (*queue)->ring);
  envfree(env, *queue);
  *queue = nullptr;
}

void idxqueuepush(idxqueue *queue, int32_t index) {
  int32_t &pos = queue->positions[index - queue->lo];
  if (pos != IDX_ABSENT) return;
  int64_t n = static_cast<int64_t>(queue->hi) - queue->lo;
  int64_t slot = static_cast<int64_t>(queue->head) + queue->count;
  // One subtraction is enough because head and count are both below n here. With n = 4, head = 3
  // and count = 2, slot 5 becomes 1.
  if (slot >= n) slot -= n;
  queue->ring[slot] = index;
  pos = static_cast<int32_t>(slot);
  queue->count++;
}

int32_t idxqueuesize(const idxqueue *queue) { return queue->count; }

int32_t idxqueuepop(idxqueue *queue) {
  if (queue->count == 0) return IDX_NONE;
  int32_t index = queue->ring[queue->head];
  queue->count--;
  queue->head++;
  // Wraps at the ring's end so that head stays a valid slot for the next push or pop.
  if (queue->head == static_cast<int64_t>(queue->hi) - queue->lo) queue->head = 0;
  queue->positions[index - queue->lo] = IDX_ABSENT;
  return index;
}

void idxqueueblock(idxqueue *queue, int32_t index) {
  int32_t &pos = queue->positions[index - queue->lo];
  if (pos == IDX_ABSENT) pos = IDX_BLOCKED;
}

void idxqueueunblock(idxqueue *queue, int32_t index) {
  int32_t &pos = queue->positions[index - queue->lo];
  if (pos == IDX_BLOCKED) pos = IDX_ABSENT;
}

int32_t idxqueuehas(const idxqueue *queue, int32_t index) {
  // Both marks are negative, so any value from 0 up is a ring slot.
  return queue->positions[index - queue->lo] >= 0 ? 1 : 0;
}

void idxqueuedrain(idxqueue *queue, workctr *wc) {
  int64_t removed = 0;
  while (idxqueuepop(queue) != IDX_NONE) ++removed;
  chargework(wc, 2.0 * static_cast<double>(removed));
}

}  // namespace zelvon
