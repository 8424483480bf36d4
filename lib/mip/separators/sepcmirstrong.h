// Complemented mixed-integer rounding of one aggregated row with the strengthened rounding
// function: variable upper bounds substituted where the point sits nearer to them, integer
// columns complemented towards their nearer bound, continuous columns dropped at a bound, the
// divisor and multiplier that give the most efficacious cut searched, then single flips of the
// complementation tried.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipsearch;
struct workctr;

// Column flag bits of sepcmirstrong.
enum : int32_t {
  CMIRS_ATLOWER = 1,  // the column's term is moved into the right side at its lower bound
  CMIRS_CONT = 8      // the column is continuous
};

// The rounded coefficient of a for the fractionality f0 (0 < f0 < 1): a - frac(a) when
// frac(a) <= f0, else the strengthened value between them.
double cmirstrongfn(double a, double f0);

// Turns sum val[t] x_ind[t] <= beta (n entries) into a cut, reported by *outcount > 0: its
// columns are outind[0 .. *outcount), its coefficients dense[] at them, sense '<', right side
// *outrhs; those dense entries are the caller's to reset. With *outcount 0 dense holds the
// marker 1e-200 everywhere again. dense (one double per column, 1e-200 between uses) and outind
// (room for twice n entries) are the caller's; flags, lb, ub, x and partner (the binary p of a
// variable upper bound x_j <= ub_j x_p, negative for none) are indexed by column. tau is the
// least efficacy, theta the distance from a bound below which an integer column gives no
// divisor, maxcand (D) the number of divisor candidates taken from the coefficients; cand has
// room for 6 D values. iwork1, iwork2, dwork1, dwork2 (column size, may be null when the row
// has at most 128 entries after substitution) are scratch. Always 0.
int sepcmirstrong(const mipsearch *search, const int32_t *flags, int32_t n, const int32_t *ind,
                  const double *val, const double *lb, double beta, double tau, double theta,
                  const double *ub, const double *x, const int32_t *partner, int32_t maxcand,
                  double *cand, int32_t *outcount, double *outrhs, int32_t *outind, double *dense,
                  int32_t *iwork1, int32_t *iwork2, double *dwork1, double *dwork2, workctr *work);

}  // namespace zelvon
