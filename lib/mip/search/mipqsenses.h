// Search senses of the quadratic constraints and bilinear rows of a search. With dual reductions
// allowed, an inequality whose activity can always be pushed up to its right-hand side without
// hurting any other constraint or the objective may be treated as an equality: some optimal
// point meets it with equality. The senses are decided at setup from column locks; during the
// search the node LP points are scanned for how far the envelopes of the rows so tightened are
// violated (the envelope violation record, one entry per bilinear row).
//
// Rows are read in "at most" form: quadratic constraints are held that way by the problem, a
// bilinear row of sense '>' is read negated.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipprob;
struct mipsearch;
struct workctr;

// Adds to down and up (per column) the locks of nterms quadratic terms q_k x_r x_c read with the
// given sign (+1 or -1): a lock in a direction wherever moving the column that way may raise the
// term. A square on a range with 0 inside gets two locks each way, on a range at or above 0 two
// in the direction that raises the square's term, on a range at or below 0 two in the other; a
// product locks each column by the signs its partner can take. 7 work units per term.
void mipquadlocks(int32_t nterms, const int32_t *rows, const int32_t *cols, const double *vals,
                  const double *lb, const double *ub, double sign, int32_t *down, int32_t *up,
                  workctr *work);

// 1 when the row lin.x + sum q_k x_r x_c <= rhs may be treated as an equality: its terms that
// can be raised without hurting anything but this row (continuous columns whose only lock in
// the raising direction is this term's, each column in one term of the row only) reach the
// right-hand side from the least value of the others, or one of them is unbounded. Bounds at or
// beyond 1e30 are infinite.
int mipqrowtight(int32_t nlin, const int32_t *lind, const double *lval, int32_t nquad,
                 const int32_t *qrows, const int32_t *qcols, const double *qvals, double rhs,
                 const double *lb, const double *ub, const char *vtype, const int32_t *down,
                 const int32_t *up, workctr *work);

// The search senses of problem p over the bounds lb, ub into senses (p.nqc quadratic rows, then
// p.nbil bilinear rows): '=' or the row's sense. With dualreductions 0 the rows' own senses.
// 0 or 10001.
int mipqsensesprob(ZLVenv *env, const mipprob &p, const double *lb, const double *ub,
                   int dualreductions, char *senses, workctr *work);

// (Re)builds the search's senses (search->qsenses, NULL without quadratic constraints and
// bilinear rows) over the search domain's bounds, and a zeroed envelope violation record
// (search->envviol, one entry per bilinear row, NULL without them). Dual reductions count as
// off when lazy constraints may reach the search. 0 or 10001.
int mipqsenses(ZLVenv *env, mipsearch *search, workctr *work);
void mipqsensesfree(ZLVenv *env, mipsearch *search);

// The search sense of quadratic row k (k < nqc) or bilinear row k - nqc: the row's own sense
// when the search has none.
char mipqsense(const mipsearch *search, int32_t k);

// For every bilinear row whose own sense is an inequality and whose search sense (senses, as
// mipqsensesprob writes them) is '=': the largest violation at x of the row's envelope rows as
// an equality over the bounds lb, ub raises record[t] (never below 0). 3 work units per entry
// of the row's linear part, 7 per row. 0.
int mipqconstrscan(const mipprob &p, const char *senses, const double *lb, const double *ub,
                   const double *x, double *record, workctr *work);

// Merges the record of a worker into the search's: the larger entry of the two.
void mipqenvmerge(int32_t nbil, double *into, const double *from);

}  // namespace zelvon
