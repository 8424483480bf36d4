// The lifted cover cut of one valid row: the row read as a knapsack over binary columns (every
// other column replaced by its implied variable bound or its simple bound), then a minimal cover
// of the knapsack's fractional items, lifted, for a node's pending record. Serves the separators
// that derive a single row of their own, such as the cut of an infeasible node's proof.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

struct mipsearch;
struct nodepending;
struct workctr;
struct cutsubstrec;

// Scratch of cutknaprow, reused over calls: a position per column (any contents: it is read
// only where it points at an item of the same column) and the knapsack's items.
struct cutknapscratch {
  std::vector<int32_t> pos;
  std::vector<int32_t> col;
  std::vector<double> coef;
  std::vector<double> weight;
  std::vector<double> value;
  std::vector<char> comp;
  std::vector<int32_t> items;
  std::vector<int32_t> alpha;
  std::vector<int32_t> ind;
  std::vector<double> val;
};

// The knapsack of sigma * (sum val[t] x_ind[t]) <= sigma * rhs over the binary columns (integral
// columns within [0, 1] of lb/ub): binaries stay; another column is replaced by its bound lb/ub
// when the point x (may be null) sits there (within 1e-6), else by its substitution record in
// subst (may be null: positive coefficients take the lower-bound record, others the upper-bound
// one) unless that record was derived from row ownrow (-1: any record), else by the implied
// bound at vblo[j] (positive coefficient) or vbup[j] (otherwise) of the search's implication
// list, read as an affine bound in its binary (mipimplicget; the arrays may be null, -1 none),
// else by lb/ub. Repeated binaries add up; items below 1e-13 and fixed ones (within 1e-10)
// leave. *count and *rhsout receive the items (in scratch.col/coef) and the knapsack's
// right-hand side; false when a column has no finite bound to take (no knapsack). *units grows
// by the work.
bool cutknapbuild(const mipsearch *search, const double *lb, const double *ub, const double *x,
                  double rhs, double sigma, const int32_t *vblo, const int32_t *vbup, int32_t len,
                  const int32_t *ind, const double *val, cutknapscratch &scratch, int32_t *count,
                  double *rhsout, double *units, const cutsubstrec *subst = nullptr,
                  int32_t ownrow = -1);

// The lifted cover cut of that knapsack at the point x: the items with a coefficient <= 0 are
// complemented; a knapsack that x meets (within 1e-6), whose weights are not all equal, whose
// fractional items weigh more than the capacity and whose item values add to more than 1 gives
// its minimal cover, lifted (cutliftcover), which is appended to *pendP (created on first use)
// with sense '<', the given cut-type code and rank, and counted in *counter (may be null). A row
// that gives no cut is not an error. 0 or 10001.
int cutknaprow(nodepending **pendP, mipsearch *search, const double *lb, const double *ub,
               const double *x, double rhs, double sigma, const int32_t *vblo,
               const int32_t *vbup, int32_t len, const int32_t *ind, const double *val,
               cutknapscratch &scratch, int32_t type, int32_t rank, int32_t *counter,
               workctr *work);

}  // namespace zelvon
