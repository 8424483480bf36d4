// Index sets and index queues: duplicate-free worklists of indices from a fixed range [lo, hi)
// with constant-time membership through a position array. The set pops the newest index (a
// stack), the queue the oldest (a ring buffer). An index is listed, absent or blocked; a blocked
// index is kept out of the list until it is unblocked.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct workctr;

// Returned by the pops of an empty set or queue.
inline constexpr int32_t IDX_NONE = -2000000000;
// Position marks of an index that is not listed.
inline constexpr int32_t IDX_ABSENT = -1;
inline constexpr int32_t IDX_BLOCKED = -2;

struct idxset {
  int32_t count;
  int32_t lo;
  int32_t hi;
  int32_t *list;       // slots 0 .. count-1 in order of addition
  int32_t *positions;  // by index - lo: list slot, IDX_ABSENT or IDX_BLOCKED
};

struct idxqueue {
  int32_t head;  // ring slot of the oldest queued index
  int32_t count;
  int32_t lo;
  int32_t hi;
  int32_t *ring;
  int32_t *positions;  // by index - lo: ring slot, IDX_ABSENT or IDX_BLOCKED
};

int idxsetcreate(ZLVenv *env, int32_t lo, int32_t hi, idxset **out, workctr *wc);
void idxsetfree(ZLVenv *env, idxset **set);
void idxsetadd(idxset *set, int32_t index);
int32_t idxsetsize(const idxset *set);
const int32_t *idxsetlist(const idxset *set);
int32_t idxsetpop(idxset *set);
void idxsetblock(idxset *set, int32_t index);
void idxsetunblock(idxset *set, int32_t index);
int32_t idxsetisblocked(const idxset *set, int32_t index);
int32_t idxsethas(const idxset *set, int32_t index);
void idxsetdrain(idxset *set, workctr *wc);

int idxqueuecreate(ZLVenv *env, int32_t lo, int32_t hi, idxqueue **out, workctr *wc);
void idxqueuefree(ZLVenv *env, idxqueue **queue);
void idxqueuepush(idxqueue *queue, int32_t index);
int32_t idxqueuesize(const idxqueue *queue);
int32_t idxqueuepop(idxqueue *queue);
void idxqueueblock(idxqueue *queue, int32_t index);
void idxqueueunblock(idxqueue *queue, int32_t index);
int32_t idxqueuehas(const idxqueue *queue, int32_t index);
void idxqueuedrain(idxqueue *queue, workctr *wc);

}  // namespace zelvon
