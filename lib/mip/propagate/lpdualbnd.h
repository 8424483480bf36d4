// A bound of a node LP's objective from its row duals that holds whatever small errors the
// duals carry: for any multipliers pi, every point within the bounds that meets the rows has
//   c'x = pi'b - sum_i pi_i s_i + d'x,   d = c - A'pi,   s_i = b_i - a_i x,
// so the least value of the right-hand side over the column bounds and the slacks' ranges is
// a lower bound of the objective. An optimal LP whose duals are feasible only within the
// tolerances (a '<' row with a multiplier of the wrong sign by 1e-10 whose slack can reach
// 1e5, say) can report an objective above the relaxation's optimum; the bound shows it.
#pragma once

#include <cstdint>

#include "zelvon_c.h"

namespace zelvon {

struct mipsearch;
struct workctr;

// One row sum val[k] x_ind[k] (sense) rhs, sense '<' or '='.
struct lpdualrow {
  int32_t len;
  const int32_t *ind;
  const double *val;
  char sense;
  double rhs;
};

// The bound over n columns with objective obj (minimisation, constant objcon) and bounds
// lb/ub (at or beyond inf: none), m rows with multipliers pi, at the LP point x. A column or
// slack that has no bound where its term would need one counts at its value at x.
double lpdualbound(int32_t n, const double *obj, double objcon, const double *lb,
                   const double *ub, const double *x, int32_t m, const lpdualrow *rows,
                   const double *pi, double inf, workctr *work);

// The same for the search's node LP: its first rows are the problem's rows, the rest the
// active cuts of the pool in their order (lprows rows in all). -1e100 when the LP has rows
// the search cannot name or a quadratic objective. The envelope rows of bilinear rows and the
// approximation rows of function rows follow the bounds: given the LP (may be null), they are
// read as it holds them, so that the bound belongs to the same rows as the LP's reduced costs
// (lb, ub must then lie within the bounds the LP's rows were written for); without it they are
// written for lb, ub.
double mipnodelpdualbound(const mipsearch *search, int32_t lprows, const double *lb,
                          const double *ub, const double *x, const double *pi, workctr *work,
                          ZLVmodel *lp = nullptr);

}  // namespace zelvon
