// What presolve reads of a calling MIP search (root and restart presolves), as one plain record
// the search fills before it calls prepresolve or premain. Every pointer may be NULL and every
// count 0 when the search has no such data; a presolve called without a search gets NULL.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct pretrans;

struct presearch {
  ZLVmodel *model;     // the search's model
  pretrans *trans;     // the transform the search works in (NULL at the outermost level)
  presearch *parent;   // the search that created this one
  presearch *main;     // the main copy (itself for a main search)
  // Root record: per-column LP values and a second per-column vector used for ranking.
  int32_t rootn;
  const double *rootx;
  const double *rooty;
  // Bounds of the search LP the values in rootx belong to (reference point of the aggregator).
  const double *reflb;
  const double *refub;
  const int32_t *priority;  // branching priorities, when the model has none
  int32_t solreduction;     // the search's copy of ZELV_PAR_SOLREDUCTION
  int32_t qobjtoconstr;     // the search's ZELV_PAR_QOBJTOCONSTR
  // Restart counters: after an improvement (R), since then without one (N), of those the ones a
  // presolve suggested (S).
  int32_t restartsimproved;
  int32_t restartsnoimprove;
  int32_t restartssuggested;
  // Symmetry record: column count, orbit entries and generators (-1 when there is none).
  int32_t symcols;
  int32_t symorbits;
  int32_t symgens;
  // Columns the search asks to eliminate, and where the count eliminated goes.
  int32_t nelim;
  const int32_t *elimcols;
  int32_t elimcount;
  double cutoff;     // current objective cutoff (1e100 without a solution store)
  double totalwork;  // total work of the search and its copies
  // The current LP: row values and basis characters (columns, then rows; 'B' basic).
  const double *lprows;
  const char *lpbasis;
  int32_t componentsflag;  // the main record's components flag
  // Hooks into the running search for steps that enumerate: the nodes it has explored, its stop
  // test (the status its termination test records, 0 to go on), and its node-log printer (node
  // count and depth of the enumeration). NULL hooks mean there is no search to ask; such steps
  // then do nothing.
  int64_t nodecount;
  int (*stoptest)(void *ctx);
  void (*nodelog)(void *ctx, int64_t nodes, double depth);  // depth < 0: the line is drawn
  void *hookctx;
  int32_t symtransstate;   // set by presolve: 1 transformation recorded, -1 not
};

}  // namespace zelvon
