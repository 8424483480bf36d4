// The primal basic solution: after each pivot the values xb, the position codes (rowflag) and
// the count of infeasible basic variables (phase1) are updated along the entering column; after
// a refactorization they are recomputed from scratch as B^-1 (b - N x_N) and checked. The full
// recomputation accepts or discards a basis installed from outside (normstate 1), watches the
// factor's residual and growth (Markowitz and feasibility tolerances), and schedules the random
// shifts of basic values against degeneracy and initial infeasibility.
//
// Two variants: spxprimalcrush for partial pricing (pricerule 0) records the phase-1 cost
// changes of a pivot in the dual update vector; spxprimalcrushw for the weighted rules applies
// them to the reduced costs at once.
//
// Vectors of the work area's width (spxwidthof), mapped as in the dual code (svec1 = colout,
// svec2 = col2out, svec3 = colin, svec4 = col2in), with their roles here: colout holds the
// entering column (sign-adjusted, without the pivot entry), col2out the dual update vector
// (partial pricing) or rho = B^-T dc (weighted), colin the solve output of a recomputation and
// the phase-1 cost changes of the weighted variant, col2in the recomputation's right-hand side.
#pragma once

#include <cstdint>

namespace zelvon {

struct spxwork;
struct workctr;

// Brings the basic solution up to date (partial pricing): 0, 10034 (the basic solution grew
// beyond its limit; restart from the slack basis) or the integrality tracking's error code.
template <typename T>
int spxprimalcrush(spxwork *work, workctr *wc);
// The same for the weighted pricing rules; also the row-copy rebuild's error after a discard.
template <typename T>
int spxprimalcrushw(spxwork *work, workctr *wc);
// Records a shift s of basic variable j (a perturbation of its value) in the objective
// correction and the right-hand-side correction.
template <typename T>
void spxprimalrecordshift(spxwork *work, int32_t j, T s);
// Moves infeasible basic variables ('A', 'B') into their bounds by random amounts.
template <typename T>
void spxprimalshiftinf(spxwork *work);
// Moves basic variables sitting at a bound ('L', 'U') into their range by random amounts.
template <typename T>
void spxprimalshiftdeg(spxwork *work);

}  // namespace zelvon
