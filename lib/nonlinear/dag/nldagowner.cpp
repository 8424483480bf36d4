// Owners of DAG nodes, the root list, the equations between owner columns and the DAG's two
// auxiliary columns.

#include "nonlinear/dag/nldag.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

// Records "a sense b" between two columns in the list that nldageqtorows later turns into rows. A
// column paired with itself is dropped, because the relation then holds whatever the sense.
int nldagaddeq(ZLVenv *env, nldag *dag, int32_t a, int32_t b, char sense) {
  if (a == b) return 0;
  int rc = nldaggrowarrays(env, dag, 0, 0, 1);
  if (rc != 0) return rc;
  dag->eqvar1[dag->eqcount] = a;
  dag->eqvar2[dag->eqcount] = b;
  dag->eqsense[dag->eqcount] = sense;
  ++dag->eqcount;
  return 0;
}

// A node keeps either a single '=' owner or only inequality owners. If columns 1 ('<') and 2 ('>')
// own the node and column 5 arrives with '=', the equations 1 '<' 5 and 2 '>' 5 are recorded and
// column 5 stays as the sole owner.
int nldagaddowner(ZLVenv *env, nldag *dag, nldagnode *node, int32_t column, char sense) {
  int rc = nldaggrow(env, node, 0, 0, 1);
  if (rc != 0) return rc;
  if (node->nowners == 0) {
    rc = nldaggrowarrays(env, dag, 0, 1, 0);
    if (rc != 0) return rc;
    node->owners[0] = column;
    node->ownersense[0] = sense;
    node->nowners = 1;
    dag->roots[dag->rootcount] = node->id;
    node->rootpos = dag->rootcount++;
    return 0;
  }
  if (node->ownersense[0] == '=') {
    const int32_t y0 = node->owners[0];
    // The node equals column y0 here, so the new relation can be stated between two columns and
    // needs no further owner.
    rc = nldagaddeq(env, dag, column, y0, sense);
    if (rc != 0) return rc;
    // The smallest column represents the node.
    if (sense == '=' && column < y0) node->owners[0] = column;
    return 0;
  }
  if (sense != '=') {
    node->owners[node->nowners] = column;
    node->ownersense[node->nowners] = sense;
    ++node->nowners;
    return 0;
  }
  for (int32_t i = 0; i < node->nowners; ++i) {
    rc = nldagaddeq(env, dag, node->owners[i], column, node->ownersense[i]);
    if (rc != 0) return rc;
  }
  node->owners[0] = column;
  node->ownersense[0] = '=';
  node->nowners = 1;
  return 0;
}

// T below 0 refers to a column, so the owners become equations with it; otherwise they join node T
// under the rules of nldagaddowner. A loses its owners only after every one was passed on.
int nldagmoveowners(ZLVenv *env, nldag *dag, nldagnode *A, int32_t T, workctr *work) {
  if (A->nowners == 0) return 0;
  int rc = 0;
  if (T < 0) {
    const int32_t j = nldagrefcol(T);
    for (int32_t i = 0; i < A->nowners && rc == 0; ++i) rc = nldagaddeq(env, dag, A->owners[i], j, A->ownersense[i]);
    nldagwork(work, 5.0 * A->nowners);
  } else {
    nldagnode *t = dag->nodes[T];
    for (int32_t i = 0; i < A->nowners && rc == 0; ++i)
      rc = nldagaddowner(env, dag, t, A->owners[i], A->ownersense[i]);
    nldagwork(work, 7.0 * A->nowners);
  }
  if (rc != 0) return rc;
  nldagunroot(dag, A);
  return 0;
}

void nldagunroot(nldag *dag, nldagnode *node) {
  const int32_t p = node->rootpos;
  if (p >= 0 && p < dag->rootcount && dag->roots[p] == node->id) {
    const int32_t last = dag->roots[dag->rootcount - 1];
    // The last root fills the gap, so the order of the list is not kept. If node is itself the
    // last root, it gets p back here and -1 below.
    dag->roots[p] = last;
    dag->nodes[last]->rootpos = p;
    --dag->rootcount;
  }
  node->rootpos = -1;
  node->nowners = 0;
}

void nldagdelowner(nldag *dag, int32_t node, int32_t position, workctr *work) {
  nldagnode *n = dag->nodes[node];
  const int32_t last = n->nowners - 1;
  if (position != last) {
    n->owners[position] = n->owners[last];
    n->ownersense[position] = n->ownersense[last];
    nldagwork(work, 4);
  }
  // Losing the sole owner also takes the node off the root list, since a root is a node with
  // owners.
  if (last == 0) {
    nldagunroot(dag, n);
  } else {
    n->nowners = last;
  }
}

namespace {

int auxcol(ZLVenv *env, prewmodel *w, nldag *dag, int32_t *slot, int zero, int32_t *out) {
  if (*slot >= 0) {
    *out = *slot;
    return 0;
  }
  *out = -1;
  // The new column is appended, so the count before the call is its index.
  const int32_t j = w->ncols;
  int rc = preaddcols(env, w, 1);
  if (rc != 0) return rc;
  if (w->chgq != nullptr) premarkcol(w->chgq, j);
  if (zero) {
    w->ub[j] = 0.0;
  } else {
    w->lb[j] = 1e-10;
  }
  if (dag->numcols < j + 1) dag->numcols = j + 1;
  rc = nldaggrowscratch(env, dag);
  if (rc != 0) return rc;
  *slot = j;
  *out = j;
  return 0;
}

}  // namespace

int nldagzerocol(ZLVenv *env, prewmodel *w, nldag *dag, int32_t *out) {
  return auxcol(env, w, dag, &dag->zerocol, 1, out);
}

int nldagposcol(ZLVenv *env, prewmodel *w, nldag *dag, int32_t *out) {
  return auxcol(env, w, dag, &dag->poscol, 0, out);
}

}  // namespace zelvon
