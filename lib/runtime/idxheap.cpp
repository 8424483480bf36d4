#include "runtime/idxheap.h"

#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <class K>
K *keysof(const idxheap *heap);
template <>
int32_t *keysof<int32_t>(const idxheap *heap) {
  return heap->ikeys;
}
template <>
double *keysof<double>(const idxheap *heap) {
  return heap->dkeys;
}

template <class K>
void swapslots(idxheap *heap, K *keys, int32_t a, int32_t b) {
  int32_t ia = heap->items[a];
  int32_t ib = heap->items[b];
  heap->items[a] = ib;
  heap->items[b] = ia;
  K ka = keys[a];
  keys[a] = keys[b];
  keys[b] = ka;
  heap->positions[ib] = a;
  heap->positions[ia] = b;
}

// Moves slot s up while its key is strictly greater than its parent's.
template <class K>
void siftup(idxheap *heap, int32_t s) {
  K *keys = keysof<K>(heap);
  while (s > 0) {
    int32_t t = (s - 1) / 2;
    if (!(keys[s] > keys[t])) break;
    swapslots(heap, keys, s, t);
    s = t;
  }
}

// Moves slot s down while a child's key is strictly greater; the left child wins ties.
template <class K>
void siftdown(idxheap *heap, int32_t s) {
  K *keys = keysof<K>(heap);
  for (;;) {
    int32_t c = 2 * s + 1;
    if (c >= heap->size) break;
    if (c + 1 < heap->size && keys[c + 1] > keys[c]) ++c;
    if (!(keys[c] > keys[s])) break;
    swapslots(heap, keys, s, c);
    s = c;
  }
}

// Restores heap order at slot s after its key became key.
template <class K>
void restore(idxheap *heap, int32_t s, K key) {
  K *keys = keysof<K>(heap);
  keys[s] = key;
  if (s == 0 || !(key > keys[(s - 1) / 2])) {
    siftdown<K>(heap, s);
  } else {
    siftup<K>(heap, s);
  }
}

template <class K>
void push(idxheap *heap, int32_t item, K key) {
  int32_t s = heap->size;
  heap->items[s] = item;
  keysof<K>(heap)[s] = key;
  heap->positions[item] = s;
  heap->size = s + 1;
  siftup<K>(heap, s);
}

template <class K>
void removeitem(idxheap *heap, int32_t item) {
  int32_t s = heap->positions[item];
  if (s < 0) return;
  heap->positions[item] = -1;
  int32_t last = heap->size - 1;
  heap->size = last;
  if (s == last) return;
  K *keys = keysof<K>(heap);
  int32_t moved = heap->items[last];
  heap->items[s] = moved;
  heap->positions[moved] = s;
  restore<K>(heap, s, keys[last]);
}

template <class K>
int32_t pop(idxheap *heap, K *key) {
  if (heap->size <= 0) return -1;
  int32_t item = heap->items[0];
  if (key != nullptr) *key = keysof<K>(heap)[0];
  removeitem<K>(heap, item);
  return item;
}

template <class K>
K keyof(const idxheap *heap, int32_t item, K absent) {
  int32_t s = heap->positions[item];
  return s < 0 ? absent : keysof<K>(heap)[s];
}

void clear(idxheap *heap) {
  for (int32_t s = 0; s < heap->size; ++s) heap->positions[heap->items[s]] = -1;
  heap->size = 0;
}

}  // namespace

int heapcreatecore(ZLVenv *env, int dbl, int32_t capacity, idxheap **out) {
  *out = nullptr;
  auto *heap = static_cast<idxheap *>(envcalloc(env, 1, sizeof(idxheap)));
  if (heap == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (capacity > 0) {
    size_t n = static_cast<size_t>(capacity);
    heap->capacity = capacity;
    heap->items = static_cast<int32_t *>(envmalloc(env, n * sizeof(int32_t)));
    heap->positions = static_cast<int32_t *>(envmalloc(env, n * sizeof(int32_t)));
    if (dbl) {
      heap->dkeys = static_cast<double *>(envmalloc(env, n * sizeof(double)));
    } else {
      heap->ikeys = static_cast<int32_t *>(envmalloc(env, n * sizeof(int32_t)));
    }
    if (heap->items == nullptr || heap->positions == nullptr ||
        (heap->dkeys == nullptr && heap->ikeys == nullptr)) {
      heapfreecore(env, &heap);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (size_t k = 0; k < n; ++k) heap->positions[k] = -1;
  }
  *out = heap;
  return 0;
}

void heapfreecore(ZLVenv *env, idxheap **heap) {
  if (heap == nullptr || *heap == nullptr) return;
  idxheap *h = *heap;
  envfree(env, h->items);
  envfree(env, h->ikeys);
  envfree(env, h->dkeys);
  envfree(env, h->positions);
  envfree(env, h);
  *heap = nullptr;
}

void heapsiftdown(idxheap *heap, int32_t slot) {
  if (heap->dkeys != nullptr) {
    siftdown<double>(heap, slot);
  } else {
    siftdown<int32_t>(heap, slot);
  }
}

void heapremovecore(idxheap *heap, int32_t item) {
  if (heap->dkeys != nullptr) {
    removeitem<double>(heap, item);
  } else {
    removeitem<int32_t>(heap, item);
  }
}

int iheapcreate(ZLVenv *env, int32_t capacity, idxheap **out) {
  return heapcreatecore(env, 0, capacity, out);
}
void iheapfree(ZLVenv *env, idxheap **heap) { heapfreecore(env, heap); }
int32_t iheapsize(const idxheap *heap) { return heap->size; }
void iheappush(idxheap *heap, int32_t item, int32_t key) { push<int32_t>(heap, item, key); }
int32_t iheaptop(const idxheap *heap) { return heap->size > 0 ? heap->items[0] : -1; }
int32_t iheappop(idxheap *heap, int32_t *key) { return pop<int32_t>(heap, key); }
void iheapremove(idxheap *heap, int32_t item) { heapremovecore(heap, item); }
int32_t iheapkey(const idxheap *heap, int32_t item) {
  return keyof<int32_t>(heap, item, IHEAP_NOKEY);
}
void iheapupdate(idxheap *heap, int32_t item, int32_t key) {
  restore<int32_t>(heap, heap->positions[item], key);
}
int iheaphas(const idxheap *heap, int32_t item) { return heap->positions[item] >= 0 ? 1 : 0; }
void iheapclear(idxheap *heap) { clear(heap); }

int dheapcreate(ZLVenv *env, int32_t capacity, idxheap **out) {
  return heapcreatecore(env, 1, capacity, out);
}
void dheapfree(ZLVenv *env, idxheap **heap) { heapfreecore(env, heap); }
int32_t dheapsize(const idxheap *heap) { return heap->size; }
void dheappush(idxheap *heap, int32_t item, double key) { push<double>(heap, item, key); }
int32_t dheaptop(const idxheap *heap) { return heap->size > 0 ? heap->items[0] : -1; }
int32_t dheappop(idxheap *heap, double *key) { return pop<double>(heap, key); }
void dheapremove(idxheap *heap, int32_t item) { heapremovecore(heap, item); }
double dheapkey(const idxheap *heap, int32_t item) {
  return keyof<double>(heap, item, DHEAP_NOKEY);
}
void dheapupdate(idxheap *heap, int32_t item, double key) {
  restore<double>(heap, heap->positions[item], key);
}
int dheaphas(const idxheap *heap, int32_t item) { return heap->positions[item] >= 0 ? 1 : 0; }
void dheapclear(idxheap *heap) { clear(heap); }

}  // namespace zelvon
