// Master knapsack cuts: a row tight at the LP point read as an integer knapsack (continuous
// columns at bounds or variable bounds on binaries, integer weights by a common divisor, every
// weight made positive by complementation) gives, when its capacity is small, the inequality
// sum c_i y_i <= 1 over the distances y_i of its items from their bounds with c_i in
// {1, 1/2, 1/3, 1/4} by the item's weight relative to the capacity.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

struct mipsearch;
struct workctr;

// Cut-type code of the knapsack cuts.
inline constexpr int32_t CUT_KNAPSACK = 32;

// Scratch of sepknapmaster, reused over calls: a position per column (-1 when the column is
// not in the row; kept so between calls) and the items of the knapsack.
struct knapscratch {
  std::vector<int32_t> pos;
  std::vector<int32_t> col;
  std::vector<double> coef;
  std::vector<char> comp;
  std::vector<double> dist;
  std::vector<double> weight;
  std::vector<int32_t> order;
};

// The master knapsack cut of sum val[t] x_ind[t] <= rhs (len entries) at the point x over the
// bounds lb, ub and the column types of the search: *count entries in outind/outval (0 when
// none) with sense '<' and right side *outrhs. vblo and vbup (may be null) hold per column the
// position of its variable lower and upper bound in the search's implication list (-1 none).
void sepknapmaster(const mipsearch *search, const double *x, const int32_t *vblo,
                   const int32_t *vbup, int32_t len, const int32_t *ind, const double *val,
                   double rhs, const char *vtype, const double *lb, const double *ub,
                   knapscratch &scratch, int32_t *count, std::vector<int32_t> *outind,
                   std::vector<double> *outval, double *outrhs, workctr *work);

// Knapsack cuts of the search's rows (those of equal coefficient magnitudes left out) that are
// tight at x, over the search's current bounds, filed in the pool; *count grows by the cuts
// filed. 0 or 10001.
int sepknapsack(mipsearch *search, const int32_t *vblo, const int32_t *vbup, const double *x,
                int32_t *count, workctr *work);

}  // namespace zelvon
