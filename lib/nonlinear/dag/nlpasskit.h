// Small helpers shared by the rewriting passes over the expression DAG: reading node shapes
// (c x y, y + k, powers), bounds of child references, work charging, and the growing order list
// every pass builds as it walks the DAG.
#pragma once

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "nonlinear/dag/nldag.h"
#include "nonlinear/dag/nlsimp.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

inline nldag *nlpassdag(prewmodel *w) { return static_cast<nldag *>(w->nldag); }

// The live node of a reference; null for columns and for folded constants.
inline nldagnode *nlpassnode(nldag *dag, int32_t ref) {
  if (ref < 0) return nullptr;
  nldagnode *n = dag->nodes[ref];
  return n->state == NLDAG_LIVE ? n : nullptr;
}

// A node of the given type, or null (variables and other types).
inline nldagnode *nlpassnodeof(nldag *dag, int32_t ref, int32_t type) {
  nldagnode *n = nlpassnode(dag, ref);
  return (n != nullptr && n->type == type) ? n : nullptr;
}

// c x y: a one-child MULTIPLY.
inline nldagnode *nlpassscaled(nldag *dag, int32_t ref) {
  nldagnode *n = nlpassnodeof(dag, ref, NLDAG_MULTIPLY);
  return (n != nullptr && n->nchildren == 1) ? n : nullptr;
}

// y + k: a one-child PLUS.
inline nldagnode *nlpassshifted(nldag *dag, int32_t ref) {
  nldagnode *n = nlpassnodeof(dag, ref, NLDAG_PLUS);
  return (n != nullptr && n->nchildren == 1) ? n : nullptr;
}

// An n-ary PLUS or MULTIPLY (two or more children).
inline nldagnode *nlpassnary(nldag *dag, int32_t ref, int32_t type) {
  nldagnode *n = nlpassnodeof(dag, ref, type);
  return (n != nullptr && n->nchildren >= 2) ? n : nullptr;
}

inline bool nlpassintegral(double p) { return p - std::floor(p + 1e-10) <= 1e-10; }

// Strictly one-signed by the current bounds.
inline bool nlpassstrict(prewmodel *w, nldag *dag, int32_t ref) {
  return nldaglb(w, dag, ref) > 0 || nldagub(w, dag, ref) < 0;
}

// The expression of ref is defined at every point (no logarithm, division, fractional or
// negative power, ... below it), as far as a walk of limited depth can tell.
inline bool nlpasstotal(nldag *dag, int32_t ref, int depth = 0) {
  if (ref < 0) return true;
  nldagnode *n = dag->nodes[ref];
  if (n->state != NLDAG_LIVE) return n->state == NLDAG_CONST;
  if (depth > 24) return false;
  switch (n->type) {
    case NLDAG_PLUS:
    case NLDAG_MULTIPLY:
    case NLDAG_SIN:
    case NLDAG_COS:
    case NLDAG_EXP:
    case NLDAG_LOGISTIC:
    case NLDAG_EXPA:
    case NLDAG_TANH:
      break;
    case NLDAG_POW:
      if (!(n->value >= 0 && nlpassintegral(n->value))) return false;
      break;
    case NLDAG_SIGNPOW:
      if (n->nchildren != 1 || !(n->value > 0)) return false;
      break;
    default:
      return false;
  }
  for (int32_t j = 0; j < n->nchildren; ++j)
    if (!nlpasstotal(dag, n->children[j], depth + 1)) return false;
  return true;
}

// The order list a pass builds: grows through the counting allocator; a failed growth makes
// every later push a no-op and is reported by ok().
struct nlpassorder {
  std::vector<int32_t, envallocator<int32_t>> list;
  bool failed = false;

  explicit nlpassorder(ZLVenv *env) : list(envallocator<int32_t>(env)) {}
  bool reserve(size_t n) {
    try {
      list.reserve(n);
    } catch (const std::bad_alloc &) {
      failed = true;
    }
    return !failed;
  }
  void push(int32_t node) {
    if (failed) return;
    try {
      list.push_back(node);
    } catch (const std::bad_alloc &) {
      failed = true;
    }
  }
  bool ok() const { return !failed; }
  int32_t size() const { return static_cast<int32_t>(list.size()); }
  const int32_t *data() const { return list.data(); }
};

// A scratch vector over the counting allocator.
template <typename T>
using nlpassvec = std::vector<T, envallocator<T>>;

}  // namespace zelvon
