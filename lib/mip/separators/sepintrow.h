// The integral form of a model row that the residue separators (zero-half and mod-k cuts) start
// from.
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipprob;
struct mipsearch;
struct workctr;

// A variable bound of a continuous column: x >= c x_z + d (lower) or x <= c x_z + d (upper)
// over an integer column z; z is -1 where the column has none.
struct sepvarbound {
  int32_t z = -1;
  double c = 0.0;
  double d = 0.0;
};

// Rounding slack added before a right-hand side is rounded down.
constexpr double SEPINT_DELTA = 9.999999999999999e-05;
// Rows with an integer coefficient above this, or a lower bound below SEPINT_MINLB, are not used.
constexpr double SEPINT_MAXCOEF = 1e6;
constexpr double SEPINT_MINLB = -2e9;

// Rounds sum a x <= b over integer columns with finite lower bounds: coefficients rounded down
// after a shift to the lower bounds (zeros dropped), the right-hand side
// floor(b - sum a lb + delta) + sum v lb.
void sepintegralround(const double *lb, std::vector<int32_t> &ind, std::vector<double> &val,
                      double *b);

// The same for a row given as len entries (rind, rval) times mult with right-hand side b (the
// multiplier already applied), for instance a cut of the pool.
bool sepintegralrow(const mipprob &p, int64_t len, const int32_t *rind, const double *rval,
                    double mult, double b, const double *lb, const double *ub,
                    std::vector<int32_t> &pos, double *ops, std::vector<int32_t> *ind,
                    std::vector<double> *val, double *b_out, const sepvarbound *vlb = nullptr,
                    const sepvarbound *vub = nullptr, ZLVenv *env = nullptr,
                    workctr *work = nullptr, int *err = nullptr);

// The variable bounds of the continuous columns that the sweep's variable-bound pair names
// (vblo / vbup: an implication index per column, -1 none; either may be NULL), read with
// mipimplicget over the current bounds. Both arrays get n entries.
void sepvbpairbounds(const mipsearch *search, const int32_t *vblo, const int32_t *vbup,
                     std::vector<sepvarbound> *vlb, std::vector<sepvarbound> *vub);

// Source s < m is model row s read as a '<' row, s >= m the equality row s - m negated (other
// senses give nothing). Continuous columns move to the bound that weakens the row; the integer
// columns' coefficients (repeats summed) are rounded down after a shift to their lower bounds,
// the right-hand side floor(b - sum a lb + delta) + sum v lb. Returns false when the row is of no
// use: a continuous column without that bound, a right-hand side or coefficient too large, a
// lower bound too small, or no integer column left. pos is scratch over the columns, -1 when
// unused, and left so; ops receives the work spent. With vlb / vub given, a continuous column
// with a variable bound on the side that weakens the row is replaced through it instead (its
// integer column joins the row). With env given and its ZELV_PAR_MIPCOESTRENGTH on, the row is
// strengthened over lb / ub (coefficient tightening, mode 1) before it is rounded; a failed
// strengthening leaves the row unused and puts its error code into *err (when given).
bool sepintegralform(const mipprob &p, int32_t m, int32_t s, const double *lb, const double *ub,
                     std::vector<int32_t> &pos, double *ops, std::vector<int32_t> *ind,
                     std::vector<double> *val, double *b, const sepvarbound *vlb = nullptr,
                     const sepvarbound *vub = nullptr, ZLVenv *env = nullptr,
                     workctr *work = nullptr, int *err = nullptr);

}  // namespace zelvon
