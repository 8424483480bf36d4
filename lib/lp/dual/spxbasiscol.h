// Services on single columns of the basis matrix B = [A I] restricted to the basic variables:
// the solved entering column, the product of B with a vector by basis position, and the accuracy
// check of the factor on one basic column with the escalation after a large error.
//
// Vectors used: the right-hand side is loaded into col2in (svec3), the entering column is solved
// into colout (the factor update reads it), and the accuracy check solves into col2out (svec4).
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"

namespace zelvon {

struct workctr;

// Loads the column of entervar (negated when the entering variable decreases) and solves
// B x = a into colout, keeping the spike for the next update. A direction of 0 or 1 becomes
// enterdir; other values keep the current one.
template <typename T>
void spxftranentering(spxwork *work, int dir, workctr *wc);
// Adds B x to y (x over the m basis positions, y over the rows; y is not cleared). Returns the
// basis header, NULL without a factor.
template <typename T>
const int32_t *spxbasismul(spxwork *work, const T *x, T *y);
// Checks B^-1 a_j against the unit vector of j's basis position; *interval receives the
// suggested check interval (50, 20, 10 or 5). A large error asks for a refactorization with a
// tighter Markowitz tolerance, or sets status 12 when the factor is fresh and already tight.
// Returns 0.
template <typename T>
int spxcheckbasiccol(spxwork *work, int32_t j, int32_t *interval, workctr *wc);

// Instances of the work area's width.
void spxftranenteringsel(spxwork *work, int dir, workctr *wc);
int spxcheckbasiccolsel(spxwork *work, int32_t j, int32_t *interval, workctr *wc);

}  // namespace zelvon
