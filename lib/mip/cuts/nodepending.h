// The pending record of a node: global facts found while the node is processed (solutions, cuts,
// global bound changes, implications, cliques and column substitutions) wait here while the
// search runs nodes in parallel, and go into the search's store, pool, domain, implication list,
// clique table and substitution map when the node is flushed by the thread that owns the search.
// In the sequential phase everything but the cuts is applied at once; cuts always wait for the
// flush, so that a node's cuts reach the pool in one place and in the order they were found.
//
// A cut marked local holds only in the subtree of the node that found it (it rests on the node's
// bounds or on an LP row that the node rewrote): it is kept with the node and never filed in the
// global pool.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/cuts/cutlist.h"
#include "mip/cuts/cutpool.h"
#include "mip/solutions/solstore.h"

namespace zelvon {

struct mipsearch;
struct workctr;

struct mipnode;

// A buffered solution: a copy of the point in the search's columns with its objective (internal
// form), source tag and mode (1 the node's own LP point, 0 any other; 2 a node LP point that
// breaks lazy constraints that are not rows of the relaxation yet: the flush makes them rows and
// submits nothing).
struct pendsol {
  double obj;
  double *x;
  int32_t source;
  int32_t mode;
};

// A buffered implication: the binary (a column, or the binary slack n + i of a problem row) at
// value gives variable col (a column or a problem row's slack) the bound (sense '>' lower, '<'
// upper).
struct pendimpl {
  double bound;
  int32_t binary;
  int32_t col;
  char value;
  char sense;
};

struct nodepending {
  ZLVenv *env;
  // Solutions, owned: the node's LP points first in descending objective, the others after them
  // in the order submitted.
  pendsol *sols;
  int32_t nsols;
  int32_t capsols;
  // Cuts, owned, in the order found, each normalised (its scale gives the row as found).
  cutlist cuts;
  // 1 when a row found at the node shows that no point within the global bounds is left: the
  // flush makes the search domain infeasible.
  int32_t infeasible;
  // Bound changes: column, sense ('<' upper bound, '>' lower bound) and value.
  int32_t nbds;
  int32_t capbds;
  int32_t *bdcol;
  char *bdsense;
  double *bdval;
  // Implications, in the order found.
  int32_t nimpl;
  int32_t capimpl;
  pendimpl *impl;
  // Cliques: sizes and owned literal arrays, in the order found.
  int32_t ncliques;
  int32_t capcliques;
  int32_t *cliquesize;
  int32_t **cliquelits;
  // Substitutions x_j = s x_k + t: partner k, column j, scale s, offset t; the columns with one
  // buffered are marked once 100 are held (over ncols columns), scanned below that.
  int32_t nsubst;
  int32_t capsubst;
  int32_t ncols;
  char *substmark;
  int32_t *substpartner;
  int32_t *substcol;
  double *substscale;
  double *substoffset;
  // Agreement fingerprints found at the node, per memo kind (solagreenote).
  agreememo memo[SOLMEMO_KINDS];
};

// A new empty record into *pendP. 0 or 10001.
int nodependingnew(ZLVenv *env, nodepending **pendP);
// Frees the record with its cuts and clears the pointer; NULL is a no-op.
void nodependingfree(nodepending **pendP);
// Empties the record (its cuts freed); the arrays stay.
void nodependingclear(nodepending *pend);

// Appends the cut sum scale*val[t] x_ind[t] (sense) scale*rhs of the given type to the record;
// local 1 keeps it out of the global pool. A cut that repeats one already held up to a positive
// factor (cutlistappend), or an empty cut that every point satisfies, is dropped (success).
// 0 or 10001.
// primal 0 marks a cut that rests on a dual or symmetry argument (mipcut's primal flag).
int cutaddlocal(nodepending *pend, int32_t len, const int32_t *ind, const double *val, char sense,
                int32_t type, double rhs, double scale, int32_t local, workctr *work,
                int32_t primal = 1);

// A global bound change found at a node (sense '<' lowers the upper bound, '>' raises the lower
// bound): applied to the search domain now outside the parallel phase, else buffered in the
// record (created on first use). 0 or an error code.
int mipaddbdchg(mipsearch *search, nodepending **pendP, int32_t col, char sense, workctr *work,
                double value);

// A row found at a node that no point within the search's global bounds meets: the global domain
// becomes infeasible now outside the parallel phase, else the record (created on first use)
// keeps the finding for its flush. 0 or 10001.
int mipaddinfeas(mipsearch *search, nodepending **pendP);

// An implication "binary z at value v gives variable y the bound b" found at a node (sense '>'
// lower, '<' upper; z and y as mipaddimplic takes them): dropped when it is weak over the
// search's current bounds (mipimplicstrong), else added to the search's list now outside the
// parallel phase, or buffered in the record (created on first use). 0 or 10001.
int mipaddimplicbuf(mipsearch *search, nodepending **pendP, int32_t z, int32_t v, int32_t y,
                    char sense, double b);
// A clique of count literals found at a node: added to the search's clique table now outside the
// parallel phase (mipaddclique, with the substitution test), else a copy is buffered in the
// record (created on first use). With no record slot (pendP NULL) nothing is recorded in the
// parallel phase. 0 or 10001.
int mipaddcliquebuf(mipsearch *search, nodepending **pendP, int32_t count, const int32_t *lits);
// The clique machinery's entry for the cliques a node derives: nothing when the clique table is
// full (mipcliquetabfull 2) or the problem has more than 1000000000 columns or rows, else
// mipaddcliquebuf. 0 or 10001.
int cutcliquerecord(mipsearch *search, nodepending **pendP, int32_t count, const int32_t *lits,
                    workctr *work);
// A substitution x_j = s x_k + t found at a node; *added is 1 when it was recorded or buffered.
// Rejected (success, *added 0): |s| outside [1 / ZELV_PAR_AGGMULTLIMIT, ZELV_PAR_AGGMULTLIMIT].
// Outside the parallel phase mipaddcolsubst decides now; in it a second substitution of the same
// column j in the record is refused, others are buffered (record created on first use). 0 or
// 10001.
int mipaddcolsubstbuf(mipsearch *search, nodepending **pendP, int32_t k, int32_t j, int32_t *added,
                      double s, double t);

// Buffers a solution x (n columns, objective obj) in the record (created on first use). A node
// LP point (source 0) goes before the first held LP point whose objective is not above obj;
// other points are appended after everything held. 0 or 10001 (the record unchanged).
int nodependingsol(ZLVenv *env, nodepending **pendP, int32_t n, const double *x, int32_t source,
                   int32_t mode, double obj);

// The better of the search's best stored objective (1e100 none) and the best objective of the
// solutions waiting in the node's pending record (node and its record may be NULL).
double solpendingbestobj(const mipsearch *search, const mipnode *node);

// Buffers a node LP point x (n columns) that breaks lazy constraints not yet in the relaxation:
// the flush moves the lazy constraints it breaks into the relaxation (cutlazyscan). Kept
// after the solutions held. 0 or 10001 (the record unchanged).
int nodependinglazy(ZLVenv *env, nodepending **pendP, int32_t n, const double *x);

// What a flush did.
struct nodeflushout {
  int32_t filed;       // cuts the pool took
  int32_t improved;    // 1 when a buffered solution became the incumbent
  int32_t lprejected;  // 1 when a node LP point failed the check or broke lazy constraints
  int32_t lazies;      // lazy constraints that became rows of the relaxation
};

// Flushes the record into the search, in the thread that owns the search and outside the
// parallel phase's concurrent writes (at the node's finish in the sequential tree, or by the
// driver for the finished nodes of a round in a fixed order): first the solutions in list order, each submitted at node
// (may be NULL) unless the store can no longer take it (solstorewouldtake, read afresh for
// each; the lazy constraints a node LP point breaks, also those the MIPSOL callback gave for it,
// are moved into the relaxation, as are those of the points buffered by nodependinglazy); then
// every cut that is not local and has entries or a non-zero right-hand side through
// cutaddpool with its fields, in the order found (a stored cut keeps the hits and the selection
// state the selections of its round gave it in the record); then a recorded infeasibility and the bound changes on the
// search domain, the
// implications (mipaddimplic), the cliques (mipaddclique) and the substitutions
// (mipaddcolsubst), each in the order found; last the indexes of the implication list and the
// clique table take in what was added (mipimplicclean, mipcliqueclean). out (may be NULL)
// reports what was done. The record is emptied, except that the solutions not yet submitted when
// a submission fails stay for a later flush. 0 or an error code.
int nodeflushnode(mipsearch *search, mipnode *node, nodepending *pend, nodeflushout *out,
                  workctr *work);
// Merges the record's agreement fingerprints into the search's memos: a memo that holds fewer
// values than the search has columns takes every pending value it did not hold before. The
// pending lists are emptied. 0 or 10001.
int nodeflushmemos(mipsearch *search, nodepending *pend);
// 1 while the calling thread flushes a pending record (nodeflushnode): it then holds the search,
// also while the search runs nodes in parallel, and may write its global domain.
int nodeflushactive();
// nodeflushnode without a node; *filed (may be NULL) the number of cuts the pool took.
int nodeflushpending(mipsearch *search, nodepending *pend, int32_t *filed, workctr *work);

}  // namespace zelvon
