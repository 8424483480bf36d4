// Writing the expression DAG back into rows of the presolve working model.

#include "nonlinear/dag/nldagwrite.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "nonlinear/dag/nlsimp.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlrow.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Marks the natural logarithm written under a logarithm of another base than 2 or 10.
constexpr int32_t LOGMARK = INT32_MIN;

// The caller's pointer changes only on success, so a failed call leaves the old array in place.
// With zero set, the added part is cleared, which the expanded flags depend on.
template <class T>
int regrow(ZLVenv *env, T **arr, int32_t oldcap, int32_t newcap, bool zero) {
  T *p = static_cast<T *>(envrealloc(env, *arr, sizeof(T) * static_cast<size_t>(newcap)));
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (zero) std::memset(p + oldcap, 0, sizeof(T) * static_cast<size_t>(newcap - oldcap));
  *arr = p;
  return 0;
}

// One operand slot for the constant of a one-child node, pushed before its child.
bool constbefore(const nldagnode *n) {
  // What is pushed first is written last in post-order and, after the reversal in nldagtoexpr,
  // comes first among the operands. So 2 * x is emitted as product, 2, x.
  return n->nchildren == 1 &&
         (n->type == NLDAG_PLUS || n->type == NLDAG_MULTIPLY || n->type == NLDAG_EXPA);
}

// A base other than 2 or 10: written as log(x) / log(a).
bool otherlog(const nldagnode *n) {
  return n->type == NLDAG_LOGA && nldagtoopcode(n->type, n->value) < 0;
}

// The constant pushed after the child: the exponent of POW and SIGNPOW, and log(a) for a
// logarithm to another base.
bool constafter(const nldagnode *n) {
  // Pushed last, the constant ends up as the second operand: x to the power 3 is emitted as power,
  // x, 3.
  return (n->nchildren == 1 && (n->type == NLDAG_POW || n->type == NLDAG_SIGNPOW)) || otherlog(n);
}

double afterconst(const nldagnode *n) { return otherlog(n) ? std::log(n->value) : n->value; }

}  // namespace

int nlexprbufnew(ZLVenv *env, nlexprbuf **slot, int32_t capacity) {
  *slot = nullptr;
  // The zeroed record lets nlexprbuffree clean up when one of the arrays could not be allocated.
  // The slot stays null until the buffer is complete.
  nlexprbuf *b = static_cast<nlexprbuf *>(envcalloc(env, 1, sizeof(nlexprbuf)));
  if (b == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int32_t cap = std::max<int32_t>(capacity, 16);
  const size_t c = static_cast<size_t>(cap);
  b->capacity = cap;
  b->opcode = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * c));
  b->data = static_cast<double *>(envmalloc(env, sizeof(double) * c));
  b->parent = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * c));
  b->stack = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * c));
  // The flags must start at 0, because nldagtoexpr takes a set flag to mean that the node's
  // children are already on their way.
  b->expanded = static_cast<int32_t *>(envcalloc(env, c, sizeof(int32_t)));
  b->postorder = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * c));
  b->constants = static_cast<double *>(envmalloc(env, sizeof(double) * c));
  if (!b->opcode || !b->data || !b->parent || !b->stack || !b->expanded || !b->postorder ||
      !b->constants) {
    nlexprbuffree(env, &b);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *slot = b;
  return 0;
}

// Makes index n writable in all arrays, with one entry to spare. At capacity 16, n = 14 needs
// nothing, while n = 15 grows the arrays to 24. The cap on n keeps sizes within 32 bits.
int nlexprbufgrow(ZLVenv *env, nlexprbuf *b, int64_t n) {
  if (n + 1 < b->capacity) return 0;
  if (n > 1999999998) return ZLV_ERROR_OUT_OF_MEMORY;
  int64_t cap = std::max<int64_t>(n + 1, static_cast<int64_t>(1.5 * b->capacity));
  cap = std::min<int64_t>(cap, 2000000000);
  const int32_t old = b->capacity, nc = static_cast<int32_t>(cap);
  int rc = regrow(env, &b->opcode, old, nc, false);
  if (rc == 0) rc = regrow(env, &b->data, old, nc, false);
  if (rc == 0) rc = regrow(env, &b->parent, old, nc, false);
  if (rc == 0) rc = regrow(env, &b->stack, old, nc, false);
  if (rc == 0) rc = regrow(env, &b->expanded, old, nc, true);
  if (rc == 0) rc = regrow(env, &b->postorder, old, nc, false);
  if (rc == 0) rc = regrow(env, &b->constants, old, nc, false);
  if (rc != 0) return rc;
  // Raised only after all arrays have grown, so a failure part way leaves a capacity that each of
  // them still has.
  b->capacity = nc;
  return 0;
}

void nlexprbuffree(ZLVenv *env, nlexprbuf **slot) {
  nlexprbuf *b = *slot;
  if (b == nullptr) return;
  envfree(env, b->opcode);
  envfree(env, b->data);
  envfree(env, b->parent);
  envfree(env, b->stack);
  envfree(env, b->expanded);
  envfree(env, b->postorder);
  envfree(env, b->constants);
  envfree(env, b);
  *slot = nullptr;
}

// Works in two passes. A walk with an explicit stack lists the expression in post-order; reading
// that list backwards gives pre-order, with each operator ahead of its operands and the operands
// from left to right. In the list -1 stands for a constant, LOGMARK for the added logarithm, other
// negative values for columns and the rest for nodes.
int nldagtoexpr(ZLVenv *env, nldagnode *const *nodes, int32_t root, const int32_t *map,
                nlexprbuf *buf, int32_t *entries, int32_t *written, workctr *work) {
  *entries = 0;
  *written = 0;
  // The expanded flags are indexed by node id, unlike the other arrays, which go by position.
  // nldagtogcons creates the buffer with room for all node ids.
  int rc = nlexprbufgrow(env, buf, root);
  if (rc != 0) return rc;
  int32_t top = 0, npost = 0;
  buf->stack[top++] = root;
  double units = 0;
  auto post = [&](int32_t ref) -> int {
    int r = nlexprbufgrow(env, buf, npost);
    if (r != 0) return r;
    buf->postorder[npost++] = ref;
    return 0;
  };
  // Values of the pending constants on the stack, in push order (they leave last in, first out
  // like their stack entries), and the collected constants in emission order.
  int32_t ncollected = 0;
  int32_t npending = 0;
  double *pendvals = static_cast<double *>(envmalloc(env, sizeof(double) * 16));
  int32_t pendcap = 16;
  if (pendvals == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  auto pushpending = [&](double v) -> int {
    if (npending >= pendcap) {
      double *p = static_cast<double *>(envrealloc(env, pendvals, sizeof(double) * 2 * static_cast<size_t>(pendcap)));
      if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      pendvals = p;
      pendcap *= 2;
    }
    pendvals[npending++] = v;
    int r = nlexprbufgrow(env, buf, top);
    if (r != 0) return r;
    // Each -1 on the stack has its value at the matching place in pendvals, so the two must be
    // pushed and popped together.
    buf->stack[top++] = -1;
    return 0;
  };
  auto collect = [&](double v) -> int {
    int r = nlexprbufgrow(env, buf, ncollected);
    if (r != 0) return r;
    buf->constants[ncollected++] = v;
    return post(-1);
  };

  while (top > 0 && rc == 0) {
    units += 5;
    // The entry is only looked at, not popped, since a node is met twice: first to push its
    // children, then again once they are written.
    const int32_t ref = buf->stack[top - 1];
    if (ref == -1) {
      --top;
      rc = collect(pendvals[--npending]);
      continue;
    }
    if (ref < 0 && ref != LOGMARK) {  // a column
      --top;
      rc = post(ref);
      continue;
    }
    if (ref == LOGMARK) {
      // The marker sits below its child; by the time it is on top again its child is written.
      --top;
      rc = post(LOGMARK);
      continue;
    }
    const nldagnode *n = nodes[ref];
    if (n->state == NLDAG_CONST) {
      --top;
      rc = collect(n->value);
      continue;
    }
    if (buf->expanded[ref]) {
      // Clearing the flag lets a shared node be expanded anew where it occurs again, and leaves
      // the buffer ready for the next root.
      buf->expanded[ref] = 0;
      --top;
      rc = post(ref);
      ++*written;
      continue;
    }
    // A node that equals a column is replaced by that column, which cuts the expression there. The
    // root is exempt, as its own row is what ties it to its owners.
    if (ref != root && n->nowners > 0 && n->ownersense[0] == '=') {
      --top;
      rc = post(nldagvarref(n->owners[0]));
      continue;
    }
    buf->expanded[ref] = 1;
    if (constbefore(n)) rc = pushpending(n->value);
    // For a logarithm to base 5 the stack receives the marker, x and log(5). They are emitted as
    // divide, log, x, log(5), where x hangs under the log and log(5) under the divide.
    if (rc == 0 && otherlog(n)) {
      rc = nlexprbufgrow(env, buf, top);
      if (rc == 0) buf->stack[top++] = LOGMARK;
    }
    for (int32_t j = 0; j < n->nchildren && rc == 0; ++j) {
      rc = nlexprbufgrow(env, buf, top);
      if (rc == 0) buf->stack[top++] = n->children[j];
      units += 2;
    }
    if (rc == 0 && constafter(n)) rc = pushpending(afterconst(n));
  }
  envfree(env, pendvals);
  if (rc != 0) {
    // Nodes still being expanded are all on the stack, so this resets every flag that is set and
    // the buffer can be used again.
    for (int32_t i = 0; i < top; ++i) {
      const int32_t r = buf->stack[i];
      if (r >= 0) buf->expanded[r] = 0;
    }
    return rc;
  }
  nldagwork(work, units);

  // Emission in pre-order: the post-order list backwards, with a stack of open parent slots.
  int32_t slots = 0;
  // The stack is reused, now for parents that still wait for operands. The first slot, -1, is
  // taken by the root.
  buf->stack[slots++] = -1;
  int32_t cidx = ncollected;
  for (int32_t i = npost - 1; i >= 0; --i) {
    const int32_t e = npost - 1 - i;
    const int32_t ref = buf->postorder[i];
    const int32_t parent = slots > 0 ? buf->stack[--slots] : -1;
    buf->parent[e] = parent;
    int32_t open = 0;
    if (ref == -1) {
      buf->opcode[e] = NLOP_CONSTANT;
      // The list is read backwards, so the constants are taken from the end as well.
      buf->data[e] = buf->constants[--cidx];
    } else if (ref == LOGMARK) {
      buf->opcode[e] = NLOP_LOG;
      buf->data[e] = -1;
      open = 1;
    } else if (ref < 0) {
      buf->opcode[e] = NLOP_VARIABLE;
      buf->data[e] = nldagrefcol(ref);
    } else {
      const nldagnode *n = nodes[ref];
      int32_t op = nldagtoopcodeall(n->type, n->value);
      if (otherlog(n)) {
        op = NLOP_DIVIDE;
        open = 2;
      } else {
        open = n->nchildren;
        // These operators carry a constant next to their one child. The extra slot must match what
        // constbefore and constafter pushed, or all later entries would get wrong parents.
        if (n->nchildren == 1 &&
            (op == NLOP_PLUS || op == NLOP_MULTIPLY || op == NLOP_POW || op == NLOP_POWCONSTEXP ||
             op == NLOP_SIGNPOW || op == NLOP_POWCONSTBASE))
          ++open;
      }
      buf->opcode[e] = op;
      // With a map, an operator entry carries the mapped number of its node; nldagtogcons maps ids
      // to positions in the order list.
      buf->data[e] = map != nullptr ? map[ref] : ref;
    }
    // One slot per operand, taken last in, first out, so a subtree is finished before its parent's
    // next operand. For 2 * x the parents are -1, 0, 0.
    for (int32_t k = 0; k < open; ++k) {
      rc = nlexprbufgrow(env, buf, slots);
      if (rc != 0) return rc;
      buf->stack[slots++] = e;
    }
  }
  nldagwork(work, 6.0 * (npost + 1));
  *entries = npost;
  return 0;
}

// Each equation becomes a row over the difference of its two columns with right-hand side 0. The
// rows are appended, so equation i lands in row m0 + i.
int nldageqtorows(ZLVenv *env, prewmodel *w, workctr *work) {
  nldag *dag = w->nldag;
  if (dag == nullptr || dag->eqcount == 0) return 0;
  const int32_t E = dag->eqcount;
  const int32_t m0 = w->nrows;
  int rc = preaddrows(env, w, E);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < E && rc == 0; ++i) {
    const int32_t row = m0 + i;
    const int32_t a = dag->eqvar1[i], b = dag->eqvar2[i];
    // The working model keeps rows as '<' or '=': x_a >= x_b is written x_b - x_a <= 0.
    const char s = dag->eqsense[i];
    const double sign = s == '>' ? -1.0 : 1.0;
    rc = preaddnz(env, w, row, a, nullptr, sign);
    if (rc == 0) rc = preaddnz(env, w, row, b, nullptr, -sign);
    if (rc != 0) break;
    if (w->chgq != nullptr) {
      premarkcol(w->chgq, a);
      premarkcol(w->chgq, b);
    }
    w->sense[row] = s == '=' ? '=' : '<';
    w->rhs[row] = 0.0;
    // The row's activity is computed once its coefficients, sense and right-hand side are in
    // place.
    prerowact(w, env, 1, &row);
    nldagwork(work, 4);
  }
  if (rc != 0) return rc;
  // Cleared only after every equation has its row.
  dag->eqcount = 0;
  return 0;
}

// Uses up the DAG: past the first test, w->nldag is freed on success and on failure alike. What
// remains is the rows and the bounds of the ordered nodes.
int nldagtogcons(ZLVenv *env, prewmodel *w, workctr *work) {
  nldag *dag = w->nldag;
  if (dag == nullptr) return 0;
  int rc = 0;
  nlexprbuf *buf = nullptr;
  nlrowlist *list = nullptr;
  int32_t *map = nullptr;
  double *lower = nullptr, *upper = nullptr;
  if (dag->nodecount > 2000000000) rc = ZLV_ERROR_OUT_OF_MEMORY;
  // The final passes make the artificial node types that the written expressions use.
  if (rc == 0) rc = nlfinalpasses(env, w, work);
  // Read again because the passes work on w and may leave a different DAG there; the sizes below
  // have to come from this one.
  dag = w->nldag;
  const int32_t oc = dag != nullptr ? dag->ordercount : 0;
  if (dag == nullptr) rc = rc != 0 ? rc : ZLV_ERROR_OUT_OF_MEMORY;
  if (rc == 0) rc = nlexprbufnew(env, &buf, std::max<int32_t>(1024, dag->nodecount));
  if (rc == 0) {
    map = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(dag->nodecount, 1))));
    lower = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(oc, 1))));
    upper = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(oc, 1))));
    if (!map || !lower || !upper) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) rc = nldageqtorows(env, w, work);
  if (rc == 0) rc = nlrowlistnew(env, &list, dag->rootcount);
  if (rc == 0) {
    for (int32_t i = 0; i < dag->nodecount; ++i) map[i] = -1;
    for (int32_t i = 0; i < oc; ++i) {
      const nldagnode *n = dag->nodes[dag->order[i]];
      // Written entries name a node by its position in the order list, and lower and upper are
      // filled by the same position, so the bounds can be found from an entry.
      map[dag->order[i]] = i;
      lower[i] = n->lb;
      upper[i] = n->ub;
    }
    nldagwork(work, 2.0 * oc);
    // Rows come out by ascending node id, whatever the history of the root list. The nodes'
    // rootpos no longer fits after this, so nldagunroot must not be called from here on.
    std::sort(dag->roots, dag->roots + dag->rootcount);
  }
  bool wrotenl = false;
  for (int32_t r = 0; rc == 0 && r < dag->rootcount; ++r) {
    nldagnode *R = dag->nodes[dag->roots[r]];
    if (R->state == NLDAG_REMOVED) continue;  // a constant root is written as its value
    const int32_t gc = R->type < NLDAG_NORDINARY ? dagtogc[R->type] : -1;
    // A single function of one column needs no expression: each owner gets a row of the function's
    // own type, with the node's value as parameter.
    const bool funcrow = R->isfunc == 1 && gc >= 0 && R->nchildren == 1 && R->children[0] < -1;
    if (funcrow) {
      const int32_t x = nldagrefcol(R->children[0]);
      for (int32_t k = 0; k < R->nowners && rc == 0; ++k)
        rc = nlrowlistaddv(env, list, nullptr, gc, R->ownersense[k], R->owners[k], x, R->value);
    } else {
      int32_t entries = 0, written = 0;
      // The expression is built once per root and then used for one row per owner.
      rc = nldagtoexpr(env, dag->nodes, R->id, map, buf, &entries, &written, work);
      for (int32_t k = 0; k < R->nowners && rc == 0; ++k) {
        rc = nlrowlistaddv(env, list, nullptr, NLROW_NL, R->ownersense[k], R->owners[k], -1,
                           entries, buf->opcode, buf->data, buf->parent);
        wrotenl = true;
      }
    }
    nldagwork(work, 2.0 + 2.0 * R->nowners);
  }
  // The collected rows enter the model together, and only if every root could be written.
  if (rc == 0) rc = nlrowlistappend(env, list, w);
  if (rc == 0) {
    if (wrotenl) w->nlhastype6 = 1;
    envfree(env, w->dagidlb);
    envfree(env, w->dagidub);
    w->ndagids = oc;
    w->dagidlb = lower;
    w->dagidub = upper;
    // The model owns both arrays now; without this the calls below would free them under it.
    lower = upper = nullptr;
  }
  envfree(env, lower);
  envfree(env, upper);
  envfree(env, map);
  nlrowlistfree(env, &list);
  nlexprbuffree(env, &buf);
  nldagfree(env, &w->nldag);
  return rc;
}

}  // namespace zelvon
