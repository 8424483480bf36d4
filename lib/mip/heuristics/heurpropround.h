// Propagation rounding: the node's columns are fixed row by row, rows with the fewest unfixed
// columns first. In each row the columns' target values (the rounded LP point) are moved by the
// cheapest single-column steps until the row holds, then the row's columns are fixed one by one
// in a propagation domain. Once enough columns are fixed, a sub-MIP completes the rest.
#pragma once

#include <cstdint>

#include "mip/heuristics/heurfwd.h"

namespace zelvon {

struct idxheap;
struct mipprob;
struct propdomain;

// objout (may be NULL) receives the best objective found (1e100 none). Nothing is done at a node
// without an LP point, for a model without rows or with quadratic or nonlinear constraints.
// 0, 10001 or the sub-MIP's error.
int heurpropround(mipnode *node, mipworker *worker, double *objout, workctr *work);

// The fixed columns needed before the sub-MIP: max(trunc(0.95 n), n - 10 m).
int32_t heurproproundtarget(int32_t n, int32_t m);

// fixed[j] 1 for the columns the domain fixes (range below 1e-10), free[i] the unfixed columns
// of row i.
void heurproproundinit(const mipprob &p, const propdomain *dom, int32_t *fixed, int32_t *free);

// The scratch of one call: a dense coefficient array (zero between rows), the row's column list,
// the columns' scores, targets and done marks.
struct proproundscratch {
  double *coef;   // n
  int32_t *list;  // n
  double *score;  // n
  double *v;      // n
  int32_t *done;  // n
};

// Treats row r of the problem: moves the targets of its columns until the row holds, then fixes
// them in score order in the domain (x the LP point, d the reduced costs, may be NULL).
void heurproproundrow(const mipprob &p, propdomain *dom, idxheap *heap, int32_t r, const double *x,
                      const double *d, proproundscratch &sc, int32_t *fixed, int32_t *free,
                      workctr *work);

// After bound changes (the domain's change lists since its last commit): marks the newly fixed
// columns and lowers the unfixed counts, and heap keys, of their rows.
void heurproproundupd(const mipprob &p, const propdomain *dom, idxheap *heap, int32_t *fixed,
                      int32_t *free);

// The scheduler's entry.
int heurproproundentry(heurargs &args);

}  // namespace zelvon
