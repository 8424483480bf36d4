// Small helpers the simplification passes share: a growable order list and scratch buffers over
// the counting allocator, node access by reference, the integrality and sign tests on bounds, and
// the test that an expression is defined at every point of its bounds.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "nonlinear/dag/nldag.h"
#include "runtime/memory.h"

namespace zelvon {

struct prewmodel;

// A buffer of n elements from the counting allocator, zeroed, freed with the object.
template <class T>
struct nlsimpbuf {
  ZLVenv *env = nullptr;
  T *p = nullptr;
  explicit nlsimpbuf(ZLVenv *e) : env(e) {}
  nlsimpbuf(const nlsimpbuf &) = delete;
  nlsimpbuf &operator=(const nlsimpbuf &) = delete;
  ~nlsimpbuf() { envfree(env, p); }
  bool alloc(size_t n) {
    envfree(env, p);
    p = static_cast<T *>(envcalloc(env, n > 0 ? n : 1, sizeof(T)));
    return p != nullptr;
  }
  T &operator[](size_t i) { return p[i]; }
};

// The new order list a pass builds: grows by doubling, so rewrites that create more nodes than
// the estimate never overrun it.
struct nlsimporder {
  ZLVenv *env = nullptr;
  int32_t *a = nullptr;
  int32_t n = 0;
  int32_t cap = 0;
  explicit nlsimporder(ZLVenv *e) : env(e) {}
  nlsimporder(const nlsimporder &) = delete;
  nlsimporder &operator=(const nlsimporder &) = delete;
  ~nlsimporder() { envfree(env, a); }
  bool reserve(int64_t want) {
    if (want <= cap) return true;
    if (want > NLDAG_MAXCOUNT) return false;
    int64_t c = cap > 0 ? cap : 16;
    while (c < want) c *= 2;
    if (c > NLDAG_MAXCOUNT) c = NLDAG_MAXCOUNT;
    void *q = envrealloc(env, a, static_cast<size_t>(c) * sizeof(int32_t));
    if (q == nullptr) return false;
    a = static_cast<int32_t *>(q);
    cap = static_cast<int32_t>(c);
    return true;
  }
  // 0 or 10001.
  int push(int32_t node) {
    if (n >= cap && !reserve(static_cast<int64_t>(n) + 1)) return 10001;
    a[n++] = node;
    return 0;
  }
};

// The live node of a reference, or null for a column, a constant node or a removed node.
inline nldagnode *nlsimplive(const nldag *dag, int32_t ref) {
  if (ref < 0) return nullptr;
  nldagnode *n = dag->nodes[ref];
  return n->state == NLDAG_LIVE ? n : nullptr;
}
// The live node of a reference when it has the given type.
inline nldagnode *nlsimplivetype(const nldag *dag, int32_t ref, int32_t type) {
  nldagnode *n = nlsimplive(dag, ref);
  return n != nullptr && n->type == type ? n : nullptr;
}

// a differs from b by more than tol; a NaN differs from everything, so an undefined coefficient
// is never dropped as if it were neutral.
inline bool nlsimpnotnear(double a, double b, double tol) { return !(std::fabs(a - b) <= tol); }

inline bool nlsimpintegral(double p) { return p - std::floor(p + 1e-10) <= 1e-10; }

// The value of the reference is bounded away from zero.
bool nlsimpstrict(const prewmodel *w, const nldag *dag, int32_t ref);
// The expression of the reference is defined (finite operands of every operation, inside every
// function's domain) at every point of the bounds of the columns and nodes it reads. A
// conservative test: false when unsure.
bool nlsimpdefined(const prewmodel *w, const nldag *dag, int32_t ref);
// x^p is defined at every point of the bounds of x.
bool nlsimppowdefined(const prewmodel *w, const nldag *dag, int32_t x, double p);

// Hidden parameter gate, set when force is 1.
int nlsimpgate(const ZLVenv *env, int32_t parid, int force);

}  // namespace zelvon
