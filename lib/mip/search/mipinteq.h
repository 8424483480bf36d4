// Integer-equation reasoning at the root: the equations of the problem over integer columns,
// each divided by the gcd of its coefficients, add up to one integer equation. Its coefficients
// prove the problem infeasible when they do not divide its right-hand side, and give a column
// the residue it must take modulo the gcd of the other coefficients.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipnode;
struct mipsearch;
struct workctr;

// Aggregates every equation whose unfixed columns (range above 1e-10) are all integer, at least
// two of them, each divided by the real gcd of those coefficients (1 when below 0.001), over the
// search's current bounds; fixed columns move to the right-hand side. An equation left with a
// continuous column of coefficient 1e-10 or more ends the step; with more than two columns it
// goes to mipinteqtighten. 0 or an error code.
int mipeqaggrgcd(mipsearch *search, workctr *work);

// The reasoning on one integer equation sum coef[k] x_cols[k] = rhs over the main search's
// bounds (ZELV_PAR_MIPBDSTRENGTH on). Equal coefficient magnitudes that divide the right-hand
// side leave it alone; otherwise, divided by the gcd g of its coefficients (0.001 <= g <=
// 10000, |rhs| / g <= 1e6), a right-hand side that is not integral (within 1e-4) proves that no
// point meets it, and the first column whose coefficient a is prime to the gcd h (2 to 1e8) of
// the others takes bounds of the residue rhs / a modulo h. Without a node (nothing is done in
// the parallel phase) the bounds go to the search domain, whose infeasibility the proof sets;
// with one they are global bound changes of the node (mipaddbdchg: recorded with the node in
// the parallel phase, applied at once outside it), the proof an upper bound of the first
// column below its lower bound. 0 or an error code.
int mipinteqtighten(mipsearch *search, mipnode *node, int32_t count, const int32_t *cols,
                    const double *coef, double rhs, workctr *work);

}  // namespace zelvon
