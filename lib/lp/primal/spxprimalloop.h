// The phase loop of the primal simplex and its single iteration (entering variable, column,
// ratio test, basis change or bound flip), with the policies around them: the refactorization
// test, the switch between partial and weighted pricing, the optimality and infeasibility test
// with its tolerance relaxations and shift removal, the numerical-trouble escalation, the
// progress line with stall detection, and the dual residuals of the basic columns.
//
// Phase 1 and phase 2 are one loop: while basic variables violate their bounds the prices carry
// the composite phase-1 objective, and the phase changes when the last violation vanishes.
//
// Vectors of the work area: svec1 = colout (the held entering column, negated when the entering
// variable decreases, its pivot entry taken out after a pivot; input colin), svec2 = col2out,
// svec3 = colin, svec4 = col2in, as in the dual code.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "lp/dual/spxwork.h"

namespace zelvon {

struct workctr;

// The phase loop, run after the primal start: repeats factor work, basic solution, tests, polls
// and iterations while status is 1. 0 with the outcome in status, or an error code of the
// factorization, the basic solution or the user callback.
template <typename T>
int spxprimalloop(spxwork *work, workctr *wc);
// One primal iteration: 0 (go on; a status or request may be set), 1 (stop the loop, status
// set) or an error code of the user callback.
template <typename T>
int spxprimaliter(spxwork *work, workctr *wc);

// The user callback and the limits between iterations: 0 or the callback's error; a limit
// becomes the status.
int spxprimalpolls(spxwork *work, workctr *wc);
// Status of the leaving variable j with position code, held pivot p, basic value x, range R and
// step theta. bulk: the bulk pass keeps code 'U' with p >= 0 at its upper bound whenever
// p * theta < 2 eps; the iteration also asks for a range above 2 eps.
template <typename T>
int32_t spxprimalleavestat(const spxwork *work, int32_t j, char code, T p, T x, double R, T theta,
                           bool bulk);

// Refactorization decision (update limit, fill and work rules) and the factor update or
// refactorization: 0 or the error of the factorization.
template <typename T>
int spxprimalrefactor(spxwork *work, workctr *wc);
// Switch between partial (rule 0) and weighted pricing: 0 or the error of the row-copy build.
template <typename T>
int spxprimalpricemode(ZLVenv *env, spxwork *work, workctr *wc);
// Full recomputation of the duals and reduced costs with the optimality or infeasibility
// decision: 0 go on (a request may be set), 1 status set.
template <typename T>
int spxprimalcheck(spxwork *work, workctr *wc);
// Objective, primal infeasibility, progress line and stall detection.
template <typename T>
void spxprimallog(spxwork *work, workctr *wc);
// Numerical-trouble escalation; flag 1: the trouble is an impossible bound flip. 0 when a
// refactorization with a higher Markowitz tolerance was requested, 1 when status was set.
int spxprimaltrouble(spxwork *work, int flag);
// Largest |c_j - a_j^T y| over the basic structural columns for the duals of the pricing record.
template <typename T>
T spxbasicrcmax(spxwork *work, workctr *wc);
// Largest |c_B - B^T y| over all basis positions for the dual vector y (by row); also stored in
// the work area's tiny.
template <typename T>
T spxdualresid(spxwork *work, const T *y);

}  // namespace zelvon
