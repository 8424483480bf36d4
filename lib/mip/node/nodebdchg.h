// Lists of bound changes applied to a node: to its local bounds (the domain of the worker that
// processes it), to its header, to the node LP while the LP holds the node, and, for the root of
// a search, to the search's global bounds. A step may also collect its changes in a buffered list, applied
// to the local bounds at once and written into the header later in one go.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipnode;
struct nodelpctx;
struct propdomain;
struct workctr;

// A buffered list of bound changes (column, value, sense: '>' raises the lower bound, '<' lowers
// the upper bound, any other byte both), owned by the step that made it.
struct nodebdchglist {
  ZLVenv *env;
  int32_t *cols;
  double *vals;
  char *senses;
  int32_t count;
  int32_t cap;
};

// A new empty list into *out. 0 or 10001.
int nodebdchglistnew(ZLVenv *env, nodebdchglist **out);
// Empties the list; its arrays stay for reuse.
void nodebdchglistreset(nodebdchglist *list);
// Frees the list and clears the pointer; NULL is a no-op.
void nodefreebdchgs(ZLVenv *env, nodebdchglist **listP);

// A step's buffered list, freed when the step leaves (on every path).
struct nodebdchgbuf {
  ZLVenv *env;
  nodebdchglist *list = nullptr;
  explicit nodebdchgbuf(ZLVenv *e) : env(e) {}
  nodebdchgbuf(const nodebdchgbuf &) = delete;
  nodebdchgbuf &operator=(const nodebdchgbuf &) = delete;
  ~nodebdchgbuf() { nodefreebdchgs(env, &list); }
};

// Total number of changes the header holds, zero-fixes and one-fixes included.
int32_t nodechgcount(const mipnode *node);

// Applies n changes to the node. Without force, a change whose value exceeds 1e8 in magnitude
// is dropped unless dom (the node's local bounds, may be NULL) holds the column's bound on that
// side strictly between 1e8 and 1e30 in magnitude. Every other change tightens dom where it
// tightens it by more than 1e-6, and is recorded in the header's bound-change list (values
// within 1e-10 of 0 or 1 snapped to them). While the LP context holds the node (its stamp is the node's number) the LP
// receives the bounds of dom when a change was adopted there. At the search's root the changes
// are global: those that tighten the search's current bounds go to the search domain (buffered
// in the node's pending record in the parallel phase) and the domain propagates. 0 or 10001
// (the header keeps its old entries; dom keeps what it adopted).
int nodeapplybdchgs(mipnode *node, nodelpctx *ctx, propdomain *dom, int32_t n, const int32_t *cols,
                    const double *vals, const char *senses, int force, workctr *work);
// The buffered form: the changes pass the same filter, tighten dom at once and are appended to
// *listP (created on first use). 0 or 10001.
int nodebufbdchgs(mipnode *node, propdomain *dom, nodebdchglist **listP, int32_t n,
                  const int32_t *cols, const double *vals, const char *senses, int force,
                  workctr *work);
// Writes the list into the header as nodeapplybdchgs does after its local update (LP and root
// steps included) and empties it; a NULL list does nothing. 0 or 10001.
int nodeflushbdchgs(mipnode *node, nodelpctx *ctx, propdomain *dom, nodebdchglist *list,
                    workctr *work);

}  // namespace zelvon
