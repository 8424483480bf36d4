// Substitution of an integer column by its residue class: a column x with a x = c (mod b) in
// every integer solution is replaced, in its own slot, by x = e + b x' with x' integer. The row
// pass applies it to the equality rows of integer columns, where each column's modulus is the
// gcd of the other coefficients.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct prewmodel;

// a x = c (mod b), b > 1. *done becomes 1 once the column was rewritten. Returns 0, 3 when the
// new bounds cross (the column is the infeasible column), 10001 before any change when the
// record cannot be pushed, or the code of the fixing when the new bounds meet. A congruence
// whose a and b share a factor has no inverse of a: it is refused (0, *done 0, no change).
int premodsubstcol(prewmodel *w, ZLVenv *env, int32_t col, int32_t a, int32_t b, int32_t c,
                   int *done);

// The integer bounds of x' once the column x with bounds [l, u] becomes x = shift + scale x'
// (scale > 0): ceil((l - shift) / scale - tol) and floor((u - shift) / scale + tol), an infinite
// bound kept as it is. The rows' activities move to the bounds scale * nl and scale * nu; the
// column's own bounds are left to the caller.
void premodnewbounds(prewmodel *w, int32_t col, double l, double u, double shift, double scale,
                     double tol, double inf, double *nl, double *nu);

// Every equality row of more than two entries over integer columns, in index order: each
// column whose congruence modulo the gcd of the other coefficients is not trivial is
// substituted. 0, or the first non-zero code of the gcd tree or the substitution (3: the model
// is infeasible).
int premodsubst(prewmodel *w, ZLVenv *env);

}  // namespace zelvon
