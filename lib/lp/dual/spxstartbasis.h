// Start bases of the simplex work area: a caller's basis with optional start values, the crash of
// superbasic start columns into slack positions, the conversion of a status array into the
// work area's status codes, the slack basis, and the fallback basis kept for recovery.
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"

namespace zelvon {

// Loads vbasis (n) and cbasis (m) into vstat, classifying nonbasic columns and slacks by the
// optional start values (xstart n, slackstart m, in the model's scale; both scaled in place).
// Nothing happens unless both bases are given. 0 or 10001.
int spxloadbasis(spxwork *work, const int32_t *vbasis, const int32_t *cbasis, double *xstart,
                 double *slackstart);
// Moves superbasic start columns into the basis where a row offers a unique slack position. x
// holds n column values followed by m places that receive the row residuals. 0 or 10001.
int spxcrashsuperbasic(spxwork *work, double *x);
// Converts a status array (n + m codes, >= 0 basic) into vstat; header (m, optional) is the basis
// header, renumbered when it does not match; *freecount (optional) receives the free nonbasic
// count. Returns the number of basic variables.
int32_t spxsetvstat(spxwork *work, const int32_t *status, int32_t *header, int32_t *freecount);
// Installs the slack basis: every slack basic in its own row (header[i] = n + i), every column at
// the bound its cost makes dually feasible (-4 when fixed). Returns the number of columns without
// a finite lower bound.
int32_t spxslackbasis(spxwork *work, int32_t *header);
// Keeps the current basis as the fallback basis (dual: 1 from the dual simplex, 0 primal) unless
// a better-ranked one is kept.
void spxsavebasis(spxwork *work, int dual);

}  // namespace zelvon
