// Modular reasoning on the integer equality rows of a presolve working model: the rows are
// reduced modulo a small prime k and combined by modular elimination; a combination 0 = r
// (mod k) with r != 0 proves the model infeasible, one in a single column restricts that column
// to a residue class, one in two columns of range 1 fixes them or ties one to the other.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// The negated modular inverses (-a^-1) mod k of the residues a = 0 .. k-1 (0 for a = 0), for
// the primes 3, 5, 7, 11 and 13; nullptr for other moduli (2 needs none: the factor is 1).
const int32_t *sepmkinverses(int32_t k);

// k is 2, 3 or 5. With small set, the elimination stops at the first pivot row of more than
// 50 entries. Returns 0, 3 (infeasible), 10001, or a code of a fixing or substitution.
int sepmkpresolve(ZLVenv *env, prewmodel *w, int small, int32_t k, workctr *work);

}  // namespace zelvon
