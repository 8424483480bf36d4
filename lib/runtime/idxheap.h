// Indexed binary max-heap over the items 0 .. capacity-1, each present at most once with a key.
// A position array maps every item to its heap slot (-1 when absent), so membership, key lookup,
// key change and removal of any item are O(1) or O(log size). Two flavours share the record:
// int32 keys (iheap*) and double keys (dheap*); exactly one key array exists. On equal keys an
// item never rises above another, and sift-down prefers the left child.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

// Key reported for an absent item.
inline constexpr int32_t IHEAP_NOKEY = -2000000000;
inline constexpr double DHEAP_NOKEY = 1e101;

struct idxheap {
  int32_t size;
  int32_t capacity;
  int32_t *items;      // heap order, slot 0 on top
  int32_t *ikeys;      // key per slot (int heap), else null
  double *dkeys;       // key per slot (double heap), else null
  int32_t *positions;  // per item: its slot, -1 when absent
};

int heapcreatecore(ZLVenv *env, int dbl, int32_t capacity, idxheap **out);
void heapfreecore(ZLVenv *env, idxheap **heap);
void heapsiftdown(idxheap *heap, int32_t slot);
void heapremovecore(idxheap *heap, int32_t item);

int iheapcreate(ZLVenv *env, int32_t capacity, idxheap **out);
void iheapfree(ZLVenv *env, idxheap **heap);
int32_t iheapsize(const idxheap *heap);
void iheappush(idxheap *heap, int32_t item, int32_t key);
int32_t iheaptop(const idxheap *heap);
int32_t iheappop(idxheap *heap, int32_t *key);
void iheapremove(idxheap *heap, int32_t item);
int32_t iheapkey(const idxheap *heap, int32_t item);
void iheapupdate(idxheap *heap, int32_t item, int32_t key);
int iheaphas(const idxheap *heap, int32_t item);
void iheapclear(idxheap *heap);

int dheapcreate(ZLVenv *env, int32_t capacity, idxheap **out);
void dheapfree(ZLVenv *env, idxheap **heap);
int32_t dheapsize(const idxheap *heap);
void dheappush(idxheap *heap, int32_t item, double key);
int32_t dheaptop(const idxheap *heap);
int32_t dheappop(idxheap *heap, double *key);
void dheapremove(idxheap *heap, int32_t item);
double dheapkey(const idxheap *heap, int32_t item);
void dheapupdate(idxheap *heap, int32_t item, double key);
int dheaphas(const idxheap *heap, int32_t item);
void dheapclear(idxheap *heap);

}  // namespace zelvon
