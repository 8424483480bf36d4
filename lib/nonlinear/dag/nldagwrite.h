// Writing the expression DAG back into rows of the presolve working model: equations between
// owner columns become linear rows, every owned node one nonlinear row per owner (a function row
// for nodes that stand for function constraints, an NL row with the node's expression
// otherwise), and the node bounds stay behind by order position for the reformulation.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "nonlinear/dag/nldag.h"
#include "runtime/workctr.h"

namespace zelvon {

// Scratch for writing one expression. All arrays have capacity entries; the expanded flags are
// indexed by node and zero between uses.
struct nlexprbuf {
  int32_t capacity;
  int32_t *opcode;
  double *data;
  int32_t *parent;
  int32_t *stack;      // child references being expanded, -1 for a pending constant
  int32_t *expanded;
  int32_t *postorder;  // child references in emission order
  double *constants;
};

int nlexprbufnew(ZLVenv *env, nlexprbuf **slot, int32_t capacity);
// Room for n + 1 entries in every array (new expanded flags zero): 0 or 10001.
int nlexprbufgrow(ZLVenv *env, nlexprbuf *buf, int64_t n);
void nlexprbuffree(ZLVenv *env, nlexprbuf **slot);

// Writes the expression under root into the buffer in pre-order: *entries entries. A node other
// than the root whose first owner has sense '=' is written as that column. Operator entries
// carry map[node] (the node's order position) as data. *written counts the nodes written.
int nldagtoexpr(ZLVenv *env, nldagnode *const *nodes, int32_t root, const int32_t *map,
                nlexprbuf *buf, int32_t *entries, int32_t *written, workctr *work);

}  // namespace zelvon
