// Reduced costs of the dual simplex between pivots: the cheap update by the last pivot row, the
// full recomputation d = c - A'y with y = B^-T c_B, its accuracy check, and the repairs that keep
// every nonbasic variable dual feasible (bound flips, artificial bounds at infinite bounds, cost
// shifts), the random cost perturbation against degeneracy, the power-of-two cost scaling of
// tiny reduced costs, and the hand-overs to extended arithmetic, the primal simplex or sifting
// through the work area's status.
//
// Sign convention while the dual runs: the reduced cost of a variable at its upper bound (-2) is
// stored negated and its row-copy column is held negated, so that dual feasibility reads
// dj >= -opttol at either bound. Vectors used: the last pivot row is the width's pivrow (a plain
// list after the ratio test); the duals are solved in col2in/col2out (svec3/svec4).
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"

namespace zelvon {

struct workctr;

// Brings the reduced costs of all n + m variables up to date at the start of a dual iteration
// and re-establishes dual feasibility; everything it decides is left in the work area.
template <typename T>
void spxdualrefresh(spxwork *work, workctr *wc);

// The repair passes over the current dj (exposed for tests). Each returns the number of
// variables left at an infinite upper bound (c); spxdualshiftpass also adds the number of shifted
// costs to *shifted.
// Bound flips: free variables to the side of their reduced cost, boxed ones to the feasible bound.
template <typename T>
int32_t spxdualflippass(spxwork *work);
// Artificial bounds: variables at an infinite upper bound stay there while dj > opttol; sets
// artbound (or status -1004 when the primal hand-over is allowed) when any remain.
template <typename T>
int32_t spxdualartpass(spxwork *work);
// Cost shifts that make every dual infeasible reduced cost exactly 0.
template <typename T>
int32_t spxdualshiftpass(spxwork *work, int32_t *shifted);
// Random start shifts that shrink each dual infeasibility by 11.1% to 61%.
template <typename T>
void spxdualstartshift(spxwork *work);
// Random cost perturbation of the nonbasic variables, seeded with the iteration count.
template <typename T>
void spxdualperturb(spxwork *work);

// Least stand-ins of the piecewise-linear simplex, which replaces them: the dual-feasibility
// pass over the segments (mode 0 bound flips, 1 artificial bounds; adds the variables left at an
// infinite bound to *count) and the total segment count. No work area holds a segment state in
// this build, so neither is reached.
int pwldualfix(spxwork *work, int mode, int32_t *count);
int64_t pwlsegcount(const spxwork *work);

}  // namespace zelvon
