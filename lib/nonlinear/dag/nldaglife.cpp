// Life of the expression DAG: creation, the sharing tables, the end of a pass, column marks, the
// topological order and freeing.

#include <algorithm>
#include <cstring>

#include "nonlinear/dag/nldag.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

// Sets *out only on success. The record and the node array start zeroed, so after a failed
// allocation nldagfree sees nodecount 0 and visits no nodes. Capacities are raised to at least 1.
int nldagnew(ZLVenv *env, nldag **out, int32_t nodecap, int32_t rootcap, int32_t numcols) {
  *out = nullptr;
  nldag *d = static_cast<nldag *>(envcalloc(env, 1, sizeof(nldag)));
  if (d == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  d->nodecap = std::max<int32_t>(nodecap, 1);
  d->rootcap = std::max<int32_t>(rootcap, 1);
  d->eqcap = d->rootcap;
  d->numcols = numcols;
  d->zerocol = -1;
  d->poscol = -1;
  d->nodes = static_cast<nldagnode **>(envcalloc(env, static_cast<size_t>(d->nodecap), sizeof(nldagnode *)));
  d->order = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(d->nodecap)));
  d->roots = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(d->rootcap)));
  d->eqvar1 = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(d->eqcap)));
  d->eqvar2 = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(d->eqcap)));
  d->eqsense = static_cast<char *>(envmalloc(env, static_cast<size_t>(d->eqcap)));
  bool ok = d->nodes && d->order && d->roots && d->eqvar1 && d->eqvar2 && d->eqsense;
  if (ok) ok = nldaggrowscratch(env, d) == 0;
  if (!ok) {
    nldagfree(env, &d);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *out = d;
  return 0;
}

void nldaghashfree(ZLVenv *env, nldag *dag) {
  hashtabfree(env, &dag->hunary);
  hashtabfree(env, &dag->hvalued);
  hashtabfree(env, &dag->hbinary);
  hashtabfree(env, &dag->hnary);
}

// Replaces all four tables or, on failure, leaves none of them. They start empty: nodes already in
// the DAG are not entered here, which is why nldagmergedup inserts them one by one.
int nldaghashcreate(ZLVenv *env, nldag *dag, int32_t capacity, uint32_t nbuckets) {
  nldaghashfree(env, dag);
  int rc = hashtabcreate(env, &dag->hunary, capacity, nbuckets, dag, nldaghashunary, nldagequnary);
  if (rc == 0)
    rc = hashtabcreate(env, &dag->hvalued, capacity, nbuckets, dag, nldaghashvalued, nldageqvalued);
  if (rc == 0)
    rc = hashtabcreate(env, &dag->hbinary, capacity, nbuckets, dag, nldaghashbinary, nldageqbinary);
  if (rc == 0)
    rc = hashtabcreate(env, &dag->hnary, capacity, nbuckets, dag, nldaghashnary, nldageqnary);
  if (rc != 0) nldaghashfree(env, dag);
  return rc;
}

int nldaghashreset(ZLVenv *env, nldag *dag) {
  // An empty or tiny DAG still gets a capacity of 16.
  const int32_t n = std::max<int32_t>(dag->nodecount, 16);
  return nldaghashcreate(env, dag, n, static_cast<uint32_t>(nextprime(n)));
}

int nldagfinishpass(ZLVenv *env, nldag *dag, const int32_t *order, int32_t n, int64_t changes,
                    const char *label, workctr *work) {
  (void)env;
  (void)label;
  // With no changes, the caller's order is ignored and dag->order stays as it was.
  if (changes <= 0) return 0;
  if (order != nullptr) {
    // There is no growth here: dag->order has nodecap entries, which suffices as long as the new
    // order names each node at most once.
    if (order != dag->order && n > 0) std::memmove(dag->order, order, sizeof(int32_t) * static_cast<size_t>(n));
    dag->ordercount = n;
  }
  const int32_t cnt = dag->ordercount;
  // Needs children before parents in the order. Walking backwards then removes a whole dead chain
  // in one sweep: for order a, b, c with c reading b and b reading a, dropping c leaves b without
  // parents, and dropping b does the same for a.
  for (int32_t i = cnt - 1; i >= 0; --i) {
    nldagnode *node = dag->nodes[dag->order[i]];
    if (node->state != NLDAG_LIVE || node->nparents > 0 || node->nowners > 0) continue;
    node->state = NLDAG_REMOVED;
    ++dag->removedcount;
    for (int32_t j = 0; j < node->nchildren; ++j) {
      nldagunlinkchild(dag, node, node->children[j], j, work);
    }
    nldagwork(work, node->nchildren);
  }
  nldagwork(work, 2.0 * (cnt + 1));
  int32_t kept = 0;
  for (int32_t i = 0; i < cnt; ++i) {
    const nldagnode *node = dag->nodes[dag->order[i]];
    if (node->state == NLDAG_LIVE) {
      dag->order[kept++] = dag->order[i];
    } else {
      // Covers nodes removed above and those that passes took out of the live state earlier. A
      // node is counted out when it leaves the order, so code that drops one from the order
      // itself, as nldagmergedup does, must adjust typecount too.
      --dag->typecount[node->type];
    }
  }
  dag->ordercount = kept;
  nldagwork(work, 2.0 * cnt + kept);
  return 0;
}

namespace {

// A single bit, set and cleared without touching the other bits in the caller's flags.
constexpr int32_t NLCOLMARK = 0x400;

void markcols(const nldag *dag, int32_t *flags, workctr *work, bool set) {
  double units = 0;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    const nldagnode *n = dag->nodes[dag->order[i]];
    for (int32_t j = 0; j < n->nchildren; ++j) {
      const int32_t c = n->children[j];
      // Values from 0 up are nodes and -1 refers to no column; the remaining negative values
      // encode columns.
      if (c >= 0 || c == -1) continue;
      int32_t &f = flags[nldagrefcol(c)];
      f = set ? (f | NLCOLMARK) : (f & ~NLCOLMARK);
    }
    for (int32_t k = 0; k < n->nowners; ++k) {
      int32_t &f = flags[n->owners[k]];
      f = set ? (f | NLCOLMARK) : (f & ~NLCOLMARK);
    }
    units += 2.0 * (n->nchildren + n->nowners + 1);
  }
  nldagwork(work, units);
}

}  // namespace

// Marks the columns that ordered nodes read and the columns that own them. Unmarking walks the DAG
// again, so it must happen before the order, children or owners change, or some bits stay set.
void nldagmarkcols(const nldag *dag, int32_t *flags, workctr *work) { markcols(dag, flags, work, true); }
void nldagunmarkcols(const nldag *dag, int32_t *flags, workctr *work) { markcols(dag, flags, work, false); }

// Iterative post-order from each root. The scratch counters hold 1 + the next child to visit
// while a node is on the path, and -1 once it is emitted; they are zeroed again at the end.
void nldagtoporder(ZLVenv *env, nldag *dag, int32_t *stack, workctr *work) {
  (void)env;
  // Must be all zero on entry. A node is pushed at most once, so a stack of nodecount entries is
  // enough.
  int32_t *st = dag->scratch;
  int32_t cnt = 0;
  for (int32_t r = 0; r < dag->rootcount; ++r) {
    const int32_t root = dag->roots[r];
    // This root was already emitted below an earlier root.
    if (st[root] != 0) continue;
    int32_t top = 0;
    stack[top++] = root;
    st[root] = 1;
    while (top > 0) {
      const int32_t v = stack[top - 1];
      const nldagnode *n = dag->nodes[v];
      const int32_t next = st[v] - 1;
      if (next < n->nchildren) {
        // For a node with two children the counter runs 1, 2, 3 and then -1 when it is emitted.
        st[v] = next + 2;
        const int32_t c = n->children[next];
        if (c >= 0 && st[c] == 0) {
          st[c] = 1;
          stack[top++] = c;
        }
      } else {
        st[v] = -1;
        dag->order[cnt++] = v;
        --top;
      }
      nldagwork(work, 1);
    }
  }
  // Only emitted nodes were touched, so this restores the zeros without a pass over the whole
  // scratch array. Nodes that no root reaches are absent from the new order.
  for (int32_t i = 0; i < cnt; ++i) st[dag->order[i]] = 0;
  dag->ordercount = cnt;
}

void nldagfree(ZLVenv *env, nldag **slot) {
  nldag *d = *slot;
  if (d == nullptr) return;
  if (d->nodes != nullptr) {
    // Node records are allocated one by one and must go before the array that points to them.
    // Slots that are already null are skipped.
    for (int32_t i = 0; i < d->nodecount; ++i) nldagnodefree(env, &d->nodes[i]);
  }
  nldaghashfree(env, d);
  envfree(env, d->nodes);
  envfree(env, d->order);
  envfree(env, d->roots);
  envfree(env, d->eqvar1);
  envfree(env, d->eqvar2);
  envfree(env, d->eqsense);
  envfree(env, d->scratch);
  envfree(env, d);
  *slot = nullptr;
}

void nldagdiscard(ZLVenv *env, prewmodel *w) {
  // Accepts a null model, and a model that has no DAG.
  if (w != nullptr) nldagfree(env, &w->nldag);
}

}  // namespace zelvon
