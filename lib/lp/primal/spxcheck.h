// Consistency checks of the simplex work area: each recomputes a quantity from scratch, compares
// it with the value the iterations maintain and reports disagreements as warning lines. No solve
// path calls them; they serve debugging and tests. Each runs its solves under a work counter of
// its own, so the solve's work count is not disturbed. Results are by basis position, which is
// the factor's pivot index after a refactorization.
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"

namespace zelvon {

// B^-1 times every basic column against the unit vector: 0 when all pass, 1 at the first basis
// position that fails (reported on standard output).
int beqlu(spxwork *work);
// The basic values xb against B^-1 (b - N x_N): the number of positions reported.
int32_t dckrhs(spxwork *work);
// The reduced costs dj against c - A^T y with y = B^-T c_B: the number of warnings.
int32_t dckrdc(spxwork *work);
// Row residuals, objective and infeasibility of the basic solution; stores the objective in
// objval and the infeasibility in priminf. 0, 1 (a row residual above 1000 feastol) or 10001.
int cksol(spxwork *work);
// Largest residual of B times the held entering column (colout) against column q.
double spxchkresid(spxwork *work, int32_t q);

}  // namespace zelvon
