// Clean-up of the expression DAG after a round of passes: compaction frees removed and constant
// node slots and renumbers the live nodes densely; duplicate merging rebuilds the sharing tables
// and merges every node equal to an earlier one into it.
#include <algorithm>

#include "nonlinear/dag/nlsimp.h"
#include "nonlinear/dag/nlsimputil.h"
#include "runtime/hashtab.h"

namespace zelvon {

int nldagcompact(ZLVenv *env, nldag *dag, workctr *work) {
  const int32_t n = dag->nodecount;
  if (n < 10000 || static_cast<double>(dag->removedcount) / n < 0.5) return 0;
  nlsimpbuf<int32_t> map(env);
  if (!map.alloc(n)) return 10001;
  nldaghashfree(env, dag);
  // A constant node that a live node still reads as a child keeps its slot (renumbered): its
  // parents read its value.
  int32_t j = 0;
  for (int32_t i = 0; i < n; ++i) {
    const nldagnode *N = dag->nodes[i];
    bool keep = N->state == NLDAG_LIVE;
    for (int32_t p = 0; !keep && N->state == NLDAG_CONST && p < N->nparents; ++p) {
      keep = dag->nodes[N->parents[p]]->state == NLDAG_LIVE;
    }
    map[i] = keep ? j++ : -1;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (map[i] < 0) {
      nldagnodefree(env, &dag->nodes[i]);
      continue;
    }
    nldagnode *N = dag->nodes[i];
    dag->nodes[i] = nullptr;
    N->id = map[i];
    dag->nodes[map[i]] = N;
  }
  nldagwork(work, n);
  dag->nodecount = j;
  dag->removedcount = 0;
  for (int32_t i = 0; i < dag->ordercount; ++i) dag->order[i] = map[dag->order[i]];
  for (int32_t i = 0; i < dag->rootcount; ++i) dag->roots[i] = map[dag->roots[i]];
  nldagwork(work, 2.0 * dag->ordercount + 2.0 * dag->rootcount);
  for (int32_t i = 0; i < j; ++i) {
    nldagnode *N = dag->nodes[i];
    for (int32_t c = 0; c < N->nchildren; ++c) {
      if (N->children[c] >= 0) N->children[c] = map[N->children[c]];
    }
    nldagwork(work, 2.0 * N->nchildren + 2.0 * N->nparents);
  }
  // Parent entries of freed nodes (possible only on constant nodes) are dropped; the back
  // positions of the entries that move follow.
  for (int32_t i = 0; i < j; ++i) {
    nldagnode *N = dag->nodes[i];
    int32_t q = 0;
    for (int32_t p = 0; p < N->nparents; ++p) {
      const int32_t P = map[N->parents[p]];
      if (P < 0) continue;
      N->parents[q] = P;
      N->parentpos[q] = N->parentpos[p];
      dag->nodes[P]->childpos[N->parentpos[p]] = q;
      ++q;
    }
    N->nparents = q;
  }
  return 0;
}

int nldagmergedup(ZLVenv *env, nldag *dag, workctr *work) {
  int rc = nldaghashreset(env, dag);
  if (rc != 0) return rc;
  const int32_t n = dag->ordercount;
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t id = dag->order[i];
    nldagnode *N = dag->nodes[id];
    nldagwork(work, 3.0);
    hashtab *table = nullptr;
    nldaghashfor(dag, &table, N->type, N->nchildren);
    if (table == nullptr) {
      dag->order[kept++] = id;
      continue;
    }
    const int32_t E = hashtabfind(table, id, nullptr);
    if (E == HASHTAB_NOTFOUND || E == id) {
      if (E == HASHTAB_NOTFOUND && (rc = hashtabinsert(env, table, id)) != 0) return rc;
      dag->order[kept++] = id;
      continue;
    }
    --dag->typecount[N->type];
    for (int32_t p = 0; p < N->nparents; ++p) {
      const int32_t P = N->parents[p];
      const int32_t slot = N->parentpos[p];
      if ((rc = nldagsetchild(env, dag, P, E, slot)) != 0) return rc;
      N = dag->nodes[id];
      nldagwork(work, 5.0);
    }
    N->nparents = 0;
    for (int32_t c = 0; c < N->nchildren; ++c) {
      nldagunlinkchild(dag, N, N->children[c], c, work);
      nldagwork(work, 1.0);
    }
    if ((rc = nldagmoveowners(env, dag, N, E, work)) != 0) return rc;
    N->state = NLDAG_REMOVED;
    ++dag->removedcount;
  }
  dag->ordercount = kept;
  return 0;
}

}  // namespace zelvon
