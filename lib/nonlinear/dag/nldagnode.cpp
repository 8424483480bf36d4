// Node records of the expression DAG: creation with sharing, parent and child links, and the
// re-pointing operations the passes use.

#include <cstring>

#include "nonlinear/dag/nldag.h"
#include "presolve/core/prewmodel.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The capacity after one more entry must fit: 1.5 times, at most 2e9, at least count + 1.
int nextcap(int32_t count, int32_t cap, int32_t *out) {
  if (count > NLDAG_MAXCOUNT) return ZLV_ERROR_OUT_OF_MEMORY;
  // Computed in 64 bits so that growth cannot overflow int32_t. Capacity 4 gives 6; capacity 1
  // gives 1 again, and the lower bound count + 1 then lifts it to 2. A capacity of 0 becomes 1.
  int64_t c = static_cast<int64_t>(1.5 * static_cast<double>(cap));
  if (c > 2000000000) c = 2000000000;
  if (c < int64_t{count} + 1) c = int64_t{count} + 1;
  *out = static_cast<int32_t>(c);
  return 0;
}

template <class T>
int regrow(ZLVenv *env, T **arr, int32_t newcap) {
  // The caller's pointer changes only when the allocation succeeds.
  T *p = static_cast<T *>(envrealloc(env, *arr, sizeof(T) * static_cast<size_t>(newcap)));
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *arr = p;
  return 0;
}

}  // namespace

// Makes room for one more entry in each group whose flag is set. The two arrays of a group share
// one capacity, which is recorded only after both have grown; if the second fails, the old,
// smaller capacity stays in force.
int nldaggrow(ZLVenv *env, nldagnode *node, int parents, int children, int owners) {
  int32_t cap = 0;
  if (parents && node->nparents >= node->parentcap) {
    int rc = nextcap(node->nparents, node->parentcap, &cap);
    if (rc == 0) rc = regrow(env, &node->parents, cap);
    if (rc == 0) rc = regrow(env, &node->parentpos, cap);
    if (rc != 0) return rc;
    node->parentcap = cap;
  }
  if (children && node->nchildren >= node->childcap) {
    int rc = nextcap(node->nchildren, node->childcap, &cap);
    if (rc == 0) rc = regrow(env, &node->children, cap);
    if (rc == 0) rc = regrow(env, &node->childpos, cap);
    if (rc != 0) return rc;
    node->childcap = cap;
  }
  if (owners && node->nowners >= node->ownercap) {
    int rc = nextcap(node->nowners, node->ownercap, &cap);
    if (rc == 0) rc = regrow(env, &node->owners, cap);
    if (rc == 0) rc = regrow(env, &node->ownersense, cap);
    if (rc != 0) return rc;
    node->ownercap = cap;
  }
  return 0;
}

int nldaggrowscratch(ZLVenv *env, nldag *dag) {
  const int64_t n = int64_t{dag->nodecap} + dag->numcols;
  if (n <= 0 || n > 2000000000) return 0;
  // Replaced by a zeroed block instead of being extended, because users such as nldagtoporder
  // expect zeros. Values held in scratch are lost, so nodes must not be added while a pass is
  // using it.
  int32_t *s = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(n), sizeof(int32_t)));
  if (s == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  envfree(env, dag->scratch);
  dag->scratch = s;
  return 0;
}

// Growing may move dag->nodes and the other arrays, so pointers into them must be read again
// afterwards. The node records themselves do not move.
int nldaggrowarrays(ZLVenv *env, nldag *dag, int nodes, int roots, int equations) {
  int32_t cap = 0;
  if (nodes && dag->nodecount >= dag->nodecap) {
    int rc = nextcap(dag->nodecount, dag->nodecap, &cap);
    if (rc == 0) rc = regrow(env, &dag->nodes, cap);
    // The order grows with the node array, so it can hold each node once.
    if (rc == 0) rc = regrow(env, &dag->order, cap);
    if (rc != 0) return rc;
    // The regrown tail is uninitialised, while unused node slots are kept null.
    for (int32_t i = dag->nodecap; i < cap; ++i) dag->nodes[i] = nullptr;
    // Set before the call below, which sizes the scratch array from nodecap.
    dag->nodecap = cap;
    rc = nldaggrowscratch(env, dag);
    if (rc != 0) return rc;
  }
  if (roots && dag->rootcount >= dag->rootcap) {
    int rc = nextcap(dag->rootcount, dag->rootcap, &cap);
    if (rc == 0) rc = regrow(env, &dag->roots, cap);
    if (rc != 0) return rc;
    dag->rootcap = cap;
  }
  if (equations && dag->eqcount >= dag->eqcap) {
    int rc = nextcap(dag->eqcount, dag->eqcap, &cap);
    if (rc == 0) rc = regrow(env, &dag->eqvar1, cap);
    if (rc == 0) rc = regrow(env, &dag->eqvar2, cap);
    if (rc == 0) rc = regrow(env, &dag->eqsense, cap);
    if (rc != 0) return rc;
    dag->eqcap = cap;
  }
  return 0;
}

// Builds a node that is not yet part of a DAG: id is -1 and no links exist. A negative owner means
// none. childcap only reserves space; the caller fills children and sets nchildren.
int nldagnodenew(ZLVenv *env, nldagnode **out, int32_t type, char ownersense, int32_t owner,
                 int isfunc, double value, int32_t childcap) {
  *out = nullptr;
  nldagnode *n = static_cast<nldagnode *>(envcalloc(env, 1, sizeof(nldagnode)));
  if (n == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  n->id = -1;
  n->type = type;
  n->lb = -NLDAG_INF;
  n->ub = NLDAG_INF;
  n->value = value;
  n->rootpos = -1;
  n->isfunc = isfunc;
  n->ownercap = NLDAG_OWNERCAP0;
  n->parentcap = NLDAG_PARENTCAP0;
  n->childcap = childcap > 0 ? childcap : 0;
  n->owners = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * NLDAG_OWNERCAP0));
  n->ownersense = static_cast<char *>(envmalloc(env, NLDAG_OWNERCAP0));
  n->parents = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * NLDAG_PARENTCAP0));
  n->parentpos = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * NLDAG_PARENTCAP0));
  bool ok = n->owners && n->ownersense && n->parents && n->parentpos;
  if (ok && n->childcap > 0) {
    n->children = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * n->childcap));
    n->childpos = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * n->childcap));
    ok = n->children && n->childpos;
  }
  if (!ok) {
    // The record was zeroed, so arrays that were not reached are null here.
    nldagnodefree(env, &n);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (owner >= 0) {
    n->owners[0] = owner;
    n->ownersense[0] = ownersense;
    n->nowners = 1;
  }
  *out = n;
  return 0;
}

void nldagnodefree(ZLVenv *env, nldagnode **slot) {
  nldagnode *n = *slot;
  if (n == nullptr) return;
  envfree(env, n->owners);
  envfree(env, n->ownersense);
  envfree(env, n->parents);
  envfree(env, n->parentpos);
  envfree(env, n->children);
  envfree(env, n->childpos);
  envfree(env, n);
  *slot = nullptr;
}

// Fills parents only. The caller must follow with nldaglinkpos at the returned position, or
// parentpos stays undefined.
int nldagaddparent(ZLVenv *env, nldagnode *node, int32_t parent, int32_t *pos) {
  int rc = nldaggrow(env, node, 1, 0, 0);
  if (rc != 0) return rc;
  node->parents[node->nparents] = parent;
  *pos = node->nparents++;
  return 0;
}

int nldagaddchild(ZLVenv *env, nldagnode *node, int32_t child, int32_t *pos) {
  int rc = nldaggrow(env, node, 0, 1, 0);
  if (rc != 0) return rc;
  node->children[node->nchildren] = child;
  *pos = node->nchildren++;
  return 0;
}

// Ties both ends of an edge together. If P->children[j] is C and C->parents[k] is P, then
// P->childpos[j] is k and C->parentpos[k] is j. These positions let an edge be removed or
// re-pointed without searching, so code that moves an entry must update the other end.
void nldaglinkpos(nldagnode *parent, nldagnode *child, int32_t k, int32_t j) {
  parent->childpos[j] = k;
  child->parentpos[k] = j;
}

// Does not unlink the child previously in slot j; its parent entry is the caller's to remove.
// nldagmergedup does so by emptying the old node's parent list after the loop.
int nldagsetchild(ZLVenv *env, nldag *dag, int32_t P, int32_t C, int32_t j) {
  nldagnode *p = dag->nodes[P];
  p->children[j] = C;
  // Negative references are not nodes and keep no parent list.
  if (C < 0) return 0;
  nldagnode *c = dag->nodes[C];
  int32_t k = 0;
  int rc = nldagaddparent(env, c, P, &k);
  if (rc != 0) return rc;
  nldaglinkpos(p, c, k, j);
  return 0;
}

// Removes one parent entry in constant time by moving the last one into the gap. If P reads C in
// slots 0 and 1, C's parents are P, P; unlinking slot 0 moves entry 1 to position 0 and sets
// P->childpos[1] to 0, so unlinking slot 1 still finds its entry. P->children[j] keeps its value.
void nldagunlinkchild(nldag *dag, nldagnode *P, int32_t C, int32_t j, workctr *work) {
  if (C < 0) return;
  nldagnode *c = dag->nodes[C];
  const int32_t k = P->childpos[j];
  const int32_t last = c->nparents - 1;
  if (k != last) {
    const int32_t q = c->parents[last];
    const int32_t qj = c->parentpos[last];
    c->parents[k] = q;
    c->parentpos[k] = qj;
    dag->nodes[q]->childpos[qj] = k;
    nldagwork(work, 7);
  }
  c->nparents = last;
}

void nldagswapparents(nldag *dag, nldagnode *N, int32_t i, int32_t j, workctr *work) {
  if (i == j || j < 0) return;
  const int32_t pi = N->parents[i], si = N->parentpos[i];
  N->parents[i] = N->parents[j];
  N->parentpos[i] = N->parentpos[j];
  N->parents[j] = pi;
  N->parentpos[j] = si;
  // Both entries may belong to the same parent, but then their slots differ, so the two writes do
  // not collide.
  dag->nodes[N->parents[i]]->childpos[N->parentpos[i]] = i;
  dag->nodes[N->parents[j]]->childpos[N->parentpos[j]] = j;
  nldagwork(work, 12);
}

// Makes the parents of A read B instead. Entries are moved one at a time, and those that stay are
// packed at the front of A's list.
int nldagmoveparents(ZLVenv *env, nldag *dag, int32_t A, int32_t B, workctr *work) {
  nldagnode *a = dag->nodes[A];
  nldagnode *b = dag->nodes[B];
  const int32_t n = a->nparents;
  int32_t keep = 0;
  int rc = 0;
  int32_t k = 0;
  for (; k < n; ++k) {
    const int32_t P = a->parents[k];
    const int32_t j = a->parentpos[k];
    nldagnode *p = dag->nodes[P];
    // B reads A itself, as when A is replaced by an expression over A. Re-pointing this edge would
    // make B its own child, so it stays. With A's parents 3, B, 7, nodes 3 and 7 move and B ends
    // at position 0.
    if (P == B) {
      a->parents[keep] = P;
      a->parentpos[keep] = j;
      p->childpos[j] = keep;
      ++keep;
      continue;
    }
    int32_t pos = 0;
    rc = nldagaddparent(env, b, P, &pos);
    if (rc != 0) break;
    p->children[j] = B;
    nldaglinkpos(p, b, pos, j);
  }
  if (rc != 0) {
    // Keep the entries not yet moved so the links stay consistent.
    for (; k < n; ++k) {
      a->parents[keep] = a->parents[k];
      a->parentpos[keep] = a->parentpos[k];
      dag->nodes[a->parents[k]]->childpos[a->parentpos[k]] = keep;
      ++keep;
    }
  }
  a->nparents = keep;
  nldagwork(work, 4.0 * n);
  return rc;
}

// B must be a node index, not a column reference. A stays live but loses its owners and its
// parents other than B; nldagfinishpass can remove it once nothing reads it. B's bounds are
// overwritten with those of A, not intersected.
int nldagreplace(ZLVenv *env, nldag *dag, nldagnode *A, int32_t B, workctr *work) {
  int rc = nldagmoveowners(env, dag, A, B, work);
  if (rc == 0) rc = nldagmoveparents(env, dag, A->id, B, work);
  if (rc != 0) return rc;
  dag->nodes[B]->lb = A->lb;
  dag->nodes[B]->ub = A->ub;
  return 0;
}

// Unlike nldagreplace, R may be a negative reference, and no bounds are carried over.
int nldagsubst(ZLVenv *env, nldag *dag, int32_t N, int32_t R, workctr *work) {
  nldagnode *n = dag->nodes[N];
  int rc = 0;
  if (R >= 0) {
    rc = nldagmoveparents(env, dag, N, R, work);
  } else {
    // A negative R has no parent list, so writing it into each parent's child slot is enough.
    for (int32_t k = 0; k < n->nparents; ++k) dag->nodes[n->parents[k]]->children[n->parentpos[k]] = R;
    nldagwork(work, 4.0 * n->nparents);
  }
  if (rc == 0) rc = nldagmoveowners(env, dag, n, R, work);
  if (rc != 0) return rc;
  n->nparents = 0;
  // N's entries in its children's parent lists are not removed here, and with nchildren at 0
  // nldagfinishpass will not remove them either. A caller must unlink the children first if they
  // are still linked.
  n->nchildren = 0;
  return 0;
}

// Takes over the candidate in every outcome: it is stored, or freed when it is a duplicate or an
// error occurs, and *slot ends up null. With hasowner set, the candidate must already carry its
// owner in entry 0.
int nldaginsert(ZLVenv *env, nldag *dag, nldagnode **slot, hashtab *table, int32_t *out,
                int hasowner) {
  *out = -1;
  nldagnode *cand = *slot;
  // Space for the node and its root entry is secured first, so the bookkeeping at the end cannot
  // fail.
  int rc = nldaggrowarrays(env, dag, 1, hasowner, 0);
  if (rc != 0) {
    nldagnodefree(env, slot);
    return rc;
  }
  const int32_t idx = dag->nodecount;
  // The tables identify nodes by index, so the candidate must sit in its slot before the lookup.
  // nodecount is not raised until it is accepted, and the paths that reject it clear the slot
  // again.
  dag->nodes[idx] = cand;
  if (table != nullptr) {
    const int32_t found = hashtabfind(table, idx, nullptr);
    if (found != HASHTAB_NOTFOUND) {
      // The existing node takes on the candidate's owner, so one node can stand for several
      // owners.
      if (hasowner) rc = nldagaddowner(env, dag, dag->nodes[found], cand->owners[0], cand->ownersense[0]);
      dag->nodes[idx] = nullptr;
      nldagnodefree(env, slot);
      if (rc != 0) return rc;
      *out = found;
      return 0;
    }
    rc = hashtabinsert(env, table, idx);
    if (rc != 0) {
      dag->nodes[idx] = nullptr;
      nldagnodefree(env, slot);
      return rc;
    }
  }
  cand->id = idx;
  cand->state = NLDAG_LIVE;
  cand->lb = -NLDAG_INF;
  cand->ub = NLDAG_INF;
  // A node created with an owner becomes a root, and rootpos records its place in the root list.
  if (hasowner) {
    dag->roots[dag->rootcount] = idx;
    cand->rootpos = dag->rootcount++;
  } else {
    cand->rootpos = -1;
  }
  ++dag->nodecount;
  ++dag->typecount[cand->type];
  *slot = nullptr;
  *out = idx;
  return 0;
}

namespace {

// Links a freshly inserted node to its node children (positions 0..n-1 in order).
int linknew(ZLVenv *env, nldag *dag, int32_t idx, workctr *work) {
  nldagnode *p = dag->nodes[idx];
  // A child used twice gets two parent entries, one for each slot.
  for (int32_t j = 0; j < p->nchildren; ++j) {
    const int32_t c = p->children[j];
    if (c < 0) continue;
    int32_t k = 0;
    int rc = nldagaddparent(env, dag->nodes[c], idx, &k);
    if (rc != 0) return rc;
    nldaglinkpos(p, dag->nodes[c], k, j);
    nldagwork(work, 4);
  }
  return 0;
}

// Inserts the candidate and links it when it is new.
int finish(ZLVenv *env, nldag *dag, nldagnode **cand, hashtab *table, int hasowner, int32_t *out,
           workctr *work) {
  // A new node gets the old nodecount as its index, while a duplicate has a lower one. With 12
  // nodes before the call, result 12 is new and must be linked; result 7 was found in the table
  // and has its links. Linking waits until then so that a discarded candidate leaves no parent
  // entries behind.
  const int32_t before = dag->nodecount;
  int rc = nldaginsert(env, dag, cand, table, out, hasowner);
  if (rc != 0) return rc;
  if (*out == before) rc = linknew(env, dag, *out, work);
  if (rc != 0) *out = -1;
  return rc;
}

}  // namespace

// A base <= 0 has no exponential over the reals: (-2)^x is defined for integral x only and 0^x
// only for x > 0. Such a power is refused as unsupported instead of declaring the model
// infeasible, which would cut off its feasible points.
int nldagaddunary(ZLVenv *env, prewmodel *w, nldag *dag, int32_t type, char sense, int32_t owner,
                  double value, int32_t child, int valued, int isfunc, int32_t *out,
                  workctr *work) {
  (void)w;
  *out = -1;
  // Written as a negated comparison so that a NaN base is refused too.
  if (type == NLDAG_EXPA && valued == 1 && !(value > 0.0)) {
    seterror(env, ZLV_ERROR_NOT_SUPPORTED, 1,
             "Operation EXPA with a non-positive constant base is not supported");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  nldagnode *cand = nullptr;
  int rc = nldagnodenew(env, &cand, type, sense, owner, isfunc, value, 1);
  if (rc != 0) return rc;
  cand->children[0] = child;
  cand->nchildren = 1;
  // Nodes whose value matters are shared through a separate table, apart from those told apart
  // without it.
  hashtab *table = valued == 1 ? dag->hvalued : dag->hunary;
  return finish(env, dag, &cand, table, owner >= 0, out, work);
}

int nldagaddbinary(ZLVenv *env, nldag *dag, int32_t type, char sense, int32_t owner,
                   int32_t child1, int32_t child2, int32_t *out, workctr *work) {
  *out = -1;
  nldagnode *cand = nullptr;
  int rc = nldagnodenew(env, &cand, type, sense, owner, 0, 0.0, 2);
  if (rc != 0) return rc;
  // Children keep the given order, which matters for MINUS: child1 is the minuend.
  cand->children[0] = child1;
  cand->children[1] = child2;
  cand->nchildren = 2;
  return finish(env, dag, &cand, dag->hbinary, owner >= 0, out, work);
}

int nldagaddnode(ZLVenv *env, nldag *dag, int32_t type, char sense, int32_t owner,
                 const int32_t *children, int32_t n, int32_t *out, workctr *work) {
  *out = -1;
  nldagnode *cand = nullptr;
  int rc = nldagnodenew(env, &cand, type, sense, owner, 0, 0.0, n);
  if (rc != 0) return rc;
  // The list is copied, so the caller keeps its own array. With n = 0 no child arrays are
  // allocated and both children loops do nothing.
  for (int32_t j = 0; j < n; ++j) cand->children[j] = children[j];
  cand->nchildren = n;
  nldagwork(work, n);
  const int32_t before = dag->nodecount;
  rc = finish(env, dag, &cand, dag->hnary, owner >= 0, out, work);
  // The extra charge applies only to a new node, not to one found in the table.
  if (rc == 0 && *out == before) nldagwork(work, 2.0 * n + 1);
  return rc;
}

int nldagscale(ZLVenv *env, prewmodel *w, nldag *dag, int32_t X, int32_t *out, workctr *work,
               double c) {
  // c times X is a MULTIPLY node with one child and c in value; with c = -1 it has the form
  // nlartificial turns into UMINUS. No factor is special here, so c = 1 also yields a node. Having
  // no owner, the node is not a root.
  return nldagaddunary(env, w, dag, NLDAG_MULTIPLY, '=', -1, c, X, 1, 0, out, work);
}

}  // namespace zelvon
