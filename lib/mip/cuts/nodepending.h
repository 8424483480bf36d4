// The pending record of a node: global facts found while the node is processed (cuts and global
// bound changes) wait here while the search runs nodes in parallel, and go into the search's
// pool and domain when the node is flushed outside the parallel phase. In the sequential phase
// bound changes are applied at once; cuts always wait for the flush, so that a node's cuts reach
// the pool in one place and in the order they were found.
//
// A cut marked local holds only in the subtree of the node that found it (it rests on the node's
// bounds or on an LP row that the node rewrote): it is kept with the node and never filed in the
// global pool.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/cuts/cutpool.h"

namespace zelvon {

struct mipsearch;
struct workctr;

struct nodepending {
  ZLVenv *env;
  // Cuts, owned, in the order found; hashes of the cuts for the duplicate test.
  mipcut **cuts;
  int32_t ncuts;
  int32_t capcuts;
  // Bound changes: column, sense ('<' upper bound, '>' lower bound) and value.
  int32_t nbds;
  int32_t capbds;
  int32_t *bdcol;
  char *bdsense;
  double *bdval;
};

// A new empty record into *pendP. 0 or 10001.
int nodependingnew(ZLVenv *env, nodepending **pendP);
// Frees the record with its cuts and clears the pointer; NULL is a no-op.
void nodependingfree(nodepending **pendP);
// Empties the record (its cuts freed); the arrays stay.
void nodependingclear(nodepending *pend);

// Appends the cut sum scale*val[t] x_ind[t] (sense) scale*rhs of the given type to the record;
// local 1 keeps it out of the global pool. A cut that equals one already held, or an empty cut
// that every point satisfies, is dropped (success). 0 or 10001.
int cutaddlocal(nodepending *pend, int32_t len, const int32_t *ind, const double *val, char sense,
                int32_t type, double rhs, double scale, int32_t local, workctr *work);

// A global bound change found at a node (sense '<' lowers the upper bound, '>' raises the lower
// bound): applied to the search domain now outside the parallel phase, else buffered in the
// record (created on first use). 0 or an error code.
int mipaddbdchg(mipsearch *search, nodepending **pendP, int32_t col, char sense, workctr *work,
                double value);

// Flushes the record into the search (outside the parallel phase only): every cut that is not
// local and has entries or a non-zero right-hand side is filed through cutaddpool, in the order
// found; then the bound changes are applied to the search domain. *filed (may be NULL) the number
// of cuts the pool took. The record is emptied. 0 or an error code.
int nodeflushpending(mipsearch *search, nodepending *pend, int32_t *filed, workctr *work);

}  // namespace zelvon
